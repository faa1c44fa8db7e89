// The mailer against a real SMTP server (aiosmtpd on 127.0.0.1): AUTH LOGIN accepted and refused,
// user names and passwords in and beyond Windows-1252, and the delivered message as the server
// stores it.
#include "SmtpTestSupport.h"

#include "core/Base64.h"
#include "core/modMain.h"
#include "email/SMTPMailer.h"
#include "tests/support/ProgramServices.h"

#include <QApplication>

// Runs the mailer against a live SMTP server on 127.0.0.1. Most cases share one server started in
// initTestCase. credentialsBeyondWindows1252 starts its own server for each data row.
class TestSmtpServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void authenticatedDelivery();
    void wrongPasswordIsReported();
    void credentialsBeyondWindows1252_data();
    void credentialsBeyondWindows1252();

private:
    // Shared server for every case except the credential rows. It accepts user mailuser with
    // password "s3cret:pw". The colon sits inside the password's Base64 half, so it cannot be
    // confused with the colon that separates the user and password halves.
    std::unique_ptr<RealSmtpServer> server;
};

void TestSmtpServer::initTestCase()
{
    installTestServices();
    qputenv("COMPUTERNAME", "TESTHOST");
    server = std::make_unique<RealSmtpServer>(QStringLiteral("mailuser"), QStringLiteral("s3cret:pw"));
    // If the server fails to start, this check fails in initTestCase, which aborts every case, and
    // the server's error text is printed.
    QVERIFY2(server->error.isEmpty(), qPrintable(server->error));
}

void TestSmtpServer::authenticatedDelivery()
{
    SMTPMailer mailer;
    QStringList reports;
    // The report code is ignored here; only the message texts are collected. The lambda captures
    // reports by reference, which is safe because the mailer lives in the same scope.
    connect(&mailer, &SMTPMailer::Feedback, this, [&](const QString&, const QString& msg, qint16) { reports << msg; });
    // Credentials take the form Base64 of the user name, a colon, then Base64 of the password.
    const QString auth = Base64Encode(QStringLiteral("mailuser")) + QLatin1Char(':')
                         + Base64Encode(QStringLiteral("s3cret:pw"));
    // A true result only means the send began. Delivery is confirmed later through Feedback, hence
    // the timed waits below. The recipient list mixes a bare address with an angle-bracket one,
    // separated by "; ".
    QVERIFY(mailer.DoSendMessage(QStringLiteral("Main"), QStringLiteral("127.0.0.1"), qint16(server->port),
                                 QStringLiteral("Störung \"Desk\""), QStringLiteral("sender@example.org"),
                                 QStringLiteral("one@example.org; <two@example.org>"),
                                 QString::fromUtf8("Alarm für Studio 1"), QStringLiteral("line 1\nline 2\n.dot line"),
                                 auth));
    // Waits up to 10 s for the success report. On timeout it prints every report joined with "|".
    QTRY_VERIFY2_WITH_TIMEOUT(reports.contains(QStringLiteral("Email(s) sent")), qPrintable(reports.join('|')), 10000);
    // Polled because the server may store the file after the client has already seen success.
    QTRY_COMPARE(server->messageFiles().size(), 1);
    const QByteArray m = server->message(0);
    // The server adds envelope lines before the message. Here both recipients appear as plain
    // addresses joined by a comma, and X-Auth-Login confirms that the login user was mailuser.
    QVERIFY2(m.startsWith("X-Envelope-From: sender@example.org\r\nX-Envelope-To: one@example.org,two@example.org\r\n"
                          "X-Auth-Login: mailuser\r\n"),
             m.constData());
    // In the header, each recipient is written in angle brackets, joined by ", ".
    QVERIFY(m.contains("\r\nTo: <one@example.org>, <two@example.org>\r\n"));
    // The expected Subject is one RFC 2047 encoded word: the UTF-8 bytes of the subject, where ü
    // takes two bytes, encoded in Base64 between "=?utf-8?B?" and "?=".
    const QByteArray subject = QByteArray("\r\nSubject: =?utf-8?B?")
                               + QString::fromUtf8("Alarm für Studio 1").toUtf8().toBase64() + QByteArray("?=\r\n");
    QVERIFY(m.contains(subject));
    // The From name contains ö and quotes, so only the start of its encoded word is checked.
    QVERIFY(m.contains("\r\nFrom: =?utf-8?B?"));
    QVERIFY(m.contains("\r\nDate: "));
    QVERIFY(m.contains("\r\nMessage-ID: <"));
    // The server un-stuffs the dot; every line ends with CR LF.
    QVERIFY2(m.endsWith("\r\n\r\n\r\nline 1\r\nline 2\r\n.dot line\r\n"), m.constData());
    // No report carries the password in any form.
    const QString all = reports.join(QLatin1Char('|'));
    QVERIFY(!all.contains(QLatin1String("s3cret")) && !all.contains(Base64Encode(QStringLiteral("s3cret:pw"))));
}

void TestSmtpServer::wrongPasswordIsReported()
{
    SMTPMailer mailer;
    QList<QPair<QString, qint16>> reports;
    connect(&mailer, &SMTPMailer::Feedback, this,
            [&](const QString&, const QString& msg, qint16 code) { reports << qMakePair(msg, code); });
    // The server is shared with authenticatedDelivery, so the baseline is read first instead of
    // assuming zero stored files.
    const int before = int(server->messageFiles().size());
    QVERIFY(mailer.DoSendMessage(QStringLiteral("Main"), QStringLiteral("127.0.0.1"), qint16(server->port),
                                 QStringLiteral("S"), QStringLiteral("sender@example.org"),
                                 QStringLiteral("one@example.org"), QStringLiteral("s"), QStringLiteral("b"),
                                 Base64Encode(QStringLiteral("mailuser")) + QLatin1Char(':')
                                     + Base64Encode(QStringLiteral("wrong"))));
    // 535 is the SMTP reply for refused authentication. The wait ends once the latest report
    // starts with it.
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty() && reports.constLast().first.startsWith(QLatin1String("535")), 10000);
    // The refusal report carries -1 as its code.
    QCOMPARE(reports.constLast().second, qint16(-1));
    // The server's reply line is passed on with its CR LF ending intact.
    QVERIFY(reports.constLast().first.endsWith(QLatin1String("\r\n")));
    // A refused login stores nothing.
    QCOMPARE(int(server->messageFiles().size()), before);
}

// A user name or password that Windows-1252 holds goes out in its 8-bit bytes, as always; one that
// it cannot hold goes out in UTF-8, which mail servers take there. The server is given the bytes
// it expects, so a "?" in place of a letter is refused.
void TestSmtpServer::credentialsBeyondWindows1252_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("userBytes");
    QTest::addColumn<QByteArray>("passwordBytes");
    // Contains ż, ł, ć and Cyrillic letters, which Windows-1252 cannot hold, so the whole password
    // is expected in UTF-8.
    const QString polish = QStringLiteral("za\u017c\u00f3\u0142\u0107-\u0434\u043e\u043c");
    QTest::newRow("password in UTF-8") << QStringLiteral("mailuser") << polish << QByteArray("mailuser")
                                       << polish.toUtf8();
    QTest::newRow("user name in UTF-8") << QStringLiteral("\u0142ukasz \u4f50\u85e4") << QStringLiteral("s3cret")
                                        << QStringLiteral("\u0142ukasz \u4f50\u85e4").toUtf8() << QByteArray("s3cret");
    // The key emoji is one code point outside the basic plane. It is expected as four UTF-8 bytes,
    // not as a surrogate pair.
    QTest::newRow("password out of the basic plane") << QStringLiteral("mailuser") << QStringLiteral("key\U0001F511")
                                                     << QByteArray("mailuser") << QByteArray("key\xF0\x9F\x94\x91");
    // 8-bit text goes out as 8-bit bytes, also where those would read as UTF-8, as it always did.
    QTest::newRow("Windows-1252 that reads as UTF-8 keeps its bytes")
        << QStringLiteral("J\u00c3\u00bcrgen") << QStringLiteral("\u00c3\u00a9") << QByteArray("J\xc3\xbcrgen")
        << QByteArray("\xc3\xa9");
    // ü, ß and € all exist in Windows-1252, so each goes out as a single byte; € becomes 0x80.
    QTest::newRow("Windows-1252 keeps its bytes")
        << QStringLiteral("J\u00fcrgen") << QStringLiteral("Gr\u00fc\u00dfe\u20ac") << QByteArray("J\xfcrgen")
        << QByteArray("Gr\xfc\xdf"
                      "e\x80");
}

void TestSmtpServer::credentialsBeyondWindows1252()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, userBytes);
    QFETCH(QByteArray, passwordBytes);
    // A server for this row only, which accepts exactly the expected bytes. Any other encoding of
    // the same text is refused with 535.
    RealSmtpServer own(userBytes, passwordBytes);
    QVERIFY2(own.error.isEmpty(), qPrintable(own.error));
    SMTPMailer mailer;
    QStringList reports;
    connect(&mailer, &SMTPMailer::Feedback, this, [&](const QString&, const QString& msg, qint16) { reports << msg; });
    QVERIFY(mailer.DoSendMessage(QStringLiteral("Main"), QStringLiteral("127.0.0.1"), qint16(own.port),
                                 QStringLiteral("S"), QStringLiteral("sender@example.org"),
                                 QStringLiteral("one@example.org"), QStringLiteral("s"), QStringLiteral("b"),
                                 Base64Encode(user) + QLatin1Char(':') + Base64Encode(password)));
    // Also stops on a 535, so a refused login ends the wait at once instead of running the full 10
    // s. The next check then shows which outcome occurred.
    QTRY_VERIFY2_WITH_TIMEOUT(reports.contains(QStringLiteral("Email(s) sent")) || reports.join(u'|').contains(u"535"),
                              qPrintable(reports.join('|')), 10000);
    QVERIFY2(reports.contains(QStringLiteral("Email(s) sent")), qPrintable(reports.join('|')));
    QTRY_COMPARE(own.messageFiles().size(), 1);
    // The server records the user name exactly as the bytes it received.
    const QByteArray login = "\r\nX-Auth-Login: " + userBytes + "\r\n";
    QVERIFY(own.message(0).contains(login));
    // The record keeps the text: what the e-mail list window shows again is what was typed.
    QCOMPARE(Base64Decode(Base64Encode(user)), user);
    QCOMPARE(Base64Decode(Base64Encode(password)), password);
}

// QApplication is included, so QTEST_MAIN builds a QApplication before running the cases.
QTEST_MAIN(TestSmtpServer)
#include "tst_smtpserver.moc"
