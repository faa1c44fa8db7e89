#include "platform/widgets/OuterSize.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <optional>

namespace {

// Width and height of the frame around the window; null while the frame is unknown (and always
// where there is no window manager).
QSize frameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    return {std::max(0, frame.width() - window->width()), std::max(0, frame.height() - window->height())};
}

// Watches one window for its frame: takes the frame off an outer size asked before it was known,
// and off the outer size limits whenever it changes.
class OuterSizeKeeper : public QObject {
public:
    explicit OuterSizeKeeper(QWidget* window) : QObject(window), m_window(window), m_shown(window->isVisible())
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
    // The keeper a size or place asked now goes to: a hidden window gets one, while a window on
    // screen has one only if an earlier request still waits there (the new one then replaces it).
    static OuterSizeKeeper* forRequest(QWidget* window) { return window->isVisible() ? find(window) : of(window); }

    void ask(bool width, int px) { (width ? m_width : m_height) = px; }
    void askPlace(QPoint px) { m_place = px; }
    // Whether a frame has been reported (and its size taken off); m_margins holds only reported ones.
    bool frameKnown() const { return m_margins.isValid(); }
    // The inner size the asked outer size stands for; a window resized away from it since has been
    // sized by someone else, whose size stands.
    void noteInner() { m_inner = m_window->size(); }
    // An asked outer size that still stands while the frame is unknown: the window holds it as its
    // inner size (unless its limits kept it from it) and nobody has resized it since.
    bool waiting() const
    {
        const QSize inner = m_window->size();
        return (m_width >= 0 || m_height >= 0) && !frameKnown() && inner == m_inner && asked(inner) == inner;
    }
    QSize asked(QSize current) const
    {
        return {m_width >= 0 ? m_width : current.width(), m_height >= 0 ? m_height : current.height()};
    }

    void setLimits(QSize minimum, QSize maximum)
    {
        m_limited = true;
        m_min = minimum;
        m_max = maximum;
        applyLimits(frameMargins(m_window));
        // A window already on screen may get its frame only now.
        if (m_shown)
            schedule();
    }
    void clearLimits() { m_limited = false; }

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
            schedule();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_shown)
                schedule();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_scheduled = false;
            apply();
        });
    }

    void applyLimits(QSize margins)
    {
        const bool asAsked = m_window->size() == m_inner;
        m_window->setMinimumSize(std::max(0, m_min.width() - margins.width()),
                                 std::max(0, m_min.height() - margins.height()));
        m_window->setMaximumSize(std::max(m_window->minimumWidth(), m_max.width() - margins.width()),
                                 std::max(m_window->minimumHeight(), m_max.height() - margins.height()));
        // A window held to its limits still stands for the size asked.
        if (asAsked)
            noteInner();
    }

    void drop()
    {
        m_width = -1;
        m_height = -1;
    }

    // Takes the frame off, once for each frame size the window reports: the limits first, so that
    // the asked size is held to them as the operator's would be.
    void apply()
    {
        const QSize margins = frameMargins(m_window);
        if (margins.isNull())
            return;
        const bool newFrame = margins != m_margins;
        m_margins = margins;
        // While the window manager takes the window into its frame, the window can for a moment
        // believe itself elsewhere (the corner of the screen), and a resize (a new size or new
        // limits) sends that belief along with the size, moving the window there for good. The
        // place asked before the frame was known is therefore put once more, before any resize, the
        // first time the frame is known.
        if (m_place) {
            if (m_window->pos() != *m_place)
                m_window->move(*m_place);
            m_place.reset();
        }
        if (newFrame && m_limited)
            applyLimits(margins);
        if (m_width < 0 && m_height < 0)
            return;
        if (m_window->size() != m_inner) {
            drop();
            return;
        }
        const QSize outer = m_window->frameGeometry().size();
        const QSize want = asked(outer);
        if (outer == want) {
            // Framed at the asked outer size: from here on the window's size is the operator's.
            drop();
            return;
        }
        if (!newFrame)
            return;
        m_window->resize(std::max(0, want.width() - margins.width()), std::max(0, want.height() - margins.height()));
        noteInner();
    }

    QWidget* m_window;
    bool m_shown;
    int m_width = -1;
    int m_height = -1;
    QSize m_inner;
    QSize m_margins;
    std::optional<QPoint> m_place;
    bool m_limited = false;
    QSize m_min;
    QSize m_max;
    bool m_scheduled = false;
};

void setOuter(QWidget* window, int px, bool width)
{
    const QSize margins = frameMargins(window);
    OuterSizeKeeper* keeper = OuterSizeKeeper::forRequest(window);
    if (keeper)
        keeper->ask(width, px);
    if (width)
        window->resize(std::max(0, px - margins.width()), window->height());
    else
        window->resize(window->width(), std::max(0, px - margins.height()));
    if (keeper)
        keeper->noteInner();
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
    if (const OuterSizeKeeper* keeper = OuterSizeKeeper::find(window); keeper && keeper->waiting())
        return keeper->asked(frame);
    return frame;
}

void moveOuter(QWidget* window, QPoint px)
{
    // Once the frame is known the window is simply moved.
    OuterSizeKeeper* keeper = OuterSizeKeeper::forRequest(window);
    if (keeper && !keeper->frameKnown())
        keeper->askPlace(px);
    window->move(px);
}

void setOuterSizeLimits(QWidget* window, QSize minimum, QSize maximum)
{
    OuterSizeKeeper::of(window)->setLimits(minimum, maximum);
}

void clearOuterSizeLimits(QWidget* window)
{
    if (OuterSizeKeeper* keeper = OuterSizeKeeper::find(window))
        keeper->clearLimits();
}
