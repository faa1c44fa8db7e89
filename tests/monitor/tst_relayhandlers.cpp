// The monitor window's relay handlers: which unit's record they read, the access rule, and what
// they queue.
#include "monitor/frmMeter.h"

#include "controls/RelayBox.h"
#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "monitor/MeterUnit.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "unitlink/INETThread.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

const QChar B(8);

QString entry(const QString& key, const QString& query)
{
    return QStringLiteral("GET") + B + key + B + QStringLiteral("get.spi") + B + query + B + QStringLiteral("5000");
}

} // namespace

class TestRelayHandlers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void eachWindowReadsItsOwnRecord();
    void accessLevelBelow2QueuesNothing_data();
    void accessLevelBelow2QueuesNothing();
    void windowOutsideRegistryQueuesNothing();

private:
    std::unique_ptr<MonitorFixture> f;
    frmMain* m_main = nullptr;
    QString errorLog() const { return f->errorLog(); }
};

void TestRelayHandlers::initTestCase()
{
    f = std::make_unique<MonitorFixture>();
    m_main = f->main.get();
}

void TestRelayHandlers::cleanupTestCase()
{
    f.reset(); // the last case's units go before the program ends
}

void TestRelayHandlers::init()
{
    QVERIFY(f->beginCase());
    // Two units on ports nobody listens on; the poll timer never ticks here.
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.1"), QStringLiteral("9"), QStringLiteral("a")));
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.1"), QStringLiteral("10"), QStringLiteral("b")));
    QCOMPARE(Meters.size(), 2);
}

void TestRelayHandlers::eachWindowReadsItsOwnRecord()
{
    // Relay 3 is on at the first unit and off at the second: the second window must latch it,
    // even though no notification tick has run yet.
    Locations[0].UnitRelays[2].State = 1;
    Locations[1].UnitRelays[2].State = 0;
    MeterUnit* second = MonitorFixture::unit(1);
    second->setAccLevel(2);
    second->QueObj->ClearQue();
    emit windowOf(second)->Relays->LeftClickLatch(2);
    QCOMPARE(second->QueObj->entries(), QStringList{entry("127.0.0.1:10", "param_sp=2&cmd_sp=c")});

    MeterUnit* first = MonitorFixture::unit(0);
    first->setAccLevel(3);
    first->QueObj->ClearQue();
    emit windowOf(first)->Relays->LeftClickLatch(2);
    QCOMPARE(first->QueObj->entries(), QStringList{entry("127.0.0.1:9", "param_sp=2&cmd_sp=o")});
    QVERIFY(errorLog().isEmpty());
}

void TestRelayHandlers::accessLevelBelow2QueuesNothing_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("-1") << -1;
}

void TestRelayHandlers::accessLevelBelow2QueuesNothing()
{
    QFETCH(int, level);
    MeterUnit* m = MonitorFixture::unit(1);
    m->setAccLevel(qint16(level));
    m->QueObj->ClearQue();
    m_main->lstLog->clear();
    RelayBox* relays = windowOf(m)->Relays;
    emit relays->LeftClickLatch(0);
    emit relays->LeftClickMom(1);
    emit relays->SetLockState(2, true);
    QVERIFY(m->QueObj->entries().isEmpty());
    QCOMPARE(m_main->lstLog->topLevelItemCount(), 0);
}

void TestRelayHandlers::windowOutsideRegistryQueuesNothing()
{
    frmMeter stray;
    UnitState* unit = stray.unit();
    unit->setHostPortIDx(QStringLiteral("10.9.9.9:80"));
    unit->setAccLevel(2);
    emit stray.Relays->LeftClickLatch(1);
    QVERIFY(unit->QueObj->entries().isEmpty());
    QVERIFY(errorLog().contains(QStringLiteral("in procedure Relays_LeftClickLatch of Form frmMeter on line")));
    unit->makeInert();
}

QTEST_MAIN(TestRelayHandlers)
#include "tst_relayhandlers.moc"
