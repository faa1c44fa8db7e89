#pragma once
#include <QString>

class QObject;

// Hands a file to the desktop with a verb and returns when that is done or `timeoutMs` has passed.
// "print" (any case) prints the file to the default printer without a dialog (HTML as HTML,
// anything else as text); "open" (or an empty verb) opens it in its associated program. The file
// always goes as one argument, never through a command line. Other verbs do nothing.
void ShellExecuteAndWait(QObject* window, const QString& verb, const QString& file, qint32 timeoutMs);
