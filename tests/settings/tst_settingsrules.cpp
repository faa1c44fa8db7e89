// The settings window's pure rules: command codes, address digits, the alarm sequence text and the
// settings export file.
#include "settings/SettingsRules.h"

#include "platform/AnsiCodec.h"
#include "tests/support/TestSeams.h"

#include <QTest>

using namespace SettingsRules;

// Each private slot is run by QtTest as one test function, and the _data slots feed rows to the
// slot of the same name without the suffix; the moc include at the end of the file is needed
// because the class is declared in this source file.
class TestSettingsRules : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls initTestCase once, before the first test function, so the seams are in place
    // for every test below.
    void initTestCase() { installTestSeams(); }
    void labelCodes();
    void numbersAndAddresses();
    void textTheUnitCannotTake_data();
    void textTheUnitCannotTake();
    void sequenceConstruct_data();
    void sequenceConstruct();
    void sequenceParse();
    void sequenceValidity_data();
    void sequenceValidity();
    void settingsFileGolden();
    void settingsFileRoundTrip();
    void settingsFileBeyondWindows1252();
    void importKeysAndMarkers_data();
    void importKeysAndMarkers();
    void importShortFile();
};

void TestSettingsRules::labelCodes()
{
    // Label codes run from "1" to "9" for indices 0 to 8, then continue from "k", so index 16
    // gives "r"; the settings-file test builds its expected label keys from this same sequence.
    QCOMPARE(labelCode(0), QStringLiteral("1"));
    QCOMPARE(labelCode(8), QStringLiteral("9"));
    QCOMPARE(labelCode(9), QStringLiteral("k"));
    QCOMPARE(labelCode(16), QStringLiteral("r"));
    // Value keys pair a letter with a digit, two per letter: index 0 gives "a0" and index 15 gives
    // "h1", so 16 values use the letters a to h.
    QCOMPARE(valueKey(0), QStringLiteral("a0"));
    QCOMPARE(valueKey(15), QStringLiteral("h1"));
    QCOMPARE(labelKey(9), QStringLiteral("lk"));
}

void TestSettingsRules::numbersAndAddresses()
{
    QCOMPARE(shortestNumber(12.5), QStringLiteral("12.5"));
    QCOMPARE(shortestNumber(30), QStringLiteral("30"));
    QCOMPARE(shortestNumber(-1), QStringLiteral("-1"));
    QCOMPARE(ipDigits({10, 0, 0, 5}), QStringLiteral("010000000005"));
    QCOMPARE(ipDigits({192, 168, 1, 20}), QStringLiteral("192168001020"));
    // Octets are rounded half to even and rejected if the result falls outside 0 to 255; -0.4
    // rounds to 0 and is accepted.
    QCOMPARE(octetValue(255.4), std::optional<quint8>(255));
    QCOMPARE(octetValue(255.5), std::nullopt);             // rounds to 256
    QCOMPARE(octetValue(12.5), std::optional<quint8>(12)); // half to even
    QCOMPARE(octetValue(-0.4), std::optional<quint8>(0));
    QVERIFY(!usableStaticAddress({0, 0, 0, 0}));
    QVERIFY(!usableStaticAddress({255, 255, 255, 255}));
    QVERIFY(usableStaticAddress({127, 0, 0, 5}));
}

// The first character beyond Windows-1252 and the message that names it: both halves of a pair are
// one character, a half without its other half one of its own.
void TestSettingsRules::textTheUnitCannotTake_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("named");
    // A lone high surrogate and a lone low surrogate, used to build malformed UTF-16 rows.
    const QChar high(0xD83C);
    const QChar low(0xDFA4);
    // é and € both exist in Windows-1252, so no position is reported and the expected name is left
    // empty.
    QTest::newRow("western") << QStringLiteral("Caf\u00e9 \u20ac") << -1 << QString();
    QTest::newRow("letter") << QStringLiteral("\u0141\u00f3d\u017a") << 0 << QStringLiteral("\u0141");
    QTest::newRow("pair") << QStringLiteral("Mic \U0001F3A4 1") << 4 << QStringLiteral("\U0001F3A4");
    // A high half followed by a letter is not a pair, so only the half at index 4 is reported,
    // with length 1, and not the Ł after it.
    QTest::newRow("high half before a letter")
        << QStringLiteral("Mic ") + high + QStringLiteral("\u0141") << 4 << QString(high);
    QTest::newRow("high half at the end") << QStringLiteral("Mic ") + high << 4 << QString(high);
    QTest::newRow("low half alone") << QString(low) + QStringLiteral("x") << 0 << QString(low);
}

void TestSettingsRules::textTheUnitCannotTake()
{
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(QString, named);
    QCOMPARE(firstCharUnitCannotTake(text), qsizetype(at));
    // With nothing reported there is no character to measure or name.
    if (at < 0)
        return;
    // The reported character's length in UTF-16 units must match the expected name: 2 for a whole
    // pair, 1 for a lone half.
    QCOMPARE(charLengthAt(text, at), named.size());
    QCOMPARE(unitCannotTakeMessage(text, at, false),
             QStringLiteral("\"") + text + QStringLiteral("\" holds \"") + named
                 + QStringLiteral("\", which the unit cannot store.  The unit stores only Western European "
                                  "(Windows-1252) characters."));
}

void TestSettingsRules::sequenceConstruct_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("action0");
    QTest::addColumn<double>("pause0");
    QTest::addColumn<double>("repeat");
    QTest::addColumn<QString>("text");
    // Every field at zero is written as '@', and an 11-character string with all fields at zero is
    // all '@'.
    QTest::newRow("all zero") << 0 << 0 << 0.0 << 0.0 << "@@@@@@@@@@@";
    QTest::newRow("example") << 1 << 5 << 100.0 << 12.0 << "AEAf@@@@@@L";
    // Pause 61 fills only the second of the pause's two characters, while 62 moves into the first:
    // 62 gives "A@" and 3800 gives "}R".
    QTest::newRow("pause 61") << 0 << 0 << 61.0 << 0.0 << "@@@}@@@@@@@";
    QTest::newRow("pause 62") << 0 << 0 << 62.0 << 0.0 << "@@A@@@@@@@@";
    QTest::newRow("pause 3800") << 0 << 0 << 3800.0 << 0.0 << "@@}R@@@@@@@";
    // A pause above 3800 is clamped and written like 3800.
    QTest::newRow("pause above range") << 0 << 0 << 5000.0 << 0.0 << "@@}R@@@@@@@";
    // 123.6 rounds to 124, which is 2 × 62, so the result is "B@".
    QTest::newRow("pause 123.6 rounds") << 0 << 0 << 123.6 << 0.0 << "@@B@@@@@@@@";
    QTest::newRow("pause 0.5 to even") << 0 << 0 << 0.5 << 0.0 << "@@@@@@@@@@@";
    QTest::newRow("negative pause") << 0 << 0 << -7.0 << 0.0 << "@@@@@@@@@@@";
    // Repeat is floored, not rounded, so 59.9 is written as 59; a value above 60 is clamped to 60.
    QTest::newRow("repeat floors") << 0 << 0 << 0.0 << 59.9 << "@@@@@@@@@@{";
    QTest::newRow("repeat above range") << 0 << 0 << 0.0 << 75.0 << "@@@@@@@@@@|";
    // An event or action of -1 is written the same as 0.
    QTest::newRow("nothing chosen") << -1 << -1 << 0.0 << 0.0 << "@@@@@@@@@@@";
}

void TestSettingsRules::sequenceConstruct()
{
    QFETCH(int, event);
    QFETCH(int, action0);
    QFETCH(double, pause0);
    QFETCH(double, repeat);
    QFETCH(QString, text);
    Sequence s;
    s.event = event;
    s.action = {action0, 0, 0};
    // The pause and repeat helpers do the rounding and clamping, so constructSequence receives
    // only integers.
    s.pause = {pauseFromNumber(pause0), 0, 0};
    s.repeat = repeatFromNumber(repeat);
    QCOMPARE(constructSequence(s), text);
}

void TestSettingsRules::sequenceParse()
{
    // One string packs all fields: event 24, actions 23, 11, 17, pauses 3800, 61, 62 and repeat
    // 60. Building it again must give the same text back.
    const auto s = parseSequence(QStringLiteral("XW}RK@}QA@|"));
    QVERIFY(s);
    QCOMPARE(s->event, 24);
    QCOMPARE(s->action, (std::array<int, 3>{23, 11, 17}));
    QCOMPARE(s->pause, (std::array<int, 3>{3800, 61, 62}));
    QCOMPARE(s->repeat, 60);
    QCOMPARE(constructSequence(*s), QStringLiteral("XW}RK@}QA@|"));
    // Only exactly 11 characters parse; 10 and 12 both fail.
    QVERIFY(!parseSequence(QStringLiteral("@@@@@@@@@@")));
    QVERIFY(!parseSequence(QStringLiteral("@@@@@@@@@@@@")));
}

void TestSettingsRules::sequenceValidity_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("zero") << "@@@@@@@@@@@" << true;
    // The largest allowed values in every field: event 24, action 23, pause 3800, repeat 60.
    QTest::newRow("maximum") << "XW}RW}RW}R|" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("ten characters") << "@@@@@@@@@@" << false;
    // Each row exceeds one limit by one (event 25, action 24, pause 3801, repeat 61), or uses a
    // character below '@'.
    QTest::newRow("event 25") << "Y@@@@@@@@@@" << false;
    QTest::newRow("action 24") << "@X@@@@@@@@@" << false;
    QTest::newRow("pause above 3800") << "@@}S@@@@@@@" << false;
    QTest::newRow("repeat 61") << "@@@@@@@@@@}" << false;
    QTest::newRow("below @") << "?@@@@@@@@@@" << false;
}

void TestSettingsRules::sequenceValidity()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isValidSequence(text), valid);
}

namespace {
// Values are "10" to "25", and label 0 holds é so that a Windows-1252 byte is written. All nine
// alarms share one sequence string.
SettingsFile sampleFile()
{
    SettingsFile f;
    for (int i = 0; i < 16; ++i)
        f.values[i] = QString::number(10 + i);
    f.staticIP = true;
    f.octets = {QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("1"), QStringLiteral("5")};
    for (int i = 0; i < 17; ++i)
        f.labels[i] = QStringLiteral("Name %1").arg(i);
    f.labels[0] = QStringLiteral("Caf\u00e9 & Bar");
    for (int k = 0; k < 9; ++k) {
        f.sequences[k] = QStringLiteral("AEAf@@@@@@L");
        f.alarmLabels[k] = QStringLiteral("Alarm %1").arg(k + 1);
    }
    return f;
}
} // namespace

void TestSettingsRules::settingsFileGolden()
{
    const QByteArray bytes = buildSettingsFile(sampleFile());
    QByteArray expected;
    const char* keys[16] = {"a0", "a1", "b0", "b1", "c0", "c1", "d0", "d1",
                            "e0", "e1", "f0", "f1", "g0", "g1", "h0", "h1"};
    for (int i = 0; i < 16; ++i)
        expected += QByteArray(keys[i]) + "<%%>" + QByteArray::number(10 + i) + "\r\n";
    // After the values come the static flag, the four octets and the LBLS marker, then 17 label
    // lines, the ALARMS marker, 9 sequences and 9 alarm names.
    expected += "s<%%>on\r\ns1<%%>192\r\ns2<%%>168\r\ns3<%%>1\r\ns4<%%>5\r\nLBLS\r\n";
    // é appears as the single Windows-1252 byte 0xE9, not as UTF-8.
    expected += "l1<%%>Caf\xe9 & Bar\r\n";
    const char* codes = "23456789klmnopqr";
    for (int i = 1; i < 17; ++i)
        expected += "l" + QByteArray(1, codes[i - 1]) + "<%%>Name " + QByteArray::number(i) + "\r\n";
    expected += "ALARMS\r\n";
    for (int k = 0; k < 9; ++k)
        expected += "AEAf@@@@@@L\r\n";
    for (int k = 0; k < 9; ++k)
        expected += "Alarm " + QByteArray::number(k + 1) + "\r\n";
    QCOMPARE(bytes, expected);
    QCOMPARE(bytes.count("\r\n"), 58);
}

void TestSettingsRules::settingsFileRoundTrip()
{
    const SettingsFile original = sampleFile();
    SettingsFile read;
    QStringList problems;
    // A file built from complete data must read back with no problems reported.
    QVERIFY(readSettingsFile(buildSettingsFile(original), read, &problems));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(';')));
    QCOMPARE(read.values, original.values);
    QCOMPARE(read.staticIP, true);
    QCOMPARE(read.octets, original.octets);
    QCOMPARE(read.labels, original.labels);
    QCOMPARE(read.sequences, original.sequences);
    QCOMPARE(read.alarmLabels, original.alarmLabels);

    // Files saved with bare line feeds read the same.
    SettingsFile lf;
    QVERIFY(readSettingsFile(buildSettingsFile(original).replace("\r\n", "\n"), lf));
    QCOMPARE(lf.labels, original.labels);
}

// A label in another alphabet is written on its own line in UTF-8; every other line keeps its
// 8-bit bytes, and the file reads back whole.
void TestSettingsRules::settingsFileBeyondWindows1252()
{
    SettingsFile original = sampleFile();
    original.labels[1] = QStringLiteral("\u0421\u0442\u0443\u0434\u0438\u044f \u0141\u00f3d\u017a");
    original.alarmLabels[2] = QStringLiteral("\u8b66\u5831 \U0001F3A4");
    // Splitting on '\n' leaves the '\r' at the end of each line, which is why the expected lines
    // below add it back.
    const QList<QByteArray> lines = buildSettingsFile(original).split('\n');
    const QList<QByteArray> golden = buildSettingsFile(sampleFile()).split('\n');
    QCOMPARE(lines.size(), golden.size());
    int changed = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i) == golden.at(i))
            continue;
        ++changed;
        // Only the two changed texts may differ: the label line keeps its key, while the alarm
        // name line has no key.
        QVERIFY(lines.at(i) == "l2<%%>" + original.labels[1].toUtf8() + "\r"
                || lines.at(i) == original.alarmLabels[2].toUtf8() + "\r");
    }
    // Every other line, including label 0's 0xE9 byte, stays byte-identical to the 8-bit file.
    QCOMPARE(changed, 2);
    SettingsFile read;
    QVERIFY(readSettingsFile(buildSettingsFile(original), read));
    QCOMPARE(read.labels, original.labels);
    QCOMPARE(read.alarmLabels, original.alarmLabels);
    QCOMPARE(read.labels[0], QStringLiteral("Caf\u00e9 & Bar"));
}

void TestSettingsRules::importKeysAndMarkers_data()
{
    QTest::addColumn<int>("line"); // 0-based line to replace
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("silence0");
    QTest::addColumn<bool>("staticIP");
    QTest::addColumn<QString>("unitName");
    QTest::addColumn<QString>("alarm1");
    // The key is removed wherever it appears in the line, so "xa0<%%>25" leaves "x25".
    QTest::newRow("key inside the line") << 0 << QByteArray("xa0<%%>25") << "x25" << true << "Caf\u00e9 & Bar"
                                         << "AEAf@@@@@@L";
    // A line without its key leaves the value untouched.
    QTest::newRow("line without key") << 0 << QByteArray("25") << "keep" << true << "Caf\u00e9 & Bar"
                                      << "AEAf@@@@@@L";
    // "On" counts in any letter case; any other value, even an empty one, turns the static address
    // off.
    QTest::newRow("On in any case") << 16 << QByteArray("s<%%>On") << "10" << true << "Caf\u00e9 & Bar"
                                    << "AEAf@@@@@@L";
    QTest::newRow("anything else clears") << 16 << QByteArray("s<%%>") << "10" << false << "Caf\u00e9 & Bar"
                                          << "AEAf@@@@@@L";
    // Every occurrence of the key is removed, so a doubled key still yields "Studio".
    QTest::newRow("key twice") << 22 << QByteArray("l1<%%>l1<%%>Studio") << "10" << true << "Studio"
                               << "AEAf@@@@@@L";
    // The LBLS marker must match exactly. When it does not, neither the label block nor the alarm
    // block after it is read.
    QTest::newRow("lower-case lbls loses both blocks") << 21 << QByteArray("lbls") << "10" << true << "keep"
                                                       << "keep";
    QTest::newRow("bad ALARMS loses the alarms") << 39 << QByteArray("alarms") << "10" << true << "Caf\u00e9 & Bar"
                                                 << "keep";
    // A sequence that fails validation does not overwrite the value already held.
    QTest::newRow("invalid sequence kept") << 40 << QByteArray("garbage") << "10" << true << "Caf\u00e9 & Bar"
                                           << "keep";
}

void TestSettingsRules::importKeysAndMarkers()
{
    QFETCH(int, line);
    QFETCH(QByteArray, text);
    QList<QByteArray> lines = buildSettingsFile(sampleFile()).split('\n');
    // Lines were split on '\n', so the replacement line gets its '\r' back.
    lines[line] = text + "\r";
    SettingsFile f;
    // Fields are pre-filled with "keep" so that any field the reader leaves alone is visible.
    // alarmLabels is not pre-filled because no row checks it.
    f.values.fill(QStringLiteral("keep"));
    f.labels.fill(QStringLiteral("keep"));
    f.sequences.fill(QStringLiteral("keep"));
    // Only field contents are checked here, so the return value is ignored.
    readSettingsFile(lines.join('\n'), f);
    QTEST(f.values[0], "silence0");
    QTEST(f.staticIP, "staticIP");
    QTEST(f.labels[0], "unitName");
    QTEST(f.sequences[0], "alarm1");
}

void TestSettingsRules::importShortFile()
{
    const QByteArray whole = buildSettingsFile(sampleFile());
    // Cut inside the label block: values and the first labels arrive, the alarm block does not.
    const QByteArray cut = whole.left(whole.indexOf("l4<%%>"));
    // "l4" is label index 3, so labels 0 to 2 arrive and label 3 keeps its old value.
    SettingsFile f;
    f.labels.fill(QStringLiteral("keep"));
    f.sequences.fill(QStringLiteral("keep"));
    f.alarmLabels.fill(QStringLiteral("keep"));
    QStringList problems;
    // A short file makes the read fail and adds at least one problem, but the fields already read
    // are kept.
    QVERIFY(!readSettingsFile(cut, f, &problems));
    QCOMPARE(f.values[15], QStringLiteral("25"));
    QCOMPARE(f.labels[2], QStringLiteral("Name 2"));
    QCOMPARE(f.labels[3], QStringLiteral("keep"));
    QCOMPARE(f.sequences[0], QStringLiteral("keep"));
    QCOMPARE(f.alarmLabels[8], QStringLiteral("keep"));
    QVERIFY(!problems.isEmpty());

    // A file ending inside the alarm block leaves the whole block alone.
    const QByteArray partAlarms = whole.left(whole.indexOf("Alarm 3"));
    SettingsFile g;
    g.alarmLabels.fill(QStringLiteral("keep"));
    g.sequences.fill(QStringLiteral("keep"));
    readSettingsFile(partAlarms, g);
    QCOMPARE(g.sequences[0], QStringLiteral("keep"));
    QCOMPARE(g.alarmLabels[0], QStringLiteral("keep"));
}

// Builds a main function that runs these tests under a non-GUI application object.
QTEST_GUILESS_MAIN(TestSettingsRules)
#include "tst_settingsrules.moc"
