#include "core/modMain.h"

#include "core/UnitState.h"

#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/IniFile.h"
#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/VbRuntime.h"
#include "core/Workspace.h"
#include "platform/LockHolders.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemErrors.h"
#include "platform/SystemLocks.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

QString g_AppTitleVersion;
QString g_SettingsIni;
QString g_CarrierListFile;
QString g_DataFolder;
QString g_WorkspaceFile;
bool g_WorkspaceDirty = false;
qint16 g_ScanInterval = 0;
bool g_ForceConnect = false;
quint8 g_LoadOpt = 0;
bool g_AppClosing = false;
bool g_ShutdownBegun = false;
SelectedRow g_SelItem;
bool g_SubmitAllLabelsBusy = false;
bool g_SubmitAllSequencesBusy = false;
bool g_SubmitAllSettingsBusy = false;

EmailSettingsData EmailSettings;
QList<LocationData> Locations;
QList<QPointer<UnitState>> Meters;

void markShutdownBegun()
{
    g_ShutdownBegun = true;
}

bool programEnding()
{
    return g_ShutdownBegun || g_AppClosing;
}

void SelectedRow::followKeyChange(const QString& from, const QString& to)
{
    if (!m_key.isEmpty() && m_key.compare(from, Qt::CaseInsensitive) == 0)
        m_key = to;
}

QString versionText()
{
    return QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
}

void initProgramPaths()
{
    g_AppTitleVersion = QString::fromLatin1(kProgramTitle) + QStringLiteral(" v") + versionText();
    const QString folder = programFolder();
    g_SettingsIni = folder + QStringLiteral("/Settings.ini");
    g_CarrierListFile = folder + QStringLiteral("/CarrierList.txt");
    g_DataFolder = folder + QStringLiteral("/data");
}

namespace {

std::vector<void (*)()>& programStateResets()
{
    static std::vector<void (*)()> resets;
    return resets;
}

} // namespace

void addProgramStateReset(void (*reset)())
{
    std::vector<void (*)()>& resets = programStateResets();
    if (std::find(resets.begin(), resets.end(), reset) == resets.end())
        resets.push_back(reset);
}

void resetProgramState()
{
    for (const QPointer<UnitState>& unit : std::as_const(Meters))
        delete unit.data();
    Meters.clear();
    unitListChanged();
    Locations.clear();
    unitListModel().reset();
    g_WorkspaceFile.clear();
    g_WorkspaceDirty = false;
    g_ScanInterval = 0;
    g_ForceConnect = false;
    g_LoadOpt = 0;
    g_AppClosing = false;
    g_ShutdownBegun = false;
    g_SelItem = nullptr;
    g_SubmitAllLabelsBusy = g_SubmitAllSequencesBusy = g_SubmitAllSettingsBusy = false;
    EmailSettings = defaultEmailSettings(g_AppTitleVersion);
    PendingChanges::clear();
    resetWorkspaceState();
    resetErrorLogState();
    resetIniFileState();
    for (void (*reset)() : programStateResets())
        reset();
}

namespace {

// For people who look: the process number, program and machine, one a line. Nothing reads it back.
QByteArray holderText()
{
    return QByteArray::number(qint64(::getpid())) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n'
           + QSysInfo::machineHostName().toUtf8() + '\n';
}

} // namespace

QString instanceLockPath()
{
    return programFolder() + QStringLiteral("/Tessaro.lock");
}

QString instanceLockFolder()
{
    return systemPath(programFolder());
}

QByteArray instanceLockName()
{
    const QByteArray path = QFile::encodeName(instanceLockFolder());
    return QByteArrayLiteral("tessaro-home-")
           + QCryptographicHash::hash(QByteArray(mountNamespace() + path), QCryptographicHash::Sha256).toHex();
}

namespace {

// Why `folder` cannot hold this user's guards: made (with its parents) when missing, it must be a
// folder of this user's that nobody else may enter, and no link. Empty when it can.
QString guardFolderProblem(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QDir::current().absoluteFilePath(folder));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (const int error = makeFolderPathError(folder))
            return systemErrorText(error);
        if (::lstat(path.constData(), &st) != 0)
            return systemErrorText(errno);
    }
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a link");
    if (!S_ISDIR(st.st_mode))
        return systemErrorText(ENOTDIR);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("it is another user's");
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("other users may open it");
    return QString();
}

} // namespace

QString instanceGuardFolder()
{
    // The user's data folder, never the runtime folder: every start of the user finds it the same,
    // with a login session or without (cron, su, ssh), and it outlives the session's last logout.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/tessaro-locks");
}

GuardPlace instanceGuardPlace()
{
    const QString folder = instanceGuardFolder();
    GuardPlace place;
    place.problem = guardFolderProblem(folder);
    if (!place.problem.isEmpty())
        return place;
    // This machine's identity, so that a guard folder that other machines share (a home on NFS) keeps
    // each one's apart. It stays the same across restarts, so the folder holds one file per home.
    QFile id(QStringLiteral("/etc/machine-id"));
    const QByteArray machine = id.open(QIODevice::ReadOnly) ? id.readAll().trimmed() : QByteArray();
    const QByteArray path = QFile::encodeName(instanceLockFolder());
    place.path = folder + QStringLiteral("/home-")
                 + QString::fromLatin1(QCryptographicHash::hash(QByteArray(machine + mountNamespace() + path),
                                                                QCryptographicHash::Sha256)
                                           .toHex())
                 + QStringLiteral(".lock");
    return place;
}

QString instanceGuardPath()
{
    return instanceGuardPlace().path;
}

namespace {

QString errorText(const InstanceLockResult& result)
{
    if (!result.fileHolders.empty())
        return QStringLiteral("its lock is held by a process of another user");
    return result.fileNotRegular ? QStringLiteral("not a regular file") : systemErrorText(result.fileError);
}

// A path as the error log's lines give it: on one line, whatever it holds.
QString quotedPath(const QString& path)
{
    return QLatin1Char('"') + oneLine(QDir::toNativeSeparators(path)) + QLatin1Char('"');
}

QString folderName()
{
    return QStringLiteral("the name of the folder %1 (made from %2)")
        .arg(quotedPath(programFolder()), quotedPath(instanceLockFolder()));
}

// The same at the start of a line.
QString capitalisedFolderName()
{
    QString name = folderName();
    name[0] = name.at(0).toUpper();
    return name;
}

QString lockHeldBy(InstanceLockKind kind, const QString& guard = QString())
{
    switch (kind) {
    case InstanceLockKind::Name:
        return folderName();
    case InstanceLockKind::Folder:
        return QStringLiteral("the folder ") + quotedPath(programFolder());
    case InstanceLockKind::Guard:
        return QStringLiteral("this user's guard ") + quotedPath(guard) + QStringLiteral(" of the folder ")
               + quotedPath(programFolder());
    case InstanceLockKind::File:
    case InstanceLockKind::None:
        break;
    }
    return QStringLiteral("the file ") + quotedPath(instanceLockPath());
}

// Who holds a lock, as the error log's lines say it.
QString whoHolds(bool userKnown, uid_t uid, pid_t pid)
{
    if (!userKnown)
        return QStringLiteral("a process that could not be found");
    return QStringLiteral("user %1 (%2)")
        .arg(qulonglong(uid))
        .arg(pid > 0 ? QStringLiteral("process %1").arg(qlonglong(pid)) : QStringLiteral("process not found"));
}

// A holder whose process has ended, the lock left to another.
QString endedProcess(pid_t pid)
{
    return QStringLiteral("process %1, which has ended").arg(qlonglong(pid));
}

QString whoHolds(const LockHolder& holder)
{
    switch (holder.sight) {
    case HolderSight::Seen:
        break;
    case HolderSight::Ended:
        return endedProcess(holder.pid);
    case HolderSight::NotOpen:
        return QStringLiteral("process %1, which does not have it open").arg(qlonglong(holder.pid));
    case HolderSight::Hidden:
        return holder.pid > 0 ? QStringLiteral("process %1, which cannot be seen").arg(qlonglong(holder.pid))
                              : QStringLiteral("a process that cannot be seen");
    }
    return whoHolds(true, holder.uid, holder.pid);
}

QString whoHold(const std::vector<LockHolder>& holders)
{
    QStringList who;
    for (const LockHolder& holder : holders)
        who << whoHolds(holder);
    return who.isEmpty() ? QStringLiteral("a process that cannot be seen") : who.join(QStringLiteral(", "));
}

QString notCountedEnd(const QString& why)
{
    return QStringLiteral(", not counted as another instance of ") + QString::fromLatin1(kProgramTitle)
           + QStringLiteral(": ") + why + QLatin1Char('.');
}

const QString kMayNotWrite = QStringLiteral("that user is neither this one nor root, and may not write the folder");
const QString kPassedOn = QStringLiteral("an instance holds its locks in its own process and never passes them on");

// The line that tells who held the name and why that was not counted as another instance.
QString notCountedLine(const NameHolder& holder)
{
    const QString why = holder.askError != 0 ? QStringLiteral("no connection to it could be tried (%1)")
                                                   .arg(systemErrorText(holder.askError))
                        : !holder.listens ? QStringLiteral("it takes no connection")
                        : holder.ended    ? QStringLiteral("the process that listens on it has ended, and ") + kPassedOn
                        : holder.userKnown ? kMayNotWrite
                                           : QStringLiteral("its user is not known");
    const QString who = holder.ended ? endedProcess(holder.pid) : whoHolds(holder.userKnown, holder.uid, holder.pid);
    return capitalisedFolderName() + QStringLiteral(" is held by ") + who + notCountedEnd(why);
}

// The line that tells who held the folder's or the lock file's flock, passed over as the name is.
QString notCountedLine(InstanceLockKind kind, const std::vector<LockHolder>& holders)
{
    const bool passedOn = std::all_of(holders.begin(), holders.end(), [](const LockHolder& holder) {
        return holder.sight == HolderSight::Ended || holder.sight == HolderSight::NotOpen;
    });
    const bool strangers = std::all_of(holders.begin(), holders.end(),
                                       [](const LockHolder& holder) { return holder.sight == HolderSight::Seen; });
    const QString why = passedOn    ? kPassedOn
                        : strangers ? (holders.size() > 1 ? QStringLiteral("those users are neither this one nor "
                                                                           "root, and may not write the folder")
                                                          : kMayNotWrite)
                                    : QStringLiteral("none is of a user that may write the folder, and ") + kPassedOn;
    return QStringLiteral("The lock on ") + lockHeldBy(kind) + QStringLiteral(" is held by ") + whoHold(holders)
           + notCountedEnd(why);
}

// How long a running instance waits between its rounds, in each of which it takes the parts of its
// lock that it does not hold and that are free now (the name, this user's guard, made again where
// it has gone, the folder's and the file's flock), takes the locks of the folder now at its path
// where another has been put there, and sees that the asks on its name are being answered.
constexpr int kTakeBackMs = 10 * 1000;

// Why a guard file gave no lock, as the error log says it.
QString guardProblemText(const GuardProblem& problem)
{
    if (problem.held)
        return QStringLiteral("it is held by ") + whoHold(problem.holders);
    if (problem.notOwn)
        return QStringLiteral("it is another user's");
    if (problem.notRegular)
        return QStringLiteral("not a regular file");
    return systemErrorText(problem.error);
}

// Why no guard is had: its folder's problem, else what its file gave; "" where it is had.
QString noGuardReason(const GuardPlace& place, const GuardProblem& problem)
{
    if (!place.problem.isEmpty())
        return place.problem;
    return problem.any() ? guardProblemText(problem) : QString();
}

// The line that tells that this user's guard of the folder's path cannot be had, and why.
QString noGuardLine(const QString& reason)
{
    return QStringLiteral("This user's guard of the folder %1 cannot be had in %2 (%3): a second instance of %4 "
                          "started by this user on the same path will be noticed only by the folder's name and "
                          "its locks.")
        .arg(quotedPath(programFolder()), quotedPath(instanceGuardFolder()), reason,
             QString::fromLatin1(kProgramTitle));
}

// The line that tells that the folder now at the program folder's path, put there in place of the
// one locked, cannot be locked, and why.
QString moveRefusedLine(const RetakenLocks& taken)
{
    QString why;
    if (taken.movedHeldBy != InstanceLockKind::None)
        why = QStringLiteral(": the lock on ") + lockHeldBy(taken.movedHeldBy) + QStringLiteral(" is held by ")
              + whoHold(taken.movedHolders);
    else
        why = QStringLiteral(": the file ") + quotedPath(instanceLockPath()) + QStringLiteral(" cannot be used (")
              + (taken.movedNotRegular ? QStringLiteral("not a regular file") : systemErrorText(taken.movedError))
              + QLatin1Char(')');
    return QStringLiteral("The folder now at %1 is not the one this instance locked, and its locks cannot be taken")
               .arg(quotedPath(programFolder()))
           + why + QStringLiteral(". This instance keeps the locks it holds.");
}

// What keeps the lock of a running instance: the notifier that answers the asks on its name, and
// the timer that takes back what processes that are no instance held at the start. Both belong to
// the application object and go with it at the latest.
struct NameKeeper {
    QByteArray name;
    QPointer<QSocketNotifier> asks;
    QPointer<QTimer> retry;
    bool noGuardSaid = false;     // the error log has said that no guard can be had
    bool moveRefusedSaid = false; // ... that the folder now at the path cannot be locked
};

NameKeeper& nameKeeper()
{
    static NameKeeper keeper;
    return keeper;
}

void answerAsks()
{
    NameKeeper& keeper = nameKeeper();
    const int fd = instanceNameDescriptor();
    if (fd < 0)
        return;
    if (keeper.asks && keeper.asks->socket() == fd) {
        keeper.asks->setEnabled(true);
        return;
    }
    delete keeper.asks;
    keeper.asks = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(keeper.asks, &QSocketNotifier::activated, keeper.asks, [] {
        // An error other than "none left" would wake this at once again: the timer looks again.
        if (!answerInstanceNameAsks())
            nameKeeper().asks->setEnabled(false);
    });
}

// The parts passed over at the start, each said once in the error log when it is taken back.
struct PassedOver {
    bool name = false;
    bool folder = false;
    bool file = false;
};

// Says once what the round could not take: this user's guard, or the folder now at the path; and
// that the guard is held again, where its lack was said.
void sayRound(const RetakenLocks& taken, const GuardPlace& guard)
{
    NameKeeper& keeper = nameKeeper();
    const QString noGuard = noGuardReason(guard, taken.guardProblem);
    if (!noGuard.isEmpty() && !keeper.noGuardSaid) {
        keeper.noGuardSaid = true;
        LogError(noGuardLine(noGuard));
    } else if (taken.guard && keeper.noGuardSaid) {
        keeper.noGuardSaid = false;
        LogError(QStringLiteral("The lock on ") + lockHeldBy(InstanceLockKind::Guard, guard.path)
                 + QStringLiteral(" is now held by this instance."));
    }
    if (taken.moveRefused && !keeper.moveRefusedSaid) {
        keeper.moveRefusedSaid = true;
        LogError(moveRefusedLine(taken));
    } else if (taken.moved) {
        keeper.moveRefusedSaid = false;
    }
}

void keepLocks(const QByteArray& name, PassedOver passed, bool noGuardSaid)
{
    NameKeeper& keeper = nameKeeper();
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    keeper.name = name;
    keeper.noGuardSaid = noGuardSaid;
    keeper.moveRefusedSaid = false;
    answerAsks();
    delete keeper.retry;
    keeper.retry = new QTimer(application);
    keeper.retry->setInterval(kTakeBackMs);
    QObject::connect(keeper.retry, &QTimer::timeout, keeper.retry, [passed]() mutable {
        // The guard's folder is made again where it has gone.
        const GuardPlace guard = instanceGuardPlace();
        const RetakenLocks taken = retakeInstanceLocks(nameKeeper().name, QFile::encodeName(programFolder()),
                                                       QFile::encodeName(instanceLockPath()),
                                                       QFile::encodeName(guard.path), holderText());
        // Each part passed over is said once, when it is first taken back.
        const auto sayTaken = [](bool taken, bool& passed, const auto& what) {
            if (taken && passed) {
                passed = false;
                LogError(what() + QStringLiteral(" is now held by this instance."));
            }
        };
        sayTaken(taken.name, passed.name, []() -> QString { return capitalisedFolderName(); });
        sayTaken(taken.folder, passed.folder,
                 []() -> QString { return QStringLiteral("The lock on ") + lockHeldBy(InstanceLockKind::Folder); });
        sayTaken(taken.file, passed.file,
                 []() -> QString { return QStringLiteral("The lock on ") + lockHeldBy(InstanceLockKind::File); });
        sayRound(taken, guard);
        answerAsks();
    });
    keeper.retry->start();
}

} // namespace

InstanceLockState acquireInstanceLock()
{
    const QByteArray name = instanceLockName();
    const GuardPlace guard = instanceGuardPlace();
    const InstanceLockResult result = lockInstance(name, QFile::encodeName(programFolder()),
                                                   QFile::encodeName(instanceLockPath()), QFile::encodeName(guard.path),
                                                   holderText());
    InstanceLockState state;
    if (result.nameNotCounted)
        state.notCounted << notCountedLine(result.nameHolder);
    if (!result.folderHolders.empty())
        state.notCounted << notCountedLine(InstanceLockKind::Folder, result.folderHolders);
    if (!result.fileHolders.empty())
        state.notCounted << notCountedLine(InstanceLockKind::File, result.fileHolders);
    if (result.state == InstanceLockResult::HeldElsewhere) {
        state.refused = true;
        const QString who = result.heldBy == InstanceLockKind::Name
                                ? whoHolds(result.nameHolder.userKnown, result.nameHolder.uid, result.nameHolder.pid)
                                : whoHold(result.heldByHolders);
        state.heldBy = lockHeldBy(result.heldBy, guard.path);
        state.holder = who;
        return state;
    }
    state.nameHeld = result.nameLocked;
    state.guardHeld = result.guardLocked;
    if (const QString reason = noGuardReason(guard, result.guardProblem); !reason.isEmpty())
        state.noGuard = noGuardLine(reason);
    state.locked = result.state == InstanceLockResult::Held;
    state.guarded = state.locked && !result.folderLockLocalOnly;
    if (!state.guarded)
        state.reason = errorText(result);
    // What processes that are no instance held at the start is taken once they let go; the asks on
    // the name are answered as they come.
    keepLocks(name, PassedOver{result.nameNotCounted, !result.folderHolders.empty(), !result.fileHolders.empty()},
              !state.noGuard.isEmpty());
    return state;
}

void releaseInstanceLock()
{
    NameKeeper& keeper = nameKeeper();
    delete keeper.asks;
    delete keeper.retry;
    unlockInstance();
}
