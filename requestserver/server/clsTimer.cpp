/*
 * Wraps a precise QTimer so that enabling never restarts a running countdown, and a period change
 * affects only a timer already running.
 */
#include "requestserver/server/clsTimer.h"

namespace corvane::server {

clsTimer::clsTimer(QObject* parent) : QObject(parent)
{
    m_Timer.setTimerType(Qt::PreciseTimer);
    connect(&m_Timer, &QTimer::timeout, this, &clsTimer::FireTimer);
}

clsTimer::~clsTimer()
{
    m_Timer.stop();
}

void clsTimer::setEnabled(bool enabled)
{
    if (enabled) {
        // QTimer::start() would restart a running countdown; a running timer keeps its phase.
        if (!m_Timer.isActive() && m_Interval > 0)
            m_Timer.start(m_Interval);
    } else {
        m_Timer.stop();
    }
    m_Enabled = enabled;
}

void clsTimer::setInterval(qint32 ms)
{
    // Negative periods are clamped to 0: -5 stores 0, and setEnabled(true) then starts nothing.
    m_Interval = ms > 0 ? ms : 0;
    if (m_Enabled && m_Timer.isActive()) {
        if (m_Interval > 0)
            m_Timer.start(m_Interval);
        else
            m_Timer.stop();
    }
}

void clsTimer::FireTimer()
{
    emit Timer();
}

} // namespace corvane::server
