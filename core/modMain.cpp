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
#include <QSysInfo>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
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

// The descriptor on which this instance holds its lock, or -1.
int s_instanceLockFd = -1;

[[noreturn]] void throwLockFailure(int error, QString* reason)
{
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(error));
    if (error == EACCES || error == EPERM)
        throw VbError(70, QStringLiteral("Permission denied"));
    throw VbError(75, QStringLiteral("Path/File access error"));
}

// For people who look: the process number, program and machine, one a line. Nothing reads it back;
// a lock whose text could not be written is held all the same.
void writeHolder(int fd)
{
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n' + QCoreApplication::applicationName().toUtf8()
                            + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(fd, 0) != 0)
        return;
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.constData() + done, size_t(text.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

QString instanceLockPath()
{
    return programFolder() + QStringLiteral("/Tessaro.lock");
}

bool acquireInstanceLock(QString* reason)
{
    if (s_instanceLockFd >= 0)
        return true;
    const QByteArray name = QFile::encodeName(instanceLockPath());
    // Never inherited: a request server that outlives a killed instance must not keep its lock.
    int fd;
    do
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throwLockFailure(errno, reason);
    int held;
    do
        held = ::flock(fd, LOCK_EX | LOCK_NB);
    while (held != 0 && errno == EINTR);
    if (held != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return false;
        throwLockFailure(error, reason);
    }
    s_instanceLockFd = fd;
    writeHolder(fd);
    return true;
}

void releaseInstanceLock()
{
    // The file stays: a start that opened it a moment ago may be about to lock it.
    if (s_instanceLockFd >= 0)
        ::close(s_instanceLockFd);
    s_instanceLockFd = -1;
}
