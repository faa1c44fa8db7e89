#pragma once
// Peers for the mailer tests, all on 127.0.0.1:
//  - ScriptedSmtpServer: an in-test SMTP server whose replies, splits, delays and silences the
//    test chooses; it records every received command line and the message data.
//  - RealSmtpServer: the aiosmtpd server of tests/email/smtp_server.py (with AUTH LOGIN), which
//    writes each accepted message to a folder.
//  - FakeSendmail: a "sendmail" script put first on PATH that logs its arguments and input.

#include "tests/support/MisbehavingUnit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

// How long a helper process (the Python SMTP server, its probe and its decoder) is given to become
// ready: on a busy machine the interpreter alone can take seconds to start.
constexpr int kHelperReadyMs = 60000;

// The mailer takes the port as a 16-bit signed number (as the settings store it), so test
// servers listen on a free port below 32768 instead of an ephemeral one.
inline bool listenBelow32768(QTcpServer& server)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(12768));
        if (server.listen(QHostAddress(QStringLiteral("127.0.0.1")), port))
            return true;
    }
    return false;
}

struct ReceivedLine {
    int connection = 0;
    QByteArray line; // without CR LF
    qint64 at = 0;   // ms since the server started
};

class ScriptedSmtpServer : public QObject {
    Q_OBJECT
public:
    // Decides the reply (with its CR LF) to a command line; empty = stay silent.
    std::function<QByteArray(const QByteArray& line)> reply = [](const QByteArray& line) -> QByteArray {
        if (line.startsWith("EHLO"))
            return "250-test.local hello\r\n250 AUTH LOGIN\r\n";
        if (line == "DATA")
            return "354 go ahead\r\n";
        if (line.startsWith("AUTH LOGIN"))
            return "334 VXNlcm5hbWU6\r\n";
        if (line == "QUIT")
            return "221 bye\r\n";
        return "250 OK\r\n";
    };
    // Reply to a user name / password line while authenticating.
    QByteArray authUserReply = "334 UGFzc3dvcmQ6\r\n";
    QByteArray authPassReply = "235 ok\r\n";
    QByteArray dataEndReply = "250 queued\r\n";
    QList<QByteArray> greeting{"220 test.local ready\r\n"}; // pieces, written replyDelayMs apart
    int replyDelayMs = 0;

    QList<ReceivedLine> lines;
    QList<QByteArray> messages; // data of each message, as received up to the terminator
    QList<QByteArray> raw;      // every received byte, per connection
    int connections = 0;
    QList<qint64> closedAt; // when each connection was closed by the client

    ScriptedSmtpServer()
    {
        clock.start();
        listenBelow32768(server);
        connect(&server, &QTcpServer::newConnection, this, &ScriptedSmtpServer::accept);
    }
    quint16 port() const { return server.serverPort(); }
    QList<QByteArray> commands() const
    {
        QList<QByteArray> out;
        for (const ReceivedLine& l : lines)
            out << l.line;
        return out;
    }

private:
    struct Conn {
        QByteArray buffer;
        bool inData = false;
        int authStep = 0;
        int index = 0;
    };

    void write(QTcpSocket* s, const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return;
        if (replyDelayMs <= 0) {
            s->write(bytes);
            return;
        }
        QPointer<QTcpSocket> guard(s);
        QTimer::singleShot(replyDelayMs, this, [guard, bytes] {
            if (guard)
                guard->write(bytes);
        });
    }

    void accept()
    {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            const int index = connections++;
            raw << QByteArray();
            auto* c = new Conn;
            c->index = index;
            connect(s, &QTcpSocket::disconnected, this, [this, s, c] {
                closedAt << clock.elapsed();
                delete c;
                s->deleteLater();
            });
            connect(s, &QTcpSocket::readyRead, this, [this, s, c] { onRead(s, c); });
            int delay = 0;
            for (const QByteArray& piece : std::as_const(greeting)) {
                QPointer<QTcpSocket> guard(s);
                QTimer::singleShot(delay, this, [guard, piece] {
                    if (guard)
                        guard->write(piece);
                });
                delay += std::max(replyDelayMs, 50);
            }
        }
    }

    void onRead(QTcpSocket* s, Conn* c)
    {
        const QByteArray in = s->readAll();
        raw[c->index] += in;
        c->buffer += in;
        for (;;) {
            if (c->inData) {
                const qsizetype end = c->buffer.indexOf("\r\n.\r\n");
                if (end < 0)
                    return;
                messages << c->buffer.left(end + 5);
                c->buffer.remove(0, end + 5);
                c->inData = false;
                write(s, dataEndReply);
                continue;
            }
            const qsizetype eol = c->buffer.indexOf("\r\n");
            if (eol < 0)
                return;
            const QByteArray line = c->buffer.left(eol);
            c->buffer.remove(0, eol + 2);
            lines << ReceivedLine{c->index, line, clock.elapsed()};
            if (c->authStep == 1) {
                c->authStep = 2;
                write(s, authUserReply);
                continue;
            }
            if (c->authStep == 2) {
                c->authStep = 0;
                write(s, authPassReply);
                continue;
            }
            const QByteArray answer = reply(line);
            if (line.startsWith("AUTH LOGIN") && answer.startsWith("334"))
                c->authStep = 1;
            if (line == "DATA" && answer.startsWith("354"))
                c->inData = true;
            write(s, answer);
        }
    }

    QTcpServer server;
    QElapsedTimer clock;

public:
    qint64 now() const { return clock.elapsed(); }
};

// The interpreter that has aiosmtpd, or empty.
inline QString pythonWithAiosmtpd()
{
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!onPath.isEmpty())
        candidates << onPath;
    for (const QString& python : candidates) {
        if (!QFile::exists(python))
            continue;
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")});
        if (probe.waitForFinished(kHelperReadyMs) && probe.exitStatus() == QProcess::NormalExit
            && probe.exitCode() == 0)
            return python;
    }
    return QString();
}

// A received message file decoded by Python's mail parser, as a reader would see it:
// {"subject", "body", "longest" (longest raw line in octets), "eightbit"}. Empty on failure.
inline QJsonObject decodeReceivedMessage(const QString& file)
{
    QProcess decode;
    decode.start(pythonWithAiosmtpd(),
                 {qEnvironmentVariable("TESSARO_SOURCE_DIR") + QStringLiteral("/tests/email/decode_message.py"), file});
    if (!decode.waitForFinished(kHelperReadyMs))
        return QJsonObject();
    return QJsonDocument::fromJson(decode.readAllStandardOutput()).object();
}

// The decoded body without the empty line that begins every body on the wire and without the
// final line end, line ends as LF.
inline QString decodedBodyText(const QJsonObject& decoded)
{
    QString body = decoded.value(QStringLiteral("body")).toString();
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (body.endsWith(QLatin1Char('\r')))
        body.chop(1);
    if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    return body.startsWith(QLatin1Char('\n')) ? body.mid(1) : QStringLiteral("(no empty first line) ") + body;
}

class RealSmtpServer {
public:
    // Starts the server; on failure `error` says why (the test fails on it, never skips).
    RealSmtpServer(const QString& user = QStringLiteral("u"), const QString& password = QStringLiteral("p"))
    {
        start(user, password);
    }
    // A server whose user name and password are these exact bytes (in any encoding).
    RealSmtpServer(const QByteArray& user, const QByteArray& password)
    {
        start(QStringLiteral("hex:") + QString::fromLatin1(user.toHex()),
              QStringLiteral("hex:") + QString::fromLatin1(password.toHex()));
    }
    void start(const QString& user, const QString& password)
    {
        const QString python = pythonWithAiosmtpd();
        if (python.isEmpty()) {
            error = QStringLiteral(
                "python3 with aiosmtpd is missing: install python3-aiosmtpd (scripts/install-deps.sh)");
            return;
        }
        const QString script = qEnvironmentVariable("TESSARO_SOURCE_DIR")
                               + QStringLiteral("/tests/email/smtp_server.py");
        process.start(python, {script, folder.path(), user, password});
        if (!process.waitForStarted(kHelperReadyMs)) {
            error = QStringLiteral("could not start ") + python;
            return;
        }
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (t.elapsed() < kHelperReadyMs && !out.contains('\n')) {
            process.waitForReadyRead(200);
            out += process.readAllStandardOutput();
        }
        if (!out.startsWith("READY ")) {
            error = QStringLiteral("SMTP server did not start: ")
                    + QString::fromLocal8Bit(out + process.readAllStandardError());
            return;
        }
        port = quint16(out.mid(6).trimmed().toUInt());
    }
    ~RealSmtpServer()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }
    QStringList messageFiles() const
    {
        return QDir(folder.path()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    }
    QByteArray message(int i) const
    {
        QFile f(folder.path() + QLatin1Char('/') + messageFiles().value(i));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString error;
    quint16 port = 0;
    QString messagePath(int i) const { return folder.path() + QLatin1Char('/') + messageFiles().value(i); }

    QTemporaryDir folder;
    QProcess process;
};

// A "sendmail" first on PATH: appends "CALL <its /proc/<pid>/stat>", its arguments and the input
// to its log (callStartMs() reads when the call was started from it), exits
// with the code in the file "exitcode" beside it (0 when missing). With the file "hang" beside it,
// the next call removes it, logs "HUNG" and never exits.
class FakeSendmail {
public:
    FakeSendmail()
    {
        oldPath = qgetenv("PATH");
        const QString script = dir.path() + QStringLiteral("/sendmail");
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n"
                "d=$(dirname \"$0\")\n"
                "if [ -f \"$d/hang\" ]; then rm -f \"$d/hang\"; printf 'HUNG\\n' >> \"$d/log\"; exec sleep 600; fi\n"
                "read -r stat < /proc/$$/stat\n"
                "{ printf 'CALL %s\\n' \"$stat\"; for a in \"$@\"; do printf 'ARG %s\\n' \"$a\"; done;"
                "  printf 'INPUT\\n'; cat; printf '\\nEND\\n'; } >> \"$d/log\"\n"
                "[ -f \"$d/exitcode\" ] && exit $(cat \"$d/exitcode\")\n"
                "exit 0\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", dir.path().toLocal8Bit() + ':' + oldPath);
    }
    ~FakeSendmail() { qputenv("PATH", oldPath); }
    void setExitCode(int code)
    {
        QFile f(dir.path() + QStringLiteral("/exitcode"));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::number(code));
    }
    void hangNextCall()
    {
        QFile f(dir.path() + QStringLiteral("/hang"));
        f.open(QIODevice::WriteOnly);
    }
    QString log() const
    {
        QFile f(dir.path() + QStringLiteral("/log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // When the call that the text after "CALL " in the log describes was started (by the kernel's
    // clock, in ms), -1 when unknown.
    static qint64 callStartMs(const QString& call)
    {
        return startTimeMsFromStat(call.section(QLatin1Char('\n'), 0, 0).toLatin1());
    }

    QTemporaryDir dir;
    QByteArray oldPath;
};
