#pragma once
// The program's wall clock. Tests can set it so that time stamps, schedules and delays become
// predictable; otherwise it is the system's local time.
#include <QDateTime>

class Clock {
public:
    // Local date and time now (or the test time, when one is set).
    static QDateTime now();
    // Fixes the clock at `when` until advanced or cleared (tests only).
    static void setTestTime(const QDateTime& when);
    // Moves a set test clock on by `seconds`; no effect on the real clock.
    static void advanceTestTime(qint64 seconds);
    static void clearTestTime();
};
