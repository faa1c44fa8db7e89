#pragma once
// The program's one feedback path for background work: the status line, the event log and the
// queue-length panel of the main window.

#include <QString>

class QStatusBar;
class QTreeWidget;
class QLabel;

// The main window registers its controls here when it is created: the status line label (the
// status bar panel keyed "log"), the queue-length label (panel "qsize") and the event list
// `lstLog` (columns: time, "src", "msg"). Calls before registration change nothing.
struct MessageTargets {
    QLabel* logPanel = nullptr;
    QLabel* qsizePanel = nullptr;
    QTreeWidget* lstLog = nullptr;
};
void setMessageTargets(const MessageTargets& targets);
const MessageTargets& messageTargets();

// Status line: "HH:NN:SS [src]: msg" (empty when msg is empty). Event log: with src and msg both
// non-empty, drops the oldest row beyond 100, then updates the newest row when it comes from the
// same source and its message begins with msg (or merge is set), else appends a row (regional
// time, src, msg) and scrolls to it. Failures are logged as "... in procedure PrintMsg of Module modMain".
void PrintMsg(const QString& src, const QString& msg, bool merge = false);
// Queue panel: "Que: <qsize> ". While a top-level "frmSettings" exists, the caption of each busy
// "submit all" button (child QPushButtons "cmdLblSubmitAll", "cmdSetSubmitAll", "cmdSeqSubmitAll",
// busy per g_SubmitAll*Busy) becomes "Processing #<qsize>" for 2 or more, else its normal caption.
void UpdateQueueInformation(qint16 qsize);
