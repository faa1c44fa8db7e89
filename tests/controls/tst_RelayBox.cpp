/*
 * Checks the six-relay panel widget: its twip layout and pixel-snapped child geometry, its panel
 * colours, the rules that decide which of each relay's four controls are enabled, the events its
 * buttons and lock boxes raise, and its captions, lamps and index checks. Each test builds a fresh
 * panel through makePanel, which resizes, shows and renders it, so the first layout and paint are
 * done before any assertion. enables reads a relay's enabled state back as a four-letter string.
 * EventLog or QSignalSpy records what the panel raises, so an expected order can be compared as
 * one list. installTestSeams runs once before all tests; at its 15 twips per pixel a 400 x 160
 * panel is 6000 x 2400 twips.
 */
#include "controls/RelayBox.h"
#include "controls/frmImgLeds.h"

#include "ControlsTestSupport.h"
#include "tests/support/RenderPictures.h"
#include "tests/support/TestSeams.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace modGdiDrawing;

namespace {
// Default size is 400 x 160 pixels; renderNow after show forces the first paint at once, so
// keptImage and repaintCount reflect the sized panel rather than an empty widget.
std::unique_ptr<RelayBox> makePanel(int width = 400, int height = 160)
{
    auto c = std::make_unique<RelayBox>();
    c->resize(width, height);
    c->show();
    c->renderNow();
    return c;
}

// Enabled flags of latch, momentary, lamp and lock box as "TTTF".
QString enables(const RelayBox& c, int i)
{
    // The order is fixed, so "FFFT" reads as a locked relay whose only live control is its lock
    // box.
    QString out;
    for (const QWidget* w :
         {static_cast<const QWidget*>(c.cmdRelayLatch(i)), static_cast<const QWidget*>(c.cmdRelayMom(i)),
          static_cast<const QWidget*>(c.imgState(i)), static_cast<const QWidget*>(c.chkLock(i))})
        out += w->isEnabled() ? QLatin1Char('T') : QLatin1Char('F');
    return out;
}

// Every event of the panel in the order raised.
struct EventLog {
    // Each lambda captures this log, so the log must stay alive as long as the panel can still
    // emit; passing the panel as context ends the connections when the panel is destroyed.
    QStringList events;
    explicit EventLog(RelayBox& c)
    {
        QObject::connect(&c, &RelayBox::LeftClickLatch, &c,
                         [this](std::int16_t i) { events << QStringLiteral("Latch %1").arg(i); });
        QObject::connect(&c, &RelayBox::LeftClickMom, &c,
                         [this](std::int16_t i) { events << QStringLiteral("Mom %1").arg(i); });
        QObject::connect(&c, &RelayBox::SetLockState, &c, [this](std::int16_t i, bool s) {
            events << QStringLiteral("Lock %1 %2").arg(i).arg(s ? QStringLiteral("true") : QStringLiteral("false"));
        });
    }
};
} // namespace

class TestRelayBox : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before any panel exists, so every panel is measured at the seam's screen
    // settings.
    void initTestCase() { installTestSeams(); }
    void layoutValues();
    void childGeometry();
    void panelColours();
    void nothingDrawnBeforeFirstResize();
    void enableTable_data();
    void enableTable();
    void permissionSurvivesRepaintsAndResizes();
    void momentaryButton();
    void latchButton();
    void disabledButtonsRaiseNothing();
    void lockBoxClickAndOwnerValue();
    void lockBoxFullyDrawn_data();
    void lockBoxFullyDrawn();
    void captionsStatesAndLamps();
    void indexErrors();
    void artifacts();
};

void TestRelayBox::layoutValues()
{
    // Expected values for 6000 x 2400 twips; the latch button takes 0.7 of B and the momentary
    // button the other 0.3, which childGeometry sees as 1587.6 twips -> 106 pixels and 680.4 ->
    // 45.36 -> 45 pixels.
    const RelayBoxLayout l = relayBoxLayout(6000, 2400);
    QCOMPARE(l.S, 240.0);
    QCOMPARE(l.X, 288);
    QCOMPARE(l.B, 2268);
    QCOMPARE(l.L, 648);
    QCOMPARE(l.T, 192);
    QCOMPARE(0.7 * l.B, 1587.6);
    // Compared within a tolerance because 0.3 * 2268 is not exact in binary floating point.
    QVERIFY(std::abs(0.3 * l.B - 680.4) < 1e-9);
    QCOMPARE(l.H, 160);
    QVERIFY(std::abs(l.latchFontPt - 11.2) < 1e-9);
    QVERIFY(std::abs(l.momFontPt - 12.8) < 1e-9);
    // A narrow panel takes its lamp size and centre from the width.
    const RelayBoxLayout n = relayBoxLayout(1500, 2400);
    // 150 twips is a 10-pixel lamp at 15 twips per pixel, against 16 pixels for the 240-twip lamp
    // above.
    QCOMPARE(n.S, 150.0);
    QCOMPARE(n.X, 180);
}

void TestRelayBox::childGeometry()
{
    auto c = makePanel(); // 6000 x 2400 twips
    // Snapped to whole pixels: 168 -> 11.2 -> 11, 396 -> 26.4 -> 26, 1587.6 -> 105.84 -> 106.
    QCOMPARE(c->imgState(0)->geometry(), QRect(11, 26, 16, 16));
    // The latch starts where the 16-pixel lamp ends (11 + 16 = 27), and the momentary button
    // starts where the latch ends (27 + 106 = 133).
    QCOMPARE(c->cmdRelayLatch(0)->geometry(), QRect(27, 13, 106, 43));
    QCOMPARE(c->cmdRelayMom(0)->geometry(), QRect(133, 13, 45, 43));
    QCOMPARE(c->chkLock(0)->geometry().size(), QSize(13, 14));
    // The lock box follows the momentary button: 133 + 45 = 178.
    QCOMPARE(c->chkLock(0)->geometry().left(), 178);
    QCOMPARE(c->chkLock(0)->geometry().top(), 28);
    // Rows are L + 40 twips apart: 880 -> 58.67 -> 59 and 1568 -> 104.53 -> 105.
    QCOMPARE(c->cmdRelayLatch(1)->geometry().top(), 59);
    QCOMPARE(c->cmdRelayLatch(2)->geometry().top(), 105);
    // Row 1's lamp moves down with its row, 26 -> 73; each coordinate is snapped from twips on its
    // own, so steps between rows can differ by a pixel.
    QCOMPARE(c->imgState(1)->geometry(), QRect(11, 73, 16, 16));
    // The right column starts after relay 0's row and half a lamp.
    QCOMPARE(c->imgState(3)->geometry().left(), 199);
    // The right column repeats the left one: a 16-pixel lamp at 199, then the latch at 199 + 16 =
    // 215 and the momentary button at 215 + 106 = 321.
    QCOMPARE(c->cmdRelayLatch(3)->geometry().left(), 215);
    QCOMPARE(c->cmdRelayLatch(5)->geometry().topLeft(), QPoint(215, 105));
    QCOMPARE(c->cmdRelayMom(5)->geometry().left(), 321);
    // Tooltips, the "M" caption and the font are checked on relay 0 only.
    QCOMPARE(c->cmdRelayLatch(0)->toolTip(), QStringLiteral("Latch/Unlatch Relay"));
    QCOMPARE(c->cmdRelayMom(0)->toolTip(), QStringLiteral("Momentary"));
    QCOMPARE(c->cmdRelayMom(0)->text(), QStringLiteral("M"));
    QCOMPARE(c->chkLock(0)->toolTip(), QStringLiteral("Lock relay state (disable manual and automatic operation)"));
    QCOMPARE(c->cmdRelayLatch(0)->font().family(), QStringLiteral("Arial"));
}

void TestRelayBox::panelColours()
{
    auto c = makePanel();
    const QImage& img = c->keptImage();
    // Column 200 crosses the panel's top edge: row 0 is the outline, row 1 the border and row 3
    // the inner outline. Enabled, these are the green scheme's outline and border from
    // tst_modGdiDrawing; disabled, rows 1, 8 and 3 take the grey scheme's border, fill and
    // outline.
    COMPARE_COLOUR(pixelAt(img, 0, 0), kWindowBackColor);
    COMPARE_COLOUR(pixelAt(img, 200, 0), RGB(32, 144, 32));
    COMPARE_COLOUR(pixelAt(img, 200, 1), RGB(48, 192, 48));
    COMPARE_COLOUR(pixelAt(img, 200, 3), RGB(32, 144, 32));
    COMPARE_COLOUR(pixelAt(img, 200, 8), RGB(248, 248, 248));
    c->setEnabled(false);
    // The disabled colours are read only after renderNow has painted the kept image again.
    c->renderNow();
    COMPARE_COLOUR(pixelAt(c->keptImage(), 200, 1), RGB(160, 160, 160));
    COMPARE_COLOUR(pixelAt(c->keptImage(), 200, 8), RGB(224, 224, 224));
    COMPARE_COLOUR(pixelAt(c->keptImage(), 200, 3), RGB(80, 80, 80));
}

void TestRelayBox::nothingDrawnBeforeFirstResize()
{
    // The panel is never resized or shown, so renderNow paints nothing and repaintCount stays 0,
    // yet Enabled and every child's flag already follow setEnabled(false).
    RelayBox c;
    c.setEnabled(false);
    c.renderNow();
    QCOMPARE(c.repaintCount(), 0);
    QVERIFY(!c.Enabled());
    for (int i = 0; i < 6; ++i)
        QCOMPARE(enables(c, i), QStringLiteral("FFFF"));
}

// Each row runs its steps on a freshly made panel and then reads relays 2 and 4. A relay's
// controls are live only when the panel is enabled and its ButtonEnabled is true; a lock then
// disables the latch, momentary button and lamp but leaves the lock box live. Relay 4 never gets
// permission, so it stays "FFFF" in every row, which shows that steps on relay 2 do not spread to
// other relays.
void TestRelayBox::enableTable_data()
{
    // Steps on relay 2: E/e panel enabled true/false, P/p ButtonEnabled true/false, L/l LockState true/false,
    // R resize (a repaint).
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("relay2");
    QTest::addColumn<QString>("relay4");
    // A new panel starts with no relay permitted.
    QTest::newRow("initial") << ""
                             << "FFFF"
                             << "FFFF";
    QTest::newRow("panel enabled without permission") << "eE"
                                                      << "FFFF"
                                                      << "FFFF";
    QTest::newRow("permitted and enabled") << "P"
                                           << "TTTT"
                                           << "FFFF";
    QTest::newRow("locked") << "PL"
                            << "FFFT"
                            << "FFFF";
    QTest::newRow("unlocked again") << "PLl"
                                    << "TTTT"
                                    << "FFFF";
    // Once permission is withdrawn, a panel re-enable, a lock change or a repaint (this row and
    // the next two) must not turn the controls back on.
    QTest::newRow("permission withdrawn, panel re-enabled") << "PpeE"
                                                            << "FFFF"
                                                            << "FFFF";
    QTest::newRow("permission withdrawn, lock change") << "PpLl"
                                                       << "FFFF"
                                                       << "FFFF";
    QTest::newRow("permission withdrawn, repaint") << "PpR"
                                                   << "FFFF"
                                                   << "FFFF";
    // Permission given while the panel is disabled is kept and takes effect when the panel is
    // enabled.
    QTest::newRow("permitted while panel disabled") << "eP"
                                                    << "FFFF"
                                                    << "FFFF";
    QTest::newRow("then panel enabled") << "ePE"
                                        << "TTTT"
                                        << "FFFF";
    // The lock survives a disable and enable cycle and a resize; the last row shows that disabling
    // the panel turns off even a locked relay's lock box.
    QTest::newRow("locked relay through enable and resize") << "PLeER"
                                                            << "FFFT"
                                                            << "FFFF";
    QTest::newRow("disabled panel") << "PLe"
                                    << "FFFF"
                                    << "FFFF";
}

void TestRelayBox::enableTable()
{
    QFETCH(QString, steps);
    auto c = makePanel();
    for (const QChar s : steps) {
        switch (s.toLatin1()) {
        case 'E':
            c->setEnabled(true);
            break;
        case 'e':
            c->setEnabled(false);
            break;
        case 'P':
            c->setButtonEnabled(2, true);
            break;
        case 'p':
            c->setButtonEnabled(2, false);
            break;
        case 'L':
            c->setLockState(2, true);
            break;
        case 'l':
            c->setLockState(2, false);
            break;
        case 'R':
            // Widening by 10 pixels causes a new layout and repaint and changes nothing else.
            c->resize(c->width() + 10, c->height());
            break;
        }
        // Rendering after every step lets a repaint run between changes, so any enable state
        // rebuilt while painting is exercised as well.
        c->renderNow();
    }
    QTEST(enables(*c, 2), "relay2");
    QTEST(enables(*c, 4), "relay4");
}

void TestRelayBox::permissionSurvivesRepaintsAndResizes()
{
    // The owner's usual order: reset, access level, then every record update sets Enabled and the relays.
    auto c = makePanel();
    c->setEnabled(false);
    for (std::int16_t i = 0; i < 6; ++i)
        c->setButtonEnabled(i, false); // reader login
    c->setEnabled(true);
    c->renderNow();
    for (std::int16_t i = 0; i < 6; ++i) {
        // Only relay 1 is locked; with permission off, all four controls stay disabled whatever
        // the lock.
        c->setLockState(i, i == 1);
        QCOMPARE(enables(*c, i), QStringLiteral("FFFF"));
    }
    // Permission alone, with no new setEnabled or lock update, must switch the relays back on:
    // locked relay 1 gets only its lock box, the others everything.
    for (std::int16_t i = 0; i < 6; ++i)
        c->setButtonEnabled(i, true); // controller login
    for (int i = 0; i < 6; ++i)
        QCOMPARE(enables(*c, i), i == 1 ? QStringLiteral("FFFT") : QStringLiteral("TTTT"));
}

void TestRelayBox::momentaryButton()
{
    auto c = makePanel();
    // Every relay is permitted, since a new panel starts with all buttons disabled.
    for (std::int16_t i = 0; i < 6; ++i)
        c->setButtonEnabled(i, true);
    EventLog log(*c);
    QPushButton* m = c->cmdRelayMom(4);

    // A mouse press on the momentary button raises LeftClickLatch for its relay at once;
    // LeftClickMom follows only when the press ends as a click, released over the button.
    QTest::mousePress(m, Qt::LeftButton);
    QCOMPARE(log.events, QStringList{QStringLiteral("Latch 4")}); // at once, on the press
    QTest::mouseRelease(m, Qt::LeftButton);
    QCOMPARE(log.events, (QStringList{QStringLiteral("Latch 4"), QStringLiteral("Mom 4")}));

    log.events.clear();
    QTest::mousePress(m, Qt::LeftButton);
    QTest::mouseRelease(m, Qt::LeftButton, {}, QPoint(-20, -20)); // released elsewhere
    QCOMPARE(log.events, QStringList{QStringLiteral("Latch 4")});

    log.events.clear();
    // A right-button click still raises Latch from the press but no Mom.
    QTest::mouseClick(m, Qt::RightButton);
    QCOMPARE(log.events, QStringList{QStringLiteral("Latch 4")});

    log.events.clear();
    // The space key clicks the button without a mouse press, so only Mom is raised.
    QTest::keyClick(m, Qt::Key_Space);
    QCOMPARE(log.events, QStringList{QStringLiteral("Mom 4")});
}

void TestRelayBox::latchButton()
{
    auto c = makePanel();
    c->setButtonEnabled(0, true);
    // Spies on both signals show that a latch click raises only LeftClickLatch, carrying relay
    // index 0.
    QSignalSpy latch(c.get(), &RelayBox::LeftClickLatch);
    QSignalSpy mom(c.get(), &RelayBox::LeftClickMom);
    QTest::mouseClick(c->cmdRelayLatch(0), Qt::LeftButton);
    QCOMPARE(latch.count(), 1);
    QCOMPARE(latch.at(0).at(0).value<std::int16_t>(), 0);
    QCOMPARE(mom.count(), 0);
}

void TestRelayBox::disabledButtonsRaiseNothing()
{
    auto c = makePanel();
    c->setButtonEnabled(3, true);
    c->setLockState(3, true);
    c->setButtonEnabled(5, false);
    EventLog log(*c);
    // Relay 3 is permitted but locked, so its latch and momentary buttons are disabled; relay 5
    // has no permission, so even its lock box is disabled. No click on these raises any of the
    // three signals.
    QTest::mouseClick(c->cmdRelayMom(3), Qt::LeftButton);
    QTest::mouseClick(c->cmdRelayLatch(3), Qt::LeftButton);
    QTest::mouseClick(c->cmdRelayMom(5), Qt::LeftButton);
    QTest::mouseClick(c->chkLock(5), Qt::LeftButton);
    QCOMPARE(log.events, QStringList{});
}

void TestRelayBox::lockBoxClickAndOwnerValue()
{
    auto c = makePanel();
    c->setButtonEnabled(2, true);
    QSignalSpy lock(c.get(), &RelayBox::SetLockState);

    // The owner's lock raises no event.
    c->setLockState(2, true);
    QCOMPARE(lock.count(), 0);
    QVERIFY(c->chkLock(2)->isChecked());
    c->setLockState(2, false);
    QCOMPARE(lock.count(), 0);

    // The operator's click asks for a lock but changes nothing by itself.
    QTest::mouseClick(c->chkLock(2), Qt::LeftButton);
    QCOMPARE(lock.count(), 1);
    QCOMPARE(lock.at(0).at(0).value<std::int16_t>(), 2);
    QCOMPARE(lock.at(0).at(1).toBool(), true);
    QVERIFY(c->chkLock(2)->isChecked());
    // LockState reports the owner's last value, not the box, and the click alone leaves the
    // buttons enabled.
    QCOMPARE(c->LockState(2), false);
    QCOMPARE(enables(*c, 2), QStringLiteral("TTTT"));

    // The owner passes the old lock again (the unit did not apply it yet): nothing changes, the box
    // keeps the operator's click.
    c->setLockState(2, false);
    c->setLockState(2, false);
    QVERIFY(c->chkLock(2)->isChecked());
    QCOMPARE(c->LockState(2), false);
    QCOMPARE(enables(*c, 2), QStringLiteral("TTTT"));
    QCOMPARE(lock.count(), 1);

    // The unit applied it: the stored lock follows and the buttons are disabled.
    c->setLockState(2, true);
    QVERIFY(c->chkLock(2)->isChecked());
    QCOMPARE(enables(*c, 2), QStringLiteral("FFFT"));
    QCOMPARE(lock.count(), 1);

    // The operator unlocks, the unit keeps reporting locked: the box stays cleared until the unit
    // reports a change, which then sets the box from code without an event.
    QTest::mouseClick(c->chkLock(2), Qt::LeftButton);
    QCOMPARE(lock.count(), 2);
    QCOMPARE(lock.at(1).at(1).toBool(), false);
    c->setLockState(2, true);
    QVERIFY(!c->chkLock(2)->isChecked());
    QCOMPARE(c->LockState(2), true);
    QCOMPARE(enables(*c, 2), QStringLiteral("FFFT"));
    // The unit's change to false clears LockState and enables the buttons again; the box already
    // matched, so it does not move.
    c->setLockState(2, false);
    QVERIFY(!c->chkLock(2)->isChecked());
    QCOMPARE(enables(*c, 2), QStringLiteral("TTTT"));
    c->setLockState(2, true);
    // A real change from code checks the box again and, unlike the operator's clicks, raises no
    // SetLockState.
    QVERIFY(c->chkLock(2)->isChecked());
    QCOMPARE(lock.count(), 2);
}

void TestRelayBox::lockBoxFullyDrawn_data()
{
    QTest::addColumn<bool>("checked");
    QTest::newRow("unchecked") << false;
    QTest::newRow("checked") << true;
}

// The lock box keeps its small fixed size; the box the operator sees must fit in it whole, with
// its left and right edges both drawn (the platform's own check mark is larger than the box).
void TestRelayBox::lockBoxFullyDrawn()
{
    QFETCH(bool, checked);
    auto c = makePanel();
    c->setButtonEnabled(5, true);
    c->setLockState(5, checked);
    QCheckBox* box = c->chkLock(5);
    // grab renders the checkbox alone at its widget size, which must stay 13 x 14 as childGeometry
    // requires.
    const QImage shot = box->grab().toImage();
    QCOMPARE(shot.size(), QSize(13, 14));
    // A side edge is a column that is dark over most of the box's height.
    auto darkRun = [&](int x) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            n += qGray(shot.pixel(x, y)) < 200 ? 1 : 0;
        return n;
    };
    // With width 13, half is 6: the left scan tries columns 0 to 5 and the right scan 12 down to
    // 7, and each needs at least 7 dark rows out of 14.
    const int half = shot.width() / 2;
    int left = -1, right = -1;
    for (int x = 0; x < half && left < 0; ++x)
        if (darkRun(x) >= shot.height() / 2)
            left = x;
    for (int x = shot.width() - 1; x > half && right < 0; --x)
        if (darkRun(x) >= shot.height() / 2)
            right = x;
    QVERIFY2(left >= 0, "left edge of the lock box not drawn");
    QVERIFY2(right >= 0, "right edge of the lock box not drawn");
    // The box is drawn whole, not cut at one side.
    QVERIFY(std::abs(left - (shot.width() - 1 - right)) <= 1);
}

void TestRelayBox::captionsStatesAndLamps()
{
    auto c = makePanel();
    for (int i = 0; i < 6; ++i) {
        // Default captions are 1-based, "Relay 1" to "Relay 6", and every lamp starts as image 9.
        QCOMPARE(c->ButtonCaption(std::int16_t(i)), QStringLiteral("Relay %1").arg(i + 1));
        QCOMPARE(c->cmdRelayLatch(i)->text(), QStringLiteral("Relay %1").arg(i + 1));
        QCOMPARE(c->imgState(i)->picture(), frmImgLeds::instance().imgLED(9));
    }
    // A name from the unit is shown as it stands and gives no keyboard shortcut.
    c->setButtonCaption(1, QStringLiteral("R&D feed"));
    QCOMPARE(c->ButtonCaption(1), QStringLiteral("R&D feed"));
    // The button shows "&&" so the ampersand appears as written instead of turning D into a
    // mnemonic; ButtonCaption still returns the text as given.
    QCOMPARE(c->cmdRelayLatch(1)->text(), QStringLiteral("R&&D feed"));
    QVERIFY(c->cmdRelayLatch(1)->shortcut().isEmpty());

    // The count is taken before the changes, so comparing it after renderNow proves they caused no
    // panel repaint.
    const int count = c->repaintCount();
    // On shows lamp image 4 and off shows image 9; ButtonState reads back the value set.
    c->setButtonState(1, true);
    QCOMPARE(c->imgState(1)->picture(), frmImgLeds::instance().imgLED(4));
    QCOMPARE(c->ButtonState(1), true);
    c->setButtonState(1, false);
    QCOMPARE(c->imgState(1)->picture(), frmImgLeds::instance().imgLED(9));
    c->renderNow();
    QCOMPARE(c->repaintCount(), count); // captions and states do not redraw the panel

    // setShowLEDState hides or shows only that relay's lamp widget.
    c->setShowLEDState(3, false);
    QVERIFY(c->imgState(3)->isHidden());
    c->setShowLEDState(3, true);
    QVERIFY(!c->imgState(3)->isHidden());
}

void TestRelayBox::indexErrors()
{
    auto c = makePanel();
    // Valid relay indices are 0 to 5; one past each end, 6 and -1, must raise ControlError from
    // every indexed setter.
    for (std::int16_t bad : {std::int16_t(6), std::int16_t(-1)}) {
        QVERIFY_THROWS_EXCEPTION(ControlError, c->setButtonCaption(bad, QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(ControlError, c->setButtonEnabled(bad, true));
        QVERIFY_THROWS_EXCEPTION(ControlError, c->setButtonState(bad, true));
        QVERIFY_THROWS_EXCEPTION(ControlError, c->setLockState(bad, true));
        QVERIFY_THROWS_EXCEPTION(ControlError, c->setShowLEDState(bad, false));
    }
}

void TestRelayBox::artifacts()
{
    RENDER_ONLY();
    // Slightly larger than the default, with captions of different lengths, an ampersand, two
    // lamps on and relay 3 locked, so the saved pictures show enabled and disabled rendering with
    // varied content.
    auto c = makePanel(420, 170);
    const char* names[] = {"Transmitter", "Backup PSU", "R&D feed", "Fan", "Lights", "Spare"};
    for (std::int16_t i = 0; i < 6; ++i) {
        c->setButtonCaption(i, QString::fromLatin1(names[i]));
        c->setButtonEnabled(i, true);
        c->setButtonState(i, i == 0 || i == 4);
        c->setLockState(i, i == 3);
    }
    c->renderNow();
    saveArtifact(c.get(), QStringLiteral("relaybox-enabled"));
    c->setEnabled(false);
    c->renderNow();
    saveArtifact(c.get(), QStringLiteral("relaybox-disabled"));
}

QTEST_MAIN(TestRelayBox)
#include "tst_RelayBox.moc"
