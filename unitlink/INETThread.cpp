/*
 * Runs one unit's request queue. AddQue puts entries onto lstQue, dropping exact duplicates. The
 * tmrQueProc tick sends the front entry through the clsMain request server, either as a GET
 * carrying the unit's current password or as a page download. The two completion slots check the
 * answer, parse it into the unit record and the unit list, remove the finished entry and re-enable
 * the timer. Each tick switches the timer off, so the next request goes out only after a
 * completion handler re-enables it, which keeps one request in flight. CheckValidResponse keeps
 * the empty-answer and time-out counts shared by both handlers, and Terminate ends all of this.
 */
#include "unitlink/INETThread.h"

#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/StatusMessages.h"
#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/VbRuntime.h"
#include "core/WindowLinks.h"
#include "core/modMain.h"
#include "monitor/UpdateData.h"
#include "core/UnitState.h"
#include "platform/VbTimer.h"
#include "requestserver/client/clsMain.h"
#include "unitlink/LocationLink.h"
#include "unitlink/QueueEntry.h"
#include "unitlink/UnitPages.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {

// Names the StepTrap reports under for every handler in this file.
const QString kControl = QStringLiteral("INETThread");
const QString kUserControl = QStringLiteral("User Control");
// Column keys of the unit list: the status cell and the name cell.
const QString kStatusKey = QStringLiteral("status");
const QString kNameKey = QStringLiteral("name");

// Null for an index that is not valid, so callers check one pointer rather than the index.
UnitState* meterAt(qint16 idx)
{
    return isValidIDx(idx) ? Meters.at(idx).data() : nullptr;
}

// The unit key an answer belongs to: host, ":" and the port as a decimal number.
QString answerKey(const QString& sHost, qint32 lPort)
{
    return sHost + QLatin1Char(':') + QString::number(lPort);
}

// True when a status cell shows that the unit stopped answering: "Timed Out x" and a count, or
// "No Response" after the third time-out in a row. A unit that answers again then needs a login.
bool showsTimeOut(const QString& status)
{
    // Matches "Timed Out x2" as well as "No Response, disconnected." and "No Response, staying
    // online.".
    return status.contains(QLatin1String("Timed Out")) || status.startsWith(QLatin1String("No Response"));
}

} // namespace

INETThread::INETThread(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("QueObj"));

    tmrQueProc = new VbTimer(this);
    // A tick sends at most the front entry, so a dispatch starts 150 ms after the timer is
    // enabled.
    tmrQueProc->setInterval(150);
    connect(tmrQueProc, &VbTimer::Timer, this, &INETThread::tmrQueProc_Timer);

    LocationThread = new clsMain(this);
    // Downloads and GETs answer through separate signals, handled by the two completion slots
    // below.
    connect(LocationThread, &clsMain::DownloadComplete, this, &INETThread::LocationThread_DownloadComplete);
    connect(LocationThread, &clsMain::RequestComplete, this, &INETThread::LocationThread_RequestComplete);
}

INETThread::~INETThread()
{
    // Terminate may already have run; its null checks make a second call do nothing harmful.
    Terminate();
}

void INETThread::Terminate()
{
    if (tmrQueProc)
        tmrQueProc->setEnabled(false);
    // With the queue empty, any later tick returns at once.
    lstQue.clear();
    if (LocationThread) {
        // Possibly called from inside one of its own events: let it finish delivering first.
        LocationThread->disconnect(this);
        LocationThread->deleteLater();
        // Once this is null, a tick that still finds an entry raises error 91 at step 60 instead
        // of using the server.
        LocationThread = nullptr;
    }
}

bool INETThread::servesSettingsWindow() const
{
    const SettingsWindowLink* settings = settingsWindowLink();
    const UnitState* edited = settings ? meterAt(settings->editedUnit()) : nullptr;
    // True only while the settings window edits a unit served by this queue; the result goes with
    // every queue count update.
    return edited && edited->QueObj == this;
}

QStringList INETThread::entries() const
{
    // A copy of the entries in queue order, front first.
    return QStringList(lstQue.begin(), lstQue.end());
}

void INETThread::startDispatcherIfIdle()
{
    // Enabling a running timer leaves its countdown alone.
    tmrQueProc->setEnabled(true);
}

void INETThread::AddQue(const QString& sFlag, const QString& sHostPortIDx, const QString& sFile,
                        const QString& sRequest, qint32 lTimeOut, const QString& sComment)
{
    // A backspace would split the entry's fields; the unit receives it percent-encoded anyway.
    QString request = sRequest;
    request.replace(QueueEntry::kSeparator, QStringLiteral("%08"));
    const QString entry = QueueEntry::build(sFlag, sHostPortIDx, sFile, request, lTimeOut);

    // Duplicates are judged on the whole built entry, timeout included; a duplicate is dropped
    // without printing its comment. Two doLogin calls therefore still leave two entries.
    if (std::find(lstQue.begin(), lstQue.end(), entry) == lstQue.end()) {
        lstQue.push_back(entry);
        if (!sComment.isEmpty())
            PrintMsg(sHostPortIDx, QStringLiteral("Command queued: ") + sComment, false);
    }
    // Only a first entry starts the timer. With more entries a tick or an answer is already
    // pending, and the completion handlers restart the timer.
    if (lstQue.size() == 1)
        startDispatcherIfIdle();
    // The count is reported even when the entry was a duplicate.
    UpdateQueueInformation(ListCount(), servesSettingsWindow());
}

void INETThread::ClearQue(const QString& sFlag, const QString& sHostPortIDx, const QString& sFile,
                          const QString& sRequest)
{
    QString request = sRequest;
    // Works on a copy, so the caller's string keeps its password.
    ClearQue(sFlag, sHostPortIDx, sFile, &request);
}

void INETThread::ClearQue(const QString& sFlag, const QString& sHostPortIDx, const QString& sFile, QString* sRequest)
{
    // Matching uses the request with its password removed; a caller passing a pointer gets that
    // stripped form back.
    QString request = sRequest ? QueueEntry::stripPassword(*sRequest) : QString();
    if (sRequest)
        *sRequest = request;
    const QString prefix = QueueEntry::prefix(sFlag, sHostPortIDx, sFile, request);
    // A prefix under 5 characters clears every entry instead of matching by prefix.
    if (prefix.size() < 5) {
        lstQue.clear();
    } else {
        for (auto it = lstQue.begin(); it != lstQue.end();) {
            // erase returns the next position, so no entry is skipped while removing.
            if (it->startsWith(prefix))
                it = lstQue.erase(it);
            else
                ++it;
        }
    }
    UpdateQueueInformation(ListCount(), servesSettingsWindow());
}

bool INETThread::InQue(const QString& sFlag, const QString& sHostPortIDx, const QString& sFile, const QString& sRequest)
{
    // Prefix match: a request given in part also finds entries that begin with it.
    const QString prefix = QueueEntry::prefix(sFlag, sHostPortIDx, sFile, sRequest);
    const bool found = std::any_of(lstQue.begin(), lstQue.end(),
                                   [&](const QString& entry) { return entry.startsWith(prefix); });
    // A stopped timer with entries left is restarted, so asking about the queue also revives
    // dispatch.
    if (!tmrQueProc->Enabled() && !lstQue.empty())
        tmrQueProc->setEnabled(true);
    return found;
}

void INETThread::tmrQueProc_Timer()
{
    StepTrap trap(QStringLiteral("tmrQueProc_Timer"), kUserControl, kControl);
    // Off first: the timer stays off until a completion handler or AddQue enables it again, which
    // keeps one request in flight. The early returns below leave it off too.
    tmrQueProc->setEnabled(false);
    if (lstQue.empty())
        return;

    QueueEntry::Fields head;
    qint16 idx = -1;
    trap.step(30, [&] {
        head = QueueEntry::split(lstQue.front());
        // The entry stays at the front while its request is out; only the completion handlers
        // remove it.
        idx = Host2Index(answerKey(head.host, head.port));
    });
    // Returns with the timer off and the entry left in place.
    if (g_AppClosing || !isValidIDx(idx))
        return;

    trap.step(60, [&] {
        if (!LocationThread)
            throw VbError(91, QStringLiteral("Object variable or With block variable not set"));
        if (head.kind == QLatin1String("GET")) {
            UnitState* meter = meterAt(idx);
            // A unit that is missing sends an empty password.
            const QString password = meter ? meter->accPW() : QString();
            // The password is the one the window holds now, not when the command was queued.
            LocationThread->HTTPReq_GET(head.host, head.port, head.file, QueueEntry::commandQuery(password, head.query),
                                        head.timeOut);
        } else {
            // Any kind other than "GET" is a download of the file, with no query and no password.
            LocationThread->HTTPReq_DOWNLOAD(head.host, head.port, head.file, head.timeOut);
        }
    });
}

bool INETThread::CheckValidResponse(const QString& sRawData, qint16 idx, const QString& row)
{
    StepTrap trap(QStringLiteral("CheckValidResponse"), kUserControl, kControl);
    // Unless the row is in the unit list, the answer is not judged at all.
    if (!isValidIDx(idx) || !UnitList::has(row))
        return false;
    UnitState* meter = meterAt(idx);
    if (!meter)
        return false;

    if (!sRawData.isEmpty()) {
        trap.step(40, [&] {
            // Any non-empty answer resets both the queue's empty count and the unit's time-out
            // count.
            emptyCount = 0;
            meter->setTimeoutCnt(0);
        });
        trap.step(50, [&] {
            // A unit whose status still shows a time-out gets a fresh login queued.
            if (showsTimeOut(UnitList::cell(row, kStatusKey)))
                doLogin(idx);
        });
        return true;
    }

    // Counting stops at 3: from then on every empty answer is a time-out, and nothing else reads
    // the count, so a dead unit polled for days cannot make it wrap.
    if (emptyCount < 3)
        ++emptyCount;
    // Trace: the first two empty answers return false with no status change; the third and every
    // later one add a time-out.
    if (emptyCount < 3)
        return false;

    quint8 count = 0;
    trap.step(60, [&] {
        // Runs 1, 2, 3; at 3 it is reset to 0 at step 80, so it never passes 3.
        count = quint8(meter->timeoutCnt() + 1);
        meter->setTimeoutCnt(count);
        UnitList::setCell(row, kStatusKey, QStringLiteral("Timed Out x") + QString::number(count));
    });
    // "Timed Out x1" and "x2" leave the unit connected.
    if (count < 3)
        return false;

    trap.step(80, [&] { meter->setTimeoutCnt(0); });
    const bool force = g_ForceConnect;
    // At the third time-out, g_ForceConnect empties the queue and keeps the unit; otherwise the
    // unit is disconnected and the disconnect is reported.
    if (force) {
        trap.step(90, [&] { ClearQue(); });
    } else {
        trap.step(100, [&] { DisconnectLocation(row); });
        trap.step(110, [&] { NotifyDisconnect(idx); });
    }
    trap.step(120, [&] {
        UnitList::setCell(row, kStatusKey,
                          QStringLiteral("No Response")
                              + (force ? QStringLiteral(", staying online.") : QStringLiteral(", disconnected.")));
    });
    // Every empty-answer path returns false, so no caller parses an empty answer.
    return false;
}

void INETThread::LocationThread_DownloadComplete(const QString& sHost, qint32 lPort, const QString& sFile,
                                                 const QString& sRawData)
{
    // Once the program is closing nothing is handled, and the timer is not restarted.
    if (g_AppClosing)
        return;
    StepTrap trap(QStringLiteral("LocationThread_DownloadComplete"), kUserControl, kControl);
    // Turns null if this object is destroyed during the handler; member use after outward calls
    // checks it first.
    const QPointer<INETThread> self(this);
    const QString key = answerKey(sHost, lPort);
    const qint16 idx = Host2Index(key);
    const UnitPages::Page page = UnitPages::pageOf(sFile);

    // Restarts the dispatcher, which sends the next entry 150 ms later.
    auto finish = [&] {
        if (self)
            startDispatcherIfIdle();
    };
    auto removeOwnEntry = [&] {
        trap.step(900, [&] {
            if (self)
                ClearQue(sFile, key, sFile, QString());
        });
    };

    if (!isValidIDx(idx)) {
        // The unit is gone or its key changed while the request was out.
        if (page != UnitPages::Page::Unknown)
            trap.step(20, [&] { ClearQue(sFile, key, sFile, QString()); });
        finish();
        return;
    }

    // A false result, empty answers included, clears the queue through ClearQue() with no
    // arguments, and the page is not parsed.
    if (!CheckValidResponse(sRawData, idx, key)) {
        trap.step(50, [&] {
            if (self)
                ClearQue();
        });
        finish();
        return;
    }

    UnitState* meter = meterAt(idx);
    // A field that fails is logged with its own statement number, and parsing goes on with the
    // next field.
    auto logField = [&](int statement, const VbError& e) {
        LogError(trap.message(e.number(), e.description(), statement));
    };

    switch (page) {
    case UnitPages::Page::Login: {
        qint16 level = meter ? meter->accLevel() : 0;
        trap.step(100, [&] { UnitPages::parseLogin(sRawData, Locations[idx], level, logField); });
        trap.step(104, [&] {
            if (meter)
                meter->setAccLevel(level);
        });
        trap.step(110, [&] {
            // Set on any login answer that arrives, the rejected-password case included.
            if (UnitList::icon(key) != QLatin1String("green"))
                UnitList::setIcon(key, QStringLiteral("green"));
        });
        // Level 0 means the unit refused the password.
        if (level != 0) {
            trap.step(120, [&] {
                const QString status = UnitPages::loginStatusText(level);
                // The status is rewritten only when it changes, and the name placeholder only goes
                // into an empty name.
                if (UnitList::cell(key, kStatusKey) != status) {
                    UnitList::setCell(key, kStatusKey, status);
                    if (UnitList::cell(key, kNameKey).isEmpty())
                        UnitList::setCell(key, kNameKey, QStringLiteral("Please wait..."));
                }
            });
        } else {
            trap.step(130, [&] { UnitList::setCell(key, kStatusKey, QStringLiteral("Invalid PW. Disconnected.")); });
            if (!g_ForceConnect) {
                trap.step(140, [&] { DisconnectLocation(key); });
                trap.step(150, [&] { NotifyDisconnect(idx); });
            }
        }
        break;
    }
    case UnitPages::Page::VarData: {
        bool stored = false;
        trap.step(200, [&] { stored = UnitPages::parseVarData(sRawData, Locations[idx], logField); });
        // False means a refused line count; nothing was stored and the unit is treated as sending
        // invalid data.
        if (stored) {
            // UpdateData gets true for vardata and false for setdata.
            trap.step(240, [&] { UpdateData(idx, true); });
        } else {
            const bool force = g_ForceConnect;
            if (!force) {
                trap.step(250, [&] { DisconnectLocation(key); });
                trap.step(260, [&] { NotifyDisconnect(idx); });
            }
            trap.step(270, [&] {
                const QString status = QStringLiteral("Invalid data received")
                                       + (force ? QStringLiteral(", staying online.")
                                                : QStringLiteral(", disconnected."));
                UnitList::setCell(key, kStatusKey, status);
            });
        }
        break;
    }
    case UnitPages::Page::LblData:
        // Labels and alarm pages are stored without checking the result.
        trap.step(300, [&] { UnitPages::parseLblData(sRawData, Locations[idx], logField); });
        break;
    case UnitPages::Page::SetData:
        trap.step(400, [&] {
            if (UnitPages::parseSetData(sRawData, Locations[idx], logField))
                UpdateData(idx, false);
        });
        break;
    case UnitPages::Page::AlarmData:
        trap.step(500, [&] { UnitPages::parseAlarmData(sRawData, Locations[idx], logField); });
        break;
    case UnitPages::Page::Unknown:
        // An unrecognised file is neither parsed nor removed from the queue here.
        finish();
        return;
    }
    // Removed only after the page is handled, so the restart in finish sends the following entry.
    removeOwnEntry();
    finish();
}

void INETThread::LocationThread_RequestComplete(const QString& sHost, qint32 lPort, const QString& sFile,
                                                const QString& sRequest, const QString& sRawData)
{
    if (g_AppClosing)
        return;
    StepTrap trap(QStringLiteral("LocationThread_RequestComplete"), kUserControl, kControl);
    const QPointer<INETThread> self(this);
    const QString key = answerKey(sHost, lPort);
    const qint16 idx = Host2Index(key);
    // Without its password the query can be matched against the pending changes and the queue.
    const QString storedQuery = QueueEntry::stripPassword(sRequest);

    if (isValidIDx(idx)) {
        // Read once, before a move can rename the row.
        const bool hasRow = UnitList::has(key);

        // A static address submitted in the settings window: the answer to that very command (even
        // an empty one) moves the unit to its new key and reconnects it a second later.
        if (const auto move = PendingChanges::takeAddressChange(key, storedQuery)) {
            trap.step(100, [&] {
                if (hasRow)
                    moveUnitToNewKey(key, move->newKey);
            });
        }

        // A new administrator password becomes the unit's own password with the answer to its
        // command; every later command carries it.
        if (const auto password = PendingChanges::takeAccessPassword(key, storedQuery)) {
            trap.step(200, [&] {
                if (UnitState* meter = meterAt(idx))
                    meter->setAccPW(*password);
            });
        }

        trap.step(300, [&] {
            // ListCount still includes this answer's entry, so a data download is queued only
            // while fewer than two other entries remain.
            if (CheckValidResponse(sRawData, idx, key) && self && ListCount() < 3)
                downloadData(idx);
        });

        // A submit-all job of the settings window ends with the last answer of its own unit; another
        // unit's answers say nothing about it.
        trap.step(400, [&] {
            SettingsWindowLink* settings = settingsWindowLink();
            // A count of 1 means this answer's own entry is the last one left.
            if (!self || ListCount() != 1 || !settings || !servesSettingsWindow())
                return;
            UnitState* meter = meterAt(settings->editedUnit());
            // Only a level above 2 counts as admin; 3 is "Admin" in the login status text.
            const bool admin = meter && meter->accLevel() > 2;
            // Jobs are numbered 0 labels, 1 settings, 2 sequences; each busy job is reported
            // finished, then cleared.
            bool* const busy[] = {&g_SubmitAllLabelsBusy, &g_SubmitAllSettingsBusy, &g_SubmitAllSequencesBusy};
            for (int job = 0; job < 3; ++job) {
                if (*busy[job]) {
                    settings->submitAllFinished(job, admin);
                    *busy[job] = false;
                }
            }
        });
    }

    trap.step(800, [&] {
        if (self) {
            QString request = sRequest;
            // A copy is passed because ClearQue writes the stripped request back into it.
            ClearQue(QStringLiteral("GET"), key, sFile, &request);
        }
    });
    if (self)
        startDispatcherIfIdle();
}

void INETThread::moveUnitToNewKey(const QString& oldKey, const QString& newKey)
{
    const qint16 other = Host2Index(newKey);
    // Refused only when another unit holds the new key; a new key that finds this same unit
    // passes.
    if (isValidIDx(other) && other != Host2Index(oldKey)) {
        PrintMsg(oldKey, newKey + QStringLiteral(" already exists in the list.  Unit not moved."), false);
        return;
    }
    // Disconnected under the old key before the rename moves the unit and its row to the new one.
    DisconnectLocation(oldKey);
    const qint16 idx = Host2Index(oldKey);
    if (UnitState* meter = meterAt(idx))
        meter->setHostPortIDx(newKey);
    unitListModel().rename(oldKey, newKey);

    // The reconnect runs a second later, outside this handler: it looks the unit up again by its
    // new key, so a unit deleted or a program closing meanwhile is simply left alone.
    QTimer::singleShot(1000, QCoreApplication::instance(), [newKey] {
        if (g_AppClosing || !isValidIDx(Host2Index(newKey)))
            return;
        // The row must also exist under the new key before reconnecting.
        if (!UnitList::has(newKey))
            return;
        ConnectLocation(newKey);
        // Only when a main window exists.
        if (MainWindowLink* main = mainWindowLink())
            main->reopenSettingsWindow();
    });
}
