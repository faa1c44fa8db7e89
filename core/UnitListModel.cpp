/*
 * Stores unit rows in a vector and keeps a map from folded key to the positions of rows with that
 * key, so a lookup by unit name needs no scan. Every setter first finds the row. It returns when
 * the row is missing or the value is unchanged, and otherwise emits a signal with the row's
 * position, which the views then read by position. Writing column 0 moves the row's position
 * within the key map. The model also creates the poll timer, whose ticks call the installed
 * pollTurn service.
 */
#include "core/UnitListModel.h"

#include "core/UnitRegistry.h"
#include "platform/VbError.h"
#include "platform/VbTimer.h"

const QStringList& UnitListModel::columnKeys()
{
    static const QStringList keys{QStringLiteral("host"),   QStringLiteral("name"),  QStringLiteral("ch1"),
                                  QStringLiteral("ch2"),    QStringLiteral("cust"),  QStringLiteral("ext"),
                                  QStringLiteral("relays"), QStringLiteral("status")};
    return keys;
}

int UnitListModel::columnIndex(const QString& column)
{
    // Example: "ch1" is at index 2, while a key no column has gives -1 and throws.
    const qsizetype i = columnKeys().indexOf(column);
    if (i < 0)
        throw VbError(35601);
    return int(i);
}

UnitListModel::UnitListModel(QObject* parent) : QObject(parent)
{
    tmrDownload = new VbTimer(this);
    // pollTurn is checked at every tick, so ticks before the services are installed do nothing.
    connect(tmrDownload, &VbTimer::Timer, this, [] {
        if (unitServices().pollTurn)
            unitServices().pollTurn();
    });
}

UnitListModel::~UnitListModel() = default;

int UnitListModel::find(const QString& unit) const
{
    const auto it = m_byKey.constFind(foldKey(unit));
    // A key whose position list has emptied counts as absent; with duplicate keys the first listed
    // position is taken.
    return it == m_byKey.cend() || it->isEmpty() ? -1 : it->first();
}

UnitListModel::Row* UnitListModel::rowOf(const QString& unit)
{
    const int pos = find(unit);
    // The pointer points into m_rows, so an append or clear invalidates it.
    return pos < 0 ? nullptr : &m_rows[size_t(pos)];
}

const UnitListModel::Row* UnitListModel::rowOf(const QString& unit) const
{
    const int pos = find(unit);
    return pos < 0 ? nullptr : &m_rows[size_t(pos)];
}

void UnitListModel::append(const QString& unit)
{
    Row row;
    row.cells[0] = unit;
    m_rows.push_back(std::move(row));
    // The new row's position is its index after push_back; rows leave only all together through
    // clear, so positions stay fixed until then.
    const int pos = count() - 1;
    addPosition(m_byKey, foldKey(unit), pos);
    emit rowAppended(pos);
}

void UnitListModel::clear()
{
    m_rows.clear();
    m_byKey.clear();
    emit rowsCleared();
}

void UnitListModel::rename(const QString& unit, const QString& newKey)
{
    // Going through setCell on column 0 keeps the key map in step with the new key.
    setCell(unit, columnKeys().first(), newKey);
}

bool UnitListModel::connected(const QString& unit) const
{
    const Row* row = rowOf(unit);
    return row && row->connected;
}

void UnitListModel::setConnected(const QString& unit, bool connected)
{
    const int pos = find(unit);
    if (pos < 0)
        return;
    Row& row = m_rows[size_t(pos)];
    if (row.connected == connected)
        return;
    row.connected = connected;
    emit connectedChanged(pos, connected);
}

QString UnitListModel::cell(const QString& unit, const QString& column) const
{
    const Row* row = rowOf(unit);
    return row ? row->cells[size_t(columnIndex(column))] : QString();
}

void UnitListModel::setCell(const QString& unit, const QString& column, const QString& text)
{
    const int pos = find(unit);
    if (pos < 0)
        return;
    // An unknown column throws only after the unit was found; an unknown unit returns quietly
    // first.
    const int col = columnIndex(column);
    QString& current = m_rows[size_t(pos)].cells[size_t(col)];
    if (current == text)
        return;
    // current still holds the old key here, so its folded form is removed from the map before the
    // new one is added and the text is overwritten.
    if (col == 0) {
        removePosition(m_byKey, foldKey(current), pos);
        addPosition(m_byKey, foldKey(text), pos);
    }
    current = text;
    emit cellChanged(pos, col);
}

QString UnitListModel::icon(const QString& unit) const
{
    const Row* row = rowOf(unit);
    return row ? row->icon : QString();
}

void UnitListModel::setIcon(const QString& unit, const QString& icon)
{
    const int pos = find(unit);
    if (pos < 0)
        return;
    QString& current = m_rows[size_t(pos)].icon;
    if (current == icon)
        return;
    current = icon;
    emit iconChanged(pos, icon);
}

QString UnitListModel::cellAt(int position, int column) const
{
    // Reads by position are bounds-checked and give empty or false outside the rows and columns
    // instead of throwing.
    if (position < 0 || position >= count() || column < 0 || column >= kColumns)
        return QString();
    return m_rows[size_t(position)].cells[size_t(column)];
}

bool UnitListModel::connectedAt(int position) const
{
    return position >= 0 && position < count() && m_rows[size_t(position)].connected;
}

QString UnitListModel::iconAt(int position) const
{
    return position >= 0 && position < count() ? m_rows[size_t(position)].icon : QString();
}

void UnitListModel::reset()
{
    clear();
    // Interval 0 returns the timer to its never-ticking start state.
    tmrDownload->setEnabled(false);
    tmrDownload->setInterval(0);
}

UnitListModel& unitListModel()
{
    // Never destroyed: units and windows that outlive static objects may still ask for it.
    static auto* model = new UnitListModel;
    return *model;
}

namespace UnitList {

bool has(const QString& unit)
{
    // Each UnitList function forwards to the one program-wide model.
    return unitListModel().has(unit);
}

bool checked(const QString& unit)
{
    return unitListModel().connected(unit);
}

void setChecked(const QString& unit, bool checked)
{
    unitListModel().setConnected(unit, checked);
}

QString cell(const QString& unit, const QString& column)
{
    return unitListModel().cell(unit, column);
}

void setCell(const QString& unit, const QString& column, const QString& text)
{
    unitListModel().setCell(unit, column, text);
}

QString icon(const QString& unit)
{
    return unitListModel().icon(unit);
}

void setIcon(const QString& unit, const QString& icon)
{
    unitListModel().setIcon(unit, icon);
}

} // namespace UnitList
