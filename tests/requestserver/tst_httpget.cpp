// How the HTTP client reads answers: length-delimited, chunked, close-delimited, charsets, and the
// bytes of the request target on the wire.
#include "requestserver/server/HttpAnswer.h"
#include "requestserver/server/HttpGet.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using corvane::server::HttpAnswer;
using corvane::server::HttpGet;

namespace {

// Answers every connection with fixed bytes, then closes (or keeps it open).
class ScriptedServer : public QObject {
public:
    QTcpServer server;
    QByteArray reply;
    bool closeAfter = true;
    // Accumulates the bytes of every connection together; wireTarget checks that it starts with
    // the expected request line.
    QByteArray received;

    ScriptedServer()
    {
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                received += s->readAll();
                // The reply waits until the blank line that ends the request headers has arrived,
                // however the request was split into reads.
                if (!received.contains("\r\n\r\n"))
                    return;
                s->write(reply);
                // With closeAfter false the connection stays open, so the client has to end the
                // answer from its length or chunk framing alone.
                if (closeAfter)
                    s->disconnectFromHost();
            });
        });
    }
};

} // namespace

class TestHttpGet : public QObject {
    Q_OBJECT
private slots:
    void bodies_data();
    void bodies();
    void wireTarget_data();
    void wireTarget();
    void acceptableHost_data();
    void acceptableHost();
    void answerSameHoweverSplit_data();
    void answerSameHoweverSplit();
};

void TestHttpGet::bodies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<QString>("text");

    // Each row gives the reply bytes, whether the server then closes, and the text finished must
    // carry.
    QTest::newRow("content-length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false
                                    << "hello";
    QTest::newRow("surplus after content-length ignored")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello") << false << "he";
    // Chunk sizes 3 and 4 give "abcdefg"; the ";x=y" extension after a size must be skipped.
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           "3\r\nabc\r\n4;x=y\r\ndefg\r\n0\r\n\r\n")
                             << false << "abcdefg";
    QTest::newRow("close-delimited, HTTP/1.0")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\nline 0\r\n1\r\n") << true << "line 0\r\n1\r\n";
    QTest::newRow("bare LF line ends") << QByteArray("HTTP/1.0 200 OK\nContent-Length: 4\n\nab\r\n") << false
                                       << "ab\r\n";
    QTest::newRow("404 body delivered") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 8\r\n\r\nNot here")
                                        << false << "Not here";
    QTest::newRow("empty 200") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << false << "";
    QTest::newRow("no charset: UTF-8") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n\xC3\xA9") << false
                                       << QString::fromUtf8("\xC3\xA9");
    // Byte 0xE9 must become é and 0x80 the euro sign, so the named charset is used rather than
    // Latin-1, where 0x80 is a control character.
    QTest::newRow("windows-1252") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=windows-1252\r\n"
                                                "Content-Length: 2\r\n\r\n\xE9\x80")
                                  << false << QString::fromUtf8("\xC3\xA9\xE2\x82\xAC");
    QTest::newRow("quoted charset") << QByteArray(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=\"ISO-8859-1\"\r\n"
        "Content-Length: 1\r\n\r\n\xE9")
                                    << false << QString::fromUtf8("\xC3\xA9");
    QTest::newRow("closed before the headers") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << true << "";
    // A buffer of exactly MaxBody bytes; the expected text is this buffer alone, so any body
    // beyond the limit is cut there.
    const QByteArray megabyte(HttpGet::MaxBody, 'x');
    QTest::newRow("longer than 1 MB: what fits, at once")
        << (QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3145728\r\n\r\n") + megabyte + megabyte + megabyte) << false
        << QString::fromLatin1(megabyte);
    QTest::newRow("chunks beyond 1 MB: what fits, at once")
        << (QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + "100000\r\n" + megabyte + "\r\n"
            + "100000\r\n" + megabyte + "\r\n")
        << false << QString::fromLatin1(megabyte);
    // Headers running past MaxHead with no blank line yield empty text, and "at once" means
    // without waiting out the deadline.
    QTest::newRow("headers without end: nothing, at once")
        << (QByteArray("HTTP/1.1 200 OK\r\n") + QByteArray(HttpGet::MaxHead + 10, 'h')) << false << "";
    // The server closes after 3 of 10 promised bytes; the part received is delivered.
    QTest::newRow("closed early: the part received")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc") << true << "abc";
}

void TestHttpGet::bodies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, closeAfter);
    QFETCH(QString, text);

    ScriptedServer server;
    server.reply = reply;
    server.closeAfter = closeAfter;
    HttpGet get;
    QSignalSpy spy(&get, &HttpGet::finished);
    // A deadline far beyond the wait: every answer here ends by itself.
    get.start(QStringLiteral("127.0.0.1"), server.server.serverPort(), QStringLiteral("/x.htm"), 120000);
    QVERIFY(spy.wait(60000));
    QCOMPARE(spy.at(0).at(0).toString(), text);
    QCOMPARE(spy.count(), 1);
}

// Printable ASCII, including & = % # ?, must pass unchanged, so an existing %26 is not encoded
// twice. Blank, tab, CR, LF and DEL are percent-encoded, and non-ASCII characters go out as their
// UTF-8 bytes.
void TestHttpGet::wireTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("page: nothing added") << "/vardata.htm&timestamp=20261214153000"
                                         << QByteArray("/vardata.htm&timestamp=20261214153000");
    QTest::newRow("& = % # ? stay raw") << "/get.spi?pw_sp=a%26b#c?&x=1" << QByteArray("/get.spi?pw_sp=a%26b#c?&x=1");
    QTest::newRow("blank and tab encoded")
        << "/get.spi?newdata_sp=a b\tc" << QByteArray("/get.spi?newdata_sp=a%20b%09c");
    // With CR and LF encoded, the target cannot end the request line and start a header of its
    // own.
    QTest::newRow("CR LF encoded") << "/x?a=1\r\nHost: evil" << QByteArray("/x?a=1%0D%0AHost:%20evil");
    QTest::newRow("non-ASCII as UTF-8 bytes")
        << QString::fromUtf8("/x?n=\xC3\xA9\xE2\x82\xAC") << QByteArray("/x?n=%C3%A9%E2%82%AC");
    QTest::newRow("DEL encoded") << QStringLiteral("/x?a=\x7F") << QByteArray("/x?a=%7F");
}

void TestHttpGet::wireTarget()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, wire);
    QCOMPARE(HttpGet::wireTarget(target), wire);

    // And that is what goes out.
    ScriptedServer server;
    server.reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    HttpGet get;
    QSignalSpy spy(&get, &HttpGet::finished);
    get.start(QStringLiteral("127.0.0.1"), server.server.serverPort(), target, 3000);
    // The wait is shorter than the 3000 ms deadline, so finished must come from the answer itself.
    QVERIFY(spy.wait(2500));
    const QByteArray expected = QByteArray("GET ") + wire + QByteArray(" HTTP/1.1\r\n");
    QVERIFY2(server.received.startsWith(expected), server.received.constData());
}

// Only a dotted IPv4 address and an ASCII name pass. A blank, '/', '?', '@' or ':' is refused,
// which also rules out IPv6 literals and a port written inside the host.
void TestHttpGet::acceptableHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("ok");
    QTest::newRow("IPv4") << "127.0.0.2" << true;
    QTest::newRow("name") << "unit-7.example" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("path") << "evil/x?" << false;
    QTest::newRow("user info") << "a@b" << false;
    QTest::newRow("port inside") << "host:80" << false;
    QTest::newRow("IPv6") << "::1" << false;
    QTest::newRow("non-ASCII") << QString::fromUtf8("h\xC3\xA9") << false;
}

void TestHttpGet::acceptableHost()
{
    QFETCH(QString, host);
    QFETCH(bool, ok);
    QCOMPARE(HttpGet::isAcceptableHost(host), ok);
}

// An answer reads the same whether the socket hands it over at once or a byte at a time, also
// where a limit decides that it is no answer.
void TestHttpGet::answerSameHoweverSplit_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("text");
    const QByteArray chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    QTest::newRow("chunks") << (chunked + "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n") << true << "abcde";
    QTest::newRow("chunk header line of 1024 bytes")
        << (chunked + "3;" + QByteArray(1024 - 4, 'e') + "\r\nabc\r\n0\r\n\r\n") << true << "abc";
    QTest::newRow("chunk header line over 1024 bytes: the body ends")
        << (chunked + "2\r\nab\r\n3;" + QByteArray(1024 - 3, 'e') + "\r\nabc\r\n0\r\n\r\n") << true << "ab";
    const QByteArray head("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX: ");
    QTest::newRow("headers of MaxHead bytes")
        << (head + QByteArray(HttpAnswer::MaxHead - head.size() - 4, 'h') + "\r\n\r\nok") << true << "ok";
    QTest::newRow("headers over MaxHead bytes: no answer")
        << (head + QByteArray(HttpAnswer::MaxHead - head.size() - 3, 'h') + "\r\n\r\nok") << true << "";
    // An HTTP/1.0 body without a length ends only when the connection closes, so feeding alone
    // never completes it; the text is what has arrived so far.
    QTest::newRow("close-delimited") << QByteArray("HTTP/1.0 200 OK\r\n\r\nsome") << false << "some";
}

// The same reply is fed in one call and then one byte per call; both must agree on completion and
// text. A limit check that depended on where a read boundary falls would fail here.
void TestHttpGet::answerSameHoweverSplit()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, complete);
    QFETCH(QString, text);
    HttpAnswer whole;
    whole.feed(reply.constData(), reply.size());
    HttpAnswer bytes;
    for (const char c : std::as_const(reply))
        bytes.feed(&c, 1);
    QCOMPARE(whole.isComplete(), complete);
    QCOMPARE(whole.text(), text);
    QCOMPARE(bytes.isComplete(), complete);
    QCOMPARE(bytes.text(), text);
}

QTEST_GUILESS_MAIN(TestHttpGet)
#include "tst_httpget.moc"
