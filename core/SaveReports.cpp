#include "core/SaveReports.h"

#include "core/ErrorLog.h"

#include <QSet>

namespace {

// Files whose lost attributes the error log has told of in this run: each is told once.
QSet<QString>& filesToldOfLostAttributes()
{
    static QSet<QString> files;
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

void logRemovedLeftovers(const QStringList& removed, const QString& path)
{
    for (const QString& leftover : removed)
        LogError(QStringLiteral("Removed %1, left behind by an interrupted save of %2").arg(leftover, path));
}
