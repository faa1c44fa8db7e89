#include "core/SaveReports.h"

#include "core/ErrorLog.h"
#include "core/modMain.h"

#include <QHash>
#include <QSet>

namespace {

// Files whose lost attributes the error log has told of in this run: each is told once.
QSet<QString>& filesToldOfLostAttributes()
{
    static QSet<QString> files;
    return files;
}

// Files whose failed saves the error log has told of in this run, each with whether that was once
// the shutdown had begun: see logRepeatedSaveOutcome.
QHash<QString, bool>& filesToldOfFailedSaves()
{
    static QHash<QString, bool> files;
    return files;
}

} // namespace

bool logSaveOutcome(const SaveOutcome& outcome)
{
    if (!outcome.saved())
        return false;
    if (!outcome.folderNotSynced.isEmpty())
        LogError(QStringLiteral("%1 was saved, but its folder could not be synced to disk (%2); after a power cut "
                                "it may hold the file as it was before")
                     .arg(outcome.file, outcome.folderNotSynced));
    if (!outcome.notKept.isEmpty() && !filesToldOfLostAttributes().contains(outcome.file)) {
        filesToldOfLostAttributes().insert(outcome.file);
        LogError(QStringLiteral("%1 was saved, but this program could not keep %2")
                     .arg(outcome.file, outcome.notKept.join(QStringLiteral(", "))));
    }
    return true;
}

bool logRepeatedSaveOutcome(const QString& what, const QString& path, const SaveOutcome& outcome)
{
    if (outcome.saved()) {
        filesToldOfFailedSaves().remove(path);
        return logSaveOutcome(outcome);
    }
    const bool closing = g_AppClosing;
    const auto told = filesToldOfFailedSaves().constFind(path);
    if (told != filesToldOfFailedSaves().cend() && told.value() == closing)
        return false;
    filesToldOfFailedSaves().insert(path, closing);
    LogError((closing ? QStringLiteral("%1 not saved to %2 at exit: %3") : QStringLiteral("%1 not saved to %2: %3"))
                 .arg(what, path, outcome.failure));
    return false;
}

void logRemovedLeftovers(const QStringList& removed, const QString& path)
{
    for (const QString& leftover : removed)
        LogError(QStringLiteral("Removed %1, left behind by an interrupted save of %2").arg(leftover, path));
}
