#pragma once
#include <QString>

// The program folder: $TESSARO_HOME when set; else the executable's folder when writable; else
// $XDG_DATA_HOME/tessaro (created when missing). No trailing separator.
QString programFolder();
// The folder holding the executables (Corvane is found beside Tessaro).
QString executableFolder();
