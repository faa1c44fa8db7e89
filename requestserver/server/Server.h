#pragma once
// Corvane's side of the link: reads framed protocol messages from standard input, keeps the request
// objects, writes results and events to standard output in the same frames. Single-threaded: every
// request runs on the event loop with its own deadline, so a unit that never answers delays no other
// unit.
#include "requestserver/server/clsMain.h"

#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <map>
#include <memory>

namespace corvane::server {

class Server : public QObject {
    Q_OBJECT
public:
    // inFd / outFd: the protocol's input and output (standard input and output in Corvane).
    Server(int inFd, int outFd, QObject* parent = nullptr);
    ~Server() override;

    // Sends the greeting and starts reading. Emits inputClosed() once the input reaches its end.
    void start();

signals:
    void inputClosed();

private:
    struct Entry {
        std::unique_ptr<clsMain> object;
        qint64 lastEvent = 0;      // number of the last event sent
        bool awaitingDone = false; // that event's handler has not returned yet
    };

    void onReadable();
    void handleFrame(QByteArrayView payload);
    void flush();
    Entry* create(qint64 id);
    void sendEvent(qint64 id, bool download, const QString& sHost, qint32 lPort, const QString& sFile,
                   const QString& sRequest, const QString& sRawData);

    int m_InFd;
    int m_OutFd;
    std::unique_ptr<QSocketNotifier> m_Notifier;
    QByteArray m_Buffer;
    QByteArray m_Out;       // frames not written yet
    QList<qint64> m_Called; // objects that accepted a call in the batch being handled
    std::map<qint64, Entry> m_Objects;
    bool m_OutputBroken = false;
};

} // namespace corvane::server
