#pragma once
// The main window: the unit list, the poll loop, the event log and the status bar.
// (Skeleton shared by every subsystem; the main-window work fills in the rest.)

#include <QMainWindow>

class QTreeWidget;
class QTreeWidgetItem;
class QLabel;
class VbTimer;

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The one main window of the program (nullptr before it is created and after it is gone).
    static frmMain* instance();

    // Unit list: one row per unit; row text = unit key; check box = connected; icon keyed
    // "green", "yellow", "red" or "black". Column keys (header item data, Qt::UserRole):
    // "host", "name", "ch1", "ch2", "cust", "ext", "relays", "status".
    QTreeWidget* lstDisplay = nullptr;
    // Event log: columns time, "src", "msg".
    QTreeWidget* lstLog = nullptr;
    // Status bar panels keyed "log" and "qsize".
    QLabel* msgBarLog = nullptr;
    QLabel* msgBarQsize = nullptr;
    // Main poll timer: interval 0 (never ticks) until start-up sets it.
    VbTimer* tmrDownload = nullptr;

    // Row icons by key.
    static QIcon statusIcon(const QString& key);
    void setRowIcon(QTreeWidgetItem* row, const QString& key);

private:
    static frmMain* s_instance;
};
