#include "mainwindow/UnitRows.h"

#include "core/KeyFolding.h"
#include "core/WindowLinks.h"
#include "core/modMain.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <memory>

namespace {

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

QPointer<QTreeWidget> s_unitList;

} // namespace

void attachUnitList(QTreeWidget* list)
{
    s_unitList = list;
}

QTreeWidget* mainUnitList()
{
    return mainWindowLink() ? s_unitList.data() : nullptr;
}

QWidget* mainWindowWidget()
{
    MainWindowLink* main = mainWindowLink();
    return main ? qobject_cast<QWidget*>(main->dialogParent()) : nullptr;
}

QTreeWidgetItem* findRowByKey(QTreeWidget* list, const QString& key)
{
    return list ? rowKeys().find(list, key) : nullptr;
}

QTreeWidgetItem* findUnitRow(const QString& key)
{
    return findRowByKey(mainUnitList(), key);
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
