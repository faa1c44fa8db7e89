#pragma once
// The program's one mail sender (`EmailClient` on the main window): messages are queued in memory
// and sent one at a time. Every report, progress and failure alike, leaves through Feedback.

#include <QStringList>
#include <QWidget>

class QLabel;
class VbTimer;

class SMTPMailer : public QWidget {
    Q_OBJECT
public:
    explicit SMTPMailer(QWidget* parent = nullptr);
    ~SMTPMailer() override;

    // Queues a message. ID names the source of every later report ("Main", "LogSend" or a unit
    // window's caption). Authentication is empty, or the Base64 user name, ":" and the Base64
    // password. Returns true when the message was queued, false when it was refused (the reason
    // is reported through Feedback before the call returns).
    bool DoSendMessage(const QString& ID, const QString& sServer, qint16 iPort, const QString& sSenderName,
                       const QString& sSenderEmail, const QString& sRecipientEmail, const QString& sSubject,
                       const QString& sBody, const QString& Authentication = QString(), bool UseOutlook = false,
                       const QString& sContentType = QStringLiteral("plain"));

    // Messages waiting, oldest first, each as the record text (fields joined by character 8).
    QStringList queuedMessages() const { return m_Queue; }

signals:
    // ErrCode: 0 progress, -1 failure of a dialogue, 1 to 6 refusals and the busy notice.
    void Feedback(const QString& ID, const QString& Msg, qint16 ErrCode);

private:
    void report(const QString& msg, qint16 errCode);

    QLabel* lblDisp = nullptr;
    VbTimer* tmrQue = nullptr;

    QString m_Server;
    qint16 m_Port = 0;
    bool m_ReqAuth = false;
    QString m_AuthUser;
    QString m_AuthPass;
    QString m_PendingRcpt;
    qint16 m_RcptIdx = 0;
    QStringList m_Queue;
    QString m_ID;
};
