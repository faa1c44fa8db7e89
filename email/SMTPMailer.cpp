/*
 * Queues outgoing mail in memory and sends one message at a time. DoSendMessage checks the
 * arguments and appends a record. The 500 ms pump (tmrQue_Timer) takes the oldest record only when
 * nothing is busy. It then either passes the record to MailHandOver or, after a further 500 ms,
 * opens a socket for an SMTP dialogue. The dialogue is a string state machine: each complete reply
 * cut off by takeSmtpReply goes to ParseServerResponse, which sends the next command and re-arms
 * the reply time-out. endDialogue, the time-out, errors and the hand-over's end each re-arm the
 * pump. m_serial makes delayed continuations from an earlier dialogue do nothing.
 */
#include "email/SMTPMailer.h"

#include "email/MailHandOver.h"

#include "core/Base64.h"
#include "core/ErrorTrap.h"
#include "core/modMain.h"
#include "platform/VbTimer.h"

#include <QDateTime>
#include <QHostInfo>
#include <QPointer>
#include <QLocale>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTimer>
#include <QUuid>

namespace {

const QString kControl = QStringLiteral("SMTPMailer");
const QString kUserControl = QStringLiteral("User Control");

// C0 controls (tab included) and DEL count; used to drop recipients and to refuse hand-over
// addresses.
bool hasControlChar(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// Text that goes into a command line: line breaks and NUL can never split a command.
QByteArray commandText(const QString& s)
{
    // Only CR, LF and NUL are removed; tab and other control characters pass through unchanged.
    QString out = s;
    out.remove(QLatin1Char('\r'));
    out.remove(QLatin1Char('\n'));
    out.remove(QChar(0));
    return out.toUtf8();
}

// Characters below 0x20 count as ASCII here; callers blank them first with blankControls.
bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7e)
            return false;
    return true;
}

// Same character set as hasControlChar, but each is replaced by a blank, so the length stays the
// same and a tab becomes a space.
QString blankControls(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    return out;
}

// "Mon, 14 Dec 2026 15:20:43 +0100"
QByteArray rfc5322Date(const QDateTime& when)
{
    // Seconds east of UTC; for example -19800 gives absMin 330 and the zone "-0530".
    const int offset = when.offsetFromUtc();
    const int absMin = std::abs(offset) / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(absMin / 60, 2, 10, QLatin1Char('0'))
                             .arg(absMin % 60, 2, 10, QLatin1Char('0'));
    // The C locale keeps day and month names in English, whatever the workstation's language.
    return (QLocale::c().toString(when, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + zone).toLatin1();
}

// A mailbox the system's mail interface takes: one "@", no blanks or control characters, and
// no leading "-" (which a mail program would read as an option).
bool handOverAddressOk(const QString& a)
{
    // For example "a@b@c" fails the single "@" test, and an address holding a tab fails through
    // hasControlChar.
    return a.count(QLatin1Char('@')) == 1 && !a.startsWith(QLatin1Char('-')) && !a.contains(QLatin1Char(' '))
           && !hasControlChar(a);
}

} // namespace

namespace {

// A QPointer becomes null when the mailer is destroyed, so programMailer returns nullptr
// afterwards even if setProgramMailer is never called again.
QPointer<SMTPMailer> s_programMailer;

} // namespace

SMTPMailer* programMailer()
{
    return s_programMailer.data();
}

void setProgramMailer(SMTPMailer* mailer)
{
    s_programMailer = mailer;
}

SMTPMailer::SMTPMailer(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("EmailClient"));

    // The pump is re-enabled by each event that may free the mailer and disables itself on every
    // tick.
    tmrQue = new VbTimer(this);
    tmrQue->setInterval(500);
    connect(tmrQue, &VbTimer::Timer, this, &SMTPMailer::tmrQue_Timer);
    tmrTimeOut = new VbTimer(this);
    // The interval set here is replaced by armTimeOut for each wait.
    tmrTimeOut->setInterval(kReplyTimeoutMs);
    connect(tmrTimeOut, &VbTimer::Timer, this, &SMTPMailer::tmrTimeOut_Timer);

    SMTP = new QSslSocket(this);
    SMTP->setObjectName(QStringLiteral("SMTP"));
    connect(SMTP, &QSslSocket::connected, this, &SMTPMailer::SMTP_Connect);
    connect(SMTP, &QSslSocket::readyRead, this, &SMTPMailer::SMTP_DataArrival);
    connect(SMTP, &QSslSocket::bytesWritten, this, &SMTPMailer::SMTP_SendProgress);
    connect(SMTP, &QSslSocket::errorOccurred, this, &SMTPMailer::SMTP_Error);
    connect(SMTP, &QSslSocket::encrypted, this, &SMTPMailer::SMTP_Encrypted);

    m_handOver = new MailHandOver(this);
    connect(m_handOver, &MailHandOver::finished, this, &SMTPMailer::handOverFinished);
}

// Disconnecting first means nothing the hand-over emits from here on reaches handOverFinished.
SMTPMailer::~SMTPMailer()
{
    // Queued messages live in memory only and end here.
    m_handOver->disconnect(this);
}

void SMTPMailer::report(const QString& id, const QString& msg, qint16 errCode)
{
    emit Feedback(id, msg, errCode);
}

bool SMTPMailer::busy() const
{
    // The socket state covers host lookup, connecting and closing, which the flags alone do not.
    return m_connectPending || m_dialogueOpen || m_handOverRunning
           || SMTP->state() != QAbstractSocket::UnconnectedState;
}

// ---- Pure helpers -------------------------------------------------------------------------------

QStringList SMTPMailer::cleanRecipients(const QString& recipients)
{
    QString text = recipients;
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    QStringList out;
    const QStringList parts = text.split(QLatin1Char(','));
    for (QString part : parts) {
        part = part.trimmed();
        part.remove(QLatin1Char('<'));
        part.remove(QLatin1Char('>'));
        if (!part.isEmpty() && part.contains(QLatin1Char('@')) && !hasControlChar(part))
            out << part;
    }
    return out;
}

QString SMTPMailer::fromValue(const QString& senderName, const QString& senderEmail)
{
    QString name = senderName;
    name.remove(QLatin1Char('"'));
    return QLatin1Char('"') + name + QStringLiteral("\" <") + senderEmail + QLatin1Char('>');
}

QByteArray SMTPMailer::stuffBody(const QString& body)
{
    // Lone CR or LF become CR LF (Linux text boxes give LF), then every line starting with "."
    // gets one more, so no body line can end the data early.
    QString text = body;
    // CR LF is reduced to LF before lone CRs are handled, so one CR LF never becomes two line
    // breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Example: "a\r\n.b" becomes the lines "a" and ".b", then "a\r\n..b". An empty body yields one
    // empty line and so an empty result.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.startsWith(QLatin1Char('.')))
            line.prepend(QLatin1Char('.'));
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

QByteArray SMTPMailer::headerText(const QString& value, int used)
{
    const QString clean = blankControls(value);
    // Example: for a subject (used 9), a 69-character ASCII value reaches 78 and stays raw; a
    // 70-character one is encoded.
    if (isAscii(clean) && used + clean.size() <= 78)
        return clean.toLatin1();
    // RFC 2047 words of at most 45 UTF-8 bytes each, never splitting a character.
    QByteArray out;
    QByteArray chunk;
    // A high surrogate is joined with the following unit, so a character outside the BMP is never
    // split across two words.
    for (int i = 0; i < clean.size(); ++i) {
        QString ch = clean.at(i);
        if (clean.at(i).isHighSurrogate() && i + 1 < clean.size())
            ch += clean.at(++i);
        const QByteArray bytes = ch.toUtf8();
        // 45 bytes become 60 Base64 characters, plus the 12 characters of "=?utf-8?B?" and "?=",
        // giving 72 characters per word.
        if (chunk.size() + bytes.size() > 45) {
            // Every word after the first starts a folded line (CR LF and a blank).
            out += (out.isEmpty() ? "" : "\r\n ") + QByteArray("=?utf-8?B?") + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        out += (out.isEmpty() ? "" : "\r\n ") + QByteArray("=?utf-8?B?") + chunk.toBase64() + "?=";
    return out;
}

QByteArray SMTPMailer::addressList(const QStringList& addresses, int used, bool angleBrackets)
{
    QByteArray out;
    int lineLength = used;
    for (const QString& a : addresses) {
        const QByteArray item = angleBrackets ? "<" + commandText(a) + ">" : commandText(a);
        if (!out.isEmpty()) {
            // 2 counts the ", " separator. After a fold the line holds only the leading blank,
            // hence 1.
            if (lineLength + 2 + item.size() > 78) {
                out += ",\r\n ";
                lineLength = 1;
            } else {
                out += ", ";
                lineLength += 2;
            }
        }
        out += item;
        // Example with used 4 and 30-byte items: 34, then 66, then 66 + 32 > 78 folds, leaving 31.
        // The first item is never folded, however long.
        lineLength += int(item.size());
    }
    return out;
}

QString SMTPMailer::encodeBody(const QString& body, QByteArray* encoding)
{
    // Lines of at most 990 octets leave room for the transparency dot within the 998 allowed.
    constexpr int kLongestPlainLine = 990;
    QString text = body;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // One line over 990 characters, or any character above 0x7e or below 0x20 other than tab,
    // makes the whole body quoted-printable.
    bool plain = true;
    for (const QString& line : lines) {
        if (line.size() > kLongestPlainLine) {
            plain = false;
            break;
        }
        for (QChar c : line)
            if (c.unicode() > 0x7e || (c.unicode() < 0x20 && c != QLatin1Char('\t'))) {
                plain = false;
                break;
            }
        if (!plain)
            break;
    }
    if (plain) {
        encoding->clear();
        // The original text is returned, line ends unchanged; stuffBody makes them CR LF later.
        return body;
    }
    *encoding = "quoted-printable";
    // Quoted-printable (RFC 2045): encoded lines of at most 76 characters, soft breaks "=".
    static const char hex[] = "0123456789ABCDEF";
    QStringList out;
    for (const QString& line : lines) {
        const QByteArray bytes = line.toUtf8();
        QByteArray encoded;
        int length = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const uchar b = uchar(bytes.at(i));
            const bool last = i + 1 == bytes.size();
            QByteArray token;
            // Printable bytes except "=" stay literal. A blank or tab stays literal only when not
            // last on the line, so a trailing one becomes for example "=20".
            if ((b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && !last))
                token = QByteArray(1, char(b));
            else
                token = QByteArray("=") + hex[b >> 4] + hex[b & 15];
            // 75 leaves room for the soft-break "=" within 76 characters. Example: "é" (UTF-8 C3
            // A9) becomes "=C3=A9".
            if (length + token.size() > 75) {
                encoded += "=\r\n";
                length = 0;
            }
            encoded += token;
            length += int(token.size());
        }
        // The encoded line is pure ASCII, so Latin-1 decoding keeps it byte for byte.
        out << QString::fromLatin1(encoded);
    }
    return out.join(QStringLiteral("\r\n"));
}

QByteArray SMTPMailer::buildHeader(const MailQueueRecord& msg, const QStringList& rcpts, const QString& heloName)
{
    QByteArray h;
    const QString name = blankControls(msg.senderName);
    QByteArray fromName;
    // Names of at most 60 ASCII characters are quoted with backslashes escaped; any other name
    // becomes RFC 2047 words.
    if (isAscii(name) && name.size() <= 60) {
        QString quoted = name;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        fromName = '"' + quoted.toLatin1() + '"';
    } else {
        fromName = headerText(name);
    }
    h += "From: " + fromName + " <" + commandText(msg.senderEmail) + ">\r\n";
    // 4 and 9 below are the lengths of "To: " and "Subject: ", so folding counts the header name.
    h += "To: " + addressList(rcpts, 4) + "\r\n";
    h += "Subject: " + headerText(msg.subject, 9) + "\r\n";
    h += "Date: " + rfc5322Date(QDateTime::currentDateTime()) + "\r\n";
    // A fresh UUID each call, so every sending gets its own Message-ID.
    h += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" + commandText(heloName)
         + ">\r\n";
    h += "Mime-Version: 1.0\r\n";
    h += "Content-Type: text/" + headerText(msg.contentType) + "; charset=\"utf-8\"\r\n";
    QByteArray encoding;
    // Called only for the encoding name. ParseServerResponse encodes the same body again, so the
    // header and the body agree.
    encodeBody(msg.body, &encoding);
    if (!encoding.isEmpty())
        h += "Content-Transfer-Encoding: " + encoding + "\r\n";
    h += "X-Mailer: " + QByteArray(kProgramTitle) + "\r\n";
    // The Date line already ends with CR LF; these add the blank line that ends the header and an
    // empty first body line.
    h += "\r\n\r\n";
    return h;
}

QString SMTPMailer::GetLocalHostName()
{
    // Removes NUL to space and DEL, so the name cannot split or bend the EHLO line.
    auto clean = [](QString s) {
        s.remove(QRegularExpression(QStringLiteral("[\\x00-\\x20\\x7f]")));
        return s;
    };
    QString name = clean(qEnvironmentVariable("COMPUTERNAME"));
    if (name.isEmpty())
        name = clean(QHostInfo::localHostName());
    if (name.isEmpty())
        name = QStringLiteral("localhost");
    return name;
}

// ---- DoSendMessage and the queue pump -----------------------------------------------------------

bool SMTPMailer::DoSendMessage(const QString& ID, const QString& sServer, qint16 iPort, const QString& sSenderName,
                               const QString& sSenderEmail, const QString& sRecipientEmail, const QString& sSubject,
                               const QString& sBody, const QString& Authentication, bool UseOutlook,
                               const QString& sContentType)
{
    MailQueueRecord msg;
    msg.ID = ID;
    msg.senderName = sSenderName;
    // Quotes are removed for buildHeader; fromValue removes them itself for msg.from.
    msg.senderName.remove(QLatin1Char('"'));
    msg.from = fromValue(sSenderName, sSenderEmail);
    msg.recipients = sRecipientEmail;
    msg.senderEmail = sSenderEmail;
    msg.subject = sSubject;
    msg.body = sBody;
    msg.useOutlook = UseOutlook;
    msg.contentType = sContentType;

    // Hand-over messages skip the server checks; their server and port stay empty and 0. An empty
    // recipient list is reported later by handOver.
    if (!UseOutlook) {
        if (sServer.isEmpty()) {
            report(ID, QStringLiteral("SMTP server is blank"), 1);
            return false;
        }
        if (iPort == 0) {
            report(ID, QStringLiteral("Invalid port"), 2);
            return false;
        }
        if (sSenderEmail.isEmpty()) {
            report(ID, QStringLiteral("Sender's email is blank"), 3);
            return false;
        }
        if (sRecipientEmail.isEmpty()) {
            report(ID, QStringLiteral("Receiver list is empty"), 5);
            return false;
        }
        // Only a notice (code 6): the message is still queued and waits for the pump.
        if (SMTP->state() != QAbstractSocket::UnconnectedState)
            report(ID, QStringLiteral("Email client is busy"), 6);
        // Split at the first ":". Without one the whole text is the user and the password is
        // empty.
        if (!Authentication.isEmpty()) {
            // An empty user part turns authentication off for this message.
            const int colon = Authentication.indexOf(QLatin1Char(':'));
            // Each part is held as core/Base64.h writes it: the server gets the standard Base64.
            msg.authUser = Base64Bytes(colon < 0 ? Authentication : Authentication.left(colon));
            msg.authPass = colon < 0 ? QString() : Base64Bytes(Authentication.mid(colon + 1));
            msg.reqAuth = !msg.authUser.isEmpty();
            if (!msg.reqAuth) {
                msg.authUser.clear();
                msg.authPass.clear();
            }
        }
        msg.server = sServer;
        msg.port = iPort;
    }

    // Queuing never starts sending directly; the next pump tick does.
    m_Queue.append(msg);
    tmrQue->setEnabled(true);
    return true;
}

void SMTPMailer::tmrQue_Timer()
{
    // The pump runs once per enable; whoever ends a message re-enables it.
    tmrQue->setEnabled(false);
    // A message in flight is never cut off: the end of its dialogue or hand-over starts the pump again.
    if (busy())
        return;
    if (m_Queue.isEmpty()) {
        // With nothing left to send, no reply time-out may stay armed.
        tmrTimeOut->setEnabled(false);
        return;
    }

    m_Current = m_Queue.takeFirst();
    m_Rcpts = cleanRecipients(m_Current.recipients);

    if (m_Current.useOutlook) {
        handOver(m_Current);
        return;
    }
    // After cleaning, no address may remain even though DoSendMessage saw a non-empty list; the
    // message is dropped and the next one pumped.
    if (m_Rcpts.isEmpty()) {
        report(m_Current.ID, QStringLiteral("Receiver list is empty"), 5);
        if (!m_Queue.isEmpty())
            tmrQue->setEnabled(true);
        return;
    }
    // m_connectPending keeps busy() true during the 500 ms gap. The new serial makes any earlier
    // startConnect call do nothing.
    m_connectPending = true;
    const quint64 serial = ++m_serial;
    QTimer::singleShot(500, this, [this, serial] { startConnect(serial); });
}

void SMTPMailer::startConnect(quint64 serial)
{
    if (serial != m_serial || !m_connectPending)
        return;
    m_connectPending = false;
    // qint16 ports above 32767 arrive negative and DoSendMessage refuses only 0, so they are
    // reported here and the pump moves on.
    if (m_Current.port <= 0) {
        report(m_Current.ID,
               QStringLiteral("Error: %1 %2 SMTP")
                   .arg(int(QAbstractSocket::UnsupportedSocketOperationError))
                   .arg(QStringLiteral("Invalid port %1").arg(m_Current.port)),
               -1);
        tmrQue->setEnabled(true);
        return;
    }
    // Every per-dialogue field is reset, so nothing of the previous message leaks into this one.
    m_dialogueOpen = true;
    m_State.clear();
    m_inBuffer.clear();
    m_tls = false;
    m_refused = false;
    m_offersStartTls = false;
    m_RcptIdx = 0;
    m_PendingRcpt.clear();
    m_heloName = GetLocalHostName();
    // The reply time-out also bounds the connection attempt and the wait for the greeting.
    armTimeOut(kReplyTimeoutMs);
    SMTP->connectToHost(m_Current.server, quint16(m_Current.port));
}

// ---- Hand-over to the system's mail interface ---------------------------------------------------

void SMTPMailer::handOver(const MailQueueRecord& msg)
{
    StepTrap trap(QStringLiteral("tmrQue_Timer"), kUserControl, kControl);
    m_handedTo.clear();
    // Each address the mail program could misread is logged and left out; the others are still
    // handed over.
    for (const QString& r : std::as_const(m_Rcpts)) {
        if (handOverAddressOk(r))
            m_handedTo << r;
        else
            trap.log(32014, QStringLiteral("Unknown recipient"), 60);
    }
    if (m_handedTo.isEmpty()) {
        report(msg.ID, QStringLiteral("Receiver list is empty"), 5);
        if (!m_Queue.isEmpty())
            tmrQue->setEnabled(true);
        return;
    }
    // Set before start, so busy() stays true until handOverFinished clears it, which also happens
    // when the program cannot be started.
    m_handOverRunning = true;
    m_handOver->start(m_handedTo, msg.subject, msg.body);
}

void SMTPMailer::handOverFinished(bool ok, const QString& why)
{
    m_handOverRunning = false;
    const QString list = m_handedTo.join(QStringLiteral(", "));
    if (ok) {
        report(m_Current.ID, QStringLiteral("Email information sent to default mail client for '") + list + "'", 0);
    } else {
        const QString msg = QStringLiteral("Email information could not be handed to the default mail client for '")
                            + list + QStringLiteral("': ") + why;
        StepTrap(QStringLiteral("tmrQue_Timer"), kUserControl, kControl).log(32002, why, 80);
        report(m_Current.ID, msg, -1);
    }
    // Only a waiting message re-arms the pump; otherwise the mailer stays idle.
    if (!m_Queue.isEmpty())
        tmrQue->setEnabled(true);
}

// ---- SMTP dialogue ------------------------------------------------------------------------------

void SMTPMailer::armTimeOut(int ms)
{
    // Disabling first restarts the countdown from the full interval instead of continuing it.
    tmrTimeOut->setEnabled(false);
    tmrTimeOut->setInterval(ms);
    tmrTimeOut->setEnabled(true);
}

void SMTPMailer::sendLine(const QByteArray& line)
{
    // Every command gets the full reply time-out from the moment it is written.
    SMTP->write(line + "\r\n");
    armTimeOut(kReplyTimeoutMs);
}

void SMTPMailer::endDialogue()
{
    tmrTimeOut->setEnabled(false);
    // The flag is cleared before abort, so socket signals caused by the abort are ignored by the
    // handlers.
    m_dialogueOpen = false;
    m_State = QStringLiteral("Closed");
    SMTP->abort();
    m_inBuffer.clear();
    tmrQue->setEnabled(true);
}

void SMTPMailer::SMTP_Connect()
{
    if (!m_dialogueOpen)
        return;
    // The connection is up; the next complete reply is taken as the greeting.
    m_State = QStringLiteral("Init");
    report(m_Current.ID, QStringLiteral("Connecting..."), 0);
    armTimeOut(kReplyTimeoutMs);
}

std::optional<SmtpReply> takeSmtpReply(QByteArray& buffer)
{
    static const QRegularExpression continuation(QStringLiteral("^\\d{3}-"));
    SmtpReply reply;
    qsizetype pos = 0;
    for (;;) {
        // pos is local, so returning nullopt leaves the buffer as it was and the reply is read
        // again once more bytes arrive.
        const qsizetype eol = buffer.indexOf('\n', pos);
        if (eol < 0)
            return std::nullopt;
        QString line = QString::fromUtf8(buffer.mid(pos, eol - pos));
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        reply.lines << line;
        pos = eol + 1;
        // "250-a" continues the reply and "250 b" ends it. Example: "250-a\r\n250 b\r\n220" gives
        // code 250 and leaves "220" in the buffer.
        if (!continuation.match(line).hasMatch())
            break;
    }
    reply.text = QString::fromUtf8(buffer.left(pos));
    buffer.remove(0, pos);
    // A last line that does not start with digits gives code 0.
    reply.code = reply.lines.constLast().left(3).toInt();
    return reply;
}

void SMTPMailer::SMTP_DataArrival()
{
    // Bytes are read even after the dialogue ended, so the socket does not keep signalling unread
    // data.
    m_inBuffer += SMTP->readAll();
    if (!m_dialogueOpen)
        return;
    // A reply may come in pieces or several at once: one step per complete reply.
    while (std::optional<SmtpReply> r = takeSmtpReply(m_inBuffer)) {
        // While the end of the data is awaited, an unrefused dialogue gets the long time-out.
        armTimeOut(m_State == QLatin1String("Finished") && !m_refused ? kDataEndTimeoutMs : kReplyTimeoutMs);
        ParseServerResponse(r->text, r->code, r->lines);
        // A reply may have ended the dialogue; later buffered replies then belong to nothing.
        if (!m_dialogueOpen)
            break;
        if (m_State != QLatin1String("Finished") && m_State != QLatin1String("Quit"))
            armTimeOut(kReplyTimeoutMs);
    }
    // Only bytes of an unfinished reply remain here, so this bounds a single reply, not the
    // dialogue.
    if (m_dialogueOpen && m_inBuffer.size() > kMaxReplyBytes) {
        report(m_Current.ID,
               QStringLiteral("Error: %1 Server reply longer than %2 bytes SMTP")
                   .arg(int(QAbstractSocket::UnknownSocketError))
                   .arg(kMaxReplyBytes),
               -1);
        endDialogue();
    }
}

void SMTPMailer::ParseServerResponse(const QString& reply, int code, const QStringList& lines)
{
    const QChar first = reply.isEmpty() ? QChar() : reply.at(0);
    // Only the first character decides, so any 4xx or 5xx reply counts as a refusal in every
    // state.
    const bool refused = first == QLatin1Char('4') || first == QLatin1Char('5');

    // Servers that do not know EHLO get HELO; a refused STARTTLS leaves the connection plain.
    if (refused && m_State == QLatin1String("EHLO")) {
        m_State = QStringLiteral("HELO");
        sendLine("HELO " + commandText(m_heloName));
        return;
    }
    if (refused && m_State == QLatin1String("STARTTLS")) {
        // Credentials never go over a connection the server offered to secure and did not.
        if (m_Current.reqAuth)
            failAndQuit(reply);
        else
            afterHello();
        return;
    }
    // m_refused also makes the data-end waits use the short time-out.
    if (refused) {
        // Reported as received; the dialogue then ends with the reply time-out, also after a
        // refusal of the message data.
        m_refused = true;
        report(m_Current.ID, reply, -1);
        armTimeOut(kReplyTimeoutMs);
        return;
    }

    StepTrap trap(QStringLiteral("ParseServerResponse"), kUserControl, kControl);
    // Any unrefused greeting starts EHLO.
    if (m_State == QLatin1String("Init")) {
        m_State = QStringLiteral("EHLO");
        sendLine("EHLO " + commandText(m_heloName));
    } else if (m_State == QLatin1String("EHLO")) {
        m_offersStartTls = false;
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (lines.at(i).mid(4).trimmed().compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0)
                m_offersStartTls = true;
        // After the handshake m_tls is true, so the second EHLO cannot ask for STARTTLS again.
        if (m_offersStartTls && !m_tls && QSslSocket::supportsSsl()) {
            m_State = QStringLiteral("STARTTLS");
            sendLine("STARTTLS");
        } else if (m_offersStartTls && !m_tls && m_Current.reqAuth) {
            failAndQuit(QStringLiteral("STARTTLS offered, but TLS is not available on this workstation"));
        } else {
            afterHello();
        }
    } else if (m_State == QLatin1String("HELO")) {
        afterHello();
    } else if (m_State == QLatin1String("STARTTLS")) {
        if (code == 220) {
            m_State = QStringLiteral("TLS");
            // Plain-text bytes that arrived before the handshake must not be read as replies on
            // the encrypted channel.
            m_inBuffer.clear();
            SMTP->startClientEncryption();
        } else if (m_Current.reqAuth) {
            failAndQuit(reply);
        } else {
            afterHello();
        }
    } else if (m_State == QLatin1String("HELO Auth Done")) {
        m_State = QStringLiteral("AuthID Done");
        sendLine(commandText(m_Current.authUser));
    } else if (m_State == QLatin1String("AuthID Done")) {
        m_State = QStringLiteral("HELO Done");
        sendLine(commandText(m_Current.authPass));
    } else if (m_State == QLatin1String("HELO Done")) {
        report(m_Current.ID, QStringLiteral("Connected"), 0);
        m_State = QStringLiteral("MAIL FROM Done");
        // Reached after authentication or straight from afterHello; the first recipient is fetched
        // now and sent once MAIL FROM is accepted.
        trap.step(10, [&] { m_PendingRcpt = GetNextRcpt(false); });
        sendLine("MAIL FROM: <" + commandText(m_Current.senderEmail) + ">");
    } else if (m_State == QLatin1String("MAIL FROM Done")) {
        // Example with [a, b]: the MAIL reply sends "<a>" and keeps "<b>"; the next reply sends
        // "<b>" and finds EndOfList; the one after sends DATA.
        const QString n = GetNextRcpt(true);
        sendLine("RCPT TO: " + commandText(m_PendingRcpt));
        if (n == QLatin1String("EndOfList"))
            m_State = QStringLiteral("RCPT TO Done");
        else
            m_PendingRcpt = n;
    } else if (m_State == QLatin1String("RCPT TO Done")) {
        m_State = QStringLiteral("DATA Done");
        sendLine("DATA");
    } else if (m_State == QLatin1String("DATA Done")) {
        // The reply to DATA lets header, body and the lone "." terminator go out in one go.
        m_State = QStringLiteral("Finished");
        report(m_Current.ID, QStringLiteral("Sending to ") + m_Rcpts.join(QStringLiteral(", ")), 0);
        SMTP->write(buildHeader(m_Current, m_Rcpts, m_heloName));
        QByteArray encoding;
        SMTP->write(stuffBody(encodeBody(m_Current.body, &encoding)));
        SMTP->write("\r\n.\r\n");
        armTimeOut(kDataEndTimeoutMs);
    } else if (m_State == QLatin1String("Finished")) {
        // QUIT is not answered; 500 ms later the message counts as sent, unless a newer dialogue
        // or an earlier close came first.
        m_State = QStringLiteral("Quit");
        SMTP->write("QUIT\r\n");
        const quint64 serial = m_serial;
        QTimer::singleShot(500, this, [this, serial] {
            if (serial != m_serial || !m_dialogueOpen)
                return;
            report(m_Current.ID, QStringLiteral("Email(s) sent"), 0);
            endDialogue();
        });
    }
}

void SMTPMailer::failAndQuit(const QString& msg)
{
    report(m_Current.ID, msg, -1);
    m_State = QStringLiteral("Quit");
    // The dialogue closes 500 ms later whether or not the server answers QUIT.
    SMTP->write("QUIT\r\n");
    const quint64 serial = m_serial;
    QTimer::singleShot(500, this, [this, serial] {
        if (serial == m_serial && m_dialogueOpen)
            endDialogue();
    });
}

void SMTPMailer::afterHello()
{
    if (m_Current.reqAuth) {
        m_State = QStringLiteral("HELO Auth Done");
        sendLine("AUTH LOGIN");
    } else {
        m_State = QStringLiteral("HELO Done");
        // A made-up 250 runs the "HELO Done" step at once, so MAIL FROM goes out without another
        // server reply.
        ParseServerResponse(QStringLiteral("250"), 250, {});
    }
}

void SMTPMailer::SMTP_Encrypted()
{
    if (!m_dialogueOpen)
        return;
    m_tls = true;
    // EHLO is sent again over the encrypted connection before anything else.
    m_State = QStringLiteral("EHLO");
    sendLine("EHLO " + commandText(m_heloName));
}

QString SMTPMailer::GetNextRcpt(bool next)
{
    if (!next) {
        m_RcptIdx = 1;
        // tmrQue_Timer guarantees at least one recipient, so this is never "<>".
        return QLatin1Char('<') + m_Rcpts.value(0) + QLatin1Char('>');
    }
    if (m_RcptIdx >= m_Rcpts.size())
        return QStringLiteral("EndOfList");
    // Returned addresses are wrapped in angle brackets, so none can equal the "EndOfList" marker.
    return QLatin1Char('<') + m_Rcpts.at(m_RcptIdx++) + QLatin1Char('>');
}

void SMTPMailer::SMTP_SendProgress(qint64)
{
    if (!m_dialogueOpen)
        return;
    // Only the report source "LogSend" gets byte-count progress reports.
    if (m_Current.ID == QLatin1String("LogSend"))
        report(m_Current.ID, QStringLiteral("Bytes Remaining ") + QString::number(SMTP->bytesToWrite()), 0);
    // A send that moves keeps the dialogue alive; the reply it asks for is awaited afresh.
    armTimeOut(m_State == QLatin1String("Finished") && !m_refused ? kDataEndTimeoutMs : kReplyTimeoutMs);
}

void SMTPMailer::SMTP_Error()
{
    const QAbstractSocket::SocketError error = SMTP->error();
    // A server that closes the connection is not an error of ours (the time-out ends a dialogue
    // cut short that way); neither is anything that happens after the dialogue ended.
    if (!m_dialogueOpen || error == QAbstractSocket::RemoteHostClosedError)
        return;
    // The report carries the numeric socket error and Qt's text for it.
    report(m_Current.ID, QStringLiteral("Error: %1 %2 SMTP").arg(int(error)).arg(SMTP->errorString()), -1);
    endDialogue();
}

void SMTPMailer::tmrTimeOut_Timer()
{
    // One-shot: each wait is armed anew by armTimeOut.
    tmrTimeOut->setEnabled(false);
    if (!m_dialogueOpen)
        return;
    // This also ends dialogues left open after a refusal or a remote close.
    report(m_Current.ID, QStringLiteral("Timeout"), -1);
    endDialogue();
}
