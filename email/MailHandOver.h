#pragma once
// Hands one message to the workstation's own mail system: a "sendmail" (unattended, the message on
// its standard input) or, failing that, "xdg-email" (the desktop's composer). The program runs
// with a time limit; one that has not finished by then is ended and counts as failed.

#include <QObject>
#include <QStringList>

class QProcess;
class QTimer;

class MailHandOver : public QObject {
    Q_OBJECT
public:
    explicit MailHandOver(QObject* parent = nullptr);
    ~MailHandOver() override;

    static constexpr int kTimeLimitMs = 30000;

    // The program used: the one set with setProgram, else a "sendmail" on PATH (or in /usr/sbin,
    // /usr/lib, /sbin), else "xdg-email" on PATH, else empty.
    static QString program();
    // Sets the program to run instead of looking one up (empty: look it up again). Its file name
    // decides how it is called: "xdg-email" gets the message as arguments, any other name is
    // called as sendmail.
    static void setProgram(const QString& path);

    // Starts handing over a plain-text message to the recipients (each a checked address);
    // finished() follows exactly once, also when the program cannot be started.
    bool start(const QStringList& recipients, const QString& subject, const QString& body);
    bool running() const { return m_proc != nullptr; }

signals:
    // ok: the program took the message; otherwise why says what went wrong.
    void finished(bool ok, const QString& why);

private:
    void done(bool ok, const QString& why);

    QProcess* m_proc = nullptr;
    QTimer* m_limit = nullptr;
};
