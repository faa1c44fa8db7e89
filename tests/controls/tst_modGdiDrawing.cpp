/*
 * Checks the drawing helpers the controls share: twip-to-pixel conversion, the packed colour
 * formats and their blending, scheme panels, anti-aliased lines, radial gradients over path
 * regions, text output and the LED lamp images. Drawing tests run on GdiSurface, which keeps a
 * QImage that image() and getPixel read and records text calls in drawnTexts. Most start from
 * whiteSurface, so any pixel a helper touches shows against 255. Scheme and lamp expectations use
 * the local rgb() rather than the module's RGB, so a wrong byte order in the module cannot appear
 * on both sides of a comparison. cleanup runs after every test to drop the override that
 * twipsToPixels sets per row.
 */
#include "controls/GdiSurface.h"
#include "controls/frmImgLeds.h"
#include "controls/modGdiDrawing.h"

#include "ControlsTestSupport.h"
#include "tests/support/TestSeams.h"

#include <QtTest>

using namespace modGdiDrawing;

namespace {
// A white pen and a white brush make the rectangle cover the whole surface without a dark edge;
// tests then read untouched pixels as 255 on every channel.
GdiSurface whiteSurface(int w = 16, int h = 16)
{
    GdiSurface dc;
    dc.resize(w, h);
    dc.selectPen({RGB(255, 255, 255), 1, false});
    dc.selectBrush({RGB(255, 255, 255), false});
    dc.rectangle(0, 0, w, h);
    return dc;
}

// moveTo before beginPath sets the start corner; the three lineTo calls and closeFigure trace the
// rectangle, and pathToRegion turns it into a region. radialGradient shows that the result holds
// (l, t) but not (r, b): a region built from 2 and 15 covers 2 to 14.
GdiRegion rectRegion(GdiSurface& dc, int l, int t, int r, int b)
{
    dc.moveTo(l, t);
    dc.beginPath();
    dc.lineTo(r, t);
    dc.lineTo(r, b);
    dc.lineTo(l, b);
    dc.closeFigure();
    dc.endPath();
    return dc.pathToRegion();
}

// Valid only for grey pixels, where red, green and blue are equal; a black line over white gives
// only greys.
int grey(COLORREF c)
{
    return RedOf(c);
}

// Expected colours are written out here as the program's colour values hold them (red in the low
// byte, then green, then blue), not taken from the code under test.
constexpr COLORREF rgb(int r, int g, int b)
{
    // rgb(1, 2, 3) = 1 + 512 + 196608 = 0x030201, the same value colourBytes expects from RGB(1,
    // 2, 3).
    return COLORREF(r + 256 * g + 65536 * b);
}
// The window background every control passes as the panel background.
constexpr COLORREF kBackground = rgb(208, 224, 255);
} // namespace

class TestModGdiDrawing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTestSeams(); }
    // Runs after every test, so a ratio set by a twipsToPixels row is not left in place for later
    // tests.
    void cleanup() { setTwipsPerPixelOverride(0); }
    void screenIsNinetySixDpi();
    void twipsToPixels_data();
    void twipsToPixels();
    void colourBytes();
    void blendColors_data();
    void blendColors();
    void blendColorsClampsCallerWeights();
    void argbConversions();
    void lerp_data();
    void lerp();
    void schemeColours_data();
    void schemeColours();
    void unknownSchemeLeavesOutputs();
    void panelRowsAndCorner();
    void unknownSchemePanelIsBlack();
    void lineAlongXIsSolid();
    void lineWithEqualEndsDrawsNothing();
    void shallowLineBlendsTwoPixels();
    void steepLineStartsAtSmallerY();
    void lineIgnoresAlphaAndClipsAtTheEdge();
    void lineTooLongOverflows();
    void radialGradient();
    void radialGradientZeroRadius();
    void textOutput();
    void lampImages_data();
    void lampImages();
    void lampIndexOutOfRange();
};

void TestModGdiDrawing::screenIsNinetySixDpi()
{
    // 15 twips per pixel is 96 dpi, since an inch is 1440 twips; both forms of TwipsPerPixel must
    // agree.
    QCOMPARE(TwipsPerPixel(false), 15.0);
    QCOMPARE(TwipsPerPixel(true), 15.0);
}

void TestModGdiDrawing::twipsToPixels_data()
{
    QTest::addColumn<double>("twipsPerPixel");
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");
    QTest::newRow("150 at 15") << 15.0 << 150 << 10;
    // Results round to the nearest pixel: 157 / 15 = 10.47 -> 10 and 158 / 15 = 10.53 -> 11.
    QTest::newRow("157 at 15") << 15.0 << 157 << 10;
    QTest::newRow("158 at 15") << 15.0 << 158 << 11;
    // Exact halves go to the even neighbour: 6 / 12 = 0.5 -> 0 and 18 / 12 = 1.5 -> 2.
    QTest::newRow("half to even down: 6 at 12") << 12.0 << 6 << 0;
    QTest::newRow("half to even up: 18 at 12") << 12.0 << 18 << 2;
    // Negative twips mirror positive ones: -150 / 15 = -10.
    QTest::newRow("negative") << 15.0 << -150 << -10;
}

void TestModGdiDrawing::twipsToPixels()
{
    QFETCH(double, twipsPerPixel);
    QFETCH(int, twips);
    // The override sets the ratio for this row, and both forms of TwipsToPixels must give the same
    // pixels.
    setTwipsPerPixelOverride(twipsPerPixel);
    QTEST(int(TwipsToPixels(twips, false)), "pixels");
    QTEST(int(TwipsToPixels(twips, true)), "pixels");
}

void TestModGdiDrawing::colourBytes()
{
    // RGB puts red in the low byte, then green, then blue.
    QCOMPARE(RGB(1, 2, 3), COLORREF(0x030201));
    QCOMPARE(RedOf(RGB(208, 224, 255)), 208);
    QCOMPARE(GreenOf(RGB(208, 224, 255)), 224);
    QCOMPARE(BlueOf(RGB(208, 224, 255)), 255);
    // A kept alpha byte does not disturb the components.
    QCOMPARE(BlueOf(0xFF030201u), 3);
}

void TestModGdiDrawing::blendColors_data()
{
    QTest::addColumn<quint32>("c1");
    QTest::addColumn<quint32>("c2");
    QTest::addColumn<double>("w1");
    QTest::addColumn<double>("w2");
    QTest::addColumn<quint32>("result");
    // 200 + 100 = 300 on each channel, clipped to 255.
    QTest::newRow("saturates at 255") << quint32(RGB(200, 200, 200)) << quint32(RGB(100, 100, 100)) << 1.0 << 1.0
                                      << quint32(RGB(255, 255, 255));
    // 0.5 * 255 = 127.5 -> 128, 0.5 * 1 = 0.5 -> 0 and 0.5 * 3 = 1.5 -> 2: halves go to even.
    QTest::newRow("halves round to even")
        << quint32(RGB(0, 1, 3)) << quint32(RGB(255, 0, 0)) << 0.5 << 0.5 << quint32(RGB(128, 0, 2));
    // 1.5 clamps to 1 and -0.2 to 0, so the result is c1 unchanged.
    QTest::newRow("weights clamp") << quint32(RGB(10, 20, 30)) << quint32(RGB(90, 90, 90)) << 1.5 << -0.2
                                   << quint32(RGB(10, 20, 30));
    // 0.75 * 200 = 150, 100 stays 100, and 0.25 * 200 = 50.
    QTest::newRow("quarter") << quint32(RGB(200, 100, 0)) << quint32(RGB(0, 100, 200)) << 0.75 << 0.25
                             << quint32(RGB(150, 100, 50));
}

void TestModGdiDrawing::blendColors()
{
    QFETCH(quint32, c1);
    QFETCH(quint32, c2);
    QFETCH(double, w1);
    QFETCH(double, w2);
    QFETCH(quint32, result);
    COMPARE_COLOUR(BlendColors(c1, c2, w1, w2), result);
}

void TestModGdiDrawing::blendColorsClampsCallerWeights()
{
    // The weights are passed by reference and come back clamped to 0..1, so the caller sees the
    // values actually used.
    double w1 = 1.5, w2 = -0.2;
    BlendColors(RGB(1, 1, 1), RGB(2, 2, 2), w1, w2);
    QCOMPARE(w1, 1.0);
    QCOMPARE(w2, 0.0);
}

void TestModGdiDrawing::argbConversions()
{
    // MakeARGB takes red, green, blue and alpha and packs alpha in the top byte, then red, green
    // and blue: (1, 2, 3, 4) -> 0x04010203.
    QCOMPARE(MakeARGB(30, 30, 30, 255), ARGB(0xFF1E1E1E));
    QCOMPARE(MakeARGB(1, 2, 3, 4), ARGB(0x04010203));
    // ColorToARGB moves red from the low byte to the third; with true it keeps the COLORREF's top
    // byte as alpha, with false alpha is 0xFF.
    QCOMPARE(ColorToARGB(RGB(1, 2, 3), false), ARGB(0xFF010203));
    QCOMPARE(ColorToARGB(RGB(1, 2, 3) | 0x7F000000u, true), ARGB(0x7F010203));
    QCOMPARE(ColorToARGB(RGB(1, 2, 3) | 0x7F000000u, false), ARGB(0xFF010203));
    // ARGBToColor reverses the byte order and carries alpha into the top byte only when asked.
    QCOMPARE(ARGBToColor(0x80102030u, false), RGB(0x10, 0x20, 0x30));
    QCOMPARE(ARGBToColor(0x80102030u, true), RGB(0x10, 0x20, 0x30) | 0x80000000u);
    // A system colour is replaced by the palette's colour, opaque.
    QCOMPARE(ColorToARGB(0x8000000Fu, true) >> 24, 0xFFu);
    QCOMPARE(MakePoint(3, -4), (POINTAPI{3, -4}));
}

void TestModGdiDrawing::lerp_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<float>("t");
    QTest::addColumn<int>("result");
    // 0 + 0.5 * 255 = 127.5 -> 128, the even neighbour.
    QTest::newRow("127.5 rounds to even") << 0 << 255 << 0.5f << 128;
    QTest::newRow("start") << 0 << 255 << 0.0f << 0;
    QTest::newRow("end") << 0 << 255 << 1.0f << 255;
    // 10 + 0.25 * 10 = 12.5 -> 12, the even neighbour.
    QTest::newRow("12.5 rounds to even") << 10 << 20 << 0.25f << 12;
    // 200 + 0.25 * (100 - 200) = 175: t runs from a towards b in either direction.
    QTest::newRow("downwards") << 200 << 100 << 0.25f << 175;
}

void TestModGdiDrawing::lerp()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(float, t);
    QFETCH(int, result);
    QCOMPARE(int(LerpByte(std::uint8_t(a), std::uint8_t(b), t)), result);
    // The same byte on all four channels checks that LerpARGB interpolates each channel, alpha
    // included, with LerpByte's rounding.
    const ARGB p = MakeARGB(std::uint8_t(a), std::uint8_t(a), std::uint8_t(a), std::uint8_t(a));
    const ARGB q = MakeARGB(std::uint8_t(b), std::uint8_t(b), std::uint8_t(b), std::uint8_t(b));
    const auto r = std::uint8_t(result);
    QCOMPARE(LerpARGB(p, q, t), MakeARGB(r, r, r, r));
}

void TestModGdiDrawing::schemeColours_data()
{
    QTest::addColumn<int>("scheme");
    QTest::addColumn<quint32>("fill");
    QTest::addColumn<quint32>("border");
    QTest::addColumn<quint32>("outline");
    QTest::newRow("0 grey") << 0 << quint32(rgb(224, 224, 224)) << quint32(rgb(160, 160, 160))
                            << quint32(rgb(80, 80, 80));
    QTest::newRow("1 green") << 1 << quint32(rgb(240, 255, 240)) << quint32(rgb(48, 192, 48))
                             << quint32(rgb(32, 144, 32));
    QTest::newRow("2 blue") << 2 << quint32(rgb(232, 240, 255)) << quint32(rgb(48, 48, 192))
                            << quint32(rgb(32, 32, 144));
    QTest::newRow("3 red") << 3 << quint32(rgb(255, 160, 160)) << quint32(rgb(192, 48, 48))
                           << quint32(rgb(144, 32, 32));
    QTest::newRow("4 yellow") << 4 << quint32(rgb(255, 255, 128)) << quint32(rgb(208, 208, 48))
                              << quint32(rgb(144, 144, 32));
}

void TestModGdiDrawing::schemeColours()
{
    QFETCH(int, scheme);
    QFETCH(quint32, fill);
    QFETCH(quint32, border);
    QFETCH(quint32, outline);
    // The outputs start at 1, a value no scheme produces, so a scheme that did not write one would
    // show.
    COLORREF f = 1, b = 1, o = 1;
    GetSchemeColors(std::int16_t(scheme), f, b, o);
    COMPARE_COLOUR(f, fill);
    COMPARE_COLOUR(b, border);
    COMPARE_COLOUR(o, outline);

    // Drawn: outline, two rows of border, the inner outline, then the fill; corners keep the background.
    GdiSurface dc;
    // On a 40 x 20 panel the bottom outline lands on row 19, so the bottom edge is exclusive, as
    // in panelRowsAndCorner.
    dc.resize(40, 20);
    DrawSchemePanel(dc, 0, 0, 40, 20, std::int16_t(scheme), kBackground);
    const QImage& img = dc.image();
    COMPARE_COLOUR(pixelAt(img, 20, 0), outline);
    COMPARE_COLOUR(pixelAt(img, 20, 1), border);
    COMPARE_COLOUR(pixelAt(img, 20, 2), border);
    COMPARE_COLOUR(pixelAt(img, 20, 3), outline);
    COMPARE_COLOUR(pixelAt(img, 20, 10), fill);
    COMPARE_COLOUR(pixelAt(img, 20, 19), outline);
    COMPARE_COLOUR(pixelAt(img, 0, 0), kBackground);
    COMPARE_COLOUR(pixelAt(img, 39, 19), kBackground);
}

void TestModGdiDrawing::unknownSchemeLeavesOutputs()
{
    COLORREF f = 11, b = 22, o = 33;
    // 5 is past the last scheme, 4, and the outputs keep 11, 22 and 33 instead of being zeroed.
    GetSchemeColors(5, f, b, o);
    QCOMPARE(f, 11u);
    QCOMPARE(b, 22u);
    QCOMPARE(o, 33u);
}

void TestModGdiDrawing::panelRowsAndCorner()
{
    GdiSurface dc;
    dc.resize(60, 30);
    // The colour arguments are bytes 1 to 4, so each pixel tells which one drew it: 1 fills the
    // middle, 2 is the border, 3 both outlines, and 4 shows at (1, 1) and (58, 28), just inside
    // the corners.
    DrawPanel(dc, 0, 0, 60, 30, RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4));
    const QImage& img = dc.image();
    // The right and bottom edges are exclusive: the outline sits on column 59 and row 29.
    COMPARE_COLOUR(pixelAt(img, 59, 15), RGB(3, 3, 3));
    COMPARE_COLOUR(pixelAt(img, 58, 15), RGB(2, 2, 2));
    COMPARE_COLOUR(pixelAt(img, 56, 15), RGB(3, 3, 3));
    COMPARE_COLOUR(pixelAt(img, 30, 29), RGB(3, 3, 3));
    COMPARE_COLOUR(pixelAt(img, 30, 15), RGB(1, 1, 1));
    COMPARE_COLOUR(pixelAt(img, 1, 1), RGB(4, 4, 4));
    COMPARE_COLOUR(pixelAt(img, 58, 28), RGB(4, 4, 4));
    // The pen and brush selected before are selected again.
    QCOMPARE(dc.pen().color, COLORREF(0));
}

void TestModGdiDrawing::unknownSchemePanelIsBlack()
{
    GdiSurface dc;
    dc.resize(40, 20);
    // With scheme 5, which GetSchemeColors leaves unset, the border and the fill both come out
    // black, while the corner still keeps the given background.
    DrawSchemePanel(dc, 0, 0, 40, 20, 5, kBackground);
    COMPARE_COLOUR(pixelAt(dc.image(), 20, 1), RGB(0, 0, 0));
    COMPARE_COLOUR(pixelAt(dc.image(), 20, 10), RGB(0, 0, 0));
    COMPARE_COLOUR(pixelAt(dc.image(), 0, 0), kBackground);
}

void TestModGdiDrawing::lineAlongXIsSolid()
{
    GdiSurface dc = whiteSurface();
    // Alpha 255 at a whole y: columns 0 to 10 all get the full colour, both ends inclusive, and
    // the row below stays white.
    DrawLineAA(dc, MakePoint(0, 0), MakePoint(10, 0), MakeARGB(30, 30, 30, 255), 1);
    for (int x = 0; x <= 10; ++x)
        COMPARE_COLOUR(dc.getPixel(x, 0), RGB(30, 30, 30));
    COMPARE_COLOUR(dc.getPixel(11, 0), RGB(255, 255, 255));
    for (int x = 0; x < 16; ++x)
        COMPARE_COLOUR(dc.getPixel(x, 1), RGB(255, 255, 255));
}

void TestModGdiDrawing::lineWithEqualEndsDrawsNothing()
{
    GdiSurface dc = whiteSurface();
    const QImage before = dc.image();
    // Equal ends make a zero-length line; the image must stay exactly as it was.
    DrawLineAA(dc, MakePoint(5, 5), MakePoint(5, 5), MakeARGB(0, 0, 0, 255), 1);
    QCOMPARE(dc.image(), before);
}

void TestModGdiDrawing::shallowLineBlendsTwoPixels()
{
    GdiSurface dc = whiteSurface();
    // Slope 1/4: at x = 1, y = 0.25, so row 0 keeps 0.25 of its white (63.75 -> 64) and row 1
    // keeps 0.75 (191.25 -> 191); at x = 4, y is exactly 1, so row 1 is black and row 2 is
    // untouched.
    DrawLineAA(dc, MakePoint(0, 0), MakePoint(4, 1), MakeARGB(0, 0, 0, 255), 1);
    // Column by column: the pixel on the line's row takes weight 1 - f, the one below weight f.
    const int row0[] = {0, 64, 128, 191, 255};
    const int row1[] = {255, 191, 128, 64, 0};
    const int row2[] = {255, 255, 255, 255, 255};
    for (int x = 0; x <= 4; ++x) {
        QCOMPARE(grey(dc.getPixel(x, 0)), row0[x]);
        QCOMPARE(grey(dc.getPixel(x, 1)), row1[x]);
        QCOMPARE(grey(dc.getPixel(x, 2)), row2[x]);
    }
}

void TestModGdiDrawing::steepLineStartsAtSmallerY()
{
    GdiSurface dc = whiteSurface();
    // Given from the bottom end: drawn from (0, 0) downwards along y.
    DrawLineAA(dc, MakePoint(1, 4), MakePoint(0, 0), MakeARGB(0, 0, 0, 255), 1);
    const int col0[] = {0, 64, 128, 191, 255};
    const int col1[] = {255, 191, 128, 64, 0};
    for (int y = 0; y <= 4; ++y) {
        QCOMPARE(grey(dc.getPixel(0, y)), col0[y]);
        QCOMPARE(grey(dc.getPixel(1, y)), col1[y]);
        QCOMPARE(grey(dc.getPixel(2, y)), 255);
    }
}

void TestModGdiDrawing::lineIgnoresAlphaAndClipsAtTheEdge()
{
    GdiSurface dc = whiteSurface();
    // Alpha 0 still paints the full colour, and the line from x = -5 to 20 is clipped to columns 0
    // to 15 without error.
    DrawLineAA(dc, MakePoint(-5, 3), MakePoint(20, 3), MakeARGB(10, 20, 30, 0), 1);
    for (int x = 0; x < 16; ++x)
        COMPARE_COLOUR(dc.getPixel(x, 3), RGB(10, 20, 30));
    COMPARE_COLOUR(dc.getPixel(5, 4), RGB(255, 255, 255));
    // getPixel answers CLR_INVALID outside the 16-pixel surface on either side.
    QCOMPARE(dc.getPixel(16, 3), CLR_INVALID);
    QCOMPARE(dc.getPixel(-1, 3), CLR_INVALID);
}

void TestModGdiDrawing::lineTooLongOverflows()
{
    GdiSurface dc = whiteSurface();
    try {
        // A 40000-pixel span must raise ControlError number 6; reaching QFAIL means the call
        // returned normally.
        DrawLineAA(dc, MakePoint(0, 0), MakePoint(40000, 0), MakeARGB(0, 0, 0, 255), 1);
        QFAIL("no overflow");
    } catch (const ControlError& e) {
        QCOMPARE(e.number(), 6);
    }
}

void TestModGdiDrawing::radialGradient()
{
    GdiSurface dc = whiteSurface();
    const GdiRegion region = rectRegion(dc, 2, 2, 15, 15);
    QVERIFY(region.contains(2, 2));
    QVERIFY(region.contains(14, 14));
    QVERIFY(!region.contains(15, 15));
    QVERIFY(!region.contains(1, 8));
    // Centre (8, 8), radius 4: t = distance / 4 blends the inner colour into the outer one, so (9,
    // 8) at t = 0.25 gives 150, 100, 50 and (10, 8) at t = 0.5 gives 100, 100, 100. At or beyond
    // the radius, as at (12, 8), (14, 14) and (2, 2), the outer colour holds.
    FillRegionRadialGradient(dc, region, 8, 8, 4.0, RGB(200, 100, 0), RGB(0, 100, 200));
    COMPARE_COLOUR(dc.getPixel(8, 8), RGB(200, 100, 0));
    COMPARE_COLOUR(dc.getPixel(9, 8), RGB(150, 100, 50));
    COMPARE_COLOUR(dc.getPixel(10, 8), RGB(100, 100, 100));
    COMPARE_COLOUR(dc.getPixel(8, 12), RGB(0, 100, 200));
    COMPARE_COLOUR(dc.getPixel(12, 8), RGB(0, 100, 200));
    COMPARE_COLOUR(dc.getPixel(14, 14), RGB(0, 100, 200));
    COMPARE_COLOUR(dc.getPixel(2, 2), RGB(0, 100, 200));
    // sqrt(2) / 4 = 0.354: 200 * 0.646 = 129.3, 200 * 0.354 = 70.7
    COMPARE_COLOUR(dc.getPixel(9, 9), RGB(129, 100, 71));
    // Outside the region nothing changes.
    COMPARE_COLOUR(dc.getPixel(1, 8), RGB(255, 255, 255));
    COMPARE_COLOUR(dc.getPixel(15, 8), RGB(255, 255, 255));
}

void TestModGdiDrawing::radialGradientZeroRadius()
{
    GdiSurface dc = whiteSurface();
    const GdiRegion region = rectRegion(dc, 2, 2, 6, 6);
    // A zero radius over a non-empty region raises ControlError, while over the empty region below
    // the same zero radius raises nothing.
    QVERIFY_THROWS_EXCEPTION(ControlError, FillRegionRadialGradient(dc, region, 3, 3, 0.0, 0, 0));
    const GdiRegion empty(16, 16);
    QVERIFY(empty.isNull());
    FillRegionRadialGradient(dc, empty, 3, 3, 0.0, 0, 0); // nothing to paint, nothing fails
}

void TestModGdiDrawing::textOutput()
{
    GdiSurface dc = whiteSurface(100, 60);
    // Arguments are text, x, y, 30 as the cell height, weight 700, face, colour and alignment; the
    // surface records the call as given and keeps its colour and alignment selected afterwards.
    DrawTextOut(dc, QStringLiteral("H"), 50, 10, 30, 700, QStringLiteral("Arial"), RGB(0, 0, 255), TA_CENTER);
    QCOMPARE(dc.drawnTexts().size(), 1);
    QCOMPARE(dc.drawnTexts().first(),
             (DrawnText{QStringLiteral("H"), 50, 10, 30, 700, QStringLiteral("Arial"), RGB(0, 0, 255), TA_CENTER}));
    QCOMPARE(dc.textAlign(), TA_CENTER);
    QCOMPARE(dc.textColor(), RGB(0, 0, 255));
    // The ink lies inside the 30-pixel cell that starts at y = 10, centred on x = 50; the
    // background is left as it was (transparent text).
    int top = 100, bottom = -1, left = 100, right = -1;
    // Bounding box of every non-white pixel, that is, of the ink.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            if (dc.getPixel(x, y) != RGB(255, 255, 255)) {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
    QVERIFY2(top >= 10 && bottom < 40, qPrintable(QStringLiteral("%1..%2").arg(top).arg(bottom)));
    QVERIFY2(bottom - top >= 16, "cap height of a 30-pixel cell");
    QVERIFY2(std::abs((left + right) / 2 - 50) <= 2, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
    COMPARE_COLOUR(dc.getPixel((left + right) / 2, (top + bottom) / 2), RGB(0, 0, 255)); // crossbar of an H

    // Left alignment puts the first ink at x.
    GdiSurface left0 = whiteSurface(100, 60);
    DrawTextOut(left0, QStringLiteral("H"), 20, 10, 30, 400, QStringLiteral("Arial"), RGB(0, 0, 0), TA_LEFT);
    int first = 100;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            if (left0.getPixel(x, y) != RGB(255, 255, 255))
                first = std::min(first, x);
    // With TA_LEFT at x = 20 the first ink column may sit up to 4 pixels right of x, but never
    // left of it.
    QVERIFY2(first >= 20 && first <= 24, qPrintable(QString::number(first)));
}

void TestModGdiDrawing::lampImages_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<quint32>("body");
    QTest::addColumn<quint32>("ring");
    // Expected body and ring colours for lamp indices 1 to 9; the ring is checked with a tolerance
    // of 40, the body with 2.
    QTest::newRow("1 red") << 1 << quint32(rgb(230, 74, 58)) << quint32(rgb(106, 26, 9));
    QTest::newRow("2 orange") << 2 << quint32(rgb(229, 164, 57)) << quint32(rgb(106, 77, 9));
    QTest::newRow("3 yellow") << 3 << quint32(rgb(228, 229, 58)) << quint32(rgb(93, 104, 8));
    QTest::newRow("4 green") << 4 << quint32(rgb(58, 229, 71)) << quint32(rgb(9, 105, 26));
    QTest::newRow("5 light blue") << 5 << quint32(rgb(57, 170, 228)) << quint32(rgb(8, 62, 104));
    QTest::newRow("6 blue") << 6 << quint32(rgb(57, 128, 225)) << quint32(rgb(8, 41, 108));
    QTest::newRow("7 purple") << 7 << quint32(rgb(163, 57, 228)) << quint32(rgb(76, 9, 106));
    QTest::newRow("8 white") << 8 << quint32(rgb(225, 225, 225)) << quint32(rgb(164, 164, 164));
    QTest::newRow("9 grey") << 9 << quint32(rgb(137, 137, 137)) << quint32(rgb(61, 61, 61));
}

void TestModGdiDrawing::lampImages()
{
    QFETCH(int, index);
    QFETCH(quint32, body);
    QFETCH(quint32, ring);
    const QImage img = frmImgLeds::instance().imgLED(index);
    // Every lamp is 48 x 48 with an alpha channel, and all four corners are fully transparent.
    QCOMPARE(img.size(), QSize(48, 48));
    QVERIFY(img.hasAlphaChannel());
    for (const QPoint corner : {QPoint(0, 0), QPoint(47, 0), QPoint(0, 47), QPoint(47, 47)})
        QCOMPARE(qAlpha(img.pixel(corner)), 0);
    // The body at the centre, a dark ring at the edge, lighter towards the bottom, a white highlight.
    QVERIFY2(nearColour(pixelAt(img, 24, 23), body, 2), qPrintable(colourText(pixelAt(img, 24, 23))));
    QVERIFY2(nearColour(pixelAt(img, 1, 23), ring, 40), qPrintable(colourText(pixelAt(img, 1, 23))));
    // Lightness is the sum of red, green and blue, 0 to 765; the highlight at (17, 10) must exceed
    // 675, an average above 225 per channel.
    auto lightness = [&](int x, int y) {
        return qRed(img.pixel(x, y)) + qGreen(img.pixel(x, y)) + qBlue(img.pixel(x, y));
    };
    QVERIFY(lightness(24, 41) > lightness(24, 28));
    QVERIFY(lightness(17, 10) > 3 * 225);
    QCOMPARE(qAlpha(img.pixel(24, 44)), 255);
    // The white lamp fills all 48 rows; the others end at row 45.
    QCOMPARE(qAlpha(img.pixel(24, 47)) > 128, index == 8);
}

void TestModGdiDrawing::lampIndexOutOfRange()
{
    // Valid indices are 1 to 9; 0, 10 and -1 must each raise ControlError number 340.
    for (int index : {0, 10, -1}) {
        try {
            frmImgLeds::instance().imgLED(index);
            QFAIL("no error");
        } catch (const ControlError& e) {
            QCOMPARE(e.number(), 340);
        }
    }
}

QTEST_MAIN(TestModGdiDrawing)
#include "tst_modGdiDrawing.moc"
