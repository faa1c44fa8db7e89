// The real program and its request server: a good unit polled beside units that flood it keeps
// its turn, Corvane's memory stays bounded and nothing is logged as a failure of the request
// server; and no failure of the request server ends the program: one that cannot be started or
// that is killed again and again costs answers, never the program.
#include "platform/AnsiCodec.h"
#include "tests/core/WorkspaceRecords.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/MisbehavingUnit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// A program folder with a settings file and a workspace of connected units that log in with
// "secret", and the real program started on it.
class Station {
public:
    explicit Station(const QByteArray& settings = "[KELVOGUI]\r\nScanInterval=200\r\n")
    {
        QFile f(path(QStringLiteral("Settings.ini")));
        if (f.open(QIODevice::WriteOnly))
            f.write(settings);
    }
    ~Station()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kReadyMs);
        }
    }
    QString path(const QString& name) const { return home.path() + QLatin1Char('/') + name; }
    QString workspace() const { return path(QStringLiteral("site.wsw")); }
    bool writeWorkspace(const QList<QByteArray>& keys) const
    {
        QByteArray records = mainRectRecord();
        for (const QByteArray& key : keys) {
            records += frameRecord("[NEWHOST]" + key) + frameRecord("[HOST.ACCPW]c2VjcmV0")
                       + frameRecord("[HOST.CONNECTED]1");
        }
        QFile f(workspace());
        return f.open(QIODevice::WriteOnly) && f.write(records) == records.size();
    }
    // Starts `program` (default: the built one, with its Corvane beside it).
    bool start(const QString& program = qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSARO_HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The request server is looked for beside the program only.
        env.remove(QStringLiteral("TESSARO_BIN_DIR"));
        process.setProcessEnvironment(env);
        process.setProgram(program);
        process.setArguments({workspace()});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        return process.waitForStarted(kReadyMs);
    }
    // SIGTERM, as at logout: true when the program closed normally and saved its workspace anew.
    bool terminate()
    {
        QFile::remove(workspace());
        ::kill(pid_t(process.processId()), SIGTERM);
        return process.waitForFinished(kReadyMs) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0 && QFile::exists(workspace())
               && fileLockState(path(QStringLiteral("Tessaro.lock"))) == FileLock::Free;
    }
    QStringList errorLines() const
    {
        QFile f(path(QStringLiteral("ErrorLog.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return fromAnsiOrUtf8Lines(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    QByteArray savedWorkspace() const
    {
        QFile f(workspace());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The running request servers of the program.
    QList<qint64> servers() const
    {
        QList<qint64> found;
        for (qint64 child : childrenOf(process.processId())) {
            if (QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child))).fileName()
                == QLatin1String("corvane"))
                found << child;
        }
        return found;
    }

    QTemporaryDir home;
    QTemporaryDir config;
    QProcess process;
};

qsizetype countContaining(const QStringList& lines, const QString& text)
{
    return std::count_if(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.contains(text); });
}

} // namespace

class TestCorvaneProgram : public QObject {
    Q_OBJECT
private slots:
    void floodingUnitsStallNobody();
    void brokenCorvaneEndsNothing_data();
    void brokenCorvaneEndsNothing();
    void corvaneKilledAgainAndAgain();
    void shutdownEndsCorvaneWithoutCrashReport_data();
    void shutdownEndsCorvaneWithoutCrashReport();
};

void TestCorvaneProgram::floodingUnitsStallNobody()
{
    MisbehavingUnit endless;
    QVERIFY(endless.start(QStringLiteral("endless"), QStringLiteral("127.0.0.31")));
    MisbehavingUnit big;
    QVERIFY(big.start(QStringLiteral("big"), QStringLiteral("127.0.0.32")));
    FakeUnit good;
    QVERIFY(good.start(QStringLiteral("127.0.0.33")));
    good.setPassword(FakeUnit::Admin, QStringLiteral("secret"));

    // ForceConnect keeps the flooding units online, so they are asked again and again.
    Station station("[KELVOGUI]\r\nScanInterval=200\r\nForceConnect=1\r\n");
    QVERIFY(station.writeWorkspace({endless.key(), big.key(), good.key().toLatin1()}));
    QVERIFY(station.start());

    // Polling has settled once the flooding units have been asked a few times.
    QTRY_VERIFY_WITH_TIMEOUT(endless.requests() >= 2 && big.requests() >= 2, kReadyMs);
    const int goodBefore = int(good.requests().size());
    const int floodBefore = endless.requests() + big.requests();
    QElapsedTimer window;
    window.start();
    QTest::qWait(6000);
    const qint64 elapsed = window.elapsed();
    const int goodTurns = int(good.requests().size()) - goodBefore;
    const int floodTurns = endless.requests() + big.requests() - floodBefore;

    // The good unit keeps its turns while the others flood (how many per second is measured in
    // bench/requestserver/bench_corvane_flood).
    QVERIFY2(goodTurns >= 3,
             qPrintable(QStringLiteral("good unit asked %1 times in %2 ms").arg(goodTurns).arg(elapsed)));
    QVERIFY2(floodTurns >= 2, qPrintable(QString::number(floodTurns)));

    const QList<qint64> children = station.servers();
    QCOMPARE(children.size(), 1);
    const qint64 peak = peakMemoryKb(children.first());
    QVERIFY(peak > 0);
    qInfo("in %lld ms: good unit asked %d times, flooding units %d times; Corvane peak %lld kB", elapsed, goodTurns,
          floodTurns, peak);
    // Corvane holds at most one capped body per unit at a time. (Under AddressSanitizer freed
    // memory is held back on purpose, so the peak says nothing there.)
#ifndef __SANITIZE_ADDRESS__
    QVERIFY2(peak < 100 * 1024, qPrintable(QStringLiteral("Corvane peaked at %1 kB").arg(peak)));
#endif

    QVERIFY(station.terminate());
    const QStringList logged = station.errorLines();
    QCOMPARE(countContaining(logged, QStringLiteral("request server")), 0);
}

// A program copied into a folder whose request server is missing, cannot be run or dies at once,
// polling a connected unit: it keeps running, tries the request server again no more than once a
// second, says once why the units cannot be reached, and closes normally.
void TestCorvaneProgram::brokenCorvaneEndsNothing_data()
{
    QTest::addColumn<QByteArray>("server"); // the file "corvane" beside the program; empty: none
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("logged"); // %1: the program's folder
    QTest::newRow("missing")
        << QByteArray() << false
        << "The request server %1/corvane could not be started (execvp: No such file or directory)";
    QTest::newRow("not executable") << QByteArray("#!/bin/sh\n") << false
                                    << "The request server %1/corvane could not be started (execvp: Permission denied)";
    // It notes the kernel's record of its process (whose start time is when the program made it,
    // however late the script itself runs), so the pace of the starts can be seen.
    QTest::newRow("dies at once") << QByteArray(
        "#!/bin/sh\nread -r stat < /proc/$$/stat\nprintf '%s\\n' \"$stat\" >> \"$0.starts\"\nexit 3\n")
                                  << true << "The request server exited with code 3";
}

void TestCorvaneProgram::brokenCorvaneEndsNothing()
{
    QFETCH(QByteArray, server);
    QFETCH(bool, executable);
    QFETCH(QString, logged);
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.34")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("secret"));
    QTemporaryDir folder;
    const QString program = folder.path() + QStringLiteral("/tessaro");
    QVERIFY(QFile::copy(qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro"), program));
    const QString corvane = folder.path() + QStringLiteral("/corvane");
    if (!server.isEmpty()) {
        QFile f(corvane);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(server);
        f.close();
        QVERIFY(f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                            : QFile::ReadOwner | QFile::WriteOwner));
    }
    logged.replace(QStringLiteral("%1"), folder.path());

    Station station;
    QVERIFY(station.writeWorkspace({unit.key().toLatin1()}));
    QVERIFY(station.start(program));
    QTRY_VERIFY_WITH_TIMEOUT(
        countContaining(station.errorLines(), logged) > 0 || station.process.state() != QProcess::Running, kReadyMs);
    QCOMPARE(station.process.state(), QProcess::Running);
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(station.process.processId()), kReadyMs);

    // Its start is tried again and again while the unit is asked for pages that all come back
    // empty.
    QTest::qWait(10000);
    QCOMPARE(station.process.state(), QProcess::Running);
    const QStringList lines = station.errorLines();
    QVERIFY2(countContaining(lines, logged) == 1, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(countContaining(lines, QStringLiteral("request server")), 1);
    QVERIFY(unit.requests().isEmpty());

    QVERIFY(station.terminate());
    QVERIFY(station.savedWorkspace().contains(unit.key().toLatin1()));

    QFile starts(corvane + QStringLiteral(".starts"));
    if (starts.open(QIODevice::ReadOnly)) {
        QList<qint64> at;
        for (const QByteArray& line : starts.readAll().split('\n')) {
            if (!line.isEmpty()) {
                at << startTimeMsFromStat(line);
                QVERIFY2(at.last() >= 0, line.constData());
            }
        }
        QVERIFY2(at.size() >= 3, qPrintable(QString::number(at.size())));
        for (qsizetype i = 1; i < at.size(); ++i) {
            // A start comes at least a second after the one before (the times are known to a
            // clock tick).
            QVERIFY2(at.at(i) - at.at(i - 1) >= 1000 - 1000 / ::sysconf(_SC_CLK_TCK),
                     qPrintable(QStringLiteral("started %1 ms after the one before").arg(at.at(i) - at.at(i - 1))));
        }
    }
}

// A request server killed every half second while nine units are polled: the program goes on,
// starts a new one no sooner than a second after the last, and polls every unit again once the
// killing stops.
void TestCorvaneProgram::corvaneKilledAgainAndAgain()
{
    std::vector<std::unique_ptr<FakeUnit>> units;
    QList<QByteArray> keys;
    for (int i = 0; i < 9; ++i) {
        units.push_back(std::make_unique<FakeUnit>());
        QVERIFY(units.back()->start(QStringLiteral("127.0.0.%1").arg(41 + i)));
        units.back()->setPassword(FakeUnit::Admin, QStringLiteral("secret"));
        keys << units.back()->key().toLatin1();
    }
    const auto allPolled = [&] {
        return std::all_of(units.cbegin(), units.cend(), [](const std::unique_ptr<FakeUnit>& unit) {
            const QList<FakeUnitRequest> requests = unit->requests();
            return std::any_of(requests.cbegin(), requests.cend(),
                               [](const FakeUnitRequest& r) { return r.page == QLatin1String("vardata.htm"); });
        });
    };
    // "ForceConnect" keeps the units online through the time-outs the kills cost them (on a busy
    // machine three in a row are likely), so that polling can be seen to go on afterwards.
    Station station("[KELVOGUI]\r\nScanInterval=200\r\nForceConnect=1\r\n");
    QVERIFY(station.writeWorkspace(keys));
    QVERIFY(station.start());
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(station.process.processId()), kReadyMs);
    QTRY_VERIFY_WITH_TIMEOUT(allPolled(), kReadyMs);

    QList<qint64> started; // start times of the servers seen, in order
    QList<qint64> seen;
    int kills = 0;
    for (int round = 0; round < 50 && station.process.state() == QProcess::Running; ++round) {
        for (const qint64 pid : station.servers()) {
            if (!seen.contains(pid)) {
                seen << pid;
                started << startTimeMs(pid);
            }
            if (::kill(pid_t(pid), SIGKILL) == 0)
                ++kills;
        }
        QTest::qWait(500);
    }
    QCOMPARE(station.process.state(), QProcess::Running);
    QVERIFY2(kills >= 10, qPrintable(QString::number(kills)));
    std::sort(started.begin(), started.end());
    for (qsizetype i = 1; i < started.size(); ++i) {
        // Start times are known to a clock tick (10 ms).
        QVERIFY2(started.at(i) - started.at(i - 1) >= 980,
                 qPrintable(QStringLiteral("request server started %1 ms after the one before")
                                .arg(started.at(i) - started.at(i - 1))));
    }
    qInfo("%d kills, %lld request servers seen", kills, qint64(seen.size()));

    // Polling goes on as before once the request server is left alone.
    for (auto& unit : units)
        unit->clearRequests();
    QTRY_VERIFY_WITH_TIMEOUT(allPolled(), kReadyMs);
    QCOMPARE(station.process.state(), QProcess::Running);
    QVERIFY(countContaining(station.errorLines(), QStringLiteral("The request server crashed")) > 0);
    QVERIFY(station.terminate());
}

void TestCorvaneProgram::shutdownEndsCorvaneWithoutCrashReport_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("Corvane answering") << false;
    // It reads nothing and ignores SIGTERM until it is killed.
    QTest::newRow("Corvane stopped (SIGSTOP)") << true;
}

// The program ended while units are polled: the request server it ends on its way out, however
// it has to end it, is not reported as a failure, and none is left behind.
void TestCorvaneProgram::shutdownEndsCorvaneWithoutCrashReport()
{
    QFETCH(bool, stopped);
    std::vector<std::unique_ptr<FakeUnit>> units;
    QList<QByteArray> keys;
    for (int i = 0; i < 3; ++i) {
        units.push_back(std::make_unique<FakeUnit>());
        QVERIFY(units.back()->start(QStringLiteral("127.0.0.%1").arg(51 + i)));
        units.back()->setPassword(FakeUnit::Admin, QStringLiteral("secret"));
        // Slow answers: requests are in progress most of the time.
        units.back()->setResponseDelay(300);
        keys << units.back()->key().toLatin1();
    }
    Station station;
    QVERIFY(station.writeWorkspace(keys));
    QVERIFY(station.start());
    QTRY_VERIFY_WITH_TIMEOUT(handlesSigterm(station.process.processId()), kReadyMs);
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(units.cbegin(), units.cend(),
                                         [](const std::unique_ptr<FakeUnit>& unit) {
                                             return unit->requests().size() >= 3;
                                         }),
                             kReadyMs);
    const QList<qint64> servers = station.servers();
    QCOMPARE(servers.size(), 1);
    const qint64 server = servers.first();
    if (stopped)
        QCOMPARE(::kill(pid_t(server), SIGSTOP), 0);

    const bool closed = station.terminate();
    // A Corvane left behind is not left stopped.
    if (stopped && ::kill(pid_t(server), 0) == 0)
        ::kill(pid_t(server), SIGKILL);
    QVERIFY(closed);
    const QStringList lines = station.errorLines();
    QVERIFY2(countContaining(lines, QStringLiteral("The request server crashed")) == 0,
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(countContaining(lines, QStringLiteral("The request server exited")) == 0,
             qPrintable(lines.join(QLatin1Char('\n'))));
    // Ended and collected by the program before it ended.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(server)));
}

QTEST_GUILESS_MAIN(TestCorvaneProgram)
#include "tst_corvane_program.moc"
