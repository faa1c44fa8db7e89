// The error log and the status line / event log / queue display.
#include "TempFolders.h"
#include "core/ErrorLog.h"
#include "core/StatusMessages.h"
#include "core/WindowLinks.h"
#include "mainwindow/StatusView.h"
#include "core/modMain.h"
#include "platform/Clock.h"
#include "platform/widgets/UiSeams.h"
#include "tests/support/ProgramServices.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QTime>
#include <QTreeWidget>

namespace {

// The settings window as the model sees it: the captions of its three "submit all" buttons.
class FakeSettingsWindow : public SettingsWindowLink {
public:
    // Registering in the constructor makes this object the global settings-window link, which
    // UpdateQueueInformation calls into. Captions are stored by job index, so the initial list
    // needs an entry for every job index the model passes; these tests use three.
    explicit FakeSettingsWindow(QStringList initial) : captions(std::move(initial)) { setSettingsWindowLink(this); }
    ~FakeSettingsWindow() override
    {
        // The link is cleared only while it still points here. A test that has already cleared it,
        // such as settingsWindowNotLoaded, is left alone, and no link outlives the object.
        if (settingsWindowLink() == this)
            setSettingsWindowLink(nullptr);
    }
    // Each edited-unit query answers 0. The queue tests choose "edited" or "other unit" with the
    // flag passed to UpdateQueueInformation, not through this value.
    qint16 editedUnit() const override { return 0; }
    // Overwrites the caption at index job. Index 1 starts as "Untouched" and is never expected to
    // change, which shows that only the first and third jobs are written.
    void showSubmitAllCaption(int job, const QString& caption) override { captions[job] = caption; }
    void submitAllFinished(int, bool) override {}
    void showLogSettings(const LogSettingsData&) override {}

    // Public so tests can compare the captions directly; each position is the job index the model
    // passes.
    QStringList captions;
};

} // namespace

// init rebuilds the folders, the UI journal and the three message targets for every test. Each
// test therefore starts with no error log, an empty journal, and a fresh status label, queue label
// and event list.
class TestErrorLogStatus : public QObject {
    Q_OBJECT

private:
    TempFolders m_folders;
    // The status line, queue panel and event log handed to setMessageTargets in that order;
    // unique_ptr lets init replace them with fresh widgets for every test.
    std::unique_ptr<QLabel> m_logPanel;
    std::unique_ptr<QLabel> m_qsizePanel;
    std::unique_ptr<QTreeWidget> m_lstLog;

    // Reads the whole error log as raw bytes. A missing or unreadable file gives an empty array,
    // so logLines then yields no lines instead of failing.
    QByteArray logBytes()
    {
        QFile f(errorLogPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Latin-1 maps each byte to one character, so UTF-8 lines show as their raw bytes here; that
    // is why the encoding test compares bytes instead. Skipping empty parts drops the piece after
    // the final CRLF.
    QStringList logLines() { return QString::fromLatin1(logBytes()).split("\r\n", Qt::SkipEmptyParts); }
    // Drops the title and the row of "=", leaving only logged entries.
    QStringList entries() { return logLines().mid(2); }

    // The message part of each entry, after "1.3.35 MMDDYY HHNN ".
    QStringList messages()
    {
        QStringList out;
        // section(' ', 3) keeps everything from the fourth space-separated field on, so spaces
        // inside the message survive. For example, "1.3.35 030726 2105 Error 5 (x) in ..." gives
        // "Error 5 (x) in ...".
        for (const QString& e : entries())
            out << e.section(' ', 3);
        return out;
    }

    // LogError creates the log first, so it has the real header and one entry. One line of 'x'
    // plus CRLF then pads it to exactly size bytes: missing - 2 'x's plus two CRLF bytes. Needing
    // missing > 2 keeps at least one 'x'.
    void writeLogOfSize(qint64 size)
    {
        LogError("first entry");
        QFile f(errorLogPath());
        QVERIFY(f.open(QIODevice::Append));
        const qint64 missing = size - f.size();
        QVERIFY(missing > 2);
        f.write(QByteArray(missing - 2, 'x') + "\r\n");
        f.close();
        QCOMPARE(QFileInfo(errorLogPath()).size(), size);
    }

    int rows() { return m_lstLog->topLevelItemCount(); }
    // Column 0 holds the time, 1 the source and 2 the message, as keyed in init; row 0 is the
    // oldest row.
    QString rowText(int row, int col) { return m_lstLog->topLevelItem(row)->text(col); }

private slots:
    // installTestServices runs once before all tests.
    void initTestCase() { installTestServices(); }
    void init()
    {
        m_folders.reset();
        // Clearing the journal makes counts of opened files, message boxes and beeps start from
        // zero in each test.
        ui::clearJournal();
        // Drops any observer that an earlier test left behind by failing before it reset it.
        ui::setJournalObserver({});
        m_logPanel = std::make_unique<QLabel>();
        m_qsizePanel = std::make_unique<QLabel>();
        m_lstLog = std::make_unique<QTreeWidget>();
        // The event log finds its columns through the header's UserRole keys, not by position.
        // missingColumnKeyIsLogged shows that a list without these keys logs error 35601.
        m_lstLog->setColumnCount(3);
        const char* keys[] = {"time", "src", "msg"};
        for (int i = 0; i < 3; ++i)
            m_lstLog->headerItem()->setData(i, Qt::UserRole, QString::fromLatin1(keys[i]));
        setMessageTargets({m_logPanel.get(), m_qsizePanel.get(), m_lstLog.get()});
    }
    void cleanup()
    {
        // Clearing the targets first means no message reaches widgets that the next init destroys.
        setMessageTargets({});
        // The shutdown tests set these global flags; resetting them gives the next test a running
        // program.
        g_AppClosing = false;
        g_ShutdownBegun = false;
    }

    // ---- LogError ------------------------------------------------------------------------------

    void newLogHasHeaderAndEntry()
    {
        LogError("Error 6 (Overflow) in procedure Main of Module modMain on line 170");
        const QByteArray bytes = logBytes();
        QVERIFY(bytes.endsWith("\r\n"));
        const QStringList lines = logLines();
        // Title, rule and the one entry.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("Silence Vardeck Quorrel Error Log"));
        QCOMPARE(lines.at(1), QString(20, '='));
        // The pattern requires the version, six date digits, four time digits and then the message
        // exactly as given.
        QVERIFY2(QRegularExpression(
                     "^1\\.3\\.35 (\\d\\d)(\\d\\d)(\\d\\d) (\\d\\d)(\\d\\d) Error 6 \\(Overflow\\) in procedure "
                     "Main of Module modMain on line 170$")
                     .match(lines.at(2))
                     .hasMatch(),
                 qPrintable(lines.at(2)));
        const QString stamp = lines.at(2).section(' ', 1, 2);
        // section(' ', 1, 2) gives "MMDDYY HHNN". Qt reads two-digit "yy" years as 19xx, so
        // addYears(100) moves the year into this century before the comparison. The 120-second
        // margin covers the dropped seconds.
        const QDateTime written = QDateTime::fromString(stamp, "MMddyy HHmm").addYears(100);
        QVERIFY(qAbs(written.secsTo(QDateTime::currentDateTime())) < 120);

        // Month, day, two-digit year, hours 00 to 23 and minutes.
        Clock::setTestTime(QDateTime(QDate(2026, 3, 7), QTime(21, 5, 59)));
        LogError("Error 5 (x) in procedure P of Module M on line 10");
        Clock::clearTestTime();
        // The fixed clock yields "030726 2105": month, day and two-digit year, then the 24-hour
        // hour and the minutes. The 59 seconds are dropped, not rounded up.
        QCOMPARE(logLines().at(3),
                 QStringLiteral("1.3.35 030726 2105 Error 5 (x) in procedure P of Module M on line 10"));
    }

    void repeatsAreNotWritten()
    {
        LogError("Error 5 (A) in procedure P of Module M on line 10");
        // An identical message directly after itself is not written.
        LogError("Error 5 (A) in procedure P of Module M on line 10");
        QCOMPARE(messages().size(), 1);
        LogError("Error 5 (B) in procedure P of Module M on line 10");
        // A is written again after B, because the repeat check looks only at the last line.
        LogError("Error 5 (A) in procedure P of Module M on line 10");
        QCOMPARE(messages().size(), 3);
        // Contained in the last line: the same text with line 3 right after line 30.
        LogError("Error 5 (A) in procedure P of Module M on line 30");
        LogError("Error 5 (A) in procedure P of Module M on line 3");
        // Counting gives 1 for A, 1 for B and 1 for A again, which is 3. The line-30 entry makes
        // 4. The line-3 message adds nothing because its text appears inside the line-30 entry.
        QCOMPARE(messages().size(), 4);
    }

    // Each line in 8-bit where that holds it, as always, else in UTF-8; the repeat rule reads the
    // last line back in its own form.
    void linesBeyondWindows1252_data()
    {
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QByteArray>("bytes"); // the message as the file holds it
        // Every character here has an 8-bit form, so the file holds one byte per character instead
        // of UTF-8.
        QTest::newRow("Western") << QStringLiteral("Workspace not saved to /home/op/Zählerstände café €/site.wsw")
                                 << QByteArray(
                                        "Workspace not saved to /home/op/Z\xE4hlerst\xE4nde caf\xE9 \x80/site.wsw");
        const QString cyrillic = QStringLiteral(
            "Settings not read from /home/op/Документы/Settings.ini: Ошибка ввода/вывода");
        // These letters have no 8-bit form, so the whole line goes out as UTF-8; the expected
        // bytes are simply toUtf8().
        QTest::newRow("Cyrillic path and reason") << cyrillic << cyrillic.toUtf8();
        const QString japanese = QStringLiteral("Error 53 (File not found: /home/op/文档/Łódź.html)");
        QTest::newRow("Japanese and Polish") << japanese << japanese.toUtf8();
        // 8-bit text whose bytes would read as UTF-8 is written in UTF-8, so it reads back as written.
        QTest::newRow("8-bit that reads as UTF-8")
            << QStringLiteral("Error 5 (Ã©)") << QByteArray("Error 5 (\xC3\x83\xC2\xA9)");
    }
    void linesBeyondWindows1252()
    {
        QFETCH(QString, msg);
        QFETCH(QByteArray, bytes);
        LogError(msg);
        // The second call is a repeat and must be skipped. That only happens if the repeat check
        // decodes the last line in the same form it was written in.
        LogError(msg);
        const QList<QByteArray> lines = logBytes().split('\n');
        // The split on '\n' gives the title, the rule, the single entry and an empty piece after
        // the final newline.
        QCOMPARE(lines.size(), 4);
        // The literal supplies only the 19-byte prefix length; each split piece keeps its '\r',
        // hence bytes + '\r'.
        QCOMPARE(lines.at(2).mid(QByteArray("1.3.35 MMDDYY HHNN ").size()), bytes + '\r');
        LogError(QStringLiteral("Error 5 (x) in procedure P of Module M on line 10"));
        LogError(msg);
        // After another entry the message is no longer last, so it is written a second time and
        // its bytes appear twice.
        QCOMPARE(logBytes().count(bytes), 2);
    }

    void skippedErrorNumbers_data()
    {
        QTest::addColumn<QString>("msg");
        QTest::addColumn<bool>("written");
        // Errors 400 and 401 are not logged at all.
        QTest::newRow("400")
            << "Error 400 (Form already displayed; can't show modally) in procedure X of Form f on line 10" << false;
        QTest::newRow("401") << "Error 401 (Can't show non-modal form) in procedure X of Form f on line 10" << false;
        // 4000 and 400.5 are written, so the number is matched as a whole field, not by its first
        // digits or its numeric value.
        QTest::newRow("4000") << "Error 4000 (x) in procedure X of Form f on line 10" << true;
        QTest::newRow("400.5") << "Error 400.5 (x) in procedure X of Form f on line 10" << true;
        // The bare "Error 400" is written even though its number matches, so the skip does not
        // rest on the number alone.
        QTest::newRow("two words only") << "Error 400" << true;
        QTest::newRow("6") << "Error 6 (Overflow) in procedure X of Form f on line 10" << true;
    }
    void skippedErrorNumbers()
    {
        QFETCH(QString, msg);
        QFETCH(bool, written);
        LogError(msg);
        // A written message appears once and verbatim; a skipped one leaves no entry.
        QCOMPARE(messages(), written ? QStringList{msg} : QStringList{});
    }

    void headerOnlyFile()
    {
        QFile f(errorLogPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Writes the exact header with no entries, so the row of 20 "=" is the last line.
        f.write("Silence Vardeck Quorrel Error Log\r\n====================\r\n");
        f.close();
        LogError("===");
        QCOMPARE(messages().size(), 0); // contained in the row of "="
        LogError("Error 5 (x) in procedure P of Module M on line 10");
        QCOMPARE(messages().size(), 1);
        // The entry is appended below the existing header; no second header is added.
        QCOMPARE(logLines().size(), 3);
    }

    void justBelowTheLimitIsAppended()
    {
        // One byte below 131072, the log is still appended to, and nothing is opened or shown.
        writeLogOfSize(131071);
        LogError("Error 5 (late) in procedure P of Module M on line 10");
        QVERIFY(logLines().last().endsWith("Error 5 (late) in procedure P of Module M on line 10"));
        QVERIFY(ui::journal().isEmpty());
    }

    // At the limit the log is shown in the editor, the notice asks for it to be sent, the file is
    // deleted and the message is lost; the next message starts a new file.
    void atTheLimitRollsOver()
    {
        // At exactly 131072 bytes, with 131071 appended to normally, the rollover starts.
        writeLogOfSize(131072);
        LogError("Error 5 (lost) in procedure P of Module M on line 10");
        QVERIFY(!QFile::exists(errorLogPath()));
        const QList<ui::JournalEntry> journal = ui::journal();
        // The journal holds exactly two entries: the file is opened in the editor first and the
        // notice is shown after it.
        QCOMPARE(journal.size(), 2);
        QCOMPARE(journal.at(0).kind, QStringLiteral("open"));
        QCOMPARE(journal.at(0).text, errorLogPath());
        QCOMPARE(journal.at(1).kind, QStringLiteral("msgbox"));
        QCOMPARE(journal.at(1).caption, QStringLiteral("Silence Vardeck Quorrel"));
        QCOMPARE(journal.at(1).text,
                 QStringLiteral("'ErrorLog.txt' is too large, indicating there's something wrong with the software "
                                "and/or its components.\r\n\r\nPlease email the contents of 'ErrorLog.txt' shown in "
                                "the Notepad window to Tessaro's support team."));
        LogError("Error 5 (next) in procedure P of Module M on line 10");
        // A fresh file holds the header and only the next message; the lost message does not
        // reappear.
        QCOMPARE(logLines().size(), 3);
        QCOMPARE(messages(), QStringList{"Error 5 (next) in procedure P of Module M on line 10"});
    }

    // Errors raised while the notice is open do not open a second editor and notice.
    void noNoticeStacking()
    {
        writeLogOfSize(131072);
        // The observer logs only on the first message box. A second notice caused by the nested
        // call would show up as a count of 2, instead of recursing without end.
        int nested = 0;
        ui::setJournalObserver([&](const ui::JournalEntry& e) {
            if (e.kind == QLatin1String("msgbox") && nested++ == 0)
                LogError("Error 5 (during the notice) in procedure P of Module M on line 10");
        });
        LogError("Error 5 (trigger) in procedure P of Module M on line 10");
        ui::setJournalObserver({});
        QCOMPARE(nested, 1);
        // Only the first editor and notice are recorded, and the nested message is lost with the
        // deleted file.
        QCOMPARE(ui::journal().size(), 2);
        QVERIFY(!QFile::exists(errorLogPath()));
    }

    // Once the shutdown has begun nothing waits for an answer: a log at its limit is written to,
    // kept, and neither opened nor told of (the next start's first message tells of it).
    void atTheLimitDuringShutdownAppended()
    {
        writeLogOfSize(131072);
        markShutdownBegun();
        LogError("Error 5 (at the end) in procedure P of Module M on line 10");
        QCOMPARE(ui::journal().size(), 0);
        // The limit is ignored here: the file grows by exactly one entry line, CRLF included. The
        // literal's "MMDDYY HHNN" has the same length as a real date and time.
        QCOMPARE(QFileInfo(errorLogPath()).size(),
                 131072
                     + qint64(QByteArray("1.3.35 MMDDYY HHNN Error 5 (at the end) in procedure P of Module M on "
                                         "line 10\r\n")
                                  .size()));
        QVERIFY(logLines().last().endsWith("Error 5 (at the end) in procedure P of Module M on line 10"));
    }

    void shutdownDuringNoticeKeepsItsLines_data()
    {
        QTest::addColumn<bool>("logsInsideNotice");
        // The shutdown begins and runs while the notice is open (it dispatches events), and logs.
        QTest::newRow("shutdown logs while the notice is open") << true;
        // A termination signal marks the shutdown begun and closes the notice, unanswered; the
        // shutdown runs, and logs, once the notice has returned.
        QTest::newRow("notice closed by the shutdown") << false;
    }
    // A shutdown that begins while the notice is open writes its messages, and the log they go to
    // is kept when the notice closes.
    void shutdownDuringNoticeKeepsItsLines()
    {
        QFETCH(bool, logsInsideNotice);
        const QString line = QStringLiteral("Error 5 (during the shutdown) in procedure P of Module M on line 10");
        writeLogOfSize(131072);
        // Every notice marks the shutdown begun. In the first data row the observer also sets
        // g_AppClosing and logs while the notice is still open.
        ui::setJournalObserver([&](const ui::JournalEntry& e) {
            if (e.kind == QLatin1String("msgbox")) {
                markShutdownBegun();
                if (logsInsideNotice) {
                    g_AppClosing = true;
                    LogError(line);
                }
            }
        });
        LogError("Error 5 (trigger) in procedure P of Module M on line 10");
        ui::setJournalObserver({});
        // The file survives even though it was at its limit when the notice was shown.
        QVERIFY(QFile::exists(errorLogPath()));
        if (!logsInsideNotice) {
            // In the second row nothing is written while the notice is open, so the file is still
            // exactly at the limit until the shutdown logs after it.
            QCOMPARE(QFileInfo(errorLogPath()).size(), 131072);
            g_AppClosing = true;
            LogError(line);
        }
        QCOMPARE(ui::journal().size(), 2); // the editor and the notice, once
        QVERIFY(logLines().last().endsWith(line));
        // In both rows the triggering message itself is never written.
        QVERIFY(!logBytes().contains("(trigger)"));
    }

    // ---- PrintMsg ------------------------------------------------------------------------------

    void statusLine()
    {
        Clock::setTestTime(QDateTime(QDate(2026, 3, 7), QTime(7, 5, 9)));
        PrintMsg("u", "at a fixed time");
        Clock::clearTestTime();
        // The status line is zero-padded 24-hour time, the source in brackets, then the message.
        QCOMPARE(m_logPanel->text(), QStringLiteral("07:05:09 [u]: at a fixed time"));
        // The event log's time is in the regional form (the system's own digits), without a time zone.
        const QLocale regional = QLocale::system();
        // Only minutes and seconds are checked, each in the locale's own digits, because the
        // hour's form varies between locales.
        QVERIFY2(rowText(0, 0).contains(regional.toString(QTime(7, 5, 9), QStringLiteral("mm")))
                     && rowText(0, 0).contains(regional.toString(QTime(7, 5, 9), QStringLiteral("ss"))),
                 qPrintable(rowText(0, 0)));
        QVERIFY(!rowText(0, 0).contains("UTC"));
        // Emptying the list makes the next message row 0 again.
        m_lstLog->clear();

        // A source containing dots and a colon is shown verbatim in both the brackets and the
        // source column.
        PrintMsg("10.0.0.5:80", "Command queued: relay 1");
        QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d \\[10\\.0\\.0\\.5:80\\]: Command queued: relay 1$")
                     .match(m_logPanel->text())
                     .hasMatch(),
                 qPrintable(m_logPanel->text()));
        QCOMPARE(rows(), 1);
        QCOMPARE(rowText(0, 1), QStringLiteral("10.0.0.5:80"));
        QCOMPARE(rowText(0, 2), QStringLiteral("Command queued: relay 1"));
        QVERIFY(!rowText(0, 0).isEmpty());
    }

    void emptyMessageClearsStatusOnly()
    {
        PrintMsg("a", "first");
        PrintMsg("a", "");
        QCOMPARE(m_logPanel->text(), QString());
        // An empty message blanks the status line; it neither adds a row nor removes the earlier
        // one.
        QCOMPARE(rows(), 1);
    }

    void emptySourceShowsBracketsAddsNoRow()
    {
        PrintMsg("", "no source");
        QVERIFY(m_logPanel->text().endsWith(" []: no source"));
        // Without a source, the status line still shows empty brackets, but the event log gets no
        // row.
        QCOMPARE(rows(), 0);
    }

    void merging_data()
    {
        // Each entry is "source|message", both for the calls and for the expected rows in list
        // order.
        QTest::addColumn<QStringList>("calls"); // src|msg pairs
        QTest::addColumn<QStringList>("rows");  // src|msg after
        QTest::newRow("same message twice")
            << QStringList{"u1|Timed Out", "u1|Timed Out"} << QStringList{"u1|Timed Out"};
        // For the same source, a message that is a prefix of the newest row's message overwrites
        // that row. A longer message is not merged, and the comparison is case-sensitive.
        QTest::newRow("shorter prefix overwrites")
            << QStringList{"u1|Connecting to unit", "u1|Connecting to"} << QStringList{"u1|Connecting to"};
        QTest::newRow("longer message appends") << QStringList{"u1|Connecting to", "u1|Connecting to unit"}
                                                << QStringList{"u1|Connecting to", "u1|Connecting to unit"};
        QTest::newRow("case differs appends")
            << QStringList{"u1|Timed Out", "u1|timed out"} << QStringList{"u1|Timed Out", "u1|timed out"};
        QTest::newRow("other source keeps both rows")
            << QStringList{"u1|No Response", "u2|No Response"} << QStringList{"u1|No Response", "u2|No Response"};
        // Only the newest row is compared, so an older equal row does not absorb a repeat.
        QTest::newRow("only the newest row merges")
            << QStringList{"u1|A", "u1|B", "u1|A"} << QStringList{"u1|A", "u1|B", "u1|A"};
    }
    void merging()
    {
        QFETCH(QStringList, calls);
        QFETCH(QStringList, rows);
        for (const QString& c : calls)
            PrintMsg(c.section('|', 0, 0), c.section('|', 1));
        QStringList actual;
        for (int i = 0; i < this->rows(); ++i)
            actual << rowText(i, 1) + "|" + rowText(i, 2);
        QCOMPARE(actual, rows);
    }

    void mergeFlagOverwritesNewest()
    {
        PrintMsg("u1", "one");
        // The third argument overwrites the newest row even when its source and text differ.
        PrintMsg("u2", "two", true);
        QCOMPARE(rows(), 1);
        QCOMPARE(rowText(0, 1), QStringLiteral("u2"));
        QCOMPARE(rowText(0, 2), QStringLiteral("two"));
    }

    void rowCap_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("matching");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("first");
        // At 100 rows a new message still adds a row, giving 101.
        QTest::newRow("100 + 1") << 100 << false << 101 << "m0";
        // At 101 rows a new message drops the oldest row, m0, and the count stays at 101.
        QTest::newRow("101 + 1") << 101 << false << 101 << "m1";
        // Merging into the newest row at 101 rows still drops the oldest, leaving 100 rows that
        // start with m1.
        QTest::newRow("101 + matching") << 101 << true << 100 << "m1";
    }
    void rowCap()
    {
        QFETCH(int, before);
        QFETCH(bool, matching);
        QFETCH(int, after);
        QFETCH(QString, first);
        for (int i = 0; i < before; ++i)
            PrintMsg("u", QStringLiteral("m%1").arg(i));
        QCOMPARE(rows(), before);
        PrintMsg("u", matching ? QStringLiteral("m%1").arg(before - 1) : QStringLiteral("new"));
        QCOMPARE(rows(), after);
        QCOMPARE(rowText(0, 2), first);
    }

    void newRowIsScrolledIntoView()
    {
        // The short height makes 40 rows overflow the view, so the check depends on the list
        // scrolling to the newest row.
        m_lstLog->resize(300, 120);
        m_lstLog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_lstLog.get()));
        for (int i = 0; i < 40; ++i)
            PrintMsg("u", QStringLiteral("line %1").arg(i));
        QTreeWidgetItem* last = m_lstLog->topLevelItem(39);
        QVERIFY(m_lstLog->viewport()->rect().intersects(m_lstLog->visualItemRect(last)));
    }

    void noTargetsNoHarm()
    {
        setMessageTargets({});
        PrintMsg("u", "nobody listens");
        UpdateQueueInformation(3);
        // Without targets, every call returns quietly and logs no error.
        QVERIFY(!QFile::exists(errorLogPath()));
    }

    // A list without the expected column keys: each failing step is logged, nothing crashes.
    void missingColumnKeyIsLogged()
    {
        QTreeWidget bare;
        bare.setColumnCount(3);
        setMessageTargets({m_logPanel.get(), m_qsizePanel.get(), &bare});
        PrintMsg("u", "text");
        const QStringList msgs = messages();
        // Each missing key fails at its own step, so two separate errors are logged.
        QVERIFY(msgs.contains("Error 35601 (Element not found) in procedure PrintMsg of Module modMain on line 150"));
        QVERIFY(msgs.contains("Error 35601 (Element not found) in procedure PrintMsg of Module modMain on line 160"));
        // The row is still added even though its columns could not be filled.
        QCOMPARE(bare.topLevelItemCount(), 1);
    }

    // ---- UpdateQueueInformation ----------------------------------------------------------------

    void queuePanel()
    {
        UpdateQueueInformation(5);
        // The text carries a trailing space, and a queue of 0 is shown as well.
        QCOMPARE(m_qsizePanel->text(), QStringLiteral("Que: 5 "));
        UpdateQueueInformation(0);
        QCOMPARE(m_qsizePanel->text(), QStringLiteral("Que: 0 "));
    }

    void submitAllCaptions_data()
    {
        QTest::addColumn<int>("qsize");
        QTest::addColumn<QString>("caption");
        // Queues below 2 restore the idle caption; from 2 on the caption shows the queue size.
        QTest::newRow("0") << 0 << "Submit all labels";
        QTest::newRow("1") << 1 << "Submit all labels";
        QTest::newRow("2") << 2 << "Processing #2";
        QTest::newRow("17") << 17 << "Processing #17";
    }
    void submitAllCaptions()
    {
        QFETCH(int, qsize);
        QFETCH(QString, caption);
        FakeSettingsWindow settings({"Busy", "Untouched", "Busy"});
        // Both busy flags are set, so the labels and sequences jobs are both eligible for new
        // captions.
        g_SubmitAllLabelsBusy = true;
        g_SubmitAllSequencesBusy = true;
        // Another unit's queue: the panel only.
        UpdateQueueInformation(qint16(qsize), false);
        QCOMPARE(settings.captions.at(0), QStringLiteral("Busy"));
        QCOMPARE(settings.captions.at(2), QStringLiteral("Busy"));
        QCOMPARE(m_qsizePanel->text(), QStringLiteral("Que: %1 ").arg(qsize));
        // The edited unit's queue.
        UpdateQueueInformation(qint16(qsize), true);
        QCOMPARE(settings.captions.at(0), caption);
        QCOMPARE(settings.captions.at(1), QStringLiteral("Untouched"));
        // The sequences job at index 2 gets its own idle caption below 2, and otherwise the same
        // "Processing" caption.
        QCOMPARE(settings.captions.at(2), qsize < 2 ? QStringLiteral("Submit all sequences") : caption);
        QCOMPARE(m_qsizePanel->text(), QStringLiteral("Que: %1 ").arg(qsize));
        // A later update from another unit leaves the edited unit's captions as they were.
        UpdateQueueInformation(qint16(qsize + 3), false);
        QCOMPARE(settings.captions.at(0), caption);
    }

    void settingsWindowNotLoaded()
    {
        FakeSettingsWindow closed({"Busy", "Busy", "Busy"});
        // With the link cleared, the update must skip the window; the fake's destructor then finds
        // the link already gone.
        setSettingsWindowLink(nullptr); // unloaded: its link is gone
        g_SubmitAllLabelsBusy = true;
        UpdateQueueInformation(4, true);
        // The captions stay unchanged and no error is logged, while the queue panel is still
        // updated.
        QCOMPARE(closed.captions, (QStringList{"Busy", "Busy", "Busy"}));
        QCOMPARE(m_qsizePanel->text(), QStringLiteral("Que: 4 "));
        QVERIFY(!QFile::exists(errorLogPath()));
    }
};

QTEST_MAIN(TestErrorLogStatus)
#include "tst_errorlog_status.moc"
