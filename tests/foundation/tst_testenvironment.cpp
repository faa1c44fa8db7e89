// A test executable started without the variables ctest gives it ends at once, before its first
// test function, and names what is missing; with all of them it runs. Watched from outside: this
// executable starts itself with some of them taken away.
#include "tests/support/TestSeams.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

class TestTestEnvironment : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installTestSeams(); }

    void bareRunNamesWhatIsMissing_data()
    {
        QTest::addColumn<QStringList>("removed");
        QTest::newRow("all given") << QStringList{};
        QTest::newRow("no TESSARO_BIN_DIR") << QStringList{"TESSARO_BIN_DIR"};
        QTest::newRow("no TESSARO_SOURCE_DIR") << QStringList{"TESSARO_SOURCE_DIR"};
        QTest::newRow("no TESSARO_TEST_JOURNAL") << QStringList{"TESSARO_TEST_JOURNAL"};
        QTest::newRow("none of the folders") << QStringList{"TESSARO_BIN_DIR", "TESSARO_SOURCE_DIR"};
        QTest::newRow("none at all") << QStringList{"TESSARO_BIN_DIR", "TESSARO_SOURCE_DIR", "TESSARO_TEST_JOURNAL"};
    }
    void bareRunNamesWhatIsMissing()
    {
        QFETCH(QStringList, removed);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : removed)
            env.remove(name);
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("runsWhenGiven")});
        QVERIFY(child.waitForFinished(60000)); // a minute: a busy machine can be slow to start anything
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());

        if (removed.isEmpty()) {
            QCOMPARE(child.exitCode(), 0);
            QVERIFY2(out.contains(QLatin1String("PASS   : TestTestEnvironment::runsWhenGiven()")), qPrintable(out));
            return;
        }
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY(child.exitCode() != 0);
        // Ended before the test ran.
        QVERIFY2(!out.contains(QLatin1String("Start testing")), qPrintable(out));
        for (const QString& name : removed)
            QVERIFY2(err.contains(name), qPrintable(err));
        QVERIFY2(err.contains(QLatin1String(removed.size() == 1 ? " is not set." : " are not set.")), qPrintable(err));
        // The command line that gives them all, with this build's folders.
        QVERIFY2(err.contains(QLatin1String("QT_QPA_PLATFORM=offscreen TESSARO_TEST_JOURNAL=1 TESSARO_BIN_DIR=")
                              + qEnvironmentVariable("TESSARO_BIN_DIR") + QLatin1String(" TESSARO_SOURCE_DIR=")
                              + qEnvironmentVariable("TESSARO_SOURCE_DIR") + QLatin1Char(' ')
                              + QCoreApplication::applicationFilePath()),
                 qPrintable(err));
    }

    // What the runs above ask for.
    void runsWhenGiven() { QVERIFY(!qEnvironmentVariable("TESSARO_BIN_DIR").isEmpty()); }
};

QTEST_GUILESS_MAIN(TestTestEnvironment)
#include "tst_testenvironment.moc"
