/*
 * Shows the program's status messages in the main window: `setMessageTargets` stores the window's
 * controls in `g_targets` and installs the two display callbacks while at least one control is
 * present. `showPrintMsg` writes the status line, then adds a row to the event log or refreshes
 * its newest row. `showQueueSize` shows the queue length. Each display step runs as a numbered
 * step of a `StepTrap` named after the routine it belongs to.
 */
#include "mainwindow/StatusView.h"

#include "mainwindow/WindowHelpers.h"

#include "core/ErrorTrap.h"
#include "platform/Clock.h"

#include <QLabel>
#include <QLocale>
#include <QTime>
#include <QTreeWidget>

namespace {

MessageTargets g_targets;

void showPrintMsg(const QString& src, const QString& msg, bool merge);
void showQueueSize(qint16 qsize);

} // namespace

QString eventLogTime(const QTime& time)
{
    // Qt's format letter 't' is the time zone, so a format such as "h:mm:ss AP t" becomes "h:mm:ss
    // AP " here, and the trim then removes the space left behind.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return QLocale::system().toString(time, format.trimmed());
}

void setMessageTargets(const MessageTargets& targets)
{
    g_targets = targets;
    // If every control is null, the view is removed instead, so no messages are routed to an
    // absent window.
    if (targets.logPanel || targets.qsizePanel || targets.lstLog)
        setStatusView({&showPrintMsg, &showQueueSize});
    else
        setStatusView({});
}

const MessageTargets& messageTargets()
{
    return g_targets;
}

namespace {

void showPrintMsg(const QString& src, const QString& msg, bool merge)
{
    StepTrap trap(QStringLiteral("PrintMsg"), QStringLiteral("Module"), QStringLiteral("modMain"));
    const MessageTargets& t = g_targets;

    trap.step(20, [&] {
        if (!t.logPanel)
            return;
        // An empty message clears the status line and adds no event-log row.
        if (msg.isEmpty())
            t.logPanel->setText(QString());
        else
            t.logPanel->setText(Clock::now().time().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" [") + src
                                + QStringLiteral("]: ") + msg);
    });
    QTreeWidget* list = t.lstLog;
    if (msg.isEmpty() || src.isEmpty() || !list)
        return;

    trap.step(50, [&] {
        // At most one row is removed per call, and only when there are more than 100. A list of
        // 101 rows drops to 100 and then grows back to 101, so it holds 101 rows at most.
        if (list->topLevelItemCount() > 100)
            delete list->takeTopLevelItem(0);
    });

    const auto column = [list](const char* key) { return int(ColumnIndex(list, QLatin1String(key))); };
    if (list->topLevelItemCount() > 0) {
        QTreeWidgetItem* newest = list->topLevelItem(list->topLevelItemCount() - 1);
        // The newest row is reused for a repeated message only when it came from the same source,
        // so one unit's report never overwrites another unit's.
        const bool same = trap.test(70, [&] {
            // This is a prefix test: if the newest row reads "Timed Out x1", the message "Timed
            // Out" counts as a repeat, as long as the source also matches.
            return newest->text(column("msg")).startsWith(msg, Qt::CaseSensitive) && newest->text(column("src")) == src;
        });
        // `merge` reuses the newest row even when the source or text differs, replacing all three
        // cells.
        if (same || merge) {
            trap.step(80, [&] { newest->setText(0, eventLogTime(Clock::now().time())); });
            trap.step(90, [&] { newest->setText(column("msg"), msg); });
            trap.step(100, [&] { newest->setText(column("src"), src); });
            return;
        }
    }

    auto* row = new QTreeWidgetItem;
    trap.step(140, [&] {
        row->setText(0, eventLogTime(Clock::now().time()));
        list->addTopLevelItem(row);
    });
    trap.step(150, [&] { row->setText(column("msg"), msg); });
    trap.step(160, [&] { row->setText(column("src"), src); });
    trap.step(170, [&] { list->scrollToItem(row); });
    // If the step that adds the row to the list did not complete, nothing owns the row, so it is
    // deleted here.
    if (!row->treeWidget())
        delete row;
}

void showQueueSize(qint16 qsize)
{
    StepTrap trap(QStringLiteral("UpdateQueueInformation"), QStringLiteral("Module"), QStringLiteral("modMain"));
    trap.step(20, [&] {
        const QString text = QStringLiteral("Que: ") + QString::number(qsize) + QLatin1Char(' ');
        // Called on every queue operation of every unit: lay the status bar out only on a change.
        if (g_targets.qsizePanel && g_targets.qsizePanel->text() != text)
            g_targets.qsizePanel->setText(text);
    });
}

} // namespace
