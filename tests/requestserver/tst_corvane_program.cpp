// The real program polling a good unit beside units that flood it (an endless body, a 10 MB
// body): the good unit keeps its turn, Corvane's memory stays bounded and nothing is logged as a
// failure of the request server.
#include "tests/core/WorkspaceRecords.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/MisbehavingUnit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestCorvaneProgram : public QObject {
    Q_OBJECT
private slots:
    void floodingUnitsStallNobody();
};

void TestCorvaneProgram::floodingUnitsStallNobody()
{
    MisbehavingUnit endless;
    QVERIFY(endless.start(QStringLiteral("endless"), QStringLiteral("127.0.0.31")));
    MisbehavingUnit big;
    QVERIFY(big.start(QStringLiteral("big"), QStringLiteral("127.0.0.32")));
    FakeUnit good;
    QVERIFY(good.start(QStringLiteral("127.0.0.33")));
    good.setPassword(FakeUnit::Admin, QStringLiteral("secret"));

    QTemporaryDir home;
    QTemporaryDir config;
    {
        QFile settings(home.path() + QStringLiteral("/Settings.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // ForceConnect keeps the flooding units online, so they are asked again and again.
        settings.write("[KELVOGUI]\r\nScanInterval=200\r\nForceConnect=1\r\n");
    }
    QByteArray records;
    for (const QByteArray& key : {endless.key(), big.key(), good.key().toLatin1()}) {
        records += frameRecord("[NEWHOST]" + key) + frameRecord("[HOST.ACCPW]c2VjcmV0") +
                   frameRecord("[HOST.CONNECTED]1");
    }
    const QString workspace = home.path() + QStringLiteral("/site.wsw");
    {
        QFile f(workspace);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(records);
    }

    QProcess tessaro;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSARO_HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tessaro.setProcessEnvironment(env);
    tessaro.setProgram(qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro"));
    tessaro.setArguments({workspace});
    tessaro.start();
    QVERIFY(tessaro.waitForStarted(5000));

    // Polling has settled once the flooding units have been asked a few times.
    QTRY_VERIFY_WITH_TIMEOUT(endless.requests() >= 2 && big.requests() >= 2, 30000);
    const int goodBefore = int(good.requests().size());
    const int floodBefore = endless.requests() + big.requests();
    QElapsedTimer window;
    window.start();
    QTest::qWait(6000);
    const qint64 elapsed = window.elapsed();
    const int goodTurns = int(good.requests().size()) - goodBefore;
    const int floodTurns = endless.requests() + big.requests() - floodBefore;

    // The good unit keeps its turns while the others flood (how many per second is measured in
    // bench/requestserver/bench_corvane_flood).
    QVERIFY2(goodTurns >= 3, qPrintable(QStringLiteral("good unit asked %1 times in %2 ms").arg(goodTurns).arg(elapsed)));
    QVERIFY2(floodTurns >= 2, qPrintable(QString::number(floodTurns)));

    const QList<qint64> children = childrenOf(tessaro.processId());
    QCOMPARE(children.size(), 1);
    const qint64 peak = peakMemoryKb(children.first());
    QVERIFY(peak > 0);
    qInfo("in %lld ms: good unit asked %d times, flooding units %d times; Corvane peak %lld kB", elapsed, goodTurns,
          floodTurns, peak);
    // Corvane holds at most one capped body per unit at a time. (Under AddressSanitizer freed
    // memory is held back on purpose, so the peak says nothing there.)
#ifndef __SANITIZE_ADDRESS__
    QVERIFY2(peak < 100 * 1024, qPrintable(QStringLiteral("Corvane peaked at %1 kB").arg(peak)));
#endif

    tessaro.terminate();
    QVERIFY(tessaro.waitForFinished(15000));

    QFile errorLog(home.path() + QStringLiteral("/ErrorLog.txt"));
    const QByteArray logged = errorLog.open(QIODevice::ReadOnly) ? errorLog.readAll() : QByteArray();
    QVERIFY2(!logged.contains("request server"), logged.constData());
}

QTEST_GUILESS_MAIN(TestCorvaneProgram)
#include "tst_corvane_program.moc"
