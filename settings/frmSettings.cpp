#include "settings/frmSettings.h"

#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/StatusMessages.h"
#include "core/UnitRegistry.h"
#include "core/VbRuntime.h"
#include "core/Workspace.h"
#include "core/modDLG.h"
#include "core/modMain.h"
#include "mainwindow/Twips.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/mnuDynVarMenu.h"
#include "monitor/DynamicData.h"
#include "monitor/LogTemplates.h"
#include "monitor/frmMeter.h"
#include "platform/AnsiCodec.h"
#include "platform/ProgramFolder.h"
#include "platform/UiSeams.h"
#include "settings/SettingsRules.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"
#include "unitlink/QueueEntry.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <cmath>

frmSettings* frmSettings::s_instance = nullptr;

namespace {

const QString kForm = QStringLiteral("Form");
const QString kObject = QStringLiteral("frmSettings");

const char* const kTabText = "Tolerance/Delay,Labels,Notifications,Alarms,Admin,Connection,Logging";
const char* const kEventText =
    "Disabled,Silence ON (CH1),Silence ON (CH2),Silence ON (CH1 AND CH2),Silence ON (CH1 OR CH2),"
    "Silence OFF (CH1),Silence OFF (CH2),Silence OFF (CH1 AND CH2),Silence OFF (CH1 OR CH2),"
    "Overload ON (CH1),Overload ON (CH2),Overload ON (CH1 AND CH2),Overload ON (CH1 OR CH2),"
    "Overload OFF (CH1),Overload OFF (CH2),Overload OFF (CH1 AND CH2),Overload OFF (CH1 OR CH2),"
    "External 1 ON,External 2 ON,External 1 AND 2 ON,External 1 OR 2 ON,"
    "External 1 OFF,External 2 OFF,External 1 AND 2 OFF,External 1 OR 2 OFF";
const char* const kActionText =
    "No Action,Turn ON Custom 1,Turn OFF Custom 1,Turn ON Custom 2,Turn OFF Custom 2,"
    "Momentary: Relay 1,Momentary: Relay 2,Momentary: Relay 3,Momentary: Relay 4,Momentary: Relay 5,"
    "Momentary: Relay 6,Latch: Relay 1,Latch: Relay 2,Latch: Relay 3,Latch: Relay 4,Latch: Relay 5,"
    "Latch: Relay 6,Unlatch: Relay 1,Unlatch: Relay 2,Unlatch: Relay 3,Unlatch: Relay 4,"
    "Unlatch: Relay 5,Unlatch: Relay 6,Reset the Unit";
const char* const kAlarmTypeText =
    "Silence CH1 ON,Silence CH2 ON,Silence CH1 AND CH2 ON,Silence CH1 OFF,Silence CH2 OFF,"
    "Silence CH1 AND CH2 OFF,Overload CH1 ON,Overload CH2 ON,Overload CH1 AND CH2 ON,Overload CH1 OFF,"
    "Overload CH2 OFF,Overload CH1 AND CH2 OFF,External 1 ON,External 2 ON,External 1 AND 2 ON,"
    "External 1 OFF,External 2 OFF,External 1 AND 2 OFF,Custom 1 ON,Custom 2 ON,Custom 1 AND 2 ON,"
    "Custom 1 OFF,Custom 2 OFF,Custom 1 AND 2 OFF,Disconnected";
const char* const kScheduleText = "Disabled,Every hour,Every 3 hours,Every 12 hours,Every day,Every week,"
                                  "Every month,On reaching size limit";

// Designed page heights in twips; only the Logging page is taller than the page area.
constexpr int kPageHeightTwips[7] = {5355, 5655, 5295, 3495, 1035, 795, 8235};
constexpr int kPageAreaTwips = 5835;

const char* const kValueCaptions[8][2] = {
    {"Channel 1 tolerance value for silence (%)", "Channel 2 tolerance value for silence (%)"},
    {"Channel 1 tolerance value for overload (%)", "Channel 2 tolerance value for overload (%)"},
    {"Channel 1 silence alarm ON delay value", "Channel 2 silence alarm ON delay value"},
    {"Channel 1 silence alarm OFF delay value", "Channel 2 silence alarm OFF delay value"},
    {"Channel 1 overload alarm ON delay value", "Channel 2 overload alarm ON delay value"},
    {"Channel 1 overload alarm OFF delay value", "Channel 2 overload alarm OFF delay value"},
    {"External 1 alarm ON delay value", "External 2 alarm ON delay value"},
    {"External 1 alarm OFF delay value", "External 2 alarm OFF delay value"}};
const char* const kValueBoxNames[8] = {"txtSilSet",         "txtOverSet",         "txtSilONAlarmDet",
                                       "txtSilOFFAlarmDet", "txtOverONAlarmDet",  "txtOverOFFAlarmDet",
                                       "txtExtONAlarmDet",  "txtExtOFFAlarmDet"};
const char* const kValueButtonNames[8] = {"cmdSilSubmit",      "cmdOverSubmit",      "cmdSilONAlarmDet",
                                          "cmdSilOFFAlarmDet", "cmdOverONAlarmDet",  "cmdOverOFFAlarmDet",
                                          "cmdExtONAlarmDet",  "cmdExtOFFAlarmDet"};

const char* const kLabelCaptions[17] = {
    "Unit name",           "Channel 1 name",          "Channel 2 name",          "Channel 1 relay 1 name",
    "Channel 1 relay 2 name", "Channel 1 relay 3 name", "Channel 2 relay 1 name", "Channel 2 relay 2 name",
    "Channel 2 relay 3 name", "Channel 1 silence name", "Channel 2 silence name", "Channel 1 overload name",
    "Channel 2 overload name", "Custom LED 1 name",     "Custom LED 2 name",      "External input 1 name",
    "External input 2 name"};

const char* const kAlarmEnableCaptions[6] = {"Enable CH1 silence alarms",   "Enable CH2 silence alarms",
                                             "Enable CH1 overload alarms",  "Enable CH2 overload alarms",
                                             "Enable External 1 alarms",    "Enable External 2 alarms"};

const char* const kSettingsFilter = "Kelvo Settings File (*.txt)|*.txt|All files (*.*)|*.*";

QStringList splitList(const char* text)
{
    return QString::fromLatin1(text).split(QLatin1Char(','));
}

// The leading number of a box; a number too large to read counts as not read.
double readNumber(const QString& text, bool* ok = nullptr)
{
    try {
        if (ok)
            *ok = true;
        return vbVal(text);
    } catch (const VbError&) {
        if (ok)
            *ok = false;
        return 0;
    }
}

QString removeQuotes(QString text)
{
    text.remove(QChar(34));
    text.remove(QChar(39));
    return text;
}

// Limits what can be typed into a box without cutting texts that the program itself writes.
void limitTyping(QLineEdit* box, int maxLength)
{
    box->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^.{0,%1}$").arg(maxLength),
                           QRegularExpression::DotMatchesEverythingOption),
        box));
}

// A drop-down list that tells before its list opens.
class DropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> onDropDown;
    void showPopup() override
    {
        if (onDropDown)
            onDropDown();
        QComboBox::showPopup();
    }
};

// The record field a name box edits.
QString& labelFieldOf(LocationData& rec, int index)
{
    switch (index) {
    case 0:
        return rec.UnitName;
    case 1:
    case 2:
        return rec.Channels[index - 1].Name;
    case 9:
    case 10:
        return rec.SilenceAlarms[index - 9].Name;
    case 11:
    case 12:
        return rec.OverloadAlarms[index - 11].Name;
    case 13:
    case 14:
        return rec.CustomLEDs[index - 13].Name;
    case 15:
    case 16:
        return rec.ExtInputs[index - 15].Name;
    default:
        return rec.UnitRelays.at(index - 3).Name;
    }
}

// Paints the outgoing page sliding out to the left and the incoming one following it, over the page
// area, while the real pages have already been switched underneath.
class SlideOverlay : public QWidget {
public:
    SlideOverlay(QWidget* parent, QPixmap from, QPixmap to)
        : QWidget(parent), m_from(std::move(from)), m_to(std::move(to))
    {
        setObjectName(QStringLiteral("pageSlide"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
    }
    void setOffset(int x)
    {
        m_x = x;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.drawPixmap(m_x, 0, m_from);
        painter.drawPixmap(m_x + m_from.width() / int(m_from.devicePixelRatio()) + twipsToPxX(60), 0, m_to);
    }

private:
    QPixmap m_from;
    QPixmap m_to;
    int m_x = 0;
};

QPushButton* submitButton(QWidget* parent, const QString& name)
{
    auto* b = new QPushButton(QStringLiteral("Submit"), parent);
    b->setObjectName(name);
    b->setEnabled(false);
    return b;
}

QLineEdit* lineEdit(QWidget* parent, const QString& name, const QString& text = QString())
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
}

} // namespace

// ---- life cycle -------------------------------------------------------------------------------------

frmSettings* frmSettings::instance()
{
    return s_instance;
}

frmSettings* frmSettings::load()
{
    if (!s_instance) {
        s_instance = new frmSettings();
        s_instance->Form_Load();
    }
    return s_instance;
}

void frmSettings::unload()
{
    if (frmSettings* window = s_instance) {
        window->Form_Unload();
        window->hide();
        window->deleteLater();
    }
}

frmSettings::frmSettings(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmSettings"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFont(QFont(QStringLiteral("Arial"), 8));
    buildFrame();
    buildTolerancePage();
    buildLabelsPage();
    buildNotificationsPage();
    buildAlarmsPage();
    buildAdminPage();
    buildConnectionPage();
    buildLoggingPage();
    SetFormBackColor(this, QColor(208, 224, 255));
}

frmSettings::~frmSettings()
{
    if (s_instance == this)
        s_instance = nullptr;
}

void frmSettings::buildFrame()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* tabRow = new QHBoxLayout;
    tabRow->setSpacing(0);
    const QStringList captions = splitList(kTabText);
    int rowWidth = 0;
    for (int i = 0; i < 7; ++i) {
        auto* tab = new QRadioButton(captions[i], this);
        tab->setObjectName(QStringLiteral("optTabs_%1").arg(i));
        tab->setToolTip(captions[i]);
        // Option buttons drawn as push buttons: no round indicator, a sunken face when chosen.
        tab->setStyleSheet(QStringLiteral(
            "QRadioButton { border: 1px solid #808080; padding: 4px 2px; background: #e4ecff; }"
            "QRadioButton:checked { background: #ffffff; border-bottom: 2px solid #3060c0; font-weight: bold; }"
            "QRadioButton::indicator { width: 0px; height: 0px; border: none; image: none; margin: 0px; }"));
        const int width = tab->fontMetrics().horizontalAdvance(captions[i] + QStringLiteral("     ")) + 8;
        tab->setFixedWidth(width);
        rowWidth += width;
        optTabs[i] = tab;
        tabRow->addWidget(tab);
        connect(tab, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optTabs_Click(i);
        });
    }
    tabRow->addStretch(1);
    layout->addLayout(tabRow);

    // The outline holds the page area and, at its right edge, the scroll bar.
    auto* outline = new QFrame(this);
    outline->setObjectName(QStringLiteral("shOutline_1"));
    outline->setFrameShape(QFrame::Box);
    auto* area = new QHBoxLayout(outline);
    area->setContentsMargins(1, 1, 1, 1);
    area->setSpacing(0);
    pages = new QStackedWidget(outline);
    pages->setObjectName(QStringLiteral("pageContainer"));
    VScroll = new QScrollBar(Qt::Vertical, outline);
    VScroll->setObjectName(QStringLiteral("VScroll"));
    VScroll->setEnabled(false);
    const int areaHeight = twipsToPxY(kPageAreaTwips - 120) - 2;
    pages->setFixedHeight(areaHeight);
    VScroll->setFixedHeight(areaHeight);
    for (int i = 0; i < 7; ++i) {
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("fraPage_%1").arg(i));
        m_PageHolder[i] = holder;
        auto* p = new QWidget(holder);
        p->setObjectName(QStringLiteral("page_%1").arg(i));
        page[i] = p;
        pages->addWidget(holder);
    }
    area->addWidget(pages);
    area->addWidget(VScroll);
    layout->addWidget(outline, 0, Qt::AlignLeft);
    connect(VScroll, &QScrollBar::valueChanged, this, [this] { VScroll_Change(); });

    auto* band = new QHBoxLayout;
    fraChannelEnables = new QGroupBox(QStringLiteral("Channel Enables"), this);
    fraChannelEnables->setObjectName(QStringLiteral("fraSettings_3"));
    auto* chLayout = new QVBoxLayout(fraChannelEnables);
    for (int i = 0; i < 2; ++i) {
        chkCHEnab[i] = new QCheckBox(QStringLiteral("Enable channel %1 monitoring").arg(i + 1), fraChannelEnables);
        chkCHEnab[i]->setObjectName(QStringLiteral("chkCHEnab_%1").arg(i));
        chLayout->addWidget(chkCHEnab[i]);
        connect(chkCHEnab[i], &QCheckBox::toggled, this, [this, i] { chkCHEnab_Click(i); });
    }
    chLayout->addStretch(1);
    fraAlarmEnables = new QGroupBox(QStringLiteral("Alarm Enables"), this);
    fraAlarmEnables->setObjectName(QStringLiteral("fraSettings_7"));
    auto* alLayout = new QGridLayout(fraAlarmEnables);
    alLayout->setVerticalSpacing(1);
    for (int i = 0; i < 6; ++i) {
        chkAlarmMonEnabled[i] = new QCheckBox(QString::fromLatin1(kAlarmEnableCaptions[i]), fraAlarmEnables);
        chkAlarmMonEnabled[i]->setObjectName(QStringLiteral("chkAlarmMonEnabled_%1").arg(i));
        alLayout->addWidget(chkAlarmMonEnabled[i], i % 3, i / 3);
        connect(chkAlarmMonEnabled[i], &QCheckBox::toggled, this, [this, i] { chkAlarmMonEnabled_Click(i); });
    }
    band->addWidget(fraChannelEnables);
    band->addWidget(fraAlarmEnables, 1);

    auto* right = new QVBoxLayout;
    lblFWVersion = new QLabel(QStringLiteral("Firmware ver. N/A"), this);
    lblFWVersion->setObjectName(QStringLiteral("lblFWVersion"));
    right->addWidget(lblFWVersion);
    auto* buttons = new QHBoxLayout;
    cmdImport = new QPushButton(QStringLiteral("Import"), this);
    cmdImport->setObjectName(QStringLiteral("cmdImport"));
    cmdExport = new QPushButton(QStringLiteral("Export"), this);
    cmdExport->setObjectName(QStringLiteral("cmdExport"));
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    buttons->addWidget(cmdImport);
    buttons->addWidget(cmdExport);
    right->addStretch(1);
    right->addLayout(buttons);
    right->addWidget(cmdClose);
    band->addLayout(right);
    layout->addLayout(band);
    // The page area spans the tab row, or the band below it when that is wider.
    const int areaWidth = std::max(rowWidth, band->sizeHint().width()) - VScroll->sizeHint().width() - 2;
    pages->setFixedWidth(areaWidth);
    for (QWidget* p : page)
        p->setFixedWidth(areaWidth);
    connect(cmdImport, &QPushButton::clicked, this, [this] { cmdImport_Click(); });
    connect(cmdExport, &QPushButton::clicked, this, [this] { cmdExport_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { close(); });
}

void frmSettings::buildTolerancePage()
{
    m_valueBoxes = {&txtSilSet,         &txtOverSet,         &txtSilONAlarmDet, &txtSilOFFAlarmDet,
                    &txtOverONAlarmDet, &txtOverOFFAlarmDet, &txtExtONAlarmDet, &txtExtOFFAlarmDet};
    m_valueButtons = {&cmdSilSubmit,      &cmdOverSubmit,      &cmdSilONAlarmDet, &cmdSilOFFAlarmDet,
                      &cmdOverONAlarmDet, &cmdOverOFFAlarmDet, &cmdExtONAlarmDet, &cmdExtOFFAlarmDet};
    QWidget* p = page[0];
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(1);
    int line = 0;
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < 2; ++i) {
            grid->addWidget(new QLabel(QString::fromLatin1(kValueCaptions[row][i]), p), line, 0);
            QLineEdit* box = lineEdit(p, QStringLiteral("%1_%2").arg(QLatin1String(kValueBoxNames[row])).arg(i),
                                      QStringLiteral("0"));
            box->setFixedSize(50, 19);
            limitTyping(box, 3);
            (*m_valueBoxes[row])[i] = box;
            QPushButton* button = submitButton(p, QStringLiteral("%1_%2").arg(QLatin1String(kValueButtonNames[row])).arg(i));
            button->setFixedSize(80, 19);
            (*m_valueButtons[row])[i] = button;
            grid->addWidget(box, line, 1);
            grid->addWidget(button, line, 2);
            connect(box, &QLineEdit::textChanged, this, [this, row, i] { valueRow_Change(row, i); });
            connect(button, &QPushButton::clicked, this, [this, row, i] { valueRow_Submit(row, i); });
            ++line;
        }
    }
    cmdSetSubmitAll = new QPushButton(QStringLiteral("Submit all settings"), p);
    cmdSetSubmitAll->setObjectName(QStringLiteral("cmdSetSubmitAll"));
    cmdSetSubmitAll->setEnabled(false);
    grid->addWidget(cmdSetSubmitAll, line, 0, Qt::AlignLeft);
    connect(cmdSetSubmitAll, &QPushButton::clicked, this, [this] { cmdSetSubmitAll_Click(); });
}

void frmSettings::buildLabelsPage()
{
    QWidget* p = page[1];
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(6, 3, 6, 3);
    grid->setVerticalSpacing(1);
    for (int i = 0; i < 17; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(kLabelCaptions[i]), p), i, 0);
        txtLbl[i] = lineEdit(p, QStringLiteral("txtLbl_%1").arg(i));
        cmdLblSubmit[i] = submitButton(p, QStringLiteral("cmdLblSubmit_%1").arg(i));
        txtLbl[i]->setFixedHeight(19);
        cmdLblSubmit[i]->setFixedSize(80, 19);
        grid->addWidget(txtLbl[i], i, 1);
        grid->addWidget(cmdLblSubmit[i], i, 2);
        connect(txtLbl[i], &QLineEdit::textChanged, this, [this, i] { txtLbl_Change(i); });
        connect(txtLbl[i], &QLineEdit::editingFinished, this, [this, i] { txtLbl_Validate(i); });
        // Leaving the box strips quotes even when nothing was typed (a name as the unit reports it).
        txtLbl[i]->installEventFilter(this);
        connect(cmdLblSubmit[i], &QPushButton::clicked, this, [this, i] { cmdLblSubmit_Click(i); });
    }
    cmdLblSubmitAll = new QPushButton(QStringLiteral("Submit all labels"), p);
    cmdLblSubmitAll->setObjectName(QStringLiteral("cmdLblSubmitAll"));
    cmdLblSubmitAll->setEnabled(false);
    grid->addWidget(cmdLblSubmitAll, 17, 0, Qt::AlignLeft);
    connect(cmdLblSubmitAll, &QPushButton::clicked, this, [this] { cmdLblSubmitAll_Click(); });
}

void frmSettings::buildNotificationsPage()
{
    QWidget* p = page[2];
    auto* layout = new QVBoxLayout(p);
    layout->setContentsMargins(6, 4, 6, 4);
    lstChanEmails = new QTreeWidget(p);
    lstChanEmails->setObjectName(QStringLiteral("lstChanEmails"));
    lstChanEmails->setRootIsDecorated(false);
    lstChanEmails->setColumnCount(4);
    lstChanEmails->setHeaderLabels({QStringLiteral("Wait (s)"), QStringLiteral("Email Address"),
                                    QStringLiteral("Time"), QStringLiteral("Event")});
    const char* keys[4] = {"", "email", "time", "event"};
    for (int c = 1; c < 4; ++c)
        lstChanEmails->headerItem()->setData(c, Qt::UserRole, QString::fromLatin1(keys[c]));
    lstChanEmails->setColumnWidth(0, 60);
    lstChanEmails->setColumnWidth(1, 170);
    lstChanEmails->setColumnWidth(2, 100);
    lstChanEmails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstChanEmails->setToolTip(
        QStringLiteral("Emails to send in order from top to bottom when this site has an alarm of any kind."));
    lstChanEmails->viewport()->installEventFilter(this);
    layout->addWidget(lstChanEmails, 1);
    connect(lstChanEmails, &QTreeWidget::itemClicked, this, [this] { lstChanEmails_Click(); });
    connect(lstChanEmails, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) { lstChanEmails_AfterLabelEdit(item, column); });

    cmbEmailEvent = new QComboBox(lstChanEmails->viewport());
    cmbEmailEvent->setObjectName(QStringLiteral("cmbEmailEvent"));
    cmbEmailEvent->hide();
    cmbEmailEvent->installEventFilter(this);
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

    mnuEmails = new QMenu(this);
    mnuEmails->setObjectName(QStringLiteral("mnuEmails"));
    mnuEmailAddMenu = mnuEmails->addMenu(QStringLiteral("Add/Update"));
    mnuEmailAdd = mnuEmailAddMenu->menuAction();
    mnuEmailAdd->setObjectName(QStringLiteral("mnuEmailAdd"));
    QAction* none = mnuEmailAddMenu->addAction(QStringLiteral("No Emails Available"));
    none->setObjectName(QStringLiteral("mnuEmailAddr_0"));
    mnuEmailAddr.append(none);
    connect(none, &QAction::triggered, this, [this] { mnuEmailAddr_Click(0); });
    mnuEmailRem = mnuEmails->addAction(QStringLiteral("Remove"));
    mnuEmailRem->setObjectName(QStringLiteral("mnuEmailRem"));
    connect(mnuEmailRem, &QAction::triggered, this, [this] { mnuEmailRem_Click(); });
}

void frmSettings::buildAlarmsPage()
{
    QWidget* p = page[3];
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(6, 4, 6, 4);
    auto* seq = new DropDownCombo(p);
    seq->onDropDown = [this] { cmbSeq_DropDown(); };
    cmbSeq = seq;
    cmbSeq->setObjectName(QStringLiteral("cmbSeq"));
    txtAlarmLabel = lineEdit(p, QStringLiteral("txtAlarmLabel"));
    grid->addWidget(new QLabel(QStringLiteral("Alarm #"), p), 0, 0);
    grid->addWidget(cmbSeq, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Label:"), p), 0, 2);
    grid->addWidget(txtAlarmLabel, 0, 3);
    cmbEvent = new QComboBox(p);
    cmbEvent->setObjectName(QStringLiteral("cmbEvent"));
    grid->addWidget(new QLabel(QStringLiteral("Event:"), p), 1, 0);
    grid->addWidget(cmbEvent, 1, 1, 1, 3);
    for (int i = 0; i < 3; ++i) {
        cmbAction[i] = new QComboBox(p);
        cmbAction[i]->setObjectName(QStringLiteral("cmbAction_%1").arg(i));
        txtPause[i] = lineEdit(p, QStringLiteral("txtPause_%1").arg(i), QStringLiteral("0"));
        grid->addWidget(new QLabel(QStringLiteral("Action:"), p), 2 + i, 0);
        grid->addWidget(cmbAction[i], 2 + i, 1);
        grid->addWidget(new QLabel(QStringLiteral("Pause:"), p), 2 + i, 2);
        grid->addWidget(txtPause[i], 2 + i, 3);
        connect(cmbAction[i], &QComboBox::currentIndexChanged, this, [this] { sequenceControl_Change(); });
        connect(txtPause[i], &QLineEdit::textChanged, this, [this, i] { txtPause_Change(i); });
    }
    txtRepDelay = lineEdit(p, QStringLiteral("txtRepDelay"), QStringLiteral("0"));
    grid->addWidget(new QLabel(QStringLiteral("Repeat (5 second resolution):"), p), 5, 0, 1, 2);
    grid->addWidget(txtRepDelay, 5, 3);
    cmdSeqSubmitAll = new QPushButton(QStringLiteral("Submit all sequences"), p);
    cmdSeqSubmitAll->setObjectName(QStringLiteral("cmdSeqSubmitAll"));
    cmdSeqSubmitAll->setEnabled(false);
    cmdSeqSubmit = submitButton(p, QStringLiteral("cmdSeqSubmit"));
    grid->addWidget(cmdSeqSubmitAll, 6, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(cmdSeqSubmit, 6, 3, Qt::AlignRight);
    grid->setRowStretch(7, 1);
    connect(cmbSeq, &QComboBox::currentIndexChanged, this, [this] { cmbSeq_Click(); });
    connect(cmbEvent, &QComboBox::currentIndexChanged, this, [this] { sequenceControl_Change(); });
    connect(txtRepDelay, &QLineEdit::textChanged, this, [this] { txtRepDelay_Change(); });
    connect(txtAlarmLabel, &QLineEdit::textChanged, this, [this] { txtAlarmLabel_Change(); });
    connect(cmdSeqSubmit, &QPushButton::clicked, this, [this] { cmdSeqSubmit_Click(); });
    connect(cmdSeqSubmitAll, &QPushButton::clicked, this, [this] { cmdSeqSubmitAll_Click(); });
}

void frmSettings::buildAdminPage()
{
    QWidget* p = page[4];
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(1);
    const char* captions[3] = {"Admin PW", "Controller PW", "Reader PW"};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(captions[i]), p), i, 0);
        txtAdminSet[i] = lineEdit(p, QStringLiteral("txtAdminSet_%1").arg(i));
        txtAdminSet[i]->setEchoMode(QLineEdit::Password);
        cmdAdminSubmit[i] = submitButton(p, QStringLiteral("cmdAdminSubmit_%1").arg(i));
        grid->addWidget(txtAdminSet[i], i, 1);
        grid->addWidget(cmdAdminSubmit[i], i, 2);
        connect(txtAdminSet[i], &QLineEdit::textChanged, this, [this, i] { txtAdminSet_Change(i); });
        connect(cmdAdminSubmit[i], &QPushButton::clicked, this, [this, i] { cmdAdminSubmit_Click(i); });
    }
    grid->setColumnStretch(3, 1);
}

void frmSettings::buildConnectionPage()
{
    QWidget* p = page[5];
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(1);
    chkStatIP = new QCheckBox(QStringLiteral("Enable Static IP"), p);
    chkStatIP->setObjectName(QStringLiteral("chkStatIP"));
    grid->addWidget(chkStatIP, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("IP Address:"), p), 0, 1);
    for (int i = 0; i < 4; ++i) {
        txtStatIP[i] = lineEdit(p, QStringLiteral("txtStatIP_%1").arg(i), QStringLiteral("0"));
        txtStatIP[i]->setFixedWidth(40);
        grid->addWidget(txtStatIP[i], 0, 2 + i);
        connect(txtStatIP[i], &QLineEdit::textChanged, this, [this] { txtStatIP_Change(); });
    }
    cmdIPSubmit = submitButton(p, QStringLiteral("cmdIPSubmit"));
    grid->addWidget(cmdIPSubmit, 0, 6);
    lblUpdateIP = new QLabel(QStringLiteral("Updating IP address.  Will attempt to reconnect automatically..."), p);
    lblUpdateIP->setObjectName(QStringLiteral("lblUpdateIP"));
    lblUpdateIP->setStyleSheet(QStringLiteral("color: red;"));
    lblUpdateIP->hide();
    grid->addWidget(lblUpdateIP, 1, 0, 1, 7);
    grid->setColumnStretch(7, 1);
    connect(chkStatIP, &QCheckBox::toggled, this, [this] { chkStatIP_Click(); });
    connect(cmdIPSubmit, &QPushButton::clicked, this, [this] { cmdIPSubmit_Click(); });
}

void frmSettings::buildLoggingPage()
{
    QWidget* p = page[6];
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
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

    auto numberRow = [&](QLineEdit*& box, const char* name, const char* before, const char* after,
                         const char* tip) {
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
        connect(box, &QLineEdit::editingFinished, this, [box] { ValidateInt(box); });
    };
    numberRow(txtLogInt, "txtLogInt", "Log every", "mins (0 to disable)",
              "Log at certain interval. 0 disables software logging for this site.");
    numberRow(txtSizeLimit, "txtSizeLimit", "Limit log size to", "KBs (auto-archived when size reached)",
              "Monitor log file not to exceed this size.  Previous log file will be archived when quota is reached.");
    numberRow(txtLogDays, "txtLogDays", "Delete archived logs older than ", "days (0 to disable)",
              "Auto-delete log files that are older than specified number of days.  0 will turn off auto-delete "
              "of software logs for this site.");

    auto scheduleRow = [&](QComboBox*& list, QLabel*& link, const char* name, const char* linkName,
                           const char* caption, const char* tip, bool email) {
        list = new QComboBox(p);
        list->setObjectName(QString::fromLatin1(name));
        list->setToolTip(QString::fromLatin1(tip));
        link = new QLabel(QStringLiteral("N/A"), p);
        link->setObjectName(QString::fromLatin1(linkName));
        link->setCursor(Qt::PointingHandCursor);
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
    connect(chkAppendMarkers, &QCheckBox::toggled, this,
            [this](bool on) { fraLogAlarmAppend->setVisible(on); });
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
    fraDeliveryDetails->adjustSize();
    fraDeliveryDetails->hide();
    connect(cmdDeliveryDetailsOK, &QPushButton::clicked, this, [this] { cmdDeliveryDetailsOK_Click(); });
}

// ---- opening and closing ------------------------------------------------------------------------

void frmSettings::Form_Load()
{
    StepTrap trap(QStringLiteral("Form_Load"), kForm, kObject);
    frmMain* main = frmMain::instance();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QTreeWidgetItem* row = g_SelItem;
    const QString key = row ? row->text(0) : QString();
    trap.step(20, [&] {
        if (row)
            DisconnectLocation(row);
    });
    setWindowTitle(QStringLiteral("Settings for ") + key);
    HostIndex = Host2Index(key);
    if (!isValidIDx(HostIndex)) {
        m_loadFailed = true;
        QApplication::restoreOverrideCursor();
        ui::messageBox(this, QMessageBox::Critical, g_AppTitleVersion,
                       QStringLiteral("Unable to locate database for this host."));
        return;
    }
    trap.step(80, [&] {
        const LocationData& rec = Locations.at(HostIndex);
        lblFWVersion->setText(rec.FirmwareMajor == 0 && rec.FirmwareMinor == 0
                                  ? QStringLiteral("Firmware ver. N/A")
                                  : QStringLiteral("Firmware v%1.%2").arg(rec.FirmwareMajor).arg(rec.FirmwareMinor));
    });
    m_HostPortIDx = key;
    // A job cut off by a flushed queue must not leave the next window with a busy button.
    g_SubmitAllLabelsBusy = false;
    g_SubmitAllSettingsBusy = false;
    g_SubmitAllSequencesBusy = false;
    trap.step(120, [&] { optTabs[2]->setChecked(true); });
    trap.step(130, [&] {
        // Filled quietly: the record is shown once everything is in place.
        const QSignalBlocker b0(cmbSeq), b1(cmbEvent), b2(cmbAction[0]), b3(cmbAction[1]), b4(cmbAction[2]);
        for (int k = 1; k <= 9; ++k)
            cmbSeq->addItem(QString::number(k));
        cmbEvent->addItems(splitList(kEventText));
        for (const QString& action : splitList(kActionText)) {
            for (QComboBox* list : cmbAction)
                list->addItem(action);
        }
        for (QLineEdit* box : txtAdminSet)
            limitTyping(box, 8);
        // A hard limit: a longer name as the unit reports it is cut, never typed onto or sent.
        for (int i = 0; i <= 12; ++i)
            txtLbl[i]->setMaxLength(16);
        limitTyping(txtAlarmLabel, 14);
        cmbEmailEvent->addItems(splitList(kAlarmTypeText));
    });
    trap.step(140, [&] { LoadAlarmNotifications(); });
    trap.step(141, [&] { LoadLoggingSettings(); });
    trap.step(150, [&] {
        downloadSettings(HostIndex);
        downloadAlarmData(HostIndex);
    });
    trap.step(160, [&] { SetAdminRestrictions(); });
    trap.step(170, [&] { DisplaySettings(); });
    QApplication::restoreOverrideCursor();
    if (main)
        main->unsetCursor();
}

void frmSettings::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    StepTrap trap(QStringLiteral("Form_QueryUnload"), kForm, kObject);
    if (!m_loadFailed) {
        trap.step(10, [&] { SaveAlarmNotifications(); });
        trap.step(20, [&] { SaveLoggingSettings(); });
    }
    // The edited unit's row, followed through an address change (the unit window carries the key).
    QTreeWidgetItem* row = nullptr;
    if (frmMeter* m = meter())
        row = findUnitRow(m->HostPortIDx());
    if (!row)
        row = g_SelItem;
    if (s_instance == this)
        s_instance = nullptr;
    // Destroyed later, but no longer "loaded" for anyone who asks by name from now on.
    setObjectName(QStringLiteral("frmSettings_unloaded"));
    if (g_AppClosing)
        return;
    trap.step(30, [&] { ProcessWorkSpaceSave(); });
    frmMain* main = frmMain::instance();
    if (main && main->lstDisplay)
        main->lstDisplay->setEnabled(true);
    trap.step(40, [&] {
        if (row)
            ConnectLocation(row);
    });
    if (main && main->isVisible()) {
        main->raise();
        main->activateWindow();
    }
}

void frmSettings::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
    deleteLater();
}

// ---- frame ----------------------------------------------------------------------------------------

void frmSettings::optTabs_Click(int index)
{
    StepTrap trap(QStringLiteral("optTabs_Click"), kForm, kObject);
    const int previous = pages->currentIndex();
    QPixmap outgoing;
    if (isVisible() && previous >= 0 && previous != index)
        outgoing = pages->currentWidget()->grab();
    pages->setCurrentIndex(index);
    page[index]->move(0, 0);
    m_CurPage = qint16(index);
    const int pageHeight = std::max(twipsToPxY(kPageHeightTwips[index]), page[index]->minimumSizeHint().height());
    page[index]->setFixedHeight(pageHeight);
    if (index == 6)
        placeDeliveryDetails();
    const int difference = pageHeight - pages->height();
    if (difference > 0) {
        VScroll->blockSignals(true);
        VScroll->setRange(0, difference);
        VScroll->setSingleStep(int(std::nearbyint(difference / 2.0)));
        VScroll->setPageStep(difference);
        VScroll->setValue(0);
        VScroll->blockSignals(false);
        VScroll->setEnabled(true);
    } else {
        // No thumb left where the previous page had it.
        VScroll->blockSignals(true);
        VScroll->setRange(0, 0);
        VScroll->setValue(0);
        VScroll->blockSignals(false);
        VScroll->setEnabled(false);
    }
    if (!outgoing.isNull()) {
        // The slide: steps of 200 twips, the new page 60 twips behind the old one.
        auto* overlay = new SlideOverlay(pages, outgoing, pages->currentWidget()->grab());
        overlay->show();
        auto* slide = new QVariantAnimation(overlay);
        const int step = std::max(1, twipsToPxX(200));
        const int distance = outgoing.width() / int(outgoing.devicePixelRatio()) + twipsToPxX(60);
        slide->setStartValue(0);
        slide->setEndValue(-distance);
        slide->setDuration(std::max(1, distance / step) * 8);
        connect(slide, &QVariantAnimation::valueChanged, overlay,
                [overlay, step](const QVariant& v) { overlay->setOffset(v.toInt() / step * step); });
        connect(slide, &QVariantAnimation::finished, overlay, &QObject::deleteLater);
        slide->start();
    }
}

void frmSettings::VScroll_Change()
{
    page[m_CurPage]->move(0, -VScroll->value());
}

frmMeter* frmSettings::meter() const
{
    if (!isValidIDx(HostIndex))
        return nullptr;
    return Meters.at(HostIndex).data();
}

bool frmSettings::hostValid() const
{
    return isValidIDx(HostIndex);
}

qint16 frmSettings::accessLevel() const
{
    frmMeter* m = meter();
    return m ? m->accLevel() : qint16(0);
}

LocationData& frmSettings::record()
{
    return Locations[HostIndex];
}

void frmSettings::queueCommand(const QString& query, const QString& comment)
{
    if (frmMeter* m = meter(); m && m->QueObj)
        m->QueObj->AddQue(QStringLiteral("GET"), m_HostPortIDx, QStringLiteral("get.spi"), query, 5000, comment);
}

void frmSettings::SetAdminRestrictions()
{
    StepTrap trap(QStringLiteral("SetAdminRestrictions"), kForm, kObject);
    if (hostValid()) {
        const bool level3 = accessLevel() > 2;
        QList<QPushButton*> submits{cmdSetSubmitAll, cmdLblSubmitAll, cmdSeqSubmit, cmdSeqSubmitAll, cmdIPSubmit};
        for (auto* rowButtons : m_valueButtons)
            submits << (*rowButtons)[0] << (*rowButtons)[1];
        for (QPushButton* b : cmdLblSubmit)
            submits << b;
        for (QPushButton* b : cmdAdminSubmit)
            submits << b;
        QList<QWidget*> controls;
        for (QWidget* w : findChildren<QWidget*>()) {
            if (qobject_cast<QGroupBox*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w)
                || qobject_cast<QTreeWidget*>(w) || qobject_cast<QPushButton*>(w))
                controls << w;
        }
        for (QWidget* w : std::as_const(controls)) {
            if (level3) {
                if (!submits.contains(qobject_cast<QPushButton*>(w)))
                    w->setEnabled(true);
            } else if (w->parentWidget() != page[6]) {
                w->setEnabled(false);
            }
        }
        cmdLblSubmitAll->setEnabled(level3);
        cmdSeqSubmitAll->setEnabled(level3);
        cmdSetSubmitAll->setEnabled(level3);
    }
    cmdClose->setEnabled(true);
}

void frmSettings::DisplaySettings()
{
    StepTrap trap(QStringLiteral("DisplaySettings"), kForm, kObject);
    if (!hostValid())
        return;
    m_Displaying = true;
    const LocationData rec = Locations.at(HostIndex);
    trap.step(20, [&] {
        for (int i = 0; i < 2; ++i) {
            txtSilSet[i]->setText(QString::number(rec.SilenceAlarms[i].Limit));
            txtOverSet[i]->setText(QString::number(rec.OverloadAlarms[i].Limit));
            txtSilONAlarmDet[i]->setText(QString::number(rec.SilOnDelay[i]));
            txtSilOFFAlarmDet[i]->setText(QString::number(rec.SilOffDelay[i]));
            txtOverONAlarmDet[i]->setText(QString::number(rec.OverOnDelay[i]));
            txtOverOFFAlarmDet[i]->setText(QString::number(rec.OverOffDelay[i]));
            txtExtONAlarmDet[i]->setText(QString::number(rec.ExtOnDelay[i]));
            txtExtOFFAlarmDet[i]->setText(QString::number(rec.ExtOffDelay[i]));
        }
    });
    trap.step(30, [&] {
        chkStatIP->setChecked(rec.StaticIP);
        for (int i = 0; i < 4; ++i)
            txtStatIP[i]->setText(QString::number(rec.IPAddress[i]));
    });
    trap.step(40, [&] {
        for (int i = 0; i < 2; ++i)
            chkCHEnab[i]->setChecked(rec.Channels[i].Enabled);
        for (int i = 0; i < 6; ++i)
            chkAlarmMonEnabled[i]->setChecked(rec.AlarmMonEnabled[i]);
    });
    trap.step(50, [&] {
        if (cmbSeq->currentIndex() == 0)
            cmbSeq_Click();
        else
            cmbSeq->setCurrentIndex(0);
    });
    trap.step(60, [&] {
        LocationData names = rec;
        for (int i = 0; i < 17; ++i)
            txtLbl[i]->setText(labelFieldOf(names, i));
    });
    m_Displaying = false;
}

// ---- tolerance, delay and enable commands -------------------------------------------------------

void frmSettings::chkAlarmMonEnabled_Click(int index)
{
    if (m_Displaying || !hostValid() || !admin())
        return;
    StepTrap trap(QStringLiteral("chkAlarmMonEnabled_Click"), kForm, kObject);
    const bool on = chkAlarmMonEnabled[index]->isChecked();
    record().AlarmMonEnabled[index] = on;
    const QString caption = chkAlarmMonEnabled[index]->text().remove(QStringLiteral("Enable "));
    trap.step(20, [&] {
        queueCommand(QStringLiteral("param_sp=%1&param2_sp=%2&cmd_sp=a").arg(index).arg(on ? 1 : 0),
                     (on ? QStringLiteral("en") : QStringLiteral("dis")) + QStringLiteral("able ") + caption);
    });
}

void frmSettings::chkCHEnab_Click(int index)
{
    if (m_Displaying || !hostValid() || !admin())
        return;
    StepTrap trap(QStringLiteral("chkCHEnab_Click"), kForm, kObject);
    const bool on = chkCHEnab[index]->isChecked();
    record().Channels[index].Enabled = on;
    trap.step(20, [&] {
        queueCommand(QStringLiteral("param_sp=%1&param2_sp=%2&cmd_sp=e").arg(index).arg(on ? 1 : 0),
                     (on ? QStringLiteral("en") : QStringLiteral("dis"))
                         + QStringLiteral("able monitoring on channel %1").arg(index + 1));
    });
}

QLineEdit* frmSettings::valueBox(int row, int index) const
{
    return (*m_valueBoxes.at(row)).at(index);
}

QPushButton* frmSettings::valueButton(int row, int index) const
{
    return (*m_valueButtons.at(row)).at(index);
}

quint8& frmSettings::valueField(int row, int index)
{
    LocationData& rec = record();
    switch (row) {
    case rowSilSet:
        return rec.SilenceAlarms[index].Limit;
    case rowOverSet:
        return rec.OverloadAlarms[index].Limit;
    case rowSilON:
        return rec.SilOnDelay[index];
    case rowSilOFF:
        return rec.SilOffDelay[index];
    case rowOverON:
        return rec.OverOnDelay[index];
    case rowOverOFF:
        return rec.OverOffDelay[index];
    case rowExtON:
        return rec.ExtOnDelay[index];
    default:
        return rec.ExtOffDelay[index];
    }
}

namespace {
int rowMaximum(int row)
{
    return row <= frmSettings::rowOverSet ? 100 : 255;
}

QString valueComment(int row, int index, const QString& x)
{
    const int n = index + 1;
    switch (row) {
    case frmSettings::rowSilSet:
        return QStringLiteral("silence limit set to ") + x;
    case frmSettings::rowOverSet:
        return QStringLiteral("overload limit set to ") + x;
    case frmSettings::rowSilON:
        return QStringLiteral("CH%1 silence ON alarm delay set to ").arg(n) + x;
    case frmSettings::rowSilOFF:
        return QStringLiteral("CH%1 silence OFF alarm delay set to ").arg(n) + x;
    case frmSettings::rowOverON:
        return QStringLiteral("CH%1 overload ON alarm delay set to ").arg(n) + x;
    case frmSettings::rowOverOFF:
        return QStringLiteral("CH%1 overload OFF alarm delay set to ").arg(n) + x;
    case frmSettings::rowExtON:
        return QStringLiteral("External %1 ON alarm delay set to ").arg(n) + x;
    default:
        return QStringLiteral("External %1 OFF alarm delay set to ").arg(n) + x;
    }
}
} // namespace

void frmSettings::valueRow_Change(int row, int index)
{
    if (!hostValid())
        return;
    bool ok = false;
    const double x = readNumber(valueBox(row, index)->text(), &ok);
    const bool enable = ok && x >= 0 && x <= rowMaximum(row) && x != valueField(row, index) && admin();
    valueButton(row, index)->setEnabled(enable);
}

void frmSettings::valueRow_Submit(int row, int index)
{
    if (!hostValid() || !admin())
        return;
    StepTrap trap(QString::fromLatin1(kValueButtonNames[row]) + QStringLiteral("_Click"), kForm, kObject);
    bool ok = false;
    const double x = readNumber(valueBox(row, index)->text(), &ok);
    const double rounded = std::nearbyint(x);
    const QString comment = valueComment(row, index, SettingsRules::shortestNumber(x));
    // A value the unit cannot take is not stored and not sent, so the report never claims a change
    // that did not happen.
    if (!ok || !(rounded >= 0 && rounded <= rowMaximum(row))) {
        PrintMsg(m_HostPortIDx, comment + QStringLiteral(" not sent: value out of range"), false);
        return;
    }
    quint8& field = valueField(row, index);
    field = quint8(rounded);
    const QString query = QStringLiteral("param_sp=%1&newdata_sp=%2&cmd2_sp=%3")
                              .arg(index)
                              .arg(field)
                              .arg(QChar(char16_t(u'a' + row)));
    trap.step(40, [&] { queueCommand(query, comment); });
    valueButton(row, index)->setEnabled(false);
}

void frmSettings::cmdSetSubmitAll_Click()
{
    if (!hostValid() || !admin())
        return;
    cmdSetSubmitAll->setEnabled(false);
    g_SubmitAllSettingsBusy = true;
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < 2; ++i)
            valueRow_Submit(row, i);
    }
}

// ---- names, passwords and address ---------------------------------------------------------------

void frmSettings::txtLbl_Change(int index)
{
    if (!hostValid())
        return;
    const QString text = txtLbl[index]->text();
    cmdLblSubmit[index]->setEnabled(!text.isEmpty() && text != labelFieldOf(record(), index) && admin());
}

void frmSettings::txtLbl_Validate(int index)
{
    const QString cleaned = removeQuotes(txtLbl[index]->text());
    if (cleaned != txtLbl[index]->text())
        txtLbl[index]->setText(cleaned);
}

void frmSettings::cmdLblSubmit_Click(int index)
{
    if (!hostValid() || !admin())
        return;
    StepTrap trap(QStringLiteral("cmdLblSubmit_Click"), kForm, kObject);
    const QString name = txtLbl[index]->text();
    const QString query = QStringLiteral("newdata_sp=") + QueueEntry::encodeFreeText(name) + QStringLiteral("&cmd2_sp=")
                          + SettingsRules::labelCode(index);
    labelFieldOf(record(), index) = name;
    trap.step(40, [&] { queueCommand(query, QStringLiteral("label changed to ") + name); });
    cmdLblSubmit[index]->setEnabled(false);
}

void frmSettings::cmdLblSubmitAll_Click()
{
    if (!hostValid() || !admin())
        return;
    cmdLblSubmitAll->setEnabled(false);
    g_SubmitAllLabelsBusy = true;
    for (int i = 0; i < 17; ++i)
        cmdLblSubmit_Click(i);
}

void frmSettings::txtAdminSet_Change(int index)
{
    if (!hostValid())
        return;
    QLineEdit* box = txtAdminSet[index];
    cmdAdminSubmit[index]->setEnabled(box->text().size() > 2 && admin());
    const QString cleaned = removeQuotes(box->text());
    if (cleaned != box->text())
        box->setText(cleaned);
}

void frmSettings::cmdAdminSubmit_Click(int index)
{
    if (!hostValid() || !admin())
        return;
    StepTrap trap(QStringLiteral("cmdAdminSubmit_Click"), kForm, kObject);
    const QString password = txtAdminSet[index]->text();
    const QString codes[3] = {QStringLiteral("u"), QStringLiteral("v"), QStringLiteral("w")};
    const QString query =
        QStringLiteral("newdata_sp=") + QueueEntry::encodeFreeText(password) + QStringLiteral("&cmd2_sp=") + codes[index];
    trap.step(20, [&] { queueCommand(query, QStringLiteral("password submitted")); });
    // Only the administrator password is the program's own; it takes over with its command's answer.
    if (index == 0)
        trap.step(30, [&] { PendingChanges::setAccessPassword(m_HostPortIDx, query, password); });
    cmdAdminSubmit[index]->setEnabled(false);
}

bool frmSettings::octetsValid() const
{
    for (QLineEdit* box : txtStatIP) {
        bool ok = false;
        const double v = readNumber(box->text(), &ok);
        if (!ok || !(v >= 0 && v < 256))
            return false;
    }
    return true;
}

void frmSettings::chkStatIP_Click()
{
    if (!hostValid())
        return;
    const bool differs = chkStatIP->isChecked() != record().StaticIP;
    // A static address is only offered with four valid octets in the boxes.
    const bool addressOk = !chkStatIP->isChecked() || octetsValid();
    cmdIPSubmit->setEnabled(differs && addressOk && admin());
}

void frmSettings::txtStatIP_Change()
{
    if (!hostValid())
        return;
    StepTrap trap(QStringLiteral("txtStatIP_Change"), kForm, kObject);
    const LocationData& rec = record();
    QStringList stored, shown;
    for (int i = 0; i < 4; ++i) {
        stored << QString::number(rec.IPAddress[i]);
        shown << txtStatIP[i]->text();
    }
    const bool differs = chkStatIP->isChecked() != rec.StaticIP || shown.join(QLatin1Char('.')) != stored.join(QLatin1Char('.'));
    cmdIPSubmit->setEnabled(octetsValid() && differs && admin());
}

void frmSettings::cmdIPSubmit_Click()
{
    if (!hostValid() || !admin())
        return;
    StepTrap trap(QStringLiteral("cmdIPSubmit_Click"), kForm, kObject);
    const bool isStatic = chkStatIP->isChecked();
    std::array<quint8, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const double v = readNumber(txtStatIP[i]->text(), &ok);
        const auto octet = ok ? SettingsRules::octetValue(v) : std::nullopt;
        if (!octet) {
            // Sending the stored octet instead would program an address nobody typed.
            PrintMsg(m_HostPortIDx, QStringLiteral("IP address not sent: octet %1 is not a number from 0 to 255")
                                        .arg(i + 1), false);
            return;
        }
        octets[i] = *octet;
    }
    if (isStatic && !SettingsRules::usableStaticAddress(octets)) {
        PrintMsg(m_HostPortIDx, QStringLiteral("IP address not sent: not a usable static address"), false);
        return;
    }
    LocationData& rec = record();
    rec.IPAddress = octets;
    rec.StaticIP = isStatic;
    const QString digits = SettingsRules::ipDigits(octets);
    const QString query =
        QStringLiteral("newdata_sp=") + digits + (isStatic ? QStringLiteral("0") : QStringLiteral("1")) + QStringLiteral("&cmd2_sp=s");
    const QString comment = QStringLiteral("IP is ")
                            + (isStatic ? QStringLiteral("static and set to ") + digits : QStringLiteral("dynamic"));
    trap.step(30, [&] { queueCommand(query, comment); });
    if (isStatic) {
        const QString port = m_HostPortIDx.mid(m_HostPortIDx.lastIndexOf(QLatin1Char(':')) + 1);
        const QString newKey = QStringLiteral("%1.%2.%3.%4:").arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3])
                               + port;
        trap.step(40, [&] { PendingChanges::setAddressChange(m_HostPortIDx, query, newKey); });
        lblUpdateIP->show();
    }
    cmdIPSubmit->setEnabled(false);
}

// ---- alarm sequences ----------------------------------------------------------------------------

QString frmSettings::ConstructSequence() const
{
    SettingsRules::Sequence s;
    s.event = cmbEvent->currentIndex();
    for (int i = 0; i < 3; ++i) {
        s.action[i] = cmbAction[i]->currentIndex();
        s.pause[i] = SettingsRules::pauseFromNumber(readNumber(txtPause[i]->text()));
    }
    s.repeat = SettingsRules::repeatFromNumber(readNumber(txtRepDelay->text()));
    return SettingsRules::constructSequence(s);
}

void frmSettings::ParseSequence(const QString& text)
{
    StepTrap trap(QStringLiteral("ParseSequence"), kForm, kObject);
    const auto s = SettingsRules::parseSequence(text);
    if (!s)
        return;
    auto select = [&](QComboBox* list, int value, int line) {
        trap.step(line, [&] {
            if (value < 0 || value >= list->count())
                throw VbError(380);
            list->setCurrentIndex(value);
        });
    };
    select(cmbEvent, s->event, 10);
    for (int i = 0; i < 3; ++i) {
        select(cmbAction[i], s->action[i], 20 + i);
        txtPause[i]->setText(QString::number(s->pause[i]));
    }
    txtRepDelay->setText(QString::number(s->repeat));
}

void frmSettings::cmbSeq_Click()
{
    if (!hostValid() || cmbSeq->currentIndex() < 0)
        return;
    const int k = cmbSeq->currentIndex();
    ParseSequence(record().Sequence[k]);
    txtAlarmLabel->setText(record().AlarmLabel[k]);
}

void frmSettings::sequenceControl_Change()
{
    if (!hostValid() || cmbSeq->currentIndex() < 0)
        return;
    cmdSeqSubmit->setEnabled(ConstructSequence() != record().Sequence[cmbSeq->currentIndex()] && admin());
}

void frmSettings::txtPause_Change(int index)
{
    if (!hostValid())
        return;
    sequenceControl_Change();
    if (readNumber(txtPause[index]->text()) > SettingsRules::kMaxPause)
        txtPause[index]->setText(QString::number(SettingsRules::kMaxPause));
}

void frmSettings::txtRepDelay_Change()
{
    if (!hostValid())
        return;
    sequenceControl_Change();
    if (readNumber(txtRepDelay->text()) > SettingsRules::kMaxRepeat)
        txtRepDelay->setText(QString::number(SettingsRules::kMaxRepeat));
}

void frmSettings::txtAlarmLabel_Change()
{
    if (!hostValid() || cmbSeq->currentIndex() < 0)
        return;
    cmdSeqSubmit->setEnabled(txtAlarmLabel->text() != record().AlarmLabel[cmbSeq->currentIndex()] && admin());
}

void frmSettings::queueSequence(int k, const QString& sequence)
{
    queueCommand(QStringLiteral("newdata_sp=") + QueueEntry::encodeFreeText(sequence) + QStringLiteral("&param_sp=0&cmd3_sp=")
                     + QString::number(k),
                 QStringLiteral("alarm sequence #%1 submitted").arg(k + 1));
}

void frmSettings::queueAlarmLabel(int k, const QString& label)
{
    queueCommand(QStringLiteral("newdata_sp=") + QueueEntry::encodeFreeText(label) + QStringLiteral("&param_sp=1&cmd3_sp=")
                     + QString::number(k),
                 QStringLiteral("alarm label #%1 submitted").arg(k + 1));
}

void frmSettings::cmdSeqSubmit_Click()
{
    if (!hostValid() || !admin() || cmbSeq->currentIndex() < 0)
        return;
    StepTrap trap(QStringLiteral("cmdSeqSubmit_Click"), kForm, kObject);
    const int k = cmbSeq->currentIndex();
    record().Sequence[k] = ConstructSequence();
    trap.step(20, [&] { queueSequence(k, record().Sequence[k]); });
    cmdSeqSubmit->setEnabled(false);
    record().AlarmLabel[k] = txtAlarmLabel->text();
    trap.step(50, [&] { queueAlarmLabel(k, record().AlarmLabel[k]); });
    cmdSeqSubmit->setEnabled(false);
}

void frmSettings::cmdSeqSubmitAll_Click()
{
    if (!hostValid() || !admin())
        return;
    StepTrap trap(QStringLiteral("cmdSeqSubmitAll_Click"), kForm, kObject);
    cmdSeqSubmitAll->setEnabled(false);
    g_SubmitAllSequencesBusy = true;
    cmdSeqSubmit_Click();
    const int shown = cmbSeq->currentIndex();
    for (int k = 0; k < 9; ++k) {
        if (k == shown)
            continue;
        const LocationData& rec = record();
        // A stored text that is no sequence (the alarm page never read, say) would program garbage.
        if (SettingsRules::isValidSequence(rec.Sequence[k]))
            trap.step(30, [&] { queueSequence(k, rec.Sequence[k]); });
        else
            PrintMsg(m_HostPortIDx, QStringLiteral("alarm sequence #%1 not sent: no valid sequence stored").arg(k + 1),
                     false);
        trap.step(40, [&] { queueAlarmLabel(k, record().AlarmLabel[k]); });
    }
}

void frmSettings::cmbSeq_DropDown()
{
    if (cmdSeqSubmit->isEnabled())
        cmdSeqSubmit_Click();
}

// ---- notification list --------------------------------------------------------------------------

namespace {
QString FormatTimeWindow(const QString& window)
{
    if (window.contains(QLatin1Char(':')))
        return window;
    if (window.compare(QLatin1String("always"), Qt::CaseInsensitive) == 0 || window == QLatin1String("1"))
        return QStringLiteral("Always");
    return QStringLiteral("Never");
}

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
    auto* item = new QTreeWidgetItem(lstChanEmails);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

void frmSettings::LoadAlarmNotifications()
{
    StepTrap trap(QStringLiteral("LoadAlarmNotifications"), kForm, kObject);
    const QSignalBlocker blocker(lstChanEmails);
    lstChanEmails->clear();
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
        const double index = readNumber(parts[0], &ok);
        const int master = int(std::nearbyint(index));
        bool numeric = false;
        parts[0].trimmed().toDouble(&numeric);
        if (!numeric || master < 0 || master > 19) {
            PrintMsg(QStringLiteral("Settings"), QStringLiteral("Incorrect email index"), false);
            continue;
        }
        const QString masterEntry = EmailSettings.Emails[master];
        if (masterEntry.startsWith(QChar(8))) {
            record().NotifyInfo[i].clear();
            continue;
        }
        QTreeWidgetItem* item = addNotificationRow();
        item->setText(0, SettingsRules::shortestNumber(readNumber(parts[1])));
        item->setData(0, Qt::UserRole, parts[0]);
        const double event = readNumber(parts[2]);
        if (event >= 0 && event < cmbEmailEvent->count())
            item->setText(eventCol, cmbEmailEvent->itemText(int(std::nearbyint(event))));
        const QStringList member = splitEntry(masterEntry, 3);
        item->setText(emailCol, member[0]);
        item->setText(timeCol, FormatTimeWindow(member[2]));
    }
}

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
            entry = SettingsRules::shortestNumber(readNumber(item->data(0, Qt::UserRole).toString())) + QChar(8)
                    + SettingsRules::shortestNumber(readNumber(item->text(0))) + QChar(8)
                    + QString::number(EmailEvent2Index(item->text(eventCol)));
        }
        record().NotifyInfo[i] = entry;
    }
}

qint16 frmSettings::EmailEvent2Index(const QString& name) const
{
    for (int i = 0; i < cmbEmailEvent->count(); ++i) {
        if (cmbEmailEvent->itemText(i).toUpper() == name.toUpper())
            return qint16(i);
    }
    return 0;
}

void frmSettings::lstChanEmails_MouseDown(Qt::MouseButton button, const QPoint& pos)
{
    StepTrap trap(QStringLiteral("lstChanEmails_MouseDown"), kForm, kObject);
    QTreeWidgetItem* under = lstChanEmails->itemAt(pos);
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
    mnuEmailAdd->setEnabled(rows < 20);
    mnuEmailRem->setEnabled(rows > 0);
    // Rebuild the member items; item 0 always stays.
    while (mnuEmailAddr.size() > 1)
        delete mnuEmailAddr.takeLast();
    QList<QAction*> items(20, nullptr);
    items[0] = mnuEmailAddr[0];
    for (int i = 0; i < 20; ++i) {
        const QString entry = EmailSettings.Emails[i];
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
        action->setText(member[0] + QStringLiteral(" [") + FormatTimeWindow(member[2]) + QStringLiteral("]"));
        action->setEnabled(member[2] != QLatin1String("0"));
    }
    if (!under) {
        m_AddNewRow = true;
    } else {
        lstChanEmails->setCurrentItem(under);
        m_AddNewRow = false;
    }
    if (admin())
        mnuEmails->popup(lstChanEmails->viewport()->mapToGlobal(pos));
}

void frmSettings::lstChanEmails_Click()
{
    StepTrap trap(QStringLiteral("lstChanEmails_Click"), kForm, kObject);
    QTreeWidgetItem* selected = lstChanEmails->currentItem();
    const int eventCol = ColumnIndex(lstChanEmails, QStringLiteral("event"));
    if (m_CurCell.col == eventCol + 1 && selected && m_CurCell.row > 0) {
        QTreeWidgetItem* cellItem = lstChanEmails->topLevelItem(m_CurCell.row - 1);
        cmbEmailEvent->setGeometry(lstChanEmails->visualItemRect(cellItem).adjusted(
            lstChanEmails->columnViewportPosition(eventCol), 0, 0, 0));
        cmbEmailEvent->setFixedWidth(lstChanEmails->columnWidth(eventCol));
        if (!selected->text(eventCol).isEmpty()) {
            m_SettingEvent = true;
            const int found = cmbEmailEvent->findText(selected->text(eventCol), Qt::MatchExactly | Qt::MatchCaseSensitive);
            cmbEmailEvent->setCurrentIndex(found >= 0 ? found : 0);
            m_SettingEvent = false;
        }
        cmbEmailEvent->show();
        cmbEmailEvent->setFocus();
    } else if (m_CurCell.col == 1 && selected) {
        cmbEmailEvent->hide();
        selected->setData(0, Qt::UserRole + 1, selected->text(0));
        lstChanEmails->editItem(selected, 0);
    } else {
        cmbEmailEvent->hide();
    }
}

void frmSettings::lstChanEmails_AfterLabelEdit(QTreeWidgetItem* item, int column)
{
    if (column != 0 || !item)
        return;
    bool numeric = false;
    item->text(0).trimmed().toDouble(&numeric);
    if (!numeric) {
        const QSignalBlocker blocker(lstChanEmails);
        item->setText(0, item->data(0, Qt::UserRole + 1).toString());
    } else {
        const QSignalBlocker blocker(lstChanEmails);
        item->setData(0, Qt::UserRole + 1, item->text(0));
    }
}

void frmSettings::UpdateCell()
{
    StepTrap trap(QStringLiteral("UpdateCell"), kForm, kObject);
    const int eventCol = ColumnIndex(lstChanEmails, QStringLiteral("event"));
    if (m_CurCell.col != eventCol + 1 || m_CurCell.row < 1 || m_CurCell.row > lstChanEmails->topLevelItemCount())
        return;
    lstChanEmails->topLevelItem(m_CurCell.row - 1)->setText(eventCol, cmbEmailEvent->currentText());
    cmbEmailEvent->hide();
}

void frmSettings::mnuEmailAddr_Click(int index)
{
    StepTrap trap(QStringLiteral("mnuEmailAddr_Click"), kForm, kObject);
    const QString entry = EmailSettings.Emails[index];
    if (entry.size() < 3) {
        cmdEditEmailList_Click();
        return;
    }
    QTreeWidgetItem* item = lstChanEmails->currentItem();
    if (!item || m_AddNewRow) {
        item = addNotificationRow();
        m_AddNewRow = false;
    }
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
    if (QTreeWidgetItem* item = lstChanEmails->currentItem())
        delete item;
}

void frmSettings::cmdEditEmailList_Click()
{
    SaveAlarmNotifications();
    if (frmMain* main = frmMain::instance())
        main->mnuEmails_Click();
}

bool frmSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lstChanEmails->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        lstChanEmails_MouseDown(mouse->button(), mouse->position().toPoint());
        if (mouse->button() == Qt::RightButton)
            return true;
    } else if (watched == cmbEmailEvent) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            UpdateCell();
            return true;
        }
        if (event->type() == QEvent::FocusOut && !cmbEmailEvent->view()->isVisible())
            UpdateCell();
    } else if (event->type() == QEvent::FocusOut && watched->objectName().startsWith(QLatin1String("txtLbl_"))) {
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
    return QWidget::eventFilter(watched, event);
}

// ---- logging settings ---------------------------------------------------------------------------

void frmSettings::LoadLoggingSettings()
{
    StepTrap trap(QStringLiteral("LoadLoggingSettings"), kForm, kObject);
    if (!hostValid())
        return;
    const LogSettingsData log = Locations.at(HostIndex).Logging;
    trap.step(10, [&] {
        for (QComboBox* list : {cmbLogAutoEmailOption, cmbLogAutoPrintOption}) {
            const QSignalBlocker blocker(list);
            list->clear();
            list->addItems(splitList(kScheduleText));
            list->setCurrentIndex(-1);
        }
    });
    txtLogFile->setText(log.LogFile);
    txtLogFile->end(false);
    txtLogInt->setText(QString::number(log.LogInt));
    txtLogDays->setText(QString::number(log.LogDelInt));
    txtSizeLimit->setText(QString::number(log.LogSizeLimit));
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
    fraLogAlarmAppend->setVisible(log.LogAppendMarkers);
}

void frmSettings::SaveLoggingSettings()
{
    StepTrap trap(QStringLiteral("SaveLoggingSettings"), kForm, kObject);
    if (!hostValid())
        return;
    LogSettingsData& log = record().Logging;
    log.LogFile = txtLogFile->text();
    // A number beyond the field (or a list without a selection) leaves the field as it was; the
    // failing conversion is logged.
    auto number = [](QLineEdit* box) { return toInt16(std::fabs(readNumber(box->text()))); };
    trap.step(20, [&] { log.LogInt = number(txtLogInt); });
    trap.step(21, [&] { log.LogDelInt = number(txtLogDays); });
    trap.step(22, [&] { log.LogSizeLimit = number(txtSizeLimit); });
    trap.step(30, [&] { log.LogAutoPrint = toUInt8(cmbLogAutoPrintOption->currentIndex()); });
    trap.step(31, [&] { log.LogAutoEmail = toUInt8(cmbLogAutoEmailOption->currentIndex()); });
    log.LogEmailAddr = txtLogAutoEmailAddr->text();
    log.LogEmailSubj = txtLogAutoEmailSubject->text();
    for (int i = 0; i < 2; ++i) {
        log.LogFormat[i] = txtLogFormat[i]->text();
        log.LogAlarmSym[i] = txtLogAlarmSymbol[i]->text();
    }
    log.LogAppendMarkers = chkAppendMarkers->isChecked();
    const qint16 interval = log.LogInt;
    trap.step(60, [&] {
        if (frmMeter* m = meter())
            m->SetLoggingParams(false, interval);
    });
}

void frmSettings::cmbLogAutoOption_Click(bool email)
{
    StepTrap trap(email ? QStringLiteral("cmbLogAutoEmailOption_Click") : QStringLiteral("cmbLogAutoPrintOption_Click"),
                  kForm, kObject);
    if (!hostValid())
        return;
    QComboBox* list = email ? cmbLogAutoEmailOption : cmbLogAutoPrintOption;
    if (!m_Displaying) {
        const int choice = list->currentIndex();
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
    fraDeliveryDetails->setProperty("tag", email ? QStringLiteral("emaildetails") : QStringLiteral("printdetails"));
}

namespace {
// Full weekday name, weeks counted from Sunday (0).
QString weekdayName(int index)
{
    return QLocale::system().dayName(index == 0 ? 7 : index, QLocale::LongFormat);
}
} // namespace

// Right under the schedule lists, right-aligned, so the lists and their summaries stay visible.
void frmSettings::placeDeliveryDetails()
{
    page[6]->layout()->activate();
    fraDeliveryDetails->move(std::max(0, page[6]->width() - fraDeliveryDetails->width() - 8),
                             cmbLogAutoEmailOption->y() + cmbLogAutoEmailOption->height() + 2);
}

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
        text = at + QStringLiteral(" every %1 day").arg(details[1] + 1);
        break;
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
    const bool email = fraDeliveryDetails->property("tag").toString() == QLatin1String("emaildetails");
    std::array<quint8, 2>& details = email ? log.LogAutoEmailDetails : log.LogAutoPrintDetails;
    details[0] = quint8(std::max(0, cmbDeliveryWhichHour->currentIndex()));
    details[1] = quint8(std::max(0, cmbDeliveryWhichDay->currentIndex()));
    DeliveryDetails_Display(email ? 1 : 0);
    fraDeliveryDetails->hide();
}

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
    qint32 filterIndex = ext == QLatin1String("txt") ? 1
                         : (ext == QLatin1String("html") || ext == QLatin1String("htm")) ? 2
                         : ext == QLatin1String("rtf") ? 3 : 0;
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
    txtLogFile->end(false);
}

void frmSettings::cmdOpenLog_Click()
{
    const QString path = txtLogFile->text();
    if (FileExists(path)) {
        ui::shellOpen(path);
    } else {
        ui::messageBox(this, QMessageBox::Information, g_AppTitleVersion,
                       GetFileName(path) + QStringLiteral(" does not exist.  At least one log entry must take place "
                                                          "since archivinng/emailing/printing."));
    }
}

void frmSettings::cmdClearLog_Click()
{
    if (FileExists(txtLogFile->text()))
        CreateEmptyFile(txtLogFile->text());
}

void frmSettings::cmdLogFormatDefault_Click(int index)
{
    if (!hostValid())
        return;
    SetDefaultLogFormat(HostIndex, qint16(index));
    PrintMsg(QStringLiteral("Settings"), QStringLiteral("Log filename and/or its extension may have changed."), false);
}

void frmSettings::cmdDynVarInsert_Click(int index)
{
    const QString caption = ShowDynVarMenu(cmdDynVarInsert[index], false);
    if (caption.isEmpty())
        return;
    txtLogFormat[index]->insert(DynVarFromCaption(caption));
}

void frmSettings::cmdTestDynLogData_Click(int index)
{
    StepTrap trap(QStringLiteral("cmdTestDynLogData_Click"), kForm, kObject);
    if (!hostValid())
        return;
    const QString path =
        g_DataFolder + (IsHtmlLogFile(HostIndex) ? QStringLiteral("/test.htm") : QStringLiteral("/test.txt"));
    if (CreateEmptyFile(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            for (int i = 0; i <= index; ++i)
                file.write(toAnsi(ProcDynDataReplacements(HostIndex, txtLogFormat[i]->text())) + "\r\n");
            file.close();
            ui::shellOpen(path);
            return;
        }
    }
    ui::messageBox(this, QMessageBox::NoIcon, QStringLiteral("Unable to save to test file.  File is locked."),
                   ProcDynDataReplacements(HostIndex, txtLogFormat[index]->text()));
}

// ---- settings file ------------------------------------------------------------------------------

void frmSettings::cmdExport_Click()
{
    StepTrap trap(QStringLiteral("cmdExport_Click"), kForm, kObject);
    if (!hostValid())
        return;
    QString fileName = programFolder() + QStringLiteral("/")
                       + MakeValidFileName(m_HostPortIDx + QStringLiteral(" Exported Settings.txt"));
    QString title;
    QString filter = QString::fromLatin1(kSettingsFilter);
    qint32 filterIndex = 1;
    qint32 flags = OFN_OVERWRITEPROMPT;
    if (!SaveDialog(fileName, title, true, filter, filterIndex, QString(), QStringLiteral("Export Settings File"),
                    QStringLiteral("txt"), nullptr, flags)
        || fileName.isEmpty())
        return;
    ProcessSettingsExport(fileName);
}

void frmSettings::cmdImport_Click()
{
    StepTrap trap(QStringLiteral("cmdImport_Click"), kForm, kObject);
    if (!hostValid())
        return;
    QString fileName, title;
    QString filter = QString::fromLatin1(kSettingsFilter);
    qint32 filterIndex = 1;
    qint32 flags = 0;
    bool readOnly = false;
    if (!OpenDialog(fileName, title, true, false, readOnly, true, filter, filterIndex, QString(),
                    QStringLiteral("Import Settings File"), QString(), nullptr, flags)
        || fileName.isEmpty() || !FileExists(fileName))
        return;
    ProcessSettingsImport(fileName);
}

// The form's current values in settings-file form: what an export writes, and what an import
// starts from so that keys missing from the file leave their boxes as they are.
SettingsRules::SettingsFile frmSettings::currentSettingsFile()
{
    SettingsRules::SettingsFile file;
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < 2; ++i)
            file.values[row * 2 + i] = valueBox(row, i)->text();
    }
    file.staticIP = chkStatIP->isChecked();
    for (int i = 0; i < 4; ++i)
        file.octets[i] = txtStatIP[i]->text();
    for (int i = 0; i < 17; ++i)
        file.labels[i] = txtLbl[i]->text();
    file.sequences = record().Sequence;
    file.alarmLabels = record().AlarmLabel;
    return file;
}

void frmSettings::ProcessSettingsExport(const QString& path)
{
    StepTrap trap(QStringLiteral("ProcessSettingsExport"), kForm, kObject);
    if (!hostValid())
        return;
    SettingsRules::SettingsFile file = currentSettingsFile();
    QSaveFile out(path);
    bool written = out.open(QIODevice::WriteOnly);
    if (written)
        written = out.write(SettingsRules::buildSettingsFile(file)) >= 0 && out.commit();
    if (!written) {
        trap.log(75, QStringLiteral("Path/File access error"), 30);
        PrintMsg(QStringLiteral("Settings"), QStringLiteral("Unable to export settings to ") + path, false);
    }
}

void frmSettings::ProcessSettingsImport(const QString& path)
{
    StepTrap trap(QStringLiteral("ProcessSettingsImport"), kForm, kObject);
    if (!hostValid())
        return;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        trap.log(53, vbErrorDescription(53), 20);
        PrintMsg(QStringLiteral("Settings"), QStringLiteral("Unable to import settings from ") + path, false);
        return;
    }
    const QByteArray bytes = in.readAll();
    in.close();

    SettingsRules::SettingsFile file = currentSettingsFile();
    QStringList problems;
    const bool complete = SettingsRules::readSettingsFile(bytes, file, &problems);

    // Written in file order, so each box's change rule runs as if typed.
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < 2; ++i)
            valueBox(row, i)->setText(file.values[row * 2 + i]);
    }
    chkStatIP->setChecked(file.staticIP);
    for (int i = 0; i < 4; ++i)
        txtStatIP[i]->setText(file.octets[i]);
    for (int i = 0; i < 17; ++i)
        txtLbl[i]->setText(file.labels[i]);
    record().Sequence = file.sequences;
    record().AlarmLabel = file.alarmLabels;
    cmbSeq_Click();
    if (!complete)
        trap.log(62, vbErrorDescription(62), 40);
    if (!problems.isEmpty())
        PrintMsg(QStringLiteral("Settings"), QStringLiteral("Settings file partly imported: ") + problems.join(QStringLiteral("; ")),
                 false);
}

