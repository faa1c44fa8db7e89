// The poll loop with no window and no GUI application: a unit added to the registry is connected
// (its row in the unit list ticked), the unit list's poll timer polls it through the real request
// server, its levels arrive in its row, and once the unit falls silent its time-outs are counted
// in its status until it is disconnected, or kept online when "ForceConnect" is set.
#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/UnitState.h"
#include "core/modMain.h"
#include "platform/VbTimer.h"
#include "requestserver/client/clsMain.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/ModelServices.h"
#include "tests/support/ProgramFolders.h"
#include "unitlink/INETThread.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kStatus = QStringLiteral("status");

int countPage(const FakeUnit& unit, const QString& page)
{
    int n = 0;
    for (const FakeUnitRequest& r : unit.requests())
        n += r.page == page;
    return n;
}

} // namespace

class TestPollLoopNoWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        installModelServices();
        QVERIFY(m_folders.home.isValid() && m_folders.config.isValid());
    }
    void init() { beginModelCase(); }
    void cleanup() { endModelCase(); }
    void cleanupTestCase() { clsMain::shutdownServer(); }

    void pollsUntilSilentUnitTimesOut_data();
    void pollsUntilSilentUnitTimesOut();

private:
    ProgramFolders m_folders;
};

void TestPollLoopNoWindows::pollsUntilSilentUnitTimesOut_data()
{
    QTest::addColumn<bool>("forceConnect");
    QTest::addColumn<QString>("lastStatus");
    QTest::addColumn<bool>("connectedAfter");
    QTest::addColumn<QString>("lampAfter");
    QTest::newRow("disconnected") << false << "No Response, disconnected." << false << "black";
    QTest::newRow("ForceConnect keeps it") << true << "No Response, staying online." << true << "green";
}

void TestPollLoopNoWindows::pollsUntilSilentUnitTimesOut()
{
    QFETCH(bool, forceConnect);
    QFETCH(QString, lastStatus);
    QFETCH(bool, connectedAfter);
    QFETCH(QString, lampAfter);
    QVERIFY(!qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
    g_ForceConnect = forceConnect;

    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.1")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("secret"));
    unit.state().labels[0] = QStringLiteral("Studio A");
    unit.state().level = {180, 95};

    // Added means connected: the row is ticked and lit red until the login is read.
    UnitListModel& list = unitListModel();
    QVERIFY(CreateLocation(unit.address(), QString::number(unit.port()), QStringLiteral("secret")));
    const QString key = unit.key();
    const qint16 idx = Host2Index(key);
    QVERIFY(isValidIDx(idx));
    QCOMPARE(list.count(), 1);
    QVERIFY(list.connected(key));
    QVERIFY(Meters[idx]->Connected());
    QCOMPARE(list.icon(key), QStringLiteral("red"));
    QVERIFY(list.tmrDownload->Enabled());

    // The poll timer runs once it has an interval: login, the refresh, then the levels.
    list.tmrDownload->setInterval(100);
    QTRY_COMPARE_WITH_TIMEOUT(list.cell(key, QStringLiteral("ch1")), QStringLiteral("180"), 30000);
    QCOMPARE(list.cell(key, QStringLiteral("ch2")), QStringLiteral("95"));
    QCOMPARE(Locations[idx].Channels[0].Level, quint8(180));
    QCOMPARE(list.cell(key, kStatus), QStringLiteral("Logged in as Admin"));
    QCOMPARE(list.icon(key), QStringLiteral("green"));
    QTRY_COMPARE_WITH_TIMEOUT(list.cell(key, QStringLiteral("name")), QStringLiteral("Studio A"), 30000);
    QVERIFY(countPage(unit, QStringLiteral("logindata.htm")) >= 1);
    QCOMPARE(unit.maxInFlight(), 1);

    // Silent: every request is dropped unanswered. The status counts the time-outs from the third
    // empty answer on; the third time-out decides, and the polls stop right there, so that what
    // follows sees the unit as the decision left it.
    QStringList statuses;
    QObject watcher;
    connect(&list, &UnitListModel::cellChanged, &watcher, [&](int position, int column) {
        if (UnitListModel::columnKeys().at(column) != kStatus || list.keyAt(position) != key)
            return;
        statuses << list.cellAt(position, column);
        if (statuses.last() == lastStatus)
            list.tmrDownload->setEnabled(false);
    });
    unit.addFailure(FakeUnit::Failure::Close);
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(lastStatus), 30000);
    QCOMPARE(statuses, (QStringList{QStringLiteral("Timed Out x1"), QStringLiteral("Timed Out x2"),
                                    QStringLiteral("Timed Out x3"), lastStatus}));
    QCOMPARE(Meters[idx]->QueObj->ListCount(), qint16(0));
    QCOMPARE(Meters[idx]->timeoutCnt(), quint8(0));
    QCOMPARE(list.connected(key), connectedAfter);
    QCOMPARE(Meters[idx]->Connected(), connectedAfter);
    QCOMPARE(list.icon(key), lampAfter);
    QCOMPARE(Meters[idx]->tmrProcessEmails->Enabled(), connectedAfter);

    // A disconnected unit's turns pass without a request and without counting; one kept online is
    // polled on.
    const qsizetype asked = unit.requests().size();
    const qint16 counted = Meters[idx]->LblUpdateCounter();
    list.tmrDownload->setEnabled(true);
    QSignalSpy turns(list.tmrDownload, &VbTimer::Timer);
    QTRY_VERIFY_WITH_TIMEOUT(turns.size() >= 3, 30000);
    if (connectedAfter)
        QTRY_VERIFY_WITH_TIMEOUT(unit.requests().size() > asked, 30000);
    list.tmrDownload->setEnabled(false);
    if (!connectedAfter) {
        QCoreApplication::processEvents();
        QCOMPARE(unit.requests().size(), asked);
        QCOMPARE(Meters[idx]->QueObj->ListCount(), qint16(0));
        QCOMPARE(Meters[idx]->LblUpdateCounter(), counted);
    }
}

QTEST_GUILESS_MAIN(TestPollLoopNoWindows)
#include "tst_pollloop_nowindows.moc"
