#pragma once
// Common ground of the display controls: a kept picture that only the control's own repaint draws
// (paintEvent just shows it), one coalesced repaint per burst of property changes, the control's size
// in twips, and the stretched lamp image used for every LED picture.
#include "controls/GdiSurface.h"

#include <QImage>
#include <QRectF>
#include <QWidget>
#include <exception>

// A lamp: its picture stretched to its size. Disabling it never greys the picture.
class LampImage : public QWidget {
    Q_OBJECT
public:
    explicit LampImage(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }
    // Tooltip shown as plain text whatever it contains.
    void setPlainToolTip(const QString& text);
    QString plainToolTip() const { return m_tip; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    QString m_tip;
};

class GdiControl : public QWidget {
    Q_OBJECT
public:
    explicit GdiControl(QWidget* parent = nullptr);

    // The picture as last drawn by the control.
    const QImage& keptImage() const { return m_dc.image(); }
    // The texts of the last drawing, in drawing order.
    const QList<DrawnText>& drawnTexts() const { return m_dc.drawnTexts(); }
    // How often the control has drawn itself.
    int repaintCount() const { return m_repaints; }
    bool repaintPending() const { return m_pending; }
    // Runs a requested repaint now instead of on the next turn of the event loop.
    void renderNow();

    // Places a child in twips relative to this control, snapped to whole pixels.
    static void placeTwips(QWidget* child, double left, double top, double width, double height);
    // A child's geometry read back in twips.
    static QRectF twipsGeometry(const QWidget* child);

protected:
    // One repaint is run once control returns to the event loop (or at renderNow/paintEvent).
    void requestRepaint();
    // Draws the control into m_dc and counts it; implemented by each control.
    virtual void UserControl_Paint() = 0;
    virtual void UserControl_Resize() = 0;
    void countRepaint() { ++m_repaints; }
    // The end of every resize: the kept picture takes the layout's size and one repaint follows.
    void finishResize(std::int32_t layoutWidth, std::int32_t layoutHeight);
    // The start of every drawing: false (nothing to draw) while the layout has no width; otherwise
    // the repaint is counted and the texts of the last drawing are forgotten.
    bool beginDrawing(std::int32_t layoutWidth);
    // Runs one drawing or layout statement; a failing statement is skipped and the next one runs.
    template <class F>
    static void step(F&& statement) noexcept
    {
        try {
            statement();
        } catch (const std::exception&) {
        }
    }

    // The control's size in whole twips.
    std::int32_t twipsWidth() const;
    std::int32_t twipsHeight() const;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    GdiSurface m_dc;

private:
    void flush();
    bool m_pending = false;
    int m_repaints = 0;
};
