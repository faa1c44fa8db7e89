#pragma once
#include <QString>

// Ends the program's own child processes whose executable name ends with `name` (case ignored,
// a trailing ".exe" ignored: "Corvane.exe" ends the Corvane children). Processes this program did
// not start are never touched. An empty name does nothing.
void KillProcess(const QString& name);
