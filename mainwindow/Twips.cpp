/*
 * Converts between twips and screen pixels using the primary screen's logical DPI, at 1440 twips
 * per inch. At 96 DPI one pixel is 15 twips, so 3000 twips become 200 pixels. Without a screen,
 * the code falls back to 96 DPI and a 1920×1080 size. `desktopTwips` keeps a stored position or
 * size within the virtual desktop.
 */
#include "mainwindow/Twips.h"

#include "core/VbRuntime.h"
#include "platform/Rounding.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace {

double logicalDpiX()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}

double logicalDpiY()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

} // namespace

double twipsPerPixelX()
{
    return 1440.0 / logicalDpiX();
}

double twipsPerPixelY()
{
    return 1440.0 / logicalDpiY();
}

// A position or size no screen can hold (a damaged workspace) is an overflow, as for any number.
int twipsToPxX(double twips)
{
    return toInt32(twips / twipsPerPixelX());
}

int twipsToPxY(double twips)
{
    return toInt32(twips / twipsPerPixelY());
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
    // A NaN or infinite value becomes 0 rather than being clamped.
    if (!std::isfinite(twips))
        return 0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desk = screen ? screen->virtualGeometry() : QRect(QPoint(0, 0), screenSizePx());
    const bool x = axis == Qt::Horizontal;
    const double perPx = x ? twipsPerPixelX() : twipsPerPixelY();
    if (isSize)
        return std::min(twips, (x ? desk.width() : desk.height()) * perPx);
    const double low = (x ? desk.left() : desk.top()) * perPx;
    const double high = (x ? desk.right() : desk.bottom()) * perPx;
    // `std::max` keeps the upper bound from falling below the lower one on a degenerate desktop,
    // because `std::clamp` requires low ≤ high.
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
