#pragma once
// One HTTP GET at a time over a plain TCP connection, with the request target sent byte for byte
// as built (apart from bytes that cannot stand in a request line, which are percent-encoded).
//
// start() never blocks. Exactly one finished() follows each start() unless abort() comes first:
// when the whole answer has arrived (whatever its HTTP status), when the body reaches MaxBody (at
// once, with what fits), when the connection is refused or the host is unknown (at once, empty
// text), or at the deadline (the body received so far, or empty text when not even the headers
// were complete). A host other than a plain name or IPv4 address, or a port outside 1 to 65535,
// sends nothing and finishes with empty text at the deadline.
#include "requestserver/server/HttpAnswer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QHostInfo;
class QSocketNotifier;

namespace corvane::server {

class HttpGet : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype MaxBody = HttpAnswer::MaxBody;
    static constexpr qsizetype MaxHead = HttpAnswer::MaxHead;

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
    QString responseText() const { return m_Answer.text(); }

    static bool isAcceptableHost(const QString& host);
    // The request target as it goes on the wire: UTF-8, with controls, blanks, DEL and non-ASCII
    // bytes percent-encoded; every other byte unchanged.
    static QByteArray wireTarget(const QString& target);

signals:
    void finished(const QString& text);

private:
    void onHostFound(const QHostInfo& info);
    void connectTo(const QByteArray& address, bool v6);
    void onWritable();
    void onReadable();
    void onDeadline();
    bool writeRequest();
    // Reads what the socket holds (at most `budget` bytes); false when the connection has ended.
    bool readAvailable(qsizetype budget);
    void finish();
    void closeSocket();

    int m_Fd = -1;
    QSocketNotifier* m_ReadNotifier = nullptr;
    QSocketNotifier* m_WriteNotifier = nullptr;
    int m_LookupId = -1;
    quint16 m_Port = 0;
    QTimer m_Deadline;
    QByteArray m_Request;
    qsizetype m_Written = 0;
    HttpAnswer m_Answer;
    bool m_Running = false;
};

} // namespace corvane::server
