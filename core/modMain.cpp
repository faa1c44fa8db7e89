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

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <algorithm>
#include <memory>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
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
SelectedRow g_SelItem;
bool g_SubmitAllLabelsBusy = false;
bool g_SubmitAllSequencesBusy = false;
bool g_SubmitAllSettingsBusy = false;

EmailSettingsData EmailSettings;
QList<LocationData> Locations;
QList<QPointer<UnitState>> Meters;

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
    g_SelItem = nullptr;
    g_SubmitAllLabelsBusy = g_SubmitAllSequencesBusy = g_SubmitAllSettingsBusy = false;
    EmailSettings = defaultEmailSettings(g_AppTitleVersion);
    PendingChanges::clear();
    resetWorkspaceState();
    resetErrorLogState();
    for (void (*reset)() : programStateResets())
        reset();
}

namespace {

std::unique_ptr<QLockFile> s_instanceLock;

// Removes a lock file that no process holds. A running instance keeps a system lock on its lock
// file from before it writes its name until it ends, so the file is only removed while that lock
// can be had, and only while the path still names the file that was locked.
bool removeUnheldLock(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT; // gone already
    struct stat locked {};
    struct stat named {};
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0
                         && ::stat(name.constData(), &named) == 0 && locked.st_dev == named.st_dev
                         && locked.st_ino == named.st_ino && ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace

bool acquireInstanceLock()
{
    if (s_instanceLock && s_instanceLock->isLocked())
        return true;
    const QString path = programFolder() + QStringLiteral("/Tessaro.lock");
    s_instanceLock = std::make_unique<QLockFile>(path);
    // A lock is stale only when its process is gone, however long this instance runs.
    s_instanceLock->setStaleLockTime(0);
    if (s_instanceLock->tryLock(0))
        return true;
    switch (s_instanceLock->error()) {
    case QLockFile::LockFailedError: {
        // Held by a running instance only when the lock names one; give an instance that is just
        // taking it a moment to write its name.
        qint64 pid = 0;
        QString host, app;
        if (s_instanceLock->getLockInfo(&pid, &host, &app))
            return false;
        if (s_instanceLock->tryLock(200))
            return true;
        if (s_instanceLock->getLockInfo(&pid, &host, &app))
            return false;
        // Still no name: a start that died between making the file and writing its name, or a
        // disk that was full then. Nobody holds such a lock; it is taken over, so that the next
        // start finds this instance. A start doing the same at this moment may win the new lock:
        // then it is given the same moment to write its name.
        if (removeUnheldLock(path) && s_instanceLock->tryLock(200))
            return true;
        if (s_instanceLock->getLockInfo(&pid, &host, &app))
            return false;
        throw VbError(75, QStringLiteral("Path/File access error"));
    }
    case QLockFile::PermissionError:
        throw VbError(70, QStringLiteral("Permission denied"));
    default:
        throw VbError(75, QStringLiteral("Path/File access error"));
    }
}

void releaseInstanceLock()
{
    s_instanceLock.reset();
}
