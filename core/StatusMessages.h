#pragma once
// The program's one feedback path for background work: the status line, the event log and the
// queue-length panel of the main window. The main window shows them through the view it installs
// (mainwindow/StatusView.h); without a view the calls change nothing.

#include <QString>

#include <functional>

// Status line: "HH:NN:SS [src]: msg" (empty when msg is empty). Event log: with src and msg both
// non-empty, drops the oldest row beyond 100, then updates the newest row when it comes from the
// same source and its message begins with msg (or merge is set), else appends a row (regional
// time, src, msg) and scrolls to it. Failures are logged as "... in procedure PrintMsg of Module modMain".
void PrintMsg(const QString& src, const QString& msg, bool merge = false);
// Queue panel: "Que: <qsize> ", for the queue of any unit. When the queue is that of the unit the
// settings window edits (editedUnit) and a top-level "frmSettings" exists, the caption of each busy
// "submit all" button (child QPushButtons "cmdLblSubmitAll", "cmdSetSubmitAll", "cmdSeqSubmitAll",
// busy per g_SubmitAll*Busy) becomes "Processing #<qsize>" for 2 or more, else its normal caption;
// another unit's queue never touches them.
void UpdateQueueInformation(qint16 qsize, bool editedUnit = false);

// What shows the two calls above; empty members (the default) show nothing.
struct StatusView {
    std::function<void(const QString& src, const QString& msg, bool merge)> printMsg;
    std::function<void(qint16 qsize, bool editedUnit)> updateQueueInformation;
};
void setStatusView(StatusView view);
