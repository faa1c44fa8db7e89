/*
 * Exercises the Channel meter in two ways: pure layout and scale functions (twips-to-pixel layout,
 * value-to-angle mapping, threshold correction, green zone, tick values) are checked directly, and
 * a live control is resized, shown and rendered so its kept image, recorded drawn texts and
 * repaint counter can be probed. Colour probes turn a radius and an angle around the layout's hub
 * into pixel coordinates, so checks follow the geometry at any size. Most setters schedule a
 * repaint rather than drawing at once, so tests call renderNow before reading the image. The flash
 * timer is driven by calling its handler directly.
 */
#include "controls/Channel.h"
#include "controls/frmImgLeds.h"

#include "ControlsTestSupport.h"
#include "tests/support/RenderPictures.h"
#include "tests/support/TestSeams.h"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <memory>

using namespace modGdiDrawing;

namespace {
// Degrees to radians: channelValueToAngle works in radians, and tests divide by kDeg to compare
// with degree values.
constexpr double kDeg = 3.14159265358979 / 180.0;
// Face fill expected inside the ring wherever the needle and ticks are absent.
const COLORREF kFaceColour = RGB(240, 240, 248);
// Band colours along the scale: red beyond a threshold, yellow between a threshold and the green
// zone, and green inside the zone.
const COLORREF kRed = RGB(208, 48, 48);
const COLORREF kYellow = RGB(208, 208, 48);
const COLORREF kGreen = RGB(48, 208, 48);

// Resizing and showing are both needed before renderNow produces a kept image (see
// nothingDrawnBeforeFirstResize).
std::unique_ptr<Channel> makeMeter(int width = 200, int height = 200)
{
    auto meter = std::make_unique<Channel>();
    meter->resize(width, height);
    meter->show();
    meter->renderNow();
    return meter;
}

// Polar probe around the hub (cx, cy): the sine is subtracted because image y grows downwards, so
// angle 90° is straight up. Coordinates are rounded to the nearest pixel.
COLORREF probe(const Channel& meter, double r, double angle)
{
    const ChannelLayout& l = meter.layout();
    const int x = int(std::nearbyint(l.cx + r * std::cos(angle)));
    const int y = int(std::nearbyint(l.cy - r * std::sin(angle)));
    return pixelAt(meter.keptImage(), x, y);
}

// Row 1 at mid-width lies inside the panel's top border, whose fill changes with enable state and
// alarm flashing.
COLORREF borderColour(const Channel& meter)
{
    return pixelAt(meter.keptImage(), meter.layout().W / 2, 1);
}
} // namespace

class TestChannel : public QObject {
    Q_OBJECT
private slots:
    // Seams are installed once, before any control is built.
    void initTestCase() { installTestSeams(); }
    void layoutAtThreeThousandTwips();
    void valueToAngle_data();
    void valueToAngle();
    void greenZone_data();
    void greenZone();
    void greenZoneThatCannotBeComputedKeepsThePrevious();
    void ticks_data();
    void ticks();
    void nothingDrawnBeforeFirstResize();
    void drawnTextsOfInitialMeter();
    void valueText_data();
    void valueText();
    void scaleBandsAlongTheScale_data();
    void scaleBandsAlongTheScale();
    void panelAndFace();
    void needlePointsAtTheValue_data();
    void needlePointsAtTheValue();
    void thresholdsAreCorrectedOnlyForDrawing();
    void swappedThresholdsDrawSwappedZone();
    void equalWritesDoNotRedrawAndBurstsCoalesce();
    void flashSequence();
    void flashSuppressedByFlashLower();
    void disabledMeterIsGreyAndStillFlashes();
    void strayAlarmValueKeepsGreen();
    void invalidScale();
    void smallMeterDrawsLabelsOverTheNeedle();
    void tallNarrowMeterKeepsItsGeometry();
    void drawEnable();
    void lampsAndTooltips();
    void artifacts();
};

void TestChannel::layoutAtThreeThousandTwips()
{
    // 3000 by 3000 twips gives a 200 by 200 pixel layout, 15 twips per pixel. The hub sits at
    // (100, 139), below the middle, leaving room for the value text beneath it.
    const ChannelLayout l = channelLayout(3000, 3000, 0, 255);
    QCOMPARE(l.W, 200);
    QCOMPARE(l.H, 200);
    QCOMPARE(l.captionFont, 34);
    QCOMPARE(l.valueFont, 34);
    QCOMPARE(l.labelFont, 30);
    QCOMPARE(l.availWidth, 194.0);
    QCOMPARE(l.availHeight, 119.0);
    QVERIFY(std::abs(l.k - 0.866) < 0.001);
    QVERIFY(std::abs(l.R - 92.66) < 0.01);
    QVERIFY(std::abs(l.t - 5.56) < 0.01);
    QCOMPARE(l.cx, 100);
    QCOMPARE(l.cy, 139);
    // Lamp rectangles are in twips: 390 and 2190 are 26 and 146 px across, 2340 is 156 px down,
    // and 420 is a 28 px square.
    QCOMPARE(l.lowerLamp, QRectF(390, 2340, 420, 420));
    QCOMPARE(l.upperLamp, QRectF(2190, 2340, 420, 420));

    // The live control places its lamps the same way, in whole pixels.
    auto meter = makeMeter();
    // twipsGeometry converts the lamp widgets' pixel geometry back to twips, which must agree with
    // the pure layout.
    QCOMPARE(GdiControl::twipsGeometry(meter->imgLower()), QRectF(390, 2340, 420, 420));
    QCOMPARE(GdiControl::twipsGeometry(meter->imgUpper()), QRectF(2190, 2340, 420, 420));
}

void TestChannel::valueToAngle_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<double>("degrees");
    // The scale runs from 150° at the minimum to 30° at the maximum, linear in between, and
    // out-of-range values are clamped. For example, 51 on 0..255 gives 150 − 120·51/255 = 126°. An
    // empty or inverted range points straight up at 90°.
    QTest::newRow("minimum is the left end") << 0 << 0 << 255 << 150.0;
    QTest::newRow("maximum is the right end") << 255 << 0 << 255 << 30.0;
    QTest::newRow("above the maximum") << 200 << 0 << 100 << 30.0;
    QTest::newRow("below the minimum") << 10 << 50 << 255 << 150.0;
    QTest::newRow("middle is near the top") << 128 << 0 << 255 << 89.765;
    QTest::newRow("a fifth") << 51 << 0 << 255 << 126.0;
    QTest::newRow("invalid range points up") << 0 << 100 << 100 << 90.0;
    QTest::newRow("inverted range points up") << 0 << 200 << 100 << 90.0;
}

void TestChannel::valueToAngle()
{
    QFETCH(int, value);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(double, degrees);
    const float a = channelValueToAngle(std::uint8_t(value), std::uint8_t(minimum), std::uint8_t(maximum));
    // The failure message prints the actual angle in degrees.
    QVERIFY2(std::abs(a / kDeg - degrees) < 0.01, qPrintable(QString::number(a / kDeg)));
}

void TestChannel::greenZone_data()
{
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("drawnLower");
    QTest::addColumn<int>("drawnUpper");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    // Thresholds are corrected first: a swapped pair is reordered, a lower threshold at the
    // minimum is raised to 1, and an upper threshold at the maximum is lowered to 254. The zone is
    // then computed from the corrected pair, e.g. 25/230 gives 45..210.
    QTest::newRow("initial thresholds") << 25 << 230 << 25 << 230 << 45 << 210;
    QTest::newRow("swapped pair") << 240 << 20 << 20 << 240 << 37 << 227;
    QTest::newRow("lower at the minimum") << 0 << 230 << 1 << 230 << 2 << 208;
    QTest::newRow("upper at the maximum") << 25 << 255 << 25 << 254 << 47 << 253;
}

void TestChannel::greenZone()
{
    QFETCH(int, lower);
    QFETCH(int, upper);
    const ChannelThresholds t = channelCorrectThresholds(std::uint8_t(lower), std::uint8_t(upper), 0, 255);
    QTEST(int(t.lower), "drawnLower");
    QTEST(int(t.upper), "drawnUpper");
    // GreenZone{7, 9} is the previous zone passed in. Because it is returned only when no zone can
    // be computed, these rows prove a fresh zone was computed.
    const GreenZone z = channelGreenZone(t.lower, t.upper, 255, GreenZone{7, 9});
    QTEST(int(z.low), "low");
    QTEST(int(z.high), "high");
}

void TestChannel::greenZoneThatCannotBeComputedKeepsThePrevious()
{
    // A scale 0..0: the upper threshold cannot go below 0, the lower one becomes 1, so upper < lower.
    const ChannelThresholds t = channelCorrectThresholds(0, 0, 0, 0);
    QCOMPARE(int(t.lower), 1);
    QCOMPARE(int(t.upper), 0);
    // The previous zone {7, 9} comes back unchanged.
    const GreenZone z = channelGreenZone(t.lower, t.upper, 0, GreenZone{7, 9});
    QCOMPARE(int(z.low), 7);
    QCOMPARE(int(z.high), 9);
    // A scale ending at 255 from 255: the lower threshold cannot be raised above the minimum.
    const ChannelThresholds top = channelCorrectThresholds(255, 255, 255, 255);
    QCOMPARE(int(top.lower), 255);
    QCOMPARE(int(top.upper), 254);
}

void TestChannel::ticks_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QList<int>>("values");
    // The expected ticks exclude both scale ends. An inverted or empty scale has no ticks.
    QTest::newRow("full scale") << 0 << 255 << QList<int>{51, 102, 153, 204};
    QTest::newRow("raised minimum") << 100 << 200 << QList<int>{140, 180};
    QTest::newRow("invalid scale") << 200 << 100 << QList<int>{};
    QTest::newRow("empty scale") << 0 << 0 << QList<int>{};
}

void TestChannel::ticks()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QList<int> values;
    // The returned values are copied into a QList so QTEST can compare them with the data column.
    for (auto v : channelTickValues(std::uint8_t(minimum), std::uint8_t(maximum)))
        values.append(v);
    QTEST(values, "values");
}

void TestChannel::nothingDrawnBeforeFirstResize()
{
    // Never resized, so renderNow draws nothing: the repaint count stays 0 and there is no kept
    // image.
    Channel meter;
    meter.setMeterValue(100);
    meter.renderNow();
    QCOMPARE(meter.repaintCount(), 0);
    QVERIFY(meter.keptImage().isNull());
}

void TestChannel::drawnTextsOfInitialMeter()
{
    auto meter = makeMeter();
    const QString arial = QStringLiteral("Arial");
    // Drawing order: the two scale-end labels (normal weight, 30 px, at y 104), then the bold
    // caption at the top, then the bold value text below the hub (y 154, hub at 139). The right
    // label reads 100 because values are shown as percentages.
    const QList<DrawnText> expected{
        {QStringLiteral("0"), 36, 104, 30, 400, arial, RGB(0, 0, 0), TA_CENTER},
        {QStringLiteral("100"), 164, 104, 30, 400, arial, RGB(0, 0, 0), TA_CENTER},
        {QStringLiteral("Channel"), 100, 3, 34, 700, arial, RGB(64, 64, 96), TA_CENTER},
        {QStringLiteral("0"), 100, 154, 34, 700, arial, RGB(0, 0, 0), TA_CENTER},
    };
    QCOMPARE(meter->drawnTexts(), expected);
}

void TestChannel::valueText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // The value text is the percentage of 255, truncated: 128·100/255 = 50.2 gives "50", 127 gives
    // 49.8 and shows "49", and 254 gives 99.6 and shows "99".
    QTest::newRow("128") << 128 << "50";
    QTest::newRow("127") << 127 << "49";
    QTest::newRow("254") << 254 << "99";
    QTest::newRow("255") << 255 << "100";
    QTest::newRow("1") << 1 << "0";
}

void TestChannel::valueText()
{
    QFETCH(int, value);
    auto meter = makeMeter();
    meter->setMeterValue(std::uint8_t(value));
    meter->renderNow();
    // Index 3 is the value text, per the drawing order checked above.
    QTEST(meter->drawnTexts().at(3).text, "text");
}

void TestChannel::scaleBandsAlongTheScale_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<quint32>("colour");
    // With the initial thresholds 25/230 the zone is 45..210. So 220 falls between 210 and 230
    // (yellow), 240 is above 230 (red), 35 is between 25 and 45 (yellow), and 15 is below 25
    // (red).
    QTest::newRow("middle is green") << 128 << quint32(kGreen);
    QTest::newRow("just above the zone is yellow") << 220 << quint32(kYellow);
    QTest::newRow("just below the zone is yellow") << 35 << quint32(kYellow);
    QTest::newRow("above the overload threshold is red") << 240 << quint32(kRed);
    QTest::newRow("below the silence threshold is red") << 15 << quint32(kRed);
}

void TestChannel::scaleBandsAlongTheScale()
{
    QFETCH(int, value);
    QFETCH(quint32, colour);
    auto meter = makeMeter();
    const float a = channelValueToAngle(std::uint8_t(value), 0, 255);
    // 0.9 R lies inside the band ring, whose inner edge is at 0.8 R (see the tick probe in
    // panelAndFace).
    COMPARE_COLOUR(probe(*meter, 0.9 * meter->layout().R, a), colour);
}

void TestChannel::panelAndFace()
{
    auto meter = makeMeter();
    const QImage& img = meter->keptImage();
    // The corners show the window background, not the panel. The top border has dark outline rows
    // at 0 and 3 with a brighter green fill between them, and the sides have their outline at x 3
    // and x 196.
    COMPARE_COLOUR(pixelAt(img, 0, 0), kWindowBackColor);
    COMPARE_COLOUR(pixelAt(img, 100, 0), RGB(32, 144, 32));
    COMPARE_COLOUR(pixelAt(img, 100, 1), RGB(48, 192, 48));
    COMPARE_COLOUR(pixelAt(img, 100, 2), RGB(48, 192, 48));
    COMPARE_COLOUR(pixelAt(img, 100, 3), RGB(32, 144, 32));
    COMPARE_COLOUR(pixelAt(img, 3, 100), RGB(32, 144, 32));
    COMPARE_COLOUR(pixelAt(img, 196, 100), RGB(32, 144, 32));
    COMPARE_COLOUR(pixelAt(img, 199, 199), kWindowBackColor);
    // Inside the ring, away from the needle: the face.
    COMPARE_COLOUR(probe(*meter, 0.5 * meter->layout().R, 60 * kDeg), kFaceColour);
    COMPARE_COLOUR(probe(*meter, 0.5 * meter->layout().R, 120 * kDeg), kFaceColour);
    // Beyond the ring at the top: the face's margin, then its edge line, then the panel.
    const ChannelLayout& l = meter->layout();
    // Going outward from the top of the ring: the face's margin at R + 2, the face's edge line at
    // R + t, then the panel fill. At this size t is about 5.56 px.
    COMPARE_COLOUR(probe(*meter, l.R + 2, 90 * kDeg), kFaceColour);
    COMPARE_COLOUR(probe(*meter, l.R + l.t + 0.5, 90 * kDeg), RGB(140, 140, 230));
    COMPARE_COLOUR(probe(*meter, l.R + l.t + 3, 90 * kDeg), RGB(240, 255, 240));
    // A tick at 51 sits on the inner edge of the ring.
    const float a51 = channelValueToAngle(51, 0, 255);
    COMPARE_COLOUR(probe(*meter, 0.8 * l.R + 2, a51), RGB(0, 0, 0));
}

void TestChannel::needlePointsAtTheValue_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("0") << 0;
    QTest::newRow("128") << 128;
    QTest::newRow("200") << 200;
    QTest::newRow("255") << 255;
}

void TestChannel::needlePointsAtTheValue()
{
    QFETCH(int, value);
    auto meter = makeMeter();
    meter->setMeterValue(std::uint8_t(value));
    meter->renderNow();
    const float a = channelValueToAngle(std::uint8_t(value), 0, 255);
    const double r = 0.5 * meter->layout().R;
    const COLORREF on = probe(*meter, r, a);
    // The needle is a dark grey (equal channels, each at most 110). 10° to either side the face
    // shows, which proves the needle lies along the value's angle.
    QVERIFY2(RedOf(on) == GreenOf(on) && GreenOf(on) == BlueOf(on) && RedOf(on) <= 110, qPrintable(colourText(on)));
    COMPARE_COLOUR(probe(*meter, r, a + 10 * kDeg), kFaceColour);
    COMPARE_COLOUR(probe(*meter, r, a - 10 * kDeg), kFaceColour);
    // The hub: lighter at its upper left than at its lower right, outlined in the edge colour.
    const ChannelLayout& l = meter->layout();
    // The hub is shaded, so a point up and left of the centre must be clearly lighter than one
    // down and right.
    const COLORREF light = pixelAt(meter->keptImage(), l.cx - 4, l.cy - 4);
    const COLORREF dark = pixelAt(meter->keptImage(), l.cx + 5, l.cy + 5);
    QVERIFY2(RedOf(light) > RedOf(dark) + 30, qPrintable(colourText(light) + colourText(dark)));
}

void TestChannel::thresholdsAreCorrectedOnlyForDrawing()
{
    auto meter = makeMeter();
    // The stored thresholds stay 0 and 255 as written. The drawn ones are corrected to 1 and 254,
    // which gives zone 2..253, so both 240 and 15 fall in green.
    meter->setMeterLower(0);
    meter->setMeterUpper(255);
    meter->renderNow();
    QCOMPARE(meter->MeterLower(), 0);
    QCOMPARE(meter->MeterUpper(), 255);
    // Drawn as 1 and 254, so the green zone spans nearly the whole scale.
    const int before = meter->repaintCount();
    meter->setMeterLower(0);
    meter->setMeterUpper(255);
    meter->renderNow();
    // Writing the same stored values again schedules nothing, even though the drawn values differ
    // from them.
    QCOMPARE(meter->repaintCount(), before); // a steady unit causes no redraw
    COMPARE_COLOUR(probe(*meter, 0.9 * meter->layout().R, channelValueToAngle(240, 0, 255)), kGreen);
    COMPARE_COLOUR(probe(*meter, 0.9 * meter->layout().R, channelValueToAngle(15, 0, 255)), kGreen);
    QCOMPARE(int(meter->greenZone().low), 2);
    QCOMPARE(int(meter->greenZone().high), 253);
}

void TestChannel::swappedThresholdsDrawSwappedZone()
{
    auto meter = makeMeter();
    // The stored pair keeps its order. Drawing uses the reordered 20/240 with zone 37..227: 10 is
    // below 20 (red), 30 lies between 20 and 37 (yellow), and 220 is inside the zone (green).
    meter->setMeterLower(240);
    meter->setMeterUpper(20);
    meter->renderNow();
    QCOMPARE(int(meter->greenZone().low), 37);
    QCOMPARE(int(meter->greenZone().high), 227);
    QCOMPARE(int(meter->MeterLower()), 240);
    QCOMPARE(int(meter->MeterUpper()), 20);
    COMPARE_COLOUR(probe(*meter, 0.9 * meter->layout().R, channelValueToAngle(10, 0, 255)), kRed);
    COMPARE_COLOUR(probe(*meter, 0.9 * meter->layout().R, channelValueToAngle(30, 0, 255)), kYellow);
    COMPARE_COLOUR(probe(*meter, 0.9 * meter->layout().R, channelValueToAngle(220, 0, 255)), kGreen);
}

void TestChannel::equalWritesDoNotRedrawAndBurstsCoalesce()
{
    auto meter = makeMeter();
    const int before = meter->repaintCount();
    // Each of these writes equals the initial state: caption Channel, value 0, enabled, no alarm,
    // thresholds 25/230. The lamp state and lamp caption change only the lamp widgets, so no
    // repaint is pending afterwards.
    meter->setMeterCaption(QStringLiteral("Channel"));
    meter->setMeterValue(0);
    meter->setEnabled(true);
    meter->setActiveAlarm(0);
    meter->setMeterLower(25);
    meter->setMeterUpper(230);
    meter->setLowerState(true); // lamps never redraw the panel
    meter->setLowerCaption(QStringLiteral("Silence"));
    QVERIFY(!meter->repaintPending());
    QCoreApplication::processEvents();
    QCOMPARE(meter->repaintCount(), before);

    // A whole update of the unit record gives one picture, on the next turn of the event loop.
    meter->setMeterCaption(QStringLiteral("Left"));
    meter->setEnabled(false);
    meter->setMeterValue(128);
    meter->setMeterLower(30);
    meter->setMeterUpper(220);
    QVERIFY(meter->repaintPending());
    QCOMPARE(meter->repaintCount(), before);
    QTRY_COMPARE(meter->repaintCount(), before + 1);
    QCoreApplication::processEvents();
    QCOMPARE(meter->repaintCount(), before + 1);
    QCOMPARE(meter->drawnTexts().at(2).text, QStringLiteral("Left"));
    QCOMPARE(meter->drawnTexts().at(3).text, QStringLiteral("50"));
}

void TestChannel::flashSequence()
{
    auto meter = makeMeter();
    QVERIFY(!meter->flashTimerRunning());
    // Alarm 1 starts the flash timer, and the first picture still has a green border. Each call to
    // the timer handler (a 500 ms period, per the comments) toggles the border between red and
    // green. In the red phase the panel fill also turns pink, as probed at (10, 100).
    meter->setActiveAlarm(1);
    meter->renderNow();
    QVERIFY(meter->flashTimerRunning());
    COMPARE_COLOUR(borderColour(*meter), RGB(48, 192, 48));
    meter->tmrAlarmFlash_Timer(); // 500 ms
    meter->renderNow();
    COMPARE_COLOUR(borderColour(*meter), RGB(192, 48, 48));
    COMPARE_COLOUR(pixelAt(meter->keptImage(), 10, 100), RGB(255, 160, 160));
    meter->tmrAlarmFlash_Timer(); // 1 s
    meter->renderNow();
    COMPARE_COLOUR(borderColour(*meter), RGB(48, 192, 48));
    meter->tmrAlarmFlash_Timer(); // 1.5 s
    meter->renderNow();
    COMPARE_COLOUR(borderColour(*meter), RGB(192, 48, 48));
    // Clearing the alarm shows green at once and stops the timer.
    meter->setActiveAlarm(0);
    meter->renderNow();
    COMPARE_COLOUR(borderColour(*meter), RGB(48, 192, 48));
    QVERIFY(!meter->flashTimerRunning());
}

void TestChannel::flashSuppressedByFlashLower()
{
    auto meter = makeMeter();
    // With FlashLower off, alarm 1 neither starts the timer nor changes the border. Alarm 2 is
    // unaffected by that flag.
    meter->setFlashLower(false);
    meter->setActiveAlarm(1);
    meter->renderNow();
    QVERIFY(!meter->flashTimerRunning());
    COMPARE_COLOUR(borderColour(*meter), RGB(48, 192, 48));
    // The overload alarm still flashes.
    meter->setActiveAlarm(2);
    meter->renderNow();
    QVERIFY(meter->flashTimerRunning());
}

void TestChannel::disabledMeterIsGreyAndStillFlashes()
{
    auto meter = makeMeter();
    // Disabling greys the border and disables both lamp widgets. The face, bands, needle and all
    // four texts are still drawn.
    meter->setEnabled(false);
    meter->renderNow();
    COMPARE_COLOUR(borderColour(*meter), RGB(160, 160, 160));
    QVERIFY(!meter->imgLower()->isEnabled());
    QVERIFY(!meter->imgUpper()->isEnabled());
    // Face, bands and needle are drawn as usual.
    COMPARE_COLOUR(probe(*meter, 0.9 * meter->layout().R, channelValueToAngle(128, 0, 255)), kGreen);
    QCOMPARE(meter->drawnTexts().size(), 4);

    // While disabled, alarm 2 still flashes: each tick causes one repaint, but the border stays
    // grey.
    meter->setActiveAlarm(2);
    meter->renderNow();
    QVERIFY(meter->flashTimerRunning());
    const int before = meter->repaintCount();
    meter->tmrAlarmFlash_Timer();
    meter->renderNow();
    QCOMPARE(meter->repaintCount(), before + 1);
    COMPARE_COLOUR(borderColour(*meter), RGB(160, 160, 160));

    meter->setEnabled(true);
    meter->renderNow();
    QVERIFY(meter->imgLower()->isEnabled());
}

void TestChannel::strayAlarmValueKeepsGreen()
{
    auto meter = makeMeter();
    // An alarm value other than 1 or 2 still starts the timer, but ticks keep the border green,
    // and each redraw starts the timer again.
    meter->setActiveAlarm(7);
    meter->renderNow();
    QVERIFY(meter->flashTimerRunning());
    meter->tmrAlarmFlash_Timer();
    meter->renderNow();
    COMPARE_COLOUR(borderColour(*meter), RGB(48, 192, 48));
    QVERIFY(meter->flashTimerRunning()); // started again by the redraw
}

void TestChannel::invalidScale()
{
    auto meter = makeMeter();
    const int before = meter->repaintCount();
    // MAX 0 with MIN 0 makes an empty range. The range setter does not redraw it, so the caption
    // change is what triggers the picture that shows Invalid Scale.
    meter->setMeterMAX(0); // the range setters do not redraw an invalid range
    meter->renderNow();
    QCOMPARE(meter->repaintCount(), before);
    meter->setMeterCaption(QStringLiteral("Bad"));
    meter->renderNow();

    const ChannelLayout& l = meter->layout();
    const DrawnText label = meter->drawnTexts().at(0);
    QCOMPARE(label.text, QStringLiteral("Invalid Scale"));
    QCOMPARE(label.x, l.cx);
    // The Invalid Scale label is centred on the hub at the height of the ring's inner edge (cy −
    // 0.8 R + 2), and three texts are drawn in all.
    QCOMPARE(label.y, int(std::nearbyint(l.cy - 0.8 * l.R + 2)));
    QCOMPARE(label.align, TA_CENTER);
    QCOMPARE(meter->drawnTexts().size(), 3);
    // No face, no bands: the panel's fill shows where the scale would be.
    COMPARE_COLOUR(probe(*meter, 0.9 * l.R, 150 * kDeg), RGB(240, 255, 240));
    // Where the bands and face would be, the panel's fill colour shows instead.
    COMPARE_COLOUR(probe(*meter, 0.5 * l.R, 60 * kDeg), RGB(240, 255, 240));
    // The needle stands straight up.
    const COLORREF up = probe(*meter, 0.5 * l.R, 90 * kDeg);
    // At 90° and half radius the pixel is dark, showing the needle standing straight up.
    QVERIFY2(RedOf(up) <= 110, qPrintable(colourText(up)));
    saveArtifact(meter.get(), QStringLiteral("channel-invalid-scale"));
}

void TestChannel::smallMeterDrawsLabelsOverTheNeedle()
{
    // At 110 by 110 px the radius is at most 55. The caption is drawn first and the scale-end
    // labels last (indexes 2 and 3), so the labels appear over the needle.
    auto meter = makeMeter(110, 110);
    QVERIFY(meter->layout().R <= 55);
    const QList<DrawnText>& texts = meter->drawnTexts();
    QCOMPARE(texts.size(), 4);
    QCOMPARE(texts.at(0).text, QStringLiteral("Channel"));
    QCOMPARE(texts.at(2).text, QStringLiteral("0"));
    QCOMPARE(texts.at(3).text, QStringLiteral("100"));
}

void TestChannel::tallNarrowMeterKeepsItsGeometry()
{
    auto meter = makeMeter(60, 300);
    const ChannelLayout& l = meter->layout();
    QVERIFY(l.R > 0);
    // A 60 by 300 px meter still gets a positive radius, and makeMeter produces exactly one
    // repaint.
    QCOMPARE(meter->repaintCount(), 1);
    // The face stays a fan above the hub: nothing of it folds below the hub's circle.
    const int below = int(std::nearbyint(l.cy + 0.1 * l.R + l.t + 3));
    COMPARE_COLOUR(pixelAt(meter->keptImage(), l.cx, std::min(below, l.H - 5)), RGB(240, 255, 240));
    saveArtifact(meter.get(), QStringLiteral("channel-tall-narrow"));
}

void TestChannel::drawEnable()
{
    auto meter = makeMeter();
    // With drawing disabled, the value and caption changes are not painted, so the kept picture
    // still shows the old caption at index 2.
    meter->setDrawEnable(false);
    meter->setMeterValue(200);
    meter->setMeterCaption(QStringLiteral("Hidden"));
    meter->renderNow();
    const int before = meter->repaintCount();
    QCOMPARE(meter->drawnTexts().at(2).text, QStringLiteral("Channel"));
    // Enabling drawing repaints once. Writing true again repaints again, because this setter skips
    // the equal-value check that other setters make.
    meter->setDrawEnable(true);
    meter->renderNow();
    QCOMPARE(meter->repaintCount(), before + 1);
    QCOMPARE(meter->drawnTexts().at(2).text, QStringLiteral("Hidden"));
    meter->setDrawEnable(true); // no change test: redraws again
    meter->renderNow();
    QCOMPARE(meter->repaintCount(), before + 2);
}

void TestChannel::lampsAndTooltips()
{
    auto meter = makeMeter();
    // The lamp pictures come from the shared frmImgLeds images: index 9 is shown for an inactive
    // lamp, and index 1 for an active upper lamp.
    const QImage& red = frmImgLeds::instance().imgLED(1);
    const QImage& grey = frmImgLeds::instance().imgLED(9);
    QCOMPARE(meter->imgLower()->picture(), grey);
    QCOMPARE(meter->imgUpper()->picture(), grey);
    QCOMPARE(meter->LowerCaption(), QStringLiteral("Silence Present"));
    QCOMPARE(meter->UpperCaption(), QStringLiteral("Overload Present"));

    const int before = meter->repaintCount();
    // A lamp state change swaps only that lamp's picture and schedules no panel repaint.
    meter->setUpperState(true);
    QCOMPARE(meter->imgUpper()->picture(), red);
    QCOMPARE(meter->imgLower()->picture(), grey);
    QVERIFY(!meter->repaintPending());
    QCOMPARE(meter->repaintCount(), before);

    // An unknown colour index fails and leaves the pictures as they were.
    QVERIFY_THROWS_EXCEPTION(ControlError, meter->setLowerLEDONColor(10));
    QCOMPARE(meter->imgUpper()->picture(), red);

    // Alarm names from a unit are shown as plain text, never as markup.
    meter->setLowerCaption(QStringLiteral("<img src=x>Hum & <b>buzz</b>"));
    QCOMPARE(meter->LowerCaption(), QStringLiteral("<img src=x>Hum & <b>buzz</b>"));
    QVERIFY(!meter->imgLower()->toolTip().contains(QStringLiteral("<img")));
    QVERIFY(meter->imgLower()->toolTip().contains(QStringLiteral("&lt;b&gt;buzz")));
}

void TestChannel::artifacts()
{
    RENDER_ONLY();
    auto meter = makeMeter();
    // Each saveArtifact writes the meter as a user sees it. This one is the initial state; later
    // shots show the overload alarm in its red flash phase, the disabled look, and a wide 320 by
    // 180 meter at 240.
    saveArtifact(meter.get(), QStringLiteral("channel-initial"));
    meter->setMeterCaption(QStringLiteral("Program L"));
    meter->setMeterValue(160);
    meter->setLowerState(false);
    meter->setUpperState(true);
    meter->setActiveAlarm(2);
    meter->renderNow();
    meter->tmrAlarmFlash_Timer();
    meter->renderNow();
    saveArtifact(meter.get(), QStringLiteral("channel-overload-flash-red"));
    meter->setActiveAlarm(0);
    meter->setUpperState(false);
    meter->setEnabled(false);
    meter->setMeterValue(0);
    meter->renderNow();
    saveArtifact(meter.get(), QStringLiteral("channel-disabled"));
    auto wide = makeMeter(320, 180);
    wide->setMeterValue(240);
    wide->renderNow();
    saveArtifact(wide.get(), QStringLiteral("channel-wide-240"));
}

QTEST_MAIN(TestChannel)
#include "tst_Channel.moc"
