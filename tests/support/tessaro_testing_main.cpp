// The test build of the program: the same start routine as tessaro (app/main.h), with the test
// switches of tests/support/TestSeams.h read from the environment, and one more:
//   TESSARO_STARTUP_REPORT  the state start-up arrived at is written to this file as JSON and the
//                           program ends instead of running (nothing is saved)
// Tests that drive the whole program start this one.
#include "app/main.h"

#include "core/modMain.h"
#include "core/UnitState.h"
#include "email/SMTPMailer.h"
#include "mainwindow/frmMain.h"
#include "platform/VbTimer.h"
#include "tests/support/TestSeams.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTreeWidget>
#include <QWidget>

namespace {

bool writeStartupReport()
{
    const QString path = qEnvironmentVariable("TESSARO_STARTUP_REPORT");
    if (path.isEmpty())
        return false;
    QJsonObject report;
    report[QStringLiteral("ScanInterval")] = g_ScanInterval;
    report[QStringLiteral("ForceConnect")] = g_ForceConnect;
    report[QStringLiteral("WorkspaceFile")] = g_WorkspaceFile;
    report[QStringLiteral("SMTPPort")] = EmailSettings.SMTPPort;
    QJsonArray units;
    for (const QPointer<UnitState>& unit : std::as_const(Meters))
        units.append(unit ? unit->HostPortIDx() : QString());
    report[QStringLiteral("Units")] = units;
    if (frmMain* main = frmMain::instance()) {
        report[QStringLiteral("PollInterval")] = main->tmrDownload->Interval();
        report[QStringLiteral("Caption")] = main->windowTitle();
        // The event log, oldest row first: [source, message].
        QJsonArray events;
        for (int i = 0; i < main->lstLog->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = main->lstLog->topLevelItem(i);
            events.append(QJsonArray{row->text(1), row->text(2)});
        }
        report[QStringLiteral("EventLog")] = events;
    }
    QJsonArray windows;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            windows.append(QString::fromLatin1(window->metaObject()->className()));
    }
    report[QStringLiteral("Windows")] = windows;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(report).toJson());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    installTestSeams();
    StartHooks hooks;
    hooks.afterStart = &writeStartupReport;
    return runProgram(argc, argv, hooks);
}
