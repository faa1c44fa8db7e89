// The poll loop's turns one by one, with no window and nothing sent: units are set up in the model
// (ticked or not, logged in or not, with or without a stored password, refresh due or not), the
// poll timer's handler is called tick by tick, and after each tick the test reads which unit's
// request queue received which entries. The queues never send: their dispatchers are held after
// every tick and the test never returns to the event loop, so no request reaches the request
// server.
#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/UnitState.h"
#include "core/modMain.h"
#include "platform/VbTimer.h"
#include "requestserver/client/clsMain.h"
#include "tests/support/ModelServices.h"
#include "tests/support/ProgramFolders.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"
#include "unitlink/PollLoop.h"
#include "unitlink/QueueEntry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

namespace {

// One unit as a row of the table sets it up.
struct UnitSetup {
    char name = 'a';
    bool ticked = true;  // connected: its row in the unit list is ticked
    qint16 level = 0;    // access level; 0 is not logged in
    QString password;    // the stored password
    qint16 counter = 30; // variable-data turns since the last refresh
};

UnitSetup loggedIn(char name, qint16 counter, qint16 level = 3)
{
    return {name, true, level, QStringLiteral("pw"), counter};
}

UnitSetup notLoggedIn(char name, const QString& password)
{
    return {name, true, 0, password, 30};
}

UnitSetup unticked(UnitSetup unit)
{
    unit.ticked = false;
    return unit;
}

// A queued entry as the unit would be asked: the page, or the command's file and query.
QString describe(const QString& entry)
{
    const QueueEntry::Fields fields = QueueEntry::split(entry);
    if (fields.kind == QLatin1String("GET"))
        return fields.file + QLatin1Char('?') + fields.query;
    return fields.kind;
}

const QString kLogin = QStringLiteral("get.spi?pwstat_sp=p logindata.htm");
const QString kRefresh = QStringLiteral("lbldata.htm setdata.htm alarmdata.htm");
const QString kData = QStringLiteral("vardata.htm");
const QString kAsks = QStringLiteral("asks for a password");
const QString kNothing = QStringLiteral("-");

QString turn(char unit, const QString& what)
{
    return QLatin1Char(unit) + QStringLiteral(": ") + what;
}

} // namespace

Q_DECLARE_METATYPE(UnitSetup)

class TestPollTurns : public QObject {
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

    void eachTickServesOneSlot_data();
    void eachTickServesOneSlot();

private:
    ProgramFolders m_folders;
};

void TestPollTurns::eachTickServesOneSlot_data()
{
    QTest::addColumn<QList<UnitSetup>>("units");
    // Every queue emptied after each tick, as if each request had been answered before the unit's
    // next turn; otherwise the entries stay queued.
    QTest::addColumn<bool>("answered");
    // Per tick: "unit: entries its queue received", "-" when the tick queued nothing.
    QTest::addColumn<QStringList>("turns");
    // Each unit's variable-data count after the last tick.
    QTest::addColumn<QList<int>>("counters");

    QTest::newRow("no units: the placeholder's turns pass")
        << QList<UnitSetup>{} << true << QStringList{kNothing, kNothing, kNothing} << QList<int>{};
    QTest::newRow("logged in, refresh due: refresh, then variable data")
        << QList<UnitSetup>{loggedIn('a', 30)} << true
        << QStringList{turn('a', kRefresh), turn('a', kData), turn('a', kData)} << QList<int>{2};
    QTest::newRow("a reader's refresh follows its 30th variable-data turn")
        << QList<UnitSetup>{loggedIn('a', 28, 1)} << true
        << QStringList{turn('a', kData), turn('a', kData), turn('a', kRefresh), turn('a', kData)} << QList<int>{1};
    QTest::newRow("two connected units take turns")
        << QList<UnitSetup>{loggedIn('a', 0), loggedIn('b', 0, 2)} << true
        << QStringList{turn('a', kData), turn('b', kData), turn('a', kData), turn('b', kData), turn('a', kData)}
        << QList<int>{3, 2};
    QTest::newRow("an unticked unit's turn passes without a request")
        << QList<UnitSetup>{loggedIn('a', 0), unticked(loggedIn('b', 5)), loggedIn('c', 0)} << true
        << QStringList{turn('a', kData), kNothing, turn('c', kData), turn('a', kData), kNothing, turn('c', kData)}
        << QList<int>{2, 5, 2};
    QTest::newRow("not logged in, password stored: a login on each turn")
        << QList<UnitSetup>{notLoggedIn('a', QStringLiteral("abc")), loggedIn('b', 0)} << true
        << QStringList{turn('a', kLogin), turn('b', kData), turn('a', kLogin), turn('b', kData)} << QList<int>{30, 2};
    QTest::newRow("not logged in, no password: asked for one on each turn")
        << QList<UnitSetup>{notLoggedIn('a', QString()), loggedIn('b', 0)} << true
        << QStringList{turn('a', kAsks), turn('b', kData), turn('a', kAsks), turn('b', kData)} << QList<int>{30, 2};
    QTest::newRow("entries still waiting are not queued again; the count goes on")
        << QList<UnitSetup>{loggedIn('a', 29), notLoggedIn('b', QStringLiteral("abc"))} << false
        << QStringList{turn('a', kData), turn('b', kLogin), turn('a', kRefresh), kNothing, kNothing, kNothing}
        << QList<int>{1, 30};
    QTest::newRow("a round of every kind of turn")
        << QList<UnitSetup>{loggedIn('a', 30), unticked(notLoggedIn('b', QString())),
                            notLoggedIn('c', QStringLiteral("abc")), notLoggedIn('d', QString()), loggedIn('e', 10, 1)}
        << true << QStringList{turn('a', kRefresh), kNothing, turn('c', kLogin), turn('d', kAsks), turn('e', kData),
                               turn('a', kData),    kNothing, turn('c', kLogin), turn('d', kAsks), turn('e', kData)}
        << QList<int>{1, 30, 30, 30, 12};
}

void TestPollTurns::eachTickServesOneSlot()
{
    QFETCH(QList<UnitSetup>, units);
    QFETCH(bool, answered);
    QFETCH(QStringList, turns);
    QFETCH(QList<int>, counters);
    QVERIFY(!qobject_cast<QGuiApplication*>(QCoreApplication::instance()));

    // Nobody listens at these keys, and nothing is sent to them.
    const UnitListModel& list = unitListModel();
    QStringList keys;
    QList<UnitState*> meters;
    for (const UnitSetup& unit : units) {
        const QString port = QString::number(8001 + keys.size());
        QVERIFY(CreateLocation(QStringLiteral("127.0.0.1"), port, unit.password));
        const QString key = makeUnitKey(QStringLiteral("127.0.0.1"), port);
        const qint16 idx = Host2Index(key);
        QVERIFY(isValidIDx(idx));
        if (!unit.ticked)
            DisconnectLocation(key);
        UnitState* meter = Meters[idx];
        meter->setAccLevel(unit.level);
        meter->setLblUpdateCounter(unit.counter);
        QCOMPARE(list.connected(key), unit.ticked);
        QCOMPARE(meter->QueObj->ListCount(), qint16(0));
        keys << key;
        meters << meter;
    }
    // The poll timer itself never ticks here: its interval is still 0.
    QCOMPARE(list.tmrDownload->Interval(), 0);
    QCOMPARE(pollLoop().PollIndex(), qint16(0));

    QStringList asked;
    QObject watcher;
    connect(&pollLoop(), &PollLoop::passwordWanted, &watcher, [&](const QString& unit) { asked << unit; });

    QStringList seen;
    for (qsizetype tick = 0; tick < turns.size(); ++tick) {
        QList<QStringList> before;
        for (UnitState* meter : meters)
            before << meter->QueObj->entries();
        asked.clear();

        pollLoop().tmrDownload_Timer();

        QStringList received;
        for (qsizetype i = 0; i < meters.size(); ++i) {
            INETThread* queue = meters[i]->QueObj;
            // Hold the dispatcher: nothing leaves the queue.
            queue->tmrQueProc->setEnabled(false);
            const QStringList after = queue->entries();
            QCOMPARE(after.mid(0, before[i].size()), before[i]); // a turn only appends
            QStringList what;
            for (const QString& entry : after.mid(before[i].size())) {
                QCOMPARE(QueueEntry::split(entry).key, keys[i]); // each entry is for its own unit
                what << describe(entry);
            }
            if (asked.contains(keys[i]))
                what << kAsks;
            if (!what.isEmpty())
                received << turn(units[i].name, what.join(QLatin1Char(' ')));
            if (answered)
                queue->ClearQue();
        }
        QVERIFY(asked.size() <= 1); // one slot a tick: at most one unit asked, once
        seen << (received.isEmpty() ? kNothing : received.join(QStringLiteral("; ")));
    }
    QCOMPARE(seen, turns);

    QList<int> counted;
    for (UnitState* meter : meters)
        counted << meter->LblUpdateCounter();
    QCOMPARE(counted, counters);
    // Ticked and unticked as set up: the turns themselves connect and disconnect nothing.
    for (qsizetype i = 0; i < units.size(); ++i)
        QCOMPARE(list.connected(keys[i]), units[i].ticked);
    // Nothing was handed to the request server.
    for (UnitState* meter : meters)
        QVERIFY(!meter->QueObj->LocationThread->isBusy());
}

QTEST_GUILESS_MAIN(TestPollTurns)
#include "tst_pollturns.moc"
