#pragma once
// Helpers shared by the display-control tests: colour probes on kept images and artifact output.
#include "controls/GdiSurface.h"
#include "controls/modGdiDrawing.h"
#include "tests/support/RenderPictures.h"

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>
#include <QtTest>

inline COLORREF pixelAt(const QImage& img, int x, int y)
{
    const QRgb c = img.pixel(x, y);
    return modGdiDrawing::RGB(qRed(c), qGreen(c), qBlue(c));
}

inline QString colourText(COLORREF c)
{
    if (c == CLR_INVALID)
        return QStringLiteral("invalid");
    return QStringLiteral("RGB(%1, %2, %3)").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF);
}

// Compares colours and prints them readably on failure.
#define COMPARE_COLOUR(actual, expected) QCOMPARE(colourText(actual), colourText(expected))

inline bool nearColour(COLORREF a, COLORREF b, int tolerance)
{
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Writes a widget, as a user would see it, for a person to look at (scripts/render-windows.sh).
inline void saveArtifact(QWidget* widget, const QString& name)
{
    render::picture(widget, QStringLiteral("controls/") + name);
}
