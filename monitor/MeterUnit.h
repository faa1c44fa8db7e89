#pragma once
// The behaviour of one unit: its request queue, the alarm notification tick (tmrProcessEmails),
// its data log (tmrLogTMR, see UnitLog), the relay commands and the disconnected state. Every unit of the
// registry is a MeterUnit; its monitor window (frmMeter) only shows it.

#include "core/UnitState.h"
#include "monitor/AlarmEngine.h"
#include "monitor/DataLog.h"

#include <QDateTime>

#include <array>

struct UnitServices;

class MeterUnit : public UnitState {
    Q_OBJECT
public:
    // A new unit: its request queue created, the disconnected state, the notification timer on.
    explicit MeterUnit(QObject* parent = nullptr);
    ~MeterUnit() override;

    void ResetLocation() override;
    // Interval 0 only stops the logging timer; otherwise (restart: count from 0) store the
    // interval in minutes and start the timer.
    void SetLoggingParams(bool restartLog, qint16 newInterval) override;
    // One notification pass in which only "Disconnected" entries fire, at once.
    void DisconnectNotify() override;
    // Writes a log entry at once.
    void cmdLogNow_Click() override;
    // The notification tick (every 10 s while the unit is connected, and once in the disconnect
    // pass): tests every notification entry of the unit, sends the alarm messages that are due and
    // re-arms the entries whose alarm has cleared.
    void tmrProcessEmails_Timer() override;
    // The logging tick (every 60 s while logging runs, and forced by "Log Now" and by alarms):
    // writes an entry when due, then prints, mails and archives the log when due.
    void tmrLogTMR_Timer() override;
    // The relay panel's events: each queues one command for the unit when the login allows relay
    // control (access level 2 or 3). The relay state is read from this unit's own record.
    void Relays_LeftClickLatch(qint16 bIndex) override;
    void Relays_LeftClickMom(qint16 bIndex) override;
    void Relays_SetLockState(qint16 bIndex, bool bState) override;
    // Also empties the queue and releases its request object.
    void makeInert() override;

    qint16 logInterval() const { return m_log.logInterval(); }
    qint16 logTicks() const { return m_log.logTicks(); }
    // Every notification slot quiet and not seen.
    void InitAlarmSlots();
    const std::array<AlarmSlot, 20>& alarmSlots() const { return m_AlarmSlots; }
    QDateTime lastPrint() const { return m_log.lastPrint(); }
    QDateTime lastEmail() const { return m_log.lastEmail(); }

private:
    AlarmTestResult TestAlarmPresent(qint16 type) const;
    void TestAlarmNOTPresent();
    bool isDuringValidTime(const QString& window) const;
    void sendAlarmMessage(const AlarmEmailInfo& info, const AlarmTestResult& result);
    int alarmPass(); // returns the number of log entries to force

    qint16 HostIndex = 0;
    bool m_DisconnectMode = false;

    std::array<AlarmSlot, 20> m_AlarmSlots{};
    // Set once the unit has shown live data since it was created: until then the record holds
    // nothing read from the unit, and clearing tests on it would arm alarms already present.
    bool m_LiveDataSeen = false;
    bool m_AlarmBusy = false;
    UnitLog m_log;
};

// What the registry needs to make and link units: every unit is a MeterUnit, connected and
// disconnected by the unit link, and polled by its poll loop (core/UnitRegistry.h,
// unitlink/PollLoop.h). The start routine installs it.
UnitServices meterUnitServices();
