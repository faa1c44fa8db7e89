// Start-up of the real executable in a private program folder: the settings it resolves, the
// error log, the data folder, the single-instance rule and the workspace named on the command line.

#include "platform/AnsiCodec.h"
#include "tests/core/WorkspaceRecords.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/MisbehavingUnit.h"
#include "tests/support/SmallFileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QProcess>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <locale.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Result {
    int exitCode = -1;
    bool reported = false;
    QJsonObject report;
    QByteArray standardError;
};

class Program {
public:
    Program() { home.setAutoRemove(true); }

    QProcessEnvironment environment(bool report) const
    {
        QProcessEnvironment env = systemEnvironmentWithHome();
        if (rawHome.isEmpty())
            env.insert(QStringLiteral("TESSARO_HOME"), homePath());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TESSARO_TEST_JOURNAL"), QStringLiteral("1"));
        env.insert(QStringLiteral("TESSARO_JOURNAL_FILE"), journalPath());
        if (report)
            env.insert(QStringLiteral("TESSARO_STARTUP_REPORT"), reportPath());
        else
            env.remove(QStringLiteral("TESSARO_STARTUP_REPORT"));
        // The user's own runtime folder, as a login session has it.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // The user's data folder, where the program keeps its guards of its folders.
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        if (runAs)
            env.insert(QStringLiteral("HOME"), homePath());
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            env.insert(it.key(), it.value());
        for (const QString& name : unset)
            env.remove(name);
        return env;
    }

    // The system's environment, with TESSARO_HOME as `rawHome` when that is given: the environment
    // keeps the bytes of the variables it takes from the system, where a variable given it as text
    // is UTF-8.
    QProcessEnvironment systemEnvironmentWithHome() const
    {
        if (rawHome.isEmpty())
            return QProcessEnvironment::systemEnvironment();
        const bool wasSet = qEnvironmentVariableIsSet("TESSARO_HOME");
        const QByteArray was = qgetenv("TESSARO_HOME");
        qputenv("TESSARO_HOME", rawHome);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (wasSet)
            qputenv("TESSARO_HOME", was);
        else
            qunsetenv("TESSARO_HOME");
        return env;
    }

    void start(QProcess& process, const QStringList& args, bool report) const
    {
        process.setProcessEnvironment(environment(report));
        if (runAs) {
            // Their runtime and data folders are theirs alone.
            for (const QTemporaryDir* own : {&runtime, &data}) {
                const QByteArray folder = QFile::encodeName(own->path());
                if (::chown(folder.constData(), runAs->uid, runAs->gid) != 0)
                    qWarning("cannot give the runtime or data folder to the operator");
            }
            // Started as the operator, with no other right; a child that cannot become them ends.
            process.setChildProcessModifier([who = *runAs] {
                if (::setgroups(who.groups.size(), who.groups.data()) != 0 || ::setgid(who.gid) != 0
                    || ::setuid(who.uid) != 0)
                    ::_exit(126);
            });
        }
        const QString program = qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro-testing");
        if (wrapper.isEmpty()) {
            process.setProgram(program);
            process.setArguments(args);
        } else {
            process.setProgram(wrapper.first());
            process.setArguments(wrapper.mid(1) + QStringList{program} + args);
        }
        process.start();
    }

    Result run(const QStringList& args = {}) const
    {
        QFile::remove(reportPath());
        QProcess process;
        start(process, args, true);
        Result result;
        if (!process.waitForFinished(kReadyMs)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitCode();
        result.standardError = process.readAllStandardError();
        QFile file(reportPath());
        if (file.open(QIODevice::ReadOnly)) {
            result.reported = true;
            result.report = QJsonDocument::fromJson(file.readAll()).object();
        }
        return result;
    }

    void writeSettings(const QByteArray& lines) const
    {
        QFile f(homePath() + QStringLiteral("/Settings.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[KELVOGUI]\r\n" + lines);
    }

    // Writes framed workspace records to a file in the program folder and returns its path.
    QString writeWorkspace(const QString& name, const QByteArray& records) const
    {
        const QString workspace = path(name);
        QFile f(workspace);
        if (!f.open(QIODevice::WriteOnly) || f.write(records) != records.size())
            return QString();
        return workspace;
    }

    QStringList errorLines() const
    {
        QFile f(homePath() + QStringLiteral("/ErrorLog.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return fromAnsiOrUtf8Lines(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(2);
    }

    // The messages of the error log's lines, without the version and time in front.
    QStringList errorMessages() const
    {
        QStringList messages;
        for (const QString& line : errorLines())
            messages << line.section(QLatin1Char(' '), 3);
        return messages;
    }

    QList<QJsonObject> journal() const
    {
        QList<QJsonObject> entries;
        QFile f(journalPath());
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : f.readAll().split('\n')) {
                if (!line.trimmed().isEmpty())
                    entries.append(QJsonDocument::fromJson(line).object());
            }
        }
        return entries;
    }

    // The program folder the program is started on: the temporary one unless a test names another.
    QString homePath() const { return otherHome.isEmpty() ? home.path() : otherHome; }
    QString path(const QString& name) const { return homePath() + QLatin1Char('/') + name; }
    // Beside the report, so that the journal is kept also where the program folder takes nothing.
    QString journalPath() const { return config.path() + QStringLiteral("/journal.jsonl"); }
    QString reportPath() const { return config.path() + QStringLiteral("/report.json"); }

    // The operator the program is started as (a plain user, not the superuser the tests run as).
    struct User {
        uid_t uid = 0;
        gid_t gid = 0;
        std::vector<gid_t> groups;
    };

    QTemporaryDir home;
    QTemporaryDir config;
    QTemporaryDir runtime; // XDG_RUNTIME_DIR
    QTemporaryDir data;    // XDG_DATA_HOME
    QString otherHome;
    QByteArray rawHome; // TESSARO_HOME as bytes, when a test gives it so (no homePath() then)
    std::optional<User> runAs;
    QStringList wrapper;          // a program, with its arguments, that the program is started through
    QMap<QString, QString> extra; // more variables for the program
    QStringList unset;            // variables the program is started without
};

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// How a start is given a file to load: named on the command line, as the last workspace in
// Settings.ini, or as the data folder's Untitled.wsw, which a start with no other loads.
enum class GivenAs { CommandLine, LastWorkspace, Untitled };

// A program folder that cannot be used, and what the program is to say about it.
enum class BadHome {
    FullDisk,
    NewFolderOnFullDisk,
    ReadOnlyDisk,
    NewFolderOnReadOnlyDisk,
    FileInItsPlace,
    FileOnItsPath,
    FileInPlaceOfData
};

struct BrokenHome {
    std::unique_ptr<SmallFileSystem> disk;
    QString home;         // the program folder the program is started on
    QString folder;       // the folder it names
    int error = 0;        // why
    bool lockLost = true; // no instance lock could be taken there
    QString skip;         // why this machine cannot make it

    QString notice() const
    {
        QString text = QStringLiteral("The folder \"%1\" cannot be used (%2): the workspace cannot be saved there")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(error)));
        // The folder's name still keeps out a start on this machine on the same path.
        if (lockLost)
            text += QStringLiteral(", and a second instance of Silence Vardeck Quorrel will be noticed only if it is "
                                   "started on this machine on the same path");
        return text + QLatin1Char('.');
    }
};

// Makes the broken program folder inside `scratch` (or on a small disk of its own).
std::unique_ptr<BrokenHome> breakHome(BadHome kind, const QString& scratch)
{
    auto broken = std::make_unique<BrokenHome>();
    const bool onDisk = kind == BadHome::FullDisk || kind == BadHome::NewFolderOnFullDisk
                        || kind == BadHome::ReadOnlyDisk || kind == BadHome::NewFolderOnReadOnlyDisk;
    if (onDisk) {
        broken->disk = std::make_unique<SmallFileSystem>();
        if (!broken->disk->mounted()) {
            broken->skip = broken->disk->problem();
            return broken;
        }
    }
    const auto writeFile = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("not a folder") > 0;
    };
    switch (kind) {
    case BadHome::FullDisk:
    case BadHome::NewFolderOnFullDisk:
        broken->home = kind == BadHome::FullDisk ? broken->disk->path()
                                                 : broken->disk->file(QStringLiteral("a/new/folder"));
        if (!broken->disk->fill())
            broken->skip = QStringLiteral("cannot fill the small disk");
        broken->error = ENOSPC;
        // A full disk still makes the empty lock file, and the system lock on it is had.
        broken->lockLost = false;
        break;
    case BadHome::ReadOnlyDisk:
    case BadHome::NewFolderOnReadOnlyDisk:
        broken->home = kind == BadHome::ReadOnlyDisk ? broken->disk->path()
                                                     : broken->disk->file(QStringLiteral("a/new/folder"));
        if (!broken->disk->setReadOnly(true))
            broken->skip = QStringLiteral("cannot make the small disk read-only");
        broken->error = EROFS;
        // No lock file can be made there, but a folder that is there takes the lock itself.
        broken->lockLost = kind == BadHome::NewFolderOnReadOnlyDisk;
        break;
    case BadHome::FileInItsPlace:
        broken->home = scratch + QStringLiteral("/home");
        if (!writeFile(broken->home))
            broken->skip = QStringLiteral("cannot write a file");
        broken->error = ENOTDIR;
        break;
    case BadHome::FileOnItsPath:
        if (!writeFile(scratch + QStringLiteral("/file")))
            broken->skip = QStringLiteral("cannot write a file");
        broken->home = scratch + QStringLiteral("/file/home");
        broken->error = ENOTDIR;
        break;
    case BadHome::FileInPlaceOfData:
        broken->home = scratch;
        if (!writeFile(scratch + QStringLiteral("/data")))
            broken->skip = QStringLiteral("cannot write a file");
        broken->folder = scratch + QStringLiteral("/data");
        broken->error = ENOTDIR;
        // The program folder itself takes the lock.
        broken->lockLost = false;
        break;
    }
    if (broken->folder.isEmpty())
        broken->folder = broken->home;
    return broken;
}

const QString kAlreadyRunning = QStringLiteral("Another instance of Silence Vardeck Quorrel is already running.");

// Which of its locks an instance found held by another process, as its error-log line names it.
enum class HeldLock { Name, Folder, File, Guard };

// A holder of a lock as the error log's lines name it: a process of user `uid`.
QString byUser(uid_t uid, qint64 pid)
{
    return QStringLiteral("user %1 (process %2)").arg(uid).arg(pid);
}

// A holder of a lock that is this test's own user's process `pid`.
QString byOwn(qint64 pid)
{
    return byUser(::geteuid(), pid);
}

// The folder in which a start of the program's user keeps its guards: tessaro-locks in the user's
// data folder.
QString guardFolderOf(const Program& program)
{
    return program.data.filePath(QStringLiteral("tessaro-locks"));
}

// The guard a start of the program's user keeps of its folder: the one file in its guard folder.
QString guardIn(const Program& program)
{
    const QDir folder(guardFolderOf(program));
    const QStringList files = folder.entryList(QDir::Files);
    return files.size() == 1 ? folder.filePath(files.first())
                             : QStringLiteral("(no one guard in %1)").arg(folder.path());
}

// How a folder's path is given in the error log's lines: `home` with its control characters escaped.
QString logged(const QString& home)
{
    QString text = home;
    return text.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"));
}

// The folder's name as the error log's lines give it: the folder as given, and the canonical path
// the name is made from.
QString folderNameOf(const QString& home)
{
    const QString canonical = QFileInfo(home).canonicalFilePath();
    return QStringLiteral("the name of the folder \"%1\" (made from \"%2\")")
        .arg(logged(home), logged(canonical.isEmpty() ? home : canonical));
}

// The error-log line of a start on `home` refused by that lock, which `who` holds (byUser); `guard`
// is the guard's path for HeldLock::Guard.
QString refusal(HeldLock lock, const QString& home, const QString& who, const QString& guard = QString())
{
    QString what;
    switch (lock) {
    case HeldLock::Guard:
        what = QStringLiteral("this user's guard \"%1\" of the folder \"%2\"").arg(guard, logged(home));
        break;
    case HeldLock::Name:
        what = folderNameOf(home);
        break;
    case HeldLock::Folder:
        what = QStringLiteral("the folder \"%1\"").arg(logged(home));
        break;
    case HeldLock::File:
        what = QStringLiteral("the file \"%1/Tessaro.lock\"").arg(logged(home));
        break;
    }
    return QStringLiteral("Another instance of Silence Vardeck Quorrel is already running: %1 holds the lock on %2.")
        .arg(who, what);
}

// The error-log line of a start on `home` that found its name held by a process of `uid` (process
// `pid`) and did not count it, because it took no connection (`listens` false) or runs as a user
// that cannot run the program on that folder.
QString notCounted(const QString& home, uid_t uid, qint64 pid, bool listens, const QString& why = QString())
{
    QString line = folderNameOf(home);
    line[0] = QLatin1Char('T');
    return line
           + QStringLiteral(" is held by user %1 (process %2), not counted as another instance of Silence Vardeck "
                            "Quorrel: %3.")
                 .arg(uid)
                 .arg(pid)
                 .arg(!why.isEmpty() ? why
                      : listens ? QStringLiteral("that user is neither this one nor root, and may not write the folder")
                                : QStringLiteral("it takes no connection"));
}

// The error-log line of a start on `home` that found the folder's or the lock file's lock held by a
// process of `uid` (process `pid`), a user that cannot run the program on that folder, and did not
// count it.
QString flockNotCounted(HeldLock lock, const QString& home, uid_t uid, qint64 pid)
{
    const QString what = lock == HeldLock::Folder ? QStringLiteral("the folder \"%1\"").arg(logged(home))
                                                  : QStringLiteral("the file \"%1/Tessaro.lock\"").arg(logged(home));
    return QStringLiteral("The lock on %1 is held by user %2 (process %3), not counted as another instance of Silence "
                          "Vardeck Quorrel: that user is neither this one nor root, and may not write the folder.")
        .arg(what)
        .arg(uid)
        .arg(pid);
}

// The same line for a lock whose taker, process `pid`, has ended, having passed it on, or (`runsOn`)
// runs but does not have the file open.
QString passedOnNotCounted(HeldLock lock, const QString& home, qint64 pid, bool runsOn = false)
{
    const QString what = lock == HeldLock::Folder ? QStringLiteral("the folder \"%1\"").arg(logged(home))
                                                  : QStringLiteral("the file \"%1/Tessaro.lock\"").arg(logged(home));
    return QStringLiteral("The lock on %1 is held by process %2, which %3, not counted as another instance of Silence "
                          "Vardeck Quorrel: an instance holds its locks in its own process and never passes them on.")
        .arg(what)
        .arg(pid)
        .arg(runsOn ? QStringLiteral("does not have it open") : QStringLiteral("has ended"));
}

// The error-log line of an instance on `home` that took back the folder's or the lock file's lock
// it had passed over.
QString flockTaken(HeldLock lock, const QString& home)
{
    const QString what = lock == HeldLock::Folder ? QStringLiteral("the folder \"%1\"").arg(logged(home))
                                                  : QStringLiteral("the file \"%1/Tessaro.lock\"").arg(logged(home));
    return QStringLiteral("The lock on %1 is now held by this instance.").arg(what);
}

// The error-log line of an instance on `home` that took the folder's name once its holder, passed
// over at the start, let it go.
QString nameTaken(const QString& home)
{
    QString line = folderNameOf(home);
    line[0] = QLatin1Char('T');
    return line + QStringLiteral(" is now held by this instance.");
}

// The names in the abstract socket namespace that process `pid` holds (the system's list of Unix
// sockets, matched with the process's descriptors).
QByteArrayList heldNames(qint64 pid)
{
    QSet<QByteArray> inodes;
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(descriptors).entryList(QDir::Files | QDir::System)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(descriptors + QLatin1Char('/') + fd);
        const ssize_t size = ::readlink(link.constData(), target, sizeof target - 1);
        const QByteArray text(target, size > 0 ? size : 0);
        if (text.startsWith("socket:[") && text.endsWith(']'))
            inodes.insert(text.mid(8, text.size() - 9));
    }
    QByteArrayList names;
    for (const QByteArray& line : fileBytes(QStringLiteral("/proc/net/unix")).split('\n')) {
        const QByteArrayList fields = line.simplified().split(' ');
        if (fields.size() >= 8 && inodes.contains(fields.at(6)) && fields.at(7).startsWith('@'))
            names << fields.at(7).mid(1);
    }
    return names;
}

// The name of its program folder that an instance holds (its one name beginning "tessaro-home-").
QByteArray instanceName(qint64 pid)
{
    QByteArray found;
    for (const QByteArray& name : heldNames(pid)) {
        if (name.startsWith("tessaro-home-"))
            found = name;
    }
    return found;
}

// Whether a socket of any process is bound to that name (the system's list of Unix sockets).
bool nameBound(const QByteArray& name)
{
    const QByteArray wanted = '@' + name;
    for (const QByteArray& line : fileBytes(QStringLiteral("/proc/net/unix")).split('\n')) {
        if (line.split(' ').last() == wanted)
            return true;
    }
    return false;
}

// Binds a socket of this test to the name, as a stray process would hold it, and listens on it when
// asked; -1 when it cannot.
int bindName(const QByteArray& name, bool listening)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0
        && (::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                   socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size())))
                != 0
            || (listening && ::listen(fd, 16) != 0))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// How a process that is no instance holds a folder's name.
enum class Squat {
    Bound,     // bound only: it takes no connection
    Listening, // bound and listening, never accepting
    QueueFull, // listening, its queue of connections full
};

// The byte a forked child writes into the pipe `ready` once it is set up, or 0 where it ended
// first. Both ends are closed.
char readyByte(const int ready[2])
{
    ::close(ready[1]);
    char byte = 0;
    ssize_t got;
    do
        got = ::read(ready[0], &byte, 1);
    while (got < 0 && errno == EINTR);
    ::close(ready[0]);
    return got == 1 ? byte : 0;
}

// A child process of user `uid` that takes a hold of something (`hold`, true once it holds), tells
// this process that it does, then does `then` and waits until this object goes. The child makes
// only system calls between fork and its end.
class ForkedHolder {
public:
    template <typename Hold, typename Then>
    ForkedHolder(uid_t uid, gid_t gid, Hold hold, Then then, std::vector<gid_t> groups = {})
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
            if (!hold() || ::write(ready[1], "x", 1) != 1)
                ::_exit(1);
            then();
            for (;;)
                ::pause();
        }
        m_ready = m_pid > 0 && readyByte(ready) != 0;
    }
    template <typename Hold>
    ForkedHolder(uid_t uid, gid_t gid, Hold hold) : ForkedHolder(uid, gid, hold, [] {})
    {
    }
    ~ForkedHolder()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ForkedHolder(const ForkedHolder&) = delete;
    ForkedHolder& operator=(const ForkedHolder&) = delete;

    bool ready() const { return m_ready; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

// The address of `name` in the abstract socket namespace, and its length.
std::pair<sockaddr_un, socklen_t> abstractAddress(const QByteArray& name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::min(size_t(name.size()), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.constData(), length);
    return {address, socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length)};
}

// A process of user `uid` that holds `name` in the abstract socket namespace until this object
// goes.
class NameSquatter : public ForkedHolder {
public:
    NameSquatter(const QByteArray& name, uid_t uid, gid_t gid, Squat how)
        : ForkedHolder(uid, gid, [address = abstractAddress(name), how] {
              const auto* at = reinterpret_cast<const sockaddr*>(&address.first);
              const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
              if (fd < 0 || ::bind(fd, at, address.second) != 0)
                  return false;
              // A queue of none takes one connection: this process's own fills it.
              if (how != Squat::Bound && ::listen(fd, how == Squat::QueueFull ? 0 : 16) != 0)
                  return false;
              return how != Squat::QueueFull
                     || ::connect(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0), at, address.second) == 0;
          })
    {
    }
};

// A process of user `uid` (in `groups` besides) that holds an exclusive flock on the file or folder
// `path`, opened read-only (as anybody who may read it can), until this object goes.
class FlockSquatter : public ForkedHolder {
public:
    FlockSquatter(const QString& path, uid_t uid, gid_t gid, std::vector<gid_t> groups = {})
        : ForkedHolder(
            uid, gid,
            [name = QFile::encodeName(path)] {
                const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
                return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            },
            [] {}, std::move(groups))
    {
    }
};

// How a process of another user leaves its flock to a process that did not take it.
enum class PassOn {
    ForkAndExit,     // it forks and ends; the child keeps the lock
    SentAndExit,     // it sends its descriptor to another process (SCM_RIGHTS) and ends
    InOwnNamespaces, // as ForkAndExit, in a user and PID namespace of its own
    // a process of this test's user (root) takes it, sends its descriptor to the other user's
    // process and closes its own, and runs on: the system names a running process of root's that
    // does not have the file open, as after its number was given to a new process
    SentByRootRunningOn,
};

// A flock on the file or folder `path`, taken by a process of user `uid` (opened read-only) that
// then passed it on as `how` says and ended, and was waited for: the lock is held by a process
// that did not take it, and the system's list of locks names one that is gone. Held until this
// object goes.
class PassedOnLock {
public:
    PassedOnLock(const QString& path, uid_t uid, gid_t gid, PassOn how)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        const QByteArray name = QFile::encodeName(path);
        m_pid = ::fork();
        if (m_pid == 0 && how == PassOn::SentByRootRunningOn) {
            ::setpgid(0, 0);
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0)
                ::_exit(1);
            if (::fork() == 0) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                    ::_exit(126);
                receiveDescriptor(pair[1]);
            }
            const int fd = ::open(name.constData(), O_RDONLY);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !sendDescriptor(pair[0], fd) || ::close(fd) != 0
                || ::write(ready[1], "x", 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        if (m_pid == 0) {
            ::setpgid(0, 0);
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
            if (how == PassOn::InOwnNamespaces) {
                if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
                    (void)!::write(ready[1], "n", 1);
                    ::_exit(2);
                }
                // The first child is the namespace's first process, which keeps it: this one waits.
                if (::fork() != 0) {
                    for (;;)
                        ::pause();
                }
            }
            int pair[2] = {-1, -1};
            if (how == PassOn::SentAndExit) {
                if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0)
                    ::_exit(1);
                if (::fork() == 0)
                    receiveDescriptor(pair[1]); // the keeper, which never opened the file
            }
            const pid_t locker = ::fork();
            if (locker == 0) {
                const int fd = ::open(name.constData(), O_RDONLY);
                if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
                    ::_exit(1);
                if (how == PassOn::SentAndExit)
                    ::_exit(sendDescriptor(pair[0], fd) ? 0 : 1);
                if (::fork() == 0) {
                    for (;;)
                        ::pause();
                }
                ::_exit(0);
            }
            int status = 0;
            if (locker < 0 || ::waitpid(locker, &status, 0) != locker || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ::_exit(1);
            if (::write(ready[1], "x", 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        const char byte = readyByte(ready);
        m_ready = m_pid > 0 && byte == 'x';
        m_noNamespace = byte == 'n';
    }
    ~PassedOnLock()
    {
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    PassedOnLock(const PassedOnLock&) = delete;
    PassedOnLock& operator=(const PassedOnLock&) = delete;

    bool ready() const { return m_ready; }
    bool noNamespace() const { return m_noNamespace; } // the system let it make none

private:
    // Sends the descriptor `fd` over the socket `socket` (SCM_RIGHTS).
    static bool sendDescriptor(int socket, int fd)
    {
        char byte = 'x';
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
        return ::sendmsg(socket, &message, 0) == 1;
    }
    // Takes a descriptor sent over the socket `socket` and keeps it until this process is ended.
    [[noreturn]] static void receiveDescriptor(int socket)
    {
        char byte = 0;
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(socket, &message, 0) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }

    pid_t m_pid = -1;
    bool m_ready = false;
    bool m_noNamespace = false;
};

// The asks queued on the socket that listens on `name` (its receive queue, as `ss` shows it), -1
// when no socket listens on it.
int queuedAsks(const QByteArray& name)
{
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-xlnH")});
    if (!ss.waitForFinished(kReadyMs))
        return -1;
    for (const QByteArray& line : ss.readAllStandardOutput().split('\n')) {
        const QByteArrayList fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(4) == '@' + name)
            return fields.at(2).toInt();
    }
    return -1;
}

// The boxes the test build recorded of one kind ("msgbox", "notice").
QList<QJsonObject> boxesOf(const Program& program, const QString& kind)
{
    QList<QJsonObject> boxes;
    for (const QJsonObject& e : program.journal()) {
        if (e.value(QStringLiteral("kind")).toString() == kind)
            boxes.append(e);
    }
    return boxes;
}

// The plain user that starts "as the operator" run as ("nobody"), in the groups given besides its
// own. None when the tests do not run as the superuser, who alone can start a program as another
// user, or the machine has no such user.
std::optional<Program::User> operatorUser(std::vector<gid_t> groups = {})
{
    const passwd* user = ::getpwnam("nobody");
    if (::geteuid() != 0 || !user)
        return std::nullopt;
    return Program::User{user->pw_uid, user->pw_gid, std::move(groups)};
}

// Gives a file or folder an owner, group and mode.
bool setOwnerAndMode(const QString& path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), uid, gid) == 0 && ::chmod(name.constData(), mode) == 0;
}

// The process a lock file's text names (its first line), 0 when none.
qint64 lockNames(const QString& lock)
{
    return fileBytes(lock).split('\n').value(0).toLongLong();
}

// The processes the system's list of locks (/proc/locks) names as holders of a flock on the file or
// folder `path`.
QList<qint64> flockHolderPids(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    char device[32];
    std::snprintf(device, sizeof device, "%02x:%02x:", ::major(st.st_dev), ::minor(st.st_dev));
    const QByteArray file = QByteArray(device) + QByteArray::number(quint64(st.st_ino));
    QList<qint64> pids;
    for (const QByteArray& line : fileBytes(QStringLiteral("/proc/locks")).split('\n')) {
        const QByteArrayList fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields.at(1) == "FLOCK" && fields.at(5) == file)
            pids << fields.at(4).toLongLong();
    }
    return pids;
}

// Whether process `pid` took the flock held on `path`.
bool flockHeldBy(const QString& path, qint64 pid)
{
    return flockHolderPids(path).contains(pid);
}

// The state letter of a process in /proc ("R", "S", "T" for stopped, "Z"), empty when it is gone.
QByteArray processState(qint64 pid)
{
    const QByteArray stat = fileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 ? QByteArray() : stat.mid(close + 2, 1);
}

// Ends a process this test started and waits for its end.
void killAndWait(QProcess& process)
{
    process.kill();
    process.waitForFinished(kReadyMs);
}

// The names in a folder, as the bytes they are, sorted; "." and ".." left out.
QList<QByteArray> entryNames(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Removes `name` in the folder `parent` and, when it is a folder, everything in it, to any depth:
// each folder is opened by its name in the one above, so no path grows past the system's limit.
void removeTreeAt(int parent, const QByteArray& name)
{
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parent, name.constData(), 0);
        return;
    }
    QList<QByteArray> names;
    if (DIR* dir = ::fdopendir(::dup(fd))) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray child(entry->d_name);
            if (child != "." && child != "..")
                names.append(child);
        }
        ::closedir(dir);
    }
    for (const QByteArray& child : std::as_const(names))
        removeTreeAt(fd, child);
    ::close(fd);
    ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

// A path of exactly `length` bytes: `base` and then folders of at most 200 bytes each.
QString pathOfLength(const QString& base, qsizetype length)
{
    QString path = base;
    while (path.size() < length) {
        qsizetype part = std::min<qsizetype>(200, length - path.size() - 1);
        if (length - path.size() - 1 - part == 1) // leave room for "/" and one more byte
            --part;
        path += QLatin1Char('/') + QString(part, QLatin1Char('d'));
    }
    return path;
}

} // namespace

Q_DECLARE_METATYPE(BadHome)
Q_DECLARE_METATYPE(GivenAs)

namespace {

// Where the operator's lock file lies, which they may read but not write.
enum class LockHome {
    OperatorsOwn, // their own home; the file left by a start as root
    GroupShared,  // a home a group shares; the file made by another member
    NotListable,  // a home they may write into but not list, so that it takes no lock of theirs
};

// What stands under the lock file's name.
enum class InPlaceOfLock { SymbolicLink, RelativeLink, LinkToMissingFile, HardLink, Fifo };

// What happens to the lock file while the first instance runs.
enum class LockFileFate { Removed, Replaced };

// Who holds a lock of the program folder when a start comes.
enum class StrayHolder {
    Instance,                 // another instance on the same folder
    InstanceThroughBindMount, // another instance on the same folder, mounted at another path
    Name,                     // a process that holds the folder's name
    FolderLock,               // a process that holds a lock on the folder
    FileLock,                 // a process that holds a lock on Tessaro.lock
};

// What a program folder named with a ".." after a symbolic link is used for.
enum class AfterLink {
    Start,          // a start
    BesideInstance, // a start while an instance runs on the folder the system reaches
    UninstallAll,   // an uninstall told to delete all
};

// Where a second start's program folder lies beside a running instance's.
enum class Beside {
    OtherHome,     // another folder beside it
    NestedHome,    // a folder inside its program folder
    EnclosingHome, // the folder its program folder lies in
    ItsKeyFolder,  // its password key folder ($XDG_CONFIG_HOME/tessaro)
    KeyFolderOfIt, // the start's own password key folder is the instance's program folder
};

} // namespace

Q_DECLARE_METATYPE(LockHome)
Q_DECLARE_METATYPE(InPlaceOfLock)
Q_DECLARE_METATYPE(LockFileFate)
Q_DECLARE_METATYPE(HeldLock)
Q_DECLARE_METATYPE(StrayHolder)
Q_DECLARE_METATYPE(Beside)
Q_DECLARE_METATYPE(AfterLink)
Q_DECLARE_METATYPE(Squat)
Q_DECLARE_METATYPE(PassOn)

namespace {

// How the starts of one user differ in their environment around a running instance.
enum class SessionChange {
    SecondWithoutRuntime, // the first start has XDG_RUNTIME_DIR, the second none (cron, su, ssh)
    FirstWithoutRuntime,  // the first has none, the second has one
    RuntimeMadeAgain,     // the runtime folder removed under the instance and made again (a logout)
};

// What makes the folder for the guards unusable.
enum class UnusableGuard { OpenToOthers, OtherUsers, Link, ReadOnlyDisk, FullDisk };

} // namespace

Q_DECLARE_METATYPE(SessionChange)
Q_DECLARE_METATYPE(UnusableGuard)

class TestStartup : public QObject {
    Q_OBJECT

    // The bodies of tests whose rows run as several functions.
    void checkNamesKeptAcrossRestarts();
    void checkNotAWorkspaceRefusedAndKept();

private slots:
    void scanInterval_data();
    void scanInterval();
    void forceConnect_data();
    void forceConnect();
    void settingsFileNotTextTold_data();
    void settingsFileNotTextTold();
    void settingsFileUtf8MarkRead();
    void namesOfHomeInLatinKeptAcrossRestarts_data();
    void namesOfHomeInLatinKeptAcrossRestarts();
    void namesOfHomeInOtherScriptsKeptAcrossRestarts_data();
    void namesOfHomeInOtherScriptsKeptAcrossRestarts();
    void namesOfWorkspaceInLatinKeptAcrossRestarts_data();
    void namesOfWorkspaceInLatinKeptAcrossRestarts();
    void namesOfWorkspaceInOtherScriptsKeptAcrossRestarts_data();
    void namesOfWorkspaceInOtherScriptsKeptAcrossRestarts();
    void namesDataLogAppendedAcrossRestarts();
    void namesWithLocalisedReason_data();
    void namesWithLocalisedReason();
    void settingsFileMixedFormsOpenWorkspace_data();
    void settingsFileMixedFormsOpenWorkspace();
    void settingsFileUnreadableTold_data();
    void settingsFileUnreadableTold();
    void earlierFileLastWorkspaceOpened_data();
    void earlierFileLastWorkspaceOpened();
    void earlierFileSettingsWithTwoMarksRead();
    void earlierFileFixedWorkspaceKeptThroughExit_data();
    void earlierFileFixedWorkspaceKeptThroughExit();
    void earlierFileNamingNeitherMakesNone_data();
    void earlierFileNamingNeitherMakesNone();
    void firstRun();
    void secondInstanceRefused();
    void workspaceArgument_data();
    void workspaceArgument();
    void uninstallSwitch_data();
    void uninstallSwitch();
    void testSwitchRefused_data();
    void testSwitchRefused();
    void workspaceUnitsPolledAsSaved();
    void corvaneKilledLoggedAndReplaced();
    void notAWorkspaceOnCommandLineRefusedAndKept_data();
    void notAWorkspaceOnCommandLineRefusedAndKept();
    void notAWorkspaceAsLastWorkspaceRefusedAndKept_data();
    void notAWorkspaceAsLastWorkspaceRefusedAndKept();
    void notAWorkspaceAsUntitledRefusedAndKept_data();
    void notAWorkspaceAsUntitledRefusedAndKept();
    void damagedWorkspaceKeepsOriginal();
    void damagedWorkspaceRecordNotUtf8KeepsOriginal();
    void sigtermWithUnsavableWorkspaceEnds_data();
    void sigtermWithUnsavableWorkspaceEnds();
    void relativeWorkspaceSettingInDataFolder_data();
    void relativeWorkspaceSettingInDataFolder();
    void namedHomeMadeAndLocked();
    void homeNameRefused_data();
    void homeNameRefused();
    void homeNamesDifferingInOneByteNeverRunning();
    void homeAfterLinkParent_data();
    void homeAfterLinkParent();
    void homeAfterLinkToNothing_data();
    void homeAfterLinkToNothing();
    void homeNearPathLimit_data();
    void homeNearPathLimit();
    void unusableHomeSaid_data();
    void unusableHomeSaid();
    void unusableHomeKeepsPolling_data();
    void unusableHomeKeepsPolling();
    void instanceLockUnheldTakenOver_data();
    void instanceLockUnheldTakenOver();
    void instanceLockHeldRefuses_data();
    void instanceLockHeldRefuses();
    void instanceLockBesideSlowWrite();
    void instanceLockRaceFromEmptyLock();
    void instanceLockOfKilledInstanceTakenOver_data();
    void instanceLockOfKilledInstanceTakenOver();
    void instanceLockUnusableSaid_data();
    void instanceLockUnusableSaid();
    void instanceLockReadOnlyFileGuards_data();
    void instanceLockReadOnlyFileGuards();
    void instanceLockFileRemovedOrReplaced_data();
    void instanceLockFileRemovedOrReplaced();
    void instanceLockNothingWrittenThroughLinks_data();
    void instanceLockNothingWrittenThroughLinks();
    void instanceLockTakenBeforeUninstall_data();
    void instanceLockTakenBeforeUninstall();
    void instanceLockHeldByUninstallWindow();
    void instanceLockUnavailableSaidBeforeUninstall();
    void instanceLockHomeReplacedByCopy();
    void instanceLockRefusalSaysWhich_data();
    void instanceLockRefusalSaysWhich();
    void instanceLockNoFalseRefusal_data();
    void instanceLockNoFalseRefusal();
    void instanceLockOnNetworkFileSystem_data();
    void instanceLockOnNetworkFileSystem();
    void instanceLockNameOfStranger_data();
    void instanceLockNameOfStranger();
    void instanceLockNameAskedAgain();
    void instanceLockFlockOfStranger_data();
    void instanceLockFlockOfStranger();
    void instanceLockNameTakenOnceLetGo_data();
    void instanceLockNameTakenOnceLetGo();
    void instanceLockNameOfOneFolder_data();
    void instanceLockNameOfOneFolder();
    void instanceLockNameInMountNamespace();
    void instanceLockNameRefusalOnOneLine();
    void instanceLockPassedOnByStranger_data();
    void instanceLockPassedOnByStranger();
    void instanceLockNameSquattedForGood();
    void instanceLockAllHeldAtStart();
    void instanceLockFlockCounted_data();
    void instanceLockFlockCounted();
    void instanceLockAsksTakenWithoutFlocks();
    void instanceLockNameOfEndedListener();
    void instanceLockFollowRestoreInTwoSteps();
    void instanceLockFollowRefused();
    void instanceLockGuardOfOneUser_data();
    void instanceLockGuardOfOneUser();
    void instanceLockGuardMadeAgain_data();
    void instanceLockGuardMadeAgain();
    void instanceLockRoundsTenSecondsApart();
    void instanceLockGuardUnusable_data();
    void instanceLockGuardUnusable();
    void workspaceFolderGone_data();
    void workspaceFolderGone();
    void leftoverOfInterruptedSaveRemoved();
    void interruptedSaveLeftoverRemovedAtNextStart();
};

void TestStartup::scanInterval_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("logged");
    QTest::newRow("no settings file") << QByteArray() << 200 << false;
    QTest::newRow("key missing") << QByteArray("LoadOPT=0\r\n") << 200 << false;
    QTest::newRow("empty") << QByteArray("ScanInterval=\r\n") << 200 << false;
    QTest::newRow("abc") << QByteArray("ScanInterval=abc\r\n") << 200 << false;
    QTest::newRow("1000") << QByteArray("ScanInterval=1000\r\n") << 1000 << false;
    QTest::newRow("1000ms") << QByteArray("ScanInterval=1000ms\r\n") << 1000 << false;
    QTest::newRow("quoted, other case") << QByteArray("scaninterval = \"1000\"\r\n") << 1000 << false;
    QTest::newRow("150") << QByteArray("ScanInterval=150\r\n") << 200 << false;
    QTest::newRow("-5") << QByteArray("ScanInterval=-5\r\n") << 200 << false;
    QTest::newRow("0") << QByteArray("ScanInterval=0\r\n") << 200 << false;
    QTest::newRow("250.5") << QByteArray("ScanInterval=250.5\r\n") << 250 << false;
    QTest::newRow("251.5") << QByteArray("ScanInterval=251.5\r\n") << 252 << false;
    QTest::newRow("32767") << QByteArray("ScanInterval=32767\r\n") << 32767 << false;
    QTest::newRow("40000") << QByteArray("ScanInterval=40000\r\n") << 200 << true;
    QTest::newRow("1e9") << QByteArray("ScanInterval=1e9\r\n") << 200 << true;
}

void TestStartup::scanInterval()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, interval);
    QFETCH(bool, logged);
    Program program;
    if (!settings.isEmpty())
        program.writeSettings(settings);
    const Result result = program.run();
    QVERIFY(result.reported);
    QCOMPARE(result.report.value(QStringLiteral("ScanInterval")).toInt(), interval);
    QCOMPARE(result.report.value(QStringLiteral("PollInterval")).toInt(), interval);
    const QStringList lines = program.errorLines();
    if (!logged) {
        QCOMPARE(lines, QStringList());
        return;
    }
    QCOMPARE(lines.size(), 1);
    static const QRegularExpression line(QStringLiteral(
        "^1\\.3\\.35 \\d{6} \\d{4} Error 6 \\(Overflow\\) in procedure Main of Module modMain on line 170$"));
    QVERIFY2(line.match(lines.first()).hasMatch(), qPrintable(lines.first()));
}

void TestStartup::forceConnect_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("on");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("blank 1") << QByteArray(" 1") << true;
    QTest::newRow("1.0") << QByteArray("1.0") << true;
    QTest::newRow("1abc") << QByteArray("1abc") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("2") << QByteArray("2") << false;
    QTest::newRow("true") << QByteArray("true") << false;
    QTest::newRow("yes") << QByteArray("yes") << false;
}

void TestStartup::forceConnect()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, on);
    Program program;
    program.writeSettings("ForceConnect=" + value + "\r\n");
    const Result result = program.run();
    QVERIFY(result.reported);
    QCOMPARE(result.report.value(QStringLiteral("ForceConnect")).toBool(), on);
}

namespace {

// The text in UTF-16 of that byte order, with no byte-order mark.
QByteArray utf16(const QString& text, QSysInfo::Endian order)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += order == QSysInfo::LittleEndian ? QByteArray{low, high} : QByteArray{high, low};
    }
    return bytes;
}

// Starts the program on its folder as the operator would and waits until it is up (its main window
// has loaded) and its error log holds `line`, if one is given, while it still runs; then ends it with
// SIGTERM, which saves. Returns the error log's messages as they were before the SIGTERM, or a note
// of what went wrong.
QStringList runUntilTold(const Program& program, const QString& line = QString())
{
    QProcess tessaro;
    program.start(tessaro, {}, false);
    if (!tessaro.waitForStarted(kReadyMs))
        return {QStringLiteral("(the program did not start)")};
    const auto end = qScopeGuard([&tessaro] {
        if (tessaro.state() != QProcess::NotRunning)
            killAndWait(tessaro);
    });
    const QDeadlineTimer deadline(kReadyMs);
    const auto ready = [&] {
        return handlesSigterm(tessaro.processId()) && (line.isEmpty() || program.errorMessages().contains(line));
    };
    while (!ready() && tessaro.state() == QProcess::Running && !deadline.hasExpired())
        QTest::qWait(20);
    const QStringList told = program.errorMessages();
    if (tessaro.state() != QProcess::Running)
        return {QStringLiteral("(the program had ended)")};
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    if (!tessaro.waitForFinished(kReadyMs) || tessaro.exitStatus() != QProcess::NormalExit || tessaro.exitCode() != 0)
        return {QStringLiteral("(the program did not end normally at SIGTERM)")};
    return told;
}

// A text as the program's own files hold it where Windows-1252 holds every character: the names
// below use Latin-1 letters and the euro sign only. Nothing else is asked of it.
std::optional<QByteArray> windows1252(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        if (c == QChar(0x20AC))
            out += '\x80';
        else if (c.unicode() < 0x80 || (c.unicode() >= 0xA0 && c.unicode() <= 0xFF))
            out += char(c.unicode());
        else
            return std::nullopt;
    }
    return out;
}

// A workspace record of `text`: 8-bit where that holds it, else UTF-8 behind UTF-8's mark.
QByteArray textRecord(const QString& text)
{
    const std::optional<QByteArray> ansi = windows1252(text);
    return frameRecord(ansi ? *ansi : "\xEF\xBB\xBF" + text.toUtf8());
}

// Loads `shim` into the program under test. A sanitizer's runtime would refuse to run behind a
// preloaded library, so it is told not to check the order.
void preloadShim(Program& program, const QString& shim)
{
    program.extra.insert(QStringLiteral("LD_PRELOAD"), shim);
    program.extra.insert(QStringLiteral("ASAN_OPTIONS"),
                         sanitizerOptionsWith(qEnvironmentVariable("ASAN_OPTIONS"),
                                              QStringLiteral("verify_asan_link_order=0")));
}

// The error log's messages, each line read as UTF-8 where it is that.
QStringList errorMessagesAsText(const Program& program)
{
    QStringList messages;
    const QList<QByteArray> lines = fileBytes(program.path(QStringLiteral("ErrorLog.txt"))).split('\n').mid(2);
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(line);
        if (utf8.hasError())
            text = QString::fromLatin1(line);
        messages << text.section(QLatin1Char(' '), 3);
    }
    return messages;
}

// Starts the program as `tessaro` (on `args`), waits up to `readyMs` until `ready` holds, and ends it
// with SIGTERM.
template <typename Ready>
void runUntilSigterm(const Program& program, QProcess& tessaro, const QStringList& args, Ready ready, int readyMs)
{
    program.start(tessaro, args, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&tessaro] {
        if (tessaro.state() != QProcess::NotRunning)
            killAndWait(tessaro);
    });
    QTRY_VERIFY_WITH_TIMEOUT(ready(), readyMs);
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
}

// Starts the program (on `args`), waits until the unit has answered `polls` more requests, and
// ends it with SIGTERM.
void runPollingUntilSigterm(const Program& program, const QStringList& args, const FakeUnit& unit, int polls)
{
    const qsizetype before = unit.requests().size();
    QProcess tessaro;
    runUntilSigterm(
        program, tessaro, args, [&unit, before, polls] { return unit.requests().size() >= before + polls; }, kReadyMs);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tessaro.exitCode(), 0);
}

// Starts a fake unit on `address` whose Admin password is "secret"; false when it cannot listen.
bool startUnit(FakeUnit& unit, const QString& address)
{
    if (!unit.start(address))
        return false;
    unit.setPassword(FakeUnit::Admin, QStringLiteral("secret"));
    return true;
}

// The refused start showed one box, that an instance already runs, and the error log holds
// `messages`.
void checkRefused(const Program& program, const QStringList& messages)
{
    const QList<QJsonObject> boxes = program.journal();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(), kAlreadyRunning);
    QCOMPARE(program.errorMessages(), messages);
}

// The started `first` was refused at once: it ended with code 0 and showed the box, and the error
// log holds `messages`.
void checkRefusedAtOnce(const Program& program, QProcess& first, const QStringList& messages)
{
    QVERIFY(first.waitForFinished(kReadyMs));
    QCOMPARE(first.exitCode(), 0);
    checkRefused(program, messages);
}

// Runs the program's uninstall as `uninstall` until it ends, with code 0.
void runUninstall(const Program& program, QProcess& uninstall)
{
    program.start(uninstall, {QStringLiteral("-uninstall")}, false);
    QVERIFY(uninstall.waitForStarted(kReadyMs));
    if (!uninstall.waitForFinished(kReadyMs)) {
        killAndWait(uninstall);
        QFAIL("the uninstall did not end");
    }
    QCOMPARE(uninstall.exitCode(), 0);
}

// The name an instance on the program's folder holds, in `name`: an instance is run until it holds
// it and ended, and the name is free again when this returns. The instance's error log goes too.
void takeFreedName(const Program& program, QByteArray& name)
{
    {
        QProcess instance;
        program.start(instance, {}, false);
        QVERIFY(instance.waitForStarted(kReadyMs));
        const auto end = qScopeGuard([&instance] { killAndWait(instance); });
        QTRY_VERIFY_WITH_TIMEOUT(!(name = instanceName(instance.processId())).isEmpty(), kReadyMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!nameBound(name), kReadyMs);
    QFile::remove(program.path(QStringLiteral("ErrorLog.txt")));
}

// The started `first` runs beside a holder it passed over, and its error log says `passed`, that
// line alone.
void checkRunsBeside(const Program& program, const QProcess& first, const QString& passed)
{
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()) || first.state() != QProcess::Running, kReadyMs);
    QVERIFY2(first.state() == QProcess::Running, "the start was refused");
    // Said before its main window (which takes SIGTERM) was made.
    QCOMPARE(program.errorMessages(), QStringList{passed});
}

// Copies the folder `from` to `to` as `cp -a` does.
void copyFolder(const QString& from, const QString& to)
{
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
    QVERIFY(copy.waitForFinished(kReadyMs));
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.exitCode(), 0);
}

// Moves the program folder `home` aside to `aside` and puts a copy of it in its place, as a restore
// from a backup does.
void putCopyInPlace(const QString& home, const QString& aside)
{
    QCOMPARE(::rename(QFile::encodeName(home).constData(), QFile::encodeName(aside).constData()), 0);
    copyFolder(aside, home);
}

// Removes the guard `guard` of the instance `pid` and waits until one of the instance's rounds has
// made it again and holds it, so that a round has run meanwhile. Returns how long that took, or -1
// when no round came within `ms`.
qint64 awaitRound(const QString& guard, qint64 pid, int ms = 25000)
{
    if (!QFile::remove(guard))
        return -1;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        if (flockHeldBy(guard, pid))
            return waited.elapsed();
        QTest::qWait(20);
    }
    return -1;
}

// Watches the program folder `home` for an instance's rounds, each of which opens the folder itself
// to see which folder its path leads to now.
class RoundWatch {
public:
    explicit RoundWatch(const QString& home) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(home).constData(), IN_OPEN) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RoundWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RoundWatch(const RoundWatch&) = delete;
    RoundWatch& operator=(const RoundWatch&) = delete;

    bool valid() const { return m_fd >= 0; }
    // Forgets the opens seen so far, and waits up to `ms` for the folder itself to be opened again.
    bool awaitOpen(int ms = 25000)
    {
        opened();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            if (opened())
                return true;
            QTest::qWait(20);
        }
        return false;
    }

private:
    // Whether the folder itself (not a file in it) was opened since the last look.
    bool opened()
    {
        bool folder = false;
        alignas(struct inotify_event) char buffer[16384];
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                folder = folder || event->len == 0;
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
        return folder;
    }

    int m_fd = -1;
};

// The error-log line of an instance on `home` that could not have its guard in `folder`, for
// `reason`.
QString noGuard(const QString& home, const QString& folder, const QString& reason)
{
    return QStringLiteral("This user's guard of the folder \"%1\" cannot be had in \"%2\" (%3): a second instance of "
                          "Silence Vardeck Quorrel started by this user on the same path will be noticed only by the "
                          "folder's name and its locks.")
        .arg(logged(home), folder, reason);
}

// The error-log line of an instance on `home` whose path leads to another folder than the one it
// locked, whose lock (`lock`) is held by `who`.
QString moveRefused(const QString& home, HeldLock lock, const QString& who)
{
    const QString what = lock == HeldLock::Folder ? QStringLiteral("the folder \"%1\"").arg(logged(home))
                                                  : QStringLiteral("the file \"%1/Tessaro.lock\"").arg(logged(home));
    return QStringLiteral("The folder now at \"%1\" is not the one this instance locked, and its locks cannot be "
                          "taken: the lock on %2 is held by %3. This instance keeps the locks it holds.")
        .arg(logged(home), what, who);
}

} // namespace

void TestStartup::settingsFileNotTextTold_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QString text = QStringLiteral("[KELVOGUI]\r\nLoadOPT=0\r\nScanInterval=1000\r\nForceConnect=1\r\n");
    const QString marked = QStringLiteral("it begins with a UTF-16 byte-order mark");
    const QString nul = QStringLiteral("it holds NUL bytes");
    QTest::newRow("UTF-16, little-endian mark")
        << QByteArray("\xFF\xFE") + utf16(text, QSysInfo::LittleEndian) << marked;
    QTest::newRow("UTF-16, big-endian mark") << QByteArray("\xFE\xFF") + utf16(text, QSysInfo::BigEndian) << marked;
    QTest::newRow("UTF-16 without a mark") << utf16(text, QSysInfo::LittleEndian) << nul;
    QTest::newRow("a NUL byte in 8-bit text") << text.toLatin1() + QByteArray("Notes=a\0b\r\n", 11) << nul;
}

// A settings file that is not 8-bit text (UTF-16, binary) is not the program's to read or write:
// it runs on the defaults, says so at start, and leaves the file byte for byte.
void TestStartup::settingsFileNotTextTold()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    Program program;
    const QString settings = program.path(QStringLiteral("Settings.ini"));
    {
        QFile f(settings);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    const QString unread = QStringLiteral("Settings not read from %1: the file is not 8-bit text (%2)")
                               .arg(settings, reason);

    // The defaults hold.
    const Result result = program.run();
    QVERIFY(result.reported);
    QCOMPARE(result.report.value(QStringLiteral("ScanInterval")).toInt(), 200);
    QCOMPARE(result.report.value(QStringLiteral("ForceConnect")).toBool(), false);
    QCOMPARE(program.errorMessages(), QStringList{unread});
    QVERIFY(QFile::remove(program.path(QStringLiteral("ErrorLog.txt"))));

    // Told while the program runs, before anything is saved; the exit leaves LoadLASTFILE, and the
    // file, as they were.
    QCOMPARE(runUntilTold(program, unread), QStringList{unread});
    QCOMPARE(fileBytes(settings), bytes);
    QCOMPARE(QDir(program.homePath()).entryList({QStringLiteral("Settings.ini*")}, QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("Settings.ini")});
    QCOMPARE(program.errorMessages(),
             (QStringList{unread, QStringLiteral("Settings not saved to %1 at exit: LoadLASTFILE is left as it was, "
                                                 "since the file could not be read at start")
                                      .arg(settings)}));
}

// A settings file saved as UTF-8 with a byte-order mark is the program's: its values are used, and
// the exit writes it back with the mark, in one section.
void TestStartup::settingsFileUtf8MarkRead()
{
    Program program;
    const QString workspace = program.writeWorkspace(QStringLiteral("Studio \u00E9t\u00E9.wsw"),
                                                     mainRectRecord() + frameRecord("[NEWHOST]127.0.0.1:9")
                                                         + frameRecord("[HOST.CONNECTED]0"));
    QVERIFY(!workspace.isEmpty());
    const QString settings = program.path(QStringLiteral("Settings.ini"));
    const QByteArray mark = "\xEF\xBB\xBF";
    const QByteArray values = "ScanInterval=1000\r\nForceConnect=1\r\n";
    {
        QFile f(settings);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(mark + "[KELVOGUI]\r\nLoadOPT=1\r\nLoadLASTFILE = " + workspace.toUtf8() + "\r\n" + values);
    }

    QCOMPARE(runUntilTold(program), QStringList());
    QCOMPARE(fileBytes(settings),
             mark + "[KELVOGUI]\r\nLoadOPT=1\r\nLoadLASTFILE=" + workspace.toUtf8() + "\r\n" + values);

    const Result result = program.run();
    QVERIFY(result.reported);
    QCOMPARE(result.report.value(QStringLiteral("ScanInterval")).toInt(), 1000);
    QCOMPARE(result.report.value(QStringLiteral("PollInterval")).toInt(), 1000);
    QCOMPARE(result.report.value(QStringLiteral("ForceConnect")).toBool(), true);
    QCOMPARE(result.report.value(QStringLiteral("WorkspaceFile")).toString(), workspace);
    QVERIFY(result.report.value(QStringLiteral("Units")).toArray().contains(QStringLiteral("127.0.0.1:9")));
    QCOMPARE(program.errorMessages(), QStringList());
}

// Names in any script, in the program folder's name or in the workspace's: the workspace opened
// from the command line is the one the next start opens by LoadLASTFILE, its unit polled each time,
// its data log named as given. Files whose texts Windows-1252 holds are the 8-bit files of always.
namespace {

// The rows of a names test: names of the program folder (`inHome`) or of the workspace, in Latin
// letters or in other scripts.
void namesRows(bool inHome, bool latin)
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inHome");    // the program folder's name; else the workspace's, in data/
    QTest::addColumn<QString>("locale"); // the program's LANG and LC_ALL; empty: as the test runs
    const struct {
        const char* row;
        QString name;
        const char* locale;
        bool latin;
    } names[] = {
        {"Cyrillic", QStringLiteral("Документы"), "ru_RU.UTF-8", false},
        {"Polish", QStringLiteral("Łódź"), "", true},
        {"Greek", QStringLiteral("Έγγραφα"), "", false},
        {"CJK", QStringLiteral("文档"), "ja_JP.UTF-8", false},
        {"emoji", QStringLiteral("Studio \U0001F4FB"), "", false},
        {"NFC", QStringLiteral("Caf\u00E9"), "", true},
        {"NFD", QStringLiteral("Cafe\u0301"), "", true},
        {"Western", QStringLiteral("Zählerstände café €"), "de_DE.UTF-8", true},
    };
    for (const auto& n : names) {
        if (n.latin == latin)
            QTest::addRow("%s, %s", n.row, inHome ? "home" : "workspace")
                << n.name << inHome << QString::fromLatin1(n.locale);
    }
}

} // namespace

void TestStartup::namesOfHomeInLatinKeptAcrossRestarts_data()
{
    namesRows(true, true);
}

void TestStartup::namesOfHomeInLatinKeptAcrossRestarts()
{
    checkNamesKeptAcrossRestarts();
}

void TestStartup::namesOfHomeInOtherScriptsKeptAcrossRestarts_data()
{
    namesRows(true, false);
}

void TestStartup::namesOfHomeInOtherScriptsKeptAcrossRestarts()
{
    checkNamesKeptAcrossRestarts();
}

void TestStartup::namesOfWorkspaceInLatinKeptAcrossRestarts_data()
{
    namesRows(false, true);
}

void TestStartup::namesOfWorkspaceInLatinKeptAcrossRestarts()
{
    checkNamesKeptAcrossRestarts();
}

void TestStartup::namesOfWorkspaceInOtherScriptsKeptAcrossRestarts_data()
{
    namesRows(false, false);
}

void TestStartup::namesOfWorkspaceInOtherScriptsKeptAcrossRestarts()
{
    checkNamesKeptAcrossRestarts();
}

// A program folder or workspace of that name: the workspace named on the command line is polled,
// saved and named in Settings.ini as it is, and a start with no argument loads it again.
void TestStartup::checkNamesKeptAcrossRestarts()
{
    QFETCH(QString, name);
    QFETCH(bool, inHome);
    QFETCH(QString, locale);
    FakeUnit unit;
    QVERIFY(startUnit(unit, QStringLiteral("127.0.0.31")));

    Program program;
    if (!locale.isEmpty()) {
        program.extra.insert(QStringLiteral("LANG"), locale);
        program.extra.insert(QStringLiteral("LC_ALL"), locale);
    }
    if (inHome)
        program.otherHome = program.home.path() + QLatin1Char('/') + name;
    const QString data = program.path(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    const QString workspace = data + QLatin1Char('/') + (inHome ? QStringLiteral("site") : name)
                              + QStringLiteral(".wsw");
    const QString logFile = data + QLatin1Char('/') + name + QStringLiteral(" log.html");
    const QString settings = program.path(QStringLiteral("Settings.ini"));
    QVERIFY(!program
                 .writeWorkspace(workspace.mid(program.homePath().size() + 1),
                                 mainRectRecord() + frameRecord("[NEWHOST]" + unit.key().toLatin1())
                                     + textRecord(QStringLiteral("[HOST.LOGFILE]") + logFile)
                                     + frameRecord("[HOST.ACCPW]c2VjcmV0") + frameRecord("[HOST.CONNECTED]1"))
                 .isEmpty());
    program.writeSettings("LoadOPT=1\r\nScanInterval=200\r\n");

    runPollingUntilSigterm(program, {workspace}, unit, 3);
    if (QTest::currentTestFailed())
        return;
    // LoadLASTFILE names the workspace: in 8-bit where that holds it, else the file is UTF-8 with
    // the mark.
    const QString lines = QStringLiteral("[KELVOGUI]\r\nLoadOPT=1\r\nScanInterval=200\r\nLoadLASTFILE=") + workspace
                          + QStringLiteral("\r\n");
    const std::optional<QByteArray> ansi = windows1252(lines);
    const QByteArray settingsBytes = ansi ? *ansi : "\xEF\xBB\xBF" + lines.toUtf8();
    QCOMPARE(fileBytes(settings), settingsBytes);
    const QByteArray logRecord = textRecord(QStringLiteral("[HOST.LOGFILE]") + logFile);
    QVERIFY(fileBytes(workspace).contains(logRecord));

    // Started with no argument: the same workspace, the same unit polled.
    runPollingUntilSigterm(program, {}, unit, 3);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(fileBytes(settings), settingsBytes);
    const QByteArray saved = fileBytes(workspace);
    QVERIFY(saved.contains(logRecord));
    QVERIFY(saved.contains(frameRecord("[NEWHOST]" + unit.key().toLatin1())));
    QCOMPARE(saved.contains("\xEF\xBB\xBF"), !windows1252(logFile));
    QCOMPARE(QDir(data).entryList(QDir::Files), (QStringList{QFileInfo(workspace).fileName()}));
    QCOMPARE(errorMessagesAsText(program), QStringList());
}

// The data log of a unit in a folder named in Cyrillic, under a Russian system: each start appends
// its entry to the one file the workspace names (the logging tick comes once a minute).
void TestStartup::namesDataLogAppendedAcrossRestarts()
{
    FakeUnit unit;
    QVERIFY(startUnit(unit, QStringLiteral("127.0.0.32")));
    Program program;
    program.extra.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
    program.extra.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    program.otherHome = program.home.path() + QStringLiteral("/Документы Łódź");
    const QString data = program.path(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    const QString logFile = data + QStringLiteral("/Журнал 文档.txt");
    const QString workspace = program.writeWorkspace(
        QStringLiteral("data/site.wsw"), mainRectRecord() + frameRecord("[NEWHOST]" + unit.key().toLatin1())
                                             + textRecord(QStringLiteral("[HOST.LOGFILE]") + logFile)
                                             + frameRecord("[HOST.LOGINT]1") + frameRecord("[HOST.LOGSIZELIMIT]10240")
                                             + frameRecord("[HOST.LOGFORMAT]Log\x03"
                                                           "entry")
                                             + frameRecord("[HOST.ACCPW]c2VjcmV0") + frameRecord("[HOST.CONNECTED]1"));
    QVERIFY(!workspace.isEmpty());
    program.writeSettings("LoadOPT=1\r\nScanInterval=200\r\n");
    constexpr int kTickMs = 90000;

    for (const QStringList& args : {QStringList{workspace}, QStringList{}}) {
        const QByteArray before = fileBytes(logFile);
        QProcess tessaro;
        runUntilSigterm(
            program, tessaro, args, [&logFile, &before] { return fileBytes(logFile).size() > before.size(); }, kTickMs);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(fileBytes(logFile).startsWith(before.isEmpty() ? QByteArray("Log\r\nentry\r\n")
                                                               : before + "entry\r\n"));
        QVERIFY(!unit.requests().isEmpty());
    }
    QStringList files = QDir(data).entryList(QDir::Files);
    files.sort();
    QCOMPARE(files, (QStringList{QStringLiteral("site.wsw"), QFileInfo(logFile).fileName()}));
    QCOMPARE(errorMessagesAsText(program), QStringList());
}

// The system's own words for a failure, in the operator's language, reach the error log as they
// are, with the folder's name: here a settings file that is a folder.
void TestStartup::namesWithLocalisedReason_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("name");
    QTest::newRow("Russian") << QStringLiteral("ru_RU.UTF-8") << QStringLiteral("Документы");
    QTest::newRow("Japanese") << QStringLiteral("ja_JP.UTF-8") << QStringLiteral("文档");
}

void TestStartup::namesWithLocalisedReason()
{
    QFETCH(QString, locale);
    QFETCH(QString, name);
    const locale_t system = ::newlocale(LC_ALL_MASK, locale.toLatin1().constData(), locale_t(nullptr));
    if (!system)
        QSKIP("the locale is not installed (scripts/install-deps.sh makes it)");
    const QString reason = QString::fromUtf8(::strerror_l(EISDIR, system));
    ::freelocale(system);
    if (windows1252(reason))
        QSKIP("the system has no translation of its error texts for the locale");

    Program program;
    program.extra.insert(QStringLiteral("LANG"), locale);
    program.extra.insert(QStringLiteral("LC_ALL"), locale);
    program.otherHome = program.home.path() + QLatin1Char('/') + name;
    const QString settings = program.path(QStringLiteral("Settings.ini"));
    QVERIFY(QDir().mkpath(settings));
    const QString unread = QStringLiteral("Settings not read from %1: the file cannot be read (%2)")
                               .arg(settings, reason);
    QVERIFY(runUntilTold(program, unread).contains(unread));
    const QStringList told = errorMessagesAsText(program);
    QCOMPARE(told.first(), unread);
    QCOMPARE(told.last(), QStringLiteral("Settings not saved to %1 at exit: LoadLASTFILE is left as it was, since the "
                                         "file could not be read at start")
                              .arg(settings));
}

// A settings file of mixed forms, as an editor and an earlier version together leave it: each
// line is read in its own form, and the workspace it names is opened.
void TestStartup::settingsFileMixedFormsOpenWorkspace_data()
{
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<bool>("utf8Path"); // the path in UTF-8; else in 8-bit
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("mark, 8-bit LoadLASTFILE") << QByteArray("\xEF\xBB\xBF") << false << QByteArray("LoadLASTFILE");
    QTest::newRow("no mark, UTF-8 LoadCONSTFILE from an editor") << QByteArray() << true << QByteArray("LoadCONSTFILE");
}

void TestStartup::settingsFileMixedFormsOpenWorkspace()
{
    QFETCH(QByteArray, mark);
    QFETCH(bool, utf8Path);
    QFETCH(QByteArray, key);
    Program program;
    const QString workspace = program.writeWorkspace(QStringLiteral("Zählerstände.wsw"),
                                                     mainRectRecord() + frameRecord("[NEWHOST]127.0.0.1:9")
                                                         + frameRecord("[HOST.CONNECTED]0"));
    QVERIFY(!workspace.isEmpty());
    const QByteArray path = utf8Path ? workspace.toUtf8() : *windows1252(workspace);
    const QByteArray option = key == "LoadLASTFILE" ? "1" : "2";
    // An editor's line in UTF-8 beside the program's, a comment of the operator's among them.
    const QByteArray before = mark + "[KELVOGUI]\n; Zählerstände, ré-écrit\nLoadOPT=" + option + "\n" + key + "=" + path
                              + "\nScanInterval=1000\n";
    {
        QFile f(program.path(QStringLiteral("Settings.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }

    const Result result = program.run();
    QVERIFY(result.reported);
    QCOMPARE(result.report.value(QStringLiteral("WorkspaceFile")).toString(), workspace);
    QVERIFY(result.report.value(QStringLiteral("Units")).toArray().contains(QStringLiteral("127.0.0.1:9")));

    // A start and an exit: the line the exit writes says what it said, so every byte stays where
    // LoadLASTFILE was read; else LoadLASTFILE is added in the file's own form.
    QCOMPARE(runUntilTold(program), QStringList());
    const QByteArray after = fileBytes(program.path(QStringLiteral("Settings.ini")));
    if (key == "LoadLASTFILE")
        QCOMPARE(after, before);
    else
        QCOMPARE(after, before + "LoadLASTFILE=" + workspace.toUtf8() + "\n");
    QCOMPARE(program.errorMessages(), QStringList());
}

void TestStartup::settingsFileUnreadableTold_data()
{
    QTest::addColumn<QString>("standing"); // what stands in the settings file's place
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << "folder" << QString::fromLocal8Bit(std::strerror(EISDIR));
    QTest::newRow("a link to nothing") << "link"
                                       << "it is a link to \"%1/missing/Settings.ini\", which does not exist";
    // The superuser reads any file: the program runs as a plain user.
    QTest::newRow("mode 0000") << "mode 0000" << QString::fromLocal8Bit(std::strerror(EACCES));
}

// A settings file that cannot be read is told at start, as a read failure, while the program runs
// and before anything is saved; the saves then go on as they do.
void TestStartup::settingsFileUnreadableTold()
{
    QFETCH(QString, standing);
    QFETCH(QString, reason);
    Program program;
    const QString settings = program.path(QStringLiteral("Settings.ini"));
    if (standing == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(settings));
    } else if (standing == QLatin1String("link")) {
        QVERIFY(QFile::link(QStringLiteral("missing/Settings.ini"), settings));
    } else {
        program.runAs = operatorUser();
        if (!program.runAs)
            QSKIP("starting a program as another user takes the superuser");
        QVERIFY(setOwnerAndMode(program.config.path(), program.runAs->uid, program.runAs->gid, 0700));
        QVERIFY(setOwnerAndMode(program.home.path(), program.runAs->uid, program.runAs->gid, 0700));
        program.writeSettings("ScanInterval=1000\r\n");
        QVERIFY(setOwnerAndMode(settings, program.runAs->uid, program.runAs->gid, 0));
    }
    const QString unread = QStringLiteral("Settings not read from %1: the file cannot be read (%2)")
                               .arg(settings,
                                    reason.contains(QLatin1String("%1")) ? reason.arg(program.homePath()) : reason);

    const QStringList told = runUntilTold(program, unread);
    QCOMPARE(told, QStringList{unread});
    // Told once in the run, and first: what the exit's save says comes after it.
    const QStringList messages = program.errorMessages();
    QCOMPARE(messages.count(unread), 1);
    QCOMPARE(messages.first(), unread);
    QVERIFY2(messages.size() == 1
                 || messages.at(1).startsWith(QStringLiteral("Settings not saved to %1 at exit: ").arg(settings)),
             qPrintable(messages.join(QLatin1Char('\n'))));
}

void TestStartup::earlierFileLastWorkspaceOpened_data()
{
    QTest::addColumn<bool>("eightBitFile"); // a workspace named as the line reads in 8-bit
    QTest::addColumn<bool>("utf8File");     // one named as it reads in UTF-8
    QTest::addColumn<QString>("opened");    // "8-bit", "UTF-8" or "none"
    QTest::newRow("only the 8-bit reading names a file") << true << false << "8-bit";
    QTest::newRow("only the UTF-8 reading names a file") << false << true << "UTF-8";
    QTest::newRow("both readings name a file") << true << true << "UTF-8";
    QTest::newRow("neither reading names a file") << false << false << "none";
}

// A LoadLASTFILE line that the earlier version wrote in 8-bit, whose bytes read as UTF-8 too
// ("KÃ¶ln Ã©" in Windows-1252 is the UTF-8 of "Köln é"). The start opens the workspace the line
// names: the reading that names an existing file. It says so when both do, and when neither does,
// why none was opened. The exit keeps the line's bytes while the value stays what it was.
void TestStartup::earlierFileLastWorkspaceOpened()
{
    QFETCH(bool, eightBitFile);
    QFETCH(bool, utf8File);
    QFETCH(QString, opened);
    Program program;
    const QString eightBit = program.path(QStringLiteral("K\u00C3\u00B6ln \u00C3\u00A9.wsw"));
    const QString utf8 = program.path(QStringLiteral("K\u00F6ln \u00E9.wsw"));
    const std::optional<QByteArray> written = windows1252(eightBit);
    QVERIFY(written);
    QCOMPARE(*written, utf8.toUtf8());
    if (eightBitFile)
        QVERIFY(!program
                     .writeWorkspace(QFileInfo(eightBit).fileName(), mainRectRecord()
                                                                         + frameRecord("[NEWHOST]127.0.0.1:8")
                                                                         + frameRecord("[HOST.CONNECTED]0"))
                     .isEmpty());
    if (utf8File)
        QVERIFY(!program
                     .writeWorkspace(QFileInfo(utf8).fileName(), mainRectRecord() + frameRecord("[NEWHOST]127.0.0.1:9")
                                                                     + frameRecord("[HOST.CONNECTED]0"))
                     .isEmpty());
    const QByteArray before = "[KELVOGUI]\r\nLoadOPT=1\r\nLoadLASTFILE=" + *written + "\r\nScanInterval=1000\r\n";
    const QString settings = program.path(QStringLiteral("Settings.ini"));
    {
        QFile f(settings);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }

    const Result result = program.run();
    QVERIFY(result.reported);
    const QJsonArray units = result.report.value(QStringLiteral("Units")).toArray();
    const QString workspace = result.report.value(QStringLiteral("WorkspaceFile")).toString();
    QStringList told;
    if (opened == QLatin1String("8-bit")) {
        QCOMPARE(workspace, eightBit);
        QVERIFY(units.contains(QStringLiteral("127.0.0.1:8")));
    } else if (opened == QLatin1String("UTF-8")) {
        QCOMPARE(workspace, utf8);
        QVERIFY(units.contains(QStringLiteral("127.0.0.1:9")));
        if (eightBitFile)
            told << QStringLiteral("LoadLASTFILE in %1 names \"%2\" read as UTF-8 and \"%3\" read as 8-bit text, and "
                                   "both exist: \"%2\" was opened")
                        .arg(settings, utf8, eightBit);
    } else {
        QVERIFY(!units.contains(QStringLiteral("127.0.0.1:8")) && !units.contains(QStringLiteral("127.0.0.1:9")));
        told << QStringLiteral("No workspace was opened at start: LoadLASTFILE in %1 names \"%2\" read as UTF-8 and "
                               "\"%3\" read as 8-bit text, and neither exists")
                    .arg(settings, utf8, eightBit);
    }
    QCOMPARE(program.errorMessages(), told);

    // A start and an exit: the workspace opened is the one saved, and the line that names it keeps
    // its bytes.
    if (opened == QLatin1String("none"))
        return;
    QFile::remove(program.path(QStringLiteral("ErrorLog.txt")));
    QCOMPARE(runUntilTold(program), told);
    QCOMPARE(fileBytes(settings), before);
    QVERIFY(fileBytes(workspace).contains(opened == QLatin1String("8-bit") ? "127.0.0.1:8" : "127.0.0.1:9"));
}

// A settings file that an editor saved in UTF-8 twice over begins with the mark twice. The earlier
// version read it, and so does this one: its values are used, and the exit keeps one section and
// both marks.
void TestStartup::earlierFileSettingsWithTwoMarksRead()
{
    Program program;
    const QString workspace = program.writeWorkspace(QStringLiteral("Studio \u00E9t\u00E9.wsw"),
                                                     mainRectRecord() + frameRecord("[NEWHOST]127.0.0.1:9")
                                                         + frameRecord("[HOST.CONNECTED]0"));
    QVERIFY(!workspace.isEmpty());
    const QString settings = program.path(QStringLiteral("Settings.ini"));
    const QByteArray before = "\xEF\xBB\xBF\xEF\xBB\xBF[KELVOGUI]\r\nLoadOPT=1\r\nLoadLASTFILE=" + workspace.toUtf8()
                              + "\r\nScanInterval=1000\r\nForceConnect=1\r\n";
    {
        QFile f(settings);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }

    const Result result = program.run();
    QVERIFY(result.reported);
    QCOMPARE(result.report.value(QStringLiteral("ScanInterval")).toInt(), 1000);
    QCOMPARE(result.report.value(QStringLiteral("PollInterval")).toInt(), 1000);
    QCOMPARE(result.report.value(QStringLiteral("ForceConnect")).toBool(), true);
    QCOMPARE(result.report.value(QStringLiteral("WorkspaceFile")).toString(), workspace);
    QVERIFY(result.report.value(QStringLiteral("Units")).toArray().contains(QStringLiteral("127.0.0.1:9")));

    QCOMPARE(runUntilTold(program), QStringList());
    QCOMPARE(fileBytes(settings), before);
    QCOMPARE(program.errorMessages(), QStringList());
}

// A fixed workspace (LoadOPT 2) that the earlier version named in 8-bit, whose bytes read as UTF-8
// too, in a file that holds 8-bit lines as well. The start opens the 8-bit reading's workspace; the
// exit records it as the last workspace, which the file's 8-bit lines cannot take without a mark.
// The fixed workspace's line keeps its bytes and the file gets no mark, so the next start, and the
// earlier version reading every line in 8-bit, open the same workspace again.
void TestStartup::earlierFileFixedWorkspaceKeptThroughExit_data()
{
    QTest::addColumn<QByteArray>("lastLine"); // LoadLASTFILE before, after LoadCONSTFILE
    QTest::addColumn<QByteArray>("rest");     // what follows the section
    QTest::newRow("the last workspace in 8-bit") << QByteArray("LoadLASTFILE=Z\xFCrich.wsw\r\n") << QByteArray();
    QTest::newRow("a line of another section in 8-bit")
        << QByteArray() << QByteArray("[Earlier]\r\nName=Caf\xE9 \x80\r\n");
    QTest::newRow("no other 8-bit line") << QByteArray() << QByteArray();
}

void TestStartup::earlierFileFixedWorkspaceKeptThroughExit()
{
    QFETCH(QByteArray, lastLine);
    QFETCH(QByteArray, rest);
    Program program;
    const QString eightBit = program.path(QStringLiteral("K\u00C3\u00B6ln \u00C3\u00A9.wsw"));
    const std::optional<QByteArray> written = windows1252(eightBit);
    QVERIFY(written);
    QVERIFY(!program
                 .writeWorkspace(QFileInfo(eightBit).fileName(), mainRectRecord() + frameRecord("[NEWHOST]127.0.0.1:8")
                                                                     + frameRecord("[HOST.CONNECTED]0"))
                 .isEmpty());
    const QByteArray fixedLine = "LoadCONSTFILE=" + *written + "\r\n";
    const QString settings = program.path(QStringLiteral("Settings.ini"));
    {
        QFile f(settings);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[KELVOGUI]\r\nLoadOPT=2\r\n" + fixedLine + lastLine + rest);
    }
    const auto opensFixed = [&] {
        const Result result = program.run();
        QVERIFY(result.reported);
        QCOMPARE(result.report.value(QStringLiteral("WorkspaceFile")).toString(), eightBit);
        QVERIFY(result.report.value(QStringLiteral("Units")).toArray().contains(QStringLiteral("127.0.0.1:8")));
        QCOMPARE(program.errorMessages(), QStringList());
    };
    opensFixed();
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(runUntilTold(program), QStringList());
    // The last workspace's line says the 8-bit reading as UTF-8, which this version reads; every
    // other line keeps its bytes, and no mark is put in front of them.
    QCOMPARE(fileBytes(settings),
             "[KELVOGUI]\r\nLoadOPT=2\r\n" + fixedLine + "LoadLASTFILE=" + eightBit.toUtf8() + "\r\n" + rest);
    opensFixed();
}

// A LoadLASTFILE (LoadOPT 1) or LoadCONSTFILE (LoadOPT 2) line that reads both ways and names
// neither file: neither name is a workspace the program may make. The start goes on as an untitled
// one (the data folder's Untitled.wsw, loaded where it is there) and the exit saves there; the
// LoadLASTFILE line keeps its bytes. A later start says again why it opened neither, and opens the
// untitled workspace the session saved.
void TestStartup::earlierFileNamingNeitherMakesNone_data()
{
    QTest::addColumn<int>("loadOpt");
    QTest::addColumn<bool>("untitledThere"); // the data folder's Untitled.wsw holds a workspace already
    QTest::newRow("last workspace") << 1 << false;
    QTest::newRow("last workspace, Untitled.wsw there") << 1 << true;
    QTest::newRow("fixed workspace") << 2 << false;
    QTest::newRow("fixed workspace, Untitled.wsw there") << 2 << true;
}

void TestStartup::earlierFileNamingNeitherMakesNone()
{
    QFETCH(int, loadOpt);
    QFETCH(bool, untitledThere);
    Program program;
    const QString eightBit = program.path(QStringLiteral("K\u00C3\u00B6ln \u00C3\u00A9.wsw"));
    const QString utf8 = program.path(QStringLiteral("K\u00F6ln \u00E9.wsw"));
    const QString untitled = program.path(QStringLiteral("data/Untitled.wsw"));
    const std::optional<QByteArray> written = windows1252(eightBit);
    QVERIFY(written);
    if (untitledThere) {
        QVERIFY(QDir().mkpath(program.path(QStringLiteral("data"))));
        QVERIFY(!program
                     .writeWorkspace(QStringLiteral("data/Untitled.wsw"), mainRectRecord()
                                                                              + frameRecord("[NEWHOST]127.0.0.1:7")
                                                                              + frameRecord("[HOST.CONNECTED]0"))
                     .isEmpty());
    }
    const QString key = loadOpt == 1 ? QStringLiteral("LoadLASTFILE") : QStringLiteral("LoadCONSTFILE");
    const QByteArray before = "[KELVOGUI]\r\nLoadOPT=" + QByteArray::number(loadOpt) + "\r\n" + key.toLatin1() + "="
                              + *written + "\r\n";
    const QString settings = program.path(QStringLiteral("Settings.ini"));
    {
        QFile f(settings);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    const QStringList told{QStringLiteral("No workspace was opened at start: %1 in %2 names \"%3\" read as UTF-8 and "
                                          "\"%4\" read as 8-bit text, and neither exists")
                               .arg(key, settings, utf8, eightBit)};

    const Result result = program.run();
    QVERIFY(result.reported);
    QCOMPARE(result.report.value(QStringLiteral("WorkspaceFile")).toString(), untitled);
    QCOMPARE(result.report.value(QStringLiteral("Units")).toArray().contains(QStringLiteral("127.0.0.1:7")),
             untitledThere);
    QCOMPARE(program.errorMessages(), told);

    QFile::remove(program.path(QStringLiteral("ErrorLog.txt")));
    QCOMPARE(runUntilTold(program), told);
    QVERIFY(!QFileInfo::exists(utf8));
    QVERIFY(!QFileInfo::exists(eightBit));
    QVERIFY(QFileInfo(untitled).size() > 0);
    QCOMPARE(fileBytes(untitled).contains("127.0.0.1:7"), untitledThere);
    // The line that names neither is kept; the last workspace is recorded where it is another line.
    QCOMPARE(fileBytes(settings),
             loadOpt == 1 ? before : before + "LoadLASTFILE=" + QFile::encodeName(untitled) + "\r\n");

    QFile::remove(program.path(QStringLiteral("ErrorLog.txt")));
    const Result again = program.run();
    QVERIFY(again.reported);
    QCOMPARE(again.report.value(QStringLiteral("WorkspaceFile")).toString(), untitled);
    QCOMPARE(again.report.value(QStringLiteral("Units")).toArray().contains(QStringLiteral("127.0.0.1:7")),
             untitledThere);
    QCOMPARE(program.errorMessages(), told);
    QVERIFY(!QFileInfo::exists(utf8));
}

void TestStartup::firstRun()
{
    Program program;
    QVERIFY(!QDir(program.path(QStringLiteral("data"))).exists());
    const Result result = program.run();
    QVERIFY(result.reported);
    QVERIFY(QDir(program.path(QStringLiteral("data"))).exists());
    // The placeholder unit, and the e-mail defaults without any workspace.
    QCOMPARE(result.report.value(QStringLiteral("Units")).toArray(), QJsonArray{QString()});
    QCOMPARE(result.report.value(QStringLiteral("SMTPPort")).toInt(), 25);
    QCOMPARE(result.report.value(QStringLiteral("Windows")).toArray(), QJsonArray{QStringLiteral("frmMain")});
    QCOMPARE(program.errorLines(), QStringList());

    // An existing data folder is left as it is.
    QVERIFY(QFile(program.path(QStringLiteral("data/keep.txt"))).open(QIODevice::WriteOnly));
    QVERIFY(program.run().reported);
    QVERIFY(QFile::exists(program.path(QStringLiteral("data/keep.txt"))));
}

void TestStartup::secondInstanceRefused()
{
    Program program;
    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const qint64 firstPid = first.processId();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program.path(QStringLiteral("Tessaro.lock"))), kReadyMs);

    const Result second = program.run();
    QCOMPARE(second.exitCode, 0);
    QVERIFY(!second.reported); // it ended before showing any window
    QList<QJsonObject> notices;
    for (const QJsonObject& e : program.journal()) {
        if (e.value(QStringLiteral("kind")).toString() == QLatin1String("msgbox"))
            notices.append(e);
    }
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices[0].value(QStringLiteral("text")).toString(),
             QStringLiteral("Another instance of Silence Vardeck Quorrel is already running."));
    QCOMPARE(notices[0].value(QStringLiteral("caption")).toString(), QStringLiteral("Silence Vardeck Quorrel"));
    QCOMPARE(first.state(), QProcess::Running);

    // A lock left behind by an instance that died does not keep the program from starting.
    first.kill();
    QVERIFY(first.waitForFinished());
    QVERIFY(program.run().reported);
    // The refused start said in the error log which lock it found held.
    QCOMPARE(program.errorMessages(), QStringList{refusal(HeldLock::Name, program.homePath(), byOwn(firstPid))});
}

void TestStartup::workspaceArgument_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("quoted path") << QStringList{QStringLiteral("\"%1\"")} << true;
    QTest::newRow("path with quotes inside") << QStringList{QStringLiteral("\"%1")} << true;
    QTest::newRow("path split at its blank") << QStringList{QStringLiteral("%1 split")} << true;
    QTest::newRow("two quoted paths") << QStringList{QStringLiteral("\"%1\""), QStringLiteral("\"%1\"")} << false;
    QTest::newRow("missing file") << QStringList{QStringLiteral("\"%1.missing\"")} << false;
    QTest::newRow("switch in capitals") << QStringList{QStringLiteral("-UNINSTALL")} << false;
}

void TestStartup::workspaceArgument()
{
    QFETCH(QStringList, args);
    QFETCH(bool, loaded);
    Program program;
    const QString workspace = program.writeWorkspace(QStringLiteral("my site.wsw"),
                                                     mainRectRecord() + frameRecord("[NEWHOST]unit:80")
                                                         + frameRecord("[HOST.CONNECTED]0"));
    QVERIFY(!workspace.isEmpty());

    // "%1" stands for the workspace path; "%1 split" passes it as two arguments split at its blank.
    QStringList expanded;
    for (QString a : args) {
        const bool split = a.endsWith(QLatin1String(" split"));
        a.remove(QStringLiteral(" split")).replace(QStringLiteral("%1"), workspace);
        expanded += split ? a.split(QLatin1Char(' ')) : QStringList{a};
    }
    const Result result = program.run(expanded);
    QVERIFY(result.reported);
    const QJsonArray units = result.report.value(QStringLiteral("Units")).toArray();
    if (loaded) {
        QCOMPARE(result.report.value(QStringLiteral("WorkspaceFile")).toString(), workspace);
        QCOMPARE(units, QJsonArray{QStringLiteral("unit:80")});
        QCOMPARE(result.report.value(QStringLiteral("Caption")).toString(),
                 QStringLiteral("Silence Vardeck Quorrel v1.3.35 [my site.wsw]"));
    } else {
        QVERIFY(result.report.value(QStringLiteral("WorkspaceFile")).toString() != workspace);
        QCOMPARE(units, QJsonArray{QString()});
    }
}

void TestStartup::uninstallSwitch_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("uninstall");
    QTest::newRow("switch") << QStringList{QStringLiteral("-uninstall")} << true;
    QTest::newRow("switch with blanks") << QStringList{QStringLiteral(" -uninstall ")} << true;
    QTest::newRow("capitals") << QStringList{QStringLiteral("-UNINSTALL")} << false;
}

void TestStartup::uninstallSwitch()
{
    QFETCH(QStringList, args);
    QFETCH(bool, uninstall);
    Program program;
    // (Beside a running instance the switch is refused: instanceLockTakenBeforeUninstall.)
    const Result result = program.run(args);
    QVERIFY(result.reported);
    QCOMPARE(result.report.value(QStringLiteral("Windows")).toArray(),
             QJsonArray{uninstall ? QStringLiteral("frmUninstallOpt") : QStringLiteral("frmMain")});
    if (uninstall)
        QCOMPARE(result.report.value(QStringLiteral("Units")).toArray(), QJsonArray());
    QCOMPARE(program.journal().size(), 0);
}

void TestStartup::testSwitchRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");   // "%1" stands for a scratch folder outside the program folder
    QTest::addColumn<QString>("refusal"); // what standard error says, before the value
    const QString uninstall = QStringLiteral("TESSARO_UNINSTALL_BOXES");
    const QString boxes = QStringLiteral("TESSARO_UNINSTALL_BOXES must be four digits, each 0 or 1, not ");
    const QString options = QStringLiteral("TESSARO_OPEN_OPTIONS");
    const QString target = QStringLiteral("TESSARO_OPEN_OPTIONS must name a file that can be written, not ");
    const QStringList uninstallArgs{QStringLiteral("-uninstall")};
    QTest::newRow("uninstall boxes: three digits") << uninstallArgs << uninstall << QStringLiteral("111") << boxes;
    QTest::newRow("uninstall boxes: a 2") << uninstallArgs << uninstall << QStringLiteral("1201") << boxes;
    QTest::newRow("options window's file: in a missing folder")
        << QStringList() << options << QStringLiteral("%1/missing/shown") << target;
    QTest::newRow("options window's file: a folder in its place")
        << QStringList() << options << QStringLiteral("%1/folder") << target;
    QTest::newRow("options window's file: a link into a missing folder")
        << QStringList() << options << QStringLiteral("%1/link") << target;
}

// A test switch that cannot do what it is asked says so on standard error and ends the program with
// status 2 at once, before the window it drives is touched: nothing is deleted or saved, and a test
// waiting for the switch's file is not left waiting for one that never comes.
void TestStartup::testSwitchRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    Program program;
    const QString scratch = program.config.path();
    value.replace(QLatin1String("%1"), scratch);
    QVERIFY(QDir().mkpath(scratch + QStringLiteral("/folder")));
    QVERIFY(QFile::link(scratch + QStringLiteral("/missing/shown"), scratch + QStringLiteral("/link")));
    program.writeSettings("ScanInterval=1000\r\n");
    const QByteArray settings = fileBytes(program.path(QStringLiteral("Settings.ini")));
    QVERIFY(QDir().mkpath(program.path(QStringLiteral("data"))));
    QVERIFY(!program.writeWorkspace(QStringLiteral("data/site.wsw"), mainRectRecord()).isEmpty());
    const QByteArray workspace = fileBytes(program.path(QStringLiteral("data/site.wsw")));

    program.extra.insert(variable, value);
    QProcess tessaro;
    program.start(tessaro, args, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    if (!tessaro.waitForFinished(kReadyMs)) {
        killAndWait(tessaro);
        QFAIL("the program did not end");
    }
    const QString said = QString::fromLocal8Bit(tessaro.readAllStandardError());
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tessaro.exitCode(), 2);
    QVERIFY2(said.contains(refusal + QLatin1Char('"') + value + QLatin1String("\"\n")), qPrintable(said));
    QCOMPARE(program.journal().size(), 0);
    QCOMPARE(fileBytes(program.path(QStringLiteral("Settings.ini"))), settings);
    QCOMPARE(
        QDir(program.path(QStringLiteral("data"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("site.wsw")});
    QCOMPARE(fileBytes(program.path(QStringLiteral("data/site.wsw"))), workspace);
    QVERIFY(!QFileInfo::exists(scratch + QStringLiteral("/missing")));
    QVERIFY(QFileInfo(scratch + QStringLiteral("/folder")).isDir());
}

void TestStartup::workspaceUnitsPolledAsSaved()
{
    FakeUnit connected;
    FakeUnit disconnected;
    QVERIFY(connected.start(QStringLiteral("127.0.0.2")));
    QVERIFY(disconnected.start(QStringLiteral("127.0.0.3")));
    connected.setPassword(FakeUnit::Admin, QStringLiteral("secret"));

    Program program;
    program.writeSettings("ScanInterval=200\r\n");
    // A workspace as another installation wrote it: the password in the plain Base64 form.
    const QString workspace = program.writeWorkspace(
        QStringLiteral("site.wsw"), mainRectRecord() + frameRecord(QByteArray("[NEWHOST]") + connected.key().toLatin1())
                                        + frameRecord("[HOST.ACCPW]c2VjcmV0") + frameRecord("[HOST.CONNECTED]1")
                                        + frameRecord(QByteArray("[NEWHOST]") + disconnected.key().toLatin1())
                                        + frameRecord("[HOST.ACCPW]c2VjcmV0"));
    QVERIFY(!workspace.isEmpty());

    QProcess tessaro;
    program.start(tessaro, {workspace}, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(connected.requests().size() >= 2, kReadyMs);
    const FakeUnitRequest login = connected.requests().first();
    QCOMPARE(login.page, QStringLiteral("get.spi"));
    QCOMPARE(login.queryWithoutPassword(), QStringLiteral("pwstat_sp=p"));
    QCOMPARE(login.param(QStringLiteral("pw_sp")), QStringLiteral("secret"));
    QCOMPARE(connected.requests().at(1).page, QStringLiteral("logindata.htm"));
    // Three more polls of the connected unit: the poll loop passed the other one each time.
    const qsizetype polled = connected.requests().size();
    QTRY_VERIFY_WITH_TIMEOUT(connected.requests().size() >= polled + 3, kReadyMs);
    QCOMPARE(disconnected.requests().size(), 0);

    // The normal close saves the workspace, the passwords now in the protected form.
    tessaro.terminate();
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QFile saved(workspace);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QVERIFY(bytes.contains(QByteArray(QByteArray("[NEWHOST]") + connected.key().toLatin1())));
    QVERIFY(bytes.contains("[HOST.ACCPW]"));
    QVERIFY(!bytes.contains("c2VjcmV0"));
    QVERIFY(!bytes.contains("secret"));
}

// The request server killed while a request is out: the failure reaches the error log, and polling
// goes on through a new request server.
void TestStartup::corvaneKilledLoggedAndReplaced()
{
    FakeUnit unit;
    QVERIFY(startUnit(unit, QStringLiteral("127.0.0.4")));

    Program program;
    program.writeSettings("ScanInterval=200\r\n");
    const QString workspace = program.writeWorkspace(
        QStringLiteral("site.wsw"), mainRectRecord() + frameRecord(QByteArray("[NEWHOST]") + unit.key().toLatin1())
                                        + frameRecord("[HOST.ACCPW]c2VjcmV0") + frameRecord("[HOST.CONNECTED]1"));
    QVERIFY(!workspace.isEmpty());

    QProcess tessaro;
    program.start(tessaro, {workspace}, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(unit.requests().size() >= 3, kReadyMs);
    unit.addFailure(FakeUnit::Failure::Stall);
    QTRY_VERIFY_WITH_TIMEOUT(unit.inFlight() > 0, kReadyMs);

    auto children = [&tessaro] {
        QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(tessaro.processId()));
        return f.open(QIODevice::ReadOnly)
                   ? QString::fromLatin1(f.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts)
                   : QStringList();
    };
    const QStringList before = children();
    QCOMPARE(before.size(), 1);
    QVERIFY(QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-9"), before.first()}) == 0);

    QTRY_VERIFY_WITH_TIMEOUT(
        program.errorLines()
            .join(QLatin1Char('\n'))
            .contains(QStringLiteral("The request server crashed; 1 request(s) in progress ended")),
        10000);
    unit.clearFailures();
    const int seen = int(unit.requests().size());
    QTRY_VERIFY_WITH_TIMEOUT(unit.requests().size() >= seen + 3, kReadyMs);
    const QStringList after = children();
    QCOMPARE(after.size(), 1);
    QVERIFY(after.first() != before.first());

    tessaro.terminate();
    QVERIFY(tessaro.waitForFinished(kReadyMs));
}

namespace {

// The rows of the test of files that are no workspace, of those given as `wanted`.
void notAWorkspaceRows(GivenAs wanted)
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<GivenAs>("givenAs");
    const auto row = [wanted](const QString& name, const QByteArray& bytes, GivenAs givenAs) {
        if (givenAs == wanted)
            QTest::newRow(qPrintable(name)) << bytes << givenAs;
    };
    const QByteArray text = "Shopping list\r\nmilk\r\n[bread]\r\n";
    QByteArray random(200 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : random)
        c = char(generator.bounded(256));
    row(QStringLiteral("text file on the command line"), text, GivenAs::CommandLine);
    row(QStringLiteral("random file on the command line"), random, GivenAs::CommandLine);
    row(QStringLiteral("text file as the last workspace"), text, GivenAs::LastWorkspace);
    row(QStringLiteral("random file as the last workspace"), random, GivenAs::LastWorkspace);
    const QByteArray notes =
        "Studio notes\r\n[NEWHOST]studio-a:80\r\n[HOST.CONNECTED]1\r\nCall the engineer first.\r\n";
    row(QStringLiteral("notes naming a record tag on the command line"), notes, GivenAs::CommandLine);
    row(QStringLiteral("notes naming a record tag as the last workspace"), notes, GivenAs::LastWorkspace);
    // Notes whose first line puts a tag after a Markdown mark, long enough that the mark and its
    // blank, read as a record length, frame a whole record that begins with that tag.
    const QList<QByteArray> firstLines = {
        "# [NEWHOST] studio-a:80", "- [NEWHOST]studio-b:80", "* [MainRect] is where the main window stands",
        "> [HOST.CONNECTED]1 means the unit was connected", "# [SMTP.AdditionalMsg] what the alarm mail says"};
    // Each file once exactly one such record long and once 40 KB; each size given both ways.
    for (int i = 0; i < firstLines.size(); ++i) {
        const QByteArray& line = firstLines[i];
        const QByteArray oneRecord = notesFile(line, firstRecordEnd(line));
        const bool lastFirst = i % 2;
        row(QString::asprintf("\"%s\", %d bytes, %s", line.constData(), int(oneRecord.size()),
                              lastFirst ? "as the last workspace" : "on the command line"),
            oneRecord, (lastFirst ? GivenAs::LastWorkspace : GivenAs::CommandLine));
        row(QString::asprintf("\"%s\", 40 KB, %s", line.constData(),
                              lastFirst ? "on the command line" : "as the last workspace"),
            notesFile(line, 40 * 1024), (lastFirst ? GivenAs::CommandLine : GivenAs::LastWorkspace));
    }
    // Exactly one record long: a paragraph after a tag of one-line text, Base64 lines under a
    // password tag; after a heading mark (8 KB) and after two tabs (2 KB).
    const QByteArray server = "# [SMTP.SMTPServer]";
    row(QStringLiteral("one paragraph after \"# [SMTP.SMTPServer]\", on the command line"),
        paragraphFile(server, firstRecordEnd(server)), GivenAs::CommandLine);
    const QByteArray logFile = "\t\t[HOST.LOGFILE]";
    row(QStringLiteral("one paragraph after two tabs and [HOST.LOGFILE], as the last workspace"),
        paragraphFile(logFile, firstRecordEnd(logFile)), GivenAs::LastWorkspace);
    const QByteArray unitPassword = "\t\t[HOST.ACCPW]";
    row(QStringLiteral("Base64 lines under two tabs and [HOST.ACCPW], on the command line"),
        base64LinesFile(unitPassword, firstRecordEnd(unitPassword)), GivenAs::CommandLine);
    const QByteArray mailPassword = "# [SMTP.AuthPW]";
    row(QStringLiteral("Base64 lines under \"# [SMTP.AuthPW]\", as the last workspace"),
        base64LinesFile(mailPassword, firstRecordEnd(mailPassword)), GivenAs::LastWorkspace);

    // Pages whose next tag line begins exactly where the record read from their first two
    // characters ends: Markdown notes on the alarm mails (tag line at byte 8,230), cut anywhere or
    // framed to end on a record's end (43,456 bytes), and a settings page whose first line is blank
    // (tag line at byte 2,576), framed (5,152 bytes) or cut. Each is given every way.
    const QList<std::pair<const char*, QByteArray>> pages = {
        {"alarm mail notes, 20,000 bytes", alarmMailNotes(false)},
        {"alarm mail notes, framed, 43,456 bytes", alarmMailNotes(true)},
        {"settings page with a blank first line, framed, 5,152 bytes", iniStylePage(5152)},
        {"settings page with a blank first line, 6,000 bytes", iniStylePage(6000)},
        {"settings page with a blank first line, 2,893 bytes", iniStylePage(2893)}};
    for (const auto& [name, page] : pages) {
        row(QString::asprintf("%s, on the command line", name), page, GivenAs::CommandLine);
        row(QString::asprintf("%s, as the last workspace", name), page, GivenAs::LastWorkspace);
        row(QString::asprintf("%s, as Untitled.wsw", name), page, GivenAs::Untitled);
    }
    // A file of records that does not begin with the rectangle, as every workspace does: hand-made,
    // or a workspace whose beginning was lost.
    const QByteArray unitFirst = frameRecord("[NEWHOST]unit:80") + frameRecord("[HOST.CONNECTED]0")
                                 + frameRecord("[SMTP.AdditionalMsg]");
    row(QStringLiteral("records beginning with a unit, on the command line"), unitFirst, GivenAs::CommandLine);
    row(QStringLiteral("records beginning with a unit, as Untitled.wsw"), unitFirst, GivenAs::Untitled);
}

} // namespace

void TestStartup::notAWorkspaceOnCommandLineRefusedAndKept_data()
{
    notAWorkspaceRows(GivenAs::CommandLine);
}

void TestStartup::notAWorkspaceOnCommandLineRefusedAndKept()
{
    checkNotAWorkspaceRefusedAndKept();
}

void TestStartup::notAWorkspaceAsLastWorkspaceRefusedAndKept_data()
{
    notAWorkspaceRows(GivenAs::LastWorkspace);
}

void TestStartup::notAWorkspaceAsLastWorkspaceRefusedAndKept()
{
    checkNotAWorkspaceRefusedAndKept();
}

void TestStartup::notAWorkspaceAsUntitledRefusedAndKept_data()
{
    notAWorkspaceRows(GivenAs::Untitled);
}

void TestStartup::notAWorkspaceAsUntitledRefusedAndKept()
{
    checkNotAWorkspaceRefusedAndKept();
}

// A file that is not a workspace is refused with a message and is never the file saved at exit.
void TestStartup::checkNotAWorkspaceRefusedAndKept()
{
    QFETCH(QByteArray, bytes);
    QFETCH(GivenAs, givenAs);
    Program program;
    const bool untitled = givenAs == GivenAs::Untitled;
    if (untitled)
        QVERIFY(QDir().mkpath(program.path(QStringLiteral("data"))));
    const QString file = program.writeWorkspace(
        untitled ? QStringLiteral("data/Untitled.wsw") : QStringLiteral("notes.wsw"), bytes);
    QVERIFY(!file.isEmpty());
    if (givenAs == GivenAs::LastWorkspace)
        program.writeSettings("LoadOPT=1\r\nLoadLASTFILE=" + file.toLocal8Bit() + "\r\n");

    QProcess tessaro;
    program.start(tessaro, givenAs == GivenAs::CommandLine ? QStringList{file} : QStringList(), false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    const QList<QJsonObject> boxes = program.journal();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(QStringLiteral("kind")).toString(), QStringLiteral("msgbox"));
    QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(),
             QStringLiteral("\"%1\" is not a workspace file.  It was not loaded.").arg(file));

    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(fileBytes(file), bytes);
    QVERIFY(!QFile::exists(file + QStringLiteral(".bak")));
    // The empty workspace went to a file of its own.
    const QString saved = program.path(untitled ? QStringLiteral("data/Untitled (1).wsw")
                                                : QStringLiteral("data/Untitled.wsw"));
    const QString settings = QString::fromLocal8Bit(fileBytes(program.path(QStringLiteral("Settings.ini"))));
    QVERIFY2(settings.contains(QStringLiteral("LoadLASTFILE=") + saved), qPrintable(settings));
    // No unit came from the file.
    const QByteArray written = fileBytes(saved);
    QVERIFY(written.mid(2).startsWith("[MainRect]"));
    QVERIFY(!written.contains("[NEWHOST]"));
    QVERIFY(!written.contains("what our alarm mails say"));
    QVERIFY(program.errorLines().join(QLatin1Char('\n')).contains(QStringLiteral("is not a workspace file")));
}

// A workspace cut short loads what it holds; its original bytes stay beside it after the save.
void TestStartup::damagedWorkspaceKeepsOriginal()
{
    Program program;
    const QByteArray bytes = mainRectRecord() + frameRecord("[NEWHOST]unit:80") + frameRecord("[HOST.LOGINT]5")
                             + frameRecord("[HOST.CONNECTED]0") + frameRecord("[HOST.LOGFILE]/var/log/x.html").left(9);
    const QString workspace = program.writeWorkspace(QStringLiteral("site.wsw"), bytes);
    QVERIFY(!workspace.isEmpty());

    QProcess tessaro;
    program.start(tessaro, {workspace}, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        program.errorLines()
            .join(QLatin1Char('\n'))
            .contains(QStringLiteral("Workspace %1 ends in a record cut short; its original is kept as %1.bak")
                          .arg(workspace)),
        10000);
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(fileBytes(workspace + QStringLiteral(".bak")), bytes);
    const QByteArray saved = fileBytes(workspace);
    QVERIFY(saved != bytes);
    QVERIFY(saved.contains("[NEWHOST]unit:80"));
    QVERIFY(saved.contains(frameRecord("[HOST.LOGINT]5")));
}

// A record marked as UTF-8 whose bytes are not UTF-8: the workspace is damaged. It is told, and
// its bytes are kept beside it before the exit saves it.
void TestStartup::damagedWorkspaceRecordNotUtf8KeepsOriginal()
{
    Program program;
    const QByteArray bytes = mainRectRecord() + frameRecord("[NEWHOST]unit:80")
                             + frameRecord("\xEF\xBB\xBF[HOST.LOGFILE]/var/log/Z\xE4hler.html")
                             + frameRecord("[HOST.LOGINT]5") + frameRecord("[HOST.CONNECTED]0");
    const QString workspace = program.writeWorkspace(QStringLiteral("site.wsw"), bytes);
    QVERIFY(!workspace.isEmpty());

    QProcess tessaro;
    program.start(tessaro, {workspace}, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    const QString kept =
        QStringLiteral("Workspace %1 holds records marked as UTF-8 whose bytes are not UTF-8; its original is kept as "
                       "%1.bak")
            .arg(workspace);
    QTRY_VERIFY_WITH_TIMEOUT(program.errorMessages().contains(kept), 10000);
    QVERIFY(program.errorMessages().contains(
        QStringLiteral("Workspace %1: record [HOST.LOGFILE] is marked as UTF-8 but its bytes are not UTF-8; what "
                       "cannot be read was taken as U+FFFD")
            .arg(workspace)));
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(fileBytes(workspace + QStringLiteral(".bak")), bytes);
    const QByteArray saved = fileBytes(workspace);
    QVERIFY(saved != bytes);
    QVERIFY(saved.contains("[NEWHOST]unit:80"));
    QVERIFY(saved.contains(frameRecord("[HOST.LOGINT]5")));
}

void TestStartup::sigtermWithUnsavableWorkspaceEnds_data()
{
    QTest::addColumn<bool>("fileExists");
    // The units then go to a free name beside it in the data folder.
    QTest::newRow("a folder where the workspace file goes") << false;
    // An existing workspace is never replaced by another file: the save fails.
    QTest::newRow("a workspace that cannot be replaced") << true;
}

// At a termination signal nobody can answer a box: a save that fails goes to the error log and
// the program still ends. Run without the test journal, so a box would really be shown and wait.
void TestStartup::sigtermWithUnsavableWorkspaceEnds()
{
    QFETCH(bool, fileExists);
    Program program;
    // The superuser may write into any folder, so a read-only folder would not stop the save: a
    // folder standing where the workspace file goes makes it fail for every user, and so does a
    // name that leaves no room for the save's temporary file beside it.
    QString workspace = program.path(QStringLiteral("data/Untitled.wsw"));
    QByteArray records;
    QStringList args;
    if (fileExists) {
        records = frameRecord("[MainRect]0\x03"
                              "0\x03"
                              "9000\x03"
                              "4000")
                  + frameRecord("[NEWHOST]unit:80");
        workspace = program.writeWorkspace(QString(251, QLatin1Char('w')), records);
        QVERIFY(!workspace.isEmpty());
        args << workspace;
    } else {
        QVERIFY(QDir().mkpath(workspace));
    }

    QProcess tessaro;
    QProcessEnvironment env = program.environment(false);
    env.remove(QStringLiteral("TESSARO_TEST_JOURNAL"));
    env.remove(QStringLiteral("TESSARO_JOURNAL_FILE"));
    tessaro.setProcessEnvironment(env);
    tessaro.start(qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro"), args);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);

    QElapsedTimer elapsed;
    elapsed.start();
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    qInfo("ended %lld ms after SIGTERM (the shutdown waits 2000 ms)", elapsed.elapsed());
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tessaro.exitCode(), 0);
    const QString log = program.errorLines().join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QStringLiteral("Workspace not saved to %1: ").arg(workspace)), qPrintable(log));
    if (fileExists) {
        QCOMPARE(fileBytes(workspace), records);
        QVERIFY(!log.contains(QStringLiteral(" instead; that file is now the workspace")));
    } else {
        QVERIFY(QFileInfo(workspace).isDir());
        QVERIFY(QFileInfo(program.path(QStringLiteral("data/Untitled (1).wsw"))).isFile());
    }
}

void TestStartup::relativeWorkspaceSettingInDataFolder_data()
{
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("last workspace") << QByteArray("1") << QByteArray("LoadLASTFILE");
    QTest::newRow("fixed workspace") << QByteArray("2") << QByteArray("LoadCONSTFILE");
}

// A workspace setting without a folder names a file in the data folder, never one in the folder the
// program was started from: it is loaded from there, and saved there at exit.
void TestStartup::relativeWorkspaceSettingInDataFolder()
{
    QFETCH(QByteArray, option);
    QFETCH(QByteArray, key);
    Program program;
    QTemporaryDir startFolder;
    QVERIFY(QDir().mkpath(program.path(QStringLiteral("data"))));
    const QByteArray records = mainRectRecord() + frameRecord("[NEWHOST]unit:80") + frameRecord("[HOST.CONNECTED]0");
    QVERIFY(!program.writeWorkspace(QStringLiteral("data/site.wsw"), records).isEmpty());

    // An existing workspace is loaded from the data folder.
    program.writeSettings("LoadOPT=" + option + "\r\n" + key + "=site.wsw\r\n");
    {
        QFile::remove(program.reportPath());
        QProcess tessaro;
        tessaro.setWorkingDirectory(startFolder.path());
        program.start(tessaro, {}, true);
        QVERIFY(tessaro.waitForFinished(60000));
        const QJsonObject report = QJsonDocument::fromJson(fileBytes(program.reportPath())).object();
        QCOMPARE(report.value(QStringLiteral("WorkspaceFile")).toString(),
                 program.path(QStringLiteral("data/site.wsw")));
        QCOMPARE(report.value(QStringLiteral("Units")).toArray(), QJsonArray{QStringLiteral("unit:80")});
    }

    // A missing one (a name that looks like a number, too) is begun in the data folder at exit.
    program.writeSettings("LoadOPT=" + option + "\r\n" + key + "=1e-400\r\n");
    QProcess tessaro;
    tessaro.setWorkingDirectory(startFolder.path());
    program.start(tessaro, {}, false);
    QVERIFY(tessaro.waitForStarted(60000));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), 60000);
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(60000));
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    const QString saved = program.path(QStringLiteral("data/1e-400"));
    QVERIFY(QFileInfo(saved).size() > 0);
    QCOMPARE(QDir(startFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    const QString settings = QString::fromLocal8Bit(fileBytes(program.path(QStringLiteral("Settings.ini"))));
    QVERIFY2(settings.contains(QStringLiteral("LoadLASTFILE=") + saved), qPrintable(settings));
}

// A program folder named by the environment is made with its parents and its data folder, as the
// default one is, and holds the instance lock: a second start on it is refused. What the program
// makes is its user's alone, whatever the umask lets through: the folders 0700, the lock file 0600.
void TestStartup::namedHomeMadeAndLocked()
{
    Program program;
    program.otherHome = program.home.path() + QStringLiteral("/a/new/folder");
    QProcess first;
    const mode_t umask = ::umask(0);
    program.start(first, {}, false);
    ::umask(umask);
    QVERIFY(first.waitForStarted(kReadyMs));
    const qint64 firstPid = first.processId();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program.path(QStringLiteral("Tessaro.lock"))), kReadyMs);
    QVERIFY(QFileInfo(program.path(QStringLiteral("data"))).isDir());
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    for (const QString& folder :
         {program.home.filePath(QStringLiteral("a")), program.home.filePath(QStringLiteral("a/new")),
          program.homePath(), program.path(QStringLiteral("data"))})
        QCOMPARE(QString::number(modeOf(folder), 8), QStringLiteral("700"));
    QCOMPARE(QString::number(modeOf(program.path(QStringLiteral("Tessaro.lock"))), 8), QStringLiteral("600"));

    const Result second = program.run();
    QVERIFY(!second.reported);
    const QList<QJsonObject> boxes = program.journal();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(QStringLiteral("kind")).toString(), QStringLiteral("msgbox"));
    QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(),
             QStringLiteral("Another instance of Silence Vardeck Quorrel is already running."));
    QCOMPARE(first.state(), QProcess::Running);

    // The workspace begun there is saved there at the end.
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()), kReadyMs);
    first.terminate();
    QVERIFY(first.waitForFinished(kReadyMs));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QVERIFY(QFileInfo(program.path(QStringLiteral("data/Untitled.wsw"))).size() > 0);
    const QString settings = QString::fromLocal8Bit(fileBytes(program.path(QStringLiteral("Settings.ini"))));
    QVERIFY2(settings.contains(QStringLiteral("LoadLASTFILE=") + program.path(QStringLiteral("data/Untitled.wsw"))),
             qPrintable(settings));
    QCOMPARE(program.errorMessages(), QStringList{refusal(HeldLock::Name, program.homePath(), byOwn(firstPid))});
}

void TestStartup::homeNameRefused_data()
{
    QTest::addColumn<QByteArray>("name"); // of the program folder, in the test's own folder
    QTest::addColumn<QString>("shown");   // how a refusal shows it; empty where the folder is used
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("uninstall");
    const QString notText = QStringLiteral("is not valid UTF-8 text");
    const QString control = QStringLiteral("holds a line break or another control character");
    QTest::newRow("byte of no UTF-8 character")
        << QByteArray("caf\xe9") << QStringLiteral("caf\\xE9") << notText << false;
    QTest::newRow("byte of no UTF-8 character, uninstall")
        << QByteArray("caf\xe9") << QStringLiteral("caf\\xE9") << notText << true;
    QTest::newRow("UTF-8 character cut short")
        << QByteArray("caf\xc3-\xe2\x82\xac") << QStringLiteral("caf\\xC3-\u20ac") << notText << false;
    QTest::newRow("surrogate in UTF-8 form")
        << QByteArray("a\xed\xa0\x80") << QStringLiteral("a\\xED\\xA0\\x80") << notText << false;
    QTest::newRow("line feed") << QByteArray("a\nb") << QStringLiteral("a\\nb") << control << false;
    QTest::newRow("line feed, uninstall") << QByteArray("a\nb") << QStringLiteral("a\\nb") << control << true;
    QTest::newRow("carriage return") << QByteArray("a\rb") << QStringLiteral("a\\rb") << control << false;
    QTest::newRow("line feed at the end") << QByteArray("home\n") << QStringLiteral("home\\n") << control << false;
    QTest::newRow("tab") << QByteArray("a\tb") << QStringLiteral("a\\tb") << control << false;
    QTest::newRow("escape") << QByteArray("a\x1b") << QStringLiteral("a\\x1B") << control << false;
    QTest::newRow("delete") << QByteArray("a\x7f") << QStringLiteral("a\\x7F") << control << false;
    // U+0085, a line break to some readers, and the error log's escape too.
    QTest::newRow("next line (U+0085)") << QByteArray("a\xc2\x85") << QStringLiteral("a\\xC2\\x85") << control << false;
    QTest::newRow("UTF-8 text") << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << QString() << QString() << false;
}

// A program folder named in a way the program cannot keep is refused before anything is made or
// locked anywhere, an uninstall too: in a box, on standard error, with a status that says so. The
// folder of that name stays as it was, and no folder of another name is made.
void TestStartup::homeNameRefused()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QFETCH(QString, why);
    QFETCH(bool, uninstall);
    Program program;
    const QByteArray scratch = QFile::encodeName(program.home.path());
    program.rawHome = scratch + '/' + name;
    // (Text cannot name it, so it is removed by its bytes.)
    const auto remove = qScopeGuard([&program] { removeTreeAt(AT_FDCWD, program.rawHome); });
    // The folder is there, with the operator's settings and a log.
    const QByteArray settings("[KELVOGUI]\r\nScanInterval=1000\r\n");
    QVERIFY(::mkdir(program.rawHome.constData(), 0777) == 0);
    QVERIFY(::mkdir(QByteArray(program.rawHome + "/data").constData(), 0777) == 0);
    for (const auto& [file, bytes] : {std::pair{QByteArray("/Settings.ini"), settings},
                                      std::pair{QByteArray("/data/unit.txt"), QByteArray("log")}}) {
        const int fd = ::open(QByteArray(program.rawHome + file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              0666);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    }
    if (uninstall)
        program.extra.insert(QStringLiteral("TESSARO_UNINSTALL_BOXES"), QStringLiteral("1111"));

    const Result result = program.run(uninstall ? QStringList{QStringLiteral("-uninstall")} : QStringList());
    if (shown.isEmpty()) {
        // UTF-8 text beyond ASCII is a name like any other.
        QVERIFY(result.reported);
        QCOMPARE(result.report.value(QStringLiteral("PollInterval")).toInt(), 1000);
        QCOMPARE(entryNames(scratch), QList<QByteArray>{name});
        QVERIFY(entryNames(program.rawHome).contains("Tessaro.lock"));
        return;
    }
    const QString text = QStringLiteral("TESSARO_HOME %1: \"%2/%3\". Silence Vardeck Quorrel cannot keep its files "
                                        "in a folder of that name, and uses no other.")
                             .arg(why, program.home.path(), shown);
    QCOMPARE(result.exitCode, 1);
    QVERIFY(!result.reported);
    const QList<QJsonObject> journal = program.journal();
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().value(QStringLiteral("kind")).toString(), QStringLiteral("msgbox"));
    QCOMPARE(journal.first().value(QStringLiteral("caption")).toString(), QStringLiteral("Silence Vardeck Quorrel"));
    QCOMPARE(journal.first().value(QStringLiteral("text")).toString(), text);
    QVERIFY2(result.standardError.contains(text.toUtf8()), result.standardError.constData());
    // Nothing made, nothing locked, nothing deleted.
    QCOMPARE(entryNames(scratch), QList<QByteArray>{name});
    QCOMPARE(entryNames(program.rawHome), (QList<QByteArray>{"Settings.ini", "data"}));
    QCOMPARE(entryNames(program.rawHome + "/data"), QList<QByteArray>{"unit.txt"});
    QFile raw;
    const int fd = ::open(QByteArray(program.rawHome + "/Settings.ini").constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QVERIFY(raw.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(raw.readAll(), settings);
}

// Two folders whose names differ in one byte that is no UTF-8 are two folders: neither start is
// told that the other is running (each is refused for its name instead).
void TestStartup::homeNamesDifferingInOneByteNeverRunning()
{
    Program first;
    Program second;
    const QByteArray scratch = QFile::encodeName(first.home.path());
    first.rawHome = scratch + "/caf\xe8";
    second.rawHome = scratch + "/caf\xe9";
    QProcess running;
    const auto end = qScopeGuard([&running] { killAndWait(running); });
    first.start(running, {}, false);
    QVERIFY(running.waitForStarted(kReadyMs));
    // Until it has ended, or holds a lock wherever it runs.
    const auto settled = [&] {
        if (running.state() == QProcess::NotRunning)
            return true;
        for (const QByteArray& folder : entryNames(scratch)) {
            if (entryNames(scratch + '/' + folder).contains("Tessaro.lock"))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), kReadyMs);

    const Result result = second.run();
    for (const Program* program : {&first, &second}) {
        for (const QJsonObject& box : boxesOf(*program, QStringLiteral("msgbox")))
            QVERIFY2(box.value(QStringLiteral("text")).toString() != kAlreadyRunning,
                     qPrintable(box.value(QStringLiteral("text")).toString()));
    }
    QCOMPARE(result.exitCode, 1);
    QTRY_COMPARE_WITH_TIMEOUT(running.state(), QProcess::NotRunning, kReadyMs);
    QCOMPARE(running.exitCode(), 1);
    QCOMPARE(entryNames(scratch), QList<QByteArray>());
}

void TestStartup::homeAfterLinkParent_data()
{
    QTest::addColumn<AfterLink>("what");
    QTest::newRow("start") << AfterLink::Start;
    QTest::newRow("beside an instance on the folder reached") << AfterLink::BesideInstance;
    QTest::newRow("uninstall deleting all") << AfterLink::UninstallAll;
}

// A ".." after a symbolic link in the program folder's name leads where the system leads: to the
// parent of the link's target. The program runs there, a start beside an instance there is refused,
// an uninstall deletes there, and the folder that the name leads to as text is left alone.
void TestStartup::homeAfterLinkParent()
{
    QFETCH(AfterLink, what);
    Program program;
    const QString scratch = program.home.path();
    QVERIFY(QDir().mkpath(scratch + QStringLiteral("/elsewhere/inner")));
    QVERIFY(QFile::link(scratch + QStringLiteral("/elsewhere/inner"), scratch + QStringLiteral("/lnk")));
    program.otherHome = scratch + QStringLiteral("/lnk/../th");
    const QString reached = QFileInfo(scratch + QStringLiteral("/elsewhere")).canonicalFilePath()
                            + QStringLiteral("/th");
    // The folder the name leads to as text holds files of its own.
    const QString textual = scratch + QStringLiteral("/th");
    QVERIFY(QDir().mkpath(textual + QStringLiteral("/data")));
    QVERIFY(QFile(textual + QStringLiteral("/data/keep.txt")).open(QIODevice::WriteOnly));

    switch (what) {
    case AfterLink::Start: {
        const Result result = program.run();
        QVERIFY(result.reported);
        QVERIFY(QFileInfo(reached + QStringLiteral("/data")).isDir());
        QVERIFY(QFileInfo::exists(reached + QStringLiteral("/Tessaro.lock")));
        break;
    }
    case AfterLink::BesideInstance: {
        Program instance;
        instance.otherHome = reached;
        QProcess running;
        const auto end = qScopeGuard([&running] { killAndWait(running); });
        instance.start(running, {}, false);
        QVERIFY(running.waitForStarted(kReadyMs));
        QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(running.processId()), kReadyMs);
        const Result second = program.run();
        QVERIFY(!second.reported);
        const QList<QJsonObject> boxes = boxesOf(program, QStringLiteral("msgbox"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(), kAlreadyRunning);
        QCOMPARE(running.state(), QProcess::Running);
        // Its error-log line names the folder it reached.
        QCOMPARE(instance.errorMessages(), QStringList{refusal(HeldLock::Name, reached, byOwn(running.processId()))});
        break;
    }
    case AfterLink::UninstallAll: {
        QVERIFY(QDir().mkpath(reached + QStringLiteral("/data")));
        QVERIFY(QFile(reached + QStringLiteral("/data/old.txt")).open(QIODevice::WriteOnly));
        program.extra.insert(QStringLiteral("TESSARO_UNINSTALL_BOXES"), QStringLiteral("1000"));
        QProcess uninstall;
        runUninstall(program, uninstall);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!QFileInfo::exists(reached + QStringLiteral("/data/old.txt")));
        break;
    }
    }
    QCOMPARE(QDir(textual).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("data")});
    QCOMPARE(QDir(textual + QStringLiteral("/data")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("keep.txt")});
}

void TestStartup::homeAfterLinkToNothing_data()
{
    QTest::addColumn<AfterLink>("what");
    QTest::addColumn<QString>("target"); // of the link, in the scratch folder
    QTest::newRow("start, link to a missing folder") << AfterLink::Start << QStringLiteral("gone");
    QTest::newRow("start, link into a missing folder") << AfterLink::Start << QStringLiteral("gone/inner");
    QTest::newRow("start, link to a missing folder in one that is there")
        << AfterLink::Start << QStringLiteral("there/gone");
    QTest::newRow("uninstall deleting all") << AfterLink::UninstallAll << QStringLiteral("gone/inner");
}

// A ".." after a symbolic link to nothing reaches nothing: the folder cannot be made, and is said
// as any other such folder, and no folder is made, neither where the name leads as text nor where
// the link leads.
void TestStartup::homeAfterLinkToNothing()
{
    QFETCH(AfterLink, what);
    QFETCH(QString, target);
    Program program;
    const QString scratch = QFileInfo(program.home.path()).canonicalFilePath();
    QVERIFY(QDir().mkpath(scratch + QStringLiteral("/there")));
    QVERIFY(QFile::link(scratch + QLatin1Char('/') + target, scratch + QStringLiteral("/lnk")));
    program.otherHome = scratch + QStringLiteral("/lnk/../th");
    const auto everything = [&scratch] {
        QStringList found;
        QDirIterator it(scratch, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        found.sort();
        return found;
    };
    const QStringList before = everything();

    if (what == AfterLink::Start) {
        const Result result = program.run();
        QVERIFY(result.reported);
        BrokenHome broken;
        broken.folder = program.otherHome;
        broken.error = ENOENT;
        const QList<QJsonObject> journal = program.journal();
        QCOMPARE(journal.size(), 1);
        QCOMPARE(journal.first().value(QStringLiteral("kind")).toString(), QStringLiteral("notice"));
        QCOMPARE(journal.first().value(QStringLiteral("text")).toString(), broken.notice());
        QCOMPARE(result.report.value(QStringLiteral("Windows")).toArray(), QJsonArray{QStringLiteral("frmMain")});
    } else {
        program.extra.insert(QStringLiteral("TESSARO_UNINSTALL_BOXES"), QStringLiteral("1000"));
        QProcess uninstall;
        runUninstall(program, uninstall);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(everything(), before);
}

void TestStartup::homeNearPathLimit_data()
{
    QTest::addColumn<int>("length"); // of the program folder's path, in bytes
    QTest::addColumn<bool>("usable");
    // The system takes a path of at most 4,095 bytes; the data folder adds 5.
    QTest::newRow("4,080 bytes") << 4080 << true;
    QTest::newRow("4,090 bytes: the data folder's path at the limit") << 4090 << true;
    QTest::newRow("4,091 bytes: the data folder's path past it") << 4091 << false;
}

// Near the system's limit on a path's length, the start's test of the folder says that the
// workspace cannot be saved there exactly when it cannot: where it says nothing, the workspace is
// saved at the end.
void TestStartup::homeNearPathLimit()
{
    QFETCH(int, length);
    QFETCH(bool, usable);
    Program program;
    const QString deep = program.home.path() + QStringLiteral("/deep");
    const auto removeDeep = qScopeGuard([&deep] { removeTreeAt(AT_FDCWD, QFile::encodeName(deep)); });
    program.otherHome = pathOfLength(deep, length);
    QCOMPARE(QFile::encodeName(program.otherHome).size(), length);

    QProcess running;
    const auto end = qScopeGuard([&running] { killAndWait(running); });
    program.start(running, {}, false);
    QVERIFY(running.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(running.processId()), kReadyMs);
    running.terminate();
    QVERIFY(running.waitForFinished(kReadyMs));
    QCOMPARE(running.exitStatus(), QProcess::NormalExit);

    // The workspace, looked for by name in its folder (its whole path is past the limit).
    struct stat st {};
    const int dataFd = ::open(QFile::encodeName(program.otherHome + QStringLiteral("/data")).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool saved = dataFd >= 0 && ::fstatat(dataFd, "Untitled.wsw", &st, 0) == 0 && st.st_size > 0;
    if (dataFd >= 0)
        ::close(dataFd);
    QStringList unusable;
    for (const QJsonObject& notice : boxesOf(program, QStringLiteral("notice"))) {
        const QString text = notice.value(QStringLiteral("text")).toString();
        if (text.contains(QStringLiteral("the workspace cannot be saved there")))
            unusable << text;
    }
    if (usable) {
        QVERIFY2(unusable.isEmpty(), qPrintable(unusable.join(QLatin1Char('\n'))));
        QVERIFY(saved);
    } else {
        QCOMPARE(unusable.size(), 1);
        QVERIFY2(unusable.first().startsWith(QStringLiteral("The folder \"%1/data\" cannot be used (%2): the workspace "
                                                            "cannot be saved there")
                                                 .arg(program.otherHome,
                                                      QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)))),
                 qPrintable(unusable.first()));
        QVERIFY(!saved);
    }
}

void TestStartup::unusableHomeSaid_data()
{
    QTest::addColumn<BadHome>("kind");
    QTest::newRow("full disk") << BadHome::FullDisk;
    QTest::newRow("new folder on a full disk") << BadHome::NewFolderOnFullDisk;
    QTest::newRow("read-only disk") << BadHome::ReadOnlyDisk;
    QTest::newRow("new folder on a read-only disk") << BadHome::NewFolderOnReadOnlyDisk;
    QTest::newRow("file in its place") << BadHome::FileInItsPlace;
    QTest::newRow("file on its path") << BadHome::FileOnItsPath;
    QTest::newRow("file in place of the data folder") << BadHome::FileInPlaceOfData;
}

// A program folder where nothing can be kept: the program starts all the same, and says which
// folder, why, and what that costs, in a box that does not wait and in the event log.
void TestStartup::unusableHomeSaid()
{
    QFETCH(BadHome, kind);
    Program program;
    const std::unique_ptr<BrokenHome> broken = breakHome(kind, program.home.path());
    if (!broken->skip.isEmpty())
        QSKIP(qPrintable(broken->skip));
    program.otherHome = broken->home;

    const Result result = program.run();
    QVERIFY(result.reported);
    const QList<QJsonObject> journal = program.journal();
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().value(QStringLiteral("kind")).toString(), QStringLiteral("notice"));
    QCOMPARE(journal.first().value(QStringLiteral("caption")).toString(), QStringLiteral("Silence Vardeck Quorrel"));
    QCOMPARE(journal.first().value(QStringLiteral("text")).toString(), broken->notice());
    QCOMPARE(journal.first().value(QStringLiteral("answer")).toString(), QString()); // nobody closed it
    const QJsonArray said{QStringLiteral("ERROR"), broken->notice()};
    QVERIFY2(result.report.value(QStringLiteral("EventLog")).toArray().contains(said),
             QJsonDocument(result.report.value(QStringLiteral("EventLog")).toArray()).toJson().constData());
    // Where the error log can be written, it names the folder and the reason too, beside the
    // failed step's line.
    if (kind == BadHome::FileInPlaceOfData) {
        const QStringList lines = program.errorLines();
        QStringList messages;
        for (const QString& line : lines)
            messages << line.section(QLatin1Char(' '), 3);
        QVERIFY2(messages.count(broken->notice()) == 1, qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY2(messages.contains(QStringLiteral(
                     "Error 75 (Path/File access error) in procedure Main of Module modMain on line 60")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
    }
    // The program runs as it would elsewhere.
    QCOMPARE(result.report.value(QStringLiteral("Windows")).toArray(), QJsonArray{QStringLiteral("frmMain")});
    QCOMPARE(result.report.value(QStringLiteral("PollInterval")).toInt(), 200);
}

void TestStartup::unusableHomeKeepsPolling_data()
{
    QTest::addColumn<BadHome>("kind");
    QTest::addColumn<QString>("executable");
    // The test build records the box; the shipped program shows a real one, which nobody closes.
    for (const QString& executable : {QStringLiteral("tessaro-testing"), QStringLiteral("tessaro")}) {
        QTest::addRow("full disk, %s", qPrintable(executable)) << BadHome::FullDisk << executable;
        QTest::addRow("read-only disk, %s", qPrintable(executable)) << BadHome::ReadOnlyDisk << executable;
        QTest::addRow("file in its place, %s", qPrintable(executable)) << BadHome::FileInItsPlace << executable;
    }
}

// A station restarted unattended on a program folder it cannot use polls its units while the box
// that says so is still open, and its units are saved at the end to the workspace it loaded.
void TestStartup::unusableHomeKeepsPolling()
{
    QFETCH(BadHome, kind);
    QFETCH(QString, executable);
    FakeUnit unit;
    QVERIFY(startUnit(unit, QStringLiteral("127.0.0.5")));

    Program program;
    const std::unique_ptr<BrokenHome> broken = breakHome(kind, program.home.path());
    if (!broken->skip.isEmpty())
        QSKIP(qPrintable(broken->skip));
    program.otherHome = broken->home;
    QTemporaryDir site;
    const QString workspace = site.filePath(QStringLiteral("site.wsw"));
    {
        QFile f(workspace);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(mainRectRecord() + frameRecord(QByteArray("[NEWHOST]") + unit.key().toLatin1())
                + frameRecord("[HOST.ACCPW]c2VjcmV0") + frameRecord("[HOST.CONNECTED]1"));
    }

    QProcess tessaro;
    tessaro.setProcessEnvironment(program.environment(false));
    tessaro.start(qEnvironmentVariable("TESSARO_BIN_DIR") + QLatin1Char('/') + executable, {workspace});
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    // Logged in, then polled again and again.
    QTRY_VERIFY_WITH_TIMEOUT(unit.requests().size() >= 2, kReadyMs);
    QCOMPARE(unit.requests().at(1).page, QStringLiteral("logindata.htm"));
    const qsizetype polled = unit.requests().size();
    QTRY_VERIFY_WITH_TIMEOUT(unit.requests().size() >= polled + 3, kReadyMs);
    if (executable == QLatin1String("tessaro-testing")) {
        const QList<QJsonObject> journal = program.journal();
        QCOMPARE(journal.size(), 1);
        QCOMPARE(journal.first().value(QStringLiteral("kind")).toString(), QStringLiteral("notice"));
        QCOMPARE(journal.first().value(QStringLiteral("text")).toString(), broken->notice());
    }
    QCOMPARE(tessaro.state(), QProcess::Running);
    if (!broken->lockLost) {
        // Where the notice does not say so, the lock is held: on the folder itself, and on the lock
        // file where one could be made.
        QCOMPARE(fileLockState(broken->home), FileLock::Held);
        if (kind != BadHome::ReadOnlyDisk)
            QCOMPARE(fileLockState(program.path(QStringLiteral("Tessaro.lock"))), FileLock::Held);
    }

    tessaro.terminate();
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QVERIFY(fileBytes(workspace).contains(QByteArray(QByteArray("[NEWHOST]") + unit.key().toLatin1())));
}

void TestStartup::instanceLockUnheldTakenOver_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("line ends only") << QByteArray("\n\n\n");
    QTest::newRow("no process number") << QByteArray("tessaro\nhost\n");
    QTest::newRow("process number 0") << QByteArray("0\ntessaro\nhost\n");
    QTest::newRow("a running process that holds no lock") << QByteArray::number(QCoreApplication::applicationPid())
                                                                 + "\ntessaro-testing\n"
                                                                 + QSysInfo::machineHostName().toUtf8() + '\n';
    QTest::newRow("not text") << QByteArray("\x00\xff\x01\x7f", 4);
}

// What a lock file says decides nothing: whatever it holds, while no process holds its system lock
// the program takes it over and runs, and the next start is refused as for any running instance.
// The file is the same one (nothing removed or replaced), now naming its holder.
void TestStartup::instanceLockUnheldTakenOver()
{
    QFETCH(QByteArray, contents);
    Program program;
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    {
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(contents), contents.size());
    }
    // Its user's alone, as the program makes it: a file others could open is replaced first.
    QVERIFY(QFile::setPermissions(lock, QFile::ReadOwner | QFile::WriteOwner));
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(lock).constData(), &before), 0);

    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    const QByteArray named = QByteArray::number(first.processId()) + '\n';
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(lock).startsWith(named), kReadyMs);
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(lock).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);

    const Result second = program.run();
    QCOMPARE(second.exitCode, 0);
    QVERIFY(!second.reported);
    const QList<QJsonObject> boxes = program.journal();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(QStringLiteral("kind")).toString(), QStringLiteral("msgbox"));
    QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(), kAlreadyRunning);
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(program.errorMessages(),
             QStringList{refusal(HeldLock::Name, program.homePath(), byOwn(first.processId()))});
}

void TestStartup::instanceLockHeldRefuses_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("names a process long gone") << QByteArray("999999999\ntessaro\nhost\n");
}

// A lock file whose system lock another process holds refuses the start, whatever it says (here
// nothing yet, as while an instance is still writing its name): the notice, the end, and the file
// left as it is.
void TestStartup::instanceLockHeldRefuses()
{
    QFETCH(QByteArray, contents);
    Program program;
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    const QByteArray name = QFile::encodeName(lock);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    const auto closeLock = qScopeGuard([fd] { ::close(fd); });
    QCOMPARE(::write(fd, contents.constData(), size_t(contents.size())), ssize_t(contents.size()));
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    struct stat before {};
    QCOMPARE(::fstat(fd, &before), 0);

    const Result result = program.run();
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!result.reported);
    const QList<QJsonObject> boxes = program.journal();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(QStringLiteral("kind")).toString(), QStringLiteral("msgbox"));
    QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(), kAlreadyRunning);
    struct stat after {};
    QCOMPARE(::stat(name.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(fileBytes(lock), contents);
    QCOMPARE(program.errorMessages(),
             QStringList{refusal(HeldLock::File, program.homePath(), byOwn(QCoreApplication::applicationPid()))});
}

// A start while the first instance is still writing its name into the lock (its writes to the lock
// file held 3 s each, as on a slow disk) is refused, and the first runs on.
void TestStartup::instanceLockBesideSlowWrite()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is not installed (scripts/install-deps.sh installs it)");
    Program program;
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    QProcess first;
    first.setProcessEnvironment(program.environment(false));
    first.start(strace,
                {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                 QStringLiteral("-e"), QStringLiteral("trace=write,pwrite64,writev,pwritev"), QStringLiteral("-e"),
                 QStringLiteral("inject=write,pwrite64,writev,pwritev:delay_enter=3000000"), QStringLiteral("-P"), lock,
                 qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro-testing")});
    QVERIFY(first.waitForStarted(kReadyMs));
    const qint64 tracer = first.processId();
    const auto end = qScopeGuard([&] {
        // The program under the tracer ends; the tracer follows it.
        for (qint64 traced : childrenOf(tracer))
            ::kill(pid_t(traced), SIGKILL);
        if (!first.waitForFinished(kReadyMs))
            killAndWait(first);
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock), kReadyMs);
    // Its name is not in yet: this start comes while it is being written.
    QVERIFY2(fileBytes(lock).isEmpty(), "the first instance's write to its lock was not held");
    const Result second = program.run();
    QCOMPARE(second.exitCode, 0);
    QVERIFY(!second.reported);
    const QList<QJsonObject> boxes = program.journal();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(QStringLiteral("kind")).toString(), QStringLiteral("msgbox"));
    QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(), kAlreadyRunning);
    // The first finishes writing its name and runs on.
    qint64 holder = 0;
    QTRY_VERIFY_WITH_TIMEOUT((holder = lockNames(lock)) > 0, kReadyMs);
    QCOMPARE(childrenOf(tracer), QList<qint64>{holder});
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(processState(holder) != "Z" && !processState(holder).isEmpty());
    QCOMPARE(program.errorMessages(), QStringList{refusal(HeldLock::Name, program.homePath(), byOwn(holder))});
}

// Two starts at the same instant on a lock file left empty by a crash, again and again: each time
// exactly one runs and the other is refused.
void TestStartup::instanceLockRaceFromEmptyLock()
{
    constexpr int kRounds = 20;
    Program program;
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    for (int round = 0; round < kRounds; ++round) {
        {
            QFile f(lock);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        const qsizetype saidBefore = program.errorMessages().size();
        QProcess a;
        QProcess b;
        program.start(a, {}, false);
        program.start(b, {}, false);
        const auto end = qScopeGuard([&] {
            killAndWait(a);
            killAndWait(b);
        });
        QVERIFY(a.waitForStarted(kReadyMs));
        QVERIFY(b.waitForStarted(kReadyMs));
        QTRY_VERIFY2_WITH_TIMEOUT(a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning,
                                  qPrintable(QStringLiteral("round %1: both run").arg(round + 1)), kReadyMs);
        QProcess& refused = a.state() == QProcess::NotRunning ? a : b;
        QProcess& running = &refused == &a ? b : a;
        QCOMPARE(refused.exitStatus(), QProcess::NormalExit);
        QCOMPARE(refused.exitCode(), 0);
        const QList<QJsonObject> boxes = boxesOf(program, QStringLiteral("msgbox"));
        QCOMPARE(boxes.size(), round + 1);
        QCOMPARE(boxes.last().value(QStringLiteral("text")).toString(), kAlreadyRunning);
        QTRY_COMPARE_WITH_TIMEOUT(lockNames(lock), running.processId(), kReadyMs);
        QCOMPARE(running.state(), QProcess::Running);
        // The refused start found the name, or the guard, of the one that runs held. (Where the one
        // that runs came first to the guard, having passed over a name not yet listened on, it says
        // so too.)
        const QString by = byOwn(running.processId());
        const QStringList refusals{refusal(HeldLock::Name, program.homePath(), by),
                                   refusal(HeldLock::Guard, program.homePath(), by, guardIn(program))};
        const QStringList said = program.errorMessages().mid(saidBefore);
        QVERIFY2(std::any_of(said.begin(), said.end(), [&](const QString& line) { return refusals.contains(line); }),
                 qPrintable(said.join(QLatin1Char('\n'))));
    }
    QCOMPARE(boxesOf(program, QStringLiteral("notice")).size(), 0);
}

void TestStartup::instanceLockOfKilledInstanceTakenOver_data()
{
    QTest::addColumn<bool>("corvaneLivesOn");
    QTest::newRow("without a request server") << false;
    QTest::newRow("its request server still running") << true;
}

// An instance killed outright leaves its lock file naming it; the next start takes the lock over
// and runs, also while the request server the killed one started lives on.
void TestStartup::instanceLockOfKilledInstanceTakenOver()
{
    QFETCH(bool, corvaneLivesOn);
    FakeUnit unit;
    QVERIFY(startUnit(unit, QStringLiteral("127.0.0.4")));
    Program program;
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    QStringList args;
    if (corvaneLivesOn) {
        program.writeSettings("ScanInterval=200\r\n");
        const QString workspace = program.writeWorkspace(
            QStringLiteral("site.wsw"), mainRectRecord() + frameRecord(QByteArray("[NEWHOST]") + unit.key().toLatin1())
                                            + frameRecord("[HOST.ACCPW]c2VjcmV0") + frameRecord("[HOST.CONNECTED]1"));
        QVERIFY(!workspace.isEmpty());
        args << workspace;
    }

    QProcess first;
    program.start(first, args, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    qint64 corvane = 0;
    const auto end = qScopeGuard([&] {
        killAndWait(first);
        if (corvane > 0)
            ::kill(pid_t(corvane), SIGKILL);
    });
    QTRY_COMPARE_WITH_TIMEOUT(lockNames(lock), first.processId(), kReadyMs);
    const QByteArray name = instanceName(first.processId());
    QVERIFY(!name.isEmpty());
    if (corvaneLivesOn) {
        QTRY_VERIFY_WITH_TIMEOUT(unit.requests().size() >= 1, kReadyMs);
        const QList<qint64> children = childrenOf(first.processId());
        QCOMPARE(children.size(), 1);
        corvane = children.first();
        // Stopped, it cannot see its input close and end with the program.
        QCOMPARE(::kill(pid_t(corvane), SIGSTOP), 0);
        QTRY_COMPARE_WITH_TIMEOUT(processState(corvane), QByteArray("T"), kReadyMs);
    }
    const qint64 killed = first.processId();
    killAndWait(first);
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    QCOMPARE(lockNames(lock), killed);
    if (corvaneLivesOn)
        QCOMPARE(processState(corvane), QByteArray("T"));
    // The name went with the killed process: the request server it started never held it. Where the
    // kill came while the program was starting its request server, the child holds the program's
    // descriptors for the moment between its fork and its exec, which closes them.
    if (corvaneLivesOn)
        QVERIFY(!nameBound(name));
    else
        QTRY_VERIFY_WITH_TIMEOUT(!nameBound(name), 5000);

    const Result next = program.run();
    QVERIFY(next.reported);
    QCOMPARE(program.journal().size(), 0);
    QCOMPARE(program.errorLines(), QStringList());
    if (corvaneLivesOn)
        QCOMPARE(processState(corvane), QByteArray("T"));
}

void TestStartup::instanceLockUnusableSaid_data()
{
    QTest::addColumn<QString>("standing"); // what stands where the lock file belongs
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("folderLocked"); // the program folder takes the lock (else the operator cannot list it)
    const QString notRegular = QStringLiteral("not a regular file");
    for (const bool folderLocked : {false, true}) {
        const char* where = folderLocked ? "" : ", in a home the operator cannot list";
        QTest::addRow("a folder%s", where)
            << QString() << QString::fromLocal8Bit(std::strerror(EISDIR)) << folderLocked;
        QTest::addRow("a link into a missing folder%s", where)
            << QStringLiteral("missing/Tessaro.lock") << notRegular << folderLocked;
        QTest::addRow("a link to itself%s", where) << QStringLiteral("Tessaro.lock") << notRegular << folderLocked;
    }
}

// A lock file that cannot be used (something else stands there). Where the program folder takes
// the lock, that guards alone: the program runs without a word and a second start is refused. Where
// neither lock can be had, the program runs, saying in a box that does not wait, in the event log
// and in the error log (that line alone) which file, why, and that only a second instance on this
// machine on the same path will be noticed (its folder's name keeps that out).
void TestStartup::instanceLockUnusableSaid()
{
    QFETCH(QString, standing);
    QFETCH(QString, reason);
    QFETCH(bool, folderLocked);
    Program program;
    if (!folderLocked) {
        program.runAs = operatorUser();
        if (!program.runAs)
            QSKIP("starting a program as another user takes the superuser");
        QVERIFY(setOwnerAndMode(program.config.path(), program.runAs->uid, program.runAs->gid, 0700));
        QVERIFY(setOwnerAndMode(program.home.path(), 0, 0, 0733));
    }
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    if (standing.isEmpty())
        QVERIFY(QDir().mkdir(lock));
    else
        QVERIFY(QFile::link(standing, lock));

    if (folderLocked) {
        QProcess first;
        program.start(first, {}, false);
        QVERIFY(first.waitForStarted(kReadyMs));
        const auto end = qScopeGuard([&first] { killAndWait(first); });
        QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()), kReadyMs);
        const qint64 firstPid = first.processId();
        const Result second = program.run();
        QVERIFY(!second.reported);
        first.terminate();
        QVERIFY(first.waitForFinished(kReadyMs));
        checkRefused(program, {refusal(HeldLock::Name, program.homePath(), byOwn(firstPid))});
        return;
    }

    const QString notice = QStringLiteral("The lock file \"%1\" cannot be used (%2): a second instance of Silence "
                                          "Vardeck Quorrel will be noticed only if it is started on this machine on "
                                          "the same path.")
                               .arg(lock, reason);
    const Result result = program.run();
    QVERIFY(result.reported);
    QCOMPARE(result.report.value(QStringLiteral("Windows")).toArray(), QJsonArray{QStringLiteral("frmMain")});
    const QList<QJsonObject> journal = program.journal();
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().value(QStringLiteral("kind")).toString(), QStringLiteral("notice"));
    QCOMPARE(journal.first().value(QStringLiteral("caption")).toString(), QStringLiteral("Silence Vardeck Quorrel"));
    QCOMPARE(journal.first().value(QStringLiteral("text")).toString(), notice);
    const QJsonArray said{QStringLiteral("ERROR"), notice};
    QVERIFY2(result.report.value(QStringLiteral("EventLog")).toArray().contains(said),
             QJsonDocument(result.report.value(QStringLiteral("EventLog")).toArray()).toJson().constData());
    QCOMPARE(program.errorMessages(), QStringList{notice});
}

void TestStartup::instanceLockReadOnlyFileGuards_data()
{
    QTest::addColumn<LockHome>("home");
    QTest::newRow("root's lock file in the operator's home") << LockHome::OperatorsOwn;
    QTest::newRow("group-shared home, lock file not writable for the group") << LockHome::GroupShared;
    QTest::newRow("root's lock file in a home the operator cannot list") << LockHome::NotListable;
}

// A lock file the operator may read but not write still guards: their first start runs with no
// notice, holding the lock through a read-only descriptor, and their second is refused. Where the
// home takes no lock of theirs (they cannot open it), the file alone decides. The file keeps its
// text.
void TestStartup::instanceLockReadOnlyFileGuards()
{
    QFETCH(LockHome, home);
    const group* shared = ::getgrnam("users");
    std::vector<gid_t> groups;
    if (home == LockHome::GroupShared) {
        if (!shared)
            QSKIP("the machine has no group \"users\"");
        groups.push_back(shared->gr_gid);
    }
    Program program;
    program.runAs = operatorUser(groups);
    if (!program.runAs)
        QSKIP("starting a program as another user takes the superuser");
    const Program::User user = *program.runAs;
    QVERIFY(setOwnerAndMode(program.config.path(), user.uid, user.gid, 0700));
    const QString folder = program.home.path();
    gid_t lockGroup = 0;
    switch (home) {
    case LockHome::OperatorsOwn:
        QVERIFY(setOwnerAndMode(folder, user.uid, user.gid, 0755));
        break;
    case LockHome::GroupShared:
        lockGroup = shared->gr_gid;
        QVERIFY(setOwnerAndMode(folder, 0, lockGroup, 02775));
        break;
    case LockHome::NotListable:
        QVERIFY(setOwnerAndMode(folder, 0, 0, 0733));
        break;
    }
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    const QByteArray text("1\ntessaro\nanother start\n");
    {
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(text), text.size());
    }
    QVERIFY(setOwnerAndMode(lock, 0, lockGroup, 0644));

    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()), kReadyMs);
    const qint64 firstPid = first.processId();
    QCOMPARE(fileLockState(lock), FileLock::Held);
    QCOMPARE(fileLockState(folder), home == LockHome::NotListable ? FileLock::Free : FileLock::Held);

    const Result second = program.run();
    QCOMPARE(second.exitCode, 0);
    QVERIFY(!second.reported);
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(kReadyMs));
    // The first said nothing; the second only that the first runs.
    const QList<QJsonObject> boxes = program.journal();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(QStringLiteral("kind")).toString(), QStringLiteral("msgbox"));
    QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(), kAlreadyRunning);
    QCOMPARE(fileBytes(lock), text);
    // The error log has the second's refusal and, for a home the operator cannot list, the loss
    // of the settings at the first's exit: such a folder is one the save of the settings cannot
    // open, and that loss is told.
    QStringList expected{refusal(HeldLock::Name, program.homePath(), byUser(user.uid, firstPid))};
    if (home == LockHome::NotListable)
        expected << QStringLiteral("Settings not saved to %1 at exit: its folder cannot be opened (%2)")
                        .arg(program.path(QStringLiteral("Settings.ini")),
                             QString::fromLocal8Bit(std::strerror(EACCES)));
    QCOMPARE(program.errorMessages(), expected);
}

void TestStartup::instanceLockFileRemovedOrReplaced_data()
{
    QTest::addColumn<LockFileFate>("fate");
    QTest::newRow("removed by hand") << LockFileFate::Removed;
    QTest::newRow("another file moved over it") << LockFileFate::Replaced;
}

// Removing the lock file, or moving another file over it, while an instance runs does not let a
// second one run beside it: the program folder itself stays locked. The file moved there is left as
// it is.
void TestStartup::instanceLockFileRemovedOrReplaced()
{
    QFETCH(LockFileFate, fate);
    Program program;
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    QTRY_COMPARE_WITH_TIMEOUT(lockNames(lock), first.processId(), kReadyMs);

    const QByteArray other("somebody's notes\n");
    if (fate == LockFileFate::Removed) {
        QVERIFY(QFile::remove(lock));
    } else {
        const QString moved = program.path(QStringLiteral("notes.txt"));
        QFile f(moved);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(other), other.size());
        f.close();
        QCOMPARE(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(lock).constData()), 0);
    }

    for (int start = 0; start < 2; ++start) {
        const Result second = program.run();
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(!second.reported, "a second instance ran");
    }
    QCOMPARE(first.state(), QProcess::Running);
    const QList<QJsonObject> boxes = program.journal();
    QCOMPARE(boxes.size(), 2);
    for (const QJsonObject& box : boxes)
        QCOMPARE(box.value(QStringLiteral("text")).toString(), kAlreadyRunning);
    if (fate == LockFileFate::Replaced)
        QCOMPARE(fileBytes(lock), other);
    // Both refused starts found the name held (the same line twice in a row is written once).
    QCOMPARE(program.errorMessages(),
             QStringList{refusal(HeldLock::Name, program.homePath(), byOwn(first.processId()))});
}

void TestStartup::instanceLockNothingWrittenThroughLinks_data()
{
    QTest::addColumn<InPlaceOfLock>("standing");
    QTest::newRow("a symbolic link to the operator's file") << InPlaceOfLock::SymbolicLink;
    QTest::newRow("a relative symbolic link to the operator's file") << InPlaceOfLock::RelativeLink;
    QTest::newRow("a symbolic link to a missing file") << InPlaceOfLock::LinkToMissingFile;
    QTest::newRow("a hard link to the operator's file") << InPlaceOfLock::HardLink;
    QTest::newRow("a named pipe") << InPlaceOfLock::Fifo;
}

// A link in place of the lock file is never written through: the file it names keeps its text byte
// for byte (a missing one is not made), and nothing but a regular file with that one name gets the
// holder's text. The program runs, guarded by the lock on its folder, so it says nothing of the
// lock file, and a second start is refused.
void TestStartup::instanceLockNothingWrittenThroughLinks()
{
    QFETCH(InPlaceOfLock, standing);
    Program program;
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    QTemporaryDir elsewhere;
    const QString notes = elsewhere.filePath(QStringLiteral("notes.txt"));
    const QByteArray text("what our alarm mails say\nand to whom\n");
    if (standing != InPlaceOfLock::LinkToMissingFile) {
        QFile f(notes);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(text), text.size());
    }
    const QByteArray name = QFile::encodeName(lock);
    switch (standing) {
    case InPlaceOfLock::SymbolicLink:
    case InPlaceOfLock::LinkToMissingFile:
        QCOMPARE(::symlink(QFile::encodeName(notes).constData(), name.constData()), 0);
        break;
    case InPlaceOfLock::RelativeLink:
        QCOMPARE(::symlink(QFile::encodeName(QDir(program.homePath()).relativeFilePath(notes)).constData(),
                           name.constData()),
                 0);
        break;
    case InPlaceOfLock::HardLink:
        QCOMPARE(::link(QFile::encodeName(notes).constData(), name.constData()), 0);
        break;
    case InPlaceOfLock::Fifo:
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        break;
    }

    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()), kReadyMs);
    const qint64 firstPid = first.processId();
    QCOMPARE(fileLockState(program.homePath()), FileLock::Held);
    const Result second = program.run();
    QVERIFY(!second.reported);
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(kReadyMs));

    if (standing == InPlaceOfLock::LinkToMissingFile)
        QVERIFY(!QFileInfo::exists(notes));
    else
        QCOMPARE(fileBytes(notes), text);
    QFileInfo standingThere(lock);
    QCOMPARE(standingThere.isSymLink(), standing != InPlaceOfLock::HardLink && standing != InPlaceOfLock::Fifo);
    checkRefused(program, {refusal(HeldLock::Name, program.homePath(), byOwn(firstPid))});
}

void TestStartup::instanceLockTakenBeforeUninstall_data()
{
    QTest::addColumn<bool>("running");     // another instance runs
    QTest::addColumn<QByteArray>("boxes"); // what the uninstall window is told to delete
    QTest::addColumn<QStringList>("gone");
    const QStringList workspaces{QStringLiteral("top.wsw"), QStringLiteral("data/site.wsw")};
    const QStringList logs{QStringLiteral("data/unit.txt"), QStringLiteral("data/unit.rtf")};
    QTest::newRow("another instance runs, all data") << true << QByteArray("1111") << QStringList();
    QTest::newRow("another instance runs, settings, workspaces and logs")
        << true << QByteArray("0111") << QStringList();
    QTest::newRow("alone, all data") << false << QByteArray("1111")
                                     << QStringList{QStringLiteral("data/site.wsw"), QStringLiteral("data/unit.txt"),
                                                    QStringLiteral("data/unit.rtf"), QStringLiteral("data/unit.csv")};
    QTest::newRow("alone, settings, workspaces and logs")
        << false << QByteArray("0111") << QStringList{QStringLiteral("Settings.ini")} + workspaces + logs;
}

// The uninstall takes the instance lock first: while another instance runs, it says that one is
// already running and deletes nothing (the instance would save it all again); alone, it deletes what
// its window is told to.
void TestStartup::instanceLockTakenBeforeUninstall()
{
    QFETCH(bool, running);
    QFETCH(QByteArray, boxes);
    QFETCH(QStringList, gone);
    Program program;
    const QStringList files{QStringLiteral("Settings.ini"),  QStringLiteral("top.wsw"),
                            QStringLiteral("data/site.wsw"), QStringLiteral("data/unit.txt"),
                            QStringLiteral("data/unit.rtf"), QStringLiteral("data/unit.csv")};
    QVERIFY(QDir().mkpath(program.path(QStringLiteral("data"))));
    for (const QString& file : files) {
        QFile f(program.path(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file == QLatin1String("Settings.ini") ? QByteArray("[KELVOGUI]\r\nScanInterval=1000\r\n")
                                                      : file.toUtf8());
    }

    QProcess first;
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    if (running) {
        program.start(first, {}, false);
        QVERIFY(first.waitForStarted(kReadyMs));
        QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()), kReadyMs);
    }
    program.extra.insert(QStringLiteral("TESSARO_UNINSTALL_BOXES"), QString::fromLatin1(boxes));
    QProcess uninstall;
    runUninstall(program, uninstall);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(uninstall.exitStatus(), QProcess::NormalExit);

    const QList<QJsonObject> said = boxesOf(program, QStringLiteral("msgbox"));
    if (running) {
        QCOMPARE(said.size(), 1);
        QCOMPARE(said.first().value(QStringLiteral("text")).toString(), kAlreadyRunning);
        QCOMPARE(first.state(), QProcess::Running);
    } else {
        QCOMPARE(said.size(), 0);
    }
    for (const QString& file : files)
        QVERIFY2(QFileInfo::exists(program.path(file)) != gone.contains(file), qPrintable(file));
    QCOMPARE(program.errorMessages(),
             running ? QStringList{refusal(HeldLock::Name, program.homePath(), byOwn(first.processId()))}
                     : QStringList());
}

// While the uninstall window is open, its program holds the instance lock: a start then is refused,
// so nothing runs beside the deletions.
void TestStartup::instanceLockHeldByUninstallWindow()
{
    Program program;
    QProcess uninstall;
    program.start(uninstall, {QStringLiteral("-uninstall")}, false);
    QVERIFY(uninstall.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&uninstall] { killAndWait(uninstall); });
    QTRY_COMPARE_WITH_TIMEOUT(fileLockState(program.homePath()), FileLock::Held, kReadyMs);
    QCOMPARE(fileLockState(program.path(QStringLiteral("Tessaro.lock"))), FileLock::Held);

    const Result second = program.run();
    QCOMPARE(second.exitCode, 0);
    QVERIFY(!second.reported);
    const QList<QJsonObject> boxes = program.journal();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(), kAlreadyRunning);
    QCOMPARE(uninstall.state(), QProcess::Running);
}

// Where no lock at all can be had (a home the operator cannot list, a link into a missing folder in
// place of the lock file), the uninstall says so in the words of a start, in a box that is read
// before its window opens: the box is written to the journal before the first file is deleted.
void TestStartup::instanceLockUnavailableSaidBeforeUninstall()
{
    Program program;
    program.runAs = operatorUser();
    if (!program.runAs)
        QSKIP("starting a program as another user takes the superuser");
    const Program::User user = *program.runAs;
    QVERIFY(setOwnerAndMode(program.config.path(), user.uid, user.gid, 0700));
    QVERIFY(setOwnerAndMode(program.home.path(), 0, 0, 0733));
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    QVERIFY(QFile::link(QStringLiteral("missing/Tessaro.lock"), lock));
    const QString data = program.path(QStringLiteral("data"));
    QVERIFY(QDir().mkdir(data));
    QVERIFY(setOwnerAndMode(data, user.uid, user.gid, 0755));
    const QStringList files{QStringLiteral("data/site.wsw"), QStringLiteral("data/unit.txt")};
    for (const QString& file : files) {
        QFile f(program.path(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file.toUtf8());
        f.close();
        QVERIFY(setOwnerAndMode(program.path(file), user.uid, user.gid, 0644));
    }

    // One queue of events keeps their order: the journal's writes and the data folder's deletions.
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(inotify >= 0);
    const auto closeInotify = qScopeGuard([inotify] { ::close(inotify); });
    const int journalWatch = ::inotify_add_watch(inotify, QFile::encodeName(program.config.path()).constData(),
                                                 IN_MODIFY);
    const int dataWatch = ::inotify_add_watch(inotify, QFile::encodeName(data).constData(), IN_DELETE);
    QVERIFY(journalWatch >= 0 && dataWatch >= 0);

    program.extra.insert(QStringLiteral("TESSARO_UNINSTALL_BOXES"), QStringLiteral("1111"));
    QProcess uninstall;
    runUninstall(program, uninstall);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(uninstall.exitStatus(), QProcess::NormalExit);

    QString order; // "J" a write to the journal, "D" one of the operator's files deleted
    alignas(struct inotify_event) char buffer[65536];
    for (ssize_t got; (got = ::read(inotify, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            if (event->wd == journalWatch && name == QLatin1String("journal.jsonl"))
                order += QLatin1Char('J');
            else if (event->wd == dataWatch && files.contains(QStringLiteral("data/") + name))
                order += QLatin1Char('D');
            at += ssize_t(sizeof(struct inotify_event) + event->len);
        }
    }
    QVERIFY2(order.contains(QLatin1Char('D')), qPrintable(order));
    QVERIFY2(order.indexOf(QLatin1Char('J')) >= 0 && order.indexOf(QLatin1Char('J')) < order.indexOf(QLatin1Char('D')),
             qPrintable(order));

    const QString notice = QStringLiteral("The lock file \"%1\" cannot be used (not a regular file): a second instance "
                                          "of Silence Vardeck Quorrel will be noticed only if it is started on this "
                                          "machine on the same path.")
                               .arg(lock);
    const QList<QJsonObject> boxes = program.journal();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(QStringLiteral("kind")).toString(), QStringLiteral("msgbox"));
    QCOMPARE(boxes.first().value(QStringLiteral("caption")).toString(), QStringLiteral("Silence Vardeck Quorrel"));
    QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(), notice);
    QCOMPARE(boxes.first().value(QStringLiteral("answer")).toString(), QStringLiteral("Ok")); // read and closed
    for (const QString& file : files)
        QVERIFY2(!QFileInfo::exists(program.path(file)), qPrintable(file));
    // The notice says it alone: no line for a failed step before it.
    QCOMPARE(program.errorMessages(), QStringList{notice});
}

// While an instance runs, its program folder is moved aside and a copy put in its place, as a
// restore from a backup does: the folder and the lock file are new ones that nobody holds, yet a
// start on the same path is refused, and its error-log line (in the copy) says that the folder's
// name is held.
void TestStartup::instanceLockHomeReplacedByCopy()
{
    Program program;
    program.otherHome = program.home.filePath(QStringLiteral("home"));
    const QString aside = program.home.filePath(QStringLiteral("home.old"));
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()), kReadyMs);
    QTRY_COMPARE_WITH_TIMEOUT(lockNames(lock), first.processId(), kReadyMs);

    putCopyInPlace(program.homePath(), aside);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(lockNames(lock), first.processId());

    const Result second = program.run();
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(!second.reported, "a second instance ran on the copy");
    QCOMPARE(first.state(), QProcess::Running);
    const QList<QJsonObject> boxes = program.journal();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(QStringLiteral("kind")).toString(), QStringLiteral("msgbox"));
    QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(), kAlreadyRunning);
    QCOMPARE(program.errorMessages(),
             QStringList{refusal(HeldLock::Name, program.homePath(), byOwn(first.processId()))});
    // The instance took the refused start's ask and closed it: nothing stays in its queue. (Each
    // look runs a program: a wait counted in looks, not in time, is kept short.)
    const QByteArray name = instanceName(first.processId());
    QVERIFY(!name.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(queuedAsks(name), 0, 5000);
    // The instance follows the path: its saves go to the copy, and it holds the copy's locks within
    // two of its ten-second rounds.
    QTRY_VERIFY_WITH_TIMEOUT(flockHeldBy(program.homePath(), first.processId()) && flockHeldBy(lock, first.processId()),
                             25000);
    QCOMPARE(first.state(), QProcess::Running);
}

void TestStartup::instanceLockRefusalSaysWhich_data()
{
    QTest::addColumn<StrayHolder>("holder");
    QTest::addColumn<HeldLock>("held");
    QTest::addColumn<bool>("fullLog"); // the error log is past its limit
    QTest::newRow("another instance") << StrayHolder::Instance << HeldLock::Name << false;
    QTest::newRow("another instance, the error log past its limit") << StrayHolder::Instance << HeldLock::Name << true;
    QTest::newRow("another instance, on the folder mounted at another path")
        << StrayHolder::InstanceThroughBindMount << HeldLock::Folder << false;
    QTest::newRow("a process of this user listening on the folder's name")
        << StrayHolder::Name << HeldLock::Name << false;
    QTest::newRow("a process holding the folder's lock") << StrayHolder::FolderLock << HeldLock::Folder << false;
    QTest::newRow("a process holding the lock file's lock") << StrayHolder::FileLock << HeldLock::File << false;
}

// Whatever holds one of the locks, a start is refused, and its one error-log line says which lock
// and names the path, so that an operator can find a holder that is no instance. The refused start
// owns nothing in the folder: an error log past its limit gets the line appended, with no notice,
// nothing opened and nothing deleted.
void TestStartup::instanceLockRefusalSaysWhich()
{
    QFETCH(StrayHolder, holder);
    QFETCH(HeldLock, held);
    QFETCH(bool, fullLog);
    Program program;
    const QString home = program.home.path();
    QProcess first;
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    int fd = -1;
    const auto closeHeld = qScopeGuard([&fd] {
        if (fd >= 0)
            ::close(fd);
    });
    QTemporaryDir mountPoint;
    bool mounted = false;
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH);
    });
    switch (holder) {
    case StrayHolder::Instance:
    case StrayHolder::InstanceThroughBindMount:
        program.start(first, {}, false);
        QVERIFY(first.waitForStarted(kReadyMs));
        QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()), kReadyMs);
        break;
    case StrayHolder::Name: {
        // The name an instance on the folder holds, taken by this test (its user's) once that one
        // has ended; a holder that listens, as an instance does.
        program.start(first, {}, false);
        QVERIFY(first.waitForStarted(kReadyMs));
        QTRY_VERIFY_WITH_TIMEOUT(!instanceName(first.processId()).isEmpty(), kReadyMs);
        const QByteArray name = instanceName(first.processId());
        killAndWait(first);
        // A child the instance was starting may keep its socket a moment, until it runs its program.
        QTRY_VERIFY_WITH_TIMEOUT(!nameBound(name), kReadyMs);
        fd = bindName(name, true);
        QVERIFY(fd >= 0);
        break;
    }
    case StrayHolder::FolderLock:
        fd = ::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        break;
    case StrayHolder::FileLock:
        fd = ::open(QFile::encodeName(program.path(QStringLiteral("Tessaro.lock"))).constData(),
                    O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        break;
    }
    if (holder == StrayHolder::InstanceThroughBindMount) {
        if (::mount(QFile::encodeName(home).constData(), QFile::encodeName(mountPoint.path()).constData(), nullptr,
                    MS_BIND, nullptr)
            != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a folder at another path here (%1)")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        mounted = true;
        program.otherHome = mountPoint.path();
    }
    const QString errorLog = program.path(QStringLiteral("ErrorLog.txt"));
    QByteArray before;
    if (fullLog) {
        before = "Silence Vardeck Quorrel Error Log\r\n====================\r\n";
        for (int line = 10; before.size() < 131072; line += 10)
            before += "1.3.35 010124 0900 Error 5 (Invalid procedure call or argument) in procedure Main of Module "
                      "modMain on line "
                      + QByteArray::number(line) + "\r\n";
        QFile f(errorLog);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(before), before.size());
    }

    const Result second = program.run();
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(!second.reported, "a second instance ran");
    const QList<QJsonObject> boxes = program.journal();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(QStringLiteral("kind")).toString(), QStringLiteral("msgbox"));
    QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(), kAlreadyRunning);
    const qint64 holderPid = holder == StrayHolder::Instance || holder == StrayHolder::InstanceThroughBindMount
                                 ? first.processId()
                                 : QCoreApplication::applicationPid();
    const QString line = refusal(held, program.homePath(), byOwn(holderPid));
    if (fullLog) {
        // Appended to what was there: one line.
        const QByteArray after = fileBytes(errorLog);
        QVERIFY(after.startsWith(before));
        const QByteArray added = after.mid(before.size());
        QCOMPARE(added.count("\r\n"), 1);
        QVERIFY2(added.endsWith(QByteArray(" " + line.toLatin1() + "\r\n")), added.constData());
    } else {
        QCOMPARE(program.errorMessages(), QStringList{line});
    }
    if (holder == StrayHolder::Instance || holder == StrayHolder::InstanceThroughBindMount)
        QCOMPARE(first.state(), QProcess::Running);
}

void TestStartup::instanceLockNoFalseRefusal_data()
{
    QTest::addColumn<Beside>("beside");
    QTest::newRow("two homes side by side") << Beside::OtherHome;
    QTest::newRow("a home inside the running instance's home") << Beside::NestedHome;
    QTest::newRow("the folder holding the running instance's home") << Beside::EnclosingHome;
    QTest::newRow("the running instance's key folder as home") << Beside::ItsKeyFolder;
    QTest::newRow("the running instance's home as key folder") << Beside::KeyFolderOfIt;
}

// A start on another program folder than a running instance's runs, wherever that folder lies
// beside the instance's: none of the instance's locks (its folder's name among them) keeps it out.
void TestStartup::instanceLockNoFalseRefusal()
{
    QFETCH(Beside, beside);
    Program running;
    Program starting;
    switch (beside) {
    case Beside::OtherHome:
        break;
    case Beside::NestedHome:
        starting.otherHome = running.path(QStringLiteral("inner"));
        break;
    case Beside::EnclosingHome:
        running.otherHome = running.home.filePath(QStringLiteral("inner"));
        starting.otherHome = running.home.path();
        break;
    case Beside::ItsKeyFolder:
        starting.otherHome = running.config.filePath(QStringLiteral("tessaro"));
        break;
    case Beside::KeyFolderOfIt:
        running.otherHome = starting.config.filePath(QStringLiteral("tessaro"));
        break;
    }
    QProcess first;
    running.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()), kReadyMs);
    QTRY_COMPARE_WITH_TIMEOUT(lockNames(running.path(QStringLiteral("Tessaro.lock"))), first.processId(), kReadyMs);
    QVERIFY(!instanceName(first.processId()).isEmpty());

    const Result second = starting.run();
    QVERIFY2(second.reported, "the start was refused");
    QCOMPARE(second.report.value(QStringLiteral("Windows")).toArray(), QJsonArray{QStringLiteral("frmMain")});
    QCOMPARE(starting.journal().size(), 0);
    QCOMPARE(starting.errorLines(), QStringList());
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(running.journal().size(), 0);
}

void TestStartup::instanceLockOnNetworkFileSystem_data()
{
    QTest::addColumn<bool>("shim");        // the program runs with the network file system stand-in
    QTest::addColumn<bool>("network");     // its folder is on a network file system
    QTest::addColumn<bool>("lockService"); // the lock file's lock is given
    QTest::addColumn<bool>("notice");
    QTest::newRow("on NFS, the lock file refused") << true << true << false << true;
    QTest::newRow("on NFS, the lock file locked") << true << true << true << false;
    QTest::newRow("on a local disk, the lock file refused") << true << false << false << false;
    QTest::newRow("on a local disk") << false << false << true << false;
}

// On a network file system the folder's lock (and its name) keep out this machine alone; where the
// lock file gives no lock there either (no lock service), the program runs, guarded on this machine,
// and says that a second instance will not be noticed. Elsewhere it says nothing.
void TestStartup::instanceLockOnNetworkFileSystem()
{
    QFETCH(bool, shim);
    QFETCH(bool, network);
    QFETCH(bool, lockService);
    QFETCH(bool, notice);
    Program program;
    const QString home = program.homePath();
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    if (shim) {
        preloadShim(program, QStringLiteral(TESSARO_NETWORK_FS_SHIM));
    }
    if (network)
        program.extra.insert(QStringLiteral("TESSARO_NETWORK_FS_AT"), home);
    if (!lockService)
        program.extra.insert(QStringLiteral("TESSARO_NO_LOCK_SERVICE_AT"), home);

    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()), kReadyMs);
    const qint64 firstPid = first.processId();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock), kReadyMs);
    QCOMPARE(fileLockState(home), FileLock::Held);
    QCOMPARE(fileLockState(lock), lockService ? FileLock::Held : FileLock::Free);
    // Guarded on this machine.
    const Result second = program.run();
    QVERIFY2(!second.reported, "a second instance ran");
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(kReadyMs));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);

    const QString said =
        QStringLiteral("The lock file \"%1\" cannot be used (%2): a second instance of Silence Vardeck Quorrel will "
                       "not be noticed.")
            .arg(lock, QString::fromLocal8Bit(std::strerror(ENOLCK)));
    const QList<QJsonObject> notices = boxesOf(program, QStringLiteral("notice"));
    QCOMPARE(notices.size(), notice ? 1 : 0);
    if (notice) {
        QCOMPARE(notices.first().value(QStringLiteral("caption")).toString(),
                 QStringLiteral("Silence Vardeck Quorrel"));
        QCOMPARE(notices.first().value(QStringLiteral("text")).toString(), said);
    }
    const QList<QJsonObject> boxes = boxesOf(program, QStringLiteral("msgbox"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(), kAlreadyRunning);
    QStringList expected{refusal(HeldLock::Name, home, byOwn(firstPid))};
    if (notice)
        expected << said;
    QStringList messages = program.errorMessages();
    messages.sort();
    expected.sort();
    QCOMPARE(messages, expected);
}

void TestStartup::instanceLockNameOfStranger_data()
{
    QTest::addColumn<bool>("ownUser");   // the holder runs as the user that starts the program
    QTest::addColumn<bool>("ownsHome");  // the holder's user owns the program folder
    QTest::addColumn<bool>("rootHolds"); // the holder runs as root, the start as another user
    QTest::addColumn<Squat>("how");
    QTest::addColumn<int>("askFails"); // no connection to the holder can be tried: why (an errno)
    QTest::addColumn<bool>("counted"); // the start is refused by the name
    QTest::newRow("another user, bound only") << false << false << false << Squat::Bound << 0 << false;
    QTest::newRow("another user, listening") << false << false << false << Squat::Listening << 0 << false;
    QTest::newRow("another user, listening, its queue full")
        << false << false << false << Squat::QueueFull << 0 << false;
    QTest::newRow("another user, listening, no connection can be tried")
        << false << false << false << Squat::Listening << int(EACCES) << false;
    QTest::newRow("the same user, bound only") << true << false << false << Squat::Bound << 0 << false;
    QTest::newRow("the same user, listening") << true << false << false << Squat::Listening << 0 << true;
    QTest::newRow("the same user, listening, its queue full")
        << true << false << false << Squat::QueueFull << 0 << true;
    QTest::newRow("the folder's owner, listening") << false << true << false << Squat::Listening << 0 << true;
    QTest::newRow("root, listening, against another user's start")
        << false << false << true << Squat::Listening << 0 << true;
}

// The folder's name held by a process that could not be an instance on it (one of another user
// than the starting one, root and the folder's owner, or one that takes no connection) does not
// refuse a start: it runs, guarded by the folder and the file as before, so that a second start is
// refused by those, and the error log says at that start which user and process hold the name. A
// holder that may be an instance refuses the start as an instance does.
void TestStartup::instanceLockNameOfStranger()
{
    QFETCH(bool, ownUser);
    QFETCH(bool, ownsHome);
    QFETCH(bool, rootHolds);
    QFETCH(Squat, how);
    QFETCH(int, askFails);
    QFETCH(bool, counted);
    const std::optional<Program::User> nobody = operatorUser();
    if (!nobody)
        QSKIP("a process of another user takes the superuser to start");
    Program program;
    const QString home = program.homePath();
    if (ownsHome)
        QVERIFY(setOwnerAndMode(home, nobody->uid, nobody->gid, 0755));
    if (rootHolds) {
        program.runAs = nobody;
        QVERIFY(setOwnerAndMode(program.config.path(), nobody->uid, nobody->gid, 0700));
        QVERIFY(setOwnerAndMode(home, nobody->uid, nobody->gid, 0700));
    }
    if (askFails != 0) {
        preloadShim(program, QStringLiteral(TESSARO_NAME_ASK_SHIM));
        program.extra.insert(QStringLiteral("TESSARO_ASK_FAILS"), QString::number(askFails));
        // The system's words for the error, in a language fixed here.
        program.extra.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        program.extra.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    }

    // The name an instance on the folder holds.
    QByteArray name;
    takeFreedName(program, name);
    if (QTest::currentTestFailed())
        return;
    const uid_t uid = rootHolds ? 0 : ownUser ? ::geteuid() : nobody->uid;
    const gid_t gid = rootHolds ? 0 : ownUser ? ::getegid() : nobody->gid;
    const NameSquatter holder(name, uid, gid, how);
    QVERIFY(holder.ready());

    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    if (counted) {
        checkRefusedAtOnce(program, first, {refusal(HeldLock::Name, home, byUser(uid, holder.pid()))});
        return;
    }
    // The start that runs says so itself.
    QString why;
    if (askFails == EACCES)
        why = QStringLiteral("no connection to it could be tried (Permission denied)");
    const QString passed = notCounted(home, uid, holder.pid(), how != Squat::Bound, why);
    checkRunsBeside(program, first, passed);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(fileLockState(home), FileLock::Held);
    // The user's guard (and the folder and the file) still keep out a second start.
    const Result second = program.run();
    QVERIFY2(!second.reported, "a second instance ran");
    QCOMPARE(first.state(), QProcess::Running);
    // Each start found the stranger (the same line twice in a row is written once).
    checkRefused(program, {passed, refusal(HeldLock::Guard, home,
                                           byUser(program.runAs ? program.runAs->uid : ::geteuid(), first.processId()),
                                           guardIn(program))});
}

// A holder of the folder's name that has bound it but not yet listened, as an instance is between
// the two, is asked again: once it listens, as the start's user, the start is refused by the name.
void TestStartup::instanceLockNameAskedAgain()
{
    Program program;
    const QString home = program.homePath();
    QByteArray name;
    takeFreedName(program, name);
    if (QTest::currentTestFailed())
        return;
    // The program tells through one FIFO that its first ask was refused, and waits on the other
    // until the holder listens.
    const QByteArray refused = QFile::encodeName(program.config.filePath(QStringLiteral("refused")));
    const QByteArray go = QFile::encodeName(program.config.filePath(QStringLiteral("go")));
    QCOMPARE(::mkfifo(refused.constData(), 0600), 0);
    QCOMPARE(::mkfifo(go.constData(), 0600), 0);
    preloadShim(program, QStringLiteral(TESSARO_NAME_ASK_SHIM));
    program.extra.insert(QStringLiteral("TESSARO_ASK_REFUSED_FIFO"), QFile::decodeName(refused));
    program.extra.insert(QStringLiteral("TESSARO_ASK_GO_FIFO"), QFile::decodeName(go));
    int fd = -1;
    const ForkedHolder holder(
        ::geteuid(), ::getegid(),
        [&fd, address = abstractAddress(name)] {
            fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            return fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address.first), address.second) == 0;
        },
        [&fd, &refused, &go] {
            char byte = 0;
            const int asked = ::open(refused.constData(), O_RDONLY);
            if (asked < 0 || ::read(asked, &byte, 1) != 1 || ::listen(fd, 16) != 0)
                ::_exit(1);
            const int answer = ::open(go.constData(), O_WRONLY);
            if (answer < 0 || ::write(answer, "x", 1) != 1)
                ::_exit(1);
        });
    QVERIFY(holder.ready());

    const Result start = program.run();
    QCOMPARE(start.exitCode, 0);
    QVERIFY2(!start.reported, "the start ran beside a holder that listens");
    checkRefused(program, {refusal(HeldLock::Name, home, byOwn(holder.pid()))});
}

void TestStartup::instanceLockFlockOfStranger_data()
{
    QTest::addColumn<HeldLock>("held");  // the folder's or the lock file's
    QTest::addColumn<bool>("rootHolds"); // the holder runs as root, the start as another user
    QTest::newRow("another user holding the folder's lock") << HeldLock::Folder << false;
    QTest::newRow("another user holding the lock file's lock") << HeldLock::File << false;
    QTest::newRow("root holding the folder's lock, against another user's start") << HeldLock::Folder << true;
    QTest::newRow("root holding the lock file's lock, against another user's start") << HeldLock::File << true;
}

// Anybody who may read the folder may lock it, and its lock file. Such a lock held by a process of a
// user that cannot run the program on the folder (none of the starting one, root and the folder's
// owner) does not refuse the start: it runs, the error log says at once which user and process hold
// the lock, and the locks that are left (the name among them) refuse a second start. One held by
// root refuses the start of another user, as an instance's would.
void TestStartup::instanceLockFlockOfStranger()
{
    QFETCH(HeldLock, held);
    QFETCH(bool, rootHolds);
    const std::optional<Program::User> nobody = operatorUser();
    if (!nobody)
        QSKIP("a process of another user takes the superuser to start");
    Program program;
    const QString home = program.homePath();
    const QString lockFile = program.path(QStringLiteral("Tessaro.lock"));
    // A folder that others may enter, and a lock file that they may read, as earlier versions made it.
    const uid_t owner = rootHolds ? nobody->uid : 0;
    const gid_t group = rootHolds ? nobody->gid : 0;
    if (rootHolds) {
        program.runAs = nobody;
        QVERIFY(setOwnerAndMode(program.config.path(), owner, group, 0700));
    }
    QVERIFY(setOwnerAndMode(home, owner, group, 0755));
    {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(setOwnerAndMode(lockFile, owner, group, 0644));
    const uid_t uid = rootHolds ? 0 : nobody->uid;
    const FlockSquatter holder(held == HeldLock::Folder ? home : lockFile, uid, rootHolds ? 0 : nobody->gid);
    QVERIFY(holder.ready());

    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    if (rootHolds) {
        checkRefusedAtOnce(program, first, {refusal(held, home, byUser(0, holder.pid()))});
        return;
    }
    const QString passed = flockNotCounted(held, home, uid, holder.pid());
    checkRunsBeside(program, first, passed);
    if (QTest::currentTestFailed())
        return;

    const Result second = program.run();
    QVERIFY2(!second.reported, "a second instance ran");
    QCOMPARE(first.state(), QProcess::Running);
    checkRefused(program, {passed, refusal(HeldLock::Name, home, byOwn(first.processId()))});
}

void TestStartup::instanceLockNameTakenOnceLetGo_data()
{
    QTest::addColumn<Squat>("how");
    QTest::newRow("bound only") << Squat::Bound;
    QTest::newRow("listening") << Squat::Listening;
}

// An instance that found its folder's name held by another user's process, and passed it over,
// takes the name once that process lets it go, and says so once. From then on the name keeps out a
// start on a copy of the folder put in its place, as a restore does, which the folder's and the
// file's locks cannot; and the ask of that start does not stay queued on the name.
void TestStartup::instanceLockNameTakenOnceLetGo()
{
    QFETCH(Squat, how);
    const std::optional<Program::User> nobody = operatorUser();
    if (!nobody)
        QSKIP("a process of another user takes the superuser to start");
    Program program;
    program.otherHome = program.home.filePath(QStringLiteral("home"));
    const QString home = program.homePath();
    const QString aside = program.home.filePath(QStringLiteral("home.old"));
    QByteArray name;
    takeFreedName(program, name);
    if (QTest::currentTestFailed())
        return;
    auto holder = std::make_unique<NameSquatter>(name, nobody->uid, nobody->gid, how);
    QVERIFY(holder->ready());

    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    const QString passed = notCounted(home, nobody->uid, holder->pid(), how != Squat::Bound);
    checkRunsBeside(program, first, passed);
    if (QTest::currentTestFailed())
        return;

    holder.reset();
    // Tried every ten seconds: taken within two rounds.
    QTRY_COMPARE_WITH_TIMEOUT(program.errorMessages(), (QStringList{passed, nameTaken(home)}), 25000);
    QCOMPARE(instanceName(first.processId()), name);

    putCopyInPlace(home, aside);
    if (QTest::currentTestFailed())
        return;
    const Result second = program.run();
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(!second.reported, "a second instance ran on the copy");
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(program.errorMessages(),
             (QStringList{passed, nameTaken(home), refusal(HeldLock::Name, home, byOwn(first.processId()))}));
    QTRY_COMPARE_WITH_TIMEOUT(queuedAsks(name), 0, 5000);
}

void TestStartup::instanceLockNameOfOneFolder_data()
{
    // Folders in a scratch folder, which holds "home" with "sub" in it, "link" (to "home"), and two
    // folders whose long names differ only in their last letter.
    const QString longName(200, QLatin1Char('a'));
    QTest::addColumn<QString>("running"); // the home of the running instance
    QTest::addColumn<QString>("starting");
    QTest::addColumn<bool>("same"); // the two are one folder
    QTest::newRow("through a symbolic link") << QStringLiteral("home") << QStringLiteral("link") << true;
    QTest::newRow("through the link, the other way") << QStringLiteral("link") << QStringLiteral("home") << true;
    QTest::newRow("with .. in it") << QStringLiteral("home") << QStringLiteral("home/sub/..") << true;
    QTest::newRow("with a trailing slash") << QStringLiteral("home") << QStringLiteral("home/") << true;
    QTest::newRow("two long names that differ at the end")
        << longName + QLatin1Char('1') << longName + QLatin1Char('2') << false;
}

// One folder has one name, however its path is spelled: a start through another spelling is
// refused by the name (the copy of a folder put in its place has no other way to be kept out), and
// the refusal names the folder both as given and as the canonical path the name is made from. Two
// folders have two names, also where their long paths differ only at the end: both run.
void TestStartup::instanceLockNameOfOneFolder()
{
    QFETCH(QString, running);
    QFETCH(QString, starting);
    QFETCH(bool, same);
    Program program;
    const QDir scratch(program.home.path());
    QVERIFY(scratch.mkpath(QStringLiteral("home/sub")));
    QVERIFY(QFile::link(QStringLiteral("home"), scratch.filePath(QStringLiteral("link"))));
    program.otherHome = scratch.filePath(running);
    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()), kReadyMs);

    program.otherHome = scratch.filePath(starting);
    const Result second = program.run();
    QCOMPARE(first.state(), QProcess::Running);
    if (same) {
        QVERIFY2(!second.reported, "a second instance ran");
        QCOMPARE(program.errorMessages(),
                 QStringList{refusal(HeldLock::Name, QDir::cleanPath(program.otherHome), byOwn(first.processId()))});
    } else {
        QVERIFY2(second.reported, "the start was refused");
        QCOMPARE(program.errorLines(), QStringList());
    }
}

// Another folder at the same path, mounted in a mount namespace of its own that shares the
// network namespace (a sandbox): a start on it runs beside an instance on this one.
void TestStartup::instanceLockNameInMountNamespace()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("unshare (util-linux) is not installed");
    const QStringList ownNamespace{unshare, QStringLiteral("-m"), QStringLiteral("--propagation"),
                                   QStringLiteral("private"), QStringLiteral("--")};
    if (QProcess::execute(unshare, ownNamespace.mid(1) + QStringList{QStringLiteral("true")}) != 0)
        QSKIP("no mount namespace can be made here");
    Program program;
    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()), kReadyMs);

    program.wrapper = ownNamespace
                      + QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                    QStringLiteral("mount -t tmpfs tmpfs \"$0\" && exec \"$@\""), program.homePath()};
    const Result second = program.run();
    QVERIFY2(second.reported, "the start on the other folder was refused");
    QCOMPARE(second.report.value(QStringLiteral("Windows")).toArray(), QJsonArray{QStringLiteral("frmMain")});
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(program.journal().size(), 0);
    // Nothing of it came into this folder.
    QCOMPARE(program.errorLines(), QStringList());
}

// A line break in the folder's real path does not split the refusal's line in two: it is written as
// \n (\r likewise), and every line of the error log ends as its lines do. TESSARO_HOME itself may
// hold no line break, so it names a link to such a folder.
void TestStartup::instanceLockNameRefusalOnOneLine()
{
    Program program;
    const QString target = program.home.filePath(QStringLiteral("first\nsecond\rthird"));
    QVERIFY(QDir().mkpath(target));
    program.otherHome = program.home.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(target, program.otherHome));
    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()), kReadyMs);

    const Result second = program.run();
    QVERIFY2(!second.reported, "a second instance ran");
    const QByteArray log = fileBytes(program.path(QStringLiteral("ErrorLog.txt")));
    QCOMPARE(log.count('\n'), log.count("\r\n"));
    QCOMPARE(log.count('\r'), log.count("\r\n"));
    const QString line = refusal(HeldLock::Name, program.homePath(), byOwn(first.processId()));
    QVERIFY(line.contains(QLatin1String("first\\nsecond\\rthird")));
    QCOMPARE(program.errorMessages(), QStringList{line});
}

void TestStartup::instanceLockPassedOnByStranger_data()
{
    QTest::addColumn<bool>("earlierLayout"); // 0755 folders and a 0644 Tessaro.lock, as earlier versions left them
    QTest::addColumn<HeldLock>("held");
    QTest::addColumn<PassOn>("how");
    const struct {
        const char* name;
        PassOn how;
    } tricks[] = {{"forked and ended", PassOn::ForkAndExit},
                  {"sent its descriptor and ended", PassOn::SentAndExit},
                  {"forked and ended in namespaces of its own", PassOn::InOwnNamespaces}};
    for (const auto& trick : tricks) {
        QTest::addRow("an operator's 0755 home, the folder's lock, %s", trick.name)
            << false << HeldLock::Folder << trick.how;
        QTest::addRow("an earlier version's layout, the folder's lock, %s", trick.name)
            << true << HeldLock::Folder << trick.how;
        QTest::addRow("an earlier version's layout, the lock file's lock, %s", trick.name)
            << true << HeldLock::File << trick.how;
    }
    QTest::newRow("an operator's 0755 home, the folder's lock, sent by a process of root's that runs on")
        << false << HeldLock::Folder << PassOn::SentByRootRunningOn;
}

// Anybody who may read the folder may lock it (and a lock file they may read), and leave the lock
// to a process that did not take it: a child, one it sent the descriptor to, one in namespaces of
// its own. The process the system names as holder has then ended, or (as when its number was given
// to a new process, here one of root's) runs without the file open. Such a lock is no instance's:
// the owner's start runs, the error log says who held it and why it was not counted, and a second
// start of the owner is refused. A lock file others could open is replaced by a fresh one of the
// owner's alone before it is locked.
void TestStartup::instanceLockPassedOnByStranger()
{
    QFETCH(bool, earlierLayout);
    QFETCH(HeldLock, held);
    QFETCH(PassOn, how);
    const std::optional<Program::User> nobody = operatorUser();
    if (!nobody)
        QSKIP("a process of another user takes the superuser to start");
    Program program;
    const QString home = program.homePath();
    const QString lockFile = program.path(QStringLiteral("Tessaro.lock"));
    QVERIFY(setOwnerAndMode(home, ::geteuid(), ::getegid(), 0755));
    if (earlierLayout) {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("1234\ntessaro\nhost\n"), 18);
        file.close();
        QVERIFY(setOwnerAndMode(lockFile, ::geteuid(), ::getegid(), 0644));
    }
    const QString target = held == HeldLock::Folder ? home : lockFile;
    const PassedOnLock holder(target, nobody->uid, nobody->gid, how);
    if (holder.noNamespace())
        QSKIP("no user namespace can be made here");
    QVERIFY(holder.ready());
    const QList<qint64> named = flockHolderPids(target);
    QCOMPARE(named.size(), 1);
    const bool runsOn = how == PassOn::SentByRootRunningOn;
    QVERIFY2(processState(named.first()).isEmpty() != runsOn, "the process named as holder runs, or does not");

    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    const QString passed = passedOnNotCounted(held, home, named.first(), runsOn);
    checkRunsBeside(program, first, passed);
    if (QTest::currentTestFailed())
        return;
    // The lock file is the owner's alone now, and locked.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(lockFile).constData(), &st), 0);
    QCOMPARE(QString::number(st.st_mode & 07777, 8), QStringLiteral("600"));
    QVERIFY(flockHeldBy(lockFile, first.processId()));
    QCOMPARE(boxesOf(program, QStringLiteral("notice")).size(), 0);

    const Result second = program.run();
    QVERIFY2(!second.reported, "a second instance ran");
    QCOMPARE(first.state(), QProcess::Running);
    checkRefused(program, {passed, refusal(HeldLock::Name, home, byOwn(first.processId()))});
}

// A process of another user that holds the folder's name and never lets go, while the folder is
// moved aside and a copy put in its place: the owner's guard still refuses a second start on the
// same path.
void TestStartup::instanceLockNameSquattedForGood()
{
    const std::optional<Program::User> nobody = operatorUser();
    if (!nobody)
        QSKIP("a process of another user takes the superuser to start");
    Program program;
    program.otherHome = program.home.filePath(QStringLiteral("home"));
    const QString home = program.homePath();
    QByteArray name;
    takeFreedName(program, name);
    if (QTest::currentTestFailed())
        return;
    const NameSquatter holder(name, nobody->uid, nobody->gid, Squat::Listening);
    QVERIFY(holder.ready());

    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    const QString passed = notCounted(home, nobody->uid, holder.pid(), true);
    checkRunsBeside(program, first, passed);
    if (QTest::currentTestFailed())
        return;

    putCopyInPlace(home, program.home.filePath(QStringLiteral("home.old")));
    if (QTest::currentTestFailed())
        return;
    const Result second = program.run();
    QVERIFY2(!second.reported, "a second instance ran on the copy");
    QCOMPARE(first.state(), QProcess::Running);
    checkRefused(program, {passed, refusal(HeldLock::Guard, home, byOwn(first.processId()), guardIn(program))});
}

// A process of another user holds all three shared locks (the name, the folder's lock and the lock
// file's, in an earlier version's layout) when the owner's start comes: it runs, holding its guard
// and a fresh lock file, and says nothing in a box; a second start is refused meanwhile. Once the
// stranger lets go, the instance takes the name and the folder's lock within two of its ten-second
// rounds, says so, and they refuse a later start.
void TestStartup::instanceLockAllHeldAtStart()
{
    const std::optional<Program::User> nobody = operatorUser();
    if (!nobody)
        QSKIP("a process of another user takes the superuser to start");
    Program program;
    const QString home = program.homePath();
    const QString lockFile = program.path(QStringLiteral("Tessaro.lock"));
    QByteArray name;
    takeFreedName(program, name);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(setOwnerAndMode(home, ::geteuid(), ::getegid(), 0755));
    {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(setOwnerAndMode(lockFile, ::geteuid(), ::getegid(), 0644));
    auto nameHolder = std::make_unique<NameSquatter>(name, nobody->uid, nobody->gid, Squat::Listening);
    auto folderHolder = std::make_unique<FlockSquatter>(home, nobody->uid, nobody->gid);
    auto fileHolder = std::make_unique<FlockSquatter>(lockFile, nobody->uid, nobody->gid);
    QVERIFY(nameHolder->ready() && folderHolder->ready() && fileHolder->ready());

    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    const QStringList passed{notCounted(home, nobody->uid, nameHolder->pid(), true),
                             flockNotCounted(HeldLock::Folder, home, nobody->uid, folderHolder->pid()),
                             flockNotCounted(HeldLock::File, home, nobody->uid, fileHolder->pid())};
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()) || first.state() != QProcess::Running, kReadyMs);
    QVERIFY2(first.state() == QProcess::Running, "the start was refused");
    QCOMPARE(program.errorMessages(), passed);
    QVERIFY(flockHeldBy(lockFile, first.processId()));
    QCOMPARE(boxesOf(program, QStringLiteral("notice")).size(), 0);

    const QString guard = guardIn(program);
    const Result second = program.run();
    QVERIFY2(!second.reported, "a second instance ran while the stranger held the locks");
    QCOMPARE(first.state(), QProcess::Running);
    // The second start passed over the stranger's name as the first did.
    QStringList expected = passed;
    expected << passed.first() << refusal(HeldLock::Guard, home, byOwn(first.processId()), guard);
    checkRefused(program, expected);

    nameHolder.reset();
    folderHolder.reset();
    fileHolder.reset();
    QTRY_VERIFY_WITH_TIMEOUT(instanceName(first.processId()) == name && flockHeldBy(home, first.processId()), 25000);
    expected << nameTaken(home) << flockTaken(HeldLock::Folder, home);
    QTRY_COMPARE_WITH_TIMEOUT(program.errorMessages(), expected, 5000);
    const Result later = program.run();
    QVERIFY2(!later.reported, "a later instance ran");
    QCOMPARE(first.state(), QProcess::Running);
    expected << refusal(HeldLock::Name, home, byOwn(first.processId()));
    QCOMPARE(program.errorMessages(), expected);
}

// Who may hold the folder's lock as an instance would, beside this user and root: the folder's
// owner, a member of its group where the group may write it, and a process that cannot be seen:
// each refuses the start, and the error log names it. A member of a group that may only read the
// folder is passed over. Unseen are a holder outside the start's PID namespace, whose lock this
// system leaves out of the start's /proc/locks altogether (the lock is held, and no holder named),
// and one that /proc/locks names but that a /proc mounted with hidepid=2 hides from the start, run
// as another user (daemon) than the holder's (nobody).
void TestStartup::instanceLockFlockCounted_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("counted");
    QTest::newRow("the folder's owner") << QStringLiteral("owner") << true;
    QTest::newRow("a member of a group that may write the folder") << QStringLiteral("group writer") << true;
    QTest::newRow("a member of a group that may only read the folder") << QStringLiteral("group reader") << false;
    QTest::newRow("a process that cannot be seen") << QStringLiteral("unseen") << true;
    QTest::newRow("a process that a /proc mounted with hidepid=2 hides") << QStringLiteral("hidden") << true;
}

void TestStartup::instanceLockFlockCounted()
{
    QFETCH(QString, holder);
    QFETCH(bool, counted);
    const std::optional<Program::User> nobody = operatorUser();
    if (!nobody)
        QSKIP("a process of another user takes the superuser to start");
    const group* users = ::getgrnam("users");
    if (!users && holder.startsWith(QLatin1String("group")))
        QSKIP("the machine has no group \"users\"");
    Program program;
    const QString home = program.homePath();
    std::vector<gid_t> groups;
    if (holder == QLatin1String("owner")) {
        QVERIFY(setOwnerAndMode(home, nobody->uid, nobody->gid, 0755));
    } else if (holder.startsWith(QLatin1String("group"))) {
        groups.push_back(users->gr_gid);
        QVERIFY(setOwnerAndMode(home, 0, users->gr_gid, holder == QLatin1String("group writer") ? 0775 : 0755));
    } else if (holder == QLatin1String("hidden")) {
        const passwd* starter = ::getpwnam("daemon");
        if (!starter)
            QSKIP("the machine has no user \"daemon\"");
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (unshare.isEmpty() || setpriv.isEmpty())
            QSKIP("unshare and setpriv (util-linux) are not installed");
        // The start runs as daemon in a mount namespace of its own, whose /proc hides other users'
        // processes from it.
        program.wrapper = QStringList{
            unshare,
            QStringLiteral("--mount"),
            QStringLiteral("--propagation"),
            QStringLiteral("private"),
            QStringLiteral("--"),
            QStringLiteral("/bin/sh"),
            QStringLiteral("-c"),
            QStringLiteral("mount -t proc -o hidepid=2 proc /proc && exec %1 --reuid=%2 --regid=%3 --clear-groups "
                           "-- \"$0\" \"$@\"")
                .arg(setpriv)
                .arg(starter->pw_uid)
                .arg(starter->pw_gid)};
        if (QProcess::execute(unshare, program.wrapper.mid(1) + QStringList{QStringLiteral("/bin/true")}) != 0)
            QSKIP("no mount namespace with a /proc mounted hidepid=2 can be made here");
        for (const QTemporaryDir* own : {&program.config, &program.runtime, &program.data})
            QVERIFY(setOwnerAndMode(own->path(), starter->pw_uid, starter->pw_gid, 0700));
        QVERIFY(setOwnerAndMode(home, starter->pw_uid, starter->pw_gid, 0755));
    } else {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            QSKIP("unshare (util-linux) is not installed");
        program.wrapper = QStringList{unshare, QStringLiteral("--pid"), QStringLiteral("--fork"),
                                      QStringLiteral("--mount-proc"), QStringLiteral("--")};
        if (QProcess::execute(unshare, program.wrapper.mid(1) + QStringList{QStringLiteral("true")}) != 0)
            QSKIP("no PID namespace can be made here");
        QVERIFY(setOwnerAndMode(home, 0, 0, 0755));
    }
    const FlockSquatter squatter(home, nobody->uid, nobody->gid, groups);
    QVERIFY(squatter.ready());

    const Result start = program.run();
    if (!counted) {
        QVERIFY2(start.reported, "the start was refused");
        QCOMPARE(program.errorMessages(),
                 QStringList{flockNotCounted(HeldLock::Folder, home, nobody->uid, squatter.pid())});
        return;
    }
    QVERIFY2(!start.reported, "the start ran beside a holder that may be an instance");
    const QString who = holder == QLatin1String("unseen") ? QStringLiteral("a process that cannot be seen")
                        : holder == QLatin1String("hidden")
                            ? QStringLiteral("process %1, which cannot be seen").arg(squatter.pid())
                            : byUser(nobody->uid, squatter.pid());
    checkRefused(program, {refusal(HeldLock::Folder, home, who)});
}

// Later starts ask who holds the name; an instance that holds its name but neither the folder's
// nor the file's lock (held by other users' processes it passed over) takes and closes each ask as
// it comes, however many: none stays queued, and it keeps no descriptor of any, also where the
// asker keeps its end open.
void TestStartup::instanceLockAsksTakenWithoutFlocks()
{
    const std::optional<Program::User> nobody = operatorUser();
    if (!nobody)
        QSKIP("a process of another user takes the superuser to start");
    const passwd* other = ::getpwnam("daemon");
    if (!other)
        QSKIP("the machine has no user \"daemon\"");
    Program program;
    const QString home = program.homePath();
    const QString lockFile = program.path(QStringLiteral("Tessaro.lock"));
    QVERIFY(setOwnerAndMode(home, ::geteuid(), ::getegid(), 0755));
    {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Another user's file, which the start does not replace.
    QVERIFY(setOwnerAndMode(lockFile, other->pw_uid, other->pw_gid, 0644));
    const FlockSquatter folderHolder(home, nobody->uid, nobody->gid);
    const FlockSquatter fileHolder(lockFile, nobody->uid, nobody->gid);
    QVERIFY(folderHolder.ready() && fileHolder.ready());

    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(first.processId()), kReadyMs);
    QByteArray name;
    QTRY_VERIFY_WITH_TIMEOUT(!(name = instanceName(first.processId())).isEmpty(), kReadyMs);
    QVERIFY(!flockHeldBy(home, first.processId()) && !flockHeldBy(lockFile, first.processId()));
    // It says that only a start on the same path will be noticed, in a box that does not wait.
    QTRY_COMPARE_WITH_TIMEOUT(boxesOf(program, QStringLiteral("notice")).size(), 1, kReadyMs);

    const auto [address, length] = abstractAddress(name);
    std::vector<int> asks;
    const auto closeAsks = qScopeGuard([&asks] {
        for (const int fd : asks)
            ::close(fd);
    });
    const auto ask = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            asks.push_back(fd);
            QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), length), 0);
        }
    };
    ask(20);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(queuedAsks(name), 0, 5000);
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(first.processId());
    const auto descriptorCount = [&descriptors] { return QDir(descriptors).entryList(QDir::System).size(); };
    const qsizetype before = descriptorCount();
    QVERIFY(before > 0);
    ask(300);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(queuedAsks(name), 0, 5000);
    // A descriptor kept for each ask would add 300; the program's own work may open a few meanwhile.
    QTRY_VERIFY2_WITH_TIMEOUT(
        descriptorCount() < before + 10,
        qPrintable(QStringLiteral("%1 descriptors, %2 before").arg(descriptorCount()).arg(before)), 5000);
    QCOMPARE(first.state(), QProcess::Running);
}

// A name whose listening socket is kept by another process than the one that listened on it, which
// has ended: an instance never passes its name on, so the name, though held by this user, does not
// refuse the start. It runs and says who held the name and why that was not counted; the guard
// refuses a second start.
void TestStartup::instanceLockNameOfEndedListener()
{
    Program program;
    const QString home = program.homePath();
    QByteArray name;
    takeFreedName(program, name);
    if (QTest::currentTestFailed())
        return;
    // This test keeps the socket; a child of its listens on it and ends.
    const auto [address, length] = abstractAddress(name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    const auto closeName = qScopeGuard([fd] { ::close(fd); });
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), length), 0);
    const pid_t listener = ::fork();
    if (listener == 0)
        ::_exit(::listen(fd, 16) == 0 ? 0 : 1);
    QVERIFY(listener > 0);
    int status = 0;
    QCOMPARE(::waitpid(listener, &status, 0), listener);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    QString passed = folderNameOf(home);
    passed[0] = QLatin1Char('T');
    passed += QStringLiteral(" is held by process %1, which has ended, not counted as another instance of Silence "
                             "Vardeck Quorrel: the process that listens on it has ended, and an instance holds its "
                             "locks in its own process and never passes them on.")
                  .arg(listener);
    checkRunsBeside(program, first, passed);
    if (QTest::currentTestFailed())
        return;
    const Result second = program.run();
    QVERIFY2(!second.reported, "a second instance ran");
    QCOMPARE(first.state(), QProcess::Running);
    checkRefused(program, {passed, refusal(HeldLock::Guard, home, byOwn(first.processId()), guardIn(program))});
}

// A restore done in two steps with a round of the instance between them: the folder moved aside,
// so that the path leads nowhere for that round, and then a copy put in its place. The instance
// lets go of nothing while the path leads nowhere, takes the copy's locks at a later round, and
// only then lets go of the old folder's: at no time does it hold neither.
void TestStartup::instanceLockFollowRestoreInTwoSteps()
{
    Program program;
    program.otherHome = program.home.filePath(QStringLiteral("home"));
    const QString home = program.homePath();
    const QString aside = program.home.filePath(QStringLiteral("home.old"));
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    const QString asideLock = aside + QStringLiteral("/Tessaro.lock");
    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    const qint64 pid = first.processId();
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(pid), kReadyMs);
    QVERIFY(flockHeldBy(home, pid) && flockHeldBy(lock, pid));
    const QString guard = guardIn(program);

    QCOMPARE(::rename(QFile::encodeName(home).constData(), QFile::encodeName(aside).constData()), 0);
    QVERIFY2(awaitRound(guard, pid) >= 0, "no round of the instance came");
    QVERIFY2(flockHeldBy(aside, pid) && flockHeldBy(asideLock, pid), "a round let go of the folder moved aside");
    copyFolder(aside, home);
    if (QTest::currentTestFailed())
        return;

    QElapsedTimer waited;
    waited.start();
    bool moved = false;
    while (!moved && waited.elapsed() < 25000) {
        const bool copyHeld = flockHeldBy(home, pid) && flockHeldBy(lock, pid);
        const bool oldHeld = flockHeldBy(aside, pid) && flockHeldBy(asideLock, pid);
        QVERIFY2(copyHeld || oldHeld, "the instance held neither folder");
        moved = copyHeld && !oldHeld;
        if (!moved)
            QTest::qWait(20);
    }
    QVERIFY2(moved, "the instance did not take the copy's locks in place of the old ones");
    QCOMPARE(lockNames(lock), pid);
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(program.errorMessages(), QStringList());
}

// The copy put in the folder's place has its lock held by a process that may be an instance (one of
// this user's): the instance keeps the locks of the folder it locked, and says so once in the error
// log, naming the holder; once the holder lets go, it takes the copy's locks in place of the old.
void TestStartup::instanceLockFollowRefused()
{
    Program program;
    program.otherHome = program.home.filePath(QStringLiteral("home"));
    const QString home = program.homePath();
    const QString aside = program.home.filePath(QStringLiteral("home.old"));
    const QString lock = program.path(QStringLiteral("Tessaro.lock"));
    const QString asideLock = aside + QStringLiteral("/Tessaro.lock");
    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    const qint64 pid = first.processId();
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(pid), kReadyMs);
    const QString guard = guardIn(program);

    putCopyInPlace(home, aside);
    if (QTest::currentTestFailed())
        return;
    int held = ::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(held >= 0);
    const auto letGo = qScopeGuard([&held] {
        if (held >= 0)
            ::close(held);
    });
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    const QString line = moveRefused(home, HeldLock::Folder, byOwn(QCoreApplication::applicationPid()));
    QTRY_COMPARE_WITH_TIMEOUT(program.errorMessages(), QStringList{line}, 25000);
    QVERIFY2(flockHeldBy(aside, pid) && flockHeldBy(asideLock, pid), "the old locks were let go");
    QVERIFY(!flockHeldBy(lock, pid));
    // Said once: another round changes nothing.
    QVERIFY2(awaitRound(guard, pid) >= 0, "no round of the instance came");
    QCOMPARE(program.errorMessages(), QStringList{line});
    QVERIFY2(flockHeldBy(aside, pid) && flockHeldBy(asideLock, pid), "the old locks were let go");

    ::close(held);
    held = -1;
    QTRY_VERIFY_WITH_TIMEOUT(flockHeldBy(home, pid) && flockHeldBy(lock, pid), 25000);
    QVERIFY(!flockHeldBy(aside, pid) && !flockHeldBy(asideLock, pid));
    QCOMPARE(program.errorMessages(), QStringList{line});
    QCOMPARE(first.state(), QProcess::Running);
}

void TestStartup::instanceLockGuardOfOneUser_data()
{
    QTest::addColumn<SessionChange>("change");
    QTest::newRow("the second start without XDG_RUNTIME_DIR") << SessionChange::SecondWithoutRuntime;
    QTest::newRow("the first start without XDG_RUNTIME_DIR") << SessionChange::FirstWithoutRuntime;
    QTest::newRow("the runtime folder removed and made again") << SessionChange::RuntimeMadeAgain;
}

// Two starts of one user on one path find the same guard whatever their sessions give them: with a
// runtime folder or without, also after the runtime folder went under the running instance. With a
// process of another user holding the folder's name and the folder replaced by a copy, which no
// flock of the instance's holds yet, the guard refuses the second start.
void TestStartup::instanceLockGuardOfOneUser()
{
    QFETCH(SessionChange, change);
    const std::optional<Program::User> nobody = operatorUser();
    if (!nobody)
        QSKIP("a process of another user takes the superuser to start");
    Program program;
    program.otherHome = program.home.filePath(QStringLiteral("home"));
    const QString home = program.homePath();
    QByteArray name;
    takeFreedName(program, name);
    if (QTest::currentTestFailed())
        return;
    const NameSquatter holder(name, nobody->uid, nobody->gid, Squat::Listening);
    QVERIFY(holder.ready());

    const QString runtimeVariable = QStringLiteral("XDG_RUNTIME_DIR");
    if (change == SessionChange::FirstWithoutRuntime)
        program.unset << runtimeVariable;
    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    const QString passed = notCounted(home, nobody->uid, holder.pid(), true);
    checkRunsBeside(program, first, passed);
    if (QTest::currentTestFailed())
        return;

    switch (change) {
    case SessionChange::SecondWithoutRuntime:
        program.unset << runtimeVariable;
        break;
    case SessionChange::FirstWithoutRuntime:
        program.unset.clear();
        break;
    case SessionChange::RuntimeMadeAgain:
        QVERIFY(QDir(program.runtime.path()).removeRecursively());
        QVERIFY(QDir().mkdir(program.runtime.path()));
        QVERIFY(setOwnerAndMode(program.runtime.path(), ::geteuid(), ::getegid(), 0700));
        break;
    }
    putCopyInPlace(home, program.home.filePath(QStringLiteral("home.old")));
    if (QTest::currentTestFailed())
        return;
    const Result second = program.run();
    QVERIFY2(!second.reported, "a second instance ran on the copy");
    QCOMPARE(first.state(), QProcess::Running);
    checkRefused(program, {passed, refusal(HeldLock::Guard, home, byOwn(first.processId()), guardIn(program))});
}

void TestStartup::instanceLockGuardMadeAgain_data()
{
    QTest::addColumn<bool>("folderRemoved"); // else the guard file alone
    QTest::newRow("the guard removed") << false;
    QTest::newRow("the folder of the guards removed") << true;
}

// A guard removed under a running instance, or its whole folder, is made again at the instance's
// next round (its folder of this user's alone), without a word, where a later start finds it.
void TestStartup::instanceLockGuardMadeAgain()
{
    QFETCH(bool, folderRemoved);
    Program program;
    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    const qint64 pid = first.processId();
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(pid), kReadyMs);
    const QString guard = guardIn(program);
    QVERIFY(flockHeldBy(guard, pid));

    if (folderRemoved)
        QVERIFY(QDir(guardFolderOf(program)).removeRecursively());
    else
        QVERIFY(QFile::remove(guard));
    QVERIFY(!QFileInfo::exists(guard));
    QTRY_VERIFY_WITH_TIMEOUT(flockHeldBy(guard, pid), 25000);
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(guardFolderOf(program)).constData(), &st), 0);
    QCOMPARE(QString::number(st.st_mode & 07777, 8), QStringLiteral("700"));
    QCOMPARE(program.errorMessages(), QStringList());
    QCOMPARE(guardIn(program), guard);
    QCOMPARE(first.state(), QProcess::Running);
}

// The instance's rounds come every ten seconds. Each makes its guard again where it has gone, so
// the time from removing the guard just after one round to its making at the next is a round's.
// From a first round, two more are measured: together they take 16 to 30 seconds, which a period of
// twenty seconds (or rounds as fast as they can go) would not.
void TestStartup::instanceLockRoundsTenSecondsApart()
{
    Program program;
    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    const qint64 pid = first.processId();
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(pid), kReadyMs);
    const QString guard = guardIn(program);
    QVERIFY(flockHeldBy(guard, pid));
    QVERIFY2(awaitRound(guard, pid, 45000) >= 0, "no round of the instance came");
    qint64 total = 0;
    for (int round = 0; round < 2; ++round) {
        const qint64 took = awaitRound(guard, pid, 45000);
        QVERIFY2(took >= 0, "no round of the instance came");
        total += took;
    }
    QVERIFY2(total >= 16000 && total < 30000, qPrintable(QStringLiteral("two rounds took %1 ms").arg(total)));
}

void TestStartup::instanceLockGuardUnusable_data()
{
    QTest::addColumn<UnusableGuard>("how");
    QTest::newRow("a folder others may open") << UnusableGuard::OpenToOthers;
    QTest::newRow("another user's folder") << UnusableGuard::OtherUsers;
    QTest::newRow("a link to a folder") << UnusableGuard::Link;
    QTest::newRow("a data folder on a read-only disk") << UnusableGuard::ReadOnlyDisk;
    QTest::newRow("a data folder on a full disk") << UnusableGuard::FullDisk;
}

// Where no guard can be had (its folder is open to others, another user's or a link, or cannot be
// made on a read-only or full disk), the program runs guarded by the folder's name and locks, says
// in its error log once, also over its rounds, that it has no guard, where and why, and shows no
// box; a second start is refused by the name. Once the folder can be used, the next round takes the
// guard and says so.
void TestStartup::instanceLockGuardUnusable()
{
    QFETCH(UnusableGuard, how);
    Program program;
    const QString home = program.homePath();
    QString folder = guardFolderOf(program);
    QString reason;
    std::unique_ptr<SmallFileSystem> disk;
    switch (how) {
    case UnusableGuard::OpenToOthers:
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(setOwnerAndMode(folder, ::geteuid(), ::getegid(), 0755));
        reason = QStringLiteral("other users may open it");
        break;
    case UnusableGuard::OtherUsers: {
        const std::optional<Program::User> nobody = operatorUser();
        if (!nobody)
            QSKIP("giving a folder to another user takes the superuser");
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(setOwnerAndMode(folder, nobody->uid, nobody->gid, 0700));
        reason = QStringLiteral("it is another user's");
        break;
    }
    case UnusableGuard::Link: {
        const QString real = program.data.filePath(QStringLiteral("real"));
        QVERIFY(QDir().mkdir(real));
        QVERIFY(setOwnerAndMode(real, ::geteuid(), ::getegid(), 0700));
        QVERIFY(QFile::link(real, folder));
        reason = QStringLiteral("it is a link");
        break;
    }
    case UnusableGuard::ReadOnlyDisk:
    case UnusableGuard::FullDisk: {
        // A full disk: no file, no folder can be made (an empty file takes no block, but an inode).
        disk = std::make_unique<SmallFileSystem>(how == UnusableGuard::FullDisk ? "1m,nr_inodes=16" : "1m");
        if (!disk->mounted())
            QSKIP(qPrintable(disk->problem()));
        if (how == UnusableGuard::ReadOnlyDisk) {
            QVERIFY(disk->setReadOnly(true));
        } else {
            for (int i = 0;; ++i) {
                QVERIFY(i < 100);
                const QByteArray file = QFile::encodeName(disk->file(QStringLiteral("f%1").arg(i)));
                const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                if (fd < 0) {
                    QCOMPARE(errno, ENOSPC);
                    break;
                }
                ::close(fd);
            }
        }
        program.extra.insert(QStringLiteral("XDG_DATA_HOME"), disk->file(QStringLiteral("share")));
        folder = disk->file(QStringLiteral("share/tessaro-locks"));
        reason = QString::fromLocal8Bit(std::strerror(how == UnusableGuard::FullDisk ? ENOSPC : EROFS));
        break;
    }
    }
    RoundWatch rounds(home);
    QVERIFY(rounds.valid());

    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    const auto end = qScopeGuard([&first] { killAndWait(first); });
    const qint64 pid = first.processId();
    const QString line = noGuard(home, folder, reason);
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(pid) || first.state() != QProcess::Running, kReadyMs);
    QVERIFY2(first.state() == QProcess::Running, "the start was refused");
    QCOMPARE(program.errorMessages(), QStringList{line});
    QVERIFY(flockHeldBy(home, pid));
    QCOMPARE(boxesOf(program, QStringLiteral("notice")).size(), 0);
    QVERIFY2(rounds.awaitOpen(), "no round of the instance came");
    QCOMPARE(program.errorMessages(), QStringList{line});

    const Result second = program.run();
    QVERIFY2(!second.reported, "a second instance ran");
    QCOMPARE(first.state(), QProcess::Running);
    const QString refused = refusal(HeldLock::Name, home, byOwn(pid));
    checkRefused(program, {line, refused});
    if (how != UnusableGuard::OpenToOthers)
        return;
    QVERIFY(setOwnerAndMode(folder, ::geteuid(), ::getegid(), 0700));
    QTRY_VERIFY_WITH_TIMEOUT(program.errorMessages().size() == 3, 25000);
    const QString guard = guardIn(program);
    QCOMPARE(program.errorMessages(),
             (QStringList{line, refused,
                          QStringLiteral("The lock on this user's guard \"%1\" of the folder \"%2\" is now held by "
                                         "this instance.")
                              .arg(guard, home)}));
    QVERIFY(flockHeldBy(guard, pid));
}

void TestStartup::workspaceFolderGone_data()
{
    QTest::addColumn<bool>("goneAtStart");   // else removed while the program runs
    QTest::addColumn<bool>("untitledTaken"); // the data folder's Untitled.wsw holds another workspace
    QTest::addColumn<QString>("landed");
    QTest::newRow("gone at start") << true << false << QStringLiteral("Untitled.wsw");
    QTest::newRow("removed while running") << false << false << QStringLiteral("Untitled.wsw");
    QTest::newRow("removed, Untitled.wsw taken") << false << true << QStringLiteral("Untitled (1).wsw");
}

// The last workspace's folder is gone at exit (never there, or removed or unmounted meanwhile): the
// units go to the data folder under a free name, which the next start loads.
void TestStartup::workspaceFolderGone()
{
    QFETCH(bool, goneAtStart);
    QFETCH(bool, untitledTaken);
    QFETCH(QString, landed);
    Program program;
    const QString folder = program.path(QStringLiteral("mounted"));
    const QString workspace = folder + QStringLiteral("/site.wsw");
    const QByteArray rect = frameRecord("[MainRect]0\x03"
                                        "0\x03"
                                        "9000\x03"
                                        "4000");
    if (!goneAtStart) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(!program
                     .writeWorkspace(QStringLiteral("mounted/site.wsw"),
                                     rect + frameRecord("[NEWHOST]unit:80") + frameRecord("[HOST.CONNECTED]0"))
                     .isEmpty());
    }
    const QByteArray other = rect + frameRecord("[NEWHOST]other:80");
    if (untitledTaken) {
        QVERIFY(QDir().mkpath(program.path(QStringLiteral("data"))));
        QVERIFY(!program.writeWorkspace(QStringLiteral("data/Untitled.wsw"), other).isEmpty());
    }
    program.writeSettings("LoadOPT=1\r\nLoadLASTFILE=" + workspace.toLocal8Bit() + "\r\n");

    QProcess tessaro;
    program.start(tessaro, {}, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    if (!goneAtStart)
        QVERIFY(QDir(folder).removeRecursively());
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.journal().size(), 0); // no box

    const QString saved = program.path(QStringLiteral("data/") + landed);
    const QByteArray bytes = fileBytes(saved);
    QVERIFY(bytes.mid(2).startsWith("[MainRect]"));
    QCOMPARE(bytes.contains(frameRecord("[NEWHOST]unit:80")), !goneAtStart);
    if (untitledTaken)
        QCOMPARE(fileBytes(program.path(QStringLiteral("data/Untitled.wsw"))), other);
    QVERIFY(!QFileInfo::exists(folder));
    const QString settings = QString::fromLocal8Bit(fileBytes(program.path(QStringLiteral("Settings.ini"))));
    QVERIFY2(settings.contains(QStringLiteral("LoadLASTFILE=") + saved), qPrintable(settings));
    const QString log = program.errorLines().join(QLatin1Char('\n'));
    QVERIFY2(
        log.contains(QStringLiteral("Workspace not saved to %1: ").arg(workspace))
            && log.contains(QStringLiteral("Workspace saved to %1 instead; that file is now the workspace").arg(saved)),
        qPrintable(log));

    // The next start takes up the workspace under its new name.
    const Result next = program.run();
    QVERIFY(next.reported);
    QCOMPARE(next.report.value(QStringLiteral("WorkspaceFile")).toString(), saved);
    QCOMPARE(next.report.value(QStringLiteral("Caption")).toString(),
             QStringLiteral("Silence Vardeck Quorrel v1.3.35 [%1]").arg(landed));
    QCOMPARE(next.report.value(QStringLiteral("Units")).toArray(),
             goneAtStart ? QJsonArray{QString()} : QJsonArray{QStringLiteral("unit:80")});
}

// The entries of a folder, links and all, by name; only those whose names begin with `start`.
static QStringList folderEntries(const QString& folder, const QString& start = QString())
{
    QStringList names;
    const QStringList all = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : all)
        if (name.startsWith(start))
            names << name;
    return names;
}

// Files beside the workspace that the program did not make stay byte for byte when it saves; a file
// its own cut-off save left goes with that save, and the error log names it.
void TestStartup::leftoverOfInterruptedSaveRemoved()
{
    Program program;
    const QByteArray records = frameRecord("[MainRect]0\x03"
                                           "0\x03"
                                           "9000\x03"
                                           "4000")
                               + frameRecord("[NEWHOST]unit:80") + frameRecord("[HOST.CONNECTED]0");
    const QString workspace = program.writeWorkspace(QStringLiteral("site.wsw"), records);
    QVERIFY(!workspace.isEmpty());
    const QString leftover = program.writeWorkspace(QStringLiteral("site.wsw.tessaro-save-KqPz7t"), records);
    QVERIFY(!leftover.isEmpty());
    // The operator's: whole workspaces under names of their own or of the pattern earlier versions
    // gave their temporary files, small files of any kind, and what merely resembles a leftover.
    const QList<std::pair<QString, QByteArray>> operatorFiles = {
        {QStringLiteral("site.wsw.OldCfg"), records},
        {QStringLiteral("site.wsw.BackUp"), records},
        {QStringLiteral("site.wsw.MyCopy"), records},
        {QStringLiteral("site.wsw.bak"), records},
        {QStringLiteral("site.wsw.KqPzRt"), records},
        {QStringLiteral("site.wsw.QxZvWk"), QByteArray()},
        {QStringLiteral("site.wsw.RtYuIo"), QByteArray("ok")},
        {QStringLiteral("site.wsw.LnBrKq"), QByteArray("\n")},
        {QStringLiteral("site.wsw.tessaro-save-Ab3dEf"), QByteArray("ok")},
        {QStringLiteral("site.wsw.tessaro-save-Ln3rKq"), QByteArray("\n")},
        {QStringLiteral("other.wsw.tessaro-save-KqPz7t"), records},
    };
    for (const auto& [name, bytes] : operatorFiles)
        QCOMPARE(program.writeWorkspace(name, bytes), program.path(name));
    // Second names of the operator's copies: a hard link of each pattern, and a symbolic link.
    const auto hardLink = [&](const QString& to, const QString& name) {
        return ::link(QFile::encodeName(program.path(to)).constData(),
                      QFile::encodeName(program.path(name)).constData())
               == 0;
    };
    QVERIFY(hardLink(QStringLiteral("site.wsw.OldCfg"), QStringLiteral("site.wsw.HrdLnk")));
    QVERIFY(hardLink(QStringLiteral("site.wsw.MyCopy"), QStringLiteral("site.wsw.tessaro-save-HrdLnk")));
    QVERIFY(QFile::link(program.path(QStringLiteral("site.wsw.BackUp")),
                        program.path(QStringLiteral("site.wsw.tessaro-save-SymLnk"))));
    QStringList expectedNames = folderEntries(program.homePath(), QStringLiteral("site.wsw"))
                                + folderEntries(program.homePath(), QStringLiteral("other.wsw"));
    expectedNames.removeOne(QStringLiteral("site.wsw.tessaro-save-KqPz7t"));

    QProcess tessaro;
    program.start(tessaro, {workspace}, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    QVERIFY(QFile::exists(leftover)); // loading leaves it
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);

    QVERIFY(!QFile::exists(leftover));
    for (const auto& [name, bytes] : operatorFiles) {
        QVERIFY2(QFileInfo::exists(program.path(name)), qPrintable(name));
        QCOMPARE(fileBytes(program.path(name)), bytes);
    }
    QCOMPARE(fileBytes(program.path(QStringLiteral("site.wsw.HrdLnk"))), records);
    QCOMPARE(fileBytes(program.path(QStringLiteral("site.wsw.tessaro-save-HrdLnk"))), records);
    QCOMPARE(QFileInfo(program.path(QStringLiteral("site.wsw.tessaro-save-SymLnk"))).symLinkTarget(),
             program.path(QStringLiteral("site.wsw.BackUp")));
    // Nothing else went, and the save left nothing of its own behind.
    QCOMPARE(folderEntries(program.homePath(), QStringLiteral("site.wsw"))
                 + folderEntries(program.homePath(), QStringLiteral("other.wsw")),
             expectedNames);
    QVERIFY(fileBytes(workspace).contains(frameRecord("[NEWHOST]unit:80")));
    const QStringList log = program.errorLines();
    QCOMPARE(log.filter(QStringLiteral("Removed ")).size(), 1);
    QVERIFY2(
        log.join(QLatin1Char('\n'))
            .contains(QStringLiteral("Removed %1, left behind by an interrupted save of %2").arg(leftover, workspace)),
        qPrintable(log.join(QLatin1Char('\n'))));
}

// A save killed at the last step, as its new file is to replace the workspace, leaves that file
// beside the workspace; the next start's save removes it, and only it.
void TestStartup::interruptedSaveLeftoverRemovedAtNextStart()
{
    FakeUnit unit;
    QVERIFY(startUnit(unit, QStringLiteral("127.0.0.6")));
    Program program;
    program.writeSettings("ScanInterval=200\r\n");
    // The workspace in a folder of its own, so that the renames in that folder are its saves alone.
    QVERIFY(QDir().mkpath(program.path(QStringLiteral("sites"))));
    const QByteArray records = frameRecord("[MainRect]0\x03"
                                           "0\x03"
                                           "9000\x03"
                                           "4000")
                               + frameRecord(QByteArray("[NEWHOST]") + unit.key().toLatin1())
                               + frameRecord("[HOST.ACCPW]c2VjcmV0") + frameRecord("[HOST.CONNECTED]1");
    const QString workspace = program.writeWorkspace(QStringLiteral("sites/site.wsw"), records);
    const QString copy = program.writeWorkspace(QStringLiteral("sites/site.wsw.OldCfg"), records);
    QVERIFY(!workspace.isEmpty() && !copy.isEmpty());
    const QString folder = QFileInfo(workspace).absolutePath();

    // The program under strace, which kills it with SIGKILL as it enters a rename in that folder:
    // the new file is written and synced (still open and locked), and the workspace not yet replaced.
    const QString traceLog = program.config.path() + QStringLiteral("/trace.log");
    QProcess strace;
    strace.setProcessEnvironment(program.environment(false));
    QString why;
    const qint64 pid = startTracedProgram(strace,
                                          {QStringLiteral("-f"), QStringLiteral("-o"), traceLog, QStringLiteral("-P"),
                                           QFileInfo(folder).canonicalFilePath(), QStringLiteral("-e"),
                                           QStringLiteral("trace=rename,renameat,renameat2"), QStringLiteral("-e"),
                                           QStringLiteral("inject=rename,renameat,renameat2:signal=KILL")},
                                          {workspace}, &why);
    if (!pid)
        QFAIL(qPrintable(why));
    // Polling through the request server, which ends as soon as the program is gone.
    QTRY_VERIFY_WITH_TIMEOUT(unit.requests().size() >= 3, kReadyMs);
    const QList<qint64> corvane = childrenOf(pid);
    QCOMPARE(corvane.size(), 1);
    ::kill(pid_t(pid), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(strace.state() == QProcess::NotRunning, kReadyMs);

    const QString trace = QString::fromLocal8Bit(fileBytes(traceLog));
    // The rename entered, "<pid> renameat(3, "<temporary>", 3, "site.wsw"", and never returned ("= ?",
    // on that line or on the line "<... renameat resumed>" when another thread's line came between).
    static const char kRenameEntered[] =
        R"re(^%1 +rename\w*\(\d+, "(site\.wsw\.tessaro-save-[A-Za-z0-9]{6})", \d+, "site\.wsw")re";
    static const char kRenameUnanswered[] = R"re(^%1 +(rename\w*\(.*|<\.\.\. rename\w* resumed>.*)\) += \?$)re";
    const QRegularExpressionMatch held = QRegularExpression(QString::fromLatin1(kRenameEntered).arg(pid),
                                                            QRegularExpression::MultilineOption)
                                             .match(trace);
    QVERIFY2(trace.contains(QRegularExpression(QString::fromLatin1(kRenameUnanswered).arg(pid),
                                               QRegularExpression::MultilineOption)),
             qPrintable(trace));
    QVERIFY2(held.hasMatch(), qPrintable(trace));
    // strace pads the process numbers into a column.
    const auto ended = [&trace](qint64 process, const char* how) {
        return trace.contains(
            QRegularExpression(QStringLiteral("^%1 +\\+\\+\\+ %2 \\+\\+\\+$").arg(process).arg(QLatin1String(how)),
                               QRegularExpression::MultilineOption));
    };
    QVERIFY2(ended(pid, "killed by SIGKILL"), qPrintable(trace));
    // The request server ended with it (it asked for a signal when its parent dies).
    QVERIFY2(ended(corvane.first(), "exited with 0"), qPrintable(trace));

    // Left behind: the new workspace whole, under the save's own name; the workspace as it was.
    const QString leftover = folder + QLatin1Char('/') + held.captured(1);
    QCOMPARE(folderEntries(folder),
             (QStringList{QStringLiteral("site.wsw"), QStringLiteral("site.wsw.OldCfg"), held.captured(1)}));
    QCOMPARE(fileBytes(workspace), records);
    const QByteArray written = fileBytes(leftover);
    QVERIFY(written.mid(2).startsWith("[MainRect]"));
    QVERIFY(written.contains(frameRecord(QByteArray("[NEWHOST]") + unit.key().toLatin1())));
    QVERIFY(written.endsWith(frameRecord("[SMTP.AdditionalMsg]")));

    // The next start saves the workspace, and that save removes the leftover.
    QProcess tessaro;
    program.start(tessaro, {workspace}, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(tessaro.state() == QProcess::NotRunning, kReadyMs);
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(folderEntries(folder), (QStringList{QStringLiteral("site.wsw"), QStringLiteral("site.wsw.OldCfg")}));
    const QByteArray saved = fileBytes(workspace);
    QVERIFY(saved.mid(2).startsWith("[MainRect]"));
    QVERIFY(saved.contains(frameRecord(QByteArray("[NEWHOST]") + unit.key().toLatin1())));
    QVERIFY(saved.endsWith(frameRecord("[SMTP.AdditionalMsg]")));
    QCOMPARE(fileBytes(copy), records);
    const QString log = program.errorLines().join(QLatin1Char('\n'));
    QVERIFY2(
        log.contains(QStringLiteral("Removed %1, left behind by an interrupted save of %2").arg(leftover, workspace)),
        qPrintable(log));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
