// fake-unit: a simulated monitoring unit for trying Tessaro without hardware.
//   fake-unit --address 127.0.0.2 --port 8080 --password secret
#include "tests/support/FakeUnit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextStream>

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
    const QCommandLineOption controller(QStringLiteral("controller-password"),
                                        QStringLiteral("Controller password."), QStringLiteral("password"));
    const QCommandLineOption reader(QStringLiteral("reader-password"), QStringLiteral("Reader password."),
                                    QStringLiteral("password"));
    const QCommandLineOption firmware(QStringLiteral("firmware"),
                                      QStringLiteral("Firmware version major.minor (default 2.0)."),
                                      QStringLiteral("version"), QStringLiteral("2.0"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Do not print the requests."));
    parser.addOptions({address, port, admin, controller, reader, firmware, quiet});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (!portOk || portNumber > 65535) {
        err << "fake-unit: invalid port " << parser.value(port) << Qt::endl;
        return 2;
    }

    FakeUnit unit;
    unit.setPassword(FakeUnit::Admin, parser.value(admin));
    unit.setPassword(FakeUnit::Controller, parser.value(controller));
    unit.setPassword(FakeUnit::Reader, parser.value(reader));
    const QStringList version = parser.value(firmware).split('.');
    unit.setFirmware(version.value(0).toInt(), version.value(1).toInt());
    if (!unit.start(parser.value(address), quint16(portNumber))) {
        err << "fake-unit: cannot listen on " << parser.value(address) << ':' << portNumber << Qt::endl;
        return 1;
    }
    if (parser.value(admin).isEmpty() && parser.value(controller).isEmpty() && parser.value(reader).isEmpty())
        err << "fake-unit: no password given, every login is rejected" << Qt::endl;
    out << "fake unit listening on http://" << unit.key() << "/" << Qt::endl;

    if (!parser.isSet(quiet)) {
        // Passwords travel in the query: never print them. Other commands' values (new names,
        // settings) stay readable so that a change can be seen arriving.
        static const QRegularExpression login(QStringLiteral("(\\bpw_sp=)[^& ]*"));
        static const QRegularExpression newData(QStringLiteral("(\\bnewdata_sp=)[^& ]*"));
        QObject::connect(&unit, &FakeUnit::requestReceived, &app, [&out](const FakeUnitRequest& r) {
            QString line = QString::fromLatin1(r.rawLine);
            line.replace(login, QStringLiteral("\\1***"));
            const QString command = r.param(QStringLiteral("cmd2_sp"));
            if (command == QLatin1String("u") || command == QLatin1String("v") || command == QLatin1String("w"))
                line.replace(newData, QStringLiteral("\\1***"));
            out << r.arrived.toString(QStringLiteral("HH:mm:ss.zzz")) << "  " << line << Qt::endl;
        });
        QObject::connect(&unit, &FakeUnit::listenerMoved, &app, [&out, &unit](const QString&) {
            out << "moved to http://" << unit.key() << "/" << Qt::endl;
        });
    }
    return app.exec();
}
