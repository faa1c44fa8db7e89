// Tessaro's window thread while units flood it: the program (main window, poll loop, real Corvane)
// polls a good fake unit beside one that sends an endless body and one that sends 10 MB. Prints the
// longest gap between two turns of the window thread's event loop (goal: at most 50 ms), how often
// the good unit was asked against its cadence, and Corvane's peak memory.
//   bench_corvane_flood [seconds]     (default 10)
#include "core/UnitRegistry.h"
#include "app/main.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "platform/VbTimer.h"
#include "requestserver/client/clsMain.h"
#include "tests/support/MisbehavingUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

namespace {

// Starts a unit in a child process and returns its port (0 on failure). The unit prints one line
// per request it gets (after the port for the misbehaving one).
quint16 startUnit(QProcess& process, const QString& program, const QStringList& args, bool printsPort)
{
    process.start(program, args);
    if (!process.waitForStarted(60000) || !process.waitForReadyRead(60000))
        return 0;
    const QByteArray first = process.readLine().trimmed();
    if (printsPort)
        return quint16(first.toUInt());
    return quint16(first.mid(first.lastIndexOf(':') + 1).split('/').value(0).toUInt());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const int seconds = argc > 1 ? std::max(2, QByteArray(argv[1]).toInt()) : 10;

    QTemporaryDir home;
    qputenv("TESSARO_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    installProgramServices();
    initProgramPaths();
    int failures = 0;
    clsMain::setFailureLogger([&](const QString& line) {
        ++failures;
        out << "logged: " << line << Qt::endl;
    });

    const QString script = QStringLiteral(TESSARO_SOURCE_DIR "/tests/support/misbehaving_unit.py");
    QProcess endless;
    QProcess big;
    QProcess good;
    const quint16 endlessPort = startUnit(endless, QStringLiteral("python3"),
                                          {script, QStringLiteral("endless"), QStringLiteral("127.0.0.41")}, true);
    const quint16 bigPort = startUnit(big, QStringLiteral("python3"),
                                      {script, QStringLiteral("big"), QStringLiteral("127.0.0.42")}, true);
    const quint16 goodPort = startUnit(good, QCoreApplication::applicationDirPath() + QStringLiteral("/fake-unit"),
                                       {QStringLiteral("--address"), QStringLiteral("127.0.0.43"),
                                        QStringLiteral("--port"), QStringLiteral("18943"), QStringLiteral("--password"),
                                        QStringLiteral("secret")},
                                       false);
    if (!endlessPort || !bigPort || !goodPort) {
        out << "cannot start the units (python3, fake-unit)" << Qt::endl;
        return 1;
    }

    auto* main = new frmMain;
    installMainWindow(main);
    g_ForceConnect = true; // keep the flooding units online, so they are asked again and again
    CreateLocation(QStringLiteral("127.0.0.41"), QString::number(endlessPort), QStringLiteral("secret"));
    CreateLocation(QStringLiteral("127.0.0.42"), QString::number(bigPort), QStringLiteral("secret"));
    CreateLocation(QStringLiteral("127.0.0.43"), QString::number(goodPort), QStringLiteral("secret"));
    main->tmrDownload->setInterval(200);
    main->tmrDownload->setEnabled(true);

    // Let the first logins and floods start, then watch the event loop.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    good.readAll();

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    clock.start();
    probe.start();
    loop.exec();
    probe.stop();

    const int goodAsked = int(good.readAll().count('\n'));
    const qint64 corvanePeak = peakMemoryKb(clsMain::serverProcessId());
    out << "seconds watched:                " << seconds << Qt::endl;
    out << "longest event-loop gap:         " << QString::number(longest / 1e6, 'f', 1) << " ms (goal: at most 50)"
        << Qt::endl;
    out << "good unit asked:                " << goodAsked << " times (its turn comes " << seconds * 1000 / 600
        << " times)" << Qt::endl;
    out << "Corvane peak memory:            " << corvanePeak << " kB" << Qt::endl;
    out << "request-server failures logged: " << failures << Qt::endl;

    g_AppClosing = true;
    delete main;
    clsMain::shutdownServer();
    for (QProcess* unit : {&endless, &big, &good}) {
        unit->kill();
        unit->waitForFinished(1000);
    }
    return 0;
}
