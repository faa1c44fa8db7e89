// The data log of a unit window, driven by calling its logging tick with the clock set: files in a
// temporary program folder (plain, comma-separated, HTML), the size limit and archive names,
// deletion by age, the delivery schedules, delivery by print (journal / PDF) and e-mail (the
// mailer's queue), and logs on a full or read-only file system of their own.
#include "monitor/MeterUnit.h"

#include "core/ErrorLog.h"
#include "core/StatusMessages.h"
#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "email/SMTPMailer.h"
#include "mainwindow/frmMain.h"
#include "monitor/DataLog.h"
#include "monitor/LogTemplates.h"
#include "monitor/UpdateData.h"
#include "platform/AnsiCodec.h"
#include "platform/Clock.h"
#include "platform/widgets/UiSeams.h"
#include "platform/VbTimer.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

class TestDataLog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void plainLogLines();
    void earlierPlainLogEndingInsideCharacter_data();
    void earlierPlainLogEndingInsideCharacter();
    void htmlLogStartsWithHeader();
    void textsBeyondWindows1252_data();
    void textsBeyondWindows1252();
    void blankFileNameGetsDefault();
    void htmlTemplatesOnTextFile_data();
    void htmlTemplatesOnTextFile();
    void forcedTickDuringQuestionRunsAfter();
    void sizeLimitArchives();
    void failedArchiveTakesClosingTagsOff();
    void deleteOldArchives();
    void schedules_data();
    void schedules();
    void intervalTexts();
    void hourlyMailOnFreshWindow();
    void dailyDeliveryOnlyInItsMinute();
    void printAndMailTogether();
    void plainLogPrintsToPdf();
    void htmlLogPrintsToPdf();
    void printFailureKeepsLog_data();
    void printFailureKeepsLog();
    void foreignLogPathLogsInDataFolder_data();
    void foreignLogPathLogsInDataFolder();
    void unitNotFoundChangesNothing();
    void unwritableLogReportedEachTick_data();
    void unwritableLogReportedEachTick();

private:
    // Decodes as Latin-1 so each byte becomes one character, which lets cases compare exact bytes
    // back through toLatin1().
    QString read(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    // Sorted by name, so "... 2359 (1).html" comes before "... 2359.html", because a space sorts
    // before a dot.
    QStringList archives() const
    {
        return QDir(m_logs.path()).entryList({QStringLiteral("*Archived*")}, QDir::Files, QDir::Name);
    }
    // Logging settings of registry record 0, the unit created in init().
    LogSettingsData& L() { return Locations[0].Logging; }
    const QList<MailQueueRecord>& mails() const { return f->mails(); }
    // The logging timer's tick, as the timer delivers it.
    void tick() { emit Meters[0]->tmrLogTMR->Timer(); }
    // Counts event-log rows whose message column (2) equals text exactly, wherever they stand.
    int messageCount(const QString& text) const
    {
        int n = 0;
        for (int i = 0; i < m_main->lstLog->topLevelItemCount(); ++i)
            n += m_main->lstLog->topLevelItem(i)->text(2) == text ? 1 : 0;
        return n;
    }
    QStringList errorLines() const
    {
        QFile f(errorLogPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Skips the first two non-empty lines of the error log and keeps only the ones after them.
        return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(2);
    }
    QString lastMessage() const
    {
        const int n = m_main->lstLog->topLevelItemCount();
        // The message column of the newest event-log row, or empty when the log has no rows.
        return n ? m_main->lstLog->topLevelItem(n - 1)->text(2) : QString();
    }

    // Made once in initTestCase; m_main and m only borrow from it, and m is looked up again in
    // every init().
    std::unique_ptr<MonitorFixture> f;
    // Emptied of files at each init(), so archive names and counts start from nothing.
    QTemporaryDir m_logs;
    frmMain* m_main = nullptr;
    MeterUnit* m = nullptr;
};

void TestDataLog::initTestCase()
{
    // The fixture owns the main window, so it is built once for the run rather than per case.
    f = std::make_unique<MonitorFixture>();
    m_main = f->main.get();
}

void TestDataLog::init()
{
    // beginCase() returns false when the previous case's mail is still in flight after 10 s, which
    // fails this case at once.
    QVERIFY(f->beginCase());
    // This case's mails go to a port nobody listens on.
    EmailSettings.SMTPServer = QStringLiteral("127.0.0.1");
    EmailSettings.SMTPPort = 9;
    for (const QString& name : QDir(m_logs.path()).entryList(QDir::Files))
        QFile::remove(m_logs.filePath(name));
    // Thirty seconds before the year ends, so one 60 s advance crosses the date: 12/31/09 23:59:30
    // becomes 01/01/10 00:00:30 in plainLogLines.
    Clock::setTestTime(QDateTime(QDate(2009, 12, 31), QTime(23, 59, 30)));
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.5"), QStringLiteral("80"), QString()));
    m = MonitorFixture::unit(0);
    QVERIFY(m);
    m->SetLoggingParams(true, 1); // an entry at every tick
    // With both timers off, ticks run only when a case calls for them.
    m->tmrProcessEmails->setEnabled(false);
    m->tmrLogTMR->setEnabled(false);
    LocationData& r = Locations[0];
    // These names and values are the ones the plain line in plainLogLines prints, including the
    // characters beyond ASCII.
    r.Channels[0] = {QStringLiteral("Café €"), 128, true};
    r.Channels[1] = {QStringLiteral("Air"), 7, true};
    r.ExtInputs[0] = {QStringLiteral("Door"), true};
    r.UnitRelays[0].State = 1;
    EmailSettings.SendersEmail = QStringLiteral("tessaro@example.com");
    // The default log name ends in .html; switching formats changes the extension, as
    // plainLogLines checks.
    L().LogFile = m_logs.filePath(QStringLiteral("u Software Log.html"));
    L().LogEmailAddr = QStringLiteral("logs@example.com");
}

void TestDataLog::cleanup()
{
    ui::setJournalObserver({});
    Clock::clearTestTime();
    qunsetenv("TESSARO_PRINT_TO_PDF");
}

void TestDataLog::plainLogLines()
{
    // Switching to plain format renames the file from .html to .rtf.
    SetDefaultLogFormat(0, lfPlain);
    QCOMPARE(L().LogFile, m_logs.filePath(QStringLiteral("u Software Log.rtf")));
    m->cmdLogNow_Click();
    Clock::advanceTestTime(60);
    m->cmdLogNow_Click();
    QFile f(L().LogFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // An empty header line, then one line per entry, CR LF, Windows-1252.
    const QByteArray first =
        "127.0.0.5:80 12/31/09 23:59:30 Caf\xe9 \x80: 128 Caf\xe9 \x80 Air: 7 Air : 0 : 0 Door: 1 : 0 "
        "1,0,0,0,0,0";
    // A plain log starts with an empty header line; the second entry equals the first with only
    // the date and time moved on by 60 s.
    QCOMPARE(bytes, "\r\n" + first + "\r\n"
                        + QByteArray(first).replace("23:59:30", "00:00:30").replace("12/31/09", "01/01/10") + "\r\n");

    SetDefaultLogFormat(0, lfCsv);
    QFile::remove(L().LogFile);
    m->cmdLogNow_Click();
    const QStringList lines = read(L().LogFile).split(QStringLiteral("\r\n"));
    // Three parts: the empty header, the entry, and the empty rest after the final CR LF; the
    // entry holds 20 comma-separated fields.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QString());
    QCOMPARE(lines.at(1).split(u',').size(), 20);
}

void TestDataLog::earlierPlainLogEndingInsideCharacter_data()
{
    QTest::addColumn<QByteArray>("earlier"); // the log as it was found
    QTest::addColumn<bool>("ownLine");       // the entry begins after a line break of its own
    const QByteArray lines = "\r\nStudio 1: 128\r\n";
    // Rows whose bytes stop inside a possible UTF-8 sequence expect a CR LF before the entry;
    // complete characters, plain ASCII and a trailing line break get the entry appended right
    // after.
    QTest::newRow("cut inside a two-byte character") << lines + "Studio \xC5" << true;
    QTest::newRow("cut inside a four-byte character") << lines + "Mic \xF0\x9F\x8E" << true;
    QTest::newRow("8-bit line ending in a UTF-8 lead byte") << lines + "Caf\xE9" << true;
    // As always: the entry follows the bytes that are there.
    QTest::newRow("a whole UTF-8 character, no line break") << lines + "Studio \xC5\x81" << false;
    QTest::newRow("8-bit, no line break") << lines + "Caf\xE9 \x80" << false;
    QTest::newRow("ASCII, no line break") << lines + "Door: 1" << false;
    QTest::newRow("a line break at the end") << lines << false;
}

// A plain log that stops inside a UTF-8 character with no line break (cut short, or so left by an
// editor): the next entry begins on a line of its own and reads back as written.
void TestDataLog::earlierPlainLogEndingInsideCharacter()
{
    QFETCH(QByteArray, earlier);
    QFETCH(bool, ownLine);
    L().LogFile = m_logs.filePath(QStringLiteral("u Software Log.txt"));
    L().LogFormat = {QString(), QStringLiteral("\u0141\u00f3d\u017a entry")};
    {
        QFile log(L().LogFile);
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write(earlier);
    }
    m->cmdLogNow_Click();
    QFile log(L().LogFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The earlier bytes are kept untouched; the entry itself is UTF-8 because its text lies beyond
    // Windows-1252.
    const QByteArray expected = earlier + QByteArray(ownLine ? "\r\n" : "")
                                + QStringLiteral("\u0141\u00f3d\u017a entry").toUtf8() + "\r\n";
    QCOMPARE(log.readAll(), expected);
    // The read-back is checked only where the entry begins a line; the second-to-last piece is the
    // entry because splitting at '\n' leaves an empty rest and keeps the '\r'.
    if (ownLine || earlier.endsWith('\n')) {
        const QStringList back = fromAnsiOrUtf8Lines(expected).split(u'\n');
        QCOMPARE(back.at(back.size() - 2), QStringLiteral("\u0141\u00f3d\u017a entry\r"));
    }
}

void TestDataLog::htmlLogStartsWithHeader()
{
    m->cmdLogNow_Click();
    const QStringList lines = read(L().LogFile).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 3);
    // The header carries a 60 s refresh and the unit's address; the entry row has no closing tags
    // because the log is still open.
    QVERIFY(lines.at(0).startsWith(QStringLiteral("<html><head><meta http-equiv=\"refresh\" content=\"60\" />")));
    QVERIFY(lines.at(0).contains(QStringLiteral(">127.0.0.5:80</span>")));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("<tr><td>12/31/09 23:59:30</td><td><b>128 Caf")));
    QVERIFY(!lines.at(1).contains(QStringLiteral("</table>")));
}

// Template texts and names in other alphabets: an HTML log stays 8-bit and carries them as
// character references; a plain or comma-separated log writes a line holding them in UTF-8 and
// every other line in 8-bit as before. The log mailed at its delivery holds them too.
void TestDataLog::textsBeyondWindows1252_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("mailed");
    const QString names = QStringLiteral(
        "Studio \u0141\u00f3d\u017a \U0001F3A4 \u20ac \u0422\u0440\u0435\u0432\u043e\u0433\u0430/"
        "\u8b66\u5831");
    QTest::newRow("html") << int(lfHtml) << QByteArray("<html><body><p>Caf\xe9 \x80 &#1051;&#1086;&#1075;</p><table>")
                          << QByteArray("<tr><td>Studio &#321;\xf3"
                                        "d&#378; &#127908; \x80 "
                                        "&#1058;&#1088;&#1077;&#1074;&#1086;&#1075;&#1072;/&#35686;&#22577;</td></tr>")
                          << QStringLiteral("<tr><td>Studio &#321;\u00f3d&#378; &#127908; \u20ac");
    // In plain and CSV logs the header is 8-bit and the entry UTF-8; for CSV the template parts
    // are joined with commas instead of blanks.
    QTest::newRow("plain") << int(lfPlain) << QByteArray("Caf\xe9 \x80 log") << names.toUtf8() << names;
    QTest::newRow("csv") << int(lfCsv) << QByteArray("Caf\xe9 \x80 log") << QString(names).replace(u' ', u',').toUtf8()
                         << QString(names).replace(u' ', u',');
}

void TestDataLog::textsBeyondWindows1252()
{
    QFETCH(int, format);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, entry);
    QFETCH(QString, mailed);
    SetDefaultLogFormat(0, qint16(format));
    // %mtrname1 expands to the name of Channels[0], so the entry ends with this name.
    Locations[0].Channels[0].Name = QStringLiteral("\u0422\u0440\u0435\u0432\u043e\u0433\u0430/\u8b66\u5831");
    const QString sep = format == lfCsv ? QStringLiteral(",") : QStringLiteral(" ");
    if (format == lfHtml) {
        L().LogFormat[0] = QStringLiteral("<html><body><p>Caf\u00e9 \u20ac \u041b\u043e\u0433</p><table>");
        L().LogFormat[1] = QStringLiteral("<tr><td>Studio \u0141\u00f3d\u017a \U0001F3A4 \u20ac %mtrname1</td></tr>");
    } else {
        L().LogFormat[0] = QStringLiteral("Caf\u00e9 \u20ac log");
        L().LogFormat[1] = QStringList{QStringLiteral("Studio"), QStringLiteral("\u0141\u00f3d\u017a"),
                                       QStringLiteral("\U0001F3A4"), QStringLiteral("\u20ac"),
                                       QStringLiteral("%mtrname1")}
                               .join(sep);
    }
    m->cmdLogNow_Click();
    Clock::advanceTestTime(60);
    m->cmdLogNow_Click();
    {
        QFile log(L().LogFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), header + "\r\n" + entry + "\r\n" + entry + "\r\n");
    }
    // Delivered by mail: the log as it was read back, closed and archived.
    L().LogSizeLimit = 10240;
    L().LogAutoEmail = dsEveryHour;
    Clock::advanceTestTime(3600);
    // This one tick writes a third entry and then, as the hourly schedule is due on a fresh
    // window, mails the log, so the mailed text turns up three times.
    m->tmrLogTMR_Timer();
    QCOMPARE(mails().size(), 1);
    QVERIFY2(mails().at(0).body.contains(mailed), qPrintable(mails().at(0).body));
    QCOMPARE(mails().at(0).body.count(mailed), 3);
    QCOMPARE(archives().size(), 1);
}

void TestDataLog::blankFileNameGetsDefault()
{
    L().LogFile.clear();
    L().LogFormat = {QString(), QString()};
    m->cmdLogNow_Click();
    // With no file name the default is built from the unit's host and port, with ':' turned into
    // '_', inside g_DataFolder.
    QCOMPARE(L().LogFile, g_DataFolder + QStringLiteral("/127.0.0.5_80 Software Log.html"));
    QVERIFY(
        m_main->lstLog->findItems(QStringLiteral("Blank log file.  Default filename used."), Qt::MatchExactly, 2).size()
        == 1);
    // A new HTML file with an empty header gets the HTML templates before its header.
    QCOMPARE(L().LogFormat, defaultLogTemplates(lfHtml));
    QVERIFY(read(L().LogFile).startsWith(QStringLiteral("<html>")));
}

void TestDataLog::htmlTemplatesOnTextFile_data()
{
    QTest::addColumn<bool>("htmlExists");
    QTest::addColumn<int>("answer");
    // The answer is queued only when the .html file exists; the NoButton row queues nothing and
    // must raise no question.
    QTest::newRow("no html file") << false << int(QMessageBox::NoButton);
    QTest::newRow("yes deletes it") << true << int(QMessageBox::Yes);
    QTest::newRow("no appends") << true << int(QMessageBox::No);
}

void TestDataLog::htmlTemplatesOnTextFile()
{
    QFETCH(bool, htmlExists);
    QFETCH(int, answer);
    const QString txt = m_logs.filePath(QStringLiteral("u.txt"));
    const QString html = m_logs.filePath(QStringLiteral("u.html"));
    L().LogFile = txt;
    if (htmlExists) {
        QFile f(html);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old\r\n");
        // Queues the reply the journal gives to the next message box instead of showing it.
        ui::queueAnswer(QMessageBox::StandardButton(answer));
    }
    m->cmdLogNow_Click();
    // In every row the log moves to the .html name, while the .txt file keeps the header it was
    // given.
    QCOMPARE(L().LogFile, html);
    QVERIFY(read(txt).startsWith(QStringLiteral("<html>"))); // the text file keeps its header
    QCOMPARE(m_main->lstLog
                 ->findItems(QStringLiteral("HTML tags found, however, current log file has a non-html "
                                            "extension .txt.  Extension fixed."),
                             Qt::MatchExactly, 2)
                 .size(),
             1);
    const QStringList lines = read(html).split(QStringLiteral("\r\n"));
    // No appends the entry to the old .html content; Yes starts the file again with the HTML
    // header.
    if (answer == QMessageBox::No) {
        QCOMPARE(lines.at(0), QStringLiteral("old"));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("<tr>")));
    } else {
        QVERIFY(lines.at(0).startsWith(QStringLiteral("<html>")));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("<tr>")));
    }
    QCOMPARE(lines.size(), 3);
    const auto boxes = ui::journal();
    // Exactly one message box, and only when an .html file was there to ask about.
    QCOMPARE(std::count_if(boxes.begin(), boxes.end(),
                           [](const ui::JournalEntry& e) { return e.kind == QLatin1String("msgbox"); }),
             htmlExists ? 1 : 0);
    if (htmlExists) {
        QCOMPARE(boxes.at(0).caption, QString::fromLatin1(kProgramTitle));
        QVERIFY(boxes.at(0).text.startsWith(QStringLiteral("Due to the presence of HTML tags")));
    }
}

void TestDataLog::forcedTickDuringQuestionRunsAfter()
{
    // An alarm forces an entry while the question is open: it is written after the tick that
    // asked, not inside it.
    L().LogFile = m_logs.filePath(QStringLiteral("u.txt"));
    const QString html = m_logs.filePath(QStringLiteral("u.html"));
    QFile f(html);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old\r\n");
    f.close();
    ui::queueAnswer(QMessageBox::No);
    // The observer forces a second entry while the question is in the journal; four parts (old,
    // two entries, empty rest) show that the nested entry was written after the outer one
    // finished.
    ui::setJournalObserver([this](const ui::JournalEntry& e) {
        if (e.kind == QLatin1String("msgbox"))
            m->cmdLogNow_Click();
    });
    m->cmdLogNow_Click();
    const QStringList lines = read(html).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("old"));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("<tr>")));
    QVERIFY(lines.at(2).startsWith(QStringLiteral("<tr>")));
}

void TestDataLog::sizeLimitArchives()
{
    // The limit is in KB: 2 means 2048 bytes, the size failedArchiveTakesClosingTagsOff fills to.
    L().LogSizeLimit = 2;
    m->cmdLogNow_Click(); // header and one entry: below 2 KB
    QVERIFY(archives().isEmpty());
    // At most ten more entries to reach the limit; the loop stops at the first archive.
    for (int i = 0; i < 10 && archives().isEmpty(); ++i)
        m->cmdLogNow_Click();
    // The tick that reached the limit closed the page and archived it.
    QCOMPARE(archives(), QStringList{QStringLiteral("u Software Log Archived Software Log 12312009 2359.html")});
    // The live file is moved away, but LogFile keeps its name, so the next entry starts a fresh
    // log there.
    QVERIFY(!QFile::exists(L().LogFile));
    QCOMPARE(L().LogFile, m_logs.filePath(QStringLiteral("u Software Log.html")));
    const QString archived = read(m_logs.filePath(archives().at(0)));
    // The closing tags are added exactly once, before the move.
    QVERIFY(archived.endsWith(QStringLiteral("</tr>\r\n</table></body></html>\r\n")));
    QCOMPARE(archived.count(QStringLiteral("</table></body></html>")), 1);
    // A second archive in the same minute takes the next free name.
    for (int i = 0; i < 10 && archives().size() < 2; ++i)
        m->cmdLogNow_Click();
    // The clock does not move, so both archives share 12312009 2359, and the second gets " (1)".
    QCOMPARE(archives(), (QStringList{QStringLiteral("u Software Log Archived Software Log 12312009 2359 (1).html"),
                                      QStringLiteral("u Software Log Archived Software Log 12312009 2359.html")}));
    // Archiving for size alone queues no mail.
    QVERIFY(mails().isEmpty());
}

void TestDataLog::failedArchiveTakesClosingTagsOff()
{
    L().LogSizeLimit = 2;
    // A folder holds the archive name: the move fails.
    const QString blocker = m_logs.filePath(QStringLiteral("u Software Log Archived Software Log 12312009 2359.html"));
    // A folder holding the archive name blocks the rename.
    QVERIFY(QDir().mkdir(blocker));
    // Fills until the file reaches 2048 bytes, the 2 KB limit.
    for (int i = 0; i < 10 && QFileInfo(L().LogFile).size() < 2048; ++i)
        m->cmdLogNow_Click();
    QCOMPARE(lastMessage(), QStringLiteral("Unable to archive ") + L().LogFile);
    // No closing tags stay behind after the failed move, so later entries still continue the open
    // table.
    QVERIFY(!read(L().LogFile).contains(QStringLiteral("</table>")));
    // The next tick tries again; the log is closed once when it finally moves.
    QVERIFY(QDir().rmdir(blocker));
    // With the blocker gone, the next forced entry archives the log.
    m->cmdLogNow_Click();
    QCOMPARE(archives().size(), 1);
    QCOMPARE(read(m_logs.filePath(archives().at(0))).count(QStringLiteral("</table>")), 1);
}

void TestDataLog::deleteOldArchives()
{
    // A unit name with brackets: matched literally, not as a wildcard class.
    L().LogFile = m_logs.filePath(QStringLiteral("u [1] Software Log.html"));
    // 2 means 48 hours: archives 49 h old are deleted, one 47 h old is kept.
    L().LogDelInt = 2;
    const QDateTime now = Clock::now();
    // Writes one byte, then reopens the file to set its modification time hoursOld hours back from
    // the test clock.
    const auto make = [&](const QString& name, qint64 hoursOld) {
        QFile f(m_logs.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(now.addSecs(-hoursOld * 3600), QFileDevice::FileModificationTime));
    };
    make(QStringLiteral("u [1] Software Log Archived Software Log 12282009 1000.html"), 49);
    // Deleted too, so the archive pattern ignores case and extension.
    make(QStringLiteral("u [1] Software Log archived software log 12282009 1100.txt"), 49);
    make(QStringLiteral("u [1] Software Log Archived Software Log 12292009 2359.html"), 47);
    // Kept although 100 h old: a different unit base name, and a .bak that is no archive.
    make(QStringLiteral("u 1 Software Log Archived Software Log 12282009 1000.html"), 100);
    make(QStringLiteral("u [1] Software Log.html.bak"), 100);
    // Deleting old archives runs on a forced entry as well as on a timer tick.
    m->cmdLogNow_Click();
    QCOMPARE(QDir(m_logs.path()).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("u 1 Software Log Archived Software Log 12282009 1000.html"),
                          QStringLiteral("u [1] Software Log Archived Software Log 12292009 2359.html"),
                          QStringLiteral("u [1] Software Log.html"), QStringLiteral("u [1] Software Log.html.bak")}));
    // 0 keeps everything.
    L().LogDelInt = 0;
    // After three days with LogDelInt 0, all four files, the live log included, are still there.
    Clock::advanceTestTime(3 * 24 * 3600);
    m->cmdLogNow_Click();
    QCOMPARE(QDir(m_logs.path()).entryList(QDir::Files).size(), 4);
}

// Schedules used: 0 off, 1 hourly, 2 every 3 hours, 3 every 12 hours, 4 daily, 5 weekly, 6
// monthly, 7 on size, 8 unknown; a null last means nothing delivered yet.
void TestDataLog::schedules_data()
{
    QTest::addColumn<int>("schedule");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("day");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("due");
    const QDateTime zero;
    // 2 March 2026 is a Monday.
    const QDateTime at8(QDate(2026, 3, 2), QTime(8, 0, 30));
    QTest::newRow("disabled") << 0 << 0 << 0 << zero << at8 << qint64(0) << false;
    QTest::newRow("hour, first") << 1 << 0 << 0 << zero << at8 << qint64(0) << true;
    // Hourly counts minute boundaries, not elapsed time: from 07:01:30 to 08:00:30 is 59
    // boundaries, not due, while from 07:00:59 it is 60, due after only 59.5 minutes.
    QTest::newRow("hour, 59 boundaries") << 1 << 0 << 0 << at8.addSecs(-3540) << at8 << qint64(0) << false;
    QTest::newRow("hour, 60 boundaries") << 1 << 0 << 0 << QDateTime(QDate(2026, 3, 2), QTime(7, 0, 59)) << at8
                                         << qint64(0) << true;
    // Every 3 hours needs 180 minute boundaries, so 179 is not due; every 12 hours is due at 720.
    QTest::newRow("3 hours, 179") << 2 << 0 << 0 << at8.addSecs(-179 * 60) << at8 << qint64(0) << false;
    QTest::newRow("12 hours, 720") << 3 << 0 << 0 << at8.addSecs(-720 * 60) << at8 << qint64(0) << true;
    // Daily is due only within the set hour's first minute: 08:00:30 yes, 08:01:00 no, and a
    // delivery 30 s earlier in that minute blocks a second one.
    QTest::newRow("day at 8, 08:00:30") << 4 << 8 << 0 << zero << at8 << qint64(0) << true;
    QTest::newRow("day at 8, 08:01") << 4 << 8 << 0 << zero << at8.addSecs(30) << qint64(0) << false;
    QTest::newRow("day at 8, guard") << 4 << 8 << 0 << at8.addSecs(-30) << at8 << qint64(0) << false;
    QTest::newRow("day at 0") << 4 << 0 << 0 << zero << QDateTime(QDate(2026, 3, 2), QTime(0, 0)) << qint64(0) << true;
    // Weekly day 1 is Monday and 0 Sunday, so 0 is due six days later; index 9 is never due.
    QTest::newRow("week Monday") << 5 << 8 << 1 << zero << at8 << qint64(0) << true;
    QTest::newRow("week Sunday") << 5 << 8 << 0 << zero << at8 << qint64(0) << false;
    QTest::newRow("week Sunday on Sunday") << 5 << 8 << 0 << zero << at8.addDays(6) << qint64(0) << true;
    QTest::newRow("week index 9") << 5 << 8 << 9 << zero << at8 << qint64(0) << false;
    // Monthly day index 1 is the 2nd of the month, index 0 the 1st.
    QTest::newRow("month day 2") << 6 << 8 << 1 << zero << at8 << qint64(0) << true;
    QTest::newRow("month day 1") << 6 << 8 << 0 << zero << at8 << qint64(0) << false;
    // With the final argument 1, 1023 bytes is not due and 1024 is; a delivery 60 s earlier holds
    // it back even at 4096.
    QTest::newRow("size below") << 7 << 0 << 0 << zero << at8 << qint64(1023) << false;
    QTest::newRow("size reached") << 7 << 0 << 0 << zero << at8 << qint64(1024) << true;
    QTest::newRow("size within 60 s") << 7 << 0 << 0 << at8.addSecs(-60) << at8 << qint64(4096) << false;
    QTest::newRow("unknown") << 8 << 0 << 0 << zero << at8 << qint64(4096) << false;
}

void TestDataLog::schedules()
{
    QFETCH(int, schedule);
    QFETCH(int, hour);
    QFETCH(int, day);
    QFETCH(QDateTime, last);
    QFETCH(QDateTime, now);
    QFETCH(qint64, size);
    QFETCH(bool, due);
    // The details are {hour, day}, as in LogAutoPrintDetails.
    QCOMPARE(deliveryDue(quint8(schedule), {quint8(hour), quint8(day)}, last, now, size, 1), due);
}

void TestDataLog::intervalTexts()
{
    QCOMPARE(deliveryIntervalText(4, {8, 0}, 10240), QStringLiteral("Every day at 08:00"));
    // The day is named in the operator's language.
    const QList<std::pair<QLocale, QString>> mondays{{QLocale::c(), QStringLiteral("Monday")},
                                                     {QLocale(QStringLiteral("de_DE")), QStringLiteral("Montag")},
                                                     {QLocale(QStringLiteral("ja_JP")), QStringLiteral("月曜日")}};
    for (const auto& [locale, monday] : mondays) {
        // The default locale is restored before comparing, so a failing compare does not leave the
        // next case in German or Japanese.
        QLocale::setDefault(locale);
        const QString text = deliveryIntervalText(5, {8, 1}, 10240);
        QLocale::setDefault(QLocale::system());
        QCOMPARE(text, QStringLiteral("Every week on %1 at 08:00").arg(monday));
    }
    // The month's day index 0 is printed as "1", and size schedules print the KB figure passed in.
    QCOMPARE(deliveryIntervalText(6, {8, 0}, 10240), QStringLiteral("Every month on 1 at 08:00"));
    QCOMPARE(deliveryIntervalText(7, {0, 0}, 10240), QStringLiteral("On reaching size limit of 10240 KBs"));
    // Weekly day index 7 lies outside the week, and schedule 0 is off: both give "Unknown
    // interval".
    QCOMPARE(deliveryIntervalText(5, {8, 7}, 10240), QStringLiteral("Unknown interval"));
    QCOMPARE(deliveryIntervalText(0, {0, 0}, 10240), QStringLiteral("Unknown interval"));
}

void TestDataLog::hourlyMailOnFreshWindow()
{
    L().LogSizeLimit = 10240;
    L().LogAutoEmail = dsEveryHour;
    // On a fresh window nothing has been delivered, so the first tick mails at once, archives the
    // log and sets lastEmail to the tick's time.
    m->tmrLogTMR_Timer();
    QCOMPARE(mails().size(), 1);
    const MailQueueRecord& mail = mails().at(0);
    QCOMPARE(mail.ID, QStringLiteral("LogSend"));
    QCOMPARE(mail.contentType, QStringLiteral("html"));
    QCOMPARE(mail.subject, QStringLiteral("Software Log delivery for 127.0.0.5"));
    QCOMPARE(mail.recipients, QStringLiteral("logs@example.com"));
    const int notice = mail.body.indexOf(QStringLiteral("Your Zandrel software settings"));
    // The delivery notice is inserted right after "<body>", ahead of the log's own content.
    QVERIFY(mail.body.left(notice).endsWith(QStringLiteral("<body>")));
    QVERIFY(mail.body.contains(QStringLiteral(
        "Your Zandrel software settings are setup to deliver this software log via email at the following "
        "interval:<br/>Every hour<br/><br/>If you would like")));
    QVERIFY(mail.body.contains(QStringLiteral("This log file is now archived.<br/><br/>") + QString(100, u'=')
                               + QStringLiteral("<br/><span style=")));
    QVERIFY(mail.body.endsWith(QStringLiteral("</table></body></html>\r\n")));
    QCOMPARE(archives().size(), 1);
    QCOMPARE(m->lastEmail(), Clock::now());
    // An hour has not passed at the next tick.
    Clock::advanceTestTime(60);
    m->tmrLogTMR_Timer();
    QCOMPARE(mails().size(), 1);
}

void TestDataLog::dailyDeliveryOnlyInItsMinute()
{
    L().LogSizeLimit = 10240;
    L().LogAutoPrint = dsEveryDay;
    L().LogAutoPrintDetails = {8, 0};
    // Ticks at 07:59:30, 08:00:30 and 08:01:30: only the middle one lies in the 08:00 minute and
    // prints.
    Clock::setTestTime(QDateTime(QDate(2026, 3, 2), QTime(7, 59, 30)));
    m->tmrLogTMR_Timer();
    Clock::advanceTestTime(60); // 08:00:30
    m->tmrLogTMR_Timer();
    Clock::advanceTestTime(60); // 08:01:30
    m->tmrLogTMR_Timer();
    const auto journal = ui::journal();
    QCOMPARE(std::count_if(journal.begin(), journal.end(),
                           [](const ui::JournalEntry& e) { return e.kind == QLatin1String("print"); }),
             1);
    QCOMPARE(m->lastPrint(), QDateTime(QDate(2026, 3, 2), QTime(8, 0, 30)));
    QCOMPARE(archives(), QStringList{QStringLiteral("u Software Log Archived Software Log 03022026 0800.html")});
}

void TestDataLog::printAndMailTogether()
{
    L().LogSizeLimit = 10240;
    L().LogAutoEmail = dsEveryHour;
    L().LogAutoPrint = dsEveryHour;
    bool mailedBeforePrint = false;
    // Records whether a mail was already queued when the print reached the journal.
    ui::setJournalObserver([&](const ui::JournalEntry& e) {
        if (e.kind == QLatin1String("print"))
            mailedBeforePrint = !mails().isEmpty();
    });
    m->tmrLogTMR_Timer();
    const auto journal = ui::journal();
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.at(0).kind, QStringLiteral("print"));
    // The job is named after the live log path, which keeps its name after archiving.
    QCOMPARE(journal.at(0).text, L().LogFile);
    // The print comes first, then the mail, and both deliveries share one archive.
    QVERIFY(!mailedBeforePrint);
    QCOMPARE(mails().size(), 1);
    QCOMPARE(archives().size(), 1);
}

void TestDataLog::plainLogPrintsToPdf()
{
    const QString pdf = m_logs.filePath(QStringLiteral("print.pdf"));
    // With TESSARO_PRINT_TO_PDF set, printing writes a PDF to that path, recognised by its "%PDF-"
    // start.
    qputenv("TESSARO_PRINT_TO_PDF", pdf.toLocal8Bit());
    SetDefaultLogFormat(0, lfPlain);
    L().LogSizeLimit = 10240;
    L().LogAutoPrint = dsEvery3Hours;
    m->tmrLogTMR_Timer();
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.read(5) == "%PDF-");
    QVERIFY(mails().isEmpty());
    // A plain log's archive keeps the .rtf extension.
    QCOMPARE(archives(), QStringList{QStringLiteral("u Software Log Archived Software Log 12312009 2359.rtf")});
}

void TestDataLog::htmlLogPrintsToPdf()
{
    // Printed in-process as a page (no shell, no key presses).
    const QString pdf = m_logs.path() + QStringLiteral("/datalog-html-print.pdf");
    QFile::remove(pdf);
    qputenv("TESSARO_PRINT_TO_PDF", pdf.toLocal8Bit());
    L().LogSizeLimit = 10240;
    m->cmdLogNow_Click();
    Clock::advanceTestTime(60);
    L().LogAutoPrint = dsEveryHour;
    m->tmrLogTMR_Timer();
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.read(5) == "%PDF-");
    QCOMPARE(archives().size(), 1);
}

void TestDataLog::printFailureKeepsLog_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("plain log") << int(lfPlain);
    QTest::newRow("html log") << int(lfHtml);
}

void TestDataLog::printFailureKeepsLog()
{
    QFETCH(int, format);
    // The printer cannot begin the job: its output file lies in a folder that does not exist.
    qputenv("TESSARO_PRINT_TO_PDF", m_logs.filePath(QStringLiteral("no such folder/print.pdf")).toLocal8Bit());
    SetDefaultLogFormat(0, qint16(format));
    L().LogSizeLimit = 10240;
    m->cmdLogNow_Click();
    const QString before = read(L().LogFile);
    Clock::advanceTestTime(60);
    L().LogAutoPrint = dsEveryHour;
    m->tmrLogTMR_Timer();

    // A failed print leaves no archive and no mail.
    QCOMPARE(lastMessage(), QStringLiteral("Unable to print ") + L().LogFile);
    QVERIFY(archives().isEmpty());
    // The log goes on as it was (with this tick's entry), without closing tags.
    const QString after = read(L().LogFile);
    QVERIFY(after.startsWith(before));
    // Exactly one more line break: this tick's entry.
    QCOMPARE(after.count(QStringLiteral("\r\n")), before.count(QStringLiteral("\r\n")) + 1);
    QVERIFY(!after.contains(QStringLiteral("</table>")));
}

void TestDataLog::foreignLogPathLogsInDataFolder_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("name");
    // Windows paths, shares and relative paths all lose their folder; only the file name is kept,
    // inside g_DataFolder.
    QTest::newRow("windows path") << QStringLiteral("C:\\Prog\\data\\w.html") << QStringLiteral("w.html");
    QTest::newRow("windows share") << QStringLiteral("\\\\server\\logs\\site.txt") << QStringLiteral("site.txt");
    QTest::newRow("relative path") << QStringLiteral("logs/u.csv") << QStringLiteral("u.csv");
    QTest::newRow("bare name") << QStringLiteral("plain.txt") << QStringLiteral("plain.txt");
}

void TestDataLog::foreignLogPathLogsInDataFolder()
{
    QFETCH(QString, stored);
    QFETCH(QString, name);
    // Started from another folder: nothing may appear there.
    QTemporaryDir startFolder;
    const QString previous = QDir::currentPath();
    // The working folder is switched so that a write to a relative path would show up in
    // startFolder, and restored before the checks so a failure cannot leave it switched.
    QVERIFY(QDir::setCurrent(startFolder.path()));
    L().LogFile = stored;
    L().LogFormat = {QStringLiteral("Log of %sitename"), QStringLiteral("%timestamp")};
    m->cmdLogNow_Click();
    QDir::setCurrent(previous);

    const QString expected = g_DataFolder + QLatin1Char('/') + name;
    QCOMPARE(L().LogFile, expected);
    QVERIFY(QFile::exists(expected));
    QCOMPARE(QDir(startFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // Removed from the data folder so later cases do not find it.
    QFile::remove(expected);
}

void TestDataLog::unitNotFoundChangesNothing()
{
    // This window's host has no registry record, so neither tick nor forced entry finds a unit:
    // logTicks stays at the 5 it was given and no log file appears.
    MeterUnit stray;
    stray.setHostPortIDx(QStringLiteral("10.9.9.9:80"));
    stray.SetLoggingParams(true, 5);
    stray.tmrLogTMR_Timer();
    stray.cmdLogNow_Click();
    QCOMPARE(stray.logTicks(), qint16(5)); // the forced count, not counted on
    QVERIFY(!QFile::exists(L().LogFile));
    // Called before the window goes out of scope at the end of the case.
    stray.makeInert();
}

void TestDataLog::unwritableLogReportedEachTick_data()
{
    QTest::addColumn<bool>("readOnly");     // else full
    QTest::addColumn<int>("existingBytes"); // -1: the log is begun by the failing tick
    QTest::addColumn<QString>("error");
    // The line number the error-log text names for the failing statement.
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");
    // The header is the first line that cannot be written.
    QTest::newRow("full, new log") << false << -1 << "Error 61 (Disk full: %1)" << 50 << "Unable to write %1";
    // Part of the entry still fits the last page of the file: no half line may stay.
    QTest::newRow("full, entry across a page end")
        << false << 4091 << "Error 61 (Disk full: %1)" << 70 << "Unable to write %1";
    QTest::newRow("read-only, existing log")
        << true << 40 << "Error 70 (Permission denied: %1)" << 70 << "Unable to write %1";
    QTest::newRow("read-only, new log") << true << -1 << "Error 70 (Permission denied: %1)" << 40
                                        << "Unable to open %1";
}

// A log that cannot be written costs an error-log line naming it and an event-log message at every
// tick, and the unit logs again as soon as the file system takes writes again.
void TestDataLog::unwritableLogReportedEachTick()
{
    QFETCH(bool, readOnly);
    QFETCH(int, existingBytes);
    QFETCH(QString, error);
    QFETCH(int, line);
    QFETCH(QString, message);
    SmallFileSystem disk;
    // Skipped where a small file system of its own cannot be mounted.
    if (!disk.mounted())
        QSKIP(qPrintable(disk.problem()));
    QFile::remove(errorLogPath());
    L().LogFile = disk.file(QStringLiteral("site log.txt"));
    L().LogFormat = {QStringLiteral("Log of %sitename"), QStringLiteral("entry %timestamp")};
    if (existingBytes >= 0) {
        QFile f(L().LogFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // existingBytes - 2 filler bytes plus CR LF make exactly existingBytes.
        QCOMPARE(f.write(QByteArray(existingBytes - 2, 'x') + "\r\n"), qint64(existingBytes));
    }
    QVERIFY(readOnly ? disk.setReadOnly(true) : disk.fill());
    // Kept to prove that failing ticks leave the file's bytes unchanged.
    const QByteArray before = read(L().LogFile).toLatin1();

    tick();
    const QString expectedError = error.arg(L().LogFile)
                                  + QStringLiteral(" in procedure tmrLogTMR_Timer of Form frmMeter on line ")
                                  + QString::number(line);
    QCOMPARE(errorLines().size(), 1);
    QVERIFY2(errorLines().first().endsWith(expectedError), qPrintable(errorLines().first()));
    QCOMPARE(lastMessage(), message.arg(L().LogFile));
    QCOMPARE(read(L().LogFile).toLatin1(), before);
    // A log begun by a failing tick is not left behind as an empty file.
    QCOMPARE(QFile::exists(L().LogFile), existingBytes >= 0);

    // Reported again at the next tick (the event log would merge a repeat into its newest row, and
    // the error log keeps one line for a failure repeated).
    PrintMsg(QStringLiteral("test"), QStringLiteral("between the ticks"), false);
    tick();
    QCOMPARE(messageCount(message.arg(L().LogFile)), 2);
    QCOMPARE(errorLines().size(), 1);
    QCOMPARE(read(L().LogFile).toLatin1(), before);

    // Once writes work again, the next tick writes normally: a new log gets its header and the
    // entry, and an existing one just the entry, while the counts stay at one error line and two
    // messages.
    QVERIFY(readOnly ? disk.setReadOnly(false) : disk.freeSpace());
    tick();
    const QString after = read(L().LogFile);
    const QString added = existingBytes >= 0 ? after.mid(before.size()) : after;
    QVERIFY2(existingBytes < 0 || after.startsWith(QString::fromLatin1(before)), qPrintable(after.left(40)));
    const QStringList lines = added.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), existingBytes >= 0 ? 2 : 3); // the lines added, and the empty rest
    if (existingBytes < 0)
        QVERIFY(lines.first().startsWith(QStringLiteral("Log of ")));
    QVERIFY2(lines.at(lines.size() - 2).startsWith(QStringLiteral("entry ")), qPrintable(added));
    QCOMPARE(errorLines().size(), 1);
    QCOMPARE(messageCount(message.arg(L().LogFile)), 2);
}

// A full application is needed, as the fixture builds the main window.
QTEST_MAIN(TestDataLog)
#include "tst_datalog.moc"
