#pragma once
// The answer to one HTTP GET as its bytes arrive: the status line and headers, then a body framed
// by Content-Length, chunked transfer encoding or the end of the connection. No sockets here.
#include <QByteArray>
#include <QString>

namespace corvane::server {

class HttpAnswer {
public:
    // A unit's pages are a few kilobytes; anything beyond this is cut off.
    static constexpr qsizetype MaxBody = 1024 * 1024;
    // Headers that do not end within this many bytes are not an answer.
    static constexpr qsizetype MaxHead = 64 * 1024;

    // Adds the bytes received since the last call and reads as far as they go; bytes after the
    // answer is complete are ignored.
    void feed(const char* data, qsizetype size);
    // Nothing more is wanted: the whole answer is there (its length or last chunk reached, a status
    // without a body, MaxBody reached), or the headers or a chunk header cannot be an answer.
    bool isComplete() const { return m_Complete; }
    // The body decoded by the charset of its Content-Type (UTF-8 when none or unknown); empty
    // while the headers are incomplete.
    QString text() const;

private:
    void parseHead();
    void feedBody(const char* data, qsizetype size);
    void takeBody(const char* data, qsizetype size);

    QByteArray m_Head;   // bytes received until the headers are complete
    QByteArray m_Chunks; // chunked body bytes not taken yet
    QByteArray m_Body;   // body decoded from transfer encoding so far
    QByteArray m_Charset;
    bool m_HeadDone = false;
    qint64 m_ContentLength = -1;
    bool m_Chunked = false;
    qint64 m_ChunkLeft = -1; // bytes left in the current chunk, -1 when a chunk header is due
    bool m_Complete = false;
};

} // namespace corvane::server
