#pragma once
// Placing the program's windows: outer (frame) coordinates in twips, read and set, and centring
// one window over another. Every window that the workspace, the settings file or a Part places by
// its outer rectangle goes through here.

class QWidget;

enum class WindowEdge { Left = 0, Top = 1, Width = 2, Height = 3 };

// The window's outer coordinate in twips (frame included once the window manager has reported it).
double outerTwips(const QWidget* window, WindowEdge edge);
// Sets one outer coordinate. The frame is taken off a width or height; a window not yet shown has
// no known frame, so its outer size is put right once the window manager reports it
// (platform/widgets/OuterSize.h).
void setOuterTwips(QWidget* window, WindowEdge edge, double twips);
// Both outer sizes at once.
void resizeOuterTwips(QWidget* window, double widthTwips, double heightTwips);
// Moves the window so that its outer rectangle is centred over `over`'s outer rectangle.
void centreOver(QWidget* window, const QWidget* over);
