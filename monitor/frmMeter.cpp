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
#include "core/StatusMessages.h"
#include "email/SMTPMailer.h"
#include "mainwindow/frmMain.h"
#include "monitor/DataLog.h"
#include "monitor/DynamicData.h"
#include "monitor/LogTemplates.h"
#include "monitor/MeterLayout.h"
#include "monitor/RelayCommands.h"
#include "platform/AnsiCodec.h"
#include "platform/Clock.h"
#include "platform/OuterSize.h"
#include "platform/Printing.h"
#include "platform/UiSeams.h"
#include "platform/VbTimer.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"

#include <QCloseEvent>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidgetItem>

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
    // Deliveries due "at 08:00" need a tick inside that minute: no coarse-timer drift.
    tmrLogTMR->setTimerType(Qt::PreciseTimer);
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
    m_LastPrint = zeroDate();
    m_LastEmail = zeroDate();
    InitAlarmSlots();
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
    return pxToTwipsX(outerSize(this).width());
}

double frmMeter::Height() const
{
    return pxToTwipsY(outerSize(this).height());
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
    setOuterWidth(this, twipsToPxX(twips));
}

void frmMeter::setHeight(double twips)
{
    checkCoordinate(twips);
    setOuterHeight(this, twipsToPxY(twips));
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
    if (m_LogBusy) {
        // Inside a running logging tick (its question box or printing pumps events): the forced
        // entry is written right after that tick.
        m_LogForcedPending = true;
        return;
    }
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

// ---- alarm notifications ------------------------------------------------------------------------

void frmMeter::InitAlarmSlots()
{
    for (AlarmSlot& slot : m_AlarmSlots) {
        slot.Suppressed = true;
        slot.Fired = false;
        slot.Since = notSeenDate();
    }
}

bool frmMeter::isDuringValidTime(const QString& window) const
{
    return ::isDuringValidTime(window, Clock::now().time());
}

AlarmTestResult frmMeter::TestAlarmPresent(qint16 type) const
{
    StepTrap trap(QStringLiteral("TestAlarmPresent"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    AlarmTestResult result;
    trap.step(10, [&] {
        AlarmControlState controls;
        for (int k = 0; k < 2; ++k) {
            controls.CH[k] = CH[k]->Enabled();
            controls.ledExt[k] = ledExt[k]->Enabled();
            controls.ledCust[k] = ledCust[k]->Enabled();
        }
        if (type == kAlarmDisconnected) {
            const QTreeWidgetItem* row = findUnitRow(m_HostPortIDx);
            controls.rowExists = row != nullptr;
            controls.rowChecked = row && row->checkState(0) == Qt::Checked;
        }
        result = alarmPresent(type, Locations.at(HostIndex), controls, m_HostPortIDx);
    });
    return result;
}

void frmMeter::TestAlarmNOTPresent()
{
    StepTrap trap(QStringLiteral("TestAlarmNOTPresent"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    if (!isValidIDx(HostIndex))
        return;
    const LocationData record = Locations.at(HostIndex);
    for (size_t i = 0; i < m_AlarmSlots.size(); ++i) {
        AlarmSlot& slot = m_AlarmSlots[i];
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
            if (alarmCleared(info.AlarmType, record, m_timeoutCnt)) {
                slot.Suppressed = false;
                slot.Fired = false;
                slot.Since = notSeenDate();
            }
        });
    }
}

void frmMeter::tmrProcessEmails_Timer()
{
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

int frmMeter::alarmPass()
{
    StepTrap trap(QStringLiteral("tmrProcessEmails_Timer"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    int forcedEntries = 0;
    HostIndex = Host2Index(m_HostPortIDx);
    if (!isValidIDx(HostIndex))
        return forcedEntries;
    if (cmdLogNow->isEnabled())
        m_LiveDataSeen = true; // the window shows the unit's data (UpdateData enables "Log Now")
    const QString key = m_HostPortIDx;
    for (size_t i = 0; i < m_AlarmSlots.size(); ++i) {
        AlarmSlot& slot = m_AlarmSlots[i];
        const QString entry = Locations.at(HostIndex).NotifyInfo[i];
        if (entry.isEmpty()) {
            slot.Suppressed = true;
            continue;
        }
        AlarmEmailInfo info;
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
        if (info.Address.isEmpty() || (m_DisconnectMode && info.AlarmType != kAlarmDisconnected)) {
            slot.Suppressed = true;
            continue;
        }
        const AlarmTestResult result = TestAlarmPresent(info.AlarmType);
        if (!result.Present) {
            slot.Suppressed = false;
            slot.Since = notSeenDate();
            continue;
        }
        const QDateTime now = Clock::now();
        if (slot.Since == notSeenDate())
            slot.Since = now;
        if (secondBoundaries(slot.Since, now) < info.Delay && !m_DisconnectMode)
            continue;
        slot.Suppressed = true;
        slot.Fired = true;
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

void frmMeter::sendAlarmMessage(const AlarmEmailInfo& info, const AlarmTestResult& result)
{
    frmMain* main = frmMain::instance();
    if (!main || !main->EmailClient)
        return;
    const EmailSettingsData& es = EmailSettings;
    // Mail texts go out as plain text: the variables take their plain forms whatever the log is.
    // The alarm name comes from the unit's labels: control characters are blanked, as in every
    // other filled value.
    QString alarmName = result.Text;
    for (QChar& c : alarmName)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    QString subject = es.Subject;
    subject.replace(QStringLiteral("%alarmname"), alarmName);
    subject = ProcDynDataReplacements(HostIndex, subject, DynForm::Plain);
    QString text = es.AdditionalMsg;
    text.replace(QStringLiteral("%alarmname"), alarmName);
    text = ProcDynDataReplacements(HostIndex, text, DynForm::Plain);
    const QString body = QStringLiteral("http://") + m_HostPortIDx + QStringLiteral("\r\n\r\n") + text;
    main->EmailClient->DoSendMessage(windowTitle(), es.SMTPServer, es.SMTPPort, es.SendersName, es.SendersEmail,
                                     info.Address, subject, body, mailerCredentials(es), es.UseOutlook);
}

// ---- data log ----------------------------------------------------------------------------------

void frmMeter::tmrLogTMR_Timer()
{
    if (m_inert)
        return;
    if (m_LogBusy) {
        m_LogTickPending = true;
        return;
    }
    m_LogBusy = true;
    logTick();
    // Ticks that arrived while this one waited run now, one after the other, never inside it.
    while (!m_inert && (m_LogTickPending || m_LogForcedPending)) {
        if (m_LogForcedPending)
            m_LogTicks = m_LogInterval;
        m_LogTickPending = false;
        m_LogForcedPending = false;
        logTick();
    }
    m_LogBusy = false;
}

void frmMeter::logTick()
{
    StepTrap trap(QStringLiteral("tmrLogTMR_Timer"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    // The unit is found by this window's key on every tick.
    HostIndex = Host2Index(m_HostPortIDx);
    if (!isValidIDx(HostIndex))
        return;
    const qint16 idx = HostIndex;
    const QString key = m_HostPortIDx;
    // After anything that pumps events the unit may be gone or moved: every later step checks.
    const auto stillHere = [&] { return !m_inert && isValidIDx(idx) && Host2Index(key) == idx; };
    const auto L = [&]() -> LogSettingsData& { return Locations[idx].Logging; };

    // A path from another system (or a relative one) would land in whatever folder the program
    // was started from.
    L().LogFile = localLogFilePath(L().LogFile, g_DataFolder);
    if (m_LogTicks < 32767)
        ++m_LogTicks;

    if (m_LogTicks >= m_LogInterval) {
        m_LogTicks = 0;
        bool entryStep = true;
        if (L().LogFile.isEmpty()) {
            PrintMsg(key, QStringLiteral("Blank log file.  Default filename used."), false);
            trap.step(30, [&] {
                QDir().mkpath(g_DataFolder);
                L().LogFile = GetNextAvailFile(g_DataFolder + u'/' + MakeValidFileName(key) + QStringLiteral(" Software Log.html"));
            });
        }
        // The new-file step, and again after the extension has been fixed.
        for (int pass = 0; entryStep && pass < 3; ++pass) {
            if (!FileExists(L().LogFile)) {
                if (!CreateEmptyFile(L().LogFile)) {
                    PrintMsg(key, QStringLiteral("Unable to open ") + L().LogFile, false);
                    entryStep = false; // nothing can be written to it
                    break;
                }
                if (L().LogFormat[0].isEmpty() && IsHtmlLogFile(idx))
                    SetDefaultLogFormat(idx, lfHtml);
                trap.step(50, [&] {
                    if (!appendLogLine(L().LogFile, ProcDynDataReplacements(idx, L().LogFormat[0])))
                        throw VbError(75, QStringLiteral("Path/File access error"));
                });
            }
            if (!(FileExists(L().LogFile) && IsHtmlLogFormat(idx) && !IsHtmlLogFile(idx)))
                break;
            PrintMsg(key,
                     QStringLiteral("HTML tags found, however, current log file has a non-html extension .")
                         + GetFileName(L().LogFile, 2) + QStringLiteral(".  Extension fixed."),
                     false);
            L().LogFile = GetFilePath(L().LogFile) + GetFileName(L().LogFile, 1) + QStringLiteral(".html");
            if (!FileExists(L().LogFile))
                continue; // begins the new file with its header
            const auto answer = ui::messageBox(
                this, QMessageBox::Question, QString::fromLatin1(kProgramTitle),
                QStringLiteral("Due to the presence of HTML tags, log file extension has been changed to .html, however, "
                               "such file already exists.  Press YES to delete existing .html file or press NO to "
                               "ignore, at which case, new log entries will be appended to existing .html file."),
                QMessageBox::Yes | QMessageBox::No);
            if (!stillHere())
                return;
            if (answer != QMessageBox::Yes)
                break;
            trap.step(60, [&] { QFile::remove(L().LogFile); });
        }
        if (entryStep) {
            trap.step(70, [&] {
                if (!appendLogLine(L().LogFile, ProcDynDataReplacements(idx, L().LogFormat[1])))
                    throw VbError(75, QStringLiteral("Path/File access error"));
            });
            DoDeleteOld(idx);
        }
    }

    const bool mailDue = CheckDeliveryConditions(1, L().LogAutoEmail, L().LogAutoEmailDetails);
    const bool printDue = CheckDeliveryConditions(0, L().LogAutoPrint, L().LogAutoPrintDetails);
    const QString logFile = L().LogFile;
    if (!FileExists(logFile))
        return;
    const qint64 size = QFileInfo(logFile).size();
    if (!(size / 1024 >= L().LogSizeLimit || mailDue || printDue))
        return;

    const bool closing = IsHtmlLogFile(idx) && IsHtmlLogFormat(idx);
    if (closing)
        trap.step(110, [&] {
            if (!appendLogLine(logFile, QStringLiteral("</table></body></html>")))
                throw VbError(75, QStringLiteral("Path/File access error"));
        });
    // The whole log, held here for printing and mailing.
    QString dump;
    trap.step(120, [&] {
        QFile file(logFile);
        if (!file.open(QIODevice::ReadOnly))
            throw VbError(53);
        dump = fromAnsi(file.readAll());
    });
    bool printed = true;
    if (printDue) {
        QTextDocument document;
        if (IsHtmlLogFormat(idx))
            document.setHtml(dump);
        else
            document.setPlainText(dump + QStringLiteral("\r\n"));
        if (!printDocument(document, logFile)) {
            PrintMsg(key, QStringLiteral("Unable to print ") + logFile, false);
            printed = false;
        }
        m_LastPrint = Clock::now();
        if (!stillHere())
            return;
    }
    if (mailDue) {
        trap.step(140, [&] { SendLogInEmail(GetFileName(logFile, 2).toLower(), dump); });
        m_LastEmail = Clock::now();
    }
    // A log that did not print is kept as the current log, so nothing of it is lost.
    if (!printed || !DoArchive(idx)) {
        if (printed)
            PrintMsg(key, QStringLiteral("Unable to archive ") + logFile, false);
        // The log stays open for more entries: the closing tags come off again.
        if (closing)
            trap.step(160, [&] {
                QFile file(logFile);
                if (!file.resize(size))
                    throw VbError(75, QStringLiteral("Path/File access error"));
            });
    }
}

bool frmMeter::CheckDeliveryConditions(qint32 kind, quint8 schedule, const std::array<quint8, 2>& details)
{
    StepTrap trap(QStringLiteral("CheckDeliveryConditions"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    bool due = false;
    trap.step(10, [&] {
        const LogSettingsData& L = Locations.at(HostIndex).Logging;
        // A missing log counts as empty for the size schedule.
        const qint64 size = FileExists(L.LogFile) ? QFileInfo(L.LogFile).size() : 0;
        due = deliveryDue(schedule, details, kind == 1 ? m_LastEmail : m_LastPrint, Clock::now(), size,
                          L.LogSizeLimit);
    });
    return due;
}

void frmMeter::SendLogInEmail(const QString& ext, QString logText)
{
    frmMain* main = frmMain::instance();
    if (!main || !main->EmailClient)
        return;
    const LogSettingsData L = Locations.at(HostIndex).Logging;
    const bool html = ext.startsWith(QLatin1String("htm"));
    QString head;
    QString nl = QStringLiteral("\r\n");
    if (html) {
        const qsizetype body = logText.indexOf(QLatin1String("<body>"));
        const qsizetype cut = body >= 0 ? body + 6 : std::min<qsizetype>(5, logText.size());
        head = logText.left(cut);
        logText = logText.mid(cut);
        nl = QStringLiteral("<br/>");
    }
    const QString message =
        head
        + QStringLiteral("Your Zandrel software settings are setup to deliver this software log via email at the "
                         "following interval:")
        + nl + deliveryIntervalText(L.LogAutoEmail, L.LogAutoEmailDetails, L.LogSizeLimit) + nl + nl
        + QStringLiteral("If you would like to change the interval or disable auto-emailing, go to Zandrel's "
                         "configuration window, select 'Logs' tab in the 'Site' tab option, click 'Local Logs', and "
                         "click 'Delivery Options'.")
        + nl + nl + QStringLiteral("This log file is now archived.") + nl + nl + QString(100, u'=') + nl + logText;
    const EmailSettingsData& es = EmailSettings;
    main->EmailClient->DoSendMessage(QStringLiteral("LogSend"), es.SMTPServer, es.SMTPPort, es.SendersName,
                                     es.SendersEmail, L.LogEmailAddr, L.LogEmailSubj, message, mailerCredentials(es),
                                     es.UseOutlook, html ? QStringLiteral("html") : QStringLiteral("plain"));
}
