#pragma once
// One HTTP GET at a time over a plain TCP connection, with the request target sent byte for byte
// as built (apart from bytes that cannot stand in a request line, which are percent-encoded).
//
// start() never blocks. Exactly one finished() follows each start() unless abort() comes first:
// when the whole answer has arrived (whatever its HTTP status), when the connection is refused or
// the host is unknown (at once, empty text), or at the deadline (the body received so far, or
// empty text when not even the headers were complete). A host other than a plain name or IPv4
// address, or a port outside 1 to 65535, sends nothing and finishes with empty text at the deadline.
#include "requestserver/server/HttpAnswer.h"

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
    void finish(bool withText);
    void dropSocket();

    QTcpSocket* m_Socket = nullptr;
    QTimer m_Deadline;
    QByteArray m_Request;
    HttpAnswer m_Answer;
    bool m_Running = false;
};

} // namespace corvane::server
