/*
 * Converts between a window's outer frame rectangle in pixels and twips. Reading takes the
 * position from frameGeometry and the size from outerSize. Setting converts twips to pixels and
 * hands them to moveOuter, setOuterWidth or setOuterHeight. Centring works from both windows'
 * current frame rectangles.
 */
#include "mainwindow/WindowPlacement.h"

#include "platform/widgets/OuterSize.h"
#include "platform/Twips.h"

#include <QWidget>

#include <algorithm>

double outerTwips(const QWidget* window, WindowEdge edge)
{
    const QRect frame = window->frameGeometry();
    switch (edge) {
    case WindowEdge::Left:
        return pxToTwipsX(frame.x());
    case WindowEdge::Top:
        return pxToTwipsY(frame.y());
    case WindowEdge::Width:
        return pxToTwipsX(outerSize(window).width());
    case WindowEdge::Height:
        return pxToTwipsY(outerSize(window).height());
    }
    // Reached only for a value outside the four enumerators, such as WindowEdge(7) cast from an
    // int.
    return 0;
}

void setOuterTwips(QWidget* window, WindowEdge edge, double twips)
{
    const QRect frame = window->frameGeometry();
    switch (edge) {
    case WindowEdge::Left:
        // The other coordinate is taken from the current frame, so only the requested edge moves.
        moveOuter(window, {twipsToPxX(twips), frame.y()});
        break;
    case WindowEdge::Top:
        moveOuter(window, {frame.x(), twipsToPxY(twips)});
        break;
    case WindowEdge::Width:
        setOuterWidth(window, twipsToPxX(twips));
        break;
    case WindowEdge::Height:
        setOuterHeight(window, twipsToPxY(twips));
        break;
    }
}

void resizeOuterTwips(QWidget* window, double widthTwips, double heightTwips)
{
    setOuterWidth(window, twipsToPxX(widthTwips));
    setOuterHeight(window, twipsToPxY(heightTwips));
}

void centreOver(QWidget* window, const QWidget* over)
{
    const QRect m = over->frameGeometry();
    const QRect own = window->frameGeometry();
    // Integer halves. For example, an 801-pixel-wide `over` at left 100 and a 300-pixel window
    // give 100 + 400 - 150 = 350.
    moveOuter(window, {m.left() + m.width() / 2 - own.width() / 2, m.top() + m.height() / 2 - own.height() / 2});
}
