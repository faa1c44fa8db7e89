#pragma once
// Tessaro's proxy for one request object living in the Corvane child process.
//
// A call hands Corvane one HTTP GET and returns at once whether it was taken; the answer comes
// back later as exactly one DownloadComplete or RequestComplete, emitted on the thread that owns
// this object (the user-interface thread) from the Qt event loop, so it also arrives inside
// Wait(). The object stays busy from the start of its request until the connected handlers have
// returned: a call made from inside a handler, or while a handler waits, is refused.
//
// All objects share one Corvane process, started from beside the executable when the first object
// is made (again at the next call after it ended). A call never waits for Corvane: whether it is
// taken is decided here, and it goes out when the event loop next turns. If Corvane dies, or stays
// silent well past a request's time-out (it is then ended), every request still in flight
// completes with empty text, the failure is logged once (through the hook installed with
// setFailureLogger) and the next call starts a new Corvane. Corvane is started at most once a
// second: calls made sooner wait for that start. One that cannot be started completes every
// request with empty text. A failure that repeats before any Corvane has greeted (one that cannot
// be started, or dies at once) is logged once for each cause, not for each start or request.
// Nothing that happens to Corvane raises a signal in this process.
#include <QObject>
#include <QString>
#include <functional>

namespace corvane {
class Link;
}

class clsMain : public QObject {
    Q_OBJECT
public:
    explicit clsMain(QObject* parent = nullptr);
    ~clsMain() override;

    // Page download: GET "http://" + sHost + ":" + lPort + "/" + sFile + "&timestamp=" + local time.
    // Returns false (and changes nothing) while a request of this object runs or is being reported,
    // or while a command of this object is waiting to start. A second download made before the
    // first started (in practice: before the event loop runs again) replaces it: one request, with
    // the later arguments, and one event.
    bool HTTPReq_DOWNLOAD(const QString& sHost, qint32 lPort, const QString& sFile, qint32 lTimeOut);
    // Command: GET "http://" + sHost + ":" + lPort + "/" + sFile + "?" + sRequest + "&timestamp=...".
    // Same rules as HTTPReq_DOWNLOAD, with the kinds swapped.
    bool HTTPReq_GET(const QString& sHost, qint32 lPort, const QString& sFile, const QString& sRequest,
                     qint32 lTimeOut);

    // True from an accepted call until the event's handlers have returned.
    bool isBusy() const;

    // Where the one line about a failed Corvane goes (Tessaro installs LogError). Without a hook the
    // line goes to qWarning. Never receives request text.
    static void setFailureLogger(std::function<void(const QString&)> logger);
    // The process id of the running Corvane, 0 when none runs (tests and shutdown use it).
    static qint64 serverProcessId();
    // Ends the shared Corvane (closes its input, then terminates it); requests in flight complete
    // with empty text. The next call starts a new one.
    static void shutdownServer();
    // How long past a request's own time-out a silent Corvane is given before it counts as not
    // answering: it is then ended (and that is logged), and its requests complete with empty text.
    static void setAnswerGrace(int ms);

signals:
    void DownloadComplete(const QString& sHost, qint32 lPort, const QString& sFile, const QString& sRawData);
    void RequestComplete(const QString& sHost, qint32 lPort, const QString& sFile, const QString& sRequest,
                         const QString& sRawData);

private:
    friend class corvane::Link;
    bool call(bool download, const QString& sHost, qint32 lPort, const QString& sFile, const QString& sRequest,
              qint32 lTimeOut);

    quint64 m_Id = 0;         // object number, unique for this Tessaro run
    quint64 m_Generation = 0; // the Corvane instance that knows this object (0: none yet)
    bool m_Pending = false;   // an accepted call whose completion has not arrived yet
    bool m_Unsent = false;    // that call has not been handed to Corvane yet
    bool m_Queued = false;    // its completion was made here and waits for delivery
    bool m_InHandler = false; // the completion is being delivered
    qint32 m_PendingTimeout = 0;
    qint64 m_AnswerBy = 0; // Corvane is not answering once the link's clock passes this
    // The last accepted call, so that a request lost with its Corvane still completes.
    bool m_PendingDownload = false;
    QString m_PendingHost;
    qint32 m_PendingPort = 0;
    QString m_PendingFile;
    QString m_PendingRequest;
};
