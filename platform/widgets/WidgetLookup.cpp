/*
 * Finds a list column by the key kept in its header item's UserRole data, and tells whether a
 * top-level window with a given object name exists.
 */
#include "platform/widgets/WidgetLookup.h"

#include "platform/VbError.h"

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>

qint16 ColumnIndex(const QTreeWidget* list, const QString& key)
{
    // A null list throws VbError 91 before any column is looked at.
    if (!list)
        throw VbError(91);
    const QTreeWidgetItem* header = list->headerItem();
    for (int col = 0; header && col < list->columnCount(); ++col) {
        if (header->data(col, Qt::UserRole).toString() == key)
            return qint16(col);
    }
    throw VbError(35601);
}

bool IsFormLoaded(const QString& name)
{
    // Without a QApplication there are no widgets, so no window can be loaded.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [&](QWidget* w) { return w->objectName() == name; });
}
