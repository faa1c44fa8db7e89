/*
 * Converts twips to pixels and back through a twips-per-pixel factor. The factor comes from the
 * primary screen's logical DPI, or is a fixed value set by setTwipsPerPixelOverride for both axes.
 * Pixel results are rounded with roundHalfEven and held inside the int range. desktopTwips holds
 * coordinates read from files to the virtual desktop before they are converted.
 */
#include "platform/Twips.h"

#include "platform/Rounding.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Zero or a negative value means no override.
double g_twipsPerPixelOverride = 0;

double logicalDpi(bool vertical)
{
    double dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = vertical ? screen->logicalDotsPerInchY() : screen->logicalDotsPerInchX();
    // A screen that reports zero or a negative DPI falls back to 96, so twipsPerPixel never
    // divides by zero.
    return dpi > 0 ? dpi : 96.0;
}

} // namespace

void setTwipsPerPixelOverride(double twipsPerPixel)
{
    g_twipsPerPixelOverride = twipsPerPixel;
}

double twipsPerPixel(bool vertical)
{
    if (g_twipsPerPixelOverride > 0)
        return g_twipsPerPixelOverride;
    // At 96 DPI this is 15, so 1500 twips become 100 pixels; at 144 DPI the factor is 10.
    return 1440.0 / logicalDpi(vertical);
}

double twipsPerPixelX()
{
    return twipsPerPixel(false);
}

double twipsPerPixelY()
{
    return twipsPerPixel(true);
}

namespace {

// A position or size no pixel count can hold (only a damaged file asks for one) ends at the
// nearest count there is, rather than converting out of range.
int toPixels(double px)
{
    // std::clamp would let NaN through, and converting NaN to int is undefined, so NaN maps to 0
    // here.
    if (std::isnan(px))
        return 0;
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    return int(std::clamp(roundHalfEven(px), low, high));
}

} // namespace

int twipsToPxX(double twips)
{
    return toPixels(twips / twipsPerPixelX());
}

int twipsToPxY(double twips)
{
    return toPixels(twips / twipsPerPixelY());
}

double pxToTwipsX(int px)
{
    return px * twipsPerPixelX();
}

double pxToTwipsY(int px)
{
    return px * twipsPerPixelY();
}

double desktopTwips(double twips, Qt::Orientation axis, bool isSize)
{
    if (!std::isfinite(twips))
        return 0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, the desktop is taken to start at the origin with the size screenSizePx
    // falls back to (1920x1080).
    const QRect desk = screen ? screen->virtualGeometry() : QRect(QPoint(0, 0), screenSizePx());
    const bool x = axis == Qt::Horizontal;
    const double perPx = x ? twipsPerPixelX() : twipsPerPixelY();
    if (isSize)
        return std::min(twips, (x ? desk.width() : desk.height()) * perPx);
    const double low = (x ? desk.left() : desk.top()) * perPx;
    const double high = (x ? desk.right() : desk.bottom()) * perPx;
    // QRect's right and bottom are the last pixel inside the rectangle. The std::max keeps the
    // upper bound from falling below the lower one on an empty desktop rectangle.
    return std::clamp(twips, low, std::max(low, high));
}

QRect twipsRect(double left, double top, double width, double height)
{
    return QRect(twipsToPxX(left), twipsToPxY(top), twipsToPxX(width), twipsToPxY(height));
}

QSize screenSizePx()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(1920, 1080);
}
