#include "requestserver/client/CorvaneLink.h"

#include "platform/ChildProcesses.h"
#include "platform/ProgramFolder.h"
#include "requestserver/CorvaneProtocol.h"
#include "requestserver/ProtocolMessage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QtDebug>

namespace corvane {

namespace p = corvane::protocol;

namespace {

// How long a call may wait for its result. Corvane answers a call before it reads the next line,
// so only a hung or dying Corvane takes this long.
constexpr int kCallWaitMs = 5000;
constexpr int kStartWaitMs = 5000;

} // namespace

namespace {
QPointer<Link>& current()
{
    static QPointer<Link> link;
    return link;
}
} // namespace

Link& Link::instance()
{
    if (!current())
        current() = new Link(QCoreApplication::instance());
    return *current();
}

Link* Link::existing()
{
    return current().data();
}

Link::Link(QObject* parent) : QObject(parent) {}

Link::~Link()
{
    if (m_Process) {
        m_Process->disconnect(this);
        flush();
        m_Process->closeWriteChannel();
        if (!m_Process->waitForFinished(1000)) {
            m_Process->kill();
            m_Process->waitForFinished(1000);
        }
    }
}

std::function<void(const QString&)>& Link::failureLogger()
{
    static std::function<void(const QString&)> logger;
    return logger;
}

QString Link::serverPath()
{
    const QString beside = executableFolder() + QStringLiteral("/corvane");
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Test programs may live elsewhere than the executables; the test set-up names their folder.
    const QString binDir = qEnvironmentVariable("TESSARO_BIN_DIR");
    if (!binDir.isEmpty() && QFileInfo(binDir + QStringLiteral("/corvane")).isExecutable())
        return binDir + QStringLiteral("/corvane");
    return beside;
}

void Link::logFailure(const QString& message)
{
    if (failureLogger())
        failureLogger()(message);
    else
        qWarning().noquote() << message;
}

void Link::attach(clsMain* object)
{
    object->m_Id = m_NextObject++;
    m_Objects.insert(object->m_Id, object);
    ensureRunning();
}

void Link::detach(clsMain* object)
{
    m_Objects.remove(object->m_Id);
    m_Unawaited.remove(object->m_Id);
    if (m_Process && object->m_Generation == m_Generation)
        send(QJsonObject{{p::Type, p::Release}, {p::Object, qint64(object->m_Id)}});
}

qint64 Link::processId() const
{
    return m_Process && m_Process->state() == QProcess::Running ? m_Process->processId() : 0;
}

bool Link::ensureRunning()
{
    if (m_Process)
        return true;
    const QString path = serverPath();
    auto* process = new QProcess(this);
    process->setProgram(path);
    process->setReadChannel(QProcess::StandardOutput);
    // Corvane's own diagnostics go where Tessaro's go; its standard output carries the protocol.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process, &QProcess::readyReadStandardOutput, this, &Link::onReadyRead);
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus status) { onFinished(process, exitCode, status); });
    trackChildProcess(process);

    m_Process = process;
    m_GotHello = false;
    m_Buffer.clear();
    m_Outgoing.clear();
    m_Results.clear();
    m_Unawaited.clear();
    ++m_Generation;
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(kStartWaitMs)) {
        const QString reason = process->errorString();
        m_Process = nullptr;
        process->disconnect(this);
        untrackChildProcess(process);
        process->deleteLater();
        if (!m_StartFailureLogged) {
            m_StartFailureLogged = true;
            logFailure(QStringLiteral("The request server could not be started (%1): %2").arg(path, reason));
        }
        return false;
    }
    const QDeadlineTimer deadline(kStartWaitMs);
    while (m_Process == process && !m_GotHello && !deadline.hasExpired()) {
        if (!process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            settleIfEnded(process);
    }
    if (m_Process != process)
        return false;   // it ended at once; onFinished has logged and completed everything
    if (!m_GotHello) {
        logFailure(QStringLiteral("The request server did not answer when started: %1").arg(path));
        process->kill();
        process->waitForFinished(1000);
        settleIfEnded(process);
        return false;
    }
    m_StartFailureLogged = false;
    return true;
}

void Link::send(const QJsonObject& message)
{
    if (!m_Process)
        return;
    m_Outgoing += QJsonDocument(message).toJson(QJsonDocument::Compact);
    m_Outgoing += '\n';
    // Lines sent before the event loop runs again go out in one write, so Corvane reads them as
    // one batch: two calls of a kind made together replace each other before the start.
    if (!m_FlushPosted) {
        m_FlushPosted = true;
        QMetaObject::invokeMethod(this, &Link::flush, Qt::QueuedConnection);
    }
}

void Link::flush()
{
    m_FlushPosted = false;
    if (m_Process && m_Process->state() == QProcess::Running && !m_Outgoing.isEmpty()) {
        m_Process->write(m_Outgoing);
        // Hand it to the pipe now rather than on a later turn of the event loop.
        m_Process->waitForBytesWritten(0);
    }
    m_Outgoing.clear();
}

bool Link::call(clsMain* object, bool download, const QString& host, qint32 port, const QString& file,
                const QString& request, qint32 timeout)
{
    // Busy from the arrival of the completion until its handlers have returned.
    if (object->m_Queued || object->m_InHandler)
        return false;

    // A Corvane that died unnoticed is replaced once; a second failure refuses the call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ensureRunning())
            return false;
        QPointer<QProcess> process = m_Process;
        if (object->m_Generation != m_Generation) {
            // The Corvane that knew this object is gone, and with it anything the object had.
            object->m_Generation = m_Generation;
            send(QJsonObject{{p::Type, p::Create}, {p::Object, qint64(object->m_Id)}});
        }
        const qint64 seq = m_NextSequence++;
        const bool idle = !object->m_Pending;
        send(QJsonObject{{p::Type, p::Call}, {p::Object, qint64(object->m_Id)}, {p::Sequence, seq},
                         {p::Kind, download ? p::KindDownload : p::KindGet}, {p::Host, host}, {p::Port, port},
                         {p::File, file}, {p::Request, download ? QString() : request}, {p::Timeout, timeout},
                         {p::Quiet, idle}});
        if (idle) {
            // An idle object: Corvane has heard of the end of its last completion before this call
            // (the pipe keeps order), so it takes the call. Nothing to wait for: the line goes out
            // when the event loop runs next, together with any call made before then.
            m_Unawaited.insert(object->m_Id, seq);
            remember(object, download, host, port, file, request);
            return true;
        }
        flush();
        const QDeadlineTimer deadline(kCallWaitMs);
        while (process && m_Process == process && !m_Results.contains(seq)) {
            if (deadline.hasExpired())
                break;
            if (!process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                settleIfEnded(process);
        }
        if (process && m_Process == process && m_Results.contains(seq)) {
            const bool accepted = m_Results.take(seq);
            if (accepted)
                remember(object, download, host, port, file, request);
            return accepted;
        }
        if (process && m_Process == process) {
            // Alive but silent: treat it as failed, which completes what it held.
            process->kill();
            process->waitForFinished(1000);
            settleIfEnded(process);
        }
        // The object may have been given a completion for an earlier request meanwhile.
        if (object->m_Queued || object->m_InHandler)
            return false;
    }
    return false;
}

void Link::remember(clsMain* object, bool download, const QString& host, qint32 port, const QString& file,
                    const QString& request)
{
    object->m_Pending = true;
    object->m_PendingDownload = download;
    object->m_PendingHost = host;
    object->m_PendingPort = port;
    object->m_PendingFile = file;
    object->m_PendingRequest = download ? QString() : request;
}

void Link::completeEmpty(clsMain* object)
{
    object->m_Pending = false;
    object->m_Queued = true;
    Completion c;
    c.object = object->m_Id;
    c.download = object->m_PendingDownload;
    c.host = object->m_PendingHost;
    c.port = object->m_PendingPort;
    c.file = object->m_PendingFile;
    c.request = object->m_PendingRequest;
    post(std::move(c));
}

void Link::onReadyRead()
{
    if (!m_Process)
        return;
    m_Buffer += m_Process->readAllStandardOutput();
    for (const QByteArray& line : p::takeLines(m_Buffer))
        handleLine(line);
}

void Link::handleLine(const QByteArray& line)
{
    const p::Message m = p::readMessage(line);
    const QString& type = m.type;
    if (type == p::Hello) {
        m_GotHello = true;
    } else if (type == p::Result) {
        const qint64 seq = m.sequence.toInteger();
        const bool accepted = m.accepted;
        const quint64 quietCaller = m_Unawaited.key(seq, 0);
        if (quietCaller != 0) {
            // Taken for granted when it was made (only a refusal is answered): should Corvane have
            // refused it after all, the caller still gets the one completion it expects.
            m_Unawaited.remove(quietCaller);
            clsMain* object = m_Objects.value(quietCaller);
            if (!accepted && object && object->m_Pending)
                completeEmpty(object);
        } else {
            m_Results.insert(seq, accepted);
        }
    } else if (type == p::Event) {
        Completion c;
        c.object = quint64(m.object);
        c.generation = m_Generation;
        c.eventNumber = m.eventNumber;
        c.download = m.kind == p::KindDownload;
        c.host = m.host;
        c.port = m.port;
        c.file = m.file;
        c.request = m.request;
        c.data = m.data;
        m_Unawaited.remove(c.object);
        clsMain* object = m_Objects.value(c.object);
        if (!object || object->m_Generation != m_Generation)
            return;
        object->m_Pending = false;
        object->m_Queued = true;
        post(std::move(c));
    }
}

void Link::post(Completion completion)
{
    m_Completions.push_back(std::move(completion));
    // One posted delivery per completion: each runs on its own turn of the event loop, so a
    // handler that waits (a nested event loop) still lets the others' completions through.
    QMetaObject::invokeMethod(this, &Link::deliverNext, Qt::QueuedConnection);
}

void Link::deliverNext()
{
    if (m_Completions.empty())
        return;
    const Completion c = std::move(m_Completions.front());
    m_Completions.pop_front();
    QPointer<clsMain> object = m_Objects.value(c.object);
    if (!object)
        return;   // released meanwhile: nobody is left to tell
    object->m_Queued = false;
    object->m_InHandler = true;
    try {
        if (c.download)
            emit object->DownloadComplete(c.host, c.port, c.file, c.data);
        else
            emit object->RequestComplete(c.host, c.port, c.file, c.request, c.data);
    } catch (...) {
        qWarning("A request completion handler raised an exception");
    }
    if (object)
        object->m_InHandler = false;
    // The object in Corvane stays busy until it hears that the handlers have returned.
    if (c.generation != 0 && c.generation == m_Generation && m_Process)
        send(QJsonObject{{p::Type, p::Done}, {p::Object, qint64(c.object)}, {p::EventNumber, c.eventNumber}});
}

void Link::settleIfEnded(QProcess* process)
{
    // The wait functions do not always report the end through finished(): settle it here then.
    if (process && process == m_Process && process->state() == QProcess::NotRunning)
        onFinished(process, process->exitCode(), process->exitStatus());
}

void Link::onFinished(QProcess* process, int exitCode, QProcess::ExitStatus status)
{
    if (process != m_Process)
        return;
    // Take what it said last: results and completions that made it out still count.
    onReadyRead();
    m_Process = nullptr;
    m_Outgoing.clear();
    m_Results.clear();
    process->disconnect(this);
    process->deleteLater();

    // Every request it still held completes with empty text, exactly once.
    int lost = 0;
    m_Unawaited.clear();
    for (clsMain* object : std::as_const(m_Objects)) {
        if (!object->m_Pending)
            continue;
        completeEmpty(object);
        ++lost;
    }
    // Corvane ends with 0 only when its input closed or it was asked to end.
    const bool orderly = m_ShuttingDown || (status == QProcess::NormalExit && exitCode == 0);
    if (!orderly) {
        const QString how = status == QProcess::CrashExit ? QStringLiteral("crashed")
                                                           : QStringLiteral("exited with code %1").arg(exitCode);
        logFailure(QStringLiteral("The request server %1; %2 request(s) in progress ended without an answer.")
                       .arg(how)
                       .arg(lost));
    }
}

void Link::shutdown()
{
    if (!m_Process)
        return;
    QProcess* process = m_Process;
    m_ShuttingDown = true;
    flush();
    process->closeWriteChannel();
    if (!process->waitForFinished(1000)) {
        process->kill();
        process->waitForFinished(1000);
    }
    settleIfEnded(process);
    m_ShuttingDown = false;
}

} // namespace corvane
