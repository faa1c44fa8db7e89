#pragma once
// The answer to one HTTP GET as its bytes arrive: the status line and headers, then a body framed
// by Content-Length, chunked transfer encoding or the end of the connection. No sockets here.
#include <QByteArray>
#include <QString>

namespace corvane::server {

class HttpAnswer {
public:
    // Adds the bytes received since the last call and reads as far as they go.
    void append(const QByteArray& bytes);
    // The whole answer is there (its length or last chunk reached, or a status without a body).
    bool isComplete() const { return m_Complete; }
    // The body decoded by the charset of its Content-Type (UTF-8 when none or unknown); empty
    // while the headers are incomplete.
    QString text() const;

private:
    void parse();

    QByteArray m_Raw;          // bytes received
    QByteArray m_Body;         // body decoded from transfer encoding so far
    QByteArray m_Charset;
    qsizetype m_HeaderEnd = -1;   // offset of the body in m_Raw, -1 until the headers are complete
    qsizetype m_Consumed = 0;     // bytes of m_Raw after the headers already taken into m_Body
    qint64 m_ContentLength = -1;
    bool m_Chunked = false;
    qint64 m_ChunkLeft = -1;      // bytes left in the current chunk, -1 when a chunk header is due
    bool m_Complete = false;
};

} // namespace corvane::server
