#pragma once
#include <QString>

// The program folder: $TESSARO_HOME when set; else the per-user data folder $XDG_DATA_HOME/tessaro
// (~/.local/share/tessaro when unset; created when missing). No trailing separator.
QString programFolder();
// The folder holding the executables (Corvane is found beside Tessaro).
QString executableFolder();
