// scale_units: serves N simulated units on consecutive loopback addresses, one port, for the
// whole-program scale benchmark. Prints "ready" once every unit listens, then one line per
// request received: "<ms since epoch> <unit index> <page>".
//   scale_units --count 1000 --first 127.0.1.1 --port 8080 --password secret
#include "tests/support/FakeUnit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Units."), QStringLiteral("n"),
                                   QStringLiteral("100"));
    const QCommandLineOption first(QStringLiteral("first"), QStringLiteral("First address."), QStringLiteral("address"),
                                   QStringLiteral("127.0.1.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port."), QStringLiteral("port"),
                                  QStringLiteral("8080"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Admin password."),
                                      QStringLiteral("password"), QStringLiteral("secret"));
    parser.addOptions({count, first, port, password});
    parser.process(app);

    // A count that is not a number reads as 0, which starts no units but still prints "ready".
    const int n = parser.value(count).toInt();
    const quint32 base = QHostAddress(parser.value(first)).toIPv4Address();
    const quint16 portNumber = quint16(parser.value(port).toUInt());
    // The vector owns the units for as long as the event loop runs; they are destroyed only when
    // main returns.
    std::vector<std::unique_ptr<FakeUnit>> units;
    units.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        auto unit = std::make_unique<FakeUnit>();
        unit->setPassword(FakeUnit::Admin, parser.value(password));
        const QString address = QHostAddress(base + quint32(i)).toString();
        // One address that cannot be listened on ends the program with exit code 1 before "ready"
        // is printed, so a reader waiting for that line never gets it.
        if (!unit->start(address, portNumber)) {
            std::fprintf(stderr, "scale_units: cannot listen on %s:%u\n", qPrintable(address), portNumber);
            return 1;
        }
        // The index is captured by value, so each request line names the unit it reached.
        QObject::connect(unit.get(), &FakeUnit::requestReceived, &app, [i](const FakeUnitRequest& r) {
            std::printf("%lld %d %s\n", static_cast<long long>(r.arrived.toMSecsSinceEpoch()), i, qPrintable(r.page));
            // Flushing after each line delivers it at once even when stdout is a pipe and fully
            // buffered.
            std::fflush(stdout);
        });
        units.push_back(std::move(unit));
    }
    // "ready" comes only after all n units have started listening.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
