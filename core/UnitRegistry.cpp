/*
 * Keeps the unit registry, made of Meters (unit objects) and Locations (their settings), in step
 * with the unit list model and with a lookup index from folded unit key to Meters slot.
 * CreateLocation fills a slot, adds the list row, sets default log settings, connects the row and
 * enables polling. UpdateLocation rekeys a unit and reconnects its row, and DeleteLocation marks
 * the unit, saves the workspace and loads it again. Any change to Meters other than appending or
 * rekeying the last unit needs unitListChanged, so the index rebuilds. Unit creation and row
 * connection go through the installed UnitServices.
 */
#include "core/UnitRegistry.h"

#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/KeyFolding.h"
#include "core/VbRuntime.h"
#include "core/Workspace.h"
#include "core/modMain.h"
#include "core/UnitListModel.h"
#include "core/UnitState.h"
#include "core/WindowLinks.h"
#include "platform/UiPrompt.h"
#include "platform/VbTimer.h"

#include <QHash>
#include <QPointer>

#include <utility>

namespace {

StepTrap moduleTrap(const char* procedure)
{
    return StepTrap(QString::fromLatin1(procedure), QStringLiteral("Module"), QStringLiteral("modMain"));
}

bool sameKey(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Meters by folded key. Units appended are taken in lazily; a key change of the last unit (a unit
// being added) is followed in place; anything else makes the index rebuild on the next lookup.
struct UnitKeyIndex {
    Positions byKey;
    QList<UnitState*> units; // what each indexed slot held, to notice a slot replaced behind our back
    // The folded key each slot was indexed under, needed to remove the old map entry when a key
    // changes.
    QList<QString> folded;
    // Starts true, so the first lookup builds the index.
    bool stale = true;

    void rebuild()
    {
        byKey.clear();
        units.clear();
        folded.clear();
        stale = false;
        takeNew();
    }

    void takeNew()
    {
        // Starts at the first slot not yet indexed. A null slot is recorded as null with an empty
        // folded key but gets no map entry, so units and folded stay aligned with Meters by
        // position.
        for (qsizetype i = units.size(); i < Meters.size(); ++i) {
            UnitState* unit = Meters[i].data();
            units.append(unit);
            folded.append(unit ? foldKey(unit->HostPortIDx()) : QString());
            if (unit)
                addPosition(byKey, folded.last(), int(i));
        }
    }

    void sync()
    {
        // A shrunk Meters cannot be followed in place, so the index rebuilds; a grown one only
        // takes in the new tail. A slot replaced at the same size is caught later by find.
        if (stale || units.size() > Meters.size())
            rebuild();
        else if (units.size() < Meters.size())
            takeNew();
    }

    qint16 find(const QString& key, bool retry = true)
    {
        sync();
        const auto it = byKey.constFind(foldKey(key));
        if (it == byKey.cend())
            return -1;
        for (int pos : *it) {
            UnitState* unit = Meters[pos].data();
            // A slot holding a different object than was indexed, or a key that no longer matches,
            // shows the index is out of date. It is marked stale and the lookup runs once more
            // after a rebuild; the retry passes false, so a second mismatch gives -1 rather than
            // recursing again.
            if (unit != units[pos] || (unit && !sameKey(unit->HostPortIDx(), key))) {
                stale = true;
                return retry ? find(key, false) : -1;
            }
            // A position whose slot is now null is skipped and the next one is tried.
            if (unit)
                return qint16(pos);
        }
        return -1;
    }

    void keyChanged(UnitState* unit, const QString& newKey)
    {
        if (stale)
            return;
        // A unit being added is the last one; any other is looked for only on a rare rename.
        const int pos = !units.isEmpty() && units.last() == unit ? int(units.size() - 1) : int(units.indexOf(unit));
        if (pos < 0)
            return; // not yet taken in: it is read when it is
        // Only the last indexed slot, still holding the same object, is followed in place; any
        // other rename marks the index stale for a full rebuild.
        if (pos != units.size() - 1 || Meters.size() <= pos || Meters[pos].data() != unit) {
            stale = true;
            return;
        }
        // The old folded key's entry must go before the new key is stored, or the position would
        // stay listed under both.
        removePosition(byKey, folded[pos], pos);
        folded[pos] = foldKey(newKey);
        addPosition(byKey, folded[pos], pos);
    }
};

UnitKeyIndex& unitKeys()
{
    static UnitKeyIndex index;
    return index;
}

// The index of another unit (not `except`) whose key equals key, case ignored; -1 when none.
int otherUnitWithKey(const QString& key, int except)
{
    // A linear scan that ignores case and does not use the index; except -1 checks every slot.
    for (int i = 0; i < Meters.size(); ++i) {
        if (i != except && Meters[i] && sameKey(Meters[i]->HostPortIDx(), key))
            return i;
    }
    return -1;
}

void showDuplicateNotice(const QString& host)
{
    MainWindowLink* main = mainWindowLink();
    ui::messageBox(main ? main->dialogParent() : nullptr, ui::Information, QStringLiteral("Notification"),
                   host + QStringLiteral(" already exists in the list.  Host not added."));
}

// The log file name of a new unit: the whole key made safe as one file name, so a host typed
// with a slash cannot point the log into another folder.
QString newUnitLogFile(const QString& key)
{
    QString name = key;
    // Example: the key "a/b:80" becomes "a_b:80" before MakeValidFileName and the log suffix are
    // applied.
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return GetNextAvailFile(g_DataFolder + QLatin1Char('/') + MakeValidFileName(name)
                            + QString::fromLatin1(kLogFileSuffix));
}

void enablePollTimer(bool enabled)
{
    unitListModel().tmrDownload->setEnabled(enabled);
}

void connectRow(const QString& unit)
{
    // Without an installed service the row is left as it is.
    if (unitServices().connectLocation)
        unitServices().connectLocation(unit);
}

void disconnectRow(const QString& unit)
{
    if (unitServices().disconnectLocation)
        unitServices().disconnectLocation(unit);
}

} // namespace

bool isValidIDx(qint16 idx)
{
    if (Meters.isEmpty())
        return false;
    // The index must lie within both Locations and Meters, and its slot must not be null.
    return idx >= 0 && idx < Locations.size() && idx < Meters.size() && !Meters[idx].isNull();
}

qint16 Host2Index(const QString& key)
{
    return unitKeys().find(key);
}

void unitKeyChanged(UnitState* unit, const QString& newKey)
{
    unitKeys().keyChanged(unit, newKey);
}

void unitListChanged()
{
    unitKeys().stale = true;
}

QString makeUnitKey(const QString& host, const QString& port)
{
    // The key is the host, a colon, and the port as the number vbVal and toInt32 make of it.
    return host + QLatin1Char(':') + QString::number(toInt32(vbVal(port)));
}

bool CreateLocation(const QString& host, const QString& port, const QString& password)
{
    StepTrap trap = moduleTrap("CreateLocation");
    QString key;
    // When the key cannot be made, the trap takes the failure and nothing in the registry has
    // changed yet.
    if (!trap.step(10, [&] { key = makeUnitKey(host, port); }))
        return false;
    // A duplicate, case ignored, across every slot shows a notice and adds nothing.
    if (otherUnitWithKey(key, -1) >= 0) {
        showDuplicateNotice(host);
        return false;
    }

    if (Meters.isEmpty())
        createPlaceholder();
    // A new unit and a blank LocationData are appended together, keeping both lists the same
    // length, when slot 0 is null or already keyed. Otherwise nothing is appended and the last
    // slot is filled.
    if (!Meters[0] || !Meters[0]->HostPortIDx().isEmpty()) {
        Meters.append(createUnitWindow());
        Locations.append(LocationData{});
    }
    const qint16 idx = qint16(Meters.size() - 1);
    UnitState* unit = Meters[idx];
    unit->setHostPortIDx(key);
    unit->setAccPW(password);
    trap.step(60, [&] { unit->setAccLevel(0); });
    unit->setTimeoutCnt(0);
    unit->setLblUpdateCounter(30);

    UnitListModel& list = unitListModel();
    list.append(key);
    // The new row's status cell starts empty.
    trap.step(90, [&] { list.setCell(key, QStringLiteral("status"), QString()); });

    LogSettingsData& log = Locations[idx].Logging;
    trap.step(100, [&] { log.LogFile = newUnitLogFile(key); });
    log.LogInt = kDefaultLogInt;
    log.LogSizeLimit = kDefaultLogSizeLimit;
    log.LogDelInt = 0;
    log.LogAutoPrint = 0;
    log.LogAutoPrintDetails = {0, 0};
    log.LogAutoEmail = 0;
    log.LogAutoEmailDetails = {0, 0};
    log.LogEmailAddr.clear();
    log.LogEmailSubj = QString::fromLatin1(kLogEmailSubjPrefix) + host;
    log.LogAlarmSym = {QString::fromLatin1(kDefaultLogAlarmSymSilence),
                       QString::fromLatin1(kDefaultLogAlarmSymOverload)};
    log.LogAppendMarkers = false;
    // The HTML log templates (log type 2).
    trap.step(120, [&] {
        if (unitServices().setDefaultLogFormat)
            unitServices().setDefaultLogFormat(idx, 2);
    });

    // The row is connected only after its key, cells and log settings are in place.
    trap.step(130, [&] { connectRow(key); });
    g_WorkspaceDirty = true;
    trap.step(150, [] { UpdateMainCaption(); });
    // Adding a unit turns polling on; DeleteLocation turns it off for its save.
    enablePollTimer(true);
    return true;
}

bool UpdateLocation(qint16 idx, const QString& host, const QString& port, const QString& password)
{
    if (!isValidIDx(idx))
        return false;
    StepTrap trap = moduleTrap("UpdateLocation");
    QString key;
    if (!trap.step(10, [&] { key = makeUnitKey(host, port); }))
        return false;
    // Two units with one key would have each other's answers parsed into their records.
    if (otherUnitWithKey(key, idx) >= 0) {
        showDuplicateNotice(host);
        return false;
    }

    UnitState* unit = Meters[idx];
    const QString oldKey = unit->HostPortIDx();
    UnitListModel& list = unitListModel();
    // Whether the unit has a row is read under its old key, before the unit takes the new one.
    const bool hasRow = list.has(oldKey);
    unit->setHostPortIDx(key);
    unit->setAccPW(password);
    trap.step(40, [&] { unit->setAccLevel(0); });
    unit->setTimeoutCnt(0);

    if (hasRow) {
        trap.step(60, [&] { list.setCell(oldKey, QStringLiteral("status"), QString()); });
        // The row is renamed first, so the disconnect and connect services are given the new key.
        list.rename(oldKey, key);
        // A row still ticked is disconnected and then connected again under its new address.
        if (list.connected(key))
            trap.step(80, [&] { disconnectRow(key); });
        trap.step(90, [&] { connectRow(key); });
    }
    unit->setLblUpdateCounter(30);
    g_WorkspaceDirty = true;
    trap.step(110, [] { UpdateMainCaption(); });
    return true;
}

bool DeleteLocation(qint16 idx)
{
    if (!isValidIDx(idx) || Meters[idx]->HostPortIDx().isEmpty())
        return false;
    // The timer's state is kept so that a failed save can restore it. Stopping the timer keeps
    // poll turns from running while the unit carries the removal key.
    const bool pollWasOn = unitListModel().tmrDownload->Enabled();
    enablePollTimer(false);
    UnitState* unit = Meters[idx];
    const QString key = unit->HostPortIDx();
    // The removal key marks this unit for the workspace save that follows.
    unit->setHostPortIDx(QString::fromLatin1(kRemoveMeKey));
    if (!ProcessWorkSpaceSave()) {
        // Nothing was written: the unit stays as it was.
        unit->setHostPortIDx(key);
        enablePollTimer(pollWasOn);
        return false;
    }
    // After a successful save, the workspace is loaded again from the saved file.
    ProcessWorkSpaceLoad();
    return true;
}

QString mainCaptionText()
{
    // An asterisk inside the closing bracket shows unsaved changes while g_WorkspaceDirty is set.
    return g_AppTitleVersion + QStringLiteral(" [") + GetFileName(g_WorkspaceFile, 0)
           + (g_WorkspaceDirty ? QStringLiteral("*]") : QStringLiteral("]"));
}

void UpdateMainCaption()
{
    if (MainWindowLink* main = mainWindowLink())
        main->setCaption(mainCaptionText());
}

namespace {

UnitServices& services()
{
    static UnitServices installed;
    return installed;
}

} // namespace

void setUnitServices(UnitServices installed)
{
    services() = std::move(installed);
}

const UnitServices& unitServices()
{
    return services();
}

UnitState* createUnitWindow()
{
    if (services().createUnit)
        return services().createUnit();
    // The start routine installs the unit services first; a unit made before that cannot poll.
    LogError(QStringLiteral("A unit was made before the unit services were installed: it has no request queue"));
    return new UnitState();
}

void createPlaceholder()
{
    // Everything is erased first, so both lists end with exactly one blank slot, and the index is
    // marked stale.
    eraseRegistry();
    Locations = {LocationData{}};
    Meters = {QPointer<UnitState>(createUnitWindow())};
    unitListChanged();
}

void unloadUnitWindow(UnitState* unit)
{
    if (!unit)
        return;
    unit->makeInert();
    // deleteLater defers deletion to the event loop, and any QPointer to the unit turns null once
    // it runs.
    unit->deleteLater();
}

void eraseRegistry()
{
    // The loop unloads from a copy, because Meters is cleared and the index marked stale before
    // any unit is unloaded.
    const QList<QPointer<UnitState>> units = Meters;
    Meters.clear();
    Locations.clear();
    unitListChanged();
    for (const QPointer<UnitState>& unit : units)
        unloadUnitWindow(unit.data());
}
