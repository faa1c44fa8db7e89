// Round trip of a page download through Corvane (call, start, HTTP, completion, acknowledgement)
// against the least any client can do: a plain blocking-socket GET of the same page from this
// process. Both talk to a fake unit in a child process, so neither shares an event loop with it.
//   bench_corvane [N]     N downloads of each kind (default 300)
#include "requestserver/client/clsMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <vector>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool waitForPort(const QString& host, quint16 port)
{
    for (int i = 0; i < 500; ++i) { // about a minute
        QTcpSocket probe;
        probe.connectToHost(host, port);
        if (probe.waitForConnected(100))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// connect, send, read until the peer closes (the fake unit answers "Connection: close").
qsizetype blockingGet(const char* host, quint16 port, const QByteArray& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &to.sin_addr);
    qsizetype got = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::write(fd, request.constData(), size_t(request.size())) == request.size()) {
            got = 0;
            char buffer[16384];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                got += n;
            }
        }
    }
    ::close(fd);
    return got;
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
    if (!unit.waitForStarted(60000) || !waitForPort(host, port)) {
        out << "cannot start the fake unit (build the fake-unit target)" << Qt::endl;
        return 1;
    }

    const QByteArray request = "GET /vardata.htm&timestamp=20261214153000 HTTP/1.1\r\nHost: " + host.toLatin1() + ':'
                               + QByteArray::number(port) + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    const QByteArray hostBytes = host.toLatin1();

    std::vector<double> direct;
    std::vector<double> viaCorvane;
    std::vector<double> callTimes;
    clsMain obj;
    QEventLoop loop;
    qsizetype corvaneBytes = 0;
    QObject::connect(&obj, &clsMain::DownloadComplete, &loop,
                     [&](const QString&, qint32, const QString&, const QString& data) {
                         corvaneBytes = data.size();
                         loop.quit();
                     });

    // Alternate the two so that drift of the machine affects both alike.
    for (int i = 0; i < n + 10; ++i) {
        QElapsedTimer t;
        t.start();
        if (blockingGet(hostBytes.constData(), port, request) <= 0) {
            out << "the direct GET failed" << Qt::endl;
            return 1;
        }
        const double d = t.nsecsElapsed() / 1e6;

        t.start();
        while (!obj.HTTPReq_DOWNLOAD(host, port, page, 5000))
            QCoreApplication::processEvents(); // the previous acknowledgement is still on its way
        callTimes.push_back(t.nsecsElapsed() / 1e6);
        loop.exec();
        const double c = t.nsecsElapsed() / 1e6;
        if (corvaneBytes == 0) {
            out << "the download through Corvane came back empty" << Qt::endl;
            return 1;
        }
        if (i >= 10) { // warm-up
            direct.push_back(d);
            viaCorvane.push_back(c);
        }
    }
    unit.kill();
    unit.waitForFinished(1000);

    const double md = median(direct);
    const double mc = median(viaCorvane);
    auto ms = [](double v) { return QString::number(v, 'f', 3); };
    out << "page downloads: " << n << Qt::endl;
    out << "direct (blocking socket) min/median: " << ms(*std::min_element(direct.begin(), direct.end())) << " / "
        << ms(md) << " ms" << Qt::endl;
    out << "through Corvane min/median:          " << ms(*std::min_element(viaCorvane.begin(), viaCorvane.end()))
        << " / " << ms(mc) << " ms" << Qt::endl;
    out << "call median:    " << ms(median(callTimes)) << " ms" << Qt::endl;
    out << "ratio:          " << QString::number(mc / md, 'f', 2) << " (goal: at most 1.50)" << Qt::endl;
    return 0;
}
