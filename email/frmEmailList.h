#pragma once
// The master e-mail list and mail settings window (one at a time, modeless). It reads
// EmailSettings when it loads and writes its edits back whenever it closes.
//
// Member entries are "address chr(8) name chr(8) time window"; the time window is "Always",
// "Never", "HH:MM - HH:MM" or empty (no window chosen, treated like "Never").

#include "mainwindow/modlstViewExpanded.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

class frmEmailList : public QWidget {
    Q_OBJECT
public:
    // The loaded window, or nullptr. IsFormLoaded("frmEmailList") answers the same question.
    static frmEmailList* instance();
    // Loads the window when it is not loaded and shows it; an open window is brought forward.
    static frmEmailList* showList();
    ~frmEmailList() override;

    // Opens the carrier list with the desktop (tests replace it).
    static std::function<void(const QString&)> carrierListOpener;

    // ---- Controls (public for the tests, as the window's own controls) ----
    QLabel* lblHint = nullptr;
    QTreeWidget* lstEmails = nullptr;
    QLineEdit* txtCell = nullptr;
    QFrame* picTime = nullptr;
    QRadioButton* optTime[3] = {nullptr, nullptr, nullptr};
    QLineEdit* txtHH[2] = {nullptr, nullptr};
    QLineEdit* txtMM[2] = {nullptr, nullptr};
    QPushButton* cmdTimeDone = nullptr;
    QPushButton* cmdEmailOpt = nullptr;
    QPushButton* cmdSMSEmail = nullptr;
    QPushButton* cmdEmailTest = nullptr;
    QPushButton* cmdEmailsUpdate = nullptr;
    QPushButton* cmdExit = nullptr;
    QMenu* mnuEmailLst = nullptr;
    QAction* mnuClear = nullptr;
    QAction* mnuEmailTest = nullptr;

    QGroupBox* fraEmailOpt = nullptr;
    QLineEdit* txtSMTPServ = nullptr;
    QLineEdit* txtSMTPPort = nullptr;
    QLineEdit* txtSMTPSenderName = nullptr;
    QLineEdit* txtSMTPSenderEmail = nullptr;
    QCheckBox* chkSMTPReqAuth = nullptr;
    QLabel* lblSMTPUN = nullptr;
    QLineEdit* txtSMTPUN = nullptr;
    QLabel* lblSMTPPW = nullptr;
    QLineEdit* txtSMTPPW = nullptr;
    QCheckBox* chkEmailOutlook = nullptr;
    QLabel* lblExternMailerWarn = nullptr;
    QLineEdit* txtEmailSubject = nullptr;
    QPlainTextEdit* txtEmailMoreOpt = nullptr;
    QPushButton* cmdDynVarEmailInsert[2] = {nullptr, nullptr};
    QPushButton* cmdTestDynEmailData[2] = {nullptr, nullptr};
    QPushButton* cmdEMailSetupTest = nullptr;
    QPushButton* cmdDone = nullptr;

    QGroupBox* fraSMS = nullptr;
    QLabel* lblSMS[3] = {nullptr, nullptr, nullptr};
    QComboBox* cmbSMSCarrier = nullptr;
    QLineEdit* txtSMSCustomCarrier = nullptr;
    QLineEdit* txtSMSPhone = nullptr;
    QPushButton* cmdSMSDone[2] = {nullptr, nullptr};
    QPushButton* cmdCarrierList = nullptr;

    // ---- Handlers ----
    void cmdEmailsUpdate_Click();
    void cmdExit_Click();
    void cmdEmailOpt_Click();
    void cmdDone_Click();
    void chkEmailOutlook_Click();
    void chkSMTPReqAuth_Click();
    void txtSMTPPort_Validate();
    void cmdDynVarEmailInsert_Click(int index);
    void cmdTestDynEmailData_Click(int index);
    void cmdEMailSetupTest_Click();
    void cmdEmailTest_Click();
    void mnuEmailTest_Click();
    void UpdateTestMenuCaption();
    void cmdSMSEmail_Click();
    void cmbSMSCarrier_Click();
    void cmdSMSDone_Click(int index);
    void cmdCarrierList_Click();
    // x, y: twips in the grid's own area (header included), as its mouse events give them.
    void lstEmails_MouseDown(Qt::MouseButton button, double x, double y);
    void lstEmails_Click();
    void ProcessCell(bool commit);
    void optTime_Click(int index);
    void txtHH_Validate(int index);
    void txtMM_Validate(int index);
    void cmdTimeDone_Click();
    void mnuClear_Click();
    const LVCellHit& currentCell() const { return m_CurCell; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit frmEmailList(QWidget* parent = nullptr);
    // Refuses (with its message) a port box that holds no whole number while the window can stay
    // open; true when it did.
    bool portRefused();
    // The caption a time box is named by in its message ("From (hour)", "To (minutes)").
    static QString timeBoxName(bool hour, int index);
    void buildControls();
    void buildOptionsPanel();
    void placeOptionsPanel();
    void buildSmsPanel();
    void buildTimeEditor();
    void Form_Load();
    void Form_Resize();
    void loadCarrierList();
    QTreeWidgetItem* selectedRow() const;
    QString cellText(QTreeWidgetItem* row, const char* key) const;
    void setCellText(QTreeWidgetItem* row, const char* key, const QString& text);

    LVCellHit m_CurCell;
    bool m_pressed = false; // a left press on the grid awaits its release (the click)

    static frmEmailList* s_instance;
};
