// The request queue of a unit: entry texts, duplicates, prefix lookup and removal, the password
// parameter, the queue-length report and when the dispatcher is started.
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"
#include "unitlink/QueueEntry.h"

#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "platform/VbTimer.h"
#include "tests/support/ProgramServices.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

// Entry fields are joined by the backspace character, written "␈" in the comments; the helpers
// below let each case write it as "|".
const QChar B(8);

// "a␈b␈c␈d␈5000" from a readable form with "|" as the separator.
QString e(const QString& readable)
{
    // The copy is needed because QString::replace changes the string in place, and the parameter
    // is const.
    QString s = readable;
    return s.replace(QLatin1Char('|'), B);
}

QStringList es(const QStringList& readable)
{
    QStringList out;
    for (const QString& r : readable)
        out << e(r);
    return out;
}

} // namespace

// Each case works on a fresh INETThread in q. All cases share one frmMain, whose log list and
// queue-length label receive the queue's reports, so init clears the log before every case.
class TestRequestQueue : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entryText();
    void stripPassword_data();
    void stripPassword();
    void commandQuery_data();
    void commandQuery();

    void duplicatesRefused();
    void commentReported();
    void clearQue_data();
    void clearQue();
    void clearQueStripsCallersRequest();
    void inQue_data();
    void inQue();
    void dispatcherStartRules();
    void backspaceInQueryKeptInsideItsField();
    void pendingChangesBoundToUnitAndCommand();

private:
    // The temporary folder serves as both home and config folder, through the environment
    // variables set in initTestCase.
    QTemporaryDir m_home;
    frmMain* m_main = nullptr;
    INETThread* q = nullptr;
    // Queues each readable entry and then requires the queue to hold exactly those texts in order.
    // A duplicate in the list would be refused and fail the comparison.
    void fill(const QStringList& readable);
};

void TestRequestQueue::initTestCase()
{
    // Both home variables point into the temporary folder before the main window is created.
    installTestServices();
    qputenv("TESSARO_HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
    m_main = new frmMain;
    installMainWindow(m_main);
}

void TestRequestQueue::init()
{
    // Clears program-wide state, including pending password and address changes (see the last
    // case), so no case inherits another's leftovers.
    resetProgramState();
    m_main->lstLog->clear();
    q = new INETThread;
}

void TestRequestQueue::cleanup()
{
    delete q;
    q = nullptr;
}

void TestRequestQueue::fill(const QStringList& readable)
{
    for (const QString& r : readable) {
        // Each entry goes in with an empty comment, so filling writes no log row. In
        // duplicatesRefused only the commented entry produced a row.
        const auto f = QueueEntry::split(e(r));
        q->AddQue(f.kind, f.key, f.file, f.query, f.timeOut, QString());
    }
    QCOMPARE(q->entries(), es(readable));
}

void TestRequestQueue::entryText()
{
    // The built text is kind, key, file, query and time-out, with a separator between each.
    QCOMPARE(QueueEntry::build("GET", "10.0.0.5:80", "get.spi", "param_sp=2&cmd_sp=c", 5000),
             e("GET|10.0.0.5:80|get.spi|param_sp=2&cmd_sp=c|5000"));
    // The prefix stops after the query with a trailing separator and no time-out. It therefore
    // matches an entry whatever its time-out.
    QCOMPARE(QueueEntry::prefix("vardata.htm", "k:1", "vardata.htm", ""), e("vardata.htm|k:1|vardata.htm|"));
    // The key is split at its colon: "myhost:8080" gives host "myhost" and port 8080 as a number.
    const auto f = QueueEntry::split(e("GET|myhost:8080|get.spi|a=1|5000"));
    QCOMPARE(f.host, QStringLiteral("myhost"));
    QCOMPARE(f.port, 8080);
    QCOMPARE(f.query, QStringLiteral("a=1"));
    QCOMPARE(f.timeOut, 5000);
}

void TestRequestQueue::stripPassword_data()
{
    // Only the first exact-case "pw_sp=" parameter goes. At the front it takes its following "&",
    // at the end its preceding "&", and in the middle neither, so "a=1&pw_sp=x&b=2" becomes
    // "a=1&&b=2".
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("stripped");
    QTest::newRow("password first") << "pw_sp=secret&param_sp=1&cmd_sp=m"
                                    << "param_sp=1&cmd_sp=m";
    QTest::newRow("empty password") << "pw_sp=&pwstat_sp=p"
                                    << "pwstat_sp=p";
    QTest::newRow("password only") << "pw_sp=abc"
                                   << "";
    QTest::newRow("empty request") << ""
                                   << "";
    QTest::newRow("no password") << "param_sp=1&cmd_sp=m"
                                 << "param_sp=1&cmd_sp=m";
    QTest::newRow("password in the middle leaves &&") << "a=1&pw_sp=x&b=2"
                                                      << "a=1&&b=2";
    QTest::newRow("password last") << "a=1&pw_sp=x"
                                   << "a=1";
    QTest::newRow("only the first is removed") << "pw_sp=x&pw_sp=y"
                                               << "pw_sp=y";
    QTest::newRow("case counts") << "PW_SP=x&a=1"
                                 << "PW_SP=x&a=1";
    QTest::newRow("encoded password with & inside") << "pw_sp=a%26b&param_sp=2&cmd_sp=c"
                                                    << "param_sp=2&cmd_sp=c";
}

void TestRequestQueue::stripPassword()
{
    QFETCH(QString, request);
    QFETCH(QString, stripped);
    QCOMPARE(QueueEntry::stripPassword(request), stripped);
}

void TestRequestQueue::commandQuery_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("query");
    // The result is "pw_sp=", the password with "&", "=" and "#" percent-encoded, then "&" and the
    // given query. "%" and space pass through unchanged.
    QTest::newRow("plain") << "secret"
                           << "pw_sp=secret&pwstat_sp=p";
    QTest::newRow("empty") << ""
                           << "pw_sp=&pwstat_sp=p";
    QTest::newRow("ampersand, equals, hash") << "a&b=c#d"
                                             << "pw_sp=a%26b%3Dc%23d&pwstat_sp=p";
    QTest::newRow("percent and space unchanged") << "50% off"
                                                 << "pw_sp=50% off&pwstat_sp=p";
}

void TestRequestQueue::commandQuery()
{
    QFETCH(QString, password);
    QFETCH(QString, query);
    // The second check relies on the encoding. An "&" inside the password becomes "%26", so
    // stripping cannot cut the password short.
    QCOMPARE(QueueEntry::commandQuery(password, "pwstat_sp=p"), query);
    // Whatever the password, the echoed query strips back to the stored one.
    QCOMPARE(QueueEntry::stripPassword(query), QStringLiteral("pwstat_sp=p"));
}

void TestRequestQueue::duplicatesRefused()
{
    // Identical text with the same time-out is refused. The comment is reported only for the entry
    // that was accepted.
    q->AddQue("GET", "h:80", "get.spi", "param_sp=2&cmd_sp=c", 5000, "latch relay #3");
    q->AddQue("GET", "h:80", "get.spi", "param_sp=2&cmd_sp=c", 5000, "latch relay #3");
    QCOMPARE(q->ListCount(), qint16(1));
    // Same text but another time-out, or another letter case, is not a duplicate.
    q->AddQue("GET", "h:80", "get.spi", "param_sp=2&cmd_sp=c", 4000, "");
    // The key compares by exact case, so "H:80" counts as a new entry.
    q->AddQue("GET", "H:80", "get.spi", "param_sp=2&cmd_sp=c", 5000, "");
    QCOMPARE(q->ListCount(), qint16(3));
    // One report only: the duplicate reported nothing.
    QCOMPARE(m_main->lstLog->topLevelItemCount(), 1);
    // The label reads "Que: " with the count and a trailing space, updated on each accepted entry.
    QCOMPARE(m_main->msgBarQsize->text(), QStringLiteral("Que: 3 "));
}

void TestRequestQueue::commentReported()
{
    // Only a non-empty comment makes a log row. Column 1 holds the key, column 2 "Command queued:
    // " plus the comment, and the message bar ends with the key in brackets and the same text.
    q->AddQue("lbldata.htm", "unit:81", "lbldata.htm", "", 5000, "download labels");
    q->AddQue("vardata.htm", "unit:81", "vardata.htm", "", 5000, "");
    QCOMPARE(m_main->lstLog->topLevelItemCount(), 1);
    QTreeWidgetItem* row = m_main->lstLog->topLevelItem(0);
    QCOMPARE(row->text(1), QStringLiteral("unit:81"));
    QCOMPARE(row->text(2), QStringLiteral("Command queued: download labels"));
    QVERIFY(m_main->msgBarLog->text().endsWith(QStringLiteral(" [unit:81]: Command queued: download labels")));
}

void TestRequestQueue::clearQue_data()
{
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<QStringList>("args"); // kind, key, file, request
    QTest::addColumn<QStringList>("left");

    // The five entries differ by kind, key and time-out. Entries 0 and 4 are the same page of key
    // h:80 with time-outs 5000 and 4000.
    const QStringList mixed{"vardata.htm|h:80|vardata.htm||5000", "GET|h:80|get.spi|param_sp=1&cmd_sp=m|5000",
                            "vardata.htm|h:8080|vardata.htm||5000", "lbldata.htm|h:80|lbldata.htm||5000",
                            "vardata.htm|h:80|vardata.htm||4000"};
    QTest::newRow("no arguments empties") << mixed << QStringList{"", "", "", ""} << QStringList{};
    // Clearing matches by beginning. "G" followed by empty fields is a prefix of no entry here,
    // yet everything is removed, so a partial argument set clears the whole queue.
    QTest::newRow("one character in all empties") << mixed << QStringList{"G", "", "", ""} << QStringList{};
    // The prefix carries no time-out, so entries 0 and 4 both go.
    QTest::newRow("page of one key, every time-out")
        << mixed << QStringList{"vardata.htm", "h:80", "vardata.htm", ""} << QStringList{mixed[1], mixed[2], mixed[3]};
    QTest::newRow("key compared exactly") << mixed << QStringList{"vardata.htm", "H:80", "vardata.htm", ""} << mixed;
    // The password parameter is stripped from the request before matching. "param_sp=1&cmd_sp=m"
    // then matches entry 1.
    QTest::newRow("echoed command with password")
        << mixed << QStringList{"GET", "h:80", "get.spi", "pw_sp=whatever&param_sp=1&cmd_sp=m"}
        << QStringList{mixed[0], mixed[2], mixed[3], mixed[4]};
    // After stripping, "param_sp=1" is the beginning of both the "param_sp=1&" and "param_sp=10&"
    // queries. Only "param_sp=2" survives.
    QTest::newRow("query matches as a beginning")
        << QStringList{"GET|h:80|get.spi|param_sp=1&cmd_sp=m|5000", "GET|h:80|get.spi|param_sp=10&cmd_sp=m|5000",
                       "GET|h:80|get.spi|param_sp=2&cmd_sp=m|5000"}
        << QStringList{"GET", "h:80", "get.spi", "pw_sp=x&param_sp=1"}
        << QStringList{"GET|h:80|get.spi|param_sp=2&cmd_sp=m|5000"};
    QTest::newRow("nothing matches") << mixed << QStringList{"alarmdata.htm", "h:80", "alarmdata.htm", ""} << mixed;
}

void TestRequestQueue::clearQue()
{
    QFETCH(QStringList, queued);
    QFETCH(QStringList, args);
    QFETCH(QStringList, left);
    fill(queued);
    q->ClearQue(args[0], args[1], args[2], args[3]);
    QCOMPARE(q->entries(), es(left));
    // Clearing updates the queue-length label to the new count.
    QCOMPARE(m_main->msgBarQsize->text(), QStringLiteral("Que: %1 ").arg(left.size()));
}

void TestRequestQueue::clearQueStripsCallersRequest()
{
    fill({"GET|h:80|get.spi|pwstat_sp=p|5000"});
    QString request = QStringLiteral("pw_sp=old&pwstat_sp=p");
    // Given a pointer, ClearQue strips the password from the caller's string itself before
    // matching, as the next check shows.
    q->ClearQue("GET", "h:80", "get.spi", &request);
    QCOMPARE(request, QStringLiteral("pwstat_sp=p"));
    QCOMPARE(q->ListCount(), qint16(0));
}

void TestRequestQueue::inQue_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("found");
    QTest::newRow("page") << QStringList{"vardata.htm", "h:80", "vardata.htm", ""} << true;
    // InQue also matches the query as a beginning, so "pwstat" finds "pwstat_sp=p". A longer query
    // is not a beginning and fails.
    QTest::newRow("command by beginning") << QStringList{"GET", "h:80", "get.spi", "pwstat"} << true;
    QTest::newRow("command exact") << QStringList{"GET", "h:80", "get.spi", "pwstat_sp=p"} << true;
    QTest::newRow("longer query") << QStringList{"GET", "h:80", "get.spi", "pwstat_sp=pp"} << false;
    // Unlike ClearQue, InQue keeps the password, so a request still holding "pw_sp=" never matches
    // a stored entry.
    QTest::newRow("password is not stripped here")
        << QStringList{"GET", "h:80", "get.spi", "pw_sp=x&pwstat_sp=p"} << false;
    QTest::newRow("other key") << QStringList{"vardata.htm", "h:81", "vardata.htm", ""} << false;
    QTest::newRow("key case counts") << QStringList{"vardata.htm", "H:80", "vardata.htm", ""} << false;
}

void TestRequestQueue::inQue()
{
    QFETCH(QStringList, args);
    QFETCH(bool, found);
    fill({"vardata.htm|h:80|vardata.htm||5000", "GET|h:80|get.spi|pwstat_sp=p|5000"});
    QCOMPARE(q->InQue(args[0], args[1], args[2], args[3]), found);
}

void TestRequestQueue::dispatcherStartRules()
{
    QVERIFY(!q->tmrQueProc->Enabled());
    // The dispatcher starts stopped, with an interval of 150 ms.
    QCOMPARE(q->tmrQueProc->Interval(), 150);
    // The first entry on an empty queue starts the dispatcher.
    q->AddQue("vardata.htm", "nobody:1", "vardata.htm", "", 5000, "");
    QVERIFY(q->tmrQueProc->Enabled());
    // A key that names no unit is not sent: the firing stops the dispatcher, the entry stays.
    QTRY_VERIFY_WITH_TIMEOUT(!q->tmrQueProc->Enabled(), 1000);
    QCOMPARE(q->ListCount(), qint16(1));

    // The duplicate of the only entry starts the stopped dispatcher again.
    q->AddQue("vardata.htm", "nobody:1", "vardata.htm", "", 5000, "");
    QVERIFY(q->tmrQueProc->Enabled());
    QTRY_VERIFY_WITH_TIMEOUT(!q->tmrQueProc->Enabled(), 1000);

    // A second entry does not start it; InQue does, even when nothing matches.
    q->AddQue("lbldata.htm", "nobody:1", "lbldata.htm", "", 5000, "");
    // Adding to a queue that already holds an entry leaves a stopped dispatcher stopped.
    QVERIFY(!q->tmrQueProc->Enabled());
    // InQue restarts the dispatcher whenever the queue has entries, whether or not the search
    // matches.
    QVERIFY(!q->InQue("alarmdata.htm", "nobody:1", "alarmdata.htm", ""));
    QVERIFY(q->tmrQueProc->Enabled());
    QTRY_VERIFY_WITH_TIMEOUT(!q->tmrQueProc->Enabled(), 1000);

    // InQue on an empty queue leaves it stopped.
    q->ClearQue();
    // With nothing queued, InQue has nothing to dispatch and leaves the timer stopped.
    q->InQue();
    QVERIFY(!q->tmrQueProc->Enabled());
}

void TestRequestQueue::backspaceInQueryKeptInsideItsField()
{
    // A separator character inside the query would split the entry into extra fields. It is stored
    // as "%08" instead, so the query and the 5000 time-out both parse back whole.
    q->AddQue("GET", "h:80", "get.spi", QStringLiteral("newdata_sp=a") + B + QStringLiteral("b&cmd2_sp=1"), 5000, "");
    const auto f = QueueEntry::split(q->entries().at(0));
    QCOMPARE(f.query, QStringLiteral("newdata_sp=a%08b&cmd2_sp=1"));
    QCOMPARE(f.timeOut, 5000);
}

void TestRequestQueue::pendingChangesBoundToUnitAndCommand()
{
    const QString pwQuery = QStringLiteral("newdata_sp=n3w&cmd2_sp=u");
    const QString ipQuery = QStringLiteral("newdata_sp=0100000000050&cmd2_sp=s");
    // Each pending change is bound to a unit key and to the exact query of the command that sets
    // it. The globals mirror what is pending.
    PendingChanges::setAccessPassword("Unit:80", pwQuery, "n3w");
    PendingChanges::setAddressChange("Unit:80", ipQuery, "10.0.0.5:80");
    QCOMPARE(g_PendingAccessPassword, QStringLiteral("n3w"));
    QVERIFY(g_IPUpdatePending);

    // Another command of the unit, or the same command of another unit, takes nothing.
    QVERIFY(!PendingChanges::takeAccessPassword("unit:80", "newdata_sp=Studio&cmd2_sp=1"));
    QVERIFY(!PendingChanges::takeAccessPassword("other:80", pwQuery));
    QVERIFY(!PendingChanges::takeAddressChange("unit:80", pwQuery));
    QVERIFY(!PendingChanges::takeAddressChange("unit:81", ipQuery));
    QVERIFY(PendingChanges::accessPasswordPending());
    QVERIFY(PendingChanges::addressChangePending());

    // Its own answer takes it once (keys compare without regard to case).
    const auto password = PendingChanges::takeAccessPassword("unit:80", pwQuery);
    QVERIFY(password);
    QCOMPARE(*password, QStringLiteral("n3w"));
    QVERIFY(g_PendingAccessPassword.isEmpty());
    QVERIFY(!PendingChanges::takeAccessPassword("unit:80", pwQuery));
    // Key case is ignored: "UNIT:80" matches "Unit:80". The result carries the new key and clears
    // g_IPUpdatePending.
    const auto move = PendingChanges::takeAddressChange("UNIT:80", ipQuery);
    QVERIFY(move);
    QCOMPARE(move->newKey, QStringLiteral("10.0.0.5:80"));
    QVERIFY(!g_IPUpdatePending);

    // Resetting the program state cancels what is pending.
    PendingChanges::setAddressChange("Unit:80", ipQuery, "10.0.0.5:80");
    resetProgramState();
    QVERIFY(!PendingChanges::addressChangePending());
    QVERIFY(!PendingChanges::takeAddressChange("Unit:80", ipQuery));
}

// QTEST_MAIN is used rather than the guiless form because these cases build a frmMain window with
// widgets.
QTEST_MAIN(TestRequestQueue)
#include "tst_requestqueue.moc"
