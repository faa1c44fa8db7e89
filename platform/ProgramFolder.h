#pragma once
#include <QString>

// The program folder: $TESSARO_HOME when set; else the per-user data folder $XDG_DATA_HOME/tessaro
// (~/.local/share/tessaro when unset; created when missing). No trailing separator.
QString programFolder();
// The folder holding the executables (Corvane is found beside Tessaro).
QString executableFolder();

// Makes `folder` with its parents when missing and writes a small file in it (removed again).
// Returns "" when the folder is there and takes a file, otherwise the system's reason why not
// ("Read-only file system", "No space left on device", "Not a directory", ...).
QString makeUsableFolder(const QString& folder);
