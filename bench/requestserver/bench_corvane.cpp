// Round trip of a page download through Corvane (call, start, HTTP, completion, acknowledgement)
// against the same download made directly with the HTTP client Corvane uses, in this process.
// Both talk to a fake unit in a child process, so neither side shares an event loop with it.
#include "requestserver/client/clsMain.h"
#include "requestserver/server/HttpGet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool waitForPort(const QString& host, quint16 port)
{
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(host, port);
        if (probe.waitForConnected(100))
            return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int n = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 300;
    const QString host = QStringLiteral("127.0.0.2");
    const quint16 port = 18931;
    const QString page = QStringLiteral("vardata.htm");

    QProcess unit;
    unit.start(QCoreApplication::applicationDirPath() + QStringLiteral("/fake-unit"),
               {QStringLiteral("--address"), host, QStringLiteral("--port"), QString::number(port),
                QStringLiteral("--quiet")});
    if (!unit.waitForStarted(3000) || !waitForPort(host, port)) {
        out << "cannot start the fake unit (build the fake-unit target)" << Qt::endl;
        return 1;
    }

    std::vector<double> direct;
    std::vector<double> viaCorvane;
    std::vector<double> callTimes;
    corvane::server::HttpGet get;
    clsMain obj;
    QEventLoop loop;
    QObject::connect(&get, &corvane::server::HttpGet::finished, &loop, &QEventLoop::quit);
    QObject::connect(&obj, &clsMain::DownloadComplete, &loop, &QEventLoop::quit);

    // Alternate the two so that drift of the machine affects both alike.
    for (int i = 0; i < n + 10; ++i) {
        QElapsedTimer t;
        t.start();
        get.start(host, port, QStringLiteral("/vardata.htm&timestamp=20261214153000"), 5000);
        loop.exec();
        const double d = t.nsecsElapsed() / 1e6;

        t.start();
        while (!obj.HTTPReq_DOWNLOAD(host, port, page, 5000))
            QCoreApplication::processEvents();   // the previous acknowledgement is still on its way
        callTimes.push_back(t.nsecsElapsed() / 1e6);
        loop.exec();
        const double c = t.nsecsElapsed() / 1e6;
        if (i >= 10) {   // warm-up
            direct.push_back(d);
            viaCorvane.push_back(c);
        }
    }
    unit.kill();
    unit.waitForFinished(1000);

    const double md = median(direct);
    const double mc = median(viaCorvane);
    out << "page downloads: " << n << Qt::endl;
    out << "direct median:  " << QString::number(md, 'f', 3) << " ms" << Qt::endl;
    out << "corvane median: " << QString::number(mc, 'f', 3) << " ms" << Qt::endl;
    out << "call median:    " << QString::number(median(callTimes), 'f', 3) << " ms" << Qt::endl;
    out << "ratio:          " << QString::number(mc / md, 'f', 2) << " (goal: at most 1.50)" << Qt::endl;
    return 0;
}
