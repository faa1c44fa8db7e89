#pragma once
// The state of one unit, held in Meters at the unit's index and owned by the registry.
//
// Besides the unit record (Locations), each unit has the connection state that the record does not
// hold: the key, the password, the access level and the poll loop's counters (whether it is
// connected is its row's tick in the unit list);
// its request queue (QueObj) and its two timers (tmrProcessEmails, tmrLogTMR); and what its monitor
// window shows besides the record. The monitor window (frmMeter) is only a view of this object: it
// is built the first time the unit is shown, so hidden units cost no widgets. The window's
// properties (Visible, Left, Top, Width, Height) are kept here and forwarded to the view once it
// exists.
//
// The behaviour of a unit (alarm notifications, data log, relay commands, queue) is provided by the
// model's upper part, which installs the unit factory (createUnitWindow in core/UnitRegistry.h).

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class INETThread;
class VbTimer;
struct LocationData;

// The window side of a unit. Implemented by the monitor window.
class UnitView {
public:
    virtual ~UnitView() = default;
    virtual bool viewVisible() const = 0;
    virtual void setViewVisible(bool visible) = 0;
    // Outer coordinates in twips: 0 left, 1 top, 2 width, 3 height.
    virtual double viewCoordinate(int edge) const = 0;
    virtual void setViewCoordinate(int edge, double twips) = 0;
    // 0 brings the window to the front.
    virtual void viewZOrder(int position) = 0;
    // The disconnected look: meters at zero without alarm, LEDs off, everything greyed.
    virtual void showDisconnected() = 0;
    // Shows a unit record on the display controls (the window part of UpdateData).
    virtual void showRecord(const LocationData& record) = 0;
};

class UnitState : public QObject {
    Q_OBJECT
public:
    explicit UnitState(QObject* parent = nullptr);
    ~UnitState() override;

    // The unit key (host:port); empty in the placeholder, "REMOVEME" while the unit is being
    // deleted. A new text is stored only when it differs (exact comparison).
    QString HostPortIDx() const { return m_HostPortIDx; }
    void setHostPortIDx(const QString& key);

    // The caption of the unit's window: the first key the unit is given, then the unit's name and
    // key once live data has been shown.
    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);

    // The unit password as kept in memory (plain), empty when none is stored.
    QString accPW() const { return m_accPW; }
    void setAccPW(const QString& password);

    // The password's stored form as the workspace file last held it (as loaded, or as protected
    // for a save), and the password it stands for (empty when the form could not be opened here:
    // written for another user, or on another system). The workspace writer writes that form
    // again while accPW still equals its password, and keeps it when a new password cannot be
    // protected, so a password is never dropped from the file.
    QString keptPasswordForm() const { return m_keptPasswordForm; }
    QString keptPasswordPlain() const { return m_keptPasswordPlain; }
    void setKeptPasswordForm(const QString& storedForm, const QString& plain = QString())
    {
        m_keptPasswordForm = storedForm;
        m_keptPasswordPlain = plain;
    }

    // Access level of the current login, 0 to 3. Relay control needs more than 1.
    qint16 accLevel() const { return m_accLevel; }
    void setAccLevel(qint16 level);

    // Time-outs counted by the response check ("Timed Out x").
    quint8 timeoutCnt() const { return m_timeoutCnt; }
    void setTimeoutCnt(quint8 count) { m_timeoutCnt = count; }

    // Variable-data turns since the last label/settings/alarm download; 30 or more makes the next
    // logged-in poll turn a refresh.
    qint16 LblUpdateCounter() const { return m_LblUpdateCounter; }
    void setLblUpdateCounter(qint16 count) { m_LblUpdateCounter = count; }

    // True while the unit is connected: the tick of its row in the unit list (core/UnitListModel.h),
    // read and set by the unit's key. A unit without a row is not connected.
    bool Connected() const;
    void setConnected(bool connected);

    // Set while a window has taken the connected unit out of the poll loop for its own work and
    // will connect it again when done (the settings window, for as long as it is open). The
    // workspace then keeps the unit as connected, so that a save meanwhile, the one at shutdown
    // included, does not leave it unmonitored at the next start. The operator's own connect or
    // disconnect ends the hold. Only the window's hold (unitlink/ConnectionHold.h) sets it.
    bool heldConnected() const { return m_heldConnected; }

    // What the window's controls show as enabled: the alarm conditions read it, so it is kept
    // whether or not the window exists. `live` is true while live data is shown ("Log Now" enabled).
    struct Display {
        std::array<bool, 2> CH{};
        std::array<bool, 2> ledCust{};
        std::array<bool, 2> ledExt{};
        bool relays = false;
        bool alarms = false;
        bool live = false;
        bool everShown = false; // a record has been shown since the unit was created
    };
    const Display& display() const { return m_display; }
    Display& display() { return m_display; }

    // The unit window. Visible is false while no window has been built.
    bool Visible() const;
    bool isVisible() const { return Visible(); }
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    double Left() const { return coordinate(0); }
    double Top() const { return coordinate(1); }
    double Width() const { return coordinate(2); }
    double Height() const { return coordinate(3); }
    void setLeft(double twips) { setCoordinate(0, twips); }
    void setTop(double twips) { setCoordinate(1, twips); }
    void setWidth(double twips);
    void setHeight(double twips);
    void ZOrder(int position = 0);

    // The window, once built (nullptr before). ensureView builds it through the view factory.
    UnitView* view() const { return m_view; }
    UnitView* ensureView();
    // The view that shows this unit (called by the view itself as it is built and destroyed).
    void attachView(UnitView* view);
    void detachView(UnitView* view);
    // Builds the window of a unit; the start routine installs frmMeter's (app/main.h).
    static void setViewFactory(std::function<UnitView*(UnitState*)> factory);

    // The unit's request queue; null in a unit without queue (before the model's upper part runs).
    INETThread* QueObj = nullptr;
    VbTimer* tmrProcessEmails = nullptr; // 10 s, the alarm notification tick
    VbTimer* tmrLogTMR = nullptr;        // 60 s, the logging tick

    // The unit's behaviour, provided by the model's upper part (a plain unit does nothing).
    virtual void ResetLocation();
    virtual void SetLoggingParams(bool restartLog, qint16 newInterval);
    virtual void DisconnectNotify();
    virtual void cmdLogNow_Click();
    virtual void tmrProcessEmails_Timer();
    virtual void tmrLogTMR_Timer();
    virtual void Relays_LeftClickLatch(qint16 bIndex);
    virtual void Relays_LeftClickMom(qint16 bIndex);
    virtual void Relays_SetLockState(qint16 bIndex, bool bState);
    // Takes the unit out of service before it is destroyed: both timers stopped, the window
    // hidden. Nothing of it runs afterwards.
    virtual void makeInert();
    bool isInert() const { return m_inert; }

signals:
    void accLevelChanged(qint16 level);
    void captionChanged(const QString& caption);

protected:
    bool m_inert = false;

private:
    double coordinate(int edge) const;
    void setCoordinate(int edge, double twips);
    // Set and cleared by a window's hold only (unitlink/ConnectionHold.h).
    friend class ConnectionHold;
    void setHeldConnected(bool held) { m_heldConnected = held; }

    QString m_HostPortIDx;
    QString m_caption;
    bool m_keyCaptionSet = false;
    QString m_accPW;
    QString m_keptPasswordForm;
    QString m_keptPasswordPlain;
    qint16 m_accLevel = 0;
    quint8 m_timeoutCnt = 0;
    qint16 m_LblUpdateCounter = 0;
    bool m_heldConnected = false;
    Display m_display;
    UnitView* m_view = nullptr;
    std::array<std::optional<double>, 4> m_rect{}; // set while no view exists
};
