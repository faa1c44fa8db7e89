// The message-pumping wait and the window timer.
#include "platform/TestSwitches.h"
#include "platform/VbTimer.h"
#include "platform/Wait.h"
#include "tests/support/TestSeams.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>

class TestWaitTimer : public QObject {
    Q_OBJECT

private:
    static void ownOrShared()
    {
        QTest::addColumn<bool>("shared");
        QTest::newRow("own Qt timer") << false;
        QTest::newRow("shared schedule") << true;
    }

    // What happened, in the order it happened. Timers on one thread fire in the order of their
    // deadlines however late they all are, so the order shows the timing without reading a clock.
    QStringList events;

    // Notes `name` when a precise timer started now runs out after `ms`.
    void noteAfter(int ms, const QString& name)
    {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, name, timer] {
            events << name;
            timer->deleteLater();
        });
        timer->start(ms);
    }

private slots:
    void initTestCase() { installTestSeams(); }
    void init() { events.clear(); }

    // Timers keep firing inside the wait, and the wait keeps its own time: it ends after its
    // deadline and before a timer due later. (Seconds later: a busy machine may hold the thread
    // back past the deadline, and a timer that is due by the time it runs again may run before
    // the wait returns.)
    void waitRunsTimersAndKeepsItsTime()
    {
        QElapsedTimer clock;
        clock.start();
        noteAfter(100, QStringLiteral("timer"));
        noteAfter(4000, QStringLiteral("after the deadline"));
        Wait(1000);
        events << QStringLiteral("returned");
        QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(events, (QStringList{"timer", "returned"}));
        QTRY_COMPARE_WITH_TIMEOUT(events, (QStringList{"timer", "returned", "after the deadline"}), 10000);
    }

    void zeroWaitDeliversPendingEvents()
    {
        QMetaObject::invokeMethod(
            this, [&] { events << QStringLiteral("posted"); }, Qt::QueuedConnection);
        noteAfter(1, QStringLiteral("timer"));
        Wait(0);
        events << QStringLiteral("returned");
        // A zero wait delivers what is pending and waits for nothing that is still to come.
        QVERIFY(events.indexOf(QStringLiteral("posted")) >= 0);
        QVERIFY(events.indexOf(QStringLiteral("posted")) < events.indexOf(QStringLiteral("returned")));
        QTRY_VERIFY(events.contains(QStringLiteral("timer")));
    }

    void fractionalAndNegativeWaits()
    {
        noteAfter(1000, QStringLiteral("timer"));
        Wait(0.5);
        events << QStringLiteral("half a millisecond");
        Wait(-10);
        events << QStringLiteral("negative");
        QCOMPARE(events, (QStringList{"half a millisecond", "negative"}));
        QTRY_COMPARE(events.size(), 3);
    }

    // A wait started inside another wait neither ends the outer one early nor stretches it.
    void nestedWaitsKeepTheirOwnDeadlines()
    {
        QElapsedTimer clock;
        qint64 innerDone = -1;
        clock.start();
        QTimer::singleShot(100, Qt::PreciseTimer, this, [&] {
            Wait(300);
            innerDone = clock.elapsed();
            events << QStringLiteral("inner returned");
        });
        // Seconds after the outer deadline, as above.
        noteAfter(3600, QStringLiteral("after the outer deadline"));
        Wait(600);
        const qint64 outerDone = clock.elapsed();
        events << QStringLiteral("outer returned");
        QVERIFY2(innerDone >= 400, qPrintable(QString::number(innerDone)));
        QVERIFY2(outerDone >= 600, qPrintable(QString::number(outerDone)));
        QCOMPARE(events, (QStringList{"inner returned", "outer returned"}));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, 10000);

        // An inner wait that outlasts the outer one: the outer returns when the inner has returned.
        events.clear();
        clock.restart();
        QTimer::singleShot(50, Qt::PreciseTimer, this, [&] {
            Wait(400);
            events << QStringLiteral("inner returned");
        });
        Wait(100);
        events << QStringLiteral("outer returned");
        QVERIFY(clock.elapsed() >= 400);
        QCOMPARE(events, (QStringList{"inner returned", "outer returned"}));
    }

    void timerIntervalZeroNeverFires_data() { ownOrShared(); }
    void timerIntervalZeroNeverFires()
    {
        QFETCH(bool, shared);
        VbTimer timer;
        timer.setShared(shared);
        connect(&timer, &VbTimer::Timer, this, [this] { events << QStringLiteral("tick"); });
        timer.setEnabled(true);
        // A tick would come before a timer due later on the same thread.
        noteAfter(100, QStringLiteral("sentinel"));
        QTRY_VERIFY(events.contains(QStringLiteral("sentinel")));
        QCOMPARE(events, QStringList{"sentinel"});
        QVERIFY(timer.Enabled());
    }

    void timerTicksAndStops_data() { ownOrShared(); }
    void timerTicksAndStops()
    {
        QFETCH(bool, shared);
        VbTimer timer;
        timer.setShared(shared);
        QSignalSpy spy(&timer, &VbTimer::Timer);
        timer.setInterval(20);
        noteAfter(80, QStringLiteral("sentinel"));
        QTRY_VERIFY(events.contains(QStringLiteral("sentinel")));
        QCOMPARE(spy.count(), 0); // an interval alone starts nothing
        timer.setEnabled(true);
        QTRY_VERIFY(spy.count() >= 3);
        timer.setEnabled(false);
        const int ticks = spy.count();
        noteAfter(80, QStringLiteral("stopped"));
        QTRY_VERIFY(events.contains(QStringLiteral("stopped")));
        QCOMPARE(spy.count(), ticks);
    }

    // Enabling a running timer keeps its count; a new interval starts a new count.
    void enablingAgainDoesNotRestart_data() { ownOrShared(); }
    void enablingAgainDoesNotRestart()
    {
        QFETCH(bool, shared);
        VbTimer timer;
        timer.setShared(shared);
        int ticks = 0;
        bool counting = true;
        connect(&timer, &VbTimer::Timer, this, [&] {
            if (counting && ++ticks == 1)
                events << QStringLiteral("tick");
        });
        timer.setInterval(400);
        timer.setEnabled(true);
        QTimer::singleShot(200, Qt::PreciseTimer, this, [&] { timer.setEnabled(true); });
        // A restart at 200 ms would tick at 600 ms.
        noteAfter(550, QStringLiteral("sentinel"));
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events, (QStringList{"tick", "sentinel"}));

        // A new interval: the next tick comes a whole new interval after the change.
        // Ticks of the old count until the change are not looked at.
        counting = false;
        events.clear();
        QTimer::singleShot(100, Qt::PreciseTimer, this, [&] {
            timer.setInterval(300);
            ticks = 0;
            counting = true;
            events << QStringLiteral("new interval");
            noteAfter(200, QStringLiteral("sentinel"));
        });
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, 3000);
        QCOMPARE(events, (QStringList{"new interval", "sentinel", "tick"}));
    }

    void timerStoppedInItsHandlerTicksOnce_data() { ownOrShared(); }
    void timerStoppedInItsHandlerTicksOnce()
    {
        QFETCH(bool, shared);
        VbTimer timer;
        timer.setShared(shared);
        int ticks = 0;
        connect(&timer, &VbTimer::Timer, this, [&] {
            ++ticks;
            timer.setEnabled(false);
        });
        timer.setInterval(10);
        timer.setEnabled(true);
        noteAfter(100, QStringLiteral("sentinel"));
        QTRY_VERIFY(events.contains(QStringLiteral("sentinel")));
        QCOMPARE(ticks, 1);
    }

    // Timers on the shared schedule each keep their own phase, and one deleted or stopped by
    // another's handler never ticks again.
    void sharedTimersKeepTheirOwnPhase()
    {
        QElapsedTimer clock;
        clock.start();
        auto first = std::make_unique<VbTimer>();
        VbTimer second;
        VbTimer third;
        QList<qint64> firstTicks, secondTicks;
        int thirdTicks = 0;
        int thirdAtStop = -1;
        for (VbTimer* t : {first.get(), &second, &third}) {
            t->setShared(true);
            t->setInterval(300);
        }
        connect(first.get(), &VbTimer::Timer, this, [&] { firstTicks << clock.elapsed(); });
        connect(&second, &VbTimer::Timer, this, [&] {
            secondTicks << clock.elapsed();
            if (secondTicks.size() == 2) {
                first.reset();
                third.setEnabled(false);
                thirdAtStop = thirdTicks;
            }
        });
        connect(&third, &VbTimer::Timer, this, [&] { ++thirdTicks; });
        first->setEnabled(true);
        QTest::qWait(150);
        const qint64 secondStart = clock.elapsed();
        second.setEnabled(true);
        third.setEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(secondTicks.size(), 4, 5000);
        QVERIFY(!first);
        QVERIFY2(firstTicks.size() >= 2, qPrintable(QString::number(firstTicks.size())));
        QVERIFY2(firstTicks[0] >= 300, qPrintable(QString::number(firstTicks[0])));
        QVERIFY2(secondTicks[0] - secondStart >= 300, qPrintable(QString::number(secondTicks[0] - secondStart)));
        // Each tick is due one interval after the previous one of the same timer was due, and none
        // comes before it is due. (One that comes late does not move the next one: on a busy
        // machine two ticks may be handled closer together than an interval.)
        for (int i = 1; i < secondTicks.size(); ++i)
            QVERIFY2(
                secondTicks[i] - secondStart >= (i + 1) * 300 - 10,
                qPrintable(
                    QStringLiteral("tick %1 came %2 ms after the start").arg(i).arg(secondTicks[i] - secondStart)));
        QCOMPARE(thirdTicks, thirdAtStop);
    }

    // The shared schedule read through a clock the test moves by hand, to the nanosecond: a tick is
    // never due before whole intervals after its timer's start or its last tick, however the start
    // falls within a millisecond and however late a tick is handled. Each moment is seen by the
    // schedule itself (it has read the clock since), so no luck of timing decides what ticks.
    void sharedTicksNeverComeEarly_data()
    {
        constexpr qint64 ms = 1000 * 1000;
        QTest::addColumn<int>("interval");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QList<qint64>>("moments");
        QTest::addColumn<QList<int>>("ticks"); // by each moment
        QTest::newRow("started 0.9 ms into a millisecond")
            << 10 << qint64(900 * 1000)
            << QList<qint64>{10 * ms + 500 * 1000, 11 * ms - 100 * 1000 - 1, 11 * ms - 100 * 1000}
            << QList<int>{0, 0, 1};
        QTest::newRow("one interval of one millisecond")
            << 1 << qint64(500 * 1000) << QList<qint64>{ms + 400 * 1000, ms + 499 * 1000, ms + 500 * 1000}
            << QList<int>{0, 0, 1};
        QTest::newRow("a tick handled late keeps the next one's time")
            << 10 << qint64(900 * 1000)
            << QList<qint64>{11 * ms + 400 * 1000, 20 * ms + 899 * 1000, 20 * ms + 900 * 1000} << QList<int>{1, 1, 2};
        // More than an interval late: the next tick one interval after this one.
        QTest::newRow("a tick handled an interval late")
            << 10 << qint64(900 * 1000)
            << QList<qint64>{32 * ms + 300 * 1000, 42 * ms + 299 * 1000, 42 * ms + 300 * 1000} << QList<int>{1, 1, 2};
    }
    void sharedTicksNeverComeEarly()
    {
        QFETCH(int, interval);
        QFETCH(qint64, start);
        QFETCH(QList<qint64>, moments);
        QFETCH(QList<int>, ticks);
        static qint64 s_now = 0;
        static int s_reads = 0;
        s_now = start;
        setSharedTimerClock([] {
            ++s_reads;
            return s_now;
        });
        const auto systemClock = qScopeGuard([] { setSharedTimerClock(nullptr); });
        VbTimer timer;
        timer.setShared(true);
        QSignalSpy spy(&timer, &VbTimer::Timer);
        timer.setInterval(interval);
        timer.setEnabled(true);
        for (qsizetype i = 0; i < moments.size(); ++i) {
            s_now = moments[i];
            s_reads = 0;
            // The schedule wakes within an interval of the time it asked for and reads the clock
            // first of all: whatever is due by this moment has ticked then.
            QTRY_VERIFY_WITH_TIMEOUT(s_reads > 0, 30000);
            QVERIFY2(spy.count() == ticks[i], qPrintable(QStringLiteral("%1 ticks by %2 ns after the start; %3 due")
                                                             .arg(spy.count())
                                                             .arg(moments[i] - start)
                                                             .arg(ticks[i])));
        }
    }

    // The same rule on the system's clock, which the program reads: a shared timer started late in a
    // millisecond never ticks before one whole interval has passed since just before its start, on
    // the steady clock read to the nanosecond. The schedule is made to look at the timer when the
    // clock has just passed the next whole millisecond after one interval, but the interval has not
    // passed yet: another shared timer, due first, is stopped then. A schedule reading the clock in
    // whole milliseconds would take the start for up to a millisecond earlier than it was, and
    // let the tick through then.
    void sharedTicksNeverComeEarlyOnTheSystemClock()
    {
        using namespace std::chrono_literals;
        using Steady = std::chrono::steady_clock;
        const auto spinUntil = [](auto reached) {
            Steady::time_point t;
            do
                t = Steady::now();
            while (!reached(t));
            return t;
        };
        VbTimer first;
        first.setShared(true);
        first.setInterval(1);
        VbTimer timer;
        timer.setShared(true);
        timer.setInterval(2);
        Steady::time_point tickedAt;
        int ticks = 0;
        connect(&timer, &VbTimer::Timer, this, [&] {
            if (ticks++ == 0)
                tickedAt = Steady::now();
        });
        for (int round = 0; round < 20; ++round) {
            first.setEnabled(true);
            ticks = 0;
            // No event is handled from here until the first timer is stopped.
            const Steady::time_point before = spinUntil([](Steady::time_point t) {
                return t.time_since_epoch() % 1ms >= 800us;
            });
            timer.setEnabled(true);
            const Steady::time_point wholeMs(std::chrono::floor<std::chrono::milliseconds>(before.time_since_epoch()));
            spinUntil([&](Steady::time_point t) { return t >= wholeMs + 2ms + 100us; });
            first.setEnabled(false);
            QTRY_VERIFY_WITH_TIMEOUT(ticks > 0, 30000);
            timer.setEnabled(false);
            const auto after = std::chrono::duration_cast<std::chrono::nanoseconds>(tickedAt - before);
            QVERIFY2(after >= 2ms,
                     qPrintable(QStringLiteral("round %1: a tick of a 2 ms timer came %2 ns after its start")
                                    .arg(round)
                                    .arg(after.count())));
        }
    }

    // Runs last: once the application has been asked to exit, event loops end at once.
    void waitReturnsWhenTheProgramQuits()
    {
        QTimer::singleShot(100, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        noteAfter(4000, QStringLiteral("sentinel"));
        Wait(5000);
        events << QStringLiteral("returned");
        QCOMPARE(events, QStringList{"returned"});
    }
};

QTEST_GUILESS_MAIN(TestWaitTimer)
#include "tst_wait_timer.moc"
