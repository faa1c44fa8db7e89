/*
 * Implements the shared colour arithmetic and drawing helpers. Colour values keep red in the low
 * byte while ARGB values keep blue there, so ARGBToColor and ColorToARGB swap the outer bytes, and
 * ColorToARGB also resolves system colour values through the application palette. The drawing
 * routines work only through a GdiSurface's pen, brush, shape and pixel calls, and failures
 * surface as ControlError 6 for overflow or 11 for a zero radius.
 */
#include "controls/modGdiDrawing.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace modGdiDrawing {

namespace {
ControlError overflow()
{
    return ControlError(6, QStringLiteral("Overflow"));
}

// The few system colours a caller could pass, taken from the application palette.
COLORREF sysColor(int index)
{
    const QPalette pal = QGuiApplication::palette();
    QColor c;
    switch (index) {
    case 5:
        c = pal.color(QPalette::Base);
        break; // window
    case 8:
        c = pal.color(QPalette::Text);
        break; // window text
    case 13:
        c = pal.color(QPalette::Highlight);
        break; // highlight
    case 14:
        c = pal.color(QPalette::HighlightedText);
        break; // highlight text
    case 15:
        c = pal.color(QPalette::Button);
        break; // button face
    case 17:
        c = pal.color(QPalette::Disabled, QPalette::Text);
        break; // grey text
    case 18:
        c = pal.color(QPalette::ButtonText);
        break; // button text
    // Any index not listed falls back to the window colour.
    default:
        c = pal.color(QPalette::Window);
        break;
    }
    return RGB(c.red(), c.green(), c.blue());
}
} // namespace

std::int16_t toInt16(double v)
{
    // Rounds first and checks afterwards, so 32767.4 passes while 32767.5 rounds to 32768 and
    // throws; NaN fails both comparisons and throws too.
    const double r = roundHalfEven(v);
    if (!(r >= -32768.0 && r <= 32767.0))
        throw overflow();
    return std::int16_t(r);
}

double TwipsPerPixel(bool vertical)
{
    return ::twipsPerPixel(vertical);
}

std::int32_t TwipsToPixels(std::int32_t twips, bool vertical)
{
    // For example 1440 twips at 15 twips per pixel gives 96 pixels; the quotient is rounded half
    // to even.
    return std::int32_t(roundHalfEven(double(twips) / TwipsPerPixel(vertical)));
}

std::int16_t RedOf(COLORREF color)
{
    return std::int16_t(color & 0xFF);
}

std::int16_t GreenOf(COLORREF color)
{
    return std::int16_t((color >> 8) & 0xFF);
}

std::int16_t BlueOf(COLORREF color)
{
    return std::int16_t((color >> 16) & 0xFF);
}

COLORREF BlendColors(COLORREF color1, COLORREF color2, double& weight1, double& weight2)
{
    // The weights are not normalised: weights 1.0 and 0.5 on red 200 and 200 give 300, which
    // saturates to 255.
    weight1 = std::clamp(weight1, 0.0, 1.0);
    weight2 = std::clamp(weight2, 0.0, 1.0);
    auto mix = [&](int a, int b) {
        const double v = roundHalfEven(a * weight1 + b * weight2);
        return v > 255 ? 255 : int(v);
    };
    return RGB(mix(RedOf(color1), RedOf(color2)), mix(GreenOf(color1), GreenOf(color2)),
               mix(BlueOf(color1), BlueOf(color2)));
}

ARGB MakeARGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    return (ARGB(alpha) << 24) | (ARGB(red) << 16) | (ARGB(green) << 8) | ARGB(blue);
}

COLORREF ARGBToColor(ARGB argb, bool keepAlpha)
{
    // Red moves from bits 16-23 of the ARGB value to the low byte and blue the other way; with
    // keepAlpha the top byte is copied across unchanged.
    COLORREF c = RGB(int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF));
    if (keepAlpha)
        c |= argb & 0xFF000000u;
    return c;
}

ARGB ColorToARGB(COLORREF color, bool keepAlpha)
{
    // Values 0x80000000 to 0x800000FF name a system colour by their low byte and are replaced by
    // the palette colour with a full alpha byte.
    if (color >= 0x80000000u && color <= 0x800000FFu)
        color = sysColor(int(color & 0xFF)) | 0xFF000000u;
    // With keepAlpha an ordinary colour value, whose top byte is 0, comes out with alpha 0.
    const std::uint8_t alpha = keepAlpha ? std::uint8_t(color >> 24) : 255;
    return MakeARGB(std::uint8_t(color & 0xFF), std::uint8_t((color >> 8) & 0xFF), std::uint8_t((color >> 16) & 0xFF),
                    alpha);
}

std::uint8_t LerpByte(std::uint8_t a, std::uint8_t b, float t)
{
    // t 0 gives a and t 1 gives b; a t outside 0 to 1 extrapolates and the result is clamped to
    // 0..255.
    const float v = (1.0f - t) * float(a) + t * float(b);
    return std::uint8_t(std::clamp(roundHalfEven(v), 0.0, 255.0));
}

ARGB LerpARGB(ARGB p, ARGB q, float t)
{
    ARGB out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ARGB(LerpByte(std::uint8_t(p >> shift), std::uint8_t(q >> shift), t)) << shift;
    return out;
}

POINTAPI MakePoint(std::int32_t x, std::int32_t y)
{
    return POINTAPI{x, y};
}

void GetSchemeColors(std::int16_t scheme, COLORREF& fill, COLORREF& border, COLORREF& outline)
{
    switch (scheme) {
    case SchemeGrey:
        fill = RGB(224, 224, 224), border = RGB(160, 160, 160), outline = RGB(80, 80, 80);
        break;
    case SchemeGreen:
        fill = RGB(240, 255, 240), border = RGB(48, 192, 48), outline = RGB(32, 144, 32);
        break;
    case SchemeBlue:
        fill = RGB(232, 240, 255), border = RGB(48, 48, 192), outline = RGB(32, 32, 144);
        break;
    case SchemeRed:
        fill = RGB(255, 160, 160), border = RGB(192, 48, 48), outline = RGB(144, 32, 32);
        break;
    case SchemeYellow:
        fill = RGB(255, 255, 128), border = RGB(208, 208, 48), outline = RGB(144, 144, 32);
        break;
    default:
        break;
    }
}

void DrawPanel(GdiSurface& dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
               COLORREF fill, COLORREF border, COLORREF outline, COLORREF background)
{
    // The background rectangle goes down first so the corners outside the rounded panel take the
    // background colour; the caller's pen and brush are restored at the end.
    const GdiSurface::Pen oldPen = dc.selectPen({background, 1, false});
    const GdiSurface::Brush oldBrush = dc.selectBrush({background, false});
    dc.rectangle(left, top, right, bottom);
    dc.selectPen({outline, 1, false});
    dc.selectBrush({border, false});
    dc.roundRect(left, top, right, bottom, 20, 20);
    dc.selectBrush({fill, false});
    // The fill is inset 3 pixels on each side, leaving a 3-pixel band of border colour, with the
    // corner size shrunk by the same 3.
    dc.roundRect(left + 3, top + 3, right - 3, bottom - 3, 17, 17);
    dc.selectPen(oldPen);
    dc.selectBrush(oldBrush);
}

void DrawSchemePanel(GdiSurface& dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                     std::int16_t scheme, COLORREF background)
{
    // Starting at 0 means an unknown scheme, which GetSchemeColors leaves untouched, draws the
    // panel entirely in black.
    COLORREF fill = 0, border = 0, outline = 0;
    GetSchemeColors(scheme, fill, border, outline);
    DrawPanel(dc, left, top, right, bottom, fill, border, outline, background);
}

void DrawTextOut(GdiSurface& dc, const QString& text, std::int32_t x, std::int32_t y, std::int16_t height,
                 std::int32_t weight, const QString& faceName, COLORREF color, std::int16_t alignment)
{
    dc.textOut(text, x, y, height, weight, faceName, color, alignment);
}

void FillRegionRadialGradient(GdiSurface& dc, const GdiRegion& region, std::int32_t centreX, std::int32_t centreY,
                              double radius, COLORREF centreColor, COLORREF edgeColor)
{
    const QRect box = region.box();
    if (box.isEmpty())
        return;
    // GDI's box has an exclusive right/bottom edge, walked inclusively: one extra row and column.
    for (int y = box.top(); y <= box.top() + box.height(); ++y) {
        for (int x = box.left(); x <= box.left() + box.width(); ++x) {
            if (!region.contains(x, y))
                continue;
            // Checked inside the loop, so an empty region or one with no contained pixel never
            // throws, whatever the radius.
            if (!(radius > 0) || !std::isfinite(radius))
                throw ControlError(11, QStringLiteral("Division by zero"));
            const double dx = double(x) - centreX;
            const double dy = double(y) - centreY;
            // Distance as a fraction of the radius, capped at 1: a pixel 5 from the centre with
            // radius 10 gets equal weights, and anything beyond the radius gets the edge colour.
            double d = std::sqrt(dx * dx + dy * dy) / radius;
            if (d > 1)
                d = 1;
            double w1 = 1 - d;
            double w2 = d;
            dc.setPixelV(x, y, BlendColors(centreColor, edgeColor, w1, w2));
        }
    }
}

void DrawLineAA(GdiSurface& dc, POINTAPI start, POINTAPI end, ARGB color, std::int16_t width)
{
    if (start == end)
        return;
    // The width is split around the minor coordinate m: width 3 gives half 1 and rest 2, so m-1
    // and m+2 are blended and m and m+1 painted solid; width 1 paints only the two blended pixels.
    const int half = width / 2;
    const int rest = width - half;
    // The axis with the larger extent is walked one pixel per step so the line has no gaps; equal
    // extents walk along y.
    const bool alongX = std::abs(std::int64_t(end.x) - start.x) > std::abs(std::int64_t(end.y) - start.y);
    // Start at the end with the smaller major coordinate.
    POINTAPI a = start, b = end;
    if ((alongX && b.x < a.x) || (!alongX && b.y < a.y))
        std::swap(a, b);
    const std::int64_t majorStart = alongX ? a.x : a.y;
    const std::int64_t minorStart = alongX ? a.y : a.x;
    std::int64_t D = alongX ? std::int64_t(b.x) - a.x : std::int64_t(b.y) - a.y;
    const std::int64_t delta = alongX ? std::int64_t(b.y) - a.y : std::int64_t(b.x) - a.x;
    if (D < 1)
        D = 1;
    // Lines longer than 32767 steps along the major axis are rejected before any pixel is drawn.
    if (D > 32767)
        throw overflow();
    const COLORREF solid = ARGBToColor(color, false);

    auto put = [&](std::int64_t major, std::int64_t minor, COLORREF c) {
        const int x = int(alongX ? major : minor);
        const int y = int(alongX ? minor : major);
        dc.setPixelV(x, y, c);
    };
    auto blend = [&](std::int64_t major, std::int64_t minor, float t) {
        const int x = int(alongX ? major : minor);
        const int y = int(alongX ? minor : major);
        // The existing pixel is read back and mixed; t is the weight of the old colour, so f 0
        // leaves the near edge fully in the line colour and the far edge unchanged.
        const ARGB old = ColorToARGB(dc.getPixel(x, y), false);
        dc.setPixelV(x, y, ARGBToColor(LerpARGB(color, old, t), false));
    };

    for (std::int64_t i = 0; i <= D; ++i) {
        // e is the minor offset at this step: from (0,0) to (10,3), step 5 gives e 1.5, so m is 1
        // and both edge pixels get half coverage.
        const float e = float(double(i) / double(D) * double(delta));
        const float f = e - std::floor(e);
        const std::int64_t major = majorStart + i;
        const std::int16_t m = toInt16(std::floor(e) + double(minorStart));
        blend(major, m - half, f);
        blend(major, m + rest, 1.0f - f);
        for (int k = m - half + 1; k <= m + rest - 1; ++k)
            put(major, toInt16(k), solid);
    }
}

} // namespace modGdiDrawing
