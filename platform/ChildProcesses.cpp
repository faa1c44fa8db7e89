/*
 * Keeps a program-wide list of QPointers to QProcess objects; an entry turns null once its
 * QProcess is destroyed, and null entries are removed lazily. endChildProcesses selects the
 * running tracked children by executable name and marks each with a property. It then closes their
 * input, sends SIGTERM, waits against one shared deadline and sends SIGKILL to any still running.
 * endedOnPurpose reads that mark, so an owner can tell a deliberate end from a failure.
 */
#include "platform/ChildProcesses.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

namespace {

QList<QPointer<QProcess>>& registry()
{
    static QList<QPointer<QProcess>> children;
    return children;
}

void prune()
{
    registry().removeIf([](const QPointer<QProcess>& p) { return p.isNull(); });
}

// Set on a child that endChildProcesses is ending.
constexpr char kEndedOnPurpose[] = "endedOnPurpose";

QString comparableName(QString name)
{
    name = name.toLower();
    if (name.endsWith(QLatin1String(".exe")))
        name.chop(4);
    return name;
}

} // namespace

void trackChildProcess(QProcess* process)
{
    if (!process)
        return;
    prune();
    for (const QPointer<QProcess>& p : registry()) {
        // Registering the same process twice keeps a single entry.
        if (p == process)
            return;
    }
    registry().append(process);
}

void untrackChildProcess(QProcess* process)
{
    registry().removeIf([process](const QPointer<QProcess>& p) { return p.isNull() || p == process; });
}

QList<QProcess*> trackedChildProcesses()
{
    prune();
    QList<QProcess*> out;
    for (const QPointer<QProcess>& p : registry())
        out.append(p.data());
    return out;
}

int endChildProcesses(const QString& name, int graceMs)
{
    const QString wanted = comparableName(name);
    if (wanted.isEmpty())
        return 0;
    QList<QProcess*> matches;
    for (QProcess* p : trackedChildProcesses()) {
        if (p->state() == QProcess::NotRunning)
            continue;
        const QString image = comparableName(QFileInfo(p->program()).fileName());
        // The match is on the end of the name: a wanted name of "tool" matches both "tool" and
        // "mytool".
        if (image.endsWith(wanted))
            matches.append(p);
    }
    // Ask politely first: a request server ends by itself when its input closes.
    for (QProcess* p : matches) {
        p->setProperty(kEndedOnPurpose, true);
        p->closeWriteChannel();
        p->terminate();
    }
    // One deadline covers every match, so the whole wait lasts at most graceMs, not graceMs per
    // process; a negative grace counts as zero.
    const QDeadlineTimer deadline(qMax(0, graceMs));
    for (QProcess* p : matches) {
        if (p->state() != QProcess::NotRunning)
            p->waitForFinished(int(qMax<qint64>(0, deadline.remainingTime())));
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            // After SIGKILL, the call waits up to one more second for the process to finish.
            p->waitForFinished(1000);
        }
    }
    // The count also includes children that ended on their own before the kill.
    return int(matches.size());
}

bool endedOnPurpose(const QProcess* process)
{
    return process && process->property(kEndedOnPurpose).toBool();
}
