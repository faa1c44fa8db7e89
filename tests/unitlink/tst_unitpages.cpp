// The five unit pages: line splitting, exact line counts, the firmware exception, the value rules
// and what each page stores in the unit record.
#include "unitlink/UnitPages.h"

#include "core/LocationData.h"
#include "core/VbRuntime.h"
#include "tests/support/TestSeams.h"

#include <QTest>

using namespace UnitPages;

namespace {

// The only separator the splitter honours, as splitLines_data shows; a lone CR or LF stays inside
// its line.
const QString kCrLf = QStringLiteral("\r\n");

// A page as a unit sends it: a first line, the data lines, and a final CR LF that makes the
// (unread) last line.
QString page(const QStringList& dataLines)
{
    return QStringLiteral("ignored") + kCrLf + dataLines.join(kCrLf) + kCrLf;
}

// 31 variable-data lines, all "0" except the ones given (1-based line numbers).
QStringList varLines(const QMap<int, QString>& values = {})
{
    // Lines not in the map read as "0"; map key i is data line i, which is page line i.
    QStringList lines;
    for (int i = 1; i <= 31; ++i)
        lines << values.value(i, QStringLiteral("0"));
    return lines;
}

// Records each failure a parser reports through the sink, as its statement number and its VbError
// number, in the order reported.
struct Failures {
    QList<int> statements;
    QList<int> numbers;
    FieldFailure sink()
    {
        // Captures this, so the Failures object must outlive every parse given this sink; each
        // test keeps it on the stack across its parse call.
        return [this](int statement, const VbError& e) {
            statements << statement;
            numbers << e.number();
        };
    }
};

} // namespace

class TestUnitPages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTestSeams(); }
    void splitLines_data();
    void splitLines();
    void lineCounts_data();
    void lineCounts();
    void numberRules_data();
    void numberRules();
    void varDataFields();
    void varDataFieldThatDoesNotFit_data();
    void varDataFieldThatDoesNotFit();
    void firmwareExceptionPadsAndCuts();
    void loginPage_data();
    void loginPage();
    void loginStatusText_data();
    void loginStatusText();
    void labelsKeptAsSent();
    void settingsPage_data();
    void settingsPage();
    void alarmPage();
};

void TestUnitPages::splitLines_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QStringList>("lines");
    // Even an empty string yields one empty line, so a split never returns zero lines.
    QTest::newRow("empty") << QString() << QStringList{QString()};
    // The final CR LF starts an empty third line; page() relies on this for its unread last line.
    QTest::newRow("trailing CRLF counts") << QStringLiteral("a\r\nb\r\n") << QStringList{"a", "b", ""};
    QTest::newRow("lone LF stays in the line") << QStringLiteral("a\nb\r\nc") << QStringList{"a\nb", "c"};
    QTest::newRow("lone CR stays in the line") << QStringLiteral("a\rb\r\n") << QStringList{"a\rb", ""};
    // Only the CR directly before the LF belongs to the separator, so the first CR ends up at the
    // end of "a\r".
    QTest::newRow("CR CR LF") << QStringLiteral("a\r\r\nb") << QStringList{"a\r", "b"};
}

void TestUnitPages::splitLines()
{
    QFETCH(QString, raw);
    QFETCH(QStringList, lines);
    QStringList got;
    // The views point into raw, which stays alive for the loop; each view is copied into a QString
    // before comparing.
    for (QStringView v : UnitPages::splitLines(raw))
        got << v.toString();
    QCOMPARE(got, lines);
}

void TestUnitPages::lineCounts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("dataLines");
    QTest::addColumn<bool>("accepted");
    // A correct page has (expected - 2) data lines between line 0 and the unread last line.
    for (auto [file, expected] :
         {std::pair{"vardata.htm", 33}, {"lbldata.htm", 19}, {"setdata.htm", 23}, {"alarmdata.htm", 20}}) {
        // Exact count: expected - 2 data lines, e.g. 33 - 2 = 31 for vardata.htm; one short or one
        // over must both be refused.
        QTest::addRow("%s exact", file) << QString::fromLatin1(file) << expected - 2 << true;
        QTest::addRow("%s one short", file) << QString::fromLatin1(file) << expected - 3 << false;
        QTest::addRow("%s one over", file) << QString::fromLatin1(file) << expected - 1 << false;
    }
}

void TestUnitPages::lineCounts()
{
    QFETCH(QString, file);
    QFETCH(int, dataLines);
    QFETCH(bool, accepted);
    // Checks the table against expectedLines itself, so a changed expected count fails here before
    // any parse runs.
    QCOMPARE(expectedLines(pageOf(file)) - 2 == dataLines, accepted);

    QStringList lines;
    for (int i = 0; i < dataLines; ++i)
        lines << QStringLiteral("1");
    LocationData rec;
    // A major version of 2 lies outside the 1.10–1.12 tolerance shown in
    // firmwareExceptionPadsAndCuts, so vardata gets no padding or cutting in this test.
    rec.FirmwareMajor = 2; // no tolerance
    // Sentinel value: a refused lbldata page must leave it as it is.
    rec.UnitName = QStringLiteral("before");
    const QString raw = page(lines);
    bool ok = false;
    switch (pageOf(file)) {
    case Page::VarData:
        // Each parser takes the whole raw page and returns whether it stored it; no failure sink
        // is given here.
        ok = parseVarData(raw, rec, {});
        break;
    case Page::LblData:
        ok = parseLblData(raw, rec, {});
        break;
    case Page::SetData:
        ok = parseSetData(raw, rec, {});
        break;
    case Page::AlarmData:
        ok = parseAlarmData(raw, rec, {});
        break;
    default:
        // pageOf mapped one of the four names to some other page kind.
        QFAIL("not a page");
    }
    QCOMPARE(ok, accepted);
    if (!accepted) {
        // Nothing of a page with the wrong count is stored.
        QCOMPARE(rec.UnitName, QStringLiteral("before"));
        // Each check targets a field a different page sets: Level from vardata, Limit from
        // setdata, Sequence from alarmdata, UnitName from lbldata.
        QCOMPARE(rec.Channels[0].Level, quint8(0));
        QCOMPARE(rec.SilenceAlarms[0].Limit, quint8(0));
        QCOMPARE(rec.Sequence[0], QString());
    }
}

void TestUnitPages::numberRules_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("byteValue"); // -1: does not fit a byte
    QTest::addColumn<bool>("equalsOne");
    QTest::addColumn<bool>("notZero");
    QTest::newRow("plain") << "200" << 200 << false << true;
    QTest::newRow("one") << "1" << 1 << true << true;
    // Halves round to the even neighbour: 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2.
    QTest::newRow("half rounds to even (down)") << "0.5" << 0 << false << true;
    QTest::newRow("half rounds to even (up)") << "1.5" << 2 << false << true;
    QTest::newRow("2.5 to 2") << "2.5" << 2 << false << true;
    QTest::newRow("one point zero") << "1.0" << 1 << true << true;
    // Blanks between the digits are skipped, so " 1 2" reads as 12.
    QTest::newRow("blanks inside") << " 1 2" << 12 << false << true;
    QTest::newRow("text reads 0") << "abc" << 0 << false << false;
    QTest::newRow("empty reads 0") << "" << 0 << false << false;
    // Reading stops at the first character that cannot continue a number, so "7xyz" gives 7.
    QTest::newRow("number then text") << "7xyz" << 7 << false << true;
    // The "&H" prefix reads the rest as hexadecimal: 10 hex is 16.
    QTest::newRow("hex") << "&H10" << 16 << false << true;
    QTest::newRow("256 too big") << "256" << -1 << false << true;
    // 255.5 rounds to the even 256, one past a byte, so lineByte throws even though the text
    // starts below 256.
    QTest::newRow("255.5 rounds over") << "255.5" << -1 << false << true;
    QTest::newRow("-1 too small") << "-1" << -1 << false << true;
    // -0.5 rounds to 0, which fits, whereas -1 does not.
    QTest::newRow("-0.5 rounds to 0") << "-0.5" << 0 << false << true;
}

void TestUnitPages::numberRules()
{
    QFETCH(QString, line);
    QFETCH(int, byteValue);
    QFETCH(bool, equalsOne);
    QFETCH(bool, notZero);
    // lineNumber must agree with vbVal on every row, the odd inputs above included.
    QCOMPARE(lineNumber(line) == vbVal(line), true);
    // Compares the number, not the text, so "1.0" counts as exactly one.
    QCOMPARE(lineNumber(line) == 1.0, equalsOne);
    QCOMPARE(lineNumber(line) != 0.0, notZero);
    if (byteValue < 0) {
        // A value outside 0–255 throws VbError rather than being clamped or wrapped;
        // varDataFieldThatDoesNotFit shows its number is 6.
        QVERIFY_THROWS_EXCEPTION(VbError, lineByte(line));
    } else {
        QCOMPARE(int(lineByte(line)), byteValue);
    }
}

void TestUnitPages::varDataFields()
{
    // Data lines map as follows, and the checks below bear each group out: 1–6 relay states, 7–8
    // silence, 9–10 overload, 11–12 custom LEDs, 13–14 external inputs, 15–16 levels, 17–18
    // channel enables, 19–24 relay locks, 25–30 alarm monitor enables, 31 the alarm state bits.
    QMap<int, QString> v;
    v[1] = "1";
    v[6] = "1"; // relays 1 and 6 on
    v[7] = "1";
    v[8] = "0.5"; // silence CH1 present, CH2 not (0.5 is not 1)
    // "2" is not exactly 1, so overload alarm 1 stays off.
    v[9] = "2";
    v[10] = "1"; // overload: only an exact 1 counts
    v[11] = "1";
    v[14] = "1";
    v[15] = "200";
    v[16] = "17";
    // Any non-zero number enables the channel, so "2" enables channel 1.
    v[17] = "2";
    v[18] = "0"; // any non-zero number enables
    v[20] = "1";
    v[24] = "1"; // locks of relays 2 and 6
    v[25] = "1";
    v[27] = "-3";
    v[30] = "0.1";
    // Kept as one whole number: 257 is 256 + 1, bits 0 and 8.
    v[31] = "257"; // sequences 1 and 9 active
    LocationData rec;
    Failures f;
    QVERIFY(parseVarData(page(varLines(v)), rec, f.sink()));
    // Every field fit, so nothing was reported.
    QVERIFY(f.statements.isEmpty());
    QCOMPARE(rec.UnitRelays[0].State, quint8(1));
    QCOMPARE(rec.UnitRelays[1].State, quint8(0));
    QCOMPARE(rec.UnitRelays[5].State, quint8(1));
    QCOMPARE(rec.SilenceAlarms[0].State, true);
    QCOMPARE(rec.SilenceAlarms[1].State, false);
    QCOMPARE(rec.OverloadAlarms[0].State, false);
    QCOMPARE(rec.OverloadAlarms[1].State, true);
    QCOMPARE(rec.CustomLEDs[0].State, true);
    QCOMPARE(rec.CustomLEDs[1].State, false);
    QCOMPARE(rec.ExtInputs[0].State, false);
    QCOMPARE(rec.ExtInputs[1].State, true);
    QCOMPARE(rec.Channels[0].Level, quint8(200));
    QCOMPARE(rec.Channels[1].Level, quint8(17));
    QCOMPARE(rec.Channels[0].Enabled, true);
    QCOMPARE(rec.Channels[1].Enabled, false);
    QCOMPARE(rec.UnitRelays[1].Locked, quint8(1));
    QCOMPARE(rec.UnitRelays[5].Locked, quint8(1));
    QCOMPARE(rec.UnitRelays[0].Locked, quint8(0));
    const std::array<bool, 6> mon{true, false, true, false, false, true};
    QCOMPARE(rec.AlarmMonEnabled, mon);
    QCOMPARE(rec.AlarmStateBits, 257);
}

void TestUnitPages::varDataFieldThatDoesNotFit_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("errorNumber");
    // Error number 6 is what lineByte throws for a value outside a byte.
    QTest::newRow("relay state 256") << 3 << "256" << 6;
    QTest::newRow("relay state -1") << 3 << "-1" << 6;
    QTest::newRow("level 300") << 15 << "300" << 6;
    // "1e3" reads as 1000, too big for a lock byte.
    QTest::newRow("lock 1e3") << 22 << "1e3" << 6;
    // 4294967296 is 2^32, one past the largest 32-bit value.
    QTest::newRow("alarm bits beyond 32 bits") << 31 << "4294967296" << 6;
}

void TestUnitPages::varDataFieldThatDoesNotFit()
{
    QFETCH(int, line);
    QFETCH(QString, text);
    QFETCH(int, errorNumber);
    LocationData rec;
    // Preset values that differ from what the page sends ("1", "42", "3"), so a field that kept
    // its old value can be told apart.
    rec.UnitRelays[2].State = 1;
    rec.Channels[0].Level = 99;
    rec.UnitRelays[3].Locked = 1;
    rec.AlarmStateBits = 5;
    const LocationData before = rec;

    QMap<int, QString> v;
    // Every line "1" keeps the rest of the page valid; only the line under test carries the bad
    // text.
    for (int i = 1; i <= 31; ++i)
        v[i] = QStringLiteral("1");
    v[15] = v[16] = QStringLiteral("42");
    v[31] = QStringLiteral("3");
    v[line] = text;
    Failures f;
    // A field that does not fit is reported but does not refuse the page, so the parse still
    // returns true.
    QVERIFY(parseVarData(page(varLines(v)), rec, f.sink()));
    // One failure, logged with its own statement number...
    QCOMPARE(f.statements, QList<int>{kVarStatementBase + line});
    QCOMPARE(f.numbers, QList<int>{errorNumber});
    // ...that field keeps its value, and the rest of the page is stored.
    switch (line) {
    case 3:
        QCOMPARE(rec.UnitRelays[2].State, before.UnitRelays[2].State);
        break;
    case 15:
        QCOMPARE(rec.Channels[0].Level, before.Channels[0].Level);
        break;
    case 22:
        QCOMPARE(rec.UnitRelays[3].Locked, before.UnitRelays[3].Locked);
        break;
    case 31:
        QCOMPARE(rec.AlarmStateBits, before.AlarmStateBits);
        break;
    }
    // Fields the failure did not touch still take the page's values.
    QCOMPARE(rec.Channels[1].Level, quint8(42));
    QCOMPARE(rec.UnitRelays[0].State, quint8(1));
    QCOMPARE(rec.ExtInputs[1].State, true);
    if (line != 31)
        QCOMPARE(rec.AlarmStateBits, 3);
}

void TestUnitPages::firmwareExceptionPadsAndCuts()
{
    struct Case {
        const char* name;
        quint8 major, minor;
        int dataLines;
        bool accepted;
    };
    // Versions 1.10, 1.11 and 1.12 get padding or cutting; 1.9, 1.13, 0.0 and 2.10 are refused
    // with 30 data lines.
    const Case cases[] = {
        {"1.12 one short is padded", 1, 12, 30, true}, {"1.10 one over is cut", 1, 10, 32, true},
        {"1.11 far short is padded", 1, 11, 5, true},  {"1.13 one short is refused", 1, 13, 30, false},
        {"1.9 one short is refused", 1, 9, 30, false}, {"never logged in (0.0) is refused", 0, 0, 30, false},
        {"2.10 is refused", 2, 10, 30, false},
    };
    for (const Case& c : cases) {
        LocationData rec;
        rec.FirmwareMajor = c.major;
        rec.FirmwareMinor = c.minor;
        // Sentinel value: a refused page must leave it at 77.
        rec.AlarmStateBits = 77;
        QStringList lines = varLines({{15, "9"}, {31, "3"}});
        lines = lines.mid(0, qMin(c.dataLines, 31));
        while (lines.size() < c.dataLines)
            lines << QStringLiteral("1");
        QCOMPARE(parseVarData(page(lines), rec, {}), c.accepted);
        if (!c.accepted) {
            QCOMPARE(rec.AlarmStateBits, 77);
            continue;
        }
        if (c.dataLines >= 15)
            QCOMPARE(rec.Channels[0].Level, quint8(9));
        // A padded page reads its missing lines as 0; a cut page keeps its first 31 data lines.
        QCOMPARE(rec.AlarmStateBits, c.dataLines >= 31 ? 3 : 0);
    }
}

void TestUnitPages::loginPage_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QList<int>>("failedStatements");
    // Data lines: 1 is the access level, 2 the firmware major and 3 the minor, reported as
    // statements 101, 102 and 103.
    QTest::newRow("controller") << "L\r\n2\r\n1\r\n20\r\n" << 2 << 1 << 20 << QList<int>{};
    // Lines after the third are ignored, and no final CR LF is needed because login has no exact
    // count.
    QTest::newRow("further lines ignored") << "L\r\n3\r\n2\r\n0\r\nx\r\ny" << 3 << 2 << 0 << QList<int>{};
    // A level of 0 (password rejected) is still stored, and so is the firmware.
    QTest::newRow("rejected") << "L\r\n0\r\n1\r\n12" << 0 << 1 << 12 << QList<int>{};
    // All three fields fail and each keeps the value loginPage presets: level 9 and firmware 7.7.
    QTest::newRow("no line 1 keeps the level") << "only line 0" << 9 << 7 << 7 << QList<int>{101, 102, 103};
    // 300 does not fit a byte: only statement 103 fails, the minor stays 7 and the other two are
    // stored.
    QTest::newRow("minor too big") << "L\r\n1\r\n1\r\n300" << 1 << 1 << 7 << QList<int>{103};
}

void TestUnitPages::loginPage()
{
    QFETCH(QString, raw);
    QFETCH(int, level);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QList<int>, failedStatements);
    LocationData rec;
    // Preset to 7.7 and level 9 so that fields the page did not set can be seen.
    rec.FirmwareMajor = 7;
    rec.FirmwareMinor = 7;
    qint16 accLevel = 9;
    Failures f;
    parseLogin(raw, rec, accLevel, f.sink());
    QCOMPARE(int(accLevel), level);
    QCOMPARE(int(rec.FirmwareMajor), major);
    QCOMPARE(int(rec.FirmwareMinor), minor);
    QCOMPARE(f.statements, failedStatements);
}

void TestUnitPages::loginStatusText_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "Logged in as Reader";
    QTest::newRow("2") << 2 << "Logged in as Controller";
    QTest::newRow("3") << 3 << "Logged in as Admin";
    // Levels outside 1–3 give the prefix with an empty role.
    QTest::newRow("4") << 4 << "Logged in as ";
    QTest::newRow("-1") << -1 << "Logged in as ";
}

void TestUnitPages::loginStatusText()
{
    QFETCH(int, level);
    QFETCH(QString, text);
    QCOMPARE(UnitPages::loginStatusText(qint16(level)), text);
}

void TestUnitPages::labelsKeptAsSent()
{
    QStringList lines;
    for (int i = 1; i <= 17; ++i)
        lines << QStringLiteral("Label %1").arg(i);
    lines[0] = QStringLiteral("  Studio A  ");   // not trimmed
    lines[3] = QStringLiteral("Relay\nwith LF"); // a lone LF is part of the text
    LocationData rec;
    QVERIFY(parseLblData(page(lines), rec, {}));
    QCOMPARE(rec.UnitName, QStringLiteral("  Studio A  "));
    QCOMPARE(rec.Channels[0].Name, QStringLiteral("Label 2"));
    QCOMPARE(rec.Channels[1].Name, QStringLiteral("Label 3"));
    QCOMPARE(rec.UnitRelays[0].Name, QStringLiteral("Relay\nwith LF"));
    QCOMPARE(rec.UnitRelays[5].Name, QStringLiteral("Label 9"));
    QCOMPARE(rec.SilenceAlarms[0].Name, QStringLiteral("Label 10"));
    QCOMPARE(rec.SilenceAlarms[1].Name, QStringLiteral("Label 11"));
    QCOMPARE(rec.OverloadAlarms[0].Name, QStringLiteral("Label 12"));
    QCOMPARE(rec.OverloadAlarms[1].Name, QStringLiteral("Label 13"));
    QCOMPARE(rec.CustomLEDs[0].Name, QStringLiteral("Label 14"));
    QCOMPARE(rec.CustomLEDs[1].Name, QStringLiteral("Label 15"));
    QCOMPARE(rec.ExtInputs[0].Name, QStringLiteral("Label 16"));
    QCOMPARE(rec.ExtInputs[1].Name, QStringLiteral("Label 17"));
}

void TestUnitPages::settingsPage_data()
{
    QTest::addColumn<QString>("line17");
    QTest::addColumn<bool>("staticIP");
    // Only 0 is static; unlike the overload rule, 2 counts as dynamic just as 1 does.
    QTest::newRow("0 is static") << "0" << true;
    QTest::newRow("1 is dynamic") << "1" << false;
    QTest::newRow("text reads 0, static") << "x" << true;
    QTest::newRow("2 is dynamic") << "2" << false;
}

void TestUnitPages::settingsPage()
{
    QFETCH(QString, line17);
    QFETCH(bool, staticIP);
    QStringList lines;
    for (int i = 1; i <= 16; ++i)
        lines << QString::number(i * 3);
    lines << line17 << "192"
          << "168"
          << "1"
          << "20";
    LocationData rec;
    // Preset to the opposite of the expected value, so the check proves the page wrote it.
    rec.StaticIP = !staticIP;
    rec.IPAddress = {1, 1, 1, 1};
    Failures f;
    QVERIFY(parseSetData(page(lines), rec, f.sink()));
    QVERIFY(f.statements.isEmpty());
    QCOMPARE(rec.StaticIP, staticIP);
    QCOMPARE(rec.SilenceAlarms[0].Limit, quint8(3));
    QCOMPARE(rec.SilenceAlarms[1].Limit, quint8(6));
    QCOMPARE(rec.OverloadAlarms[0].Limit, quint8(9));
    QCOMPARE(rec.OverloadAlarms[1].Limit, quint8(12));
    QCOMPARE(rec.SilOnDelay, (std::array<quint8, 2>{15, 18}));
    QCOMPARE(rec.SilOffDelay, (std::array<quint8, 2>{21, 24}));
    QCOMPARE(rec.OverOnDelay, (std::array<quint8, 2>{27, 30}));
    QCOMPARE(rec.OverOffDelay, (std::array<quint8, 2>{33, 36}));
    QCOMPARE(rec.ExtOnDelay, (std::array<quint8, 2>{39, 42}));
    QCOMPARE(rec.ExtOffDelay, (std::array<quint8, 2>{45, 48}));
    QCOMPARE(rec.IPAddress, (std::array<quint8, 4>{192, 168, 1, 20}));
}

void TestUnitPages::alarmPage()
{
    // Nine sequence lines, then nine labels: 18 data lines, 20 in all. Both are kept as sent.
    QStringList lines;
    for (int k = 0; k < 9; ++k)
        lines << QStringLiteral("A@@@@@@@@@") + QChar(u'A' + k);
    for (int k = 0; k < 9; ++k)
        lines << QStringLiteral("Alarm %1").arg(k + 1);
    LocationData rec;
    QVERIFY(parseAlarmData(page(lines), rec, {}));
    QCOMPARE(rec.Sequence[0], QStringLiteral("A@@@@@@@@@A"));
    QCOMPARE(rec.Sequence[8], QStringLiteral("A@@@@@@@@@I"));
    QCOMPARE(rec.AlarmLabel[0], QStringLiteral("Alarm 1"));
    QCOMPARE(rec.AlarmLabel[8], QStringLiteral("Alarm 9"));
}

QTEST_GUILESS_MAIN(TestUnitPages)
#include "tst_unitpages.moc"
