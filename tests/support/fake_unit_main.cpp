// fake-unit: a simulated monitoring unit for trying Tessaro without hardware.
//   fake-unit --address 127.0.0.2 --port 8080 --password secret [--vary-levels] [--alarm-every 10]
#include "tests/support/FakeUnit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Levels that move like programme audio: a slow swell per channel with some flicker on top.
void varyLevels(FakeUnitState& s, double seconds)
{
    // Channel 1 swells at 0.9 and channel 2 at 1.3 radians a second, a radian apart, so the two
    // drift rather than move together.
    for (int c = 0; c < 2; ++c) {
        const double swell = 0.5 + 0.35 * std::sin(seconds * (0.9 + 0.4 * c) + c);
        // bounded(40) returns 0 to 39, so the flicker runs from -20 to +19.
        const double flicker = QRandomGenerator::global()->bounded(40) - 20;
        // The swell spans 0.15 to 0.85, so 255 times it lies between about 38 and 217 before
        // flicker; at 0 seconds channel 1 is int(127.5 + flicker).
        s.level[c] = std::clamp(int(255 * swell + flicker), 0, 255);
    }
}

// Channel 1 falls silent and its silence alarm (and alarm sequence 1) is on for every other period.
void setAlarm(FakeUnitState& s, bool on, bool varying)
{
    s.silenceAlarm[0] = on;
    // Only bit 0 of the alarm-state bits follows the alarm; every other bit is kept, so 6 with the
    // alarm on becomes 7 and back to 6 when off.
    s.alarmStateBits = on ? (s.alarmStateBits | 1) : (s.alarmStateBits & ~1);
    if (on && varying)
        s.level[0] = 0;
}

} // namespace

// Exits with status 2 on a bad port or alarm period and 1 when the listener cannot open.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fake-unit"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves the pages and commands of a monitoring unit over HTTP."));
    parser.addHelpOption();
    const QCommandLineOption address({QStringLiteral("a"), QStringLiteral("address")},
                                     QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Port to listen on (default 8080)."), QStringLiteral("port"),
                                  QStringLiteral("8080"));
    const QCommandLineOption admin(QStringLiteral("password"), QStringLiteral("Admin password."),
                                   QStringLiteral("password"));
    const QCommandLineOption controller(QStringLiteral("controller-password"), QStringLiteral("Controller password."),
                                        QStringLiteral("password"));
    const QCommandLineOption reader(QStringLiteral("reader-password"), QStringLiteral("Reader password."),
                                    QStringLiteral("password"));
    const QCommandLineOption firmware(QStringLiteral("firmware"),
                                      QStringLiteral("Firmware version major.minor (default 2.0)."),
                                      QStringLiteral("version"), QStringLiteral("2.0"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Do not print the requests."));
    const QCommandLineOption vary(QStringLiteral("vary-levels"),
                                  QStringLiteral("Let both channel levels move all the time."));
    const QCommandLineOption alarmEvery(QStringLiteral("alarm-every"),
                                        QStringLiteral("Switch channel 1's silence alarm (and alarm 1) on for "
                                                       "this many seconds, then off as long, and so on."),
                                        QStringLiteral("seconds"));
    parser.addOptions({address, port, admin, controller, reader, firmware, quiet, vary, alarmEvery});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool portOk = false;
    // Any value from 0 to 65535 passes; text that is not an unsigned number, such as "-1" or
    // "http", fails the conversion and ends with status 2.
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (!portOk || portNumber > 65535) {
        err << "fake-unit: invalid port " << parser.value(port) << Qt::endl;
        return 2;
    }

    int alarmSeconds = 0;
    if (parser.isSet(alarmEvery)) {
        bool ok = false;
        alarmSeconds = parser.value(alarmEvery).toInt(&ok);
        if (!ok || alarmSeconds < 1 || alarmSeconds > 86400) {
            err << "fake-unit: invalid --alarm-every " << parser.value(alarmEvery) << " (1 to 86400 seconds)"
                << Qt::endl;
            return 2;
        }
    }

    FakeUnit unit;
    unit.setPassword(FakeUnit::Admin, parser.value(admin));
    unit.setPassword(FakeUnit::Controller, parser.value(controller));
    unit.setPassword(FakeUnit::Reader, parser.value(reader));
    const QStringList version = parser.value(firmware).split('.');
    // A missing or non-numeric part becomes 0: "2.0" gives 2 and 0, "3" gives 3 and 0.
    unit.setFirmware(version.value(0).toInt(), version.value(1).toInt());
    if (!unit.start(parser.value(address), quint16(portNumber))) {
        err << "fake-unit: cannot listen on " << parser.value(address) << ':' << portNumber << Qt::endl;
        return 1;
    }
    // Options not given read as empty strings; with all three empty the unit still starts, and
    // only this warning explains the rejected logins.
    if (parser.value(admin).isEmpty() && parser.value(controller).isEmpty() && parser.value(reader).isEmpty())
        err << "fake-unit: no password given, every login is rejected" << Qt::endl;
    out << "fake unit listening on http://" << unit.key() << "/" << Qt::endl;

    // Levels and the alarm change on a clock of their own; every poll sees the latest state.
    const bool varying = parser.isSet(vary);
    if (alarmSeconds > 0) {
        unit.state().sequences[0] = QStringLiteral("A@@@@@@@@@@"); // alarm 1 enabled
        unit.state().alarmLabels[0] = QStringLiteral("Silence 1");
    }
    QElapsedTimer clock;
    clock.start();
    QTimer changes;
    changes.setInterval(250);
    // The lambda captures main's locals by reference; they stay valid because it runs only inside
    // app.exec(), before main returns.
    QObject::connect(&changes, &QTimer::timeout, &app, [&] {
        const double seconds = double(clock.elapsed()) / 1000.0;
        if (varying)
            varyLevels(unit.state(), seconds);
        if (alarmSeconds > 0) {
            // Periods start off: with --alarm-every 10, seconds 0 to 9 are off, 10 to 19 on, 20 to
            // 29 off, and so on.
            const bool on = (qint64(seconds) / alarmSeconds) % 2 == 1;
            // The old state is read before setAlarm changes it, so a line is printed only at a
            // switch, not on every 250 ms tick.
            if (on != unit.state().silenceAlarm[0])
                out << QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) << "  silence alarm "
                    << (on ? "on" : "off") << Qt::endl;
            // This runs after varyLevels on the same tick, so with both on, channel 1's forced
            // zero replaces the varied level; with fixed levels its level is left alone.
            setAlarm(unit.state(), on, varying);
        }
    });
    if (varying || alarmSeconds > 0)
        changes.start();

    if (!parser.isSet(quiet)) {
        // Passwords travel in the query: never print them. Other commands' values (new names,
        // settings) stay readable so that a change can be seen arriving.
        static const QRegularExpression login(QStringLiteral("(\\bpw_sp=)[^& ]*"));
        // In both patterns [^& ]* stops at the next parameter or at the blank before the HTTP
        // version, and \1 keeps the name: "pw_sp=secret&" becomes "pw_sp=***&".
        static const QRegularExpression newData(QStringLiteral("(\\bnewdata_sp=)[^& ]*"));
        QObject::connect(&unit, &FakeUnit::requestReceived, &app, [&out](const FakeUnitRequest& r) {
            QString line = QString::fromLatin1(r.rawLine);
            line.replace(login, QStringLiteral("\\1***"));
            const QString command = r.param(QStringLiteral("cmd2_sp"));
            // Login passwords are always masked; newdata_sp values only when cmd2_sp is u, v or w.
            if (command == QLatin1String("u") || command == QLatin1String("v") || command == QLatin1String("w"))
                line.replace(newData, QStringLiteral("\\1***"));
            out << r.arrived.toString(QStringLiteral("HH:mm:ss.zzz")) << "  " << line << Qt::endl;
        });
        // Reports the unit's new address and port whenever the listener moves; like the request
        // lines, it is printed only without --quiet.
        QObject::connect(&unit, &FakeUnit::listenerMoved, &app,
                         [&out, &unit](const QString&) { out << "moved to http://" << unit.key() << "/" << Qt::endl; });
    }
    return app.exec();
}
