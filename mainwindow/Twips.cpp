#include "mainwindow/Twips.h"

#include "core/VbRuntime.h"
#include "platform/Rounding.h"

#include <QGuiApplication>
#include <QScreen>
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

QRect twipsRect(double left, double top, double width, double height)
{
    return QRect(twipsToPxX(left), twipsToPxY(top), twipsToPxX(width), twipsToPxY(height));
}

QSize screenSizePx()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(1920, 1080);
}
