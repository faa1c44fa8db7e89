// The real program under a real window manager: an X server of the test's own (Xvfb) managed by
// openbox, where windows get frames, unlike offscreen. The main window and an open unit monitor
// window come back at the place and size they were saved with, start after start; on a first start
// they take their first sizes as outer sizes, frame included.
#include "ManagedDisplay.h"

#include "tests/core/WorkspaceRecords.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/MisbehavingUnit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

QByteArray rect(int left, int top, int width, int height)
{
    return QByteArray::number(left) + '\x03' + QByteArray::number(top) + '\x03' + QByteArray::number(width) + '\x03'
           + QByteArray::number(height);
}

} // namespace

class TestWindowManager : public QObject {
    Q_OBJECT
private slots:
    void windowsKeepPlaceAndSizeAcrossStarts();
    void firstSizesAreOuterSizes_data();
    void firstSizesAreOuterSizes();
    void settingsWindowOpenAtSessionEndKeepsUnitMonitored();
};

// Four starts and ends (by SIGTERM, as at a logout) of a workspace whose unit has its monitor
// window open: each start shows both windows where the workspace puts them, and each end saves
// both rectangles exactly as they were loaded. (On a busy machine a window taken into its frame
// could be sent to the corner of the screen by its own resize; that showed here only now and then.)
void TestWindowManager::windowsKeepPlaceAndSizeAcrossStarts()
{
    ManagedDisplay display;
    const QString problem = display.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QTemporaryDir home;
    QTemporaryDir config;
    // Whole pixels at 96 DPI (15 twips a pixel), inside the 1280 x 1024 screen.
    const QByteArray mainRect = rect(1500, 1200, 12960, 5505);
    const QByteArray unitRect = rect(7500, 9750, 10290, 2940);
    const QString workspace = home.filePath(QStringLiteral("studio.wsw"));
    {
        QFile f(workspace);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(frameRecord("[MainRect]" + mainRect) + frameRecord("[NEWHOST]127.0.0.9:8009")
                + frameRecord("[HOST.DETAILEDON]1") + frameRecord("[HOST.DETAILEDRECT]" + unitRect));
    }

    for (int start = 1; start <= 4; ++start) {
        QProcess tessaro;
        display.startProgram(tessaro, home.path(), config.path(), {workspace});
        QVERIFY(tessaro.waitForStarted(kReadyMs));
        // Up, and both windows framed by the window manager.
        QVERIFY(waitFor([&] { return handlesSigterm(tessaro.processId()); }));
        QVERIFY2(waitFor([&] { return display.framedWindows(tessaro.processId()) >= 2; }),
                 "the main and the monitor window were never framed");
        // On the screen, frames included: 1500, 1200, 12960, 5505 and 7500, 9750, 10290, 2940 twips.
        const QRect mainOnScreen(100, 80, 864, 367);
        const QRect monitorOnScreen(500, 650, 686, 196);
        QString seen;
        const bool placed = waitFor([&] {
            seen.clear();
            bool mainThere = false;
            bool monitorThere = false;
            for (const ManagedDisplay::Window& w : display.windows(tessaro.processId())) {
                const QRect r = w.outerRect();
                seen += QStringLiteral("\"%1\" at %2, %3, %4 x %5; ")
                            .arg(w.caption)
                            .arg(r.x())
                            .arg(r.y())
                            .arg(r.width())
                            .arg(r.height());
                const bool isMonitor = w.caption == QLatin1String("127.0.0.9:8009");
                (isMonitor ? monitorThere : mainThere) = w.framed()
                                                         && r == (isMonitor ? monitorOnScreen : mainOnScreen);
            }
            return mainThere && monitorThere;
        });
        QVERIFY2(placed, qPrintable(QStringLiteral("start %1: %2").arg(start).arg(seen)));
        ::kill(pid_t(tessaro.processId()), SIGTERM);
        QVERIFY(tessaro.waitForFinished(kReadyMs));
        QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tessaro.exitCode(), 0);

        const QHash<QByteArray, QByteArray> saved = workspaceRecords(workspace);
        const auto said = [start](QByteArray value) {
            return QByteArray("after start " + QByteArray::number(start) + ": " + value.replace('\x03', ' '));
        };
        QVERIFY2(saved.value("[MainRect]") == mainRect, said(saved.value("[MainRect]")).constData());
        QCOMPARE(saved.value("[HOST.DETAILEDON]"), QByteArray("1"));
        QVERIFY2(saved.value("[HOST.DETAILEDRECT]") == unitRect, said(saved.value("[HOST.DETAILEDRECT]")).constData());
    }
}

void TestWindowManager::firstSizesAreOuterSizes_data()
{
    QTest::addColumn<QByteArray>("workspace"); // empty: none, the program's own "Untitled.wsw"
    QTest::addColumn<bool>("monitorShown");

    QTest::newRow("first start, no workspace") << QByteArray() << false;
    QTest::newRow("workspace without rectangles, monitor window open")
        << mainRectRecord() + frameRecord("[NEWHOST]127.0.0.9:8009") + frameRecord("[HOST.DETAILEDON]1") << true;
}

// Without a stored rectangle the main window opens at 12960 x 5500 twips and the monitor window at
// 10290 x 2940 twips, frame included: 864 x 367 and 686 x 196 pixels at 96 DPI. The main window
// cannot be dragged below 10665 x 3150 twips (711 x 210 pixels), frame included. At exit the
// workspace stores those outer sizes.
void TestWindowManager::firstSizesAreOuterSizes()
{
    QFETCH(QByteArray, workspace);
    QFETCH(bool, monitorShown);
    const QString unitCaption = QStringLiteral("127.0.0.9:8009");

    ManagedDisplay display;
    const QString problem = display.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QTemporaryDir home;
    QTemporaryDir config;
    QStringList arguments;
    QString saved = QDir(home.path()).filePath(QStringLiteral("data/Untitled.wsw"));
    if (!workspace.isEmpty()) {
        saved = home.filePath(QStringLiteral("studio.wsw"));
        QFile f(saved);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(workspace);
        arguments << saved;
    }

    QProcess tessaro;
    display.startProgram(tessaro, home.path(), config.path(), arguments);
    QVERIFY(tessaro.waitForStarted(kReadyMs));
    QVERIFY(waitFor([&] { return handlesSigterm(tessaro.processId()); }));

    // The window manager frames the windows some time after they appear, and the program then puts
    // their sizes and limits right, each as it learns of the frame (on a busy machine the limits can
    // follow the size a moment later): wait for the main window (and the monitor window) at their
    // outer sizes, and for the main window's outer minimum.
    ManagedDisplay::Window main;
    ManagedDisplay::Window monitor;
    const auto settled = [&] {
        main = monitor = ManagedDisplay::Window{};
        for (const ManagedDisplay::Window& w : display.windows(tessaro.processId())) {
            if (w.caption == unitCaption)
                monitor = w;
            else
                main = w;
        }
        return main.framed() && main.outer() == QSize(864, 367) && main.outerMinimum() == QSize(711, 210)
               && (!monitorShown || (monitor.framed() && monitor.outer() == QSize(686, 196)));
    };
    const bool sized = waitFor(settled);
    const auto said = [](const char* which, const ManagedDisplay::Window& w) {
        return QStringLiteral("%1 window \"%2\": inner %3 x %4, frame %5 x %6")
            .arg(QLatin1String(which), w.caption)
            .arg(w.inner.width())
            .arg(w.inner.height())
            .arg(w.frame.width())
            .arg(w.frame.height());
    };
    QVERIFY2(sized, qPrintable(said("main", main)
                               + QStringLiteral(", smallest outer size %1 x %2; ")
                                     .arg(main.outerMinimum().width())
                                     .arg(main.outerMinimum().height())
                               + said("monitor", monitor)));
    QCOMPARE(monitor.caption.isEmpty(), !monitorShown);

    ::kill(pid_t(tessaro.processId()), SIGTERM);
    QVERIFY(tessaro.waitForFinished(kReadyMs));
    QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tessaro.exitCode(), 0);

    // Stored as outer sizes in twips: 864 x 367 and 686 x 196 pixels.
    const QHash<QByteArray, QByteArray> records = workspaceRecords(saved);
    QCOMPARE(records.value("[MainRect]").split('\x03').mid(2), QList<QByteArray>({"12960", "5505"}));
    if (monitorShown)
        QCOMPARE(records.value("[HOST.DETAILEDRECT]").split('\x03').mid(2), QList<QByteArray>({"10290", "2940"}));
}

// A session ends (SIGTERM, as at a logout) while the operator has Hosts > Location Settings open
// on a connected unit, opened from the keyboard as an operator would. Opening the window takes the
// unit out of the poll loop only while it is open: the workspace keeps the unit connected, and the
// next start logs it in and polls it again.
void TestWindowManager::settingsWindowOpenAtSessionEndKeepsUnitMonitored()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QFAIL("xdotool is not installed (scripts/install-deps.sh installs it)");
    ManagedDisplay display;
    const QString problem = display.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.31")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("secret"));
    QTemporaryDir home;
    QTemporaryDir config;
    {
        QFile settings(home.filePath(QStringLiteral("Settings.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[KELVOGUI]\r\nScanInterval=200\r\n");
    }
    const QString workspace = home.filePath(QStringLiteral("studio.wsw"));
    {
        QFile f(workspace);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(mainRectRecord() + frameRecord("[NEWHOST]" + unit.key().toLatin1())
                + frameRecord("[HOST.ACCPW]c2VjcmV0") + frameRecord("[HOST.CONNECTED]1"));
    }
    const auto start = [&](QProcess& tessaro) {
        display.startProgram(tessaro, home.path(), config.path(), {workspace});
    };
    // Whether the unit was asked for the page since its request number `from`.
    const auto asked = [&unit](const char* page, qsizetype from = 0) {
        const QList<FakeUnitRequest> got = unit.requests();
        for (qsizetype i = from; i < got.size(); ++i) {
            if (got[i].page == QLatin1String(page))
                return true;
        }
        return false;
    };

    QProcess first;
    start(first);
    QVERIFY(first.waitForStarted(kReadyMs));
    QVERIFY(waitFor([&] { return handlesSigterm(first.processId()); }));
    QVERIFY2(waitFor([&] { return asked("vardata.htm"); }), "the unit was never polled");
    ManagedDisplay::Window main;
    QVERIFY2(waitFor([&] {
                 for (const ManagedDisplay::Window& w : display.windows(first.processId())) {
                     if (w.framed() && w.caption.contains(QLatin1String("studio.wsw")))
                         main = w;
                 }
                 return main.framed();
             }),
             "the main window was never framed");

    // File menu, on to Hosts, down past Display Details, Add, Update and Remove Location.
    const qsizetype before = unit.requests().size();
    QVERIFY(display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main.id}));
    QVERIFY(display.xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
                             QStringLiteral("150"), QStringLiteral("alt+f"), QStringLiteral("Right"),
                             QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                             QStringLiteral("Down"), QStringLiteral("Return")}));
    const QString settingsCaption = QStringLiteral("Settings for ") + unit.key();
    QString seen;
    const bool opened = waitFor([&] {
        seen.clear();
        for (const ManagedDisplay::Window& w : display.windows(first.processId())) {
            seen += QLatin1Char('"') + w.caption + QStringLiteral("\" ");
            if (w.caption == settingsCaption)
                return true;
        }
        return false;
    });
    QVERIFY2(opened, qPrintable(QStringLiteral("no settings window; windows: ") + seen));
    // The window has loaded: its own download of the unit's settings went out.
    QVERIFY(waitFor([&] { return asked("setdata.htm", before); }));

    ::kill(pid_t(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(kReadyMs));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(workspaceRecords(workspace).value("[HOST.CONNECTED]"), QByteArray("1"));

    // The next start logs the unit in and polls it.
    unit.clearRequests();
    QProcess second;
    start(second);
    QVERIFY(second.waitForStarted(kReadyMs));
    QVERIFY2(waitFor([&] { return asked("vardata.htm"); }), "the unit is no longer polled after the restart");
    QVERIFY(asked("logindata.htm"));
    ::kill(pid_t(second.processId()), SIGTERM);
    QVERIFY(second.waitForFinished(kReadyMs));
    QCOMPARE(second.exitCode(), 0);
}

QTEST_MAIN(TestWindowManager)
#include "tst_windowmanager.moc"
