#pragma once
// Program-wide state, declared once. Tests reset it between cases with resetProgramState().

#include <QString>

inline constexpr const char* kProgramTitle = "Silence Vardeck Quorrel";
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 3;
inline constexpr int kVersionRevision = 35;
inline constexpr const char* kCompanyName = "Tessaro";
inline constexpr const char* kSettingsSection = "KELVOGUI";

extern QString g_AppTitleVersion;
extern QString g_SettingsIni;
extern QString g_CarrierListFile;
extern QString g_DataFolder;
extern bool g_AppClosing;
extern bool g_SubmitAllLabelsBusy;
extern bool g_SubmitAllSequencesBusy;
extern bool g_SubmitAllSettingsBusy;

// "1.3.35"
QString versionText();
// Sets the title-and-version text and the three paths from the program folder.
void initProgramPaths();
void resetProgramState();
