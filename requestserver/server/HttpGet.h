#pragma once
// One HTTP GET at a time over a plain TCP connection, with the request target sent byte for byte
// as built (apart from bytes that cannot stand in a request line, which are percent-encoded).
//
// start() never blocks. Exactly one finished() follows each start() unless abort() comes first:
// when the whole answer has arrived (whatever its HTTP status), when the connection is refused or
// the host is unknown (at once, empty text), or at the deadline (the body received so far, or
// empty text when not even the headers were complete). A host other than a plain name or IPv4
// address, or a port outside 1 to 65535, sends nothing and finishes with empty text at the deadline.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

namespace corvane::server {

class HttpGet : public QObject {
    Q_OBJECT
public:
    explicit HttpGet(QObject* parent = nullptr);
    ~HttpGet() override;

    // target: the request target, e.g. "/vardata.htm&timestamp=20261214153000". timeoutMs below 0
    // counts as 0.
    void start(const QString& host, qint32 port, const QString& target, qint32 timeoutMs);
    // Cancels whatever is left of the current request; no finished() follows for it.
    void abort();
    bool isRunning() const { return m_Running; }

    // The body decoded by the charset of its Content-Type (UTF-8 when none or unknown); empty
    // while the headers are incomplete.
    QString responseText() const;

    static bool isAcceptableHost(const QString& host);
    // The request target as it goes on the wire: UTF-8, with controls, blanks, DEL and non-ASCII
    // bytes percent-encoded; every other byte unchanged.
    static QByteArray wireTarget(const QString& target);

signals:
    void finished(const QString& text);

private:
    void onConnected();
    void onReadyRead();
    void onSocketError();
    void onDisconnected();
    void onDeadline();
    void parse();
    void finish(bool withText);
    void dropSocket();

    QTcpSocket* m_Socket = nullptr;
    QTimer m_Deadline;
    QByteArray m_Request;
    QByteArray m_Raw;          // bytes received
    QByteArray m_Body;         // body decoded from transfer encoding so far
    QByteArray m_Charset;
    qsizetype m_HeaderEnd = -1;   // offset of the body in m_Raw, -1 until the headers are complete
    qsizetype m_Consumed = 0;     // bytes of m_Raw after the headers already taken into m_Body
    qint64 m_ContentLength = -1;
    bool m_Chunked = false;
    qint64 m_ChunkLeft = -1;      // bytes left in the current chunk, -1 when a chunk header is due
    bool m_ChunkTrailer = false;  // the last chunk was seen
    bool m_Running = false;
    bool m_Complete = false;
};

} // namespace corvane::server
