#pragma once
// The program's one feedback path for background work: the status line, the event log and the
// queue-length panel of the main window, and the progress on the settings window's "submit all"
// buttons. The main window shows the first three through the view it installs
// (mainwindow/StatusView.h), the settings window the progress through its link; without them the
// calls change nothing.

#include <QString>

#include <functional>

// Status line: "HH:NN:SS [src]: msg" (empty when msg is empty). Event log: with src and msg both
// non-empty, drops the oldest row beyond 100, then updates the newest row when it comes from the
// same source and its message begins with msg (or merge is set), else appends a row (regional
// time, src, msg) and scrolls to it. Failures are logged as "... in procedure PrintMsg of Module modMain".
void PrintMsg(const QString& src, const QString& msg, bool merge = false);
// A failure the operator must hear of: the event log shows it (source "ERROR"), the error log
// keeps it.
void reportFailure(const QString& message);
// Queue panel: "Que: <qsize> ", for the queue of any unit. When the queue is that of the unit the
// settings window edits (editedUnit) and that window is loaded (it registers its link,
// core/WindowLinks.h), each busy "submit all" job (g_SubmitAll*Busy) has its button captioned
// through the link: "Processing #<qsize>" for 2 or more, else the button's normal caption ("Submit
// all labels", "Submit all settings", "Submit all sequences"); another unit's queue never touches
// them. Failures are logged as "... in procedure UpdateQueueInformation of Module modMain".
void UpdateQueueInformation(qint16 qsize, bool editedUnit = false);

// What shows the status line, the event log and the queue panel; empty members (the default) show
// nothing.
struct StatusView {
    std::function<void(const QString& src, const QString& msg, bool merge)> printMsg;
    std::function<void(qint16 qsize)> showQueueSize;
};
void setStatusView(StatusView view);
