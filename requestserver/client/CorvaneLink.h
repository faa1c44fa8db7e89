#pragma once
// The one link from Tessaro to its Corvane child, shared by every clsMain proxy: starts Corvane
// beside the executable, turns calls into protocol lines and waits for their results, and delivers
// completions through the event loop, one per posted event, so they also arrive inside Wait().
#include "requestserver/client/clsMain.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <deque>
#include <functional>

namespace corvane {

class Link : public QObject {
    Q_OBJECT
public:
    static Link& instance();
    static Link* existing();   // null when none was made or it is gone (at the application's end)
    ~Link() override;

    void attach(clsMain* object);
    void detach(clsMain* object);
    bool call(clsMain* object, bool download, const QString& host, qint32 port, const QString& file,
              const QString& request, qint32 timeout);

    qint64 processId() const;
    void shutdown();

    static std::function<void(const QString&)>& failureLogger();
    static QString serverPath();

private:
    explicit Link(QObject* parent);

    struct Completion {
        quint64 object = 0;
        quint64 generation = 0;   // Corvane instance that sent it (0: made here after a failure)
        qint64 eventNumber = 0;
        bool download = false;
        QString host;
        qint32 port = 0;
        QString file;
        QString request;
        QString data;
    };

    bool ensureRunning();
    void remember(clsMain* object, bool download, const QString& host, qint32 port, const QString& file,
                  const QString& request);
    void completeEmpty(clsMain* object);
    void onReadyRead();
    void settleIfEnded(QProcess* process);
    void onFinished(QProcess* process, int exitCode, QProcess::ExitStatus status);
    void handleLine(const QByteArray& line);
    void send(const QJsonObject& message);
    void flush();
    void post(Completion completion);
    void deliverNext();
    void logFailure(const QString& message);

    QProcess* m_Process = nullptr;
    quint64 m_Generation = 0;
    bool m_GotHello = false;
    bool m_StartFailureLogged = false;
    bool m_ShuttingDown = false;
    QByteArray m_Buffer;     // input not yet split into lines
    QByteArray m_Outgoing;   // lines not yet handed to the pipe
    bool m_FlushPosted = false;
    quint64 m_NextObject = 1;
    qint64 m_NextSequence = 1;
    QHash<quint64, clsMain*> m_Objects;
    QHash<qint64, bool> m_Results;        // results of calls waited for
    QHash<quint64, qint64> m_Unawaited;   // calls taken for granted: object -> sequence
    std::deque<Completion> m_Completions;
};

} // namespace corvane
