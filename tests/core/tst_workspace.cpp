// The workspace file: record framing, the records a save writes, load rules, passwords, and
// saves that fail.

#include "platform/AnsiCodec.h"
#include "CoreTestSupport.h"
#include "mainwindow/UnitRows.h"

#include "core/Base64.h"
#include "core/UnitListModel.h"
#include "core/Workspace.h"
#include "platform/PasswordProtection.h"
#include "platform/VbTimer.h"
#include "unitlink/INETThread.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/ProgramServices.h"

#include <QBuffer>
#include <QLabel>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QChar kSep(3);

// Adds a unit the way the registry holds it: window, record and row (no connection traffic).
int addUnit(CoreFixture& fx, const QString& key, bool checked)
{
    // When the registry holds nothing but the placeholder (one unit with an empty key), the key is
    // written into that unit instead of adding one, as the program does for its first unit. A
    // fresh fixture therefore gives index 0 for the first added unit, and 1, 2 and so on after
    // that.
    if (Meters.size() == 1 && Meters[0]->HostPortIDx().isEmpty()) {
        Meters[0]->setHostPortIDx(key);
    } else {
        // Meters and Locations are parallel lists, so index i in one must match index i in the
        // other. Each added window gets a default-constructed LocationData in the same step, and
        // tests that index Locations[a] rely on this.
        Meters.append(QPointer<UnitState>(createUnitWindow()));
        Locations.append(LocationData{});
        Meters.last()->setHostPortIDx(key);
    }
    // The list row carries the same key text. Its check state is what a save writes as
    // "[HOST.CONNECTED]1" or "0", and what a load restores into the row and into Connected().
    unitListModel().append(key);
    unitListModel().setConnected(key, checked);
    // Both branches leave the touched unit last, so this is its index. In the placeholder branch
    // the size is 1, which gives 0.
    return int(Meters.size() - 1);
}

QString wsPath(const CoreFixture& fx, const QString& name = QStringLiteral("site.wsw"))
{
    return fx.home.path() + QLatin1Char('/') + name;
}

// Order and duplicates are kept, so comparing the result with a list checks both the sequence of
// records and how many of each tag there are.
QList<QByteArray> tagsOf(const QList<QByteArray>& records)
{
    QList<QByteArray> tags;
    for (const QByteArray& r : records)
        tags.append(recordTag(r));
    return tags;
}

// The count is decremented after each match is tested. Occurrence 0 returns the first record with
// the tag and 1 the second: with two "[HOST.CONNECTED]" records, 1 turns to 0 on the first and the
// second is returned. An empty array comes back when there are too few matches, and it never
// equals a record, because every record starts with its tag.
QByteArray recordWithTag(const QList<QByteArray>& records, const QByteArray& tag, int occurrence = 0)
{
    for (const QByteArray& r : records) {
        if (recordTag(r) == tag && occurrence-- == 0)
            return r;
    }
    return QByteArray();
}

// A value in Windows' protected form (version 1 and the provider id, then opaque bytes).
QString foreignProtectedValue()
{
    // A fixed header of hex bytes is followed by 40 filler bytes, giving a value shaped like the
    // protected form. The tests expect a load to turn it into an empty password and a save to
    // write it back unchanged.
    QByteArray blob = QByteArray::fromHex("01000000d08c9ddf0115d1118c7a00c04fc297eb");
    blob += QByteArray(40, '\x5a');
    // Workspace password records hold Base64 text, so the blob is encoded and read as Latin-1, as
    // the password records are later built with toLatin1().
    return QString::fromLatin1(blob.toBase64());
}

// A value protected with another user's key.
QString otherUsersProtectedValue(const QString& plain)
{
    // XDG_CONFIG_HOME points at a fresh temporary folder only while protectSecret runs, so the
    // value is made under a different configuration folder from the one the load uses. The saved
    // setting is put back before returning, and the folder is removed when the function ends.
    QTemporaryDir other;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", other.path().toLocal8Bit());
    const QString value = protectSecret(plain);
    qputenv("XDG_CONFIG_HOME", saved);
    return value;
}

// Makes every file write beyond a few bytes fail, as on a full disk.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored so that a write crossing the limit fails with an error the save can see.
    // Left at its default, the signal would end the whole test process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit changes and the old pair is kept for the destructor; lowering the
        // soft limit needs no privilege. With the limit at the old file's size plus 100 bytes, any
        // larger rewrite fails part-way.
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit holds only for the scope of the object, so in the disk-full row it covers just the
    // one ProcessWorkSpaceSave call made inside that block.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

} // namespace

// Each test function runs against a new CoreFixture built in init and destroyed in cleanup. Tests
// count error-log lines from zero and expect the registry to start as the single placeholder unit.
class TestWorkspace : public QObject {
    Q_OBJECT

private slots:
    // Services are installed once for the whole run, before the first init builds a fixture.
    void initTestCase() { installTestServices(); }
    // Building the fixture per test keeps one test's windows, log lines and workspace name out of
    // the next.
    void init() { fx = std::make_unique<CoreFixture>(); }
    // The fixture is destroyed here, before the next init, so its windows and temporary folder are
    // gone between tests.
    void cleanup() { fx.reset(); }

    // Slots ending in _data fill a table of rows, and QtTest runs the slot of the same name
    // without the suffix once per row.
    void putRecord_frames_data();
    void putRecord_frames();
    void putRecord_cutsOversizeText();
    void getRecord_reads_data();
    void getRecord_reads();

    // The save tests check record order and content, the round trip, the choice of target file,
    // and what a failed save leaves behind.
    void save_writesRecordsInOrder();
    void save_roundTripsEveryField();
    void save_leavesOutPlaceholderAndRemovedUnit();
    void save_targets();
    void save_shorterResaveLeavesNoStaleRecords();
    void save_failureKeepsOldFileAndMark_data();
    void save_failureKeepsOldFileAndMark();
    void save_failureOnNearlyFullDiskIsLogged();
    void save_oversizeRecordKeepsFileReadable();
    void save_unmakeableFileGoesToUntitled_data();
    void save_unmakeableFileGoesToUntitled();
    void save_chosenNameIsNeverRedirected();
    void save_removesLeftoversOfInterruptedSave_data();
    void save_removesLeftoversOfInterruptedSave();

    // The password tests cover plain Base64 input, the protected form a save writes, and protected
    // values that cannot be opened.
    void password_plainBase64Accepted();
    void password_protectedNotPlain();
    void password_unreadableKept_data();
    void password_unreadableKept();
    void password_unreadableSmtpKept();

    // The load tests cover which records are taken, number parsing, rectangles, refusal of files
    // that are not workspaces, damaged files and window creation.
    void load_onlyMainRectAndEmail();
    void load_mainRectBeforeShowIsOuterSize();
    void load_ignoresUnknownAndEarlyHostRecords();
    void load_skipsUnitsWithoutUsableKey_data();
    void load_skipsUnitsWithoutUsableKey();
    void load_numbers_data();
    void load_numbers();
    void load_rectangleNoScreenHolds();
    void load_detailPairs_data();
    void load_detailPairs();
    void load_listsAndTagsInsideValues();
    void load_unitWindowShownAtSavedPlace();
    void load_missingFileGivesPlaceholder();
    void load_retiresOldWindows();
    void load_pumpsEventsButRefusesSaveAndReload();
    void load_refusesFilesWithoutRecords_data();
    void load_refusesFilesWithoutRecords();
    void load_damagedFileKeepsOriginal_data();
    void load_damagedFileKeepsOriginal();
    void load_unreadableFileIsPermissionDenied();
    void load_foreignLogPathsGoToDataFolder_data();
    void load_foreignLogPathsGoToDataFolder();
    void load_hugeRectanglesHeldToDesktop();
    void load_manyUnitsBuildWindowsOnlyWhenShown();

private:
    // The pointer is null only between cleanup and the next init.
    std::unique_ptr<CoreFixture> fx;
};

// A frame is a two-byte length, low byte first, followed by the text in Windows-1252. The length
// holds the byte count minus one: "[HOST.LOGINT]180" is 16 bytes, so its header is 0x0F, 0x00.
void TestWorkspace::putRecord_frames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("log interval") << QStringLiteral("[HOST.LOGINT]180") << QByteArray("\x0F\x00[HOST.LOGINT]180", 18);
    // A single byte gives a header of 0, so no record can be empty.
    QTest::newRow("one byte") << QStringLiteral("[") << QByteArray("\x00\x00[", 3);
    // NUL and chr 3 are written as raw bytes. Five bytes of text give a header of 4.
    QTest::newRow("detail pair 0 and 3") << QString(QStringLiteral("[D]") + QChar(0) + QChar(3))
                                         << QByteArray("\x04\x00[D]\x00\x03", 7);
    // The euro sign becomes 0x80 and é becomes 0xE9 in Windows-1252, so the text is five bytes and
    // the header is 4.
    QTest::newRow("windows-1252") << QStringLiteral("[T]\u20ac\u00e9") << QByteArray("\x04\x00[T]\x80\xe9", 7);
    // Three tag bytes plus 253 letters make 256 bytes. The header holds 255, which is ff 00.
    const QString k256 = QStringLiteral("[T]") + QString(253, QLatin1Char('a'));
    QTest::newRow("256 bytes") << k256 << (QByteArray("\xff\x00", 2) + k256.toLatin1());
    const QString k257 = k256 + QLatin1Char('b');
    // 257 bytes store 256 = 0x0100, written as 00 01, which shows the low byte comes first.
    QTest::newRow("257 bytes") << k257 << (QByteArray("\x00\x01", 2) + k257.toLatin1());
    const QString k65536 = QStringLiteral("[T]") + QString(65533, QLatin1Char('c'));
    // A 65536-byte text stores 65535 (ff ff), the largest value two bytes hold, so 65536 bytes is
    // the longest record a frame can carry.
    QTest::newRow("65536 bytes") << k65536 << (QByteArray("\xff\xff", 2) + k65536.toLatin1());
}

// The record is written into a memory buffer, so the exact bytes can be compared. A text within
// the limit must log nothing.
void TestWorkspace::putRecord_frames()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    PutRecord(text, out);
    QCOMPARE(out.data(), bytes);
    QCOMPARE(fx->errorLog(), QString());
}

void TestWorkspace::putRecord_cutsOversizeText()
{
    // The 16-byte tag plus 70000 letters is 70016 bytes, which is over the 65536 a frame can
    // describe.
    const QString text = QStringLiteral("[HOST.LOGFORMAT]") + QString(70000, QLatin1Char('x'));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    PutRecord(text, out);
    // PutRecord keeps the first 65536 bytes, the tag plus 65520 letters, under a full ff ff
    // header. It logs one error line that names the tag.
    QCOMPARE(out.data().size(), 2 + 65536);
    QCOMPARE(out.data().left(2), QByteArray("\xff\xff"));
    QCOMPARE(out.data().mid(2), QByteArray("[HOST.LOGFORMAT]") + QByteArray(65536 - 16, 'x'));
    QCOMPARE(fx->errorLines().size(), 1);
    QVERIFY(fx->errorLines().first().contains(QStringLiteral("[HOST.LOGFORMAT]")));
}

// GetRecord returns a single NUL character once no whole two-byte header remains; each row ends
// its expected list with that marker.
void TestWorkspace::getRecord_reads_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("texts");
    const QString end(QChar(0));
    QTest::newRow("one record") << QByteArray("\x0F\x00[HOST.LOGINT]180", 18)
                                << QStringList{QStringLiteral("[HOST.LOGINT]180"), end};
    QTest::newRow("NUL and chr 3 kept") << QByteArray("\x04\x00[D]\x00\x03", 7)
                                        << QStringList{QStringLiteral("[D]") + QChar(0) + QChar(3), end};
    QTest::newRow("windows-1252") << QByteArray("\x04\x00[T]\x80\xe9", 7)
                                  << QStringList{QStringLiteral("[T]\u20ac\u00e9"), end};
    // An empty file gives the end marker on the very first read.
    QTest::newRow("empty file") << QByteArray() << QStringList{end};
    // One byte cannot form a header. It is consumed, the end marker comes back, and the stream is
    // left at its end.
    QTest::newRow("lone byte") << QByteArray("\x05", 1) << QStringList{end};
    // The header 0x05 declares 6 bytes but only "[AB" follows. The three missing bytes come back
    // as NUL characters, so the record keeps its declared length, and no end marker follows
    // because the input is used up.
    QTest::newRow("cut short") << QByteArray("\x05\x00[AB", 5)
                               << QStringList{QStringLiteral("[AB") + QChar(0) + QChar(0) + QChar(0)};
}

// One GetRecord call is made per expected string. The stream must then be at its end, which also
// shows that a lone trailing byte is consumed rather than left unread.
void TestWorkspace::getRecord_reads()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, texts);
    QBuffer in(&file);
    in.open(QIODevice::ReadOnly);
    for (const QString& expected : texts)
        QCOMPARE(GetRecord(in), expected);
    QVERIFY(in.atEnd());
}

void TestWorkspace::save_writesRecordsInOrder()
{
    // The fixture starts with only the placeholder, so this unit takes index 0 and the next one
    // appended takes 1.
    const int a = addUnit(*fx, QStringLiteral("alpha:80"), true);
    Locations[a].Logging.LogInt = 180;
    Locations[a].Logging.LogAutoPrintDetails = {0, 3};
    Locations[a].NotifyInfo[1] = QStringLiteral("n1");
    addUnit(*fx, QStringLiteral("beta:81"), false);
    g_WorkspaceFile = wsPath(*fx);
    // The workspace is marked dirty so the test can check that a successful save clears the mark.
    g_WorkspaceDirty = true;

    QVERIFY(ProcessWorkSpaceSave());
    const QByteArray file = readBytes(g_WorkspaceFile);
    // Every unit writes these 19 records in this fixed order, whether or not its fields were set,
    // starting with "[NEWHOST]" and its key.
    const QList<QByteArray> unitTags = {
        "[NEWHOST]",           "[HOST.NOTIFYINFO]",          "[HOST.LOGFILE]",          "[HOST.LOGINT]",
        "[HOST.LOGDELINT]",    "[HOST.LOGSIZELIMIT]",        "[HOST.LOGAUTOPRINT]",     "[HOST.LOGAUTOPRINTDETAILS]",
        "[HOST.LOGAUTOEMAIL]", "[HOST.LOGAUTOEMAILDETAILS]", "[HOST.LOGEMAILADDR]",     "[HOST.LOGEMAILSUBJ]",
        "[HOST.LOGFORMAT]",    "[HOST.LOGALARMSYM]",         "[HOST.LOGAPPENDMARKERS]", "[HOST.ACCPW]",
        "[HOST.CONNECTED]",    "[HOST.DETAILEDON]",          "[HOST.DETAILEDRECT]"};
    // The expected file has the rectangle first, one block of 19 unit records per unit (two here),
    // then 11 e-mail records: 1 + 38 + 11 = 50 records.
    QList<QByteArray> expected = {"[MainRect]"};
    expected += unitTags;
    expected += unitTags;
    expected += QList<QByteArray>{"[EMAILML]",       "[SMTP.SMTPServer]", "[SMTP.SendersName]",  "[SMTP.SendersEmail]",
                                  "[SMTP.SMTPPort]", "[SMTP.ReqAuth]",    "[SMTP.UseOutlook]",   "[SMTP.AuthUN]",
                                  "[SMTP.AuthPW]",   "[SMTP.Subject]",    "[SMTP.AdditionalMsg]"};
    const QList<QByteArray> records = splitRecords(file);
    QCOMPARE(tagsOf(records), expected);

    // Framing examples, byte for byte.
    QVERIFY(file.contains(QByteArray("\x0F\x00[HOST.LOGINT]180", 18)));
    // The tag is 26 bytes and the two raw detail bytes 0 and 3 follow, 28 bytes in all, so the
    // header is 27 (0x1b) and the frame is 30 bytes.
    QVERIFY(file.contains(QByteArray("\x1b\x00[HOST.LOGAUTOPRINTDETAILS]\x00\x03", 30)));
    // NotifyInfo's 20 entries are joined by chr 3. Entry 0 is empty and entry 1 is "n1", so one
    // separator comes before it; entries 2 to 19 are empty and add 18 more, 19 in all.
    QCOMPARE(recordWithTag(records, "[HOST.NOTIFYINFO]"),
             QByteArray("[HOST.NOTIFYINFO]\x03n1") + QByteArray(18, '\x03'));
    // The first unit was added with its row checked and the second without, so the same tag is
    // written once as 1 and once as 0.
    QCOMPARE(recordWithTag(records, "[HOST.CONNECTED]", 0), QByteArray("[HOST.CONNECTED]1"));
    QCOMPARE(recordWithTag(records, "[HOST.CONNECTED]", 1), QByteArray("[HOST.CONNECTED]0"));
    // The unit's window was never shown, so it is saved as off, and its rectangle record then
    // carries the tag with no values.
    QCOMPARE(recordWithTag(records, "[HOST.DETAILEDON]"), QByteArray("[HOST.DETAILEDON]0"));
    QCOMPARE(recordWithTag(records, "[HOST.DETAILEDRECT]"), QByteArray("[HOST.DETAILEDRECT]"));
    // An empty password is written as the tag alone, with no protected value after it.
    QCOMPARE(recordWithTag(records, "[HOST.ACCPW]"), QByteArray("[HOST.ACCPW]"));
    // E-mail defaults hold without any load.
    QCOMPARE(recordWithTag(records, "[SMTP.SMTPPort]"), QByteArray("[SMTP.SMTPPort]25"));
    QCOMPARE(recordWithTag(records, "[SMTP.Subject]"),
             QByteArray("[SMTP.Subject]%alarmname triggered on %sitename at %timestamp"));
    // Twenty empty address entries joined by chr 3 give 19 separators.
    QCOMPARE(recordWithTag(records, "[EMAILML]"), QByteArray("[EMAILML]") + QByteArray(19, '\x03'));

    // A successful save clears the dirty mark, and the window title shows the file name in
    // brackets without the star that a failed save leaves.
    QVERIFY(!g_WorkspaceDirty);
    QCOMPARE(fx->main->windowTitle(), QStringLiteral("Silence Vardeck Quorrel v1.3.35 [site.wsw]"));
}

void TestWorkspace::save_roundTripsEveryField()
{
    fx->main->move(120, 45);
    fx->main->resize(700, 380);
    // The outer frame geometry, not the inner one, is what the "[MainRect]" record stores, so that
    // is what must come back after the load.
    const QRect mainGeometry = fx->main->frameGeometry();

    const int a = addUnit(*fx, QStringLiteral("alpha:80"), true);
    const int b = addUnit(*fx, QStringLiteral("Beta.example:8080"), false);
    LogSettingsData& la = Locations[a].Logging;
    // The log path lies inside the data folder, so the load has no reason to move it, unlike the
    // foreign paths tested further down.
    la.LogFile = g_DataFolder + QStringLiteral("/alpha_80 Software Log.html");
    la.LogInt = 15;
    la.LogFormat = {QStringLiteral("<html><body>\u00e9t\u00e9 \u20ac"), QStringLiteral("<p>%timestamp %mtrval1</p>")};
    la.LogDelInt = 30;
    la.LogSizeLimit = 2048;
    la.LogAutoPrint = dsEveryWeek;
    la.LogAutoPrintDetails = {0, 3};
    la.LogEmailAddr = QStringLiteral("ops@example.com");
    la.LogEmailSubj = QStringLiteral("Software Log delivery for alpha");
    la.LogAutoEmail = dsEveryMonth;
    la.LogAutoEmailDetails = {23, 27};
    la.LogAlarmSym = {QStringLiteral("!"), QStringLiteral("?")};
    la.LogAppendMarkers = true;
    // Chr 8 separates fields inside one NotifyInfo entry and chr 3 separates the entries, so both
    // levels must survive the round trip.
    Locations[a].NotifyInfo[0] = QStringLiteral("0\b30\b2");
    Locations[a].NotifyInfo[19] = QStringLiteral("5\b0\b24");
    Locations[b].Logging.LogInt = 7;
    Locations[b].Logging.LogFile = QStringLiteral("/var/tmp/beta log.txt");
    // A space, the euro sign and the characters & and = check that the password round trip keeps
    // every character.
    Meters[a]->setAccPW(QStringLiteral("pa ss\u20ac&="));
    Meters[b]->setAccPW(QString());
    Meters[a]->show();
    windowOf(Meters[a])->move(300, 200);
    windowOf(Meters[a])->resize(640, 180);
    // The unit's geometry is read back in the unit's own terms after it is placed, and is later
    // compared exactly, not in pixels.
    const double left = Meters[a]->Left(), top = Meters[a]->Top(), width = Meters[a]->Width(),
                 height = Meters[a]->Height();

    EmailSettingsData& s = EmailSettings;
    // Only entries where i % 3 is 0 are filled (0, 3, 6, 9, 12, 15 and 18, which is seven
    // entries). The empty ones check that empty places are kept in the list.
    for (int i = 0; i < 20; ++i)
        s.Emails[i] = i % 3 ? QString() : QStringLiteral("user%1@example.com\bUser %1\bAlways").arg(i);
    s.SMTPServer = QStringLiteral("smtp.example.com");
    s.SMTPPort = 2525;
    s.ReqAuth = true;
    // AuthUN and AuthPW are held in Base64 form in memory. The password tests show that a load
    // gives back that same text.
    s.AuthUN = QStringLiteral("bWFpbGVy"); // "mailer"
    s.AuthPW = QStringLiteral("czNjcul0"); // "s3cr\u00e9t" in Windows-1252
    s.SendersEmail = QStringLiteral("alarms@example.com");
    s.SendersName = QStringLiteral("Alarm desk");
    s.Subject = QStringLiteral("%alarmname at %sitename");
    s.AdditionalMsg = QStringLiteral("Call the studio.\r\nLine two.");
    s.UseOutlook = true;

    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(ProcessWorkSpaceSave());
    // Copies are taken before the load replaces the records, so the NotifyInfo lists and the
    // e-mail settings can be compared afterwards.
    const QList<LocationData> savedRecords = Locations;
    const EmailSettingsData savedEmail = EmailSettings;

    // Disturb what the file holds, then load it back.
    fx->main->move(0, 0);
    fx->main->resize(300, 200);
    EmailSettings = EmailSettingsData{};
    QVERIFY(ProcessWorkSpaceLoad());
    // The load retires the old unit windows with deferred deletes; running them here leaves only
    // the new windows alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(fx->main->frameGeometry(), mainGeometry);
    QCOMPARE(Meters.size(), 2);
    QCOMPARE(Locations.size(), 2);
    QCOMPARE(Meters[0]->HostPortIDx(), QStringLiteral("alpha:80"));
    QCOMPARE(Meters[1]->HostPortIDx(), QStringLiteral("Beta.example:8080"));
    QCOMPARE(Meters[0]->accPW(), QStringLiteral("pa ss\u20ac&="));
    QCOMPARE(Meters[1]->accPW(), QString());
    // The list is rebuilt from the file with one row per unit, and each row's check box comes from
    // its "[HOST.CONNECTED]" record.
    QCOMPARE(fx->list()->topLevelItemCount(), 2);
    QCOMPARE(fx->list()->topLevelItem(0)->text(0), QStringLiteral("alpha:80"));
    QCOMPARE(fx->list()->topLevelItem(0)->checkState(0), Qt::Checked);
    QCOMPARE(fx->list()->topLevelItem(1)->checkState(0), Qt::Unchecked);
    QVERIFY(Meters[0]->Connected());
    QVERIFY(!Meters[1]->Connected());
    // The unit whose window was open is shown again, because its window state and rectangle were
    // saved; the other stays hidden.
    QVERIFY(Meters[0]->isVisible());
    QVERIFY(!Meters[1]->isVisible());
    QCOMPARE(Meters[0]->Left(), left);
    QCOMPARE(Meters[0]->Top(), top);
    QCOMPARE(Meters[0]->Width(), width);
    QCOMPARE(Meters[0]->Height(), height);

    const LogSettingsData& got = Locations[0].Logging;
    QCOMPARE(got.LogFile, la.LogFile);
    QCOMPARE(got.LogInt, qint16(15));
    QCOMPARE(got.LogFormat, la.LogFormat);
    QCOMPARE(got.LogDelInt, qint16(30));
    QCOMPARE(got.LogSizeLimit, qint16(2048));
    QCOMPARE(got.LogAutoPrint, quint8(dsEveryWeek));
    QCOMPARE(got.LogAutoPrintDetails, (std::array<quint8, 2>{0, 3}));
    QCOMPARE(got.LogEmailAddr, la.LogEmailAddr);
    QCOMPARE(got.LogEmailSubj, la.LogEmailSubj);
    QCOMPARE(got.LogAutoEmail, quint8(dsEveryMonth));
    QCOMPARE(got.LogAutoEmailDetails, (std::array<quint8, 2>{23, 27}));
    QCOMPARE(got.LogAlarmSym, la.LogAlarmSym);
    QCOMPARE(got.LogAppendMarkers, true);
    QCOMPARE(Locations[0].NotifyInfo, savedRecords[0].NotifyInfo);
    QCOMPARE(Locations[1].Logging.LogInt, qint16(7));
    QCOMPARE(Locations[1].Logging.LogFile, QStringLiteral("/var/tmp/beta log.txt"));
    QCOMPARE(Locations[1].NotifyInfo, savedRecords[1].NotifyInfo);

    QCOMPARE(EmailSettings.Emails, savedEmail.Emails);
    QCOMPARE(EmailSettings.SMTPServer, savedEmail.SMTPServer);
    QCOMPARE(EmailSettings.SMTPPort, qint16(2525));
    QCOMPARE(EmailSettings.ReqAuth, true);
    QCOMPARE(EmailSettings.AuthUN, savedEmail.AuthUN);
    QCOMPARE(EmailSettings.AuthPW, savedEmail.AuthPW);
    QCOMPARE(EmailSettings.SendersEmail, savedEmail.SendersEmail);
    QCOMPARE(EmailSettings.SendersName, savedEmail.SendersName);
    QCOMPARE(EmailSettings.Subject, savedEmail.Subject);
    QCOMPARE(EmailSettings.AdditionalMsg, savedEmail.AdditionalMsg);
    QCOMPARE(EmailSettings.UseOutlook, true);
    // Downloading is enabled at the end of a load. The placeholder-only and missing-file loads
    // below check the same thing.
    QVERIFY(fx->main->tmrDownload->Enabled());
    QVERIFY(!g_WorkspaceDirty);

    // Saving the loaded workspace again gives the same file (the protected passwords aside).
    const QList<QByteArray> first = splitRecords(readBytes(g_WorkspaceFile));
    QVERIFY(ProcessWorkSpaceSave());
    const QList<QByteArray> second = splitRecords(readBytes(g_WorkspaceFile));
    QCOMPARE(second.size(), first.size());
    for (int i = 0; i < first.size(); ++i) {
        if (recordTag(first[i]) != "[HOST.ACCPW]" && recordTag(first[i]) != "[SMTP.AuthPW]")
            QCOMPARE(second[i], first[i]);
    }
}

void TestWorkspace::save_leavesOutPlaceholderAndRemovedUnit()
{
    // The placeholder alone: no unit records.
    Meters[0]->show();
    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(ProcessWorkSpaceSave());
    // With only the placeholder, there are no unit records; the file holds the rectangle and the
    // e-mail records alone.
    QVERIFY(!tagsOf(splitRecords(readBytes(g_WorkspaceFile))).contains("[NEWHOST]"));
    // The save hides a shown placeholder and leaves its e-mail timer stopped.
    QVERIFY(!Meters[0]->isVisible());
    QVERIFY(!Meters[0]->tmrProcessEmails->Enabled());

    // A unit being deleted is left out, stopped and hidden; the others are written.
    const int a = addUnit(*fx, QStringLiteral("alpha:80"), true);
    const int b = addUnit(*fx, QStringLiteral("beta:80"), true);
    Meters[a]->tmrProcessEmails->setEnabled(true);
    Meters[b]->show();
    Meters[b]->tmrProcessEmails->setEnabled(true);
    Meters[b]->tmrLogTMR->setEnabled(true);
    // The key REMOVEME marks a unit being deleted. The save leaves it out, hides it, and stops
    // both of its timers, while unit a keeps its e-mail timer running.
    Meters[b]->setHostPortIDx(QStringLiteral("REMOVEME"));
    QVERIFY(ProcessWorkSpaceSave());
    const QList<QByteArray> records = splitRecords(readBytes(g_WorkspaceFile));
    // The count of 1 checks that the kept unit is written once, with no stray copy.
    QCOMPARE(records.count(QByteArray("[NEWHOST]alpha:80")), 1);
    QVERIFY(!records.contains(QByteArray("[NEWHOST]REMOVEME")));
    QVERIFY(!Meters[b]->isVisible());
    QVERIFY(!Meters[b]->tmrProcessEmails->Enabled());
    QVERIFY(!Meters[b]->tmrLogTMR->Enabled());
    QVERIFY(Meters[a]->tmrProcessEmails->Enabled());
}

void TestWorkspace::save_targets()
{
    // No name: the data folder's Untitled.wsw, which becomes the workspace.
    g_WorkspaceFile.clear();
    QVERIFY(ProcessWorkSpaceSave());
    QCOMPARE(g_WorkspaceFile, g_DataFolder + QStringLiteral("/Untitled.wsw"));
    QVERIFY(QFile::exists(g_WorkspaceFile));
    QCOMPARE(fx->main->windowTitle(), QStringLiteral("Silence Vardeck Quorrel v1.3.35 [Untitled.wsw]"));

    // A name whose file does not exist yet is written under that name, never elsewhere.
    const QByteArray untitled = readBytes(g_WorkspaceFile);
    addUnit(*fx, QStringLiteral("alpha:80"), false);
    g_WorkspaceFile = wsPath(*fx, QStringLiteral("new.wsw"));
    QVERIFY(ProcessWorkSpaceSave());
    QCOMPARE(g_WorkspaceFile, wsPath(*fx, QStringLiteral("new.wsw")));
    QVERIFY(splitRecords(readBytes(g_WorkspaceFile)).contains(QByteArray("[NEWHOST]alpha:80")));
    // The new file exists only under the chosen name, and the earlier Untitled.wsw is unchanged
    // byte for byte.
    QCOMPARE(readBytes(g_DataFolder + QStringLiteral("/Untitled.wsw")), untitled);
}

// The second save drops the REMOVEME unit and so writes a smaller file. The file must be cut to
// its new length, ending at "[SMTP.AdditionalMsg]" with none of the old bytes after it.
void TestWorkspace::save_shorterResaveLeavesNoStaleRecords()
{
    addUnit(*fx, QStringLiteral("alpha:80"), false);
    addUnit(*fx, QStringLiteral("beta:80"), false);
    g_WorkspaceFile.clear();
    QVERIFY(ProcessWorkSpaceSave());
    const qint64 longSize = QFileInfo(g_WorkspaceFile).size();
    Meters[1]->setHostPortIDx(QStringLiteral("REMOVEME"));
    QVERIFY(ProcessWorkSpaceSave());
    const QByteArray file = readBytes(g_WorkspaceFile);
    QVERIFY(file.size() < longSize);
    const QList<QByteArray> records = splitRecords(file);
    QCOMPARE(tagsOf(records).last(), QByteArray("[SMTP.AdditionalMsg]"));
    QVERIFY(!file.contains("beta"));
}

// The read-only row makes creating a file fail. The disk-full row makes writing fail part-way,
// through the file size limit.
void TestWorkspace::save_failureKeepsOldFileAndMark_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("read-only folder") << true;
    QTest::newRow("disk full") << false;
}

void TestWorkspace::save_failureKeepsOldFileAndMark()
{
    QFETCH(bool, readOnlyFolder);
    QString folder = fx->home.path() + QStringLiteral("/ws");
    // Folder permissions do not bind the superuser; a read-only file system does.
    std::unique_ptr<SmallFileSystem> disk;
    // The superuser ignores folder permissions, so in that case a small file system is mounted and
    // made read-only; the test is skipped when it cannot be mounted.
    if (readOnlyFolder && ::geteuid() == 0) {
        disk = std::make_unique<SmallFileSystem>();
        if (!disk->mounted())
            QSKIP(qPrintable(disk->problem()));
        folder = disk->path();
    }
    QVERIFY(QDir().mkpath(folder));
    g_WorkspaceFile = folder + QStringLiteral("/site.wsw");
    addUnit(*fx, QStringLiteral("alpha:80"), false);
    QVERIFY(ProcessWorkSpaceSave());
    const QByteArray before = readBytes(g_WorkspaceFile);

    addUnit(*fx, QStringLiteral("beta:80"), false);
    // A 4000-character format makes the new file far larger than the old one plus 100 bytes, so
    // under the size limit the write must fail before it ends.
    Locations[1].Logging.LogFormat[0] = QString(4000, QLatin1Char('h'));
    g_WorkspaceDirty = true;
    bool saved = true;
    if (disk) {
        // The file system is read-only only around the save, so the following reads and the
        // temporary folder's removal still work.
        QVERIFY(disk->setReadOnly(true));
        saved = ProcessWorkSpaceSave();
        QVERIFY(disk->setReadOnly(false));
    } else if (readOnlyFolder) {
        // Read and execute without write let the folder be listed but not given a new file; write
        // is put back right after the save.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        saved = ProcessWorkSpaceSave();
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        FileSizeLimit limit(before.size() + 100);
        saved = ProcessWorkSpaceSave();
    }
    // A failed save returns false and leaves the old file byte for byte. It keeps the dirty mark,
    // adds a star to the name in the title, and shows an error in the message bar.
    QVERIFY(!saved);
    QCOMPARE(readBytes(g_WorkspaceFile), before);
    QVERIFY(g_WorkspaceDirty);
    QCOMPARE(fx->main->windowTitle(), QStringLiteral("Silence Vardeck Quorrel v1.3.35 [site.wsw*]"));
    QVERIFY(fx->main->msgBarLog->text().contains(QStringLiteral("Workspace not saved")));
    QVERIFY(fx->main->msgBarLog->text().contains(QStringLiteral("[ERROR]")));
    // Nothing is left behind beside the workspace.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("site.wsw")});
}

// The save's own temporary file must not take the space that the error log needs to say why the
// save failed.
void TestWorkspace::save_failureOnNearlyFullDiskIsLogged()
{
    // The save's temporary file and the error log must share one small disk here, so the test is
    // skipped when that disk cannot be mounted.
    SmallFileSystem disk;
    if (!disk.mounted())
        QSKIP(qPrintable(disk.problem()));
    // The program folder, with the data folder and the error log, on that disk.
    const auto backHome = qScopeGuard([&] {
        qputenv("TESSARO_HOME", fx->home.path().toLocal8Bit());
        initProgramPaths();
    });
    // Setting the home variable and calling initProgramPaths moves the data folder and the error
    // log onto the small disk.
    qputenv("TESSARO_HOME", disk.path().toLocal8Bit());
    initProgramPaths();
    QVERIFY(QDir().mkpath(g_DataFolder));
    g_WorkspaceFile = g_DataFolder + QStringLiteral("/site.wsw");
    addUnit(*fx, QStringLiteral("alpha:80"), false);
    QVERIFY(ProcessWorkSpaceSave());
    const QByteArray before = readBytes(g_WorkspaceFile);

    // A 60000-character format makes the new workspace much larger than the old one, so it cannot
    // fit in what the filled disk leaves.
    Locations[0].Logging.LogFormat[0] = QString(60000, QLatin1Char('h'));
    g_WorkspaceDirty = true;
    // fill is given 16 * 1024; the space left must still take the error-log line, which the last
    // check requires.
    QVERIFY(disk.fill(16 * 1024));
    QVERIFY(!ProcessWorkSpaceSave());
    QCOMPARE(readBytes(g_WorkspaceFile), before);
    // Hidden files are listed too, so any temporary file left by the failed save would show up
    // here.
    QCOMPARE(QDir(g_DataFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("site.wsw")});
    // The error log is read with fromAnsiOrUtf8Lines, so its lines are found in either encoding.
    const QString errorLog = fromAnsiOrUtf8Lines(readBytes(disk.file(QStringLiteral("ErrorLog.txt"))));
    QVERIFY2(errorLog.contains(QStringLiteral("Workspace not saved to ") + g_WorkspaceFile), qPrintable(errorLog));
}

void TestWorkspace::save_oversizeRecordKeepsFileReadable()
{
    const int a = addUnit(*fx, QStringLiteral("alpha:80"), false);
    // The first format part alone is over a frame's limit. The record is cut to 65536 bytes, so
    // "entry" after the separator is lost with the rest, but the framing of later records stays
    // intact.
    Locations[a].Logging.LogFormat = {QString(70000, QLatin1Char('x')), QStringLiteral("entry")};
    Locations[a].Logging.LogAlarmSym = {QStringLiteral("!"), QStringLiteral("?")};
    addUnit(*fx, QStringLiteral("beta:80"), false);
    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(ProcessWorkSpaceSave());

    const QList<QByteArray> records = splitRecords(readBytes(g_WorkspaceFile));
    // recordWithTag returns the text without its header, so its size is the full 65536 bytes a
    // frame allows.
    QCOMPARE(recordWithTag(records, "[HOST.LOGFORMAT]").size(), 65536);
    // Both units are still written after the cut record, and the file still ends with the last
    // e-mail record.
    QCOMPARE(tagsOf(records).count("[NEWHOST]"), 2);
    QCOMPARE(tagsOf(records).last(), QByteArray("[SMTP.AdditionalMsg]"));
    QCOMPARE(fx->errorLines().size(), 1);
    QVERIFY(fx->errorLines().first().contains(QStringLiteral("[HOST.LOGFORMAT]")));

    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(Meters.size(), 2);
    // The tag's 16 bytes come off the 65536, leaving 65520 letters. The next record, the alarm
    // symbols, is read as written.
    QCOMPARE(Locations[0].Logging.LogFormat[0], QString(65536 - 16, QLatin1Char('x')));
    QCOMPARE(Locations[0].Logging.LogAlarmSym[1], QStringLiteral("?"));
    QCOMPARE(Meters[1]->HostPortIDx(), QStringLiteral("beta:80"));
}

// The unit password is given as Base64 of the plain text, not in protected form, and the load
// accepts it. The SMTP password in the file is Base64 of "cHc=", and the load keeps "cHc=" in
// memory.
void TestWorkspace::password_plainBase64Accepted()
{
    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(writeBytes(g_WorkspaceFile, frameRecords({"[MainRect]", "[NEWHOST]10.0.0.5:80", "[HOST.ACCPW]c2VjcmV0",
                                                      "[SMTP.AuthPW]" + QByteArray("cHc=").toBase64()})));
    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(Meters[0]->accPW(), QStringLiteral("secret"));
    QCOMPARE(EmailSettings.AuthPW, QStringLiteral("cHc="));
}

void TestWorkspace::password_protectedNotPlain()
{
    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(writeBytes(g_WorkspaceFile, frameRecords({"[MainRect]", "[NEWHOST]10.0.0.5:80", "[HOST.ACCPW]c2VjcmV0"})));
    QVERIFY(ProcessWorkSpaceLoad());
    // The SMTP password is set in its in-memory Base64 form, so the save has to protect it like
    // the unit password.
    EmailSettings.AuthPW = QStringLiteral("c210cC1wdw=="); // "smtp-pw"
    QVERIFY(ProcessWorkSpaceSave());

    const QList<QByteArray> records = splitRecords(readBytes(g_WorkspaceFile));
    // The tag lengths are skipped: "[HOST.ACCPW]" is 12 characters and "[SMTP.AuthPW]" is 13,
    // which leaves only the stored values.
    const QString unitStored = QString::fromLatin1(recordWithTag(records, "[HOST.ACCPW]").mid(12));
    const QString smtpStored = QString::fromLatin1(recordWithTag(records, "[SMTP.AuthPW]").mid(13));
    // Both stored values must be non-empty and in protected form, and must hold neither the Base64
    // text nor the plain word.
    for (const QString& stored : {unitStored, smtpStored}) {
        QVERIFY(!stored.isEmpty());
        QVERIFY(isProtectedForm(stored));
        QVERIFY(!stored.contains(QStringLiteral("c2VjcmV0")));
    }
    QVERIFY(!readBytes(g_WorkspaceFile).contains("secret"));

    // Loading the protected file gives back the plain unit password and the SMTP password in its
    // in-memory Base64 form.
    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(Meters[0]->accPW(), QStringLiteral("secret"));
    QCOMPARE(EmailSettings.AuthPW, QStringLiteral("c210cC1wdw=="));
}

void TestWorkspace::password_unreadableKept_data()
{
    QTest::addColumn<QString>("stored");
    // One row is shaped like a protected value from another platform, and the other was made under
    // another configuration folder; the load opens neither.
    QTest::newRow("written on Windows") << foreignProtectedValue();
    QTest::newRow("another user's key") << otherUsersProtectedValue(QStringLiteral("secret"));
}

void TestWorkspace::password_unreadableKept()
{
    QFETCH(QString, stored);
    QVERIFY(!stored.isEmpty());
    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(writeBytes(g_WorkspaceFile,
                       frameRecords({"[MainRect]", "[NEWHOST]10.0.0.5:80", "[HOST.ACCPW]" + stored.toLatin1()})));
    QVERIFY(ProcessWorkSpaceLoad());
    // A value the load cannot open gives an empty password in memory, and the test expects no
    // error to stop the load.
    QCOMPARE(Meters[0]->accPW(), QString());

    // Saved back unchanged while no new password is given...
    QVERIFY(ProcessWorkSpaceSave());
    QCOMPARE(recordWithTag(splitRecords(readBytes(g_WorkspaceFile)), "[HOST.ACCPW]"),
             "[HOST.ACCPW]" + stored.toLatin1());
    QVERIFY(ProcessWorkSpaceLoad());
    // Clearing the password, as an edit with an empty password box would, still counts as giving
    // no new password, so the stored value is kept.
    Meters[0]->setAccPW(QString()); // an update that leaves the password box empty
    QVERIFY(ProcessWorkSpaceSave());
    QCOMPARE(recordWithTag(splitRecords(readBytes(g_WorkspaceFile)), "[HOST.ACCPW]"),
             "[HOST.ACCPW]" + stored.toLatin1());

    // ...and replaced by a password the operator enters.
    Meters[0]->setAccPW(QStringLiteral("fresh"));
    QVERIFY(ProcessWorkSpaceSave());
    QVERIFY(recordWithTag(splitRecords(readBytes(g_WorkspaceFile)), "[HOST.ACCPW]")
            != "[HOST.ACCPW]" + stored.toLatin1());
    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(Meters[0]->accPW(), QStringLiteral("fresh"));
}

void TestWorkspace::password_unreadableSmtpKept()
{
    const QString stored = foreignProtectedValue();
    g_WorkspaceFile = wsPath(*fx);
    // The same rule holds for the SMTP password. The file has only the rectangle and that record,
    // so no unit is involved.
    QVERIFY(writeBytes(g_WorkspaceFile, frameRecords({"[MainRect]", "[SMTP.AuthPW]" + stored.toLatin1()})));
    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(EmailSettings.AuthPW, QString());
    QVERIFY(ProcessWorkSpaceSave());
    QCOMPARE(recordWithTag(splitRecords(readBytes(g_WorkspaceFile)), "[SMTP.AuthPW]"),
             "[SMTP.AuthPW]" + stored.toLatin1());
}

void TestWorkspace::load_onlyMainRectAndEmail()
{
    // This unit is in the registry before the load; a file without unit records must replace it
    // with the placeholder alone.
    addUnit(*fx, QStringLiteral("old:80"), true);
    g_WorkspaceFile = wsPath(*fx);
    g_WorkspaceDirty = true;
    QVERIFY(writeBytes(g_WorkspaceFile,
                       frameRecords({"[MainRect]-1500\x03"
                                     "750\x03"
                                     "9000\x03"
                                     "6000",
                                     "[EMAILML]a@b.c\x08"
                                     "A\x08"
                                     "Always",
                                     "[SMTP.SMTPServer]mail.local", "[SMTP.SMTPPort]587", "[SMTP.ReqAuth]1",
                                     "[SMTP.AuthUN]" + QByteArray("dXNlcg==").toBase64()})));
    // The rectangle -1500, 750, 9000, 6000 gives a top-left of (100, 50) and a size of 600 by 400.
    // Each value is divided by 15 and the negative left is taken as its absolute value.
    QVERIFY(ProcessWorkSpaceLoad());
    // The registry shrinks back to the one placeholder, and the unit list is left empty.
    QCOMPARE(Meters.size(), 1);
    QCOMPARE(Locations.size(), 1);
    QCOMPARE(Meters[0]->HostPortIDx(), QString());
    QCOMPARE(fx->list()->topLevelItemCount(), 0);
    QVERIFY(fx->main->tmrDownload->Enabled());
    QVERIFY(!g_WorkspaceDirty);
    QCOMPARE(fx->main->windowTitle(), QStringLiteral("Silence Vardeck Quorrel v1.3.35 [site.wsw]"));
    // The rectangle takes absolute values.
    QCOMPARE(fx->main->frameGeometry().topLeft(), QPoint(100, 50));
    QCOMPARE(fx->main->frameGeometry().size(), QSize(600, 400));
    // Chr 8 in the record becomes the \b in the string: one entry with its three fields, and the
    // other entries empty.
    QCOMPARE(EmailSettings.Emails[0], QStringLiteral("a@b.c\bA\bAlways"));
    QCOMPARE(EmailSettings.Emails[1], QString());
    QCOMPARE(EmailSettings.SMTPServer, QStringLiteral("mail.local"));
    QCOMPARE(EmailSettings.SMTPPort, qint16(587));
    QVERIFY(EmailSettings.ReqAuth);
    QCOMPARE(EmailSettings.AuthUN, QStringLiteral("dXNlcg=="));
    // Records the file does not hold keep the defaults of a load.
    QCOMPARE(EmailSettings.Subject, QStringLiteral("%alarmname triggered on %sitename at %timestamp"));
    QCOMPARE(EmailSettings.SendersName, QStringLiteral("Silence Vardeck Quorrel v1.3.35"));
    QCOMPARE(EmailSettings.SendersEmail, QStringLiteral("noreply@tessaro.local"));
}

// At start-up the workspace loads before the main window is first shown, when its frame is not
// known yet: the stored outer size must still be its outer size once it is on screen, or the
// window grows by its frame at every start.
void TestWorkspace::load_mainRectBeforeShowIsOuterSize()
{
    // The stored rectangle is 1500, 1200, 12000, 7500; divided by 15, that is an outer size of 800
    // by 500 pixels.
    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(writeBytes(g_WorkspaceFile, frameRecords({"[MainRect]1500\x03"
                                                      "1200\x03"
                                                      "12000\x03"
                                                      "7500"})));
    QVERIFY(!fx->main->isVisible());
    fx->main->show(); // its load handler loads g_WorkspaceFile
    // The window must be exposed before its frame is known, so the test waits for that before
    // checking the size.
    QVERIFY(QTest::qWaitForWindowExposed(fx->main.get()));
    // QTRY_COMPARE checks again until a timeout, since the window system may apply the geometry
    // after the show returns.
    QTRY_COMPARE(fx->main->frameGeometry().size(), QSize(800, 500));
    g_WorkspaceDirty = true;
    QVERIFY(ProcessWorkSpaceSave());
    // Saving right away must write the same four numbers, so the window does not grow by the
    // frame's size from one start to the next.
    QCOMPARE(splitRecords(readBytes(g_WorkspaceFile)).value(0), QByteArray("[MainRect]1500\x03"
                                                                           "1200\x03"
                                                                           "12000\x03"
                                                                           "7500"));
}

void TestWorkspace::load_ignoresUnknownAndEarlyHostRecords()
{
    g_WorkspaceFile = wsPath(*fx);
    // "[HOST.LOGINT]55" comes before any unit and is dropped. The lower-case tag, the untagged
    // text, the unclosed bracket, the unknown host tag and "[Other]" are skipped. Only the unit's
    // "[HOST.LOGINT]20" is taken.
    QVERIFY(writeBytes(g_WorkspaceFile, frameRecords({"[MainRect]", "[HOST.LOGINT]55", "[newhost]lower:80",
                                                      "no tag at all", "[HOST.LOGINT 9", "[NEWHOST]unit:80",
                                                      "[HOST.UNKNOWN]1", "[HOST.LOGINT]20", "[Other]x"})));
    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(Meters.size(), 1);
    QCOMPARE(Meters[0]->HostPortIDx(), QStringLiteral("unit:80"));
    QCOMPARE(Locations[0].Logging.LogInt, qint16(20));
    // No "[HOST.CONNECTED]": the unit is disconnected.
    QCOMPARE(fx->list()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    QVERIFY(!Meters[0]->Connected());
    // Logging fields without records keep the values of an empty record.
    QCOMPARE(Locations[0].Logging.LogSizeLimit, qint16(0));
    QCOMPARE(Locations[0].Logging.LogAlarmSym[0], QString());
    QCOMPARE(fx->errorLines(), QStringList());
}

void TestWorkspace::load_skipsUnitsWithoutUsableKey_data()
{
    QTest::addColumn<QByteArray>("badHost");
    // A "[NEWHOST]" with an empty key, or with the key that marks a deleted unit, cannot begin a
    // unit.
    QTest::newRow("empty key") << QByteArray("[NEWHOST]");
    QTest::newRow("REMOVEME") << QByteArray("[NEWHOST]REMOVEME");
}

void TestWorkspace::load_skipsUnitsWithoutUsableKey()
{
    QFETCH(QByteArray, badHost);
    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(writeBytes(g_WorkspaceFile,
                       frameRecords({"[MainRect]", "[NEWHOST]first:80", "[HOST.LOGINT]1", badHost, "[HOST.LOGINT]2",
                                     "[HOST.CONNECTED]1", "[NEWHOST]last:80", "[HOST.LOGINT]3"})));
    // The records after the unusable header (LOGINT 2 and CONNECTED 1) go with it. They do not
    // reach the first unit, which keeps LogInt 1 and stays unchecked. One error line is logged for
    // the skip.
    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(Meters.size(), 2);
    QCOMPARE(Meters[0]->HostPortIDx(), QStringLiteral("first:80"));
    QCOMPARE(Meters[1]->HostPortIDx(), QStringLiteral("last:80"));
    QCOMPARE(Locations[0].Logging.LogInt, qint16(1));
    QCOMPARE(Locations[1].Logging.LogInt, qint16(3));
    QCOMPARE(fx->list()->topLevelItemCount(), 2);
    QCOMPARE(fx->list()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    QCOMPARE(fx->errorLines().size(), 1);
}

// The interval and schedule take the absolute value (-90 gives 90, -4 gives 4). Parsing stops
// after the leading number (" 12 min" gives 12), and 2.5 rounds to the even 2.
void TestWorkspace::load_numbers_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("logInt");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("autoPrint");
    QTest::addColumn<QString>("errorLine");
    QTest::newRow("plain") << QByteArray("[HOST.LOGINT]180") << 180 << 25 << 0 << QString();
    QTest::newRow("negative interval") << QByteArray("[HOST.LOGINT]-90") << 90 << 25 << 0 << QString();
    QTest::newRow("leading number") << QByteArray("[HOST.LOGINT] 12 min") << 12 << 25 << 0 << QString();
    QTest::newRow("half to even") << QByteArray("[HOST.LOGINT]2.5") << 2 << 25 << 0 << QString();
    // 70000 is over qint16's 32767, so the value is not taken: LogInt stays 0 and one error line
    // is logged.
    QTest::newRow("interval overflow")
        << QByteArray("[HOST.LOGINT]70000") << 0 << 25 << 0
        << QStringLiteral("Error 6 (Overflow) in procedure ProcessWorkSpaceLoad of Module modMain on line 260");
    QTest::newRow("port") << QByteArray("[SMTP.SMTPPort]587") << 0 << 587 << 0 << QString();
    // The port overflows the same way and keeps its default of 25.
    QTest::newRow("port overflow")
        << QByteArray("[SMTP.SMTPPort]70000") << 0 << 25 << 0
        << QStringLiteral("Error 6 (Overflow) in procedure ProcessWorkSpaceLoad of Module modMain on line 130");
    QTest::newRow("schedule") << QByteArray("[HOST.LOGAUTOPRINT]-4") << 0 << 25 << 4 << QString();
    // 300 is over the 255 that LogAutoPrint's quint8 holds, so it stays 0.
    QTest::newRow("schedule overflow")
        << QByteArray("[HOST.LOGAUTOPRINT]300") << 0 << 25 << 0
        << QStringLiteral("Error 6 (Overflow) in procedure ProcessWorkSpaceLoad of Module modMain on line 290");
}

// A position no screen can hold (a damaged file) is held to the desktop before any pixel count is
// made of it: nothing overflows, and the other values are taken as written.
void TestWorkspace::load_rectangleNoScreenHolds()
{
    g_WorkspaceFile = wsPath(*fx);
    // The left value 1e20 cannot be held by a pixel count. It must be held to the desktop before
    // the division by 15, while top 750 still gives 50 and the size is still 600 by 400. The
    // unit's top of -4e15 must load as well, with nothing logged.
    QVERIFY(writeBytes(g_WorkspaceFile, frameRecords({"[MainRect]1e20\x03"
                                                      "750\x03"
                                                      "9000\x03"
                                                      "6000",
                                                      "[NEWHOST]unit:80",
                                                      "[HOST.DETAILEDRECT]300\x03"
                                                      "-4e15\x03"
                                                      "9000\x03"
                                                      "6000"})));
    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(fx->main->frameGeometry().y(), 50);
    QCOMPARE(fx->main->frameGeometry().size(), QSize(600, 400));
    QCOMPARE(Meters.size(), 1);
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    // A left far beyond every screen ends at the desktop's right edge.
    QCOMPARE(fx->main->frameGeometry().x(), desktop.right());
    QCOMPARE(fx->errorLines(), QStringList());
}

void TestWorkspace::load_numbers()
{
    QFETCH(QByteArray, record);
    QFETCH(int, logInt);
    QFETCH(int, port);
    QFETCH(int, autoPrint);
    QFETCH(QString, errorLine);
    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(writeBytes(g_WorkspaceFile, frameRecords({"[MainRect]", "[NEWHOST]unit:80", record})));
    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(int(Locations[0].Logging.LogInt), logInt);
    QCOMPARE(int(EmailSettings.SMTPPort), port);
    QCOMPARE(int(Locations[0].Logging.LogAutoPrint), autoPrint);
    const QStringList lines = fx->errorLines();
    if (errorLine.isEmpty()) {
        QCOMPARE(lines, QStringList());
    } else {
        QCOMPARE(lines.size(), 1);
        // An error line starts with the version, a group of six digits and a group of four, and
        // then the error text exactly, up to the end of the line.
        QVERIFY(QRegularExpression(QStringLiteral("^1\\.3\\.35 \\d{6} \\d{4} ") + QRegularExpression::escape(errorLine)
                                   + QLatin1Char('$'))
                    .match(lines.first())
                    .hasMatch());
    }
}

void TestWorkspace::load_detailPairs_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("logged");
    // The detail pair is two raw bytes, so 0x17 and 0x1b load as 23 and 27.
    QTest::newRow("0 and 3") << QByteArray("\x00\x03", 2) << 0 << 3 << false;
    QTest::newRow("23 and 27") << QByteArray("\x17\x1b", 2) << 23 << 27 << false;
    // One byte or none is too few. Both values stay 0, and nothing is logged.
    QTest::newRow("too short") << QByteArray("\x05", 1) << 0 << 0 << false;
    QTest::newRow("empty") << QByteArray() << 0 << 0 << false;
    // Three bytes take the first and the last: 02 09 04 gives 2 and 4, and one line is logged.
    QTest::newRow("too long") << QByteArray("\x02\x09\x04", 3) << 2 << 4 << true;
}

void TestWorkspace::load_detailPairs()
{
    QFETCH(QByteArray, value);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, logged);
    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(writeBytes(g_WorkspaceFile,
                       frameRecords({"[MainRect]", "[NEWHOST]unit:80", "[HOST.LOGAUTOEMAILDETAILS]" + value})));
    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(int(Locations[0].Logging.LogAutoEmailDetails[0]), first);
    QCOMPARE(int(Locations[0].Logging.LogAutoEmailDetails[1]), second);
    QCOMPARE(fx->errorLines().size(), logged ? 1 : 0);
}

void TestWorkspace::load_listsAndTagsInsideValues()
{
    g_WorkspaceFile = wsPath(*fx);
    // NotifyInfo "a", "", "c" fills entries 0 to 2 and leaves the rest empty. A third format part
    // is dropped, and a single alarm symbol leaves the second one empty.
    QVERIFY(writeBytes(g_WorkspaceFile,
                       frameRecords({"[MainRect]", "[NEWHOST]unit:80",
                                     "[HOST.NOTIFYINFO]a\x03\x03"
                                     "c",
                                     "[HOST.LOGFORMAT]head\x03"
                                     "entry\x03surplus",
                                     "[HOST.LOGALARMSYM]+", "x[HOST.LOGEMAILADDR]ops@example.com",
                                     "[HOST.LOGEMAILSUBJ]Re [HOST.LOGEMAILSUBJ] log", "[NEWHOST]unit:80"})));
    QVERIFY(ProcessWorkSpaceLoad());
    const LocationData& r = Locations[0];
    QCOMPARE(r.NotifyInfo[0], QStringLiteral("a"));
    QCOMPARE(r.NotifyInfo[1], QString());
    QCOMPARE(r.NotifyInfo[2], QStringLiteral("c"));
    QCOMPARE(r.NotifyInfo[19], QString());
    QCOMPARE(r.Logging.LogFormat[0], QStringLiteral("head"));
    QCOMPARE(r.Logging.LogFormat[1], QStringLiteral("entry"));
    QCOMPARE(r.Logging.LogAlarmSym[0], QStringLiteral("+"));
    QCOMPARE(r.Logging.LogAlarmSym[1], QString());
    // The tag need not stand first, and every copy of it is taken out of the value.
    QCOMPARE(r.Logging.LogEmailAddr, QStringLiteral("xops@example.com"));
    QCOMPARE(r.Logging.LogEmailSubj, QStringLiteral("Re  log"));
    // Two units with one key: both are loaded, lookups find the first.
    QCOMPARE(Meters.size(), 2);
    // Both units with the key "unit:80" are loaded, and the case-blind lookup returns the first.
    QCOMPARE(Host2Index(QStringLiteral("UNIT:80")), qint16(0));
}

void TestWorkspace::load_unitWindowShownAtSavedPlace()
{
    g_WorkspaceFile = wsPath(*fx);
    // The shown unit has a full rectangle. The hidden one has an empty rectangle, which must not
    // stop it from loading.
    QVERIFY(writeBytes(g_WorkspaceFile,
                       frameRecords({"[MainRect]", "[NEWHOST]shown:80", "[HOST.DETAILEDON]1",
                                     "[HOST.DETAILEDRECT]1500\x03"
                                     "3000\x03"
                                     "6000\x03"
                                     "2400",
                                     "[NEWHOST]hidden:80", "[HOST.DETAILEDON]0", "[HOST.DETAILEDRECT]"})));
    QVERIFY(ProcessWorkSpaceLoad());
    QVERIFY(Meters[0]->isVisible());
    // The unit's Left, Top, Width and Height come back as the stored numbers, not as pixels.
    QCOMPARE(Meters[0]->Left(), 1500.0);
    QCOMPARE(Meters[0]->Top(), 3000.0);
    QCOMPARE(Meters[0]->Width(), 6000.0);
    QCOMPARE(Meters[0]->Height(), 2400.0);
    QVERIFY(!Meters[1]->isVisible());
}

void TestWorkspace::load_missingFileGivesPlaceholder()
{
    addUnit(*fx, QStringLiteral("old:80"), true);
    g_WorkspaceFile = wsPath(*fx, QStringLiteral("missing.wsw"));
    // A missing file makes the load return false. The registry is cut to the placeholder, the list
    // is emptied, downloading is enabled again and one error line is logged.
    QVERIFY(!ProcessWorkSpaceLoad());
    QCOMPARE(Meters.size(), 1);
    QCOMPARE(Meters[0]->HostPortIDx(), QString());
    QCOMPARE(fx->list()->topLevelItemCount(), 0);
    QVERIFY(fx->main->tmrDownload->Enabled());
    QCOMPARE(fx->errorLines().size(), 1);
    QVERIFY(fx->errorLines().first().contains(QStringLiteral("in procedure ProcessWorkSpaceLoad of Module modMain")));
}

void TestWorkspace::load_retiresOldWindows()
{
    const int a = addUnit(*fx, QStringLiteral("old:80"), true);
    // A QPointer becomes null when the window is deleted, so the test can follow the old window
    // after the registry drops it.
    QPointer<UnitState> old = Meters[a].data();
    old->show();
    old->tmrProcessEmails->setEnabled(true);
    old->tmrLogTMR->setEnabled(true);
    // A queued download for the old unit must be dropped when the load retires the window.
    old->QueObj->AddQue(QStringLiteral("DOWNLOAD"), QStringLiteral("old:80"), QStringLiteral("vardata.htm"), QString(),
                        5000, QString());
    selectUnitRow(fx->list()->topLevelItem(0));

    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(writeBytes(g_WorkspaceFile, frameRecords({"[MainRect]", "[NEWHOST]old:80"})));
    QVERIFY(ProcessWorkSpaceLoad());
    // The reloaded unit has the same key but is a new object. The old one leaves Meters and is no
    // longer the selected row.
    QVERIFY(!Meters.contains(old));
    QVERIFY(selectedUnitRow() == nullptr);
    // The old window may already be gone; if it is still alive, it must be inert, hidden, with
    // both timers stopped and its queue empty.
    if (old) {
        QVERIFY(old->isInert());
        QVERIFY(!old->isVisible());
        QVERIFY(!old->tmrProcessEmails->Enabled());
        QVERIFY(!old->tmrLogTMR->Enabled());
        QCOMPARE(old->QueObj->ListCount(), qint16(0));
    }
    // The old window is removed with a deferred delete, so it is gone only once those events are
    // sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(old.isNull());
}

void TestWorkspace::load_pumpsEventsButRefusesSaveAndReload()
{
    g_WorkspaceFile = wsPath(*fx);
    const QByteArray file = frameRecords({"[MainRect]", "[NEWHOST]a:80", "[HOST.LOGINT]1", "[NEWHOST]b:80",
                                          "[HOST.LOGINT]2"});
    QVERIFY(writeBytes(g_WorkspaceFile, file));
    bool ran = false, saved = true, reloaded = true;
    int unitsSeen = -1;
    // A timer fires between records (the load keeps the program alive), in the middle of it.
    QTimer::singleShot(0, this, [&] {
        ran = true;
        unitsSeen = int(Meters.size());
        saved = ProcessWorkSpaceSave();
        reloaded = ProcessWorkSpaceLoad();
    });
    QVERIFY(ProcessWorkSpaceLoad());
    QVERIFY(ran);
    QVERIFY(unitsSeen < 2);
    QVERIFY(!saved);
    QVERIFY(!reloaded);
    // The refused save must not touch the file. The outer load then ends with both units and the
    // second unit's interval.
    QCOMPARE(readBytes(g_WorkspaceFile), file);
    QCOMPARE(Meters.size(), 2);
    QCOMPARE(Locations[1].Logging.LogInt, qint16(2));
    // The loading flag is cleared once the load returns, so later saves and loads are accepted
    // again.
    QVERIFY(!workspaceLoading());
}


void TestWorkspace::load_refusesFilesWithoutRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("text file") << QByteArray("Shopping list\r\nmilk [2 bottles]\r\nbread\r\n");
    QByteArray random(64 * 1024, Qt::Uninitialized);
    // A fixed seed makes the random bytes the same on every run.
    QRandomGenerator generator(12);
    for (char& c : random)
        c = char(generator.bounded(256));
    QTest::newRow("random bytes") << random;
    QTest::newRow("records with unknown tags only") << frameRecords({"[Other]1", "no tag"});
    QTest::newRow("notes that mention a record tag")
        << QByteArray("Studio notes\r\n[NEWHOST]studio-a:80\r\n[HOST.CONNECTED]1\r\nAsk for the password.\r\n");
    QTest::newRow("a record tag as its first word") << QByteArray("[NEWHOST] begins a unit in a workspace.\r\n");
    // Known tags after an unknown first record do not make a workspace, because the first record
    // decides.
    QTest::newRow("known tags after an unknown first record")
        << frameRecords({"[Other]1", "[NEWHOST]a:80", "[HOST.CONNECTED]1"});
    // Nine bytes are the header plus the first seven of 16 text bytes, so the first record cannot
    // be read whole.
    QTest::newRow("first record cut short") << frameRecord("[NEWHOST]unit:80").left(9);
    // Records of the writer's own forms that do not begin with the rectangle, as every workspace
    // does: hand-made, or a workspace whose first record was lost.
    QTest::newRow("records beginning with a unit")
        << frameRecords({"[NEWHOST]unit:80", "[HOST.LOGINT]15", "[HOST.CONNECTED]1"});
    QTest::newRow("records beginning with the e-mail settings")
        << frameRecords({"[EMAILML]", "[SMTP.SMTPServer]mail.example.org",
                         "[MainRect]0\x03"
                         "0\x03"
                         "9000\x03"
                         "4000"});
    // Twelve bytes are the header plus the first ten bytes of the rectangle record, which is
    // itself cut short.
    QTest::newRow("the rectangle cut short") << frameRecord("[MainRect]0\x03"
                                                            "0\x03"
                                                            "9000\x03"
                                                            "4000")
                                                    .left(12);
    // Pages whose next tag line begins exactly where the record read from their first two
    // characters ends.
    QTest::newRow("alarm mail notes, 20,000 bytes") << alarmMailNotes(false);
    QTest::newRow("alarm mail notes, framed, 43,456 bytes") << alarmMailNotes(true);
    QTest::newRow("settings page with a blank first line, framed, 5,152 bytes") << iniStylePage(5152);
    QTest::newRow("settings page with a blank first line, 2,893 bytes") << iniStylePage(2893);
}

void TestWorkspace::load_refusesFilesWithoutRecords()
{
    QFETCH(QByteArray, bytes);
    const QString file = wsPath(*fx, QStringLiteral("notes.wsw"));
    QVERIFY(writeBytes(file, bytes));
    QString problem;
    // checkWorkspaceFile returns false and reports a quoted message naming the file.
    QVERIFY(!checkWorkspaceFile(file, &problem));
    QCOMPARE(problem, QStringLiteral("\"%1\" is not a workspace file.").arg(file));

    // Loaded anyway, nothing of it is taken and nothing is written beside it.
    addUnit(*fx, QStringLiteral("old:80"), true);
    g_WorkspaceFile = file;
    // Loading the file anyway returns false and resets the registry to the placeholder. It leaves
    // the file as it was, writes no .bak copy and logs one line.
    QVERIFY(!ProcessWorkSpaceLoad());
    QCOMPARE(Meters.size(), 1);
    QCOMPARE(Meters[0]->HostPortIDx(), QString());
    QCOMPARE(readBytes(file), bytes);
    QVERIFY(!QFile::exists(file + QStringLiteral(".bak")));
    QCOMPARE(fx->errorLines().size(), 1);
    QVERIFY(fx->errorLines().first().contains(QStringLiteral("is not a workspace file")));

    // A workspace of the program's own, even an empty file, is one.
    QVERIFY(writeBytes(file, QByteArray()));
    QVERIFY(checkWorkspaceFile(file));
    QVERIFY(writeBytes(file, frameRecords({"[MainRect]1\x03"
                                           "2\x03"
                                           "3\x03"
                                           "4"})));
    QVERIFY(checkWorkspaceFile(file));
}

void TestWorkspace::load_damagedFileKeepsOriginal_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("errorText");
    // The good part holds one unit with interval 15. Each row adds a damaged tail: a cut record,
    // one stray byte, or a record whose number overflows.
    const QByteArray good = frameRecords({"[MainRect]", "[NEWHOST]unit:80", "[HOST.LOGINT]15", "[HOST.CONNECTED]0"});
    QTest::newRow("end cut short") << good + frameRecord("[HOST.LOGFILE]/logs/unit.html").left(12)
                                   << QStringLiteral("cut short; its original is kept as ");
    QTest::newRow("single byte at the end")
        << good + QByteArray(1, '\x07') << QStringLiteral("cut short; its original is kept as ");
    QTest::newRow("record that cannot be taken")
        << good + frameRecord("[HOST.LOGDELINT]99999") << QStringLiteral("Error 6 (Overflow)");
}

void TestWorkspace::load_damagedFileKeepsOriginal()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, errorText);
    g_WorkspaceFile = wsPath(*fx);
    const QString backup = g_WorkspaceFile + QStringLiteral(".bak");
    QVERIFY(writeBytes(g_WorkspaceFile, bytes));
    // The good records are taken and the load returns true. The original bytes are copied to
    // "<name>.bak", and one error line gives the reason.
    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(Meters[0]->HostPortIDx(), QStringLiteral("unit:80"));
    QCOMPARE(Locations[0].Logging.LogInt, qint16(15));
    QCOMPARE(readBytes(backup), bytes);
    QCOMPARE(fx->errorLines().size(), 1);
    QVERIFY2(fx->errorLines().first().contains(errorText), qPrintable(fx->errorLines().first()));

    // The save rewrites the workspace whole; the original stays beside it.
    QVERIFY(ProcessWorkSpaceSave());
    QVERIFY(readBytes(g_WorkspaceFile) != bytes);
    QCOMPARE(readBytes(backup), bytes);
    // Loading the same damaged bytes again keeps the one copy.
    QVERIFY(writeBytes(g_WorkspaceFile, bytes));
    QVERIFY(ProcessWorkSpaceLoad());
    // A second load of the same damaged bytes leaves exactly the workspace and one .bak; no
    // further copy is added.
    QCOMPARE(QDir(fx->home.path()).entryList({QStringLiteral("site.wsw*")}, QDir::Files),
             (QStringList{QStringLiteral("site.wsw"), QStringLiteral("site.wsw.bak")}));
}

void TestWorkspace::load_unreadableFileIsPermissionDenied()
{
    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(writeBytes(g_WorkspaceFile, frameRecords({"[MainRect]", "[NEWHOST]unit:80"})));
    // Clearing every permission makes the file unreadable to any user other than the superuser.
    QVERIFY(QFile::setPermissions(g_WorkspaceFile, QFileDevice::Permissions()));
    // The superuser reads any file: the load runs under another user id, in a folder that user
    // may write its error log into.
    const bool root = ::geteuid() == 0;
    if (root) {
        // Qt's flag value 0x7777 gives read, write and execute to owner, user, group and others,
        // so the unprivileged id can write its error log in the folder.
        QVERIFY(QFile::setPermissions(fx->home.path(), QFileDevice::Permissions(0x7777)));
        // Only the effective id changes, so seteuid(0) can restore the superuser afterwards.
        QVERIFY(::seteuid(65534) == 0);
    }
    QString problem;
    const bool usable = checkWorkspaceFile(g_WorkspaceFile, &problem);
    const bool loaded = ProcessWorkSpaceLoad();
    // The id is restored before any QVERIFY below, since a failing check returns at once and would
    // leave the process running under the other id.
    if (root)
        QVERIFY(::seteuid(0) == 0);
    QVERIFY(!usable);
    // The check reports the system's reason in parentheses, and the load logs it as error 70.
    QCOMPARE(problem, QStringLiteral("\"%1\" cannot be read (Permission denied).").arg(g_WorkspaceFile));
    QVERIFY(!loaded);
    QCOMPARE(Meters[0]->HostPortIDx(), QString());
    QCOMPARE(fx->errorLines().size(), 1);
    QVERIFY2(fx->errorLines().first().contains(QStringLiteral(
                 "Error 70 (Permission denied) in procedure ProcessWorkSpaceLoad of Module modMain on line 40")),
             qPrintable(fx->errorLines().first()));
}

void TestWorkspace::load_foreignLogPathsGoToDataFolder_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("expected"); // "%d" stands for the data folder
    // A Windows drive path, a share path and a relative path keep only their file name, placed in
    // the data folder; "%d" in the expected text is replaced with the data folder before
    // comparing.
    QTest::newRow("windows drive path") << QByteArray("C:\\Prog\\data\\w.html") << QStringLiteral("%d/w.html");
    QTest::newRow("windows share") << QByteArray("\\\\srv\\logs\\u Software Log.html")
                                   << QStringLiteral("%d/u Software Log.html");
    QTest::newRow("relative") << QByteArray("logs/u.txt") << QStringLiteral("%d/u.txt");
    // An absolute POSIX path is kept as written.
    QTest::newRow("absolute stays") << QByteArray("/var/log/tessaro/u.csv") << QStringLiteral("/var/log/tessaro/u.csv");
    // A path that ends in a separator has no file name, so the log file is left empty.
    QTest::newRow("folder only") << QByteArray("C:\\Logs\\") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestWorkspace::load_foreignLogPathsGoToDataFolder()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, expected);
    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(writeBytes(g_WorkspaceFile, frameRecords({"[MainRect]", "[NEWHOST]unit:80", "[HOST.LOGFILE]" + stored})));
    QVERIFY(ProcessWorkSpaceLoad());
    QCOMPARE(Locations[0].Logging.LogFile, expected.replace(QStringLiteral("%d"), g_DataFolder));
}

// Rectangles far outside any screen (or beyond what a pixel count holds) are held to the desktop.
void TestWorkspace::load_hugeRectanglesHeldToDesktop()
{
    g_WorkspaceFile = wsPath(*fx);
    // These values are far beyond any screen and, for 1e300, beyond what any pixel count holds;
    // 9e18 gives a height too large for one.
    QVERIFY(writeBytes(g_WorkspaceFile, frameRecords({"[MainRect]1e300\x03"
                                                      "-1e300\x03"
                                                      "1e300\x03"
                                                      "9e18",
                                                      "[NEWHOST]unit:80", "[HOST.DETAILEDON]1",
                                                      "[HOST.DETAILEDRECT]-1e300\x03"
                                                      "4e9\x03"
                                                      "1e300\x03"
                                                      "1e300"})));
    QVERIFY(ProcessWorkSpaceLoad());
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    const QRect main = fx->main->frameGeometry();
    // The top-left corners must fall inside the desktop and the sizes must be no larger than it,
    // with no error logged for either window.
    QVERIFY2(desktop.contains(main.topLeft()), qPrintable(QStringLiteral("%1,%2").arg(main.x()).arg(main.y())));
    QVERIFY(main.width() <= desktop.width() && main.height() <= desktop.height());
    const QRect unit = windowOf(Meters[0])->frameGeometry();
    QVERIFY2(desktop.contains(unit.topLeft()), qPrintable(QStringLiteral("%1,%2").arg(unit.x()).arg(unit.y())));
    QVERIFY(unit.width() <= desktop.width() && unit.height() <= desktop.height());
    QCOMPARE(fx->errorLines(), QStringList());
}

// Hidden units cost no window: a large workspace builds its monitor windows only as they are opened.
void TestWorkspace::load_manyUnitsBuildWindowsOnlyWhenShown()
{
    // The lambda counts live frmMeter widgets, which tells whether a hidden unit was given a
    // window.
    const auto meterWindows = [] {
        int count = 0;
        for (QWidget* w : QApplication::allWidgets())
            count += qobject_cast<frmMeter*>(w) != nullptr;
        return count;
    };
    QList<QByteArray> records = {"[MainRect]"};
    for (int i = 0; i < 1000; ++i) {
        records << "[NEWHOST]10.1." + QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250) + ":80";
        // Odd indexes are saved as connected and even ones as not; only index 700 is saved with
        // its window open.
        records << "[HOST.CONNECTED]" + QByteArray(i % 2 ? "1" : "0");
        records << "[HOST.DETAILEDON]" + QByteArray(i == 700 ? "1" : "0");
    }
    g_WorkspaceFile = wsPath(*fx);
    QVERIFY(writeBytes(g_WorkspaceFile, frameRecords(records)));
    QVERIFY(ProcessWorkSpaceLoad());
    // Deferred deletes are run first, so windows being retired are not counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(Meters.size(), 1000);
    QCOMPARE(fx->list()->topLevelItemCount(), 1000);
    // Only the unit saved with its window open has one.
    QCOMPARE(meterWindows(), 1);
    QVERIFY(Meters[700]->isVisible());
    QVERIFY(!Meters[3]->isVisible());
    // Index 3 is odd, so it is connected and its e-mail timer runs, even though it has no window.
    QVERIFY(Meters[3]->Connected());
    QVERIFY(Meters[3]->tmrProcessEmails->Enabled());

    // Opening another unit's window builds that one window.
    fx->list()->setCurrentItem(fx->list()->topLevelItem(3));
    fx->main->UpdateHostMenu();
    fx->main->mnuDetails_Click();
    QCOMPARE(meterWindows(), 2);
    QVERIFY(Meters[3]->isVisible());

    // Saving and reloading keeps the one open window open, and builds nothing else.
    QVERIFY(ProcessWorkSpaceSave());
    QVERIFY(ProcessWorkSpaceLoad());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(Meters[3]->isVisible() && Meters[700]->isVisible());
    QCOMPARE(meterWindows(), 2);
}

void TestWorkspace::save_unmakeableFileGoesToUntitled_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("untitledTaken");
    QTest::addColumn<QString>("expectedName");
    // The situations are the following. The target folder never existed, or was removed after a
    // load. A folder stands where the file goes, or the folder refuses new files. The data folder
    // is removed too. In the row with Untitled.wsw taken, the name gets " (1)" so the other
    // workspace is not overwritten.
    QTest::newRow("folder that never existed") << QStringLiteral("never") << false << QStringLiteral("Untitled.wsw");
    QTest::newRow("folder removed after the load")
        << QStringLiteral("removed") << false << QStringLiteral("Untitled.wsw");
    QTest::newRow("folder removed, Untitled.wsw holds another workspace")
        << QStringLiteral("removed") << true << QStringLiteral("Untitled (1).wsw");
    QTest::newRow("a folder where the file goes")
        << QStringLiteral("folder in place") << false << QStringLiteral("Untitled.wsw");
    QTest::newRow("folder that refuses new files")
        << QStringLiteral("read-only") << false << QStringLiteral("Untitled.wsw");
    QTest::newRow("data folder removed as well")
        << QStringLiteral("data gone") << false << QStringLiteral("Untitled.wsw");
}

// A workspace whose file cannot be made under its name (its folder has gone, or refuses it) is saved
// to the data folder rather than lost, and from then on goes by that name.
void TestWorkspace::save_unmakeableFileGoesToUntitled()
{
    QFETCH(QString, situation);
    QFETCH(bool, untitledTaken);
    QFETCH(QString, expectedName);
    const QString folder = fx->home.path() + QStringLiteral("/ws");
    QString chosen = folder + QStringLiteral("/site.wsw");
    std::unique_ptr<SmallFileSystem> disk;
    // In the "removed" row the workspace is first loaded from its folder. Its unit "loaded:80"
    // must reach the file the save writes in the end.
    if (situation == QLatin1String("removed")) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeBytes(chosen, frameRecords({"[MainRect]0\x03"
                                                 "0\x03"
                                                 "9000\x03"
                                                 "4000",
                                                 "[NEWHOST]loaded:80"})));
        g_WorkspaceFile = chosen;
        QVERIFY(ProcessWorkSpaceLoad());
    } else if (situation == QLatin1String("folder in place")) {
        chosen = wsPath(*fx);
        // A folder at the file's path means the save cannot create a file with that name.
        QVERIFY(QDir().mkpath(chosen));
    } else if (situation == QLatin1String("read-only")) {
        // Folder permissions do not bind the superuser; a read-only file system does.
        if (::geteuid() == 0) {
            disk = std::make_unique<SmallFileSystem>();
            if (!disk->mounted())
                QSKIP(qPrintable(disk->problem()));
            QVERIFY(disk->setReadOnly(true));
            chosen = disk->file(QStringLiteral("site.wsw"));
        } else {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
    }
    g_WorkspaceFile = chosen;
    const QString untitled = g_DataFolder + QStringLiteral("/Untitled.wsw");
    const QByteArray other = frameRecords({"[MainRect]0\x03"
                                           "0\x03"
                                           "9000\x03"
                                           "4000",
                                           "[NEWHOST]other:80"});
    if (untitledTaken)
        QVERIFY(writeBytes(untitled, other));
    addUnit(*fx, QStringLiteral("added:80"), true);
    g_WorkspaceDirty = true;
    if (situation == QLatin1String("removed") || situation == QLatin1String("data gone"))
        QVERIFY(QDir(folder).removeRecursively() || !QFileInfo::exists(folder));
    // Removing the data folder as well means the save has to make it again before writing
    // Untitled.wsw.
    if (situation == QLatin1String("data gone"))
        QVERIFY(QDir(g_DataFolder).removeRecursively());

    const bool saved = ProcessWorkSpaceSave();
    // Write permission is restored right after the save so that the temporary folder can be
    // removed later.
    if (situation == QLatin1String("read-only") && !disk)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(saved);
    const QString landed = g_DataFolder + QLatin1Char('/') + expectedName;
    // The save returns true, and g_WorkspaceFile now names the data-folder file, so later saves go
    // there.
    QCOMPARE(g_WorkspaceFile, landed);
    QVERIFY(!g_WorkspaceDirty);
    QCOMPARE(fx->main->windowTitle(), QStringLiteral("Silence Vardeck Quorrel v1.3.35 [%1]").arg(expectedName));
    const QList<QByteArray> records = splitRecords(readBytes(landed));
    QVERIFY(records.contains(QByteArray("[NEWHOST]added:80")));
    // "loaded:80" is present only in the "removed" row, where it was loaded before the folder was
    // deleted.
    QCOMPARE(records.contains(QByteArray("[NEWHOST]loaded:80")), situation == QLatin1String("removed"));
    if (untitledTaken)
        QCOMPARE(readBytes(untitled), other);
    // Nothing is left at the chosen path except, in the "folder in place" row, the folder that
    // stood there before.
    QVERIFY(!QFile::exists(chosen) || QFileInfo(chosen).isDir());

    // Why, and where the units went, in the event log and in the error log.
    const QString said = QStringLiteral("Workspace not saved to %1: ").arg(chosen);
    const QString went = QStringLiteral("Workspace saved to %1 instead; that file is now the workspace").arg(landed);
    // The last two event-log rows are the failure and the redirection, both marked ERROR. The
    // error log holds the same two lines and nothing else.
    const int rows = fx->main->lstLog->topLevelItemCount();
    QVERIFY(rows >= 2);
    QTreeWidgetItem* failedRow = fx->main->lstLog->topLevelItem(rows - 2);
    QTreeWidgetItem* wentRow = fx->main->lstLog->topLevelItem(rows - 1);
    QCOMPARE(failedRow->text(1), QStringLiteral("ERROR"));
    QVERIFY2(failedRow->text(2).startsWith(said), qPrintable(failedRow->text(2)));
    QCOMPARE(wentRow->text(1), QStringLiteral("ERROR"));
    QCOMPARE(wentRow->text(2), went);
    const QStringList lines = fx->errorLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains(said), qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(QLatin1Char(' ') + went), qPrintable(lines[1]));

    // The next save goes to the new name without a word.
    QVERIFY(ProcessWorkSpaceSave());
    QCOMPARE(g_WorkspaceFile, landed);
    QCOMPARE(fx->errorLines().size(), 2);
}

// A name the operator has just chosen (Save As) is saved there or not at all.
void TestWorkspace::save_chosenNameIsNeverRedirected()
{
    const QString chosen = fx->home.path() + QStringLiteral("/gone/site.wsw");
    g_WorkspaceFile = chosen;
    addUnit(*fx, QStringLiteral("added:80"), true);
    g_WorkspaceDirty = true;
    // With WorkspaceTarget::NamedOnly, the save fails rather than writing anywhere else. The name
    // and the dirty mark are kept, the data folder stays empty, and the one error line does not
    // mention Untitled.
    QVERIFY(!ProcessWorkSpaceSave(WorkspaceTarget::NamedOnly));
    QCOMPARE(g_WorkspaceFile, chosen);
    QVERIFY(g_WorkspaceDirty);
    QCOMPARE(QDir(g_DataFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(fx->errorLines().size(), 1);
    QVERIFY(fx->errorLines().first().contains(QStringLiteral("Workspace not saved to %1: ").arg(chosen)));
    QVERIFY(!fx->errorLines().first().contains(QStringLiteral("Untitled")));

    // Once the folder is there, the workspace is saved under that name.
    QVERIFY(QDir().mkpath(fx->home.path() + QStringLiteral("/gone")));
    QVERIFY(ProcessWorkSpaceSave(WorkspaceTarget::NamedOnly));
    QCOMPARE(g_WorkspaceFile, chosen);
}

void TestWorkspace::save_removesLeftoversOfInterruptedSave_data()
{
    QTest::addColumn<QString>("name");
    // What stands there: a file holding "copy" (the workspace), "start" (its first half), "empty",
    // "lengthByte" (the first byte of it alone), "large", "ok", "lineBreak", "notes", "units" (a
    // workspace that does not begin with the window's rectangle); or "folder", "link" (to a copy),
    // "hardLink" (a second name of an operator's copy), "pipe", "locked" (a copy under the flock
    // a save of an earlier version held), "saveLocked" (a copy under the lock a save holds now),
    // "justMade" (an empty file made a moment ago, as a save makes it before it locks it). An
    // "empty" file dates from the day before.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");
    // The interrupted-save pattern is the workspace name, this mark, and exactly six letters or
    // digits.
    const QString ours = QStringLiteral("site.wsw.tessaro-save-");

    // What an interrupted save of this program leaves.
    QTest::newRow("finished copy") << ours + QStringLiteral("RUXbqX") << QStringLiteral("copy") << true;
    QTest::newRow("cut off while writing") << ours + QStringLiteral("a1Cd9f") << QStringLiteral("start") << true;
    QTest::newRow("cut off before writing") << ours + QStringLiteral("ZZZZzZ") << QStringLiteral("empty") << true;
    QTest::newRow("cut off after one byte") << ours + QStringLiteral("000000") << QStringLiteral("lengthByte") << true;
    QTest::newRow("large copy") << ours + QStringLiteral("QwErTy") << QStringLiteral("large") << true;

    // The operator's files: whole workspaces under names of their own, and whatever else.
    QTest::newRow("operator's OldCfg") << QStringLiteral("site.wsw.OldCfg") << QStringLiteral("copy") << false;
    QTest::newRow("operator's BackUp") << QStringLiteral("site.wsw.BackUp") << QStringLiteral("copy") << false;
    QTest::newRow("operator's MyCopy") << QStringLiteral("site.wsw.MyCopy") << QStringLiteral("copy") << false;
    QTest::newRow("operator's backup") << QStringLiteral("site.wsw.backup") << QStringLiteral("copy") << false;
    QTest::newRow("the damaged original") << QStringLiteral("site.wsw.bak") << QStringLiteral("copy") << false;
    QTest::newRow("operator's empty file") << QStringLiteral("site.wsw.QxZvWk") << QStringLiteral("empty") << false;
    QTest::newRow("operator's ok") << QStringLiteral("site.wsw.RtYuIo") << QStringLiteral("ok") << false;
    QTest::newRow("operator's line break") << QStringLiteral("site.wsw.LnBrKq") << QStringLiteral("lineBreak") << false;
    QTest::newRow("operator's hard link") << QStringLiteral("site.wsw.HrdLnk") << QStringLiteral("hardLink") << false;
    QTest::newRow("operator's notes") << QStringLiteral("site.wsw.readme") << QStringLiteral("notes") << false;
    // Earlier versions named their temporary file "<name>.XXXXXX"; an operator's copy can be named
    // so too. Such files stay: whatever they hold, nothing is lost by keeping them.
    QTest::newRow("earlier pattern, whole copy")
        << QStringLiteral("site.wsw.AbCdEf") << QStringLiteral("copy") << false;
    QTest::newRow("earlier pattern, cut off") << QStringLiteral("site.wsw.RUXbqX") << QStringLiteral("start") << false;
    QTest::newRow("earlier pattern, empty") << QStringLiteral("site.wsw.ZZZZzZ") << QStringLiteral("empty") << false;

    // This program's pattern, but not the writer's file.
    QTest::newRow("ours, holding ok") << ours + QStringLiteral("Ab3dEf") << QStringLiteral("ok") << false;
    QTest::newRow("ours, holding a line break")
        << ours + QStringLiteral("Ab3dEf") << QStringLiteral("lineBreak") << false;
    QTest::newRow("ours, holding notes") << ours + QStringLiteral("Ab3dEf") << QStringLiteral("notes") << false;
    QTest::newRow("ours, another first record") << ours + QStringLiteral("Ab3dEf") << QStringLiteral("units") << false;
    QTest::newRow("ours, a hard link to a copy")
        << ours + QStringLiteral("Ab3dEf") << QStringLiteral("hardLink") << false;
    QTest::newRow("ours, a link to a copy") << ours + QStringLiteral("Ab3dEf") << QStringLiteral("link") << false;
    QTest::newRow("ours, a folder") << ours + QStringLiteral("Ab3dEf") << QStringLiteral("folder") << false;
    QTest::newRow("ours, a pipe") << ours + QStringLiteral("Ab3dEf") << QStringLiteral("pipe") << false;
    QTest::newRow("ours, a save under way") << ours + QStringLiteral("Ab3dEf") << QStringLiteral("locked") << false;
    QTest::newRow("ours, a save under way, its lock")
        << ours + QStringLiteral("Ab3dEf") << QStringLiteral("saveLocked") << false;
    // An empty file of the current time is kept, unlike the "cut off before writing" row, where
    // the empty file is dated a day earlier.
    QTest::newRow("ours, a save just made") << ours + QStringLiteral("Ab3dEf") << QStringLiteral("justMade") << false;

    // Near this program's pattern.
    QTest::newRow("five characters") << ours + QStringLiteral("Ab3dE") << QStringLiteral("copy") << false;
    QTest::newRow("seven characters") << ours + QStringLiteral("Ab3dEf7") << QStringLiteral("copy") << false;
    QTest::newRow("a character outside") << ours + QStringLiteral("Ab3-Ef") << QStringLiteral("copy") << false;
    QTest::newRow("mark in other letter case")
        << QStringLiteral("site.wsw.Tessaro-Save-Ab3dEf") << QStringLiteral("copy") << false;
    QTest::newRow("name in other letter case")
        << QStringLiteral("SITE.wsw.tessaro-save-Ab3dEf") << QStringLiteral("copy") << false;
    QTest::newRow("another workspace's") << QStringLiteral("other.wsw.tessaro-save-Ab3dEf") << QStringLiteral("copy")
                                         << false;
}

// What a save of this program cut off before its last step left beside the workspace goes with the
// next save of it; every other file stays as it is, byte for byte.
void TestWorkspace::save_removesLeftoversOfInterruptedSave()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    addUnit(*fx, QStringLiteral("alpha:80"), true);
    g_WorkspaceFile = wsPath(*fx);
    // The first save writes the workspace whose bytes the leftover copies are built from.
    QVERIFY(ProcessWorkSpaceSave());
    const QByteArray workspace = readBytes(g_WorkspaceFile);

    const QString leftover = wsPath(*fx, name);
    // The copy outside the pattern is the target of the links; it must come through the save
    // unchanged even when a link points to it.
    const QString operatorsCopy = fx->home.path() + QStringLiteral("/elsewhere.wsw");
    QVERIFY(writeBytes(operatorsCopy, workspace));
    QByteArray bytes;
    // Each kind gets its bytes here. The "justMade" row matches none of these branches and is
    // written empty, with the current time.
    if (kind == QLatin1String("copy") || kind == QLatin1String("locked") || kind == QLatin1String("saveLocked"))
        bytes = workspace;
    else if (kind == QLatin1String("start"))
        bytes = workspace.left(workspace.size() / 2);
    else if (kind == QLatin1String("lengthByte"))
        bytes = workspace.left(1);
    else if (kind == QLatin1String("large"))
        bytes = workspace + frameRecord("[HOST.LOGFORMAT]" + QByteArray(65000, 'x')).repeated(100);
    else if (kind == QLatin1String("ok"))
        bytes = "ok";
    else if (kind == QLatin1String("lineBreak"))
        bytes = "\n";
    else if (kind == QLatin1String("notes"))
        bytes = "Notes on site.wsw\r\n[NEWHOST] records hold the units.\r\n";
    else if (kind == QLatin1String("units"))
        bytes = frameRecords({"[NEWHOST]alpha:80", "[HOST.CONNECTED]1"});
    int lockFd = -1;
    // The guard closes the descriptor when the test ends, so the lock is held for the whole of the
    // second save.
    const auto unlock = qScopeGuard([&lockFd] {
        if (lockFd >= 0)
            ::close(lockFd);
    });
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(leftover));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(operatorsCopy, leftover));
    } else if (kind == QLatin1String("hardLink")) {
        // A hard link gives the operator's copy a second name, so the file has two names and the
        // same bytes as the workspace.
        QCOMPARE(::link(QFile::encodeName(operatorsCopy).constData(), QFile::encodeName(leftover).constData()), 0);
        bytes = workspace;
    } else if (kind == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(leftover).constData(), 0644), 0);
    } else {
        QVERIFY(writeBytes(leftover, bytes));
    }
    if (kind == QLatin1String("locked")) {
        // An exclusive flock on the leftover stands for a save holding the file.
        lockFd = ::open(QFile::encodeName(leftover).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(lockFd >= 0 && ::flock(lockFd, LOCK_EX) == 0);
    } else if (kind == QLatin1String("saveLocked")) {
        lockFd = ::open(QFile::encodeName(leftover).constData(), O_WRONLY | O_CLOEXEC);
        // A write lock with l_whence at SEEK_SET and a length of 0 covers the whole file.
        // F_OFD_SETLK ties it to this open file description rather than to the process.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        QVERIFY(lockFd >= 0 && ::fcntl(lockFd, F_OFD_SETLK, &lock) == 0);
    } else if (kind == QLatin1String("empty")) {
        // The empty file is backdated by a day. setFileTime needs the file open, which is why it
        // is opened for reading and writing first.
        const QDateTime dayBefore = QDateTime::currentDateTime().addDays(-1);
        QFile file(leftover);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(dayBefore, QFileDevice::FileModificationTime));
    }

    addUnit(*fx, QStringLiteral("beta:80"), false);
    // The second save, which adds beta, is the one that clears leftovers beside the workspace.
    QVERIFY(ProcessWorkSpaceSave());
    QVERIFY(splitRecords(readBytes(g_WorkspaceFile)).contains(QByteArray("[NEWHOST]beta:80")));
    struct stat after {};
    // lstat looks at the name itself, not at a link's target, so a link still standing is seen as
    // present.
    const bool stands = ::lstat(QFile::encodeName(leftover).constData(), &after) == 0;
    QCOMPARE(stands, !removed);
    if (kind == QLatin1String("folder"))
        QVERIFY(S_ISDIR(after.st_mode));
    else if (kind == QLatin1String("link"))
        QCOMPARE(QFileInfo(leftover).symLinkTarget(), operatorsCopy);
    else if (kind == QLatin1String("pipe"))
        QVERIFY(S_ISFIFO(after.st_mode));
    else if (kind == QLatin1String("hardLink"))
        QCOMPARE(after.st_nlink, nlink_t(2));
    // Every kept regular file must still hold exactly the bytes it was given.
    if (!removed && kind != QLatin1String("folder") && kind != QLatin1String("link") && kind != QLatin1String("pipe"))
        QCOMPARE(readBytes(leftover), bytes);
    QCOMPARE(readBytes(operatorsCopy), workspace);
    const QStringList lines = fx->errorLines();
    // Removing a leftover logs one line that names the file and the workspace; when nothing is
    // removed, nothing is logged.
    if (removed) {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("Removed %1, left behind by an interrupted save of %2")
                                            .arg(leftover, g_WorkspaceFile)),
                 qPrintable(lines.first()));
    } else {
        QCOMPARE(lines, QStringList());
    }
}

// QTEST_MAIN is used here because the tests need widgets: the unit windows, the main window and
// allWidgets.
QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
