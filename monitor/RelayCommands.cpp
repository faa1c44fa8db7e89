/*
 * Builds the query and report text of each relay command. The index is zero-based in the query and
 * one-based in the comment.
 */
#include "monitor/RelayCommands.h"

RelayCommand relayLatchCommand(int index, bool latched)
{
    const QString prefix = latched ? QStringLiteral("un") : QString();
    const QString command = latched ? QStringLiteral("o") : QStringLiteral("c");
    // Example: index 2, latched, gives "param_sp=2&cmd_sp=o" and "unlatch relay #3".
    return {QStringLiteral("param_sp=%1&cmd_sp=%2").arg(index).arg(command),
            prefix + QStringLiteral("latch relay #%1").arg(index + 1)};
}

RelayCommand relayMomentaryCommand(int index)
{
    return {QStringLiteral("param_sp=%1&cmd_sp=m").arg(index), QStringLiteral("toggle relay #%1").arg(index + 1)};
}

RelayCommand relayLockCommand(int index, bool locked)
{
    const QString prefix = locked ? QString() : QStringLiteral("un");
    return {QStringLiteral("param_sp=%1&param2_sp=%2&cmd_sp=v").arg(index).arg(locked ? 1 : 0),
            prefix + QStringLiteral("lock relay #%1").arg(index + 1)};
}
