// The real program under a window manager, ended as a session end ends it (SIGTERM) while the
// operator goes on clicking and typing: nothing opens during the shutdown's wait, and the program
// ends within a few seconds with the workspace saved as at "Exit". An "Exit" whose save fails still
// shows its box, and the operator's OK on it lets the program end. A session end that finds the
// error log's size notice open, unanswered, keeps the log that notice asks to be sent.
#include "ProgramOnDisplay.h"

#include "tests/core/WorkspaceRecords.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/MisbehavingUnit.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const QString kUnitCaption = QStringLiteral("127.0.0.9:8009");

QByteArray rect(int left, int top, int width, int height)
{
    return QByteArray::number(left) + '\x03' + QByteArray::number(top) + '\x03' + QByteArray::number(width) + '\x03'
           + QByteArray::number(height);
}

// One unit, disconnected, with its monitor window open; the main window at 100, 80 on the screen.
QByteArray studioWorkspace()
{
    return frameRecord("[MainRect]" + rect(1500, 1200, 12960, 5505)) + frameRecord("[NEWHOST]127.0.0.9:8009")
           + frameRecord("[HOST.CONNECTED]0") + frameRecord("[HOST.DETAILEDON]1")
           + frameRecord("[HOST.DETAILEDRECT]" + rect(7500, 9750, 10290, 2940));
}

} // namespace

class TestShutdownInput : public QObject {
    Q_OBJECT
private slots:
    void sigtermEndsWhateverTheOperatorDoes_data();
    void sigtermEndsWhateverTheOperatorDoes();
    void exitWithFailedSaveTakesOkOnItsBox();
    void sigtermKeepsErrorLogWhoseNoticeIsOpen();
};

void TestShutdownInput::sigtermEndsWhateverTheOperatorDoes_data()
{
    // What the operator does, again and again, as one xdotool command line, and the window that
    // opens from it while the program runs.
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QString>("opens");

    // The event log sits right above the status bar, over the main window's width.
    QTest::newRow("event log popup, Save As...") << QStringList{
        QStringLiteral("mousemove"), QStringLiteral("--window"), QStringLiteral("%MAIN"), QStringLiteral("%LOGX"),
        QStringLiteral("%LOGY"),     QStringLiteral("click"),    QStringLiteral("3"),     QStringLiteral("sleep"),
        QStringLiteral("0.3"),       QStringLiteral("key"),      QStringLiteral("Down"),  QStringLiteral("Down"),
        QStringLiteral("Return")} << QStringLiteral("Save Log File As");
    QTest::newRow("Ctrl+O") << QStringList{QStringLiteral("key"), QStringLiteral("ctrl+o")}
                            << QStringLiteral("Options");
    QTest::newRow("File menu, Options") << QStringList{QStringLiteral("key"),   QStringLiteral("alt+f"),
                                                       QStringLiteral("sleep"), QStringLiteral("0.3"),
                                                       QStringLiteral("key"),   QStringLiteral("o")}
                                        << QStringLiteral("Options");
}

// While the shutdown waits for the last answers, the operator's clicks and keys would open a file
// dialog or the options window, each with a loop of its own that held the end for as long as it
// stayed open. Now they do nothing there, and the program ends soon after the signal: its wait, the
// save and its exit take a few seconds, and longer on a busy machine, so the input goes on until
// it ends, for up to a minute.
void TestShutdownInput::sigtermEndsWhateverTheOperatorDoes()
{
    QFETCH(QStringList, input);
    QFETCH(QString, opens);

    ManagedDisplay display;
    const QString problem = display.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    ProgramOnDisplay session(display);
    const QString workspace = QDir(session.home()).filePath(QStringLiteral("studio.wsw"));
    {
        QFile f(workspace);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(studioWorkspace());
    }
    const QString started = session.start(workspace);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    QVERIFY2(waitFor([&] { return session.window(kUnitCaption).framed(); }), "the monitor window was never framed");
    const ManagedDisplay::Window main = session.mainWindow();

    // While the program runs, the input reaches it and opens the window.
    QVERIFY(session.activate(main));
    QVERIFY2(session.inputUntilFramed(input, opens), qPrintable(opens + QStringLiteral(" never opened")));
    QVERIFY(waitFor([&] {
        if (const ManagedDisplay::Window w = session.window(opens); w.framed()) {
            session.activate(w);
            session.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        }
        return QTest::qWaitFor([&] { return !session.window(opens).framed(); }, 2000);
    }));
    QVERIFY(session.activate(main));

    // The session ends; the operator goes on.
    QFile::remove(workspace); // the save at the end writes it anew
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(session.pid()), SIGTERM);
    bool seenOpen = false;
    while (processAlive(session.pid()) && sinceSignal.elapsed() < kReadyMs) {
        session.xdotool(input);
        seenOpen = seenOpen || session.window(opens).framed();
    }
    const bool ended = !processAlive(session.pid());
    qInfo("ended %lld ms after SIGTERM (the shutdown waits 2000 ms)", sinceSignal.elapsed());
    const QString stillOpen = ended ? QString() : session.window(opens).caption;
    QVERIFY2(ended, qPrintable(QStringLiteral("still running %1 ms after SIGTERM; open: \"%2\"")
                                   .arg(sinceSignal.elapsed())
                                   .arg(stillOpen)));
    QVERIFY2(!seenOpen, qPrintable(opens + QStringLiteral(" opened after SIGTERM")));
    QVERIFY(session.process().waitForFinished(kReadyMs));
    QCOMPARE(session.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(session.process().exitCode(), 0);

    // Saved as at "Exit", and recorded as the last workspace.
    const QByteArray saved = readBytes(workspace);
    QVERIFY(saved.contains("[NEWHOST]127.0.0.9:8009"));
    QVERIFY(saved.contains("[HOST.DETAILEDON]1"));
    const QByteArray lastWorkspace = "LoadLASTFILE=" + workspace.toLocal8Bit();
    QVERIFY(readBytes(QDir(session.home()).filePath(QStringLiteral("Settings.ini"))).contains(lastWorkspace));
}

// "Exit" with a workspace that cannot be saved (its name leaves no room for the save's temporary
// file beside it): the shutdown shows its box, the operator's OK reaches it, and the program ends.
void TestShutdownInput::exitWithFailedSaveTakesOkOnItsBox()
{
    ManagedDisplay display;
    const QString problem = display.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    ProgramOnDisplay session(display);
    const QString name = QString(247, QLatin1Char('w')) + QStringLiteral(".wsw");
    const QString workspace = QDir(session.home()).filePath(name);
    const QByteArray before = studioWorkspace();
    {
        QFile f(workspace);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    const QString started = session.start(workspace);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    QVERIFY(session.activate(session.mainWindow()));

    // File > Exit from the keyboard.
    const QString boxCaption = QStringLiteral("Save Workspace File");
    QVERIFY2(session.inputUntilFramed(fileExitKeys(), boxCaption),
             "the box saying the workspace could not be saved never opened");

    // OK on the box, as the operator presses it.
    QVERIFY(waitFor([&] {
        if (const ManagedDisplay::Window box = session.window(boxCaption); box.framed()) {
            session.activate(box);
            session.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        }
        return QTest::qWaitFor([&] { return !session.window(boxCaption).framed(); }, 2000);
    }));
    QVERIFY(session.process().waitForFinished(kReadyMs));
    QCOMPARE(session.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(session.process().exitCode(), 0);
    QCOMPARE(readBytes(workspace), before);
}

// An unattended station whose error log has grown past its limit (128 KB): a failure while it runs
// (its request server killed) opens the log in the desktop's editor and brings the notice that asks
// for it to be sent, and nobody answers it. The session then ends (SIGTERM): the program ends as at
// "Exit", and the log is kept whole, with the shutdown's own line (the settings file's cut-off save
// it removes) after what it held; the next start brings the notice again.
void TestShutdownInput::sigtermKeepsErrorLogWhoseNoticeIsOpen()
{
    ManagedDisplay display;
    const QString problem = display.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.33")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("secret"));
    ProgramOnDisplay session(display);
    const QByteArray key = unit.key().toLatin1();
    FullLogHome files;
    QVERIFY(files.write(session.home(), frameRecord("[MainRect]" + rect(1500, 1200, 12960, 5505))
                                            + frameRecord("[NEWHOST]" + key) + frameRecord("[HOST.ACCPW]c2VjcmV0")
                                            + frameRecord("[HOST.CONNECTED]1")));
    const QString& workspace = files.workspace;
    const QString& settings = files.settings;
    const QString& leftover = files.leftover;
    const QString& errorLog = files.errorLog;
    const QByteArray& fullLog = files.fullLog;
    const QString started = session.start(workspace);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    QVERIFY2(waitFor([&] { return unit.requests().size() >= 3; }), "the unit was never polled");
    // Nothing was logged on the way up.
    QCOMPARE(readBytes(errorLog), fullLog);

    // The request server, the program's child, killed: a failure the program logs.
    const QList<qint64> servers = session.requestServers();
    QCOMPARE(servers.size(), 1);
    QCOMPARE(::kill(pid_t(servers.first()), SIGKILL), 0);
    // The log opened in the editor, and the notice on the screen, waiting.
    const QString noticeCaption = QStringLiteral("Silence Vardeck Quorrel");
    QVERIFY2(waitFor([&] { return session.window(noticeCaption, Qt::MatchExactly).framed(); }),
             "the error log's notice never opened");
    QVERIFY2(waitFor([&] { return !session.opened().isEmpty(); }), "the error log was never opened");
    QCOMPARE(session.opened(), QStringList{errorLog});
    // Not deleted while the notice is open, and the failure that brought it not written.
    QCOMPARE(readBytes(errorLog), fullLog);

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(session.pid()), SIGTERM);
    // The fake unit goes on answering while the program ends.
    QVERIFY2(waitFor([&] { return session.process().state() == QProcess::NotRunning; }),
             "the program still ran a minute after SIGTERM");
    qInfo("ended %lld ms after SIGTERM (the shutdown waits 2000 ms)", sinceSignal.elapsed());
    QCOMPARE(session.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(session.process().exitCode(), 0);

    // The log kept whole, the shutdown's line after it; nothing opened again.
    const QByteArray log = readBytes(errorLog);
    QVERIFY2(log.startsWith(fullLog), "the error log lost what it held");
    const QString added = QString::fromLatin1(log.mid(fullLog.size()));
    QVERIFY2(added.contains(
                 QStringLiteral("Removed %1, left behind by an interrupted save of %2\r\n").arg(leftover, settings)),
             qPrintable(added));
    QCOMPARE(session.opened(), QStringList{errorLog});
    // Saved as at "Exit": the workspace whole, the settings naming it; the leftover went.
    const QByteArray saved = readBytes(workspace);
    QVERIFY(saved.contains(frameRecord("[NEWHOST]" + key)));
    QVERIFY(saved.endsWith(frameRecord("[SMTP.AdditionalMsg]")));
    QVERIFY(readBytes(settings).contains(QByteArray(QByteArray("LoadLASTFILE=") + QFile::encodeName(workspace))));
    QVERIFY(!QFile::exists(leftover));
}

QTEST_MAIN(TestShutdownInput)
#include "tst_shutdowninput.moc"
