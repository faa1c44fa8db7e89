/*
 * Parses one HTTP response that arrives in arbitrary pieces. Bytes collect in the head buffer
 * until a blank line, then parseHead reads the status, length, chunking and charset. The
 * remainder, and every later piece, goes to feedBody, which either copies bytes straight into
 * takeBody or unwraps chunks first. Once m_Complete is set by a limit, the end of the body or a
 * bodiless status, further feeding does nothing. text() is empty until the head has finished.
 */
#include "requestserver/server/HttpAnswer.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>

namespace corvane::server {

namespace {

// Chunk header line with its CR LF.
constexpr qsizetype kMaxChunkLine = 1024;

} // namespace

void HttpAnswer::feed(const char* data, qsizetype size)
{
    if (m_Complete)
        return;
    if (m_HeadDone) {
        feedBody(data, size);
        return;
    }
    // Starting three bytes before the old end finds a terminator split across pieces. If the last
    // piece ended in CR LF CR and this one starts with LF, the search begins at that first CR.
    const qsizetype searchFrom = std::max<qsizetype>(0, m_Head.size() - 3);
    m_Head.append(data, size);
    // Headers end at an empty line; a server that ends its lines with a bare LF is understood too.
    qsizetype end = m_Head.indexOf("\r\n\r\n", searchFrom);
    qsizetype separator = 4;
    const qsizetype bare = m_Head.indexOf("\n\n", searchFrom);
    // Whichever terminator comes first wins, so a head made of bare LF lines is not read on into
    // the body.
    if (bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        separator = 2;
    }
    // Headers longer than MaxHead are no answer (empty text), however the bytes were split up.
    if (end < 0) {
        if (m_Head.size() >= MaxHead)
            m_Complete = true;
        return;
    }
    if (end + separator > MaxHead) {
        m_Complete = true;
        return;
    }
    const QByteArray rest = m_Head.mid(end + separator);
    m_Head.truncate(end);
    parseHead();
    m_HeadDone = true;
    if (!m_Complete && !rest.isEmpty())
        feedBody(rest.constData(), rest.size());
}

void HttpAnswer::parseHead()
{
    const QList<QByteArray> lines = m_Head.split('\n');
    const QList<QByteArray> statusParts = lines.value(0).trimmed().split(' ');
    // A missing or non-numeric status code reads as 0, which matches none of the bodiless cases
    // below.
    const int status = statusParts.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            if (ok && length >= 0)
                m_ContentLength = length;
        } else if (name == "transfer-encoding") {
            m_Chunked = value.toLower().contains("chunked");
        } else if (name == "content-type") {
            for (const QByteArray& param : value.split(';')) {
                const QByteArray p = param.trimmed();
                if (p.toLower().startsWith("charset=")) {
                    m_Charset = p.mid(8).trimmed();
                    if (m_Charset.startsWith('"') && m_Charset.endsWith('"') && m_Charset.size() >= 2)
                        m_Charset = m_Charset.mid(1, m_Charset.size() - 2);
                }
            }
        }
    }
    // Chunking overrides any Content-Length, so a chunked body ends only at its last chunk, a bad
    // chunk line or MaxBody.
    if (m_Chunked)
        m_ContentLength = -1;
    // Content-Length 0, 204, 304 and 1xx answers carry no body, so the answer is complete at once.
    if (m_ContentLength == 0 || status == 204 || status == 304 || (status >= 100 && status < 200))
        m_Complete = true;
}

void HttpAnswer::takeBody(const char* data, qsizetype size)
{
    // Takes at most what still fits under MaxBody and, when the length is known, what that length
    // still allows. For example, with length 10 and 8 bytes held, a 5-byte piece gives 2 bytes and
    // the other 3 are dropped.
    qsizetype take = std::min(size, MaxBody - m_Body.size());
    if (m_ContentLength >= 0)
        take = std::min<qsizetype>(take, m_ContentLength - m_Body.size());
    m_Body.append(data, take);
    if (m_Body.size() >= MaxBody || (m_ContentLength >= 0 && m_Body.size() >= m_ContentLength))
        m_Complete = true;
}

void HttpAnswer::feedBody(const char* data, qsizetype size)
{
    if (m_Complete)
        return;
    if (!m_Chunked) {
        takeBody(data, size);
        return;
    }

    // Chunked: take every whole piece available, keep only the rest for later.
    m_Chunks.append(data, size);
    qsizetype pos = 0;
    while (!m_Complete) {
        if (m_ChunkLeft < 0) {
            const qsizetype eol = m_Chunks.indexOf("\r\n", pos);
            // A chunk header line longer than kMaxChunkLine ends the body, however it was split up.
            if (eol < 0) {
                if (m_Chunks.size() - pos >= kMaxChunkLine)
                    m_Complete = true;
                break;
            }
            if (eol + 2 - pos > kMaxChunkLine) {
                m_Complete = true;
                break;
            }
            QByteArray sizeText = m_Chunks.mid(pos, eol - pos);
            const qsizetype semicolon = sizeText.indexOf(';');
            if (semicolon >= 0)
                sizeText.truncate(semicolon);
            bool ok = false;
            const qint64 chunk = sizeText.trimmed().toLongLong(&ok, 16);
            pos = eol + 2;
            if (!ok || chunk <= 0) {
                m_Complete = true; // the last chunk (trailers are not needed)
                break;
            }
            m_ChunkLeft = chunk;
        }
        if (m_ChunkLeft > 0) {
            const qint64 take = std::min<qint64>(m_ChunkLeft, m_Chunks.size() - pos);
            takeBody(m_Chunks.constData() + pos, take);
            pos += take;
            m_ChunkLeft -= take;
            if (m_ChunkLeft > 0)
                break;
        }
        // m_ChunkLeft == 0: the CR LF that ends the chunk is due.
        if (m_Chunks.size() - pos < 2)
            break;
        pos += 2;
        m_ChunkLeft = -1;
    }
    // Dropping the consumed bytes lets the next call scan from 0 again. Only an unfinished header
    // line or a pending chunk-ending CR LF can remain, because a chunk's data is always taken in
    // full.
    m_Chunks.remove(0, pos);
}

QString HttpAnswer::text() const
{
    if (!m_HeadDone)
        return QString();
    if (!m_Charset.isEmpty()) {
        // An unknown charset name gives an invalid decoder, and the body is then read as UTF-8.
        QStringDecoder decoder(m_Charset.constData());
        if (decoder.isValid())
            return decoder.decode(m_Body);
    }
    return QString::fromUtf8(m_Body);
}

} // namespace corvane::server
