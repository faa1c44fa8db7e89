// The monitor window's relay handlers: which unit's record they read, the access rule, and what
// they queue.
#include "monitor/frmMeter.h"

#include "controls/RelayBox.h"
#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "platform/ProgramFolder.h"
#include "unitlink/INETThread.h"
#include "tests/support/ProgramServices.h"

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
    QTemporaryDir m_home;
    frmMain* m_main = nullptr;
    QString errorLog() const
    {
        QFile f(programFolder() + QStringLiteral("/ErrorLog.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
};

void TestRelayHandlers::initTestCase()
{
    installTestServices();
    qputenv("TESSARO_HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
    initProgramPaths();
    m_main = new frmMain;
    installMainWindow(m_main);
}

void TestRelayHandlers::cleanupTestCase()
{
    resetProgramState();   // the last case's units go before the program ends
}

void TestRelayHandlers::init()
{
    resetProgramState();
    m_main->lstDisplay->clear();
    createPlaceholder();
    QFile::remove(programFolder() + QStringLiteral("/ErrorLog.txt"));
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
    frmMeter* second = windowOf(Meters[1]);
    second->setAccLevel(2);
    second->QueObj->ClearQue();
    emit second->Relays->LeftClickLatch(2);
    QCOMPARE(second->QueObj->entries(), QStringList{entry("127.0.0.1:10", "param_sp=2&cmd_sp=c")});

    frmMeter* first = windowOf(Meters[0]);
    first->setAccLevel(3);
    first->QueObj->ClearQue();
    emit first->Relays->LeftClickLatch(2);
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
    frmMeter* m = windowOf(Meters[1]);
    m->setAccLevel(qint16(level));
    m->QueObj->ClearQue();
    m_main->lstLog->clear();
    emit m->Relays->LeftClickLatch(0);
    emit m->Relays->LeftClickMom(1);
    emit m->Relays->SetLockState(2, true);
    QVERIFY(m->QueObj->entries().isEmpty());
    QCOMPARE(m_main->lstLog->topLevelItemCount(), 0);
}

void TestRelayHandlers::windowOutsideRegistryQueuesNothing()
{
    frmMeter stray;
    stray.setHostPortIDx(QStringLiteral("10.9.9.9:80"));
    stray.setAccLevel(2);
    emit stray.Relays->LeftClickLatch(1);
    QVERIFY(stray.QueObj->entries().isEmpty());
    QVERIFY(errorLog().contains(QStringLiteral("in procedure Relays_LeftClickLatch of Form frmMeter on line")));
    stray.makeInert();
}

QTEST_MAIN(TestRelayHandlers)
#include "tst_relayhandlers.moc"
