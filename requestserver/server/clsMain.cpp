/*
 * Wraps one HttpGet with two armed starts. An accepted HTTPReq_DOWNLOAD or HTTPReq_GET stores its
 * arguments in a slot and enables dTimer or rTimer, and whichever comes first, StartIfArmed() or
 * the timer firing, starts the GET. onHttpFinished() emits the completion for the kind recorded in
 * m_Running. m_Busy, set at the start, makes every further call return false until
 * EventReturned().
 */
#include "requestserver/server/clsMain.h"

#include <QDateTime>

namespace corvane::server {

clsMain::clsMain(QObject* parent) : QObject(parent)
{
    // The intervals are set before any enable, so setEnabled(true) finds a positive period and
    // starts the countdown.
    dTimer.setInterval(1);
    rTimer.setInterval(1);
    connect(&dTimer, &clsTimer::Timer, this, &clsMain::dTimer_Timer);
    connect(&rTimer, &clsTimer::Timer, this, &clsMain::rTimer_Timer);
    connect(&m_Http, &HttpGet::finished, this, &clsMain::onHttpFinished);
}

clsMain::~clsMain()
{
    m_Http.abort();
}

bool clsMain::HTTPReq_DOWNLOAD(const QString& sHost, qint32 lPort, const QString& sFile, qint32 lTimeOut)
{
    // A command waiting for its start would share the one connection: refuse until it started.
    if (m_Busy || rTimer.Enabled())
        return false;
    // A second accepted call of the same kind before the start only overwrites the slot; its timer
    // keeps running.
    m_DownloadSlot = {sHost, lPort, sFile, lTimeOut};
    dTimer.setEnabled(true);
    return true;
}

bool clsMain::HTTPReq_GET(const QString& sHost, qint32 lPort, const QString& sFile, const QString& sRequest,
                          qint32 lTimeOut)
{
    if (m_Busy || dTimer.Enabled())
        return false;
    m_RequestSlot = {sHost, lPort, sFile, sRequest, lTimeOut};
    rTimer.setEnabled(true);
    return true;
}

QString clsMain::timeStamp()
{
    // The local time is looked up once a second at most: the stamp only changes that often.
    static qint64 s_Second = -1;
    // These statics are shared by every object, so requests made within the same second get the
    // same stamp.
    static QString s_Stamp;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != s_Second) {
        s_Second = now;
        s_Stamp = QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("yyyyMMddHHmmss"));
    }
    return s_Stamp;
}

QString clsMain::downloadTarget(const QString& sFile, const QString& timeStamp)
{
    // sFile "vardata.htm" with stamp S gives "/vardata.htm&timestamp=S"; commandTarget() adds '?'
    // and the request, as "/f?r&timestamp=S".
    return QLatin1Char('/') + sFile + QLatin1String("&timestamp=") + timeStamp;
}

QString clsMain::commandTarget(const QString& sFile, const QString& sRequest, const QString& timeStamp)
{
    return QLatin1Char('/') + sFile + QLatin1Char('?') + sRequest + QLatin1String("&timestamp=") + timeStamp;
}

void clsMain::dTimer_Timer()
{
    // Disabling first stops the periodic timer from starting the same request again a millisecond
    // later.
    dTimer.setEnabled(false);
    m_Busy = true;
    m_Running = Running::Download;
    const DownloadSlot& s = m_DownloadSlot;
    m_Http.start(s.host, s.port, downloadTarget(s.file, timeStamp()), s.timeOut);
}

void clsMain::rTimer_Timer()
{
    rTimer.setEnabled(false);
    m_Busy = true;
    m_Running = Running::Request;
    const RequestSlot& s = m_RequestSlot;
    m_Http.start(s.host, s.port, commandTarget(s.file, s.request, timeStamp()), s.timeOut);
}

void clsMain::onHttpFinished(const QString& text)
{
    const Running kind = m_Running;
    m_Running = Running::None;
    // m_Busy stays set until EventReturned(): the client's handler is still to run.
    if (kind == Running::Download) {
        const DownloadSlot s = m_DownloadSlot;
        emit DownloadComplete(s.host, s.port, s.file, text);
    } else if (kind == Running::Request) {
        const RequestSlot s = m_RequestSlot;
        emit RequestComplete(s.host, s.port, s.file, s.request, text);
    }
}

void clsMain::StartIfArmed()
{
    // At most one timer is armed, since each call is refused while the other kind's timer is
    // enabled.
    if (dTimer.Enabled())
        dTimer_Timer();
    else if (rTimer.Enabled())
        rTimer_Timer();
}

void clsMain::EventReturned()
{
    if (m_Running == Running::None)
        m_Busy = false;
}

} // namespace corvane::server
