#include "requestserver/server/HttpGet.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QStringDecoder>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::server {

namespace {

// One notifier activation reads at most this much, so a unit that floods keeps no timer waiting.
constexpr qsizetype kReadBudget = 256 * 1024;

} // namespace

HttpGet::HttpGet(QObject* parent) : QObject(parent)
{
    m_Deadline.setSingleShot(true);
    m_Deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_Deadline, &QTimer::timeout, this, &HttpGet::onDeadline);
    // Made once and pointed at each request's socket in turn.
    m_ReadNotifier = new QSocketNotifier(QSocketNotifier::Read, this);
    m_WriteNotifier = new QSocketNotifier(QSocketNotifier::Write, this);
    connect(m_ReadNotifier, &QSocketNotifier::activated, this, &HttpGet::onReadable);
    connect(m_WriteNotifier, &QSocketNotifier::activated, this, &HttpGet::onWritable);
}

HttpGet::~HttpGet()
{
    abort();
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
    m_Head.clear();
    m_Chunks.clear();
    m_Body.clear();
    m_Charset.clear();
    m_HeadDone = false;
    m_ContentLength = -1;
    m_Chunked = false;
    m_ChunkLeft = -1;
    m_Complete = false;
    m_Written = 0;
    m_Running = true;
    m_Deadline.start(std::max(timeoutMs, 0));

    // A host or port that would not stay exactly as given sends nothing: the request then simply
    // runs out its time, like a malformed address.
    if (!isAcceptableHost(host) || port < 1 || port > 65535)
        return;

    const QByteArray hostBytes = host.toLatin1();
    m_Request.clear();
    m_Request += "GET " + wireTarget(target) + " HTTP/1.1\r\nHost: " + hostBytes;
    if (port != 80)
        m_Request += ':' + QByteArray::number(port);
    m_Request += "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    m_Port = quint16(port);

    in_addr v4{};
    if (::inet_pton(AF_INET, hostBytes.constData(), &v4) == 1) {
        connectTo(hostBytes, false);
        return;
    }
    // A name: look it up without blocking (unknown: over at once, empty).
    m_LookupId = QHostInfo::lookupHost(host, this, &HttpGet::onHostFound);
}

void HttpGet::onHostFound(const QHostInfo& info)
{
    if (!m_Running || info.lookupId() != m_LookupId)
        return;
    m_LookupId = -1;
    const QList<QHostAddress> addresses = info.addresses();
    for (const QHostAddress& a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            connectTo(a.toString().toLatin1(), false);
            return;
        }
    }
    if (!addresses.isEmpty() && addresses.first().protocol() == QAbstractSocket::IPv6Protocol) {
        connectTo(addresses.first().toString().toLatin1(), true);
        return;
    }
    finish();
}

void HttpGet::connectTo(const QByteArray& address, bool v6)
{
    m_Fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_Fd < 0) {
        finish();
        return;
    }
    const int one = 1;
    ::setsockopt(m_Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int rc = -1;
    if (v6) {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(m_Port);
        ::inet_pton(AF_INET6, address.constData(), &to.sin6_addr);
        rc = ::connect(m_Fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } else {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_Port);
        ::inet_pton(AF_INET, address.constData(), &to.sin_addr);
        rc = ::connect(m_Fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    if (rc != 0 && errno != EINPROGRESS) {
        finish();   // refused or unreachable: over at once
        return;
    }
    m_ReadNotifier->setSocket(m_Fd);
    m_WriteNotifier->setSocket(m_Fd);
    // On a nearby unit the connection is usually up already: try the request at once.
    if (!writeRequest())
        return;
    m_ReadNotifier->setEnabled(true);
}

bool HttpGet::writeRequest()
{
    while (m_Written < m_Request.size()) {
        const ssize_t n = ::send(m_Fd, m_Request.constData() + m_Written, size_t(m_Request.size() - m_Written),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            m_Written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_WriteNotifier->setEnabled(true);   // still connecting, or the buffer is full
            return true;
        }
        finish();   // refused or broken
        return false;
    }
    m_WriteNotifier->setEnabled(false);
    return true;
}

void HttpGet::onWritable()
{
    if (m_Running && m_Fd >= 0)
        writeRequest();
}

void HttpGet::onReadable()
{
    if (!m_Running || m_Fd < 0)
        return;
    if (!readAvailable(kReadBudget) || m_Complete)
        finish();
}

bool HttpGet::readAvailable(qsizetype budget)
{
    char buffer[65536];
    while (budget > 0 && !m_Complete) {
        const ssize_t n = ::recv(m_Fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            feed(buffer, n);
            budget -= n;
            if (size_t(n) < sizeof buffer)
                return true;   // drained for now
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;   // the peer closed, or reset the connection
    }
    return true;
}

void HttpGet::onDeadline()
{
    // Take what has arrived by now, then report.
    if (m_Fd >= 0 && !m_Complete)
        readAvailable(MaxBody);
    finish();
}

void HttpGet::feed(const char* data, qsizetype size)
{
    if (m_HeadDone) {
        feedBody(data, size);
        return;
    }
    const qsizetype searchFrom = std::max<qsizetype>(0, m_Head.size() - 3);
    m_Head.append(data, size);
    // Headers end at an empty line; a server that ends its lines with a bare LF is understood too.
    qsizetype end = m_Head.indexOf("\r\n\r\n", searchFrom);
    qsizetype separator = 4;
    const qsizetype bare = m_Head.indexOf("\n\n", searchFrom);
    if (bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        separator = 2;
    }
    if (end < 0) {
        if (m_Head.size() > MaxHead)
            m_Complete = true;   // no answer will come of this: empty text
        return;
    }
    const QByteArray rest = m_Head.mid(end + separator);
    m_Head.truncate(end);
    parseHead();
    m_HeadDone = true;
    if (!m_Complete && !rest.isEmpty())
        feedBody(rest.constData(), rest.size());
}

void HttpGet::parseHead()
{
    const QList<QByteArray> lines = m_Head.split('\n');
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
    if (m_Chunked)
        m_ContentLength = -1;
    if (m_ContentLength == 0 || status == 204 || status == 304 || (status >= 100 && status < 200))
        m_Complete = true;
}

void HttpGet::takeBody(const char* data, qsizetype size)
{
    qsizetype take = std::min(size, MaxBody - m_Body.size());
    if (m_ContentLength >= 0)
        take = std::min<qsizetype>(take, m_ContentLength - m_Body.size());
    m_Body.append(data, take);
    if (m_Body.size() >= MaxBody || (m_ContentLength >= 0 && m_Body.size() >= m_ContentLength))
        m_Complete = true;
}

void HttpGet::feedBody(const char* data, qsizetype size)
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
            if (eol < 0) {
                if (m_Chunks.size() - pos > 1024)
                    m_Complete = true;   // not a chunk header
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
                m_Complete = true;   // the last chunk (trailers are not needed)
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
    m_Chunks.remove(0, pos);
}

QString HttpGet::responseText() const
{
    if (!m_HeadDone)
        return QString();
    if (!m_Charset.isEmpty()) {
        QStringDecoder decoder(m_Charset.constData());
        if (decoder.isValid())
            return decoder.decode(m_Body);
    }
    return QString::fromUtf8(m_Body);
}

void HttpGet::closeSocket()
{
    if (m_LookupId >= 0) {
        QHostInfo::abortHostLookup(m_LookupId);
        m_LookupId = -1;
    }
    if (m_Fd < 0)
        return;
    // The notifiers let go of the socket before it is closed.
    m_ReadNotifier->setEnabled(false);
    m_WriteNotifier->setEnabled(false);
    ::close(m_Fd);
    m_Fd = -1;
}

void HttpGet::abort()
{
    m_Running = false;
    m_Deadline.stop();
    closeSocket();
}

void HttpGet::finish()
{
    if (!m_Running)
        return;
    m_Running = false;
    m_Deadline.stop();
    closeSocket();
    emit finished(responseText());
}

} // namespace corvane::server
