#pragma once
// The monitor window of one unit (one per unit, held in Meters at the unit's index).
//
// Besides showing the unit's live state, the window carries the per-unit connection state that
// is not part of the unit record: the key, the password, the access level, the connected flag
// and the poll loop's two counters. Creating the window loads it at once (size, caption, colour,
// disconnected look, the notification timer running, the request queue created); it is shown
// only when someone sets it visible. Closing it from its title bar only hides it; code destroys
// it (the registry, with deleteLater(), after makeInert()).
//
// Window coordinates (Left/Top/Width/Height) are in twips of the outer frame.

#include "monitor/AlarmEngine.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <array>

class AlarmStates;
class Channel;
class INETThread;
class LED;
class QPushButton;
class RelayBox;
class VbTimer;

class frmMeter : public QWidget {
    Q_OBJECT
public:
    explicit frmMeter(QWidget* parent = nullptr);
    ~frmMeter() override;

    // The unit key (host:port); empty in the placeholder window, "REMOVEME" while the unit is
    // being deleted. A new text is stored only when it differs (exact comparison).
    QString HostPortIDx() const { return m_HostPortIDx; }
    void setHostPortIDx(const QString& key);

    // The unit password as kept in memory (plain), empty when none is stored.
    QString accPW() const { return m_accPW; }
    void setAccPW(const QString& password);

    // Access level of the current login, 0 to 3. Setting it enables the relay buttons only above 1.
    qint16 accLevel() const { return m_accLevel; }
    void setAccLevel(qint16 level);

    // Time-outs counted by the response check ("Timed Out x").
    quint8 timeoutCnt() const { return m_timeoutCnt; }
    void setTimeoutCnt(quint8 count) { m_timeoutCnt = count; }

    // Variable-data turns since the last label/settings/alarm download; 30 or more makes the next
    // logged-in poll turn a refresh.
    qint16 LblUpdateCounter() const { return m_LblUpdateCounter; }
    void setLblUpdateCounter(qint16 count) { m_LblUpdateCounter = count; }

    // True while the unit is connected (its row in the main list is ticked).
    bool Connected() const { return m_Connected; }
    void setConnected(bool connected) { m_Connected = connected; }

    // A stored password that could not be opened here (written for another user, or on another
    // system). The workspace writer writes it back unchanged while accPW stays empty; giving the
    // unit a new password (setAccPW with a different text) forgets it.
    QString keptPasswordForm() const { return m_keptPasswordForm; }
    void setKeptPasswordForm(const QString& storedForm) { m_keptPasswordForm = storedForm; }

    // Window properties. Visible is QWidget's isVisible()/setVisible().
    bool Visible() const { return isVisible(); }
    double Left() const;
    double Top() const;
    double Width() const;
    double Height() const;
    void setLeft(double twips);
    void setTop(double twips);
    void setWidth(double twips);
    void setHeight(double twips);
    // 0 brings the window to the front.
    void ZOrder(int position = 0);

    // The disconnected look: meters at zero without alarm, LEDs off, everything greyed, "Log Now"
    // disabled. Captions, relay states and alarm texts are kept.
    void ResetLocation();
    // Interval 0 only stops the logging timer; otherwise (restart: count from 0) store the
    // interval in minutes and start the timer.
    void SetLoggingParams(bool restartLog, qint16 newInterval);
    // One notification pass in which only "Disconnected" entries fire, at once.
    void DisconnectNotify();
    // Writes a log entry at once.
    void cmdLogNow_Click();

    // The relay panel's events: each queues one command for the unit when the login allows
    // relay control (access level 2 or 3). The relay state is read from this unit's own record.
    void Relays_LeftClickLatch(qint16 bIndex);
    void Relays_LeftClickMom(qint16 bIndex);
    void Relays_SetLockState(qint16 bIndex, bool bState);

    // Takes the window out of service before it is destroyed: both timers stopped, the queue
    // emptied and its request object released, the window hidden. Nothing of it runs afterwards.
    void makeInert();
    bool isInert() const { return m_inert; }

    qint16 logInterval() const { return m_LogInterval; }
    qint16 logTicks() const { return m_LogTicks; }

    // The notification tick (every 10 s while the unit is connected, and once in the disconnect
    // pass): tests every notification entry of the unit, sends the alarm messages that are due and
    // re-arms the entries whose alarm has cleared.
    void tmrProcessEmails_Timer();
    // The logging tick (every 60 s while logging runs, and forced by "Log Now" and by alarms):
    // writes an entry when due, then prints, mails and archives the log when due.
    void tmrLogTMR_Timer();
    // Every notification slot quiet and not seen.
    void InitAlarmSlots();
    const std::array<AlarmSlot, 20>& alarmSlots() const { return m_AlarmSlots; }
    QDateTime lastPrint() const { return m_LastPrint; }
    QDateTime lastEmail() const { return m_LastEmail; }

    // Controls, created with the window and living as long as it does.
    VbTimer* tmrProcessEmails = nullptr; // 10 s, the alarm notification tick
    VbTimer* tmrLogTMR = nullptr;        // 60 s, the logging tick
    INETThread* QueObj = nullptr;        // the unit's request queue
    std::array<Channel*, 2> CH{};
    std::array<LED*, 2> ledCust{};
    std::array<LED*, 2> ledExt{};
    RelayBox* Relays = nullptr;
    ::AlarmStates* AlarmStates = nullptr;
    QPushButton* cmdLogNow = nullptr;

    // Window size at load, in twips.
    static constexpr double kLoadWidth = 10290;
    static constexpr double kLoadHeight = 2940;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Form_Load();
    AlarmTestResult TestAlarmPresent(qint16 type) const;
    void TestAlarmNOTPresent();
    bool isDuringValidTime(const QString& window) const;
    void sendAlarmMessage(const AlarmEmailInfo& info, const AlarmTestResult& result);
    int alarmPass(); // returns the number of log entries to force
    void logTick();
    bool CheckDeliveryConditions(qint32 kind, quint8 schedule, const std::array<quint8, 2>& details);
    void SendLogInEmail(const QString& ext, QString logText);

    QString m_HostPortIDx;
    bool m_keyCaptionSet = false;
    QString m_accPW;
    QString m_keptPasswordForm;
    qint16 m_accLevel = 0;
    quint8 m_timeoutCnt = 0;
    qint16 m_LblUpdateCounter = 0;
    bool m_Connected = false;

    qint16 HostIndex = 0;
    bool m_DisconnectMode = false;
    qint16 m_LogInterval = 0;
    qint16 m_LogTicks = 0;
    bool m_inert = false;

    std::array<AlarmSlot, 20> m_AlarmSlots{};
    // Set once the window has shown live data since it was loaded: until then the record holds
    // nothing read from the unit, and clearing tests on it would arm alarms already present.
    bool m_LiveDataSeen = false;
    QDateTime m_LastPrint;  // zero date until the first automatic print
    QDateTime m_LastEmail;  // zero date until the first automatic log e-mail
    // A logging tick is running; ticks that arrive meanwhile (from anything that pumps events)
    // run after it, once.
    bool m_AlarmBusy = false;
    bool m_LogBusy = false;
    bool m_LogTickPending = false;
    bool m_LogForcedPending = false;
};
