#include "requestserver/server/HttpGet.h"

#include <QNetworkProxy>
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
    m_Answer = HttpAnswer();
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
    m_Answer.append(m_Socket->readAll());
    if (m_Answer.isComplete())
        finish(true);
}

void HttpGet::onDisconnected()
{
    if (m_Socket)
        m_Answer.append(m_Socket->readAll());
    finish(true);
}

void HttpGet::onSocketError()
{
    // A refused connection, an unknown host or a connection that broke: the request is over now.
    // Whatever body arrived before stays; a reply without complete headers gives empty text.
    if (m_Socket)
        m_Answer.append(m_Socket->readAll());
    finish(true);
}

void HttpGet::onDeadline()
{
    if (m_Socket)
        m_Answer.append(m_Socket->readAll());
    finish(true);
}

QString HttpGet::responseText() const
{
    return m_Answer.text();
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
