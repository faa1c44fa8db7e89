#include "requestserver/server/HttpAnswer.h"

#include <QList>
#include <QStringDecoder>

namespace corvane::server {

void HttpAnswer::append(const QByteArray& bytes)
{
    m_Raw += bytes;
    parse();
}

void HttpAnswer::parse()
{
    if (m_HeaderEnd < 0) {
        // Headers end at an empty line; a server that ends its lines with a bare LF is understood too.
        qsizetype end = m_Raw.indexOf("\r\n\r\n");
        qsizetype separator = 4;
        const qsizetype bare = m_Raw.indexOf("\n\n");
        if (bare >= 0 && (end < 0 || bare < end)) {
            end = bare;
            separator = 2;
        }
        if (end < 0)
            return;
        const QList<QByteArray> lines = m_Raw.left(end).split('\n');
        const QList<QByteArray> statusParts = lines.value(0).trimmed().split(' ');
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
        m_HeaderEnd = end + separator;
        m_Consumed = m_HeaderEnd;
        if (m_Chunked)
            m_ContentLength = -1;
        if (status == 204 || status == 304 || (status >= 100 && status < 200))
            m_Complete = true;
    }
    if (m_Complete)
        return;

    if (!m_Chunked) {
        m_Body = m_Raw.mid(m_HeaderEnd);
        if (m_ContentLength >= 0 && m_Body.size() >= m_ContentLength) {
            m_Body.truncate(m_ContentLength);
            m_Complete = true;
        }
        return;
    }

    // Chunked: take every whole piece available, keep the rest for later.
    for (;;) {
        if (m_ChunkLeft < 0) {
            const qsizetype eol = m_Raw.indexOf("\r\n", m_Consumed);
            if (eol < 0)
                return;
            QByteArray sizeText = m_Raw.mid(m_Consumed, eol - m_Consumed);
            const qsizetype semicolon = sizeText.indexOf(';');
            if (semicolon >= 0)
                sizeText.truncate(semicolon);
            bool ok = false;
            const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
            m_Consumed = eol + 2;
            if (!ok || size <= 0) {
                m_Complete = true;   // the last chunk (trailers are not needed)
                return;
            }
            m_ChunkLeft = size;
        }
        if (m_ChunkLeft > 0) {
            const qint64 take = std::min<qint64>(m_ChunkLeft, m_Raw.size() - m_Consumed);
            m_Body += m_Raw.mid(m_Consumed, take);
            m_Consumed += take;
            m_ChunkLeft -= take;
            if (m_ChunkLeft > 0)
                return;
        }
        // m_ChunkLeft == 0: the CR LF that ends the chunk is due.
        if (m_Raw.size() - m_Consumed < 2)
            return;
        m_Consumed += 2;
        m_ChunkLeft = -1;
    }
}

QString HttpAnswer::text() const
{
    if (m_HeaderEnd < 0)
        return QString();
    if (!m_Charset.isEmpty()) {
        QStringDecoder decoder(m_Charset.constData());
        if (decoder.isValid())
            return decoder.decode(m_Body);
    }
    return QString::fromUtf8(m_Body);
}

} // namespace corvane::server
