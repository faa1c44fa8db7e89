/*
 * Passes the name straight to endChildProcesses, adding nothing of its own.
 */
#include "core/modKillProc.h"

#include "platform/ChildProcesses.h"

void KillProcess(const QString& name)
{
    endChildProcesses(name);
}
