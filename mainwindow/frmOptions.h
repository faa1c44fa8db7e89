#pragma once
// The options window: start with the session, stay connected, the poll interval and the
// workspace loaded at start-up. Everything is stored whenever the window closes.

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

class frmOptions : public QDialog {
    Q_OBJECT
public:
    explicit frmOptions(QWidget* parent = nullptr);

    QGroupBox* fraOptions = nullptr;
    QCheckBox* chkWindowsStart = nullptr;
    QCheckBox* chkForceConnection = nullptr;
    QLabel* lblDisp = nullptr;
    QLineEdit* txtInterval = nullptr;
    QGroupBox* fraLastScript = nullptr;
    QWidget* XPHolder = nullptr;
    QRadioButton* optLoad[3] = {nullptr, nullptr, nullptr};
    QLineEdit* txtConst = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QPushButton* cmdClose = nullptr;

    void optLoad_Click(int Index);
    void cmdBrowse_Click();
    void cmdClose_Click();
    void txtInterval_Validate();

    // The autostart entry's name and the program path it starts.
    static QString autostartValueName() { return QStringLiteral("KelvoGui"); }
    static QString programPath();

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void Form_QueryUnload();
    // Refuses (with its message) a Scan Interval that is no whole number while the window can stay
    // open; true when the window must then stay open.
    bool intervalRefused();
    bool m_unloaded = false;
};
