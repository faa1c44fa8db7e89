#include "core/UnitRegistry.h"

#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/VbRuntime.h"
#include "core/Workspace.h"
#include "core/modMain.h"
#include "core/WindowLinks.h"
#include "core/UnitState.h"
#include "platform/UiPrompt.h"
#include "platform/VbTimer.h"
#include "platform/widgets/WidgetLookup.h"

#include <QHash>
#include <QPointer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <memory>

namespace {

StepTrap moduleTrap(const char* procedure)
{
    return StepTrap(QString::fromLatin1(procedure), QStringLiteral("Module"), QStringLiteral("modMain"));
}

bool sameKey(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A key reduced the way case-insensitive comparison sees it: code point by code point, simply
// case-folded. Two keys compare equal (case ignored) exactly when their folded forms are equal.
QString foldKey(const QString& key)
{
    QString out;
    out.reserve(key.size());
    const qsizetype n = key.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = key[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && key[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(key[i], key[i + 1]);
            ++i;
        }
        c = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
    return out;
}

// Positions by folded key, in ascending order, so the first one is what a scan from the top finds.
using Positions = QHash<QString, QList<int>>;

void addPosition(Positions& byKey, const QString& folded, int pos)
{
    QList<int>& list = byKey[folded];
    list.insert(std::lower_bound(list.begin(), list.end(), pos), pos);
}

void removePosition(Positions& byKey, const QString& folded, int pos)
{
    const auto it = byKey.find(folded);
    if (it == byKey.end())
        return;
    it->removeOne(pos);
    if (it->isEmpty())
        byKey.erase(it);
}

// Meters by folded key. Units appended are taken in lazily; a key change of the last unit (a unit
// being added) is followed in place; anything else makes the index rebuild on the next lookup.
struct UnitKeyIndex {
    Positions byKey;
    QList<UnitState*> units; // what each indexed slot held, to notice a slot replaced behind our back
    QList<QString> folded;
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
            if (unit != units[pos] || (unit && !sameKey(unit->HostPortIDx(), key))) {
                stale = true;
                return retry ? find(key, false) : -1;
            }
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
        if (pos != units.size() - 1 || Meters.size() <= pos || Meters[pos].data() != unit) {
            stale = true;
            return;
        }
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

// Rows of the main list by folded text, kept up to date through the list's model: rows appended
// are taken in lazily, text changes in column 0 are followed, any other change of the rows
// rebuilds the index on the next lookup.
struct RowKeyIndex {
    QPointer<QTreeWidget> list;
    std::unique_ptr<QObject> listeners; // receiver of the model's signals: deleting it disconnects them
    Positions byKey;
    QList<QTreeWidgetItem*> rows;
    QList<QString> folded;
    bool stale = true;

    void attach(QTreeWidget* to)
    {
        listeners = std::make_unique<QObject>();
        list = to;
        stale = true;
        QAbstractItemModel* model = to->model();
        QObject* const context = listeners.get();
        const auto invalidate = [this] { stale = true; };
        QObject::connect(model, &QAbstractItemModel::rowsInserted, context, [this](const QModelIndex& parent, int first) {
            if (!parent.isValid() && first < rows.size())
                stale = true; // rows after it moved down; rows appended are read lazily
        });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, context, invalidate);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, context, invalidate);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, context, invalidate);
        QObject::connect(model, &QAbstractItemModel::modelReset, context, invalidate);
        QObject::connect(model, &QAbstractItemModel::dataChanged, context,
                         [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                             if (stale || topLeft.parent().isValid() || topLeft.column() > 0 || bottomRight.column() < 0)
                                 return;
                             for (int r = topLeft.row(); r <= bottomRight.row() && r < rows.size(); ++r)
                                 textChanged(r);
                         });
    }

    void textChanged(int r)
    {
        const QTreeWidgetItem* row = list->topLevelItem(r);
        if (row != rows[r]) {
            stale = true;
            return;
        }
        QString now = foldKey(row->text(0));
        if (now == folded[r])
            return;
        removePosition(byKey, folded[r], r);
        folded[r] = std::move(now);
        addPosition(byKey, folded[r], r);
    }

    void rebuild()
    {
        byKey.clear();
        rows.clear();
        folded.clear();
        stale = false;
        takeNew();
    }

    void takeNew()
    {
        for (int i = int(rows.size()); i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list->topLevelItem(i);
            rows.append(row);
            folded.append(foldKey(row->text(0)));
            addPosition(byKey, folded.last(), i);
        }
    }

    QTreeWidgetItem* find(QTreeWidget* in, const QString& key, bool retry = true)
    {
        if (in != list)
            attach(in);
        if (stale || rows.size() > list->topLevelItemCount())
            rebuild();
        else if (rows.size() < list->topLevelItemCount())
            takeNew();
        const auto it = byKey.constFind(foldKey(key));
        if (it == byKey.cend() || it->isEmpty())
            return nullptr;
        const int pos = it->first();
        QTreeWidgetItem* row = list->topLevelItem(pos);
        if (row != rows[pos] || row->text(0).compare(key, Qt::CaseInsensitive) != 0) {
            stale = true;
            return retry ? find(in, key, false) : nullptr;
        }
        return row;
    }
};

RowKeyIndex& rowKeys()
{
    static RowKeyIndex index;
    return index;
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
    ui::messageBox(main ? main->mainWidget() : nullptr, ui::Information, QStringLiteral("Notification"),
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
    return rowKeys().find(list, key);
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
    unitListChanged();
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
    unitListChanged();
    for (const QPointer<UnitState>& unit : units)
        unloadUnitWindow(unit.data());
}
