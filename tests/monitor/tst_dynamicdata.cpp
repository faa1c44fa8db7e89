// Dynamic variables filled in from a unit, the HTML tests, and the built-in log templates.
#include "monitor/DynamicData.h"

#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "monitor/LogTemplates.h"
#include "platform/Clock.h"
#include "tests/monitor/MonitorTestSupport.h"

#include <QTest>

// Exercises the dynamic-variable replacement, the HTML log detection, escaping and the default log
// templates against one location that init rebuilds before every test function.
class TestDynamicData : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void replacements_data();
    void replacements();
    void invalidIndexGivesEmpty();
    void htmlTests_data();
    void htmlTests();
    void unitTextsEscapedInHtmlLogs_data();
    void unitTextsEscapedInHtmlLogs();
    void defaultFormats_data();
    void defaultFormats();
    void htmlTemplateSizes();

private:
    // Created once for the whole run; each test function then starts a fresh case on it through
    // beginCase.
    std::unique_ptr<MonitorFixture> f;
};

void TestDynamicData::initTestCase()
{
    f = std::make_unique<MonitorFixture>();
}

void TestDynamicData::cleanupTestCase()
{
    // The fixed clock set in init stays in force until it is cleared here.
    Clock::clearTestTime();
    f.reset(); // the last case's units go before the program ends
}

void TestDynamicData::init()
{
    // A failed beginCase aborts the test function before any location is created.
    QVERIFY(f->beginCase());
    QVERIFY(CreateLocation(QStringLiteral("10.0.0.5"), QStringLiteral("80"), QString()));
    // A fixed time keeps %timestamp predictable: 2009-12-31 23:59:58 is expected to render as
    // "12/31/09 23:59:58".
    Clock::setTestTime(QDateTime(QDate(2009, 12, 31), QTime(23, 59, 58)));
    LocationData& r = Locations[0];
    // SilenceAlarms[0] is the only alarm state set below, and only meter 1 carries the "*" mark in
    // the expected strings, although both channels have the same third field.
    r.Channels[0] = {QStringLiteral("Studio"), 128, true};
    r.Channels[1] = {QStringLiteral("Air"), 7, true};
    r.ExtInputs[0] = {QStringLiteral("Door"), true};
    r.ExtInputs[1] = {QStringLiteral("Fan"), false};
    r.CustomLEDs[0] = {QStringLiteral("L1"), false};
    r.CustomLEDs[1] = {QStringLiteral("L2"), true};
    // Relays 1 and 6 are on. Relay 3 has state 2, which the expected strings show the same as off:
    // "1,0,0,0,0,1" in plain form and a grey dot in HTML.
    r.UnitRelays[0].State = 1;
    r.UnitRelays[5].State = 1;
    r.UnitRelays[2].State = 2;
    r.SilenceAlarms[0].State = true;
    r.Logging.LogAppendMarkers = true;
    // An empty header selects the plain form, so rows with an empty header column expect unmarked
    // values.
    r.Logging.LogFormat[0].clear();
}

void TestDynamicData::replacements_data()
{
    // The header's first characters decide the form. "<HTML>" gives HTML, but a header starting
    // with a blank stays plain.
    QTest::addColumn<QString>("header"); // the unit's header template (decides the form)
    QTest::addColumn<QString>("tpl");
    QTest::addColumn<QString>("expected");
    const QString dotOn = QStringLiteral(
        "<span style=\"font-family: Marlett; font-size: 25px; color: #0F0;\">n</span>");
    const QString dotOff = QStringLiteral(
        "<span style=\"font-family: Marlett; font-size: 25px; color: #CCC;\">n</span>");
    QTest::newRow("no variable") << ""
                                 << "plain text 100%"
                                 << "plain text 100%";
    // Variable names are matched case-sensitively.
    QTest::newRow("capitals untouched") << ""
                                        << "%SITENAME"
                                        << "%SITENAME";
    QTest::newRow("twice") << ""
                           << "%sitename/%sitename"
                           << "10.0.0.5:80/10.0.0.5:80";
    QTest::newRow("timestamp") << ""
                               << "%timestamp"
                               << "12/31/09 23:59:58";
    QTest::newRow("relays plain") << ""
                                  << "%relaystates"
                                  << "1,0,0,0,0,1";
    // Each flag prints as 1 or 0: Door true, Fan false, L1 false and L2 true give "1001".
    QTest::newRow("values plain") << ""
                                  << "%extval1%extval2%custval1%custval2"
                                  << "1001";
    QTest::newRow("names") << ""
                           << "%mtrname1 %mtrname2 %extname1 %extname2 %custname1 %custname2"
                           << "Studio Air Door Fan L1 L2";
    QTest::newRow("meter marks") << ""
                                 << "%mtrval1|%mtrval2"
                                 << "128 Studio*|7 Air";
    QTest::newRow("capital header selects html") << "<HTML><body>"
                                                 << "%extval1%extval2" << dotOn + dotOff;
    // This plain result contrasts with the escaping test, where blanks before "<HTML>" still count
    // as HTML.
    QTest::newRow("leading blank selects plain") << " <html>"
                                                 << "%extval1"
                                                 << "1";
    QTest::newRow("html meter in alarm") << "<html>"
                                         << "%mtrval1|%mtrval2"
                                         << "<span style=\"background-color: #F88;\">128 Studio*</span>|7 Air";
    // In HTML form the relays share one outer Marlett span. Each relay adds a coloured "n": green
    // for on, grey for anything else.
    QTest::newRow("html relays") << "<html>"
                                 << "%relaystates"
                                 << QStringLiteral("<span style=\"font-family: Marlett; font-size: 25px;\">")
                                        + QStringLiteral("<span style=\"color: #0F0;\">n</span>")
                                        + QStringLiteral("<span style=\"color: #CCC;\">n</span>").repeated(4)
                                        + QStringLiteral("<span style=\"color: #0F0;\">n</span></span>");
}

void TestDynamicData::replacements()
{
    QFETCH(QString, header);
    QFETCH(QString, tpl);
    QFETCH(QString, expected);
    Locations[0].Logging.LogFormat[0] = header;
    QCOMPARE(ProcDynDataReplacements(0, tpl), expected);
}

void TestDynamicData::invalidIndexGivesEmpty()
{
    // Only Locations[0] is created in init, so both -1 and 5 have no location and give an empty
    // string, even for text with no variables.
    QCOMPARE(ProcDynDataReplacements(-1, QStringLiteral("x %sitename")), QString());
    QCOMPARE(ProcDynDataReplacements(5, QStringLiteral("x")), QString());
}

void TestDynamicData::htmlTests_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("html");
    // The extension test ignores case and looks only at the file name's last extension.
    QTest::newRow("HTM capitals") << "/d/x.HTM" << true;
    QTest::newRow("html") << "/d/x Software Log.html" << true;
    QTest::newRow("html.txt") << "/d/x.html.txt" << false;
    QTest::newRow("no extension") << "/d/html" << false;
    // A ".html" directory does not count: the file itself ends in ".rtf".
    QTest::newRow("windows path") << "C:\\logs.html\\x.rtf" << false;
}

void TestDynamicData::htmlTests()
{
    QFETCH(QString, file);
    QFETCH(bool, html);
    Locations[0].Logging.LogFile = file;
    QCOMPARE(IsHtmlLogFile(0), html);
}

// Escaping applies when either the header starts with an html or doctype tag (blanks allowed
// before it) or the file has an HTML extension.
void TestDynamicData::unitTextsEscapedInHtmlLogs_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("escaped");
    QTest::newRow("doctype header") << "<!DOCTYPE html><html><body>"
                                    << "/d/x.txt" << true;
    QTest::newRow("blanks before the header") << " \r\n\t<HTML>"
                                              << "/d/x.txt" << true;
    QTest::newRow("html tag with attributes") << "<html lang=\"en\">"
                                              << "/d/x.txt" << true;
    QTest::newRow("html file, plain header") << "Log of %sitename"
                                             << "/d/x.html" << true;
    QTest::newRow("htm file, empty header") << ""
                                            << "/d/x.HTM" << true;
    QTest::newRow("plain log") << "Log"
                               << "/d/x.txt" << false;
    // "<htmlish>" is not an html tag, and a .csv file is not HTML, so names stay raw.
    QTest::newRow("other tag") << "<htmlish>"
                               << "/d/x.csv" << false;
}

void TestDynamicData::unitTextsEscapedInHtmlLogs()
{
    QFETCH(QString, header);
    QFETCH(QString, file);
    QFETCH(bool, escaped);
    LocationData& r = Locations[0];
    r.Logging.LogFormat[0] = header;
    r.Logging.LogFile = file;
    r.Channels[0].Name = QStringLiteral("<b>A&B\"");
    r.ExtInputs[0].Name = QStringLiteral("<script>");
    r.Logging.LogAlarmSym[0] = QStringLiteral("<i>!</i>");
    // The expected escapes cover <, >, & and the double quote.
    const QString name = escaped ? QStringLiteral("&lt;b&gt;A&amp;B&quot;") : QStringLiteral("<b>A&B\"");
    const QString ext = escaped ? QStringLiteral("&lt;script&gt;") : QStringLiteral("<script>");
    QCOMPARE(ProcDynDataReplacements(0, QStringLiteral("%mtrname1|%extname1")), name + QLatin1Char('|') + ext);
    // The operator's alarm mark is written as set, in every form.
    QVERIFY(ProcDynDataReplacements(0, QStringLiteral("%mtrval1"))
                .contains(QStringLiteral("128 ") + name + QStringLiteral("<i>!</i>")));
    // Mail texts keep their plain values.
    QCOMPARE(ProcDynDataReplacements(0, QStringLiteral("%extname1"), DynForm::Plain), QStringLiteral("<script>"));
}

void TestDynamicData::defaultFormats_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    // Besides checking entryStart, a non-empty value also requires the header template to be empty
    // for every type except 2.
    QTest::addColumn<QString>("entryStart"); // "" = templates unchanged
    // Type 0 turns an .html file into .rtf, type 1 keeps .rtf, and type 2 turns .rtf into .html
    // but leaves an existing .HTM as it is.
    QTest::newRow("0 on html") << "/d/u Software Log.html" << 0 << "/d/u Software Log.rtf"
                               << "%sitename %timestamp %mtrname1: ";
    QTest::newRow("1 keeps rtf") << "/d/u Software Log.rtf" << 1 << "/d/u Software Log.rtf"
                                 << "%sitename,%timestamp,";
    QTest::newRow("2 on rtf") << "/d/u Software Log.rtf" << 2 << "/d/u Software Log.html"
                              << "<tr><td>%timestamp</td>";
    QTest::newRow("2 keeps HTM") << "/d/X.HTM" << 2 << "/d/X.HTM"
                                 << "<tr>";
    // Type 0 adds no extension to a bare name, while type 2 appends ".html".
    QTest::newRow("0 no extension") << "/d/log" << 0 << "/d/log"
                                    << "%sitename";
    QTest::newRow("2 no extension") << "/d/log" << 2 << "/d/log.html"
                                    << "<tr>";
    // An empty file name is never given an extension.
    QTest::newRow("2 empty stays empty") << "" << 2 << ""
                                         << "<tr>";
    // Type 3 is outside the known formats and leaves both the file and the templates untouched.
    QTest::newRow("3 nothing") << "/d/u.html" << 3 << "/d/u.html"
                               << "";
}

void TestDynamicData::defaultFormats()
{
    QFETCH(QString, file);
    QFETCH(int, type);
    QFETCH(QString, expected);
    QFETCH(QString, entryStart);
    LogSettingsData& log = Locations[0].Logging;
    log.LogFile = file;
    // Placeholder templates show whether SetDefaultLogFormat overwrote them.
    log.LogFormat = {QStringLiteral("H"), QStringLiteral("E")};
    // Rewrites LogFile and both LogFormat entries in place for location 0.
    SetDefaultLogFormat(0, qint16(type));
    QCOMPARE(log.LogFile, expected);
    if (entryStart.isEmpty()) {
        QCOMPARE(log.LogFormat[1], QStringLiteral("E"));
        return;
    }
    QVERIFY2(log.LogFormat[1].startsWith(entryStart), qPrintable(log.LogFormat[1]));
    QCOMPARE(log.LogFormat[0].isEmpty(), type != 2);
}

void TestDynamicData::htmlTemplateSizes()
{
    const auto html = defaultLogTemplates(lfHtml);
    // These sizes and offsets pin the HTML templates exactly, so any edit to them must update
    // these numbers.
    QCOMPARE(html[0].size(), 426);
    QCOMPARE(html[0].indexOf(QStringLiteral("<td><b>%mtrname1")), 247);
    QCOMPARE(html[1].size(), 262);
    QVERIFY(html[0].indexOf(QStringLiteral("%extname1")) < html[0].indexOf(QStringLiteral("%custname1")));
    const auto plain = defaultLogTemplates(lfPlain);
    QCOMPARE(plain[1],
             QStringLiteral("%sitename %timestamp %mtrname1: %mtrval1 %mtrname2: %mtrval2 %custname1: %custval1 "
                            "%custname2: %custval2 %extname1: %extval1 %extname2: %extval2 %relaystates"));
    const auto csv = defaultLogTemplates(lfCsv);
    QCOMPARE(csv[1], QStringLiteral("%sitename,%timestamp,%mtrname1,%mtrval1,%mtrname2,%mtrval2,%custname1,%custval1,"
                                    "%custname2,%custval2,%extname1,%extval1,%extname2,%extval2,%relaystates"));
    // A filled comma-separated line has 20 fields.
    Locations[0].Logging.LogFormat[0].clear();
    // The CSV entry has 15 fields. %relaystates expands to "1,0,0,0,0,1", so its one field becomes
    // six: 14 + 6 = 20. No other filled value here contains a comma.
    QCOMPARE(ProcDynDataReplacements(0, csv[1]).split(u',').size(), 20);
}

QTEST_MAIN(TestDynamicData)
#include "tst_dynamicdata.moc"
