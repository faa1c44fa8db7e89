// The start timer's rules: when it ticks, when it does not, and what Enabled reads.
#include "requestserver/server/clsTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using corvane::server::clsTimer;

class TestClsTimer : public QObject {
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void stoppedInOwnHandlerTicksOnce();
    void newIntervalChangesThePeriod();
};

// Each row is a list of steps: "E1"/"E0" set Enabled, "I<n>" sets Interval, "T" expects ticks at
// the current interval's period, "N" expects no tick for a while. Last column: Enabled at the end.
void TestClsTimer::rules_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("enabled twice: one series") << QStringList{"I20", "E1", "E1", "T"} << true;
    QTest::newRow("interval 0 never ticks") << QStringList{"E1", "N"} << true;
    QTest::newRow("positive interval after enabling with 0 starts nothing") << QStringList{"E1", "I10", "N"} << true;
    QTest::newRow("interval 0 stops, Enabled still true") << QStringList{"I10", "E1", "T", "I0", "N"} << true;
    QTest::newRow("stopped by interval, new interval starts nothing")
        << QStringList{"I10", "E1", "I0", "I10", "N"} << true;
    QTest::newRow("enabling again after interval 0 and a new interval starts it")
        << QStringList{"I10", "E1", "I0", "I20", "E1", "T"} << true;
    QTest::newRow("false then true restarts") << QStringList{"I10", "E1", "I0", "I20", "E0", "E1", "T"} << true;
    QTest::newRow("disabling a stopped timer changes only the flag") << QStringList{"I10", "E0", "N"} << false;
    QTest::newRow("setting an interval never starts a timer") << QStringList{"I10", "N"} << false;
    QTest::newRow("negative interval reads 0 and never ticks") << QStringList{"I-5", "E1", "N"} << true;
    QTest::newRow("disabled in the middle stops") << QStringList{"I10", "E1", "T", "E0", "N"} << false;
}

void TestClsTimer::rules()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, enabled);

    clsTimer timer;
    QSignalSpy spy(&timer, &clsTimer::Timer);
    for (const QString& step : steps) {
        const int value = step.mid(1).toInt();
        switch (step.at(0).toLatin1()) {
        case 'E':
            timer.setEnabled(value != 0);
            break;
        case 'I':
            timer.setInterval(value);
            QCOMPARE(timer.Interval(), std::max(value, 0));
            break;
        case 'T': {
            // Three ticks, no faster than the period allows (a second series would double the rate).
            spy.clear();
            QElapsedTimer clock;
            clock.start();
            QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, 3000);
            QVERIFY2(clock.elapsed() >= 3 * timer.Interval() - 5, qPrintable(QString::number(clock.elapsed())));
            break;
        }
        case 'N': {
            // A tick would come before a timer due later on the same thread.
            spy.clear();
            QTimer sentinel;
            sentinel.setSingleShot(true);
            sentinel.setTimerType(Qt::PreciseTimer);
            QSignalSpy due(&sentinel, &QTimer::timeout);
            sentinel.start(60);
            QTRY_COMPARE(due.count(), 1);
            QCOMPARE(spy.count(), 0);
            break;
        }
        }
    }
    QCOMPARE(timer.Enabled(), enabled);
}

void TestClsTimer::stoppedInOwnHandlerTicksOnce()
{
    clsTimer timer;
    int count = 0;
    connect(&timer, &clsTimer::Timer, this, [&] {
        ++count;
        timer.setEnabled(false);
    });
    timer.setInterval(1);
    timer.setEnabled(true);
    QTimer sentinel;
    sentinel.setSingleShot(true);
    sentinel.setTimerType(Qt::PreciseTimer);
    QSignalSpy due(&sentinel, &QTimer::timeout);
    sentinel.start(50);
    QTRY_COMPARE(due.count(), 1);
    QCOMPARE(count, 1);
    QVERIFY(!timer.Enabled());
}

void TestClsTimer::newIntervalChangesThePeriod()
{
    // Timers on one thread fire in the order of their deadlines, however late the thread is: the
    // order of the ticks and a sentinel timer shows the period without reading a clock.
    clsTimer timer;
    QStringList events;
    connect(&timer, &clsTimer::Timer, this, [&] { events << QStringLiteral("tick"); });
    auto sentinelAfter = [&](int ms) {
        QTimer::singleShot(ms, Qt::PreciseTimer, this, [&] { events << QStringLiteral("sentinel"); });
    };
    timer.setInterval(100);
    timer.setEnabled(true);
    QTimer::singleShot(30, Qt::PreciseTimer, this, [&] {
        timer.setInterval(10); // restarts with the new period: the old one would tick 70 ms later
        events << QStringLiteral("new interval");
        sentinelAfter(50);
    });
    QTRY_VERIFY(events.contains(QStringLiteral("sentinel")));
    QCOMPARE(events.mid(0, 2), (QStringList{"new interval", "tick"}));
    QCOMPARE(timer.Interval(), 10);
    QVERIFY(timer.Enabled());

    // The new period is kept, not doubled: three more ticks span at least two periods.
    QElapsedTimer clock;
    const int before = int(events.count(QStringLiteral("tick")));
    clock.start();
    QTRY_VERIFY(events.count(QStringLiteral("tick")) >= before + 3);
    QVERIFY2(clock.elapsed() >= 2 * 10, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestClsTimer)
#include "tst_clstimer.moc"
