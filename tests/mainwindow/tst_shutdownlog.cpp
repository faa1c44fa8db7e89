// The real program under a window manager, closed by the operator (File > Exit, or the window
// manager's close) while its error log is past its limit (128 KB) and the shutdown has a line to log:
// the line is appended to the log, the size notice never opens, and the program ends as usual.
#include "ProgramOnDisplay.h"

#include "tests/core/WorkspaceRecords.h"
#include "tests/support/MisbehavingUnit.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>


class TestShutdownLog : public QObject {
    Q_OBJECT
private slots:
    void closeAppendsToFullErrorLog_data();
    void closeAppendsToFullErrorLog();
};

void TestShutdownLog::closeAppendsToFullErrorLog_data()
{
    // How the operator closes the main window, as one xdotool command line.
    QTest::addColumn<QStringList>("close");
    QTest::newRow("File > Exit") << fileExitKeys();
    // openbox's binding for its Close: the request the window's close box sends.
    QTest::newRow("the window manager's close") << QStringList{QStringLiteral("key"), QStringLiteral("alt+F4")};
}

// A close that no signal asked for: the settings file's cut-off save left a day ago is removed as
// the shutdown records the last workspace, and that line is logged. Nobody is there to answer a box
// about the log's size: it would hold the end for good (and, answered, delete the log).
void TestShutdownLog::closeAppendsToFullErrorLog()
{
    QFETCH(QStringList, close);
    ManagedDisplay display;
    const QString problem = display.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    ProgramOnDisplay session(display);
    const QByteArray mainRect = QByteArray("[MainRect]1500,1200,12960,5505").replace(',', '\x03');
    FullLogHome files;
    QVERIFY(files.write(session.home(), frameRecord(mainRect) + frameRecord("[NEWHOST]127.0.0.9:8009")
                                            + frameRecord("[HOST.CONNECTED]0")));
    const QString& workspace = files.workspace;
    const QString& settings = files.settings;
    const QString& leftover = files.leftover;
    const QString& errorLog = files.errorLog;
    const QByteArray& fullLog = files.fullLog;

    const QString started = session.start(workspace);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    QCOMPARE(readBytes(errorLog), fullLog); // nothing logged on the way up

    // The size notice is the box captioned with the program's title alone.
    const QString noticeCaption = QStringLiteral("Silence Vardeck Quorrel");
    bool noticeSeen = false;
    QElapsedTimer sinceAsked;
    const bool ended = waitFor([&] {
        if (session.process().state() == QProcess::NotRunning)
            return true;
        noticeSeen = noticeSeen || session.window(noticeCaption, Qt::MatchExactly).framed();
        if (noticeSeen)
            return true;
        // Asked again only when a close went unnoticed: a request during the shutdown is ignored.
        if (!sinceAsked.isValid() || sinceAsked.hasExpired(10000)) {
            session.activate(session.mainWindow());
            session.xdotool(close);
            sinceAsked.start();
        }
        return false;
    });
    QVERIFY2(!noticeSeen, "the error log's size notice opened during the shutdown");
    QVERIFY2(ended, "the program still ran a minute after it was closed");
    QCOMPARE(session.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(session.process().exitCode(), 0);

    // The log kept whole, the shutdown's line after it; nothing opened.
    const QByteArray log = readBytes(errorLog);
    QVERIFY2(log.startsWith(fullLog), "the error log lost what it held");
    const QString added = QString::fromLatin1(log.mid(fullLog.size()));
    QVERIFY2(added.contains(
                 QStringLiteral("Removed %1, left behind by an interrupted save of %2\r\n").arg(leftover, settings)),
             qPrintable(added));
    QCOMPARE(session.opened(), QStringList());
    // Saved as at any close: the workspace, and the settings naming it; the leftover went.
    const QByteArray saved = readBytes(workspace);
    QVERIFY(saved.contains(frameRecord("[NEWHOST]127.0.0.9:8009")));
    QVERIFY(saved.endsWith(frameRecord("[SMTP.AdditionalMsg]")));
    QVERIFY(readBytes(settings).contains(QByteArray(QByteArray("LoadLASTFILE=") + QFile::encodeName(workspace))));
    QVERIFY(!QFile::exists(leftover));
}

QTEST_MAIN(TestShutdownLog)
#include "tst_shutdownlog.moc"
