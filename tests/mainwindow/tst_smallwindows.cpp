// The options, about and uninstall windows: what they show, what they write and delete.
#include "MainWindowTestSupport.h"

#include "core/FileHelpers.h"
#include "core/IniFile.h"
#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "core/Workspace.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmOptions.h"
#include "mainwindow/frmUninstallOpt.h"
#include "platform/Autostart.h"
#include "platform/VbTimer.h"
#include "tests/support/ProgramServices.h"
#include "tests/support/RenderPictures.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QRadioButton>

namespace {

// Makes `path` exist as a one-byte file, creating any missing parent folders first, so a test can
// set up files in folders the fixture has not made.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeText(path, QStringLiteral("x"));
}

} // namespace

// Each test builds its own MainWindowFixture in `f`, and cleanup() destroys it after every test
// and every data row, so no test sees another's windows, settings or journal.
class TestSmallWindows : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first test.
    void initTestCase() { installTestServices(); }
    void cleanup();
    void cleanupTestCase();

    void optionsFirstOpening();
    void optionsInterval_data();
    void optionsInterval();
    void optionsIntervalAtShutdown();
    void optionsEnterChecksInterval();
    void optionsTabRefusesInterval();
    void optionsLoadChoice();
    void optionsBadLoadOpt();
    void optionsStartWithSession();

    void aboutWindow();

    void uninstallLocking();
    void uninstallDeletes_data();
    void uninstallDeletes();
    void snapshots();

private:
    // Stays empty until a test creates it. Tests that open windows create it first, because each
    // dialog is parented to its main window.
    std::unique_ptr<MainWindowFixture> f;
};

void TestSmallWindows::cleanup()
{
    f.reset();
}

void TestSmallWindows::cleanupTestCase()
{
    // Runs once, after every test and row has finished.
    clsMain::shutdownServer();
}

void TestSmallWindows::optionsFirstOpening()
{
    f = std::make_unique<MainWindowFixture>();
    frmOptions dlg(f->main.get());
    dlg.show();
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(dlg.size(), QSize(314, 243));
    QVERIFY(!dlg.chkWindowsStart->isChecked());
    QVERIFY(!dlg.chkForceConnection->isChecked());
    QVERIFY(dlg.optLoad[0]->isChecked());
    // The default constant file is Untitled.wsw in the data folder. Its box and Browse stay
    // disabled because only the third load option enables them, as optionsLoadChoice shows.
    QCOMPARE(dlg.txtConst->text(), g_DataFolder + QStringLiteral("/Untitled.wsw"));
    QVERIFY(!dlg.txtConst->isEnabled());
    QVERIFY(!dlg.cmdBrowse->isEnabled());
    QCOMPARE(dlg.txtInterval->text(), QStringLiteral("200"));
    QCOMPARE(dlg.chkWindowsStart->toolTip(),
             QStringLiteral("Tick here to have ") + g_AppTitleVersion + QStringLiteral(" load with Windows."));
    // Close writes settings even when nothing was changed, so the four keys below hold the
    // defaults shown above.
    QTest::mouseClick(dlg.cmdClose, Qt::LeftButton);
    QCOMPARE(ini(QStringLiteral("ForceConnect")), QStringLiteral("0"));
    QCOMPARE(ini(QStringLiteral("LoadOPT")), QStringLiteral("0"));
    QCOMPARE(ini(QStringLiteral("LoadCONSTFILE")), g_DataFolder + QStringLiteral("/Untitled.wsw"));
    QCOMPARE(ini(QStringLiteral("ScanInterval")), QStringLiteral("200"));
    // Written in this order, "LoadLASTFILE" untouched.
    const QString text = f->settings();
    // indexOf returns -1 for a missing key, so these order checks mean something only because the
    // comparisons above prove that all four keys are present.
    QVERIFY(text.indexOf(QLatin1String("ForceConnect")) < text.indexOf(QLatin1String("LoadOPT")));
    QVERIFY(text.indexOf(QLatin1String("LoadCONSTFILE")) < text.indexOf(QLatin1String("ScanInterval")));
    QVERIFY(!text.contains(QLatin1String("LoadLASTFILE")));
}

namespace {

// How the operator leaves the options window.
enum class Leave { CloseButton, Escape, TitleBar };

// Escape is sent to the Scan Interval box because that box holds the focus when the tests leave
// the window.
void leave(frmOptions& dlg, Leave how)
{
    switch (how) {
    case Leave::CloseButton:
        QTest::mouseClick(dlg.cmdClose, Qt::LeftButton);
        break;
    case Leave::Escape:
        QTest::keyClick(dlg.txtInterval, Qt::Key_Escape);
        break;
    case Leave::TitleBar:
        dlg.close(); // the close box and the window manager's close both arrive as a close event
        break;
    }
}

// Shows the options window as the active one, as the menu opens it. False when it never became
// active.
[[nodiscard]] bool shownActive(frmOptions& dlg)
{
    // A dialog that is shown but not active never reports focus in its widgets, so the hasFocus
    // checks in the interval tests need this.
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    return QTest::qWaitForWindowActive(&dlg);
}

// Types `text` as the Scan Interval, the box holding the focus, with an empty journal.
void typeInterval(frmOptions& dlg, const QString& text)
{
    // setText replaces the text in one step, without keystrokes. The journal is cleared
    // afterwards, so the beeps and boxes counted later come only from leaving the window.
    dlg.txtInterval->setFocus();
    dlg.txtInterval->setText(text);
    ui::clearJournal();
}

} // namespace

// One row for each text and each way out. `stored` is the ScanInterval expected in the settings,
// `timer` is the poll timer's interval afterwards, and `logged` says whether an overflow error is
// expected in the error log.
void TestSmallWindows::optionsInterval_data()
{
    QTest::addColumn<QString>("locale"); // the operator's system language
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("how");        // Leave
    QTest::addColumn<QString>("stored"); // empty: refused, the window stays open
    QTest::addColumn<int>("timer");
    QTest::addColumn<bool>("logged");
    const QString c = QStringLiteral("C");
    const QString german = QStringLiteral("de_DE");
    // The Leave values are carried as ints because that is the column's type, and
    // optionsInterval() casts them back.
    const int closeButton = int(Leave::CloseButton), escape = int(Leave::Escape), titleBar = int(Leave::TitleBar);
    // The poll timer has a floor of 200: 150 is stored as typed, but the timer runs at max(200,
    // 150) = 200.
    QTest::newRow("150, Close") << c << "150" << closeButton << "150" << 200 << false;
    QTest::newRow("1000, close box") << c << "1000" << titleBar << "1000" << 1000 << false;
    // The Close button brings the number into range as leaving the box does; the close box and
    // Escape store it as it is, and the poll timer keeps its interval (the overflow is logged).
    QTest::newRow("40000, Close") << c << "40000" << closeButton << "32767" << 32767 << false;
    // With the close box, 40000 is stored as typed, but it does not fit the 16-bit interval, whose
    // maximum is 32767. The timer keeps the 1500 set before the test and the overflow is logged.
    QTest::newRow("40000, close box") << c << "40000" << titleBar << "40000" << 1500 << true;
    QTest::newRow("40000, Escape") << c << "40000" << escape << "40000" << 1500 << true;
    QTest::newRow("300,000, Close") << c << "300,000" << closeButton << "32767" << 32767 << false;
    QTest::newRow("de_DE, 300.000, Close") << german << "300.000" << closeButton << "32767" << 32767 << false;

    // Every language, every way out: the number meant is stored in plain digits and polled at;
    // any other text is refused and nothing changes.
    struct Typed {
        const char* locale;
        QString text;
        const char* stored;
    };
    // The two no-break spaces are typed as group separators in the fr_FR and ru_RU rows.
    const QString nbsp(QChar(0x00A0)), nnbsp(QChar(0x202F));
    const Typed texts[] = {
        {"C", QStringLiteral("1,600"), "1600"},
        {"C", QStringLiteral("1.600"), ""},
        {"C", QStringLiteral("1 600"), ""},
        {"C", QStringLiteral("abc"), ""},
        {"C", QStringLiteral("16abc"), ""},
        {"C", QString(), ""},
        {"de_DE", QStringLiteral("1.600"), "1600"},
        {"de_DE", QStringLiteral("1600"), "1600"},
        {"de_DE", QStringLiteral("1,600"), ""},
        {"de_DE", QStringLiteral("1,6"), ""},
        {"fr_FR", QStringLiteral("1") + nnbsp + QStringLiteral("600"), "1600"},
        {"fr_FR", QStringLiteral("1 600"), "1600"},
        {"fr_FR", QStringLiteral("1,600"), ""},
        {"ru_RU", QStringLiteral("1") + nbsp + QStringLiteral("600"), "1600"},
        {"ru_RU", QStringLiteral("1.600"), ""},
        {"ar_EG", QStringLiteral("\u0661\u0666\u0660\u0660"), "1600"},
        {"ar_EG", QStringLiteral("\u0661\u066C\u0666\u0660\u0660"), "1600"},
        {"ar_EG", QStringLiteral("\u0661\u066B\u0666"), ""},
        {"hi_IN", QStringLiteral("\u0967\u096C\u0966\u0966"), "1600"},
        {"hi_IN", QStringLiteral("1,600"), "1600"},
        {"hi_IN", QStringLiteral("1.600"), ""},
    };
    // 21 texts times 3 ways gives 63 generated rows. A refused text leaves the timer at the 1500
    // set before the test; every accepted text means 1600. None of these rows logs an error.
    const std::pair<int, const char*> ways[] = {{closeButton, "Close"}, {escape, "Escape"}, {titleBar, "close box"}};
    for (const Typed& t : texts) {
        for (const auto& [how, way] : ways) {
            const QString stored = QString::fromLatin1(t.stored);
            // The row name is built from the locale, the text and the way out, so a failing row
            // names all three.
            QTest::addRow("%s, \"%s\", %s", t.locale, qPrintable(t.text), way)
                << QString::fromLatin1(t.locale) << t.text << how << stored << (stored.isEmpty() ? 1500 : 1600)
                << false;
        }
    }
}

void TestSmallWindows::optionsInterval()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(int, how);
    QFETCH(QString, stored);
    QFETCH(int, timer);
    QFETCH(bool, logged);
    // The guard restores the system locale on every exit, including the early return of a failed
    // QVERIFY, so a later test never runs in this row's language.
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    f = std::make_unique<MainWindowFixture>();
    // The same 1500 is set in the settings file, the global and the poll timer. This value differs
    // from the default 200 and from 1600, so a refusal can be shown to leave all three untouched.
    WriteINI(QString::fromLatin1(kSettingsSection), QStringLiteral("ScanInterval"), QStringLiteral("1500"));
    g_ScanInterval = 1500;
    f->main->tmrDownload->setInterval(1500);
    frmOptions dlg(f->main.get());
    QVERIFY(shownActive(dlg));
    QCOMPARE(dlg.txtInterval->text(), QStringLiteral("1500"));
    typeInterval(dlg, typed);
    QVERIFY(dlg.txtInterval->hasFocus());
    leave(dlg, Leave(how));
    if (stored.isEmpty()) {
        // Refused: the window stays open with the text selected for correcting, a beep and a
        // message that names the box and says why; nothing is stored or polled at.
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.txtInterval->text(), typed);
        // The whole text is selected, so typing over it replaces it.
        QCOMPARE(dlg.txtInterval->selectedText(), typed);
        // QTRY polls while events are processed, because the focus may return to the box only
        // after the refusal has run.
        QTRY_VERIFY(dlg.txtInterval->hasFocus());
        const QStringList boxes = MainWindowFixture::boxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().contains(QLatin1String("|\"Scan Interval\" takes a whole number")),
                 qPrintable(boxes.first()));
        // A text that is empty or only spaces gets "The box is empty." Any other text is quoted
        // after trimming: " 16abc" would appear as "16abc".
        QVERIFY2(boxes.first().contains(typed.trimmed().isEmpty()
                                            ? QStringLiteral("The box is empty.")
                                            : QStringLiteral("\"%1\" is not a whole number.").arg(typed.trimmed())),
                 qPrintable(boxes.first()));
        // Counts the journal's beep entries. Since typeInterval() cleared the journal, exactly one
        // beep means one refusal.
        int beeps = 0;
        for (const ui::JournalEntry& e : ui::journal())
            beeps += e.kind == QLatin1String("beep");
        QCOMPARE(beeps, 1);
        QCOMPARE(ini(QStringLiteral("ScanInterval")), QStringLiteral("1500"));
        QCOMPARE(g_ScanInterval, qint16(1500));
        QCOMPARE(f->main->tmrDownload->Interval(), 1500);
        // Corrected, the window closes the same way and stores the number.
        dlg.txtInterval->setText(QStringLiteral("1600"));
        leave(dlg, Leave(how));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(ini(QStringLiteral("ScanInterval")), QStringLiteral("1600"));
        QCOMPARE(f->main->tmrDownload->Interval(), 1600);
        return;
    }
    // An accepted text closes the window without any message.
    QVERIFY(!dlg.isVisible());
    QCOMPARE(MainWindowFixture::boxes(), QStringList());
    // Stored in plain digits, which the next start reads as the same interval; the poll timer runs
    // at it now.
    QCOMPARE(ini(QStringLiteral("ScanInterval")), stored);
    QCOMPARE(f->main->tmrDownload->Interval(), timer);
    if (!logged)
        QCOMPARE(std::max(200, int(vbVal(ini(QStringLiteral("ScanInterval"))))), timer);
    // The overflow error appears exactly in the rows marked `logged`, and in no other row.
    QCOMPARE(f->errorLog().contains(
                 QStringLiteral("Error 6 (Overflow) in procedure Form_QueryUnload of Form frmOptions on line 120")),
             logged);
}

// A window that must close (the program ends) keeps the stored interval for a text that is no
// whole number, without a box nobody could answer.
void TestSmallWindows::optionsIntervalAtShutdown()
{
    f = std::make_unique<MainWindowFixture>();
    WriteINI(QString::fromLatin1(kSettingsSection), QStringLiteral("ScanInterval"), QStringLiteral("1500"));
    g_ScanInterval = 1500;
    f->main->tmrDownload->setInterval(1500);
    frmOptions dlg(f->main.get());
    dlg.show();
    dlg.txtInterval->setText(QStringLiteral("15abc"));
    ui::clearJournal();
    // The flag makes the close go through without a refusal box. The guard clears it again even if
    // a check fails, because later tests expect the refusal.
    g_AppClosing = true;
    const auto reopen = qScopeGuard([] { g_AppClosing = false; });
    dlg.close();
    QVERIFY(!dlg.isVisible());
    QCOMPARE(MainWindowFixture::boxes(), QStringList());
    QCOMPARE(ini(QStringLiteral("ScanInterval")), QStringLiteral("1500"));
    QCOMPARE(g_ScanInterval, qint16(1500));
    QCOMPARE(f->main->tmrDownload->Interval(), 1500);
    // Only the interval is skipped; the other options are still written.
    QCOMPARE(ini(QStringLiteral("ForceConnect")), QStringLiteral("0")); // the rest is stored as always
}

void TestSmallWindows::optionsEnterChecksInterval()
{
    f = std::make_unique<MainWindowFixture>();
    frmOptions dlg(f->main.get());
    dlg.show();
    dlg.txtInterval->setText(QStringLiteral("40000"));
    // Return clamps 40000 to the 16-bit maximum, 32767, as the Close button does, but the window
    // stays open.
    QTest::keyClick(dlg.txtInterval, Qt::Key_Return);
    QCOMPARE(dlg.txtInterval->text(), QStringLiteral("32767"));
    QVERIFY(dlg.isVisible());
}

// Leaving the box for another control refuses a text that is no whole number as the ways out of
// the window do, and leaves it as typed.
void TestSmallWindows::optionsTabRefusesInterval()
{
    // Under German the comma is the decimal sign, so "1,500" is a fraction and is refused, while
    // "1.500" is a whole number with a group separator.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    f = std::make_unique<MainWindowFixture>();
    frmOptions dlg(f->main.get());
    QVERIFY(shownActive(dlg));
    typeInterval(dlg, QStringLiteral("1,500"));
    QTest::keyClick(dlg.txtInterval, Qt::Key_Tab);
    QCOMPARE(dlg.txtInterval->text(), QStringLiteral("1,500"));
    QCOMPARE(MainWindowFixture::boxes().size(), 1);
    QTRY_VERIFY(dlg.txtInterval->hasFocus());
    // A number in the operator's own form passes and is kept as typed until the window closes.
    dlg.txtInterval->setText(QStringLiteral("1.500"));
    ui::clearJournal();
    QTest::keyClick(dlg.txtInterval, Qt::Key_Tab);
    QCOMPARE(MainWindowFixture::boxes(), QStringList());
    QCOMPARE(dlg.txtInterval->text(), QStringLiteral("1.500"));
    QTest::mouseClick(dlg.cmdClose, Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    // The text kept as "1.500" is stored as plain digits only when the window closes.
    QCOMPARE(ini(QStringLiteral("ScanInterval")), QStringLiteral("1500"));
    QCOMPARE(f->main->tmrDownload->Interval(), 1500);
}

void TestSmallWindows::optionsLoadChoice()
{
    f = std::make_unique<MainWindowFixture>();
    frmOptions dlg(f->main.get());
    dlg.show();
    // Only the third load option enables the constant-file box and Browse.
    QTest::mouseClick(dlg.optLoad[2], Qt::LeftButton);
    QVERIFY(dlg.txtConst->isEnabled());
    QVERIFY(dlg.cmdBrowse->isEnabled());
    const QString fixed = f->file(QStringLiteral("fixed.wsw"));
    // The file is created first, so the name queued as the browse answer names a real file.
    touch(fixed);
    ui::queueFileName(fixed);
    dlg.cmdBrowse_Click();
    QCOMPARE(dlg.txtConst->text(), fixed);
    QTest::mouseClick(dlg.optLoad[1], Qt::LeftButton);
    QVERIFY(!dlg.txtConst->isEnabled());
    // The global changes as soon as the option is clicked, before the window is closed.
    QCOMPARE(g_LoadOpt, quint8(1));
    dlg.close();
    QCOMPARE(ini(QStringLiteral("LoadOPT")), QStringLiteral("1"));
    // Only LoadOPT follows the chosen option; the constant file chosen earlier is stored even
    // though its box is disabled again.
    QCOMPARE(ini(QStringLiteral("LoadCONSTFILE")), fixed); // kept and stored whichever option is chosen

    // The next opening reads it back.
    frmOptions again(f->main.get());
    // This window is never shown; it is checked as its constructor filled it from the stored
    // settings.
    QVERIFY(again.optLoad[1]->isChecked());
    QCOMPARE(again.txtConst->text(), fixed);
}

void TestSmallWindows::optionsBadLoadOpt()
{
    // The callback writes a settings file with LoadOPT=7, which matches none of the three load
    // options, before the main window is created.
    f = std::make_unique<MainWindowFixture>([] {
        writeText(g_SettingsIni, QStringLiteral("[KELVOGUI]\r\nLoadOPT=7\r\nForceConnect=1\r\n"));
    });
    frmOptions dlg(f->main.get());
    // The unknown option falls back to the first load choice, and ForceConnect is still read after
    // it.
    QVERIFY(dlg.optLoad[0]->isChecked());
    QVERIFY(!dlg.txtConst->isEnabled());
    QVERIFY(dlg.chkForceConnection->isChecked());
    // The bad option is logged once, from Form_Load.
    QCOMPARE(f->errorLog().count(QStringLiteral("in procedure Form_Load of Form frmOptions on line 120")), 1);
    dlg.close();
    // Closing writes back the 7 that was read, not the option that is shown.
    QCOMPARE(ini(QStringLiteral("LoadOPT")), QStringLiteral("7"));
    QVERIFY(g_ForceConnect);
}

void TestSmallWindows::optionsStartWithSession()
{
    f = std::make_unique<MainWindowFixture>();
    const QString entry = autostartFile(frmOptions::autostartValueName());
    {
        frmOptions dlg(f->main.get());
        QVERIFY(!dlg.chkWindowsStart->isChecked());
        dlg.chkWindowsStart->setChecked(true);
        dlg.close();
    }
    QVERIFY(QFile::exists(entry));
    // Ticking the box creates an autostart entry that holds the program's path; unticking it below
    // removes the file.
    QCOMPARE(readAutostart(frmOptions::autostartValueName()), frmOptions::programPath());
    {
        frmOptions dlg(f->main.get());
        QVERIFY(dlg.chkWindowsStart->isChecked());
        dlg.chkWindowsStart->setChecked(false);
        dlg.close();
    }
    QVERIFY(!QFile::exists(entry));
}

void TestSmallWindows::aboutWindow()
{
    f = std::make_unique<MainWindowFixture>();
    // A new window for each key, because the first one is closed by its key. Both Escape and
    // Return close the window.
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        frmAbout dlg(f->main.get());
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("About Silence Vardeck Quorrel"));
        QCOMPARE(dlg.lblTitle->text(), QStringLiteral("Silence Vardeck Quorrel"));
        QCOMPARE(dlg.lblVersion->text(), QStringLiteral("Silence Vardeck Quorrel\nVersion 1.3.35"));
        QCOMPARE(dlg.lblCopyRight->text(), frmAbout::legalCopyright());
        QVERIFY(!dlg.lblDescription->text().isEmpty());
        QCOMPARE(dlg.size(), QSize(292, 325));
        QTest::keyClick(&dlg, Qt::Key(key));
        QVERIFY(!dlg.isVisible());
    }
}

void TestSmallWindows::uninstallLocking()
{
    f = std::make_unique<MainWindowFixture>();
    // load() returns a window that deletes itself when closed; the QPointer turns null when that
    // happens.
    frmUninstallOpt* w = frmUninstallOpt::load();
    QPointer<frmUninstallOpt> guard(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Uninstall ") + g_AppTitleVersion);
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(w->chkDel[i]->isChecked());
        // At first every box is ticked, and only the first can be changed.
        QCOMPARE(w->chkDel[i]->isEnabled(), i == 0);
    }
    // Unticking the first box unticks the other three and unlocks them; ticking it again ticks
    // them and locks them.
    QTest::mouseClick(w->chkDel[0], Qt::LeftButton);
    for (int i = 1; i < 4; ++i) {
        QVERIFY(!w->chkDel[i]->isChecked());
        QVERIFY(w->chkDel[i]->isEnabled());
    }
    QTest::mouseClick(w->chkDel[0], Qt::LeftButton);
    for (int i = 1; i < 4; ++i) {
        QVERIFY(w->chkDel[i]->isChecked());
        QVERIFY(!w->chkDel[i]->isEnabled());
    }
    ui::clearJournal();
    // View journals an "open" of the data folder instead of opening it.
    w->cmdView_Click();
    QCOMPARE(ui::journal().value(0).kind, QStringLiteral("open"));
    QCOMPARE(ui::journal().value(0).text, g_DataFolder);
    w->close(); // the close box deletes nothing
    QTRY_VERIFY(guard.isNull());
}

void TestSmallWindows::uninstallDeletes_data()
{
    // `boxes` holds the four checkboxes in order; the first is the one that locks the others.
    // `dataFolder` says whether the data files exist at all.
    QTest::addColumn<QList<bool>>("boxes");
    QTest::addColumn<bool>("dataFolder");
    QTest::addColumn<QStringList>("remaining"); // relative to the program folder, sorted
    const QStringList all{"Settings.ini", "data/a.wsw",  "data/a.txt", "data/b.rtf",
                          "data/c.htm",   "data/d.html", "data/e.csv", "top.wsw"};
    Q_UNUSED(all);
    // With every box ticked, the whole data folder goes, including e.csv, which no single box
    // removes. The two files at the top of the program folder stay.
    QTest::newRow("all") << QList<bool>{true, true, true, true} << true << QStringList{"Settings.ini", "top.wsw"};
    QTest::newRow("only workspaces") << QList<bool>{false, false, true, false} << true
                                     << QStringList{"Settings.ini", "data/a.txt",  "data/b.rtf",
                                                    "data/c.htm",   "data/d.html", "data/e.csv"};
    QTest::newRow("only logs") << QList<bool>{false, false, false, true} << true
                               << QStringList{"Settings.ini", "data/a.wsw", "data/e.csv", "top.wsw"};
    QTest::newRow("settings, workspaces and logs")
        << QList<bool>{false, true, true, true} << true << QStringList{"data/e.csv"};
    QTest::newRow("nothing") << QList<bool>{false, false, false, false} << true
                             << QStringList{"Settings.ini", "data/a.txt",  "data/a.wsw", "data/b.rtf",
                                            "data/c.htm",   "data/d.html", "data/e.csv", "top.wsw"};
    // Without a data folder, the settings file and top.wsw are still deleted by boxes 1 and 2.
    QTest::newRow("no data folder") << QList<bool>{false, true, true, true} << false << QStringList{};
}

void TestSmallWindows::uninstallDeletes()
{
    QFETCH(QList<bool>, boxes);
    QFETCH(bool, dataFolder);
    QFETCH(QStringList, remaining);
    f = std::make_unique<MainWindowFixture>();
    const QString program = f->home.path();
    // Starts from a program folder that holds only the files touched here, with no data folder and
    // no error log.
    QDir(g_DataFolder).removeRecursively();
    QFile::remove(program + QStringLiteral("/ErrorLog.txt"));
    touch(program + QStringLiteral("/Settings.ini"));
    touch(program + QStringLiteral("/top.wsw"));
    if (dataFolder)
        for (const char* name : {"a.wsw", "a.txt", "b.rtf", "c.htm", "d.html", "e.csv"})
            touch(g_DataFolder + QLatin1Char('/') + QString::fromLatin1(name));

    frmUninstallOpt* w = frmUninstallOpt::load();
    QPointer<frmUninstallOpt> guard(w);
    // Box 0's handler runs before the other boxes are set, because unticking box 0 unticks boxes 1
    // to 3. Running it afterwards would overwrite their values.
    w->chkDel[0]->setChecked(boxes[0]);
    w->chkDel_Click(0);
    for (int i = 1; i < 4; ++i)
        w->chkDel[i]->setChecked(boxes[i]);
    w->cmdOK_Click();
    // OK closes the window and deletes it; QTRY waits for the deletion.
    QTRY_VERIFY(guard.isNull());

    QStringList found;
    QDirIterator it(program, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(program).relativeFilePath(it.next());
    // The error log is left out of the comparison whether or not the run wrote one.
    found.removeAll(QStringLiteral("ErrorLog.txt"));
    found.sort();
    remaining.sort();
    QCOMPARE(found, remaining);
    // An emptied data folder goes; one that still holds files stays.
    QCOMPARE(QDir(g_DataFolder).exists(), std::any_of(remaining.begin(), remaining.end(), [](const QString& p) {
                 return p.startsWith(QLatin1String("data/"));
             }));
}

// Pictures of the small windows and of the add panel for a reviewer (not compared).
void TestSmallWindows::snapshots()
{
    // Skipped unless pictures are being rendered.
    RENDER_ONLY();
    f = std::make_unique<MainWindowFixture>();
    {
        frmOptions dlg(f->main.get());
        dlg.show();
        render::picture(&dlg, QStringLiteral("options"));
        dlg.hide();
    }
    {
        // Under German, 1,500 is refused when the window is closed: it stays open with the text
        // selected, and the message names the box.
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        // The locale is restored when this block ends, before the About picture is taken.
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
        frmOptions dlg(f->main.get());
        QVERIFY(shownActive(dlg));
        typeInterval(dlg, QStringLiteral("1,500"));
        dlg.close();
        QVERIFY(dlg.isVisible());
        render::picture(&dlg, QStringLiteral("options_interval_refused"));
        // The refusal's message is read back from the journal's last entry and shown as a real box
        // so that it can be pictured.
        const ui::JournalEntry told = ui::journal().last();
        QMessageBox message(QMessageBox::Warning, told.caption, told.text, QMessageBox::Ok, &dlg);
        message.show();
        render::picture(&message, QStringLiteral("options_interval_refused_message"));
        message.hide();
        // The text is corrected so that the window can close before it is destroyed at the end of
        // the block.
        dlg.txtInterval->setText(QStringLiteral("1.500"));
        dlg.close();
    }
    {
        frmAbout dlg(f->main.get());
        dlg.show();
        render::picture(&dlg, QStringLiteral("about"));
        dlg.hide();
    }
    frmUninstallOpt* w = frmUninstallOpt::load();
    render::picture(w, QStringLiteral("uninstall"));
    w->close();
    // Opens the add panel and fills in a host name before the picture is taken.
    f->main->mnuAdd_Click();
    f->main->txtHost->setText(QStringLiteral("studio-a.local"));
    render::picture(f->main.get(), QStringLiteral("mainwindow_add_panel"));
    f->main->cmdAddUpdate_Click(0);
}

QTEST_MAIN(TestSmallWindows)
#include "tst_smallwindows.moc"
