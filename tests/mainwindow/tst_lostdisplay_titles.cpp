// The windows' titles once the display has gone. A title is also set through Xlib, whose own handler
// of a broken connection ends the program on the spot: the first title in another alphabet, under a
// UTF-8 system, has Xlib ask the server for the name of its text form and wait for the answer,
// which never comes. So once the connection to the X server is broken, the main window and the unit
// windows leave their titles as they were, whatever the model asks, and the program goes on (to save
// what it can before Qt ends it): the test reaching its end shows it.
//
// The test runs in windows of its own X server (Xvfb, started before the application), which it
// kills; Qt would end the process the moment its event loop met the broken connection, so from then
// on no event is handled, and the process ends without tearing the application down.
#include "MainWindowTestSupport.h"

#include "core/UnitState.h"
#include "monitor/MeterUnit.h"
#include "platform/DisplayLoss.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <clocale>
#include <cstdio>
#include <unistd.h>

namespace {

QProcess* g_server = nullptr;

} // namespace

class TestLostDisplayTitles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTestServices(); }
    void titlesLeftAloneOnceTheDisplayIsLost();
};

void TestLostDisplayTitles::titlesLeftAloneOnceTheDisplayIsLost()
{
    QVERIFY2(g_server, "Xvfb did not start (scripts/install-deps.sh installs it)");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Neither is torn down: that, too, would meet the broken connection.
    auto* fixture = new MainWindowFixture;
    auto* meter = new frmMeter;
    UnitState* unit = meter->unit();
    meter->show();
    QVERIFY(QTest::qWaitForWindowExposed(meter));

    // While the display lasts, both follow the model. Their titles are Western ones, so Xlib has had
    // no title in another alphabet yet.
    fixture->main->setCaption(QStringLiteral("Main before"));
    unit->setCaption(QStringLiteral("Studio A [127.0.0.9:80]"));
    QCOMPARE(fixture->main->windowTitle(), QStringLiteral("Main before"));
    QCOMPARE(meter->windowTitle(), QStringLiteral("Studio A [127.0.0.9:80]"));
    QVERIFY(!displayConnectionBroken());

    // The server goes. Qt's own reader of the connection sees it first; nothing here handles an
    // event from now on.
    g_server->kill();
    g_server->waitForFinished(-1);
    const QDeadlineTimer deadline(60000);
    while (!displayConnectionBroken() && !deadline.hasExpired())
        QThread::msleep(10);
    QVERIFY2(displayConnectionBroken(), "the connection was never seen broken");

    // A workspace and a unit named in Cyrillic: a title set now would end the process here.
    const QString mainAfter = QStringLiteral(
        "\u0421\u0442\u0443\u0434\u0438\u044f [\u0416\u0443\u0440\u043d\u0430\u043b.wsw]");
    const QString unitAfter = QStringLiteral("\u0421\u0442\u0443\u0434\u0438\u044f \u0411 [127.0.0.9:80]");
    fixture->main->setCaption(mainAfter);
    unit->setCaption(unitAfter);
    QCOMPARE(fixture->main->windowTitle(), QStringLiteral("Main before"));
    QCOMPARE(meter->windowTitle(), QStringLiteral("Studio A [127.0.0.9:80]"));
    // The model keeps what it was told.
    QCOMPARE(unit->caption(), unitAfter);
}

int main(int argc, char** argv)
{
    // An X server of the test's own, before the application connects to it.
    QProcess server;
    if (!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        const QDeadlineTimer deadline(60000);
        while (!number.contains('\n') && server.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            server.waitForReadyRead(100);
            number += server.readAllStandardOutput();
        }
        if (number.contains('\n')) {
            qputenv("DISPLAY", ':' + number.trimmed());
            g_server = &server;
        }
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (!g_server)
        qputenv("QT_QPA_PLATFORM", "offscreen"); // the test then fails, saying why
    QApplication app(argc, argv);
    // Text as an operator's session has it, whatever language the suite runs under: in UTF-8.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) {
        std::fprintf(stderr, "the C.UTF-8 locale is missing\n");
        return 1;
    }
    TestLostDisplayTitles test;
    const int failed = QTest::qExec(&test, argc, argv);
    // The connection is broken: the application's end would meet it, and Qt would end the process
    // with its own status. The test's status is the one given.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(failed == 0 ? 0 : 1);
}

#include "tst_lostdisplay_titles.moc"
