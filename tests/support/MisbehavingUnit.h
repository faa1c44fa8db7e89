#pragma once
// A unit in a process of its own that misbehaves at the byte level (tests/support/misbehaving_unit.py:
// an endless, huge, chunked or trickling body), and what the tests and benchmarks read of a process
// from /proc. Qt Core only.
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QString>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// How long a process a test starts is given to become ready, and how long anything that is bound
// to happen is waited for: on a busy machine a start alone can take seconds. What a test asserts
// about time is a lower bound or an order, never this.
constexpr int kReadyMs = 60000;

class MisbehavingUnit {
public:
    bool start(const QString& mode, const QString& address)
    {
        m_Address = address;
        m_Process.setProgram(QStringLiteral("python3"));
        m_Process.setArguments({qEnvironmentVariable("TESSARO_SOURCE_DIR")
                                    + QStringLiteral("/tests/support/misbehaving_unit.py"),
                                mode, address});
        m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_Process.start();
        if (!m_Process.waitForStarted(kReadyMs) || !m_Process.waitForReadyRead(kReadyMs))
            return false;
        m_Port = m_Process.readLine().trimmed().toInt();
        return m_Port > 0;
    }
    QString address() const { return m_Address; }
    qint32 port() const { return m_Port; }
    QByteArray key() const { return m_Address.toLatin1() + ':' + QByteArray::number(m_Port); }
    // Request lines received so far.
    int requests()
    {
        m_Seen += m_Process.readAllStandardOutput().count('\n');
        return m_Seen;
    }

private:
    QProcess m_Process;
    QString m_Address;
    qint32 m_Port = 0;
    int m_Seen = 0;
};

inline QList<qint64> childrenOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<qint64> pids;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& p : f.readAll().split(' '))
            if (!p.trimmed().isEmpty())
                pids << p.trimmed().toLongLong();
    }
    return pids;
}

// Peak resident memory of a process in kB, -1 when unknown.
inline qint64 peakMemoryKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Who holds the system lock (flock) on a lock file or a folder, such as the program's instance lock
// on its program folder and on the file Tessaro.lock in it. Asked through a descriptor opened
// read-only, which takes a flock as well on a local file system (and opens a folder too).
enum class FileLock { Free, Held, Unknown };
inline FileLock fileLockState(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileLock::Free : FileLock::Unknown;
    const int locked = ::flock(fd, LOCK_EX | LOCK_NB);
    const int error = errno;
    ::close(fd);
    if (locked == 0)
        return FileLock::Free;
    return error == EWOULDBLOCK ? FileLock::Held : FileLock::Unknown;
}

// True once the process has its own handler for SIGTERM (the program is up and closes normally).
inline bool handlesSigterm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// The sanitizer options `options` (ASAN_OPTIONS) with `option` added after them.
inline QString sanitizerOptionsWith(const QString& options, const QString& option)
{
    return (options.isEmpty() ? QString() : options + QLatin1Char(':')) + option;
}

// Starts tessaro-testing with its arguments under strace with the tracer's options, and waits until
// the program runs (its own SIGTERM handler is set). Returns the program's process id, or 0 and in
// `why` what went wrong. The leak check of a sanitizer build cannot run under a tracer and would fail
// the exit: it is turned off in the environment given to `strace` (the system's when none is).
inline qint64 startTracedProgram(QProcess& strace, const QStringList& options, const QStringList& arguments,
                                 QString* why)
{
    QProcessEnvironment env = strace.processEnvironment();
    if (env.isEmpty())
        env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               sanitizerOptionsWith(env.value(QStringLiteral("ASAN_OPTIONS")), QStringLiteral("detect_leaks=0")));
    strace.setProcessEnvironment(env);
    const QString program = qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro-testing");
    strace.setProgram(QStringLiteral("strace"));
    strace.setArguments(options + QStringList{QStringLiteral("--"), program} + arguments);
    strace.start();
    if (!strace.waitForStarted(kReadyMs)) {
        *why = QStringLiteral("strace cannot be started (scripts/install-deps.sh installs it): %1")
                   .arg(strace.errorString());
        return 0;
    }
    const QDeadlineTimer deadline(kReadyMs);
    while (strace.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        for (qint64 pid : childrenOf(strace.processId())) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid))
                    .symLinkTarget()
                    .endsWith(QLatin1String("/tessaro-testing"))
                && handlesSigterm(pid))
                return pid;
        }
        strace.waitForFinished(20);
    }
    *why = strace.state() == QProcess::NotRunning
               ? QStringLiteral("strace ended before the program ran (ptrace must be permitted): %1")
                     .arg(QString::fromLocal8Bit(strace.readAllStandardError()))
               : QStringLiteral("the traced program did not come up");
    return 0;
}

// When a process started, in milliseconds since the machine booted (clock-tick precision), from
// the text of its /proc/<pid>/stat; -1 when it is not such a text. The kernel notes the time when the
// process is made, so however late the process itself gets to run, this is when its parent started it.
inline qint64 startTimeMsFromStat(const QByteArray& stat)
{
    // The fields after the command name, which is in parentheses and may hold blanks: state is
    // field 3, the start time field 22.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const qint64 ticks = fields.at(19).toLongLong(&ok);
    return ok ? ticks * 1000 / ::sysconf(_SC_CLK_TCK) : -1;
}

// When the process started, in milliseconds since the machine booted (clock-tick precision), -1
// when it is gone.
inline qint64 startTimeMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return startTimeMsFromStat(f.readAll());
}
