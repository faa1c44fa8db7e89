#include "monitor/frmMeter.h"

#include "controls/AlarmStates.h"
#include "controls/Channel.h"
#include "controls/GdiControl.h"
#include "controls/LED.h"
#include "controls/RelayBox.h"
#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "core/VbRuntime.h"
#include "mainwindow/Twips.h"
#include "monitor/MeterLayout.h"
#include "monitor/RelayCommands.h"
#include "platform/VbTimer.h"
#include "unitlink/INETThread.h"

#include <QCloseEvent>
#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QResizeEvent>

namespace {

const QColor kBackColor(208, 224, 255);

void checkCoordinate(double twips)
{
    if (twips < 0)
        throw VbError(380, QStringLiteral("Invalid property value"));
}

} // namespace

frmMeter::frmMeter(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMeter"));
    // A sizable tool window without minimise and maximise buttons.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Arial"), 9));

    tmrProcessEmails = new VbTimer(this);
    tmrProcessEmails->setInterval(10000);
    connect(tmrProcessEmails, &VbTimer::Timer, this, &frmMeter::tmrProcessEmails_Timer);
    tmrLogTMR = new VbTimer(this);
    tmrLogTMR->setInterval(60000);
    connect(tmrLogTMR, &VbTimer::Timer, this, &frmMeter::tmrLogTMR_Timer);

    for (int i = 0; i < 2; ++i) {
        CH[i] = new Channel(this);
        ledCust[i] = new LED(this);
        ledExt[i] = new LED(this);
    }
    Relays = new RelayBox(this);
    connect(Relays, &RelayBox::LeftClickLatch, this, &frmMeter::Relays_LeftClickLatch);
    connect(Relays, &RelayBox::LeftClickMom, this, &frmMeter::Relays_LeftClickMom);
    connect(Relays, &RelayBox::SetLockState, this, &frmMeter::Relays_SetLockState);
    AlarmStates = new ::AlarmStates(this);
    cmdLogNow = new QPushButton(QStringLiteral("Log Now"), this);
    cmdLogNow->setToolTip(QStringLiteral("Take a software log entry now."));
    connect(cmdLogNow, &QPushButton::clicked, this, [this] { cmdLogNow_Click(); });

    QueObj = new INETThread(this);

    Form_Load();
}

frmMeter::~frmMeter()
{
    if (QueObj)
        QueObj->Terminate();
}

void frmMeter::Form_Load()
{
    resize(twipsToPxX(kLoadWidth), twipsToPxY(kLoadHeight));
    setWindowTitle(m_HostPortIDx);
    SetFormBackColor(this, kBackColor);
    ResetLocation();
    tmrProcessEmails->setEnabled(true);
}

void frmMeter::setHostPortIDx(const QString& key)
{
    if (key == m_HostPortIDx)
        return;
    // The window is built before its unit's key is known; the first key it is given is the key it
    // would have had at load, so the caption shows it until live data names the unit. Later key
    // changes reach the caption only with live data.
    if (m_HostPortIDx.isEmpty() && !m_keyCaptionSet) {
        m_keyCaptionSet = true;
        setWindowTitle(key);
    }
    m_HostPortIDx = key;
}

void frmMeter::setAccPW(const QString& password)
{
    if (password != m_accPW)
        m_keptPasswordForm.clear(); // a new password replaces one we could not read
    m_accPW = password;
}

void frmMeter::setAccLevel(qint16 level)
{
    m_accLevel = level;
    for (qint16 i = 0; i < RelayBox::kRelayCount; ++i)
        Relays->setButtonEnabled(i, level > 1);
}

double frmMeter::Left() const
{
    return pxToTwipsX(frameGeometry().x());
}

double frmMeter::Top() const
{
    return pxToTwipsY(frameGeometry().y());
}

double frmMeter::Width() const
{
    return pxToTwipsX(frameGeometry().width());
}

double frmMeter::Height() const
{
    return pxToTwipsY(frameGeometry().height());
}

void frmMeter::setLeft(double twips)
{
    move(twipsToPxX(twips), frameGeometry().y());
}

void frmMeter::setTop(double twips)
{
    move(frameGeometry().x(), twipsToPxY(twips));
}

void frmMeter::setWidth(double twips)
{
    checkCoordinate(twips);
    const int frame = frameGeometry().width() - width();
    resize(std::max(0, twipsToPxX(twips) - frame), height());
}

void frmMeter::setHeight(double twips)
{
    checkCoordinate(twips);
    const int frame = frameGeometry().height() - height();
    resize(width(), std::max(0, twipsToPxY(twips) - frame));
}

void frmMeter::ZOrder(int position)
{
    if (position == 0) {
        raise();
        activateWindow();
    } else {
        lower();
    }
}

void frmMeter::ResetLocation()
{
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

void frmMeter::SetLoggingParams(bool restartLog, qint16 newInterval)
{
    StepTrap trap(QStringLiteral("SetLoggingParams"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    if (newInterval == 0) {
        trap.step(20, [&] { tmrLogTMR->setEnabled(false); });
        return;
    }
    if (restartLog)
        trap.step(40, [&] { m_LogTicks = 0; });
    trap.step(50, [&] { m_LogInterval = newInterval; });
    trap.step(60, [&] { tmrLogTMR->setEnabled(true); });
}

void frmMeter::DisconnectNotify()
{
    m_DisconnectMode = true;
    tmrProcessEmails_Timer();
    m_DisconnectMode = false;
}

void frmMeter::cmdLogNow_Click()
{
    m_LogTicks = m_LogInterval;
    tmrLogTMR_Timer();
}

namespace {

void queueRelayCommand(frmMeter* window, const RelayCommand& command)
{
    window->QueObj->AddQue(QStringLiteral("GET"), window->HostPortIDx(), QStringLiteral("get.spi"), command.query,
                           5000, command.comment);
}

} // namespace

void frmMeter::Relays_LeftClickLatch(qint16 bIndex)
{
    if (m_accLevel < 2)
        return;
    StepTrap trap(QStringLiteral("Relays_LeftClickLatch"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    // The unit is looked up by this window's key: its index is what the record belongs to.
    trap.step(20, [&] {
        const qint16 idx = Host2Index(m_HostPortIDx);
        if (!isValidIDx(idx) || bIndex < 0 || bIndex >= qint16(Locations[idx].UnitRelays.size()))
            throw VbError(9, QStringLiteral("Subscript out of range"));
        queueRelayCommand(this, relayLatchCommand(bIndex, relayLatched(Locations[idx].UnitRelays[bIndex].State)));
    });
}

void frmMeter::Relays_LeftClickMom(qint16 bIndex)
{
    if (m_accLevel < 2)
        return;
    StepTrap trap(QStringLiteral("Relays_LeftClickMom"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    trap.step(20, [&] { queueRelayCommand(this, relayMomentaryCommand(bIndex)); });
}

void frmMeter::Relays_SetLockState(qint16 bIndex, bool bState)
{
    if (m_accLevel < 2)
        return;
    StepTrap trap(QStringLiteral("Relays_SetLockState"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    trap.step(20, [&] { queueRelayCommand(this, relayLockCommand(bIndex, bState)); });
}

void frmMeter::makeInert()
{
    m_inert = true;
    tmrLogTMR->setEnabled(false);
    tmrProcessEmails->setEnabled(false);
    if (QueObj) {
        QueObj->ClearQue();
        QueObj->Terminate();
    }
    hide();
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
    QWidget* controls[kLayoutControlCount] = {CH[0],      CH[1],      Relays,    AlarmStates, ledCust[0],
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

void frmMeter::tmrProcessEmails_Timer()
{
    // The alarm notification pass of the unit (completed by the alarm engine).
}

void frmMeter::tmrLogTMR_Timer()
{
    // The logging tick of the unit (completed by the data log).
}
