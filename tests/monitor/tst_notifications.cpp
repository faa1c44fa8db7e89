// The alarm notification engine of a unit window, driven tick by tick with the clock set: delays,
// one message per episode, nothing for an alarm present at start, members' time windows, and the
// disconnect pass. Messages are read from the mailer's queue, and once from a real SMTP server.
#include "monitor/MeterUnit.h"
#include "mainwindow/UnitRows.h"

#include "core/Base64.h"
#include "core/ErrorLog.h"
#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "email/SMTPMailer.h"
#include "mainwindow/frmMain.h"
#include "monitor/UpdateData.h"
#include "monitor/frmMeter.h"
#include "platform/AnsiCodec.h"
#include "platform/Clock.h"
#include "platform/VbTimer.h"
#include "tests/email/SmtpTestSupport.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "unitlink/LocationLink.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

const QChar B(8);
const QString kKey = QStringLiteral("127.0.0.5:80");

QString notify(int member, int delay, int type)
{
    return QString::number(member) + B + QString::number(delay) + B + QString::number(type);
}

} // namespace

class TestNotifications : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void alarmPresentAtStartSendsNothing();
    void alarmBeforeFirstLiveDataSendsNothing();
    void delayCountsFromFirstSighting();
    void shortAlarmSendsNothing();
    void oneMessagePerEpisode();
    void outsideTimeWindowOnlyLogs();
    void mailTextsTakePlainForms();
    void disconnectPass();
    void operatorDisconnectSendsNothing();
    void messageReachesSmtpServer();
    void longTextsReachSmtpServer();
    void alarmNameLineBreaksBlanked();
    void disconnectBeforeFirstTick();
    void alarmWithoutMailSenderIsLogged();

private:
    void tick(int seconds = 10)
    {
        m->tmrProcessEmails_Timer();
        Clock::advanceTestTime(seconds);
    }
    // Shows the record in the window, as a parsed variable-data page does.
    void show() { UpdateData(0, false); }
    void setSilence(bool on)
    {
        Locations[0].SilenceAlarms[0].State = on;
        show();
    }
    const QList<MailQueueRecord>& mails() const { return f->mails(); }
    // The program gives up on the unit itself (a rejected password, time-outs) and runs the
    // disconnect pass; false when the unit has no row.
    bool programDisconnects()
    {
        QTreeWidgetItem* row = findUnitRow(kKey);
        if (!row)
            return false;
        m->setTimeoutCnt(1); // the unit has stopped answering
        DisconnectLocation(row);
        NotifyDisconnect(0);
        return true;
    }
    int logLines() const
    {
        QFile f(Locations[0].Logging.LogFile);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }

    std::unique_ptr<MonitorFixture> f;
    frmMain* m_main = nullptr;
    MeterUnit* m = nullptr;
};

void TestNotifications::initTestCase()
{
    f = std::make_unique<MonitorFixture>();
    m_main = f->main.get();
}

void TestNotifications::init()
{
    QVERIFY(f->beginCase());
    // This case's messages go to a port nobody listens on.
    EmailSettings.SMTPServer = QStringLiteral("127.0.0.1");
    EmailSettings.SMTPPort = 9;
    Clock::setTestTime(QDateTime(QDate(2026, 3, 2), QTime(12, 0, 0)));
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.5"), QStringLiteral("80"), QString()));
    m = MonitorFixture::unit(0);
    QVERIFY(m);
    // The test drives both ticks itself.
    m->tmrProcessEmails->setEnabled(false);
    m->tmrLogTMR->setEnabled(false);
    EmailSettings.Emails[3] = QStringLiteral("ops@example.com") + B + QStringLiteral("Ops") + B
                              + QStringLiteral("Always");
    EmailSettings.Subject = QStringLiteral("%alarmname on %sitename");
    EmailSettings.AdditionalMsg = QStringLiteral("Level %mtrval1");
    EmailSettings.SendersEmail = QStringLiteral("tessaro@example.com");
    LocationData& r = Locations[0];
    r.AlarmMonEnabled.fill(true);
    r.Channels[0] = {QStringLiteral("Studio"), 3, true};
    r.Channels[1] = {QStringLiteral("Air"), 90, true};
    r.SilenceAlarms[0].Name = QStringLiteral("Silence");
    r.NotifyInfo[0] = notify(3, 0, 0); // member 4, silence CH1 ON, at once
}

void TestNotifications::cleanup()
{
    Clock::clearTestTime();
}

void TestNotifications::alarmPresentAtStartSendsNothing()
{
    setSilence(true);
    for (int i = 0; i < 5; ++i)
        tick();
    QCOMPARE(mails().size(), 0);
    QVERIFY(m->alarmSlots()[0].Suppressed);

    setSilence(false);
    tick(); // cleared: armed at the end of this tick
    QVERIFY(!m->alarmSlots()[0].Suppressed);
    setSilence(true);
    tick();
    QCOMPARE(mails().size(), 1);
    const MailQueueRecord& mail = mails().at(0);
    QCOMPARE(mail.subject, QStringLiteral("Silence ON (CH1) on 127.0.0.5:80"));
    QCOMPARE(mail.body, QStringLiteral("http://127.0.0.5:80\r\n\r\nLevel 3 Studio"));
    QCOMPARE(mail.recipients, QStringLiteral("ops@example.com"));
    QCOMPARE(mail.ID, windowOf(m)->windowTitle());
    QCOMPARE(mail.contentType, QStringLiteral("plain"));
}

void TestNotifications::alarmBeforeFirstLiveDataSendsNothing()
{
    // The first tick comes before any page has been read: the empty record shows no alarm, which
    // must not count as "cleared".
    tick();
    QVERIFY(m->alarmSlots()[0].Suppressed);
    setSilence(true);
    for (int i = 0; i < 3; ++i)
        tick();
    QCOMPARE(mails().size(), 0);
}

void TestNotifications::delayCountsFromFirstSighting()
{
    Locations[0].NotifyInfo[0] = notify(3, 25, 0);
    show();
    tick(); // armed
    setSilence(true);
    tick(); // first sighting
    tick();
    tick();
    QCOMPARE(mails().size(), 0);
    tick(); // 30 s after the first sighting
    QCOMPARE(mails().size(), 1);
}

void TestNotifications::shortAlarmSendsNothing()
{
    Locations[0].NotifyInfo[0] = notify(3, 60, 0);
    show();
    tick();
    setSilence(true);
    tick();
    tick(5);
    setSilence(false);
    tick();
    QCOMPARE(m->alarmSlots()[0].Since, QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    setSilence(true);
    for (int i = 0; i < 6; ++i)
        tick(); // 50 s of the new episode
    QCOMPARE(mails().size(), 0);
    tick();
    QCOMPARE(mails().size(), 1);
}

void TestNotifications::oneMessagePerEpisode()
{
    // Two members on the same alarm fire independently, each once per episode.
    EmailSettings.Emails[0] = QStringLiteral("night@example.com") + B + QStringLiteral("Night") + B
                              + QStringLiteral("1");
    Locations[0].NotifyInfo[1] = notify(0, 0, 0);
    show();
    tick();
    setSilence(true);
    for (int i = 0; i < 5; ++i)
        tick();
    QCOMPARE(mails().size(), 2);
    QCOMPARE(mails().at(1).recipients, QStringLiteral("night@example.com"));
    setSilence(false);
    tick();
    setSilence(true);
    tick();
    QCOMPARE(mails().size(), 4);
}

void TestNotifications::outsideTimeWindowOnlyLogs()
{
    EmailSettings.Emails[3] = QStringLiteral("ops@example.com") + B + QStringLiteral("Ops") + B
                              + QStringLiteral("22:00 - 06:00");
    show();
    tick();
    const int before = logLines();
    setSilence(true);
    tick();
    QCOMPARE(mails().size(), 0);
    QVERIFY(m->alarmSlots()[0].Suppressed);
    // The entry is forced right after the tick; a new log starts with its header line.
    QTRY_COMPARE(logLines(), before + (before == 0 ? 2 : 1));
    // Inside the window the next episode is sent.
    Clock::setTestTime(QDateTime(QDate(2026, 3, 2), QTime(22, 0, 0)));
    setSilence(false);
    tick();
    setSilence(true);
    tick();
    QCOMPARE(mails().size(), 1);
}

void TestNotifications::mailTextsTakePlainForms()
{
    // The unit's log is an HTML page, its names come from the unit: neither markup nor line breaks
    // reach the mail.
    Locations[0].Logging.LogFormat[0] = QStringLiteral("<html><body>");
    Locations[0].ExtInputs[0] = {QStringLiteral("Door"), true};
    Locations[0].Channels[0].Name = QStringLiteral("Stu\r\nBcc: evil@example.com");
    EmailSettings.Subject = QStringLiteral("%alarmname %mtrname1");
    EmailSettings.AdditionalMsg = QStringLiteral("%extval1 %relaystates");
    show();
    tick();
    setSilence(true);
    tick();
    QCOMPARE(mails().size(), 1);
    QCOMPARE(mails().at(0).subject, QStringLiteral("Silence ON (CH1) Stu  Bcc: evil@example.com"));
    QCOMPARE(mails().at(0).body, QStringLiteral("http://127.0.0.5:80\r\n\r\n1 0,0,0,0,0,0"));
}

void TestNotifications::disconnectPass()
{
    Locations[0].NotifyInfo[1] = notify(3, 600, 24);
    show();
    tick(); // both slots armed
    QVERIFY(!m->alarmSlots()[0].Suppressed);
    QVERIFY(!m->alarmSlots()[1].Suppressed);
    QVERIFY(programDisconnects());
    QCOMPARE(mails().size(), 1);
    QCOMPARE(mails().at(0).subject, QStringLiteral("127.0.0.5:80 disconnected on 127.0.0.5:80"));
    // The fired entry stays quiet while time-outs are counted, so a second pass sends nothing.
    QVERIFY(m->alarmSlots()[1].Suppressed);
    NotifyDisconnect(0);
    QCOMPARE(mails().size(), 1);
    // Once the unit answers again, the entry is armed by the next pass.
    m->setTimeoutCnt(0);
    NotifyDisconnect(0);
    QCOMPARE(mails().size(), 1);
    QVERIFY(!m->alarmSlots()[1].Suppressed);
}

void TestNotifications::operatorDisconnectSendsNothing()
{
    Locations[0].NotifyInfo[0] = notify(3, 0, 24);
    show();
    m->tmrProcessEmails->setEnabled(true);
    tick();
    QVERIFY(!m->alarmSlots()[0].Suppressed);
    // The operator unticks the row: the notification timer stops and no pass runs.
    QTreeWidgetItem* row = findUnitRow(kKey);
    row->setCheckState(0, Qt::Unchecked);
    m_main->lstDisplay_ItemCheck(row);
    QVERIFY(!m->tmrProcessEmails->Enabled());
    QCOMPARE(mails().size(), 0);
}

void TestNotifications::messageReachesSmtpServer()
{
    RealSmtpServer server(QStringLiteral("alarmuser"), QStringLiteral("secret"));
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    EmailSettings.SMTPPort = qint16(server.port);
    EmailSettings.ReqAuth = true;
    EmailSettings.AuthUN = Base64Encode(QStringLiteral("alarmuser"));
    EmailSettings.AuthPW = Base64Encode(QStringLiteral("secret"));
    show();
    tick();
    setSilence(true);
    tick();
    QTRY_COMPARE_WITH_TIMEOUT(server.messageFiles().size(), 1, 20000);
    const QByteArray message = server.message(0);
    QVERIFY2(message.contains("Subject: Silence ON (CH1) on 127.0.0.5:80\r\n"), message.constData());
    QVERIFY(message.contains("X-Auth-Login: alarmuser\r\n"));
    QVERIFY(message.contains("X-Envelope-To: ops@example.com\r\n"));
    QVERIFY(message.contains("http://127.0.0.5:80\r\n\r\nLevel 3 Studio"));
}

void TestNotifications::longTextsReachSmtpServer()
{
    // A long alarm name in the Subject and a long additional message arrive at a server that
    // refuses over-long lines, and read exactly as they were filled in.
    RealSmtpServer server;
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    EmailSettings.SMTPPort = qint16(server.port);
    const QString name = QString::fromUtf8("Stille-").repeated(214) + QStringLiteral("Ende"); // 1,502 characters
    Locations[0].SilenceAlarms[0].Name = name;
    const QString extra = QString::fromUtf8("Pegel zu niedrig, bitte prüfen = ").repeated(36); // 1,188 characters
    EmailSettings.AdditionalMsg = extra + QStringLiteral("%alarmname");
    show();
    tick();
    setSilence(true);
    tick();
    QTRY_COMPARE_WITH_TIMEOUT(server.messageFiles().size(), 1, 20000);
    const QJsonObject got = decodeReceivedMessage(server.messagePath(0));
    QVERIFY(!got.isEmpty());
    QVERIFY(got.value(QStringLiteral("longest")).toInt() <= 998);
    QVERIFY(!got.value(QStringLiteral("eightbit")).toBool());
    const QString alarm = name + QStringLiteral(" ON (CH1)");
    QCOMPARE(got.value(QStringLiteral("subject")).toString(), alarm + QStringLiteral(" on 127.0.0.5:80"));
    QCOMPARE(decodedBodyText(got), QStringLiteral("http://127.0.0.5:80\n\n") + extra + alarm);
}

void TestNotifications::alarmNameLineBreaksBlanked()
{
    Locations[0].SilenceAlarms[0].Name = QStringLiteral("Si\rle\nnce\x7f");
    EmailSettings.AdditionalMsg = QStringLiteral("[%alarmname]");
    show();
    tick();
    setSilence(true);
    tick();
    QCOMPARE(mails().size(), 1);
    QCOMPARE(mails().at(0).body, QStringLiteral("http://127.0.0.5:80\r\n\r\n[Si le nce  ON (CH1)]"));
    QCOMPARE(mails().at(0).subject, QStringLiteral("Si le nce  ON (CH1) on 127.0.0.5:80"));
}

void TestNotifications::disconnectBeforeFirstTick()
{
    // The program gives up on the unit before any tick has run (a unit down at start).
    Locations[0].NotifyInfo[1] = notify(3, 600, 24);
    QVERIFY(m->alarmSlots()[1].Suppressed);
    QVERIFY(programDisconnects());
    QCOMPARE(mails().size(), 1);
    QCOMPARE(mails().at(0).subject, QStringLiteral("127.0.0.5:80 disconnected on 127.0.0.5:80"));
    // Once per disconnect: a second pass while time-outs are still counted sends nothing.
    NotifyDisconnect(0);
    QCOMPARE(mails().size(), 1);
    // The unit answered again (the pass re-arms the entry); its next disconnect is reported.
    m->setTimeoutCnt(0);
    NotifyDisconnect(0);
    QCOMPARE(mails().size(), 1);
    NotifyDisconnect(0);
    QCOMPARE(mails().size(), 2);
}

void TestNotifications::alarmWithoutMailSenderIsLogged()
{
    // A program that never handed the model a mail sender loses no alarm without a word.
    show();
    tick();
    setProgramMailer(nullptr);
    setSilence(true);
    tick();
    setProgramMailer(m_main->EmailClient);
    QCOMPARE(mails().size(), 0);
    QFile log(errorLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = fromAnsi(log.readAll());
    QVERIFY2(text.contains(QStringLiteral(
                 "Alarm mail to ops@example.com for 127.0.0.5:80 not sent: no mail sender is installed")),
             qPrintable(text));
}

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
