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

QByteArray instanceLockName()
{
    const QFileInfo folder(programFolder());
    QString path = folder.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(folder.absoluteFilePath());
    return QByteArrayLiteral("tessaro-home-")
           + QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256).toHex();
}

namespace {

QString errorText(const InstanceLockResult& result)
{
    return result.fileNotRegular ? QStringLiteral("not a regular file")
                                 : QString::fromLocal8Bit(std::strerror(result.fileError));
}

QString lockHeldBy(InstanceLockKind kind)
{
    const QString folder = QDir::toNativeSeparators(programFolder());
    switch (kind) {
    case InstanceLockKind::Name:
        return QStringLiteral("the name of the folder \"%1\"").arg(folder);
    case InstanceLockKind::Folder:
        return QStringLiteral("the folder \"%1\"").arg(folder);
    case InstanceLockKind::File:
    case InstanceLockKind::None:
        break;
    }
    return QStringLiteral("the file \"%1\"").arg(QDir::toNativeSeparators(instanceLockPath()));
}

} // namespace

bool acquireInstanceLock(QString* reason, QString* heldBy)
{
    const InstanceLockResult result = lockInstance(instanceLockName(), QFile::encodeName(programFolder()),
                                                   QFile::encodeName(instanceLockPath()), holderText());
    if (result.state == InstanceLockResult::HeldElsewhere) {
        if (heldBy)
            *heldBy = lockHeldBy(result.heldBy);
        return false;
    }
    if (result.state == InstanceLockResult::Held) {
        if (reason && result.folderLockLocalOnly)
            *reason = errorText(result);
        return true;
    }
    if (reason)
        *reason = errorText(result);
    const int error = result.fileError;
    if (error == EACCES || error == EPERM)
        throw VbError(70, QStringLiteral("Permission denied"));
    throw VbError(75, QStringLiteral("Path/File access error"));
}

void releaseInstanceLock()
{
    unlockInstance();
}
