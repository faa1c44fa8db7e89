#include "core/UnitRegistry.h"

#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/VbRuntime.h"
#include "core/Workspace.h"
#include "core/modMain.h"
#include "core/WindowLinks.h"
#include "core/UnitState.h"
#include "platform/UiSeams.h"
#include "platform/VbTimer.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {

StepTrap moduleTrap(const char* procedure)
{
    return StepTrap(QString::fromLatin1(procedure), QStringLiteral("Module"), QStringLiteral("modMain"));
}

bool sameKey(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The index of another unit (not `except`) whose key equals key, case ignored; -1 when none.
int otherUnitWithKey(const QString& key, int except)
{
    for (int i = 0; i < Meters.size(); ++i) {
        if (i != except && Meters[i] && sameKey(Meters[i]->HostPortIDx(), key))
            return i;
    }
    return -1;
}

void showDuplicateNotice(const QString& host)
{
    MainWindowLink* main = mainWindowLink();
    ui::messageBox(main ? main->mainWidget() : nullptr, QMessageBox::Information, QStringLiteral("Notification"),
                   host + QStringLiteral(" already exists in the list.  Host not added."));
}

// The log file name of a new unit: the whole key made safe as one file name, so a host typed
// with a slash cannot point the log into another folder.
QString newUnitLogFile(const QString& key)
{
    QString name = key;
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return GetNextAvailFile(g_DataFolder + QLatin1Char('/') + MakeValidFileName(name)
                            + QString::fromLatin1(kLogFileSuffix));
}

void enablePollTimer(bool enabled)
{
    if (MainWindowLink* main = mainWindowLink())
        main->setPollTimerEnabled(enabled);
}

void connectRow(QTreeWidgetItem* row)
{
    if (unitServices().connectLocation)
        unitServices().connectLocation(row);
}

void disconnectRow(QTreeWidgetItem* row)
{
    if (unitServices().disconnectLocation)
        unitServices().disconnectLocation(row);
}

} // namespace

bool isValidIDx(qint16 idx)
{
    if (Meters.isEmpty())
        return false;
    return idx >= 0 && idx < Locations.size() && idx < Meters.size() && !Meters[idx].isNull();
}

qint16 Host2Index(const QString& key)
{
    for (int i = 0; i < Meters.size(); ++i) {
        if (Meters[i] && sameKey(Meters[i]->HostPortIDx(), key))
            return qint16(i);
    }
    return -1;
}

QString makeUnitKey(const QString& host, const QString& port)
{
    return host + QLatin1Char(':') + QString::number(toInt32(vbVal(port)));
}

bool CreateLocation(const QString& host, const QString& port, const QString& password)
{
    StepTrap trap = moduleTrap("CreateLocation");
    QString key;
    if (!trap.step(10, [&] { key = makeUnitKey(host, port); }))
        return false;
    if (otherUnitWithKey(key, -1) >= 0) {
        showDuplicateNotice(host);
        return false;
    }

    if (Meters.isEmpty())
        createPlaceholder();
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

    QTreeWidgetItem* row = nullptr;
    MainWindowLink* main = mainWindowLink();
    if (QTreeWidget* list = main ? main->unitList() : nullptr) {
        row = new QTreeWidgetItem(list);
        row->setText(0, key);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
        trap.step(90, [&] { row->setText(ColumnIndex(list, QStringLiteral("status")), QString()); });
    }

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
    log.LogAlarmSym = {QString::fromLatin1(kDefaultLogAlarmSymSilence), QString::fromLatin1(kDefaultLogAlarmSymOverload)};
    log.LogAppendMarkers = false;
    // The HTML log templates (log type 2).
    trap.step(120, [&] {
        if (unitServices().setDefaultLogFormat)
            unitServices().setDefaultLogFormat(idx, 2);
    });

    if (row)
        trap.step(130, [&] { connectRow(row); });
    g_WorkspaceDirty = true;
    trap.step(150, [] { UpdateMainCaption(); });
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
    QTreeWidgetItem* row = findUnitRow(unit->HostPortIDx());
    unit->setHostPortIDx(key);
    unit->setAccPW(password);
    trap.step(40, [&] { unit->setAccLevel(0); });
    unit->setTimeoutCnt(0);

    if (row) {
        trap.step(60, [&] { row->setText(ColumnIndex(row->treeWidget(), QStringLiteral("status")), QString()); });
        row->setText(0, key);
        if (row->checkState(0) == Qt::Checked)
            trap.step(80, [&] { disconnectRow(row); });
        trap.step(90, [&] { connectRow(row); });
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
    MainWindowLink* main = mainWindowLink();
    const bool pollWasOn = main && main->pollTimerEnabled();
    enablePollTimer(false);
    UnitState* unit = Meters[idx];
    const QString key = unit->HostPortIDx();
    unit->setHostPortIDx(QString::fromLatin1(kRemoveMeKey));
    if (!ProcessWorkSpaceSave()) {
        // Nothing was written: the unit stays as it was.
        unit->setHostPortIDx(key);
        enablePollTimer(pollWasOn);
        return false;
    }
    ProcessWorkSpaceLoad();
    return true;
}

QString mainCaptionText()
{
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

QTreeWidgetItem* findUnitRow(const QString& key)
{
    MainWindowLink* main = mainWindowLink();
    QTreeWidget* list = main ? main->unitList() : nullptr;
    if (!list)
        return nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (row->text(0).compare(key, Qt::CaseInsensitive) == 0)
            return row;
    }
    return nullptr;
}

UnitState* createUnitWindow()
{
    return services().createUnit ? services().createUnit() : new UnitState();
}

void createPlaceholder()
{
    eraseRegistry();
    Locations = {LocationData{}};
    Meters = {QPointer<UnitState>(createUnitWindow())};
}

void unloadUnitWindow(UnitState* unit)
{
    if (!unit)
        return;
    unit->makeInert();
    unit->deleteLater();
}

void eraseRegistry()
{
    const QList<QPointer<UnitState>> units = Meters;
    Meters.clear();
    Locations.clear();
    for (const QPointer<UnitState>& unit : units)
        unloadUnitWindow(unit.data());
}
