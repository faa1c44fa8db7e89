#pragma once
// The request object inside Corvane: takes one HTTP GET at a time (a page download or a command),
// starts it from its own start timer once the incoming calls have been handled, and reports it by
// exactly one completion. The object stays busy from the start until the completion has been
// acknowledged.
//
// An accepted call arms the kind's 1 ms start timer, and Corvane runs the armed start as soon as
// the batch of incoming calls has been handled (StartIfArmed): the call has already returned by
// then, every call of the same batch has been handled (a later call of the same kind replaces the
// earlier one), and no fixed millisecond is added to the round trip of a unit that answers in a
// fraction of one. The timer stays as the fallback for a start nobody runs.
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
    // Runs a start that an accepted call has armed, now instead of when its timer fires. Corvane
    // calls it once a batch of incoming calls has been handled.
    void StartIfArmed();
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
    clsTimer dTimer; // start of a page download, armed by an accepted call
    clsTimer rTimer; // start of a command
    Running m_Running = Running::None;
};

} // namespace corvane::server
