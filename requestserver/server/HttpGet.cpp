#include "requestserver/server/HttpGet.h"

#include <QNetworkProxy>
#include <QStringDecoder>
#include <QTcpSocket>

namespace corvane::server {

HttpGet::HttpGet(QObject* parent) : QObject(parent)
{
    m_Deadline.setSingleShot(true);
    m_Deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_Deadline, &QTimer::timeout, this, &HttpGet::onDeadline);
}

HttpGet::~HttpGet()
{
    dropSocket();
}

bool HttpGet::isAcceptableHost(const QString& host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QByteArray HttpGet::wireTarget(const QString& target)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = target.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b >= 0x7F) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

void HttpGet::start(const QString& host, qint32 port, const QString& target, qint32 timeoutMs)
{
    abort();
    m_Raw.clear();
    m_Body.clear();
    m_Charset.clear();
    m_HeaderEnd = -1;
    m_Consumed = 0;
    m_ContentLength = -1;
    m_Chunked = false;
    m_ChunkLeft = -1;
    m_ChunkTrailer = false;
    m_Complete = false;
    m_Running = true;
    m_Deadline.start(std::max(timeoutMs, 0));

    // A host or port that would not stay exactly as given sends nothing: the request then simply
    // runs out its time, like a malformed address.
    if (!isAcceptableHost(host) || port < 1 || port > 65535)
        return;

    m_Request = "GET " + wireTarget(target) + " HTTP/1.1\r\nHost: " + host.toLatin1();
    if (port != 80)
        m_Request += ':' + QByteArray::number(port);
    m_Request += "\r\nAccept: */*\r\nConnection: close\r\n\r\n";

    m_Socket = new QTcpSocket(this);
    m_Socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_Socket, &QTcpSocket::connected, this, &HttpGet::onConnected);
    connect(m_Socket, &QTcpSocket::readyRead, this, &HttpGet::onReadyRead);
    connect(m_Socket, &QTcpSocket::disconnected, this, &HttpGet::onDisconnected);
    connect(m_Socket, &QTcpSocket::errorOccurred, this, &HttpGet::onSocketError);
    m_Socket->connectToHost(host, quint16(port));
}

void HttpGet::abort()
{
    m_Running = false;
    m_Deadline.stop();
    dropSocket();
}

void HttpGet::dropSocket()
{
    if (!m_Socket)
        return;
    QTcpSocket* socket = m_Socket;
    m_Socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void HttpGet::onConnected()
{
    m_Socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_Socket->write(m_Request);
}

void HttpGet::onReadyRead()
{
    m_Raw += m_Socket->readAll();
    parse();
    if (m_Complete)
        finish(true);
}

void HttpGet::onDisconnected()
{
    if (m_Socket)
        m_Raw += m_Socket->readAll();
    parse();
    finish(true);
}

void HttpGet::onSocketError()
{
    // A refused connection, an unknown host or a connection that broke: the request is over now.
    // Whatever body arrived before stays; a reply without complete headers gives empty text.
    if (m_Socket)
        m_Raw += m_Socket->readAll();
    parse();
    finish(true);
}

void HttpGet::onDeadline()
{
    if (m_Socket)
        m_Raw += m_Socket->readAll();
    parse();
    finish(true);
}

void HttpGet::parse()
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

QString HttpGet::responseText() const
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

void HttpGet::finish(bool withText)
{
    if (!m_Running)
        return;
    m_Running = false;
    m_Deadline.stop();
    const QString text = withText ? responseText() : QString();
    dropSocket();
    emit finished(text);
}

} // namespace corvane::server
