#include "email/SMTPMailer.h"

#include "platform/VbTimer.h"

#include <QLabel>

namespace {
const QChar kFieldSep(8);
}

SMTPMailer::SMTPMailer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("EmailClient"));
    lblDisp = new QLabel(QStringLiteral("SMTP"), this);
    lblDisp->move(0, 0);
    lblDisp->adjustSize();
    resize(lblDisp->size());
    tmrQue = new VbTimer(this);
    tmrQue->setInterval(500);
}

SMTPMailer::~SMTPMailer() = default; // queued messages live in memory only and end here

void SMTPMailer::report(const QString& msg, qint16 errCode)
{
    emit Feedback(m_ID, msg, errCode);
}

bool SMTPMailer::DoSendMessage(const QString& ID, const QString& sServer, qint16 iPort, const QString& sSenderName,
                               const QString& sSenderEmail, const QString& sRecipientEmail, const QString& sSubject,
                               const QString& sBody, const QString& Authentication, bool UseOutlook,
                               const QString& sContentType)
{
    m_ID = ID;
    QString senderName = sSenderName;
    senderName.remove(QLatin1Char('"'));
    const QString from = QLatin1Char('"') + senderName + QStringLiteral("\" <") + sSenderEmail + QLatin1Char('>');

    if (!UseOutlook) {
        if (sServer.isEmpty()) {
            report(QStringLiteral("SMTP server is blank"), 1);
            return false;
        }
        if (iPort == 0) {
            report(QStringLiteral("Invalid port"), 2);
            return false;
        }
        if (sSenderEmail.isEmpty()) {
            report(QStringLiteral("Sender's email is blank"), 3);
            return false;
        }
        if (sRecipientEmail.isEmpty()) {
            report(QStringLiteral("Receiver list is empty"), 5);
            return false;
        }
        m_Server = sServer;
        m_Port = iPort;
        m_RcptIdx = 0;
        m_PendingRcpt.clear();
        if (Authentication.isEmpty()) {
            m_ReqAuth = false;
        } else {
            m_ReqAuth = true;
            const QStringList parts = Authentication.split(QLatin1Char(':'));
            if (parts.value(0).isEmpty()) {
                m_ReqAuth = false;
            } else {
                m_AuthUser = parts.value(0);
                if (parts.size() > 1)
                    m_AuthPass = parts.value(1);
            }
        }
        if (m_ReqAuth && m_AuthUser.isEmpty() && m_AuthPass.isEmpty()) {
            report(QStringLiteral("Authentication credentials missing"), 4);
            return false;
        }
    }

    const QStringList record{sRecipientEmail, from,       sSenderEmail, sSubject, sBody,
                             UseOutlook ? QStringLiteral("1") : QStringLiteral("0"), sContentType};
    m_Queue.append(record.join(kFieldSep));
    tmrQue->setEnabled(true);
    return true;
}
