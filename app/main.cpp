#include "app/main.h"

#include "core/modMain.h"

#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/IniFile.h"
#include "core/UnitRegistry.h"
#include "core/VbRuntime.h"
#include "core/ErrorLog.h"
#include "core/StatusMessages.h"
#include "mainwindow/frmUninstallOpt.h"
#include "mainwindow/modResizeSubclass.h"
#include "monitor/MeterUnit.h"
#include "monitor/frmMeter.h"
#include "platform/ProgramFolder.h"
#include "platform/widgets/UiSeams.h"
#include "requestserver/client/clsMain.h"
#include "core/WindowLinks.h"
#include "email/SMTPMailer.h"
#include "mainwindow/StatusView.h"
#include "mainwindow/frmMain.h"
#include "platform/VbTimer.h"

#include <QApplication>
#include <QDir>

#include <csignal>
#include <cstdio>

namespace {

// The command line after the program's name, as one text.
QString argumentText()
{
    return QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
}

struct FolderProblem {
    QString folder; // "" = none
    QString reason;
};

FolderProblem folderProblem(const QString& folder)
{
    const QString reason = makeUsableFolder(folder);
    return reason.isEmpty() ? FolderProblem{} : FolderProblem{QDir::toNativeSeparators(folder), reason};
}

// How a problem with the program folder is said: while the program runs, in a box that does not
// wait (a station started unattended polls its units before anybody reads it); before the uninstall
// window, in one that is read first, so that the operator chooses knowing it. The event log and the
// error log keep the same sentence where they can (the uninstall has no event log).
enum class Said { WhileRunning, BeforeUninstall };

void sayFolderProblem(frmMain* main, const QString& text, Said how)
{
    reportFailure(text);
    if (how == Said::WhileRunning)
        ui::showNotice(main, ui::Warning, QString::fromLatin1(kProgramTitle), text);
    else
        ui::messageBox(nullptr, QMessageBox::Warning, QString::fromLatin1(kProgramTitle), text);
}

// What becomes of a second start where the folder's and the file's locks gave nothing: with the
// folder's name or this user's guard held, one on this machine on the same path is still refused
// (by the guard, where it is held, whatever other users hold; by the name while no other process
// holds it); with neither, none is.
QString secondInstanceFate(const InstanceLockState& lock)
{
    const bool onlyByName = !lock.locked && (lock.nameHeld || lock.guardHeld);
    return QStringLiteral("a second instance of ") + QString::fromLatin1(kProgramTitle)
           + (onlyByName ? QStringLiteral(" will be noticed only if it is started on this machine on the same path")
                         : QStringLiteral(" will not be noticed"));
}

// The operator learns that nothing can be kept there, and, when that also kept the instance lock
// from guarding the program, what a second start would do. The error log keeps the same sentence
// where it can be written (a data folder the program folder cannot hold), alone.
void reportUnusableFolder(frmMain* main, const FolderProblem& problem, const InstanceLockState& lock, Said how)
{
    QString text = QStringLiteral("The folder \"%1\" cannot be used (%2): the workspace cannot be saved there")
                       .arg(oneLine(problem.folder), problem.reason);
    if (!lock.guarded)
        text += QStringLiteral(", and ") + secondInstanceFate(lock);
    text += QLatin1Char('.');
    sayFolderProblem(main, text, how);
}

// The instance lock could not be had in a folder that is otherwise fine, or only one that keeps out
// this machine alone (a network file system's folder, its lock file giving none): the program runs,
// and the operator learns what a second start would do, the same way.
void reportUnguarded(frmMain* main, const QString& lockFile, const InstanceLockState& lock, Said how)
{
    const QString reason = lock.reason.isEmpty() ? QStringLiteral("unknown error") : lock.reason;
    const QString text = QStringLiteral("The lock file \"%1\" cannot be used (%2): ")
                             .arg(oneLine(QDir::toNativeSeparators(lockFile)), reason)
                         + secondInstanceFate(lock) + QLatin1Char('.');
    sayFolderProblem(main, text, how);
}

void reportFolderProblems(frmMain* main, const FolderProblem& unusable, const InstanceLockState& lock, Said how)
{
    if (!unusable.folder.isEmpty())
        reportUnusableFolder(main, unusable, lock, how);
    else if (!lock.guarded)
        reportUnguarded(main, instanceLockPath(), lock, how);
}

// A start refused because another process holds one of the instance locks: the error log says
// which and who holds it, so that an operator can find a holder that is no instance. The program is ending and owns
// nothing in the folder: the line is appended as at the end of a run (no size notice, no editor,
// nothing deleted), after the lines on holders of the locks that were passed over, if any.
void logRefusal(const InstanceLockState& lock)
{
    markShutdownBegun();
    for (const QString& line : lock.notCounted)
        LogError(line);
    LogError(QStringLiteral("Another instance of ") + QString::fromLatin1(kProgramTitle)
             + QStringLiteral(" is already running: ") + lock.holder + QStringLiteral(" holds the lock on ")
             + lock.heldBy + QLatin1Char('.'));
}

// A program folder that TESSARO_HOME names in a way the program cannot keep: bytes that are no
// UTF-8 text (its files would go to a folder of another name), a line break or another control
// character (the settings file and the error log, whose lines hold the folder's path, could not).
// The start, an uninstall too, is refused before anything is made or locked anywhere: in a box and
// on standard error, since there is no folder for the error log. False when the start may go on.
bool refuseUnkeepableHome()
{
    QString what;
    switch (homeVariableProblem()) {
    case HomeVariableProblem::None:
        return false;
    case HomeVariableProblem::NotUtf8:
        what = QStringLiteral("is not valid UTF-8 text");
        break;
    case HomeVariableProblem::ControlCharacter:
        what = QStringLiteral("holds a line break or another control character");
        break;
    }
    const QString title = QString::fromLatin1(kProgramTitle);
    const QString text = QStringLiteral("TESSARO_HOME %1: \"%2\". %3 cannot keep its files in a folder of that name, "
                                        "and uses no other.")
                             .arg(what, homeVariableShown(), title);
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    ui::messageBox(nullptr, QMessageBox::Critical, title, text);
    return true;
}

} // namespace

void installProgramServices()
{
    // Every unit the registry makes is a MeterUnit, connected and disconnected by the unit link.
    setUnitServices(meterUnitServices());
    // A unit's window is its monitor window, built when it is first shown.
    frmMeter::installViewFactory();
    // Message boxes, file dialogs, the beep and the printer are the real ones.
    ui::installWidgetShowers();
    // A program state reset also frees the size limits of windows that no longer exist.
    addProgramStateReset(&freeDeadHookEntries);
    // A request server that dies or cannot be started is a run-time failure like any other, and the
    // operator sees it in the event log too: it is why units stop answering.
    clsMain::setFailureLogger(&reportFailure);
    // The main window is handed over as Main makes it (installMainWindow); the settings window
    // registers itself as its link while it is open.
}

void installMainWindow(frmMain* main)
{
    setMainWindowLink(main);
    setMessageTargets({main->msgBarLog, main->msgBarQsize, main->lstLog});
    setProgramMailer(main->EmailClient);
}

bool Main(int* exitCode)
{
    // A pipe or socket whose other end has gone is a failed write, never the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    installProgramServices();
    if (refuseUnkeepableHome()) {
        if (exitCode)
            *exitCode = 1;
        return false;
    }
    StepTrap trap(QStringLiteral("Main"), QStringLiteral("Module"), QStringLiteral("modMain"));
    // The title and version, and the paths of the settings file, carrier list and data folder.
    trap.step(20, [] { initProgramPaths(); });
    const QString folder = programFolder();
    // The program folder is made with its parents, wherever it is; then its data folder. A folder
    // that is there but takes no file (read-only, full) is found too, and said once the program
    // runs.
    FolderProblem unusable;
    trap.step(60, [&] {
        unusable = folderProblem(folder);
        if (unusable.folder.isEmpty())
            unusable = folderProblem(g_DataFolder);
        if (!DirExists(g_DataFolder))
            throw VbError(75, QStringLiteral("Path/File access error"));
    });

    // Only "another instance holds the lock" stops the program; a lock that cannot be had is said,
    // once the program runs, in the notice alone. The uninstall is refused the same way, and holds
    // the lock while its window is open: it deletes the files that a running instance would save
    // again. Where the lock cannot keep a second instance out, the uninstall says so before its
    // window opens.
    InstanceLockState lock;
    trap.step(100, [&] { lock = acquireInstanceLock(); });
    if (lock.refused) {
        logRefusal(lock);
        ui::messageBox(nullptr, QMessageBox::Information, QString::fromLatin1(kProgramTitle),
                       QStringLiteral("Another instance of ") + QString::fromLatin1(kProgramTitle)
                           + QStringLiteral(" is already running."));
        return false;
    }

    const QString arguments = argumentText();
    // A stranger's hold on one of the locks is told once, as the start goes on without counting it,
    // and so is a guard that cannot be had.
    for (const QString& line : std::as_const(lock.notCounted))
        LogError(line);
    if (!lock.noGuard.isEmpty())
        LogError(lock.noGuard);
    if (arguments.trimmed() == QLatin1String("-uninstall")) {
        if (!lock.guarded)
            reportFolderProblems(nullptr, unusable, lock, Said::BeforeUninstall);
        trap.step(80, [] { frmUninstallOpt::load(); });
        return true;
    }

    // The e-mail defaults hold from the start, so a first run never saves port 0 or an empty subject.
    EmailSettings = defaultEmailSettings(g_AppTitleVersion);
    trap.step(140, [] { createPlaceholder(); });

    trap.step(170, [] {
        g_ScanInterval = toInt16(vbVal(ReadINI(QString::fromLatin1(kSettingsSection), QStringLiteral("ScanInterval"),
                                               g_SettingsIni)));
    });
    trap.step(180, [] {
        g_ForceConnect = flagValue(ReadINI(QString::fromLatin1(kSettingsSection), QStringLiteral("ForceConnect"),
                                           g_SettingsIni));
    });
    if (g_ScanInterval < 200)
        g_ScanInterval = 200;

    if (!arguments.isEmpty()) {
        QString path = arguments;
        path.remove(QLatin1Char('"'));
        trap.step(220, [&] {
            if (FileExists(path))
                g_WorkspaceFile = path;
        });
    }

    frmMain* main = nullptr;
    trap.step(260, [&] {
        main = new frmMain();
        installMainWindow(main);
        main->show();
    });
    trap.step(270, [&] {
        if (main)
            main->tmrDownload->setInterval(g_ScanInterval);
    });
    // Said only now, and in a box that does not wait: a station started unattended polls its
    // units before anybody reads it.
    reportFolderProblems(main, unusable, lock, Said::WhileRunning);
    return true;
}

int runProgram(int& argc, char** argv, const StartHooks& hooks)
{
    QApplication app(argc, argv);
    int refused = 0;
    if (!Main(&refused))
        return refused;
    const bool endNow = hooks.afterStart && hooks.afterStart();
    const int result = endNow ? 0 : app.exec();
    // Windows the program has let go of are destroyed before the program ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete frmMain::instance();
    resetProgramState();
    releaseInstanceLock();
    return result;
}
