/*
 * Carries one unit's behaviour: queuing relay commands, the data log (passed on to m_log) and the
 * alarm notifications. The notification tick runs alarmPass over the twenty slots, each holding
 * Suppressed, Fired and Since state. For each configured entry it asks TestAlarmPresent, waits out
 * the entry's delay, mails through sendAlarmMessage and counts forced log entries, which run
 * later. TestAlarmNOTPresent then re-arms suppressed slots whose alarm has cleared.
 * DisconnectNotify runs the same pass with m_DisconnectMode set, so that only "Disconnected"
 * entries go out, and without any delay.
 */
#include "monitor/MeterUnit.h"

#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/StatusMessages.h"
#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "email/SMTPMailer.h"
#include "monitor/DynamicData.h"
#include "monitor/LogTemplates.h"
#include "monitor/RelayCommands.h"
#include "platform/Clock.h"
#include "platform/VbTimer.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"
#include "unitlink/PollLoop.h"

#include <QTimer>

UnitServices meterUnitServices()
{
    // The services are, in order: the unit factory, the default log format, connecting,
    // disconnecting and the download tick of the poll loop.
    return {[]() -> UnitState* { return new MeterUnit(); }, &SetDefaultLogFormat, &ConnectLocation, &DisconnectLocation,
            [] { pollLoop().tmrDownload_Timer(); }};
}

MeterUnit::MeterUnit(QObject* parent) : UnitState(parent), m_log(*this)
{
    // All slots start suppressed, so no alarm fires before a pass has seen it absent; the window
    // then shows the disconnected state and the notification timer starts.
    QueObj = new INETThread(this);
    InitAlarmSlots();
    ResetLocation();
    tmrProcessEmails->setEnabled(true);
}

MeterUnit::~MeterUnit()
{
    if (QueObj)
        QueObj->Terminate();
}

void MeterUnit::ResetLocation()
{
    // Clearing live here does not reset m_LiveDataSeen, which stays set once the unit has shown
    // data.
    Display& d = display();
    d.CH = {false, false};
    d.ledCust = {false, false};
    d.ledExt = {false, false};
    d.relays = false;
    d.alarms = false;
    d.live = false;
    if (UnitView* v = view())
        v->showDisconnected();
}

void MeterUnit::SetLoggingParams(bool restartLog, qint16 newInterval)
{
    StepTrap trap(QStringLiteral("SetLoggingParams"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    // Interval 0 returns before m_log is touched, so the stored interval and count survive.
    if (newInterval == 0) {
        trap.step(20, [&] { tmrLogTMR->setEnabled(false); });
        return;
    }
    // The count is restarted before the new interval is stored.
    if (restartLog)
        trap.step(40, [&] { m_log.restartCount(); });
    trap.step(50, [&] { m_log.setInterval(newInterval); });
    trap.step(60, [&] { tmrLogTMR->setEnabled(true); });
}

void MeterUnit::DisconnectNotify()
{
    // The flag is set only for this one pass, and it lets the pass run even while an earlier pass
    // still holds m_AlarmBusy.
    m_DisconnectMode = true;
    tmrProcessEmails_Timer();
    m_DisconnectMode = false;
}

void MeterUnit::cmdLogNow_Click()
{
    m_log.cmdLogNow_Click();
}

void MeterUnit::tmrLogTMR_Timer()
{
    m_log.tmrLogTMR_Timer();
}

namespace {

void queueRelayCommand(MeterUnit* unit, const RelayCommand& command)
{
    // Every relay command goes to the "get.spi" page of this unit's key through the unit's own
    // queue; the comment is what is reported.
    unit->QueObj->AddQue(QStringLiteral("GET"), unit->HostPortIDx(), QStringLiteral("get.spi"), command.query, 5000,
                         command.comment);
}

} // namespace

void MeterUnit::Relays_LeftClickLatch(qint16 bIndex)
{
    // Below access level 2 the click is ignored without any message.
    if (accLevel() < 2)
        return;
    StepTrap trap(QStringLiteral("Relays_LeftClickLatch"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    // The unit is looked up by this window's key: its index is what the record belongs to.
    trap.step(20, [&] {
        // A relay index outside the record's relays throws VbError 9 inside step 20. Only a state
        // of exactly 1 counts as latched and is sent the unlatch command; any other state is sent
        // the latch command.
        const qint16 idx = Host2Index(HostPortIDx());
        if (!isValidIDx(idx) || bIndex < 0 || bIndex >= qint16(Locations[idx].UnitRelays.size()))
            throw VbError(9, QStringLiteral("Subscript out of range"));
        queueRelayCommand(this, relayLatchCommand(bIndex, relayLatched(Locations[idx].UnitRelays[bIndex].State)));
    });
}

void MeterUnit::Relays_LeftClickMom(qint16 bIndex)
{
    if (accLevel() < 2)
        return;
    StepTrap trap(QStringLiteral("Relays_LeftClickMom"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    trap.step(20, [&] { queueRelayCommand(this, relayMomentaryCommand(bIndex)); });
}

void MeterUnit::Relays_SetLockState(qint16 bIndex, bool bState)
{
    if (accLevel() < 2)
        return;
    StepTrap trap(QStringLiteral("Relays_SetLockState"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    trap.step(20, [&] { queueRelayCommand(this, relayLockCommand(bIndex, bState)); });
}

void MeterUnit::makeInert()
{
    UnitState::makeInert();
    if (QueObj) {
        QueObj->ClearQue();
        QueObj->Terminate();
    }
}

// ---- alarm notifications ------------------------------------------------------------------------

void MeterUnit::InitAlarmSlots()
{
    // Since is set to notSeenDate, the mark alarmPass tests for before it records when an alarm
    // was first seen present.
    for (AlarmSlot& slot : m_AlarmSlots) {
        slot.Suppressed = true;
        slot.Fired = false;
        slot.Since = notSeenDate();
    }
}

bool MeterUnit::isDuringValidTime(const QString& window) const
{
    return ::isDuringValidTime(window, Clock::now().time());
}

AlarmTestResult MeterUnit::TestAlarmPresent(qint16 type) const
{
    StepTrap trap(QStringLiteral("TestAlarmPresent"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    AlarmTestResult result;
    trap.step(10, [&] {
        AlarmControlState controls;
        controls.CH = display().CH;
        controls.ledExt = display().ledExt;
        controls.ledCust = display().ledCust;
        // The row in the unit list matters only for the "Disconnected" test.
        if (type == kAlarmDisconnected) {
            controls.rowExists = UnitList::has(HostPortIDx());
            controls.rowChecked = UnitList::checked(HostPortIDx());
        }
        // HostIndex is the index that alarmPass looked up last.
        result = alarmPresent(type, Locations.at(HostIndex), controls, HostPortIDx());
    });
    return result;
}

void MeterUnit::TestAlarmNOTPresent()
{
    StepTrap trap(QStringLiteral("TestAlarmNOTPresent"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    if (!isValidIDx(HostIndex))
        return;
    // The re-arm tests run on a copy of the record, taken once for all slots.
    const LocationData record = Locations.at(HostIndex);
    for (size_t i = 0; i < m_AlarmSlots.size(); ++i) {
        AlarmSlot& slot = m_AlarmSlots[i];
        // Only suppressed slots can be re-armed; armed ones are left to alarmPass.
        if (!slot.Suppressed)
            continue;
        trap.step(20, [&] {
            const AlarmEmailInfo info = GetAlarmEmailInfo(record.NotifyInfo[i], EmailSettings.Emails);
            if (info.Address.isEmpty())
                return;
            // Until live data has been shown, the record's states are not the unit's: an alarm
            // present from the start would otherwise count as cleared and fire once read.
            if (info.AlarmType != kAlarmDisconnected && !m_LiveDataSeen)
                return;
            // A cleared alarm is armed again with Fired and Since reset, so the next time it is
            // present its delay counts from the start.
            if (alarmCleared(info.AlarmType, record, timeoutCnt())) {
                slot.Suppressed = false;
                slot.Fired = false;
                slot.Since = notSeenDate();
            }
        });
    }
}

void MeterUnit::tmrProcessEmails_Timer()
{
    // A pass already running blocks a timer tick, but not a disconnect pass.
    if (m_inert || (m_AlarmBusy && !m_DisconnectMode))
        return;
    m_AlarmBusy = true;
    const int forcedEntries = alarmPass();
    m_AlarmBusy = false;
    // The forced log entries run once this tick has returned: a question the log asks then never
    // holds back the ticks that follow (they run while it is open; their entries wait for the log).
    if (forcedEntries > 0)
        QTimer::singleShot(0, this, [this, forcedEntries] {
            for (int n = 0; n < forcedEntries && !m_inert; ++n)
                cmdLogNow_Click();
        });
}

// Returns how many alarms fired, one log entry for each. The unit is looked up by its key at the
// start and again after each message.
int MeterUnit::alarmPass()
{
    StepTrap trap(QStringLiteral("tmrProcessEmails_Timer"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    int forcedEntries = 0;
    HostIndex = Host2Index(HostPortIDx());
    if (!isValidIDx(HostIndex))
        return forcedEntries;
    if (display().live)
        m_LiveDataSeen = true; // the unit shows live data (UpdateData enables "Log Now")
    const QString key = HostPortIDx();
    for (size_t i = 0; i < m_AlarmSlots.size(); ++i) {
        AlarmSlot& slot = m_AlarmSlots[i];
        // An empty entry keeps its slot suppressed, so a slot that is configured later starts from
        // the suppressed state.
        const QString entry = Locations.at(HostIndex).NotifyInfo[i];
        if (entry.isEmpty()) {
            slot.Suppressed = true;
            continue;
        }
        AlarmEmailInfo info;
        // In a normal tick a suppressed slot is skipped. In the disconnect pass it goes on only if
        // it has never fired and its entry is a "Disconnected" alarm with an address.
        if (slot.Suppressed) {
            // A disconnect the program makes is reported even before the first tick has armed
            // the entry (a unit down at start); one that has fired waits until it is armed again.
            if (!m_DisconnectMode || slot.Fired)
                continue;
            trap.step(30, [&] { info = GetAlarmEmailInfo(entry, EmailSettings.Emails); });
            if (info.AlarmType != kAlarmDisconnected || info.Address.isEmpty())
                continue;
        } else {
            trap.step(30, [&] { info = GetAlarmEmailInfo(entry, EmailSettings.Emails); });
        }
        // In the disconnect pass every other type is suppressed, and TestAlarmNOTPresent must
        // clear it before it can fire again.
        if (info.Address.isEmpty() || (m_DisconnectMode && info.AlarmType != kAlarmDisconnected)) {
            slot.Suppressed = true;
            continue;
        }
        const AlarmTestResult result = TestAlarmPresent(info.AlarmType);
        // An absent alarm arms the slot and forgets when the alarm was first seen.
        if (!result.Present) {
            slot.Suppressed = false;
            slot.Since = notSeenDate();
            continue;
        }
        const QDateTime now = Clock::now();
        if (slot.Since == notSeenDate())
            slot.Since = now;
        // Example: with a delay of 30, Since at 10:00:00 and now at 10:00:20, 20 second boundaries
        // lie between them, 20 < 30, so the slot waits. In the disconnect pass the delay is
        // ignored.
        if (secondBoundaries(slot.Since, now) < info.Delay && !m_DisconnectMode)
            continue;
        // Once fired, the slot stays suppressed until its alarm clears.
        slot.Suppressed = true;
        slot.Fired = true;
        // Outside the entry's valid time no mail goes out, but the forced log entry is still
        // counted.
        if (isDuringValidTime(info.ValidTime))
            trap.step(80, [&] { sendAlarmMessage(info, result); });
        ++forcedEntries;
        // Handing the message over may have pumped events: the unit is looked up again.
        if (m_inert)
            return forcedEntries;
        HostIndex = Host2Index(key);
        if (!isValidIDx(HostIndex))
            return forcedEntries;
    }
    TestAlarmNOTPresent();
    return forcedEntries;
}

void MeterUnit::sendAlarmMessage(const AlarmEmailInfo& info, const AlarmTestResult& result)
{
    // Without an installed mailer the message is only written to the error log.
    SMTPMailer* mailer = programMailer();
    if (!mailer) {
        LogError(QStringLiteral("Alarm mail to ") + info.Address + QStringLiteral(" for ") + HostPortIDx()
                 + QStringLiteral(" not sent: no mail sender is installed"));
        return;
    }
    const EmailSettingsData& es = EmailSettings;
    // Mail texts go out as plain text: the variables take their plain forms whatever the log is.
    // The alarm name comes from the unit's labels: control characters are blanked, as in every
    // other filled value.
    QString alarmName = result.Text;
    for (QChar& c : alarmName)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    QString subject = es.Subject;
    // %alarmname is put in first, so the dynamic-variable pass also runs over the inserted name.
    subject.replace(QStringLiteral("%alarmname"), alarmName);
    subject = ProcDynDataReplacements(HostIndex, subject, DynForm::Plain);
    QString text = es.AdditionalMsg;
    text.replace(QStringLiteral("%alarmname"), alarmName);
    text = ProcDynDataReplacements(HostIndex, text, DynForm::Plain);
    // The body starts with the unit's address as an http link, then a blank line, then the filled
    // text.
    const QString body = QStringLiteral("http://") + HostPortIDx() + QStringLiteral("\r\n\r\n") + text;
    mailer->DoSendMessage(caption(), es.SMTPServer, es.SMTPPort, es.SendersName, es.SendersEmail, info.Address, subject,
                          body, mailerCredentials(es), es.UseOutlook);
}
