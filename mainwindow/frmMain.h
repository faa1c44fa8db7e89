#pragma once
// The main window: the unit list (a view of the model's, core/UnitListModel.h), the add/update
// panel, the menus, the event log and the status bar. It starts and stops the model's poll timer
// and sets its interval; the poll loop itself is the model's (unitlink/PollLoop.h). Closing it
// shuts the program down.

#include "core/UnitState.h"
#include "core/WindowLinks.h"
#include "unitlink/ConnectionHold.h"

#include <QPointer>
#include <QMainWindow>
#include <QString>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class SMTPMailer;
class StepTrap;
class VbTimer;
class frmSettings;

class frmMain : public QMainWindow, public MainWindowLink {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The one main window of the program (nullptr before it is created and after it is gone).
    static frmMain* instance();

    // Unit list, showing the model's: one row per unit; row text = unit key; check box =
    // connected; icon keyed "green", "yellow", "red" or "black" (mainwindow/UnitRows.h). Column
    // keys (header item data, Qt::UserRole): "host", "name", "ch1", "ch2", "cust", "ext",
    // "relays", "status".
    QTreeWidget* lstDisplay = nullptr;
    // Event log: columns time, "src", "msg".
    QTreeWidget* lstLog = nullptr;
    // Status bar panels keyed "log" and "qsize", then the date and the time.
    QLabel* msgBarLog = nullptr;
    QLabel* msgBarQsize = nullptr;
    QLabel* msgBarDate = nullptr;
    QLabel* msgBarTime = nullptr;
    // The main poll timer, the unit list's own (UnitListModel::tmrDownload): interval 0 (never
    // ticks) until start-up sets it.
    VbTimer* tmrDownload = nullptr;
    // The program's one mail sender.
    SMTPMailer* EmailClient = nullptr;

    // Add/update panel.
    QFrame* picLocation = nullptr;
    QLabel* lblLocationCaption = nullptr;
    QLineEdit* txtHost = nullptr;
    QLineEdit* txtPort = nullptr;
    QLineEdit* txtPW = nullptr;
    QPushButton* cmdAddUpdate[2] = {nullptr, nullptr}; // 0 "Cancel", 1 "Add"/"Update"

    // Menus.
    QMenu* mnuFile = nullptr;
    QAction* mnuLoad = nullptr;
    QAction* mnuSave = nullptr;
    QAction* mnuSaveAs = nullptr;
    QAction* mnuOptions = nullptr;
    QAction* mnuExit = nullptr;
    QMenu* mnuLocations = nullptr; // "Hosts", also the unit list's popup
    QAction* mnuDetails = nullptr;
    QAction* mnuAdd = nullptr;
    QAction* mnuUpdate = nullptr;
    QAction* mnuRemove = nullptr;
    QAction* mnuSettings = nullptr;
    QAction* mnuLogNow = nullptr;
    QAction* mnuOpenLog = nullptr;
    QAction* mnuConnect = nullptr;
    QMenu* mnuNotify = nullptr;
    QAction* mnuEmails = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuViewHelp = nullptr;
    QAction* mnuAbout = nullptr;
    QMenu* mnuLog = nullptr; // the event log's popup
    QAction* mnuLogClear = nullptr;
    QAction* mnuLogSaveAs = nullptr;
    QAction* mnuLogHide = nullptr;

    // Shows the master e-mail list (loading it first when needed). The settings window calls it.
    void mnuEmails_Click();
    // Reads the list's selection into g_SelItem and sets the unit menu entries.
    void UpdateHostMenu();

    // Menu commands (public so the program's other windows and the tests can run them).
    void mnuLoad_Click();
    bool mnuSave_Click();
    bool mnuSaveAs_Click();
    void mnuOptions_Click();
    void mnuExit_Click();
    void mnuDetails_Click();
    void mnuAdd_Click();
    void mnuUpdate_Click();
    void mnuRemove_Click();
    void mnuSettings_Click();
    void mnuLogNow_Click();
    void mnuOpenLog_Click();
    void mnuConnect_Click();
    void mnuViewHelp_Click();
    void mnuAbout_Click();
    void mnuLogClear_Click();
    void mnuLogSaveAs_Click();
    void mnuLogHide_Click();
    void cmdAddUpdate_Click(int Index);
    void lstDisplay_DblClick();
    // The operator changed a row's check box.
    void lstDisplay_ItemCheck(QTreeWidgetItem* item);
    void EmailClient_Feedback(const QString& ID, const QString& Msg, qint16 ErrCode);

    // True while the add/update panel or the settings window is open: the commands that rebuild
    // or reconnect units wait until it is closed.
    bool unitEditorOpen() const;
    // The unit the open panel works on (its key when it opened); empty in add mode.
    QString panelUnitKey() const { return m_panelUnitKey; }

    // The web page that "Help" opens.
    static QString helpFile(); // the help page "Help" opens

    // Lays out the unit list and the event log for the current size.
    void Form_Resize();

    void setVisible(bool visible) override;

    // MainWindowLink: what the model asks of the main window.
    QObject* dialogParent() override { return this; }
    void setCaption(const QString& caption) override;
    void endWaitCursor() override { unsetCursor(); }
    void reopenSettingsWindow() override;
    double outerCoordinate(int edge) const override;
    void setOuterCoordinate(int edge, double twips) override;

    // A close asked for by a termination signal or the session's end, once modal windows are out of the way.
    void closeOnSignal();
    // True once the close has run to its end.
    bool hasClosed() const { return m_closed; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUnitList(QWidget* central);
    void buildEventLog(QWidget* central);
    void buildStatusBar();
    void buildPanel(QWidget* central);
    void buildMenus();
    void updateEditorLocks();
    // Opens the settings window for the selected unit, from the menu or again after an address
    // change: the unit list and the commands that rebuild or reconnect units are locked while it is
    // open, and its load takes the unit out of the poll loop. Returns the window (nullptr when it
    // did not open).
    frmSettings* openSettingsWindow();

    void Form_Load();
    void Form_QueryUnload();
    void Form_Unload();
    void lstDisplay_MouseDown(Qt::MouseButton button, const QPoint& pos);
    void lstLog_MouseDown(Qt::MouseButton button, const QPoint& pos);
    // The poll turn of a connected unit without a stored password: unless the add/update panel
    // (or the settings window) is open, the unit's row is selected and the update panel opens for
    // it, with the password box focused and red.
    void askForPassword(const QString& unit);
    void closePanel();
    void showPanelCentred();
    void updateClock();
    // The display has gone and the program is ending with no close (platform/DisplayLoss.h): the
    // close's save without a window or a wait. The workspace is saved and the settings file is to
    // name it as the last workspace, each as far as it can be (a settings file that could not be read
    // at start keeps its name, as at every end); the request server is ended, and the error log says
    // which of the two was saved.
    void saveOnLostDisplay();
    // How a run ends: closed by the operator, closed for a termination signal, or its display lost.
    enum class RunEnd { Close, CloseBySignal, DisplayLost };
    // What every end of a run keeps, and how it lets go. Every end saves the workspace and names it
    // as the last workspace (each once a run) and ends the request server; a close also closes the
    // other windows, waits the shutdown's wait and unloads the unit windows, which a lost display
    // leaves out (each would meet the broken connection). Its steps are logged under `trap`'s
    // procedure.
    void keepForTheEnd(StepTrap& trap, RunEnd end);

    QTimer* m_clock = nullptr;
    bool AddMode = false;
    bool WasConnected = false;
    QString m_panelUnitKey;
    // The Update Location panel's hold on the unit it took out of the poll loop while it is open:
    // saved as connected meanwhile, as it was when the panel opened.
    ConnectionHold m_panelHold;
    bool m_loaded = false;
    bool m_closing = false;
    bool m_closed = false;
    bool m_closeBySignal = false; // nobody is there to read a message: failures go to the error log
    int m_signalModalTries = 0;   // modal windows a signal's close has closed so far
    // The end's save of the workspace and of the last workspace's name, made once a run.
    struct EndSave {
        bool workspaceTried = false; // the workspace's save has run (whatever came of it)
        bool workspaceSaved = false; // ... and saved it
        bool settingsTried = false;  // the write of "LoadLASTFILE" has run
        bool settingsSaved = false;  // ... and Settings.ini names the workspace
    } m_endSave;

    static frmMain* s_instance;
};
