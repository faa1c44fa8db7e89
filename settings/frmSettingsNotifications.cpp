// The settings window: its notifications page.
#include "settings/frmSettings.h"

#include "core/ErrorTrap.h"
#include "core/LocationData.h"
#include "core/StatusMessages.h"
#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "platform/widgets/UiSeams.h"
#include "platform/widgets/WidgetLookup.h"
#include "platform/TypedNumbers.h"
#include "settings/SettingsRules.h"
#include "settings/frmSettingsPages.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

using namespace frmSettingsPages;

void frmSettings::buildNotificationsPage()
{
    // The notifications page is page 2, the third tab in kTabText ("Notifications").
    QWidget* p = page[2];
    auto* layout = new QVBoxLayout(p);
    layout->setContentsMargins(6, 4, 6, 4);
    lstChanEmails = new QTreeWidget(p);
    lstChanEmails->setObjectName(QStringLiteral("lstChanEmails"));
    lstChanEmails->setRootIsDecorated(false);
    lstChanEmails->setColumnCount(4);
    lstChanEmails->setHeaderLabels({QStringLiteral("Wait (s)"), QStringLiteral("Email Address"), QStringLiteral("Time"),
                                    QStringLiteral("Event")});
    // Each header cell after the first gets a key in its UserRole data, and this file asks
    // ColumnIndex for the columns by these keys. The wait column has no key and is always used as
    // column 0.
    const char* keys[4] = {"", "email", "time", "event"};
    for (int c = 1; c < 4; ++c)
        lstChanEmails->headerItem()->setData(c, Qt::UserRole, QString::fromLatin1(keys[c]));
    lstChanEmails->setColumnWidth(0, 60);
    lstChanEmails->setColumnWidth(1, 170);
    lstChanEmails->setColumnWidth(2, 100);
    // No built-in edit triggers apply. The wait cell is opened for editing only by
    // lstChanEmails_Click through editItem, and the event cell is changed only through the
    // cmbEmailEvent combo box.
    lstChanEmails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstChanEmails->setToolTip(
        QStringLiteral("Emails to send in order from top to bottom when this site has an alarm of any kind."));
    // Presses on the viewport reach eventFilter before the tree sees them. lstChanEmails_MouseDown
    // therefore records the pressed cell before itemClicked runs lstChanEmails_Click, which relies
    // on that cell.
    lstChanEmails->viewport()->installEventFilter(this);
    layout->addWidget(lstChanEmails, 1);
    connect(lstChanEmails, &QTreeWidget::itemClicked, this, [this] { lstChanEmails_Click(); });
    // itemChanged fires for any text change. lstChanEmails_AfterLabelEdit acts only on column 0,
    // and the code that fills rows blocks the tree's signals, so typed wait values are what reach
    // it.
    connect(lstChanEmails, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) { lstChanEmails_AfterLabelEdit(item, column); });

    // The combo box is a child of the viewport, so lstChanEmails_Click can place it over the event
    // cell using the viewport coordinates from visualItemRect.
    cmbEmailEvent = new QComboBox(lstChanEmails->viewport());
    cmbEmailEvent->setObjectName(QStringLiteral("cmbEmailEvent"));
    cmbEmailEvent->hide();
    cmbEmailEvent->installEventFilter(this);
    // A chosen event is copied into the recorded cell, except while m_SettingEvent shows that
    // lstChanEmails_Click is presetting the combo box.
    connect(cmbEmailEvent, &QComboBox::activated, this, [this] {
        if (!m_SettingEvent)
            UpdateCell();
    });

    cmdEditEmailList = new QPushButton(QStringLiteral("Edit Master List"), p);
    cmdEditEmailList->setObjectName(QStringLiteral("cmdEditEmailList"));
    cmdEditEmailList->setToolTip(QStringLiteral("Click here to open master email list.  This list is used for "
                                                "sending emails when alarm(s) occur."));
    layout->addWidget(cmdEditEmailList, 0, Qt::AlignLeft);
    connect(cmdEditEmailList, &QPushButton::clicked, this, [this] { cmdEditEmailList_Click(); });

    // In the context menu, the "Add/Update" submenu lists master-list addresses and is rebuilt on
    // each right press. Its first item, made here, is kept across rebuilds and stands for master
    // entry 0.
    mnuEmails = new QMenu(this);
    mnuEmails->setObjectName(QStringLiteral("mnuEmails"));
    mnuEmailAddMenu = mnuEmails->addMenu(QStringLiteral("Add/Update"));
    mnuEmailAdd = mnuEmailAddMenu->menuAction();
    mnuEmailAdd->setObjectName(QStringLiteral("mnuEmailAdd"));
    QAction* none = mnuEmailAddMenu->addAction(QStringLiteral("No Emails Available"));
    none->setObjectName(QStringLiteral("mnuEmailAddr_0"));
    mnuEmailAddr.append(none);
    // Item 0 calls mnuEmailAddr_Click(0). If master entry 0 is shorter than three characters, that
    // call opens the master list editor instead of adding a row.
    connect(none, &QAction::triggered, this, [this] { mnuEmailAddr_Click(0); });
    mnuEmailRem = mnuEmails->addAction(QStringLiteral("Remove"));
    mnuEmailRem->setObjectName(QStringLiteral("mnuEmailRem"));
    connect(mnuEmailRem, &QAction::triggered, this, [this] { mnuEmailRem_Click(); });
}

// ---- notification list --------------------------------------------------------------------------

namespace {
// A text with a colon is shown as it stands, for example "08:00-17:00". "always" in any letter
// case, or "1", shows "Always". Anything else, including an empty text and "0", shows "Never".
QString FormatTimeWindow(const QString& window)
{
    if (window.contains(QLatin1Char(':')))
        return window;
    if (window.compare(QLatin1String("always"), Qt::CaseInsensitive) == 0 || window == QLatin1String("1"))
        return QStringLiteral("Always");
    return QStringLiteral("Never");
}

// Fields are separated by character 8. The result is padded with empty strings up to `fields`, so
// callers can index fields 0 to fields-1; extra fields are kept. For example "3" with 3 fields
// gives {"3", "", ""}.
QStringList splitEntry(const QString& entry, int fields)
{
    QStringList parts = entry.split(QChar(8));
    while (parts.size() < fields)
        parts << QString();
    return parts;
}
} // namespace

QTreeWidgetItem* frmSettings::addNotificationRow()
{
    // The row is appended last. The editable flag is what lets editItem open an editor on its wait
    // cell.
    auto* item = new QTreeWidgetItem(lstChanEmails);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

// Rebuilds the rows from the host's 20 NotifyInfo slots. Each slot holds the master index, the
// wait and the event number, separated by character 8. Empty slots, and slots with an empty first
// field, are skipped.
void frmSettings::LoadAlarmNotifications()
{
    StepTrap trap(QStringLiteral("LoadAlarmNotifications"), kForm, kObject);
    // Blocks signals so the texts set below never reach lstChanEmails_AfterLabelEdit.
    const QSignalBlocker blocker(lstChanEmails);
    lstChanEmails->clear();
    // Without a valid host, the list stays empty.
    if (!hostValid())
        return;
    const int emailCol = ColumnIndex(lstChanEmails, QStringLiteral("email"));
    const int timeCol = ColumnIndex(lstChanEmails, QStringLiteral("time"));
    const int eventCol = ColumnIndex(lstChanEmails, QStringLiteral("event"));
    for (int i = 0; i < 20; ++i) {
        const QString entry = Locations.at(HostIndex).NotifyInfo[i];
        if (entry.isEmpty())
            continue;
        const QStringList parts = splitEntry(entry, 3);
        if (parts[0].isEmpty())
            continue;
        bool ok = false;
        // The index is rounded to the nearest whole number. The whole trimmed field must also
        // parse as a number, and the index must lie in 0..19. Otherwise the slot is reported and
        // skipped, but left as it is in the record.
        const double index = readLeadingNumber(parts[0], &ok);
        const int master = int(std::nearbyint(index));
        bool numeric = false;
        parts[0].trimmed().toDouble(&numeric);
        if (!numeric || master < 0 || master > 19) {
            PrintMsg(QStringLiteral("Settings"), QStringLiteral("Incorrect email index"), false);
            continue;
        }
        const QString masterEntry = EmailSettings.Emails[master];
        // A master entry that starts with the separator has an empty address. Its slot is cleared
        // in the record and gets no row.
        if (masterEntry.startsWith(QChar(8))) {
            record().NotifyInfo[i].clear();
            continue;
        }
        QTreeWidgetItem* item = addNotificationRow();
        // The wait is shown in its shortest form. The master index is kept out of sight in
        // UserRole so that SaveAlarmNotifications can write it back.
        item->setText(0, SettingsRules::shortestNumber(readLeadingNumber(parts[1])));
        item->setData(0, Qt::UserRole, parts[0]);
        const double event = readLeadingNumber(parts[2]);
        // An event number outside the combo box's range leaves the event cell empty. On saving,
        // EmailEvent2Index turns that empty name into 0.
        if (event >= 0 && event < cmbEmailEvent->count())
            item->setText(eventCol, cmbEmailEvent->itemText(int(std::nearbyint(event))));
        const QStringList member = splitEntry(masterEntry, 3);
        item->setText(emailCol, member[0]);
        item->setText(timeCol, FormatTimeWindow(member[2]));
    }
}

// Writes the rows, top to bottom, into slots 0 to 19 and clears the slots past the last row, so
// removed rows disappear. For example, master 4, wait "30" and event "Silence ON (CH1)" become
// "4", "30" and "1" joined by character 8.
void frmSettings::SaveAlarmNotifications()
{
    StepTrap trap(QStringLiteral("SaveAlarmNotifications"), kForm, kObject);
    if (!hostValid())
        return;
    const int eventCol = ColumnIndex(lstChanEmails, QStringLiteral("event"));
    for (int i = 0; i < 20; ++i) {
        QString entry;
        if (i < lstChanEmails->topLevelItemCount()) {
            QTreeWidgetItem* item = lstChanEmails->topLevelItem(i);
            entry = SettingsRules::shortestNumber(readLeadingNumber(item->data(0, Qt::UserRole).toString())) + QChar(8)
                    + SettingsRules::shortestNumber(readLeadingNumber(item->text(0))) + QChar(8)
                    + QString::number(EmailEvent2Index(item->text(eventCol)));
        }
        record().NotifyInfo[i] = entry;
    }
}

// Compares names without regard to letter case. An empty or unknown name gives 0, the first combo
// item.
qint16 frmSettings::EmailEvent2Index(const QString& name) const
{
    for (int i = 0; i < cmbEmailEvent->count(); ++i) {
        if (cmbEmailEvent->itemText(i).toUpper() == name.toUpper())
            return qint16(i);
    }
    return 0;
}

// Stores the pressed cell as 1-based numbers: col is the column plus 1 and row is the row index
// plus 1. A press on the third row's event column gives row 3, col 4. 0 means no hit, and {-1, -1}
// means nothing is current and nothing was hit.
void frmSettings::lstChanEmails_MouseDown(Qt::MouseButton button, const QPoint& pos)
{
    StepTrap trap(QStringLiteral("lstChanEmails_MouseDown"), kForm, kObject);
    QTreeWidgetItem* under = lstChanEmails->itemAt(pos);
    // When a row is current but the press lands below the rows, both numbers become 0.
    if (lstChanEmails->currentItem() || under) {
        const int column = lstChanEmails->header()->logicalIndexAt(pos.x());
        m_CurCell.col = under && column >= 0 ? column + 1 : 0;
        m_CurCell.row = under ? lstChanEmails->indexOfTopLevelItem(under) + 1 : 0;
    } else {
        m_CurCell = {-1, -1};
    }
    if (button != Qt::RightButton)
        return;
    const int rows = lstChanEmails->topLevelItemCount();
    // Adding is allowed only below 20 rows, the number of NotifyInfo slots. Removing acts on the
    // current row, so it needs at least one row.
    mnuEmailAdd->setEnabled(rows < 20);
    mnuEmailRem->setEnabled(rows > 0);
    // Rebuild the member items; item 0 always stays.
    while (mnuEmailAddr.size() > 1)
        delete mnuEmailAddr.takeLast();
    // Items are indexed by master entry. Because everything past item 0 was just deleted, every
    // other slot starts empty and gets a new action for each usable entry, while item 0 is reused
    // for entry 0.
    QList<QAction*> items(20, nullptr);
    items[0] = mnuEmailAddr[0];
    for (int i = 0; i < 20; ++i) {
        const QString entry = EmailSettings.Emails[i];
        // Master entries of zero or one character, or with an empty address, get no item.
        if (entry.size() <= 1)
            continue;
        const QStringList member = splitEntry(entry, 3);
        if (member[0].isEmpty())
            continue;
        QAction* action = items[i];
        if (!action) {
            action = mnuEmailAddMenu->addAction(QString());
            action->setObjectName(QStringLiteral("mnuEmailAddr_%1").arg(i));
            connect(action, &QAction::triggered, this, [this, i] { mnuEmailAddr_Click(i); });
            items[i] = action;
            mnuEmailAddr.append(action);
        }
        // Items read as the address followed by the time window in brackets, such as "[Always]".
        action->setText(member[0] + QStringLiteral(" [") + FormatTimeWindow(member[2]) + QStringLiteral("]"));
        // A master entry whose time field is "0" is listed but greyed out.
        action->setEnabled(member[2] != QLatin1String("0"));
    }
    // A press below the rows makes the chosen address add a new row. A press on a row makes that
    // row current, so the choice overwrites it.
    if (!under) {
        m_AddNewRow = true;
    } else {
        lstChanEmails->setCurrentItem(under);
        m_AddNewRow = false;
    }
    // Only admin users get the menu. The cell and row state above is updated either way.
    if (admin())
        mnuEmails->popup(lstChanEmails->viewport()->mapToGlobal(pos));
}

// Acts on the cell recorded by lstChanEmails_MouseDown. An event cell gets the combo box over it,
// preselected to its text. The wait cell (col 1) saves its text and opens its editor. Any other
// press hides the combo box.
void frmSettings::lstChanEmails_Click()
{
    StepTrap trap(QStringLiteral("lstChanEmails_Click"), kForm, kObject);
    QTreeWidgetItem* selected = lstChanEmails->currentItem();
    const int eventCol = ColumnIndex(lstChanEmails, QStringLiteral("event"));
    if (m_CurCell.col == eventCol + 1 && selected && m_CurCell.row > 0) {
        QTreeWidgetItem* cellItem = lstChanEmails->topLevelItem(m_CurCell.row - 1);
        cmbEmailEvent->setGeometry(
            lstChanEmails->visualItemRect(cellItem).adjusted(lstChanEmails->columnViewportPosition(eventCol), 0, 0, 0));
        cmbEmailEvent->setFixedWidth(lstChanEmails->columnWidth(eventCol));
        if (!selected->text(eventCol).isEmpty()) {
            m_SettingEvent = true;
            const int found = cmbEmailEvent->findText(selected->text(eventCol),
                                                      Qt::MatchExactly | Qt::MatchCaseSensitive);
            // An event text that is not in the list preselects the first item.
            cmbEmailEvent->setCurrentIndex(found >= 0 ? found : 0);
            m_SettingEvent = false;
        }
        cmbEmailEvent->show();
        cmbEmailEvent->setFocus();
    } else if (m_CurCell.col == 1 && selected) {
        cmbEmailEvent->hide();
        // UserRole+1 holds the last accepted wait. lstChanEmails_AfterLabelEdit puts it back if
        // the typed text is refused.
        selected->setData(0, Qt::UserRole + 1, selected->text(0));
        lstChanEmails->editItem(selected, 0);
    } else {
        cmbEmailEvent->hide();
    }
}

void frmSettings::lstChanEmails_AfterLabelEdit(QTreeWidgetItem* item, int column)
{
    // Only the wait column is checked. Any other column's change, or a missing item, is left
    // alone.
    if (column != 0 || !item)
        return;
    // A number as the operator's language writes it ("1.500" in German is fifteen hundred, "2,5"
    // two and a half), kept in the program's own form: ASCII digits, a full stop before a fraction.
    const QString typed = item->text(0).trimmed();
    std::optional<QString> wait;
    if (const std::optional<qint64> whole = readTypedWholeNumber(typed)) {
        wait = QString::number(*whole);
    } else {
        bool numeric = false;
        const double value = QLocale().toDouble(typed, &numeric);
        // Text that is not a number, or an infinite value, leaves wait empty, and the text is
        // refused.
        if (numeric && std::isfinite(value))
            wait = SettingsRules::shortestNumber(value);
    }
    // Blocks signals so that setting the text below does not run this method again.
    const QSignalBlocker blocker(lstChanEmails);
    if (!wait) {
        const QString kept = item->data(0, Qt::UserRole + 1).toString();
        item->setText(0, kept);
        // The row passed to the message is 1-based, as the operator counts rows.
        refuseWaitText(lstChanEmails->indexOfTopLevelItem(item) + 1, typed, kept);
    } else {
        item->setText(0, *wait);
        item->setData(0, Qt::UserRole + 1, *wait);
    }
}

void frmSettings::refuseWaitText(int row, const QString& typed, const QString& kept)
{
    // Told once the cell's editor has closed: a message shown while the editor still has the focus
    // would make it hand in its text a second time.
    QMetaObject::invokeMethod(
        this,
        [this, row, typed, kept] {
            if (programEnding())
                return; // the program ends: the row keeps its wait without a word
            // The column caption is read from the header, so the message names the column as it is
            // shown.
            const QString caption = lstChanEmails->headerItem()->text(0);
            const QString why = typed.isEmpty() ? QStringLiteral("The cell is empty.")
                                                : QStringLiteral("\"%1\" is not a number.").arg(typed);
            ui::beep();
            // The example value follows the operator's locale, for example "2,5" in German. An
            // empty kept value is reported as "0".
            ui::messageBox(this, QMessageBox::Warning, g_AppTitleVersion,
                           QStringLiteral("\"%1\" of row %2 takes a number of seconds, such as 30 or %3. %4 It keeps "
                                          "its value, %5.")
                               .arg(caption)
                               .arg(row)
                               .arg(QLocale().toString(2.5), why, kept.isEmpty() ? QStringLiteral("0") : kept));
        },
        Qt::QueuedConnection);
}

// Writes the combo box's choice into the recorded cell and hides the combo box. Nothing happens
// unless that cell is an event cell of an existing row; with 3 rows, a recorded row of 4 returns
// early.
void frmSettings::UpdateCell()
{
    StepTrap trap(QStringLiteral("UpdateCell"), kForm, kObject);
    const int eventCol = ColumnIndex(lstChanEmails, QStringLiteral("event"));
    if (m_CurCell.col != eventCol + 1 || m_CurCell.row < 1 || m_CurCell.row > lstChanEmails->topLevelItemCount())
        return;
    lstChanEmails->topLevelItem(m_CurCell.row - 1)->setText(eventCol, cmbEmailEvent->currentText());
    cmbEmailEvent->hide();
}

// index is a master-list entry. The current row is overwritten, or a new row is appended, with
// that entry's index, a wait of "0", its address, its time window and the first event.
void frmSettings::mnuEmailAddr_Click(int index)
{
    StepTrap trap(QStringLiteral("mnuEmailAddr_Click"), kForm, kObject);
    const QString entry = EmailSettings.Emails[index];
    // An entry shorter than three characters, such as an empty entry 0 behind "No Emails
    // Available", opens the master list editor instead.
    if (entry.size() < 3) {
        cmdEditEmailList_Click();
        return;
    }
    QTreeWidgetItem* item = lstChanEmails->currentItem();
    // A new row is appended when no row is current, or when the menu was opened below the rows.
    if (!item || m_AddNewRow) {
        item = addNotificationRow();
        m_AddNewRow = false;
    }
    // Keeps these texts from reaching lstChanEmails_AfterLabelEdit.
    const QSignalBlocker blocker(lstChanEmails);
    item->setData(0, Qt::UserRole, QString::number(index));
    item->setText(0, QStringLiteral("0"));
    const QStringList member = splitEntry(entry, 3);
    item->setText(ColumnIndex(lstChanEmails, QStringLiteral("email")), member[0]);
    item->setText(ColumnIndex(lstChanEmails, QStringLiteral("time")), FormatTimeWindow(member[2]));
    item->setText(ColumnIndex(lstChanEmails, QStringLiteral("event")), cmbEmailEvent->itemText(0));
}

void frmSettings::mnuEmailRem_Click()
{
    // Only the list changes here. The record follows on the next SaveAlarmNotifications.
    if (QTreeWidgetItem* item = lstChanEmails->currentItem())
        delete item;
}

void frmSettings::cmdEditEmailList_Click()
{
    // The rows are written into the record before the main window's email list is opened.
    SaveAlarmNotifications();
    if (frmMain* main = frmMain::instance())
        main->mnuEmails_Click();
}

// One filter serves several pages. Right presses on the list viewport are consumed after
// lstChanEmails_MouseDown opens the menu, and other presses go on to the tree.
bool frmSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lstChanEmails->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        lstChanEmails_MouseDown(mouse->button(), mouse->position().toPoint());
        if (mouse->button() == Qt::RightButton)
            return true;
    } else if (watched == cmbEmailEvent) {
        // Escape commits the combo box's current choice through UpdateCell and is consumed.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            UpdateCell();
            return true;
        }
        // Losing focus while the drop-down list is open changes nothing. Losing it otherwise
        // commits the choice.
        if (event->type() == QEvent::FocusOut && !cmbEmailEvent->view()->isVisible())
            UpdateCell();
    } else if (event->type() == QEvent::FocusOut && watched->objectName().startsWith(QLatin1String("txtLbl_"))) {
        // The 17 name boxes, one per kLabelCaptions entry, are checked when they lose focus.
        for (int i = 0; i < 17; ++i) {
            if (watched == txtLbl[i])
                txtLbl_Validate(i);
        }
    } else if ((watched == lblLogAutoEmailOption || watched == lblLogAutoPrintOption)) {
        auto* link = static_cast<QLabel*>(watched);
        if (event->type() == QEvent::Enter) {
            link->setStyleSheet(QStringLiteral("color: rgb(0,0,255); text-decoration: underline;"));
        } else if (event->type() == QEvent::Leave) {
            link->setStyleSheet(QString());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            cmbLogAutoOption_Click(link == lblLogAutoEmailOption);
        }
    }
    // The base filter always gets the event last; only the two returns above consume it.
    return QWidget::eventFilter(watched, event);
}
