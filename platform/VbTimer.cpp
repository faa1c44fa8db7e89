#include "platform/VbTimer.h"

VbTimer::VbTimer(QObject* parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &VbTimer::Timer);
}

void VbTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return; // enabling a running timer keeps its count
    m_enabled = enabled;
    apply(true);
}

void VbTimer::setInterval(int ms)
{
    m_interval = ms;
    apply(true);
}

void VbTimer::apply(bool restart)
{
    // Qt fires an interval-0 timer on every pass of the event loop; here 0 means never.
    if (!m_enabled || m_interval <= 0) {
        m_timer.stop();
        return;
    }
    m_timer.setInterval(m_interval);
    if (restart || !m_timer.isActive())
        m_timer.start();
}
