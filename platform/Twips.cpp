#include "platform/Twips.h"

#include "platform/Rounding.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace {

double g_twipsPerPixelOverride = 0;

double logicalDpi(bool vertical)
{
    double dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = vertical ? screen->logicalDotsPerInchY() : screen->logicalDotsPerInchX();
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

int twipsToPxX(double twips)
{
    return int(roundHalfEven(twips / twipsPerPixelX()));
}

int twipsToPxY(double twips)
{
    return int(roundHalfEven(twips / twipsPerPixelY()));
}

double pxToTwipsX(int px)
{
    return px * twipsPerPixelX();
}

double pxToTwipsY(int px)
{
    return px * twipsPerPixelY();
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
