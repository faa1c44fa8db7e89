// The mailer against a real SMTP server (aiosmtpd on 127.0.0.1): AUTH LOGIN accepted and refused,
// and the delivered message as the server stores it.
#include "SmtpTestSupport.h"

#include "core/Base64.h"
#include "core/modMain.h"
#include "email/SMTPMailer.h"
#include "tests/support/ProgramServices.h"

#include <QApplication>

class TestSmtpServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void authenticatedDelivery();
    void wrongPasswordIsReported();

private:
    std::unique_ptr<RealSmtpServer> server;
};

void TestSmtpServer::initTestCase()
{
    installTestServices();
    qputenv("COMPUTERNAME", "TESTHOST");
    server = std::make_unique<RealSmtpServer>(QStringLiteral("mailuser"), QStringLiteral("s3cret:pw"));
    QVERIFY2(server->error.isEmpty(), qPrintable(server->error));
}

void TestSmtpServer::authenticatedDelivery()
{
    SMTPMailer mailer;
    QStringList reports;
    connect(&mailer, &SMTPMailer::Feedback, this, [&](const QString&, const QString& msg, qint16) { reports << msg; });
    const QString auth = Base64Encode(QStringLiteral("mailuser")) + QLatin1Char(':')
                         + Base64Encode(QStringLiteral("s3cret:pw"));
    QVERIFY(mailer.DoSendMessage(QStringLiteral("Main"), QStringLiteral("127.0.0.1"), qint16(server->port),
                                 QStringLiteral("Störung \"Desk\""), QStringLiteral("sender@example.org"),
                                 QStringLiteral("one@example.org; <two@example.org>"),
                                 QString::fromUtf8("Alarm für Studio 1"), QStringLiteral("line 1\nline 2\n.dot line"),
                                 auth));
    QTRY_VERIFY2_WITH_TIMEOUT(reports.contains(QStringLiteral("Email(s) sent")), qPrintable(reports.join('|')), 10000);
    QTRY_COMPARE(server->messageFiles().size(), 1);
    const QByteArray m = server->message(0);
    QVERIFY2(m.startsWith("X-Envelope-From: sender@example.org\r\nX-Envelope-To: one@example.org,two@example.org\r\n"
                          "X-Auth-Login: mailuser\r\n"),
             m.constData());
    QVERIFY(m.contains("\r\nTo: <one@example.org>, <two@example.org>\r\n"));
    const QByteArray subject = QByteArray("\r\nSubject: =?utf-8?B?")
                               + QString::fromUtf8("Alarm für Studio 1").toUtf8().toBase64() + QByteArray("?=\r\n");
    QVERIFY(m.contains(subject));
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
    const int before = int(server->messageFiles().size());
    QVERIFY(mailer.DoSendMessage(QStringLiteral("Main"), QStringLiteral("127.0.0.1"), qint16(server->port),
                                 QStringLiteral("S"), QStringLiteral("sender@example.org"),
                                 QStringLiteral("one@example.org"), QStringLiteral("s"), QStringLiteral("b"),
                                 Base64Encode(QStringLiteral("mailuser")) + QLatin1Char(':')
                                     + Base64Encode(QStringLiteral("wrong"))));
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty() && reports.constLast().first.startsWith(QLatin1String("535")), 10000);
    QCOMPARE(reports.constLast().second, qint16(-1));
    QVERIFY(reports.constLast().first.endsWith(QLatin1String("\r\n")));
    QCOMPARE(int(server->messageFiles().size()), before);
}

QTEST_MAIN(TestSmtpServer)
#include "tst_smtpserver.moc"
