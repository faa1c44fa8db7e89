// The main window in-process: the unit list and its check boxes, the poll loop's no-password
// branch, the add/update panel's checks, the menus, the event log and its export, the layout, and
// the unit list locked while the settings window holds a fake unit.
#include "MainWindowTestSupport.h"
#include "mainwindow/UnitRows.h"

#include "core/FileHelpers.h"
#include "mainwindow/WindowHelpers.h"
#include "mainwindow/frmOptions.h"
#include "platform/Clock.h"
#include "platform/Twips.h"
#include "core/StatusMessages.h"
#include "core/UnitListModel.h"
#include "core/Workspace.h"
#include "email/SMTPMailer.h"
#include "email/frmEmailList.h"
#include "settings/frmSettings.h"
#include "tests/core/WorkspaceRecords.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/PasswordBoxes.h"
#include "tests/support/ProgramServices.h"
#include "tests/support/RenderPictures.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"
#include "unitlink/PollLoop.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <functional>

namespace {

// Finds the status column by its key through ColumnIndex, not by a fixed position, so the read
// follows the header's keys.
QString statusText(QTreeWidget* list, QTreeWidgetItem* row)
{
    return row->text(ColumnIndex(list, QStringLiteral("status")));
}

// The lamp's name ("green", "red", "black") is kept in column 0 under Qt::UserRole, so tests
// compare names instead of pixels.
QString iconKey(QTreeWidgetItem* row)
{
    return row->data(0, Qt::UserRole).toString();
}

} // namespace

// Each slot builds a fresh main window with make() or a settings callback, and cleanup() destroys
// it, so no unit, window or list row is carried into the next test.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTestServices(); }
    void cleanupTestCase();
    void cleanup();

    void unitListColumns();
    void checkBoxMeansConnectedAndIconsDiffer();
    void operatorCheckConnectsAndDisconnects();
    void checkFromCodeDoesNotConnect();
    void pollWithoutUnitsStaysAtSlotZero();
    void pollWithoutPasswordOpensPanel();
    void panelChecks_data();
    void panelChecks();
    void panelPortAsWritten_data();
    void panelPortAsWritten();
    void addOpensEmptyPanel();
    void updateSplitsKeyAndCancelReconnects();
    void panelActsOnItsOwnUnit();
    void updatePanelSavesUnitAsBefore_data();
    void updatePanelSavesUnitAsBefore();
    void enterMovesOnAndConfirms();
    void passwordBoxEchoesStars();
    void hostMenuFollowsSelection();
    void editorOpenLocksRebuildingCommands();
    void rightClickPopsUpMenus();
    void eventLogExport();
    void eventLogExportUnderTheSystemLanguage_data();
    void eventLogExportUnderTheSystemLanguage();
    void eventLogTimeShownWhole_data();
    void eventLogTimeShownWhole();
    void eventLogHideAndShow();
    void viewLogOpensOnlyLogFiles();
    void loadRefusesNonWorkspace();
    void workspaceDialogsOpenInWorkspaceFolder();
    void failedSaveAsKeepsMarkAndName();
    void failedSaveKeepsMarkAndFile();
    void mailerFeedbackGoesToEventLog();
    void emailsShowsOneList();
    void layoutAndSmallestSize();
    void queuePanelShowsItsWholeText();
    void startUpUsesLastFile();
    void startUpChoosesWorkspace_data();
    void startUpChoosesWorkspace();
    void settingsWindowLocksUnitCommands();
    void settingsWindowKeepsUnitOutOfPollLoop_data();
    void settingsWindowKeepsUnitOutOfPollLoop();
    void removeAsksNothing();
    void lampsKeepTheirColourWhileListDisabled();
    void helpOpensTheProgramsOwnHelp();
    void helpSaysWhenTheOpenerFails_data();
    void helpSaysWhenTheOpenerFails();

private:
    // Null until make() or a slot that builds the fixture with its own settings; reset after every
    // test by cleanup().
    std::unique_ptr<MainWindowFixture> f;
    void make() { f = std::make_unique<MainWindowFixture>(); }
    // True in a copy of this test started under the system language `locale`, which runs the
    // current row itself; otherwise runs that copy, checks that the row passed there, and is false.
    bool underSystemLanguage(const QString& locale);
    // Creates the unit through the program's own CreateLocation, then returns its slot, found by
    // its "host:port" key, for reaching it in Meters and Locations.
    qint16 add(const QString& host, const QString& port = QStringLiteral("80"),
               const QString& password = QStringLiteral("abc"))
    {
        CreateLocation(host, port, password);
        return Host2Index(makeUnitKey(host, port));
    }
};

void TestMainWindow::cleanup()
{
    // Destroying the fixture after each test closes its windows and drops its units before the
    // next test builds its own.
    f.reset();
}

void TestMainWindow::cleanupTestCase()
{
    // The server is shut down once, after every test has run, not per test.
    clsMain::shutdownServer();
}

void TestMainWindow::unitListColumns()
{
    make();
    QTreeWidget* list = f->list();
    // Keys, captions and widths are listed in the same column order, so one index checks all
    // three.
    const QStringList keys{"host", "name", "ch1", "ch2", "cust", "ext", "relays", "status"};
    const QStringList captions{"Host:Port", "Name", "CH1", "CH2", "Custom", "External", "Relay States", "Status"};
    const QList<int> twips{2450, 1650, 660, 660, 1000, 1000, 1650, 3060};
    QCOMPARE(list->columnCount(), 8);
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(list->headerItem()->data(i, Qt::UserRole).toString(), keys[i]);
        QCOMPARE(list->headerItem()->text(i), captions[i]);
        // Widths are designed in twips at 15 per pixel: 2450 twips gives 163.33, rounded to 163
        // px; 660 gives 44 px.
        QCOMPARE(list->columnWidth(i), qRound(twips[i] / 15.0));
        // ColumnIndex must map each key back to its position, the lookup statusText relies on.
        QCOMPARE(ColumnIndex(list, keys[i]), qint16(i));
    }
    QCOMPARE(list->font().pointSize(), 9);
    // The event log: three keyed columns, no captions.
    QCOMPARE(ColumnIndex(f->main->lstLog, QStringLiteral("src")), qint16(1));
    QCOMPARE(ColumnIndex(f->main->lstLog, QStringLiteral("msg")), qint16(2));
    QVERIFY(f->main->lstLog->isHeaderHidden());
    QCOMPARE(f->main->msgBarLog->toolTip(), QStringLiteral("Notifications (Double-click to view Log History)"));
    // The tooltip is compared exactly as the program spells it.
    QCOMPARE(f->main->msgBarQsize->toolTip(), QStringLiteral("Pakets in queue"));
}

void TestMainWindow::checkBoxMeansConnectedAndIconsDiffer()
{
    make();
    // A new unit starts ticked, connected and with the red lamp; unticking it turns the lamp
    // black.
    const qint16 idx = add(QStringLiteral("127.0.0.9"));
    QTreeWidgetItem* row = f->row(0);
    QCOMPARE(row->text(0), QStringLiteral("127.0.0.9:80"));
    QCOMPARE(row->checkState(0), Qt::Checked);
    QCOMPARE(iconKey(row), QStringLiteral("red"));
    QVERIFY(Meters.at(idx)->Connected());
    DisconnectLocation(row);
    QCOMPARE(row->checkState(0), Qt::Unchecked);
    QCOMPARE(iconKey(row), QStringLiteral("black"));

    // Three lamps the operator can tell apart: the centre pixel differs.
    QSet<QRgb> centres;
    // Each lamp is drawn at 16 by 16 and sampled at its centre pixel; three distinct values in the
    // set mean the three lamps differ there.
    for (const char* key : {"green", "red", "black"})
        centres << statusLamp(QString::fromLatin1(key)).pixmap(16, 16).toImage().pixel(8, 8);
    QCOMPARE(centres.size(), 3);
}

void TestMainWindow::operatorCheckConnectsAndDisconnects()
{
    make();
    const qint16 idx = add(QStringLiteral("127.0.0.9"));
    QTreeWidgetItem* row = f->row(0);
    // A login level and a status text are set first, so the test can see that the operator's
    // untick clears the status and drops the level to 0.
    Meters.at(idx)->setAccLevel(3);
    UnitList::setCell(row->text(0), QStringLiteral("status"), QStringLiteral("Timed Out x2"));
    f->list()->setCurrentItem(row, 0);
    f->list()->setFocus();
    // Space on the current row toggles its check box as the operator would; QTRY waits because the
    // unit is acted on after the list has handled the key.
    QTest::keyClick(f->list(), Qt::Key_Space);
    QTRY_COMPARE(iconKey(row), QStringLiteral("black"));
    QCOMPARE(row->checkState(0), Qt::Unchecked);
    QVERIFY(!Meters.at(idx)->Connected());
    QCOMPARE(statusText(f->list(), row), QString());
    QCOMPARE(Meters.at(idx)->accLevel(), qint16(0));

    // A second Space reconnects the unit, and the Hosts menu's entry then reads Disconnect.
    QTest::keyClick(f->list(), Qt::Key_Space);
    QTRY_COMPARE(iconKey(row), QStringLiteral("red"));
    QVERIFY(Meters.at(idx)->Connected());
    QCOMPARE(f->main->mnuConnect->text(), QStringLiteral("Disconnect"));

    // A mouse click on the check box itself does the same.
    QStyleOptionViewItem opt;
    // The check box's rectangle is computed from the style as the view computes it, so the click
    // lands on the indicator and not just on the row.
    opt.initFrom(f->list()->viewport());
    opt.rect = f->list()->visualItemRect(row);
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = f->list()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, f->list());
    QTest::mouseClick(f->list()->viewport(), Qt::LeftButton, {}, box.center());
    QTRY_COMPARE(iconKey(row), QStringLiteral("black"));
    QVERIFY(!Meters.at(idx)->Connected());
}

void TestMainWindow::checkFromCodeDoesNotConnect()
{
    make();
    const qint16 idx = add(QStringLiteral("127.0.0.9"));
    QTreeWidgetItem* row = f->row(0);
    // Changing the check state from code emits the same item signal as an operator's click, so the
    // program must tell the two apart.
    row->setCheckState(0, Qt::Unchecked); // not the operator: nothing happens to the unit
    // Whatever the change queued or timed would have run before a timer due after it.
    QTimer sentinel;
    sentinel.setSingleShot(true);
    QSignalSpy due(&sentinel, &QTimer::timeout);
    sentinel.start(20);
    QTRY_COMPARE(due.count(), 1);
    // The sentinel has fired, so anything the change queued has had its chance; the unit is still
    // connected and its lamp still red.
    QVERIFY(Meters.at(idx)->Connected());
    QCOMPARE(iconKey(row), QStringLiteral("red"));
}

void TestMainWindow::pollWithoutUnitsStaysAtSlotZero()
{
    make();
    // With no units each tick keeps the poll index at 0 rather than running past an empty list.
    for (int i = 0; i < 3; ++i) {
        pollLoop().tmrDownload_Timer();
        QCOMPARE(pollLoop().PollIndex(), qint16(0));
    }
    add(QStringLiteral("127.0.0.9"));
    add(QStringLiteral("127.0.0.10"));
    Meters.at(0)->setAccLevel(3); // logged in: one variable-data turn each
    Meters.at(1)->setAccLevel(3);
    // Slot 0's counter set to 5 becomes 6 after its turn, and the index moves on to slot 1; the
    // next tick serves slot 1 and, with two units, wraps the index back to 0.
    Meters.at(0)->setLblUpdateCounter(5);
    pollLoop().tmrDownload_Timer();
    QCOMPARE(pollLoop().PollIndex(), qint16(1));
    QCOMPARE(Meters.at(0)->LblUpdateCounter(), qint16(6));
    pollLoop().tmrDownload_Timer();
    QCOMPARE(Meters.at(1)->LblUpdateCounter(), qint16(0)); // the refresh turn (counter was 30)
    QCOMPARE(pollLoop().PollIndex(), qint16(0));
}

void TestMainWindow::pollWithoutPasswordOpensPanel()
{
    make();
    // Both units have an empty password, so the first one's poll turn opens the update panel for
    // it.
    add(QStringLiteral("127.0.0.9"), QStringLiteral("80"), QString());
    add(QStringLiteral("127.0.0.10"), QStringLiteral("80"), QString());
    QTreeWidgetItem* first = f->row(0);
    QTreeWidgetItem* second = f->row(1);
    // The second row is selected first to show that the panel takes the unit whose turn it is and
    // moves the selection to that unit.
    f->list()->setCurrentItem(second);

    pollLoop().tmrDownload_Timer();
    QVERIFY(f->main->picLocation->isVisible());
    QCOMPARE(f->main->lblLocationCaption->text(), QStringLiteral("Update Location"));
    QCOMPARE(f->main->cmdAddUpdate[1]->text(), QStringLiteral("Update"));
    QCOMPARE(f->main->txtHost->text(), QStringLiteral("127.0.0.9"));
    QCOMPARE(f->main->txtPort->text(), QStringLiteral("80"));
    QCOMPARE(selectedUnitRow(), first);
    QCOMPARE(first->checkState(0), Qt::Unchecked);
    QCOMPARE(iconKey(first), QStringLiteral("black"));
    // While the panel is open the list is disabled and the unit is unticked with its black lamp.
    QVERIFY(!f->list()->isEnabled());
    QTRY_VERIFY(f->main->txtPW->hasFocus());
    // The password box's red background marks it as the field the operator must fill in.
    QCOMPARE(f->main->txtPW->palette().color(QPalette::Base), QColor(255, 0, 0));

    // The other unit's turn leaves the panel to the first one.
    pollLoop().tmrDownload_Timer();
    QCOMPARE(f->main->panelUnitKey(), QStringLiteral("127.0.0.9:80"));
    // The second unit has no password either, yet its turn while the panel is open leaves it
    // ticked and the panel on the first unit.
    QCOMPARE(second->checkState(0), Qt::Checked);

    // A click in the password box takes the red away; cancelling reconnects the unit.
    QTest::mouseClick(f->main->txtPW, Qt::LeftButton);
    QVERIFY(f->main->txtPW->palette().color(QPalette::Base) != QColor(255, 0, 0));
    // Button 0 is Cancel and button 1 is Add or Update, as cmdAddUpdate_Click(0) and (1) are used
    // elsewhere.
    QTest::mouseClick(f->main->cmdAddUpdate[0], Qt::LeftButton);
    QVERIFY(!f->main->picLocation->isVisible());
    QCOMPARE(first->checkState(0), Qt::Checked);
    QVERIFY(f->list()->isEnabled());
}

void TestMainWindow::panelChecks_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("box"); // caption|text of the message, empty for none
    QTest::addColumn<QString>("portAfter");
    QTest::addColumn<QString>("newKey"); // the unit added, empty for none
    QTest::addColumn<QString>("focus");  // the box that has the focus after a refusal

    // Messages are given as "caption|text", the form MainWindowFixture::boxes reports each box in.
    const QString portBig = QStringLiteral("Incorrect port number|Port number must be less than 49151");
    const QString portBad = QStringLiteral("Invalid port number|Port number must be a whole number from 1 to 49151");
    const QString portNaN = QStringLiteral("Invalid port number|Port number must be a number");
    const QString hostBad = QStringLiteral("Invalid host address|Host address must be a name or an IPv4 address "
                                           "(letters, digits, \".\" and \"-\" only)");
    const QString pwShort = QString::fromLatin1(kProgramTitle)
                            + QStringLiteral("|Password cannot be blank and must be at least 3 characters in length.");
    // Leading zeros are dropped: "0080" is accepted, the port box is rewritten to "80", and the
    // key uses "80".
    QTest::newRow("0080 is 80") << "studio-a.local"
                                << "0080"
                                << "abc"
                                << ""
                                << "80"
                                << "studio-a.local:80"
                                << "";
    // Never read as its leading digits.
    QTest::newRow("80 and letters") << "10.0.0.7"
                                    << "80xy"
                                    << "abc" << portNaN << "80xy"
                                    << ""
                                    << "txtPort";
    // The upper limit is inclusive: 49151 is added, while 49152 is refused with the too-large
    // message and the box is reset to 49151.
    QTest::newRow("49151 accepted") << "h"
                                    << "49151"
                                    << "abc"
                                    << ""
                                    << "49151"
                                    << "h:49151"
                                    << "";
    QTest::newRow("49152 refused") << "h"
                                   << "49152"
                                   << "abc" << portBig << "49151"
                                   << ""
                                   << "txtPort";
    // An empty port and a fraction both count as no number; a negative number gets the
    // whole-number range message and is left as typed.
    QTest::newRow("empty port") << "h"
                                << ""
                                << "abc" << portNaN << ""
                                << ""
                                << "txtPort";
    QTest::newRow("negative port") << "h"
                                   << "-5"
                                   << "abc" << portBad << "-5"
                                   << ""
                                   << "txtPort";
    QTest::newRow("fraction") << "h"
                              << "80.7"
                              << "abc" << portNaN << "80.7"
                              << ""
                              << "txtPort";
    // A host must be non-empty and made of letters, digits, dots and hyphens only; a colon, slash,
    // question mark or blank is refused and the focus goes back to the host box.
    QTest::newRow("empty host") << ""
                                << "80"
                                << "abc" << hostBad << "80"
                                << ""
                                << "txtHost";
    QTest::newRow("colon in host") << "a:b"
                                   << "80"
                                   << "abc" << hostBad << "80"
                                   << ""
                                   << "txtHost";
    QTest::newRow("slash in host") << "h/x?y"
                                   << "80"
                                   << "abc" << hostBad << "80"
                                   << ""
                                   << "txtHost";
    QTest::newRow("blank in host") << "h x"
                                   << "80"
                                   << "abc" << hostBad << "80"
                                   << ""
                                   << "txtHost";
    // Two characters is below the three the password needs; this box's caption is the program
    // title.
    QTest::newRow("short password") << "h"
                                    << "80"
                                    << "ab" << pwShort << "80"
                                    << ""
                                    << "txtPW";
    // "MyHost" matches the existing "myhost", so the duplicate check ignores case; the message
    // names the host as typed and no focus is checked.
    QTest::newRow("duplicate, other case") << "MyHost"
                                           << "80"
                                           << "abc"
                                           << "Notification|MyHost already exists in the list.  Host not added."
                                           << "80"
                                           << ""
                                           << "";
}

void TestMainWindow::panelChecks()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, password);
    QFETCH(QString, box);
    QFETCH(QString, portAfter);
    QFETCH(QString, newKey);
    QFETCH(QString, focus);
    make();
    // One unit exists beforehand, so an added unit is the second row and the duplicate row has
    // something to collide with.
    add(QStringLiteral("myhost"));
    // The journal is cleared so boxes() reports only what this click produced.
    ui::clearJournal();
    f->main->mnuAdd_Click();
    f->main->txtHost->setText(host);
    f->main->txtPort->setText(port);
    f->main->txtPW->setText(password);
    QTest::mouseClick(f->main->cmdAddUpdate[1], Qt::LeftButton);

    QCOMPARE(MainWindowFixture::boxes(), box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(f->main->txtPort->text(), portAfter);
    if (!newKey.isEmpty()) {
        QCOMPARE(f->list()->topLevelItemCount(), 2);
        QCOMPARE(f->row(1)->text(0), newKey);
        QCOMPARE(f->row(1)->checkState(0), Qt::Checked);
        // The title ending in "*]" marks the workspace as changed since its last save.
        QVERIFY(f->main->windowTitle().endsWith(QStringLiteral("*]")));
        QVERIFY(!f->main->picLocation->isVisible());
    } else {
        QCOMPARE(f->list()->topLevelItemCount(), 1);
    }
    if (!focus.isEmpty()) {
        QVERIFY(f->main->picLocation->isVisible());
        // Focus is compared by object name; QTRY waits because the focus moves after the box is
        // dismissed.
        QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focus);
    }
}

void TestMainWindow::panelPortAsWritten_data()
{
    QTest::addColumn<QString>("locale"); // the operator's system language
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("newKey"); // empty: refused as no number, nothing added
    // French groups thousands with the narrow no-break space and Russian with the no-break space.
    const QString nbsp(QChar(0x00A0)), nnbsp(QChar(0x202F));
    // The separator that groups thousands is allowed and the decimal one refused: under C "8,081"
    // is 8081 and "8.081" a fraction; de_DE swaps them, and hi_IN groups with a comma. Native
    // digits under ar_EG and hi_IN read as 8081.
    QTest::newRow("C, 8,081") << "C"
                              << "8,081"
                              << "h:8081";
    QTest::newRow("C, 8.081") << "C"
                              << "8.081"
                              << "";
    QTest::newRow("de_DE, 8,081") << "de_DE"
                                  << "8,081"
                                  << "";
    QTest::newRow("de_DE, 8.081") << "de_DE"
                                  << "8.081"
                                  << "h:8081";
    QTest::newRow("fr_FR, 8 081 (narrow NBSP)")
        << "fr_FR" << QStringLiteral("8") + nnbsp + QStringLiteral("081") << "h:8081";
    QTest::newRow("fr_FR, 8,081") << "fr_FR"
                                  << "8,081"
                                  << "";
    QTest::newRow("ru_RU, 8 081 (NBSP)") << "ru_RU" << QStringLiteral("8") + nbsp + QStringLiteral("081") << "h:8081";
    QTest::newRow("ru_RU, 8,081") << "ru_RU"
                                  << "8,081"
                                  << "";
    QTest::newRow("ar_EG, Arabic-Indic digits") << "ar_EG" << QStringLiteral("\u0668\u0660\u0668\u0661") << "h:8081";
    QTest::newRow("ar_EG, 8,081") << "ar_EG"
                                  << "8,081"
                                  << "";
    QTest::newRow("hi_IN, Devanagari digits") << "hi_IN" << QStringLiteral("\u096E\u0966\u096E\u0967") << "h:8081";
    QTest::newRow("hi_IN, 8,081") << "hi_IN"
                                  << "8,081"
                                  << "h:8081";
    QTest::newRow("hi_IN, 8.081") << "hi_IN"
                                  << "8.081"
                                  << "";
}

// The Add Location port as the operator's language writes it: added under the port meant, in
// plain digits, or refused with its message; never added under its leading digits (port 8).
void TestMainWindow::panelPortAsWritten()
{
    QFETCH(QString, locale);
    QFETCH(QString, port);
    QFETCH(QString, newKey);
    // The default locale stands for the operator's language; the scope guard puts the system
    // locale back even when a failed check returns early.
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    make();
    add(QStringLiteral("myhost"));
    // The workspace file is pointed into the fixture's folder so the save below writes there.
    g_WorkspaceFile = f->file(QStringLiteral("ports.wsw"));
    ui::clearJournal();
    f->main->mnuAdd_Click();
    f->main->txtHost->setText(QStringLiteral("h"));
    f->main->txtPort->setText(port);
    f->main->txtPW->setText(QStringLiteral("abc"));
    QTest::mouseClick(f->main->cmdAddUpdate[1], Qt::LeftButton);
    // No row may end with a unit keyed "h:8", which reading only the leading digit would give.
    QVERIFY(!isValidIDx(Host2Index(QStringLiteral("h:8"))));
    if (newKey.isEmpty()) {
        QCOMPARE(MainWindowFixture::boxes(),
                 QStringList{QStringLiteral("Invalid port number|Port number must be a number")});
        QCOMPARE(f->list()->topLevelItemCount(), 1);
        QVERIFY(f->main->picLocation->isVisible());
        QCOMPARE(f->main->txtPort->text(), port); // left as typed, for correcting
        QTRY_VERIFY(f->main->txtPort->hasFocus());
        return;
    }
    QCOMPARE(MainWindowFixture::boxes(), QStringList());
    // An accepted port is rewritten in plain ASCII digits, whatever script it was typed in.
    QCOMPARE(f->main->txtPort->text(), QStringLiteral("8081"));
    QCOMPARE(f->list()->topLevelItemCount(), 2);
    QCOMPARE(f->row(1)->text(0), newKey);
    QVERIFY(isValidIDx(Host2Index(newKey)));
    // Saved under that key, in plain digits.
    QVERIFY(ProcessWorkSpaceSave());
    QFile saved(g_WorkspaceFile);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // frameRecord builds a record as the workspace file stores it; the right key must be there and
    // the truncated one absent.
    QVERIFY(bytes.contains(frameRecord("[NEWHOST]h:8081")));
    QVERIFY(!bytes.contains(frameRecord("[NEWHOST]h:8")));
}

void TestMainWindow::addOpensEmptyPanel()
{
    make();
    // Add opens the panel with empty host and password and the port preset to 80, and disables the
    // list.
    f->main->mnuAdd_Click();
    QCOMPARE(f->main->lblLocationCaption->text(), QStringLiteral("Add Location"));
    QCOMPARE(f->main->cmdAddUpdate[1]->text(), QStringLiteral("Add"));
    QCOMPARE(f->main->txtHost->text(), QString());
    QCOMPARE(f->main->txtPort->text(), QStringLiteral("80"));
    QCOMPARE(f->main->txtPW->text(), QString());
    QVERIFY(!f->list()->isEnabled());
    QTRY_VERIFY(f->main->txtHost->hasFocus());
    // Centred in the window, above the status bar.
    const QRect panel = f->main->picLocation->geometry();
    QCOMPARE(panel.size(), QSize(285, 137));
    // The panel's centre must be within 1 px of the window's, allowing for halving an odd width.
    QVERIFY(std::abs(panel.center().x() - f->main->width() / 2) <= 1);
}

void TestMainWindow::updateSplitsKeyAndCancelReconnects()
{
    make();
    // A host with a colon is stored as given, so the key "a:b:80" has two colons.
    CreateLocation(QStringLiteral("a:b"), QStringLiteral("80"), QStringLiteral("abc")); // an old key with a colon
    QTreeWidgetItem* row = f->row(0);
    QCOMPARE(row->text(0), QStringLiteral("a:b:80"));
    f->list()->setCurrentItem(row);
    f->main->UpdateHostMenu();
    f->main->mnuUpdate_Click();
    // The update panel fills the host from the text before the first colon and the port from the
    // next field only, "b", not "b:80".
    QCOMPARE(f->main->txtHost->text(), QStringLiteral("a"));
    QCOMPARE(f->main->txtPort->text(), QStringLiteral("b"));
    QCOMPARE(f->main->txtPW->text(), QString()); // the stored password is never shown
    // Opening Update unticks the unit for as long as the panel is open; Cancel ticks it again.
    QCOMPARE(row->checkState(0), Qt::Unchecked);
    f->main->cmdAddUpdate_Click(0);
    QCOMPARE(row->checkState(0), Qt::Checked);

    // A disconnected unit stays disconnected on cancel, and is connected by a confirmed update.
    DisconnectLocation(row);
    f->main->mnuUpdate_Click();
    f->main->cmdAddUpdate_Click(0);
    QCOMPARE(row->checkState(0), Qt::Unchecked);
    f->main->mnuUpdate_Click();
    f->main->txtHost->setText(QStringLiteral("newhost"));
    f->main->txtPort->setText(QStringLiteral("8080"));
    f->main->txtPW->setText(QStringLiteral("secret"));
    // A confirmed update rekeys the row, stores the new password and ticks the unit, even though
    // it was disconnected before.
    f->main->cmdAddUpdate_Click(1);
    QCOMPARE(row->text(0), QStringLiteral("newhost:8080"));
    QCOMPARE(row->checkState(0), Qt::Checked);
    QCOMPARE(Meters.at(0)->accPW(), QStringLiteral("secret"));
}

namespace {
// How the update panel is left before the save: not at all, by Cancel, or by Update.
enum class PanelEnding { StillOpen, Cancel, Update };
}
// The metatype declaration lets the enum be a QTest data column.
Q_DECLARE_METATYPE(PanelEnding)

void TestMainWindow::updatePanelSavesUnitAsBefore_data()
{
    QTest::addColumn<bool>("connectedAtOpen");
    QTest::addColumn<bool>("askedByPollLoop"); // opened for a missing password, not from the menu
    QTest::addColumn<PanelEnding>("ending");
    QTest::addColumn<QByteArray>("saved"); // the unit's [HOST.CONNECTED] value in the file

    QTest::newRow("connected, saved while open") << true << false << PanelEnding::StillOpen << QByteArray("1");
    QTest::newRow("asked for its password, saved while open")
        << true << true << PanelEnding::StillOpen << QByteArray("1");
    QTest::newRow("disconnected, saved while open") << false << false << PanelEnding::StillOpen << QByteArray("0");
    // Once the panel has closed the hold is over: the unit's tick is what is saved.
    QTest::newRow("connected, cancelled, then disconnected") << true << false << PanelEnding::Cancel << QByteArray("0");
    QTest::newRow("connected, updated, then disconnected") << true << false << PanelEnding::Update << QByteArray("0");
}

// Hosts > Update Location (also opened by the poll loop for a missing password) takes its unit out
// of the poll loop only while the panel is open: a save meanwhile (File > Save, the save at the end
// of the program) keeps the unit as it was when the panel opened.
void TestMainWindow::updatePanelSavesUnitAsBefore()
{
    QFETCH(bool, connectedAtOpen);
    QFETCH(bool, askedByPollLoop);
    QFETCH(PanelEnding, ending);
    QFETCH(QByteArray, saved);

    make();
    // Without a password the poll loop's turn opens the panel; with one, the panel is opened from
    // the Hosts menu.
    add(QStringLiteral("127.0.0.9"), QStringLiteral("80"), askedByPollLoop ? QString() : QStringLiteral("abc"));
    QTreeWidgetItem* row = f->row(0);
    g_WorkspaceFile = f->file(QStringLiteral("held.wsw"));
    // A first save gives the workspace a file, so the later mnuSave_Click writes to it.
    QVERIFY(ProcessWorkSpaceSave());
    if (!connectedAtOpen)
        DisconnectLocation(row);
    if (askedByPollLoop) {
        pollLoop().tmrDownload_Timer();
    } else {
        f->list()->setCurrentItem(row);
        f->main->UpdateHostMenu();
        f->main->mnuUpdate_Click();
    }
    QVERIFY(f->main->picLocation->isVisible());
    // However it was opened, the open panel has unticked the unit.
    QCOMPARE(row->checkState(0), Qt::Unchecked);
    switch (ending) {
    case PanelEnding::StillOpen:
        break;
    case PanelEnding::Cancel:
        f->main->cmdAddUpdate_Click(0);
        // After Cancel ticks the unit, it is disconnected again, so the save must record 0 and not
        // the state from when the panel opened.
        QCOMPARE(row->checkState(0), Qt::Checked);
        DisconnectLocation(row);
        break;
    case PanelEnding::Update:
        f->main->txtPW->setText(QStringLiteral("secret"));
        f->main->cmdAddUpdate_Click(1);
        QVERIFY(!f->main->picLocation->isVisible());
        QCOMPARE(row->checkState(0), Qt::Checked);
        DisconnectLocation(row);
        break;
    }
    QVERIFY(f->main->mnuSave_Click());
    QFile file(g_WorkspaceFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The saved [HOST.CONNECTED] value is compared raw; for the open panel it is the state at
    // opening, though the row is unticked.
    QVERIFY2(bytes.contains(frameRecord("[HOST.CONNECTED]" + saved)), bytes.constData());
    if (ending == PanelEnding::StillOpen)
        QCOMPARE(row->checkState(0), Qt::Unchecked); // still out of the poll loop for the panel
}

void TestMainWindow::panelActsOnItsOwnUnit()
{
    make();
    add(QStringLiteral("unit-a"));
    add(QStringLiteral("unit-b"));
    QTreeWidgetItem* a = f->row(0);
    QTreeWidgetItem* b = f->row(1);
    f->list()->setCurrentItem(a);
    f->main->UpdateHostMenu();
    f->main->mnuUpdate_Click();
    // The selection moves meanwhile (the menu bar stays live).
    f->list()->setCurrentItem(b);
    selectUnitRow(b);
    f->main->txtPW->setText(QStringLiteral("newpw"));
    f->main->txtHost->setText(QStringLiteral("unit-c"));
    f->main->cmdAddUpdate_Click(1);
    // The update went to unit a, which the panel was opened for, not to the selected unit b, whose
    // key and password "abc" are unchanged.
    QCOMPARE(a->text(0), QStringLiteral("unit-c:80"));
    QCOMPARE(b->text(0), QStringLiteral("unit-b:80"));
    QCOMPARE(Meters.at(Host2Index(QStringLiteral("unit-b:80")))->accPW(), QStringLiteral("abc"));

    // Cancel reconnects the unit the panel was opened for, not the selected one.
    f->list()->setCurrentItem(b);
    f->main->UpdateHostMenu();
    f->main->mnuUpdate_Click();
    QCOMPARE(b->checkState(0), Qt::Unchecked);
    // Unit a is disconnected and selected before Cancel, so only the panel's own unit, b, can be
    // the one ticked again.
    DisconnectLocation(a);
    selectUnitRow(a);
    f->main->cmdAddUpdate_Click(0);
    QCOMPARE(b->checkState(0), Qt::Checked);
    QCOMPARE(a->checkState(0), Qt::Unchecked);
}

void TestMainWindow::enterMovesOnAndConfirms()
{
    make();
    f->main->mnuAdd_Click();
    QTRY_VERIFY(f->main->txtHost->hasFocus());
    // Enter in the host box moves to the port box with its text selected, Enter there moves to the
    // password box, and Enter in the password box confirms Add with the preset port 80.
    QTest::keyClicks(f->main->txtHost, QStringLiteral("enterhost"));
    QTest::keyClick(f->main->txtHost, Qt::Key_Return);
    QTRY_VERIFY(f->main->txtPort->hasFocus());
    QTRY_COMPARE(f->main->txtPort->selectedText(), QStringLiteral("80")); // the whole text selected
    QTest::keyClick(f->main->txtPort, Qt::Key_Return);
    QTRY_VERIFY(f->main->txtPW->hasFocus());
    QVERIFY(f->main->picLocation->isVisible());
    QTest::keyClicks(f->main->txtPW, QStringLiteral("pass"));
    QTest::keyClick(f->main->txtPW, Qt::Key_Return);
    QVERIFY(!f->main->picLocation->isVisible());
    QCOMPARE(f->row(0)->text(0), QStringLiteral("enterhost:80"));
}

void TestMainWindow::passwordBoxEchoesStars()
{
    make();
    f->main->mnuAdd_Click();
    // verifyPasswordEcho checks that the typed password is echoed as '*' and records a picture
    // under the given name.
    verifyPasswordEcho(f->main->txtPW, QStringLiteral("adminpw"), u'*', QStringLiteral("mainwindow/password-box"));
}

void TestMainWindow::hostMenuFollowsSelection()
{
    make();
    frmMain* m = f->main.get();
    // The six entries that need a selected unit are all disabled with an empty list, while Add and
    // Open Log stay available.
    const QList<QAction*> unitEntries{m->mnuUpdate,   m->mnuRemove, m->mnuConnect,
                                      m->mnuSettings, m->mnuLogNow, m->mnuDetails};
    m->UpdateHostMenu();
    for (QAction* a : unitEntries)
        QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
    QVERIFY(m->mnuAdd->isEnabled());
    QVERIFY(m->mnuOpenLog->isEnabled());

    add(QStringLiteral("127.0.0.9"));
    add(QStringLiteral("127.0.0.10"));
    // The second unit is unticked so the Connect entry's caption differs between the two rows.
    DisconnectLocation(f->row(1));
    // A press on a row selects it and sets the menu; a press below the rows keeps the selection.
    QTest::mouseClick(f->list()->viewport(), Qt::LeftButton, {}, f->list()->visualItemRect(f->row(0)).center());
    QCOMPARE(selectedUnitRow(), f->row(0));
    for (QAction* a : unitEntries)
        QVERIFY(a->isEnabled());
    QCOMPARE(m->mnuConnect->text(), QStringLiteral("Disconnect"));
    QTest::keyClick(f->list(), Qt::Key_Down);
    QCOMPARE(selectedUnitRow(), f->row(1));
    QCOMPARE(m->mnuConnect->text(), QStringLiteral("Connect"));
    // The press lands 5 px above the viewport's bottom, below the two rows.
    QTest::mouseClick(f->list()->viewport(), Qt::LeftButton, {}, QPoint(20, f->list()->viewport()->height() - 5));
    QCOMPARE(selectedUnitRow(), f->row(1));
    // Connect on the selected, unticked row ticks it, and the entry's caption turns to Disconnect.
    m->mnuConnect_Click();
    QCOMPARE(f->row(1)->checkState(0), Qt::Checked);
    QCOMPARE(m->mnuConnect->text(), QStringLiteral("Disconnect"));
}

void TestMainWindow::rightClickPopsUpMenus()
{
    make();
    add(QStringLiteral("127.0.0.9"));
    // A right click on a row selects it before mnuLocations pops up, so Update is enabled in it.
    QTest::mouseClick(f->list()->viewport(), Qt::RightButton, {}, f->list()->visualItemRect(f->row(0)).center());
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(f->main->mnuLocations));
    QCOMPARE(selectedUnitRow(), f->row(0));
    QVERIFY(f->main->mnuUpdate->isEnabled());
    // The popup is hidden so the following clicks reach the event log instead of closing it.
    f->main->mnuLocations->hide();
    PrintMsg(QStringLiteral("src"), QStringLiteral("a message"));
    // A left click on a log row pops nothing up; only the right click opens mnuLog.
    QTest::mouseClick(f->main->lstLog->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    QVERIFY(!QApplication::activePopupWidget());
    QTest::mouseClick(f->main->lstLog->viewport(), Qt::RightButton, {}, QPoint(10, 5));
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(f->main->mnuLog));
    QCOMPARE(f->main->mnuLog->actions().size(), 3);
    f->main->mnuLog->hide();
}

void TestMainWindow::editorOpenLocksRebuildingCommands()
{
    make();
    add(QStringLiteral("127.0.0.9"));
    f->list()->setCurrentItem(f->row(0));
    f->main->UpdateHostMenu();
    f->main->mnuUpdate_Click();
    // The menu is rebuilt after the panel opened, so it now reflects the open panel: Log Now stays
    // enabled, the rest listed below do not.
    f->main->UpdateHostMenu();
    for (QAction* a :
         {f->main->mnuLoad, f->main->mnuUpdate, f->main->mnuRemove, f->main->mnuConnect, f->main->mnuSettings})
        QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
    QVERIFY(f->main->mnuLogNow->isEnabled());
    f->main->mnuRemove_Click(); // a shortcut or stale menu: still refused
    QCOMPARE(f->list()->topLevelItemCount(), 1);
    // Cancelling the panel enables Load and Remove again.
    f->main->cmdAddUpdate_Click(0);
    QVERIFY(f->main->mnuLoad->isEnabled());
    QVERIFY(f->main->mnuRemove->isEnabled());
}

void TestMainWindow::eventLogExport()
{
    make();
    // The export's base name is the data folder plus the program title made into a valid file
    // name, then " Op Log".
    const QString base = g_DataFolder + QLatin1Char('/') + MakeValidFileName(g_AppTitleVersion)
                         + QStringLiteral(" Op Log");
    // An empty log gives an empty file.
    ui::queueFileName(base + QStringLiteral(".txt"));
    f->main->mnuLogSaveAs_Click();
    QVERIFY(QFile::exists(base + QStringLiteral(".txt")));
    // An empty log is still saved, as a zero-byte file.
    QCOMPARE(QFileInfo(base + QStringLiteral(".txt")).size(), 0);

    PrintMsg(QStringLiteral("unit:80"), QStringLiteral("Logged in as Admin"));
    PrintMsg(QStringLiteral("Main"), QStringLiteral("Connecting..."));
    PrintMsg(QStringLiteral("LogSend"), QStringLiteral("Email(s) sent"));
    ui::clearJournal();
    ui::queueFileName(base + QStringLiteral(" (1).txt"));
    f->main->mnuLogSaveAs_Click();
    // The proposal is the next free name: the first file still exists.
    bool proposed = false;
    // The journal records the save dialog with its caption and proposed name; " (1).txt" is
    // proposed because the plain ".txt" file now exists.
    for (const ui::JournalEntry& e : ui::journal())
        if (e.kind == QLatin1String("savedialog")) {
            QCOMPARE(e.caption, QStringLiteral("Save Log File As"));
            QCOMPARE(e.text, QFileInfo(base + QStringLiteral(" (1).txt")).fileName());
            proposed = true;
        }
    QVERIFY(proposed);
    // Lines end in CRLF, so three messages give four pieces, the last empty; each line is time,
    // source and message separated by tabs.
    const QStringList lines = readText(base + QStringLiteral(" (1).txt")).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.last(), QString());
    for (int i = 0; i < 3; ++i) {
        const QStringList fields = lines[i].split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), 3);
        // Each line's time field equals the row's shown time, in the same order as the rows.
        QCOMPARE(fields[0], f->main->lstLog->topLevelItem(i)->text(0));
    }
    // The first line holds the first message printed, so rows and lines run from the oldest
    // message.
    QCOMPARE(lines[0].section(QLatin1Char('\t'), 1), QStringLiteral("unit:80\tLogged in as Admin"));

    // "Clear" empties the log; the cap of the log holds through the main window's list.
    f->main->mnuLogClear_Click();
    QCOMPARE(f->main->lstLog->topLevelItemCount(), 0);
    // After 150 messages the list stops at 101 rows.
    for (int i = 0; i < 150; ++i)
        PrintMsg(QStringLiteral("src"), QStringLiteral("message %1").arg(i));
    QCOMPARE(f->main->lstLog->topLevelItemCount(), 101);
}

// The event log's times are written in the workstation's own way and its messages name units and
// paths in any alphabet: the saved file gives back every line as the log shows it. Each row runs
// in a copy of this test started under that system language, since the program reads the
// language when it starts.
void TestMainWindow::eventLogExportUnderTheSystemLanguage_data()
{
    // The locale is given to the child as LC_ALL and LANG; timeBeyondAscii says whether that
    // language writes times with characters beyond ASCII.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("timeBeyondAscii");
    QTest::newRow("ja_JP") << QStringLiteral("ja_JP.UTF-8") << true;
    QTest::newRow("ar_EG") << QStringLiteral("ar_EG.UTF-8") << true;
    QTest::newRow("de_DE") << QStringLiteral("de_DE.UTF-8") << false;
    QTest::newRow("C") << QStringLiteral("C.UTF-8") << false;
}

bool TestMainWindow::underSystemLanguage(const QString& locale)
{
    // In the child the variable names its own locale, so the row's body runs there.
    if (qEnvironmentVariable("TESSARO_TEST_LOCALE_RUN") == locale)
        return true;
    const QByteArray function = QTest::currentTestFunction();
    const QByteArray row = QTest::currentDataTag();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("TESSARO_TEST_LOCALE_RUN"), locale);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child runs this same executable with "function:row" as argument, so only the current row
    // runs.
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(function + ':' + row)});
    // QVERIFY expands to a plain return, which a function returning bool cannot hold; the lambda
    // gives it a void function to leave while still recording the failure.
    [&] {
        QVERIFY(child.waitForFinished(120000));
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        // A zero exit alone could also come from a run that matched no row, so the child's output
        // must show this exact function and row passing.
        const QByteArray passed = "PASS   : TestMainWindow::" + function + '(' + row + ')';
        QVERIFY2(out.contains(passed) && out.contains(" passed, 0 failed"), out.constData());
    }();
    // In the parent the row has been checked in the child, so the caller returns without running
    // its body.
    return false;
}

void TestMainWindow::eventLogExportUnderTheSystemLanguage()
{
    QFETCH(QString, locale);
    QFETCH(bool, timeBeyondAscii);
    if (!underSystemLanguage(locale))
        return;
    make();
    // The source and messages carry letters outside ASCII, so the export must keep characters that
    // an 8-bit code page may not hold.
    const QString unit = QStringLiteral("\u0421\u0442\u0443\u0434\u0438\u044f \u0141\u00f3d\u017a:80");
    PrintMsg(unit, QStringLiteral("Logged in as Admin"));
    PrintMsg(QStringLiteral("Main"), QStringLiteral("Workspace saved to /home/op/\u6587\u6863/site.wsw"));
    PrintMsg(QStringLiteral("LogSend"), QStringLiteral("Email(s) sent to caf\u00e9 \u20ac"));
    const QString file = g_DataFolder + QStringLiteral("/op log.txt");
    ui::queueFileName(file);
    f->main->mnuLogSaveAs_Click();
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Splitting on '\n' leaves each line's '\r', which is why the expected text ends with '\r'.
    const QList<QByteArray> lines = saved.readAll().split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.last().isEmpty());
    for (int i = 0; i < 3; ++i) {
        const QTreeWidgetItem* row = f->main->lstLog->topLevelItem(i);
        const QString shown = row->text(0) + u'\t' + row->text(1) + u'\t' + row->text(2) + u'\r';
        // Whichever encoding the file used, fromAnsiOrUtf8 must give back exactly the text the log
        // shows.
        QCOMPARE(fromAnsiOrUtf8(lines.at(i)), shown);
        const QString time = row->text(0);
        // Whether the time is pure ASCII must match the row's timeBeyondAscii flag.
        const bool timeAscii = std::all_of(time.begin(), time.end(), [](QChar c) { return c.unicode() < 0x80; });
        QVERIFY2(timeAscii != timeBeyondAscii, qPrintable(time));
    }
    // A line that 8-bit text holds keeps its 8-bit bytes.
    if (!timeBeyondAscii) {
        const QTreeWidgetItem* row = f->main->lstLog->topLevelItem(2);
        // Under the ASCII-time languages the third line is written exactly as toAnsi converts it.
        QCOMPARE(lines.at(2), toAnsi(row->text(0) + u'\t' + row->text(1) + u'\t' + row->text(2) + u'\r'));
    }
}

// The event log's time column is as wide as its time text, in the workstation's own way of writing
// a time (a Thai one takes words); never narrower than its design width, which a time in digits
// fits.
void TestMainWindow::eventLogTimeShownWhole_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("designWidth"); // a time in digits: the column keeps its 1300 twips
    QTest::newRow("th_TH") << QStringLiteral("th_TH.UTF-8") << false;
    QTest::newRow("ja_JP") << QStringLiteral("ja_JP.UTF-8") << false;
    QTest::newRow("ar_EG") << QStringLiteral("ar_EG.UTF-8") << false;
    QTest::newRow("hi_IN") << QStringLiteral("hi_IN.UTF-8") << false;
    QTest::newRow("de_DE") << QStringLiteral("de_DE.UTF-8") << true;
    QTest::newRow("C") << QStringLiteral("C.UTF-8") << true;
}

void TestMainWindow::eventLogTimeShownWhole()
{
    QFETCH(QString, locale);
    QFETCH(bool, designWidth);
    if (!underSystemLanguage(locale))
        return;
    make();
    frmMain* m = f->main.get();
    const auto clock = qScopeGuard([] { Clock::clearTestTime(); });
    // Three times, up to just before midnight and midnight itself, are logged under a fixed test
    // clock; the guard clears it afterwards.
    for (const QTime time : {QTime(10, 49, 30), QTime(23, 58, 58), QTime(0, 0, 0)}) {
        Clock::setTestTime(QDateTime(QDate(2026, 12, 16), time));
        PrintMsg(QStringLiteral("Main"), QStringLiteral("Workspace saved at ") + time.toString());
    }
    m->show();
    QVERIFY(QTest::qWaitForWindowExposed(m));
    // A picture per row tag is saved for looking at how the column looks in that language.
    render::picture(m, QStringLiteral("mainwindow-event-log-") + QString::fromLatin1(QTest::currentDataTag()));
    QTreeWidget* log = m->lstLog;
    // What the rows' time texts take, as the list itself measures its items.
    const int needed = static_cast<QAbstractItemView*>(log)->sizeHintForColumn(0);
    QVERIFY2(needed <= log->columnWidth(0), qPrintable(QStringLiteral("\"%1\" takes %2 px of %3")
                                                           .arg(log->topLevelItem(0)->text(0))
                                                           .arg(needed)
                                                           .arg(log->columnWidth(0))));
    // The design width is 1300 twips, which at 15 twips per pixel is 86.67, rounded to the 87 px
    // that layoutAndSmallestSize checks.
    QVERIFY(log->columnWidth(0) >= twipsToPxX(1300));
    if (designWidth)
        QCOMPARE(log->columnWidth(0), twipsToPxX(1300));
    // The message column takes what is left, as before.
    const int frame = m->frameGeometry().width() - m->width();
    // The message column takes what is left after the first two columns, twice the frame width and
    // 350 twips, 23 px at 15 twips per pixel.
    QCOMPARE(log->columnWidth(2),
             m->centralWidget()->width() - log->columnWidth(0) - log->columnWidth(1) - 2 * frame - twipsToPxX(350));
}

void TestMainWindow::eventLogHideAndShow()
{
    make();
    const int withLog = f->list()->height();
    f->main->mnuLogHide_Click();
    QVERIFY(f->main->lstLog->isHidden());
    // Hiding the log gives the list its 975 twips, 65 px.
    QCOMPARE(f->list()->height(), withLog + qRound(975 / 15.0));
    QCOMPARE(f->main->mnuLogHide->text(), QStringLiteral("Hide"));
    // A double-click on the queue panel leaves the log hidden; only the log panel's double-click
    // shows it again.
    QTest::mouseDClick(f->main->msgBarQsize, Qt::LeftButton); // another panel: nothing
    QVERIFY(f->main->lstLog->isHidden());
    QTest::mouseDClick(f->main->msgBarLog, Qt::LeftButton);
    QVERIFY(!f->main->lstLog->isHidden());
    QCOMPARE(f->list()->height(), withLog);
}

void TestMainWindow::viewLogOpensOnlyLogFiles()
{
    make();
    // With no unit selected View Log is still called once; the test only needs to get past it.
    f->main->mnuOpenLog_Click(); // nothing selected
    const qint16 idx = add(QStringLiteral("127.0.0.9"));
    f->list()->setCurrentItem(f->row(0));
    f->main->UpdateHostMenu();
    struct Case {
        QString name;
        bool opens;
    };
    // HTML and CSV logs are opened; a missing file, a shell script and a desktop launcher are not.
    const QList<Case> cases{{QStringLiteral("unit Software Log.html"), true},
                            {QStringLiteral("unit log.csv"), true},
                            {QStringLiteral("missing.txt"), false},
                            {QStringLiteral("run.sh"), false},
                            {QStringLiteral("launcher.desktop"), false}};
    for (const Case& c : cases) {
        const QString path = g_DataFolder + QLatin1Char('/') + c.name;
        // Every file but the missing one is written, so refusing the script and the launcher comes
        // from their kind, not their absence.
        if (!c.name.startsWith(QLatin1String("missing")))
            writeText(path, QStringLiteral("x"));
        Locations[idx].Logging.LogFile = path;
        ui::clearJournal();
        f->main->mnuOpenLog_Click();
        bool opened = false;
        for (const ui::JournalEntry& e : ui::journal())
            opened |= e.kind == QLatin1String("open") && e.text.contains(c.name);
        QVERIFY2(opened == c.opens, qPrintable(c.name));
    }
}

void TestMainWindow::loadRefusesNonWorkspace()
{
    make();
    add(QStringLiteral("127.0.0.9"));
    const QString notes = f->file(QStringLiteral("notes.txt"));
    writeText(notes, QStringLiteral("Just some text, not a workspace.\r\n"));
    const QString before = g_WorkspaceFile;
    ui::queueFileName(notes);
    // A text file that is not a workspace is refused with one Load Workspace File box; the
    // workspace name and the unit list stay as they were.
    f->main->mnuLoad_Click();
    QCOMPARE(g_WorkspaceFile, before);
    QCOMPARE(f->list()->topLevelItemCount(), 1);
    QCOMPARE(MainWindowFixture::boxes().size(), 1);
    QVERIFY(MainWindowFixture::boxes().first().startsWith(QStringLiteral("Load Workspace File|")));

    // A real workspace loads.
    const QString saved = f->file(QStringLiteral("site.wsw"));
    ui::queueFileName(saved);
    // The workspace with one unit is saved, a second unit is added, then loading the file back
    // leaves one; QTRY waits for the rebuilt list.
    QVERIFY(f->main->mnuSaveAs_Click());
    QCOMPARE(g_WorkspaceFile, saved);
    CreateLocation(QStringLiteral("127.0.0.10"), QStringLiteral("80"), QStringLiteral("abc"));
    QCOMPARE(f->list()->topLevelItemCount(), 2);
    ui::queueFileName(saved);
    f->main->mnuLoad_Click();
    QTRY_COMPARE(f->list()->topLevelItemCount(), 1);
    // The title names only the file, not its folder.
    QCOMPARE(f->main->windowTitle(), g_AppTitleVersion + QStringLiteral(" [site.wsw]"));
}

void TestMainWindow::workspaceDialogsOpenInWorkspaceFolder()
{
    make();
    // Started from some other folder: a name picked in a dialog is taken in the folder it opened in.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // The guard restores the working folder captured before it was changed.
    const auto backHome = qScopeGuard([startedIn = QDir::currentPath()] { QDir::setCurrent(startedIn); });
    QDir::setCurrent(elsewhere.path());
    const QString other = f->file(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    // b.wsw and d.wsw exist in all three folders, so the answer resolves to an existing file
    // wherever it is taken and only the folder reveals where the dialog opened.
    for (const QString& folder : {elsewhere.path(), g_DataFolder, other})
        for (const QString& name : {QStringLiteral("b.wsw"), QStringLiteral("d.wsw")})
            QVERIFY(writeText(folder + QLatin1Char('/') + name, QString()));
    frmOptions options(f->main.get());
    options.optLoad_Click(2);
    struct Case {
        QString workspace; // current workspace file ("" = none)
        QString folder;    // where the dialogs open
    };
    // With no workspace the dialogs open in the data folder; with one they open in its folder,
    // unless that folder does not exist.
    const QList<Case> cases{{QString(), g_DataFolder},
                            {other + QStringLiteral("/c.wsw"), other},
                            {f->file(QStringLiteral("gone/c.wsw")), g_DataFolder}};
    for (const Case& c : cases) {
        // Save As and Load both change g_WorkspaceFile, so it is reset before each dialog.
        g_WorkspaceFile = c.workspace;
        ui::queueFileName(QStringLiteral("a.wsw"));
        QVERIFY(f->main->mnuSaveAs_Click());
        QCOMPARE(g_WorkspaceFile, c.folder + QStringLiteral("/a.wsw"));
        g_WorkspaceFile = c.workspace;
        ui::queueFileName(QStringLiteral("b.wsw"));
        f->main->mnuLoad_Click();
        QCOMPARE(g_WorkspaceFile, c.folder + QStringLiteral("/b.wsw"));
        g_WorkspaceFile = c.workspace;
        ui::queueFileName(QStringLiteral("d.wsw"));
        options.cmdBrowse_Click();
        QCOMPARE(options.txtConst->text(), c.folder + QStringLiteral("/d.wsw"));
    }
}

void TestMainWindow::failedSaveAsKeepsMarkAndName()
{
    make();
    add(QStringLiteral("127.0.0.9"));
    const QString before = g_WorkspaceFile;
    QVERIFY(f->main->windowTitle().endsWith(QStringLiteral("*]")));
    ui::clearJournal();
    // The chosen path runs through folders that do not exist, so the save must fail.
    ui::queueFileName(f->file(QStringLiteral("no/such/folder/site.wsw")));
    QVERIFY(!f->main->mnuSave_Click()); // no file yet: "Save As" asks, then the save fails
    QCOMPARE(g_WorkspaceFile, before);
    QVERIFY(g_WorkspaceDirty);
    QVERIFY(f->main->windowTitle().endsWith(QStringLiteral("*]")));
    // The boxes are joined so the message can be found in whichever box holds it.
    QVERIFY(MainWindowFixture::boxes().join(QLatin1Char('\n')).contains(QStringLiteral("could not be saved")));

    // Cancelled: nothing changes.
    ui::queueFileDialogCancel();
    // A cancelled dialog returns false and leaves the name as it was.
    QVERIFY(!f->main->mnuSaveAs_Click());
    QCOMPARE(g_WorkspaceFile, before);
}

void TestMainWindow::failedSaveKeepsMarkAndFile()
{
    make();
    // An existing workspace whose name leaves no room for the save's temporary file beside it:
    // "Save" writes to it directly (no dialog) and fails, even for root.
    const QString workspace = f->file(QString(247, QLatin1Char('w')) + QStringLiteral(".wsw"));
    QVERIFY(writeText(workspace, QStringLiteral("previous contents")));
    g_WorkspaceFile = workspace;
    add(QStringLiteral("127.0.0.9"));
    QVERIFY(f->main->windowTitle().endsWith(QStringLiteral("*]")));
    ui::clearJournal();
    QVERIFY(!f->main->mnuSave_Click());
    QCOMPARE(g_WorkspaceFile, workspace);
    QVERIFY(g_WorkspaceDirty);
    QVERIFY(f->main->windowTitle().endsWith(QStringLiteral("*]")));
    const QStringList shown = MainWindowFixture::boxes();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(QStringLiteral("could not be saved")), qPrintable(shown.first()));
    // The failed save leaves the old file's contents untouched.
    QCOMPARE(readText(workspace), QStringLiteral("previous contents"));
}

void TestMainWindow::mailerFeedbackGoesToEventLog()
{
    make();
    // With an empty SMTP server DoSendMessage returns false and reports the reason in the event
    // log under the source it was given.
    QVERIFY(!f->main->EmailClient->DoSendMessage(QStringLiteral("Main"), QString(), 25, QStringLiteral("me"),
                                                 QStringLiteral("a@b"), QStringLiteral("c@d"), QStringLiteral("s"),
                                                 QStringLiteral("b")));
    QTreeWidgetItem* last = f->main->lstLog->topLevelItem(f->main->lstLog->topLevelItemCount() - 1);
    QCOMPARE(last->text(1), QStringLiteral("Main"));
    QCOMPARE(last->text(2), QStringLiteral("SMTP server is blank"));
    // The status bar's log panel shows the latest message as " [source]: text".
    QVERIFY(f->main->msgBarLog->text().endsWith(QStringLiteral(" [Main]: SMTP server is blank")));
}

void TestMainWindow::emailsShowsOneList()
{
    make();
    f->main->mnuEmails_Click();
    // The window exists and counts as a loaded form; a second click reuses it rather than opening
    // another.
    QVERIFY(frmEmailList::instance());
    QVERIFY(IsFormLoaded(QStringLiteral("frmEmailList")));
    QCOMPARE(frmEmailList::instance()->windowTitle(), QStringLiteral("Master Email List"));
    frmEmailList* first = frmEmailList::instance();
    f->main->mnuEmails_Click();
    QCOMPARE(frmEmailList::instance(), first);
    first->close();
    // QTRY waits because the instance is cleared only after the closed window is deleted.
    QTRY_VERIFY(!frmEmailList::instance());
}

void TestMainWindow::layoutAndSmallestSize()
{
    make();
    frmMain* m = f->main.get();
    // 12960 x 5500 twips, frame included, within the screen (the offscreen screen may be narrower).
    QTRY_COMPARE(m->frameGeometry().size(), QSize(std::min(864, screenSizePx().width()), 367));
    const QSize frameSize = m->frameGeometry().size() - m->size();
    // The smallest size, frame included, is 711 by 210 px; resizing to 100 by 100 at the end
    // clamps to it.
    QCOMPARE(m->minimumSize() + frameSize, QSize(711, 210));
    QWidget* area = m->centralWidget();
    // The log sits on the status bar with 60 twips (4 px) on both sides; the list ends above it.
    QCOMPARE(m->lstLog->geometry().bottom() + 1, area->height());
    QCOMPARE(m->lstLog->x(), 4);
    QCOMPARE(m->lstLog->width(), area->width() - 8);
    QCOMPARE(m->lstDisplay->geometry().topLeft(), QPoint(4, 3));
    // The list takes the area's height above the log's 65 px and 8 px more.
    QCOMPARE(m->lstDisplay->height(), area->height() - 65 - 8);
    // The time column is 87 px wide unless the system's way of writing a time needs more
    // (eventLogTimeShownWhole).
    const int timeWidth = m->lstLog->columnWidth(0);
    QVERIFY(timeWidth >= 87);
    QCOMPARE(m->lstLog->columnWidth(1), 133);
    const int frame = m->frameGeometry().width() - m->width();
    // The same split as in eventLogTimeShownWhole, with 350 twips as 23 px and the time column's
    // actual width.
    QCOMPARE(m->lstLog->columnWidth(2), area->width() - timeWidth - 133 - 2 * frame - 23);
    m->resize(760, 500);
    // After a resize the log still sits on the area's bottom edge.
    QCOMPARE(m->lstLog->geometry().bottom() + 1, m->centralWidget()->height());
    m->resize(100, 100);
    QCOMPARE(m->frameGeometry().size(), QSize(711, 210));
}

// The queue panel sits between the status line and the date, wide enough for its text from the
// first queue operation on and whatever the queue length.
void TestMainWindow::queuePanelShowsItsWholeText()
{
    make();
    QLabel* panel = f->main->msgBarQsize;
    QLabel* date = nullptr;
    // The date label has no member, so it is found by its tooltip.
    for (QLabel* label : f->main->statusBar()->findChildren<QLabel*>()) {
        if (label->toolTip() == QLatin1String("Current system date"))
            date = label;
    }
    QVERIFY(date);
    // The lengths grow to the widest, 1234, then shrink; QTRY waits because the status bar lays
    // itself out again after the text changes.
    for (const qint16 qsize : {qint16(0), qint16(7), qint16(1234), qint16(3)}) {
        UpdateQueueInformation(qsize);
        const QString text = QStringLiteral("Que: %1 ").arg(qsize);
        QCOMPARE(panel->text(), text);
        QTRY_VERIFY2(panel->contentsRect().width() >= panel->fontMetrics().horizontalAdvance(text),
                     qPrintable(QStringLiteral("%1 px for \"%2\"").arg(panel->contentsRect().width()).arg(text)));
        QVERIFY(panel->isVisible());
        QVERIFY(panel->geometry().right() < date->geometry().left());
        QVERIFY(panel->geometry().left() > f->main->msgBarLog->geometry().left());
    }
    // A grab of the window is saved in the temporary folder for looking at the panel.
    QVERIFY(f->main->grab().save(QDir::temp().filePath(QStringLiteral("tessaro-queue-panel.png"))));
}

void TestMainWindow::startUpUsesLastFile()
{
    // "LoadOPT" 1 naming a workspace that is gone: an empty list under that name.
    f = std::make_unique<MainWindowFixture>([] {
        writeText(g_SettingsIni, QStringLiteral("[KELVOGUI]\r\nLoadOPT=1\r\nLoadLASTFILE=") + g_DataFolder
                                     + QStringLiteral("/missing.wsw\r\n"));
    });
    QCOMPARE(g_LoadOpt, quint8(1));
    QCOMPARE(f->main->windowTitle(), g_AppTitleVersion + QStringLiteral(" [missing.wsw]"));
    // A missing last file still becomes the workspace name, with an empty list.
    QCOMPARE(f->list()->topLevelItemCount(), 0);
}

void TestMainWindow::startUpChoosesWorkspace_data()
{
    QTest::addColumn<bool>("commandLine"); // an existing file named on the command line
    QTest::addColumn<QString>("loadOpt");
    QTest::addColumn<bool>("lastExists");
    QTest::addColumn<QString>("caption"); // the file the window starts with
    QTest::newRow("command line wins") << true << "2" << true << "given.wsw";
    QTest::newRow("last file") << false << "1" << true << "last.wsw";
    QTest::newRow("fixed file") << false << "2" << true << "fixed.wsw";
    QTest::newRow("none: the default") << false << "0" << true << "Untitled.wsw";
    QTest::newRow("missing setting: the default") << false << "" << true << "Untitled.wsw";
    QTest::newRow("out of range: the default") << false << "300" << true << "Untitled.wsw";
}

void TestMainWindow::startUpChoosesWorkspace()
{
    QFETCH(bool, commandLine);
    QFETCH(QString, loadOpt);
    QFETCH(bool, lastExists);
    QFETCH(QString, caption);
    // The lambda captures the row's data by reference and runs during the fixture's construction.
    f = std::make_unique<MainWindowFixture>([&] {
        // Empty workspaces: a file that is not one would be refused.
        for (const char* name : {"given.wsw", "last.wsw", "fixed.wsw"})
            writeText(g_DataFolder + QLatin1Char('/') + QString::fromLatin1(name), QString());
        QString text = QStringLiteral("[KELVOGUI]\r\n");
        if (!loadOpt.isEmpty())
            text += QStringLiteral("LoadOPT=") + loadOpt + QStringLiteral("\r\n");
        // "gone.wsw" is never written, so a false lastExists would name a missing last file.
        text += QStringLiteral("LoadLASTFILE=") + g_DataFolder + (lastExists ? "/last.wsw" : "/gone.wsw")
                + QStringLiteral("\r\nLoadCONSTFILE=") + g_DataFolder + QStringLiteral("/fixed.wsw\r\n");
        writeText(g_SettingsIni, text);
        if (commandLine)
            g_WorkspaceFile = g_DataFolder + QStringLiteral("/given.wsw");
    });
    QCOMPARE(g_WorkspaceFile, g_DataFolder + QLatin1Char('/') + caption);
    QCOMPARE(f->main->windowTitle(), g_AppTitleVersion + QStringLiteral(" [") + caption + QStringLiteral("]"));
    // Only the out-of-range "300" logs an error in Form_Load, and it still starts with the default
    // workspace.
    QCOMPARE(f->errorLog().contains(QStringLiteral("in procedure Form_Load of Form frmMain on line")),
             loadOpt == QLatin1String("300"));
}

void TestMainWindow::settingsWindowLocksUnitCommands()
{
    make();
    add(QStringLiteral("127.0.0.9"));
    // The second unit has no password, so its poll turn would normally open the update panel.
    add(QStringLiteral("127.0.0.10"), QStringLiteral("80"), QString());
    f->list()->setCurrentItem(f->row(0));
    f->main->UpdateHostMenu();
    f->main->mnuSettings_Click();
    QVERIFY(frmSettings::instance());
    QVERIFY(!f->list()->isEnabled());
    f->main->UpdateHostMenu();
    for (QAction* a :
         {f->main->mnuLoad, f->main->mnuUpdate, f->main->mnuRemove, f->main->mnuConnect, f->main->mnuSettings})
        QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
    // The unit without a password waits: its turn does not take the panel from under the window.
    pollLoop().tmrDownload_Timer();
    pollLoop().tmrDownload_Timer();
    QVERIFY(!f->main->picLocation->isVisible());
    // The selection stays on the first row, which the settings window was opened for.
    QCOMPARE(selectedUnitRow(), f->row(0));
    // Unloading is deferred, hence QTRY; afterwards the list and the entries are enabled again.
    frmSettings::unload();
    QTRY_VERIFY(!frmSettings::instance());
    QVERIFY(f->list()->isEnabled());
    f->main->UpdateHostMenu();
    QVERIFY(f->main->mnuLoad->isEnabled());
    QVERIFY(f->main->mnuRemove->isEnabled());
}

void TestMainWindow::settingsWindowKeepsUnitOutOfPollLoop_data()
{
    QTest::addColumn<bool>("reopened");
    QTest::newRow("opened from Hosts > Location Settings") << false;
    QTest::newRow("opened again after an address change") << true;
}

// While the settings window is open, whether the operator opened it from the menu or the unit link
// opened it again after an address change, its unit stays out of the poll loop: a click on the
// unit's check box, Space on its row or Hosts > Connect does not tick it, and the unit is sent
// nothing until the window closes.
void TestMainWindow::settingsWindowKeepsUnitOutOfPollLoop()
{
    QFETCH(bool, reopened);
    make();
    FakeUnit unit;
    QVERIFY(unit.start(QStringLiteral("127.0.0.61")));
    unit.setPassword(FakeUnit::Admin, QStringLiteral("pw"));
    QVERIFY(CreateLocation(unit.address(), QString::number(unit.port()), QStringLiteral("pw")));
    const qint16 idx = Host2Index(unit.key());
    QVERIFY(isValidIDx(idx));
    UnitState* meter = Meters.at(idx);
    // Idle means the unit's queue is empty and its location thread exists and is not busy, so no
    // request for the unit is pending.
    const auto idle = [meter] {
        INETThread* queue = meter->QueObj;
        return queue->ListCount() == 0 && queue->LocationThread && !queue->LocationThread->isBusy();
    };
    // One turn of the poll loop for every slot.
    const auto pollEveryUnit = [] {
        // One timer tick per slot in Meters gives every unit one turn.
        for (qsizetype turn = 0; turn < Meters.size(); ++turn)
            pollLoop().tmrDownload_Timer();
    };
    pollEveryUnit();
    // Level 3 is the logged-in level this test waits for before opening the window.
    QTRY_VERIFY_WITH_TIMEOUT(idle() && meter->accLevel() == 3, 10000);

    f->list()->setCurrentItem(f->row(0));
    f->main->UpdateHostMenu();
    // The action is triggered as the menu would, not through mnuSettings_Click.
    f->main->mnuSettings->trigger();
    // The guard unloads a still-open window if a check ends the test early.
    const auto closeAtEnd = qScopeGuard([] {
        if (frmSettings::instance())
            frmSettings::unload();
    });
    // A QPointer turns null when the first window is deleted after the reopen.
    QPointer<frmSettings> window = frmSettings::instance();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
    if (reopened) {
        window->optTabs[5]->setChecked(true);
        window->chkStatIP->setChecked(true);
        for (int i = 0; i < 4; ++i)
            window->txtStatIP[i]->setText(QString::number(std::array{127, 0, 0, 62}[i]));
        QVERIFY(window->cmdIPSubmit->isEnabled());
        window->cmdIPSubmit->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window && frmSettings::instance(), 10000);
        window = frmSettings::instance();
        QCOMPARE(window->windowTitle(), QStringLiteral("Settings for 127.0.0.62:") + QString::number(unit.port()));
        QCOMPARE(unit.address(), QStringLiteral("127.0.0.62"));
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        // The first window is gone, its hold with it; the new window's hold stays on: a save now
        // still keeps the unit as connected.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(meter->heldConnected());
        g_WorkspaceFile = f->file(QStringLiteral("reopened.wsw"));
        QVERIFY(ProcessWorkSpaceSave());
        QFile saved(g_WorkspaceFile);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QVERIFY(bytes.contains(frameRecord("[NEWHOST]" + unit.key().toLatin1())));
        // The save still records the unit as connected, though its row is unticked.
        QVERIFY2(bytes.contains(frameRecord("[HOST.CONNECTED]1")), bytes.constData());
    }
    QTreeWidgetItem* row = f->row(0);
    QCOMPARE(row->checkState(0), Qt::Unchecked);

    QStyleOptionViewItem opt;
    opt.initFrom(f->list()->viewport());
    opt.rect = f->list()->visualItemRect(row);
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = f->list()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, f->list());
    // Three ways the operator could tick the unit: a click on the check box, Space on its row, and
    // Hosts > Connect.
    const std::function<void()> tries[] = {
        [&] { QTest::mouseClick(f->list()->viewport(), Qt::LeftButton, {}, box.center()); },
        [&] {
            f->list()->setCurrentItem(row);
            f->list()->setFocus();
            QTest::keyClick(f->list(), Qt::Key_Space);
        },
        [&] {
            f->main->UpdateHostMenu();
            f->main->mnuConnect->trigger();
        },
    };
    for (const auto& tick : tries) {
        unit.clearRequests();
        tick();
        QCoreApplication::processEvents(); // the check handler runs once the list has returned
        pollEveryUnit();
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        // No request reached the unit after a full round of turns, and the row stayed unticked.
        QCOMPARE(unit.requests().size(), 0);
        QCOMPARE(row->checkState(0), Qt::Unchecked);
    }

    // Once the window is closed the poll loop logs the unit in again.
    window->close();
    QTRY_VERIFY(!frmSettings::instance());
    QVERIFY(f->list()->isEnabled());
    QCOMPARE(row->checkState(0), Qt::Checked);
    pollEveryUnit();
    QTRY_VERIFY_WITH_TIMEOUT(idle() && meter->accLevel() == 3, 10000);
    QVERIFY(!unit.requests().isEmpty());
}

void TestMainWindow::removeAsksNothing()
{
    make();
    add(QStringLiteral("unit-a"));
    add(QStringLiteral("unit-b"));
    f->list()->setCurrentItem(f->row(0));
    f->main->UpdateHostMenu();
    ui::clearJournal();
    f->main->mnuRemove_Click();
    QTRY_COMPARE(f->list()->topLevelItemCount(), 1);
    // Remove acts at once on the selected first unit with no box, leaving unit-b.
    QCOMPARE(f->row(0)->text(0), QStringLiteral("unit-b:80"));
    QVERIFY(MainWindowFixture::boxes().isEmpty());
    // After the removal Remove is never left enabled with no row selected.
    QVERIFY(!f->main->mnuRemove->isEnabled() || selectedUnitRow());
}

// While the update panel disables the list, each row's lamp still shows the unit's state.
void TestMainWindow::lampsKeepTheirColourWhileListDisabled()
{
    make();
    add(QStringLiteral("127.0.0.9"));
    add(QStringLiteral("127.0.0.10"));
    add(QStringLiteral("127.0.0.11"));
    // The first row's lamp is set green; the others keep the red they get when added.
    UnitList::setIcon(f->row(0)->text(0), QStringLiteral("green"));
    f->main->show();
    // The panel is opened for the third unit, which disables the whole list.
    selectUnitRow(f->row(2));
    f->main->mnuUpdate_Click();
    QVERIFY(!f->list()->isEnabled());
    QVERIFY(f->main->picLocation->isVisible());

    // Counts the pixels in a row's grabbed rectangle that match a colour test; the red and green
    // tests use loose thresholds so antialiasing still counts.
    auto count = [this](int row, auto&& matches) {
        const QRect rect = f->list()->visualItemRect(f->row(row));
        const QImage image = f->list()->viewport()->grab(rect).toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += matches(QColor(image.pixel(x, y))) ? 1 : 0;
        return n;
    };
    auto red = [](const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; };
    auto green = [](const QColor& c) { return c.green() > 130 && c.red() < 90 && c.blue() < 90; };
    // More than 20 matching pixels means the lamp keeps its colour in the disabled list, and the
    // second row shows no green.
    QVERIFY(count(0, green) > 20);
    QVERIFY(count(1, red) > 20);
    QCOMPARE(count(1, green), 0);

    render::picture(f->main.get(), QStringLiteral("mainwindow-update-panel-open"));
}

// "Help" hands the program's own help page, found beside the executable's share folder, to the
// desktop opener; never a web address.
void TestMainWindow::helpOpensTheProgramsOwnHelp()
{
    make();
    ui::clearJournal();
    f->main->mnuViewHelp->trigger();
    const QList<ui::JournalEntry> journal = ui::journal();
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.at(0).kind, QStringLiteral("open"));
    const QString help = journal.at(0).text;
    // The help file lies in share/doc/tessaro beside the executable's folder; cleanPath resolves
    // the "..".
    QCOMPARE(help, QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/doc/tessaro/README.md"));
    QFile page(help);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray text = page.readAll();
    // The page must be the program's own, checked by its heading and a section title.
    QVERIFY(text.startsWith("# Tessaro"));
    QVERIFY(text.contains("Where your files live"));
    QCOMPARE(f->main->mnuViewHelp->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));
}

void TestMainWindow::helpSaysWhenTheOpenerFails_data()
{
    QTest::addColumn<QString>("script"); // the stand-in opener's body; empty: no such program
    QTest::addColumn<QString>("reason"); // in the message; empty: no message
    QTest::newRow("opens") << "exit 0"
                           << "";
    QTest::newRow("no handler") << "echo no method available for opening it >&2\nexit 4"
                                << "xdg-open ended with status 4";
    QTest::newRow("killed") << "kill -9 $$"
                            << "xdg-open ended abnormally";
    QTest::newRow("missing") << ""
                             << "could not be started";
}

// The desktop's opener runs as a child: when it cannot be started or ends with a failure, the
// operator is told where the help file is, once the opener has ended.
void TestMainWindow::helpSaysWhenTheOpenerFails()
{
    QFETCH(QString, script);
    QFETCH(QString, reason);
    make();
    QTemporaryDir bin;
    // The opener is a shell script in a temporary folder; it writes each argument it got on its
    // own line to a file, then runs the row's script.
    const QString opener = bin.filePath(QStringLiteral("xdg-open"));
    const QString arguments = bin.filePath(QStringLiteral("arguments"));
    // With an empty script no file is written, so the opener cannot be started.
    if (!script.isEmpty()) {
        QFile f(opener);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + arguments.toUtf8() + "'\n" + script.toUtf8() + "\n");
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    // The program is pointed at this opener for this test and set back to the default afterwards.
    ui::setOpenerProgram(opener);
    ui::clearJournal();
    f->main->mnuViewHelp->trigger();
    const QString help = frmMain::helpFile();
    // The opener runs as a QProcess child of the main window; the wait ends once it has ended and
    // been deleted, and for a failing row once the message box is in the journal.
    QTRY_VERIFY_WITH_TIMEOUT(f->main->findChildren<QProcess*>().isEmpty(), 60000);
    if (!reason.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(ui::journal().size(), 2, 60000);
    // Pending events are run once more so nothing the opener's end queued is left before the
    // journal is read.
    QCoreApplication::processEvents();
    ui::setOpenerProgram(QString());

    const QList<ui::JournalEntry> journal = ui::journal();
    QCOMPARE(journal.value(0).kind, QStringLiteral("open"));
    QCOMPARE(journal.value(0).text, help);
    if (!script.isEmpty())
        QCOMPARE(readText(arguments), help + QLatin1Char('\n')); // the file as its one argument
    if (reason.isEmpty()) {
        QCOMPARE(journal.size(), 1);
        return;
    }
    QCOMPARE(journal.size(), 2);
    QCOMPARE(journal.at(1).kind, QStringLiteral("msgbox"));
    // The message starts with the help file's path and "could not be opened (", and carries the
    // row's reason.
    QVERIFY2(journal.at(1).text.startsWith(QStringLiteral("The help file ") + help
                                           + QStringLiteral(" could not be opened (")),
             qPrintable(journal.at(1).text));
    QVERIFY2(journal.at(1).text.contains(reason), qPrintable(journal.at(1).text));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
