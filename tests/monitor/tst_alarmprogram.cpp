// Alarm mail as an operator's station sends it: the real executable polls fake units from a
// workspace and mails through a real SMTP server (aiosmtpd) on loopback. A unit down when the
// program starts is reported, and an unanswered question of a unit's log holds back no alarm.
#include "tests/core/WorkspaceRecords.h"
#include "tests/email/SmtpTestSupport.h"
#include "tests/support/FakeUnit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

const QChar kField(8);
const QChar kList(3);

QByteArray record(const QString& text)
{
    return frameRecord(text.toLatin1());
}

// Twenty entries of a list record, the first ones given.
QString list20(const QStringList& first)
{
    QStringList all = first;
    while (all.size() < 20)
        all << QString();
    return all.join(kList);
}

QString notify(int member, int delay, int type)
{
    return QString::number(member) + kField + QString::number(delay) + kField + QString::number(type);
}

class Station {
public:
    // journal: message boxes are answered at once (true) or really shown and left open (false).
    void start(const QString& workspace, bool journal)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSARO_HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TESSARO_TEST_JOURNAL"), journal ? QStringLiteral("1") : QStringLiteral("0"));
        env.remove(QStringLiteral("TESSARO_STARTUP_REPORT"));
        process.setProcessEnvironment(env);
        process.setProgram(qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro-testing"));
        process.setArguments({workspace});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
    }
    ~Station()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kHelperReadyMs);
        }
    }
    QString path(const QString& name) const { return home.path() + QLatin1Char('/') + name; }
    // Error-log lines holding `text`.
    int errorLines(const QString& text) const
    {
        QFile f(path(QStringLiteral("ErrorLog.txt")));
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count(text.toLocal8Bit())) : 0;
    }
    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return f.fileName();
    }
    void writeSettings() const { writeFile(QStringLiteral("Settings.ini"), "[KELVOGUI]\r\nScanInterval=200\r\n"); }

    QTemporaryDir home;
    QTemporaryDir config;
    QProcess process;
};

// The mail settings records: member 1 always reachable, no authentication.
QByteArray mailRecords(quint16 smtpPort)
{
    return record(QStringLiteral("[EMAILML]")
                  + list20({QStringLiteral("ops@example.com") + kField + QStringLiteral("Ops") + kField
                            + QStringLiteral("Always")}))
           + record(QStringLiteral("[SMTP.SMTPServer]127.0.0.1"))
           + record(QStringLiteral("[SMTP.SMTPPort]") + QString::number(smtpPort))
           + record(QStringLiteral("[SMTP.SendersName]Station"))
           + record(QStringLiteral("[SMTP.SendersEmail]station@example.com"))
           + record(QStringLiteral("[SMTP.ReqAuth]0")) + record(QStringLiteral("[SMTP.UseOutlook]0"))
           + record(QStringLiteral("[SMTP.Subject]%alarmname"))
           + record(QStringLiteral("[SMTP.AdditionalMsg]Alarm at %sitename"));
}

// The Subject lines of the messages received so far.
QStringList subjects(const RealSmtpServer& server)
{
    QStringList out;
    for (int i = 0; i < server.messageFiles().size(); ++i) {
        const QByteArray message = server.message(i);
        const qsizetype at = message.indexOf("\r\nSubject: ");
        if (at >= 0)
            out << QString::fromUtf8(message.mid(at + 11, message.indexOf("\r\n", at + 11) - at - 11));
    }
    return out;
}

} // namespace

class TestAlarmProgram : public QObject {
    Q_OBJECT
private slots:
    void disconnectMailAtStart_data();
    void disconnectMailAtStart();
    void openLogQuestionHoldsBackNoAlarm();
};

void TestAlarmProgram::disconnectMailAtStart_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("connection refused") << false;
    QTest::newRow("wrong password") << true;
}

void TestAlarmProgram::disconnectMailAtStart()
{
    // Long before the first notification tick (10 s) the program gives up on the unit and
    // disconnects it: the members set for "Disconnected" hear of it all the same.
    QFETCH(bool, listening);
    RealSmtpServer smtp;
    QVERIFY2(smtp.error.isEmpty(), qPrintable(smtp.error));
    FakeUnit unit;
    QString key;
    if (listening) {
        QVERIFY(unit.start(QStringLiteral("127.0.0.6")));
        unit.setPassword(FakeUnit::Admin, QStringLiteral("secret"));
        key = unit.key();
    } else {
        QTcpServer probe; // a port that nothing listens on once the probe is gone
        QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.0.7")), 0));
        key = QStringLiteral("127.0.0.7:") + QString::number(probe.serverPort());
    }
    Station station;
    station.writeSettings();
    const QString workspace = station.writeFile(
        QStringLiteral("site.wsw"),
        mainRectRecord() + record(QStringLiteral("[NEWHOST]") + key)
            + record(QStringLiteral("[HOST.ACCPW]d3Jvbmc=")) // "wrong"
            + record(QStringLiteral("[HOST.NOTIFYINFO]") + list20({notify(0, 600, 24)}))
            + record(QStringLiteral("[HOST.CONNECTED]1")) + mailRecords(smtp.port));
    QVERIFY(!workspace.isEmpty());
    station.start(workspace, true);
    QVERIFY(station.process.waitForStarted(kHelperReadyMs));

    QTRY_COMPARE_WITH_TIMEOUT(smtp.messageFiles().size(), 1, kHelperReadyMs);
    QCOMPARE(subjects(smtp), QStringList{key + QStringLiteral(" disconnected")});
    QVERIFY(smtp.message(0).contains("X-Envelope-To: ops@example.com\r\n"));
    if (listening)
        QVERIFY(!unit.requests().isEmpty());
    // Once per disconnect: the unit stays disconnected, and no second mail follows. The program
    // is closed first, so every mail it would send has been sent.
    station.process.terminate();
    QVERIFY(station.process.waitForFinished(kHelperReadyMs));
    QCOMPARE(smtp.messageFiles().size(), 1);
}

void TestAlarmProgram::openLogQuestionHoldsBackNoAlarm()
{
    // The unit's log uses HTML templates but a ".txt" name, and the ".html" file of that name
    // exists: the entry forced by the first alarm asks whether to delete it, and nobody answers.
    RealSmtpServer smtp;
    QVERIFY2(smtp.error.isEmpty(), qPrintable(smtp.error));
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.8")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("secret"));
    unit.state().labels[9] = QStringLiteral("Quiet"); // silence alarm CH1
    unit.state().labels[11] = QStringLiteral("Clip"); // overload alarm CH1

    Station station;
    station.writeSettings();
    const QByteArray oldHtml = "<html><body><table>\r\n<tr><td>kept</td></tr>\r\n";
    QVERIFY(!station.writeFile(QStringLiteral("unitlog.html"), oldHtml).isEmpty());
    const QString workspace = station.writeFile(
        QStringLiteral("site.wsw"),
        mainRectRecord() + record(QStringLiteral("[NEWHOST]") + unit.key())
            + record(QStringLiteral("[HOST.ACCPW]c2VjcmV0")) +
            // The third entry names no member of the list: each tick says so in the error log,
            // which shows from outside that a tick has run.
            record(QStringLiteral("[HOST.NOTIFYINFO]") + list20({notify(0, 0, 0), notify(0, 0, 6), notify(25, 0, 7)}))
            + record(QStringLiteral("[HOST.LOGFILE]") + station.path(QStringLiteral("unitlog.txt")))
            + record(QStringLiteral("[HOST.LOGINT]0"))
            + record(QStringLiteral("[HOST.LOGFORMAT]<html><body><table>") + kList
                     + QStringLiteral("<tr><td>%sitename</td></tr>"))
            + record(QStringLiteral("[HOST.CONNECTED]1")) + mailRecords(smtp.port));
    QVERIFY(!workspace.isEmpty());
    station.start(workspace, false);
    QVERIFY(station.process.waitForStarted(kHelperReadyMs));

    // Live data is shown: a second variable-data request follows the answer to the first only
    // once that answer has been handled.
    const auto vardataRequests = [&] {
        const QList<FakeUnitRequest> requests = unit.requests();
        return std::count_if(requests.cbegin(), requests.cend(),
                             [](const FakeUnitRequest& r) { return r.page == QLatin1String("vardata.htm"); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(vardataRequests() >= 2, kHelperReadyMs);
    // The next tick (the first comes 10 s after start) arms both entries, as the alarms are off.
    const QString tickSentinel = QStringLiteral("in procedure GetAlarmEmailInfo of Form frmMeter");
    const int ticksBefore = station.errorLines(tickSentinel);
    QTRY_VERIFY_WITH_TIMEOUT(station.errorLines(tickSentinel) > ticksBefore, kHelperReadyMs);
    unit.state().silenceAlarm[0] = true;
    QTRY_COMPARE_WITH_TIMEOUT(smtp.messageFiles().size(), 1, kHelperReadyMs);
    QCOMPARE(subjects(smtp), QStringList{QStringLiteral("Quiet ON (CH1)")});
    // The forced entry began the ".txt" log and then stopped at the question.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(station.path(QStringLiteral("unitlog.txt"))), kHelperReadyMs);

    // A second alarm of the same unit rises and falls while the question is open.
    unit.state().overloadAlarm[0] = true;
    // Delay 0: the next tick mails it.
    QTRY_COMPARE_WITH_TIMEOUT(smtp.messageFiles().size(), 2, kHelperReadyMs);
    unit.state().overloadAlarm[0] = false;
    QCOMPARE(subjects(smtp).at(1), QStringLiteral("Clip ON (CH1)"));

    // Still unanswered: the ".html" log is untouched, and the program still runs.
    QFile html(station.path(QStringLiteral("unitlog.html")));
    QVERIFY(html.open(QIODevice::ReadOnly));
    QCOMPARE(html.readAll(), oldHtml);
    QCOMPARE(station.process.state(), QProcess::Running);
}

QTEST_MAIN(TestAlarmProgram)
#include "tst_alarmprogram.moc"
