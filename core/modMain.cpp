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

QString lockHeldBy(InstanceLockKind kind)
{
    switch (kind) {
    case InstanceLockKind::Name:
        return folderName();
    case InstanceLockKind::Folder:
        return QStringLiteral("the folder ") + quotedPath(programFolder());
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

QString notCountedEnd(const QString& why)
{
    return QStringLiteral(", not counted as another instance of ") + QString::fromLatin1(kProgramTitle)
           + QStringLiteral(": ") + why + QLatin1Char('.');
}

const QString kNoneOfThem = QStringLiteral("that user is none of this one, root and the folder's owner");

// The line that tells who held the name and why that was not counted as another instance.
QString notCountedLine(const NameHolder& holder)
{
    const QString why = holder.askError != 0 ? QStringLiteral("no connection to it could be tried (%1)")
                                                   .arg(systemErrorText(holder.askError))
                        : !holder.listens  ? QStringLiteral("it takes no connection")
                        : holder.userKnown ? kNoneOfThem
                                           : QStringLiteral("its user is not known");
    return capitalisedFolderName() + QStringLiteral(" is held by ") + whoHolds(holder.userKnown, holder.uid, holder.pid)
           + notCountedEnd(why);
}

// The line that tells who held the folder's or the lock file's flock, passed over as the name is.
QString notCountedLine(InstanceLockKind kind, const std::vector<FlockHolder>& holders)
{
    QStringList who;
    for (const FlockHolder& holder : holders)
        who << whoHolds(holder.userKnown, holder.uid, holder.pid);
    return QStringLiteral("The lock on ") + lockHeldBy(kind) + QStringLiteral(" is held by ")
           + who.join(QStringLiteral(", "))
           + notCountedEnd(holders.size() > 1
                               ? QStringLiteral("those users are none of this one, root and the folder's owner")
                               : kNoneOfThem);
}

// How often an instance that holds its folder's lock tries to take the folder's name while it does
// not hold it, and sees that the asks on its name are being answered.
constexpr int kNameRetryMs = 10 * 1000;

// What keeps the folder's name of a running instance: the notifier that answers the asks on it,
// and the timer that takes the name where a process that is no instance held it at the start.
// Both belong to the application object and go with it at the latest.
struct NameKeeper {
    QByteArray name;
    QPointer<QSocketNotifier> asks;
    QPointer<QTimer> retry;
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

void keepName(const QByteArray& name, bool held)
{
    NameKeeper& keeper = nameKeeper();
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    keeper.name = name;
    answerAsks();
    delete keeper.retry;
    keeper.retry = new QTimer(application);
    keeper.retry->setInterval(kNameRetryMs);
    QObject::connect(keeper.retry, &QTimer::timeout, keeper.retry, [held]() mutable {
        if (!held && retakeInstanceName(nameKeeper().name)) {
            held = true;
            LogError(capitalisedFolderName() + QStringLiteral(" is now held by this instance."));
        }
        answerAsks();
    });
    keeper.retry->start();
}

} // namespace

InstanceLockState acquireInstanceLock()
{
    const QByteArray name = instanceLockName();
    const InstanceLockResult result = lockInstance(name, QFile::encodeName(programFolder()),
                                                   QFile::encodeName(instanceLockPath()), holderText());
    InstanceLockState state;
    if (result.nameNotCounted)
        state.notCounted << notCountedLine(result.nameHolder);
    if (!result.folderHolders.empty())
        state.notCounted << notCountedLine(InstanceLockKind::Folder, result.folderHolders);
    if (!result.fileHolders.empty())
        state.notCounted << notCountedLine(InstanceLockKind::File, result.fileHolders);
    if (result.state == InstanceLockResult::HeldElsewhere) {
        state.refused = true;
        state.heldBy = lockHeldBy(result.heldBy);
        return state;
    }
    state.nameHeld = result.nameLocked;
    state.locked = result.state == InstanceLockResult::Held;
    state.guarded = state.locked && !result.folderLockLocalOnly;
    if (!state.guarded)
        state.reason = errorText(result);
    // A name held by a process that is no instance is taken once that process lets it go; one the
    // system gives no way to hold is not tried again.
    if (state.locked && (result.nameLocked || result.nameNotCounted))
        keepName(name, result.nameLocked);
    return state;
}

void releaseInstanceLock()
{
    NameKeeper& keeper = nameKeeper();
    delete keeper.asks;
    delete keeper.retry;
    unlockInstance();
}
