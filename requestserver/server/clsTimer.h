#pragma once
// A periodic timer with the rules the request objects rely on: Enabled starts it only when it is
// not running and Interval is above 0, and never restarts a running one; a new positive Interval
// restarts a running timer with the new period; Interval 0 stops it while Enabled still reads
// true; setting Interval never starts a timer.
#include <QObject>
#include <QTimer>

namespace corvane::server {

class clsTimer : public QObject {
    Q_OBJECT
public:
    explicit clsTimer(QObject* parent = nullptr);
    ~clsTimer() override;

    bool Enabled() const { return m_Enabled; }
    void setEnabled(bool enabled);
    qint32 Interval() const { return m_Interval; }
    void setInterval(qint32 ms);
    // True while a periodic timer runs (Enabled with a period).
    bool isRunning() const { return m_Timer.isActive(); }

    // Raises Timer.
    void FireTimer();

signals:
    void Timer();

private:
    QTimer m_Timer;
    bool m_Enabled = false;
    qint32 m_Interval = 0;
};

} // namespace corvane::server
