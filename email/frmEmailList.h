#pragma once
// The master e-mail list and mail settings window (one at a time, modeless). It reads
// EmailSettings when it loads and writes its edits back whenever it closes.

#include <QWidget>

class frmEmailList : public QWidget {
    Q_OBJECT
public:
    // The loaded window, or nullptr. IsFormLoaded("frmEmailList") answers the same question.
    static frmEmailList* instance();
    // Loads the window when it is not loaded and shows it; an open window is brought forward.
    static frmEmailList* showList();
    ~frmEmailList() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit frmEmailList(QWidget* parent = nullptr);
    void Form_Load();
    // Writes the window's edits into EmailSettings.
    void saveSettings();

    static frmEmailList* s_instance;
};
