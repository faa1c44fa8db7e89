#pragma once
// What the model asks of the windows. The main window and the settings window each implement
// their part and register it while they exist; the model (registry, workspace, unit link,
// monitor) goes through these few calls and never reaches into the windows' own widgets. The unit
// list the main window shows is the model's own (core/UnitListModel.h).

#include <QString>

class QObject;
struct LogSettingsData;

// Implemented by frmMain: only what the main window alone can do.
class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;
    // The main window itself: the parent of the model's dialogs.
    virtual QObject* dialogParent() = 0;
    virtual void setCaption(const QString& caption) = 0;

    // Ends a wait cursor that an action on the main window has set.
    virtual void endWaitCursor() = 0;
    // Closes an open settings window and opens it again on its second page (after an address change).
    virtual void reopenSettingsWindow() = 0;
    // The main window's outer rectangle in twips: 0 left, 1 top, 2 width, 3 height.
    virtual double outerCoordinate(int edge) const = 0;
    virtual void setOuterCoordinate(int edge, double twips) = 0;
};

// Implemented by frmSettings.
class SettingsWindowLink {
public:
    virtual ~SettingsWindowLink() = default;
    // The registry index of the unit the window edits.
    virtual qint16 editedUnit() const = 0;
    // The "submit all" jobs: 0 labels, 1 settings, 2 sequences.
    // A running job's button shows `caption` (its progress, or its normal caption).
    virtual void showSubmitAllCaption(int job, const QString& caption) = 0;
    // A job has had its last answer; its button is enabled again when `enable` is true.
    virtual void submitAllFinished(int job, bool enable) = 0;
    // The edited unit's logging settings changed outside the window.
    virtual void showLogSettings(const LogSettingsData& log) = 0;
};

// The windows' parts while they exist; nullptr otherwise.
MainWindowLink* mainWindowLink();
void setMainWindowLink(MainWindowLink* link);
SettingsWindowLink* settingsWindowLink();
void setSettingsWindowLink(SettingsWindowLink* link);
