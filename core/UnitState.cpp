#include "core/UnitState.h"

#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "platform/VbTimer.h"

namespace {

std::function<UnitView*(UnitState*)>& viewFactory()
{
    static std::function<UnitView*(UnitState*)> factory;
    return factory;
}

void checkSize(double twips)
{
    if (twips < 0)
        throw VbError(380, QStringLiteral("Invalid property value"));
}

} // namespace

UnitState::UnitState(QObject* parent) : QObject(parent)
{
    tmrProcessEmails = new VbTimer(this);
    // Every unit has these two: they tick from the shared schedule, not from 2,000 Qt timers.
    tmrProcessEmails->setShared(true);
    tmrProcessEmails->setInterval(10000);
    connect(tmrProcessEmails, &VbTimer::Timer, this, [this] { tmrProcessEmails_Timer(); });
    tmrLogTMR = new VbTimer(this);
    tmrLogTMR->setShared(true);
    tmrLogTMR->setInterval(60000);
    // Deliveries due "at 08:00" need a tick inside that minute: no coarse-timer drift.
    tmrLogTMR->setTimerType(Qt::PreciseTimer);
    connect(tmrLogTMR, &VbTimer::Timer, this, [this] { tmrLogTMR_Timer(); });
}

UnitState::~UnitState()
{
    // The window goes with its unit.
    if (UnitView* view = std::exchange(m_view, nullptr))
        delete view;
}

void UnitState::setViewFactory(std::function<UnitView*(UnitState*)> factory)
{
    viewFactory() = std::move(factory);
}

void UnitState::setHostPortIDx(const QString& key)
{
    if (key == m_HostPortIDx)
        return;
    // The unit is created before its key is known; the first key it is given is the caption its
    // window starts with, until live data names the unit. Later key changes reach the caption
    // only with live data.
    if (m_HostPortIDx.isEmpty() && !m_keyCaptionSet) {
        m_keyCaptionSet = true;
        setCaption(key);
    }
    g_SelItem.followKeyChange(m_HostPortIDx, key);
    unitKeyChanged(this, key);
    m_HostPortIDx = key;
}

void UnitState::setCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    emit captionChanged(caption);
}

void UnitState::setAccPW(const QString& password)
{
    m_accPW = password;
}

bool UnitState::Connected() const
{
    return UnitList::checked(m_HostPortIDx);
}

void UnitState::setConnected(bool connected)
{
    UnitList::setChecked(m_HostPortIDx, connected);
}

void UnitState::setAccLevel(qint16 level)
{
    m_accLevel = level;
    emit accLevelChanged(level);
}

bool UnitState::Visible() const
{
    return m_view && m_view->viewVisible();
}

void UnitState::setVisible(bool visible)
{
    if (!visible && !m_view)
        return;
    if (UnitView* view = ensureView())
        view->setViewVisible(visible);
}

UnitView* UnitState::ensureView()
{
    if (!m_view && !m_inert && viewFactory())
        viewFactory()(this); // the view attaches itself
    return m_view;
}

void UnitState::attachView(UnitView* view)
{
    m_view = view;
    // Coordinates set before the window existed.
    for (int edge = 0; edge < 4; ++edge) {
        if (m_rect[size_t(edge)])
            view->setViewCoordinate(edge, *m_rect[size_t(edge)]);
    }
}

void UnitState::detachView(UnitView* view)
{
    if (m_view != view)
        return;
    for (int edge = 0; edge < 4; ++edge)
        m_rect[size_t(edge)] = view->viewCoordinate(edge);
    m_view = nullptr;
}

double UnitState::coordinate(int edge) const
{
    if (m_view)
        return m_view->viewCoordinate(edge);
    return m_rect[size_t(edge)].value_or(0.0);
}

void UnitState::setCoordinate(int edge, double twips)
{
    if (m_view)
        m_view->setViewCoordinate(edge, twips);
    else
        m_rect[size_t(edge)] = twips;
}

void UnitState::setWidth(double twips)
{
    checkSize(twips);
    setCoordinate(2, twips);
}

void UnitState::setHeight(double twips)
{
    checkSize(twips);
    setCoordinate(3, twips);
}

void UnitState::ZOrder(int position)
{
    if (m_view)
        m_view->viewZOrder(position);
}

void UnitState::ResetLocation() {}
void UnitState::SetLoggingParams(bool, qint16) {}
void UnitState::DisconnectNotify() {}
void UnitState::cmdLogNow_Click() {}
void UnitState::tmrProcessEmails_Timer() {}
void UnitState::tmrLogTMR_Timer() {}
void UnitState::Relays_LeftClickLatch(qint16) {}
void UnitState::Relays_LeftClickMom(qint16) {}
void UnitState::Relays_SetLockState(qint16, bool) {}

void UnitState::makeInert()
{
    m_inert = true;
    tmrLogTMR->setEnabled(false);
    tmrProcessEmails->setEnabled(false);
    if (m_view)
        m_view->setViewVisible(false);
}
