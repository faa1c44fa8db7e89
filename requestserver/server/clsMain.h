#pragma once
// The request object inside Corvane: takes one HTTP GET at a time (a page download or a command),
// starts it 1 ms after the accepted call from its own timer, and reports it by exactly one
// completion. The object stays busy from the start until the completion has been acknowledged.
#include "requestserver/server/HttpGet.h"
#include "requestserver/server/clsTimer.h"

#include <QObject>
#include <QString>

namespace corvane::server {

class clsMain : public QObject {
    Q_OBJECT
public:
    explicit clsMain(QObject* parent = nullptr);
    ~clsMain() override;

    bool HTTPReq_DOWNLOAD(const QString& sHost, qint32 lPort, const QString& sFile, qint32 lTimeOut);
    bool HTTPReq_GET(const QString& sHost, qint32 lPort, const QString& sFile, const QString& sRequest,
                     qint32 lTimeOut);
    // The completion's handler has returned: the object takes calls again.
    void EventReturned();
    bool isBusy() const { return m_Busy; }

    // The request target of a page download and of a command (time stamp: local "yyyyMMddHHmmss").
    static QString downloadTarget(const QString& sFile, const QString& timeStamp);
    static QString commandTarget(const QString& sFile, const QString& sRequest, const QString& timeStamp);
    static QString timeStamp();

signals:
    void DownloadComplete(const QString& sHost, qint32 lPort, const QString& sFile, const QString& sRawData);
    void RequestComplete(const QString& sHost, qint32 lPort, const QString& sFile, const QString& sRequest,
                         const QString& sRawData);

private:
    struct DownloadSlot {
        QString host;
        qint32 port = 0;
        QString file;
        qint32 timeOut = 0;
    };
    struct RequestSlot {
        QString host;
        qint32 port = 0;
        QString file;
        QString request;
        qint32 timeOut = 0;
    };
    enum class Running { None, Download, Request };

    void dTimer_Timer();
    void rTimer_Timer();
    void onHttpFinished(const QString& text);

    DownloadSlot m_DownloadSlot;
    RequestSlot m_RequestSlot;
    HttpGet m_Http;
    bool m_Busy = false;
    clsTimer dTimer;
    clsTimer rTimer;
    Running m_Running = Running::None;
};

} // namespace corvane::server
