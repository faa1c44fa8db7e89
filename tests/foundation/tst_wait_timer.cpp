// The message-pumping wait and the window timer.
#include "platform/VbTimer.h"
#include "platform/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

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

private slots:
    // Timers keep firing inside the wait, and the wait keeps its own time.
    void waitRunsTimersAndKeepsItsTime()
    {
        QElapsedTimer clock;
        qint64 firedAt = -1;
        int fired = 0;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [&] {
            ++fired;
            firedAt = clock.elapsed();
        });
        clock.start();
        timer.start(100);
        Wait(1000);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(fired, 1);
        QVERIFY2(firedAt >= 90 && firedAt < 400, qPrintable(QString::number(firedAt)));
        QVERIFY2(elapsed >= 1000 && elapsed <= 1200, qPrintable(QString::number(elapsed)));
    }

    void zeroWaitDeliversPendingEvents()
    {
        bool delivered = false;
        QMetaObject::invokeMethod(this, [&] { delivered = true; }, Qt::QueuedConnection);
        QElapsedTimer clock;
        clock.start();
        Wait(0);
        QVERIFY(delivered);
        QVERIFY(clock.elapsed() < 100);
    }

    void fractionalAndNegativeWaits()
    {
        QElapsedTimer clock;
        clock.start();
        Wait(0.5);
        Wait(-10);
        QVERIFY(clock.elapsed() < 100);
    }

    // A wait started inside another wait neither ends the outer one early nor stretches it.
    void nestedWaitsKeepTheirOwnDeadlines()
    {
        QElapsedTimer clock;
        qint64 innerDone = -1;
        QTimer::singleShot(100, this, [&] {
            Wait(300);
            innerDone = clock.elapsed();
        });
        clock.start();
        Wait(600);
        const qint64 outerDone = clock.elapsed();
        QVERIFY2(innerDone >= 400 && innerDone < 600, qPrintable(QString::number(innerDone)));
        QVERIFY2(outerDone >= 600 && outerDone <= 900, qPrintable(QString::number(outerDone)));

        // An inner wait that outlasts the outer one: the outer returns when the inner has returned.
        clock.restart();
        QTimer::singleShot(50, this, [&] { Wait(400); });
        Wait(100);
        QVERIFY(clock.elapsed() >= 400);
    }

    void timerIntervalZeroNeverFires_data() { ownOrShared(); }
    void timerIntervalZeroNeverFires()
    {
        QFETCH(bool, shared);
        VbTimer timer;
        timer.setShared(shared);
        QSignalSpy spy(&timer, &VbTimer::Timer);
        timer.setEnabled(true);
        QTest::qWait(100);
        QCOMPARE(spy.count(), 0);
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
        QTest::qWait(80);
        QCOMPARE(spy.count(), 0); // an interval alone starts nothing
        timer.setEnabled(true);
        QTRY_VERIFY(spy.count() >= 3);
        timer.setEnabled(false);
        const int ticks = spy.count();
        QTest::qWait(80);
        QCOMPARE(spy.count(), ticks);
    }

    // Enabling a running timer keeps its count; a new interval starts a new count.
    void enablingAgainDoesNotRestart_data() { ownOrShared(); }
    void enablingAgainDoesNotRestart()
    {
        QFETCH(bool, shared);
        VbTimer timer;
        timer.setShared(shared);
        QElapsedTimer clock;
        qint64 firstTick = -1;
        connect(&timer, &VbTimer::Timer, this, [&] {
            if (firstTick < 0)
                firstTick = clock.elapsed();
        });
        timer.setInterval(400);
        clock.start();
        timer.setEnabled(true);
        QTest::qWait(250);
        timer.setEnabled(true); // a restart would tick at 650 ms
        QTRY_VERIFY(firstTick >= 0);
        QVERIFY2(firstTick < 600, qPrintable(QString::number(firstTick)));

        firstTick = -1;
        clock.restart();
        QTest::qWait(100);
        timer.setInterval(300);
        QTRY_VERIFY_WITH_TIMEOUT(firstTick >= 0, 2000);
        QVERIFY2(firstTick >= 380, qPrintable(QString::number(firstTick)));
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
        QTest::qWait(100);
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
        // Each tick comes one interval after the previous one of the same timer.
        for (int i = 1; i < secondTicks.size(); ++i)
            QVERIFY2(secondTicks[i] - secondTicks[i - 1] >= 290, qPrintable(QString::number(secondTicks[i] - secondTicks[i - 1])));
        QCOMPARE(thirdTicks, thirdAtStop);
    }

    // Runs last: once the application has been asked to exit, event loops end at once.
    void waitReturnsWhenTheProgramQuits()
    {
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(100, qApp, [] { QCoreApplication::exit(0); });
        Wait(5000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestWaitTimer)
#include "tst_wait_timer.moc"
