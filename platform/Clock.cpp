/*
 * A test time guarded by a mutex replaces the system clock in now() while it is valid. setTestTime
 * stores it as local time, advanceTestTime moves only a time that is set, and clearTestTime
 * returns to the real clock.
 */
#include "platform/Clock.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_mutex;
QDateTime g_testTime;
} // namespace

QDateTime Clock::now()
{
    QMutexLocker lock(&g_mutex);
    return g_testTime.isValid() ? g_testTime : QDateTime::currentDateTime();
}

void Clock::setTestTime(const QDateTime& when)
{
    QMutexLocker lock(&g_mutex);
    g_testTime = when.toLocalTime();
}

void Clock::advanceTestTime(qint64 seconds)
{
    QMutexLocker lock(&g_mutex);
    if (g_testTime.isValid())
        g_testTime = g_testTime.addSecs(seconds);
}

void Clock::clearTestTime()
{
    QMutexLocker lock(&g_mutex);
    g_testTime = QDateTime();
}
