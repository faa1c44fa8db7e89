#pragma once
#include <QString>

// Private-profile settings file ("Settings.ini", section "KELVOGUI"). An empty file name means
// g_SettingsIni. ReadINI gives the empty text when the file, section or key is missing.
QString ReadINI(const QString& section, const QString& key, const QString& file = QString());
// Non-zero on success, 0 on failure (also for a refused key or value). A file that cannot be saved
// is left as it was, and the error log says "Settings not saved to <file>: <reason>" once for each
// run of failed writes of it, and once more at exit (core/SaveReports.h, logRepeatedSaveOutcome).
qint16 WriteINI(const QString& section, const QString& key, const QString& value, const QString& file = QString());
