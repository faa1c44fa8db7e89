#pragma once
#include <QString>

// Appends one line to "ErrorLog.txt" in the program folder (see ErrorLog.cpp for the rules:
// header, de-duplication of the last line, errors 400/401 skipped, the size roll-over).
void LogError(const QString& msg);

// Where LogError writes: the program folder followed by "/ErrorLog.txt".
QString errorLogPath();
