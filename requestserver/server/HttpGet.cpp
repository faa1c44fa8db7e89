/*
 * Runs one nonblocking HTTP GET over a POSIX socket driven by the Qt event loop. start() checks
 * the host and builds the request, and a name goes through an asynchronous QHostInfo lookup.
 * connectTo() opens the socket, writeRequest() sends the request and onReadable() feeds what
 * arrives into HttpAnswer. Every end path goes through finish(), which closes the socket and emits
 * finished() once per run; abort() closes without emitting.
 */
#include "requestserver/server/HttpGet.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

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
    // 253 characters is the longest DNS name. Only ASCII letters, digits, dots and hyphens pass,
    // so IPv6 literals and anything with a colon, slash or space are refused.
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
                        || u == '-';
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
        // Bytes 0x00 to 0x20 and 0x7F to 0xFF become three characters: a space becomes %20, and
        // the UTF-8 lead byte 0xC3 gives hex[0xC] 'C' and hex[3] '3', so %C3. A '%' already in the
        // target passes through unchanged.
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
    // Dropping any earlier request first clears its m_Running, so it never emits finished() once a
    // new one takes over the socket, lookup and answer.
    abort();
    m_Answer = HttpAnswer();
    m_Written = 0;
    m_Running = true;
    // The deadline starts before the checks below, so even a rejected host or port ends with
    // finished() when it fires.
    m_Deadline.start(std::max(timeoutMs, 0));

    // A host or port that would not stay exactly as given sends nothing: the request then simply
    // runs out its time, like a malformed address.
    if (!isAcceptableHost(host) || port < 1 || port > 65535)
        return;

    const QByteArray hostBytes = host.toLatin1();
    m_Request.clear();
    m_Request += "GET " + wireTarget(target) + " HTTP/1.1\r\nHost: " + hostBytes;
    // The default port stays out of the Host header: host h on port 8080 gives "Host: h:8080", on
    // port 80 just "Host: h".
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
    // A result from an earlier or aborted lookup carries another id and is dropped.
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
    // With no IPv4 address, IPv6 is used only when it is the first address listed; otherwise the
    // request finishes at once with empty text.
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
    // A nonblocking connect usually reports EINPROGRESS; the finished connection then shows as
    // writability, which writeRequest() waits for.
    if (rc != 0 && errno != EINPROGRESS) {
        finish(); // refused or unreachable: over at once
        return;
    }
    m_ReadNotifier->setSocket(m_Fd);
    m_WriteNotifier->setSocket(m_Fd);
    // On a nearby unit the connection is usually up already: try the request at once.
    if (!writeRequest())
        return;
    // Reading is enabled only after writeRequest() returned true, since false means finish() has
    // already closed m_Fd.
    m_ReadNotifier->setEnabled(true);
}

bool HttpGet::writeRequest()
{
    while (m_Written < m_Request.size()) {
        const ssize_t n = ::send(m_Fd, m_Request.constData() + m_Written, size_t(m_Request.size() - m_Written),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            // m_Written carries the progress across notifier wake-ups, so onWritable() resumes
            // from the first unsent byte.
            m_Written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_WriteNotifier->setEnabled(true); // still connecting, or the buffer is full
            return true;
        }
        finish(); // refused or broken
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
    if (!readAvailable(kReadBudget) || m_Answer.isComplete())
        finish();
}

bool HttpGet::readAvailable(qsizetype budget)
{
    char buffer[65536];
    while (budget > 0 && !m_Answer.isComplete()) {
        const ssize_t n = ::recv(m_Fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_Answer.feed(buffer, n);
            budget -= n;
            // A read shorter than the buffer counts as the socket being empty. A full 64 KiB read
            // loops again, so one activation with kReadBudget reads at most four full buffers.
            if (size_t(n) < sizeof buffer)
                return true; // drained for now
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false; // the peer closed, or reset the connection
    }
    return true;
}

void HttpGet::onDeadline()
{
    // Take what has arrived by now, then report.
    if (m_Fd >= 0 && !m_Answer.isComplete())
        readAvailable(HttpAnswer::MaxBody);
    finish();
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
    // The guard makes finish() run once per start(): a second path reaching it, or a call after
    // abort(), does nothing.
    if (!m_Running)
        return;
    m_Running = false;
    m_Deadline.stop();
    closeSocket();
    // Emitting comes last, after all state is reset, so a connected slot may call start() again at
    // once.
    emit finished(m_Answer.text());
}

} // namespace corvane::server
