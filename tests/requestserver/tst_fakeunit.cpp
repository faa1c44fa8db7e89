// The fake unit that other tests rely on: its pages have the units' line counts, its commands
// change the state they name, and its recording counts what it saw.
#include "requestserver/server/HttpGet.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/MisbehavingUnit.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using corvane::server::HttpGet;

namespace {

// Starts one HttpGet and waits for its finished signal, allowing one second beyond the request's
// own deadline. It returns the signal's first argument as text, or the marker "<no answer>" if the
// signal never came, so a failing comparison prints that marker instead of indexing an empty spy.
QString fetch(const QString& host, quint16 port, const QString& target, int timeoutMs = 3000)
{
    HttpGet get;
    QSignalSpy spy(&get, &HttpGet::finished);
    get.start(host, port, target, timeoutMs);
    if (!spy.wait(timeoutMs + 1000))
        return QStringLiteral("<no answer>");
    // Only the first emission is read; any later one is ignored here.
    return spy.at(0).at(0).toString();
}

using Check = std::function<bool(const FakeUnitState&)>;

} // namespace

// Registers the std::function alias with Qt's meta-type system so that QTest::addColumn<Check> can
// hold a per-row predicate over the unit's state.
Q_DECLARE_METATYPE(Check)

class TestFakeUnit : public QObject {
    Q_OBJECT
private slots:
    void pagesHaveTheUnitsLineCounts_data();
    void pagesHaveTheUnitsLineCounts();
    void loginByPassword_data();
    void loginByPassword();
    void commands_data();
    void commands();
    void staticAddressMovesTheListener();
    void countsRequestsInFlight();
    void consoleHidesOnlyPasswords_data();
    void consoleHidesOnlyPasswords();
    void levelsMoveAndAlarmComesAndGoesWhenTold();
};

// Each row pairs a page with the number of CRLF separators its body must hold. The test also
// requires the body to end in CRLF, so the count equals the page's line count; logindata.htm, for
// example, has four lines.
void TestFakeUnit::pagesHaveTheUnitsLineCounts_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("separators");
    QTest::newRow("vardata") << "vardata.htm" << 32;
    QTest::newRow("lbldata") << "lbldata.htm" << 18;
    QTest::newRow("setdata") << "setdata.htm" << 22;
    QTest::newRow("alarmdata") << "alarmdata.htm" << 19;
    QTest::newRow("logindata") << "logindata.htm" << 4;
}

void TestFakeUnit::pagesHaveTheUnitsLineCounts()
{
    QFETCH(QString, page);
    QFETCH(int, separators);
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.4")));
    // The timestamp is joined to the page with '&', not '?'. The unit must still record the page
    // name apart from its parameter, as the last two comparisons check.
    const QString body = fetch(unit.address(), unit.port(), QLatin1Char('/') + page + QStringLiteral("&timestamp=1"));
    QCOMPARE(body.count(QStringLiteral("\r\n")), separators);
    QVERIFY(body.endsWith(QStringLiteral("\r\n")));
    // A freshly started unit has seen nothing else, so request 0 is this fetch.
    QCOMPARE(unit.requests().at(0).page, page);
    QCOMPARE(unit.requests().at(0).param(QStringLiteral("timestamp")), QStringLiteral("1"));
}

// Each row gives the password sent and the level that logindata.htm must report. "c%26t" arrives
// percent-encoded and only matches once decoded to "c&t". A wrong password or an empty one reports
// level 0, since every role is given a non-empty password.
void TestFakeUnit::loginByPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("level");
    QTest::newRow("admin") << "adm" << 3;
    QTest::newRow("controller, encoded &") << "c%26t" << 2;
    QTest::newRow("reader") << "rd" << 1;
    QTest::newRow("wrong") << "nope" << 0;
    QTest::newRow("empty never matches") << "" << 0;
}

void TestFakeUnit::loginByPassword()
{
    QFETCH(QString, password);
    QFETCH(int, level);
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.4")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("adm"));
    unit.setPassword(FakeUnit::Controller, QStringLiteral("c&t"));
    unit.setPassword(FakeUnit::Reader, QStringLiteral("rd"));
    unit.setFirmware(1, 12);
    // The login command answers OK whatever the password; the outcome shows only on the second
    // line of logindata.htm.
    QCOMPARE(fetch(unit.address(), unit.port(), "/get.spi?pw_sp=" + password + "&pwstat_sp=p&timestamp=1"),
             QStringLiteral("OK\r\n"));
    // Four lines: the page name, the access level, then the two numbers given to setFirmware, in
    // the order they were passed.
    QCOMPARE(fetch(unit.address(), unit.port(), QStringLiteral("/logindata.htm&timestamp=1")),
             QStringLiteral("logindata\r\n%1\r\n1\r\n12\r\n").arg(level));
}

// Each row holds a query, the exact reply, and a predicate run on the unit's state afterwards. For
// example, "latch refused at level 1" expects ERR and relayState[2] still 0, so a refused command
// must leave the state untouched.
void TestFakeUnit::commands_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<Check>("check");
    // Converts the C string literals to QString so they match the column types declared above.
    auto row = [](const char* name, const char* query, const char* answer, Check check) {
        QTest::newRow(name) << QString::fromUtf8(query) << QString::fromUtf8(answer) << check;
    };
    row("latch at level 2", "pw_sp=ctl&param_sp=2&cmd_sp=c", "OK\r\n", [](auto& s) { return s.relayState[2] == 1; });
    row("latch refused at level 1", "pw_sp=rd&param_sp=2&cmd_sp=c", "ERR\r\n",
        [](auto& s) { return s.relayState[2] == 0; });
    row("momentary", "pw_sp=ctl&param_sp=5&cmd_sp=m", "OK\r\n", [](auto& s) { return s.momentaryCount[5] == 1; });
    row("lock", "pw_sp=ctl&param_sp=0&param2_sp=1&cmd_sp=v", "OK\r\n", [](auto& s) { return s.relayLocked[0] == 1; });
    row("alarm monitoring off", "pw_sp=adm&param_sp=4&param2_sp=0&cmd_sp=a", "OK\r\n",
        [](auto& s) { return !s.alarmMonEnabled[4]; });
    row("channel off needs admin", "pw_sp=ctl&param_sp=1&param2_sp=0&cmd_sp=e", "ERR\r\n",
        [](auto& s) { return s.channelEnabled[1]; });
    row("channel off", "pw_sp=adm&param_sp=1&param2_sp=0&cmd_sp=e", "OK\r\n",
        [](auto& s) { return !s.channelEnabled[1]; });
    row("silence OFF delay ch2", "pw_sp=adm&param_sp=1&newdata_sp=30&cmd2_sp=d", "OK\r\n",
        [](auto& s) { return s.settings[7] == 30; });
    row("external OFF delay ch1", "pw_sp=adm&param_sp=0&newdata_sp=12&cmd2_sp=h", "OK\r\n",
        [](auto& s) { return s.settings[14] == 12; });
    // %26, %3D and %23 must decode to &, = and #. The space and the trailing '%' with nothing hex
    // after it must stay literal, giving "A&B=C# 50%".
    row("unit name, decoded", "pw_sp=adm&newdata_sp=A%26B%3DC%23 50%&cmd2_sp=1", "OK\r\n",
        [](auto& s) { return s.labels[0] == QStringLiteral("A&B=C# 50%"); });
    row("external input 2 name", "pw_sp=adm&newdata_sp=Door&cmd2_sp=r", "OK\r\n",
        [](auto& s) { return s.labels[16] == QStringLiteral("Door"); });
    row("reader password", "pw_sp=adm&newdata_sp=new&cmd2_sp=w", "OK\r\n",
        [](auto& s) { return s.passwords[1] == QStringLiteral("new"); });
    row("dynamic address", "pw_sp=adm&newdata_sp=0100000000051&cmd2_sp=s", "OK\r\n",
        [](auto& s) { return !s.staticIP; });
    row("alarm sequence 3", "pw_sp=adm&newdata_sp=AEAf@@@@@@L&param_sp=0&cmd3_sp=2", "OK\r\n",
        [](auto& s) { return s.sequences[2] == QStringLiteral("AEAf@@@@@@L"); });
    row("alarm label 9", "pw_sp=adm&newdata_sp=Fire&param_sp=1&cmd3_sp=8", "OK\r\n",
        [](auto& s) { return s.alarmLabels[8] == QStringLiteral("Fire"); });
    // The predicate always passes: only the ERR reply is checked for an unknown command.
    row("unknown command", "pw_sp=adm&cmd_sp=z", "ERR\r\n", [](auto&) { return true; });
}

// Every row runs against a fresh unit with all three passwords set. After the reply and state
// checks, the recorded parameters must keep their order on the wire: pw_sp first and the appended
// timestamp last.
void TestFakeUnit::commands()
{
    QFETCH(QString, query);
    QFETCH(QString, answer);
    QFETCH(Check, check);
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.4")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("adm"));
    unit.setPassword(FakeUnit::Controller, QStringLiteral("ctl"));
    unit.setPassword(FakeUnit::Reader, QStringLiteral("rd"));
    QCOMPARE(fetch(unit.address(), unit.port(), "/get.spi?" + query + "&timestamp=20261214153000"), answer);
    QVERIFY(check(unit.state()));
    const FakeUnitRequest r = unit.requests().at(0);
    QCOMPARE(r.page, QStringLiteral("get.spi"));
    QCOMPARE(r.params.first().first, QStringLiteral("pw_sp"));
    QCOMPARE(r.params.last().first, QStringLiteral("timestamp"));
}

void TestFakeUnit::staticAddressMovesTheListener()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.4")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("adm"));
    QSignalSpy moved(&unit, &FakeUnit::listenerMoved);
    QCOMPARE(fetch(unit.address(), unit.port(),
                   QStringLiteral("/get.spi?pw_sp=adm&newdata_sp=1270000000200&cmd2_sp=s")),
             QStringLiteral("OK\r\n"));
    // Polls rather than checking once, so the move may land after the OK reply has reached the
    // client.
    QTRY_COMPARE(moved.count(), 1);
    QCOMPARE(unit.address(), QStringLiteral("127.0.0.20"));
    QVERIFY(fetch(unit.address(), unit.port(), QStringLiteral("/setdata.htm"))
                .endsWith(QStringLiteral("0\r\n127\r\n0\r\n0\r\n20\r\n")));
}

// Every answer is delayed by 200 ms, so the three gets, started back to back, overlap at the unit
// and the peak in-flight count must reach 3. Only c is awaited, so inFlight is polled back to 0
// while a and b may still be finishing.
void TestFakeUnit::countsRequestsInFlight()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.4")));
    unit.setResponseDelay(200);
    HttpGet a, b, c;
    QSignalSpy done(&c, &HttpGet::finished);
    for (HttpGet* g : {&a, &b, &c})
        g->start(unit.address(), unit.port(), QStringLiteral("/vardata.htm"), 3000);
    QVERIFY(done.wait(3000));
    QCOMPARE(unit.maxInFlight(), 3);
    QTRY_COMPARE(unit.inFlight(), 0);
    QCOMPARE(unit.requestLines().size(), 3);
}

// The console of the fake-unit program: the operator must see a renamed unit arrive, but never a
// password, whether a login or a password change.
void TestFakeUnit::consoleHidesOnlyPasswords_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("printed");
    QTest::newRow("unit name shown") << "pw_sp=adm&newdata_sp=Studio%202&cmd2_sp=1"
                                     << "pw_sp=***&newdata_sp=Studio%202&cmd2_sp=1";
    QTest::newRow("setting shown") << "pw_sp=adm&param_sp=1&newdata_sp=30&cmd2_sp=d"
                                   << "pw_sp=***&param_sp=1&newdata_sp=30&cmd2_sp=d";
    QTest::newRow("admin password hidden") << "pw_sp=adm&newdata_sp=topsecret&cmd2_sp=u"
                                           << "pw_sp=***&newdata_sp=***&cmd2_sp=u";
    QTest::newRow("controller password hidden") << "pw_sp=adm&newdata_sp=topsecret&cmd2_sp=v"
                                                << "pw_sp=***&newdata_sp=***&cmd2_sp=v";
    QTest::newRow("reader password hidden") << "pw_sp=adm&newdata_sp=topsecret&cmd2_sp=w"
                                            << "pw_sp=***&newdata_sp=***&cmd2_sp=w";
    QTest::newRow("login hidden") << "pw_sp=adm&pwstat_sp=1"
                                  << "pw_sp=***&pwstat_sp=1";
}

// Runs the fake-unit program from TESSARO_BIN_DIR with port 0 and reads the real port from its
// "listening on" line. It then checks that the printed request line masks pw_sp, and newdata_sp
// for a password change, as ***, and that neither password text appears anywhere in the output.
void TestFakeUnit::consoleHidesOnlyPasswords()
{
    QFETCH(QString, query);
    QFETCH(QString, printed);
    QProcess console;
    console.setProcessChannelMode(QProcess::SeparateChannels);
    console.start(qEnvironmentVariable("TESSARO_BIN_DIR") + "/fake-unit",
                  {"--address", "127.0.0.6", "--port", "0", "--password", "adm"});
    QVERIFY(console.waitForStarted(kReadyMs));
    QString out;
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.6:(\\d+)/"));
    QRegularExpressionMatch m;
    // The comma expression appends whatever stdout has buffered and re-matches the whole
    // accumulated text on each retry, so a line that arrives split across reads is still found.
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += QString::fromLatin1(console.readAllStandardOutput()), m = listening.match(out)).hasMatch(), kReadyMs);
    const quint16 port = quint16(m.captured(1).toUInt());
    // Port 0 was requested, so a captured 0 would not be a port that can be reached.
    QVERIFY(port != 0);
    QCOMPARE(fetch("127.0.0.6", port, "/get.spi?" + query), QStringLiteral("OK\r\n"));
    // A page request after the command: once it is printed, the command's line is printed too.
    fetch("127.0.0.6", port, "/vardata.htm");
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromLatin1(console.readAllStandardOutput())).contains("/vardata.htm"),
                             kReadyMs);
    // Killed and then reaped, so the program does not outlive the test case.
    console.kill();
    console.waitForFinished();
    QVERIFY2(out.contains("GET /get.spi?" + printed + " HTTP/1.1"), qPrintable(out));
    // Checked over the whole output, including the startup lines, not only the request lines.
    QVERIFY(!out.contains("adm"));
    QVERIFY(!out.contains("topsecret"));
}

// The try-out without hardware: told to, the fake-unit program's levels move and its silence alarm
// comes and goes, as its pages show.
void TestFakeUnit::levelsMoveAndAlarmComesAndGoesWhenTold()
{
    const QString program = qEnvironmentVariable("TESSARO_BIN_DIR") + "/fake-unit";
    // A zero alarm interval is expected to be refused up front with exit status 2, before any
    // listening starts.
    QCOMPARE(QProcess::execute(program, {"--port", "0", "--alarm-every", "0"}), 2);

    QProcess unit;
    unit.start(program, {"--address", "127.0.0.6", "--port", "0", "--password", "adm", "--quiet", "--vary-levels",
                         "--alarm-every", "1"});
    QVERIFY(unit.waitForStarted());
    // The guard kills and reaps the program on every exit path, including an early return from a
    // failed check.
    const auto stop = qScopeGuard([&unit] {
        unit.kill();
        unit.waitForFinished();
    });
    QString out;
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.6:(\\d+)/"));
    QRegularExpressionMatch m;
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += QString::fromLatin1(unit.readAllStandardOutput()), m = listening.match(out)).hasMatch(), 60000);
    const quint16 port = quint16(m.captured(1).toUInt());

    // Alarm 1 is enabled, so that the monitor window shows it coming and going.
    QCOMPARE(fetch("127.0.0.6", port, "/alarmdata.htm").split("\r\n").value(1), QStringLiteral("A@@@@@@@@@@"));
    QSet<QString> levels;
    QSet<bool> alarm;
    QString wrong;
    auto look = [&] {
        const QStringList lines = fetch("127.0.0.6", port, "/vardata.htm").split("\r\n");
        // Thirty-two CRLFs split into 33 pieces, the last one empty. A short page or "<no answer>"
        // just waits for the next retry.
        if (lines.size() != 33)
            return false;
        const bool silence = lines[7] == QLatin1String("1");
        // The alarm's sequence is on with it, and a silent channel has no level.
        if ((lines[31].toInt() & 1) != int(silence) || (silence && lines[15] != QLatin1String("0")))
            wrong = lines.join(QLatin1Char('|'));
        alarm.insert(silence);
        if (!silence)
            levels.insert(lines[15] + QLatin1Char(' ') + lines[16]);
        // Returning true on a mismatch ends the wait early, so the QVERIFY2 below prints the
        // offending page. Otherwise the wait ends once three distinct level pairs and both alarm
        // states have been seen.
        return !wrong.isEmpty() || (levels.size() >= 3 && alarm.size() == 2);
    };
    QTRY_VERIFY_WITH_TIMEOUT(look(), 60000);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

QTEST_GUILESS_MAIN(TestFakeUnit)
#include "tst_fakeunit.moc"
