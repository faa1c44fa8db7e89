#pragma once
// The main list's rows as the windows see them: the row of a unit found by its key, the row view
// of the selection (g_SelItem), and connecting or disconnecting the unit of a row. The model names
// rows by unit key only (core/WindowLinks.h).

#include "unitlink/LocationLink.h"

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The main window registers its unit list while it exists (nullptr when it goes).
void attachUnitList(QTreeWidget* list);
// The main list; nullptr without a main window.
QTreeWidget* mainUnitList();
// The main window as a widget, the other windows' neighbour; nullptr without one.
QWidget* mainWindowWidget();

// The first row of `list` whose text equals key, case ignored; nullptr when none.
QTreeWidgetItem* findRowByKey(QTreeWidget* list, const QString& key);
// The unit's row of the main list (nullptr when there is none or the main window does not exist).
QTreeWidgetItem* findUnitRow(const QString& key);

// The row view of the selection (g_SelItem): the selected unit's row of the main list (the first
// row with its key), nullptr when none is selected or the row is gone.
QTreeWidgetItem* selectedUnitRow();
// The row's unit becomes the selected one (nullptr: none).
void selectUnitRow(QTreeWidgetItem* row);

// The unit whose key is the row's text connected or disconnected (nothing for nullptr).
void ConnectLocation(QTreeWidgetItem* li);
void DisconnectLocation(QTreeWidgetItem* li);
