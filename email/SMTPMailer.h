#pragma once
// The program's one mail sender (`EmailClient` on the main window): messages are queued in memory
// and sent one at a time, each over its own SMTP connection or handed to the system's mail
// interface. Every report, progress and failure alike, leaves through Feedback.
//
// Each queued message carries its own server, port, credentials and report source, so a message
// goes out with the settings it was queued with, whatever later calls pass.

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QObject>

#include <optional>

class MailHandOver;
class QSslSocket;
class VbTimer;

// One queued message.
struct MailQueueRecord {
    QString ID; // source name of its reports
    QString server;
    qint16 port = 0;
    bool reqAuth = false;
    QString authUser;   // Base64, as AUTH LOGIN sends it
    QString authPass;   // Base64
    QString recipients; // as passed: addresses separated by "," or ";"
    QString from;       // "\"name\" <sender>"
    QString senderName; // the name with its double quotes removed
    QString senderEmail;
    QString subject;
    QString body;
    bool useOutlook = false;
    QString contentType; // "plain" or "html"
};

// One complete server reply: its text as received, the code of its last line, and its lines
// without their line ends.
struct SmtpReply {
    QString text;
    int code = 0;
    QStringList lines;
};

// Takes the first complete reply off the front of `buffer` (a reply ends with a line whose code is
// not followed by "-"); nullopt, leaving the buffer alone, while the reply is still incomplete.
std::optional<SmtpReply> takeSmtpReply(QByteArray& buffer);

// Not a widget: the control's one face, the label `lblDisp` ("SMTP"), was never shown.
class SMTPMailer : public QObject {
    Q_OBJECT
public:
    explicit SMTPMailer(QObject* parent = nullptr);
    ~SMTPMailer() override;

    // Queues a message. ID names the source of its reports ("Main", "LogSend" or a unit window's
    // caption). Authentication is empty, or the Base64 user name, ":" and the Base64 password, each
    // as core/Base64.h writes it (UTF-8 behind its mark).
    // Returns true when the message was queued, false when it was refused (the reason is reported
    // through Feedback before the call returns).
    bool DoSendMessage(const QString& ID, const QString& sServer, qint16 iPort, const QString& sSenderName,
                       const QString& sSenderEmail, const QString& sRecipientEmail, const QString& sSubject,
                       const QString& sBody, const QString& Authentication = QString(), bool UseOutlook = false,
                       const QString& sContentType = QStringLiteral("plain"));

    // Messages waiting, oldest first.
    const QList<MailQueueRecord>& queuedMessages() const { return m_Queue; }
    // True while a message is being connected, talked over or handed over.
    bool busy() const;

    // ---- Pure helpers of the dialogue (also used by the tests) ----
    // ";" and "," separate; blanks around and angle brackets removed; parts without "@" or with
    // control characters dropped.
    static QStringList cleanRecipients(const QString& recipients);
    // "\"" + name without double quotes + "\" <" + sender + ">".
    static QString fromValue(const QString& senderName, const QString& senderEmail);
    // Body on the wire: every line ending made CR LF, lines starting with "." get one more ".",
    // UTF-8. The terminator is not included.
    static QByteArray stuffBody(const QString& body);
    // Header block including the blank line that ends it and the empty first body line.
    static QByteArray buildHeader(const MailQueueRecord& msg, const QStringList& rcpts, const QString& heloName);
    // A header value made safe: control characters become blanks. `used` is the length of the
    // header name and ": " before it. A value that is not ASCII, or would make the line longer
    // than 78 characters, becomes RFC 2047 words on folded lines.
    static QByteArray headerText(const QString& value, int used = 0);
    // "<a>, <b>" (or "a, b") with the list folded between addresses where the line would grow
    // too long.
    static QByteArray addressList(const QStringList& addresses, int used = 0, bool angleBrackets = true);
    // The body as it may go on the wire: unchanged when it is 7-bit with short lines, else
    // quoted-printable; `encoding` gets the Content-Transfer-Encoding then (else it is emptied).
    static QString encodeBody(const QString& body, QByteArray* encoding);
    // The name sent with EHLO/HELO: $COMPUTERNAME, else the host name, else "localhost".
    static QString GetLocalHostName();

    // Reply time-out for a command, and for the reply to the end of the message data.
    static constexpr int kReplyTimeoutMs = 5000;
    static constexpr int kDataEndTimeoutMs = 60000;
    // A reply that grows beyond this without ending fails the dialogue.
    static constexpr int kMaxReplyBytes = 65536;

signals:
    // ErrCode: 0 progress, -1 failure, 1 to 5 refusals, 6 busy notice (the message is queued).
    void Feedback(const QString& ID, const QString& Msg, qint16 ErrCode);

private:
    void report(const QString& id, const QString& msg, qint16 errCode);
    void tmrQue_Timer();
    void tmrTimeOut_Timer();
    void startConnect(quint64 serial);
    void handOver(const MailQueueRecord& msg);
    void handOverFinished(bool ok, const QString& why);
    void failAndQuit(const QString& msg);

    void SMTP_Connect();
    void SMTP_DataArrival();
    void SMTP_SendProgress(qint64 bytes);
    void SMTP_Error();
    void SMTP_Encrypted();
    void ParseServerResponse(const QString& reply, int code, const QStringList& lines);
    QString GetNextRcpt(bool next);
    void sendLine(const QByteArray& line);
    void afterHello();
    void endDialogue();
    void armTimeOut(int ms);

    VbTimer* tmrQue = nullptr;
    VbTimer* tmrTimeOut = nullptr;
    QSslSocket* SMTP = nullptr;
    MailHandOver* m_handOver = nullptr;
    QStringList m_handedTo; // recipients of the hand-over in progress

    QList<MailQueueRecord> m_Queue;
    MailQueueRecord m_Current; // the message in flight
    QStringList m_Rcpts;
    QString m_PendingRcpt;
    qint16 m_RcptIdx = 0;
    QString m_State;
    QByteArray m_inBuffer; // received bytes not yet forming a complete reply
    QString m_heloName;
    bool m_offersStartTls = false;
    bool m_tls = false;
    bool m_refused = false;        // the server refused a command of this dialogue
    bool m_connectPending = false; // between the pump tick and the connection attempt
    bool m_dialogueOpen = false;
    bool m_handOverRunning = false;
    quint64 m_serial = 0; // counts dialogues, so stale continuations do nothing
};

// The program's one mail sender (the main window's EmailClient) while it exists; the alarm and log
// mail of every unit goes through it. Mail that finds none is not sent, and the error log says so.
SMTPMailer* programMailer();
void setProgramMailer(SMTPMailer* mailer);
