#pragma once
// The monitor window of one unit: a view of the unit (a MeterUnit held in Meters at the unit's
// index). The registry's units build their window the first time they are shown; a window created
// on its own ("new frmMeter") makes its own unit, outside the registry.
//
// The names the program gives the window stay reachable here and forward to the unit: the key,
// password, access level, counters, timers, queue, logging and notification procedures. Creating
// the window loads it at once (size, caption, colour, the look of its unit); closing it from its
// title bar only hides it.
//
// Window coordinates (Left/Top/Width/Height) are in twips of the outer frame.

#include "core/UnitState.h"
#include "monitor/AlarmEngine.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class AlarmStates;
class Channel;
class INETThread;
class LED;
class MeterUnit;
class QPushButton;
class RelayBox;
class VbTimer;

class frmMeter : public QWidget, public UnitView {
    Q_OBJECT
public:
    // A window of its own unit (outside the registry).
    explicit frmMeter(QWidget* parent = nullptr);
    // The window of `unit`, which owns it from now on.
    explicit frmMeter(UnitState* unit);
    ~frmMeter() override;

    // Builds the unit windows from now on (the registry's units get theirs when first shown).
    static void installViewFactory();

    UnitState* unit() const { return m_unit; }

    QString HostPortIDx() const { return m_unit->HostPortIDx(); }
    void setHostPortIDx(const QString& key) { m_unit->setHostPortIDx(key); }
    QString accPW() const { return m_unit->accPW(); }
    void setAccPW(const QString& password) { m_unit->setAccPW(password); }
    qint16 accLevel() const { return m_unit->accLevel(); }
    void setAccLevel(qint16 level) { m_unit->setAccLevel(level); }
    quint8 timeoutCnt() const { return m_unit->timeoutCnt(); }
    void setTimeoutCnt(quint8 count) { m_unit->setTimeoutCnt(count); }
    qint16 LblUpdateCounter() const { return m_unit->LblUpdateCounter(); }
    void setLblUpdateCounter(qint16 count) { m_unit->setLblUpdateCounter(count); }
    bool Connected() const { return m_unit->Connected(); }
    void setConnected(bool connected) { m_unit->setConnected(connected); }
    QString keptPasswordForm() const { return m_unit->keptPasswordForm(); }
    void setKeptPasswordForm(const QString& storedForm) { m_unit->setKeptPasswordForm(storedForm); }

    // Window properties. Visible is QWidget's isVisible()/setVisible().
    bool Visible() const { return isVisible(); }
    double Left() const { return viewCoordinate(0); }
    double Top() const { return viewCoordinate(1); }
    double Width() const { return viewCoordinate(2); }
    double Height() const { return viewCoordinate(3); }
    void setLeft(double twips) { m_unit->setLeft(twips); }
    void setTop(double twips) { m_unit->setTop(twips); }
    void setWidth(double twips) { m_unit->setWidth(twips); }
    void setHeight(double twips) { m_unit->setHeight(twips); }
    void ZOrder(int position = 0) { viewZOrder(position); }

    void ResetLocation() { m_unit->ResetLocation(); }
    void SetLoggingParams(bool restartLog, qint16 newInterval) { m_unit->SetLoggingParams(restartLog, newInterval); }
    void DisconnectNotify() { m_unit->DisconnectNotify(); }
    void cmdLogNow_Click() { m_unit->cmdLogNow_Click(); }
    void Relays_LeftClickLatch(qint16 bIndex) { m_unit->Relays_LeftClickLatch(bIndex); }
    void Relays_LeftClickMom(qint16 bIndex) { m_unit->Relays_LeftClickMom(bIndex); }
    void Relays_SetLockState(qint16 bIndex, bool bState) { m_unit->Relays_SetLockState(bIndex, bState); }
    void makeInert() { m_unit->makeInert(); }
    bool isInert() const { return m_unit->isInert(); }
    void tmrProcessEmails_Timer() { m_unit->tmrProcessEmails_Timer(); }
    void tmrLogTMR_Timer() { m_unit->tmrLogTMR_Timer(); }

    qint16 logInterval() const;
    qint16 logTicks() const;
    void InitAlarmSlots();
    const std::array<AlarmSlot, 20>& alarmSlots() const;
    QDateTime lastPrint() const;
    QDateTime lastEmail() const;

    // The unit's timers and queue, and the window's controls (living as long as the window does).
    VbTimer* tmrProcessEmails = nullptr;
    VbTimer* tmrLogTMR = nullptr;
    INETThread* QueObj = nullptr;
    std::array<Channel*, 2> CH{};
    std::array<LED*, 2> ledCust{};
    std::array<LED*, 2> ledExt{};
    RelayBox* Relays = nullptr;
    ::AlarmStates* AlarmStates = nullptr;
    QPushButton* cmdLogNow = nullptr;

    // Outer window size at load, in twips.
    static constexpr double kLoadWidth = 10290;
    static constexpr double kLoadHeight = 2940;

    // UnitView
    bool viewVisible() const override { return isVisible(); }
    void setViewVisible(bool visible) override { setVisible(visible); }
    double viewCoordinate(int edge) const override;
    void setViewCoordinate(int edge, double twips) override;
    void viewZOrder(int position) override;
    void showDisconnected() override;
    void showRecord(const LocationData& record) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void Form_Load();
    MeterUnit* meterUnit() const;

    UnitState* m_unit = nullptr;
    bool m_ownsUnit = false;
};

// The window of the unit, built when it has none yet (nullptr for a null unit, or once the unit is
// out of service).
frmMeter* windowOf(UnitState* unit);
