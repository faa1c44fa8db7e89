#pragma once
// The per-unit settings window (at most one at a time). This is its frame: the page tabs, the
// pages, the three "submit all" buttons and the opening and closing work that the rest of the
// program relies on; the pages' editors fill it in.

#include <QString>
#include <QWidget>

#include <array>

class QPushButton;
class QRadioButton;
class QStackedWidget;

class frmSettings : public QWidget {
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

    // Page tabs 0 to 6: "Tolerance/Delay", "Labels", "Notifications", "Alarms", "Admin",
    // "Connection", "Logging". Checking one shows its page.
    std::array<QRadioButton*, 7> optTabs{};
    QStackedWidget* pages = nullptr;

    QPushButton* cmdLblSubmitAll = nullptr; // "Submit all labels"
    QPushButton* cmdSetSubmitAll = nullptr; // "Submit all settings"
    QPushButton* cmdSeqSubmitAll = nullptr; // "Submit all sequences"

    // The edited unit: its index at load time and its key.
    qint16 HostIndex = -1;
    QString m_HostPortIDx;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit frmSettings(QWidget* parent = nullptr);
    void Form_Load();
    void Form_Unload();
    void optTabs_Click(int index);

    bool m_unloaded = false;
    static frmSettings* s_instance;
};
