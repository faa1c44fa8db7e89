#pragma once
// Shared drawing vocabulary of the display controls: colour values and maths, the five panel
// schemes, the rounded panel, text output, twips to pixels, the per-pixel radial gradient and the
// anti-aliased line used by the level meter's needle.
#include "controls/GdiSurface.h"
#include "platform/Rounding.h"
#include "platform/Twips.h"

#include <QString>
#include <cstdint>
#include <stdexcept>

using ARGB = std::uint32_t; // alpha in bits 24-31, then red, green, blue

// A drawing or property failure the way the controls report it: a number and a description.
class ControlError : public std::runtime_error {
public:
    ControlError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), m_number(number)
    {
    }
    int number() const { return m_number; }

private:
    int m_number;
};

struct POINTAPI {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const POINTAPI&) const = default;
};

namespace modGdiDrawing {

constexpr COLORREF RGB(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}

// Every control passes the window background as the panel background.
inline constexpr COLORREF kWindowBackColor = RGB(208, 224, 255);

// LED colour indexes of the lamp pictures.
enum LedColor : std::int32_t {
    LedRed = 1,
    LedOrange = 2,
    LedYellow = 3,
    LedGreen = 4,
    LedLightBlue = 5,
    LedBlue = 6,
    LedPurple = 7,
    LedWhite = 8,
    LedGrey = 9,
};

// Panel schemes.
enum PanelScheme : std::int16_t {
    SchemeGrey = 0,
    SchemeGreen = 1,
    SchemeBlue = 2,
    SchemeRed = 3,
    SchemeYellow = 4,
};

// Rounds to the nearest whole number, halves to the even neighbour.
using ::roundHalfEven;
// The same, as a 16-bit whole number; throws ControlError 6 ("Overflow") when it does not fit.
std::int16_t toInt16(double v);

// Twips per pixel of the screen (1440 / logical DPI), horizontally or vertically: the platform's
// one conversion, whose override (setTwipsPerPixelOverride) tests use to pin it.
double TwipsPerPixel(bool vertical);
using ::setTwipsPerPixelOverride;
std::int32_t TwipsToPixels(std::int32_t twips, bool vertical);

std::int16_t RedOf(COLORREF color);
std::int16_t GreenOf(COLORREF color);
std::int16_t BlueOf(COLORREF color);
// Clamps both weights in place to 0..1; each component saturates at 255.
COLORREF BlendColors(COLORREF color1, COLORREF color2, double& weight1, double& weight2);
ARGB MakeARGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);
COLORREF ARGBToColor(ARGB argb, bool keepAlpha);
ARGB ColorToARGB(COLORREF color, bool keepAlpha);
std::uint8_t LerpByte(std::uint8_t a, std::uint8_t b, float t);
ARGB LerpARGB(ARGB p, ARGB q, float t);
POINTAPI MakePoint(std::int32_t x, std::int32_t y);

// Writes the three colours of schemes 0 to 4; any other scheme leaves them unchanged.
void GetSchemeColors(std::int16_t scheme, COLORREF& fill, COLORREF& border, COLORREF& outline);

void DrawPanel(GdiSurface& dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
               COLORREF fill, COLORREF border, COLORREF outline, COLORREF background);
void DrawSchemePanel(GdiSurface& dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                     std::int16_t scheme, COLORREF background);
void DrawTextOut(GdiSurface& dc, const QString& text, std::int32_t x, std::int32_t y, std::int16_t height,
                 std::int32_t weight, const QString& faceName, COLORREF color, std::int16_t alignment);
// Throws ControlError when the radius is not positive and the region has a pixel to paint.
void FillRegionRadialGradient(GdiSurface& dc, const GdiRegion& region, std::int32_t centreX, std::int32_t centreY,
                              double radius, COLORREF centreColor, COLORREF edgeColor);
// Throws ControlError (overflow) when a step count or coordinate leaves the 16-bit range.
void DrawLineAA(GdiSurface& dc, POINTAPI start, POINTAPI end, ARGB color, std::int16_t width);

} // namespace modGdiDrawing
