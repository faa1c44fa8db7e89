#include "core/modMain.h"

#include "monitor/frmMeter.h"
#include "platform/ProgramFolder.h"

#include <QTreeWidgetItem>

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
bool g_IPUpdatePending = false;
QString g_PendingAccessPassword;
bool g_SubmitAllLabelsBusy = false;
bool g_SubmitAllSequencesBusy = false;
bool g_SubmitAllSettingsBusy = false;

EmailSettingsData EmailSettings;
QList<LocationData> Locations;
QList<QPointer<frmMeter>> Meters;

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
    for (const QPointer<frmMeter>& window : std::as_const(Meters))
        delete window.data();
    Meters.clear();
    Locations.clear();
    g_WorkspaceFile.clear();
    g_WorkspaceDirty = false;
    g_ScanInterval = 0;
    g_ForceConnect = false;
    g_LoadOpt = 0;
    g_AppClosing = false;
    g_SelItem = nullptr;
    g_IPUpdatePending = false;
    g_PendingAccessPassword.clear();
    g_SubmitAllLabelsBusy = g_SubmitAllSequencesBusy = g_SubmitAllSettingsBusy = false;
    EmailSettings = defaultEmailSettings(g_AppTitleVersion);
}
