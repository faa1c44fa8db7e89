// Start-up of the real executable in a private program folder: the settings it resolves, the
// error log, the data folder, the single-instance rule and the workspace named on the command line.

#include "tests/core/WorkspaceRecords.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/MisbehavingUnit.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

struct Result {
    int exitCode = -1;
    bool reported = false;
    QJsonObject report;
};

class Program {
public:
    Program()
    {
        home.setAutoRemove(true);
    }

    QProcessEnvironment environment(bool report) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSARO_HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TESSARO_TEST_JOURNAL"), QStringLiteral("1"));
        env.insert(QStringLiteral("TESSARO_JOURNAL_FILE"), journalPath());
        if (report)
            env.insert(QStringLiteral("TESSARO_STARTUP_REPORT"), reportPath());
        else
            env.remove(QStringLiteral("TESSARO_STARTUP_REPORT"));
        return env;
    }

    void start(QProcess& process, const QStringList& args, bool report) const
    {
        process.setProcessEnvironment(environment(report));
        process.setProgram(qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro-testing"));
        process.setArguments(args);
        process.start();
    }

    Result run(const QStringList& args = {}) const
    {
        QFile::remove(reportPath());
        QProcess process;
        start(process, args, true);
        Result result;
        if (!process.waitForFinished(kReadyMs)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitCode();
        QFile file(reportPath());
        if (file.open(QIODevice::ReadOnly)) {
            result.reported = true;
            result.report = QJsonDocument::fromJson(file.readAll()).object();
        }
        return result;
    }

    void writeSettings(const QByteArray& lines) const
    {
        QFile f(home.path() + QStringLiteral("/Settings.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[KELVOGUI]\r\n" + lines);
    }

    // Writes framed workspace records to a file in the program folder and returns its path.
    QString writeWorkspace(const QString& name, const QByteArray& records) const
    {
        const QString workspace = path(name);
        QFile f(workspace);
        if (!f.open(QIODevice::WriteOnly) || f.write(records) != records.size())
            return QString();
        return workspace;
    }

    QStringList errorLines() const
    {
        QFile f(home.path() + QStringLiteral("/ErrorLog.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(2);
    }

    QList<QJsonObject> journal() const
    {
        QList<QJsonObject> entries;
        QFile f(journalPath());
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : f.readAll().split('\n')) {
                if (!line.trimmed().isEmpty())
                    entries.append(QJsonDocument::fromJson(line).object());
            }
        }
        return entries;
    }

    QString path(const QString& name) const { return home.path() + QLatin1Char('/') + name; }
    QString journalPath() const { return home.path() + QStringLiteral("/journal.jsonl"); }
    QString reportPath() const { return config.path() + QStringLiteral("/report.json"); }

    QTemporaryDir home;
    QTemporaryDir config;
};

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void scanInterval_data();
    void scanInterval();
    void forceConnect_data();
    void forceConnect();
    void firstRun();
    void secondInstanceRefused();
    void failingInstanceTestLoggedAndIgnored();
    void workspaceArgument_data();
    void workspaceArgument();
    void uninstallSwitch_data();
    void uninstallSwitch();
    void workspaceUnitsPolledAsSaved();
    void corvaneKilledLoggedAndReplaced();
    void notAWorkspaceRefusedAndKept_data();
    void notAWorkspaceRefusedAndKept();
    void damagedWorkspaceKeepsOriginal();
    void sigtermWithUnsavableWorkspaceEnds_data();
    void sigtermWithUnsavableWorkspaceEnds();
    void relativeWorkspaceSettingInDataFolder_data();
    void relativeWorkspaceSettingInDataFolder();
    void workspaceFolderGone_data();
    void workspaceFolderGone();
    void leftoverOfInterruptedSaveRemoved();
};

void TestStartup::scanInterval_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("logged");
    QTest::newRow("no settings file") << QByteArray() << 200 << false;
    QTest::newRow("key missing") << QByteArray("LoadOPT=0\r\n") << 200 << false;
    QTest::newRow("empty") << QByteArray("ScanInterval=\r\n") << 200 << false;
    QTest::newRow("abc") << QByteArray("ScanInterval=abc\r\n") << 200 << false;
    QTest::newRow("1000") << QByteArray("ScanInterval=1000\r\n") << 1000 << false;
    QTest::newRow("1000ms") << QByteArray("ScanInterval=1000ms\r\n") << 1000 << false;
    QTest::newRow("quoted, other case") << QByteArray("scaninterval = \"1000\"\r\n") << 1000 << false;
    QTest::newRow("150") << QByteArray("ScanInterval=150\r\n") << 200 << false;
    QTest::newRow("-5") << QByteArray("ScanInterval=-5\r\n") << 200 << false;
    QTest::newRow("0") << QByteArray("ScanInterval=0\r\n") << 200 << false;
    QTest::newRow("250.5") << QByteArray("ScanInterval=250.5\r\n") << 250 << false;
    QTest::newRow("251.5") << QByteArray("ScanInterval=251.5\r\n") << 252 << false;
    QTest::newRow("32767") << QByteArray("ScanInterval=32767\r\n") << 32767 << false;
    QTest::newRow("40000") << QByteArray("ScanInterval=40000\r\n") << 200 << true;
    QTest::newRow("1e9") << QByteArray("ScanInterval=1e9\r\n") << 200 << true;
}

void TestStartup::scanInterval()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, interval);
    QFETCH(bool, logged);
    Program program;
    if (!settings.isEmpty())
        program.writeSettings(settings);
    const Result result = program.run();
    QVERIFY(result.reported);
    QCOMPARE(result.report.value(QStringLiteral("ScanInterval")).toInt(), interval);
    QCOMPARE(result.report.value(QStringLiteral("PollInterval")).toInt(), interval);
    const QStringList lines = program.errorLines();
    if (!logged) {
        QCOMPARE(lines, QStringList());
        return;
    }
    QCOMPARE(lines.size(), 1);
    static const QRegularExpression line(
        QStringLiteral("^1\\.3\\.35 \\d{6} \\d{4} Error 6 \\(Overflow\\) in procedure Main of Module modMain on line 170$"));
    QVERIFY2(line.match(lines.first()).hasMatch(), qPrintable(lines.first()));
}

void TestStartup::forceConnect_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("on");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("blank 1") << QByteArray(" 1") << true;
    QTest::newRow("1.0") << QByteArray("1.0") << true;
    QTest::newRow("1abc") << QByteArray("1abc") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("2") << QByteArray("2") << false;
    QTest::newRow("true") << QByteArray("true") << false;
    QTest::newRow("yes") << QByteArray("yes") << false;
}

void TestStartup::forceConnect()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, on);
    Program program;
    program.writeSettings("ForceConnect=" + value + "\r\n");
    const Result result = program.run();
    QVERIFY(result.reported);
    QCOMPARE(result.report.value(QStringLiteral("ForceConnect")).toBool(), on);
}

void TestStartup::firstRun()
{
    Program program;
    QVERIFY(!QDir(program.path(QStringLiteral("data"))).exists());
    const Result result = program.run();
    QVERIFY(result.reported);
    QVERIFY(QDir(program.path(QStringLiteral("data"))).exists());
    // The placeholder unit, and the e-mail defaults without any workspace.
    QCOMPARE(result.report.value(QStringLiteral("Units")).toArray(), QJsonArray{QString()});
    QCOMPARE(result.report.value(QStringLiteral("SMTPPort")).toInt(), 25);
    QCOMPARE(result.report.value(QStringLiteral("Windows")).toArray(), QJsonArray{QStringLiteral("frmMain")});
    QCOMPARE(program.errorLines(), QStringList());

    // An existing data folder is left as it is.
    QVERIFY(QFile(program.path(QStringLiteral("data/keep.txt"))).open(QIODevice::WriteOnly));
    QVERIFY(program.run().reported);
    QVERIFY(QFile::exists(program.path(QStringLiteral("data/keep.txt"))));
}

void TestStartup::secondInstanceRefused()
{
    Program program;
    QProcess first;
    program.start(first, {}, false);
    QVERIFY(first.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program.path(QStringLiteral("Tessaro.lock"))), kReadyMs);

    const Result second = program.run();
    QCOMPARE(second.exitCode, 0);
    QVERIFY(!second.reported); // it ended before showing any window
    QList<QJsonObject> notices;
    for (const QJsonObject& e : program.journal()) {
        if (e.value(QStringLiteral("kind")).toString() == QLatin1String("msgbox"))
            notices.append(e);
    }
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices[0].value(QStringLiteral("text")).toString(),
             QStringLiteral("Another instance of Silence Vardeck Quorrel is already running."));
    QCOMPARE(notices[0].value(QStringLiteral("caption")).toString(), QStringLiteral("Silence Vardeck Quorrel"));
    QCOMPARE(first.state(), QProcess::Running);

    // A lock left behind by an instance that died does not keep the program from starting.
    first.kill();
    QVERIFY(first.waitForFinished());
    QVERIFY(program.run().reported);
    QCOMPARE(program.errorLines(), QStringList());
}

void TestStartup::failingInstanceTestLoggedAndIgnored()
{
    Program program;
    // Something that is no lock stands where the lock file belongs.
    QVERIFY(QDir().mkdir(program.path(QStringLiteral("Tessaro.lock"))));
    const Result result = program.run();
    QVERIFY(result.reported);
    QCOMPARE(program.journal().size(), 0);
    const QStringList lines = program.errorLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(QStringLiteral(" in procedure Main of Module modMain on line 100")),
             qPrintable(lines.first()));
}

void TestStartup::workspaceArgument_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("quoted path") << QStringList{QStringLiteral("\"%1\"")} << true;
    QTest::newRow("path with quotes inside") << QStringList{QStringLiteral("\"%1")} << true;
    QTest::newRow("path split at its blank") << QStringList{QStringLiteral("%1 split")} << true;
    QTest::newRow("two quoted paths") << QStringList{QStringLiteral("\"%1\""), QStringLiteral("\"%1\"")} << false;
    QTest::newRow("missing file") << QStringList{QStringLiteral("\"%1.missing\"")} << false;
    QTest::newRow("switch in capitals") << QStringList{QStringLiteral("-UNINSTALL")} << false;
}

void TestStartup::workspaceArgument()
{
    QFETCH(QStringList, args);
    QFETCH(bool, loaded);
    Program program;
    const QString workspace = program.writeWorkspace(QStringLiteral("my site.wsw"),
                                                     frameRecord("[NEWHOST]unit:80") + frameRecord("[HOST.CONNECTED]0"));
    QVERIFY(!workspace.isEmpty());

    // "%1" stands for the workspace path; "%1 split" passes it as two arguments split at its blank.
    QStringList expanded;
    for (QString a : args) {
        const bool split = a.endsWith(QLatin1String(" split"));
        a.remove(QStringLiteral(" split")).replace(QStringLiteral("%1"), workspace);
        expanded += split ? a.split(QLatin1Char(' ')) : QStringList{a};
    }
    const Result result = program.run(expanded);
    QVERIFY(result.reported);
    const QJsonArray units = result.report.value(QStringLiteral("Units")).toArray();
    if (loaded) {
        QCOMPARE(result.report.value(QStringLiteral("WorkspaceFile")).toString(), workspace);
        QCOMPARE(units, QJsonArray{QStringLiteral("unit:80")});
        QCOMPARE(result.report.value(QStringLiteral("Caption")).toString(),
                 QStringLiteral("Silence Vardeck Quorrel v1.3.35 [my site.wsw]"));
    } else {
        QVERIFY(result.report.value(QStringLiteral("WorkspaceFile")).toString() != workspace);
        QCOMPARE(units, QJsonArray{QString()});
    }
}

void TestStartup::uninstallSwitch_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("uninstall");
    QTest::newRow("switch") << QStringList{QStringLiteral("-uninstall")} << true;
    QTest::newRow("switch with blanks") << QStringList{QStringLiteral(" -uninstall ")} << true;
    QTest::newRow("capitals") << QStringList{QStringLiteral("-UNINSTALL")} << false;
}

void TestStartup::uninstallSwitch()
{
    QFETCH(QStringList, args);
    QFETCH(bool, uninstall);
    Program program;
    // The switch works even while the program runs.
    QProcess running;
    program.start(running, {}, false);
    QVERIFY(running.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program.path(QStringLiteral("Tessaro.lock"))), kReadyMs);

    const Result result = program.run(args);
    running.kill();
    running.waitForFinished();
    QCOMPARE(result.reported, uninstall);
    if (uninstall) {
        QCOMPARE(result.report.value(QStringLiteral("Windows")).toArray(), QJsonArray{QStringLiteral("frmUninstallOpt")});
        QCOMPARE(result.report.value(QStringLiteral("Units")).toArray(), QJsonArray());
    }
}

void TestStartup::workspaceUnitsPolledAsSaved()
{
    FakeUnit connected;
    FakeUnit disconnected;
    QVERIFY(connected.start(QStringLiteral("127.0.0.2")));
    QVERIFY(disconnected.start(QStringLiteral("127.0.0.3")));
    connected.setPassword(FakeUnit::Admin, QStringLiteral("secret"));

    Program program;
    program.writeSettings("ScanInterval=200\r\n");
    // A workspace as another installation wrote it: the password in the plain Base64 form.
    const QString workspace = program.writeWorkspace(
        QStringLiteral("site.wsw"),
        frameRecord(QByteArray("[NEWHOST]") + connected.key().toLatin1()) + frameRecord("[HOST.ACCPW]c2VjcmV0")
            + frameRecord("[HOST.CONNECTED]1") + frameRecord(QByteArray("[NEWHOST]") + disconnected.key().toLatin1())
            + frameRecord("[HOST.ACCPW]c2VjcmV0"));
    QVERIFY(!workspace.isEmpty());

    QProcess tessaro;
    program.start(tessaro, {workspace}, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(connected.requests().size() >= 2, kReadyMs);
    const FakeUnitRequest login = connected.requests().first();
    QCOMPARE(login.page, QStringLiteral("get.spi"));
    QCOMPARE(login.queryWithoutPassword(), QStringLiteral("pwstat_sp=p"));
    QCOMPARE(login.param(QStringLiteral("pw_sp")), QStringLiteral("secret"));
    QCOMPARE(connected.requests().at(1).page, QStringLiteral("logindata.htm"));
    // Three more polls of the connected unit: the poll loop passed the other one each time.
    const qsizetype polled = connected.requests().size();
    QTRY_VERIFY_WITH_TIMEOUT(connected.requests().size() >= polled + 3, kReadyMs);
    QCOMPARE(disconnected.requests().size(), 0);

    // The normal close saves the workspace, the passwords now in the protected form.
    tessaro.terminate();
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QFile saved(workspace);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QVERIFY(bytes.contains(QByteArray(QByteArray("[NEWHOST]") + connected.key().toLatin1())));
    QVERIFY(bytes.contains("[HOST.ACCPW]"));
    QVERIFY(!bytes.contains("c2VjcmV0"));
    QVERIFY(!bytes.contains("secret"));
}

// The request server killed while a request is out: the failure reaches the error log, and polling
// goes on through a new request server.
void TestStartup::corvaneKilledLoggedAndReplaced()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.4")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("secret"));

    Program program;
    program.writeSettings("ScanInterval=200\r\n");
    const QString workspace = program.writeWorkspace(
        QStringLiteral("site.wsw"), frameRecord(QByteArray("[NEWHOST]") + unit.key().toLatin1())
                                        + frameRecord("[HOST.ACCPW]c2VjcmV0") + frameRecord("[HOST.CONNECTED]1"));
    QVERIFY(!workspace.isEmpty());

    QProcess tessaro;
    program.start(tessaro, {workspace}, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(unit.requests().size() >= 3, kReadyMs);
    unit.addFailure(FakeUnit::Failure::Stall);
    QTRY_VERIFY_WITH_TIMEOUT(unit.inFlight() > 0, kReadyMs);

    auto children = [&tessaro] {
        QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(tessaro.processId()));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                           : QStringList();
    };
    const QStringList before = children();
    QCOMPARE(before.size(), 1);
    QVERIFY(QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-9"), before.first()}) == 0);

    QTRY_VERIFY_WITH_TIMEOUT(program.errorLines().join(QLatin1Char('\n')).contains(
                                 QStringLiteral("The request server crashed; 1 request(s) in progress ended")),
                             10000);
    unit.clearFailures();
    const int seen = int(unit.requests().size());
    QTRY_VERIFY_WITH_TIMEOUT(unit.requests().size() >= seen + 3, kReadyMs);
    const QStringList after = children();
    QCOMPARE(after.size(), 1);
    QVERIFY(after.first() != before.first());

    tessaro.terminate();
    QVERIFY(tessaro.waitForFinished(kReadyMs));
}

void TestStartup::notAWorkspaceRefusedAndKept_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("asLastWorkspace");
    const QByteArray text = "Shopping list\r\nmilk\r\n[bread]\r\n";
    QByteArray random(200 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : random)
        c = char(generator.bounded(256));
    QTest::newRow("text file on the command line") << text << false;
    QTest::newRow("random file on the command line") << random << false;
    QTest::newRow("text file as the last workspace") << text << true;
    QTest::newRow("random file as the last workspace") << random << true;
    const QByteArray notes = "Studio notes\r\n[NEWHOST]studio-a:80\r\n[HOST.CONNECTED]1\r\nCall the engineer first.\r\n";
    QTest::newRow("notes naming a record tag on the command line") << notes << false;
    QTest::newRow("notes naming a record tag as the last workspace") << notes << true;
}

// A file that is not a workspace is refused with a message and is never the file saved at exit.
void TestStartup::notAWorkspaceRefusedAndKept()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, asLastWorkspace);
    Program program;
    const QString file = program.writeWorkspace(QStringLiteral("notes.wsw"), bytes);
    QVERIFY(!file.isEmpty());
    if (asLastWorkspace)
        program.writeSettings("LoadOPT=1\r\nLoadLASTFILE=" + file.toLocal8Bit() + "\r\n");

    QProcess tessaro;
    program.start(tessaro, asLastWorkspace ? QStringList() : QStringList{file}, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    const QList<QJsonObject> boxes = program.journal();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(QStringLiteral("kind")).toString(), QStringLiteral("msgbox"));
    QCOMPARE(boxes.first().value(QStringLiteral("text")).toString(),
             QStringLiteral("\"%1\" is not a workspace file.  It was not loaded.").arg(file));

    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(fileBytes(file), bytes);
    QVERIFY(!QFile::exists(file + QStringLiteral(".bak")));
    // The empty workspace went to a file of its own.
    const QString settings = QString::fromLocal8Bit(fileBytes(program.path(QStringLiteral("Settings.ini"))));
    QVERIFY2(settings.contains(QStringLiteral("LoadLASTFILE=") + program.path(QStringLiteral("data/Untitled.wsw"))),
             qPrintable(settings));
    QVERIFY(program.errorLines().join(QLatin1Char('\n')).contains(QStringLiteral("is not a workspace file")));
}

// A workspace cut short loads what it holds; its original bytes stay beside it after the save.
void TestStartup::damagedWorkspaceKeepsOriginal()
{
    Program program;
    const QByteArray bytes = frameRecord("[NEWHOST]unit:80") + frameRecord("[HOST.LOGINT]5") +
                             frameRecord("[HOST.CONNECTED]0") + frameRecord("[HOST.LOGFILE]/var/log/x.html").left(9);
    const QString workspace = program.writeWorkspace(QStringLiteral("site.wsw"), bytes);
    QVERIFY(!workspace.isEmpty());

    QProcess tessaro;
    program.start(tessaro, {workspace}, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    QTRY_VERIFY_WITH_TIMEOUT(program.errorLines().join(QLatin1Char('\n')).contains(
                                 QStringLiteral("Workspace %1 ends in a record cut short; its original is kept as %1.bak")
                                     .arg(workspace)),
                             10000);
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(fileBytes(workspace + QStringLiteral(".bak")), bytes);
    const QByteArray saved = fileBytes(workspace);
    QVERIFY(saved != bytes);
    QVERIFY(saved.contains("[NEWHOST]unit:80"));
    QVERIFY(saved.contains(frameRecord("[HOST.LOGINT]5")));
}

void TestStartup::sigtermWithUnsavableWorkspaceEnds_data()
{
    QTest::addColumn<bool>("fileExists");
    // The units then go to a free name beside it in the data folder.
    QTest::newRow("a folder where the workspace file goes") << false;
    // An existing workspace is never replaced by another file: the save fails.
    QTest::newRow("a workspace that cannot be replaced") << true;
}

// At a termination signal nobody can answer a box: a save that fails goes to the error log and
// the program still ends. Run without the test journal, so a box would really be shown and wait.
void TestStartup::sigtermWithUnsavableWorkspaceEnds()
{
    QFETCH(bool, fileExists);
    Program program;
    // The superuser may write into any folder, so a read-only folder would not stop the save: a
    // folder standing where the workspace file goes makes it fail for every user, and so does a
    // name that leaves no room for the save's temporary file beside it.
    QString workspace = program.path(QStringLiteral("data/Untitled.wsw"));
    QByteArray records;
    QStringList args;
    if (fileExists) {
        records = frameRecord("[MainRect]0\x03" "0\x03" "9000\x03" "4000") + frameRecord("[NEWHOST]unit:80");
        workspace = program.writeWorkspace(QString(251, QLatin1Char('w')), records);
        QVERIFY(!workspace.isEmpty());
        args << workspace;
    } else {
        QVERIFY(QDir().mkpath(workspace));
    }

    QProcess tessaro;
    QProcessEnvironment env = program.environment(false);
    env.remove(QStringLiteral("TESSARO_TEST_JOURNAL"));
    env.remove(QStringLiteral("TESSARO_JOURNAL_FILE"));
    tessaro.setProcessEnvironment(env);
    tessaro.start(qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro"), args);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);

    QElapsedTimer elapsed;
    elapsed.start();
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    qInfo("ended %lld ms after SIGTERM (the shutdown waits 2000 ms)", elapsed.elapsed());
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tessaro.exitCode(), 0);
    const QString log = program.errorLines().join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QStringLiteral("Workspace not saved to %1: ").arg(workspace)), qPrintable(log));
    if (fileExists) {
        QCOMPARE(fileBytes(workspace), records);
        QVERIFY(!log.contains(QStringLiteral(" instead; that file is now the workspace")));
    } else {
        QVERIFY(QFileInfo(workspace).isDir());
        QVERIFY(QFileInfo(program.path(QStringLiteral("data/Untitled (1).wsw"))).isFile());
    }
}

void TestStartup::relativeWorkspaceSettingInDataFolder_data()
{
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("last workspace") << QByteArray("1") << QByteArray("LoadLASTFILE");
    QTest::newRow("fixed workspace") << QByteArray("2") << QByteArray("LoadCONSTFILE");
}

// A workspace setting without a folder names a file in the data folder, never one in the folder the
// program was started from: it is loaded from there, and saved there at exit.
void TestStartup::relativeWorkspaceSettingInDataFolder()
{
    QFETCH(QByteArray, option);
    QFETCH(QByteArray, key);
    Program program;
    QTemporaryDir startFolder;
    QVERIFY(QDir().mkpath(program.path(QStringLiteral("data"))));
    const QByteArray records = frameRecord("[NEWHOST]unit:80") + frameRecord("[HOST.CONNECTED]0");
    QVERIFY(!program.writeWorkspace(QStringLiteral("data/site.wsw"), records).isEmpty());

    // An existing workspace is loaded from the data folder.
    program.writeSettings("LoadOPT=" + option + "\r\n" + key + "=site.wsw\r\n");
    {
        QFile::remove(program.reportPath());
        QProcess tessaro;
        tessaro.setWorkingDirectory(startFolder.path());
        program.start(tessaro, {}, true);
        QVERIFY(tessaro.waitForFinished(60000));
        const QJsonObject report = QJsonDocument::fromJson(fileBytes(program.reportPath())).object();
        QCOMPARE(report.value(QStringLiteral("WorkspaceFile")).toString(), program.path(QStringLiteral("data/site.wsw")));
        QCOMPARE(report.value(QStringLiteral("Units")).toArray(), QJsonArray{QStringLiteral("unit:80")});
    }

    // A missing one (a name that looks like a number, too) is begun in the data folder at exit.
    program.writeSettings("LoadOPT=" + option + "\r\n" + key + "=1e-400\r\n");
    QProcess tessaro;
    tessaro.setWorkingDirectory(startFolder.path());
    program.start(tessaro, {}, false);
    QVERIFY(tessaro.waitForStarted(60000));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), 60000);
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(60000));
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    const QString saved = program.path(QStringLiteral("data/1e-400"));
    QVERIFY(QFileInfo(saved).size() > 0);
    QCOMPARE(QDir(startFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    const QString settings = QString::fromLocal8Bit(fileBytes(program.path(QStringLiteral("Settings.ini"))));
    QVERIFY2(settings.contains(QStringLiteral("LoadLASTFILE=") + saved), qPrintable(settings));
}

void TestStartup::workspaceFolderGone_data()
{
    QTest::addColumn<bool>("goneAtStart");   // else removed while the program runs
    QTest::addColumn<bool>("untitledTaken"); // the data folder's Untitled.wsw holds another workspace
    QTest::addColumn<QString>("landed");
    QTest::newRow("gone at start") << true << false << QStringLiteral("Untitled.wsw");
    QTest::newRow("removed while running") << false << false << QStringLiteral("Untitled.wsw");
    QTest::newRow("removed, Untitled.wsw taken") << false << true << QStringLiteral("Untitled (1).wsw");
}

// The last workspace's folder is gone at exit (never there, or removed or unmounted meanwhile): the
// units go to the data folder under a free name, which the next start loads.
void TestStartup::workspaceFolderGone()
{
    QFETCH(bool, goneAtStart);
    QFETCH(bool, untitledTaken);
    QFETCH(QString, landed);
    Program program;
    const QString folder = program.path(QStringLiteral("mounted"));
    const QString workspace = folder + QStringLiteral("/site.wsw");
    const QByteArray rect = frameRecord("[MainRect]0\x03" "0\x03" "9000\x03" "4000");
    if (!goneAtStart) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(!program.writeWorkspace(QStringLiteral("mounted/site.wsw"),
                                        rect + frameRecord("[NEWHOST]unit:80") + frameRecord("[HOST.CONNECTED]0"))
                     .isEmpty());
    }
    const QByteArray other = rect + frameRecord("[NEWHOST]other:80");
    if (untitledTaken) {
        QVERIFY(QDir().mkpath(program.path(QStringLiteral("data"))));
        QVERIFY(!program.writeWorkspace(QStringLiteral("data/Untitled.wsw"), other).isEmpty());
    }
    program.writeSettings("LoadOPT=1\r\nLoadLASTFILE=" + workspace.toLocal8Bit() + "\r\n");

    QProcess tessaro;
    program.start(tessaro, {}, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    if (!goneAtStart)
        QVERIFY(QDir(folder).removeRecursively());
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.journal().size(), 0); // no box

    const QString saved = program.path(QStringLiteral("data/") + landed);
    const QByteArray bytes = fileBytes(saved);
    QVERIFY(bytes.mid(2).startsWith("[MainRect]"));
    QCOMPARE(bytes.contains(frameRecord("[NEWHOST]unit:80")), !goneAtStart);
    if (untitledTaken)
        QCOMPARE(fileBytes(program.path(QStringLiteral("data/Untitled.wsw"))), other);
    QVERIFY(!QFileInfo::exists(folder));
    const QString settings = QString::fromLocal8Bit(fileBytes(program.path(QStringLiteral("Settings.ini"))));
    QVERIFY2(settings.contains(QStringLiteral("LoadLASTFILE=") + saved), qPrintable(settings));
    const QString log = program.errorLines().join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QStringLiteral("Workspace not saved to %1: ").arg(workspace)) &&
                 log.contains(QStringLiteral("Workspace saved to %1 instead; that file is now the workspace").arg(saved)),
             qPrintable(log));

    // The next start takes up the workspace under its new name.
    const Result next = program.run();
    QVERIFY(next.reported);
    QCOMPARE(next.report.value(QStringLiteral("WorkspaceFile")).toString(), saved);
    QCOMPARE(next.report.value(QStringLiteral("Caption")).toString(),
             QStringLiteral("Silence Vardeck Quorrel v1.3.35 [%1]").arg(landed));
    QCOMPARE(next.report.value(QStringLiteral("Units")).toArray(),
             goneAtStart ? QJsonArray{QString()} : QJsonArray{QStringLiteral("unit:80")});
}

// A save cut off before its last step leaves its temporary file beside the workspace; the next save
// of that workspace removes it, and nothing else.
void TestStartup::leftoverOfInterruptedSaveRemoved()
{
    Program program;
    const QByteArray records = frameRecord("[MainRect]0\x03" "0\x03" "9000\x03" "4000") +
                               frameRecord("[NEWHOST]unit:80") + frameRecord("[HOST.CONNECTED]0");
    const QString workspace = program.writeWorkspace(QStringLiteral("site.wsw"), records);
    QVERIFY(!workspace.isEmpty());
    const QString leftover = program.writeWorkspace(QStringLiteral("site.wsw.KqPzRt"), records);
    const QString kept = program.writeWorkspace(QStringLiteral("site.wsw.bak"), records);
    const QString othersLeftover = program.writeWorkspace(QStringLiteral("other.wsw.KqPzRt"), records);
    QVERIFY(!leftover.isEmpty() && !kept.isEmpty() && !othersLeftover.isEmpty());

    QProcess tessaro;
    program.start(tessaro, {workspace}, false);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(tessaro.processId()), kReadyMs);
    QVERIFY(QFile::exists(leftover)); // loading leaves it
    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);

    QVERIFY(!QFile::exists(leftover));
    QCOMPARE(fileBytes(kept), records);
    QCOMPARE(fileBytes(othersLeftover), records);
    QVERIFY(fileBytes(workspace).contains(frameRecord("[NEWHOST]unit:80")));
    const QString log = program.errorLines().join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QStringLiteral("Removed %1, left behind by an interrupted save of %2").arg(leftover, workspace)),
             qPrintable(log));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
