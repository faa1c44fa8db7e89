#include "requestserver/server/Server.h"

#include "requestserver/CorvaneProtocol.h"
#include "requestserver/ProtocolMessage.h"

#include <QJsonDocument>

#include <cerrno>
#include <unistd.h>

namespace corvane::server {

namespace p = corvane::protocol;

Server::Server(int inFd, int outFd, QObject* parent) : QObject(parent), m_InFd(inFd), m_OutFd(outFd) {}

Server::~Server() = default;

void Server::start()
{
    send(QJsonObject{{p::Type, p::Hello}, {p::Proto, p::Version}});
    m_Notifier = std::make_unique<QSocketNotifier>(m_InFd, QSocketNotifier::Read);
    connect(m_Notifier.get(), &QSocketNotifier::activated, this, &Server::onReadable);
}

void Server::onReadable()
{
    char chunk[65536];
    const ssize_t n = ::read(m_InFd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        m_Notifier->setEnabled(false);
        // No more calls can come: cancel every request, no event is wanted any more.
        m_Objects.clear();
        emit inputClosed();
        return;
    }
    m_Buffer.append(chunk, n);
    // Handle every complete line before returning to the event loop, so calls sent together take
    // effect together (two calls of a kind before the start make one request).
    for (const QByteArray& line : p::takeLines(m_Buffer))
        handleLine(line);
    // The batch is handled: start what it asked for.
    const QList<qint64> called = std::exchange(m_Called, {});
    for (const qint64 id : called) {
        auto it = m_Objects.find(id);
        if (it != m_Objects.end())
            it->second.object->StartIfArmed();
    }
}

Server::Entry* Server::create(qint64 id)
{
    auto it = m_Objects.find(id);
    if (it != m_Objects.end())
        return &it->second;
    Entry& entry = m_Objects[id];
    entry.object = std::make_unique<clsMain>();
    clsMain* object = entry.object.get();
    connect(object, &clsMain::DownloadComplete, this,
            [this, id](const QString& sHost, qint32 lPort, const QString& sFile, const QString& sRawData) {
                sendEvent(id, QJsonObject{{p::Kind, p::KindDownload}, {p::Host, sHost}, {p::Port, lPort},
                                          {p::File, sFile}, {p::Request, QString()}, {p::Data, sRawData}});
            });
    connect(object, &clsMain::RequestComplete, this,
            [this, id](const QString& sHost, qint32 lPort, const QString& sFile, const QString& sRequest,
                       const QString& sRawData) {
                sendEvent(id, QJsonObject{{p::Kind, p::KindGet}, {p::Host, sHost}, {p::Port, lPort},
                                          {p::File, sFile}, {p::Request, sRequest}, {p::Data, sRawData}});
            });
    return &entry;
}

void Server::sendEvent(qint64 id, const QJsonObject& fields)
{
    auto it = m_Objects.find(id);
    if (it == m_Objects.end())
        return;
    Entry& entry = it->second;
    entry.lastEvent += 1;
    entry.awaitingDone = true;
    QJsonObject message = fields;
    message.insert(p::Type, p::Event);
    message.insert(p::Object, id);
    message.insert(p::EventNumber, entry.lastEvent);
    send(message);
}

void Server::handleLine(const QByteArray& line)
{
    const p::Message m = p::readMessage(line);
    const QString& type = m.type;
    const qint64 id = m.object;
    if (type == p::Create) {
        create(id);
    } else if (type == p::Release) {
        m_Objects.erase(id);
    } else if (type == p::Call) {
        Entry* entry = create(id);
        bool accepted = false;
        if (m.kind == p::KindDownload)
            accepted = entry->object->HTTPReq_DOWNLOAD(m.host, m.port, m.file, m.timeout);
        else if (m.kind == p::KindGet)
            accepted = entry->object->HTTPReq_GET(m.host, m.port, m.file, m.request, m.timeout);
        if (!accepted || !m.quiet) {
            send(QJsonObject{{p::Type, p::Result}, {p::Object, id}, {p::Sequence, m.sequence},
                             {p::Accepted, accepted}});
        }
        if (accepted && !m_Called.contains(id))
            m_Called.append(id);
    } else if (type == p::Done) {
        auto it = m_Objects.find(id);
        if (it != m_Objects.end() && it->second.awaitingDone &&
            m.eventNumber == it->second.lastEvent) {
            it->second.awaitingDone = false;
            it->second.object->EventReturned();
        }
    }
    // Anything else is ignored: both ends are ours, and a stray line must not end the server.
}

void Server::send(const QJsonObject& message)
{
    if (m_OutputBroken)
        return;
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    bytes += '\n';
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_OutFd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_OutputBroken = true;   // Tessaro is gone; its input will close as well
            return;
        }
        data += n;
        left -= n;
    }
}

} // namespace corvane::server
