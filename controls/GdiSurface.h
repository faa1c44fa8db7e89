#pragma once
// A small device-context look-alike over a kept QImage: the display controls draw through it with
// GDI's conventions (right/bottom exclusive extents, integer coordinates, a path under construction,
// regions as pixel masks, font heights that mean the cell height, bounds-checked pixel access).
// Each operation opens and closes its own QPainter, so single-pixel access never meets an active
// painter.
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>

using COLORREF = std::uint32_t; // red in the low byte, green in the second, blue in the third

inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Text alignment flags as the controls pass them (left/top 0, centre 6).
inline constexpr int TA_LEFT = 0;
inline constexpr int TA_TOP = 0;
inline constexpr int TA_RIGHT = 2;
inline constexpr int TA_CENTER = 6;
inline constexpr int TA_BOTTOM = 8;
inline constexpr int TA_BASELINE = 24;

// A region: the set of pixels it covers on the surface it was made for.
class GdiRegion {
public:
    GdiRegion() = default;
    GdiRegion(int width, int height);
    bool isNull() const;
    bool contains(int x, int y) const;
    // The smallest rectangle holding every pixel of the region; empty when the region is null.
    QRect box() const;
    void unite(const GdiRegion& other);
    const QImage& mask() const { return m_mask; }
    QImage& mask()
    {
        m_box.reset();
        return m_mask;
    }

private:
    QImage m_mask; // Grayscale8, non-zero where the pixel belongs to the region
    mutable std::optional<QRect> m_box;
};

// One text output as it was asked for, kept so tests can check what a control wrote.
struct DrawnText {
    QString text;
    int x = 0;
    int y = 0;
    int height = 0;
    int weight = 0;
    QString face;
    COLORREF color = 0;
    int align = 0;
    bool operator==(const DrawnText&) const = default;
};

class GdiSurface {
public:
    GdiSurface() = default;

    // A new size discards the picture and starts from black, like a fresh memory bitmap.
    void resize(int width, int height);
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    const QImage& image() const { return m_image; }

    // Selected objects. A pen width of 0 or 1 is a one-pixel line.
    struct Pen {
        COLORREF color = 0;
        int width = 1;
        bool null = false;
    };
    struct Brush {
        COLORREF color = 0xFFFFFF;
        bool null = false;
    };
    Pen selectPen(Pen pen);         // returns the previous pen
    Brush selectBrush(Brush brush); // returns the previous brush
    Pen pen() const { return m_pen; }
    Brush brush() const { return m_brush; }

    // Shapes on GDI extents (right and bottom exclusive), outlined with the pen, filled with the brush.
    void rectangle(int left, int top, int right, int bottom);
    void roundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);

    // Lines and paths. Outside a path, lineTo draws from the current position (last pixel left out);
    // inside a path it adds a segment.
    void moveTo(int x, int y);
    void lineTo(int x, int y);
    void setArcDirection(bool counterClockwise) { m_arcCcw = counterClockwise; }
    bool arcDirectionCcw() const { return m_arcCcw; }
    // Line from the current position to the arc's start, then the arc on the ellipse of the box from
    // the radial through (x1, y1) to the radial through (x2, y2) in the current arc direction.
    void arcTo(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
    void beginPath();
    void endPath();
    void closeFigure();
    bool hasPath() const { return m_pathOpen || m_pathDone; }
    QPainterPath getPath() const { return m_path; }
    void polyDraw(const QPainterPath& points); // replays points into the open path
    void setWindingFill(bool winding) { m_winding = winding; }
    void widenPath(); // replaces the path by the outline of the pen's stroke
    void strokePath();
    void fillPath();
    void strokeAndFillPath();
    GdiRegion pathToRegion();

    int saveDC();
    void restoreDC();

    void paintRegion(const GdiRegion& region); // with the selected brush

    // Text in the given face; `height` is the character cell height in pixels.
    void textOut(const QString& text, int x, int y, int height, int weight, const QString& face, COLORREF color,
                 int align);
    // The font textOut uses for a cell height (or, negative, an em height) in pixels.
    static QFont textFont(int height, int weight, const QString& face);
    static double textWidth(const QString& text, int height, int weight, const QString& face);
    // The largest cell height up to `height` at which the text is at most maxWidth pixels wide.
    static int fitTextHeight(const QString& text, int height, int weight, const QString& face, double maxWidth);
    int textAlign() const { return m_textAlign; }
    COLORREF textColor() const { return m_textColor; }
    const QList<DrawnText>& drawnTexts() const { return m_texts; }
    void clearDrawnTexts() { m_texts.clear(); }

    // Single pixels: outside the surface GetPixel gives CLR_INVALID and SetPixelV does nothing.
    COLORREF getPixel(int x, int y) const;
    void setPixelV(int x, int y, COLORREF color);

private:
    struct State {
        Pen pen;
        Brush brush;
        QPainterPath path;
        bool pathOpen = false;
        bool pathDone = false;
        bool arcCcw = true;
        bool winding = false;
        QPointF current;
        int textAlign = 0;
        COLORREF textColor = 0;
    };
    void drawLine1px(QPoint from, QPoint to);
    void strokeWith(const QPainterPath& path);
    void fillWith(const QPainterPath& path, COLORREF color);
    void discardPath();

    QImage m_image;
    Pen m_pen;
    Brush m_brush;
    QPainterPath m_path;
    bool m_pathOpen = false;
    bool m_pathDone = false;
    bool m_arcCcw = true;
    bool m_winding = false;
    QPointF m_current;
    int m_textAlign = 0;
    COLORREF m_textColor = 0;
    QVector<State> m_saved;
    QList<DrawnText> m_texts;
};
