// The test build of the program: the same start routine as tessaro (app/main.h), with the test
// switches of tests/support/TestSeams.h read from the environment, and these:
//   TESSARO_STARTUP_REPORT  the state start-up arrived at is written to this file as JSON and the
//                           program ends instead of running (nothing is saved)
//   TESSARO_UNINSTALL_BOXES  four digits, 0 or 1: once the uninstall window ("-uninstall") is up,
//                           its boxes are set so, "all" first as a click would, and "Proceed" is
//                           pressed; the program ends when the window has closed. Any other value
//                           is refused on standard error and the program ends with status 2
//   TESSARO_OPEN_OPTIONS    once the program is up, File > Options is chosen, and this file is
//                           written as soon as the options window shows; it stays open (modal).
//                           A file that cannot be written is refused as TESSARO_UNINSTALL_BOXES is,
//                           before the window is opened
// Tests that drive the whole program start this one.
#include "app/main.h"

#include "core/modMain.h"
#include "core/UnitState.h"
#include "email/SMTPMailer.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmOptions.h"
#include "mainwindow/frmUninstallOpt.h"
#include "platform/VbTimer.h"
#include "tests/support/TestSeams.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>
#include <cstdio>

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

// Presses "Proceed" in the uninstall window with the boxes TESSARO_UNINSTALL_BOXES names, from the
// event loop, which ends when the window closes.
void pressProceed()
{
    if (!qEnvironmentVariableIsSet("TESSARO_UNINSTALL_BOXES"))
        return;
    frmUninstallOpt* uninstall = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<frmUninstallOpt*>(window); candidate && candidate->isVisible())
            uninstall = candidate;
    }
    if (!uninstall)
        return;
    const QByteArray boxes = qgetenv("TESSARO_UNINSTALL_BOXES");
    if (boxes.size() != 4 || !std::all_of(boxes.begin(), boxes.end(), [](char c) { return c == '0' || c == '1'; })) {
        std::fprintf(stderr, "TESSARO_UNINSTALL_BOXES must be four digits, each 0 or 1, not \"%s\"\n",
                     boxes.constData());
        QTimer::singleShot(0, [] { QCoreApplication::exit(2); });
        return;
    }
    QTimer::singleShot(0, uninstall, [uninstall, boxes] {
        uninstall->chkDel[0]->setChecked(boxes.at(0) == '1');
        uninstall->chkDel_Click(0);
        for (int i = 1; i < 4; ++i)
            uninstall->chkDel[i]->setChecked(boxes.at(i) == '1');
        uninstall->cmdOK_Click();
    });
}

// Whether the file at `path` could be written: one that is there is a plain file open to writing,
// a new one (or the file a dangling link names) would go into a folder that takes new files.
// Nothing is made or changed to find out.
bool canWrite(const QString& path)
{
    const QFileInfo target(path);
    if (target.exists())
        return target.isFile() && target.isWritable();
    const QString made = target.isSymLink() ? target.symLinkTarget() : target.absoluteFilePath();
    const QFileInfo folder(QFileInfo(made).absolutePath());
    return folder.isDir() && folder.isWritable() && folder.isExecutable();
}

// Chooses File > Options from the event loop and, once the window is up, writes the file that
// TESSARO_OPEN_OPTIONS names.
void openOptions()
{
    const QString shown = qEnvironmentVariable("TESSARO_OPEN_OPTIONS");
    frmMain* main = frmMain::instance();
    if (shown.isEmpty() || !main)
        return;
    // A test waits for that file: one that can never come would only keep it waiting.
    if (!canWrite(shown)) {
        std::fprintf(stderr, "TESSARO_OPEN_OPTIONS must name a file that can be written, not \"%s\"\n",
                     QFile::encodeName(shown).constData());
        QTimer::singleShot(0, [] { QCoreApplication::exit(2); });
        return;
    }
    QTimer::singleShot(0, main, [main, shown] {
        // Runs in the window's own loop, which begins once it is shown.
        QTimer::singleShot(0, main, [shown] {
            for (const QWidget* window : QApplication::topLevelWidgets()) {
                if (qobject_cast<const frmOptions*>(window) && window->isVisible()) {
                    QFile file(shown);
                    if (file.open(QIODevice::WriteOnly))
                        file.write("shown\n");
                }
            }
        });
        main->mnuOptions->trigger();
    });
}

bool afterStart()
{
    if (writeStartupReport())
        return true;
    pressProceed();
    openOptions();
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    installTestSeams();
    StartHooks hooks;
    hooks.afterStart = &afterStart;
    return runProgram(argc, argv, hooks);
}
