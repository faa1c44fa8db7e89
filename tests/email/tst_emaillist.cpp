// The master e-mail list window offscreen: loading and saving EmailSettings, the options panel,
// grid editing with the mouse and keys, the time-window editor, the SMS wizard with a carrier
// list in the program folder, and the test messages through a real SMTP server.
#include "SmtpTestSupport.h"
#include "tests/core/WorkspaceRecords.h"
#include "tests/mainwindow/MainWindowTestSupport.h"

#include "core/Base64.h"
#include "core/FileHelpers.h"
#include "mainwindow/WindowHelpers.h"
#include "core/Workspace.h"
#include "email/EmailRules.h"
#include "email/SMTPMailer.h"
#include "email/frmEmailList.h"
#include "tests/support/PasswordBoxes.h"
#include "tests/support/ProgramServices.h"
#include "tests/support/RenderPictures.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {
// Separator between the address, name and time-window fields of one list entry. It is the
// character with code 8, the same '\b' that untouchedSaveAndPort expects in saved entries.
const QChar kSep(8);

QString entry(const QString& a, const QString& n, const QString& t)
{
    return a + kSep + n + kSep + t;
}
} // namespace

// Each slot opens the list through open() and runs against the shared EmailSettings and program
// services. cleanup() closes the window and drops the fixture after every test, so no state
// carries from one slot to the next.
class TestEmailList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTestServices(); }
    void cleanup();
    void cleanupTestCase();

    void loadShowsSettings();
    void untouchedSaveAndPort();
    void portRefusedOnEveryWayOut();
    void saveEmailsRefusesPortText_data();
    void saveEmailsRefusesPortText();
    void portBox_data();
    void portBox();
    void optionsPanelStates();
    void optionsPanelLeavesButtonsFree();
    void insertAndPreviewVariables();
    void timeBoxes_data();
    void timeBoxes();
    void editAddressWithMouseAndKeys();
    void nameEditKeepsTimeWindow();
    void timeEditor();
    void clearAndTestCaption();
    void carrierList_data();
    void carrierList();
    void smsWizard();
    void editCarrierListCreatesFile();
    void closeBoxSaves();
    void shutdownKeepsOpenEdits();
    void testMessagesThroughServer();
    void smtpPasswordNeverShown();
    void earlierStoredCredentialsKeepTheirBytes_data();
    void earlierStoredCredentialsKeepTheirBytes();
    void snapshot();

private:
    // Owns the main-window fixture for the current test. open() replaces it and cleanup() resets
    // it, so each test starts with a fresh main window and settings.
    std::unique_ptr<MainWindowFixture> f;
    // Opens the list against a new fixture. prepare is passed into the fixture's constructor, and
    // showList is only called after that constructor returns. Returns nullptr if the window is
    // never exposed, which every caller turns into a QVERIFY failure. Failing to become active
    // only warns, because mouse-only steps still work; key steps may then miss their target.
    frmEmailList* open(const std::function<void()>& prepare = {})
    {
        f = std::make_unique<MainWindowFixture>([&] {
            if (prepare)
                prepare();
        });
        frmEmailList* w = frmEmailList::showList();
        if (!QTest::qWaitForWindowExposed(w))
            return nullptr;
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            qWarning("the e-mail list did not become active: keyboard steps may go elsewhere");
        return w;
    }
    // Finds a point to press for a 0-based row and a column key. The x is the section's left edge
    // in viewport coordinates plus 6 pixels, so the point stays inside narrow columns. The y is
    // the centre of the row's rectangle. The empty key selects the member-number column.
    static QPoint cellPoint(frmEmailList* w, int row, const char* key)
    {
        const int col = ColumnIndex(w->lstEmails, QString::fromLatin1(key));
        const QRect r = w->lstEmails->visualItemRect(w->lstEmails->topLevelItem(row));
        return QPoint(w->lstEmails->header()->sectionViewportPosition(col) + 6, r.center().y());
    }
    // Presses on the viewport rather than the tree widget, because item views take mouse events on
    // their viewport.
    static void clickCell(frmEmailList* w, int row, const char* key, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseClick(w->lstEmails->viewport(), b, {}, cellPoint(w, row, key));
    }
    // Reads the displayed text of a cell by column key. The 0-based row here differs from
    // currentCell().Row, which counts from 1 (row 2 reads back as 3).
    static QString cell(frmEmailList* w, int row, const char* key)
    {
        return w->lstEmails->topLevelItem(row)->text(ColumnIndex(w->lstEmails, QString::fromLatin1(key)));
    }
};

// Closes any open list and flushes deferred deletes so the window is gone before the fixture it
// depends on is destroyed. The carrier-list opener is put back to the shell call, because
// editCarrierListCreatesFile replaces it with a lambda that captures one of its locals by
// reference.
void TestEmailList::cleanup()
{
    if (frmEmailList* w = frmEmailList::instance())
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    f.reset();
    frmEmailList::carrierListOpener = [](const QString& path) { ui::shellOpen(path); };
}

void TestEmailList::cleanupTestCase()
{
    // Stops the program's shared server once all tests have run.
    clsMain::shutdownServer();
}

void TestEmailList::loadShowsSettings()
{
    // Port 0 and Base64-encoded credentials are seeded here. The window is expected to show port
    // 25 and the decoded user name and password.
    frmEmailList* w = open([] {
        EmailSettings.SMTPServer = QStringLiteral("mail.example.org");
        EmailSettings.SMTPPort = 0;
        EmailSettings.ReqAuth = true;
        EmailSettings.AuthUN = Base64Encode(QStringLiteral("user"));
        EmailSettings.AuthPW = Base64Encode(QStringLiteral("pässword"));
        EmailSettings.Emails[0] = entry(QStringLiteral("a@x.org"), QString(), QStringLiteral("Always"));
        EmailSettings.Emails[1] = entry(QString(), QStringLiteral("Nobody"), QStringLiteral("08:00 - 16:00"));
        EmailSettings.Emails[2] = QStringLiteral("b@y.org");
    });
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Master Email List"));
    QCOMPARE(w->txtSMTPServ->text(), QStringLiteral("mail.example.org"));
    // A stored port of 0 is shown as the default 25.
    QCOMPARE(w->txtSMTPPort->text(), QStringLiteral("25"));
    QCOMPARE(w->txtSMTPUN->text(), QStringLiteral("user"));
    QCOMPARE(w->txtSMTPPW->text(), QStringLiteral("pässword"));
    QCOMPARE(w->txtSMTPPW->echoMode(), QLineEdit::Password);
    // The grid always has 20 rows, numbered 1 to 20 in column 0, whatever the number of stored
    // entries.
    QCOMPARE(w->lstEmails->topLevelItemCount(), 20);
    QCOMPARE(w->lstEmails->topLevelItem(19)->text(0), QStringLiteral("20"));
    QCOMPARE(cell(w, 0, "time"), QStringLiteral("Always"));
    // A row without an address shows its name but no window.
    QCOMPARE(cell(w, 1, "name"), QStringLiteral("Nobody"));
    QCOMPARE(cell(w, 1, "time"), QString());
    // An entry with no separators at all is read as a bare address.
    QCOMPARE(cell(w, 2, "email"), QStringLiteral("b@y.org"));
    QCOMPARE(w->txtSMTPServ->toolTip(), QStringLiteral("SMTP server to use for outgoing emails."));
    // Nothing has been edited yet, so saving and testing start disabled.
    QVERIFY(!w->cmdEmailsUpdate->isEnabled());
    QVERIFY(!w->cmdEmailTest->isEnabled());
    // qRound(8340 / 15.0) is 556, so this accepts a minimum width down to 536 pixels.
    QVERIFY(w->minimumWidth() >= qRound(8340 / 15.0) - 20);
    // Showing it again keeps the one window.
    QCOMPARE(frmEmailList::showList(), w);
}

void TestEmailList::untouchedSaveAndPort()
{
    // Only entry 4 is seeded. Saving straight away shows how untouched rows are written back.
    frmEmailList* w = open([] { EmailSettings.Emails[4] = QStringLiteral("a@x.org"); });
    QVERIFY(w);
    // Calling the handler directly bypasses the button's enabled state.
    w->cmdEmailsUpdate_Click();
    for (int k = 0; k < 20; ++k)
        QCOMPARE(EmailSettings.Emails[size_t(k)], k == 4 ? QStringLiteral("a@x.org\b\b") : QStringLiteral("\b\b"));
    QCOMPARE(EmailSettings.SMTPPort, qint16(25));
    // An empty port box is refused by "Save Emails" with a message, and the port is kept (also when
    // the save runs without the check, as at the end of the program); one beyond 16 bits is
    // logged and keeps the port.
    w->txtSMTPPort->setText(QString());
    // The button is enabled by hand so click() fires. A disabled QPushButton ignores click().
    w->cmdEmailsUpdate->setEnabled(true);
    ui::clearJournal();
    w->cmdEmailsUpdate->click();
    // The journal holds a beep followed by the message box, so the text is at index 1.
    QCOMPARE(ui::journal().size(), 2);
    QVERIFY(ui::journal().at(1).text.startsWith(QLatin1String("\"Port\" takes a whole number")));
    QCOMPARE(EmailSettings.SMTPPort, qint16(25));
    // The direct handler call with the empty box leaves the port at 25 as well.
    w->cmdEmailsUpdate_Click();
    QCOMPARE(EmailSettings.SMTPPort, qint16(25));
    // 587 is set in memory first, so a kept port can be told apart from the default 25.
    EmailSettings.SMTPPort = 587;
    // 99999 does not fit the 16-bit port. The save keeps 587, still stores the new server text and
    // writes an entry to the error log naming the handler.
    w->txtSMTPPort->setText(QStringLiteral("99999"));
    w->txtSMTPServ->setText(QStringLiteral("new.example.org"));
    w->cmdEmailsUpdate_Click();
    QCOMPARE(EmailSettings.SMTPPort, qint16(587));
    QCOMPARE(EmailSettings.SMTPServer, QStringLiteral("new.example.org"));
    QVERIFY2(
        f->errorLog().contains(QStringLiteral("in procedure cmdEmailsUpdate_Click of Form frmEmailList on line 30")),
        qPrintable(f->errorLog()));
}

// A port that is no whole number keeps the window open at its close, with a message naming the box,
// and sends no test message; a port in other digits is stored in plain ones.
void TestEmailList::portRefusedOnEveryWayOut()
{
    // Port 25 is seeded, so any change to EmailSettings.SMTPPort shows up below.
    frmEmailList* w = open([] {
        EmailSettings.SMTPServer = QStringLiteral("mail.example.org");
        EmailSettings.SMTPPort = 25;
    });
    QVERIFY(w);
    w->txtSMTPPort->setText(QStringLiteral("2,5"));
    ui::clearJournal();
    // The settings test checks the port before sending and refuses with the same beep and message
    // as Save.
    w->cmdEMailSetupTest_Click();
    QCOMPARE(ui::journal().size(), 2);
    QVERIFY(ui::journal().at(1).text.startsWith(QLatin1String("\"Port\" takes a whole number")));
    ui::clearJournal();
    // The close is refused: the window stays up with the options panel shown and the bad text
    // selected. Only one more beep and message are journalled.
    w->close();
    QVERIFY(w->isVisible());
    QVERIFY(w->fraEmailOpt->isVisible()); // the box is shown
    QCOMPARE(w->txtSMTPPort->selectedText(), QStringLiteral("2,5"));
    QCOMPARE(ui::journal().size(), 2);
    QCOMPARE(EmailSettings.SMTPPort, qint16(25));
    // portBox_data maps these Devanagari digits to 587. A close with them succeeds and stores 587.
    w->txtSMTPPort->setText(QStringLiteral("\u096B\u096E\u096D"));
    w->close();
    QVERIFY(!w->isVisible());
    QCOMPARE(EmailSettings.SMTPPort, qint16(587));
}

void TestEmailList::saveEmailsRefusesPortText_data()
{
    // Each row sets the default QLocale, so separators that are valid in that locale's number
    // format are still refused as a port.
    QTest::addColumn<QString>("locale"); // the operator's system language
    QTest::addColumn<QString>("typed");
    QTest::newRow("C, German grouping") << "C" << QStringLiteral("2,5");
    QTest::newRow("C, a fraction") << "C" << QStringLiteral("587.5");
    QTest::newRow("C, digits and letters") << "C" << QStringLiteral("587abc");
    QTest::newRow("C, empty") << "C" << QString();
    QTest::newRow("de_DE, English grouping") << "de_DE" << QStringLiteral("8,081");
    QTest::newRow("de_DE, a fraction") << "de_DE" << QStringLiteral("587,5");
    QTest::newRow("hi_IN, Devanagari digits and a letter") << "hi_IN" << QStringLiteral("\u096B\u096E\u096Dx");
}

// "Save Emails" with a port that is no whole number saves nothing: a beep and a message naming the
// box, which holds its text selected for correcting. At the end of the program the list is saved
// without a word and the stored port kept, never its leading digits.
void TestEmailList::saveEmailsRefusesPortText()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QLocale::setDefault(QLocale(locale));
    // Restores the system locale however the test ends, including an early return from a failed
    // QVERIFY.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    frmEmailList* w = open([] {
        EmailSettings.SMTPServer = QStringLiteral("mail.example.org");
        EmailSettings.SMTPPort = 25;
    });
    QVERIFY(w);
    w->txtSMTPServ->setText(QStringLiteral("new.example.org"));
    // The server box is changed too. The check below shows that the refused save stores neither
    // field.
    w->txtSMTPPort->setText(typed);
    w->cmdEmailsUpdate->setEnabled(true);
    ui::clearJournal();
    w->cmdEmailsUpdate->click();
    QCOMPARE(ui::journal().size(), 2);
    QCOMPARE(ui::journal().at(0).kind, QStringLiteral("beep"));
    QVERIFY2(ui::journal().at(1).text.startsWith(QLatin1String("\"Port\" takes a whole number")),
             qPrintable(ui::journal().at(1).text));
    QVERIFY(w->isVisible());
    QVERIFY(w->fraEmailOpt->isVisible());
    // The refused text is left selected in the port box so it can be retyped.
    QCOMPARE(w->txtSMTPPort->selectedText(), typed);
    QCOMPARE(EmailSettings.SMTPPort, qint16(25));
    QCOMPARE(EmailSettings.SMTPServer, QStringLiteral("mail.example.org"));

    // The program ends with the text still there: the other edits are saved, the port is not.
    ui::clearJournal();
    // Closing the main window runs the shutdown save without the port check. It stores the new
    // server, keeps port 25 and shows no message, so the journal stays empty.
    f->main->close();
    QCOMPARE(ui::journal().size(), 0);
    QCOMPARE(EmailSettings.SMTPPort, qint16(25));
    QCOMPARE(EmailSettings.SMTPServer, QStringLiteral("new.example.org"));
    // The workspace file on disk must hold the same values as memory. Each record is looked up in
    // its framed form.
    QFile workspace(defaultWorkspaceFile());
    QVERIFY(workspace.open(QIODevice::ReadOnly));
    const QByteArray saved = workspace.readAll();
    QVERIFY(saved.contains(frameRecord("[SMTP.SMTPPort]25")));
    QVERIFY(saved.contains(frameRecord("[SMTP.SMTPServer]new.example.org")));
}

void TestEmailList::portBox_data()
{
    // typed is the box text. shown is what clampPortText yields, or the empty string when it
    // refuses (nullopt).
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Empty: refused, never read as its leading digits.
    QTest::newRow("digits then letters") << "25abc"
                                         << "";
    QTest::newRow("letters") << "abc"
                             << "";
    QTest::newRow("Devanagari digits") << QStringLiteral("\u096B\u096E\u096D") << "587";
    // 32767 is the largest qint16, the type of EmailSettings.SMTPPort.
    QTest::newRow("too large") << "99999"
                               << "32767";
    // Negative values clamp to 0 rather than being refused.
    QTest::newRow("negative") << "-4"
                              << "0";
    QTest::newRow("blanks first") << "  587"
                                  << "587";
}

void TestEmailList::portBox()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    // value_or maps a refusal to "", which is why refused rows expect an empty string.
    QCOMPARE(EmailRules::clampPortText(typed).value_or(QString()), shown);
    // Only the "too large" row also checks the box inside the window; the other rows test just the
    // pure function.
    if (QTest::currentDataTag() != QByteArrayLiteral("too large"))
        return;
    // Through the box itself: Enter validates.
    frmEmailList* w = open();
    QVERIFY(w);
    w->cmdEmailOpt_Click();
    w->txtSMTPPort->setFocus();
    w->txtSMTPPort->selectAll();
    QTest::keyClicks(w->txtSMTPPort, typed);
    // Return in the port box applies the same clamp, so 99999 is shown as 32767.
    QTest::keyClick(w->txtSMTPPort, Qt::Key_Return);
    QCOMPARE(w->txtSMTPPort->text(), shown);
}

void TestEmailList::optionsPanelStates()
{
    frmEmailList* w = open();
    QVERIFY(w);
    QVERIFY(!w->fraEmailOpt->isVisible());
    w->cmdEmailOpt->click();
    QVERIFY(w->fraEmailOpt->isVisible());
    // The panel is centred horizontally. The one-pixel tolerance covers the integer halving of odd
    // widths.
    QVERIFY(qAbs(w->fraEmailOpt->geometry().center().x() - w->width() / 2) <= 1);
    QVERIFY(!w->lblExternMailerWarn->isVisible());
    // Ticking the external-mailer box shows a warning and disables every SMTP field and the setup
    // test. Subject and variable insertion stay enabled.
    w->chkEmailOutlook->click();
    QVERIFY(w->lblExternMailerWarn->isVisible());
    QVERIFY(!w->lblExternMailerWarn->text().contains(QLatin1String("Warn when other applications")));
    for (QWidget* c :
         std::initializer_list<QWidget*>{w->txtSMTPServ, w->txtSMTPSenderName, w->txtSMTPSenderEmail, w->txtSMTPPort,
                                         w->chkSMTPReqAuth, w->txtSMTPPW, w->txtSMTPUN, w->cmdEMailSetupTest})
        QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    QVERIFY(w->txtEmailSubject->isEnabled() && w->cmdDynVarEmailInsert[0]->isEnabled());
    w->chkEmailOutlook->click();
    QVERIFY(w->cmdEMailSetupTest->isEnabled() && !w->lblExternMailerWarn->isVisible());
    // Authentication fields follow their box.
    QVERIFY(!w->txtSMTPUN->isVisible());
    w->chkSMTPReqAuth->click();
    QVERIFY(w->txtSMTPUN->isVisible() && w->txtSMTPPW->isVisible() && w->lblSMTPUN->isVisible());
    // Checks that the password box echoes '*' and compares its rendering against the named
    // picture.
    verifyPasswordEcho(w->txtSMTPPW, QStringLiteral("adminpw"), u'*', QStringLiteral("email/smtp-password-box"));
    w->cmdDone->click();
    QVERIFY(!w->fraEmailOpt->isVisible());
}

// The open options panel never covers "Save Emails" or "Close", at the smallest size or after a resize.
void TestEmailList::optionsPanelLeavesButtonsFree()
{
    frmEmailList* w = open();
    QVERIFY(w);
    w->cmdEmailOpt->click();
    // The loaded size is the window's minimum, so the first and last passes test the tightest
    // layout. The middle pass checks that enlarging also keeps the buttons clear.
    const QSize loaded = w->size(); // the smallest size the window allows
    // The size returns to the loaded one so that shrinking after a resize is checked as well.
    for (const QSize& size : {loaded, loaded + QSize(200, 300), loaded}) {
        w->resize(size);
        const QRect panel = w->fraEmailOpt->geometry();
        QVERIFY2(!panel.intersects(w->cmdEmailsUpdate->geometry()), qPrintable(QString::number(size.height())));
        QVERIFY(!panel.intersects(w->cmdExit->geometry()));
        QVERIFY(panel.top() >= 0);
        QVERIFY(qAbs(panel.center().x() - w->width() / 2) <= 1);
    }
}

void TestEmailList::insertAndPreviewVariables()
{
    frmEmailList* w = open();
    QVERIFY(w);
    w->cmdEmailOpt->click();
    w->txtEmailSubject->setText(QStringLiteral("[] on %sitename"));
    // The cursor sits after "[", so the chosen variable is inserted between the brackets.
    w->txtEmailSubject->setCursorPosition(1);
    // The popup's last item is "Alarm Name [%alarmname]", enabled here.
    QTimer::singleShot(200, this, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            QTest::keyClick(popup, Qt::Key_Up);
            QTest::keyClick(popup, Qt::Key_Return);
        }
    });
    w->cmdDynVarEmailInsert[0]->click();
    QCOMPARE(w->txtEmailSubject->text(), QStringLiteral("[%alarmname] on %sitename"));
    // Closing the menu without a choice changes nothing.
    QTimer::singleShot(200, this, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, Qt::Key_Escape);
    });
    w->cmdDynVarEmailInsert[1]->click();
    QCOMPARE(w->txtEmailMoreOpt->toPlainText(), QString());

    // The preview shows the text filled for the first unit; "%alarmname" stays as it is.
    ui::clearJournal();
    // The preview fills variables from the first unit and shows one message box. Only the first
    // part of its title|text string is checked, and %alarmname is left unreplaced.
    w->cmdTestDynEmailData[0]->click();
    const QStringList boxes = MainWindowFixture::boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(QStringLiteral("Silence Vardeck Quorrel|[%alarmname] on ")), qPrintable(boxes[0]));
}

void TestEmailList::timeBoxes_data()
{
    QTest::addColumn<QString>("typed");
    // limit is the box's maximum: 24 for hours, 59 for minutes.
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("shown");
    QTest::newRow("7") << "7" << 24 << "07";
    // The minus sign is dropped rather than refused, so -3 becomes 03.
    QTest::newRow("-3") << "-3" << 24 << "03";
    // Values above the limit clamp to it: 30 hours becomes 24, and 75 minutes becomes 59 further
    // down.
    QTest::newRow("30") << "30" << 24 << "24";
    QTest::newRow("24") << "24" << 24 << "24";
    // Empty: refused.
    QTest::newRow("empty") << "" << 24 << "";
    QTest::newRow("letters") << "ab" << 24 << "";
    // A trailing letter refuses the whole box; leading digits are not taken.
    QTest::newRow("7 then a letter") << "7h" << 24 << "";
    QTest::newRow("Arabic-Indic 7") << QStringLiteral("\u0667") << 24 << "07";
    QTest::newRow("75 minutes") << "75" << 59 << "59";
    QTest::newRow("5 minutes") << "5" << 59 << "05";
}

void TestEmailList::timeBoxes()
{
    QFETCH(QString, typed);
    QFETCH(int, limit);
    QFETCH(QString, shown);
    // Results are padded to two digits, as in 7 to 07. A refusal (nullopt) is compared as "".
    QCOMPARE(EmailRules::normaliseTimeBox(typed, limit).value_or(QString()), shown);
}

void TestEmailList::editAddressWithMouseAndKeys()
{
    frmEmailList* w = open();
    QVERIFY(w);
    // The member number column opens nothing.
    clickCell(w, 2, "");
    QVERIFY(!w->txtCell->isVisible());
    clickCell(w, 2, "email");
    QVERIFY(w->txtCell->isVisible());
    QCOMPARE(w->currentCell().Row, qint16(3));
    // The editor lies over the pressed cell.
    const QPoint pressed = w->lstEmails->viewport()->mapTo(w, cellPoint(w, 2, "email"));
    // Compares in window coordinates, because the cell editor is placed over the pressed cell
    // within the window.
    QVERIFY2(w->txtCell->geometry().contains(pressed),
             qPrintable(QStringLiteral("%1,%2").arg(pressed.x()).arg(pressed.y())));
    QTRY_VERIFY(w->txtCell->hasFocus());
    QTest::keyClicks(w->txtCell, QStringLiteral("ops@x.org"));
    QTest::keyClick(w->txtCell, Qt::Key_Return);
    QVERIFY(!w->txtCell->isVisible());
    QCOMPARE(cell(w, 2, "email"), QStringLiteral("ops@x.org"));
    // Giving a blank row an address fills its time window with "Always".
    QCOMPARE(cell(w, 2, "time"), QStringLiteral("Always"));
    QVERIFY(w->cmdEmailsUpdate->isEnabled());
    QVERIFY(w->cmdEmailTest->isEnabled());
    // The test-message menu caption follows the selected row's address.
    QCOMPARE(w->mnuEmailTest->text(), QStringLiteral("Send a test email to ops@x.org"));

    // Esc changes nothing.
    w->cmdEmailsUpdate_Click();
    clickCell(w, 2, "email");
    QTRY_VERIFY(w->txtCell->hasFocus());
    QTest::keyClicks(w->txtCell, QStringLiteral("other@x.org"));
    QTest::keyClick(w->txtCell, Qt::Key_Escape);
    QCOMPARE(cell(w, 2, "email"), QStringLiteral("ops@x.org"));
    QVERIFY(!w->cmdEmailsUpdate->isEnabled());

    // A press elsewhere on the grid commits an open edit; clearing the address clears the window.
    clickCell(w, 2, "email");
    QTRY_VERIFY(w->txtCell->hasFocus());
    w->txtCell->clear();
    // Pressing another cell commits the cleared address first. That empties the row's time window
    // and opens the editor on the new cell, whose 1-based row is 6.
    clickCell(w, 5, "name");
    QCOMPARE(cell(w, 2, "email"), QString());
    QCOMPARE(cell(w, 2, "time"), QString());
    QVERIFY(w->txtCell->isVisible());
    QCOMPARE(w->currentCell().Row, qint16(6));
}

void TestEmailList::nameEditKeepsTimeWindow()
{
    frmEmailList* w = open([] {
        EmailSettings.Emails[0] = entry(QStringLiteral("a@x.org"), QStringLiteral("Ann"),
                                        QStringLiteral("08:00 - 16:00"));
    });
    QVERIFY(w);
    clickCell(w, 0, "name");
    QTRY_VERIFY(w->txtCell->hasFocus());
    // Ctrl+A then Delete empties the name. Return commits the empty name, and the time window must
    // survive.
    QTest::keyClick(w->txtCell, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w->txtCell, Qt::Key_Delete);
    QTest::keyClick(w->txtCell, Qt::Key_Return);
    QCOMPARE(cell(w, 0, "name"), QString());
    QCOMPARE(cell(w, 0, "time"), QStringLiteral("08:00 - 16:00"));
    clickCell(w, 0, "name");
    QTRY_VERIFY(w->txtCell->hasFocus());
    QTest::keyClicks(w->txtCell, QStringLiteral("Bob"));
    QTest::keyClick(w->txtCell, Qt::Key_Return);
    QCOMPARE(cell(w, 0, "time"), QStringLiteral("08:00 - 16:00"));
}

void TestEmailList::timeEditor()
{
    frmEmailList* w = open([] {
        // Each seeded window opens the editor on a different option: "Never" on optTime[2], a
        // range on optTime[1], and "1" or "always" on optTime[0].
        EmailSettings.Emails[0] = entry(QStringLiteral("a@x.org"), QString(), QStringLiteral("Never"));
        EmailSettings.Emails[1] = entry(QStringLiteral("b@x.org"), QString(), QStringLiteral("9:05 - 17:30"));
        EmailSettings.Emails[2] = entry(QStringLiteral("c@x.org"), QString(), QStringLiteral("1"));
        EmailSettings.Emails[3] = entry(QStringLiteral("d@x.org"), QString(), QStringLiteral("always"));
    });
    QVERIFY(w);
    // A fresh "Specified Time" + "Done" writes the initial boxes.
    clickCell(w, 0, "time");
    QVERIFY(w->picTime->isVisible());
    QVERIFY(w->optTime[2]->isChecked());
    // The hour and minute boxes are only enabled under "Specified Time".
    QVERIFY(!w->txtHH[0]->isEnabled());
    w->optTime[1]->click();
    QVERIFY(w->txtHH[0]->isEnabled());
    w->cmdTimeDone->click();
    QVERIFY(!w->picTime->isVisible());
    // The initial boxes are written without padding the leading hour, giving "8:00 - 16:00".
    QCOMPARE(cell(w, 0, "time"), QStringLiteral("8:00 - 16:00"));
    QVERIFY(w->cmdEmailsUpdate->isEnabled());

    // A range opens on "Specified Time" with its four parts; Enter in a box normalises it and
    // writes the range.
    clickCell(w, 1, "time");
    QVERIFY(w->optTime[1]->isChecked());
    QCOMPARE(w->txtHH[0]->text(), QStringLiteral("9"));
    QCOMPARE(w->txtMM[0]->text(), QStringLiteral("05"));
    QCOMPARE(w->txtHH[1]->text(), QStringLiteral("17"));
    QCOMPARE(w->txtMM[1]->text(), QStringLiteral("30"));
    w->txtHH[0]->setFocus();
    QTRY_VERIFY(w->txtHH[0]->hasFocus());
    w->txtHH[0]->setText(QStringLiteral("7"));
    // The normalisation happens on focus out, so QTRY waits for the event to be delivered.
    w->txtMM[1]->setFocus(); // leaving the hour box normalises it
    QTRY_COMPARE(w->txtHH[0]->text(), QStringLiteral("07"));
    w->txtMM[1]->setText(QStringLiteral("75"));
    // Return normalises the box it is pressed in (75 becomes 59) and writes the whole range. The
    // hour 7 was already padded to 07 on leaving its box.
    QTest::keyClick(w->txtMM[1], Qt::Key_Return);
    QCOMPARE(cell(w, 1, "time"), QStringLiteral("07:05 - 17:59"));

    // A box holding no whole number keeps the editor open, tells which, and writes nothing; one in
    // other digits is written in ASCII ones.
    clickCell(w, 1, "time");
    w->txtHH[1]->setText(QStringLiteral("1x"));
    ui::clearJournal();
    // "1x" in the end hour refuses Done. The editor stays open and the message names "To (hour)";
    // the cell keeps its last value.
    w->cmdTimeDone->click();
    QVERIFY(w->picTime->isVisible());
    QCOMPARE(ui::journal().size(), 2);
    QVERIFY(ui::journal().at(1).text.startsWith(QLatin1String("\"To (hour)\" takes a whole number")));
    QCOMPARE(cell(w, 1, "time"), QStringLiteral("07:05 - 17:59"));
    // Digits from another script are accepted. The written range shows them as the ASCII hour 18.
    w->txtHH[1]->setText(QStringLiteral("\u0967\u096E"));
    w->cmdTimeDone->click();
    QVERIFY(!w->picTime->isVisible());
    QCOMPARE(cell(w, 1, "time"), QStringLiteral("07:05 - 18:59"));

    // "1" and "always" open on "Always"; Esc writes nothing.
    clickCell(w, 2, "time");
    QVERIFY(w->optTime[0]->isChecked());
    clickCell(w, 3, "time");
    QVERIFY(w->optTime[0]->isChecked());
    w->optTime[2]->click();
    // The box is enabled by hand so it can take focus and the Escape key under "Never". Escape
    // closes the editor without writing anything.
    w->txtHH[0]->setEnabled(true);
    w->txtHH[0]->setFocus();
    QTest::keyClick(w->txtHH[0], Qt::Key_Escape);
    QVERIFY(!w->picTime->isVisible());
    // The loaded lower-case "always" is kept as it was, because opening the editor alone does not
    // rewrite the cell.
    QCOMPARE(cell(w, 3, "time"), QStringLiteral("always"));
}

void TestEmailList::clearAndTestCaption()
{
    frmEmailList* w = open([] {
        EmailSettings.Emails[0] = entry(QStringLiteral("a@x.org"), QStringLiteral("Ann"), QStringLiteral("Always"));
    });
    QVERIFY(w);
    // The popup menu is the real one; the journal's stand-in picks its entries.
    ui::queuePopupPick(QStringLiteral("No email to test"));
    // Row 1 is empty, so its test entry is disabled and the queued pick cannot be taken.
    clickCell(w, 1, "email", Qt::RightButton);
    QCOMPARE(w->mnuEmailTest->text(), QStringLiteral("No email to test"));
    QVERIFY(!w->mnuEmailTest->isEnabled() && !w->cmdEmailTest->isEnabled());
    // Finds the most recent popup in the journal. Earlier popups from the same test can also be
    // present.
    auto lastPopup = [] {
        ui::JournalEntry last;
        for (const ui::JournalEntry& e : ui::journal()) {
            if (e.kind == QLatin1String("popup"))
                last = e;
        }
        return last;
    };
    QCOMPARE(lastPopup().caption, QStringLiteral("mnuEmailLst"));
    // The journalled text lists the menu entries separated by newlines.
    QCOMPARE(lastPopup().text, QStringLiteral("Clear\nNo email to test"));
    QCOMPARE(lastPopup().answer, QString()); // a disabled entry cannot be picked
    QCOMPARE(cell(w, 0, "email"), QStringLiteral("a@x.org"));

    ui::queuePopupPick(QStringLiteral("Clear"));
    // Right-clicking the name column still acts on the whole row. Clear empties all three fields
    // but keeps the row number.
    clickCell(w, 0, "name", Qt::RightButton);
    QVERIFY(!w->txtCell->isVisible()); // the right button opens no editor
    QCOMPARE(lastPopup().text, QStringLiteral("Clear\nSend a test email to a@x.org"));
    QCOMPARE(lastPopup().answer, QStringLiteral("Clear"));
    QCOMPARE(w->mnuEmailTest->text(), QStringLiteral("No email to test"));
    QCOMPARE(cell(w, 0, "email"), QString());
    QCOMPARE(cell(w, 0, "name"), QString());
    QCOMPARE(cell(w, 0, "time"), QString());
    QCOMPARE(w->lstEmails->topLevelItem(0)->text(0), QStringLiteral("1"));
    QVERIFY(w->cmdEmailsUpdate->isEnabled());
    QVERIFY(!w->cmdEmailTest->isEnabled());
}

void TestEmailList::carrierList_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("items");
    // Every accepted list ends with the fixed "Not in the list" entry.
    const QStringList both{"Acme Mobile [PHONE#@sms.example.net]", "Beta [phone#@b.example]", "Not in the list"};
    // Lines are trimmed and CR LF, LF and lone CR all end a line. The header line "Carriers" is
    // dropped, since it is not a carrier entry.
    QTest::newRow("CR LF") << QByteArray(
        "Carriers\r\n  Acme Mobile [PHONE#@sms.example.net]  \r\nBeta [phone#@b.example]\r\n")
                           << both;
    QTest::newRow("LF only") << QByteArray("  Acme Mobile [PHONE#@sms.example.net]  \nBeta [phone#@b.example]") << both;
    QTest::newRow("CR only") << QByteArray("Acme Mobile [PHONE#@sms.example.net]\rBeta [phone#@b.example]\r") << both;
    // A line is rejected when text follows the closing bracket, or when the bracketed part has no
    // "phone#" marker.
    QTest::newRow("text after bracket, no marker")
        << QByteArray("X [phone#@x.example] note\r\nY [number@y.example]\r\n") << QStringList{"Not in the list"};
    QTest::newRow("empty") << QByteArray() << QStringList{"Not in the list"};
    QTest::newRow("UTF-8") << QByteArray("T\xc3\xa9l\xc3\xa9"
                                         "com [phone#@t.example]\r\n")
                           << QStringList{QString::fromUtf8("Télécom [phone#@t.example]"), "Not in the list"};
    QTest::newRow("ANSI") << QByteArray("T\xe9l\xe9"
                                        "com [phone#@t.example]\r\n")
                          << QStringList{QString::fromUtf8("Télécom [phone#@t.example]"), "Not in the list"};
    // An older 8-bit list with a line added by an editor here: each line is read by its own form.
    QTest::newRow("ANSI and UTF-8 lines")
        << QByteArray("T\xe9l\xe9"
                      "com [phone#@t.example]\r\n"
                      "\xd0\x9c\xd0\xa2\xd0\xa1 [phone#@mts.example]\r\n")
        << QStringList{QString::fromUtf8("Télécom [phone#@t.example]"), QString::fromUtf8("МТС [phone#@mts.example]"),
                       "Not in the list"};
    // A leading UTF-8 byte-order mark is skipped and not shown as part of the first name.
    QTest::newRow("UTF-8 with a mark") << QByteArray("\xef\xbb\xbf\xd0\x9c\xd0\xa2\xd0\xa1 [phone#@mts.example]\r\n")
                                       << QStringList{QString::fromUtf8("МТС [phone#@mts.example]"), "Not in the list"};
}

void TestEmailList::carrierList()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, items);
    // The file is written during the fixture's setup, before showList opens the window, so the
    // combo is filled from it.
    frmEmailList* w = open([&] {
        QFile out(g_CarrierListFile);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    });
    QVERIFY(w);
    QStringList shown;
    for (int i = 0; i < w->cmbSMSCarrier->count(); ++i)
        shown << w->cmbSMSCarrier->itemText(i);
    QCOMPARE(shown, items);
    // The first entry is selected whatever the file holds.
    QCOMPARE(w->cmbSMSCarrier->currentIndex(), 0);
    w->cmdSMSEmail_Click();
    // The custom gateway box is visible only when no carrier was read and "Not in the list" is the
    // sole item.
    QCOMPARE(w->txtSMSCustomCarrier->isVisible(), items.size() == 1);
}

void TestEmailList::smsWizard()
{
    // Spaces, brackets and the hyphen are dropped from this number. The marker matches regardless
    // of case.
    QCOMPARE(EmailRules::buildSmsAddress(QStringLiteral("(555) 123-4567"),
                                         QStringLiteral("Acme Mobile [PHONE#@sms.example.net]"), QString()),
             QStringLiteral("5551234567@sms.example.net"));
    // Here "+" and "." stay in the number, and every "phone#" in the template is replaced, not
    // only the first.
    QCOMPARE(EmailRules::buildSmsAddress(QStringLiteral("+1.555"), QStringLiteral("Two [phone#@phone#.example]"),
                                         QString()),
             QStringLiteral("+1.555@+1.555.example"));
    // "Not in the list" takes the custom gateway text as the domain instead.
    QCOMPARE(EmailRules::buildSmsAddress(QStringLiteral("555"), QStringLiteral("Not in the list"),
                                         QStringLiteral("your-carrier-here")),
             QStringLiteral("555@your-carrier-here"));

    frmEmailList* w = open([] {
        writeText(g_CarrierListFile, QStringLiteral("Acme Mobile [PHONE#@sms.example.net]\r\n"));
        EmailSettings.Emails[0] = entry(QStringLiteral("5550001@old.example"), QStringLiteral("Ann"), QString());
        EmailSettings.Emails[1] = entry(QStringLiteral("ann@x.org"), QString(), QStringLiteral("Never"));
    });
    QVERIFY(w);
    // Save with no row selected: a message, nothing changes.
    w->cmdSMSEmail->click();
    QVERIFY(w->fraSMS->isVisible());
    ui::clearJournal();
    // Button 0 saves and button 1 cancels. Saving with no row selected shows one box, and the
    // wizard stays open.
    w->cmdSMSDone[0]->click();
    QCOMPARE(MainWindowFixture::boxes(),
             QStringList{"No selected email in the list found|Please select an item in the list to update."});
    QVERIFY(w->fraSMS->isVisible());
    w->cmdSMSDone[1]->click();
    QVERIFY(!w->fraSMS->isVisible());

    // A number before "@" is pre-filled; letters empty the box.
    clickCell(w, 0, "name");
    QTest::keyClick(w->txtCell, Qt::Key_Escape);
    w->cmdSMSEmail->click();
    // The part before "@" is pre-filled only when it is a number. The "ann" address below gives an
    // empty box.
    QCOMPARE(w->txtSMSPhone->text(), QStringLiteral("5550001"));
    w->cmdSMSDone[1]->click();
    clickCell(w, 1, "name");
    QTest::keyClick(w->txtCell, Qt::Key_Escape);
    w->cmdSMSEmail->click();
    QCOMPARE(w->txtSMSPhone->text(), QString());
    w->txtSMSPhone->setText(QStringLiteral("(555) 123-4567"));
    w->cmdSMSDone[0]->click();
    QVERIFY(!w->fraSMS->isVisible());
    QCOMPARE(cell(w, 1, "email"), QStringLiteral("5551234567@sms.example.net"));
    // Replacing the address keeps the row's existing time window.
    QCOMPARE(cell(w, 1, "time"), QStringLiteral("Never"));
    // The custom gateway.
    w->cmdSMSEmail->click();
    // With a single carrier in the file, index 1 is "Not in the list", which shows the custom
    // gateway box.
    w->cmbSMSCarrier->setCurrentIndex(1);
    QVERIFY(w->txtSMSCustomCarrier->isVisible());
    w->txtSMSPhone->setText(QStringLiteral("777"));
    w->cmdSMSDone[0]->click();
    QCOMPARE(cell(w, 1, "email"), QStringLiteral("777@your-carrier-here"));
    // Closing saves the rows, so the stored entry carries the new address, an empty name and the
    // kept window.
    w->close();
    QCOMPARE(EmailSettings.Emails[1],
             entry(QStringLiteral("777@your-carrier-here"), QString(), QStringLiteral("Never")));
}

void TestEmailList::editCarrierListCreatesFile()
{
    QStringList opened;
    // Stands in for the shell open so the path can be recorded. cleanup() restores the real
    // opener.
    frmEmailList::carrierListOpener = [&](const QString& path) { opened << path; };
    frmEmailList* w = open();
    QVERIFY(w);
    QVERIFY(!QFile::exists(g_CarrierListFile));
    w->cmdSMSEmail->click();
    w->cmdCarrierList->click();
    // A missing list is created empty before it is opened.
    QVERIFY(QFile::exists(g_CarrierListFile));
    QCOMPARE(QFileInfo(g_CarrierListFile).size(), 0);
    QCOMPARE(opened, QStringList{g_CarrierListFile});
}

void TestEmailList::closeBoxSaves()
{
    frmEmailList* w = open();
    QVERIFY(w);
    w->cmdEmailOpt->click();
    w->txtSMTPServ->setText(QStringLiteral("smtp.example.org"));
    w->chkSMTPReqAuth->setChecked(true);
    w->txtSMTPUN->setText(QStringLiteral("me"));
    w->txtSMTPPW->setText(QStringLiteral("pw"));
    w->txtEmailMoreOpt->setPlainText(QStringLiteral("More"));
    // An open text edit is kept, an open time editor is not.
    clickCell(w, 0, "email");
    QTRY_VERIFY(w->txtCell->hasFocus());
    QTest::keyClicks(w->txtCell, QStringLiteral("x@y.org"));
    // "Save Emails" stays disabled while the cell editor is still open, because typing alone does
    // not mark the list changed.
    QVERIFY(!w->cmdEmailsUpdate->isEnabled());
    // The close box saves the panel fields and commits the open cell edit. The new address gets
    // the "Always" window.
    w->close(); // the window's close box
    QVERIFY(!frmEmailList::instance() || !frmEmailList::instance()->isVisible());
    QCOMPARE(EmailSettings.SMTPServer, QStringLiteral("smtp.example.org"));
    QVERIFY(EmailSettings.ReqAuth);
    // Credentials are held in memory as Base64 of the typed text.
    QCOMPARE(EmailSettings.AuthUN, Base64Encode(QStringLiteral("me")));
    QCOMPARE(EmailSettings.AuthPW, Base64Encode(QStringLiteral("pw")));
    QCOMPARE(EmailSettings.AdditionalMsg, QStringLiteral("More"));
    QCOMPARE(EmailSettings.Emails[0], entry(QStringLiteral("x@y.org"), QString(), QStringLiteral("Always")));
}

void TestEmailList::shutdownKeepsOpenEdits()
{
    // Edits in a list still open at shutdown reach the workspace, the password only protected.
    frmEmailList* w = open();
    QVERIFY(w);
    w->txtSMTPServ->setText(QStringLiteral("smtp.shutdown.example"));
    w->chkSMTPReqAuth->setChecked(true);
    w->txtSMTPUN->setText(QStringLiteral("mailuser"));
    w->txtSMTPPW->setText(QStringLiteral("pw-secret-1"));
    // Closing the main window with the list still open saves it to the workspace.
    f->main->close();
    const QString workspace = defaultWorkspaceFile();
    QVERIFY(QFile::exists(workspace));
    const QString text = readText(workspace);
    QVERIFY(text.contains(QStringLiteral("smtp.shutdown.example")));
    // None of the typed password, its Base64 form or the Base64 of that may appear in the
    // workspace text.
    QVERIFY(!text.contains(QStringLiteral("pw-secret-1")));
    QVERIFY(!text.contains(Base64Encode(QStringLiteral("pw-secret-1"))));
    QVERIFY(!text.contains(Base64Encode(Base64Encode(QStringLiteral("pw-secret-1")))));
}

void TestEmailList::testMessagesThroughServer()
{
    // A local SMTP server that accepts only this user and password. error is empty once it is
    // ready to take messages.
    RealSmtpServer server(QStringLiteral("mailuser"), QStringLiteral("pw"));
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    frmEmailList* w = open([] {
        // An empty stored server makes the member test refuse, with a box pointing to the
        // configuration.
        EmailSettings.SMTPServer.clear();
        EmailSettings.Emails[0] = entry(QStringLiteral("member@example.org"), QStringLiteral("M"),
                                        QStringLiteral("Always"));
    });
    QVERIFY(w);
    // The member test needs saved settings.
    clickCell(w, 0, "name");
    QTest::keyClick(w->txtCell, Qt::Key_Escape);
    ui::clearJournal();
    // The member test reads only saved settings, so the values typed into the panel below do not
    // change this box.
    w->cmdEmailTest->click();
    QCOMPARE(MainWindowFixture::boxes().size(), 1);
    QVERIFY(MainWindowFixture::boxes()[0].contains(QStringLiteral("in the Configuration dialog: server")));

    // The settings test uses the panel as typed and sends to the sender itself.
    w->cmdEmailOpt->click();
    w->txtSMTPServ->setText(QStringLiteral("127.0.0.1"));
    w->txtSMTPPort->setText(QString::number(server.port));
    w->txtSMTPSenderEmail->setText(QStringLiteral("me@example.org"));
    w->chkSMTPReqAuth->setChecked(true);
    w->txtSMTPUN->setText(QStringLiteral("mailuser"));
    w->txtSMTPPW->setText(QStringLiteral("pw"));
    // The settings test sends with the unsaved panel values, from the sender to the sender.
    w->cmdEMailSetupTest->click();
    // Sending is asynchronous. This waits up to 10 seconds for the server to store the message.
    QTRY_COMPARE_WITH_TIMEOUT(server.messageFiles().size(), 1, 10000);
    QByteArray m = server.message(0);
    QVERIFY2(
        m.startsWith("X-Envelope-From: me@example.org\r\nX-Envelope-To: me@example.org\r\nX-Auth-Login: mailuser\r\n"),
        m.constData());
    QVERIFY(m.contains(QByteArray(QByteArray("\r\nSubject: ") + g_AppTitleVersion.toLatin1()
                                  + QByteArray(" SMTP Test Email\r\n"))));
    QVERIFY(m.contains("Congratulations, your SMTP settings are correctly configured"));
    // Column 2 of the newest event-log row reports the send result.
    QTRY_VERIFY(f->main->lstLog->topLevelItemCount() > 0
                && f->main->lstLog->topLevelItem(f->main->lstLog->topLevelItemCount() - 1)->text(2)
                       == QLatin1String("Email(s) sent"));

    // After saving, the member test uses the saved settings.
    w->cmdEmailsUpdate_Click();
    w->cmdEmailTest->click();
    QTRY_COMPARE_WITH_TIMEOUT(server.messageFiles().size(), 2, 10000);
    m = server.message(1);
    QVERIFY(m.contains("X-Envelope-To: member@example.org\r\n"));
    QVERIFY(m.contains("\r\nSubject: Test email for member@example.org\r\n"));
    QVERIFY(m.contains(QByteArray(QByteArray("Test email from ") + EmailSettings.SendersName.toLatin1()
                                  + QByteArray(" <me@example.org>"))));
}

void TestEmailList::smtpPasswordNeverShown()
{
    // A refused and an accepted log-on: the password appears in no event-log line, status text,
    // error-log line or workspace byte, neither as typed nor in its Base64 form.
    const QString password = QStringLiteral("Pw&Secr3t#x");
    RealSmtpServer server(QStringLiteral("mailuser"), password);
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    frmEmailList* w = open([] {});
    QVERIFY(w);
    w->cmdEmailOpt->click();
    w->txtSMTPServ->setText(QStringLiteral("127.0.0.1"));
    w->txtSMTPPort->setText(QString::number(server.port));
    w->txtSMTPSenderEmail->setText(QStringLiteral("me@example.org"));
    w->chkSMTPReqAuth->setChecked(true);
    w->txtSMTPUN->setText(QStringLiteral("mailuser"));

    // Text of the newest event-log row, or empty when the log has no rows.
    auto lastLogText = [this] {
        QTreeWidget* log = f->main->lstLog;
        return log->topLevelItemCount() ? log->topLevelItem(log->topLevelItemCount() - 1)->text(2) : QString();
    };
    QStringList seen;
    // Gathers every cell of the event log plus the status bar text and tooltip. It is called after
    // each attempt so both outcomes are covered.
    auto collect = [&] {
        QTreeWidget* log = f->main->lstLog;
        for (int i = 0; i < log->topLevelItemCount(); ++i)
            for (int c = 0; c < log->columnCount(); ++c)
                seen << log->topLevelItem(i)->text(c);
        seen << f->main->msgBarLog->text() << f->main->msgBarLog->toolTip();
    };

    w->txtSMTPPW->setText(password + QStringLiteral("-wrong"));
    w->cmdEMailSetupTest->click();
    // The wrong password fails the log-on, which shows up as "Timeout" in the log within 15
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(lastLogText() == QLatin1String("Timeout"), 15000);
    collect();
    w->txtSMTPPW->setText(password);
    w->cmdEMailSetupTest->click();
    QTRY_COMPARE_WITH_TIMEOUT(server.messageFiles().size(), 1, 10000);
    QTRY_COMPARE(lastLogText(), QStringLiteral("Email(s) sent"));
    collect();
    // Closing the main window writes the workspace. It must still hold the password record, but
    // only in a form none of the checked strings match.
    f->main->close();
    const QString wsText = readText(defaultWorkspaceFile());
    QVERIFY(wsText.contains(QStringLiteral("[SMTP.AuthPW]")));
    // The error log and the stored settings are added to the text that is searched.
    const QString all = seen.join(QLatin1Char('\n')) + f->errorLog() + wsText + f->settings();
    for (const QString& secret :
         QStringList{password, password + QStringLiteral("-wrong"), Base64Encode(password),
                     Base64Encode(password + QStringLiteral("-wrong")), Base64Encode(Base64Encode(password))})
        QVERIFY2(!all.contains(secret), qPrintable(secret));
}

void TestEmailList::earlierStoredCredentialsKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("user");     // the bytes an earlier version stored
    QTest::addColumn<QByteArray>("password"); // likewise
    QTest::addColumn<QString>("shownUser");
    QTest::addColumn<QString>("shownPassword");
    QTest::newRow("8-bit bytes that also read as UTF-8")
        << QByteArray("J\xC3\xBCrgen") << QByteArray("\xC3\xA9") << QStringLiteral("JÃ¼rgen") << QStringLiteral("Ã©");
    QTest::newRow("8-bit bytes that are no UTF-8") << QByteArray("J\xFCrgen") << QByteArray("Gr\xFC\xDF\x80")
                                                   << QStringLiteral("Jürgen") << QStringLiteral("Grüß€");
    QTest::newRow("bytes that begin as the UTF-8 mark") << QByteArray("mailuser") << QByteArray("\xEF\xBB\xBFpw")
                                                        << QStringLiteral("mailuser") << QStringLiteral("ï»¿pw");
}

// The SMTP user name and password of a workspace an earlier version wrote: each a byte a character
// in Windows-1252, as that version held them. The window shows them so, saves them back unchanged,
// and the mail server is sent the very bytes it was sent before.
void TestEmailList::earlierStoredCredentialsKeepTheirBytes()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(QString, shownUser);
    QFETCH(QString, shownPassword);
    // The server is given the raw stored bytes, so a log-on succeeds only when those exact bytes
    // are sent.
    RealSmtpServer server(user, password);
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    // In memory the credentials are Base64; the user name's record holds that Base64 again, and the
    // password's plain form too.
    const QByteArray userRecord = "[SMTP.AuthUN]" + user.toBase64().toBase64();
    // On disk each credential is Base64 of its in-memory Base64, as the two toBase64 calls build
    // it.
    const QByteArray passwordRecord = "[SMTP.AuthPW]" + password.toBase64().toBase64();
    const QByteArray earlier = mainRectRecord() + frameRecord("[EMAILML]member@example.org")
                               + frameRecord("[SMTP.SMTPServer]127.0.0.1")
                               + frameRecord("[SMTP.SMTPPort]" + QByteArray::number(server.port))
                               + frameRecord("[SMTP.SendersEmail]me@example.org") + frameRecord("[SMTP.ReqAuth]1")
                               + frameRecord(userRecord) + frameRecord(passwordRecord);
    QString workspace;
    frmEmailList* w = open([&] {
        // Writes the workspace and points g_WorkspaceFile at it before the window loads, so the
        // settings come from this file.
        workspace = g_DataFolder + QStringLiteral("/earlier.wsw");
        QFile file(workspace);
        if (file.open(QIODevice::WriteOnly))
            file.write(earlier);
        g_WorkspaceFile = workspace;
    });
    QVERIFY(w);
    QCOMPARE(g_WorkspaceFile, workspace);
    QCOMPARE(EmailSettings.AuthUN, QString::fromLatin1(user.toBase64()));
    QCOMPARE(EmailSettings.AuthPW, QString::fromLatin1(password.toBase64()));
    // The boxes show each stored byte as one character, as listed in shownUser and shownPassword.
    QCOMPARE(w->txtSMTPUN->text(), shownUser);
    QCOMPARE(w->txtSMTPPW->text(), shownPassword);

    // Shown and left alone, saved: the same Base64 as before.
    w->cmdEmailOpt->click();
    w->cmdDone->click();
    w->cmdEmailsUpdate_Click();
    QCOMPARE(EmailSettings.AuthUN, QString::fromLatin1(user.toBase64()));
    QCOMPARE(EmailSettings.AuthPW, QString::fromLatin1(password.toBase64()));

    // The member test logs on with the bytes the server knows.
    clickCell(w, 0, "name");
    QTest::keyClick(w->txtCell, Qt::Key_Escape);
    w->cmdEmailTest->click();
    QTRY_COMPARE_WITH_TIMEOUT(server.messageFiles().size(), 1, 10000);
    // The server records the log-on name it received. That name must be the original bytes.
    const QByteArray login = "\r\nX-Auth-Login: " + user + "\r\n";
    QVERIFY(server.message(0).contains(login));

    // Saved at exit, the user name's record is byte for byte as the earlier version wrote it.
    w->close();
    // Closing the list and then the main window writes the workspace. The user-name record must
    // come out identical.
    f->main->close();
    QFile file(workspace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains(frameRecord(userRecord)));
}

void TestEmailList::snapshot()
{
    // The pictures are rendered in order, each after the UI change that precedes it.
    RENDER_ONLY();
    frmEmailList* w = open([] {
        EmailSettings.Emails[0] = entry(QStringLiteral("ops@example.org"), QStringLiteral("Operations"),
                                        QStringLiteral("Always"));
        EmailSettings.Emails[1] = entry(QStringLiteral("5551234567@sms.example.net"), QStringLiteral("On call"),
                                        QStringLiteral("08:00 - 16:00"));
        EmailSettings.Emails[2] = entry(QStringLiteral("night@example.org"), QStringLiteral("Night desk"),
                                        QStringLiteral("Never"));
    });
    QVERIFY(w);
    clickCell(w, 2, "name");
    QVERIFY(w->txtCell->isVisible());
    render::picture(w, QStringLiteral("email-list-edit"));
    QTest::keyClick(w->txtCell, Qt::Key_Escape);
    clickCell(w, 1, "time");
    render::picture(w, QStringLiteral("email-list-grid"));
    // The time editor is hidden directly so that it does not overlap the options panel in the next
    // picture.
    w->picTime->hide();
    w->cmdEmailOpt->click();
    w->chkSMTPReqAuth->setChecked(true);
    render::picture(w, QStringLiteral("email-list-options"));
    w->cmdDone->click();
    w->cmdSMSEmail->click();
    render::picture(w, QStringLiteral("email-list-sms"));
}

// Supplies main(), which creates the application object and runs every slot of TestEmailList.
QTEST_MAIN(TestEmailList)
#include "tst_emaillist.moc"
