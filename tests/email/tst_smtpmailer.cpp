// The mailer: refusals, recipient cleaning and the message data, the SMTP dialogue against a
// scripted server (reply framing, authentication, refusals, silence, no listener, busy calls),
// and the hand-over to a fake sendmail.
#include "SmtpTestSupport.h"

#include "core/modMain.h"
#include "email/MailHandOver.h"
#include "email/SMTPMailer.h"
#include "platform/AnsiCodec.h"
#include "tests/support/ProgramServices.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// One Feedback emission kept as its three arguments. The id is whatever the caller passed to
// DoSendMessage. The tests here expect code 0 for progress and success, -1 for failures, and 1, 2,
// 3, 5 or 6 for refusals decided at the call.
struct Report {
    QString id;
    QString msg;
    qint16 code;
};

// Appends every Feedback signal of one mailer, in emission order, to a plain list that tests poll
// with the QTRY macros while the event loop drives the dialogue. It is built after the mailer in
// init and destroyed before it in cleanup.
class Recorder : public QObject {
public:
    explicit Recorder(SMTPMailer* mailer)
    {
        // The recorder is the connection's context object, so signals emitted after the recorder
        // is destroyed are no longer appended.
        connect(mailer, &SMTPMailer::Feedback, this, [this](const QString& id, const QString& msg, qint16 code) {
            reports << Report{id, msg, code};
        });
    }
    // Only the texts, in emission order. Tests compare this against exact sequences such as
    // Connecting..., Connected, Sending to ..., Email(s) sent.
    QStringList texts() const
    {
        QStringList out;
        for (const Report& r : reports)
            out << r.msg;
        return out;
    }
    // Same sequence without any report whose text begins with the progress prefix. A list compared
    // against it therefore matches whether or not progress reports were emitted in between.
    QStringList withoutProgress() const
    {
        QStringList out;
        for (const Report& r : reports)
            if (!r.msg.startsWith(QLatin1String("Bytes Remaining")))
                out << r.msg;
        return out;
    }
    // Whole-text equality, not a substring search. Checks for a server refusal must therefore
    // include the reply's trailing CRLF, as in "550 5.1.1 no\r\n".
    bool has(const QString& msg) const { return texts().contains(msg); }
    QList<Report> reports;
};

// Returns the last non-empty CRLF-separated line of a file, decoded with fromAnsi. It returns an
// empty string when the file cannot be opened or holds no text. Used to read the newest entry of
// the error log in the temporary home.
QString lastFileLine(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // SkipEmptyParts drops the empty piece after a final CRLF, so a file ending in a line break
    // still yields its last real line. Example: "a\r\nb\r\n" splits to ["a","b"] and the function
    // returns "b".
    const QStringList lines = fromAnsi(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast();
}

} // namespace

// Each test slot gets a fresh temporary home, mailer and recorder from init. ScriptedSmtpServer,
// RealSmtpServer and FakeSendmail play the other side, and QTRY macros spin the event loop until
// the expected reports arrive or the given timeout in milliseconds runs out.
class TestSmtpMailer : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first init, so every test's mailer is built with the test services
    // already installed.
    void initTestCase() { installTestServices(); }
    void init();
    void cleanup();

    void refusals_data();
    void refusals();
    void cleanRecipients_data();
    void cleanRecipients();
    void fromValueDropsQuotes();
    void stuffBody_data();
    void stuffBody();
    void headerIsSafeAndSingleTo();

    void plainDialogue();
    void ehloRefusedFallsBackToHelo();
    void authLogin();
    void startTlsNeverFallsBackToPlainAuth();
    void startTlsRefusedSendsNoCredentials_data();
    void startTlsRefusedSendsNoCredentials();
    void emptyAuthUserSendsWithoutAuth();
    void longLinesReachRealServer_data();
    void longLinesReachRealServer();
    void endlessReplyEndsDialogue();
    void dataRefusalTimesOutAfterFiveSeconds();
    void splitGreetingAndDelayedReplies();
    void refusalReportsThenTimesOut();
    void silentServerTimesOut();
    void noListenerReportsError();
    void busyCallKeepsBothMessages();
    void bytesRemainingOnlyForLogSend();
    void eachMessageKeepsItsOwnSettings();
    void noRecipientIsNotSent();

    void handOverToSendmail();
    void handOverFailureIsReported();
    void hungHandOverIsEnded();
    void handOverWithoutUsableRecipient();
    void handOverToDesktopComposer();

private:
    // Per-test temporary directory whose path is exported as the program's home and config
    // location before initProgramPaths. Files such as ErrorLog.txt therefore land here and vanish
    // when it is reset.
    std::unique_ptr<QTemporaryDir> home;
    // Rebuilt for every test, so no queued message or pending timer carries over from one test
    // slot to the next.
    std::unique_ptr<SMTPMailer> mailer;
    // Declared after the mailer, so the default destruction order would also drop it first.
    // Cleanup still resets it explicitly before the mailer.
    std::unique_ptr<Recorder> rec;
    // Wraps DoSendMessage with a fixed loopback server, sender name, sender address and subject;
    // only recipients, body, auth string and report id vary. The returned bool is the call's
    // acceptance, checked before any dialogue has run.
    bool send(quint16 port, const QString& rcpts = QStringLiteral("a@x.org"),
              const QString& body = QStringLiteral("hi"), const QString& auth = QString(),
              const QString& id = QStringLiteral("Main"))
    {
        // The port is narrowed to qint16 to match DoSendMessage. A value above 32767 would turn
        // negative in this cast.
        return mailer->DoSendMessage(id, QStringLiteral("127.0.0.1"), qint16(port), QStringLiteral("Sender"),
                                     QStringLiteral("s@x.org"), rcpts, QStringLiteral("Subj"), body, auth);
    }
};

// The environment variables must be set before initProgramPaths reads them, and the mailer must be
// created after that. COMPUTERNAME set to TESTHOST is the name the tests expect in "EHLO TESTHOST"
// and pass to buildHeader.
void TestSmtpMailer::init()
{
    home = std::make_unique<QTemporaryDir>();
    qputenv("TESSARO_HOME", home->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home->path().toLocal8Bit());
    qputenv("COMPUTERNAME", "TESTHOST");
    initProgramPaths();
    mailer = std::make_unique<SMTPMailer>();
    rec = std::make_unique<Recorder>(mailer.get());
}

// Tears down in reverse of init: the recorder first, so nothing is recorded into a half-destroyed
// test, then the mailer, then the temporary home with its files.
void TestSmtpMailer::cleanup()
{
    rec.reset();
    mailer.reset();
    home.reset();
}

// Each row breaks one rule of the SMTP path and gives the expected report text and code. Example:
// port 0 gives "Invalid port" with code 2, while a blank receiver list gives code 5.
void TestSmtpMailer::refusals_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("rcpts");
    QTest::addColumn<QString>("auth");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("no server") << "" << 25 << "s@x.org"
                               << "a@x.org"
                               << ""
                               << "SMTP server is blank" << 1;
    QTest::newRow("port 0") << "h" << 0 << "s@x.org"
                            << "a@x.org"
                            << ""
                            << "Invalid port" << 2;
    QTest::newRow("no sender") << "h" << 25 << ""
                               << "a@x.org"
                               << ""
                               << "Sender's email is blank" << 3;
    QTest::newRow("no receiver") << "h" << 25 << "s@x.org"
                                 << ""
                                 << ""
                                 << "Receiver list is empty" << 5;
}

// A refused call must return false, emit exactly one report carrying the caller's id, and leave
// the queue empty. The same blank values on the default-client path (last argument true) are
// accepted and queued.
void TestSmtpMailer::refusals()
{
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(QString, sender);
    QFETCH(QString, rcpts);
    QFETCH(QString, auth);
    QFETCH(QString, text);
    QFETCH(int, code);
    QVERIFY(!mailer->DoSendMessage(QStringLiteral("Unit A"), server, qint16(port), QStringLiteral("n"), sender, rcpts,
                                   QStringLiteral("s"), QStringLiteral("b"), auth));
    QCOMPARE(rec->reports.size(), 1);
    QCOMPARE(rec->reports[0].id, QStringLiteral("Unit A"));
    QCOMPARE(rec->reports[0].msg, text);
    QCOMPARE(int(rec->reports[0].code), code);
    // Checked straight after the call, with no event loop turn in between. For the same reason,
    // the message queued on the next call is still in the queue when its size is read.
    QVERIFY(mailer->queuedMessages().isEmpty());

    // The default-client path checks none of these.
    QVERIFY(mailer->DoSendMessage(QStringLiteral("Main"), QString(), 0, QString(), QString(), QString(), QString(),
                                  QString(), QString(), true));
    QCOMPARE(mailer->queuedMessages().size(), 1);
}

void TestSmtpMailer::cleanRecipients_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QStringList>("out");
    QTest::newRow("mixed") << " <a@x.org> ; b@y.org,,word;" << QStringList{"a@x.org", "b@y.org"};
    QTest::newRow("none") << "word, other" << QStringList{};
    // The piece holding a line break is dropped whole, together with the RCPT text written after
    // it. The clean address that follows the comma survives on its own.
    QTest::newRow("line break dropped") << "a@x.org\r\nRCPT TO:<e@v.il>, c@z.org" << QStringList{"c@z.org"};
}

void TestSmtpMailer::cleanRecipients()
{
    QFETCH(QString, in);
    QFETCH(QStringList, out);
    QCOMPARE(SMTPMailer::cleanRecipients(in), out);
}

// A double quote inside the display name is removed before the name is wrapped in quotes. A quote
// can then never end the quoted name early.
void TestSmtpMailer::fromValueDropsQuotes()
{
    QCOMPARE(SMTPMailer::fromValue(QStringLiteral("Ac\"me"), QStringLiteral("s@x.org")),
             QStringLiteral("\"Acme\" <s@x.org>"));
}

// Expected wire bytes: line ends become CRLF, every line that starts with a dot gets one more dot,
// and text is encoded as UTF-8. No end-of-data terminator is added, so an empty body stays empty.
void TestSmtpMailer::stuffBody_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("wire");
    // Each line is stuffed on its own. A lone "." becomes ".." and "..b" becomes "...b", so no
    // body line can read as the terminating dot.
    QTest::newRow("dots") << "a\r\n.\r\n..b" << QByteArray("a\r\n..\r\n...b");
    QTest::newRow("leading dot") << ".x" << QByteArray("..x");
    // A bare LF and a bare CR each become CRLF first. The dot that then starts the last line is
    // doubled, giving "..d".
    QTest::newRow("bare LF and CR") << "a\nb\rc\r\n.d" << QByteArray("a\r\nb\r\nc\r\n..d");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("utf8") << QString::fromUtf8("Grüße")
                          << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                        "e");
}

void TestSmtpMailer::stuffBody()
{
    QFETCH(QString, body);
    QFETCH(QByteArray, wire);
    QCOMPARE(SMTPMailer::stuffBody(body), wire);
}

// The CRLF inside the subject is replaced by two blanks, so the "Bcc:" text stays inside the
// Subject value and adds no header line. All recipients share one To line, and the header ends
// with the blank line that separates it from the body.
void TestSmtpMailer::headerIsSafeAndSingleTo()
{
    MailQueueRecord m;
    m.senderName = QStringLiteral("Acme");
    m.senderEmail = QStringLiteral("s@x.org");
    m.subject = QStringLiteral("Alarm on unit\r\nBcc: evil@x.org");
    m.contentType = QStringLiteral("plain");
    const QByteArray h = SMTPMailer::buildHeader(m, {QStringLiteral("a@x.org"), QStringLiteral("b@y.org")},
                                                 QStringLiteral("TESTHOST"));
    QVERIFY2(h.startsWith("From: \"Acme\" <s@x.org>\r\nTo: <a@x.org>, <b@y.org>\r\nSubject: Alarm on unit  Bcc: "
                          "evil@x.org\r\nDate: "),
             h.constData());
    QVERIFY(h.contains("\r\nMessage-ID: <"));
    QVERIFY(h.endsWith("Mime-Version: 1.0\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n"
                       "X-Mailer: Silence Vardeck Quorrel\r\n\r\n\r\n"));
    // Exactly one To header after a line break confirms that neither the subject nor the recipient
    // list added another.
    QCOMPARE(h.count("\r\nTo:"), 1);
    // Non-ASCII becomes an encoded word.
    QCOMPARE(SMTPMailer::headerText(QString::fromUtf8("Ü")), QByteArray("=?utf-8?B?w5w=?="));
}

// Full dialogue against the default scripted replies. It checks command order, the four reports
// (each with code 0 and id Main), the dot-stuffed body followed by the "\r\n.\r\n" terminator, and
// when the client closes after QUIT.
void TestSmtpMailer::plainDialogue()
{
    ScriptedSmtpServer server;
    QVERIFY(send(server.port(), QStringLiteral("a@x.org; <b@y.org>"), QStringLiteral("a\r\n.\r\n..b")));
    QTRY_VERIFY2_WITH_TIMEOUT(rec->has(QStringLiteral("Email(s) sent")),
                              qPrintable(rec->texts().join('|') + " / " + server.commands().join('|')), 5000);
    // There is no AUTH, since the auth string is empty. One RCPT is sent per cleaned recipient in
    // input order, and the message data after DATA is not counted as a command line.
    QCOMPARE(server.commands(), (QList<QByteArray>{"EHLO TESTHOST", "MAIL FROM: <s@x.org>", "RCPT TO: <a@x.org>",
                                                   "RCPT TO: <b@y.org>", "DATA", "QUIT"}));
    QCOMPARE(rec->texts(), (QStringList{"Connecting...", "Connected", "Sending to a@x.org, b@y.org", "Email(s) sent"}));
    for (const Report& r : rec->reports) {
        QCOMPARE(r.code, qint16(0));
        QCOMPARE(r.id, QStringLiteral("Main"));
    }
    QCOMPARE(server.messages.size(), 1);
    const QByteArray data = server.messages[0];
    QVERIFY2(data.startsWith("From: \"Sender\" <s@x.org>\r\nTo: <a@x.org>, <b@y.org>\r\nSubject: Subj\r\n"), data);
    QVERIFY2(data.endsWith("X-Mailer: Silence Vardeck Quorrel\r\n\r\n\r\na\r\n..\r\n...b\r\n.\r\n"), data);
    // The client closes about 500 ms after QUIT.
    QTRY_COMPARE(server.closedAt.size(), 1);
    // QUIT is the last line the server received. The allowed window of 350 to 1500 ms around the
    // 500 ms close delay leaves room for timer and scheduling slack.
    const qint64 quitAt = server.lines.constLast().at;
    QVERIFY2(server.closedAt[0] - quitAt >= 350 && server.closedAt[0] - quitAt <= 1500,
             qPrintable(QString::number(server.closedAt[0] - quitAt)));
}

void TestSmtpMailer::ehloRefusedFallsBackToHelo()
{
    ScriptedSmtpServer server;
    // Keeps the default reply function, so only the command matched below gets a different answer;
    // the other tests override replies the same way.
    auto standard = server.reply;
    server.reply = [standard](const QByteArray& line) -> QByteArray {
        if (line.startsWith("EHLO"))
            return "502 not implemented\r\n";
        return standard(line);
    };
    // After the 502 the mailer retries with HELO and carries on with the same message. The 502
    // reply text is not passed on as a report.
    QVERIFY(send(server.port()));
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Email(s) sent")), 5000);
    QCOMPARE(server.commands().mid(0, 3),
             (QList<QByteArray>{"EHLO TESTHOST", "HELO TESTHOST", "MAIL FROM: <s@x.org>"}));
    QVERIFY(!rec->texts().join(QLatin1Char('|')).contains(QLatin1String("502")));
}

void TestSmtpMailer::authLogin()
{
    ScriptedSmtpServer server;
    // The part before the colon is sent first and the part after it second, each on its own line
    // exactly as given after AUTH LOGIN.
    QVERIFY(send(server.port(), QStringLiteral("a@x.org"), QStringLiteral("hi"), QStringLiteral("dQ==:cA==")));
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Email(s) sent")), 5000);
    QCOMPARE(server.commands().mid(0, 5),
             (QList<QByteArray>{"EHLO TESTHOST", "AUTH LOGIN", "dQ==", "cA==", "MAIL FROM: <s@x.org>"}));
    // The credentials never reach a report.
    QVERIFY(!rec->texts().join(QLatin1Char('|')).contains(QLatin1String("cA==")));
}

void TestSmtpMailer::startTlsNeverFallsBackToPlainAuth()
{
    // A server that offers STARTTLS gets it before the credentials; when the secure channel
    // cannot be set up, the credentials are never sent in the clear.
    ScriptedSmtpServer server;
    auto standard = server.reply;
    server.reply = [standard](const QByteArray& line) -> QByteArray {
        if (line.startsWith("EHLO"))
            return "250-test.local\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n";
        if (line == "STARTTLS")
            return "220 go ahead\r\n";
        return standard(line);
    };
    QVERIFY(send(server.port(), QStringLiteral("a@x.org"), QStringLiteral("hi"), QStringLiteral("dQ==:cA==")));
    // Polls until the last report is a failure (code -1). The 8 s limit leaves room for the TLS
    // handshake to fail against a server that never speaks TLS after its 220.
    QTRY_VERIFY_WITH_TIMEOUT(!rec->reports.isEmpty() && rec->reports.constLast().code == -1, 8000);
    QCOMPARE(server.commands().mid(0, 2), (QList<QByteArray>{"EHLO TESTHOST", "STARTTLS"}));
    // raw[0] is taken to be everything the server received on the first connection, so neither the
    // AUTH command nor the second credential part was written at any point.
    QVERIFY(!server.raw[0].contains("AUTH LOGIN"));
    QVERIFY(!server.raw[0].contains("cA=="));
    QVERIFY(!rec->has(QStringLiteral("Connected")));
}

void TestSmtpMailer::splitGreetingAndDelayedReplies()
{
    ScriptedSmtpServer server;
    server.greeting = {"220-test.local first line\r\n220", " ready\r\n"};
    server.replyDelayMs = 200;
    // Three recipients and a 200 ms delay on every reply, so the three RCPT lines must each wait
    // for the answer to the one before.
    QVERIFY(send(server.port(), QStringLiteral("a@x.org,b@x.org,c@x.org")));
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Email(s) sent")), 8000);
    QCOMPARE(server.commands(), (QList<QByteArray>{"EHLO TESTHOST", "MAIL FROM: <s@x.org>", "RCPT TO: <a@x.org>",
                                                   "RCPT TO: <b@x.org>", "RCPT TO: <c@x.org>", "DATA", "QUIT"}));
    // Each command waits for the reply to the one before: nothing arrives early.
    for (qsizetype i = 1; i < server.lines.size(); ++i)
        QVERIFY2(server.lines[i].at - server.lines[i - 1].at >= 150, server.lines[i].line.constData());
}

void TestSmtpMailer::refusalReportsThenTimesOut()
{
    ScriptedSmtpServer server;
    auto standard = server.reply;
    server.reply = [standard](const QByteArray& line) -> QByteArray {
        if (line == "RCPT TO: <bad@x.org>")
            return "550 5.1.1 no\r\n";
        return standard(line);
    };
    // The only recipient is refused with 550. The full reply, CRLF included, becomes a report, and
    // the dialogue is then left to run into the timeout.
    QVERIFY(send(server.port(), QStringLiteral("bad@x.org")));
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("550 5.1.1 no\r\n")), 5000);
    // Server clock at the moment the refusal report was seen; the timeout is measured from here.
    const qint64 refusedAt = server.now();
    // Queued while the refused dialogue is still open. It is only delivered after that connection
    // has timed out.
    QVERIFY(send(server.port(), QStringLiteral("good@x.org")));
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Timeout")), 8000);
    const qint64 waited = server.now() - refusedAt;
    // The expected wait is about five seconds. Example: a refusal seen at 1000 ms must give its
    // Timeout report between 5500 and 7000 ms on the server clock.
    QVERIFY2(waited >= 4500 && waited <= 6000, qPrintable(QString::number(waited)));
    for (const Report& r : rec->reports)
        if (r.msg == QLatin1String("Timeout") || r.msg.startsWith(QLatin1String("550")))
            QCOMPARE(r.code, qint16(-1));
    // The message queued meanwhile was not lost: it goes out on a new connection.
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Email(s) sent")), 5000);
    // One connection for the refused message and one for the queued message; the second was not
    // sent down the first connection.
    QCOMPARE(server.connections, 2);
    QCOMPARE(server.messages.size(), 1);
    QVERIFY(server.messages[0].contains("To: <good@x.org>"));
}

void TestSmtpMailer::silentServerTimesOut()
{
    // A server that takes the data and never answers: the dialogue still ends.
    ScriptedSmtpServer server;
    auto standard = server.reply;
    server.reply = [standard](const QByteArray& line) -> QByteArray {
        // An empty reply means the server writes nothing back, so the mailer waits at MAIL FROM
        // until its timeout.
        if (line.startsWith("MAIL FROM"))
            return QByteArray();
        return standard(line);
    };
    QVERIFY(send(server.port()));
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Timeout")), 8000);
    // No Sending to report appears, because the dialogue stalls before the recipients are sent.
    QCOMPARE(rec->texts(), (QStringList{"Connecting...", "Connected", "Timeout"}));
    QTRY_COMPARE(server.closedAt.size(), 1);
}

void TestSmtpMailer::noListenerReportsError()
{
    // A listener is opened only to learn a free port, then closed when the block ends, so the
    // connect attempt finds nobody listening on it.
    quint16 port;
    {
        QTcpServer probe;
        listenBelow32768(probe);
        port = probe.serverPort();
    }
    QVERIFY(send(port));
    QTRY_VERIFY_WITH_TIMEOUT(!rec->reports.isEmpty(), 5000);
    // A connection failure is reported as one text starting with "Error: " and ending with "
    // SMTP", with code -1.
    QVERIFY2(rec->reports[0].msg.startsWith(QLatin1String("Error: ")), qPrintable(rec->reports[0].msg));
    QVERIFY(rec->reports[0].msg.endsWith(QLatin1String(" SMTP")));
    QCOMPARE(rec->reports[0].code, qint16(-1));

    // The mailer goes on with the next message.
    ScriptedSmtpServer server;
    QVERIFY(send(server.port()));
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Email(s) sent")), 5000);
}

// A second call made while a dialogue is running is still accepted and queued, but it reports
// "Email client is busy" with code 6. The 150 ms reply delay keeps the first dialogue running at
// that moment.
void TestSmtpMailer::busyCallKeepsBothMessages()
{
    ScriptedSmtpServer server;
    server.replyDelayMs = 150;
    QVERIFY(send(server.port(), QStringLiteral("one@x.org")));
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Connecting...")), 5000);
    QVERIFY(send(server.port(), QStringLiteral("two@x.org")));
    QVERIFY(rec->has(QStringLiteral("Email client is busy")));
    QCOMPARE(rec->reports.constLast().code, qint16(6));
    // Both messages are delivered in call order, each on its own connection, within ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(rec->texts().count(QStringLiteral("Email(s) sent")), 2, 10000);
    QCOMPARE(server.connections, 2);
    QCOMPARE(server.messages.size(), 2);
    QVERIFY(server.messages[0].contains("To: <one@x.org>"));
    QVERIFY(server.messages[1].contains("To: <two@x.org>"));
}

// Progress reports depend on the id matching exactly: "logsend" in lower case gets none, while
// "LogSend" gets at least one report of the form "Bytes Remaining" followed by a number.
void TestSmtpMailer::bytesRemainingOnlyForLogSend()
{
    ScriptedSmtpServer server;
    QVERIFY(send(server.port(), QStringLiteral("a@x.org"), QStringLiteral("log"), QString(),
                 QStringLiteral("logsend")));
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Email(s) sent")), 5000);
    QVERIFY(!rec->texts().join(QLatin1Char('|')).contains(QLatin1String("Bytes Remaining")));
    // Clears the first run's reports, so the count below only covers the second message.
    rec->reports.clear();
    QVERIFY(send(server.port(), QStringLiteral("a@x.org"), QStringLiteral("log"), QString(),
                 QStringLiteral("LogSend")));
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Email(s) sent")), 5000);
    const QRegularExpression form(QStringLiteral("^Bytes Remaining \\d+$"));
    int progress = 0;
    for (const Report& r : rec->reports)
        if (r.msg.startsWith(QLatin1String("Bytes Remaining"))) {
            QVERIFY2(form.match(r.msg).hasMatch(), qPrintable(r.msg));
            ++progress;
        }
    QVERIFY(progress > 0);
}

void TestSmtpMailer::eachMessageKeepsItsOwnSettings()
{
    // A test message with other (unsaved) settings queued behind an alarm mail changes neither
    // the alarm mail's server nor its report source.
    ScriptedSmtpServer first;
    ScriptedSmtpServer second;
    // Queued first, with its own port, no auth and id Unit 1.
    QVERIFY(send(first.port(), QStringLiteral("alarm@x.org"), QStringLiteral("b"), QString(),
                 QStringLiteral("Unit 1")));
    // Queued while the first message is still pending, with another server, an auth string and id
    // Main. Neither value may leak into the first message.
    QVERIFY(send(second.port(), QStringLiteral("test@x.org"), QStringLiteral("b"), QStringLiteral("dQ==:cA=="),
                 QStringLiteral("Main")));
    QTRY_COMPARE_WITH_TIMEOUT(rec->texts().count(QStringLiteral("Email(s) sent")), 2, 10000);
    QCOMPARE(first.messages.size(), 1);
    QVERIFY(first.messages[0].contains("To: <alarm@x.org>"));
    QVERIFY(!first.commands().contains("AUTH LOGIN"));
    QCOMPARE(second.messages.size(), 1);
    QVERIFY(second.commands().contains("AUTH LOGIN"));
    QStringList unitReports;
    for (const Report& r : rec->reports)
        if (r.id == QLatin1String("Unit 1"))
            unitReports << r.msg;
    // Only the reports carrying id Unit 1, in order. They show the first message kept its own
    // report source from start to finish.
    QCOMPARE(unitReports, (QStringList{"Connecting...", "Connected", "Sending to alarm@x.org", "Email(s) sent"}));
}

void TestSmtpMailer::noRecipientIsNotSent()
{
    ScriptedSmtpServer server;
    // No usable address remains after cleaning. The refusal comes after the call has returned
    // true, so the test polls for it instead of checking the return value.
    QVERIFY(send(server.port(), QStringLiteral("no address here")));
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Receiver list is empty")), 3000);
    // Messages go out one after another: a later one reaching the server is the first connection.
    QVERIFY(send(server.port(), QStringLiteral("later@x.org")));
    QTRY_COMPARE_WITH_TIMEOUT(server.messages.size(), 1, 10000);
    // The delivered message is the server's first connection, so the message without recipients
    // never opened one.
    QCOMPARE(server.connections, 1);
    QVERIFY(server.raw.value(0).contains("RCPT TO: <later@x.org>"));
}

void TestSmtpMailer::startTlsRefusedSendsNoCredentials_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("auth");
    QTest::addColumn<bool>("sent");
    // Each row gives the server's answer to STARTTLS, the auth string, and whether the message
    // should reach the scripted server.
    QTest::newRow("refused, credentials") << QByteArray("454 4.7.0 TLS not available\r\n") << "dQ==:cA==" << false;
    QTest::newRow("handshake fails, credentials") << QByteArray("220 go ahead\r\n") << "dQ==:cA==" << false;
    // Nothing secret at stake: the message goes as to a server that offers no STARTTLS.
    QTest::newRow("refused, no credentials") << QByteArray("454 4.7.0 TLS not available\r\n") << "" << true;
}

void TestSmtpMailer::startTlsRefusedSendsNoCredentials()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, auth);
    QFETCH(bool, sent);
    ScriptedSmtpServer server;
    auto standard = server.reply;
    server.reply = [standard, answer](const QByteArray& line) -> QByteArray {
        if (line.startsWith("EHLO"))
            return "250-test.local\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n";
        if (line == "STARTTLS")
            return answer;
        return standard(line);
    };
    // Declared before the send, so its port exists when it is queued as the second message.
    ScriptedSmtpServer next; // its message shows that the mailer has gone on
    QVERIFY(send(server.port(), QStringLiteral("a@x.org"), QStringLiteral("hi"), auth));
    QVERIFY(send(next.port(), QStringLiteral("b@x.org")));
    // The 20 s limit allows for the failed handshake and any timeout on the first message before
    // the second goes out.
    QTRY_COMPARE_WITH_TIMEOUT(next.messages.size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(server.closedAt.size(), 1, 5000);

    QCOMPARE(server.messages.size(), sent ? 1 : 0);
    // When sent is true, both messages report success; otherwise only the second one does.
    QTRY_COMPARE_WITH_TIMEOUT(rec->texts().count(QStringLiteral("Email(s) sent")), sent ? 2 : 1, 5000);
    QVERIFY(!server.raw[0].contains("AUTH"));
    QVERIFY(!server.raw[0].contains("dQ=="));
    QVERIFY(!server.raw[0].contains("cA=="));
    if (sent)
        return;
    QCOMPARE(rec->texts().count(QStringLiteral("Connected")), 1); // the next message's only
    const Report failure = rec->reports.at(1);                    // after "Connecting..."
    QCOMPARE(failure.code, qint16(-1));
    if (answer.startsWith("454")) {
        // The server's own reply is the report, and the dialogue ends politely at once.
        QCOMPARE(failure.msg, QString::fromLatin1(answer));
        QCOMPARE(server.commands().mid(0, 3), (QList<QByteArray>{"EHLO TESTHOST", "STARTTLS", "QUIT"}));
        QVERIFY(!rec->has(QStringLiteral("Timeout")));
    }
}

// An auth string with nothing before the colon skips authentication completely, and the part after
// the colon is never written to the server.
void TestSmtpMailer::emptyAuthUserSendsWithoutAuth()
{
    ScriptedSmtpServer server;
    QVERIFY(send(server.port(), QStringLiteral("a@x.org"), QStringLiteral("hi"), QStringLiteral(":cA==")));
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Email(s) sent")), 5000);
    QCOMPARE(server.commands(),
             (QList<QByteArray>{"EHLO TESTHOST", "MAIL FROM: <s@x.org>", "RCPT TO: <a@x.org>", "DATA", "QUIT"}));
    QVERIFY(!server.raw[0].contains("cA=="));
}

void TestSmtpMailer::longLinesReachRealServer_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    const QString word = QStringLiteral("Silence");
    // 215 repeats of a 7-letter word give one 1505-character subject with no blank to fold at.
    QTest::newRow("long subject without blanks") << word.repeated(215) << QStringLiteral("short body");
    QTest::newRow("long subject with blanks and 8-bit")
        << QString(QString::fromUtf8("Stille über Kanal ") + word + u' ').repeated(50) << QStringLiteral("b");
    // The body holds one line of 150 repeats of an 8-character word (1200 octets), then a line
    // starting with a dot.
    QTest::newRow("long body line") << QStringLiteral("Alarm")
                                    << QStringLiteral("http://127.0.0.5:80\r\n\r\n")
                                           + QStringLiteral("level=3 ").repeated(150)
                                           + QStringLiteral("\r\n.dot line \r\nend");
    // 60 table rows of 23 characters each, with no line break, give a single body line of about
    // 1400 characters, 1500 octets once the umlauts are UTF-8 encoded.
    QTest::newRow("long 8-bit html line")
        << QStringLiteral("Log")
        << QString::fromUtf8("<html><body><table>") + QString::fromUtf8("<tr><td>Größe</td></tr>").repeated(60);
}

void TestSmtpMailer::longLinesReachRealServer()
{
    // aiosmtpd refuses lines over 998 octets: what arrives must decode to exactly what was sent.
    QFETCH(QString, subject);
    QFETCH(QString, body);
    // An error text from server start-up fails the test at once, before anything is sent.
    RealSmtpServer server;
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    QVERIFY(mailer->DoSendMessage(QStringLiteral("Main"), QStringLiteral("127.0.0.1"), qint16(server.port),
                                  QStringLiteral("Sender"), QStringLiteral("s@x.org"), QStringLiteral("a@x.org"),
                                  subject, body));
    QTRY_VERIFY2_WITH_TIMEOUT(server.messageFiles().size() == 1, qPrintable(rec->texts().join('|')), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Email(s) sent")), 5000);

    // The received file is decoded into a JSON summary: the longest line, whether any 8-bit byte
    // arrived, the decoded subject, and the body parts.
    const QJsonObject got = decodeReceivedMessage(server.messagePath(0));
    QVERIFY(!got.isEmpty());
    QVERIFY2(got.value(QStringLiteral("longest")).toInt() <= 998,
             qPrintable(QString::number(got.value("longest").toInt())));
    QVERIFY(!got.value(QStringLiteral("eightbit")).toBool());
    QCOMPARE(got.value(QStringLiteral("subject")).toString(), subject);
    // The expected body is the input with CRLF replaced by LF, since the decoded text uses bare
    // line feeds.
    QString expected = body;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(decodedBodyText(got), expected);
}

void TestSmtpMailer::endlessReplyEndsDialogue()
{
    // A reply that never ends is cut off as a failure, and the mailer goes on.
    ScriptedSmtpServer server;
    // 20000 continuation lines of 18 bytes each, about 360 KB, with no final line. The reply never
    // completes.
    server.greeting = {QByteArray("220-more to come\r\n").repeated(20000)};
    QVERIFY(send(server.port(), QStringLiteral("a@x.org")));
    ScriptedSmtpServer next;
    QVERIFY(send(next.port(), QStringLiteral("b@x.org")));
    QTRY_COMPARE_WITH_TIMEOUT(next.messages.size(), 1, 15000);
    QCOMPARE(server.messages.size(), 0);
    // No command at all was sent to this server, not even EHLO, since the greeting never ended.
    QVERIFY(server.commands().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Email(s) sent")), 5000);
    // "Connecting...", the failure, then the next message's four reports.
    QCOMPARE(rec->reports.size(), 6);
    QVERIFY2(rec->reports.at(1).msg.startsWith(QLatin1String("Error: ")), qPrintable(rec->reports.at(1).msg));
    QCOMPARE(rec->reports.at(1).code, qint16(-1));
    QVERIFY(!rec->has(QStringLiteral("Timeout")));
}

void TestSmtpMailer::dataRefusalTimesOutAfterFiveSeconds()
{
    ScriptedSmtpServer server;
    // Every end-of-data answer from this server refuses the message until it is changed below.
    server.dataEndReply = "552 5.3.4 message too big\r\n";
    QVERIFY(send(server.port(), QStringLiteral("a@x.org")));
    // Queued behind the first, so it can only go out once the refused dialogue has ended.
    QVERIFY(send(server.port(), QStringLiteral("b@x.org")));
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("552 5.3.4 message too big\r\n")), 5000);
    const qint64 refusedAt = server.now();
    // The end-of-data wait (a minute) does not apply once the data has been refused.
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Timeout")), 15000);
    // The Timeout follows the refusal by at least 4.5 s, which is far less than the minute the
    // existing comment mentions.
    QVERIFY2(server.now() - refusedAt >= 4500, qPrintable(QString::number(server.now() - refusedAt)));
    QTRY_VERIFY_WITH_TIMEOUT(server.closedAt.size() >= 1, 3000);
    // The next queued message follows straight away, on a connection of its own.
    server.dataEndReply = "250 queued\r\n";
    QTRY_VERIFY_WITH_TIMEOUT(rec->has(QStringLiteral("Email(s) sent")), 8000);
    QCOMPARE(server.connections, 2);
    QCOMPARE(server.messages.size(), 2);
    QVERIFY(server.messages[1].contains("To: <b@x.org>"));
}

// Default-client path with FakeSendmail in place of the mail program. FakeSendmail's log records
// each call's start, its arguments and its standard input.
void TestSmtpMailer::handOverToSendmail()
{
    FakeSendmail fake;
    // "-oQ@evil" begins with a dash, so it must be left out of the arguments and of the report.
    QVERIFY(mailer->DoSendMessage(QStringLiteral("LogSend"), QString(), 0, QStringLiteral("n"), QString(),
                                  QStringLiteral("a@x.org; b@y.org, -oQ@evil"), QStringLiteral("Log one"),
                                  QStringLiteral("line 1\r\nline 2"), QString(), true));
    QVERIFY(mailer->DoSendMessage(QStringLiteral("LogSend"), QString(), 0, QStringLiteral("n"), QString(),
                                  QStringLiteral("c@z.org"), QStringLiteral("Log two"), QStringLiteral("x"), QString(),
                                  true));
    // Exactly two reports, one per hand-over, within eight seconds.
    QTRY_COMPARE_WITH_TIMEOUT(rec->reports.size(), 2, 8000);
    // The report names only the addresses actually handed over.
    QCOMPARE(rec->reports[0].msg,
             QStringLiteral("Email information sent to default mail client for 'a@x.org, b@y.org'"));
    QCOMPARE(rec->reports[0].code, qint16(0));
    QCOMPARE(rec->reports[1].msg, QStringLiteral("Email information sent to default mail client for 'c@z.org'"));

    const QString log = fake.log();
    const QStringList calls = log.split(QStringLiteral("CALL "), Qt::SkipEmptyParts);
    QCOMPARE(calls.size(), 2);
    // Arguments: -i and the addresses, one each; an address that looks like an option is left out.
    QVERIFY2(calls[0].contains(QStringLiteral("ARG -i\nARG a@x.org\nARG b@y.org\nINPUT\n")), qPrintable(calls[0]));
    QVERIFY(!calls[0].contains(QStringLiteral("ARG -oQ")));
    QVERIFY(calls[0].contains(QStringLiteral("To: a@x.org, b@y.org\nSubject: Log one\n")));
    // The CRLF line ends of the body arrive as bare LF in the program's input.
    QVERIFY(calls[0].contains(QStringLiteral("\n\nline 1\nline 2\n")));
    // The second message is handed over on a later tick, about 500 ms on.
    const qint64 t0 = FakeSendmail::callStartMs(calls[0]);
    const qint64 t1 = FakeSendmail::callStartMs(calls[1]);
    QVERIFY2(t0 >= 0 && t1 >= 0, qPrintable(log));
    // The second call starts at least 350 ms after the first, which allows slack under the nominal
    // 500 ms tick.
    QVERIFY2(t1 - t0 >= 350, qPrintable(QString::number(t1 - t0)));
}

void TestSmtpMailer::handOverFailureIsReported()
{
    FakeSendmail fake;
    // Every call of the fake program exits with status 1 in this test.
    fake.setExitCode(1);
    QVERIFY(mailer->DoSendMessage(QStringLiteral("Main"), QString(), 0, QString(), QString(), QStringLiteral("a@x.org"),
                                  QStringLiteral("s"), QStringLiteral("b"), QString(), true));
    QTRY_COMPARE_WITH_TIMEOUT(rec->reports.size(), 1, 5000);
    QCOMPARE(rec->reports[0].code, qint16(-1));
    QVERIFY2(rec->reports[0].msg.startsWith(
                 QStringLiteral("Email information could not be handed to the default mail client for 'a@x.org'")),
             qPrintable(rec->reports[0].msg));
    // The failure is also written as the newest line of ErrorLog.txt in the temporary home, naming
    // the procedure it came from.
    const QString logged = lastFileLine(home->path() + QStringLiteral("/ErrorLog.txt"));
    QVERIFY2(logged.contains(QStringLiteral("in procedure tmrQue_Timer of User Control SMTPMailer")),
             qPrintable(logged));
}

void TestSmtpMailer::hungHandOverIsEnded()
{
    FakeSendmail fake;
    // Only the next call hangs. Its log entry is expected to start with HUNG, not CALL.
    fake.hangNextCall();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(mailer->DoSendMessage(QStringLiteral("Main"), QString(), 0, QString(), QString(), QStringLiteral("a@x.org"),
                                  QStringLiteral("first"), QStringLiteral("b"), QString(), true));
    QVERIFY(mailer->DoSendMessage(QStringLiteral("Main"), QString(), 0, QString(), QString(), QStringLiteral("b@x.org"),
                                  QStringLiteral("second"), QStringLiteral("b"), QString(), true));
    QTRY_COMPARE_WITH_TIMEOUT(rec->reports.size(), 2, 60000);
    // The first hand-over is ended only after about MailHandOver::kTimeLimitMs. The test allows
    // one second less for timer slack.
    QVERIFY2(clock.elapsed() >= MailHandOver::kTimeLimitMs - 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(rec->reports[0].code, qint16(-1));
    QVERIFY2(rec->reports[0].msg.startsWith(
                 QStringLiteral("Email information could not be handed to the default mail client for 'a@x.org'")),
             qPrintable(rec->reports[0].msg));
    QCOMPARE(rec->reports[1].msg, QStringLiteral("Email information sent to default mail client for 'b@x.org'"));
    const QString log = fake.log();
    QVERIFY(log.startsWith(QStringLiteral("HUNG\n")));
    // Only the second call is recorded as CALL, and its input holds the second subject.
    QCOMPARE(log.count(QStringLiteral("CALL ")), 1);
    QVERIFY(log.contains(QStringLiteral("Subject: second\n")));
}

void TestSmtpMailer::handOverWithoutUsableRecipient()
{
    FakeSendmail fake;
    // Both pieces are dropped when cleaned ("-oQ@evil" starts with a dash and "word" is no
    // address). The report is Receiver list is empty with code 5 and keeps the caller's id.
    QVERIFY(mailer->DoSendMessage(QStringLiteral("Unit A"), QString(), 0, QString(), QString(),
                                  QStringLiteral("-oQ@evil; word"), QStringLiteral("s"), QStringLiteral("b"), QString(),
                                  true));
    QVERIFY(mailer->DoSendMessage(QStringLiteral("Main"), QString(), 0, QString(), QString(), QStringLiteral("c@z.org"),
                                  QStringLiteral("s"), QStringLiteral("b"), QString(), true));
    QTRY_COMPARE_WITH_TIMEOUT(rec->reports.size(), 2, 8000);
    QCOMPARE(rec->reports[0].id, QStringLiteral("Unit A"));
    QCOMPARE(rec->reports[0].msg, QStringLiteral("Receiver list is empty"));
    QCOMPARE(rec->reports[0].code, qint16(5));
    QCOMPARE(rec->reports[1].msg, QStringLiteral("Email information sent to default mail client for 'c@z.org'"));
    // Only the second message ever starts the program.
    QCOMPARE(fake.log().count(QStringLiteral("CALL ")), 1);
}

void TestSmtpMailer::handOverToDesktopComposer()
{
    // The desktop composer stand-in records what it is given, one argument a line.
    QTemporaryDir dir;
    // The script is named like the desktop composer, and its log is written next to it in the same
    // temporary directory.
    const QString script = dir.path() + QStringLiteral("/xdg-email");
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "#!/bin/sh\nfor a in \"$@\"; do printf 'ARG %s\\n' \"$a\"; done >> \"$(dirname \"$0\")/log\"\nexit 0\n");
        f.close();
        // The owner execute bit is needed so the script can be run directly.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    MailHandOver::setProgram(script);
    const bool queued = mailer->DoSendMessage(QStringLiteral("LogSend"), QString(), 0, QString(), QString(),
                                              QStringLiteral("a@x.org; -x@y"), QStringLiteral("Log one"),
                                              QStringLiteral("line 1\r\nline 2"), QString(), true);
    QTRY_COMPARE_WITH_TIMEOUT(rec->reports.size(), 1, 8000);
    // Reset straight after the wait, before any check that could return early from the test, so
    // later tests are back on the default program.
    MailHandOver::setProgram(QString());
    QVERIFY(queued);
    QCOMPARE(rec->reports[0].msg, QStringLiteral("Email information sent to default mail client for 'a@x.org'"));
    QFile log(dir.path() + QStringLiteral("/log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Expected arguments: --utf8, --subject with the subject, --body with the body keeping its
    // CRLF, then the one usable address. "-x@y" is left out.
    QCOMPARE(QString::fromUtf8(log.readAll()),
             QStringLiteral("ARG --utf8\nARG --subject\nARG Log one\nARG --body\nARG line 1\r\nline 2\nARG a@x.org\n"));
}

// Creates the application object and runs every private slot, with init and cleanup around each
// one; the moc include provides the Q_OBJECT code for the class in this file.
QTEST_MAIN(TestSmtpMailer)
#include "tst_smtpmailer.moc"
