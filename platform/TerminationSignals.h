#pragma once
// SIGTERM, SIGINT and SIGHUP (logout, `kill`, Ctrl+C) arrive as a normal close request on the
// user-interface thread, so the program can shut down exactly as when the operator chooses Exit.
#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers once (needs a QCoreApplication) and returns the program's one bridge;
    // later calls return the same object. It lives until the application object is destroyed.
    static TerminationSignals* install();
    // The bridge, or nullptr before install().
    static TerminationSignals* instance();

signals:
    // Emitted on the UI thread for each signal received. When nothing is connected to it, the
    // bridge asks the application to quit instead.
    void closeRequested(int signalNumber);

private:
    explicit TerminationSignals(QObject* parent);
    ~TerminationSignals() override;
    void readPipe();
    QSocketNotifier* m_notifier = nullptr;
};
