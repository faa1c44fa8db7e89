/*
 * Evaluates a unit record's alarm types without any window. GetAlarmEmailInfo splits a
 * notification entry and fetches the member it names; alarmPresent tests whether a type's
 * condition holds and builds its text; alarmCleared tests whether it has gone; isDuringValidTime
 * checks a member's time window. Types 0 to 23 are four groups of six driven by the kAlarmGroups
 * table, and 24 is Disconnected, which is handled on its own. The table's function pointers and
 * member pointer let a single code path read the states, monitoring switches, enabled flags and
 * names of every group.
 */
#include "monitor/AlarmEngine.h"

#include "core/ErrorTrap.h"
#include "core/VbRuntime.h"

#include <QStringList>

#include <cmath>

namespace {

// The field separator of both notification entries and master-list members.
const QChar kSep(8);

QString field(const QStringList& fields, int i)
{
    // Missing trailing fields read as empty, so a short entry gives 0 for those numbers.
    return i < fields.size() ? fields.at(i) : QString();
}

// The leading number of a field as a whole number; 0 when there is none. A number that does not
// fit throws, so the failing statement reaches the error log.
qint16 leadingInt(const QString& text)
{
    // trunc cuts toward zero: a leading "12.9" gives 12 and "-3.7" gives -3.
    return toInt16(std::trunc(vbVal(text)));
}

QString onOff(bool on)
{
    return on ? QStringLiteral(" ON (") : QStringLiteral(" OFF (");
}

// One group of alarm types: where its two states, monitoring switches, display controls and names
// are found, and the word its alarm texts use.
struct AlarmGroup {
    std::array<bool, 2> (*states)(const LocationData&);
    // Silence uses switches 0 and 1, overload 2 and 3, external 4 and 5; the custom group has
    // none.
    int monitorIndex; // first of its two AlarmMonEnabled switches; -1: always monitored
    // A member pointer that selects which enabled pair the group reads; silence and overload share
    // the CH pair.
    std::array<bool, 2> AlarmControlState::*enabled;
    std::array<QString, 2> (*names)(const LocationData&);
    const char* unit;
};

const AlarmGroup kAlarmGroups[4] = {
    {[](const LocationData& r) {
         return std::array<bool, 2>{r.SilenceAlarms[0].State, r.SilenceAlarms[1].State};
     },
     0, &AlarmControlState::CH,
     [](const LocationData& r) {
         return std::array<QString, 2>{r.SilenceAlarms[0].Name, r.SilenceAlarms[1].Name};
     },
     "CH"},
    {[](const LocationData& r) {
         return std::array<bool, 2>{r.OverloadAlarms[0].State, r.OverloadAlarms[1].State};
     },
     2, &AlarmControlState::CH,
     [](const LocationData& r) {
         return std::array<QString, 2>{r.OverloadAlarms[0].Name, r.OverloadAlarms[1].Name};
     },
     "CH"},
    {[](const LocationData& r) {
         return std::array<bool, 2>{r.ExtInputs[0].State, r.ExtInputs[1].State};
     },
     4, &AlarmControlState::ledExt,
     [](const LocationData& r) {
         return std::array<QString, 2>{r.ExtInputs[0].Name, r.ExtInputs[1].Name};
     },
     "EXT"},
    {[](const LocationData& r) {
         return std::array<bool, 2>{r.CustomLEDs[0].State, r.CustomLEDs[1].State};
     },
     -1, &AlarmControlState::ledCust,
     [](const LocationData& r) {
         return std::array<QString, 2>{r.CustomLEDs[0].Name, r.CustomLEDs[1].Name};
     },
     "CUST"},
};

} // namespace

QDateTime notSeenDate()
{
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0));
}

AlarmEmailInfo GetAlarmEmailInfo(const QString& entry, const std::array<QString, 20>& emails)
{
    StepTrap trap(QStringLiteral("GetAlarmEmailInfo"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    AlarmEmailInfo info;
    const QStringList fields = entry.split(kSep);
    trap.step(10, [&] { info.ListIdx = leadingInt(field(fields, 0)); });
    trap.step(20, [&] { info.Delay = leadingInt(field(fields, 1)); });
    trap.step(30, [&] { info.AlarmType = leadingInt(field(fields, 2)); });
    trap.step(40, [&] {
        // An index outside the 20 members throws error 9 before any member field is set, so
        // Address, Name and ValidTime stay empty.
        if (info.ListIdx < 0 || info.ListIdx >= qint16(emails.size()))
            throw VbError(9);
        const QStringList member = emails[size_t(info.ListIdx)].split(kSep);
        info.Address = field(member, 0);
        info.Name = field(member, 1);
        info.ValidTime = field(member, 2);
    });
    return info;
}

AlarmTestResult alarmPresent(qint16 type, const LocationData& r, const AlarmControlState& c, const QString& key)
{
    AlarmTestResult result;
    if (type < 0 || type > kAlarmDisconnected)
        return result;
    if (type == kAlarmDisconnected) {
        // Disconnected holds only when the unit's main-list row exists but is unchecked.
        if (c.rowExists && !c.rowChecked) {
            result.Present = true;
            result.Text = key + QStringLiteral(" disconnected");
        }
        return result;
    }
    // Four groups of six: silence, overload, external, custom; in each, CH1 ON, CH2 ON, both ON,
    // CH1 OFF, CH2 OFF, both OFF.
    const AlarmGroup& g = kAlarmGroups[type / 6];
    const int kind = type % 6;
    const bool wantOn = kind < 3;
    const int which = kind % 3; // 0 first, 1 second, 2 both
    const std::array<bool, 2> state = g.states(r);
    std::array<bool, 2> monitored{true, true};
    // The custom group (-1) counts as always monitored.
    if (g.monitorIndex >= 0)
        monitored = {r.AlarmMonEnabled[g.monitorIndex], r.AlarmMonEnabled[g.monitorIndex + 1]};
    const std::array<bool, 2>& enabled = c.*(g.enabled);
    const std::array<QString, 2> name = g.names(r);
    const QString unit = QString::fromLatin1(g.unit);
    // A half holds only when its state matches, its monitoring switch is on, and its control is
    // enabled.
    const auto holds = [&](int k) { return state[k] == wantOn && monitored[k] && enabled[k]; };
    const auto text = [&](int k) -> QString { return name[k] + onOff(wantOn) + unit + QString::number(k + 1) + u')'; };
    if (which < 2) {
        if (holds(which)) {
            result.Present = true;
            result.Text = text(which);
        }
    } else if (holds(0) && holds(1)) {
        result.Present = true;
        result.Text = text(0) + QStringLiteral(" and ") + text(1);
    }
    return result;
}

bool alarmCleared(qint16 type, const LocationData& r, quint8 timeoutCnt)
{
    if (type == kAlarmDisconnected)
        return timeoutCnt == 0;
    if (type < 0 || type > kAlarmDisconnected)
        return false;
    const int kind = type % 6;
    const bool alarmOn = kind < 3;
    const int which = kind % 3;
    const std::array<bool, 2> state = kAlarmGroups[type / 6].states(r);
    // Cleared means the full opposite of the alarm: for a pair, both halves back.
    const auto cleared = [&](int k) { return state[k] != alarmOn; };
    return which < 2 ? cleared(which) : cleared(0) && cleared(1);
}

bool isDuringValidTime(const QString& window, const QTime& now)
{
    // Without ":" only "always" (any case) or "1" count, so "Never" and "" give false.
    if (!window.contains(QLatin1Char(':')))
        return window.toLower() == QLatin1String("always") || window == QLatin1String("1");
    QString text = window;
    // "08:00 - 16:00" becomes "0800 - 1600"; the start is read before the first "-" and the end
    // after the last, as 800 and 1600.
    text.remove(QLatin1Char(':'));
    const qsizetype first = text.indexOf(QLatin1Char('-'));
    const qsizetype last = text.lastIndexOf(QLatin1Char('-'));
    if (first < 0)
        return false;
    double start = 0, end = 0;
    try {
        start = vbVal(text.left(first));
        end = vbVal(text.mid(last + 1));
    } catch (const VbError&) {
        return false;
    }
    // The time as hours*100 + minutes, so 9:30 gives 930.
    const double hhmm = now.hour() * 100 + now.minute();
    // The end is excluded: 08:00 - 16:00 holds at 15:59 but not at 16:00, and equal start and end
    // hold at no time.
    if (end >= start)
        return start <= hhmm && hhmm < end;
    // Across midnight: 22:00 - 06:00 holds at 23:00 (2300 >= 2200) and at 05:59, but not at 12:00.
    return hhmm >= start || hhmm < end;
}
