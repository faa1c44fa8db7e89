// Alarm conditions, their clear tests, notification entries and members' time windows.
#include "monitor/AlarmEngine.h"

#include "core/ErrorLog.h"
#include "core/modMain.h"
#include "platform/ProgramFolder.h"
#include "tests/support/TestSeams.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A record described by letters: s1 s2 silence, o1 o2 overload, x1 x2 external, c1 c2 custom on;
// every monitoring enable on unless "m-" follows with the indices switched off.
LocationData record(const QString& states)
{
    LocationData r;
    // All monitoring enables start on, so a row can switch one off only through an "m-" part.
    r.AlarmMonEnabled.fill(true);
    // These fixed names are the ones the expected texts carry, e.g. "A ON (CH1)" or "Door ON
    // (EXT1)".
    r.SilenceAlarms[0].Name = QStringLiteral("A");
    r.SilenceAlarms[1].Name = QStringLiteral("B");
    r.OverloadAlarms[0].Name = QStringLiteral("O1");
    r.OverloadAlarms[1].Name = QStringLiteral("O2");
    r.ExtInputs[0].Name = QStringLiteral("Door");
    r.ExtInputs[1].Name = QStringLiteral("Fan");
    r.CustomLEDs[0].Name = QStringLiteral("L1");
    r.CustomLEDs[1].Name = QStringLiteral("L2");
    // Each space-separated part is either a state pair or an "m-" list, so "s1 o2 m-03" sets
    // SilenceAlarms[0] and OverloadAlarms[1] on and switches off AlarmMonEnabled[0] and [3].
    const QStringList parts = states.split(u' ', Qt::SkipEmptyParts);
    for (const QString& p : parts) {
        if (p.startsWith(QLatin1String("m-"))) {
            // Each digit after "m-" is used as it stands as an index into AlarmMonEnabled
            // (0-based), so "m-012345" clears six enables.
            for (QChar c : p.mid(2))
                r.AlarmMonEnabled[c.digitValue()] = false;
            continue;
        }
        // State parts are 1-based and must be at least two characters long: "o2" gives k = 1, the
        // second overload alarm.
        const int k = p.at(1).digitValue() - 1;
        // A letter outside s, o, x and c matches no case and leaves the record as it was.
        switch (p.at(0).toLatin1()) {
        case 's':
            r.SilenceAlarms[k].State = true;
            break;
        case 'o':
            r.OverloadAlarms[k].State = true;
            break;
        case 'x':
            r.ExtInputs[k].State = true;
            break;
        case 'c':
            r.CustomLEDs[k].State = true;
            break;
        }
    }
    return r;
}

// Turns on both channel meters, both external LEDs and both custom LEDs; rowExists and rowChecked
// keep their value-initialised defaults, which disconnected() treats as no row.
AlarmControlState live()
{
    AlarmControlState c;
    c.CH = {true, true};
    c.ledExt = {true, true};
    c.ledCust = {true, true};
    return c;
}

} // namespace

// The functions under test are free functions fed a LocationData and an AlarmControlState, so no
// unit or main window is built; only the program paths are set up, so that the error log lands in
// a private folder.
class TestAlarmConditions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void present_data();
    void present();
    void cleared_data();
    void cleared();
    void disconnected();
    void entries_data();
    void entries();
    void timeWindow_data();
    void timeWindow();

private:
    // Private program and config folder; it lives as long as the test object, so error-log writes
    // never leave it.
    QTemporaryDir m_home;
};

void TestAlarmConditions::initTestCase()
{
    // The environment is set before initProgramPaths, which follows, so the paths it sets up can
    // take the temporary folder.
    installTestSeams();
    qputenv("TESSARO_HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
    initProgramPaths();
}

// states uses the letters of record(); controls picks the AlarmControlState; type is the numeric
// alarm type passed to alarmPresent.
void TestAlarmConditions::present_data()
{
    QTest::addColumn<QString>("states");
    QTest::addColumn<QString>("controls"); // "live", "reset", "ch1off"
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text"); // "-" = absent

    // With a value-initialised control state every enable is off, so nothing is present, even for
    // OFF types that would match alarms that are off.
    QTest::newRow("reset look hides silence") << "s1 s2"
                                              << "reset" << 0 << "-";
    QTest::newRow("reset look hides custom") << "c1"
                                             << "reset" << 18 << "-";
    QTest::newRow("reset look hides OFF types") << ""
                                                << "reset" << 3 << "-";
    QTest::newRow("silence ch1") << "s1 s2"
                                 << "live" << 0 << "A ON (CH1)";
    QTest::newRow("silence ch2") << "s1 s2"
                                 << "live" << 1 << "B ON (CH2)";
    // Type 2 reports the pair only when both channels are on, and joins the two texts with " and
    // "; the next row shows that one missing channel drops the whole report.
    QTest::newRow("silence both") << "s1 s2"
                                  << "live" << 2 << "A ON (CH1) and B ON (CH2)";
    QTest::newRow("silence both, one missing") << "s2"
                                               << "live" << 2 << "-";
    // Type 5 is the OFF pair: it needs both silence alarms off, so "s2" alone is enough to keep it
    // absent.
    QTest::newRow("silence off both, one on") << "s2"
                                              << "live" << 5 << "-";
    QTest::newRow("silence off both") << ""
                                      << "live" << 5 << "A OFF (CH1) and B OFF (CH2)";
    QTest::newRow("silence off ch1") << ""
                                     << "live" << 3 << "A OFF (CH1)";
    // "m-0" switches off the enable that covers CH1 silence; rows below use index 3 for overload
    // CH2 and index 4 for external input 1.
    QTest::newRow("monitoring off") << "s1 m-0"
                                    << "live" << 0 << "-";
    // ch1off clears only CH[0], and both an ON type (0) and an OFF type (9) on that channel
    // disappear.
    QTest::newRow("channel meter disabled") << "s1 o1"
                                            << "ch1off" << 0 << "-";
    QTest::newRow("channel meter disabled, OFF type") << ""
                                                      << "ch1off" << 9 << "-";
    QTest::newRow("overload ch2") << "o2"
                                  << "live" << 7 << "O2 ON (CH2)";
    QTest::newRow("overload monitoring off") << "o2 m-3"
                                             << "live" << 7 << "-";
    QTest::newRow("external 1") << "x1"
                                << "live" << 12 << "Door ON (EXT1)";
    QTest::newRow("external 2 off") << "x1"
                                    << "live" << 16 << "Fan OFF (EXT2)";
    QTest::newRow("external both") << "x1 x2"
                                   << "live" << 14 << "Door ON (EXT1) and Fan ON (EXT2)";
    QTest::newRow("external monitoring off") << "x1 m-4"
                                             << "live" << 12 << "-";
    // Custom LEDs are reported even with enables 0 to 5 all off, so their condition reads only the
    // ledCust flags.
    QTest::newRow("custom ignores enables") << "c1 m-012345"
                                            << "live" << 18 << "L1 ON (CUST1)";
    QTest::newRow("custom both off") << ""
                                     << "live" << 23 << "L1 OFF (CUST1) and L2 OFF (CUST2)";
    // Types outside the table, 25 and -1, give no alarm instead of failing.
    QTest::newRow("type 25") << "s1"
                             << "live" << 25 << "-";
    QTest::newRow("type -1") << "s1"
                             << "live" << -1 << "-";
}

void TestAlarmConditions::present()
{
    QFETCH(QString, states);
    QFETCH(QString, controls);
    QFETCH(int, type);
    QFETCH(QString, text);
    // "reset" means the value-initialised state; "live" and "ch1off" both start from live(), and
    // ch1off then clears CH[0].
    AlarmControlState c = controls == QLatin1String("reset") ? AlarmControlState{} : live();
    if (controls == QLatin1String("ch1off"))
        c.CH[0] = false;
    // The address shows up only in the type 24 text in disconnected(); none of the texts in these
    // rows carry it.
    const AlarmTestResult r = alarmPresent(qint16(type), record(states), c, QStringLiteral("10.0.0.5:80"));
    // Present and Text are checked together: an absent alarm must also leave Text empty.
    QCOMPARE(r.Present, text != QLatin1String("-"));
    QCOMPARE(r.Text, text == QLatin1String("-") ? QString() : text);
}

void TestAlarmConditions::cleared_data()
{
    QTest::addColumn<QString>("states");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("cleared");
    // alarmCleared reads only the record: a single type clears when its alarm is gone, a pair only
    // when both are gone, and an OFF pair only when both are on again.
    QTest::newRow("silence ch1 gone") << "s2" << 0 << true;
    QTest::newRow("silence ch1 still") << "s1" << 0 << false;
    QTest::newRow("pair needs both gone") << "s2" << 2 << false;
    QTest::newRow("pair both gone") << "" << 2 << true;
    QTest::newRow("OFF pair needs both on") << "s1" << 5 << false;
    QTest::newRow("OFF pair both on") << "s1 s2" << 5 << true;
    // Type 6 with monitoring index 2 off and o1 still on stays uncleared, so switching monitoring
    // off does not count as clearing.
    QTest::newRow("monitoring off does not clear") << "o1 m-2" << 6 << false;
    QTest::newRow("external off cleared by on") << "x2" << 16 << true;
    QTest::newRow("custom pair") << "" << 20 << true;
    QTest::newRow("type 25 never") << "" << 25 << false;
    QTest::newRow("type -1 never") << "" << -1 << false;
}

void TestAlarmConditions::cleared()
{
    QFETCH(QString, states);
    QFETCH(int, type);
    QFETCH(bool, cleared);
    // The third argument is 0 here; disconnected() shows that it decides the type 24 result.
    QCOMPARE(alarmCleared(qint16(type), record(states), 0), cleared);
}

void TestAlarmConditions::disconnected()
{
    const LocationData r = record(QString());
    AlarmControlState c = live();
    // live() leaves rowExists false, so type 24 is absent.
    QVERIFY(!alarmPresent(24, r, c, QStringLiteral("10.0.0.5:80")).Present); // no row
    c.rowExists = true;
    c.rowChecked = true;
    QVERIFY(!alarmPresent(24, r, c, QStringLiteral("10.0.0.5:80")).Present);
    c.rowChecked = false;
    // Only rowExists is set in this state, so rowChecked is false and the disconnect counts; its
    // text is the address followed by " disconnected".
    const AlarmTestResult result = alarmPresent(24, r, AlarmControlState{.rowExists = true},
                                                QStringLiteral("10.0.0.5:80"));
    QVERIFY(result.Present);
    QCOMPARE(result.Text, QStringLiteral("10.0.0.5:80 disconnected"));
    // For type 24 the result rests on the third argument: 0 clears and 2 does not, while the
    // record plays no part.
    QVERIFY(alarmCleared(24, r, 0));
    QVERIFY(!alarmCleared(24, r, 2));
}

void TestAlarmConditions::entries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("listIdx");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("logged"); // the error-log text expected, empty for none
    // QChar(8) separates the fields of a notification entry (list index, delay, type) and of a
    // list member (address, name, time window).
    const QString b(QChar(8));
    const QString kSubscript = QStringLiteral(
        "Error 9 (Subscript out of range) in procedure GetAlarmEmailInfo of Form frmMeter");
    QTest::newRow("full") << QStringLiteral("1") + b + QStringLiteral("25") + b + QStringLiteral("24") << 1 << 25 << 24
                          << "two@example.com" << QString();
    QTest::newRow("index only") << "3" << 3 << 0 << 0 << "four@example.com" << QString();
    // Each field is read by its leading number: " 1x" gives 1, "6s" gives 6 and "abc" gives 0,
    // with no error logged.
    QTest::newRow("leading numbers") << QStringLiteral(" 1x") + b + QStringLiteral("6s") + b + QStringLiteral("abc")
                                     << 1 << 6 << 0 << "two@example.com" << QString();
    // The member list has slots 0 to 19, so indices 20 and -1 fall outside it: the address stays
    // empty and error 9 is logged.
    QTest::newRow("index 20") << QStringLiteral("20") + b + QStringLiteral("5") + b + QStringLiteral("1") << 20 << 5
                              << 1 << "" << kSubscript;
    // The empty middle field reads as delay 0.
    QTest::newRow("index -1") << QStringLiteral("-1") + b + b + QStringLiteral("2") << -1 << 0 << 2 << "" << kSubscript;
    // Member 5 exists but has an empty address, which comes back as "" with no error.
    QTest::newRow("deleted member") << "5" << 5 << 0 << 0 << "" << QString();
    // A number that does not fit is a failing statement like any other: logged, the field stays 0.
    QTest::newRow("delay overflows") << QStringLiteral("3") + b + QStringLiteral("99999") + b + QStringLiteral("1") << 3
                                     << 0 << 1 << "four@example.com"
                                     << "Error 6 (Overflow) in procedure GetAlarmEmailInfo of Form frmMeter";
    // -40000 lies below the qint16 range, so the type overflows and stays 0 while the delay read
    // before it keeps 5; in the row above, 99999 overflows the delay the same way.
    QTest::newRow("type overflows") << QStringLiteral("1") + b + QStringLiteral("5") + b + QStringLiteral("-40000") << 1
                                    << 5 << 0 << "two@example.com"
                                    << "Error 6 (Overflow) in procedure GetAlarmEmailInfo of Form frmMeter";
}

void TestAlarmConditions::entries()
{
    QFETCH(QString, entry);
    QFETCH(int, listIdx);
    QFETCH(int, delay);
    QFETCH(int, type);
    QFETCH(QString, address);
    QFETCH(QString, logged);
    const QString b(QChar(8));
    // Twenty member slots with only 1, 3 and 5 filled, so every other index names an empty member.
    std::array<QString, 20> emails;
    emails[1] = QStringLiteral("two@example.com") + b + QStringLiteral("Two") + b + QStringLiteral("Always");
    emails[3] = QStringLiteral("four@example.com") + b + QStringLiteral("Four") + b + QStringLiteral("08:00 - 16:00");
    emails[5] = b + QStringLiteral("Gone") + b + QStringLiteral("Always");
    // The error log is removed first so each row sees only its own lines.
    QFile::remove(errorLogPath());
    const AlarmEmailInfo info = GetAlarmEmailInfo(entry, emails);
    QCOMPARE(int(info.ListIdx), listIdx);
    QCOMPARE(int(info.Delay), delay);
    QCOMPARE(int(info.AlarmType), type);
    QCOMPARE(info.Address, address);
    QFile log(errorLogPath());
    const QString text = log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
    if (logged.isEmpty())
        QVERIFY2(!text.contains(QStringLiteral("GetAlarmEmailInfo")), qPrintable(text));
    else
        QVERIFY2(text.contains(logged), qPrintable(text));
}

// Windows are "HH:MM - HH:MM" with the start included and the end excluded, and may wrap past
// midnight; "ALWAYS" and "1" match at any time.
void TestAlarmConditions::timeWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("inside");
    // 22:00 - 06:00 wraps: 23:59 and 05:59 are inside, while 06:00 (the excluded end) and 21:59
    // are outside.
    QTest::newRow("night 22:00") << "22:00 - 06:00"
                                 << "22:00" << true;
    QTest::newRow("night 23:59") << "22:00 - 06:00"
                                 << "23:59" << true;
    QTest::newRow("night 05:59") << "22:00 - 06:00"
                                 << "05:59" << true;
    QTest::newRow("night 06:00") << "22:00 - 06:00"
                                 << "06:00" << false;
    QTest::newRow("night 21:59") << "22:00 - 06:00"
                                 << "21:59" << false;
    QTest::newRow("day 08:00") << "08:00 - 17:30"
                               << "08:00" << true;
    QTest::newRow("day 17:29") << "08:00 - 17:30"
                               << "17:29" << true;
    QTest::newRow("day 17:30") << "08:00 - 17:30"
                               << "17:30" << false;
    QTest::newRow("one-digit hour") << "8:00 - 16:00"
                                    << "08:00" << true;
    QTest::newRow("one-digit hour before") << "8:00 - 16:00"
                                           << "07:59" << false;
    // An end of 24:00 makes the whole day, including 00:00.
    QTest::newRow("whole day") << "00:00 - 24:00"
                               << "23:59" << true;
    QTest::newRow("whole day midnight") << "00:00 - 24:00"
                                        << "00:00" << true;
    // Equal ends give an empty window, false even at the start time.
    QTest::newRow("equal ends") << "10:00 - 10:00"
                                << "10:00" << false;
    QTest::newRow("no dash") << "10:00"
                             << "10:00" << false;
    QTest::newRow("ALWAYS") << "ALWAYS"
                            << "03:00" << true;
    QTest::newRow("1") << "1"
                       << "03:00" << true;
    // " Always" with a leading blank is not matched, so the text is compared untrimmed, while
    // "ALWAYS" matches whatever the case.
    QTest::newRow("leading blank") << " Always"
                                   << "03:00" << false;
    QTest::newRow("0") << "0"
                       << "03:00" << false;
    QTest::newRow("Never") << "Never"
                           << "03:00" << false;
    QTest::newRow("empty") << ""
                           << "03:00" << false;
}

void TestAlarmConditions::timeWindow()
{
    QFETCH(QString, window);
    QFETCH(QString, time);
    QFETCH(bool, inside);
    QCOMPARE(isDuringValidTime(window, QTime::fromString(time, QStringLiteral("HH:mm"))), inside);
}

// No widgets are built here, so a GUI-less application suffices.
QTEST_GUILESS_MAIN(TestAlarmConditions)
#include "tst_alarmconditions.moc"
