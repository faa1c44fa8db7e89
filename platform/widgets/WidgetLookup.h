#pragma once
// Finding windows and list columns by name.
#include <QString>

class QTreeWidget;

// Column keys are kept as each header item's data(column, Qt::UserRole). Throws VbError 35601
// ("Element not found") for a key no column has.
qint16 ColumnIndex(const QTreeWidget* list, const QString& key);
// True when a top-level window with exactly this object name exists (visible or hidden).
bool IsFormLoaded(const QString& name);
