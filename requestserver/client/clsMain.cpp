/*
 * A thin forwarding layer. Each proxy registers with the shared link when it is built and
 * unregisters when it is destroyed. Both request kinds funnel into one private call, and the link
 * decides that call. The static settings write straight into the link's shared hooks.
 */
#include "requestserver/client/clsMain.h"

#include "requestserver/client/CorvaneLink.h"

clsMain::clsMain(QObject* parent) : QObject(parent)
{
    corvane::Link::instance().attach(this);
}

clsMain::~clsMain()
{
    // Uses existing() rather than instance(), so a proxy destroyed after the link is gone at the
    // application's end neither touches it nor creates it again.
    if (corvane::Link* link = corvane::Link::existing())
        link->detach(this);
}

bool clsMain::HTTPReq_DOWNLOAD(const QString& sHost, qint32 lPort, const QString& sFile, qint32 lTimeOut)
{
    return call(true, sHost, lPort, sFile, QString(), lTimeOut);
}

bool clsMain::HTTPReq_GET(const QString& sHost, qint32 lPort, const QString& sFile, const QString& sRequest,
                          qint32 lTimeOut)
{
    return call(false, sHost, lPort, sFile, sRequest, lTimeOut);
}

bool clsMain::call(bool download, const QString& sHost, qint32 lPort, const QString& sFile, const QString& sRequest,
                   qint32 lTimeOut)
{
    return corvane::Link::instance().call(this, download, sHost, lPort, sFile, sRequest, lTimeOut);
}

bool clsMain::isBusy() const
{
    return m_Pending || m_Queued || m_InHandler;
}

void clsMain::setFailureLogger(std::function<void(const QString&)> logger)
{
    corvane::Link::failureLogger() = std::move(logger);
}

qint64 clsMain::serverProcessId()
{
    corvane::Link* link = corvane::Link::existing();
    return link ? link->processId() : 0;
}

void clsMain::setAnswerGrace(int ms)
{
    // A negative grace is stored as 0.
    corvane::Link::answerGraceMs() = std::max(0, ms);
}

void clsMain::shutdownServer()
{
    if (corvane::Link* link = corvane::Link::existing())
        link->shutdown();
}
