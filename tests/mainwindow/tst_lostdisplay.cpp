// The real program under a window manager whose X server is killed under it, with no signal to the
// program first (as when the server crashes, a display manager ends it at logout, or a remote
// display drops). Qt ends the program at once; before it does, what the close would have saved is
// saved: the workspace with a unit added since the last save, and the settings file naming it. The
// request server is ended, and the error log says what was saved, once.
#include "ProgramOnDisplay.h"

#include "tests/core/WorkspaceRecords.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/MisbehavingUnit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

const QString kSavedLine = QStringLiteral(
    "The display was lost: the workspace and the settings were saved before the program ended.");

// Hosts > Add Location from the keyboard (the File menu, then the next one, whose first entry that
// can be chosen with no unit in the list is Add Location), then the unit's address, port and
// password, each box's Enter going on to the next and the last one's adding the unit. Empty when
// the unit was added and polled; otherwise what went wrong.
QString addUnitFromKeyboard(const ProgramOnDisplay& session, const FakeUnit& unit)
{
    if (!session.activate(session.mainWindow()))
        return QStringLiteral("the main window could not be made the active one");
    const QString port = QString::number(unit.port());
    const QList<QStringList> keys = {
        {QStringLiteral("key"), QStringLiteral("alt+f"), QStringLiteral("sleep"), QStringLiteral("0.5"),
         QStringLiteral("key"), QStringLiteral("Right"), QStringLiteral("sleep"), QStringLiteral("0.5"),
         QStringLiteral("key"), QStringLiteral("Return"), QStringLiteral("sleep"), QStringLiteral("0.5")},
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), unit.address()},
        {QStringLiteral("key"), QStringLiteral("Return"), QStringLiteral("sleep"), QStringLiteral("0.3"),
         QStringLiteral("key"), QStringLiteral("ctrl+a")},
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), port},
        {QStringLiteral("key"), QStringLiteral("Return"), QStringLiteral("sleep"), QStringLiteral("0.3"),
         QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("secret")},
        {QStringLiteral("key"), QStringLiteral("Return")},
    };
    for (const QStringList& step : keys) {
        if (!session.xdotool(step))
            return QStringLiteral("xdotool failed: %1").arg(step.join(QLatin1Char(' ')));
    }
    if (!waitFor([&] { return unit.requests().size() >= 3; }))
        return QStringLiteral("the added unit was never polled");
    return QString();
}

// A program folder with a workspace saved with no unit in it and settings that name no last
// workspace, and where the error log goes.
struct SavedHome {
    QString workspace;
    QString settings;
    QString errorLog;
    QByteArray before = mainRectRecord(); // what the workspace holds

    // Writes the workspace, named `workspaceName`, and the settings into `home`; false when one could
    // not be written.
    bool write(const QDir& home, const QString& workspaceName)
    {
        workspace = home.filePath(workspaceName);
        settings = home.filePath(QStringLiteral("Settings.ini"));
        errorLog = home.filePath(QStringLiteral("ErrorLog.txt"));
        return writeBytes(workspace, before) && writeBytes(settings, "[KELVOGUI]\r\nScanInterval=200\r\n");
    }
};

// Kills the display's X server; the program then ends as Qt ends one whose display connection broke,
// with status 1. The caller returns when the test failed here.
void loseDisplay(ManagedDisplay& display, ProgramOnDisplay& session)
{
    display.killServer();
    QProcess& tessaro = session.process();
    QVERIFY2(tessaro.waitForFinished(kReadyMs), "the program still ran a minute after its display was lost");
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tessaro.exitCode(), 1);
}

} // namespace

class TestLostDisplay : public QObject {
    Q_OBJECT
private slots:
    void killedServerSavesAsTheCloseDoes_data();
    void killedServerSavesAsTheCloseDoes();
    void killedServerWithFullErrorLog();
    void signalAndLostDisplay_data();
    void signalAndLostDisplay();
    void lostUnderTheClosesBox();
};

void TestLostDisplay::killedServerSavesAsTheCloseDoes_data()
{
    QTest::addColumn<QString>("workspaceName");
    // QT_LOGGING_RULES for the program ("": none).
    QTest::addColumn<QString>("loggingRules");
    QTest::addColumn<bool>("workspaceSaves");
    QTest::addColumn<QString>("line");

    QTest::newRow("saved") << QStringLiteral("studio.wsw") << QString() << true << kSavedLine;
    // Qt then ends the program without a word: the save is made as it ends.
    QTest::newRow("Qt's warnings switched off")
        << QStringLiteral("studio.wsw") << QStringLiteral("default.warning=false") << true << kSavedLine;
    // A name that leaves no room for the save's temporary file beside it: the save fails, and no
    // box is opened for it (one would end the program before the settings are written).
    QTest::newRow("workspace cannot be saved")
        << QString(247, QLatin1Char('w')) + QStringLiteral(".wsw") << QString() << false
        << QStringLiteral("The display was lost: the settings were saved before the program ended, but the "
                          "workspace could not be.");
}

void TestLostDisplay::killedServerSavesAsTheCloseDoes()
{
    QFETCH(QString, workspaceName);
    QFETCH(QString, loggingRules);
    QFETCH(bool, workspaceSaves);
    QFETCH(QString, line);

    ManagedDisplay display;
    const QString problem = display.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.61")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("secret"));

    ProgramOnDisplay session(display);
    SavedHome files;
    QVERIFY(files.write(session.home(), workspaceName));

    QProcessEnvironment extra;
    if (!loggingRules.isEmpty())
        extra.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    // What it prints on its standard error is read; the rest goes to the test's output.
    const QString started = session.start(files.workspace, extra, QProcess::ForwardedOutputChannel);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    const QString added = addUnitFromKeyboard(session, unit);
    QVERIFY2(added.isEmpty(), qPrintable(added));
    // Added since the last save: the file does not have it yet.
    QCOMPARE(readBytes(files.workspace), files.before);
    const QList<qint64> servers = session.requestServers();
    QCOMPARE(servers.size(), 1);

    // The display goes.
    QElapsedTimer sinceKill;
    sinceKill.start();
    loseDisplay(display, session);
    if (QTest::currentTestFailed())
        return;
    qInfo("ended %lld ms after the display was lost", sinceKill.elapsed());
    // Ended by Qt as it ends a program whose display connection broke, which says so.
    const QString said = QString::fromLocal8Bit(session.process().readAllStandardError());
    QVERIFY2(said.contains(QLatin1String("X11 connection broke")) == loggingRules.isEmpty(), qPrintable(said));
    // The request server went with it.
    QVERIFY2(!processAlive(servers.first()), "the request server was still running when the program had ended");

    // The workspace saved with the added unit (or, where it cannot be saved, left as it was).
    const QByteArray saved = readBytes(files.workspace);
    if (workspaceSaves)
        QVERIFY2(saved.contains(frameRecord("[NEWHOST]" + unit.key().toLatin1())), saved.toHex().constData());
    else
        QCOMPARE(saved, files.before);
    // The settings name it as the last workspace.
    QVERIFY2(readBytes(files.settings).contains(QByteArray("LoadLASTFILE=" + QFile::encodeName(files.workspace))),
             QByteArray(readBytes(files.settings) + "\nError log:\n" + readBytes(files.errorLog) + "\nSaid:\n"
                        + said.toLocal8Bit())
                 .constData());
    // The error log's last line says what was saved, once; a failed save has its own line before it.
    const QByteArray logText = readBytes(files.errorLog);
    const QList<QByteArray> log = logText.split('\n');
    QVERIFY2(log.size() >= 2 && log.at(log.size() - 2).endsWith(QByteArray(line.toLatin1() + '\r')),
             logText.constData());
    QCOMPARE(logText.count("The display was lost: "), 1);
    // The save was made once: a failed one is told once.
    QCOMPARE(logText.count(QByteArray("Workspace not saved to " + QFile::encodeName(files.workspace))),
             workspaceSaves ? 0 : 1);
}

// An error log past its limit when the display goes: the save's lines are appended to it as at the
// end of any run (the lost display marks the shutdown before it logs), so nothing is opened, no
// notice is put on the display that is gone, and nothing is deleted. The save is made once, and
// said once, though the program's end (its exit) comes after Qt's report of the broken connection.
void TestLostDisplay::killedServerWithFullErrorLog()
{
    ManagedDisplay display;
    const QString problem = display.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    ProgramOnDisplay session(display);
    FullLogHome files;
    QVERIFY(files.write(session.home(), mainRectRecord()));
    const QString started = session.start(files.workspace);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    // Nothing was logged on the way up.
    QCOMPARE(readBytes(files.errorLog), files.fullLog);

    loseDisplay(display, session);
    if (QTest::currentTestFailed())
        return;

    // Nothing opened, and the log kept whole with the save's lines after it: the leftover's removal
    // and the one line on the lost display, last.
    QCOMPARE(session.opened(), QStringList());
    const QByteArray log = readBytes(files.errorLog);
    QVERIFY2(log.startsWith(files.fullLog), log.right(2000).constData());
    const QByteArray added = log.mid(files.fullLog.size());
    QVERIFY2(added.contains("Removed "), added.constData());
    QVERIFY2(added.endsWith(QByteArray(kSavedLine.toLatin1() + "\r\n")), added.constData());
    QCOMPARE(added.count("The display was lost: "), 1);
    QVERIFY(!QFileInfo::exists(files.leftover));
    QVERIFY2(readBytes(files.settings).contains(QByteArray("LoadLASTFILE=" + QFile::encodeName(files.workspace))),
             readBytes(files.settings).constData());
}

void TestLostDisplay::signalAndLostDisplay_data()
{
    // Whether the display is taken only once the close has saved (it goes inside the close's wait),
    // or at the moment the signal is sent.
    QTest::addColumn<bool>("afterTheSave");
    QTest::newRow("lost inside the close's wait") << true;
    QTest::newRow("lost as the signal comes") << false;
}

// A signal, and the display going at about the same moment. Whichever comes first, the workspace is
// saved once and the request server is ended; Qt then ends the program for the broken connection,
// and the error log says so: the line on the lost display tells what was saved before the end,
// whether the close or the lost display saved it.
void TestLostDisplay::signalAndLostDisplay()
{
    QFETCH(bool, afterTheSave);

    ManagedDisplay display;
    const QString problem = display.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.62")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("secret"));
    ProgramOnDisplay session(display);
    SavedHome files;
    QVERIFY(files.write(session.home(), QStringLiteral("studio.wsw")));
    const QString started = session.start(files.workspace);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    const QString added = addUnitFromKeyboard(session, unit);
    QVERIFY2(added.isEmpty(), qPrintable(added));
    const QList<qint64> servers = session.requestServers();
    QCOMPARE(servers.size(), 1);

    QProcess& tessaro = session.process();
    QCOMPARE(::kill(pid_t(tessaro.processId()), SIGTERM), 0);
    if (afterTheSave) {
        // The close has saved once the settings name the workspace; its two-second wait follows.
        QVERIFY2(waitFor([&] {
                     return readBytes(files.settings).contains(QByteArray("LoadLASTFILE="))
                            || tessaro.state() == QProcess::NotRunning;
                 }),
                 "the close never saved");
        if (tessaro.state() == QProcess::NotRunning)
            QSKIP("the close had ended before its display could be taken (a machine too busy for this row)");
    }
    loseDisplay(display, session);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!processAlive(servers.first()), "the request server was still running when the program had ended");

    const QByteArray saved = readBytes(files.workspace);
    QVERIFY2(saved.contains(frameRecord("[NEWHOST]" + unit.key().toLatin1())), saved.toHex().constData());
    QVERIFY2(readBytes(files.settings).contains(QByteArray("LoadLASTFILE=" + QFile::encodeName(files.workspace))),
             readBytes(files.settings).constData());
    const QByteArray log = readBytes(files.errorLog);
    QVERIFY2(log.endsWith(QByteArray(kSavedLine.toLatin1() + "\r\n")), log.constData());
    QCOMPARE(log.count("The display was lost: "), 1);
}

// File > Exit on a workspace that cannot be saved: the close opens its box saying so, and the
// display goes while that box waits. The workspace's save is not tried again, but the settings,
// which the close writes after the box, are written before Qt ends the program, and the line says
// which of the two was saved.
void TestLostDisplay::lostUnderTheClosesBox()
{
    ManagedDisplay display;
    const QString problem = display.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    ProgramOnDisplay session(display);
    SavedHome files;
    QVERIFY(files.write(session.home(), QString(247, QLatin1Char('w')) + QStringLiteral(".wsw")));
    const QString started = session.start(files.workspace);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    QVERIFY(session.activate(session.mainWindow()));

    QVERIFY2(session.inputUntilFramed(fileExitKeys(), QStringLiteral("Save Workspace File")),
             "the box saying the workspace could not be saved never opened");
    // The box waits, and the settings are not written yet.
    QVERIFY(!readBytes(files.settings).contains("LoadLASTFILE="));

    loseDisplay(display, session);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(readBytes(files.workspace), files.before);
    QVERIFY2(readBytes(files.settings).contains(QByteArray("LoadLASTFILE=" + QFile::encodeName(files.workspace))),
             readBytes(files.settings).constData());
    const QByteArray log = readBytes(files.errorLog);
    QCOMPARE(log.count(QByteArray("Workspace not saved to " + QFile::encodeName(files.workspace))), 1);
    QVERIFY2(log.endsWith("The display was lost: the settings were saved before the program ended, but the "
                          "workspace could not be.\r\n"),
             log.constData());
    QCOMPARE(log.count("The display was lost: "), 1);
}

QTEST_MAIN(TestLostDisplay)
#include "tst_lostdisplay.moc"
