#include "requestserver/server/Server.h"

#include "requestserver/CorvaneProtocol.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::server {

namespace p = corvane::protocol;

Server::Server(int inFd, int outFd, QObject* parent) : QObject(parent), m_InFd(inFd), m_OutFd(outFd) {}

Server::~Server() = default;

void Server::start()
{
    p::FrameWriter(m_Out, p::Message::Hello).number(p::Version);
    flush();
    // Reading never blocks: each wake-up takes what is there and goes back to the event loop.
    ::fcntl(m_InFd, F_SETFL, ::fcntl(m_InFd, F_GETFL) | O_NONBLOCK);
    m_Notifier = std::make_unique<QSocketNotifier>(m_InFd, QSocketNotifier::Read);
    connect(m_Notifier.get(), &QSocketNotifier::activated, this, &Server::onReadable);
}

void Server::onReadable()
{
    // End of input, or an input that cannot be read any more.
    bool ended = !p::readAvailable(m_InFd, m_Buffer);

    // Handle every complete frame before returning to the event loop, so calls sent together take
    // effect together (two calls of a kind before the start make one request).
    qsizetype pos = 0;
    for (;;) {
        QByteArrayView payload;
        const qsizetype next = p::nextFrame(m_Buffer, pos, &payload);
        if (next < 0) {
            ended = true; // not our protocol: nothing more can be understood
            break;
        }
        if (next == pos)
            break;
        handleFrame(payload);
        pos = next;
    }
    m_Buffer.remove(0, pos);

    if (ended) {
        m_Notifier->setEnabled(false);
        // No more calls can come: cancel every request, no event is wanted any more.
        m_Objects.clear();
        m_Called.clear();
        emit inputClosed();
        return;
    }
    // The batch is handled: start what it asked for.
    const QList<qint64> called = std::exchange(m_Called, {});
    for (const qint64 id : called) {
        auto it = m_Objects.find(id);
        if (it != m_Objects.end())
            it->second.object->StartIfArmed();
    }
    flush();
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
                sendEvent(id, true, sHost, lPort, sFile, QString(), sRawData);
            });
    connect(object, &clsMain::RequestComplete, this,
            [this, id](const QString& sHost, qint32 lPort, const QString& sFile, const QString& sRequest,
                       const QString& sRawData) { sendEvent(id, false, sHost, lPort, sFile, sRequest, sRawData); });
    return &entry;
}

void Server::sendEvent(qint64 id, bool download, const QString& sHost, qint32 lPort, const QString& sFile,
                       const QString& sRequest, const QString& sRawData)
{
    auto it = m_Objects.find(id);
    if (it == m_Objects.end())
        return;
    Entry& entry = it->second;
    entry.lastEvent += 1;
    entry.awaitingDone = true;
    p::write(m_Out, p::Event{id, entry.lastEvent, download ? p::Kind::Download : p::Kind::Get, sHost, lPort, sFile,
                             sRequest, sRawData});
    flush();
}

void Server::handleFrame(QByteArrayView payload)
{
    p::FrameReader m(payload);
    const qint64 id = m.number();
    switch (m.type()) {
    case p::Message::Create:
        create(id);
        break;
    case p::Message::Release:
        m_Objects.erase(id);
        m_Called.removeAll(id);
        break;
    case p::Message::Call: {
        p::Call c;
        if (!p::read(payload, c))
            break;
        Entry* entry = create(id);
        bool accepted = false;
        if (c.kind == p::Kind::Download)
            accepted = entry->object->HTTPReq_DOWNLOAD(c.host, c.port, c.file, c.timeout);
        else if (c.kind == p::Kind::Get)
            accepted = entry->object->HTTPReq_GET(c.host, c.port, c.file, c.request, c.timeout);
        if (!accepted)
            p::FrameWriter(m_Out, p::Message::Result).number(id).number(c.seq).number(0);
        else if (!m_Called.contains(id))
            m_Called.append(id);
        break;
    }
    case p::Message::Done: {
        const qint64 ev = m.number();
        auto it = m_Objects.find(id);
        if (m.ok() && it != m_Objects.end() && it->second.awaitingDone && ev == it->second.lastEvent) {
            it->second.awaitingDone = false;
            it->second.object->EventReturned();
        }
        break;
    }
    default:
        break; // anything else is ignored: both ends are ours, and a stray frame must not end the server
    }
}

void Server::flush()
{
    if (m_OutputBroken) {
        m_Out.clear();
        return;
    }
    const char* data = m_Out.constData();
    qsizetype left = m_Out.size();
    while (left > 0) {
        const ssize_t n = p::writeWithoutSignal(m_OutFd, data, size_t(left));
        if (n < 0) {
            m_OutputBroken = true; // Tessaro is gone; its input will close as well
            break;
        }
        data += n;
        left -= n;
    }
    m_Out.clear();
}

} // namespace corvane::server
