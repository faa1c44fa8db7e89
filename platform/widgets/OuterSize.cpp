#include "platform/widgets/OuterSize.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace {

class OuterSizeKeeper : public QObject {
public:
    explicit OuterSizeKeeper(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(name());
        window->installEventFilter(this);
    }
    static OuterSizeKeeper* find(const QWidget* window)
    {
        return static_cast<OuterSizeKeeper*>(window->findChild<QObject*>(name(), Qt::FindDirectChildrenOnly));
    }
    static OuterSizeKeeper* of(QWidget* window)
    {
        if (OuterSizeKeeper* keeper = find(window))
            return keeper;
        return new OuterSizeKeeper(window);
    }
    static QString name() { return QStringLiteral("tessaro-outer-size-keeper"); }

    void setWidth(int px) { m_width = px; }
    void setHeight(int px) { m_height = px; }
    bool frameKnown() const { return !m_applied.isNull(); }
    QSize pending(QSize current) const
    {
        return {m_width >= 0 ? m_width : current.width(), m_height >= 0 ? m_height : current.height()};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // However long the window manager takes to report a frame (a busy machine), the asked
            // size is kept until it has; a window that never gets a frame has nothing to take off.
            m_shown = true;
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
    // Takes the frame off the asked outer size, once for each frame size the window reports.
    void apply()
    {
        const QRect frame = m_window->frameGeometry();
        const QSize margins(frame.width() - m_window->width(), frame.height() - m_window->height());
        if (margins.isNull())
            return;
        if (margins == m_applied) {
            // Framed at the asked outer size: from here on the window's size is the operator's.
            if (frame.size() == pending(frame.size()))
                deleteLater();
            return;
        }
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

void setOuter(QWidget* window, int px, bool width)
{
    const QRect frame = window->frameGeometry();
    if (!window->isVisible()) {
        OuterSizeKeeper* keeper = OuterSizeKeeper::of(window);
        width ? keeper->setWidth(px) : keeper->setHeight(px);
    } else if (OuterSizeKeeper* keeper = OuterSizeKeeper::find(window)) {
        // A size set on screen replaces the one still waiting for the frame.
        width ? keeper->setWidth(px) : keeper->setHeight(px);
    }
    if (width)
        window->resize(std::max(0, px - (frame.width() - window->width())), window->height());
    else
        window->resize(window->width(), std::max(0, px - (frame.height() - window->height())));
}

} // namespace

void setOuterWidth(QWidget* window, int px)
{
    setOuter(window, px, true);
}

void setOuterHeight(QWidget* window, int px)
{
    setOuter(window, px, false);
}

QSize outerSize(const QWidget* window)
{
    const QSize frame = window->frameGeometry().size();
    if (const OuterSizeKeeper* keeper = OuterSizeKeeper::find(window); keeper && !keeper->frameKnown())
        return keeper->pending(frame);
    return frame;
}
