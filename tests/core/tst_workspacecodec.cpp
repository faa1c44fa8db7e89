// The workspace codec on its own: file bytes to a workspace value and back, with no window and no
// registry (the test runs without a GUI application).

#include "core/ErrorTrap.h"
#include "core/WorkspaceCodec.h"
#include "tests/core/WorkspaceRecords.h"
#include "tests/support/TestSeams.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Checks the workspace codec on byte-level files built here: helpers assemble records in the
// writer's order and frame them, and each test decodes with decodeWorkspace under a StepTrap,
// re-encodes with encodeWorkspace and compares hex, or drives PutRecord and GetRecord on a buffer.
// Text Windows-1252 cannot hold travels as UTF-8 behind the EF BB BF mark, and the tests pin where
// that mark goes, how records over 64 KiB are cut and what a marked record of bad bytes yields.
// Failures and cuts go to ErrorLog.txt under the temporary home set in initTestCase, so that setup
// must run first and all tests share one log. scanRecords is checked on a long table of files for
// whether they begin with the writer's rectangle and whether their frames run out partway;
// frameAll itself concatenates framed records in order, an empty list giving an empty array.
QByteArray frameAll(const QList<QByteArray>& texts)
{
    QByteArray out;
    for (const QByteArray& text : texts)
        out += frameRecord(text);
    return out;
}

// A rectangle as a record holds it: its four numbers with \x03 between them.
QByteArray rectangle(const QList<QByteArray>& numbers)
{
    // Joining puts \x03 only between parts, so {"1","2","3","4"} gives 1\x032\x033\x034, and an
    // empty list gives an empty array.
    return numbers.join('\x03');
}

// The e-mail records as the writer puts them, with a given port and password record.
QList<QByteArray> emailRecords(const QByteArray& port = "25", const QByteArray& authPW = QByteArray())
{
    // The [EMAILML] value is three \b-separated fields followed by 19 \x03 separators, twenty
    // entries in all with the last nineteen empty; the record order here is what the round trips
    // compare byte for byte.
    QList<QByteArray> records = {"[EMAILML]a@example.org\x08"
                                 "Ann\x08"
                                 "Always"
                                     + QByteArray(19, '\x03'),
                                 "[SMTP.SMTPServer]127.0.0.1",
                                 "[SMTP.SendersName]Silence Vardeck Quorrel v1.3.35",
                                 "[SMTP.SendersEmail]noreply@example.org",
                                 "[SMTP.SMTPPort]" + port,
                                 "[SMTP.ReqAuth]1",
                                 "[SMTP.UseOutlook]0",
                                 "[SMTP.AuthUN]dXNlcg=="};
    // A null authPW leaves the password record out, while an empty but non-null one such as ""
    // writes a bare [SMTP.AuthPW] tag; with the record absent, Subject and AdditionalMsg sit at
    // indices 8 and 9, which earlierFilesRoundTripByteForByte_data relies on.
    if (!authPW.isNull())
        records << "[SMTP.AuthPW]" + authPW;
    records << "[SMTP.Subject]%alarmname triggered on %sitename at %timestamp"
            << "[SMTP.AdditionalMsg]";
    return records;
}

// A rectangle of four numbers of 32 characters, each with a blank on either side, and `extra`
// blanks more at its end.
QByteArray paddedRect(int extra)
{
    // Each number is 32 characters, a minus and 31 sevens; with a blank on either side and \x03
    // before every number but the first, the record is 10 + 34 + 3 × 35 = 149 bytes before the
    // extra blanks.
    const QByteArray number = "-" + QByteArray(31, '7');
    QByteArray rect = "[MainRect]";
    for (int k = 0; k < 4; ++k)
        rect += (k ? "\x03 " : " ") + number + " ";
    return rect + QByteArray(extra, ' ');
}

// One unit as the writer puts it.
QList<QByteArray> unitRecords(const QByteArray& key, const QByteArray& connected, bool shown)
{
    // Positions matter to callers: index 2 is [HOST.LOGFILE] and 11 is [HOST.LOGEMAILSUBJ], which
    // earlierFilesRoundTripByteForByte_data overwrites in place; NOTIFYINFO carries twenty entries
    // like the e-mail list.
    QList<QByteArray> records = {"[NEWHOST]" + key,
                                 "[HOST.NOTIFYINFO]0\x08"
                                 "30\x08"
                                 "24" + QByteArray(19, '\x03'),
                                 "[HOST.LOGFILE]/tmp/data/" + key + " Software Log.html",
                                 "[HOST.LOGINT]180",
                                 "[HOST.LOGDELINT]7",
                                 "[HOST.LOGSIZELIMIT]512",
                                 "[HOST.LOGAUTOPRINT]2",
                                 QByteArray("[HOST.LOGAUTOPRINTDETAILS]\x00\x03", 28),
                                 "[HOST.LOGAUTOEMAIL]0",
                                 QByteArray("[HOST.LOGAUTOEMAILDETAILS]\x08\x1e", 28),
                                 "[HOST.LOGEMAILADDR]log@example.org",
                                 "[HOST.LOGEMAILSUBJ]Log of " + key,
                                 "[HOST.LOGFORMAT]<html><body>\x03<tr><td>%timestamp</td></tr>",
                                 "[HOST.LOGALARMSYM]S\x03O",
                                 "[HOST.LOGAPPENDMARKERS]1",
                                 "[HOST.ACCPW]c2VjcmV0"};
    // A null connected omits [HOST.CONNECTED], which decodes to an empty optional rather than
    // false.
    if (!connected.isNull())
        records << "[HOST.CONNECTED]" + connected;
    records << "[HOST.DETAILEDON]" + QByteArray(shown ? "1" : "0");
    // A hidden window still writes the rectangle tag, with an empty value, so the record is
    // present for the round trip.
    records << "[HOST.DETAILEDRECT]" + (shown ? rectangle({"1500", "3000", "6000", "2400"}) : QByteArray());
    return records;
}

// Flattens the twenty fixed entries through joinList so a test can build the value
// [HOST.NOTIFYINFO] should carry and look for its frame in the encoded bytes.
QString joinArray20(const std::array<QString, 20>& entries)
{
    return joinList(QStringList(entries.begin(), entries.end()));
}

// Defaults handed to decodeWorkspace: port 25 and the subject emailRecords writes;
// failedValuesAreLoggedAndLeftOut relies on the port staying 25 when its record fails.
EmailSettingsData emailDefaults()
{
    EmailSettingsData s;
    s.SMTPPort = 25;
    s.Subject = QStringLiteral("%alarmname triggered on %sitename at %timestamp");
    return s;
}

} // namespace

// QtTest runs the private slots in declaration order; each X_data slot fills a table of rows, and
// X then runs once per row, reading that row's columns with QFETCH.
class TestWorkspaceCodec : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void roundTripsByteForByte_data();
    void roundTripsByteForByte();
    void earlierFilesRoundTripByteForByte_data();
    void earlierFilesRoundTripByteForByte();
    void textsBeyondWindows1252_data();
    void textsBeyondWindows1252();
    void longUtf8RecordCutBetweenCharacters_data();
    void longUtf8RecordCutBetweenCharacters();
    void markedRecordNotUtf8Told_data();
    void markedRecordNotUtf8Told();
    void decodesEveryField();
    void failedValuesAreLoggedAndLeftOut_data();
    void failedValuesAreLoggedAndLeftOut();
    void scanTellsHowAFileBegins_data();
    void scanTellsHowAFileBegins();
    void runsWithoutWindows();

private:
    // Removed with the test object; its path is set as the home folder, so ErrorLog.txt lands here
    // and grows across every test function, which is why checks read its last line or search all
    // of it.
    QTemporaryDir m_home;
};

void TestWorkspaceCodec::initTestCase()
{
    // Runs before every other slot, so the seams and the log folder are in place when the first
    // trap writes an entry.
    installTestSeams();
    // The error log of a failing value lands in a folder of the test's own.
    qputenv("TESSARO_HOME", m_home.path().toLocal8Bit());
}

void TestWorkspaceCodec::roundTripsByteForByte_data()
{
    // Each row is a complete file framed as the writer frames it; the test expects decoding then
    // encoding to give the same bytes.
    QTest::addColumn<QByteArray>("file");
    const QByteArray rect = "[MainRect]" + rectangle({"1200", "900", "12960", "5500"});
    // Only the rectangle and e-mail records: a workspace whose unit list is empty.
    QTest::newRow("no units") << frameAll(QList<QByteArray>{rect} + emailRecords());
    QTest::newRow("one unit, window open")
        << frameAll(QList<QByteArray>{rect} + unitRecords("10.0.0.7:80", "1", true) + emailRecords("2525", "YWJj"));
    QTest::newRow("units without row, hidden, disconnected")
        << frameAll(QList<QByteArray>{rect} + unitRecords("a:80", QByteArray(), false)
                    + unitRecords("b:8080", "0", false) + unitRecords("A:80", "1", true) + emailRecords());
    QTest::newRow("windows-1252 and fractions")
        << frameAll(QList<QByteArray>{"[MainRect]" + rectangle({"-7.5", "0", "1234567", "1.234567E+08"}),
                                      "[NEWHOST]caf\xe9:80", "[HOST.NOTIFYINFO]" + QByteArray(19, '\x03'),
                                      "[HOST.LOGFILE]", "[HOST.LOGINT]0", "[HOST.LOGDELINT]0", "[HOST.LOGSIZELIMIT]0",
                                      "[HOST.LOGAUTOPRINT]0", QByteArray("[HOST.LOGAUTOPRINTDETAILS]\x00\x00", 28),
                                      "[HOST.LOGAUTOEMAIL]0", QByteArray("[HOST.LOGAUTOEMAILDETAILS]\x00\x00", 28),
                                      "[HOST.LOGEMAILADDR]", "[HOST.LOGEMAILSUBJ]\x80 \xe9t\xe9",
                                      "[HOST.LOGFORMAT]\x03", "[HOST.LOGALARMSYM]\x03", "[HOST.LOGAPPENDMARKERS]0",
                                      "[HOST.ACCPW]", "[HOST.DETAILEDON]0", "[HOST.DETAILEDRECT]"}
                    + emailRecords("0", ""));
}

// Files of earlier versions hold 8-bit text only, a character it could not hold written as "?".
// Bytes that would also read as UTF-8, or as UTF-8's mark after the tag, stay 8-bit text.
void TestWorkspaceCodec::earlierFilesRoundTripByteForByte_data()
{
    // Rows start from writer-built records and replace single values with bytes as earlier files
    // hold them.
    QTest::addColumn<QByteArray>("file");
    const QByteArray rect = "[MainRect]" + rectangle({"0", "0", "9000", "4000"});
    QList<QByteArray> unit = unitRecords("127.0.0.1:80", "1", false);
    // High bytes in a path: read as 8-bit, they must be written back unchanged, not re-encoded as
    // UTF-8.
    unit[2] = "[HOST.LOGFILE]/home/op/Z\xE4hlerst\xE4nde caf\xE9 \x80/data/127.0.0.1_80 Software Log.html";
    // Question marks stand for characters lost earlier; the two- and three-byte runs would also be
    // valid UTF-8, the second being the mark itself in mid-text, yet the record does not begin
    // with the mark, so all of it stays 8-bit.
    unit[11] = "[HOST.LOGEMAILSUBJ]???????: ?? \xC3\xA9 \xEF\xBB\xBF \x81\x8D\x8F\x90\x9D";
    QTest::newRow("Western letters, lost characters, bytes that read as UTF-8")
        << frameAll(QList<QByteArray>{rect} + unit + emailRecords());
    // With no password record, index 1 is [SMTP.SMTPServer] and index 9 is [SMTP.AdditionalMsg].
    QList<QByteArray> email = emailRecords();
    // The mark follows the tag instead of preceding it, so it is part of an 8-bit value and does
    // not flag the record as UTF-8.
    email[1] = "[SMTP.SMTPServer]\xEF\xBB\xBFmail.example.org";
    // Mixes a single high byte, CR LF and a valid UTF-8 pair in one 8-bit value.
    email[9] = "[SMTP.AdditionalMsg]Studio ?\xF3"
               "d?\r\nZ\xC3\xBCrich";
    QTest::newRow("mark after the tag") << frameAll(QList<QByteArray>{rect} + email);
}

void TestWorkspaceCodec::earlierFilesRoundTripByteForByte()
{
    QFETCH(QByteArray, file);
    // The procedure, kind and module given to the trap are the names a failure's log entry
    // carries, as failedValuesAreLoggedAndLeftOut checks.
    StepTrap trap(QStringLiteral("ProcessWorkSpaceLoad"), QStringLiteral("Module"), QStringLiteral("modMain"));
    const WorkspaceValue value = decodeWorkspace(file, emailDefaults(), trap);
    QCOMPARE(trap.failures(), 0);
    // Confirms the file was read as a workspace with content, at least a unit or the server,
    // before comparing bytes.
    QVERIFY(!value.units.isEmpty() || !value.email.SMTPServer.isEmpty());
    // Comparing hex with a blank between bytes makes a mismatch readable in QtTest's output.
    QCOMPARE(encodeWorkspace(value, trap).toHex(' '), file.toHex(' '));
}

// Every text the workspace keeps comes back as given. A record whose text 8-bit cannot hold is
// UTF-8 behind the mark, its length counting the bytes; every other record stays 8-bit.
void TestWorkspaceCodec::textsBeyondWindows1252_data()
{
    // Each text holds characters Windows-1252 has no byte for, forcing the UTF-8 path: Cyrillic
    // and Japanese, Ł and ź among the Polish letters, and a combining accent plus a character
    // outside the BMP.
    QTest::addColumn<QString>("text");
    QTest::newRow("Cyrillic and Japanese") << QStringLiteral("Тревога: 警報");
    QTest::newRow("Polish") << QStringLiteral("Studio Łódź");
    QTest::newRow("emoji and NFD") << QStringLiteral("Caf\u0065\u0301 \U0001F514");
}

// Builds a value in memory, encodes it, checks which frames carry the mark, decodes with empty
// defaults and encodes the result again.
void TestWorkspaceCodec::textsBeyondWindows1252()
{
    QFETCH(QString, text);
    WorkspaceValue ws;
    // A rectangle of plain digits, so its record stays unmarked and must open the file, as the
    // checks below require.
    ws.mainRect = QStringLiteral("0\x03"
                                 "0\x03"
                                 "9000\x03"
                                 "4000");
    WorkspaceUnit unit;
    unit.key = QStringLiteral("127.0.0.1:80");
    // Entry 0 uses the writer's \b-separated form and entry 3 carries the text; the other eighteen
    // stay empty.
    unit.NotifyInfo[0] = QStringLiteral("0\b30\b24");
    unit.NotifyInfo[3] = text + QStringLiteral("\b0\b1");
    unit.Logging.LogFile = QStringLiteral("/home/") + text + QStringLiteral("/data/127.0.0.1_80 Software Log.html");
    unit.Logging.LogInt = 15;
    unit.Logging.LogEmailAddr = text + QStringLiteral("@example.org");
    unit.Logging.LogEmailSubj = QStringLiteral("Log: ") + text;
    unit.Logging.LogFormat = {QStringLiteral("<h1>") + text + QStringLiteral("</h1>"), QStringLiteral("%timestamp")};
    unit.Logging.LogAlarmSym = {text, QStringLiteral("#")};
    unit.detailedRect = QString();
    ws.units.append(unit);
    // Starting from the defaults gives port 25, checked below as an unmarked record.
    ws.email = emailDefaults();
    ws.email.Emails[0] = QStringLiteral("ops@example.org\b") + text + QStringLiteral("\bAlways");
    ws.email.SMTPServer = text;
    ws.email.SendersName = text;
    ws.email.SendersEmail = QStringLiteral("alarms@") + text;
    ws.email.Subject = text + QStringLiteral(" %alarmname");
    ws.email.AdditionalMsg = text + QStringLiteral("\r\n") + text;

    StepTrap trap(QStringLiteral("ProcessWorkSpaceSave"), QStringLiteral("Module"), QStringLiteral("modMain"));
    const QByteArray file = encodeWorkspace(ws, trap);
    QCOMPARE(trap.failures(), 0);
    // Each record as framed: the text records in UTF-8 behind the mark, the others as always.
    const QByteArray mark = "\xEF\xBB\xBF";
    // The mark comes before the tag and the whole value follows as UTF-8 inside one frame, so the
    // frame's length counts UTF-8 bytes, not characters.
    QVERIFY(file.contains(frameRecord(mark + "[HOST.LOGFILE]" + unit.Logging.LogFile.toUtf8())));
    QVERIFY(file.contains(frameRecord(mark + "[SMTP.SMTPServer]" + text.toUtf8())));
    QVERIFY(file.contains(frameRecord(mark + "[SMTP.AdditionalMsg]" + ws.email.AdditionalMsg.toUtf8())));
    // NOTIFYINFO is marked as a whole record once one of its twenty entries needs UTF-8.
    QVERIFY(file.contains(frameRecord(mark + "[HOST.NOTIFYINFO]" + joinArray20(unit.NotifyInfo).toUtf8())));
    // Records whose values fit 8-bit carry no mark, even in a file that has marked ones.
    QVERIFY(file.startsWith(frameRecord("[MainRect]" + rectangle({"0", "0", "9000", "4000"}))));
    QVERIFY(file.contains(frameRecord("[HOST.LOGINT]15")));
    QVERIFY(file.contains(frameRecord("[SMTP.SMTPPort]25")));
    // Twelve marks: six unit records holding the text (NOTIFYINFO, LOGFILE, LOGEMAILADDR,
    // LOGEMAILSUBJ, LOGFORMAT, LOGALARMSYM) and six e-mail ones (EMAILML, SMTPServer, SendersName,
    // SendersEmail, Subject, AdditionalMsg).
    QCOMPARE(file.count(mark), 12);
    // A file with marked records still counts as well begun and whole for scanRecords.
    QCOMPARE(scanRecords(file).wellBegun, true);
    QCOMPARE(scanRecords(file).truncated, false);

    // Empty defaults, so every e-mail value compared below has to come from the file itself.
    const WorkspaceValue back = decodeWorkspace(file, EmailSettingsData{}, trap);
    QCOMPARE(trap.failures(), 0);
    QCOMPARE(back.units.size(), 1);
    const WorkspaceUnit& u = back.units.first();
    QCOMPARE(u.NotifyInfo, unit.NotifyInfo);
    QCOMPARE(u.Logging.LogFile, unit.Logging.LogFile);
    QCOMPARE(u.Logging.LogEmailAddr, unit.Logging.LogEmailAddr);
    QCOMPARE(u.Logging.LogEmailSubj, unit.Logging.LogEmailSubj);
    QCOMPARE(u.Logging.LogFormat, unit.Logging.LogFormat);
    QCOMPARE(u.Logging.LogAlarmSym, unit.Logging.LogAlarmSym);
    QCOMPARE(back.email.Emails, ws.email.Emails);
    QCOMPARE(back.email.SMTPServer, ws.email.SMTPServer);
    QCOMPARE(back.email.SendersName, ws.email.SendersName);
    QCOMPARE(back.email.SendersEmail, ws.email.SendersEmail);
    QCOMPARE(back.email.Subject, ws.email.Subject);
    QCOMPARE(back.email.AdditionalMsg, ws.email.AdditionalMsg);
    // And it saves back byte for byte.
    QCOMPARE(encodeWorkspace(back, trap).toHex(' '), file.toHex(' '));
}

// A record of more than 64 KiB in UTF-8 is cut at the start of the character the cut falls in.
void TestWorkspaceCodec::longUtf8RecordCutBetweenCharacters_data()
{
    // Columns: the text before the filler, the repeated character, and the record's expected byte
    // count after the cut, not counting its two length bytes.
    QTest::addColumn<QString>("lead");
    QTest::addColumn<QString>("filler");
    QTest::addColumn<int>("kept"); // bytes of the record's text after the cut
    // The mark, the tag (16 bytes), the lead, then the characters up to what 65536 bytes hold whole.
    QTest::newRow("three-byte characters, cut between two") << QString() << QStringLiteral("警") << 3 + 16 + 3 * 21839;
    QTest::newRow("three-byte characters, cut inside one")
        << QStringLiteral("x") << QStringLiteral("警") << 3 + 16 + 1 + 3 * 21838;
    // д is two bytes: 65,517 bytes hold 32,758 of them with one byte over, so kept is 19 + 65,516
    // = 65,535.
    QTest::newRow("two-byte characters") << QString() << QStringLiteral("д") << 3 + 16 + 2 * 32758;
    // A four-byte character: 65,517 bytes hold 16,379 with one byte to spare, so kept is again
    // 65,535.
    QTest::newRow("four-byte characters") << QString() << QStringLiteral("\U0001F514") << 3 + 16 + 4 * 16379;
}

// Drives PutRecord and GetRecord directly on in-memory buffers, then reads the shared error log
// for the cut's report.
void TestWorkspaceCodec::longUtf8RecordCutBetweenCharacters()
{
    QFETCH(QString, lead);
    QFETCH(QString, filler);
    QFETCH(int, kept);
    QString text = QStringLiteral("[HOST.LOGFORMAT]") + lead;
    // 70000 divided by the filler's UTF-8 size passes the 64 KiB limit whatever the width: 23,333
    // three-byte characters make 69,999 bytes, 35,000 two-byte ones 70,000.
    text += filler.repeated(70000 / filler.toUtf8().size());
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    PutRecord(text, out);
    const QByteArray bytes = out.data();
    // The frame is two length bytes, then the kept bytes with the mark included.
    QCOMPARE(bytes.size() - 2, kept);
    // The length bytes are little-endian and hold the kept count minus one: 65,536 kept is stored
    // as 255, 255, and 65,534 as 253, 255.
    QCOMPARE(quint8(bytes.at(0)) + 256 * quint8(bytes.at(1)) + 1, kept);
    out.close();
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    // Reads the frame back; the mark is consumed and is not part of the returned text.
    const QString back = GetRecord(in);
    // The cut only drops the tail, so what comes back is a prefix of the full text.
    QVERIFY(text.startsWith(back));
    // kept − 3 because the mark's three bytes are stripped on reading.
    QCOMPARE(back.toUtf8().size(), kept - 3);
    // The error log gives the bytes kept.
    QFile log(m_home.path() + QStringLiteral("/ErrorLog.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    // The reported full size is the mark plus the text's UTF-8 bytes; in the first row that is 3 +
    // 16 + 69,999 = 70,018, cut to 65,536.
    const QByteArray told = "Workspace record [HOST.LOGFORMAT] of " + QByteArray::number(3 + text.toUtf8().size())
                            + " bytes cut to " + QByteArray::number(kept) + " bytes";
    // Only the log's last line belongs to this cut, and QVERIFY2 prints it if the check fails.
    QVERIFY2(lines.last().trimmed().endsWith(told), lines.last().constData());
}

void TestWorkspaceCodec::markedRecordNotUtf8Told_data()
{
    // Each row is a byte run that is not valid UTF-8, placed inside a record that begins with the
    // mark.
    QTest::addColumn<QByteArray>("bad"); // bytes that are no UTF-8, inside a marked record
    QTest::newRow("a character cut short") << QByteArray("\xC3(");
    QTest::newRow("a lone continuation byte") << QByteArray("\xA9");
    QTest::newRow("an overlong slash") << QByteArray("\xC0\xAF");
    QTest::newRow("a surrogate") << QByteArray("\xED\xA0\x80");
    // An 8-bit high byte followed by ASCII letters is no valid UTF-8 sequence either.
    QTest::newRow("8-bit text behind the mark") << QByteArray("Z\xE4hler");
}

// A record marked as UTF-8 whose bytes are not: the record is taken with U+FFFD in place of what
// cannot be read (the records after it keep their unit), it is logged, and it is counted, so the
// loader keeps the file as it was.
void TestWorkspaceCodec::markedRecordNotUtf8Told()
{
    QFETCH(QByteArray, bad);
    const QByteArray marked = "\xEF\xBB\xBF[HOST.LOGFILE]/tmp/" + bad + ".html";
    // The bad record sits between a key and a later [HOST.LOGINT], showing whether reading stays
    // in step after it; the last record is valid marked UTF-8 of one three-byte character.
    const QByteArray file = frameAll({"[MainRect]", "[NEWHOST]a:80", marked, "[HOST.LOGINT]5",
                                      "\xEF\xBB\xBF[HOST.LOGEMAILSUBJ]\xE8\xAD\xA6"});
    StepTrap trap(QStringLiteral("ProcessWorkSpaceLoad"), QStringLiteral("Module"), QStringLiteral("modMain"));
    // The fourth argument is the file path the log message names.
    const WorkspaceValue ws = decodeWorkspace(file, emailDefaults(), trap, QStringLiteral("/tmp/site.wsw"));
    // Only the bad record is counted; the later valid marked record adds nothing.
    QCOMPARE(ws.damagedRecords, 1);
    QCOMPARE(ws.units.size(), 1);
    QVERIFY(ws.units[0].Logging.LogFile.startsWith(QStringLiteral("/tmp/")));
    QVERIFY(ws.units[0].Logging.LogFile.contains(QChar(0xFFFD)));
    // The record after the damaged one is still applied to the same unit.
    QCOMPARE(ws.units[0].Logging.LogInt, qint16(5));
    QCOMPARE(ws.units[0].Logging.LogEmailSubj, QStringLiteral("警"));
    QFile log(m_home.path() + QStringLiteral("/ErrorLog.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Workspace /tmp/site.wsw: record [HOST.LOGFILE] is marked as UTF-8 but its bytes "
                                   "are not UTF-8; what cannot be read was taken as U+FFFD"));

    // GetRecord says so of that record alone.
    QByteArray data = frameRecord(marked) + frameRecord("\xEF\xBB\xBF[HOST.LOGINT]5");
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    bool damaged = false;
    GetRecord(in, &damaged);
    QVERIFY(damaged);
    // The second, valid record sets the flag back to false and comes back with its mark removed.
    QCOMPARE(GetRecord(in, &damaged), QStringLiteral("[HOST.LOGINT]5"));
    QVERIFY(!damaged);
}

// Decodes and encodes the row's file under one trap; no step may fail and the bytes must match.
void TestWorkspaceCodec::roundTripsByteForByte()
{
    QFETCH(QByteArray, file);
    StepTrap trap(QStringLiteral("ProcessWorkSpaceLoad"), QStringLiteral("Module"), QStringLiteral("modMain"));
    const WorkspaceValue value = decodeWorkspace(file, emailDefaults(), trap);
    QCOMPARE(trap.failures(), 0);
    const QByteArray written = encodeWorkspace(value, trap);
    QCOMPARE(written.toHex(' '), file.toHex(' '));
}

void TestWorkspaceCodec::decodesEveryField()
{
    // Two units, the first connected and shown, the second with no [HOST.CONNECTED], plus e-mail
    // records with port 2525 and a password record.
    const QByteArray file = frameAll(QList<QByteArray>{"[MainRect]" + rectangle({"1", "2", "3", "4"})}
                                     + unitRecords("10.0.0.7:80", "1", true) + unitRecords("b:81", QByteArray(), false)
                                     + emailRecords("2525", "YWJj"));
    StepTrap trap(QStringLiteral("ProcessWorkSpaceLoad"), QStringLiteral("Module"), QStringLiteral("modMain"));
    const WorkspaceValue ws = decodeWorkspace(file, emailDefaults(), trap);
    // The rectangle is kept as its raw \x03-joined text, not parsed into numbers.
    QCOMPARE(ws.mainRect, QStringLiteral("1\x03"
                                         "2\x03"
                                         "3\x03"
                                         "4"));
    QCOMPARE(ws.units.size(), 2);
    const WorkspaceUnit& a = ws.units[0];
    QCOMPARE(a.key, QStringLiteral("10.0.0.7:80"));
    QCOMPARE(a.NotifyInfo[0], QStringLiteral("0\x08"
                                             "30\x08"
                                             "24"));
    // Nineteen separators after the first entry make twenty entries, the last one empty.
    QCOMPARE(a.NotifyInfo[19], QString());
    QCOMPARE(a.Logging.LogInt, qint16(180));
    QCOMPARE(a.Logging.LogDelInt, qint16(7));
    QCOMPARE(a.Logging.LogSizeLimit, qint16(512));
    QCOMPARE(a.Logging.LogAutoPrint, quint8(2));
    // The two detail bytes come back as numbers, not as characters.
    QCOMPARE(a.Logging.LogAutoPrintDetails, (std::array<quint8, 2>{0, 3}));
    QCOMPARE(a.Logging.LogAutoEmailDetails, (std::array<quint8, 2>{8, 30}));
    // [HOST.LOGFORMAT] splits at \x03 into its two templates.
    QCOMPARE(a.Logging.LogFormat[0], QStringLiteral("<html><body>"));
    QCOMPARE(a.Logging.LogFormat[1], QStringLiteral("<tr><td>%timestamp</td></tr>"));
    QCOMPARE(a.Logging.LogAlarmSym[1], QStringLiteral("O"));
    QVERIFY(a.Logging.LogAppendMarkers);
    // Passwords stay in their stored form; opening them is the loader's business.
    QCOMPARE(a.storedPassword, std::optional<QString>(QStringLiteral("c2VjcmV0")));
    QCOMPARE(a.connected, std::optional<bool>(true));
    QVERIFY(a.detailedOn);
    QCOMPARE(a.detailedRect, QStringLiteral("1500\x03"
                                            "3000\x03"
                                            "6000\x03"
                                            "2400"));
    // No [HOST.CONNECTED] record gives an empty optional, distinct from false.
    QCOMPARE(ws.units[1].connected, std::optional<bool>());
    QVERIFY(!ws.units[1].detailedOn);
    QCOMPARE(ws.email.Emails[0], QStringLiteral("a@example.org\x08"
                                                "Ann\x08"
                                                "Always"));
    QCOMPARE(ws.email.SMTPPort, qint16(2525));
    QVERIFY(ws.email.ReqAuth);
    // The user name is decoded from its Base64 stored form here.
    QCOMPARE(ws.email.AuthUN, QStringLiteral("user"));
    // AuthPW itself stays empty while the record's value goes to storedAuthPW.
    QCOMPARE(ws.email.AuthPW, QString());
    QCOMPARE(ws.storedAuthPW, std::optional<QString>(QStringLiteral("YWJj")));
}

void TestWorkspaceCodec::failedValuesAreLoggedAndLeftOut_data()
{
    // Each row pairs a record whose value cannot fit its field with the line number the log should
    // report for that failing step.
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("line");
    // 40000 exceeds the 32,767 that LogInt's qint16 can hold.
    QTest::newRow("log interval too large") << QByteArray("[HOST.LOGINT]40000") << 260;
    // 300 is past 255, the most a quint8 schedule value can hold.
    QTest::newRow("print schedule too large") << QByteArray("[HOST.LOGAUTOPRINT]300") << 290;
    // Three characters where the field holds a pair of bytes.
    QTest::newRow("detail pair too long") << QByteArray("[HOST.LOGAUTOEMAILDETAILS]abc") << 320;
    // 70000 exceeds the qint16 port.
    QTest::newRow("port too large") << QByteArray("[SMTP.SMTPPort]70000") << 130;
}

void TestWorkspaceCodec::failedValuesAreLoggedAndLeftOut()
{
    QFETCH(QByteArray, record);
    QFETCH(int, line);
    StepTrap trap(QStringLiteral("ProcessWorkSpaceLoad"), QStringLiteral("Module"), QStringLiteral("modMain"));
    // The first [HOST.LOGINT] comes before any [NEWHOST], so there is no unit to take it; 9 then
    // sets the unit's value, and the row's record is the one failure.
    const WorkspaceValue ws = decodeWorkspace(frameAll({"[HOST.LOGINT]5", "[NEWHOST]u:80", "[HOST.LOGINT]9", record}),
                                              emailDefaults(), trap);
    // Exactly one failure: the record before the first unit is dropped without being counted.
    QCOMPARE(trap.failures(), 1);
    QFile log(m_home.path() + QStringLiteral("/ErrorLog.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The entry names the trap's procedure, kind and module followed by the line; the log
    // accumulates across tests, so the check searches its whole content.
    const QByteArray expected = "in procedure ProcessWorkSpaceLoad of Module modMain on line "
                                + QByteArray::number(line);
    QVERIFY(log.readAll().contains(expected));
    // The field keeps what it had; the record before the first unit was not taken.
    QCOMPARE(ws.units.size(), 1);
    QCOMPARE(ws.units[0].Logging.LogInt, qint16(9));
    // The failing port leaves the default from emailDefaults in place.
    QCOMPARE(ws.email.SMTPPort, qint16(25));
    if (line == 320)
        QCOMPARE(ws.units[0].Logging.LogAutoEmailDetails, (std::array<quint8, 2>{'a', 'c'}));
}

void TestWorkspaceCodec::scanTellsHowAFileBegins_data()
{
    // Each row gives a file and the two expected verdicts: whether its first record is the
    // writer's rectangle, and whether its frames stop partway.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("wellBegun");
    QTest::addColumn<bool>("truncated");
    const QByteArray rect = "[MainRect]" + rectangle({"1200", "900", "12960", "5500"});
    QTest::newRow("as the writer makes it") << frameAll(QList<QByteArray>{rect} + emailRecords()) << true << false;
    // Every file the writer makes begins with the rectangle: a file that begins with any other
    // record is not one, however well formed.
    QTest::newRow("a unit first") << frameAll(unitRecords("a:80", "1", false)) << false << false;
    // A whole single record that is not the rectangle: neither well begun nor truncated.
    QTest::newRow("one record, nothing else") << frameRecord("[SMTP.AdditionalMsg]") << false << false;
    QTest::newRow("begins properly, cut short later")
        << frameAll({rect, "[NEWHOST]a:80"}) + frameRecord("[HOST.LOGINT]15").left(6) << true << true;
    QTest::newRow("begins properly, then text")
        << frameRecord(rect) + QByteArray("notes about [NEWHOST] records\r\n") << true << true;
    QTest::newRow("notes that mention a tag")
        << QByteArray("Notes\r\n[NEWHOST]studio-a:80\r\n[HOST.CONNECTED]1\r\nCall the engineer.\r\n") << false << true;
    QTest::newRow("a tag right at the start of a text")
        << QByteArray("[NEWHOST] is the record that begins a unit.\r\n") << false << true;
    // Seven bytes end the first frame inside its key.
    QTest::newRow("first record cut short") << frameRecord("[NEWHOST]a:80").left(7) << false << true;
    QTest::newRow("first record of an unknown tag") << frameAll({"[Other]1", "[NEWHOST]a:80"}) << false << false;
    // Tag matching is exact: the tag must open the record, keep its letter case and close its
    // bracket inside the same frame.
    QTest::newRow("known tag not at the start") << frameAll({"x[NEWHOST]a:80", "[HOST.LOGINT]1"}) << false << false;
    QTest::newRow("tag in other letter case") << frameAll({"[newhost]a:80"}) << false << false;
    QTest::newRow("tag without its bracket") << frameAll({"[NEWHOST"}) << false << false;
    QTest::newRow("bracket closed after the record") << frameRecord("[NEWHOST") + frameRecord("]a") << false << false;
    // An empty file is neither well begun nor truncated.
    QTest::newRow("empty") << QByteArray() << false << false;

    // Each record the writer makes, put first in front of a whole workspace: only the rectangle
    // begins one.
    const QList<QByteArray> written = QList<QByteArray>{rect} + unitRecords("studio-a.example.org:8080", "1", true)
                                      + unitRecords("b:81", QByteArray(), false) + emailRecords("2525", "YWJj");
    // Every record the helpers write is put in front of the full list; only index 0, the
    // rectangle, makes the file well begun, and no row is truncated since all frames are whole.
    for (int i = 0; i < written.size(); ++i) {
        // The tag, up to and including the first ']', names the row.
        const QByteArray tagName = written[i].left(written[i].indexOf(']') + 1);
        QTest::addRow("written record %d, %s, first", i, tagName.constData())
            << frameAll(QList<QByteArray>{written[i]} + written) << (i == 0) << false;
    }
    // Rectangles as the writers put them, or with parts left empty.
    const QList<std::pair<const char*, QByteArray>> rectangles = {
        {"rectangle of fractions", "[MainRect]-7.5\x03"
                                   "0\x03"
                                   "1234567\x03"
                                   "1.234567E+08"},
        {"rectangle with blanks and a decimal comma", "[MainRect] 1200\x03 900\x03 12960,5\x03 5500"},
        {"rectangle of a window not placed yet", "[MainRect]inf\x03nan\x03-inf\x03"},
        {"empty rectangle", "[MainRect]"},
        {"rectangle of the longest numbers", "[MainRect]-12345678901234567890\x03-1.234567e+38\x03"
                                             "12345678901234567890\x03-inf"},
        {"rectangle of the longest numbers, a blank on either side", paddedRect(0)}};
    for (const auto& [name, record] : rectangles)
        QTest::newRow(name) << frameAll({record, "[NEWHOST]a:80"}) << true << false;
    // Other records of the writer's own form, first in a file.
    const QList<std::pair<const char*, QByteArray>> otherFirstRecords = {
        {"key in Windows-1252", "[NEWHOST]caf\xe9:80"},
        {"key of the longest host name", "[NEWHOST]" + QByteArray(253, 'h') + ":-2147483648"},
        {"key being deleted", "[NEWHOST]REMOVEME"},
        {"protected password", "[HOST.ACCPW]$tsp1$q83vEjRWeJCrze8SNFZ4kKvN7xI0Vm+Q"},
        {"password protected elsewhere, in lines", "[SMTP.AuthPW]AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA\r\nq83vEjRW"},
        {"alarm e-mail text of several lines", "[SMTP.AdditionalMsg]Level: %level\r\nCall the studio.\r\n"},
        {"log templates", "[HOST.LOGFORMAT]<html>\r\n<body>\x03<tr><td>%timestamp</td></tr>\r\n"}};
    for (const auto& [name, record] : otherFirstRecords)
        QTest::newRow(name) << frameAll({record, "[NEWHOST]a:80"}) << false << false;

    // A known tag at the start of a whole first record, with a value no writer gives that tag.
    const QList<std::pair<const char*, QByteArray>> notWritten = {
        {"rectangle of words", "[MainRect]left\x03top\x03width\x03height"},
        {"rectangle of five parts", "[MainRect]1\x03"
                                    "2\x03"
                                    "3\x03"
                                    "4\x03"
                                    "5"},
        {"rectangle number of 33 digits", "[MainRect]" + QByteArray(33, '1')},
        {"rectangle padded past its longest form", paddedRect(1)},
        {"key with a line break", "[NEWHOST]a:80\r\nmore notes"},
        {"key longer than any host name allows", "[NEWHOST]" + QByteArray(254, 'h') + ":-2147483648"},
        {"number with words", "[HOST.LOGINT]15 minutes"},
        {"number and a line break", "[HOST.LOGINT]15\r\n"},
        {"flag with words", "[HOST.CONNECTED]1 means connected"},
        {"detail pair of three characters", "[HOST.LOGAUTOPRINTDETAILS]abc"},
        {"one-line setting over two lines", "[SMTP.SMTPServer]mail.example.org\nsecond line"},
        {"Base64 with a blank", "[SMTP.AuthUN]dXNl cg=="},
        {"password with a blank", "[HOST.ACCPW]c2Vj cmV0"},
        {"e-mail list of 21 entries", "[EMAILML]" + QByteArray(20, '\x03')},
        {"e-mail list entry over two lines", "[EMAILML]a@example.org\r\nAnn"},
        {"two alarm marks and a third", "[HOST.LOGALARMSYM]*\x03#\x03+"}};
    for (const auto& [name, record] : notWritten)
        QTest::newRow(name) << frameAll({record, "[NEWHOST]a:80"}) << false << false;

    // Notes whose first line puts a tag after a Markdown mark: the mark and its blank read as a
    // length of about 8 KB, and a file of that size holds the "record" whole.
    const QList<QByteArray> firstLines = {"# [NEWHOST] studio-a:80",
                                          "- [NEWHOST]studio-b:80",
                                          "* [MainRect] is where the main window stands",
                                          "> [HOST.CONNECTED]1 means the unit was connected",
                                          "+ [EMAILML] the master list",
                                          "- [SMTP.SMTPPort]25",
                                          "> [HOST.ACCPW] holds the password"};
    for (const QByteArray& line : firstLines) {
        // Around end: 300 bytes, one byte short and one byte over are truncated, exactly end bytes
        // is one whole record, three copies are three whole records, and none is well begun.
        const qsizetype end = firstRecordEnd(line);
        QTest::addRow("notes \"%s\", 300 bytes", line.constData()) << notesFile(line, 300) << false << true;
        QTest::addRow("notes \"%s\", one byte short", line.constData()) << notesFile(line, end - 1) << false << true;
        QTest::addRow("notes \"%s\", %d bytes: one whole record", line.constData(), int(end))
            << notesFile(line, end) << false << false;
        QTest::addRow("notes \"%s\", one byte more", line.constData()) << notesFile(line, end + 1) << false << true;
        QTest::addRow("notes \"%s\", three sections of one record each", line.constData())
            << notesFile(line, end).repeated(3) << false << false;
    }
    // A tag that takes any text says nothing by itself: what follows it must be the writer's too.
    for (const QByteArray& line : {QByteArray("# [SMTP.AdditionalMsg] what the alarm mail says"),
                                   QByteArray("- [HOST.LOGFORMAT] the log's template")}) {
        // Even a whole first record is not well begun here; 40 KB runs past the first frame and is
        // truncated.
        const qsizetype end = firstRecordEnd(line);
        QTest::addRow("notes \"%s\", %d bytes: one whole record", line.constData(), int(end))
            << notesFile(line, end) << false << false;
        QTest::addRow("notes \"%s\", 40 KB", line.constData()) << notesFile(line, 40 * 1024) << false << true;
    }
    // Frames are whole, but the record after the alarm text has no known tag, so the start is not
    // accepted.
    QTest::newRow("alarm text, then a record of no known tag")
        << frameAll({"[SMTP.AdditionalMsg]Call the studio.", "[Other]1"}) << false << false;
    QTest::newRow("alarm text alone") << frameRecord("[SMTP.AdditionalMsg]Call the studio.") << false << false;
    QTest::newRow("alarm text, then a record cut short")
        << frameRecord("[SMTP.AdditionalMsg]Call the studio.") + frameRecord("[NEWHOST]a:80").left(7) << false << true;

    // One long line after the tag, so that only the record's length tells.
    QTest::newRow("a key of 8 KB on one line")
        << QByteArray("- [NEWHOST]") + QByteArray(0x202D + 3 - 11, 'k') << false << false;
    // '# [MainRect]' is 12 bytes and 8,218 digits make 8,230, one whole record whose single number
    // is far past 33 digits.
    QTest::newRow("a rectangle of 8 KB of digits")
        << QByteArray("# [MainRect]") + QByteArray(0x2023 + 3 - 12, '5') << false << false;

    // A tag whose value is a line of free text, or a password as Base64 lines, after a heading mark
    // or two tabs: one byte short of the first record, that record exactly, and one byte over.
    const QList<QByteArray> starts = {"# ", "\t\t"};
    const QList<QByteArray> lineTags = {"[SMTP.SMTPServer]",  "[SMTP.SendersName]", "[SMTP.SendersEmail]",
                                        "[SMTP.Subject]",     "[HOST.LOGFILE]",     "[HOST.LOGEMAILADDR]",
                                        "[HOST.LOGEMAILSUBJ]"};
    for (const QByteArray& start : starts) {
        const qsizetype end = firstRecordEnd(start);
        const char* mark = start == "# " ? "after \"# \"" : "after two tabs";
        // For each free-text tag the whole-record size is neither well begun nor truncated, while
        // a byte either way is truncated.
        for (const QByteArray& tagName : lineTags) {
            QTest::addRow("%s and one paragraph %s, one byte short", tagName.constData(), mark)
                << paragraphFile(start + tagName, end - 1) << false << true;
            QTest::addRow("%s and one paragraph %s, %d bytes: one whole record", tagName.constData(), mark, int(end))
                << paragraphFile(start + tagName, end) << false << false;
            QTest::addRow("%s and one paragraph %s, one byte over", tagName.constData(), mark)
                << paragraphFile(start + tagName, end + 1) << false << true;
        }
        // The same three sizes with Base64 lines under the two password tags.
        for (const QByteArray& tagName : {QByteArray("[HOST.ACCPW]"), QByteArray("[SMTP.AuthPW]")}) {
            QTest::addRow("Base64 lines under %s %s, one byte short", tagName.constData(), mark)
                << base64LinesFile(start + tagName, end - 1) << false << true;
            QTest::addRow("Base64 lines under %s %s, %d bytes: one whole record", tagName.constData(), mark, int(end))
                << base64LinesFile(start + tagName, end) << false << false;
            QTest::addRow("Base64 lines under %s %s, one byte over", tagName.constData(), mark)
                << base64LinesFile(start + tagName, end + 1) << false << true;
        }
        // '[SMTP.AuthUN]' is 13 bytes, so start, tag and end − size − 13 'Q's make exactly end
        // bytes, one Base64 line filling the record.
        QTest::addRow("one line of Base64 after [SMTP.AuthUN] %s, %d bytes: one whole record", mark, int(end))
            << start + "[SMTP.AuthUN]" + QByteArray(end - start.size() - 13, 'Q') << false << false;
    }
    // Alone in a file, only the rectangle is a workspace.
    QTest::newRow("a rectangle alone") << frameRecord(rect) << true << false;
    QTest::newRow("a unit key alone") << frameRecord("[NEWHOST]a:80") << false << false;
    QTest::newRow("a number alone") << frameRecord("[HOST.LOGINT]15") << false << false;
    QTest::newRow("a flag alone") << frameRecord("[HOST.CONNECTED]1") << false << false;
    QTest::newRow("an empty one-line setting alone") << frameRecord("[SMTP.SMTPServer]") << false << false;
    QTest::newRow("an empty password alone") << frameRecord("[HOST.ACCPW]") << false << false;
    QTest::newRow("a one-line setting alone") << frameRecord("[SMTP.SMTPServer]mail.example.org") << false << false;
    QTest::newRow("a password alone") << frameRecord("[HOST.ACCPW]c2VjcmV0") << false << false;
    QTest::newRow("a one-line setting, then a unit")
        << frameAll({"[SMTP.SMTPServer]mail.example.org", "[NEWHOST]a:80"}) << false << false;

    // Pages whose lines fall where the records read from their first characters begin, so that
    // each such record begins with a tag: Markdown notes with a tag line at byte 8,230, cut
    // there or framed to end where a record ends (43,456 bytes); a settings page whose first line
    // is blank, the second tag at byte 2,576, cut there or framed (5,152 bytes).
    QTest::newRow("alarm mail notes in Markdown, 20,000 bytes") << alarmMailNotes(false) << false << true;
    QTest::newRow("alarm mail notes in Markdown, framed, 43,456 bytes") << alarmMailNotes(true) << false << false;
    // A blank first line's CR LF reads as 0x0A0D = 2,573, a record of 2,574 bytes ending at 2,576;
    // 2,893 and 6,000 bytes stop inside a record, and 5,152 is twice 2,576.
    QTest::newRow("settings page, first line blank, 2,893 bytes") << iniStylePage(2893) << false << true;
    QTest::newRow("settings page, first line blank, 6,000 bytes") << iniStylePage(6000) << false << true;
    QTest::newRow("settings page, first line blank, framed, 5,152 bytes") << iniStylePage(5152) << false << false;
    // The rectangle's tag after two tabs, blanks padding its number to the record's length.
    const QByteArray tabs = "\t\t[MainRect]";
    QTest::newRow("two tabs, the rectangle's tag and a padded number, one whole record")
        << tabs + QByteArray(firstRecordEnd(tabs) - tabs.size() - 1, ' ') + "1" << false << false;
    QTest::newRow("a one-line setting, then a record cut short")
        << frameRecord("[SMTP.SMTPServer]mail.example.org") + frameRecord("[NEWHOST]a:80").left(7) << false << true;
}

void TestWorkspaceCodec::scanTellsHowAFileBegins()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, wellBegun);
    QFETCH(bool, truncated);
    // Both verdicts come from one scan of the raw bytes.
    const RecordScan scan = scanRecords(file);
    QCOMPARE(scan.wellBegun, wellBegun);
    QCOMPARE(scan.truncated, truncated);
}

void TestWorkspaceCodec::runsWithoutWindows()
{
    // QTEST_GUILESS_MAIN creates a QCoreApplication, so the instance must not be a
    // QGuiApplication; this keeps the codec's tests running with no GUI at all.
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
}

// Creates a QCoreApplication, not a GUI one, and runs every private slot of TestWorkspaceCodec in
// order.
QTEST_GUILESS_MAIN(TestWorkspaceCodec)
#include "tst_workspacecodec.moc"
