// The settings window: its logging page.
#include "settings/frmSettings.h"

#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/LocationData.h"
#include "core/StatusMessages.h"
#include "core/UnitState.h"
#include "core/VbRuntime.h"
#include "core/WindowLinks.h"
#include "core/modDLG.h"
#include "core/modMain.h"
#include "mainwindow/WindowHelpers.h"
#include "mainwindow/mnuDynVarMenu.h"
#include "monitor/DataLog.h"
#include "monitor/DynamicData.h"
#include "monitor/LogTemplates.h"
#include "platform/AnsiCodec.h"
#include "platform/UiPrompt.h"
#include "platform/VbError.h"
#include "platform/widgets/UiSeams.h"
#include "settings/frmSettingsPages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <array>
#include <cmath>

using namespace frmSettingsPages;

// Builds page[6] row by row with the helper lambdas, using r as the running grid row. The
// delivery-details group box is a child of the page but is never added to the grid.
// placeDeliveryDetails positions it by hand above the other widgets.
void frmSettings::buildLoggingPage()
{
    QWidget* p = page[6];
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    // Every helper below advances r, so the row order follows the order of the calls.
    int r = 0;
    auto label = [p](const char* text) { return new QLabel(QString::fromLatin1(text), p); };
    auto button = [p](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text), p);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };

    txtLogFile = lineEdit(p, QStringLiteral("txtLogFile"));
    grid->addWidget(label("Log file:"), r, 0);
    grid->addWidget(txtLogFile, r, 1, 1, 3);
    ++r;
    cmdLogBrowse = button("cmdLogBrowse", "Browse");
    cmdOpenLog = button("cmdOpenLog", "Open Log");
    cmdOpenLog->setToolTip(QStringLiteral("Open current log file in a text editor for review."));
    cmdClearLog = button("cmdClearLog", "Clear Log");
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(cmdLogBrowse);
    fileButtons->addWidget(cmdOpenLog);
    fileButtons->addWidget(cmdClearLog);
    fileButtons->addStretch(1);
    grid->addLayout(fileButtons, r++, 1, 1, 3);

    // Captures by reference so that r, grid and p are shared with the rest of the build.
    auto numberRow = [&](QLineEdit*& box, const char* name, const char* before, const char* after, const char* tip) {
        box = lineEdit(p, QString::fromLatin1(name));
        box->setFixedWidth(60);
        box->setToolTip(QString::fromLatin1(tip));
        grid->addWidget(label(before), r, 0);
        // The unit caption follows its box, whatever width the lists give the column.
        auto* boxAndUnit = new QHBoxLayout;
        boxAndUnit->addWidget(box);
        boxAndUnit->addWidget(label(after));
        boxAndUnit->addStretch(1);
        grid->addLayout(boxAndUnit, r, 1, 1, 3);
        ++r;
        // The trimmed caption names the box in ValidateInt messages, so "Delete archived logs
        // older than " loses its trailing space.
        const QString caption = QString::fromLatin1(before).trimmed();
        connect(box, &QLineEdit::returnPressed, this, [box, caption] { ValidateInt(box, caption); });
        connect(box, &QLineEdit::editingFinished, this, [this, box, caption] {
            // Checked when the focus moves on to another control of the window. Enter has its own
            // check above; the Close button and every other way out check the box as the window
            // closes; a window that only loses the focus to another is not checked.
            const QWidget* next = focusWidget();
            if (next && next != box && next != cmdClose)
                ValidateInt(box, caption);
        });
    };
    numberRow(txtLogInt, "txtLogInt", "Log every", "mins (0 to disable)",
              "Log at certain interval. 0 disables software logging for this site.");
    numberRow(txtSizeLimit, "txtSizeLimit", "Limit log size to", "KBs (auto-archived when size reached)",
              "Monitor log file not to exceed this size.  Previous log file will be archived when quota is reached.");
    numberRow(txtLogDays, "txtLogDays", "Delete archived logs older than ", "days (0 to disable)",
              "Auto-delete log files that are older than specified number of days.  0 will turn off auto-delete "
              "of software logs for this site.");

    // One schedule row: a list, plus a summary label that shows "N/A" until
    // DeliveryDetails_Display writes it. The email flag tells the shared change handler which list
    // fired.
    auto scheduleRow = [&](QComboBox*& list, QLabel*& link, const char* name, const char* linkName, const char* caption,
                           const char* tip, bool email) {
        list = new QComboBox(p);
        list->setObjectName(QString::fromLatin1(name));
        list->setToolTip(QString::fromLatin1(tip));
        link = new QLabel(QStringLiteral("N/A"), p);
        link->setObjectName(QString::fromLatin1(linkName));
        link->setCursor(Qt::PointingHandCursor);
        // The window's event filter gets this label's events; mouse tracking makes it receive
        // moves with no button held.
        link->installEventFilter(this);
        link->setMouseTracking(true);
        grid->addWidget(label(caption), r, 0);
        grid->addWidget(list, r, 1);
        grid->addWidget(link, r, 2, 1, 2);
        ++r;
        connect(list, &QComboBox::currentIndexChanged, this, [this, email] { cmbLogAutoOption_Click(email); });
    };
    scheduleRow(cmbLogAutoPrintOption, lblLogAutoPrintOption, "cmbLogAutoPrintOption", "lblLogAutoPrintOption",
                "Auto-print (default printer)", "Select print interval", false);
    scheduleRow(cmbLogAutoEmailOption, lblLogAutoEmailOption, "cmbLogAutoEmailOption", "lblLogAutoEmailOption",
                "Auto-email ", "Select emailing interval", true);

    const QString mailTip = QStringLiteral("Email settings must be defined and fully operation in the Email tab.");
    txtLogAutoEmailAddr = lineEdit(p, QStringLiteral("txtLogAutoEmailAddr"));
    txtLogAutoEmailAddr->setToolTip(QStringLiteral("Email address (receipt of the logs).  ") + mailTip);
    grid->addWidget(label("Email Address:"), r, 0);
    grid->addWidget(txtLogAutoEmailAddr, r++, 1, 1, 3);
    txtLogAutoEmailSubject = lineEdit(p, QStringLiteral("txtLogAutoEmailSubject"));
    txtLogAutoEmailSubject->setToolTip(QStringLiteral("Email subject (receipt of the logs).  ") + mailTip);
    grid->addWidget(label("Email Subject:"), r, 0);
    grid->addWidget(txtLogAutoEmailSubject, r++, 1, 1, 3);

    const char* formatLabels[2] = {"Log Header:", "Entry Header:"};
    const char* formatLabelTips[2] = {"Format for SW logging appended for new log file",
                                      "Format for SW logging appended before each log entry"};
    const char* formatTips[2] = {"(dynamic content) This data is appended at the beginning of each log file",
                                 "(dynamic content) This data is appended for each channel right after the entry "
                                 "header"};
    for (int i = 0; i < 2; ++i) {
        QLabel* l = label(formatLabels[i]);
        l->setToolTip(QString::fromLatin1(formatLabelTips[i]));
        txtLogFormat[i] = lineEdit(p, QStringLiteral("txtLogFormat_%1").arg(i));
        txtLogFormat[i]->setToolTip(QString::fromLatin1(formatTips[i]));
        // Created with an empty name, which is then replaced by an indexed one so each pair of
        // buttons is named apart.
        cmdDynVarInsert[i] = button("", "Insert");
        cmdDynVarInsert[i]->setObjectName(QStringLiteral("cmdDynVarInsert_%1").arg(i));
        cmdDynVarInsert[i]->setToolTip(QStringLiteral("Insert a dynamic variable"));
        cmdTestDynLogData[i] = button("", "Test");
        cmdTestDynLogData[i]->setObjectName(QStringLiteral("cmdTestDynLogData_%1").arg(i));
        grid->addWidget(l, r, 0);
        grid->addWidget(txtLogFormat[i], r, 1);
        grid->addWidget(cmdDynVarInsert[i], r, 2);
        grid->addWidget(cmdTestDynLogData[i], r, 3);
        ++r;
        connect(cmdDynVarInsert[i], &QPushButton::clicked, this, [this, i] { cmdDynVarInsert_Click(i); });
        connect(cmdTestDynLogData[i], &QPushButton::clicked, this, [this, i] { cmdTestDynLogData_Click(i); });
    }
    auto* defaults = new QHBoxLayout;
    const char* defaultCaptions[3] = {"PL Default", "CSV", "HTML"};
    for (int i = 0; i < 3; ++i) {
        cmdLogFormatDefault[i] = button("", defaultCaptions[i]);
        cmdLogFormatDefault[i]->setObjectName(QStringLiteral("cmdLogFormatDefault_%1").arg(i));
        defaults->addWidget(cmdLogFormatDefault[i]);
        connect(cmdLogFormatDefault[i], &QPushButton::clicked, this, [this, i] { cmdLogFormatDefault_Click(i); });
    }
    defaults->addStretch(1);
    grid->addLayout(defaults, r++, 1, 1, 3);

    chkAppendMarkers = new QCheckBox(QStringLiteral("Enable appending of alarms to logs"), p);
    chkAppendMarkers->setObjectName(QStringLiteral("chkAppendMarkers"));
    grid->addWidget(chkAppendMarkers, r++, 0, 1, 4);
    fraLogAlarmAppend = new QGroupBox(QStringLiteral("Alarm display in logs"), p);
    fraLogAlarmAppend->setObjectName(QStringLiteral("fraLogAlarmAppend"));
    auto* marks = new QGridLayout(fraLogAlarmAppend);
    const char* markLabels[2] = {"Mark meter lower alarm with:", "Mark meter upper alarm with: "};
    for (int i = 0; i < 2; ++i) {
        txtLogAlarmSymbol[i] = lineEdit(fraLogAlarmAppend, QStringLiteral("txtLogAlarmSymbol_%1").arg(i));
        txtLogAlarmSymbol[i]->setFixedWidth(60);
        marks->addWidget(new QLabel(QString::fromLatin1(markLabels[i]), fraLogAlarmAppend), i, 0);
        marks->addWidget(txtLogAlarmSymbol[i], i, 1);
    }
    grid->addWidget(fraLogAlarmAppend, r++, 0, 1, 4);
    // Only toggling shows or hides the group. LoadLoggingSettings also sets its visibility
    // directly.
    connect(chkAppendMarkers, &QCheckBox::toggled, this, [this](bool on) { fraLogAlarmAppend->setVisible(on); });
    // Stretching the row after the last widget keeps the rows packed at the top.
    grid->setRowStretch(r, 1);
    connect(cmdLogBrowse, &QPushButton::clicked, this, [this] { cmdLogBrowse_Click(); });
    connect(cmdOpenLog, &QPushButton::clicked, this, [this] { cmdOpenLog_Click(); });
    connect(cmdClearLog, &QPushButton::clicked, this, [this] { cmdClearLog_Click(); });

    // The delivery-details pop-up floats over the page.
    fraDeliveryDetails = new QGroupBox(p);
    fraDeliveryDetails->setObjectName(QStringLiteral("fraDeliveryDetails"));
    fraDeliveryDetails->setStyleSheet(QStringLiteral("QGroupBox#fraDeliveryDetails { border: 2px solid #3060c0; "
                                                     "background: #f4f8ff; }"));
    auto* pop = new QGridLayout(fraDeliveryDetails);
    auto* hourLabel = new QLabel(QStringLiteral("In the beginning of which hour:"), fraDeliveryDetails);
    hourLabel->setObjectName(QStringLiteral("lblDeliveryDetails_0"));
    cmbDeliveryWhichHour = new QComboBox(fraDeliveryDetails);
    cmbDeliveryWhichHour->setObjectName(QStringLiteral("cmbDeliveryWhichHour"));
    lblDeliveryDay = new QLabel(QStringLiteral("On which day:"), fraDeliveryDetails);
    lblDeliveryDay->setObjectName(QStringLiteral("lblDeliveryDetails_1"));
    cmbDeliveryWhichDay = new QComboBox(fraDeliveryDetails);
    cmbDeliveryWhichDay->setObjectName(QStringLiteral("cmbDeliveryWhichDay"));
    cmdDeliveryDetailsOK = new QPushButton(QStringLiteral("OK"), fraDeliveryDetails);
    cmdDeliveryDetailsOK->setObjectName(QStringLiteral("cmdDeliveryDetailsOK"));
    pop->addWidget(hourLabel, 0, 0);
    pop->addWidget(cmbDeliveryWhichHour, 0, 1);
    pop->addWidget(lblDeliveryDay, 1, 0);
    pop->addWidget(cmbDeliveryWhichDay, 1, 1);
    pop->addWidget(cmdDeliveryDetailsOK, 2, 1, Qt::AlignRight);
    // With no layout to size it, the group is fitted to its contents here and again whenever it is
    // shown.
    fraDeliveryDetails->adjustSize();
    fraDeliveryDetails->hide();
    connect(cmdDeliveryDetailsOK, &QPushButton::clicked, this, [this] { cmdDeliveryDetailsOK_Click(); });
}

// ---- logging settings ---------------------------------------------------------------------------

void frmSettings::LoadLoggingSettings()
{
    // Loads the current host's logging record into the widgets. The record is copied, so later
    // edits to the record do not change this snapshot.
    StepTrap trap(QStringLiteral("LoadLoggingSettings"), kForm, kObject);
    if (!hostValid())
        return;
    const LogSettingsData log = Locations.at(HostIndex).Logging;
    trap.step(10, [&] {
        for (QComboBox* list : {cmbLogAutoEmailOption, cmbLogAutoPrintOption}) {
            // Signals are blocked while a list is cleared and refilled, so cmbLogAutoOption_Click
            // does not run for those passing index changes.
            const QSignalBlocker blocker(list);
            list->clear();
            list->addItems(splitList(kScheduleText));
            // Index -1 leaves no selection until the stored choice is applied below.
            list->setCurrentIndex(-1);
        }
    });
    txtLogFile->setText(log.LogFile);
    txtLogFile->end(false);
    txtLogInt->setText(QString::number(log.LogInt));
    txtLogDays->setText(QString::number(log.LogDelInt));
    txtSizeLimit->setText(QString::number(log.LogSizeLimit));
    // A stored choice above 7 is thrown as VbError 380 inside this step instead of being set.
    // Setting a valid index is not blocked, so cmbLogAutoOption_Click runs for each list.
    trap.step(40, [&] {
        if (log.LogAutoPrint > 7)
            throw VbError(380);
        cmbLogAutoPrintOption->setCurrentIndex(log.LogAutoPrint);
    });
    trap.step(41, [&] {
        if (log.LogAutoEmail > 7)
            throw VbError(380);
        cmbLogAutoEmailOption->setCurrentIndex(log.LogAutoEmail);
    });
    txtLogAutoEmailAddr->setText(log.LogEmailAddr);
    txtLogAutoEmailSubject->setText(log.LogEmailSubj);
    for (int i = 0; i < 2; ++i) {
        txtLogFormat[i]->setText(log.LogFormat[i]);
        txtLogAlarmSymbol[i]->setText(log.LogAlarmSym[i]);
    }
    chkAppendMarkers->setChecked(log.LogAppendMarkers);
    // Set directly because setChecked emits toggled only when the state actually changes.
    fraLogAlarmAppend->setVisible(log.LogAppendMarkers);
}

// Copies the page back into the host's logging record. The log interval then goes to the meter, if
// there is one.
void frmSettings::SaveLoggingSettings()
{
    StepTrap trap(QStringLiteral("SaveLoggingSettings"), kForm, kObject);
    if (!hostValid())
        return;
    LogSettingsData& log = record().Logging;
    log.LogFile = txtLogFile->text();
    // A number beyond the field (or a list without a selection) leaves the field as it was; the
    // failing conversion is logged. Such a number, or a box that holds no whole number, reaches here
    // only when the window must close (every other close refuses the text or brings the number
    // within range first): its field keeps its value.
    auto store = [&](int line, QLineEdit* box, qint16& field) {
        if (const std::optional<qint64> value = boxWholeNumber(box))
            trap.step(line, [&] { field = toInt16(std::fabs(double(*value))); });
    };
    store(20, txtLogInt, log.LogInt);
    store(21, txtLogDays, log.LogDelInt);
    store(22, txtSizeLimit, log.LogSizeLimit);
    trap.step(30, [&] { log.LogAutoPrint = toUInt8(cmbLogAutoPrintOption->currentIndex()); });
    trap.step(31, [&] { log.LogAutoEmail = toUInt8(cmbLogAutoEmailOption->currentIndex()); });
    log.LogEmailAddr = txtLogAutoEmailAddr->text();
    log.LogEmailSubj = txtLogAutoEmailSubject->text();
    for (int i = 0; i < 2; ++i) {
        log.LogFormat[i] = txtLogFormat[i]->text();
        log.LogAlarmSym[i] = txtLogAlarmSymbol[i]->text();
    }
    log.LogAppendMarkers = chkAppendMarkers->isChecked();
    // The interval is read back from the record, so the meter gets the kept value even when the
    // box could not be stored.
    const qint16 interval = log.LogInt;
    trap.step(60, [&] {
        if (UnitState* m = meter())
            m->SetLoggingParams(false, interval);
    });
}

// Shared by both schedule lists. When not displaying, a daily, weekly or monthly choice fills the
// pop-up from that list's stored details and shows it over the page; any other choice hides it.
// The summary label is refreshed in every case.
void frmSettings::cmbLogAutoOption_Click(bool email)
{
    StepTrap trap(email ? QStringLiteral("cmbLogAutoEmailOption_Click") : QStringLiteral("cmbLogAutoPrintOption_Click"),
                  kForm, kObject);
    if (!hostValid())
        return;
    QComboBox* list = email ? cmbLogAutoEmailOption : cmbLogAutoPrintOption;
    if (!m_Displaying) {
        const int choice = list->currentIndex();
        // This relies on the daily, weekly and monthly values being consecutive. A daily schedule
        // needs only an hour, so the day row is hidden.
        if (choice >= dsEveryDay && choice <= dsEveryMonth) {
            const LogSettingsData& log = record().Logging;
            DeliveryDetails_PopulateList(list, email ? log.LogAutoEmailDetails : log.LogAutoPrintDetails);
            const bool day = choice != dsEveryDay;
            lblDeliveryDay->setVisible(day);
            cmbDeliveryWhichDay->setVisible(day);
            fraDeliveryDetails->adjustSize();
            placeDeliveryDetails();
            fraDeliveryDetails->show();
            fraDeliveryDetails->raise();
        } else {
            fraDeliveryDetails->hide();
        }
    }
    DeliveryDetails_Display(email ? 1 : 0);
    // The tag records which list the pop-up serves; cmdDeliveryDetailsOK_Click reads it to pick
    // the details to write.
    fraDeliveryDetails->setProperty("tag", email ? QStringLiteral("emaildetails") : QStringLiteral("printdetails"));
}

namespace {
// Full weekday name, weeks counted from Sunday (0).
QString weekdayName(int index)
{
    // QLocale numbers days 1 (Monday) to 7 (Sunday), so index 0 maps to 7; index 3 gives
    // Wednesday.
    return QLocale::system().dayName(index == 0 ? 7 : index, QLocale::LongFormat);
}
} // namespace

// Right under the schedule lists, right-aligned, so the lists and their summaries stay visible.
void frmSettings::placeDeliveryDetails()
{
    // Activating the layout first makes the page width and the list position current. The x
    // position is clamped at 0: a 300-wide pop-up on a 500-wide page lands at x 192.
    page[6]->layout()->activate();
    fraDeliveryDetails->move(std::max(0, page[6]->width() - fraDeliveryDetails->width() - 8),
                             cmbLogAutoEmailOption->y() + cmbLogAutoEmailOption->height() + 2);
}

// The hour list always holds "00:00" to "23:00". The day list holds weekday names for a weekly
// schedule and 1 to 28 otherwise. A stored index past the list's end falls back to 0, so a monthly
// day 20 on a weekly list shows Sunday. The wait cursor covers the refill.
void frmSettings::DeliveryDetails_PopulateList(QComboBox* schedule, const std::array<quint8, 2>& details)
{
    StepTrap trap(QStringLiteral("DeliveryDetails_PopulateList"), kForm, kObject);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cmbDeliveryWhichHour->clear();
    for (int h = 0; h < 24; ++h)
        cmbDeliveryWhichHour->addItem(QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')));
    cmbDeliveryWhichDay->clear();
    if (schedule->currentIndex() == dsEveryWeek) {
        for (int d = 0; d < 7; ++d)
            cmbDeliveryWhichDay->addItem(weekdayName(d));
    } else {
        for (int d = 1; d <= 28; ++d)
            cmbDeliveryWhichDay->addItem(QString::number(d));
    }
    cmbDeliveryWhichHour->setCurrentIndex(details[0] < cmbDeliveryWhichHour->count() ? details[0] : 0);
    cmbDeliveryWhichDay->setCurrentIndex(details[1] < cmbDeliveryWhichDay->count() ? details[1] : 0);
    QApplication::restoreOverrideCursor();
}

void frmSettings::DeliveryDetails_Display(int kind)
{
    StepTrap trap(QStringLiteral("DeliveryDetails_Display"), kForm, kObject);
    if (!hostValid())
        return;
    const LogSettingsData& log = record().Logging;
    QComboBox* list = kind == 1 ? cmbLogAutoEmailOption : cmbLogAutoPrintOption;
    const std::array<quint8, 2>& details = kind == 1 ? log.LogAutoEmailDetails : log.LogAutoPrintDetails;
    QString text;
    // The hour is padded to two digits, so 7 gives "at 07:00".
    const QString at = QStringLiteral("at %1:00").arg(details[0], 2, 10, QLatin1Char('0'));
    switch (list->currentIndex()) {
    case dsEveryDay:
        text = at;
        break;
    case dsEveryWeek:
        // A day index left over from a month schedule names no weekday: Sunday stands in.
        text = at + QStringLiteral(" every ") + weekdayName(details[1] <= 6 ? details[1] : 0);
        break;
    case dsEveryMonth:
        // The day is stored from 0, so a stored 4 reads "every 5 day".
        text = at + QStringLiteral(" every %1 day").arg(details[1] + 1);
        break;
    // Any other choice leaves the summary empty.
    default:
        break;
    }
    (kind == 1 ? lblLogAutoEmailOption : lblLogAutoPrintOption)->setText(text);
}

void frmSettings::cmdDeliveryDetailsOK_Click()
{
    if (!hostValid())
        return;
    LogSettingsData& log = record().Logging;
    // Any tag other than "emaildetails" writes the print details.
    const bool email = fraDeliveryDetails->property("tag").toString() == QLatin1String("emaildetails");
    std::array<quint8, 2>& details = email ? log.LogAutoEmailDetails : log.LogAutoPrintDetails;
    // An empty list reports -1, which is stored as 0.
    details[0] = quint8(std::max(0, cmbDeliveryWhichHour->currentIndex()));
    details[1] = quint8(std::max(0, cmbDeliveryWhichDay->currentIndex()));
    DeliveryDetails_Display(email ? 1 : 0);
    fraDeliveryDetails->hide();
}

// With no log file set, proposes the next free name in the data folder, built from the host key.
// It keeps that name in the record even if the dialog is cancelled. The file type picks the
// dialog's starting filter: "log.HTM" lowers to "htm", which gives 2.
void frmSettings::cmdLogBrowse_Click()
{
    StepTrap trap(QStringLiteral("cmdLogBrowse_Click"), kForm, kObject);
    if (!hostValid())
        return;
    LogSettingsData& log = record().Logging;
    if (log.LogFile.isEmpty())
        log.LogFile = GetNextAvailFile(g_DataFolder + QStringLiteral("/") + MakeValidFileName(m_HostPortIDx)
                                       + QString::fromLatin1(kLogFileSuffix));
    const QString ext = GetFileName(log.LogFile, 2).toLower();
    qint32 filterIndex = ext == QLatin1String("txt")                                     ? 1
                         : (ext == QLatin1String("html") || ext == QLatin1String("htm")) ? 2
                         : ext == QLatin1String("rtf")                                   ? 3
                                                                                         : 0;
    // Only the name part is made valid; the folder is kept as it is.
    QString fileName = GetFilePath(log.LogFile) + MakeValidFileName(GetFileName(log.LogFile));
    QString title;
    QString filter = QStringLiteral("Plimbo Log Files (TXT)|*.txt|Plimbo Log Files (HTML)|*.html;*.htm|Plimbo Log "
                                    "Files (RTF)|*.rtf|All Files (*.*)|*.*");
    qint32 flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (SaveDialog(fileName, title, true, filter, filterIndex, QString(), QStringLiteral("Save Log File As"),
                   QStringLiteral("txt"), nullptr, flags)
        && !fileName.isEmpty()) {
        log.LogFile = fileName;
        txtLogFile->setText(fileName);
    }
    // Moves the cursor to the end so the file name itself is in view.
    txtLogFile->end(false);
}

void frmSettings::cmdOpenLog_Click()
{
    // Uses the box text, which may differ from the record until the settings are saved.
    const QString path = txtLogFile->text();
    if (FileExists(path)) {
        ui::shellOpen(path);
    } else {
        ui::messageBox(this, QMessageBox::Information, g_AppTitleVersion,
                       GetFileName(path)
                           + QStringLiteral(" does not exist.  At least one log entry must take place "
                                            "since archivinng/emailing/printing."));
    }
}

void frmSettings::cmdClearLog_Click()
{
    // Empties the file only if it exists; a missing path does nothing.
    if (FileExists(txtLogFile->text()))
        CreateEmptyFile(txtLogFile->text());
}

void frmSettings::cmdLogFormatDefault_Click(int index)
{
    if (!hostValid())
        return;
    // Index 0, 1 or 2 picks the PL Default, CSV or HTML format, matching the button order.
    SetDefaultLogFormat(HostIndex, qint16(index));
    PrintMsg(QStringLiteral("Settings"), QStringLiteral("Log filename and/or its extension may have changed."), false);
}

void frmSettings::cmdDynVarInsert_Click(int index)
{
    const QString caption = ShowDynVarMenu(cmdDynVarInsert[index], false);
    // An empty caption means the menu was dismissed without a choice.
    if (caption.isEmpty())
        return;
    // QLineEdit::insert places the variable at the cursor, replacing any selection.
    txtLogFormat[index]->insert(DynVarFromCaption(caption));
}

void frmSettings::cmdTestDynLogData_Click(int index)
{
    StepTrap trap(QStringLiteral("cmdTestDynLogData_Click"), kForm, kObject);
    if (!hostValid())
        return;
    const QString path = g_DataFolder
                         + (IsHtmlLogFile(HostIndex) ? QStringLiteral("/test.htm") : QStringLiteral("/test.txt"));
    if (CreateEmptyFile(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            // Written as the data log writes its lines, so the test shows what the log will hold: HTML
            // by the log's name or by the header it is given here.
            const bool html = isHtmlFile(record().Logging.LogFile, txtLogFormat[0]->text());
            // Writes every header up to the one tested. Testing the entry header writes the log
            // header line first, then the entry line.
            for (int i = 0; i <= index; ++i) {
                file.write(logLineBytes(ProcDynDataReplacements(HostIndex, txtLogFormat[i]->text()), html) + "\r\n");
            }
            file.close();
            ui::shellOpen(path);
            return;
        }
    }
    // Reached when the test file cannot be created or opened. The message still shows the expanded
    // text.
    ui::messageBox(this, QMessageBox::NoIcon, QStringLiteral("Unable to save to test file.  File is locked."),
                   ProcDynDataReplacements(HostIndex, txtLogFormat[index]->text()));
}
