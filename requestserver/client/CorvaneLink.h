#pragma once
// The one link from Tessaro to its Corvane child, shared by every clsMain proxy: starts Corvane
// beside the executable on private pipes, decides calls itself and hands them over without ever
// waiting for Corvane, and delivers each completion as soon as it has been read, so completions
// also arrive inside Wait().
#include "requestserver/client/clsMain.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace corvane {

class Link : public QObject {
    Q_OBJECT
public:
    static Link& instance();
    static Link* existing(); // null when none was made or it is gone (at the application's end)
    ~Link() override;

    void attach(clsMain* object);
    void detach(clsMain* object);
    bool call(clsMain* object, bool download, const QString& host, qint32 port, const QString& file,
              const QString& request, qint32 timeout);

    qint64 processId() const;
    void shutdown();

    static std::function<void(const QString&)>& failureLogger();
    static QString serverPath();
    // Where Corvane is looked for when it is not beside the executable ("" = nowhere else).
    static QString& serverFolder();
    // How long past a request's own time-out Corvane may stay silent before it counts as not
    // answering and is ended.
    static int& answerGraceMs();

private:
    explicit Link(QObject* parent);

    // Starts Corvane unless one runs. A start comes at most once a second: sooner, the start is
    // put off to the one-second mark (then `m_Restart` runs) and false is returned.
    bool ensureRunning();
    void restartServer();
    void completeEmpty(clsMain* object);
    void deliver(clsMain* object, bool download, const QString& host, qint32 port, const QString& file,
                 const QString& request, const QString& data, quint64 generation, qint64 eventNumber);
    void onReadable();
    void onWritable();
    void handleFrame(QByteArrayView payload);
    void flush();
    void writeOut();
    void checkAnswering();
    // Ends the running Corvane; every request it held completes with empty text. `why` is logged
    // unless it was the last failure logged and no Corvane has greeted since (empty: an orderly
    // end, nothing logged).
    void endServer(const QString& why);
    void onFinished(QProcess* process, int exitCode, QProcess::ExitStatus status);
    void closePipes();
    void logFailure(const QString& message);

    QProcess* m_Process = nullptr;
    int m_ToServer = -1;   // write end of Corvane's standard input
    int m_FromServer = -1; // read end of Corvane's standard output
    std::unique_ptr<QSocketNotifier> m_ReadNotifier;
    std::unique_ptr<QSocketNotifier> m_WriteNotifier;
    quint64 m_Generation = 0;
    QString m_LastFailure; // the last failure logged, until a Corvane greets
    QElapsedTimer m_LastStart;
    QTimer m_Restart;
    bool m_ShuttingDown = false;
    QByteArray m_Buffer;           // input not yet taken as frames
    QByteArray m_Outgoing;         // frames not yet handed to the pipe
    std::vector<quint64> m_Unsent; // objects whose call goes out with the next flush
    quint64 m_NextObject = 1;
    qint64 m_NextSequence = 1;
    QHash<quint64, clsMain*> m_Objects;
    QElapsedTimer m_Clock;
    QTimer m_Watchdog;
};

} // namespace corvane
