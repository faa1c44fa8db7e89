/*
 * Implements the device-context look-alike over m_image. Colours convert between COLORREF, with
 * red in the low byte, and QRgb. Most drawing calls open their own QPainter with antialiasing off,
 * while thin lines and single pixels write into the scan lines directly. A path is built between
 * beginPath and endPath and used once by strokePath, fillPath, strokeAndFillPath or pathToRegion,
 * each of which then discards it. Regions are Grayscale8 masks the size of the surface with a
 * lazily cached bounding box, and saveDC/restoreDC keep a stack of selected objects, path, modes
 * and text settings.
 */
#include "controls/GdiSurface.h"

#include "platform/Rounding.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPathStroker>
#include <cmath>
#include <numbers>

namespace {

QRgb toQRgb(COLORREF c)
{
    // Example: RGB(64, 64, 96) stored as 0x604040 becomes red 64, green 64, blue 96.
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

COLORREF fromQRgb(QRgb c)
{
    return COLORREF(qRed(c)) | (COLORREF(qGreen(c)) << 8) | (COLORREF(qBlue(c)) << 16);
}

// Angle of the radial through `p` on the ellipse of `box`, in Qt's degrees (counter-clockwise on screen).
double radialAngle(const QRectF& box, QPointF p)
{
    const QPointF c = box.center();
    const double rx = box.width() / 2.0;
    const double ry = box.height() / 2.0;
    // Normalising by the radii turns the ellipse into a unit circle, and y is flipped because
    // screen y grows downwards. For box (0,0,100,50), point (100,25) gives 0° and point (50,0)
    // gives 90°. An axis of zero size yields 0.
    const double ux = rx > 0 ? (p.x() - c.x()) / rx : 0.0;
    const double uy = ry > 0 ? (c.y() - p.y()) / ry : 0.0;
    return std::atan2(uy, ux) * 180.0 / std::numbers::pi;
}

} // namespace

// Negative sizes give an empty mask; fill(0) starts with no pixel in the region.
GdiRegion::GdiRegion(int width, int height) : m_mask(qMax(width, 0), qMax(height, 0), QImage::Format_Grayscale8)
{
    m_mask.fill(0);
}

bool GdiRegion::isNull() const
{
    // Null means no pixel is set, even when the mask itself has a size.
    return box().isEmpty();
}

bool GdiRegion::contains(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_mask.width() || y >= m_mask.height())
        return false;
    return m_mask.constScanLine(y)[x] != 0;
}

QRect GdiRegion::box() const
{
    // The cache holds until the mask changes through unite or the non-const mask().
    if (m_box)
        return *m_box;
    // The extents start inverted; right stays -1 when no pixel is set.
    int left = m_mask.width(), top = m_mask.height(), right = -1, bottom = -1;
    for (int y = 0; y < m_mask.height(); ++y) {
        const uchar* line = m_mask.constScanLine(y);
        for (int x = 0; x < m_mask.width(); ++x) {
            if (line[x]) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    // A QRect built from two points is inclusive, so a single set pixel at (3,4) gives a 1x1 box.
    m_box = right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    return *m_box;
}

void GdiRegion::unite(const GdiRegion& other)
{
    m_box.reset();
    // A default region takes the other mask whole, size included.
    if (m_mask.isNull()) {
        m_mask = other.m_mask;
        return;
    }
    // Only the overlap is combined; pixels of `other` beyond this mask's size are dropped.
    const int h = qMin(m_mask.height(), other.m_mask.height());
    const int w = qMin(m_mask.width(), other.m_mask.width());
    for (int y = 0; y < h; ++y) {
        uchar* line = m_mask.scanLine(y);
        const uchar* src = other.m_mask.constScanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] = line[x] | src[x];
    }
}

void GdiSurface::resize(int width, int height)
{
    // Non-positive sizes leave a null image, on which every drawing call returns early.
    if (width <= 0 || height <= 0) {
        m_image = QImage();
        return;
    }
    m_image = QImage(width, height, QImage::Format_RGB32);
    m_image.fill(Qt::black);
}

GdiSurface::Pen GdiSurface::selectPen(Pen pen)
{
    Pen old = m_pen;
    m_pen = pen;
    return old;
}

GdiSurface::Brush GdiSurface::selectBrush(Brush brush)
{
    Brush old = m_brush;
    m_brush = brush;
    return old;
}

static QPen qtPen(const GdiSurface::Pen& pen)
{
    // A null pen gives NoPen: fills still happen but no outline.
    if (pen.null)
        return Qt::NoPen;
    QPen p(QColor(toQRgb(pen.color)));
    // A width of 0 or 1 becomes a 1px pen with flat caps so lines do not reach past their
    // endpoints.
    if (pen.width <= 1) {
        p.setWidth(1);
        p.setCapStyle(Qt::FlatCap);
        p.setJoinStyle(Qt::MiterJoin);
    } else {
        // Wide GDI pens have round ends and joins.
        p.setWidth(pen.width);
        p.setCapStyle(Qt::RoundCap);
        p.setJoinStyle(Qt::RoundJoin);
    }
    return p;
}

void GdiSurface::rectangle(int left, int top, int right, int bottom)
{
    // Empty or inverted extents draw nothing.
    if (m_image.isNull() || right <= left || bottom <= top)
        return;
    QPainter p(&m_image);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!m_brush.null)
        p.fillRect(QRect(left, top, right - left, bottom - top), QColor(toQRgb(m_brush.color)));
    if (!m_pen.null) {
        p.setPen(qtPen(m_pen));
        p.setBrush(Qt::NoBrush);
        // A non-antialiased 1px outline of a QRect covers width+1 pixels, so subtracting 1 keeps
        // the outline on the filled cells. For (10,10,20,15) it runs over columns 10 and 19.
        p.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
    }
}

void GdiSurface::roundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight)
{
    if (m_image.isNull() || right <= left || bottom <= top)
        return;
    QPainter p(&m_image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(qtPen(m_pen));
    p.setBrush(m_brush.null ? QBrush(Qt::NoBrush) : QBrush(QColor(toQRgb(m_brush.color))));
    // The GDI ellipse extents are diameters while Qt takes radii, and AbsoluteSize makes them
    // pixels rather than percentages.
    p.drawRoundedRect(QRectF(left, top, right - left - 1, bottom - top - 1), ellipseWidth / 2.0, ellipseHeight / 2.0,
                      Qt::AbsoluteSize);
}

void GdiSurface::moveTo(int x, int y)
{
    m_current = QPointF(x, y);
    // Inside a path this starts a new subpath.
    if (m_pathOpen)
        m_path.moveTo(m_current);
}

void GdiSurface::drawLine1px(QPoint from, QPoint to)
{
    // Bresenham from `from` towards `to`, the last pixel left out as LineTo does.
    const QRgb colour = toQRgb(m_pen.color);
    int x = from.x(), y = from.y();
    const int dx = std::abs(to.x() - x), sx = x < to.x() ? 1 : -1;
    const int dy = -std::abs(to.y() - y), sy = y < to.y() ? 1 : -1;
    int err = dx + dy;
    // The loop stops on reaching `to` without plotting it, so from == to draws nothing.
    while (!(x == to.x() && y == to.y())) {
        // Off-surface pixels are skipped but stepping continues, so a line partly outside still
        // draws its visible part.
        if (x >= 0 && y >= 0 && x < m_image.width() && y < m_image.height())
            reinterpret_cast<QRgb*>(m_image.scanLine(y))[x] = colour;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void GdiSurface::lineTo(int x, int y)
{
    const QPointF to(x, y);
    if (m_pathOpen) {
        m_path.lineTo(to);
    } else if (!m_image.isNull() && !m_pen.null) {
        // Thin pens use the Bresenham routine for an exact pixel set; wide pens go through
        // QPainter with round caps.
        if (m_pen.width <= 1) {
            drawLine1px(m_current.toPoint(), to.toPoint());
        } else {
            QPainter p(&m_image);
            p.setPen(qtPen(m_pen));
            p.drawLine(m_current, to);
        }
    }
    // The current position moves even when nothing is drawn, as with a null pen or no image.
    m_current = to;
}

void GdiSurface::arcTo(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    const QRectF box(left, top, right - left, bottom - top);
    const double start = radialAngle(box, QPointF(x1, y1));
    const double end = radialAngle(box, QPointF(x2, y2));
    double sweep;
    if (m_arcCcw) {
        // A counter-clockwise sweep is positive; adding 720 keeps fmod's operand positive. Start
        // 350°, end 10° gives (10-350+720) mod 360 = 20°. Equal radials give a full 360°.
        sweep = std::fmod(end - start + 720.0, 360.0);
        if (sweep < 1e-9)
            sweep = 360.0;
    } else {
        // Clockwise: start 10°, end 350° gives -(380 mod 360) = -20°.
        sweep = -std::fmod(start - end + 720.0, 360.0);
        if (sweep > -1e-9)
            sweep = -360.0;
    }
    if (m_pathOpen) {
        m_path.arcTo(box, start, sweep); // joins the current position to the arc's start with a line
        m_current = m_path.currentPosition();
        return;
    }
    // Outside a path, the joining line and the arc are stroked at once from the current position.
    QPainterPath path(m_current);
    path.arcTo(box, start, sweep);
    strokeWith(path);
    m_current = path.currentPosition();
}

void GdiSurface::beginPath()
{
    // Any earlier path is replaced; the new one starts at the current position.
    m_path = QPainterPath(m_current);
    m_pathOpen = true;
    // Until endPath, strokePath, fillPath, widenPath and pathToRegion treat the path as not
    // finished.
    m_pathDone = false;
}

void GdiSurface::endPath()
{
    m_pathOpen = false;
    m_pathDone = true;
}

void GdiSurface::closeFigure()
{
    if (m_pathOpen)
        m_path.closeSubpath();
}

void GdiSurface::polyDraw(const QPainterPath& points)
{
    if (!m_pathOpen)
        return;
    m_path.addPath(points);
    m_current = m_path.currentPosition();
}

void GdiSurface::widenPath()
{
    // Widening applies only after endPath. The width is at least 1 so a zero-width pen still gives
    // an outline, and simplified() merges overlaps into one area.
    if (!m_pathDone)
        return;
    QPainterPathStroker stroker;
    stroker.setWidth(qMax(1, m_pen.width));
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    m_path = stroker.createStroke(m_path).simplified();
}

void GdiSurface::discardPath()
{
    m_path = QPainterPath();
    m_pathOpen = false;
    m_pathDone = false;
}

void GdiSurface::strokeWith(const QPainterPath& path)
{
    if (m_image.isNull() || m_pen.null)
        return;
    QPainter p(&m_image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(qtPen(m_pen));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void GdiSurface::fillWith(const QPainterPath& path, COLORREF color)
{
    if (m_image.isNull())
        return;
    QPainterPath filled = path;
    filled.setFillRule(m_winding ? Qt::WindingFill : Qt::OddEvenFill);
    QPainter p(&m_image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(filled, QColor(toQRgb(color)));
}

void GdiSurface::strokePath()
{
    // Only a finished path is stroked, but it is discarded either way, so a second call has
    // nothing to draw.
    if (m_pathDone)
        strokeWith(m_path);
    discardPath();
}

void GdiSurface::fillPath()
{
    // Filling closes every open figure, as GDI does.
    m_path.closeSubpath();
    // With a null brush the path is only discarded.
    if (m_pathDone && !m_brush.null)
        fillWith(m_path, m_brush.color);
    discardPath();
}

void GdiSurface::strokeAndFillPath()
{
    // The fill comes first so the outline lies on top; closing makes the outline closed too.
    m_path.closeSubpath();
    if (m_pathDone) {
        if (!m_brush.null)
            fillWith(m_path, m_brush.color);
        strokeWith(m_path);
    }
    discardPath();
}

GdiRegion GdiSurface::pathToRegion()
{
    // The region has the surface's size; with no image the mask is null and nothing is filled.
    GdiRegion region(m_image.width(), m_image.height());
    if (m_pathDone && !region.mask().isNull()) {
        QPainterPath filled = m_path;
        filled.setFillRule(m_winding ? Qt::WindingFill : Qt::OddEvenFill);
        QPainter p(&region.mask());
        p.setRenderHint(QPainter::Antialiasing, false);
        // White sets mask bytes to 255 (non-zero) under the current fill rule.
        p.fillPath(filled, QColor(255, 255, 255));
    }
    discardPath();
    return region;
}

int GdiSurface::saveDC()
{
    // The image, the save stack and the drawn texts are not part of the state. The returned depth
    // is 1 after the first save.
    m_saved.append(State{m_pen, m_brush, m_path, m_pathOpen, m_pathDone, m_arcCcw, m_winding, m_current, m_textAlign,
                         m_textColor});
    return int(m_saved.size());
}

void GdiSurface::restoreDC()
{
    // Restoring with nothing saved does nothing; only the latest save is restored.
    if (m_saved.isEmpty())
        return;
    const State s = m_saved.takeLast();
    m_pen = s.pen;
    m_brush = s.brush;
    m_path = s.path;
    m_pathOpen = s.pathOpen;
    m_pathDone = s.pathDone;
    m_arcCcw = s.arcCcw;
    m_winding = s.winding;
    m_current = s.current;
    m_textAlign = s.textAlign;
    m_textColor = s.textColor;
}

void GdiSurface::paintRegion(const GdiRegion& region)
{
    if (m_image.isNull() || m_brush.null)
        return;
    const QRgb colour = toQRgb(m_brush.color);
    // Clipping to the image keeps a region made for a larger surface within bounds.
    const QRect box = region.box().intersected(m_image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const uchar* mask = region.mask().constScanLine(y);
        QRgb* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        for (int x = box.left(); x <= box.right(); ++x)
            if (mask[x])
                line[x] = colour;
    }
}

QFont GdiSurface::textFont(int height, int weight, const QString& face)
{
    QFont font(face);
    // A weight of 0 means 400; other weights are bounded to 100–900.
    font.setWeight(QFont::Weight(qBound(100, weight == 0 ? 400 : weight, 900)));
    // A positive height is the character cell (ascent + descent); a negative one the em height.
    int pixelSize = 12;
    if (height < 0) {
        pixelSize = -height;
    } else if (height > 0) {
        // A probe at 200px measures the cell-to-em ratio. If the cell measures 230 there, a height
        // of 23 gives 23*200/230 = 20px. A height of 0 keeps 12px.
        QFont probe = font;
        probe.setPixelSize(200);
        const QFontMetricsF fm(probe);
        const double cell = fm.ascent() + fm.descent();
        pixelSize = qMax(1, int(roundHalfEven(height * 200.0 / (cell > 0 ? cell : 200.0))));
    }
    font.setPixelSize(pixelSize);
    return font;
}

double GdiSurface::textWidth(const QString& text, int height, int weight, const QString& face)
{
    // Measured with the same font textOut would use.
    return QFontMetricsF(textFont(height, weight, face)).horizontalAdvance(text);
}

int GdiSurface::fitTextHeight(const QString& text, int height, int weight, const QString& face, double maxWidth)
{
    // Only shrinks: a caption never grows beyond the height the layout gave it.
    while (height > 1 && textWidth(text, height, weight, face) > maxWidth)
        --height;
    // The loop stops at 1 even if still too wide; a starting height of 1 or less comes back
    // unchanged.
    return height;
}

void GdiSurface::textOut(const QString& text, int x, int y, int height, int weight, const QString& face, COLORREF color,
                         int align)
{
    // Recorded before the image and empty-text checks, so every call is listed even when nothing
    // is drawn.
    m_texts.append(DrawnText{text, x, y, height, weight, face, color, align});
    m_textAlign = align;
    m_textColor = color;
    if (m_image.isNull() || text.isEmpty())
        return;

    const QFont font = textFont(height, weight, face);
    const QFontMetricsF fm(font);

    double left = x;
    // Bits 2 and 4 select the horizontal alignment. For centre with x = 100 and an advance of 40,
    // the text starts at 80.
    const int horizontal = align & 6;
    if (horizontal == TA_CENTER)
        left = x - fm.horizontalAdvance(text) / 2.0;
    else if (horizontal == TA_RIGHT)
        left = x - fm.horizontalAdvance(text);
    // By default y is the top of the cell. TA_BASELINE includes the TA_BOTTOM bit, so it is tested
    // for equality first.
    double baseline = y + fm.ascent();
    if ((align & TA_BASELINE) == TA_BASELINE)
        baseline = y;
    else if (align & TA_BOTTOM)
        baseline = y - fm.descent();

    QPainter p(&m_image);
    p.setFont(font);
    p.setPen(QColor(toQRgb(color)));
    // Rounding places the text on whole pixels.
    p.drawText(QPointF(std::round(left), std::round(baseline)), text);
}

COLORREF GdiSurface::getPixel(int x, int y) const
{
    if (m_image.isNull() || x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return CLR_INVALID;
    return fromQRgb(m_image.pixel(x, y));
}

void GdiSurface::setPixelV(int x, int y, COLORREF color)
{
    if (m_image.isNull() || x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return;
    // Writes straight into the RGB32 line; no painter is open at this point.
    reinterpret_cast<QRgb*>(m_image.scanLine(y))[x] = toQRgb(color);
}
