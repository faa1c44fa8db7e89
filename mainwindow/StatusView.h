#pragma once
// The main window's view of the program's status messages (core/StatusMessages.h): the status
// line, the event log and the queue-length panel.

#include "core/StatusMessages.h"

class QTreeWidget;
class QLabel;
class QString;
class QTime;

// A time of day as the event log shows it: the workstation's own way of writing one, without the
// time zone that Qt's long format adds.
QString eventLogTime(const QTime& time);

// The main window's controls, registered here as the start routine hands the main window over
// (app/main.h: installMainWindow) and taken back by its destructor: the status line label (the
// status bar panel keyed "log"), the queue-length label (panel "qsize") and the event list
// `lstLog` (columns: time, "src", "msg"). Registering installs the view; registering empty targets removes it.
struct MessageTargets {
    QLabel* logPanel = nullptr;
    QLabel* qsizePanel = nullptr;
    QTreeWidget* lstLog = nullptr;
};
void setMessageTargets(const MessageTargets& targets);
const MessageTargets& messageTargets();
