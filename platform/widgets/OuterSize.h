#pragma once
#include <QPoint>
#include <QSize>

class QWidget;

// The outer (frame-inclusive) size of a top-level window, as the program stores it. Until a
// window has been shown its frame is unknown and frameGeometry() is the inner geometry, so an
// outer size set then is kept and the frame taken off once the window manager reports it (it may
// do so some time after the window appears). Sizes in pixels.
void setOuterWidth(QWidget* window, int px);
void setOuterHeight(QWidget* window, int px);
// The outer size, or the one asked for while the frame is still unknown.
QSize outerSize(const QWidget* window);

// Moves the window's outer top-left corner to `px`. A place set before the frame is known is put
// again when the window manager reports the frame, ahead of any resize of its own: while the
// window is taken into its frame it can believe itself elsewhere for a moment.
void moveOuter(QWidget* window, QPoint px);

// Smallest and largest outer size the operator can drag the window to. The frame is taken off
// now and again whenever the window manager reports a different frame, until the limits are
// cleared; clearing leaves the window's own limits as they are for the caller to restore.
void setOuterSizeLimits(QWidget* window, QSize minimum, QSize maximum);
void clearOuterSizeLimits(QWidget* window);
