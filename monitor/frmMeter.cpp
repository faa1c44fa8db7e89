/*
 * Monitor window of a unit: it shows that unit's display and passes the relay panel's clicks and
 * "Log Now" back to it. The unit owns the behaviour; the window is made on demand by the view
 * factory, attaches itself to the unit and mirrors its caption and access level through signals.
 * showRecord and showDisconnected are the two ways it is drawn, and resizeEvent lays the controls
 * out through meterLayout.
 */
#include "monitor/frmMeter.h"

#include "controls/AlarmStates.h"
#include "controls/Channel.h"
#include "controls/GdiControl.h"
#include "controls/LED.h"
#include "controls/RelayBox.h"
#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "mainwindow/WindowHelpers.h"
#include "core/LocationData.h"
#include "core/UnitRegistry.h"
#include "core/modBinaryUtils.h"
#include "core/modMain.h"
#include "mainwindow/WindowPlacement.h"
#include "monitor/MeterLayout.h"
#include "monitor/MeterUnit.h"
#include "monitor/UpdateData.h"
#include "platform/DisplayLoss.h"
#include "platform/Twips.h"

#include <QCloseEvent>
#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QResizeEvent>

namespace {

const QColor kBackColor(208, 224, 255);

} // namespace

void frmMeter::installViewFactory()
{
    // Every unit's window is made by this factory when the unit asks for a view.
    UnitState::setViewFactory([](UnitState* unit) -> UnitView* { return new frmMeter(unit); });
}

frmMeter* windowOf(UnitState* unit)
{
    // Creates the window if the unit has none yet; a view of another type gives null.
    return unit ? dynamic_cast<frmMeter*>(unit->ensureView()) : nullptr;
}

// This constructor makes and owns a unit of its own, which the destructor deletes.
frmMeter::frmMeter(QWidget* parent) : QWidget(parent), m_unit(new MeterUnit()), m_ownsUnit(true)
{
    build();
}

frmMeter::frmMeter(UnitState* unit) : QWidget(nullptr), m_unit(unit)
{
    build();
}

frmMeter::~frmMeter()
{
    // The window detaches from the unit before a unit it owns is deleted.
    m_unit->detachView(this);
    if (m_ownsUnit)
        delete m_unit;
}

void frmMeter::build()
{
    setObjectName(QStringLiteral("frmMeter"));
    // A sizable tool window without minimise and maximise buttons.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Arial"), 9));

    for (int i = 0; i < 2; ++i) {
        CH[i] = new Channel(this);
        ledCust[i] = new LED(this);
        ledExt[i] = new LED(this);
    }
    Relays = new RelayBox(this);
    UnitState* unit = m_unit;
    // The unit is the context object, so these connections end when the unit is destroyed.
    connect(Relays, &RelayBox::LeftClickLatch, unit, [unit](qint16 i) { unit->Relays_LeftClickLatch(i); });
    connect(Relays, &RelayBox::LeftClickMom, unit, [unit](qint16 i) { unit->Relays_LeftClickMom(i); });
    connect(Relays, &RelayBox::SetLockState, unit, [unit](qint16 i, bool on) { unit->Relays_SetLockState(i, on); });
    AlarmStates = new ::AlarmStates(this);
    cmdLogNow = new QPushButton(QStringLiteral("Log Now"), this);
    cmdLogNow->setToolTip(QStringLiteral("Take a software log entry now."));
    connect(cmdLogNow, &QPushButton::clicked, unit, [unit] { unit->cmdLogNow_Click(); });
    // As the main window's: a title is also set through Xlib, whose own handler of a broken
    // connection ends the program on the spot, which would cut short the save a lost display makes.
    connect(unit, &UnitState::captionChanged, this, [this](const QString& caption) {
        if (!displayConnectionBroken())
            setWindowTitle(caption);
    });
    // Relay buttons are enabled only at access level 2 or above, the same limit the unit checks
    // before it queues a command.
    connect(unit, &UnitState::accLevelChanged, this, [this](qint16 level) {
        for (qint16 i = 0; i < RelayBox::kRelayCount; ++i)
            Relays->setButtonEnabled(i, level > 1);
    });

    // Form_Load runs before the window attaches to the unit.
    Form_Load();
    m_unit->attachView(this);
}

void frmMeter::Form_Load()
{
    resizeOuterTwips(this, kLoadWidth, kLoadHeight);
    setWindowTitle(m_unit->caption());
    SetFormBackColor(this, kBackColor);
    for (qint16 i = 0; i < RelayBox::kRelayCount; ++i)
        Relays->setButtonEnabled(i, m_unit->accLevel() > 1);
    // The window shows what its unit shows now.
    const UnitState::Display& shown = m_unit->display();
    const qint16 idx = Host2Index(m_unit->HostPortIDx());
    // The record is drawn only if the unit has shown data before and is still the registry's unit
    // at that index.
    if (shown.everShown && isValidIDx(idx) && Meters.at(idx) == m_unit)
        showRecord(Locations.at(idx));
    if (!shown.live)
        showDisconnected();
}

double frmMeter::viewCoordinate(int edge) const
{
    return outerTwips(this, WindowEdge(edge));
}

void frmMeter::setViewCoordinate(int edge, double twips)
{
    setOuterTwips(this, WindowEdge(edge), twips);
}

void frmMeter::viewZOrder(int position)
{
    // Position 0 brings the window to the front and activates it; any other value sends it back.
    if (position == 0) {
        raise();
        activateWindow();
    } else {
        lower();
    }
}

void frmMeter::showDisconnected()
{
    // Every control is zeroed and disabled in its own numbered step.
    StepTrap trap(QStringLiteral("ResetLocation"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    for (int i = 0; i < 2; ++i) {
        trap.step(20, [&] { CH[i]->setMeterValue(0); });
        trap.step(30, [&] { CH[i]->setLowerState(false); });
        trap.step(40, [&] { CH[i]->setUpperState(false); });
        trap.step(50, [&] { CH[i]->setActiveAlarm(0); });
        trap.step(60, [&] { CH[i]->setEnabled(false); });
        trap.step(70, [&] { ledCust[i]->setState(false); });
        trap.step(80, [&] { ledCust[i]->setEnabled(false); });
        trap.step(90, [&] { ledExt[i]->setState(false); });
        trap.step(100, [&] { ledExt[i]->setEnabled(false); });
    }
    trap.step(120, [&] { Relays->setEnabled(false); });
    trap.step(130, [&] { AlarmStates->setEnabled(false); });
    trap.step(140, [&] { cmdLogNow->setEnabled(false); });
}

void frmMeter::showRecord(const LocationData& R)
{
    StepTrap trap(QStringLiteral("UpdateData"), QStringLiteral("Module"), QStringLiteral("modMain"));
    for (int k = 0; k < 2; ++k) {
        Channel* ch = CH[k];
        const LevelAlarmData& silence = R.SilenceAlarms[k];
        const LevelAlarmData& overload = R.OverloadAlarms[k];
        // Channel k's steps are numbered from 201 + 100 k, so channel 0 uses 201–216 and channel 1
        // uses 301–316.
        const int base = 200 + 100 * k;
        trap.step(base + 1, [&] { ch->setMeterCaption(R.Channels[k].Name); });
        trap.step(base + 2, [&] { ch->setEnabled(R.Channels[k].Enabled); });
        trap.step(base + 3, [&] { ch->setMeterValue(R.Channels[k].Level); });
        // A limit above 100 throws inside the step, and the meter keeps its old threshold.
        trap.step(base + 4, [&] { ch->setMeterLower(meterThreshold(silence.Limit)); });
        trap.step(base + 5, [&] { ch->setMeterUpper(meterThreshold(overload.Limit)); });
        trap.step(base + 6, [&] { ch->setLowerState(silence.State); });
        trap.step(base + 7, [&] { ch->setUpperState(overload.State); });
        // A silence alarm wins when both are present.
        trap.step(base + 8, [&] { ch->setActiveAlarm(silence.State ? 1 : overload.State ? 2 : 0); });
        trap.step(base + 9, [&] { ledCust[k]->setEnabled(true); });
        trap.step(base + 10, [&] { ledExt[k]->setEnabled(true); });
        trap.step(base + 11, [&] { ledCust[k]->setCaption(R.CustomLEDs[k].Name); });
        trap.step(base + 12, [&] { ledCust[k]->setState(R.CustomLEDs[k].State); });
        trap.step(base + 13, [&] { ledExt[k]->setCaption(R.ExtInputs[k].Name); });
        trap.step(base + 14, [&] { ledExt[k]->setState(R.ExtInputs[k].State); });
        trap.step(base + 15, [&] { ch->setLowerCaption(silence.Name); });
        trap.step(base + 16, [&] { ch->setUpperCaption(overload.Name); });
    }

    trap.step(400, [&] { Relays->setEnabled(true); });
    for (qint16 r = 0; r < qint16(R.UnitRelays.size()); ++r) {
        const RelayData& relay = R.UnitRelays[r];
        // Relay r's steps are 411 + 10 r to 413 + 10 r; a state or lock counts as on only when it
        // is exactly 1.
        const int base = 410 + 10 * r;
        trap.step(base + 1, [&] { Relays->setButtonCaption(r, relay.Name); });
        trap.step(base + 2, [&] { Relays->setButtonState(r, relay.State == 1); });
        trap.step(base + 3, [&] { Relays->setLockState(r, relay.Locked == 1); });
    }

    trap.step(500, [&] { AlarmStates->setEnabled(true); });
    // The nine alarms use steps 511 + 10 k to 513 + 10 k.
    for (qint16 k = 0; k < 9; ++k) {
        const int base = 510 + 10 * k;
        trap.step(base + 1, [&] {
            // Bit k of the state bits is alarm k + 1; the ninth comes from the second byte.
            const bool on = k < 8 ? IsBitSet(LoByte(R.AlarmStateBits), quint8(k))
                                  : IsBitSet(HiByte(R.AlarmStateBits), 0);
            AlarmStates->setAlarmState(k, on);
        });
        trap.step(base + 2, [&] { AlarmStates->setAlarmCaption(k, R.AlarmLabel[k]); });
        trap.step(base + 3, [&] {
            // Only a complete sequence says whether the alarm is configured; its first character
            // is the event, and code 64 means "Disabled".
            const QString& sequence = R.Sequence[k];
            // A sequence of any other length leaves the alarm's enabled state as it was.
            if (sequence.size() == 11)
                AlarmStates->setAlarmEnabled(k, sequence.at(0).unicode() != 64);
        });
    }

    trap.step(700, [&] { cmdLogNow->setEnabled(true); });
}

void frmMeter::closeEvent(QCloseEvent* event)
{
    // The operator's close only hides the window; its timers and queue go on working.
    if (event->spontaneous()) {
        event->ignore();
        hide();
        return;
    }
    QWidget::closeEvent(event);
}

void frmMeter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The array follows the order of MeterControl, so each layout index names the same control.
    QWidget* controls[kLayoutControlCount] = {CH[0],      CH[1],     Relays,    AlarmStates, ledCust[0],
                                              ledCust[1], ledExt[0], ledExt[1], cmdLogNow};
    MeterGeometry current;
    for (int c = 0; c < kLayoutControlCount; ++c) {
        const QRectF r = GdiControl::twipsGeometry(controls[c]);
        current[c] = TwipRect{r.left(), r.top(), r.width(), r.height()};
    }
    // Each control is placed at once and read back, so the next one lines up with where it
    // actually landed on the pixel grid.
    meterLayout(pxToTwipsX(width()), pxToTwipsY(height()), current, [&](MeterControl c, const TwipRect& r) {
        GdiControl::placeTwips(controls[c], r.left, r.top, r.width, r.height);
        const QRectF placed = GdiControl::twipsGeometry(controls[c]);
        return TwipRect{placed.left(), placed.top(), placed.width(), placed.height()};
    });
}
