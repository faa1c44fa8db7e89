/*
 * Shared base of the display controls. Each property setter calls requestRepaint, which queues a
 * single flush on the event loop. flush runs the subclass's UserControl_Paint into m_dc and
 * schedules an update. paintEvent flushes any pending repaint first and then copies the kept
 * picture to the screen. resizeEvent hands over to UserControl_Resize, which ends in finishResize
 * to resize the surface and request a repaint.
 */
#include "controls/GdiControl.h"

#include "controls/modGdiDrawing.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTextDocument>

using modGdiDrawing::roundHalfEven;
using modGdiDrawing::TwipsPerPixel;

LampImage::LampImage(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void LampImage::setPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

void LampImage::setPlainToolTip(const QString& text)
{
    m_tip = text;
    // Names that come from a unit are never interpreted as markup.
    setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

void LampImage::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Drawing into rect() stretches the picture over the whole widget; smooth transform filters
    // the scaling.
    p.drawImage(rect(), m_picture);
}

GdiControl::GdiControl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GdiControl::requestRepaint()
{
    // A repaint already queued covers this request, so a burst of setters yields one drawing.
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &GdiControl::flush, Qt::QueuedConnection);
}

void GdiControl::flush()
{
    // flush can be reached from the queued call, renderNow or paintEvent; the first clears the
    // flag and the rest return.
    if (!m_pending)
        return;
    // Cleared before drawing, so a request made during the drawing queues a new flush instead of
    // being lost.
    m_pending = false;
    UserControl_Paint();
    update();
}

void GdiControl::finishResize(std::int32_t layoutWidth, std::int32_t layoutHeight)
{
    step([&] {
        // Only a changed size resizes, because GdiSurface::resize throws the picture away and
        // refills it black.
        if (m_dc.width() != layoutWidth || m_dc.height() != layoutHeight)
            m_dc.resize(layoutWidth, layoutHeight);
    });
    requestRepaint();
}

bool GdiControl::beginDrawing(std::int32_t layoutWidth)
{
    // With a layout width of 0 nothing is drawn and the repaint count stays unchanged.
    if (layoutWidth == 0)
        return false;
    countRepaint();
    // drawnTexts then holds only the texts of this drawing.
    m_dc.clearDrawnTexts();
    return true;
}

void GdiControl::renderNow()
{
    flush();
}

void GdiControl::placeTwips(QWidget* child, double left, double top, double width, double height)
{
    const double tx = TwipsPerPixel(false);
    const double ty = TwipsPerPixel(true);
    // For example, with 15 twips per pixel a left of 1507.5 gives 100.5, which half-even rounding
    // turns into 100.
    const int x = int(roundHalfEven(left / tx));
    const int y = int(roundHalfEven(top / ty));
    // Negative extents are clamped to an empty child.
    const int w = qMax(0, int(roundHalfEven(width / tx)));
    const int h = qMax(0, int(roundHalfEven(height / ty)));
    child->setGeometry(x, y, w, h);
}

QRectF GdiControl::twipsGeometry(const QWidget* child)
{
    const double tx = TwipsPerPixel(false);
    const double ty = TwipsPerPixel(true);
    const QRect g = child->geometry();
    // No rounding on the way back, so the result is a whole multiple of twips per pixel, not the
    // twips given to placeTwips.
    return QRectF(g.x() * tx, g.y() * ty, g.width() * tx, g.height() * ty);
}

std::int32_t GdiControl::twipsWidth() const
{
    return std::int32_t(roundHalfEven(width() * TwipsPerPixel(false)));
}

std::int32_t GdiControl::twipsHeight() const
{
    return std::int32_t(roundHalfEven(height() * TwipsPerPixel(true)));
}

void GdiControl::paintEvent(QPaintEvent*)
{
    // Drawing a pending repaint first means the picture shown is never older than the latest
    // request.
    flush();
    QPainter p(this);
    // Whatever the kept picture does not cover shows the window background.
    if (m_dc.image().width() < width() || m_dc.image().height() < height())
        p.fillRect(rect(), QColor(208, 224, 255));
    if (!m_dc.image().isNull())
        p.drawImage(0, 0, m_dc.image());
}

void GdiControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The base handling runs first; the subclass then recomputes its layout from the new size.
    UserControl_Resize();
}
