#pragma once
// The uninstall window ("-uninstall"): removes the user's files from the data folder and the
// program folder as chosen, then closes, which ends the program.

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

class frmUninstallOpt : public QWidget {
    Q_OBJECT
public:
    explicit frmUninstallOpt(QWidget* parent = nullptr);

    // Creates the window and shows it on top of the others (the start routine's "-uninstall").
    static frmUninstallOpt* load();

    QLabel* imgUninstall = nullptr;
    QLabel* lblInfo = nullptr;
    QPushButton* cmdView = nullptr;
    QCheckBox* chkDel[4] = {nullptr, nullptr, nullptr, nullptr};
    QPushButton* cmdOK = nullptr;

    void chkDel_Click(int Index);
    void cmdOK_Click();
    void cmdView_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
};
