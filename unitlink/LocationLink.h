#pragma once
// Connecting, disconnecting, logging in and downloading: the procedures that turn the poll loop's
// and the windows' needs into entries on a unit's request queue (`QueObj` of its unit window).
// Every procedure that takes an index does nothing when the index names no unit.

#include <QString>

#include <optional>

class QTreeWidgetItem;

// Connects the unit whose key is the row's text: fresh queue, not logged in (access level 0),
// label counter 30, notification timer on, poll timer on, icon "red", logging restarted, row ticked.
// An unknown key reports "Site not found in the list." with the source "ERROR".
void ConnectLocation(QTreeWidgetItem* li);
// Disconnects the unit whose key is the row's text: row unticked, icon "black", displays reset,
// timers stopped, queue emptied. The access level is kept. An unknown key does nothing.
void DisconnectLocation(QTreeWidgetItem* li);
// Runs the unit window's one alarm pass for a disconnection the program itself made.
void NotifyDisconnect(qint16 idx);

// Queue the variable-data page (only while the unit's row is ticked).
void downloadData(qint16 idx);
// Queue the login: the command "pwstat_sp=p", then the login page, both described as "log in";
// nothing when that command is already queued.
void doLogin(qint16 idx);
void downloadLabels(qint16 idx);
void downloadSettings(qint16 idx);
// Queues the alarm page when the unit is logged in; otherwise reports
// "Not Logged in.  Data unavailable." and resets the main window's mouse pointer.
void downloadAlarmData(qint16 idx);

// The unit's row of the main list: the first row whose text equals the key, case ignored
// (nullptr when there is none or the main window does not exist).
QTreeWidgetItem* findUnitRow(const QString& key);

// Changes that the settings window leaves pending for the unit link. Each is bound to its unit and
// to the command that carries it, and is applied only by the answer to that command for that unit.
namespace PendingChanges {

// The static-address command `query` was queued for the unit `unitKey`; its answer (empty or not)
// moves the unit to `newKey` (the new address and the old port, computed at submission).
// Also sets g_IPUpdatePending.
void setAddressChange(const QString& unitKey, const QString& query, const QString& newKey);
// The administrator password command `query` was queued for `unitKey`; its answer (empty or not)
// makes `password` the unit window's `accPW`. Also sets g_PendingAccessPassword.
void setAccessPassword(const QString& unitKey, const QString& query, const QString& password);
// Forgets both (program state reset, workspace reload).
void clear();

bool addressChangePending();
bool accessPasswordPending();

// Used by the command answer handler: when (unitKey, query) is the pending command, the change is
// handed out and forgotten (the program-wide flag or text cleared with it); otherwise nothing.
// Unit keys compare without regard to case, queries exactly (password parameter already removed).
struct AddressChange {
    QString unitKey;
    QString query;
    QString newKey;
};
std::optional<AddressChange> takeAddressChange(const QString& unitKey, const QString& query);
std::optional<QString> takeAccessPassword(const QString& unitKey, const QString& query);

} // namespace PendingChanges
