/*
 * Sends one message through a local mail program and reports the outcome once, through finished.
 * start chooses sendmail, which gets a built MIME message on its input, or xdg-email, which gets
 * the message as arguments. It then starts a single-shot time limit and the process. The process
 * ending, a failure to start, or the limit expiring all lead to done, which stops the timer,
 * detaches the process and emits finished. A set m_proc marks a send in progress, and start
 * refuses a second one meanwhile.
 */
#include "email/MailHandOver.h"

#include "email/SMTPMailer.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Holds the path given to setProgram, shared by every instance; empty means the program is
// searched for.
QString& programOverride()
{
    static QString path;
    return path;
}

} // namespace

MailHandOver::MailHandOver(QObject* parent) : QObject(parent)
{
    m_limit = new QTimer(this);
    m_limit->setSingleShot(true);
    m_limit->setInterval(kTimeLimitMs);
    // On expiry the process is killed and the send reported as failed. The killed process's later
    // finished signal is not reported again, because done disconnects it first.
    connect(m_limit, &QTimer::timeout, this, [this] {
        if (!m_proc)
            return;
        m_proc->kill();
        done(false, QStringLiteral("no answer within %1 seconds, ended").arg(kTimeLimitMs / 1000));
    });
}

MailHandOver::~MailHandOver()
{
    // Destroying the object during a send kills the process and waits up to a second. Its signals
    // are detached first, so nothing reaches this object while it is being destroyed.
    if (m_proc) {
        m_proc->disconnect(this);
        m_proc->kill();
        m_proc->waitForFinished(1000);
    }
}

QString MailHandOver::program()
{
    if (!programOverride().isEmpty())
        return programOverride();
    // Search order: PATH, then the usual system folders for sendmail, then xdg-email; empty when
    // none is found.
    QString path = QStandardPaths::findExecutable(QStringLiteral("sendmail"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("sendmail"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/lib"),
                                               QStringLiteral("/sbin")});
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    return path;
}

void MailHandOver::setProgram(const QString& path)
{
    programOverride() = path;
}

bool MailHandOver::start(const QStringList& to, const QString& subject, const QString& body)
{
    if (m_proc)
        return false;
    const QString prog = program();
    if (prog.isEmpty()) {
        // Still returns true: the failure arrives through finished on a later event-loop turn,
        // like every other outcome.
        QTimer::singleShot(0, this, [this] {
            emit finished(false, QStringLiteral("no mail program (sendmail or xdg-email) is installed"));
        });
        return true;
    }

    QStringList args;
    QByteArray input;
    // Any program not named xdg-email, an override path included, is driven as sendmail.
    const bool viaSendmail = QFileInfo(prog).fileName() != QLatin1String("xdg-email");
    if (viaSendmail) {
        // Unattended: the local mail system sends it from the user's own account. The message
        // keeps the same line rules as on an SMTP connection (short lines, 7-bit).
        args << QStringLiteral("-i") << to;
        // With "-i", a line holding only "." does not end the message early; each recipient is its
        // own argument.
        QByteArray encoding;
        const QByteArray text = SMTPMailer::stuffBody(SMTPMailer::encodeBody(body, &encoding));
        QByteArray head = "To: " + SMTPMailer::addressList(to, 4, false) + "\r\n"
                          + "Subject: " + SMTPMailer::headerText(subject, 9) + "\r\n" + "MIME-Version: 1.0\r\n"
                          + "Content-Type: text/plain; charset=utf-8\r\n";
        if (!encoding.isEmpty())
            head += "Content-Transfer-Encoding: " + encoding + "\r\n";
        input = head + "\r\n" + text;
        // Headers and body are built with CRLF, then turned into LF for sendmail's input; a final
        // newline is ensured.
        input.replace("\r\n", "\n");
        if (!input.endsWith('\n'))
            input += '\n';
    } else {
        args << QStringLiteral("--utf8") << QStringLiteral("--subject") << subject << QStringLiteral("--body") << body
             << to;
    }

    m_proc = new QProcess(this);
    m_proc->setProgram(prog);
    m_proc->setArguments(args);
    m_proc->setProcessChannelMode(QProcess::MergedChannels);
    QProcess* proc = m_proc;
    // The captured proc lets a signal from an already detached process be ignored.
    connect(proc, &QProcess::finished, this, [this, proc](int code, QProcess::ExitStatus status) {
        if (proc != m_proc)
            return;
        const QString out = QString::fromLocal8Bit(proc->readAll()).trimmed();
        if (status == QProcess::NormalExit && code == 0)
            done(true, QString());
        else
            done(false, QStringLiteral("exit status %1%2")
                            .arg(code)
                            .arg(out.isEmpty() ? QString() : QStringLiteral(": ") + out.left(200)));
    });
    connect(proc, &QProcess::errorOccurred, this, [this, proc](QProcess::ProcessError error) {
        // Only a failure to start is reported here; a crash or a nonzero exit is reported as a
        // failure through finished.
        if (proc != m_proc || error != QProcess::FailedToStart)
            return;
        done(false, proc->errorString());
    });
    m_limit->start();
    proc->start();
    // The message is written only when the process did not fail at once; closing the write channel
    // ends sendmail's input.
    if (viaSendmail && proc->state() != QProcess::NotRunning) {
        proc->write(input);
        proc->closeWriteChannel();
    }
    return true;
}

void MailHandOver::done(bool ok, const QString& why)
{
    m_limit->stop();
    // m_proc is cleared before finished is emitted, so a slot connected to finished may call start
    // again.
    if (QProcess* proc = m_proc) {
        m_proc = nullptr;
        proc->disconnect(this);
        // A program ended on expiry is reaped when it has gone.
        if (proc->state() != QProcess::NotRunning)
            connect(proc, &QProcess::finished, proc, &QObject::deleteLater);
        else
            proc->deleteLater();
    }
    emit finished(ok, why);
}
