#pragma once
// The about window: the program's title, version, legal notice and description.

#include <QDialog>

class QLabel;
class QPushButton;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    // The version information the window shows.
    static QString legalCopyright();
    static QString fileDescription();

    QLabel* imgPic = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblCopyRight = nullptr;
    QLabel* lblDescription = nullptr;
    QPushButton* cmdOK = nullptr;

    void done(int result) override;

private:
    void Form_Load();
};
