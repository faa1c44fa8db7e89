// Shutting down: closing the main window saves the workspace and records it as the last one, the
// windows that keep edits are closed first, and a SIGTERM to the real program does the same and
// leaves no request server behind.
#include "MainWindowTestSupport.h"

#include "core/FileHelpers.h"
#include "core/IniFile.h"
#include "core/StatusMessages.h"
#include "core/Workspace.h"
#include "email/frmEmailList.h"
#include "platform/VbTimer.h"
#include "mainwindow/frmOptions.h"
#include "tests/core/WorkspaceRecords.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/MisbehavingUnit.h"
#include "unitlink/LocationLink.h"
#include "tests/support/ProgramServices.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

namespace {

bool processAlive(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    return !status.readAll().contains("State:\tZ"); // a zombie has ended
}

QString exeName(qint64 pid)
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
}

} // namespace

class TestShutdown : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTestServices(); }
    void cleanupTestCase();
    void closeSavesAndRecordsWorkspace();
    void closeReportsFailedSave();
    void closeWithWorkspaceFolderGone_data();
    void closeWithWorkspaceFolderGone();
    void sigtermShutsDownLikeExit();
    void windowOpenedDuringWaitIsClosed();
    void sessionEndClosesWhateverOptionsHolds();
};

void TestShutdown::cleanupTestCase()
{
    clsMain::shutdownServer();
}

void TestShutdown::closeSavesAndRecordsWorkspace()
{
    MainWindowFixture f;
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.9"), QStringLiteral("80"), QStringLiteral("abc")));
    const QString workspace = defaultWorkspaceFile();
    QVERIFY(!QFile::exists(workspace));
    f.main->mnuEmails_Click();
    QPointer<frmEmailList> list = frmEmailList::instance();
    QVERIFY(list);
    // A modal options window open at shutdown stores its settings like on any other close.
    auto* options = new frmOptions(f.main.get());
    options->setAttribute(Qt::WA_DeleteOnClose);
    options->show();

    // The status line is read while the shutdown waits.
    QString statusDuringWait;
    QTimer::singleShot(500, [&] { statusDuringWait = f.main->msgBarLog->text(); });
    f.main->close();

    QVERIFY(statusDuringWait.endsWith(QStringLiteral(" [") + g_AppTitleVersion
                                      + QStringLiteral("]: Terminating processes.  Please wait...")));
    QVERIFY(g_AppClosing);
    QVERIFY(!f.main->tmrDownload->Enabled());
    QVERIFY(list.isNull() || !list->isVisible());
    QVERIFY(QFile::exists(workspace));
    QCOMPARE(ini(QStringLiteral("LoadLASTFILE")), workspace);
    QCOMPARE(ini(QStringLiteral("ScanInterval")), QStringLiteral("200")); // the options window stored its own
    QVERIFY(Meters.isEmpty());
    QVERIFY(Locations.isEmpty());
    QVERIFY(readText(workspace).contains(QStringLiteral("127.0.0.9:80")));
}

void TestShutdown::closeReportsFailedSave()
{
    MainWindowFixture f;
    // An existing workspace whose name leaves no room for the save's temporary file beside it.
    const QString workspace = f.file(QString(247, QLatin1Char('w')) + QStringLiteral(".wsw"));
    QVERIFY(writeText(workspace, QStringLiteral("previous contents")));
    g_WorkspaceFile = workspace;
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.9"), QStringLiteral("80"), QStringLiteral("abc")));
    ui::clearJournal();
    f.main->close();

    // The operator is told; the file is left as it was and is still the one to load next time.
    const QStringList shown = MainWindowFixture::boxes();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(QStringLiteral("could not be saved")), qPrintable(shown.first()));
    QCOMPARE(readText(workspace), QStringLiteral("previous contents"));
    QCOMPARE(ini(QStringLiteral("LoadLASTFILE")), workspace);
    QVERIFY(Meters.isEmpty());
}

void TestShutdown::closeWithWorkspaceFolderGone_data()
{
    QTest::addColumn<bool>("goneAtStart");   // else removed while the program runs
    QTest::addColumn<bool>("untitledTaken"); // the data folder's Untitled.wsw holds another workspace
    QTest::addColumn<QString>("landed");
    QTest::newRow("gone at start") << true << false << QStringLiteral("Untitled.wsw");
    QTest::newRow("removed while running") << false << false << QStringLiteral("Untitled.wsw");
    QTest::newRow("removed, Untitled.wsw taken") << false << true << QStringLiteral("Untitled (1).wsw");
}

// The last workspace lives in a folder that is gone at exit: the session's units are saved to the
// data folder under a free name, which the next start loads.
void TestShutdown::closeWithWorkspaceFolderGone()
{
    QFETCH(bool, goneAtStart);
    QFETCH(bool, untitledTaken);
    QFETCH(QString, landed);
    QString folder;
    QString workspace;
    const QByteArray rect = "[MainRect]0\x03"
                            "0\x03"
                            "9000\x03"
                            "4000";
    const auto writeWorkspace = [](const QString& path, const QList<QByteArray>& records) {
        QByteArray bytes;
        for (const QByteArray& r : records)
            bytes += frameRecord(r);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    };
    MainWindowFixture f([&] {
        folder = QDir::cleanPath(g_DataFolder + QStringLiteral("/../mounted"));
        workspace = folder + QStringLiteral("/site.wsw");
        if (!goneAtStart) {
            QDir().mkpath(folder);
            writeWorkspace(workspace, {rect, "[NEWHOST]loaded:80", "[HOST.CONNECTED]0"});
        }
        if (untitledTaken)
            writeWorkspace(defaultWorkspaceFile(), {rect, "[NEWHOST]other:80"});
        writeText(g_SettingsIni, QStringLiteral("[KELVOGUI]\r\nLoadOPT=1\r\nLoadLASTFILE=%1\r\n").arg(workspace));
    });
    QCOMPARE(f.main->windowTitle(), g_AppTitleVersion + QStringLiteral(" [site.wsw]"));
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.9"), QStringLiteral("80"), QStringLiteral("abc")));
    if (!goneAtStart)
        QVERIFY(QDir(folder).removeRecursively());
    const QString untitledBefore = readText(defaultWorkspaceFile());
    ui::clearJournal();
    f.main->close();

    const QString saved = g_DataFolder + QLatin1Char('/') + landed;
    QCOMPARE(MainWindowFixture::boxes(), QStringList());
    QVERIFY(readText(saved).contains(QStringLiteral("[NEWHOST]127.0.0.9:80")));
    QCOMPARE(readText(saved).contains(QStringLiteral("[NEWHOST]loaded:80")), !goneAtStart);
    QCOMPARE(readText(defaultWorkspaceFile()), untitledTaken ? untitledBefore : readText(saved));
    QCOMPARE(ini(QStringLiteral("LoadLASTFILE")), saved);
    QCOMPARE(f.main->windowTitle(), g_AppTitleVersion + QStringLiteral(" [%1]").arg(landed));
    QVERIFY(!QFileInfo::exists(folder));
    const QString failed = QStringLiteral("Workspace not saved to %1: ").arg(workspace);
    const QString went = QStringLiteral("Workspace saved to %1 instead; that file is now the workspace").arg(saved);
    QStringList events;
    for (int i = 0; i < f.main->lstLog->topLevelItemCount(); ++i)
        events << f.main->lstLog->topLevelItem(i)->text(2);
    QVERIFY2(events.filter(failed).size() == 1 && events.contains(went), qPrintable(events.join(QLatin1Char('\n'))));
    QVERIFY2(f.errorLog().contains(failed) && f.errorLog().contains(went), qPrintable(f.errorLog()));
}

void TestShutdown::sigtermShutsDownLikeExit()
{
    const QString binDir = qEnvironmentVariable("TESSARO_BIN_DIR");
    const QString program = binDir + QStringLiteral("/tessaro-testing");
    if (!QFile::exists(program))
        QSKIP("the tessaro-testing executable is not built");

    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.5"), 0));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("abc"));
    unit.state().labels[0] = QStringLiteral("Studio A");

    // A workspace with one connected unit, written by the program's own writer.
    QString workspace;
    QString home;
    QTemporaryDir keepHome;
    QTemporaryDir keepConfig;
    {
        qputenv("TESSARO_HOME", keepHome.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", keepConfig.path().toLocal8Bit());
        initProgramPaths();
        resetProgramState();
        QDir().mkpath(g_DataFolder);
        createPlaceholder();
        auto main = std::make_unique<frmMain>();
        installMainWindow(main.get());
        QVERIFY(CreateLocation(unit.address(), QString::number(unit.port()), QStringLiteral("abc")));
        workspace = g_DataFolder + QStringLiteral("/site one.wsw");
        g_WorkspaceFile = workspace;
        QVERIFY(ProcessWorkSpaceSave());
        g_AppClosing = true;
        resetProgramState();
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_AppClosing = false;
        home = keepHome.path();
    }
    unit.clearRequests();

    QProcess tessaro;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSARO_HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), keepConfig.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TESSARO_TEST_JOURNAL"), QStringLiteral("1"));
    tessaro.setProcessEnvironment(env);
    tessaro.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tessaro.start(program, {workspace});
    QVERIFY(tessaro.waitForStarted(kReadyMs));

    // It loads the workspace, starts its request server and polls the unit.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(unit.requests().cbegin(), unit.requests().cend(),
                                         [](const FakeUnitRequest& r) {
                                             return r.page == QLatin1String("vardata.htm");
                                         }),
                             kReadyMs);
    QList<qint64> servers;
    for (qint64 child : childrenOf(tessaro.processId()))
        if (exeName(child).contains(QLatin1String("corvane"), Qt::CaseInsensitive))
            servers << child;
    QCOMPARE(servers.size(), 1);
    QFile::remove(workspace); // the save at exit writes it anew

    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tessaro.exitCode(), 0);

    // Saved like at "Exit": the unit with its password, and recorded as the last workspace.
    QVERIFY(QFile::exists(workspace));
    QFile saved(workspace);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QVERIFY(bytes.contains(unit.key().toLatin1()));
    const int pw = int(bytes.indexOf("[HOST.ACCPW]"));
    QVERIFY(pw > 0);
    QVERIFY(bytes.mid(pw + 12, 4).size() == 4 && bytes.at(pw + 12) != 0); // a stored password, not an empty one
    QCOMPARE(readText(home + QStringLiteral("/Settings.ini")).contains(QStringLiteral("LoadLASTFILE=") + workspace),
             true);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(servers.first()), kReadyMs);

    // Nothing polls the unit any more: a request made now is the next one it sees (it takes its
    // connections in the order they came).
    const qsizetype seen = unit.requests().size();
    QTcpSocket probe;
    probe.connectToHost(unit.address(), quint16(unit.port()));
    QVERIFY(probe.waitForConnected(kReadyMs));
    probe.write("GET /sentinel.htm HTTP/1.1\r\nHost: unit\r\nConnection: close\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(unit.requests().size() > seen, kReadyMs);
    QCOMPARE(unit.requests().size(), seen + 1);
    QCOMPARE(unit.requests().at(seen).page, QStringLiteral("sentinel.htm"));
}

// A window with a loop of its own that opens while the shutdown waits (the main and unit windows
// take no input by then, but something else might open one) is closed once the wait is over, so
// that it cannot hold the end.
void TestShutdown::windowOpenedDuringWaitIsClosed()
{
    MainWindowFixture f;
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.9"), QStringLiteral("80"), QStringLiteral("abc")));
    bool shown = false;
    bool heldOn = false; // still open long after the wait
    QTimer::singleShot(500, f.main.get(), [&] {
        QDialog dialog(f.main.get());
        dialog.setWindowTitle(QStringLiteral("opened while waiting"));
        QTimer::singleShot(20000, &dialog, [&] {
            heldOn = true;
            dialog.reject();
        });
        QTimer::singleShot(0, &dialog, [&] { shown = dialog.isVisible(); });
        dialog.exec();
    });
    f.main->close();

    QVERIFY(shown);
    QVERIFY2(!heldOn, "the window held the end of the program");
    QVERIFY(Meters.isEmpty());
    QVERIFY(readText(defaultWorkspaceFile()).contains(QStringLiteral("127.0.0.9:80")));
}

// The session's end: the session manager's last word reaches the application as a request to quit,
// which Qt meets by closing each window and gives up on at the first that refuses. With Options
// open on a Scan Interval it refuses, the program ends all the same, as a signal ends it: no box,
// the stored interval kept, the workspace saved and recorded.
void TestShutdown::sessionEndClosesWhateverOptionsHolds()
{
    MainWindowFixture f;
    WriteINI(QString::fromLatin1(kSettingsSection), QStringLiteral("ScanInterval"), QStringLiteral("1500"));
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.9"), QStringLiteral("80"), QStringLiteral("abc")));
    const QString workspace = defaultWorkspaceFile();
    QVERIFY(!QFile::exists(workspace));
    ui::clearJournal();

    bool asked = false;
    QTimer::singleShot(0, [&] {
        auto* options = qobject_cast<frmOptions*>(QApplication::activeModalWidget());
        if (!options)
            return;
        options->txtInterval->setText(QStringLiteral("1,5"));
        asked = true;
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    });
    f.main->mnuOptions_Click(); // runs until Options closes

    QVERIFY2(asked, "Options was not open");
    QTRY_VERIFY_WITH_TIMEOUT(f.main->hasClosed(), 30000);
    QCOMPARE(MainWindowFixture::boxes(), QStringList());
    QCOMPARE(ini(QStringLiteral("ScanInterval")), QStringLiteral("1500"));
    QVERIFY(QFile::exists(workspace));
    QCOMPARE(ini(QStringLiteral("LoadLASTFILE")), workspace);
}

QTEST_MAIN(TestShutdown)
#include "tst_shutdown.moc"
