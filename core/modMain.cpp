#include "core/modMain.h"

#include "platform/ProgramFolder.h"

QString g_AppTitleVersion;
QString g_SettingsIni;
QString g_CarrierListFile;
QString g_DataFolder;
bool g_AppClosing = false;
bool g_SubmitAllLabelsBusy = false;
bool g_SubmitAllSequencesBusy = false;
bool g_SubmitAllSettingsBusy = false;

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
    g_AppClosing = false;
    g_SubmitAllLabelsBusy = g_SubmitAllSequencesBusy = g_SubmitAllSettingsBusy = false;
}
