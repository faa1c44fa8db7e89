#pragma once
// The child processes this program started and may end on its way out. Only processes registered
// here are ever ended: nothing else running on the machine is touched, whatever its name.
#include <QList>
#include <QString>

class QProcess;

// Registers a started (or about to be started) child. It stays registered until the QProcess is
// destroyed or untracked; ending it keeps the QProcess object alive for its owner.
void trackChildProcess(QProcess* process);
void untrackChildProcess(QProcess* process);
QList<QProcess*> trackedChildProcesses();

// Ends every tracked child whose executable file name ends with `name`, without regard to case.
// A trailing ".exe" on either side is ignored, so "Corvane.exe" matches ".../bin/corvane".
// Each match first gets its standard input closed, then SIGTERM, then SIGKILL if it is still
// running after `graceMs`. Returns how many running children matched. An empty name ends nothing.
int endChildProcesses(const QString& name, int graceMs = 1000);
// True once endChildProcesses has set out to end the child: however it then ends (SIGTERM, SIGKILL),
// its end is this program's doing, not a failure of the child.
bool endedOnPurpose(const QProcess* process);
