#pragma once
// The pieces of the alarm notification engine that need no window: the alarm conditions, the
// clear tests, notification entries and members' time windows. The unit window (frmMeter) runs
// the engine's tick with them.

#include "core/LocationData.h"

#include <QDateTime>
#include <QString>
#include <QTime>

#include <array>

// One notification slot of a unit window (one per NotifyInfo entry).
struct AlarmSlot {
    QDateTime Since;        // first sighting of the current episode; notSeenDate() = not seen
    bool Suppressed = true; // may not fire (fired and not cleared, unusable, or not yet armed)
    bool Fired = false;     // has fired since the window was loaded and not been armed again
};

// The date that marks an alarm not yet seen: 1 January 2000, 00:00.
QDateTime notSeenDate();

// One notification entry and the master-list member it names.
struct AlarmEmailInfo {
    qint16 ListIdx = 0;
    qint16 Delay = 0;
    qint16 AlarmType = 0;
    QString Address;
    QString Name;
    QString ValidTime;
};

struct AlarmTestResult {
    bool Present = false;
    QString Text;
};

// What the conditions read besides the record: the Enabled state of the window's meters and LEDs,
// and for "Disconnected" whether the unit's main-list row exists and is checked.
struct AlarmControlState {
    std::array<bool, 2> CH{};
    std::array<bool, 2> ledExt{};
    std::array<bool, 2> ledCust{};
    bool rowExists = false;
    bool rowChecked = false;
};

inline constexpr qint16 kAlarmDisconnected = 24;

// Splits "index chr8 delay chr8 type" and looks up the member in the master list. An index outside
// 0..19 is logged (procedure GetAlarmEmailInfo of Form frmMeter) and leaves the member's fields empty.
AlarmEmailInfo GetAlarmEmailInfo(const QString& entry, const std::array<QString, 20>& emails);

// Whether the alarm of type holds now for the record, the controls and the unit key.
AlarmTestResult alarmPresent(qint16 type, const LocationData& record, const AlarmControlState& controls,
                             const QString& key);
// Whether a fired alarm of type has cleared (record states only; "Disconnected": no time-outs).
bool alarmCleared(qint16 type, const LocationData& record, quint8 timeoutCnt);

// Whether the time window ("Always", "1", "Never", "", "08:00 - 16:00", across midnight too)
// contains the time of day `now`.
bool isDuringValidTime(const QString& window, const QTime& now);
