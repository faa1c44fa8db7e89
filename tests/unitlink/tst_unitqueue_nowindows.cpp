// A unit's request queue with no window and no GUI application at all: units made by the registry
// send their queued requests through the real request server to a fake unit, one at a time and in
// order, and a request queued twice goes out once.
#include "core/UnitRegistry.h"
#include "core/UnitState.h"
#include "core/modMain.h"
#include "requestserver/client/clsMain.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/ModelServices.h"
#include "tests/support/ProgramFolders.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

class TestUnitQueueNoWindows : public QObject {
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

    void queuedRequestsReachTheUnitInOrder();
    void twoUnitsEachAskTheirOwn();

private:
    ProgramFolders m_folders;
};

void TestUnitQueueNoWindows::queuedRequestsReachTheUnitInOrder()
{
    QVERIFY(!qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.1")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("secret"));
    QVERIFY(CreateLocation(unit.address(), QString::number(unit.port()), QStringLiteral("secret")));
    const qint16 idx = Host2Index(unit.key());
    QVERIFY(isValidIDx(idx));

    doLogin(idx);
    doLogin(idx); // already queued: not again
    INETThread* queue = Meters[idx]->QueObj;
    QCOMPARE(queue->ListCount(), qint16(2));

    QTRY_COMPARE_WITH_TIMEOUT(unit.requests().size(), 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(queue->ListCount(), qint16(0), 15000);
    const QList<FakeUnitRequest> got = unit.requests();
    QCOMPARE(got[0].page, QStringLiteral("get.spi"));
    QCOMPARE(got[0].param(QStringLiteral("pw_sp")), QStringLiteral("secret"));
    QCOMPARE(got[0].queryWithoutPassword(), QStringLiteral("pwstat_sp=p"));
    QCOMPARE(got[1].page, QStringLiteral("logindata.htm"));
    // One at a time: the second went out after the first had its answer.
    QVERIFY(got[0].finished.isValid());
    QVERIFY(got[1].arrived >= got[0].finished);
    QCOMPARE(unit.maxInFlight(), 1);
}

void TestUnitQueueNoWindows::twoUnitsEachAskTheirOwn()
{
    FakeUnit a;
    FakeUnit b;
    QVERIFY(a.start(QStringLiteral("127.0.0.1")));
    QVERIFY(b.start(QStringLiteral("127.0.0.2")));
    QVERIFY(CreateLocation(a.address(), QString::number(a.port()), QStringLiteral("pa")));
    QVERIFY(CreateLocation(b.address(), QString::number(b.port()), QStringLiteral("pb")));
    const qint16 ia = Host2Index(a.key());
    const qint16 ib = Host2Index(b.key());
    QVERIFY(ia != ib);

    downloadSettings(ia);
    downloadLabels(ib);
    QTRY_COMPARE_WITH_TIMEOUT(a.requests().size(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(b.requests().size(), 1, 15000);
    QCOMPARE(a.requests()[0].page, QStringLiteral("setdata.htm"));
    QCOMPARE(b.requests()[0].page, QStringLiteral("lbldata.htm"));
}

QTEST_GUILESS_MAIN(TestUnitQueueNoWindows)
#include "tst_unitqueue_nowindows.moc"
