#pragma once
// The per-unit settings window (at most one at a time). It edits the unit of the main list's
// selected row: tolerances, delays and enables, names, passwords and address, alarm sequences,
// notifications and local logging settings; every change of the unit's own settings is written
// into the unit record and queued as a command on the unit's request queue. It also exports the
// settings to a text file and imports them back.

#include "core/WindowLinks.h"
#include "unitlink/ConnectionHold.h"

#include <QString>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class UnitState;
struct LocationData;
namespace SettingsRules {
struct SettingsFile;
}

class frmSettings : public QWidget, public SettingsWindowLink {
    Q_OBJECT
public:
    // The loaded window, or nullptr. IsFormLoaded("frmSettings") answers the same question.
    static frmSettings* instance();
    // Loads the window for the unit of the main list's selected row (g_SelItem) unless it is loaded
    // already: disconnects that unit, titles the window "Settings for " + key, queues fresh settings
    // and alarm downloads and opens on the "Notifications" page. Does not show it.
    static frmSettings* load();
    // Unloads the window by code: its closing work runs, then it is destroyed.
    static void unload();

    ~frmSettings() override;

    // Record to controls; the window's own load calls it.
    void DisplaySettings();
    // Notifications page: unit record <-> list.
    void LoadAlarmNotifications();
    void SaveAlarmNotifications();
    // Logging page: unit record <-> controls.
    void LoadLoggingSettings();
    void SaveLoggingSettings();

    // Settings file of the export and import buttons.
    void ProcessSettingsExport(const QString& path);
    void ProcessSettingsImport(const QString& path);

    // ---- frame ----------------------------------------------------------------------------------
    // Page tabs 0 to 6: "Tolerance/Delay", "Labels", "Notifications", "Alarms", "Admin",
    // "Connection", "Logging". Checking one shows its page.
    std::array<QRadioButton*, 7> optTabs{};
    QStackedWidget* pages = nullptr; // the page area; holds one clipping holder per page
    std::array<QWidget*, 7> page{};
    QScrollBar* VScroll = nullptr;
    QGroupBox* fraChannelEnables = nullptr; // "Channel Enables"
    QGroupBox* fraAlarmEnables = nullptr;   // "Alarm Enables"
    std::array<QCheckBox*, 2> chkCHEnab{};
    std::array<QCheckBox*, 6> chkAlarmMonEnabled{};
    QLabel* lblFWVersion = nullptr;
    QPushButton* cmdImport = nullptr;
    QPushButton* cmdExport = nullptr;
    QPushButton* cmdClose = nullptr;

    // ---- Tolerance/Delay ------------------------------------------------------------------------
    std::array<QLineEdit*, 2> txtSilSet{}, txtOverSet{}, txtSilONAlarmDet{}, txtSilOFFAlarmDet{}, txtOverONAlarmDet{},
        txtOverOFFAlarmDet{}, txtExtONAlarmDet{}, txtExtOFFAlarmDet{};
    std::array<QPushButton*, 2> cmdSilSubmit{}, cmdOverSubmit{}, cmdSilONAlarmDet{}, cmdSilOFFAlarmDet{},
        cmdOverONAlarmDet{}, cmdOverOFFAlarmDet{}, cmdExtONAlarmDet{}, cmdExtOFFAlarmDet{};
    QPushButton* cmdSetSubmitAll = nullptr; // "Submit all settings"

    // ---- Labels ---------------------------------------------------------------------------------
    std::array<QLineEdit*, 17> txtLbl{};
    std::array<QPushButton*, 17> cmdLblSubmit{};
    QPushButton* cmdLblSubmitAll = nullptr; // "Submit all labels"

    // ---- Notifications --------------------------------------------------------------------------
    QTreeWidget* lstChanEmails = nullptr;
    QComboBox* cmbEmailEvent = nullptr;
    QPushButton* cmdEditEmailList = nullptr;
    QMenu* mnuEmails = nullptr;

    // ---- Alarms ---------------------------------------------------------------------------------
    QComboBox* cmbSeq = nullptr;
    QLineEdit* txtAlarmLabel = nullptr;
    QComboBox* cmbEvent = nullptr;
    std::array<QComboBox*, 3> cmbAction{};
    std::array<QLineEdit*, 3> txtPause{};
    QLineEdit* txtRepDelay = nullptr;
    QPushButton* cmdSeqSubmit = nullptr;
    QPushButton* cmdSeqSubmitAll = nullptr; // "Submit all sequences"

    // ---- Admin ----------------------------------------------------------------------------------
    std::array<QLineEdit*, 3> txtAdminSet{};
    std::array<QPushButton*, 3> cmdAdminSubmit{};

    // ---- Connection -----------------------------------------------------------------------------
    QCheckBox* chkStatIP = nullptr;
    std::array<QLineEdit*, 4> txtStatIP{};
    QPushButton* cmdIPSubmit = nullptr;
    QLabel* lblUpdateIP = nullptr;

    // ---- Logging --------------------------------------------------------------------------------
    QLineEdit* txtLogFile = nullptr;
    QPushButton* cmdLogBrowse = nullptr;
    QPushButton* cmdOpenLog = nullptr;
    QPushButton* cmdClearLog = nullptr;
    QLineEdit* txtLogInt = nullptr;
    QLineEdit* txtSizeLimit = nullptr;
    QLineEdit* txtLogDays = nullptr;
    QComboBox* cmbLogAutoPrintOption = nullptr;
    QLabel* lblLogAutoPrintOption = nullptr;
    QComboBox* cmbLogAutoEmailOption = nullptr;
    QLabel* lblLogAutoEmailOption = nullptr;
    QLineEdit* txtLogAutoEmailAddr = nullptr;
    QLineEdit* txtLogAutoEmailSubject = nullptr;
    std::array<QLineEdit*, 2> txtLogFormat{};
    std::array<QPushButton*, 2> cmdDynVarInsert{};
    std::array<QPushButton*, 2> cmdTestDynLogData{};
    std::array<QPushButton*, 3> cmdLogFormatDefault{};
    QCheckBox* chkAppendMarkers = nullptr;
    QGroupBox* fraLogAlarmAppend = nullptr;
    std::array<QLineEdit*, 2> txtLogAlarmSymbol{};
    QGroupBox* fraDeliveryDetails = nullptr; // its property "tag": "emaildetails" or "printdetails"
    QComboBox* cmbDeliveryWhichHour = nullptr;
    QComboBox* cmbDeliveryWhichDay = nullptr;
    QLabel* lblDeliveryDay = nullptr;
    QPushButton* cmdDeliveryDetailsOK = nullptr;

    // The edited unit: its index at load time and its key.
    // SettingsWindowLink: what the model asks of the settings window.
    qint16 editedUnit() const override { return HostIndex; }
    void showSubmitAllCaption(int job, const QString& caption) override;
    void submitAllFinished(int job, bool enable) override;
    void showLogSettings(const LogSettingsData& log) override;

    qint16 HostIndex = -1;
    QString m_HostPortIDx;
    qint16 m_CurPage = 0;
    bool m_Displaying = false;

    // Handlers that tests and other windows drive directly.
    void optTabs_Click(int index);
    void VScroll_Change();
    void cmdSetSubmitAll_Click();
    void cmdLblSubmit_Click(int index);
    void cmdLblSubmitAll_Click();
    void cmdAdminSubmit_Click(int index);
    void cmdIPSubmit_Click();
    void cmdSeqSubmit_Click();
    void cmdSeqSubmitAll_Click();
    void cmbSeq_DropDown();
    void cmdExport_Click();
    void cmdImport_Click();
    void cmdEditEmailList_Click();
    void mnuEmailAddr_Click(int index);
    void mnuEmailRem_Click();
    // A press on the notification list at a point of its viewport (right button: the menu).
    void lstChanEmails_MouseDown(Qt::MouseButton button, const QPoint& viewportPos);
    void cmdDeliveryDetailsOK_Click();
    void cmdLogFormatDefault_Click(int index);
    void cmdTestDynLogData_Click(int index);
    void cmdLogBrowse_Click();
    void cmdOpenLog_Click();
    void cmdClearLog_Click();

    // The row kinds of the Tolerance/Delay page, in page order.
    enum ValueRow { rowSilSet, rowOverSet, rowSilON, rowSilOFF, rowOverON, rowOverOFF, rowExtON, rowExtOFF };
    QLineEdit* valueBox(int row, int index) const;
    QPushButton* valueButton(int row, int index) const;
    void valueRow_Submit(int row, int index);

    // The 11-character sequence the Alarms page's controls describe.
    QString ConstructSequence() const;
    void ParseSequence(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit frmSettings(QWidget* parent = nullptr);
    void buildFrame();
    void layOutFrame();
    void fitColumn(QGroupBox* frame, int height);
    void buildTolerancePage();
    void buildLabelsPage();
    void buildNotificationsPage();
    void buildAlarmsPage();
    void buildAdminPage();
    void buildConnectionPage();
    void buildLoggingPage();

    void Form_Load();
    void Form_Unload();
    void SetAdminRestrictions();

    UnitState* meter() const;
    // The button of a "submit all" job: 0 labels, 1 settings, 2 sequences.
    QPushButton* submitAllButton(int job) const;
    bool hostValid() const;
    qint16 accessLevel() const;
    bool admin() const { return accessLevel() > 2; }
    LocationData& record();
    void queueCommand(const QString& query, const QString& comment);
    // Whether the unit can take the box's text. When it cannot, the window says so and the box
    // takes the focus with the first such character selected; nothing is sent.
    bool unitTakesText(QLineEdit* box, bool secret);
    SettingsRules::SettingsFile currentSettingsFile();

    void chkAlarmMonEnabled_Click(int index);
    void chkCHEnab_Click(int index);
    void valueRow_Change(int row, int index);
    quint8& valueField(int row, int index);
    void txtLbl_Change(int index);
    void txtLbl_Validate(int index);
    void txtAdminSet_Change(int index);
    void chkStatIP_Click();
    void txtStatIP_Change();
    bool octetsValid() const;
    // Whether any octet box holds text that is no whole number (its Submit then tells why).
    bool octetNotNumber() const;
    // The first box of the alarm sequence (pauses, repeat) holding no whole number is refused with
    // its message; true when one was.
    bool sequenceBoxRefused();
    // At a close the operator asked for: the first logging number box holding no whole number is
    // refused with its message, its page shown; true when one was (the window then stays open).
    // Otherwise a number beyond a box's range is brought within it, as leaving the box does.
    bool numberBoxRefused();
    void cmbSeq_Click();
    void sequenceControl_Change();
    void txtPause_Change(int index);
    void txtRepDelay_Change();
    void txtAlarmLabel_Change();
    void queueSequence(int k, const QString& sequence);
    void queueAlarmLabel(int k, const QString& label);

    void lstChanEmails_Click();
    void lstChanEmails_AfterLabelEdit(QTreeWidgetItem* item, int column);
    // Tells the operator that the wait typed into row `row` (counted from 1) is no number and that
    // the row keeps `kept`: a beep and a message naming the cell and the text.
    void refuseWaitText(int row, const QString& typed, const QString& kept);
    void UpdateCell();
    qint16 EmailEvent2Index(const QString& name) const;
    QTreeWidgetItem* addNotificationRow();

    void cmbLogAutoOption_Click(bool email);
    void DeliveryDetails_Display(int kind);
    void DeliveryDetails_PopulateList(QComboBox* schedule, const std::array<quint8, 2>& details);
    void cmdDynVarInsert_Click(int index);
    void placeDeliveryDetails();

    std::array<std::array<QLineEdit*, 2>*, 8> m_valueBoxes{};
    std::array<std::array<QPushButton*, 2>*, 8> m_valueButtons{};
    QWidget* m_PageHolder[7]{};
    QWidget* m_BandOutline = nullptr; // shOutline (2), around the band below the page area
    QList<QAction*> mnuEmailAddr;
    QAction* mnuEmailAdd = nullptr;
    QAction* mnuEmailRem = nullptr;
    QMenu* mnuEmailAddMenu = nullptr;
    struct Cell {
        int col = 0;
        int row = 0;
    } m_CurCell;
    bool m_SettingEvent = false;
    bool m_AddNewRow = false;
    bool m_loadFailed = false;
    bool m_unloaded = false;
    // The edited unit out of the poll loop while the window is open: saved meanwhile as connected
    // when it was connected at the opening.
    ConnectionHold m_hold;
    static frmSettings* s_instance;
};
