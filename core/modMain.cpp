#include "core/modMain.h"

#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/IniFile.h"
#include "core/UnitRegistry.h"
#include "core/VbRuntime.h"
#include "core/Workspace.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmUninstallOpt.h"
#include "monitor/frmMeter.h"
#include "platform/ProgramFolder.h"
#include "platform/UiSeams.h"
#include "platform/VbTimer.h"
#include "requestserver/client/clsMain.h"
#include "unitlink/LocationLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QTreeWidgetItem>

#include <memory>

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
QTreeWidgetItem* g_SelItem = nullptr;
bool g_SubmitAllLabelsBusy = false;
bool g_SubmitAllSequencesBusy = false;
bool g_SubmitAllSettingsBusy = false;

EmailSettingsData EmailSettings;
QList<LocationData> Locations;
QList<QPointer<UnitState>> Meters;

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

void resetProgramState()
{
    for (const QPointer<UnitState>& unit : std::as_const(Meters))
        delete unit.data();
    Meters.clear();
    Locations.clear();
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
}

namespace {

std::unique_ptr<QLockFile> s_instanceLock;

// The command line after the program's name, as one text.
QString argumentText()
{
    return QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
}

} // namespace

bool acquireInstanceLock()
{
    if (s_instanceLock && s_instanceLock->isLocked())
        return true;
    s_instanceLock = std::make_unique<QLockFile>(programFolder() + QStringLiteral("/Tessaro.lock"));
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

bool Main()
{
    StepTrap trap(QStringLiteral("Main"), QStringLiteral("Module"), QStringLiteral("modMain"));
    const QString folder = programFolder();
    trap.step(20, [] {
        g_AppTitleVersion = QString::fromLatin1(kProgramTitle) + QStringLiteral(" v") + versionText();
    });
    trap.step(30, [&] { g_SettingsIni = folder + QStringLiteral("/Settings.ini"); });
    trap.step(40, [&] { g_CarrierListFile = folder + QStringLiteral("/CarrierList.txt"); });
    trap.step(50, [&] { g_DataFolder = folder + QStringLiteral("/data"); });
    trap.step(60, [] {
        if (!DirExists(g_DataFolder) && !QDir().mkdir(g_DataFolder))
            throw VbError(75, QStringLiteral("Path/File access error"));
    });

    const QString arguments = argumentText();
    if (arguments.trimmed() == QLatin1String("-uninstall")) {
        trap.step(80, [] { frmUninstallOpt::load(); });
        return true;
    }

    // Only "another instance holds the lock" stops the program; a failing test is logged.
    bool anotherInstance = false;
    trap.step(100, [&] { anotherInstance = !acquireInstanceLock(); });
    if (anotherInstance) {
        ui::messageBox(nullptr, QMessageBox::Information, QString::fromLatin1(kProgramTitle),
                       QStringLiteral("Another instance of ") + QString::fromLatin1(kProgramTitle)
                           + QStringLiteral(" is already running."));
        return false;
    }

    // A request server that dies or cannot be started is a run-time failure like any other.
    clsMain::setFailureLogger([](const QString& message) { LogError(message); });

    // The e-mail defaults hold from the start, so a first run never saves port 0 or an empty subject.
    EmailSettings = defaultEmailSettings(g_AppTitleVersion);
    trap.step(140, [] { createPlaceholder(); });

    trap.step(170, [] {
        g_ScanInterval = toInt16(vbVal(ReadINI(QString::fromLatin1(kSettingsSection), QStringLiteral("ScanInterval"),
                                               g_SettingsIni)));
    });
    trap.step(180, [] {
        g_ForceConnect = flagValue(
            ReadINI(QString::fromLatin1(kSettingsSection), QStringLiteral("ForceConnect"), g_SettingsIni));
    });
    if (g_ScanInterval < 200)
        g_ScanInterval = 200;

    if (!arguments.isEmpty()) {
        QString path = arguments;
        path.remove(QLatin1Char('"'));
        trap.step(220, [&] {
            if (FileExists(path))
                g_WorkspaceFile = path;
        });
    }

    frmMain* main = nullptr;
    trap.step(260, [&] {
        main = new frmMain();
        main->show();
    });
    trap.step(270, [&] {
        if (main)
            main->tmrDownload->setInterval(g_ScanInterval);
    });
    return true;
}
