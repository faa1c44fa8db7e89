#pragma once
#include <QString>

// Private-profile settings file ("Settings.ini", section "KELVOGUI"). An empty file name means
// g_SettingsIni. ReadINI gives the empty text when the file, section or key is missing.
QString ReadINI(const QString& section, const QString& key, const QString& file = QString());
// Non-zero on success, 0 on failure (also for a refused key or value).
qint16 WriteINI(const QString& section, const QString& key, const QString& value, const QString& file = QString());
