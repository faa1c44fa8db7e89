/*
 * Turns connecting, disconnecting, logging in and page downloads into entries on a unit's request
 * queue. Each procedure resolves an index or a row key to the unit in Meters and runs its steps
 * one by one through a StepTrap, each step under its own number. Every download goes through
 * queueOnce, which asks InQue before AddQue, so repeated poll turns never pile up copies of the
 * same request. Because InQue also restarts a stalled dispatcher, that check itself keeps the
 * queue moving.
 */
#include "unitlink/LocationLink.h"

#include "core/ErrorTrap.h"
#include "core/StatusMessages.h"
#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/UnitState.h"
#include "core/WindowLinks.h"
#include "core/modMain.h"
#include "platform/VbTimer.h"
#include "unitlink/INETThread.h"

namespace {

const QString kModule = QStringLiteral("Module");
const QString kModMain = QStringLiteral("modMain");
// Every entry queued here carries 5000 ms as its fifth field.
constexpr qint32 kTimeOut = 5000;

// Meters holds guarded pointers, so this is null both for an invalid index and for a slot whose
// unit object is gone.
UnitState* meterAt(qint16 idx)
{
    return isValidIDx(idx) ? Meters.at(idx).data() : nullptr;
}

// Queues (kind, key, page, query) on the unit's queue unless it is already there; true when it
// was added.
bool queueOnce(UnitState* meter, const QString& kind, const QString& file, const QString& query, const QString& comment)
{
    // The unit key is the entry's second field, so the same key is used for the lookup and the
    // insert.
    const QString key = meter->HostPortIDx();
    if (meter->QueObj->InQue(kind, key, file, query))
        return false;
    meter->QueObj->AddQue(kind, key, file, query, kTimeOut, comment);
    return true;
}

// Runs `body` with the unit's monitor window, under the procedure's error trap, when the index
// names a unit that has one.
template <typename Body>
void withMeter(const char* procedure, qint16 idx, Body&& body)
{
    // The trap exists before the index check, so an invalid index leaves without running any step.
    StepTrap trap(QString::fromLatin1(procedure), kModule, kModMain);
    if (!isValidIDx(idx))
        return;
    // The unit is looked up again inside step 20, so a slot that has become empty runs no body.
    trap.step(20, [&] {
        if (UnitState* meter = meterAt(idx))
            body(meter);
    });
}

// A page download uses the page name as both kind and file and has an empty query.
void downloadPage(const char* procedure, qint16 idx, const QString& page, const QString& comment)
{
    withMeter(procedure, idx, [&](UnitState* meter) { queueOnce(meter, page, page, QString(), comment); });
}

} // namespace

// The queue is emptied first so requests left from an earlier connection are not served
// afterwards. Access level 0 makes the poll loop's next turn queue a login, and counter 30 makes
// the first logged-in turn refresh labels, settings and alarms.
void ConnectLocation(const QString& li)
{
    StepTrap trap(QStringLiteral("ConnectLocation"), kModule, kModMain);
    qint16 idx = -1;
    // If the lookup step fails, idx stays -1 and the unknown-site message is printed.
    trap.step(10, [&] { idx = Host2Index(li); });
    if (!isValidIDx(idx)) {
        PrintMsg(QStringLiteral("ERROR"), QStringLiteral("Site not found in the list."), false);
        return;
    }
    UnitState* meter = meterAt(idx);
    if (!meter)
        return;
    trap.step(30, [&] { meter->QueObj->ClearQue(); });
    trap.step(40, [&] { meter->setAccLevel(0); });
    trap.step(50, [&] { meter->tmrProcessEmails->setEnabled(true); });
    trap.step(60, [&] { meter->setLblUpdateCounter(30); });
    trap.step(70, [&] { unitListModel().tmrDownload->setEnabled(true); });
    trap.step(80, [&] { UnitList::setIcon(li, QStringLiteral("red")); });
    // Logging restarts with the interval stored in the unit's location record.
    trap.step(100, [&] { meter->SetLoggingParams(true, Locations.at(idx).Logging.LogInt); });
    // The row's tick is the unit's connected state.
    trap.step(110, [&] { UnitList::setChecked(li, true); });
}

// Unlike ConnectLocation, an unknown key returns without a message. The tick is removed first; the
// poll loop serves only connected rows, so it queues nothing more for this unit while the rest is
// torn down.
void DisconnectLocation(const QString& li)
{
    StepTrap trap(QStringLiteral("DisconnectLocation"), kModule, kModMain);
    qint16 idx = -1;
    trap.step(10, [&] { idx = Host2Index(li); });
    if (!isValidIDx(idx))
        return;
    UnitState* meter = meterAt(idx);
    if (!meter)
        return;
    trap.step(30, [&] { UnitList::setChecked(li, false); });
    trap.step(40, [&] { UnitList::setIcon(li, QStringLiteral("black")); });
    trap.step(50, [&] { meter->ResetLocation(); });
    trap.step(60, [&] { meter->tmrProcessEmails->setEnabled(false); });
    trap.step(70, [&] { meter->QueObj->ClearQue(); });
    trap.step(90, [&] { meter->SetLoggingParams(false, 0); });
}

// No trap here; an invalid index or an empty slot does nothing.
void NotifyDisconnect(qint16 idx)
{
    if (UnitState* meter = meterAt(idx))
        meter->DisconnectNotify();
}

void downloadData(qint16 idx)
{
    withMeter("downloadData", idx, [](UnitState* meter) {
        if (!UnitList::checked(meter->HostPortIDx()))
            return;
        const QString page = QStringLiteral("vardata.htm");
        queueOnce(meter, page, page, QString(), QString());
    });
}

void doLogin(qint16 idx)
{
    withMeter("doLogin", idx, [](UnitState* meter) {
        const QString comment = QStringLiteral("log in");
        // The login page is asked for only together with a new login command.
        if (!queueOnce(meter, QStringLiteral("GET"), QStringLiteral("get.spi"), QStringLiteral("pwstat_sp=p"), comment))
            return;
        // The page is queued after the command, so the one-at-a-time queue serves it only after
        // the command's answer has been handled.
        const QString page = QStringLiteral("logindata.htm");
        queueOnce(meter, page, page, QString(), comment);
    });
}

void downloadLabels(qint16 idx)
{
    downloadPage("downloadLabels", idx, QStringLiteral("lbldata.htm"), QStringLiteral("download labels"));
}

void downloadSettings(qint16 idx)
{
    downloadPage("downloadSettings", idx, QStringLiteral("setdata.htm"), QStringLiteral("download settings"));
}

// An access level of 0 means not logged in; only a positive level queues the page.
void downloadAlarmData(qint16 idx)
{
    withMeter("downloadAlarmData", idx, [](UnitState* meter) {
        if (meter->accLevel() > 0) {
            const QString page = QStringLiteral("alarmdata.htm");
            queueOnce(meter, page, page, QString(), QStringLiteral("download alarms information"));
            return;
        }
        PrintMsg(meter->HostPortIDx(), QStringLiteral("Not Logged in.  Data unavailable."), false);
        // Ends a wait cursor the settings window may have set on the main window.
        if (MainWindowLink* main = mainWindowLink())
            main->endWaitCursor();
    });
}
