#include "platform/VbTimer.h"

#include "platform/TestSwitches.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

#include <algorithm>

// The shared schedule: shared timers by due time (steady nanoseconds, so that a tick never comes
// the part of a millisecond early that a count in whole milliseconds would lose), one precise Qt
// timer set for the earliest. Qt keeps its timers in a sorted list, so every short timer restarted
// walked past thousands of unit ticks; here those cost a map insertion each.
class SharedTicks {
public:
    static SharedTicks& instance()
    {
        static auto* ticks = new SharedTicks; // never destroyed: timers may outlive static objects
        return *ticks;
    }

    void schedule(VbTimer* timer, qint64 due)
    {
        unschedule(timer);
        timer->m_slot = m_due.emplace(due, timer);
        timer->m_scheduled = true;
        if (timer->m_slot == m_due.begin())
            arm();
    }

    void unschedule(VbTimer* timer)
    {
        if (!timer->m_scheduled)
            return;
        const bool wasFirst = timer->m_slot == m_due.begin();
        m_due.erase(timer->m_slot);
        timer->m_scheduled = false;
        if (wasFirst)
            arm();
    }

    static constexpr qint64 kNsPerMs = 1000 * 1000;
    static qint64 now() { return s_clock ? s_clock() : QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs(); }
    static inline qint64 (*s_clock)() = nullptr;

private:
    void arm()
    {
        if (!m_driver) {
            // Lives with the application; a schedule outliving it simply stops.
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            m_driver = new QTimer(app);
            m_driver->setSingleShot(true);
            m_driver->setTimerType(Qt::PreciseTimer);
            QObject::connect(m_driver, &QTimer::timeout, m_driver, [this] { fire(); });
        }
        if (m_due.empty()) {
            m_driver->stop();
            return;
        }
        // Whole milliseconds, rounded up: the Qt timer fires no sooner than that.
        const qint64 waitNs = m_due.begin()->first - now();
        m_driver->start(int(std::clamp<qint64>((waitNs + kNsPerMs - 1) / kNsPerMs, 0, 24 * 3600 * 1000)));
    }

    void fire()
    {
        const qint64 t = now();
        // A handler may enable, disable or delete any timer: take one due timer at a time.
        while (!m_due.empty() && m_due.begin()->first <= t) {
            const auto first = m_due.begin();
            VbTimer* timer = first->second;
            // Like a Qt timer: the next tick one interval after this one was due, unless that too
            // has passed already.
            const qint64 interval = timer->m_interval * kNsPerMs;
            qint64 next = first->first + interval;
            if (next <= t)
                next = t + interval;
            m_due.erase(first);
            timer->m_slot = m_due.emplace(next, timer);
            emit timer->Timer();
        }
        arm();
    }

    std::multimap<qint64, VbTimer*> m_due;
    QPointer<QTimer> m_driver;
};

VbTimer::VbTimer(QObject* parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &VbTimer::Timer);
}

VbTimer::~VbTimer()
{
    SharedTicks::instance().unschedule(this);
}

void setSharedTimerClock(qint64 (*clock)())
{
    SharedTicks::s_clock = clock;
}

void VbTimer::setShared(bool shared)
{
    if (shared == m_shared)
        return;
    m_timer.stop();
    SharedTicks::instance().unschedule(this);
    m_shared = shared;
    apply(true);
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
        SharedTicks::instance().unschedule(this);
        return;
    }
    if (m_shared) {
        if (restart || !m_scheduled)
            SharedTicks::instance().schedule(this, SharedTicks::now() + m_interval * SharedTicks::kNsPerMs);
        return;
    }
    m_timer.setInterval(m_interval);
    if (restart || !m_timer.isActive())
        m_timer.start();
}
