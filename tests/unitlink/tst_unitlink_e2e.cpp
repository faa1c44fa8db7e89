// The unit link end to end: the real Corvane child and a fake unit on a loopback address. What is
// checked is what the unit receives (request lines, passwords, order, one request at a time) and
// what the operator sees in the unit's row of the main list.
#include "tests/support/ProgramServices.h"
#include "tests/support/RenderPictures.h"
#include "mainwindow/UnitRows.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"

#include "core/ErrorLog.h"
#include "core/FileHelpers.h"
#include "mainwindow/WindowHelpers.h"
#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "monitor/frmMeter.h"
#include "platform/VbTimer.h"
#include "requestserver/client/clsMain.h"
#include "settings/frmSettings.h"
#include "tests/support/FakeUnitTestBase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {

QStringList pagesOf(const QList<FakeUnitRequest>& requests)
{
    QStringList pages;
    for (const FakeUnitRequest& r : requests)
        pages << r.page;
    return pages;
}

// The cases that behave differently with ForceConnect run once with it clear and once with it set.
void forceConnectRows()
{
    QTest::addColumn<bool>("forceConnect");
    QTest::newRow("ForceConnect clear") << false;
    QTest::newRow("ForceConnect set") << true;
}

} // namespace

class TestUnitLinkEndToEnd : public FakeUnitTestBase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void logInThenRefreshAndPollCycle();
    void oneRequestInFlightUnderFastPolling();
    void commandCarriesPasswordCurrentAtSending();
    void emptyAnswersTimeOut_data();
    void emptyAnswersTimeOut();
    void answerAfterTimeOutLogsInAgain();
    void unitBackInEachTimeOutStateLogsInAgain_data();
    void unitBackInEachTimeOutStateLogsInAgain();
    void daysOfEmptyAnswersKeepCounting();
    void rejectedPassword_data();
    void rejectedPassword();
    void malformedVarData_data();
    void malformedVarData();
    void followUpVarDataAfterCommand();
    void fieldThatDoesNotFitIsLogged();
    void submitAllButtonsComeBack_data();
    void submitAllButtonsComeBack();
    void adminPasswordChange();
    void addressChange();
    void addressChangeReopensSettingsWindow();
    void addressChangeToAnotherUnitsKeyRefused();
    void connectAndDisconnect();
    void downloadAlarmDataNeedsLogin();

private:
    // One turn of the poll loop for the unit, then wait until its queue has run dry.
    void turn(qint16 idx);
    void logIn(qint16 idx);
    void startPolling(int ms);
    void pollOnce();

    QTimer m_poll;
    QList<qint16> m_polled;
};

void TestUnitLinkEndToEnd::initTestCase()
{
    installTestServices();
    QVERIFY(setUpProgram());
    connect(&m_poll, &QTimer::timeout, this, &TestUnitLinkEndToEnd::pollOnce);
}

// One turn of the main poll loop for each polled unit: login when not logged in, otherwise the
// label/settings/alarm refresh on every 31st turn and the variable data on the others.
void TestUnitLinkEndToEnd::pollOnce()
{
    {
        for (qint16 idx : std::as_const(m_polled)) {
            if (!isValidIDx(idx))
                continue;
            UnitState* m = meter(idx);
            QTreeWidgetItem* r = row(idx);
            if (!m || !r || r->checkState(0) != Qt::Checked)
                continue;
            if (m->accLevel() != 0) {
                if (m->LblUpdateCounter() >= 30) {
                    downloadLabels(idx);
                    downloadSettings(idx);
                    downloadAlarmData(idx);
                    m->setLblUpdateCounter(0);
                } else {
                    downloadData(idx);
                    m->setLblUpdateCounter(qint16(m->LblUpdateCounter() + 1));
                }
            } else if (!m->accPW().isEmpty()) {
                doLogin(idx);
            }
        }
    }
}

void TestUnitLinkEndToEnd::cleanupTestCase()
{
    tearDownProgram();
}

void TestUnitLinkEndToEnd::init()
{
    beginCase();
}

void TestUnitLinkEndToEnd::cleanup()
{
    m_poll.stop();
    m_polled.clear();
    frmSettings::unload();
    endCase();
}

void TestUnitLinkEndToEnd::turn(qint16 idx)
{
    m_polled = {idx};
    pollOnce();
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 8000);
}

void TestUnitLinkEndToEnd::logIn(qint16 idx)
{
    turn(idx);
    QTRY_VERIFY(meter(idx)->accLevel() != 0);
}

void TestUnitLinkEndToEnd::startPolling(int ms)
{
    m_polled.clear();
    for (qint16 i = 0; i < Meters.size(); ++i)
        m_polled << i;
    m_poll.start(ms);
}

void TestUnitLinkEndToEnd::logInThenRefreshAndPollCycle()
{
    QVERIFY(m_unit->start(QStringLiteral("127.0.0.2")));
    m_unit->setPassword(FakeUnit::Admin, QStringLiteral("s3cret"));
    m_unit->state().labels[0] = QStringLiteral("Studio B");
    const qint16 idx = addUnit(*m_unit, QStringLiteral("s3cret"));
    QVERIFY(isValidIDx(idx));
    QCOMPARE(row(idx)->checkState(0), Qt::Checked);
    QCOMPARE(row(idx)->data(0, Qt::UserRole).toString(), QStringLiteral("red"));

    // The login, the refresh turn, 30 variable-data turns and the next refresh turn. The login
    // command's answer brings a fresh variable-data download of its own.
    for (int t = 0; t < 33; ++t)
        turn(idx);

    const QList<FakeUnitRequest> requests = m_unit->requests();
    QStringList expected{"get.spi", "logindata.htm", "vardata.htm", "lbldata.htm", "setdata.htm", "alarmdata.htm"};
    for (int i = 0; i < 30; ++i)
        expected << "vardata.htm";
    expected << "lbldata.htm"
             << "setdata.htm"
             << "alarmdata.htm";
    QCOMPARE(pagesOf(requests), expected);

    const FakeUnitRequest& login = requests.at(0);
    QVERIFY2(login.target.startsWith("/get.spi?pw_sp=s3cret&pwstat_sp=p&timestamp="), login.target.constData());
    for (int i = 1; i < requests.size(); ++i) {
        // Pages: no "?", no password, the time stamp glued to the name.
        QVERIFY(!requests.at(i).target.contains('?'));
        QVERIFY(!requests.at(i).target.contains("pw_sp"));
        QVERIFY(requests.at(i).target.startsWith(QByteArray("/" + requests.at(i).page.toLatin1() + "&timestamp=")));
    }
    QCOMPARE(m_unit->maxInFlight(), 1);

    QCOMPARE(status(idx), QStringLiteral("Logged in as Admin"));
    QCOMPARE(row(idx)->data(0, Qt::UserRole).toString(), QStringLiteral("green"));
    QCOMPARE(row(idx)->text(ColumnIndex(m_main->lstDisplay, QStringLiteral("name"))), QStringLiteral("Studio B"));
    QCOMPARE(Locations.at(idx).FirmwareMajor, quint8(2));

    if (render::wanted()) {
        m_main->show();
        render::picture(m_main, QStringLiteral("unitlink_logged_in"));
        m_main->hide();
    }
}

void TestUnitLinkEndToEnd::oneRequestInFlightUnderFastPolling()
{
    QVERIFY(m_unit->start(QStringLiteral("127.0.0.2")));
    m_unit->setPassword(FakeUnit::Admin, QStringLiteral("pw"));
    m_unit->setResponseDelay(40);
    const qint16 idx = addUnit(*m_unit, QStringLiteral("pw"));
    startPolling(10); // far faster than the unit answers
    QTRY_VERIFY_WITH_TIMEOUT(m_unit->requests().size() >= 12, 10000);
    m_poll.stop();
    QCOMPARE(m_unit->maxInFlight(), 1);
    // No request leaves before the previous one has been answered (each answer takes 40 ms). The
    // poll's queries restart an idle dispatcher, so the pause after an answer may be under 150 ms.
    const QList<FakeUnitRequest> requests = m_unit->requests();
    for (int i = 1; i < requests.size(); ++i) {
        const qint64 gap = requests.at(i - 1).arrived.msecsTo(requests.at(i).arrived);
        QVERIFY2(gap >= 40, qPrintable(QString::number(gap)));
    }
    QVERIFY(meter(idx)->accLevel() == 3);
}

void TestUnitLinkEndToEnd::commandCarriesPasswordCurrentAtSending()
{
    QVERIFY(m_unit->start(QStringLiteral("127.0.0.2")));
    m_unit->setEnforceLevels(false);
    m_unit->setPassword(FakeUnit::Admin, QStringLiteral("old"));
    const qint16 idx = addUnit(*m_unit, QStringLiteral("old"));
    logIn(idx);
    m_unit->clearRequests();

    INETThread* q = meter(idx)->QueObj;
    q->AddQue(QStringLiteral("GET"), m_unit->key(), QStringLiteral("get.spi"), QStringLiteral("param_sp=2&cmd_sp=c"),
              5000, QStringLiteral("latch relay #3"));
    // Changed after queuing, before sending: the new password goes out, encoded.
    meter(idx)->setAccPW(QStringLiteral("n&w=#1"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 8000);

    const QList<FakeUnitRequest> requests = m_unit->requests();
    QVERIFY(requests.size() >= 1);
    QVERIFY2(requests.at(0).target.startsWith("/get.spi?pw_sp=n%26w%3D%231&param_sp=2&cmd_sp=c&timestamp="),
             requests.at(0).target.constData());
    QCOMPARE(requests.at(0).param(QStringLiteral("pw_sp")), QStringLiteral("n&w=#1"));
    // The served command was recognised and removed: it went out once, then the fresh variable data.
    QCOMPARE(pagesOf(requests), (QStringList{"get.spi", "vardata.htm"}));
    QCOMPARE(m_main->lstLog->topLevelItem(m_main->lstLog->topLevelItemCount() - 1)->text(2),
             QStringLiteral("Command queued: latch relay #3"));
}

void TestUnitLinkEndToEnd::emptyAnswersTimeOut_data()
{
    forceConnectRows();
}

void TestUnitLinkEndToEnd::emptyAnswersTimeOut()
{
    QFETCH(bool, forceConnect);
    g_ForceConnect = forceConnect;
    const qint16 idx = addUnit(QStringLiteral("127.0.0.2"), QStringLiteral("pw"));
    QVERIFY(isValidIDx(idx));
    logIn(idx);
    meter(idx)->setLblUpdateCounter(0); // straight to variable-data turns
    m_unit->addFailure(FakeUnit::Failure::EmptyBody, QStringLiteral("vardata.htm"));
    const QString loggedIn = QStringLiteral("Logged in as Admin");

    const QString noResponse = forceConnect ? QStringLiteral("No Response, staying online.")
                                            : QStringLiteral("No Response, disconnected.");
    const QStringList expected{loggedIn, loggedIn, "Timed Out x1", "Timed Out x2", noResponse};
    for (const QString& text : expected) {
        turn(idx);
        QCOMPARE(status(idx), text);
    }
    QCOMPARE(meter(idx)->timeoutCnt(), quint8(0));
    const int requestsSoFar = m_unit->requests().size();
    if (!forceConnect) {
        QCOMPARE(row(idx)->checkState(0), Qt::Unchecked);
        QCOMPARE(row(idx)->data(0, Qt::UserRole).toString(), QStringLiteral("black"));
        QVERIFY(!meter(idx)->Connected());
        // No more requests for a disconnected unit.
        for (int t = 0; t < 3; ++t)
            turn(idx);
        // A command queued afterwards goes through the same queue: anything the turns had queued
        // would reach the unit ahead of it.
        meter(idx)->QueObj->AddQue(QStringLiteral("GET"), m_unit->key(), QStringLiteral("get.spi"),
                                   QStringLiteral("param_sp=2&cmd_sp=c"), 5000, QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_unit->requests().size(), requestsSoFar + 1, 8000);
        QCOMPARE(m_unit->requests().at(requestsSoFar).page, QStringLiteral("get.spi"));
        QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 8000);
    } else {
        QCOMPARE(row(idx)->checkState(0), Qt::Checked);
        for (const char* text : {"Timed Out x1", "Timed Out x2", "No Response, staying online."}) {
            turn(idx);
            QCOMPARE(status(idx), QString::fromLatin1(text));
        }
        QCOMPARE(m_unit->requests().size(), requestsSoFar + 3);
        // A good answer now: "No Response" is a time-out status too, so the unit is logged in again.
        m_unit->clearFailures();
        m_unit->clearRequests();
        turn(idx);
        QCOMPARE(pagesOf(m_unit->requests()).mid(0, 3), (QStringList{"vardata.htm", "get.spi", "logindata.htm"}));
        QCOMPARE(status(idx), QStringLiteral("Logged in as Admin"));
    }
    QCOMPARE(m_unit->maxInFlight(), 1);
}

void TestUnitLinkEndToEnd::answerAfterTimeOutLogsInAgain()
{
    const qint16 idx = addUnit(QStringLiteral("127.0.0.2"), QStringLiteral("pw"));
    QVERIFY(isValidIDx(idx));
    logIn(idx);
    meter(idx)->setLblUpdateCounter(0);
    m_unit->addFailure(FakeUnit::Failure::EmptyBody, QStringLiteral("vardata.htm"), 4);
    for (int t = 0; t < 4; ++t)
        turn(idx);
    QCOMPARE(status(idx), QStringLiteral("Timed Out x2"));
    m_unit->clearRequests();
    turn(idx);
    // The good answer leaves the status as it is and queues a login, which then replaces it.
    const QList<FakeUnitRequest> requests = m_unit->requests();
    QCOMPARE(pagesOf(requests.mid(0, 3)), (QStringList{"vardata.htm", "get.spi", "logindata.htm"}));
    QCOMPARE(requests.at(1).param(QStringLiteral("pwstat_sp")), QStringLiteral("p"));
    QCOMPARE(status(idx), QStringLiteral("Logged in as Admin"));
    QCOMPARE(meter(idx)->timeoutCnt(), quint8(0));
}

void TestUnitLinkEndToEnd::unitBackInEachTimeOutStateLogsInAgain_data()
{
    QTest::addColumn<int>("missedTurns"); // poll turns while the unit is away
    QTest::addColumn<QString>("statusWhenBack");
    QTest::newRow("back at Timed Out x1") << 3 << QStringLiteral("Timed Out x1");
    QTest::newRow("back at Timed Out x2") << 4 << QStringLiteral("Timed Out x2");
    QTest::newRow("back at No Response") << 5 << QStringLiteral("No Response, staying online.");
    QTest::newRow("back at Timed Out x1 after No Response") << 6 << QStringLiteral("Timed Out x1");
    QTest::newRow("back at Timed Out x2 after No Response") << 7 << QStringLiteral("Timed Out x2");
    QTest::newRow("back at the second No Response") << 8 << QStringLiteral("No Response, staying online.");
}

// With ForceConnect set, a unit that goes away (its server stopped: each request is refused) and
// comes back on the same address is logged in again whichever time-out state its row shows then,
// every time it happens.
void TestUnitLinkEndToEnd::unitBackInEachTimeOutStateLogsInAgain()
{
    QFETCH(int, missedTurns);
    QFETCH(QString, statusWhenBack);
    g_ForceConnect = true;
    const qint16 idx = addUnit(QStringLiteral("127.0.0.2"), QStringLiteral("pw"));
    QVERIFY(isValidIDx(idx));
    logIn(idx);
    const QString address = m_unit->address();
    const quint16 port = m_unit->port();
    // Logins since the last clearRequests(): the login pages fetched, and the login commands.
    auto loginPages = [this] { return int(pagesOf(m_unit->requests()).count(QStringLiteral("logindata.htm"))); };
    auto loginCommands = [this] {
        int n = 0;
        for (const FakeUnitRequest& r : m_unit->requests())
            n += r.page == QLatin1String("get.spi") && r.param(QStringLiteral("pwstat_sp")) == QLatin1String("p");
        return n;
    };
    int logins = 0;

    const int outages = 3;
    for (int outage = 1; outage <= outages; ++outage) {
        meter(idx)->setLblUpdateCounter(0); // variable-data turns only
        m_unit->stop();
        for (int t = 0; t < missedTurns; ++t)
            turn(idx);
        QCOMPARE(status(idx), statusWhenBack);
        QCOMPARE(row(idx)->checkState(0), Qt::Checked);

        QVERIFY(m_unit->start(address, port));
        m_unit->clearRequests();
        turn(idx);
        QCOMPARE(pagesOf(m_unit->requests()).mid(0, 3), (QStringList{"vardata.htm", "get.spi", "logindata.htm"}));
        QCOMPARE(loginPages(), 1);
        QVERIFY(loginCommands() >= 1);
        logins += loginPages();
        QCOMPARE(status(idx), QStringLiteral("Logged in as Admin"));
        QCOMPARE(meter(idx)->accLevel(), qint16(3));
        QCOMPARE(meter(idx)->timeoutCnt(), quint8(0));

        // Answering on: no further login.
        m_unit->clearRequests();
        turn(idx);
        QCOMPARE(pagesOf(m_unit->requests()), QStringList{"vardata.htm"});
        QCOMPARE(status(idx), QStringLiteral("Logged in as Admin"));
    }
    QCOMPARE(logins, outages);
}

void TestUnitLinkEndToEnd::daysOfEmptyAnswersKeepCounting()
{
    // A dead unit polled with ForceConnect set: about two days of empty answers, delivered
    // straight to the handler. The time-out cycle goes on as on the first day.
    g_ForceConnect = true;
    QVERIFY(m_unit->start(QStringLiteral("127.0.0.2")));
    const qint16 idx = addUnit(*m_unit, QStringLiteral("pw"));
    INETThread* q = meter(idx)->QueObj;
    const int answers = 40000;
    for (int n = 1; n <= answers; ++n)
        q->LocationThread_DownloadComplete(m_unit->address(), m_unit->port(), QStringLiteral("vardata.htm"), QString());
    // From the third empty answer on each one is a time-out; every third of those says "No Response".
    QCOMPARE((answers - 2) % 3, 2);
    QCOMPARE(status(idx), QStringLiteral("Timed Out x2"));
    q->LocationThread_DownloadComplete(m_unit->address(), m_unit->port(), QStringLiteral("vardata.htm"), QString());
    QCOMPARE(status(idx), QStringLiteral("No Response, staying online."));
    QCOMPARE(row(idx)->checkState(0), Qt::Checked);
}

void TestUnitLinkEndToEnd::rejectedPassword_data()
{
    forceConnectRows();
}

void TestUnitLinkEndToEnd::rejectedPassword()
{
    QFETCH(bool, forceConnect);
    g_ForceConnect = forceConnect;
    QVERIFY(m_unit->start(QStringLiteral("127.0.0.2")));
    m_unit->setPassword(FakeUnit::Admin, QStringLiteral("right"));
    const qint16 idx = addUnit(*m_unit, QStringLiteral("wrong"));
    turn(idx);
    // With ForceConnect set the login command's follow-up variable-data download still goes out.
    QCOMPARE(pagesOf(m_unit->requests()).mid(0, 2), (QStringList{"get.spi", "logindata.htm"}));
    QCOMPARE(m_unit->requests().size(), forceConnect ? 3 : 2);
    QCOMPARE(m_unit->requests().at(0).param(QStringLiteral("pw_sp")), QStringLiteral("wrong"));
    QCOMPARE(status(idx), QStringLiteral("Invalid PW. Disconnected."));
    QCOMPARE(meter(idx)->accLevel(), qint16(0));
    QCOMPARE(row(idx)->checkState(0), forceConnect ? Qt::Checked : Qt::Unchecked);
    QCOMPARE(row(idx)->data(0, Qt::UserRole).toString(),
             forceConnect ? QStringLiteral("green") : QStringLiteral("black"));
}

void TestUnitLinkEndToEnd::malformedVarData_data()
{
    forceConnectRows();
}

void TestUnitLinkEndToEnd::malformedVarData()
{
    QFETCH(bool, forceConnect);
    g_ForceConnect = forceConnect;
    const qint16 idx = addUnit(QStringLiteral("127.0.0.2"), QStringLiteral("pw"));
    QVERIFY(isValidIDx(idx));
    logIn(idx);
    meter(idx)->setLblUpdateCounter(0);
    Locations[idx].Channels[0].Level = 77;
    // An error page arrives like any other page: 404 with an HTML body.
    m_unit->addFailure(FakeUnit::Failure::NotFound, QStringLiteral("vardata.htm"), 1,
                       "<html><body>Not Found</body></html>");
    turn(idx);
    QCOMPARE(status(idx), forceConnect ? QStringLiteral("Invalid data received, staying online.")
                                       : QStringLiteral("Invalid data received, disconnected."));
    QCOMPARE(row(idx)->checkState(0), forceConnect ? Qt::Checked : Qt::Unchecked);
    QCOMPARE(Locations.at(idx).Channels[0].Level, quint8(77)); // nothing of the page stored
}

void TestUnitLinkEndToEnd::followUpVarDataAfterCommand()
{
    const qint16 idx = addUnit(QStringLiteral("127.0.0.2"), QStringLiteral("pw"));
    QVERIFY(isValidIDx(idx));
    logIn(idx);
    INETThread* q = meter(idx)->QueObj;
    const QString key = m_unit->key();

    // Alone in the queue: a fresh variable-data download follows the answer.
    m_unit->clearRequests();
    q->AddQue("GET", key, "get.spi", "param_sp=0&cmd_sp=m", 5000, "toggle relay #1");
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 8000);
    QCOMPARE(pagesOf(m_unit->requests()), (QStringList{"get.spi", "vardata.htm"}));
    QCOMPARE(m_unit->state().momentaryCount[0], 1);

    // With two more entries waiting: none.
    m_unit->clearRequests();
    q->AddQue("GET", key, "get.spi", "param_sp=1&cmd_sp=m", 5000, "toggle relay #2");
    q->AddQue("lbldata.htm", key, "lbldata.htm", "", 5000, "");
    q->AddQue("setdata.htm", key, "setdata.htm", "", 5000, "");
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 8000);
    QCOMPARE(pagesOf(m_unit->requests()), (QStringList{"get.spi", "lbldata.htm", "setdata.htm"}));

    // An empty answer to a command: no follow-up, the command is not sent again.
    m_unit->clearRequests();
    m_unit->addFailure(FakeUnit::Failure::EmptyBody, QStringLiteral("get.spi"), 1);
    q->AddQue("GET", key, "get.spi", "param_sp=2&cmd_sp=m", 5000, "toggle relay #3");
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 8000);
    QCOMPARE(pagesOf(m_unit->requests()), QStringList{"get.spi"});
    QCOMPARE(q->emptyCount, qint16(1));
}

void TestUnitLinkEndToEnd::fieldThatDoesNotFitIsLogged()
{
    QFile::remove(errorLogPath());
    const qint16 idx = addUnit(QStringLiteral("127.0.0.2"), QStringLiteral("pw"));
    QVERIFY(isValidIDx(idx));
    logIn(idx);
    meter(idx)->setLblUpdateCounter(0);
    m_unit->state().relayState[2] = 256;
    m_unit->state().level[1] = 99;
    turn(idx);
    QFile log(errorLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(log.readAll());
    QVERIFY2(
        text.contains(QStringLiteral(
            "Error 6 (Overflow) in procedure LocationThread_DownloadComplete of User Control INETThread on line 203")),
        qPrintable(text));
    // The rest of the page was stored and shown.
    QCOMPARE(Locations.at(idx).Channels[1].Level, quint8(99));
    QCOMPARE(row(idx)->text(ColumnIndex(m_main->lstDisplay, QStringLiteral("ch2"))), QStringLiteral("99"));
    QCOMPARE(status(idx), QStringLiteral("Logged in as Admin"));
}

void TestUnitLinkEndToEnd::submitAllButtonsComeBack_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("Admin") << 3 << true;
    QTest::newRow("Controller") << 2 << false;
}

void TestUnitLinkEndToEnd::submitAllButtonsComeBack()
{
    QFETCH(int, level);
    QFETCH(bool, enabled);
    const qint16 idx = addUnit(QStringLiteral("127.0.0.2"), QStringLiteral("pw"));
    QVERIFY(isValidIDx(idx));
    logIn(idx);
    selectUnitRow(row(idx));
    frmSettings* settings = frmSettings::load();
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 8000);
    meter(idx)->setAccLevel(qint16(level));

    // "Submit all labels" as the settings window starts it.
    settings->cmdLblSubmitAll->setEnabled(false);
    g_SubmitAllLabelsBusy = true;
    INETThread* q = meter(idx)->QueObj;
    for (int i = 1; i <= 3; ++i)
        q->AddQue("GET", m_unit->key(), "get.spi", QStringLiteral("newdata_sp=L%1&cmd2_sp=%1").arg(i), 5000,
                  QStringLiteral("label changed to L%1").arg(i));
    // Earlier answers of the batch leave the button alone.
    QTRY_COMPARE_WITH_TIMEOUT(q->ListCount(), qint16(1), 8000);
    QVERIFY(!settings->cmdLblSubmitAll->isEnabled());
    QVERIFY(g_SubmitAllLabelsBusy);
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 8000);
    QVERIFY(!g_SubmitAllLabelsBusy);
    QCOMPARE(settings->cmdLblSubmitAll->isEnabled(), enabled);
    QCOMPARE(settings->cmdLblSubmitAll->text(), QStringLiteral("Submit all labels"));
}

void TestUnitLinkEndToEnd::adminPasswordChange()
{
    const qint16 idx = addUnit(QStringLiteral("127.0.0.2"), QStringLiteral("old123"));
    QVERIFY(isValidIDx(idx));
    logIn(idx);
    m_unit->clearRequests();
    INETThread* q = meter(idx)->QueObj;
    const QString key = m_unit->key();

    // A label change queued before the password command is answered first and must not take the
    // new password over; the password command itself still carries the old one.
    const QString passwordQuery = QStringLiteral("newdata_sp=new%26456&cmd2_sp=u");
    q->AddQue("GET", key, "get.spi", "newdata_sp=Studio&cmd2_sp=1", 5000, "label changed to Studio");
    q->AddQue("GET", key, "get.spi", passwordQuery, 5000, "password submitted");
    PendingChanges::setAccessPassword(key, passwordQuery, QStringLiteral("new&456"));
    q->AddQue("GET", key, "get.spi", "newdata_sp=Desk&cmd2_sp=2", 5000, "label changed to Desk");
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 8000);

    QList<FakeUnitRequest> commands;
    for (const FakeUnitRequest& r : m_unit->requests())
        if (r.page == QLatin1String("get.spi"))
            commands << r;
    QCOMPARE(commands.size(), 3);
    QCOMPARE(commands.at(0).param("pw_sp"), QStringLiteral("old123"));
    QCOMPARE(commands.at(1).param("pw_sp"), QStringLiteral("old123"));
    QCOMPARE(commands.at(1).param("newdata_sp"), QStringLiteral("new&456"));
    QCOMPARE(commands.at(2).param("pw_sp"), QStringLiteral("new&456"));
    QVERIFY(commands.at(2).target.contains("pw_sp=new%26456&"));
    QCOMPARE(meter(idx)->accPW(), QStringLiteral("new&456"));
    QVERIFY(!PendingChanges::accessPasswordPending());
    QVERIFY(g_PendingAccessPassword.isEmpty());
    QCOMPARE(m_unit->state().labels[1], QStringLiteral("Desk")); // accepted under the new password
}

void TestUnitLinkEndToEnd::addressChange()
{
    const qint16 idx = addUnit(QStringLiteral("127.0.0.3"), QStringLiteral("pw"));
    QVERIFY(isValidIDx(idx));
    logIn(idx);
    const QString oldKey = m_unit->key();
    const QString newKey = QStringLiteral("127.0.0.4:") + QString::number(m_unit->port());

    // As the settings window submits it: the record first, then the command, then the pending move.
    Locations[idx].IPAddress = {127, 0, 0, 4};
    Locations[idx].StaticIP = true;
    const QString query = QStringLiteral("newdata_sp=1270000000040&cmd2_sp=s");
    meter(idx)->QueObj->AddQue("GET", oldKey, "get.spi", query, 5000, "IP is static and set to 127000000004");
    PendingChanges::setAddressChange(oldKey, query, newKey);
    QVERIFY(g_IPUpdatePending);
    m_unit->clearRequests();
    startPolling(200);

    QTRY_COMPARE_WITH_TIMEOUT(row(idx) ? row(idx)->text(0) : QString(), newKey, 8000);
    QVERIFY(!g_IPUpdatePending);
    QCOMPARE(meter(idx)->HostPortIDx(), newKey);
    QCOMPARE(Host2Index(newKey), idx);
    QTRY_COMPARE_WITH_TIMEOUT(m_unit->address(), QStringLiteral("127.0.0.4"), 5000);

    // The login reaches the new address about a second after the address command.
    QTRY_VERIFY_WITH_TIMEOUT(m_unit->requests().size() >= 3, 10000);
    const QList<FakeUnitRequest> requests = m_unit->requests();
    QCOMPARE(requests.at(0).param("newdata_sp"), QStringLiteral("1270000000040"));
    QCOMPARE(requests.at(1).param("pwstat_sp"), QStringLiteral("p"));
    const qint64 gap = requests.at(0).arrived.msecsTo(requests.at(1).arrived);
    QVERIFY2(gap >= 950 && gap < 3000, qPrintable(QString::number(gap)));
    QTRY_COMPARE_WITH_TIMEOUT(status(idx), QStringLiteral("Logged in as Admin"), 8000);
    QCOMPARE(row(idx)->checkState(0), Qt::Checked);
    QCOMPARE(m_unit->maxInFlight(), 1);
}

void TestUnitLinkEndToEnd::addressChangeReopensSettingsWindow()
{
    const qint16 idx = addUnit(QStringLiteral("127.0.0.5"), QStringLiteral("pw"));
    QVERIFY(isValidIDx(idx));
    logIn(idx);
    const QString oldKey = m_unit->key();
    const QString newKey = QStringLiteral("127.0.0.6:") + QString::number(m_unit->port());

    selectUnitRow(row(idx));
    frmSettings* before = frmSettings::load();
    before->show();
    QPointer<frmSettings> old(before);
    QCOMPARE(before->windowTitle(), QStringLiteral("Settings for ") + oldKey);
    QVERIFY(before->optTabs[2]->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 8000); // its settings and alarm downloads

    Locations[idx].IPAddress = {127, 0, 0, 6};
    Locations[idx].StaticIP = true;
    const QString query = QStringLiteral("newdata_sp=1270000000060&cmd2_sp=s");
    meter(idx)->QueObj->AddQue("GET", oldKey, "get.spi", query, 5000, "IP is static");
    PendingChanges::setAddressChange(oldKey, query, newKey);

    QTRY_VERIFY_WITH_TIMEOUT(frmSettings::instance() && frmSettings::instance() != before && !old, 8000);
    frmSettings* after = frmSettings::instance();
    QCOMPARE(after->windowTitle(), QStringLiteral("Settings for ") + newKey);
    QVERIFY(after->optTabs[1]->isChecked());
    QVERIFY(after->isVisible());
}

void TestUnitLinkEndToEnd::addressChangeToAnotherUnitsKeyRefused()
{
    QVERIFY(m_unit->start(QStringLiteral("127.0.0.2")));
    m_unit->setPassword(FakeUnit::Admin, QStringLiteral("pw"));
    FakeUnit other;
    QVERIFY(other.start(QStringLiteral("127.0.0.7"), m_unit->port()));
    m_unit->setFollowAddressChange(false);
    const qint16 idx = addUnit(*m_unit, QStringLiteral("pw"));
    const qint16 otherIdx = addUnit(other, QString());
    QVERIFY(isValidIDx(otherIdx));
    logIn(idx);

    const QString key = m_unit->key();
    const QString query = QStringLiteral("newdata_sp=1270000000070&cmd2_sp=s");
    meter(idx)->QueObj->AddQue("GET", key, "get.spi", query, 5000, "IP is static");
    PendingChanges::setAddressChange(key, query, other.key());
    QTRY_VERIFY_WITH_TIMEOUT(!g_IPUpdatePending, 8000);
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 8000);
    QCOMPARE(meter(idx)->HostPortIDx(), key);
    QCOMPARE(meter(otherIdx)->HostPortIDx(), other.key());
    QCOMPARE(row(idx)->checkState(0), Qt::Checked);
    bool reported = false;
    for (int i = 0; i < m_main->lstLog->topLevelItemCount(); ++i)
        reported |= m_main->lstLog->topLevelItem(i)->text(2).contains(QStringLiteral("already exists in the list"));
    QVERIFY(reported);
}

void TestUnitLinkEndToEnd::connectAndDisconnect()
{
    const qint16 idx = addUnit(QStringLiteral("127.0.0.2"), QStringLiteral("pw"));
    QVERIFY(isValidIDx(idx));
    logIn(idx);
    QTreeWidgetItem* r = row(idx);

    DisconnectLocation(r);
    QCOMPARE(r->checkState(0), Qt::Unchecked);
    QCOMPARE(r->data(0, Qt::UserRole).toString(), QStringLiteral("black"));
    QCOMPARE(meter(idx)->accLevel(), qint16(3)); // kept until the next connect
    QVERIFY(!meter(idx)->Connected());
    QVERIFY(!meter(idx)->tmrProcessEmails->Enabled());

    meter(idx)->QueObj->AddQue("lbldata.htm", m_unit->key(), "lbldata.htm", "", 5000, "");
    ConnectLocation(r);
    QCOMPARE(meter(idx)->QueObj->ListCount(), qint16(0));
    QCOMPARE(r->checkState(0), Qt::Checked);
    QCOMPARE(r->data(0, Qt::UserRole).toString(), QStringLiteral("red"));
    QCOMPARE(meter(idx)->accLevel(), qint16(0));
    QCOMPARE(meter(idx)->LblUpdateCounter(), qint16(30));
    QVERIFY(meter(idx)->Connected());
    QVERIFY(meter(idx)->tmrProcessEmails->Enabled());
    QVERIFY(m_main->tmrDownload->Enabled());

    // A row whose text is no unit key.
    auto* stranger = new QTreeWidgetItem(m_main->lstDisplay, QStringList{QStringLiteral("nobody:1")});
    ConnectLocation(stranger);
    QCOMPARE(m_main->lstLog->topLevelItem(m_main->lstLog->topLevelItemCount() - 1)->text(2),
             QStringLiteral("Site not found in the list."));
    QCOMPARE(m_main->lstLog->topLevelItem(m_main->lstLog->topLevelItemCount() - 1)->text(1), QStringLiteral("ERROR"));
    delete stranger;
}

void TestUnitLinkEndToEnd::downloadAlarmDataNeedsLogin()
{
    QVERIFY(m_unit->start(QStringLiteral("127.0.0.2")));
    const qint16 idx = addUnit(*m_unit, QStringLiteral("pw"));
    m_main->setCursor(Qt::WaitCursor);
    downloadAlarmData(idx);
    QCOMPARE(meter(idx)->QueObj->ListCount(), qint16(0));
    QCOMPARE(m_main->lstLog->topLevelItem(m_main->lstLog->topLevelItemCount() - 1)->text(2),
             QStringLiteral("Not Logged in.  Data unavailable."));
    QCOMPARE(m_main->cursor().shape(), Qt::ArrowCursor);
    // Labels and settings do not look at the login or the row.
    DisconnectLocation(row(idx));
    downloadLabels(idx);
    downloadSettings(idx);
    downloadData(idx);
    QCOMPARE(meter(idx)->QueObj->entries().size(), 2);
    downloadLabels(idx);
    QCOMPARE(meter(idx)->QueObj->entries().size(), 2);
}

QTEST_MAIN(TestUnitLinkEndToEnd)
#include "tst_unitlink_e2e.moc"
