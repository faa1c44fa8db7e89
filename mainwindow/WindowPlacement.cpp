#include "mainwindow/WindowPlacement.h"

#include "platform/Twips.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Until a window has been shown, its frame is not known: frameGeometry() is then the inner
// geometry, and a stored outer size would become the inner size, so the window would grow by its
// frame at every start. Such a size is put right once the window is on screen and the window
// manager has told its frame (it may do so some time after the window appears).
class OuterSizeFixer : public QObject {
public:
    explicit OuterSizeFixer(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(name());
        window->installEventFilter(this);
    }
    static OuterSizeFixer* of(QWidget* window)
    {
        if (QObject* fixer = window->findChild<QObject*>(name(), Qt::FindDirectChildrenOnly))
            return static_cast<OuterSizeFixer*>(fixer);
        return new OuterSizeFixer(window);
    }
    static QString name() { return QStringLiteral("tessaro-outer-size-fixer"); }
    void setWidth(int px) { m_width = px; }
    void setHeight(int px) { m_height = px; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            if (!m_shown) {
                m_shown = true;
                // A window manager that has not reported a frame by then has none to report.
                QTimer::singleShot(3000, this, [this] { deleteLater(); });
            }
            QTimer::singleShot(0, this, [this] { apply(); });
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_shown)
                QTimer::singleShot(0, this, [this] { apply(); });
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Takes the frame off the stored outer size, once for each frame size the window reports.
    void apply()
    {
        const QRect frame = m_window->frameGeometry();
        const QSize margins(frame.width() - m_window->width(), frame.height() - m_window->height());
        if (margins.isNull() || margins == m_applied)
            return;
        m_applied = margins;
        const int w = m_width >= 0 ? std::max(0, m_width - margins.width()) : m_window->width();
        const int h = m_height >= 0 ? std::max(0, m_height - margins.height()) : m_window->height();
        if (w != m_window->width() || h != m_window->height())
            m_window->resize(w, h);
    }

    QWidget* m_window;
    int m_width = -1;
    int m_height = -1;
    bool m_shown = false;
    QSize m_applied;
};

} // namespace

double outerTwips(const QWidget* window, WindowEdge edge)
{
    const QRect frame = window->frameGeometry();
    switch (edge) {
    case WindowEdge::Left:
        return pxToTwipsX(frame.x());
    case WindowEdge::Top:
        return pxToTwipsY(frame.y());
    case WindowEdge::Width:
        return pxToTwipsX(frame.width());
    case WindowEdge::Height:
        return pxToTwipsY(frame.height());
    }
    return 0;
}

void setOuterTwips(QWidget* window, WindowEdge edge, double twips)
{
    const QRect frame = window->frameGeometry();
    if ((edge == WindowEdge::Width || edge == WindowEdge::Height) && !window->isVisible()) {
        if (edge == WindowEdge::Width)
            OuterSizeFixer::of(window)->setWidth(twipsToPxX(twips));
        else
            OuterSizeFixer::of(window)->setHeight(twipsToPxY(twips));
    }
    switch (edge) {
    case WindowEdge::Left:
        window->move(twipsToPxX(twips), frame.y());
        break;
    case WindowEdge::Top:
        window->move(frame.x(), twipsToPxY(twips));
        break;
    case WindowEdge::Width:
        window->resize(std::max(0, twipsToPxX(twips) - (frame.width() - window->width())), window->height());
        break;
    case WindowEdge::Height:
        window->resize(window->width(), std::max(0, twipsToPxY(twips) - (frame.height() - window->height())));
        break;
    }
}

void resizeOuterTwips(QWidget* window, double widthTwips, double heightTwips)
{
    const QRect frame = window->frameGeometry();
    window->resize(twipsToPxX(widthTwips) - (frame.width() - window->width()),
                   twipsToPxY(heightTwips) - (frame.height() - window->height()));
}

void centreOver(QWidget* window, const QWidget* over)
{
    const QRect m = over->frameGeometry();
    const QRect own = window->frameGeometry();
    window->move(m.left() + m.width() / 2 - own.width() / 2, m.top() + m.height() / 2 - own.height() / 2);
}
