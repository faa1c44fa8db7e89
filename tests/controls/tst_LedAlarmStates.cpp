/*
 * Exercises two lamp panels, LED (one lamp beside a caption) and AlarmStates (nine captioned
 * lamps), in the same way as the meter tests. Pure layout functions are checked in twips and
 * pixels, then a live control is resized, shown and rendered so its kept image, drawn-text record,
 * lamp widgets and repaint counter can be inspected. Lamp pictures are compared with the shared
 * frmImgLeds images by index. Out-of-range colour or alarm indexes must throw ControlError and
 * leave pictures and repaint count unchanged, and an out-of-range scheme colour is taken as 1.
 */
#include "controls/AlarmStates.h"
#include "controls/LED.h"
#include "controls/frmImgLeds.h"

#include "ControlsTestSupport.h"
#include "tests/support/RenderPictures.h"
#include "tests/support/TestSeams.h"

#include <QtTest>
#include <memory>

using namespace modGdiDrawing;

namespace {
// Resizing, showing and rendering are all done before a control is handed to a test, so every test
// starts from a drawn picture.
template <class Control>
std::unique_ptr<Control> makeControl(int width, int height)
{
    auto c = std::make_unique<Control>();
    c->resize(width, height);
    c->show();
    c->renderNow();
    return c;
}

const QImage& led(int index)
{
    return frmImgLeds::instance().imgLED(index);
}

// Row 1 at mid-width lies in the panel's top border, whose colour follows the scheme and enable
// state.
COLORREF border(const GdiControl& c)
{
    return pixelAt(c.keptImage(), c.keptImage().width() / 2, 1);
}
} // namespace

class TestLedAlarmStates : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTestSeams(); }
    // LED
    void ledLayout();
    void ledStateBeforeFirstResize();
    void ledStateAndColours();
    void ledSchemeColor();
    void ledDisabledLook();
    void ledBadColourIndex();
    void ledArtifacts();
    // AlarmStates
    void alarmLayout();
    void alarmInitialLook();
    void alarmCaptionColours_data();
    void alarmCaptionColours();
    void alarmStateAndColours();
    void alarmSchemeAndIndexErrors();
    void alarmArtifacts();
};

void TestLedAlarmStates::ledLayout()
{
    // 3000 by 600 twips is 200 by 40 px. The lamp at 240, 120, 360 twips becomes 16, 8 and a 24 px
    // square, and the left-aligned caption starts at x 45, right of the lamp.
    const LEDLayout l = ::ledLayout(3000, 600);
    QCOMPARE(l.W, 200);
    QCOMPARE(l.H, 40);
    QCOMPARE(l.captionFont, 20);
    QCOMPARE(l.lamp, QRectF(240, 120, 360, 360));

    auto c = makeControl<LED>(200, 40);
    QCOMPARE(GdiControl::twipsGeometry(c->imgLed()), QRectF(240, 120, 360, 360));
    QCOMPARE(c->imgLed()->geometry(), QRect(16, 8, 24, 24));
    QCOMPARE(c->drawnTexts(), (QList<DrawnText>{{QStringLiteral("State"), 45, 10, 20, 400, QStringLiteral("Arial"),
                                                 RGB(64, 64, 96), TA_LEFT}}));
    COMPARE_COLOUR(border(*c), RGB(48, 192, 48));
    COMPARE_COLOUR(pixelAt(c->keptImage(), 0, 0), kWindowBackColor);
    QCOMPARE(c->imgLed()->plainToolTip(), QStringLiteral("Current LED Status"));
}

void TestLedAlarmStates::ledStateBeforeFirstResize()
{
    // Before any resize the lamp picture still follows the state (9 off, 4 on), but nothing is
    // drawn.
    LED c;
    QCOMPARE(c.imgLed()->picture(), led(9));
    c.setState(true);
    QCOMPARE(c.imgLed()->picture(), led(4));
    c.renderNow();
    QCOMPARE(c.repaintCount(), 0);
    QVERIFY(c.keptImage().isNull());
}

void TestLedAlarmStates::ledStateAndColours()
{
    auto c = makeControl<LED>(200, 40);
    int count = c->repaintCount();
    // A state change plus a caption change give one repaint together. Repeating equal writes adds
    // none.
    c->setState(true);
    c->setCaption(QStringLiteral("Door open"));
    c->renderNow();
    QCOMPARE(c->repaintCount(), ++count);
    QCOMPARE(c->imgLed()->picture(), led(4));
    QCOMPARE(c->drawnTexts().first().text, QStringLiteral("Door open"));

    c->setState(true);
    c->setCaption(QStringLiteral("Door open"));
    c->setEnabled(true);
    c->renderNow();
    QCOMPARE(c->repaintCount(), count); // equal writes change nothing

    // Writing the ON colour redraws even when it is unchanged. Colour changes reach the lamp at
    // once, but only the colour for the current state is shown: OFF 1 appears only after the state
    // goes false.
    c->setLEDONColor(4); // no change test: redraws
    c->renderNow();
    QCOMPARE(c->repaintCount(), ++count);
    c->setLEDONColor(6);
    QCOMPARE(c->imgLed()->picture(), led(6));
    c->setLEDOFFColor(1);
    QCOMPARE(c->imgLed()->picture(), led(6));
    c->setState(false);
    QCOMPARE(c->imgLed()->picture(), led(1));
}

void TestLedAlarmStates::ledSchemeColor()
{
    auto c = makeControl<LED>(200, 40);
    // Scheme 3 gives a red border. An out-of-range 7 is stored as 1 (green), and writing 1
    // afterwards causes no repaint, so the equal-value check uses the mapped value.
    c->setSchemeColor(3);
    c->renderNow();
    COMPARE_COLOUR(border(*c), RGB(192, 48, 48));
    int count = c->repaintCount();
    c->setSchemeColor(7); // taken as 1
    c->renderNow();
    QCOMPARE(c->SchemeColor(), 1);
    QCOMPARE(c->repaintCount(), ++count);
    COMPARE_COLOUR(border(*c), RGB(48, 192, 48));
    c->setSchemeColor(1);
    c->renderNow();
    QCOMPARE(c->repaintCount(), count);
}

void TestLedAlarmStates::ledDisabledLook()
{
    auto c = makeControl<LED>(200, 40);
    // Disabling greys the border and disables the lamp widget, but the caption colour and lamp
    // picture stay the same. The widget grab proves the lamp is not drawn greyed. Re-enabling
    // shows scheme 2's blue border.
    c->setSchemeColor(2);
    c->setState(true);
    c->setEnabled(false);
    c->renderNow();
    COMPARE_COLOUR(border(*c), RGB(160, 160, 160));
    QCOMPARE(c->drawnTexts().first().color, RGB(64, 64, 96));
    QVERIFY(!c->imgLed()->isEnabled());
    QCOMPARE(c->imgLed()->picture(), led(4));
    // A disabled lamp is not greyed: what is shown is the picture itself.
    const QImage shot = c->grab().toImage();
    const QRect lamp = c->imgLed()->geometry();
    const QRgb centre = shot.pixel(lamp.center());
    QVERIFY2(qGreen(centre) > qRed(centre) + 60, "the ON lamp is still green");
    c->setEnabled(true);
    c->renderNow();
    COMPARE_COLOUR(border(*c), RGB(48, 48, 192));
    QVERIFY(c->imgLed()->isEnabled());
}

void TestLedAlarmStates::ledBadColourIndex()
{
    auto c = makeControl<LED>(200, 40);
    const int count = c->repaintCount();
    // OFF index 0 and ON index 10 are both rejected, with no repaint and the OFF picture still
    // index 9.
    QVERIFY_THROWS_EXCEPTION(ControlError, c->setLEDOFFColor(0));
    QVERIFY_THROWS_EXCEPTION(ControlError, c->setLEDONColor(10));
    c->renderNow();
    QCOMPARE(c->repaintCount(), count);
    QCOMPARE(c->imgLed()->picture(), led(9));
}

void TestLedAlarmStates::ledArtifacts()
{
    RENDER_ONLY();
    auto on = makeControl<LED>(200, 40);
    on->setCaption(QStringLiteral("Generator"));
    on->setState(true);
    on->renderNow();
    saveArtifact(on.get(), QStringLiteral("led-on"));
    on->setState(false);
    on->renderNow();
    saveArtifact(on.get(), QStringLiteral("led-off"));
    on->setEnabled(false);
    on->renderNow();
    saveArtifact(on.get(), QStringLiteral("led-disabled"));
}

void TestLedAlarmStates::alarmLayout()
{
    // 3000 by 6000 twips is 200 by 400 px. The nine lamps are 600-twip squares stacked 600 twips
    // (40 px) apart, starting at 300 twips.
    const AlarmStatesLayout l = ::alarmStatesLayout(3000, 6000);
    QCOMPARE(l.W, 200);
    QCOMPARE(l.H, 400);
    QCOMPARE(l.captionFont, 44);
    for (int k = 0; k < 9; ++k)
        QCOMPARE(l.lamps[std::size_t(k)], QRectF(300, 300 + 600 * k, 600, 600));

    auto c = makeControl<AlarmStates>(200, 400);
    QCOMPARE(c->drawnTexts().size(), 9);
    for (int k = 0; k < 9; ++k) {
        QCOMPARE(GdiControl::twipsGeometry(c->imgAlarm(k)), QRectF(300, 300 + 600 * k, 600, 600));
        const DrawnText& t = c->drawnTexts().at(k);
        QCOMPARE(t.x, 70);
        QCOMPARE(t.y, 16 + 40 * k);
        // The layout's 44 pixels, made smaller only as far as the caption needs to fit the panel.
        const int fitted = GdiSurface::fitTextHeight(t.text, 44, 700, QStringLiteral("Arial"), 200 - 4 - 70);
        QCOMPARE(t.height, fitted);
        QVERIFY(fitted < 44 && fitted > 30);
        QVERIFY(GdiSurface::textWidth(t.text, t.height, 700, t.face) <= 200 - 4 - 70);
        QVERIFY(GdiSurface::textWidth(t.text, t.height + 1, 700, t.face) > 200 - 4 - 70);
        QCOMPARE(t.weight, 700);
        QCOMPARE(t.face, QStringLiteral("Arial"));
        QCOMPARE(t.align, TA_LEFT);
    }
}

void TestLedAlarmStates::alarmInitialLook()
{
    // Defaults: every lamp off (9) with the standard tooltip, captions Alarm #1..#9 in light grey,
    // and a green border.
    auto c = makeControl<AlarmStates>(120, 260);
    for (int k = 0; k < 9; ++k) {
        QCOMPARE(c->imgAlarm(k)->picture(), led(9));
        QCOMPARE(c->imgAlarm(k)->plainToolTip(), QStringLiteral("Current LED Status"));
        QCOMPARE(c->drawnTexts().at(k).text, QStringLiteral("Alarm #%1").arg(k + 1));
        QCOMPARE(c->drawnTexts().at(k).color, RGB(224, 224, 224));
    }
    COMPARE_COLOUR(border(*c), RGB(48, 192, 48));
}

void TestLedAlarmStates::alarmCaptionColours_data()
{
    QTest::addColumn<bool>("panelEnabled");
    QTest::addColumn<bool>("alarmEnabled");
    QTest::addColumn<quint32>("colour");
    // An enabled alarm's caption keeps its colour whatever the panel state. A disabled alarm's
    // caption is light grey on an enabled panel and mid grey on a disabled one.
    QTest::newRow("programmed, panel on") << true << true << quint32(RGB(64, 64, 96));
    QTest::newRow("programmed, panel off") << false << true << quint32(RGB(64, 64, 96));
    QTest::newRow("unprogrammed, panel on") << true << false << quint32(RGB(224, 224, 224));
    QTest::newRow("unprogrammed, panel off") << false << false << quint32(RGB(160, 160, 160));
}

void TestLedAlarmStates::alarmCaptionColours()
{
    QFETCH(bool, panelEnabled);
    QFETCH(bool, alarmEnabled);
    QFETCH(quint32, colour);
    auto c = makeControl<AlarmStates>(120, 260);
    c->setEnabled(panelEnabled);
    c->setAlarmEnabled(4, alarmEnabled);
    c->renderNow();
    QCOMPARE(c->drawnTexts().at(4).color, colour);
    COMPARE_COLOUR(border(*c), panelEnabled ? RGB(48, 192, 48) : RGB(160, 160, 160));
    // Enable states change only colours: the lamp widgets stay enabled.
    QVERIFY(c->imgAlarm(4)->isEnabled()); // the lamps' own state never changes
}

void TestLedAlarmStates::alarmStateAndColours()
{
    auto c = makeControl<AlarmStates>(120, 260);
    int count = c->repaintCount();
    // Setting an alarm state swaps its picture at once and causes one repaint.
    c->setAlarmState(3, true);
    QCOMPARE(c->imgAlarm(3)->picture(), led(4));
    c->renderNow();
    QCOMPARE(c->repaintCount(), ++count);
    // Each write here equals the current value, since alarm 0 starts with caption Alarm #1 and
    // disabled, so no repaint follows.
    c->setAlarmState(3, true);
    c->setAlarmCaption(0, QStringLiteral("Alarm #1"));
    c->setAlarmEnabled(0, false);
    c->renderNow();
    QCOMPARE(c->repaintCount(), count);

    c->setAlarmState(3, false);
    c->setAlarmState(2, true);
    c->setAlarmState(5, true);
    // The ON colour applies only to the active lamps 2 and 5. A new OFF colour then repaints the
    // other seven.
    c->setAlarmsONColor(1);
    for (int k = 0; k < 9; ++k)
        QCOMPARE(c->imgAlarm(k)->picture(), led(k == 2 || k == 5 ? 1 : 9));
    c->setAlarmsOFFColor(8);
    for (int k = 0; k < 9; ++k)
        QCOMPARE(c->imgAlarm(k)->picture(), led(k == 2 || k == 5 ? 1 : 8));
    // Markup characters are kept and drawn verbatim.
    c->setAlarmCaption(7, QStringLiteral("Tx <fail> & co"));
    c->renderNow();
    QCOMPARE(c->drawnTexts().at(7).text, QStringLiteral("Tx <fail> & co"));
    QCOMPARE(c->AlarmCaption(7), QStringLiteral("Tx <fail> & co"));
}

void TestLedAlarmStates::alarmSchemeAndIndexErrors()
{
    auto c = makeControl<AlarmStates>(120, 260);
    // Scheme 2 gives a blue border. An out-of-range 9 is stored as 1 (green).
    c->setSchemeColor(2);
    c->renderNow();
    COMPARE_COLOUR(border(*c), RGB(48, 48, 192));
    c->setSchemeColor(9);
    c->renderNow();
    QCOMPARE(c->SchemeColor(), 1);
    COMPARE_COLOUR(border(*c), RGB(48, 192, 48));

    const int count = c->repaintCount();
    // Alarm indexes 9 and −1 are both out of range. Every per-alarm setter throws, and the error
    // carries number 9.
    for (std::int16_t bad : {std::int16_t(9), std::int16_t(-1)}) {
        try {
            c->setAlarmState(bad, true);
            QFAIL("no error");
        } catch (const ControlError& e) {
            QCOMPARE(e.number(), 9);
        }
        QVERIFY_THROWS_EXCEPTION(ControlError, c->setAlarmCaption(bad, QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(ControlError, c->setAlarmEnabled(bad, true));
    }
    // ON colour 12 is rejected. None of these failures caused a repaint.
    QVERIFY_THROWS_EXCEPTION(ControlError, c->setAlarmsONColor(12));
    c->renderNow();
    QCOMPARE(c->repaintCount(), count);
}

void TestLedAlarmStates::alarmArtifacts()
{
    RENDER_ONLY();
    // The first five alarms are enabled with named captions, and alarms 0 and 3 are active; the
    // panel is saved enabled and then disabled.
    auto c = makeControl<AlarmStates>(150, 260);
    const char* names[] = {"Silence 1", "Silence 2", "Overload", "Door",    "Mains",
                           "Alarm #6",  "Alarm #7",  "Alarm #8", "Alarm #9"};
    for (int k = 0; k < 9; ++k) {
        c->setAlarmCaption(std::int16_t(k), QString::fromLatin1(names[k]));
        c->setAlarmEnabled(std::int16_t(k), k < 5);
    }
    c->setAlarmState(0, true);
    c->setAlarmState(3, true);
    c->renderNow();
    saveArtifact(c.get(), QStringLiteral("alarmstates-mixed"));
    c->setEnabled(false);
    c->renderNow();
    saveArtifact(c.get(), QStringLiteral("alarmstates-disabled"));
}

QTEST_MAIN(TestLedAlarmStates)
#include "tst_LedAlarmStates.moc"
