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
#include "platform/ProgramFolder.h"
#include "platform/SystemErrors.h"
#include "platform/SystemLocks.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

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

namespace {

// The identity of this process's mount namespace (device and inode of its /proc entry), so that
// two folders at the same path in two namespaces have two names; empty where /proc cannot tell.
QByteArray mountNamespace()
{
    struct stat st {};
    if (::stat("/proc/self/ns/mnt", &st) != 0)
        return QByteArray();
    return QByteArrayLiteral("mnt:") + QByteArray::number(quint64(st.st_dev)) + ':'
           + QByteArray::number(quint64(st.st_ino)) + '\n';
}

} // namespace

QByteArray instanceLockName()
{
    const QByteArray path = QFile::encodeName(instanceLockFolder());
    return QByteArrayLiteral("tessaro-home-")
           + QCryptographicHash::hash(QByteArray(mountNamespace() + path), QCryptographicHash::Sha256).toHex();
}

namespace {

QString errorText(const InstanceLockResult& result)
{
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

// The line that tells who held the name and why that was not counted as another instance.
QString notCountedLine(const NameHolder& holder)
{
    QString who;
    if (!holder.userKnown)
        who = QStringLiteral("a process that could not be found");
    else
        who = QStringLiteral("user %1 (%2)")
                  .arg(qulonglong(holder.uid))
                  .arg(holder.pid > 0 ? QStringLiteral("process %1").arg(qlonglong(holder.pid))
                                      : QStringLiteral("process not found"));
    const QString why = !holder.listens ? QStringLiteral("it takes no connection")
                        : holder.userKnown
                            ? QStringLiteral("that user is none of this one, root and the folder's owner")
                            : QStringLiteral("its user is not known");
    QString line = folderName();
    line[0] = line.at(0).toUpper();
    return line + QStringLiteral(" is held by ") + who + QStringLiteral(", not counted as another instance of ")
           + QString::fromLatin1(kProgramTitle) + QStringLiteral(": ") + why + QLatin1Char('.');
}

} // namespace

InstanceLockState acquireInstanceLock()
{
    const InstanceLockResult result = lockInstance(instanceLockName(), QFile::encodeName(programFolder()),
                                                   QFile::encodeName(instanceLockPath()), holderText());
    InstanceLockState state;
    if (result.nameNotCounted)
        state.notCounted = notCountedLine(result.nameHolder);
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
    return state;
}

void releaseInstanceLock()
{
    unlockInstance();
}
