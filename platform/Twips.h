#pragma once
// Window positions and sizes of the program are kept in twips (1/1440 inch). These helpers turn
// them into pixels of the primary screen and back: pixels = twips / (1440 / logical DPI), rounded
// to the nearest whole number with halves going to the even neighbour. Every conversion of the
// program (windows, display controls, list cells) goes through here.

#include <QPoint>
#include <QRect>
#include <QSize>

// Twips per pixel (1440 / logical DPI; 15 at 96 DPI). Tests may pin both directions.
double twipsPerPixelX();
double twipsPerPixelY();
double twipsPerPixel(bool vertical);
void setTwipsPerPixelOverride(double twipsPerPixel); // 0 removes the override

int twipsToPxX(double twips);
int twipsToPxY(double twips);
double pxToTwipsX(int px);
double pxToTwipsY(int px);

// A window coordinate read from a file, held to the desktop so that it turns into pixels without
// overflow and the window stays where it can be seen: a position (left, top) inside the virtual
// desktop, a size at most the desktop's. A negative size passes unchanged for the caller to refuse;
// a value that is not a number counts as 0.
double desktopTwips(double twips, Qt::Orientation axis, bool isSize);

QRect twipsRect(double left, double top, double width, double height);
// Size of the primary screen in pixels (a sensible default when there is no screen).
QSize screenSizePx();
