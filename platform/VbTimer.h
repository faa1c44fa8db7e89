#pragma once
// A timer with the window timer's rules: Enabled and Interval; Interval 0 never fires; enabling
// a running timer does not restart it; a new Interval restarts a running timer.
#include <QObject>
#include <QTimer>

#include <map>

class VbTimer : public QObject {
    Q_OBJECT
public:
    explicit VbTimer(QObject* parent = nullptr);
    ~VbTimer() override;
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int Interval() const { return m_interval; }
    void setInterval(int ms);
    // Qt's default (coarse) timers may fire up to 5 % late; clock-bound ticks ask for precise ones.
    void setTimerType(Qt::TimerType type) { m_timer.setTimerType(type); }
    // A timer that every unit has (thousands of them) ticks from one schedule shared by all such
    // timers instead of a Qt timer of its own; each still keeps its own phase, to the millisecond.
    // Set before the timer is first enabled.
    void setShared(bool shared);

signals:
    void Timer();

private:
    friend class SharedTicks;
    void apply(bool restart);
    QTimer m_timer;
    bool m_enabled = false;
    bool m_shared = false;
    bool m_scheduled = false;
    int m_interval = 0;
    std::multimap<qint64, VbTimer*>::iterator m_slot; // its place in the shared schedule
};
