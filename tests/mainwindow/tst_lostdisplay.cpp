// The real program under a window manager whose X server is killed under it, with no signal to the
// program first (as when the server crashes, a display manager ends it at logout, or a remote
// display drops). Qt ends the program at once; before it does, what the close would have saved is
// saved: the workspace with a unit added since the last save, and the settings file naming it. The
// request server is ended, and the error log says what was saved.
#include "ManagedDisplay.h"

#include "tests/core/WorkspaceRecords.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/MisbehavingUnit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The program's top-level window whose caption ends with `captionEnd`, once framed (none: an
// empty one).
ManagedDisplay::Window framedWindow(const ManagedDisplay& display, qint64 pid, const QString& captionEnd)
{
    for (const ManagedDisplay::Window& w : display.windows(pid)) {
        if (w.caption.endsWith(captionEnd) && w.framed())
            return w;
    }
    return {};
}

QString xId(const ManagedDisplay::Window& w)
{
    return QString::number(w.id.toULongLong(nullptr, 16));
}

} // namespace

class TestLostDisplay : public QObject {
    Q_OBJECT
private slots:
    void killedServerSavesAsTheCloseDoes_data();
    void killedServerSavesAsTheCloseDoes();
};

void TestLostDisplay::killedServerSavesAsTheCloseDoes_data()
{
    QTest::addColumn<QString>("workspaceName");
    // QT_LOGGING_RULES for the program ("": none).
    QTest::addColumn<QString>("loggingRules");
    QTest::addColumn<bool>("workspaceSaves");
    QTest::addColumn<QString>("line");

    const QString saved = QStringLiteral(
        "The display was lost: the workspace and the settings were saved before the program ended.");
    QTest::newRow("saved") << QStringLiteral("studio.wsw") << QString() << true << saved;
    // Qt then ends the program without a word: the save is made as it ends.
    QTest::newRow("Qt's warnings switched off")
        << QStringLiteral("studio.wsw") << QStringLiteral("default.warning=false") << true << saved;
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

    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QFAIL("xdotool is not installed (scripts/install-deps.sh installs it)");
    ManagedDisplay display;
    const QString problem = display.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.61")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("secret"));

    // A workspace saved with no unit in it, and settings that name no last workspace.
    QTemporaryDir home;
    QTemporaryDir config;
    const QDir homeDir(home.path());
    const QString workspace = homeDir.filePath(workspaceName);
    const QByteArray before = mainRectRecord();
    QVERIFY(writeBytes(workspace, before));
    const QString settings = homeDir.filePath(QStringLiteral("Settings.ini"));
    QVERIFY(writeBytes(settings, "[KELVOGUI]\r\nScanInterval=200\r\n"));
    const QString errorLog = homeDir.filePath(QStringLiteral("ErrorLog.txt"));

    QProcessEnvironment extra;
    if (!loggingRules.isEmpty())
        extra.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    QProcess tessaro;
    // What it prints on its standard error is read; the rest goes to the test's output.
    display.startProgram(tessaro, home.path(), config.path(), {workspace}, extra, QProcess::ForwardedOutputChannel);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    const auto killProgram = qScopeGuard([&] {
        if (tessaro.state() != QProcess::NotRunning) {
            tessaro.kill();
            tessaro.waitForFinished();
        }
    });
    const QString caption = QStringLiteral(" [%1]").arg(workspaceName);
    QVERIFY2(waitFor([&] { return framedWindow(display, tessaro.processId(), caption).framed(); }),
             "the main window was never framed");
    const ManagedDisplay::Window main = framedWindow(display, tessaro.processId(), caption);
    QVERIFY(waitFor([&] {
        display.xdotool({QStringLiteral("windowactivate"), xId(main)});
        return display.output(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed() == xId(main);
    }));

    // Hosts > Add Location from the keyboard (the File menu, then the next one, whose first entry
    // that can be chosen with no unit in the list is Add Location), then the unit's address, port
    // and password, each box's Enter going on to the next and the last one's adding the unit.
    const QString port = QString::number(unit.port());
    QVERIFY(display.xdotool({QStringLiteral("key"), QStringLiteral("alt+f"), QStringLiteral("sleep"),
                             QStringLiteral("0.5"), QStringLiteral("key"), QStringLiteral("Right"),
                             QStringLiteral("sleep"), QStringLiteral("0.5"), QStringLiteral("key"),
                             QStringLiteral("Return"), QStringLiteral("sleep"), QStringLiteral("0.5")}));
    QVERIFY(display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), unit.address()}));
    QVERIFY(display.xdotool({QStringLiteral("key"), QStringLiteral("Return"), QStringLiteral("sleep"),
                             QStringLiteral("0.3"), QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    QVERIFY(display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), port}));
    QVERIFY(display.xdotool({QStringLiteral("key"), QStringLiteral("Return"), QStringLiteral("sleep"),
                             QStringLiteral("0.3"), QStringLiteral("type"), QStringLiteral("--delay"),
                             QStringLiteral("50"), QStringLiteral("secret")}));
    QVERIFY(display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QVERIFY2(waitFor([&] { return unit.requests().size() >= 3; }), "the added unit was never polled");
    // Added since the last save: the file does not have it yet.
    QCOMPARE(readBytes(workspace), before);

    // The program's request server, its child.
    QList<qint64> servers;
    for (qint64 child : childrenOf(tessaro.processId())) {
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(child)).symLinkTarget().endsWith(QLatin1String("/corvane")))
            servers << child;
    }
    QCOMPARE(servers.size(), 1);

    // The display goes.
    QElapsedTimer sinceKill;
    sinceKill.start();
    display.killServer();
    QVERIFY2(tessaro.waitForFinished(kReadyMs), "the program still ran a minute after its display was lost");
    qInfo("ended %lld ms after the display was lost", sinceKill.elapsed());
    const QString said = QString::fromLocal8Bit(tessaro.readAllStandardError());
    // Ended by Qt as it ends a program whose display connection broke, with its status.
    QVERIFY2(said.contains(QLatin1String("X11 connection broke")) == loggingRules.isEmpty(), qPrintable(said));
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tessaro.exitCode(), 1);
    // The request server went with it.
    QVERIFY2(!processAlive(servers.first()), "the request server was still running when the program had ended");

    // The workspace saved with the added unit (or, where it cannot be saved, left as it was).
    const QByteArray saved = readBytes(workspace);
    if (workspaceSaves)
        QVERIFY2(saved.contains(frameRecord("[NEWHOST]" + unit.key().toLatin1())), saved.toHex().constData());
    else
        QCOMPARE(saved, before);
    // The settings name it as the last workspace.
    QVERIFY2(readBytes(settings).contains(QByteArray("LoadLASTFILE=" + QFile::encodeName(workspace))),
             QByteArray(readBytes(settings) + "\nError log:\n" + readBytes(errorLog) + "\nSaid:\n" + said.toLocal8Bit())
                 .constData());
    // The error log's last line says what was saved; a failed save has its own line before it.
    const QList<QByteArray> log = readBytes(errorLog).split('\n');
    QVERIFY2(log.size() >= 2 && log.at(log.size() - 2).endsWith(QByteArray(line.toLatin1() + '\r')),
             readBytes(errorLog).constData());
    QCOMPARE(readBytes(errorLog).contains(QByteArray("Workspace not saved to " + QFile::encodeName(workspace))),
             !workspaceSaves);
}

QTEST_MAIN(TestLostDisplay)
#include "tst_lostdisplay.moc"
