#pragma once
// What the model asks of the windows. The main window and the settings window each implement
// their part and register it while they exist; the model (registry, workspace, unit link,
// monitor) goes through these few calls and never reaches into the windows' own widgets.

#include <QString>

class QObject;
struct LogSettingsData;

// Implemented by frmMain.
class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;
    // The main window itself: the parent of the model's dialogs.
    virtual QObject* dialogParent() = 0;
    virtual void setCaption(const QString& caption) = 0;

    // The unit list (lstDisplay): one row per unit, its text the unit key, its check box ticked
    // while the unit is connected, its cells keyed by column ("status", "name", ...). A row is
    // named by its unit key and found as the first row whose text equals it, case ignored; calls
    // naming a row that does not exist change nothing and read as empty. A column key the list
    // does not have fails as the list itself does (error 35601).
    virtual int unitRowCount() const = 0;
    virtual QString unitRowKey(int position) const = 0;
    virtual bool hasUnitRow(const QString& unit) const = 0;
    // Appends a row for the unit: check box unticked, no status.
    virtual void addUnitRow(const QString& unit) = 0;
    virtual void clearUnitRows() = 0;
    // The row's text becomes the unit's new key.
    virtual void renameUnitRow(const QString& unit, const QString& newKey) = 0;
    virtual bool unitRowChecked(const QString& unit) const = 0;
    // Set from code: the list's own check handler does not run.
    virtual void setUnitRowChecked(const QString& unit, bool checked) = 0;
    virtual QString unitRowCell(const QString& unit, const QString& column) const = 0;
    // Writes the cell only when its text differs.
    virtual void setUnitRowCell(const QString& unit, const QString& column, const QString& text) = 0;
    // The row's status lamp: "green", "yellow", "red" or "black" ("" before any was set).
    virtual QString unitRowIcon(const QString& unit) const = 0;
    virtual void setUnitRowIcon(const QString& unit, const QString& icon) = 0;
    // The main poll timer (tmrDownload).
    virtual bool pollTimerEnabled() const = 0;
    virtual void setPollTimerEnabled(bool enabled) = 0;
    virtual void setPollInterval(qint32 ms) = 0;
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

// The main list's rows through the main window's link, for the model; without a main window
// there are no rows: reads give false or "" and writes change nothing.
namespace UnitList {
bool has(const QString& unit);
bool checked(const QString& unit);
void setChecked(const QString& unit, bool checked);
QString cell(const QString& unit, const QString& column);
void setCell(const QString& unit, const QString& column, const QString& text);
QString icon(const QString& unit);
void setIcon(const QString& unit, const QString& icon);
} // namespace UnitList
