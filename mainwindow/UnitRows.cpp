/*
 * Mirrors the unit list model in the main window's tree widget. `attachUnitList` first builds one
 * row per model row, then follows the model's signals for appended rows, clears, cell text, tick
 * state and lamp colour. This relies on list row positions matching model positions. Column 0 of a
 * row holds the unit's key, which the row-based connect, disconnect and selection helpers read.
 * Selection is kept as a key in `g_SelItem`, so it refers to the unit rather than to a particular
 * row object.
 */
#include "mainwindow/UnitRows.h"

#include "core/UnitListModel.h"
#include "core/UnitState.h"
#include "core/WindowLinks.h"
#include "core/modMain.h"
#include "platform/widgets/WidgetLookup.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRadialGradient>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {

// The `QPointer` becomes null once the list is destroyed.
QPointer<QTreeWidget> s_unitList;

// The list's column that shows the model's column.
int listColumn(const QTreeWidget* list, int modelColumn)
{
    // Model and list columns are matched by key, so the list's column order can differ from the
    // model's.
    return ColumnIndex(list, UnitListModel::columnKeys().at(modelColumn));
}

void showTick(QTreeWidget* list, QTreeWidgetItem* row, bool connected)
{
    // The list's own check handler runs only for the operator's click.
    const QSignalBlocker block(list);
    row->setCheckState(0, connected ? Qt::Checked : Qt::Unchecked);
}

void showCell(QTreeWidget* list, QTreeWidgetItem* row, int modelColumn, const QString& text)
{
    const int col = listColumn(list, modelColumn);
    // Setting the text only when it changes avoids repainting a cell that is rewritten with the
    // same value.
    if (row->text(col) != text)
        row->setText(col, text);
}

// A row of the list as the model's row at `position` is.
QTreeWidgetItem* makeRow(QTreeWidget* list, const UnitListModel& model, int position)
{
    auto* row = new QTreeWidgetItem;
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, model.connectedAt(position) ? Qt::Checked : Qt::Unchecked);
    for (int col = 0; col < UnitListModel::kColumns; ++col) {
        const QString text = model.cellAt(position, col);
        // Empty cells are skipped, leaving the item's text empty anyway.
        if (!text.isEmpty())
            row->setText(listColumn(list, col), text);
    }
    if (!model.iconAt(position).isEmpty())
        showRowLamp(row, model.iconAt(position));
    return row;
}

} // namespace

void attachUnitList(QTreeWidget* list)
{
    s_unitList = list;
    if (!list)
        return;
    // The model is read through `unitListModel()` both here and in the handlers, so each handler
    // sees the model as it is when the signal arrives.
    const UnitListModel& model = unitListModel();
    // The list shows the model: the rows it has now, then each change as it is made.
    {
        // The blocker keeps the check states set while filling the list from reaching the list's
        // own check handler.
        const QSignalBlocker block(list);
        list->clear();
        for (int pos = 0; pos < model.count(); ++pos)
            list->addTopLevelItem(makeRow(list, model, pos));
    }
    // The connections use the list as their context, so they end when the list is destroyed.
    QObject::connect(&model, &UnitListModel::rowAppended, list, [list](int position) {
        const QSignalBlocker block(list);
        list->insertTopLevelItem(position, makeRow(list, unitListModel(), position));
    });
    QObject::connect(&model, &UnitListModel::rowsCleared, list, [list] { list->clear(); });
    QObject::connect(&model, &UnitListModel::cellChanged, list, [list](int position, int column) {
        // `topLevelItem` gives null for a position the list does not have, and such a change is
        // ignored.
        if (QTreeWidgetItem* row = list->topLevelItem(position))
            showCell(list, row, column, unitListModel().cellAt(position, column));
    });
    QObject::connect(&model, &UnitListModel::connectedChanged, list, [list](int position, bool connected) {
        if (QTreeWidgetItem* row = list->topLevelItem(position))
            showTick(list, row, connected);
    });
    QObject::connect(&model, &UnitListModel::iconChanged, list, [list](int position, const QString& icon) {
        if (QTreeWidgetItem* row = list->topLevelItem(position))
            showRowLamp(row, icon);
    });
}

QTreeWidget* mainUnitList()
{
    // Returns null while no main window link is installed, even if a list was attached earlier.
    return mainWindowLink() ? s_unitList.data() : nullptr;
}

QWidget* mainWindowWidget()
{
    MainWindowLink* main = mainWindowLink();
    return main ? qobject_cast<QWidget*>(main->dialogParent()) : nullptr;
}

QTreeWidgetItem* findUnitRow(const QString& key)
{
    QTreeWidget* list = mainUnitList();
    // When the key is not found and the model's `find` returns a position outside the list,
    // `topLevelItem` gives null.
    return list ? list->topLevelItem(unitListModel().find(key)) : nullptr;
}

void ConnectLocation(QTreeWidgetItem* li)
{
    if (li)
        ConnectLocation(li->text(0));
}

void DisconnectLocation(QTreeWidgetItem* li)
{
    if (li)
        DisconnectLocation(li->text(0));
}

void selectUnitRow(QTreeWidgetItem* row)
{
    g_SelItem.setKey(row ? row->text(0) : QString());
}

QTreeWidgetItem* selectedUnitRow()
{
    return g_SelItem.key().isEmpty() ? nullptr : findUnitRow(g_SelItem.key());
}

QIcon statusLamp(const QString& key)
{
    // Any key other than "green", "yellow" or "red", including an empty key, draws a grey lamp.
    QColor base(150, 150, 150);
    if (key == QLatin1String("green"))
        base = QColor(0, 190, 0);
    else if (key == QLatin1String("yellow"))
        base = QColor(230, 210, 0);
    else if (key == QLatin1String("red"))
        base = QColor(220, 0, 0);
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(6, 5), 9);
    g.setColorAt(0, base.lighter(180));
    g.setColorAt(1, base.darker(130));
    p.setBrush(g);
    p.setPen(base.darker(200));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.end();
    // The same lamp while the list is disabled: a greyed lamp would read as "disconnected".
    QIcon icon;
    icon.addPixmap(pm, QIcon::Normal);
    icon.addPixmap(pm, QIcon::Disabled);
    icon.addPixmap(pm, QIcon::Selected);
    return icon;
}

void showRowLamp(QTreeWidgetItem* row, const QString& key)
{
    row->setIcon(0, statusLamp(key));
    // The colour key is stored in the row's user data, which keeps the lamp's state readable
    // without decoding the icon.
    row->setData(0, Qt::UserRole, key);
}
