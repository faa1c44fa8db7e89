#pragma once
// A timer with the window timer's rules: Enabled and Interval; Interval 0 never fires; enabling
// a running timer does not restart it; a new Interval restarts a running timer.
#include <QObject>
#include <QTimer>

class VbTimer : public QObject {
    Q_OBJECT
public:
    explicit VbTimer(QObject* parent = nullptr);
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int Interval() const { return m_interval; }
    void setInterval(int ms);
    // Qt's default (coarse) timers may fire up to 5 % late; clock-bound ticks ask for precise ones.
    void setTimerType(Qt::TimerType type) { m_timer.setTimerType(type); }

signals:
    void Timer();

private:
    void apply(bool restart);
    QTimer m_timer;
    bool m_enabled = false;
    int m_interval = 0;
};
