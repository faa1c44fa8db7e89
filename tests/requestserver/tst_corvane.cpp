// The request object end to end: Tessaro's proxy, the real corvane process and a fake unit.
#include "platform/Wait.h"
#include "requestserver/CorvaneProtocol.h"
#include "requestserver/client/clsMain.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/MisbehavingUnit.h"
#include "tests/support/TestSeams.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

using Failure = FakeUnit::Failure;

// Collects every line the failure logger reports. init clears it, so each test counts only its own
// failures.
QStringList g_logged;

// The 14 digits of a request's time stamp, checked against the local clock.
bool timeStampIsNow(const QString& digits)
{
    // Parses the 14 digits as yyyyMMddHHmmss. An unparsable stamp, or one more than 5 seconds from
    // now either way, fails.
    const QDateTime stamp = QDateTime::fromString(digits, QStringLiteral("yyyyMMddHHmmss"));
    return stamp.isValid() && std::abs(stamp.secsTo(QDateTime::currentDateTime())) <= 5;
}


// What an object reported, in order of arrival: "page <file>" or "command <file>".
class Completions {
public:
    // The handlers use obj as their context, so they are dropped when obj is destroyed. Each
    // records the file argument under the signal's kind.
    explicit Completions(clsMain& obj)
    {
        QObject::connect(&obj, &clsMain::DownloadComplete, &obj,
                         [this](const QString&, qint32, const QString& file, const QString&) {
                             m_Seen << "page " + file;
                         });
        QObject::connect(&obj, &clsMain::RequestComplete, &obj,
                         [this](const QString&, qint32, const QString& file, const QString&, const QString&) {
                             m_Seen << "command " + file;
                         });
    }
    const QStringList& seen() const { return m_Seen; }

private:
    QStringList m_Seen;
};

// Once the object is idle, asks it for one more page and waits for that: a completion still owed
// by the earlier calls would have come ahead of it, since one object's completions keep their order.
bool sentinelArrives(clsMain& obj, const FakeUnit& unit, const Completions& completions)
{
    // Any step timing out, or the call being refused, gives false. A busy object refuses calls, so
    // it must be idle first.
    if (!QTest::qWaitFor([&] { return !obj.isBusy(); }, kReadyMs))
        return false;
    // setdata.htm is a page the tests never ask for otherwise, so seeing it completed marks the
    // end of the earlier completions.
    if (!obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("setdata.htm"), 5000))
        return false;
    return QTest::qWaitFor([&] { return completions.seen().contains(QStringLiteral("page setdata.htm")); }, kReadyMs);
}
} // namespace

class TestCorvane : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void pageDownloadRequestLine();
    void commandRequestLine_data();
    void commandRequestLine();
    void answers_data();
    void answers();
    void unitThatNeverAnswersTimesOut();
    void partialBodyThenStall();
    void refusedConnectionEndsAtOnce();
    void hostOrPortNeverReachesTheNetwork_data();
    void hostOrPortNeverReachesTheNetwork();
    void callWhileRunningIsRefused();
    void callFromHandlerIsRefusedUntilItReturns();
    void sameKindTwiceBeforeStartMakesOneRequest();
    void otherKindWhileStartPendingIsRefused();
    void stalledUnitDelaysNoOther();
    void completionsArriveInsideWait();
    void releasedObjectDropsItsRequest();
    void corvaneKilledMidRequest();
    void corvaneEndsWhenItsInputCloses();
    void endlessOrHugeBodyCappedAtOnce_data();
    void endlessOrHugeBodyCappedAtOnce();
    void tricklingBodyEndsAtItsDeadline();
    void silentCorvaneIsEndedAsNotAnswering();
};

void TestCorvane::initTestCase()
{
    installTestSeams();
    // Failure lines go to g_logged instead of the real log so tests can count them and check what
    // they leave out.
    clsMain::setFailureLogger([](const QString& line) { g_logged << line; });
}

void TestCorvane::init()
{
    g_logged.clear();
}

void TestCorvane::pageDownloadRequestLine()
{
    FakeUnit unit;
    // Fake units listen on distinct loopback addresses, so each test can tell which unit a request
    // reached.
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    clsMain obj;
    QSignalSpy done(&obj, &clsMain::DownloadComplete);
    QVERIFY(obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("vardata.htm"), 5000));
    QVERIFY(done.wait(kReadyMs));

    QCOMPARE(unit.requests().size(), 1);
    const QByteArray line = unit.requests().at(0).rawLine;
    // A page download joins the page and the time stamp with '&'. The line carries no '?' at all,
    // as also checked separately.
    static const QRegularExpression form(QStringLiteral("^GET /vardata\\.htm&timestamp=(\\d{14}) HTTP/1\\.1$"));
    const auto match = form.match(QString::fromLatin1(line));
    QVERIFY2(match.hasMatch(), line.constData());
    QVERIFY(timeStampIsNow(match.captured(1)));
    QVERIFY(!line.contains('?'));

    // Completion arguments are host, port, file and text. The text must be the page body exactly
    // as the unit served it.
    const QList<QVariant> args = done.at(0);
    QCOMPARE(args.at(0).toString(), unit.address());
    QCOMPARE(args.at(1).toInt(), int(unit.port()));
    QCOMPARE(args.at(2).toString(), QStringLiteral("vardata.htm"));
    QCOMPARE(args.at(3).toString().toUtf8(), unit.pageBody(QStringLiteral("vardata.htm")));
    QCOMPARE(done.count(), 1);
}

void TestCorvane::commandRequestLine_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("wire");
    // Each row gives the request text as passed in and the bytes expected on the wire. Existing
    // %-escapes pass through unchanged, while a blank becomes %20 and é becomes its UTF-8 bytes
    // %C3%A9.
    QTest::newRow("relay command") << "pw_sp=abc&param_sp=0&cmd_sp=o" << QByteArray("pw_sp=abc&param_sp=0&cmd_sp=o");
    QTest::newRow("encoded value kept as given")
        << "pw_sp=abc&newdata_sp=a%26b%3D%23&cmd2_sp=1" << QByteArray("pw_sp=abc&newdata_sp=a%26b%3D%23&cmd2_sp=1");
    QTest::newRow("blank and non-ASCII encoded on the wire only")
        << QString::fromUtf8("pw_sp=abc&newdata_sp=Studio A\xC3\xA9&cmd2_sp=1")
        << QByteArray("pw_sp=abc&newdata_sp=Studio%20A%C3%A9&cmd2_sp=1");
}

void TestCorvane::commandRequestLine()
{
    QFETCH(QString, request);
    QFETCH(QByteArray, wire);

    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.3")));
    clsMain obj;
    QSignalSpy done(&obj, &clsMain::RequestComplete);
    QVERIFY(obj.HTTPReq_GET(unit.address(), unit.port(), QStringLiteral("get.spi"), request, 5000));
    QVERIFY(done.wait(kReadyMs));

    QCOMPARE(unit.requests().size(), 1);
    const QByteArray target = unit.requests().at(0).target;
    // A command's target is /page?request&timestamp= followed by 14 digits.
    const QByteArray prefix = "/get.spi?" + wire + "&timestamp=";
    QVERIFY2(target.startsWith(prefix), target.constData());
    QVERIFY(timeStampIsNow(QString::fromLatin1(target.mid(prefix.size()))));
    // The size check proves nothing follows the 14 digits.
    QCOMPARE(target.size(), prefix.size() + 14);

    const QList<QVariant> args = done.at(0);
    QCOMPARE(args.at(2).toString(), QStringLiteral("get.spi"));
    QCOMPARE(args.at(3).toString(), request);                   // exactly as given
    QCOMPARE(args.at(4).toString(), QStringLiteral("ERR\r\n")); // wrong password: the unit's refusal text
}

void TestCorvane::answers_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // A 404 still delivers its body. A reset or a close without an answer delivers empty text.
    QTest::newRow("404 with a body") << int(Failure::NotFound) << QByteArray("Not here") << "Not here";
    QTest::newRow("200 with an empty body") << int(Failure::EmptyBody) << QByteArray() << "";
    QTest::newRow("reset") << int(Failure::Reset) << QByteArray() << "";
    QTest::newRow("closed without an answer") << int(Failure::Close) << QByteArray() << "";
}

// Answers that end quickly, whatever they hold: delivered as they are, long before the time-out.
void TestCorvane::answers()
{
    QFETCH(int, failure);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    unit.addFailure(Failure(failure), QStringLiteral("vardata.htm"), -1, body);
    clsMain obj;
    QSignalSpy done(&obj, &clsMain::DownloadComplete);
    // A deadline far beyond the wait: a completion that comes is the answer's, not the time-out's.
    QVERIFY(obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("vardata.htm"), 120000));
    QVERIFY(done.wait(kReadyMs));
    QCOMPARE(done.at(0).at(3).toString(), expected);
}

void TestCorvane::unitThatNeverAnswersTimesOut()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    unit.addFailure(Failure::Stall);
    clsMain obj;
    QSignalSpy done(&obj, &clsMain::DownloadComplete);
    QElapsedTimer clock;
    clock.start();
    // Deadline 400 ms. The completion must not come before about 390 ms, which allows for timer
    // granularity.
    QVERIFY(obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("vardata.htm"), 400));
    QVERIFY(done.wait(kReadyMs));
    QVERIFY2(clock.elapsed() >= 390, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(done.at(0).at(3).toString(), QString());
    // The unit saw exactly one request, so the time-out led to no retry.
    QCOMPARE(unit.requests().size(), 1);
}

void TestCorvane::partialBodyThenStall()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    // The unit sends "abc" and then nothing more. The completion at the 300 ms deadline still
    // carries the partial body.
    unit.addFailure(Failure::PartialThenStall, QString(), -1, "abc");
    clsMain obj;
    QSignalSpy done(&obj, &clsMain::DownloadComplete);
    QVERIFY(obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("lbldata.htm"), 300));
    QVERIFY(done.wait(kReadyMs));
    QCOMPARE(done.at(0).at(3).toString(), QStringLiteral("abc"));
}

void TestCorvane::refusedConnectionEndsAtOnce()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    // With nothing listening, the connection is refused. That ends the request long before its
    // two-minute deadline.
    unit.stopListening();
    clsMain obj;
    QSignalSpy done(&obj, &clsMain::DownloadComplete);
    // Over before a deadline far beyond the wait: ended by the refusal itself.
    QVERIFY(obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("vardata.htm"), 120000));
    QVERIFY(done.wait(kReadyMs));
    QCOMPARE(done.at(0).at(3).toString(), QString());
}

void TestCorvane::hostOrPortNeverReachesTheNetwork_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // -1: the fake unit's port
    // Ports 0 and 70000 fall outside the usable 1..65535 range. A blank, a path and query, or user
    // info in the host would each change the address the request goes to.
    QTest::newRow("port 0") << "127.0.0.2" << 0;
    QTest::newRow("port 70000") << "127.0.0.2" << 70000;
    QTest::newRow("blank in host") << "127.0.0.2 " << -1;
    QTest::newRow("path in host") << "127.0.0.2/x?" << -1;
    QTest::newRow("user info in host") << "x@127.0.0.2" << -1;
}

// A host or port that would not stay as given sends nothing and ends at the time-out, empty.
void TestCorvane::hostOrPortNeverReachesTheNetwork()
{
    QFETCH(QString, host);
    QFETCH(int, port);

    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    clsMain obj;
    QSignalSpy done(&obj, &clsMain::RequestComplete);
    QElapsedTimer clock;
    clock.start();
    // A negative port in the data means the fake unit's own port, so only the host is at fault.
    QVERIFY(obj.HTTPReq_GET(host, port < 0 ? unit.port() : port, QStringLiteral("get.spi"),
                            QStringLiteral("pw_sp=secret&pwstat_sp=p"), 300));
    QVERIFY(done.wait(kReadyMs));
    // These requests are not ended early by an error. They run to their 300 ms deadline and
    // complete with the host echoed as given and empty text.
    QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(done.at(0).at(0).toString(), host);
    QCOMPARE(done.at(0).at(4).toString(), QString());
    QCOMPARE(unit.connectionCount(), 0);
}

void TestCorvane::callWhileRunningIsRefused()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    unit.addFailure(Failure::Stall);
    clsMain obj;
    Completions completions(obj);
    QVERIFY(obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("vardata.htm"), 500));
    // Waiting until the unit has the request makes sure the object is running, not just starting,
    // when the next calls come.
    QTRY_COMPARE(unit.requests().size(), 1);
    QVERIFY(!obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("lbldata.htm"), 500));
    QVERIFY(!obj.HTTPReq_GET(unit.address(), unit.port(), QStringLiteral("get.spi"), QStringLiteral("x=1"), 500));
    // The stalled download ends at its 500 ms deadline. failures are cleared after that so the
    // sentinel gets an answer.
    QTRY_COMPARE(completions.seen().size(), 1);
    unit.clearFailures();
    QVERIFY(sentinelArrives(obj, unit, completions));
    // The refused calls completed nothing and reached no unit.
    QCOMPARE(completions.seen(), (QStringList{"page vardata.htm", "page setdata.htm"}));
    QCOMPARE(unit.requests().size(), 2);
    QCOMPARE(unit.requests().at(1).page, QStringLiteral("setdata.htm"));
}

void TestCorvane::callFromHandlerIsRefusedUntilItReturns()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    clsMain obj;
    QList<bool> insideHandler;
    int handled = 0;
    connect(&obj, &clsMain::DownloadComplete, this, [&] {
        ++handled;
        // The second completion is the setdata download made below. It only needs counting.
        if (handled > 1)
            return;
        insideHandler << obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("lbldata.htm"), 5000);
        Wait(100); // still inside the handler: still busy
        insideHandler << obj.HTTPReq_GET(unit.address(), unit.port(), QStringLiteral("get.spi"),
                                         QStringLiteral("pw_sp=x&pwstat_sp=p"), 5000);
        // Both calls made inside the handler are refused, and the object still reports busy until
        // the handler returns.
        insideHandler << obj.isBusy();
    });
    QVERIFY(obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("vardata.htm"), 5000));
    QTRY_COMPARE(handled, 1);
    QCOMPARE(insideHandler, (QList<bool>{false, false, true}));
    // Once the handler has returned (and Corvane has heard so), the object takes calls again.
    QTRY_VERIFY(!obj.isBusy());
    QVERIFY(obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("setdata.htm"), 5000));
    QTRY_COMPARE(handled, 2);
    QCOMPARE(unit.requests().size(), 2);
    QCOMPARE(unit.requests().at(1).page, QStringLiteral("setdata.htm"));
}

void TestCorvane::sameKindTwiceBeforeStartMakesOneRequest()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    clsMain obj;
    Completions completions(obj);
    QSignalSpy done(&obj, &clsMain::RequestComplete);
    QVERIFY(obj.HTTPReq_GET(unit.address(), unit.port(), QStringLiteral("get.spi"),
                            QStringLiteral("pw_sp=a&param_sp=0&cmd_sp=c"), 5000));
    // A second call of the same kind, made before the first has started, replaces it. Only b's
    // command goes out and is echoed in the completion.
    QVERIFY(obj.HTTPReq_GET(unit.address(), unit.port(), QStringLiteral("get.spi"),
                            QStringLiteral("pw_sp=b&param_sp=1&cmd_sp=o"), 5000));
    QVERIFY(done.wait(kReadyMs));
    QVERIFY(sentinelArrives(obj, unit, completions));
    QCOMPARE(completions.seen(), (QStringList{"command get.spi", "page setdata.htm"}));
    QCOMPARE(done.at(0).at(3).toString(), QStringLiteral("pw_sp=b&param_sp=1&cmd_sp=o"));
    QCOMPARE(unit.requests().size(), 2);
    // The query is compared without its password field. It is b's, not a's.
    QCOMPARE(unit.requests().at(0).queryWithoutPassword(), QStringLiteral("param_sp=1&cmd_sp=o"));
}

void TestCorvane::otherKindWhileStartPendingIsRefused()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    clsMain obj;
    Completions completions(obj);
    QSignalSpy page(&obj, &clsMain::DownloadComplete);
    QVERIFY(obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("vardata.htm"), 5000));
    // A call of the other kind while the download is still starting is refused rather than
    // replacing it.
    QVERIFY(!obj.HTTPReq_GET(unit.address(), unit.port(), QStringLiteral("get.spi"), QStringLiteral("x=1"), 5000));
    QVERIFY(page.wait(kReadyMs));
    QVERIFY(sentinelArrives(obj, unit, completions));
    QCOMPARE(completions.seen(), (QStringList{"page vardata.htm", "page setdata.htm"}));
    QCOMPARE(page.at(0).at(3).toString().toUtf8(), unit.pageBody(QStringLiteral("vardata.htm")));
}

void TestCorvane::stalledUnitDelaysNoOther()
{
    FakeUnit stalled;
    QVERIFY(stalled.start(QStringLiteral("127.0.0.2")));
    stalled.addFailure(Failure::Stall);
    std::vector<std::unique_ptr<FakeUnit>> units;
    std::vector<std::unique_ptr<clsMain>> objects;
    for (int i = 0; i < 6; ++i) {
        units.push_back(std::make_unique<FakeUnit>());
        QVERIFY(units.back()->start(QStringLiteral("127.0.0.%1").arg(10 + i)));
    }
    clsMain slow;
    QSignalSpy slowDone(&slow, &clsMain::DownloadComplete);
    int answered = 0;
    // Its time-out lies far beyond the wait below: the others are answered while it still runs.
    QVERIFY(slow.HTTPReq_DOWNLOAD(stalled.address(), stalled.port(), QStringLiteral("vardata.htm"), 120000));
    // The stalled request must really be in progress before the others start, so they run
    // alongside it.
    QTRY_COMPARE_WITH_TIMEOUT(stalled.requests().size(), 1, kReadyMs);

    for (auto& unit : units) {
        objects.push_back(std::make_unique<clsMain>());
        connect(objects.back().get(), &clsMain::DownloadComplete, this,
                [&](const QString&, qint32, const QString&, const QString& data) {
                    // Only non-empty texts count. A completion caused by a failure would deliver
                    // empty text and not be counted.
                    if (!data.isEmpty())
                        ++answered;
                });
        QVERIFY(objects.back()->HTTPReq_DOWNLOAD(unit->address(), unit->port(), QStringLiteral("vardata.htm"), 120000));
    }
    // All answered, with their pages, while the stalled unit's request still runs.
    QTRY_COMPARE_WITH_TIMEOUT(answered, 6, kReadyMs);
    QCOMPARE(slowDone.count(), 0);
    // Its unit lets go of the connection: the stalled request ends then, empty.
    stalled.stop();
    QVERIFY(slowDone.wait(kReadyMs));
    QCOMPARE(slowDone.at(0).at(3).toString(), QString());
}

void TestCorvane::completionsArriveInsideWait()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    clsMain obj;
    QSignalSpy done(&obj, &clsMain::DownloadComplete);
    QVERIFY(obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("vardata.htm"), 5000));
    QElapsedTimer clock;
    clock.start();
    // The loop only calls Wait, so the completion can arrive only if Wait delivers events while it
    // waits.
    while (done.count() == 0 && clock.elapsed() < kReadyMs)
        Wait(20);
    QCOMPARE(done.count(), 1);
}

void TestCorvane::releasedObjectDropsItsRequest()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    unit.addFailure(Failure::Stall);
    auto obj = std::make_unique<clsMain>();
    QVERIFY(obj->HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("vardata.htm"), 120000));
    // inFlight counts connections the unit still holds open. 1 means the request reached it.
    QTRY_COMPARE_WITH_TIMEOUT(unit.inFlight(), 1, kReadyMs);
    obj.reset();
    // Corvane lets go of the connection instead of holding it to the time-out, which lies far
    // beyond this wait.
    QTRY_COMPARE_WITH_TIMEOUT(unit.inFlight(), 0, kReadyMs);
    // Releasing an object with a request running is not logged as a failure.
    QVERIFY(g_logged.isEmpty());
}

void TestCorvane::corvaneKilledMidRequest()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    // The stall applies to one request only. That is why the later lbldata download is answered
    // without clearing failures.
    unit.addFailure(Failure::Stall, QString(), 1);
    clsMain obj;
    // An object with no request must get no completion when the process dies.
    clsMain idle;
    QSignalSpy done(&obj, &clsMain::DownloadComplete);
    QSignalSpy idleDone(&idle, &clsMain::DownloadComplete);
    QVERIFY(obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("vardata.htm"), 10000));
    QTRY_COMPARE(unit.requests().size(), 1);
    // The process id is one for all objects, read through the class.
    const qint64 pid = clsMain::serverProcessId();
    QVERIFY(pid > 0);
    ::kill(pid_t(pid), SIGKILL);

    QVERIFY(done.wait(kReadyMs));
    QCOMPARE(done.at(0).at(2).toString(), QStringLiteral("vardata.htm"));
    QCOMPARE(done.at(0).at(3).toString(), QString());
    QCOMPARE(idleDone.count(), 0);
    // The crash is logged once, and the line does not name the page that was running.
    QCOMPARE(g_logged.size(), 1);
    QVERIFY(!g_logged.at(0).contains(QStringLiteral("vardata")));

    // The next call starts a new Corvane and works.
    QVERIFY(obj.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("lbldata.htm"), 5000));
    // The call itself starts a new process, since its id differs right after the call returns.
    QVERIFY(clsMain::serverProcessId() != pid);
    QVERIFY(done.wait(kReadyMs));
    QCOMPARE(done.at(1).at(3).toString().toUtf8(), unit.pageBody(QStringLiteral("lbldata.htm")));
    QCOMPARE(g_logged.size(), 1);
}

void TestCorvane::corvaneEndsWhenItsInputCloses()
{
    namespace p = corvane::protocol;
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    unit.addFailure(Failure::Stall);

    QProcess corvane;
    // The corvane binary is taken from TESSARO_BIN_DIR, or from this test's own folder when the
    // variable is unset.
    corvane.start(qEnvironmentVariable("TESSARO_BIN_DIR", QCoreApplication::applicationDirPath())
                  + QStringLiteral("/corvane"));
    QVERIFY(corvane.waitForStarted(kReadyMs));
    QByteArray received;
    QByteArrayView hello;
    // Output is gathered until nextFrame reports one whole frame. That frame is the greeting.
    QTRY_VERIFY_WITH_TIMEOUT((received += corvane.readAllStandardOutput(), p::nextFrame(received, 0, &hello) > 0),
                             kReadyMs);
    p::FrameReader greeting(hello);
    QCOMPARE(greeting.type(), p::Message::Hello);
    QCOMPARE(greeting.number(), p::Version);

    QByteArray call;
    // Creates object 1 and then, for it, a download call. The fields follow in this order: host,
    // port, page, empty request text, then a 10 s deadline. The stalled unit will keep it open.
    p::FrameWriter(call, p::Message::Create).number(1);
    p::FrameWriter(call, p::Message::Call)
        .number(1)
        .number(7)
        .number(qint64(p::Kind::Download))
        .text(unit.address())
        .number(unit.port())
        .text(QStringLiteral("x.htm"))
        .text(QString())
        .number(10000);
    corvane.write(call);
    QTRY_COMPARE(unit.inFlight(), 1);
    // Closing its input is the only signal sent. The stalled request has a 10 s deadline, beyond
    // the wait for it to finish.
    corvane.closeWriteChannel();
    // Ended by its closed input, not by the request it held, which would not end it at all.
    QVERIFY(corvane.waitForFinished(kReadyMs));
    QCOMPARE(corvane.exitStatus(), QProcess::NormalExit);
    QCOMPARE(corvane.exitCode(), 0);
    // The request it held went with it, and nothing but the greeting was said.
    QTRY_COMPARE(unit.inFlight(), 0);
    received += corvane.readAllStandardOutput();
    // The first frame still spans everything received, so the greeting was all the process wrote.
    QCOMPARE(p::nextFrame(received, 0, &hello), received.size());
}

void TestCorvane::endlessOrHugeBodyCappedAtOnce_data()
{
    QTest::addColumn<QString>("mode");
    // Modes of the misbehaving unit: a body that never ends, a 10 MB body, and chunked encoding
    // that never ends.
    QTest::newRow("endless body") << "endless";
    QTest::newRow("10 MB body") << "big";
    QTest::newRow("endless chunks") << "chunked";
}

// A body longer than any page completes at once with the first megabyte, long before its
// time-out, and the unit's flood holds up no other unit.
void TestCorvane::endlessOrHugeBodyCappedAtOnce()
{
    QFETCH(QString, mode);
    MisbehavingUnit flood;
    QVERIFY(flood.start(mode, QStringLiteral("127.0.0.5")));
    FakeUnit good;
    QVERIFY(good.start(QStringLiteral("127.0.0.6")));

    clsMain floodObj;
    clsMain goodObj;
    QSignalSpy floodDone(&floodObj, &clsMain::DownloadComplete);
    QSignalSpy goodDone(&goodObj, &clsMain::DownloadComplete);
    QVERIFY(floodObj.HTTPReq_DOWNLOAD(flood.address(), flood.port(), QStringLiteral("vardata.htm"), 120000));
    QVERIFY(goodObj.HTTPReq_DOWNLOAD(good.address(), good.port(), QStringLiteral("vardata.htm"), 120000));
    // The healthy unit on another address must be answered with its page while the flood is still
    // running.
    QTRY_COMPARE_WITH_TIMEOUT(goodDone.count(), 1, kReadyMs);
    QCOMPARE(goodDone.at(0).at(3).toString().toUtf8(), good.pageBody(QStringLiteral("vardata.htm")));

    QTRY_COMPARE_WITH_TIMEOUT(floodDone.count(), 1, kReadyMs);
    const QString text = floodDone.at(0).at(3).toString();
    // The text is capped at 1024 × 1024 characters. The body repeats the 16 characters
    // 0123456789abcdef, and 1048576 is 65536 × 16, so the cut falls right after an 'f'.
    QCOMPARE(text.size(), qsizetype(1024 * 1024));
    QVERIFY(text.startsWith(QStringLiteral("0123456789abcdef0123")));
    QVERIFY(text.endsWith(QStringLiteral("cdef")));
    QVERIFY(g_logged.isEmpty());
}

// A unit that keeps sending, slowly, is cut off at the time-out with what it sent so far.
void TestCorvane::tricklingBodyEndsAtItsDeadline()
{
    MisbehavingUnit slow;
    QVERIFY(slow.start(QStringLiteral("trickle"), QStringLiteral("127.0.0.5")));
    clsMain obj;
    QSignalSpy done(&obj, &clsMain::DownloadComplete);
    QElapsedTimer clock;
    clock.start();
    // Deadline 600 ms. The trickling unit is still sending at that point, so the completion must
    // wait for the deadline and carry the lines received by then.
    QVERIFY(obj.HTTPReq_DOWNLOAD(slow.address(), slow.port(), QStringLiteral("vardata.htm"), 600));
    QVERIFY(done.wait(kReadyMs));
    QVERIFY2(clock.elapsed() >= 590, qPrintable(QString::number(clock.elapsed())));
    const QString text = done.at(0).at(3).toString();
    QVERIFY2(text.startsWith(QStringLiteral("line 0\r\nline 1\r\n")), qPrintable(text.left(40)));
    QVERIFY(g_logged.isEmpty());
}

// A Corvane that stops answering is never waited for: calls are taken at once, and once it has
// been silent well past their time-out it is ended, logged as not answering (not as a crash), and
// every request it held completes with empty text.
void TestCorvane::silentCorvaneIsEndedAsNotAnswering()
{
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.2")));
    clsMain first;
    clsMain second;
    QSignalSpy firstDone(&first, &clsMain::DownloadComplete);
    QSignalSpy secondDone(&second, &clsMain::RequestComplete);
    // A Corvane that runs and answers.
    QVERIFY(first.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("vardata.htm"), 5000));
    QVERIFY(firstDone.wait(kReadyMs));
    // The object must be idle again before the process is stopped, so the calls below are new
    // ones.
    QTRY_VERIFY(!first.isBusy());
    const qint64 pid = clsMain::serverProcessId();
    QVERIFY(pid > 0);

    // Shortens how long the process may stay silent before it is ended, so the test runs quickly.
    // It is put back to 3000 below because the setting outlives this test.
    clsMain::setAnswerGrace(300);
    ::kill(pid_t(pid), SIGSTOP);
    // The process is stopped, yet both calls are taken at once rather than waiting for it.
    QVERIFY(first.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("lbldata.htm"), 200));
    QVERIFY(second.HTTPReq_GET(unit.address(), unit.port(), QStringLiteral("get.spi"), QStringLiteral("pw_sp=x&a=1"),
                               200));
    // first already holds a download, so a GET on it is refused.
    QVERIFY(!first.HTTPReq_GET(unit.address(), unit.port(), QStringLiteral("get.spi"), QStringLiteral("b=2"), 200));

    QTRY_COMPARE_WITH_TIMEOUT(firstDone.count(), 2, kReadyMs);
    QTRY_COMPARE_WITH_TIMEOUT(secondDone.count(), 1, kReadyMs);
    clsMain::setAnswerGrace(3000);
    QCOMPARE(firstDone.at(1).at(2).toString(), QStringLiteral("lbldata.htm"));
    QCOMPARE(firstDone.at(1).at(3).toString(), QString());
    QCOMPARE(secondDone.at(0).at(3).toString(), QStringLiteral("pw_sp=x&a=1"));
    QCOMPARE(secondDone.at(0).at(4).toString(), QString());
    // One log line covers the stopped process for both requests. It names neither a crash nor the
    // password field.
    QCOMPARE(g_logged.size(), 1);
    QVERIFY2(g_logged.at(0).contains(QStringLiteral("did not answer")), qPrintable(g_logged.at(0)));
    QVERIFY(!g_logged.at(0).contains(QStringLiteral("crash")));
    QVERIFY(!g_logged.at(0).contains(QStringLiteral("pw_sp")));
    // The silent one is gone, and the next call is served by a new Corvane.
    QTRY_VERIFY(::kill(pid_t(pid), 0) != 0);
    QTRY_VERIFY(!first.isBusy());
    QVERIFY(first.HTTPReq_DOWNLOAD(unit.address(), unit.port(), QStringLiteral("setdata.htm"), 5000));
    QVERIFY(firstDone.wait(kReadyMs));
    QCOMPARE(firstDone.at(2).at(3).toString().toUtf8(), unit.pageBody(QStringLiteral("setdata.htm")));
    // The setdata download was served by a new process, and nothing more was logged.
    QVERIFY(clsMain::serverProcessId() != pid);
    QCOMPARE(g_logged.size(), 1);
}

QTEST_GUILESS_MAIN(TestCorvane)
#include "tst_corvane.moc"
