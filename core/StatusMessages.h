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

void PrintMsg(const QString& src, const QString& msg, bool merge = false);
void UpdateQueueInformation(qint16 qsize);
