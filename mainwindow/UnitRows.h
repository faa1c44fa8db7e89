#pragma once
// The main list's rows as the windows see them: the main list as a view of the unit list
// (core/UnitListModel.h), the row of a unit found by its key, the row view of the selection
// (g_SelItem), and connecting or disconnecting the unit of a row. The model names rows by unit key
// only.

#include "unitlink/LocationLink.h"

#include <QIcon>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The main window registers its unit list while it exists (nullptr when it goes). The list then
// shows the unit list: one row per model row in the same order, its text the unit key, its check
// box the tick, its cells and lamp the model's. Changes made to the widget by code do not reach the
// model; the operator's tick does, through the main window's check handler.
void attachUnitList(QTreeWidget* list);
// The main list; nullptr without a main window.
QTreeWidget* mainUnitList();
// The main window as a widget, the other windows' neighbour; nullptr without one.
QWidget* mainWindowWidget();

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
// A window that takes the row's unit out of the poll loop for its own work does so through its
// hold (unitlink/ConnectionHold.h).

// The row lamps by key ("green", "yellow", "red", "black"): round glossy 16x16 lamps, "black" an
// unlit grey one. A row shows its lamp as its icon and keeps the key as data(0, Qt::UserRole).
QIcon statusLamp(const QString& key);
void showRowLamp(QTreeWidgetItem* row, const QString& key);
