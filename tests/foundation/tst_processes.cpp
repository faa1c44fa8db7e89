// Ending the program's own child processes, and termination signals as close requests.
#include "core/modKillProc.h"
#include "platform/ChildProcesses.h"
#include "platform/TerminationSignals.h"
#include "tests/support/TestSeams.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestProcesses : public QObject {
    Q_OBJECT

private:
    // Holds the renamed copies of sleep; the folder is removed when the test object is destroyed,
    // so each name is copied only once per run.
    QTemporaryDir m_dir;

    // A long-running program under the given file name (a copy of sleep).
    QString program(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path)) {
            // A copy under its own file name makes the running process carry that name, which is
            // what the matching goes by.
            QFile::copy("/bin/sleep", path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        return path;
    }

    std::unique_ptr<QProcess> start(const QString& name, bool tracked)
    {
        auto p = std::make_unique<QProcess>();
        p->setProgram(program(name));
        // Thirty seconds outlasts every test, so a process still running was not ended by the code
        // under test.
        p->setArguments({"30"});
        if (tracked)
            trackChildProcess(p.get());
        p->start();
        p->waitForStarted(60000); // a minute: a busy machine can be slow to start anything
        return p;
    }

private slots:
    void initTestCase() { installTestSeams(); }
    void endsOnlyTrackedMatches()
    {
        auto corvane = start("corvane", true);
        auto second = start("corvane", true);
        auto untracked = start("corvane", false);       // not ours to end, same name
        auto xcorvane = start("xcorvane-helper", true); // ours, other name
        // The untracked process must not be registered; only the three started with tracking
        // count.
        QCOMPARE(trackedChildProcesses().size(), 3);

        // Expected matching: case ignored, ".exe" dropped, and a tracked process whose file name
        // ends with the rest is ended.
        KillProcess("Corvane.exe");
        QCOMPARE(corvane->state(), QProcess::NotRunning);
        QCOMPARE(second->state(), QProcess::NotRunning);
        QCOMPARE(untracked->state(), QProcess::Running);
        QCOMPARE(xcorvane->state(), QProcess::Running);

        // These two must survive the call, so the test ends them itself.
        for (auto* p : {untracked.get(), xcorvane.get()}) {
            p->kill();
            p->waitForFinished();
        }
    }

    void suffixAndCaseRules_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ended");
        QTest::newRow("upper case") << "corvane"
                                    << "CORVANE.EXE" << true;
        // "oldcorvane" ends with "corvane", so it matches.
        QTest::newRow("ends with the name") << "oldcorvane"
                                            << "Corvane.exe" << true;
        // "corvane" is longer than "vane", so "vane" cannot end with it and the process is left
        // running.
        QTest::newRow("name longer than file") << "vane"
                                               << "Corvane.exe" << false;
        // An empty name ends nothing, although every file name ends with the empty string.
        QTest::newRow("empty name") << "corvane"
                                    << "" << false;
    }
    void suffixAndCaseRules()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(bool, ended);
        auto p = start(file, true);
        KillProcess(name);
        QCOMPARE(p->state() == QProcess::NotRunning, ended);
        // Cleans up the rows where the process was left running.
        p->kill();
        p->waitForFinished();
    }

    void destroyedProcessesLeaveTheRegistry()
    {
        {
            auto p = start("corvane", true);
            QVERIFY(trackedChildProcesses().contains(p.get()));
            p->kill();
            p->waitForFinished();
        }
        // Destroying the QProcess removes it from the registry, so nothing stale is left behind.
        QVERIFY(trackedChildProcesses().isEmpty());
        QCOMPARE(endChildProcesses("corvane"), 0);
    }

    // A child that ignores SIGTERM is killed after the grace time.
    void stubbornChildIsKilled()
    {
        QProcess p;
        p.setProgram("/bin/sh");
        // The trap makes the shell ignore SIGTERM; "ready" is printed only after the trap is set.
        p.setArguments({"-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"});
        trackChildProcess(&p);
        p.start();
        // Waiting for "ready" makes sure SIGTERM is sent only once it is already ignored.
        QVERIFY(p.waitForReadyRead(60000));
        QElapsedTimer clock;
        clock.start();
        // The second argument is the grace time in milliseconds; the return value counts the
        // processes ended.
        QCOMPARE(endChildProcesses("sh", 300), 1);
        QCOMPARE(p.state(), QProcess::NotRunning);
        // 290 rather than 300 leaves a little slack in the clock reading.
        QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed()))); // the grace time was given
    }

    void signalsBecomeCloseRequests_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void signalsBecomeCloseRequests()
    {
        QFETCH(int, number);
        TerminationSignals* bridge = TerminationSignals::install();
        QVERIFY(bridge);
        // A second install returns the same bridge rather than making a new one.
        QCOMPARE(TerminationSignals::install(), bridge);
        QSignalSpy spy(bridge, &TerminationSignals::closeRequested);
        ::raise(number);
        // The request arrives through the event loop, so the spy is polled.
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toInt(), number);
    }
};

QTEST_GUILESS_MAIN(TestProcesses)
#include "tst_processes.moc"
