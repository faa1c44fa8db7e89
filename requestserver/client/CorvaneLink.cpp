#include "requestserver/client/CorvaneLink.h"

#include "platform/ChildProcesses.h"
#include "platform/ProgramFolder.h"
#include "requestserver/CorvaneProtocol.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace p = corvane::protocol;

namespace {

QPointer<Link>& current()
{
    static QPointer<Link> link;
    return link;
}

// How often silent requests are looked at; only runs while requests are out.
constexpr int kWatchdogMs = 250;
// The shortest time between two starts of Corvane, so that one that cannot start or keeps dying
// is not started over and over.
constexpr qint64 kRestartMs = 1000;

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

Link::Link(QObject* parent) : QObject(parent)
{
    m_Clock.start();
    m_Watchdog.setInterval(kWatchdogMs);
    connect(&m_Watchdog, &QTimer::timeout, this, &Link::checkAnswering);
    m_Restart.setSingleShot(true);
    m_Restart.setTimerType(Qt::PreciseTimer);
    connect(&m_Restart, &QTimer::timeout, this, &Link::restartServer);
    // Frames made during one turn of the event loop go out together when it turns again, without
    // a wake-up of their own: calls made together reach Corvane as one batch.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Link::flush);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &Link::flush);
    }
}

Link::~Link()
{
    if (m_Process) {
        QProcess* process = m_Process;
        process->disconnect(this);
        flush();
        closePipes();
        if (!process->waitForFinished(200)) {
            process->kill();
            process->waitForFinished(200);
        }
    }
}

std::function<void(const QString&)>& Link::failureLogger()
{
    static std::function<void(const QString&)> logger;
    return logger;
}

int& Link::answerGraceMs()
{
    static int grace = 3000;
    return grace;
}

QString& Link::serverFolder()
{
    static QString folder;
    return folder;
}

QString Link::serverPath()
{
    const QString beside = executableFolder() + QStringLiteral("/corvane");
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Test programs may live elsewhere than the executables; the test set-up names their folder.
    const QString binDir = serverFolder();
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
    if (object->m_Unsent) {
        // Its call never went out: nothing to release but the object itself.
        object->m_Unsent = false;
        std::erase(m_Unsent, object->m_Id);
    }
    if (m_Process && object->m_Generation == m_Generation)
        p::FrameWriter(m_Outgoing, p::Message::Release).number(qint64(object->m_Id));
}

qint64 Link::processId() const
{
    return m_Process && m_Process->state() == QProcess::Running ? m_Process->processId() : 0;
}

bool Link::ensureRunning()
{
    if (m_Process)
        return true;
    if (m_LastStart.isValid() && m_LastStart.elapsed() < kRestartMs) {
        if (!m_Restart.isActive())
            m_Restart.start(int(kRestartMs - m_LastStart.elapsed()));
        return false;
    }
    m_LastStart.start();
    int toServer[2];
    int fromServer[2];
    if (::pipe2(toServer, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(fromServer, O_CLOEXEC) != 0) {
        ::close(toServer[0]);
        ::close(toServer[1]);
        return false;
    }
    const QString path = serverPath();
    auto* process = new QProcess(this);
    process->setProgram(path);
    // Corvane's standard input and output are these private pipes; its diagnostics go where
    // Tessaro's go.
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const int childIn = toServer[0];
    const int childOut = fromServer[1];
    process->setChildProcessModifier([childIn, childOut] {
        // In the child between fork and exec: only plain system calls here.
        if (childIn == STDIN_FILENO)
            ::fcntl(childIn, F_SETFD, 0);
        else
            ::dup2(childIn, STDIN_FILENO);
        if (childOut == STDOUT_FILENO)
            ::fcntl(childOut, F_SETFD, 0);
        else
            ::dup2(childOut, STDOUT_FILENO);
    });
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus status) { onFinished(process, exitCode, status); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || process != m_Process)
            return;
        endServer(QStringLiteral("The request server %1 could not be started (%2), so no unit can be reached")
                      .arg(process->program(), process->errorString()));
    });
    trackChildProcess(process);

    m_Process = process;
    m_Buffer.clear();
    m_Outgoing.clear();
    ++m_Generation;
    // Nothing here waits for Corvane: frames wait in the pipe until it reads them.
    process->start();
    // The next start is counted from here, when this one's process has been made.
    m_LastStart.start();
    ::close(childIn);
    ::close(childOut);
    if (m_Process != process) {
        // It failed at once (and has been reported): the pipes lead nowhere.
        ::close(toServer[1]);
        ::close(fromServer[0]);
        return false;
    }
    m_ToServer = toServer[1];
    m_FromServer = fromServer[0];
    ::fcntl(m_ToServer, F_SETFL, ::fcntl(m_ToServer, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_FromServer, F_SETFL, ::fcntl(m_FromServer, F_GETFL) | O_NONBLOCK);
    m_ReadNotifier = std::make_unique<QSocketNotifier>(m_FromServer, QSocketNotifier::Read);
    connect(m_ReadNotifier.get(), &QSocketNotifier::activated, this, &Link::onReadable);
    m_WriteNotifier = std::make_unique<QSocketNotifier>(m_ToServer, QSocketNotifier::Write);
    m_WriteNotifier->setEnabled(false);
    connect(m_WriteNotifier.get(), &QSocketNotifier::activated, this, &Link::onWritable);
    return true;
}

void Link::closePipes()
{
    m_ReadNotifier.reset();
    m_WriteNotifier.reset();
    if (m_ToServer >= 0)
        ::close(m_ToServer);
    if (m_FromServer >= 0)
        ::close(m_FromServer);
    m_ToServer = -1;
    m_FromServer = -1;
}

bool Link::call(clsMain* object, bool download, const QString& host, qint32 port, const QString& file,
                const QString& request, qint32 timeout)
{
    // Busy from the arrival of the completion until its handlers have returned.
    if (object->m_Queued || object->m_InHandler)
        return false;
    if (object->m_Pending) {
        // Only a call of the same kind that has not gone out yet may still replace the pending one:
        // Corvane starts a request once the batch it came in has been handled.
        if (!object->m_Unsent || object->m_PendingDownload != download)
            return false;
    }
    // Without a Corvane, now or at its next start, the request cannot go anywhere: it is taken
    // and completes empty, like one whose Corvane died.
    const bool serving = ensureRunning() || m_Restart.isActive();
    object->m_Pending = true;
    object->m_PendingDownload = download;
    object->m_PendingHost = host;
    object->m_PendingPort = port;
    object->m_PendingFile = file;
    object->m_PendingRequest = download ? QString() : request;
    object->m_PendingTimeout = timeout;
    if (!serving) {
        completeEmpty(object);
        return true;
    }
    if (!object->m_Unsent) {
        object->m_Unsent = true;
        m_Unsent.push_back(object->m_Id);
    }
    return true;
}

void Link::restartServer()
{
    ensureRunning();
    flush();
}

void Link::flush()
{
    if (!m_Process) {
        // Calls wait for a start that is due; with none due they cannot go out at all.
        if (!m_Restart.isActive()) {
            for (const quint64 id : std::exchange(m_Unsent, {})) {
                if (clsMain* object = m_Objects.value(id); object && object->m_Unsent)
                    completeEmpty(object);
            }
        }
        return;
    }
    if (!m_Unsent.empty()) {
        const qint64 now = m_Clock.elapsed();
        for (const quint64 id : std::exchange(m_Unsent, {})) {
            clsMain* object = m_Objects.value(id);
            if (!object || !object->m_Unsent)
                continue;
            object->m_Unsent = false;
            if (object->m_Generation != m_Generation) {
                // The Corvane that knew this object is gone, and with it anything the object had.
                object->m_Generation = m_Generation;
                p::FrameWriter(m_Outgoing, p::Message::Create).number(qint64(id));
            }
            object->m_AnswerBy = now + std::max(object->m_PendingTimeout, 0) + answerGraceMs();
            p::write(m_Outgoing,
                     p::Call{qint64(id), m_NextSequence++, object->m_PendingDownload ? p::Kind::Download : p::Kind::Get,
                             object->m_PendingHost, object->m_PendingPort, object->m_PendingFile,
                             object->m_PendingRequest, object->m_PendingTimeout});
        }
        if (!m_Watchdog.isActive())
            m_Watchdog.start();
    }
    if (!m_Outgoing.isEmpty() && !(m_WriteNotifier && m_WriteNotifier->isEnabled()))
        writeOut();
}

void Link::writeOut()
{
    qsizetype written = 0;
    while (written < m_Outgoing.size() && m_ToServer >= 0) {
        // A Corvane that is gone never ends Tessaro: the write fails instead of raising SIGPIPE.
        const ssize_t n = p::writeWithoutSignal(m_ToServer, m_Outgoing.constData() + written,
                                                size_t(m_Outgoing.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Corvane is not reading: the rest waits, and the watchdog looks after a Corvane that
            // never reads again.
            m_WriteNotifier->setEnabled(true);
            break;
        }
        // Corvane is gone; its end is reported through the process.
        written = m_Outgoing.size();
    }
    m_Outgoing.remove(0, written);
    if (m_Outgoing.isEmpty() && m_WriteNotifier)
        m_WriteNotifier->setEnabled(false);
}

void Link::onWritable()
{
    writeOut();
}

void Link::onReadable()
{
    if (m_FromServer < 0)
        return;
    if (!p::readAvailable(m_FromServer, m_Buffer) && m_ReadNotifier)
        m_ReadNotifier->setEnabled(false); // its end comes through the process

    // Each frame is taken off the buffer before it is handled: a handler that waits lets later
    // frames through from inside its wait.
    const quint64 generation = m_Generation;
    while (m_Process && generation == m_Generation) {
        QByteArrayView payload;
        const qsizetype next = p::nextFrame(m_Buffer, 0, &payload);
        if (next < 0) {
            endServer(QStringLiteral("The request server sent something that is not its protocol and was ended."));
            return;
        }
        if (next == 0)
            break;
        const QByteArray frame = payload.toByteArray();
        m_Buffer.remove(0, next);
        handleFrame(frame);
    }
}

void Link::handleFrame(QByteArrayView payload)
{
    p::FrameReader m(payload);
    switch (m.type()) {
    case p::Message::Hello:
        m_LastFailure.clear();
        break;
    case p::Message::Result: {
        const auto id = quint64(m.number());
        m.number(); // sequence
        const bool accepted = m.number() != 0;
        // Taken for granted when it was made: should Corvane have refused it after all, the caller
        // still gets the one completion it expects.
        clsMain* object = m_Objects.value(id);
        if (m.ok() && !accepted && object && object->m_Pending && !object->m_Unsent)
            completeEmpty(object);
        break;
    }
    case p::Message::Event: {
        p::Event e;
        if (!p::read(payload, e))
            return;
        clsMain* object = m_Objects.value(quint64(e.obj));
        if (!object || object->m_Generation != m_Generation || !object->m_Pending)
            return;
        deliver(object, e.kind == p::Kind::Download, e.host, e.port, e.file, e.request, e.data, m_Generation, e.ev);
        break;
    }
    default:
        break;
    }
}

void Link::deliver(clsMain* object, bool download, const QString& host, qint32 port, const QString& file,
                   const QString& request, const QString& data, quint64 generation, qint64 eventNumber)
{
    QPointer<clsMain> guard = object;
    const quint64 id = object->m_Id;
    object->m_Pending = false;
    object->m_Queued = false;
    object->m_InHandler = true;
    try {
        if (download)
            emit object->DownloadComplete(host, port, file, data);
        else
            emit object->RequestComplete(host, port, file, request, data);
    } catch (...) {
        qWarning("A request completion handler raised an exception");
    }
    if (guard)
        guard->m_InHandler = false;
    // The object in Corvane stays busy until it hears that the handlers have returned.
    if (generation != 0 && generation == m_Generation && m_Process)
        p::FrameWriter(m_Outgoing, p::Message::Done).number(qint64(id)).number(eventNumber);
}

void Link::completeEmpty(clsMain* object)
{
    // Made here, not by Corvane: delivered from the event loop, never inside the caller's own call.
    object->m_Pending = false;
    object->m_Queued = true;
    if (object->m_Unsent) {
        object->m_Unsent = false;
        std::erase(m_Unsent, object->m_Id);
    }
    QPointer<clsMain> guard = object;
    QMetaObject::invokeMethod(
        this,
        [this, guard] {
            if (!guard || !guard->m_Queued)
                return;
            deliver(guard, guard->m_PendingDownload, guard->m_PendingHost, guard->m_PendingPort, guard->m_PendingFile,
                    guard->m_PendingRequest, QString(), 0, 0);
        },
        Qt::QueuedConnection);
}

void Link::checkAnswering()
{
    // Answers already waiting in the pipe count, even when this thread was too busy to read them.
    onReadable();
    const qint64 now = m_Clock.elapsed();
    bool waiting = false;
    for (clsMain* object : std::as_const(m_Objects)) {
        if (!object->m_Pending || object->m_Unsent)
            continue;
        waiting = true;
        if (now > object->m_AnswerBy && m_Process) {
            endServer(QStringLiteral("The request server did not answer for %1 ms past a request's time-out and "
                                     "was ended")
                          .arg(answerGraceMs()));
            return;
        }
    }
    if (!waiting)
        m_Watchdog.stop();
}

void Link::endServer(const QString& why)
{
    QProcess* process = m_Process;
    if (!process)
        return;
    // Take what it said last: completions that made it out still count.
    onReadable();
    if (m_Process != process)
        return;
    m_Process = nullptr;
    closePipes();
    m_Outgoing.clear();
    m_Buffer.clear();
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
    } else {
        process->deleteLater();
    }

    // Every request it still held completes with empty text, exactly once.
    int lost = 0;
    for (clsMain* object : std::as_const(m_Objects)) {
        if (!object->m_Pending)
            continue;
        completeEmpty(object);
        ++lost;
    }
    m_Unsent.clear();
    m_Watchdog.stop();
    // Said once for each cause: a Corvane that cannot be started, or dies before it has greeted,
    // is tried again every second and would otherwise say the same every second.
    if (!why.isEmpty() && why != m_LastFailure)
        logFailure(why + QStringLiteral("; %1 request(s) in progress ended without an answer.").arg(lost));
    if (!why.isEmpty())
        m_LastFailure = why;
}

void Link::onFinished(QProcess* process, int exitCode, QProcess::ExitStatus status)
{
    if (process != m_Process)
        return;
    // Corvane ends with 0 only when its input closed or it was asked to end. One that the program's
    // own shutdown ended (a Corvane that does not react to SIGTERM is killed) did not fail either.
    const bool orderly = m_ShuttingDown || endedOnPurpose(process) || (status == QProcess::NormalExit && exitCode == 0);
    QString why;
    if (!orderly) {
        why = status == QProcess::CrashExit ? QStringLiteral("The request server crashed")
                                            : QStringLiteral("The request server exited with code %1").arg(exitCode);
    }
    endServer(why);
}

void Link::shutdown()
{
    // No start is due any more: calls waiting for one complete empty.
    m_Restart.stop();
    if (!m_Process) {
        flush();
        return;
    }
    QProcess* process = m_Process;
    m_ShuttingDown = true;
    flush();
    // Its input closes: Corvane ends at once.
    closePipes();
    if (!process->waitForFinished(200)) {
        process->kill();
        process->waitForFinished(200);
    }
    if (m_Process == process)
        endServer(QString());
    m_ShuttingDown = false;
}

} // namespace corvane
