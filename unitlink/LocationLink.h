#pragma once
// Connecting, disconnecting, logging in and downloading: the procedures that turn the poll loop's
// and the windows' needs into entries on a unit's request queue (`QueObj` of its unit window).
// Every procedure that takes an index does nothing when the index names no unit.

#include "core/PendingChanges.h"
#include "core/UnitRegistry.h"

#include <QString>

// Connects the unit of the unit list's row whose text is `li` (a unit key): fresh queue, not
// logged in (access level 0), label counter 30, notification timer on, poll timer on, icon "red",
// logging restarted, row ticked (the unit's connected state). An unknown key reports "Site not
// found in the list." with the source "ERROR". (The windows also take the row itself:
// mainwindow/UnitRows.h.)
void ConnectLocation(const QString& li);
// Disconnects the unit of the row whose text is `li`: row unticked, icon "black", displays reset,
// timers stopped, queue emptied. The access level is kept. An unknown key does nothing.
void DisconnectLocation(const QString& li);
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
