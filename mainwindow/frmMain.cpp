#include "mainwindow/frmMain.h"

#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "mainwindow/WindowHelpers.h"
#include "core/IniFile.h"
#include "core/StatusMessages.h"
#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/UnitState.h"
#include "core/VbRuntime.h"
#include "core/Workspace.h"
#include "core/modDLG.h"
#include "core/modMain.h"
#include "email/SMTPMailer.h"
#include "email/frmEmailList.h"
#include "platform/Twips.h"
#include "mainwindow/StatusView.h"
#include "mainwindow/UnitRows.h"
#include "mainwindow/WindowPlacement.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmOptions.h"
#include "mainwindow/modResizeSubclass.h"
#include "monitor/frmMeter.h"
#include "platform/AnsiCodec.h"
#include "platform/ChildProcesses.h"
#include "platform/DisplayLoss.h"
#include "platform/ProgramFolder.h"
#include "platform/TerminationSignals.h"
#include "platform/widgets/PasswordChar.h"
#include "platform/widgets/UiSeams.h"
#include "platform/VbTimer.h"
#include "platform/Wait.h"
#include "settings/frmSettings.h"
#include "unitlink/LocationLink.h"
#include "unitlink/PollLoop.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>

frmMain* frmMain::s_instance = nullptr;

namespace {

const QColor kWindowColour(208, 224, 255);

// Whether this run's start could not read the settings file: it ran on the defaults, so the
// workspace it used says nothing of the operator's choice.
bool g_settingsUnreadAtStart = false;

// The LoadLASTFILE line that reads both ways (see ReadINIReadings) and that the exit keeps byte for
// byte while the session's workspace is still `workspace` and the line reads as it did at start: the
// start took its 8-bit reading, or found the file of neither reading and went on as an untitled
// start. Empty otherwise.
struct KeptLastFileLine {
    QString workspace;
    QStringList readings;
};
KeptLastFileLine g_keptLastFileLine;

// The workspace the start opens for a settings key: the key's value as a path. A line that an earlier
// version wrote in 8-bit may also read as UTF-8 (see ReadINIReadings); the reading that names an
// existing file is the one meant. When both do, the UTF-8 reading (this version's) is taken. When
// neither does, neither is taken: either name is only a guess, and a workspace made under it would
// be opened by every later start without a word. The start is then an untitled one (an empty name
// here). Either case is said in the error log.
QString startWorkspaceFromSettings(const QString& key)
{
    const QStringList readings = ReadINIReadings(QString::fromLatin1(kSettingsSection), key);
    QStringList paths;
    for (const QString& reading : readings)
        paths << localLogFilePath(reading, g_DataFolder);
    if (paths.size() < 2)
        return paths.value(0);
    const bool first = FileExists(paths.at(0));
    const bool second = FileExists(paths.at(1));
    const bool lastFile = key == QLatin1String("LoadLASTFILE");
    if (first && second)
        LogError(QStringLiteral("%1 in %2 names \"%3\" read as UTF-8 and \"%4\" read as 8-bit text, and both "
                                "exist: \"%3\" was opened")
                     .arg(key, g_SettingsIni, oneLine(paths.at(0)), oneLine(paths.at(1))));
    if (!first && !second) {
        LogError(QStringLiteral("No workspace was opened at start: %1 in %2 names \"%3\" read as UTF-8 and \"%4\" "
                                "read as 8-bit text, and neither exists")
                     .arg(key, g_SettingsIni, oneLine(paths.at(0)), oneLine(paths.at(1))));
        // The workspace is the one the untitled start chooses, filled in once it has.
        if (lastFile)
            g_keptLastFileLine = {QString(), readings};
        return QString();
    }
    if (second && !first) {
        if (lastFile)
            g_keptLastFileLine = {paths.at(1), readings};
        return paths.at(1);
    }
    return paths.at(0);
}

// The exit's write of the workspace to load next. A start that could not read the settings file
// leaves LoadLASTFILE as it was, and says so. A line that reads both ways is kept as it is while the
// session's workspace is the one the start chose for it (g_keptLastFileLine).
bool saveLastWorkspaceName()
{
    if (g_settingsUnreadAtStart) {
        LogError(QStringLiteral("Settings not saved to %1 at exit: LoadLASTFILE is left as it was, since the file "
                                "could not be read at start")
                     .arg(g_SettingsIni));
        return false;
    }
    const QString key = QStringLiteral("LoadLASTFILE");
    if (!g_keptLastFileLine.workspace.isEmpty() && g_WorkspaceFile == g_keptLastFileLine.workspace
        && ReadINIReadings(QString::fromLatin1(kSettingsSection), key) == g_keptLastFileLine.readings)
        return true;
    return WriteINI(QString::fromLatin1(kSettingsSection), key, g_WorkspaceFile) != 0;
}
const QString kForm = QStringLiteral("Form");
const QString kObject = QStringLiteral("frmMain");

struct ColumnDef {
    const char* key;
    const char* caption;
    int widthTwips;
};
constexpr ColumnDef kDisplayColumns[] = {
    {"host", "Host:Port", 2450},
    {"name", "Name", 1650},
    {"ch1", "CH1", 660},
    {"ch2", "CH2", 660},
    {"cust", "Custom", 1000},
    {"ext", "External", 1000},
    {"relays", "Relay States", 1650},
    {"status", "Status", 3060},
};

constexpr int kLogHeightTwips = 975;
constexpr int kLogTimeWidthTwips = 1300;
constexpr int kLogSrcWidthTwips = 2000;
constexpr int kLogMsgWidthTwips = 6800;

const QString kWorkspaceFilterTitleLoad = QStringLiteral("Load Workspace File");
const QString kWorkspaceFilterTitleSave = QStringLiteral("Save Workspace File");
const QStringList kWorkspaceFilters{QStringLiteral("Workspace File (*.wsw)"), QStringLiteral("All files (*)")};

// The check box of a row changes by the operator's hand only through the delegate's editor
// event; code that ticks a row (connecting, loading) ticks it in the unit list, which the row
// follows. Only the operator's change connects or disconnects.
class CheckDelegate : public QStyledItemDelegate {
public:
    CheckDelegate(frmMain* owner, QTreeWidget* list) : QStyledItemDelegate(list), m_owner(owner), m_list(list) {}

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        const QVariant before = index.data(Qt::CheckStateRole);
        const bool handled = QStyledItemDelegate::editorEvent(event, model, option, index);
        if (handled && index.column() == 0 && index.data(Qt::CheckStateRole) != before) {
            QTreeWidgetItem* item = m_list->topLevelItem(index.row());
            QPointer<frmMain> owner(m_owner);
            // After the delegate has returned: connecting may rebuild the row's state.
            QTimer::singleShot(0, m_owner, [owner, item, list = QPointer<QTreeWidget>(m_list)] {
                if (owner && list && list->indexOfTopLevelItem(item) >= 0)
                    owner->lstDisplay_ItemCheck(item);
            });
        }
        return handled;
    }

private:
    frmMain* m_owner;
    QTreeWidget* m_list;
};

bool rowIsChecked(const QTreeWidgetItem* row)
{
    return row && row->checkState(0) == Qt::Checked;
}

// The row g_SelItem points at, or nullptr when that row no longer exists.
QTreeWidgetItem* selectedRow(QTreeWidget* list)
{
    QTreeWidgetItem* row = selectedUnitRow();
    if (!row || !list || list->indexOfTopLevelItem(row) < 0)
        return nullptr;
    return row;
}

// Once the shutdown has begun (g_AppClosing), the main window, the unit windows and the popup
// menus take no more clicks, keys, shortcuts or wheel turns: anything they would start (a file
// dialog, the options window) would run a loop of its own and hold the end of the program. Other
// windows, such as the box that tells the operator the workspace could not be saved, still take
// their input.
class ShutdownInputFilter : public QObject {
public:
    explicit ShutdownInputFilter(QWidget* mainWindow) : QObject(mainWindow), m_main(mainWindow) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::Wheel:
            return refused(targetWindow(watched));
        default:
            return false;
        }
    }

private:
    // The window an input event is meant for: the receiver's own, or for a shortcut the window
    // of the widget its action or shortcut belongs to.
    static QWidget* targetWindow(QObject* receiver)
    {
        if (receiver->isWidgetType())
            return static_cast<QWidget*>(receiver)->window();
        if (auto* action = qobject_cast<QAction*>(receiver)) {
            for (QObject* owner : action->associatedObjects()) {
                if (owner->isWidgetType())
                    return static_cast<QWidget*>(owner)->window();
            }
        }
        if (auto* shortcut = qobject_cast<QShortcut*>(receiver);
            shortcut && shortcut->parent() && shortcut->parent()->isWidgetType())
            return static_cast<QWidget*>(shortcut->parent())->window();
        return nullptr;
    }

    bool refused(QWidget* window) const
    {
        return g_AppClosing && window
               && (window == m_main || qobject_cast<frmMeter*>(window) || qobject_cast<QMenu*>(window));
    }

    QWidget* m_main;
};

// The session's end: the session manager's last word reaches the application as a request to quit,
// which Qt would meet by closing each window in turn and would give up on at the first that refuses
// (Options holding a Scan Interval it refuses, say). Until the main window's close has run, such a
// request ends the program as a signal does, whatever any window holds.
class SessionEndFilter : public QObject {
public:
    explicit SessionEndFilter(frmMain* main) : QObject(main), m_main(main) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit || m_main->hasClosed())
            return false;
        QTimer::singleShot(0, m_main, &frmMain::closeOnSignal);
        return true;
    }

private:
    frmMain* m_main;
};

} // namespace

// ---- Construction -------------------------------------------------------------------------------

frmMain::frmMain(QWidget* parent) : QMainWindow(parent)
{
    s_instance = this;
    setObjectName(QStringLiteral("frmMain"));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("frmMainClient"));
    setCentralWidget(central);
    buildUnitList(central);
    attachUnitList(lstDisplay);
    buildEventLog(central);
    buildPanel(central);
    buildStatusBar();
    buildMenus();

    tmrDownload = unitListModel().tmrDownload;
    connect(&pollLoop(), &PollLoop::passwordWanted, this, &frmMain::askForPassword);

    EmailClient = new SMTPMailer(central);
    connect(EmailClient, &SMTPMailer::Feedback, this, &frmMain::EmailClient_Feedback);
}

frmMain::~frmMain()
{
    if (s_instance == this) {
        s_instance = nullptr;
        setMessageTargets({});
        setDisplayLossAction({});
    }
    if (mainWindowLink() == this)
        setMainWindowLink(nullptr);
}

void frmMain::reopenSettingsWindow()
{
    if (!frmSettings::instance())
        return;
    frmSettings::unload();
    if (frmSettings* reopened = openSettingsWindow())
        reopened->optTabs[1]->setChecked(true);
}

frmSettings* frmMain::openSettingsWindow()
{
    lstDisplay->setEnabled(false);
    frmSettings* settings = frmSettings::load();
    if (settings) {
        settings->show();
        settings->raise();
        connect(settings, &QObject::destroyed, this, [this] { updateEditorLocks(); });
    } else {
        lstDisplay->setEnabled(true);
    }
    updateEditorLocks();
    return settings;
}

void frmMain::setCaption(const QString& caption)
{
    // A title is also set through Xlib, whose own handler of a broken connection ends the program
    // on the spot: once the display has gone, the save that follows must not be cut short by it.
    if (!displayConnectionBroken())
        setWindowTitle(caption);
}

double frmMain::outerCoordinate(int edge) const
{
    return outerTwips(this, WindowEdge(edge));
}

void frmMain::setOuterCoordinate(int edge, double twips)
{
    setOuterTwips(this, WindowEdge(edge), twips);
}

frmMain* frmMain::instance()
{
    return s_instance;
}

void frmMain::buildUnitList(QWidget* central)
{
    lstDisplay = new QTreeWidget(central);
    lstDisplay->setObjectName(QStringLiteral("lstDisplay"));
    lstDisplay->setRootIsDecorated(false);
    lstDisplay->setUniformRowHeights(true);
    lstDisplay->setAllColumnsShowFocus(true);
    lstDisplay->setSelectionMode(QAbstractItemView::SingleSelection);
    lstDisplay->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstDisplay->setFont(QFont(QStringLiteral("Verdana"), 9));
    lstDisplay->setIconSize(QSize(16, 16));
    lstDisplay->setColumnCount(int(std::size(kDisplayColumns)));
    auto* header = lstDisplay->headerItem();
    for (int i = 0; i < int(std::size(kDisplayColumns)); ++i) {
        header->setText(i, QString::fromLatin1(kDisplayColumns[i].caption));
        header->setData(i, Qt::UserRole, QString::fromLatin1(kDisplayColumns[i].key));
        lstDisplay->setColumnWidth(i, twipsToPxX(kDisplayColumns[i].widthTwips));
    }
    lstDisplay->setItemDelegate(new CheckDelegate(this, lstDisplay));
    lstDisplay->viewport()->installEventFilter(this);
    lstDisplay->installEventFilter(this);
    connect(lstDisplay, &QTreeWidget::itemDoubleClicked, this, [this] { lstDisplay_DblClick(); });
}

void frmMain::buildEventLog(QWidget* central)
{
    lstLog = new QTreeWidget(central);
    lstLog->setObjectName(QStringLiteral("lstLog"));
    lstLog->setRootIsDecorated(false);
    lstLog->setUniformRowHeights(true);
    lstLog->setColumnCount(3);
    lstLog->setToolTip(
        QStringLiteral("Displays information/warnings in the following format:  Time   Source   Message"));
    const char* logKeys[] = {"time", "src", "msg"};
    const int widths[] = {kLogTimeWidthTwips, kLogSrcWidthTwips, kLogMsgWidthTwips};
    for (int i = 0; i < 3; ++i) {
        lstLog->headerItem()->setText(i, QString());
        lstLog->headerItem()->setData(i, Qt::UserRole, QString::fromLatin1(logKeys[i]));
        lstLog->setColumnWidth(i, twipsToPxX(widths[i]));
    }
    lstLog->setHeaderHidden(true);                  // its columns carry no captions
    lstLog->header()->setStretchLastSection(false); // the layout sizes the message column
    lstLog->viewport()->installEventFilter(this);

    // A time written in words (Thai, say) is wider than the design's: the column takes the widest
    // time of day this workstation writes, every digit and every hour's words measured.
    QStyleOptionViewItem option;
    option.initFrom(lstLog);
    option.widget = lstLog;
    option.font = lstLog->font();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    int timeWidth = lstLog->columnWidth(0);
    for (int hour = 0; hour < 24; ++hour) {
        for (int minute : {0, 16, 27, 38, 49, 59}) {
            option.text = eventLogTime(QTime(hour, minute, minute));
            timeWidth = std::max(
                timeWidth,
                lstLog->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), lstLog).width());
        }
    }
    lstLog->setColumnWidth(0, timeWidth);
}

void frmMain::buildStatusBar()
{
    msgBarLog = new QLabel(this);
    msgBarLog->setObjectName(QStringLiteral("log"));
    msgBarLog->setToolTip(QStringLiteral("Notifications (Double-click to view Log History)"));
    msgBarLog->installEventFilter(this);
    msgBarQsize = new QLabel(this);
    msgBarQsize->setObjectName(QStringLiteral("qsize"));
    msgBarQsize->setToolTip(QStringLiteral("Pakets in queue"));
    // Sized once for the longest figure: the panel changes with every queue operation of every
    // unit, and a fixed size lets it do so without laying out the status bar again each time.
    msgBarQsize->setText(QStringLiteral("Que: 32767 "));
    msgBarQsize->setFixedSize(msgBarQsize->sizeHint());
    msgBarQsize->clear();
    msgBarDate = new QLabel(this);
    msgBarDate->setToolTip(QStringLiteral("Current system date"));
    msgBarTime = new QLabel(this);
    msgBarTime->setToolTip(QStringLiteral("Current system time"));
    statusBar()->setSizeGripEnabled(true);
    statusBar()->addWidget(msgBarLog, 1);
    statusBar()->addPermanentWidget(msgBarQsize);
    statusBar()->addPermanentWidget(msgBarDate);
    statusBar()->addPermanentWidget(msgBarTime);
    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &frmMain::updateClock);
    m_clock->start();
    updateClock();
}

void frmMain::updateClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    msgBarDate->setText(locale.toString(now.date(), QLocale::ShortFormat));
    msgBarTime->setText(locale.toString(now.time(), QLocale::ShortFormat));
}

void frmMain::buildPanel(QWidget* central)
{
    picLocation = new QFrame(central);
    picLocation->setObjectName(QStringLiteral("picLocation"));
    picLocation->setFrameStyle(QFrame::Panel | QFrame::Raised);
    picLocation->setAutoFillBackground(true);
    picLocation->resize(twipsToPxX(4275), twipsToPxY(2055));
    picLocation->setFont(QFont(QStringLiteral("Arial"), 8)); // its layout is measured for the 8-point font
    picLocation->hide();

    auto place = [](QWidget* w, int l, int t, int wd, int h) { w->setGeometry(twipsRect(l, t, wd, h)); };
    lblLocationCaption = new QLabel(QStringLiteral("Add Location"), picLocation);
    QFont bold = lblLocationCaption->font();
    bold.setBold(true);
    lblLocationCaption->setFont(bold);
    place(lblLocationCaption, 60, 60, 1945, 195);
    const char* captions[] = {"Host Address:", "Port:", "Password:"};
    const int tops[] = {360, 720, 1080};
    const int widths[] = {990, 330, 735};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(QString::fromLatin1(captions[i]), picLocation);
        place(label, 60, tops[i], widths[i] + 240, 195); // room for the colon in the 8-point font
    }
    txtHost = new QLineEdit(picLocation);
    txtHost->setObjectName(QStringLiteral("txtHost"));
    place(txtHost, 1200, 300, 2955, 315);
    txtPort = new QLineEdit(picLocation);
    txtPort->setObjectName(QStringLiteral("txtPort"));
    place(txtPort, 3180, 660, 975, 315);
    txtPW = new QLineEdit(picLocation);
    txtPW->setObjectName(QStringLiteral("txtPW"));
    setPasswordChar(txtPW, u'*');
    place(txtPW, 2640, 1020, 1515, 315);
    cmdAddUpdate[0] = new QPushButton(QStringLiteral("Cancel"), picLocation);
    place(cmdAddUpdate[0], 1560, 1500, 1275, 435);
    cmdAddUpdate[1] = new QPushButton(QStringLiteral("Add"), picLocation);
    place(cmdAddUpdate[1], 2880, 1500, 1275, 435);
    QWidget::setTabOrder(txtHost, txtPort);
    QWidget::setTabOrder(txtPort, txtPW);
    QWidget::setTabOrder(txtPW, cmdAddUpdate[0]);
    QWidget::setTabOrder(cmdAddUpdate[0], cmdAddUpdate[1]);

    for (QLineEdit* box : {txtHost, txtPort, txtPW})
        box->installEventFilter(this);
    // Enter moves on in the host and port boxes and confirms in the password box.
    connect(txtHost, &QLineEdit::returnPressed, this, [this] {
        if (txtPort->isVisible())
            txtPort->setFocus();
    });
    connect(txtPort, &QLineEdit::returnPressed, this, [this] {
        if (txtPW->isVisible())
            txtPW->setFocus();
    });
    connect(txtPW, &QLineEdit::returnPressed, this, [this] { cmdAddUpdate_Click(1); });
    connect(cmdAddUpdate[0], &QPushButton::clicked, this, [this] { cmdAddUpdate_Click(0); });
    connect(cmdAddUpdate[1], &QPushButton::clicked, this, [this] { cmdAddUpdate_Click(1); });
}

void frmMain::buildMenus()
{
    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuLoad = mnuFile->addAction(QStringLiteral("&Load"), this, &frmMain::mnuLoad_Click);
    mnuLoad->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    mnuSave = mnuFile->addAction(QStringLiteral("&Save"), this, [this] { mnuSave_Click(); });
    mnuSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuSaveAs = mnuFile->addAction(QStringLiteral("Save &As..."), this, [this] { mnuSaveAs_Click(); });
    mnuFile->addSeparator();
    mnuOptions = mnuFile->addAction(QStringLiteral("&Options"), this, &frmMain::mnuOptions_Click);
    mnuOptions->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuFile->addSeparator();
    mnuExit = mnuFile->addAction(QStringLiteral("E&xit"), this, &frmMain::mnuExit_Click);
    connect(mnuFile, &QMenu::aboutToShow, this, &frmMain::updateEditorLocks);

    mnuLocations = menuBar()->addMenu(QStringLiteral("Hosts"));
    mnuDetails = mnuLocations->addAction(QStringLiteral("Display Details"), this, &frmMain::mnuDetails_Click);
    mnuLocations->addSeparator();
    mnuAdd = mnuLocations->addAction(QStringLiteral("Add Location"), this, &frmMain::mnuAdd_Click);
    mnuUpdate = mnuLocations->addAction(QStringLiteral("Update Location"), this, &frmMain::mnuUpdate_Click);
    mnuRemove = mnuLocations->addAction(QStringLiteral("Remove Location"), this, &frmMain::mnuRemove_Click);
    mnuLocations->addSeparator();
    mnuSettings = mnuLocations->addAction(QStringLiteral("Location Settings"), this, &frmMain::mnuSettings_Click);
    mnuLogNow = mnuLocations->addAction(QStringLiteral("Log Now"), this, &frmMain::mnuLogNow_Click);
    mnuOpenLog = mnuLocations->addAction(QStringLiteral("View Log"), this, &frmMain::mnuOpenLog_Click);
    mnuLocations->addSeparator();
    mnuConnect = mnuLocations->addAction(QStringLiteral("Connect"), this, &frmMain::mnuConnect_Click);
    connect(mnuLocations, &QMenu::aboutToShow, this, &frmMain::UpdateHostMenu);

    mnuNotify = menuBar()->addMenu(QStringLiteral("Notifications"));
    mnuEmails = mnuNotify->addAction(QStringLiteral("Emails"), this, &frmMain::mnuEmails_Click);

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuViewHelp = mnuHelp->addAction(QStringLiteral("Help"), this, &frmMain::mnuViewHelp_Click);
    mnuViewHelp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    mnuAbout = mnuHelp->addAction(QStringLiteral("About"), this, &frmMain::mnuAbout_Click);

    // The event log's popup, never shown in the menu bar.
    mnuLog = new QMenu(QStringLiteral("mnuLog"), this);
    mnuLogClear = mnuLog->addAction(QStringLiteral("Clear"), this, &frmMain::mnuLogClear_Click);
    mnuLogSaveAs = mnuLog->addAction(QStringLiteral("Save As..."), this, &frmMain::mnuLogSaveAs_Click);
    mnuLogHide = mnuLog->addAction(QStringLiteral("Hide"), this, &frmMain::mnuLogHide_Click);

    UpdateHostMenu();
}

// ---- Unit list -----------------------------------------------------------------------------------

void frmMain::askForPassword(const QString& unit)
{
    if (picLocation->isVisible() || frmSettings::instance())
        return;
    QTreeWidgetItem* row = findUnitRow(unit);
    if (!row)
        return;
    selectUnitRow(row);
    lstDisplay->setCurrentItem(row);
    mnuUpdate_Click();
    if (txtPW->isVisible()) {
        txtPW->setFocus();
        QPalette pal = txtPW->palette();
        pal.setColor(QPalette::Base, QColor(255, 0, 0));
        txtPW->setPalette(pal);
    }
}

void frmMain::lstDisplay_ItemCheck(QTreeWidgetItem* item)
{
    if (!item)
        return;
    StepTrap trap(QStringLiteral("lstDisplay_ItemCheck"), kForm, kObject);
    // The box as the operator left it says what is wanted; the unit list then holds the result.
    trap.step(10, [&] {
        ConnectionHold::endByOperator(item->text(0));
        if (rowIsChecked(item))
            ConnectLocation(item);
        else
            DisconnectLocation(item);
    });
    if (lstDisplay->indexOfTopLevelItem(item) < 0)
        return;
    const QString unit = item->text(0);
    const QString status = QStringLiteral("status");
    trap.step(20, [&] {
        if (UnitList::cell(unit, status).contains(QLatin1String("Timed Out")))
            UnitList::setCell(unit, status, QString());
    });
    trap.step(30, [&] {
        const qint16 idx = Host2Index(unit);
        if (isValidIDx(idx) && Meters.at(idx))
            Meters.at(idx)->setAccLevel(0);
    });
    UpdateHostMenu();
}

void frmMain::lstDisplay_DblClick()
{
    QTreeWidgetItem* row = selectedRow(lstDisplay);
    if (!row)
        return;
    const qint16 idx = Host2Index(row->text(0));
    if (!isValidIDx(idx) || !Meters.at(idx))
        return;
    UnitState* meter = Meters.at(idx);
    meter->setVisible(true);
    if (meter->isVisible())
        meter->ZOrder(0);
}

void frmMain::lstDisplay_MouseDown(Qt::MouseButton button, const QPoint& pos)
{
    StepTrap trap(QStringLiteral("lstDisplay_MouseDown"), kForm, kObject);
    g_SelItem = nullptr;
    trap.step(20, [&] {
        if (lstDisplay->topLevelItemCount() > 0) {
            if (QTreeWidgetItem* hit = lstDisplay->itemAt(pos))
                lstDisplay->setCurrentItem(hit);
        }
    });
    UpdateHostMenu();
    if (button == Qt::RightButton)
        mnuLocations->popup(lstDisplay->viewport()->mapToGlobal(pos));
}

void frmMain::UpdateHostMenu()
{
    QTreeWidgetItem* selected = nullptr;
    const QList<QTreeWidgetItem*> items = lstDisplay->selectedItems();
    if (!items.isEmpty())
        selected = items.first();
    selectUnitRow(selected);
    const bool has = selected != nullptr;
    for (QAction* a : {mnuUpdate, mnuRemove, mnuConnect, mnuSettings, mnuLogNow, mnuDetails})
        a->setEnabled(has);
    if (has)
        mnuConnect->setText(UnitList::checked(selected->text(0)) ? QStringLiteral("Disconnect")
                                                                 : QStringLiteral("Connect"));
    updateEditorLocks();
}

bool frmMain::unitEditorOpen() const
{
    return (picLocation && picLocation->isVisible()) || frmSettings::instance() != nullptr;
}

void frmMain::updateEditorLocks()
{
    // While a unit is being edited, nothing may rebuild or reconnect the registry under it.
    if (!unitEditorOpen()) {
        mnuLoad->setEnabled(true);
        return;
    }
    for (QAction* a : {mnuLoad, mnuUpdate, mnuRemove, mnuConnect, mnuSettings})
        a->setEnabled(false);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (lstDisplay && watched == lstDisplay->viewport() && type == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        lstDisplay_MouseDown(me->button(), me->position().toPoint());
        // A press beside the rows keeps the selection the list shows.
        if (!lstDisplay->itemAt(me->position().toPoint()))
            return true;
    } else if (lstDisplay && watched == lstDisplay && type == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down)
            UpdateHostMenu();
    } else if (lstLog && watched == lstLog->viewport() && type == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        lstLog_MouseDown(me->button(), me->position().toPoint());
    } else if (watched == msgBarLog && type == QEvent::MouseButtonDblClick) {
        mnuLogHide_Click();
    } else if (type == QEvent::FocusIn && (watched == txtHost || watched == txtPort || watched == txtPW)) {
        auto* box = static_cast<QLineEdit*>(watched);
        QTimer::singleShot(0, box, [box] { box->selectAll(); });
    } else if (watched == txtPW && type == QEvent::MouseButtonPress) {
        txtPW->setPalette(QPalette()); // back to the system window colour
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Add/update panel ---------------------------------------------------------------------------

void frmMain::showPanelCentred()
{
    const int statusH = statusBar()->isVisible() ? statusBar()->height() : 0;
    const int innerH = centralWidget()->height() + statusH;
    const int left = (frameGeometry().width() - picLocation->width()) / 2;
    const int top = (innerH - statusH) / 2 - picLocation->height() / 2;
    picLocation->move(std::max(0, left), std::max(0, top));
    picLocation->raise();
    picLocation->show();
}

void frmMain::mnuAdd_Click()
{
    if (unitEditorOpen())
        return;
    StepTrap trap(QStringLiteral("mnuAdd_Click"), kForm, kObject);
    lblLocationCaption->setText(QStringLiteral("Add Location"));
    cmdAddUpdate[1]->setText(QStringLiteral("Add"));
    AddMode = true;
    WasConnected = false;
    m_panelUnitKey.clear();
    txtHost->clear();
    txtPort->setText(QStringLiteral("80"));
    txtPW->clear();
    lstDisplay->setEnabled(false);
    showPanelCentred();
    updateEditorLocks();
    if (txtHost->isVisible())
        txtHost->setFocus();
}

void frmMain::mnuUpdate_Click()
{
    if (unitEditorOpen())
        return;
    QTreeWidgetItem* row = selectedRow(lstDisplay);
    if (!row)
        return;
    StepTrap trap(QStringLiteral("mnuUpdate_Click"), kForm, kObject);
    m_panelUnitKey = row->text(0);
    WasConnected = false;
    trap.step(10, [&] {
        if (UnitList::checked(m_panelUnitKey)) {
            m_panelHold.take(m_panelUnitKey);
            WasConnected = true;
        }
    });
    lblLocationCaption->setText(QStringLiteral("Update Location"));
    cmdAddUpdate[1]->setText(QStringLiteral("Update"));
    const QStringList parts = m_panelUnitKey.split(QLatin1Char(':'));
    txtHost->setText(parts.value(0));
    txtPort->setText(parts.value(1));
    txtPW->clear(); // the stored password is never shown
    AddMode = false;
    lstDisplay->setEnabled(false);
    showPanelCentred();
    updateEditorLocks();
}

void frmMain::cmdAddUpdate_Click(int Index)
{
    if (!picLocation->isVisible())
        return;
    StepTrap trap(QStringLiteral("cmdAddUpdate_Click"), kForm, kObject);
    if (Index == 0) {
        if (!AddMode && WasConnected) {
            trap.step(20, [&] {
                if (QTreeWidgetItem* row = findUnitRow(m_panelUnitKey))
                    ConnectLocation(row);
            });
        }
        closePanel();
        return;
    }

    const QString title = QString::fromLatin1(kProgramTitle);
    // The port as the operator's language writes a whole number ("0080" is 80); any other text is
    // no port and is never read as its leading digits ("8,081" is not port 8).
    const std::optional<qint64> typed = boxWholeNumber(txtPort);
    if (!typed) {
        ui::messageBox(this, QMessageBox::Critical, QStringLiteral("Invalid port number"),
                       QStringLiteral("Port number must be a number"));
        txtPort->setFocus();
        txtPort->selectAll();
        return;
    }
    const double port = double(*typed);
    txtPort->setText(numberText(port)); // in plain digits, as the unit key holds it
    if (port > 49151) {
        ui::messageBox(this, QMessageBox::Critical, QStringLiteral("Incorrect port number"),
                       QStringLiteral("Port number must be less than 49151"));
        txtPort->setText(QStringLiteral("49151"));
        txtPort->setFocus();
        return;
    }
    if (port < 1 || port != std::floor(port)) {
        ui::messageBox(this, QMessageBox::Critical, QStringLiteral("Invalid port number"),
                       QStringLiteral("Port number must be a whole number from 1 to 49151"));
        txtPort->setFocus();
        return;
    }
    // A host name or an IPv4 address: anything else would change the unit's address or key.
    static const QRegularExpression hostRule(QStringLiteral("^[A-Za-z0-9.-]+$"));
    if (!hostRule.match(txtHost->text()).hasMatch()) {
        ui::messageBox(this, QMessageBox::Critical, QStringLiteral("Invalid host address"),
                       QStringLiteral("Host address must be a name or an IPv4 address (letters, digits, \".\" and "
                                      "\"-\" only)"));
        txtHost->setFocus();
        return;
    }
    if (txtPW->text().size() < 3) {
        ui::messageBox(this, QMessageBox::Information, title,
                       QStringLiteral("Password cannot be blank and must be at least 3 characters in length."));
        txtPW->setFocus();
        return;
    }

    if (AddMode) {
        trap.step(50, [&] { CreateLocation(txtHost->text(), txtPort->text(), txtPW->text()); });
    } else {
        bool updated = false;
        trap.step(60, [&] {
            updated = UpdateLocation(Host2Index(m_panelUnitKey), txtHost->text(), txtPort->text(), txtPW->text());
        });
        if (!updated && isValidIDx(Host2Index(m_panelUnitKey))) {
            txtHost->setFocus(); // refused (the key is taken): the operator corrects or cancels
            return;
        }
    }
    closePanel();
}

void frmMain::closePanel()
{
    m_panelHold.end();
    txtPW->setPalette(QPalette());
    lstDisplay->setEnabled(true);
    picLocation->hide();
    m_panelUnitKey.clear();
    UpdateHostMenu();
}

// ---- Menus --------------------------------------------------------------------------------------

void frmMain::mnuLoad_Click()
{
    if (unitEditorOpen())
        return;
    StepTrap trap(QStringLiteral("mnuLoad_Click"), kForm, kObject);
    ui::FileDialogRequest request;
    request.parent = this;
    request.title = kWorkspaceFilterTitleLoad;
    request.directory = workspaceDialogFolder();
    request.nameFilters = kWorkspaceFilters;
    request.mustExist = true;
    const ui::FileDialogResult result = ui::runFileDialog(request);
    const QString file = result.accepted ? result.files.value(0) : QString();
    if (file.isEmpty() || !FileExists(file))
        return;
    QString problem;
    if (!checkWorkspaceFile(file, &problem)) {
        ui::messageBox(this, QMessageBox::Warning, kWorkspaceFilterTitleLoad,
                       problem + QStringLiteral("  Nothing was loaded."));
        return;
    }
    g_WorkspaceFile = file;
    trap.step(40, [&] { ProcessWorkSpaceLoad(); });
    UpdateHostMenu();
}

bool frmMain::mnuSave_Click()
{
    StepTrap trap(QStringLiteral("mnuSave_Click"), kForm, kObject);
    if (!FileExists(g_WorkspaceFile))
        return mnuSaveAs_Click();
    bool saved = false;
    trap.step(20, [&] { saved = ProcessWorkSpaceSave(); });
    if (!saved)
        ui::messageBox(this, QMessageBox::Critical, kWorkspaceFilterTitleSave,
                       QStringLiteral("The workspace could not be saved to \"%1\".").arg(g_WorkspaceFile));
    return saved;
}

bool frmMain::mnuSaveAs_Click()
{
    StepTrap trap(QStringLiteral("mnuSaveAs_Click"), kForm, kObject);
    const QString proposed = g_WorkspaceFile.isEmpty() ? defaultWorkspaceFile() : g_WorkspaceFile;
    ui::FileDialogRequest request;
    request.save = true;
    request.parent = this;
    request.title = kWorkspaceFilterTitleSave;
    request.directory = workspaceDialogFolder();
    request.fileName = QFileInfo(proposed).fileName();
    request.nameFilters = kWorkspaceFilters;
    request.defaultSuffix = QStringLiteral("wsw");
    request.overwritePrompt = true;
    const ui::FileDialogResult result = ui::runFileDialog(request);
    const QString file = result.accepted ? result.files.value(0) : QString();
    if (file.isEmpty())
        return false;
    // The new name holds only once the workspace is really in it.
    const QString previous = g_WorkspaceFile;
    g_WorkspaceFile = file;
    bool saved = false;
    trap.step(40, [&] { saved = ProcessWorkSpaceSave(WorkspaceTarget::NamedOnly); });
    if (!saved) {
        g_WorkspaceFile = previous;
        UpdateMainCaption();
        ui::messageBox(this, QMessageBox::Critical, kWorkspaceFilterTitleSave,
                       QStringLiteral("The workspace could not be saved to \"%1\".").arg(file));
    }
    return saved;
}

void frmMain::mnuOptions_Click()
{
    frmOptions options(this);
    options.exec();
}

void frmMain::mnuExit_Click()
{
    close();
}

void frmMain::mnuDetails_Click()
{
    lstDisplay_DblClick();
}

void frmMain::mnuRemove_Click()
{
    if (unitEditorOpen())
        return;
    QTreeWidgetItem* row = selectedRow(lstDisplay);
    if (!row)
        return;
    DeleteLocation(Host2Index(row->text(0)));
    UpdateHostMenu();
}

void frmMain::mnuSettings_Click()
{
    if (frmSettings* open = frmSettings::instance()) {
        open->raise();
        open->activateWindow();
        return;
    }
    if (picLocation->isVisible() || !selectedRow(lstDisplay))
        return;
    openSettingsWindow();
}

void frmMain::mnuLogNow_Click()
{
    QTreeWidgetItem* row = selectedRow(lstDisplay);
    if (!row)
        return;
    const qint16 idx = Host2Index(row->text(0));
    if (isValidIDx(idx) && Meters.at(idx))
        Meters.at(idx)->cmdLogNow_Click();
}

void frmMain::mnuOpenLog_Click()
{
    QTreeWidgetItem* row = selectedRow(lstDisplay);
    if (!row)
        return;
    const qint16 idx = Host2Index(row->text(0));
    if (!isValidIDx(idx))
        return;
    // Only an existing log file, handed to the desktop's opener as a file: the path comes from
    // the workspace file and must never start a program.
    const QFileInfo info(Locations.at(idx).Logging.LogFile);
    static const QStringList logSuffixes{"txt", "csv", "rtf", "htm", "html"};
    if (!info.isFile() || info.isSymLink() || !logSuffixes.contains(info.suffix().toLower()))
        return;
    ui::shellOpen(info.absoluteFilePath());
}

void frmMain::mnuConnect_Click()
{
    if (unitEditorOpen())
        return;
    QTreeWidgetItem* row = selectedRow(lstDisplay);
    if (!row)
        return;
    ConnectionHold::endByOperator(row->text(0));
    if (mnuConnect->text() == QLatin1String("Disconnect"))
        DisconnectLocation(row);
    else
        ConnectLocation(row);
    UpdateHostMenu();
}

void frmMain::mnuEmails_Click()
{
    frmEmailList::showList();
}

QString frmMain::helpFile()
{
    // Installed beside the program's share folder; the build folder holds a copy at the same place.
    return QDir::cleanPath(executableFolder() + QStringLiteral("/") + QString::fromUtf8(TESSARO_HELP_PATH));
}

void frmMain::mnuViewHelp_Click()
{
    const QString help = helpFile();
    if (!QFileInfo(help).isFile()) {
        ui::messageBox(this, QMessageBox::Warning, g_AppTitleVersion,
                       QStringLiteral("The help file ") + help + QStringLiteral(" is missing."));
        return;
    }
    // Where the desktop has nothing to show it with, the operator learns where the file is.
    ui::shellOpen(help, this, [this, help](const QString& why) {
        ui::messageBox(this, QMessageBox::Warning, g_AppTitleVersion,
                       QStringLiteral("The help file ") + help + QStringLiteral(" could not be opened (") + why
                           + QStringLiteral("). Open it with a program of your choice."));
    });
}

void frmMain::mnuAbout_Click()
{
    frmAbout about(this);
    about.exec();
}

// ---- Event log ----------------------------------------------------------------------------------

void frmMain::lstLog_MouseDown(Qt::MouseButton button, const QPoint& pos)
{
    if (button == Qt::RightButton)
        mnuLog->popup(lstLog->viewport()->mapToGlobal(pos));
}

void frmMain::mnuLogClear_Click()
{
    lstLog->clear();
}

void frmMain::mnuLogHide_Click()
{
    lstLog->setHidden(!lstLog->isHidden());
    Form_Resize();
}

void frmMain::mnuLogSaveAs_Click()
{
    StepTrap trap(QStringLiteral("mnuLogSaveAs_Click"), kForm, kObject);
    QString proposed;
    trap.step(20, [&] {
        proposed = GetNextAvailFile(g_DataFolder + QLatin1Char('/') + MakeValidFileName(g_AppTitleVersion)
                                    + QStringLiteral(" Op Log.txt"));
    });
    ui::FileDialogRequest request;
    request.save = true;
    request.parent = this;
    request.title = QStringLiteral("Save Log File As");
    request.directory = QFileInfo(proposed).absolutePath();
    request.fileName = QFileInfo(proposed).fileName();
    request.nameFilters = {QStringLiteral("Text Documents (*.txt)"), QStringLiteral("All Files (*)")};
    request.defaultSuffix = QStringLiteral("txt");
    request.overwritePrompt = true;
    const ui::FileDialogResult result = ui::runFileDialog(request);
    const QString file = result.accepted ? result.files.value(0) : QString();
    if (file.isEmpty())
        return;
    trap.step(50, [&] {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw VbError(75, QStringLiteral("Path/File access error"));
        QByteArray text;
        for (int i = 0; i < lstLog->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = lstLog->topLevelItem(i);
            // Each line 8-bit as always, or UTF-8 where it holds what 8-bit text cannot (a time in
            // the workstation's own script, a unit or path named in another alphabet).
            text += toAnsiOrUtf8(row->text(0) + QLatin1Char('\t') + row->text(1) + QLatin1Char('\t') + row->text(2))
                    + "\r\n";
        }
        if (out.write(text) != text.size())
            throw VbError(61, QStringLiteral("Disk full"));
    });
}

void frmMain::EmailClient_Feedback(const QString& ID, const QString& Msg, qint16 ErrCode)
{
    Q_UNUSED(ErrCode);
    PrintMsg(ID, Msg, false);
}

// ---- Start-up, layout and shutdown --------------------------------------------------------------

void frmMain::setVisible(bool visible)
{
    // The window loads the first time it is shown: start-up's show runs the load handler.
    if (visible && !m_loaded) {
        m_loaded = true;
        Form_Load();
    }
    QMainWindow::setVisible(visible);
}

void frmMain::Form_Load()
{
    StepTrap trap(QStringLiteral("Form_Load"), kForm, kObject);
    trap.step(20, [&] { resizeOuterTwips(this, 12960, 5500); });
    trap.step(30, [&] { SetFormBackColor(this, kWindowColour); });
    trap.step(35, [&] {
        QPalette pal = picLocation->palette();
        pal.setColor(QPalette::Window, kWindowColour);
        picLocation->setPalette(pal);
    });

    // A file that is not a workspace is refused and never becomes the file saved at exit.
    const auto refuse = [this](const QString& file) {
        QString problem;
        if (checkWorkspaceFile(file, &problem))
            return false;
        LogError(problem + QStringLiteral("  It was not loaded."));
        ui::messageBox(this, QMessageBox::Warning, kWorkspaceFilterTitleLoad,
                       problem + QStringLiteral("  It was not loaded."));
        return true;
    };
    bool load = false;
    trap.step(40, [&] { load = !g_WorkspaceFile.isEmpty() && FileExists(g_WorkspaceFile); });
    if (load && refuse(g_WorkspaceFile)) {
        load = false;
        g_WorkspaceFile.clear();
    }
    g_keptLastFileLine = KeptLastFileLine{};
    if (!load) {
        g_LoadOpt = 0;
        trap.step(50, [&] {
            g_LoadOpt = toUInt8(vbVal(ReadINI(QString::fromLatin1(kSettingsSection), QStringLiteral("LoadOPT"))));
        });
        trap.step(60, [&] {
            // A relative name (or one written on another system) is taken in the data folder, never
            // in whatever folder the program was started from.
            if (g_LoadOpt == 1)
                g_WorkspaceFile = startWorkspaceFromSettings(QStringLiteral("LoadLASTFILE"));
            else if (g_LoadOpt == 2)
                g_WorkspaceFile = startWorkspaceFromSettings(QStringLiteral("LoadCONSTFILE"));
        });
        // One default workspace for loading and saving, so that an exit never overwrites a
        // workspace that was not loaded.
        if (g_WorkspaceFile.isEmpty())
            g_WorkspaceFile = defaultWorkspaceFile();
        load = FileExists(g_WorkspaceFile);
        if (load && refuse(g_WorkspaceFile)) {
            load = false;
            trap.step(70, [&] { g_WorkspaceFile = GetNextAvailFile(defaultWorkspaceFile()); });
        }
        if (g_keptLastFileLine.workspace.isEmpty() && !g_keptLastFileLine.readings.isEmpty())
            g_keptLastFileLine.workspace = g_WorkspaceFile;
    }
    g_settingsUnreadAtStart = iniReadFailed();
    if (load) {
        trap.step(80, [&] { ProcessWorkSpaceLoad(); });
    } else {
        g_WorkspaceDirty = false;
        trap.step(90, [&] { UpdateMainCaption(); });
    }
    if (lstDisplay->topLevelItemCount() > 0) {
        lstDisplay->setCurrentItem(lstDisplay->topLevelItem(0));
        selectUnitRow(lstDisplay->topLevelItem(0));
    }
    UpdateHostMenu();
    trap.step(110, [&] { SubclassFormSize(this, true, 10665, 3150, 0, 0); });

    // Logout, kill and Ctrl+C close the program exactly like "Exit".
    if (TerminationSignals* bridge = TerminationSignals::install())
        connect(bridge, &TerminationSignals::closeRequested, this, &frmMain::closeOnSignal, Qt::UniqueConnection);
    // The session's end, the same way.
    qApp->installEventFilter(new SessionEndFilter(this));
    // A display that goes away ends the program with no close: what the close saves is saved then.
    setDisplayLossAction([] {
        if (frmMain* main = frmMain::instance())
            main->saveOnLostDisplay();
    });
}

void frmMain::saveOnLostDisplay()
{
    // A close that has run to its end left nothing to keep, and Qt's end cut none of it short.
    if (m_closed)
        return;
    // Nothing logged from here on opens a box or waits: nobody can see one any more.
    markShutdownBegun();
    g_AppClosing = true;
    StepTrap trap(QStringLiteral("saveOnLostDisplay"), kForm, kObject);
    trap.step(10, [&] { tmrDownload->setEnabled(false); });
    // Left out of the close's first steps: the wait cursor, the event log's line and the size hook
    // (each changes what is on the screen), and closing the settings window and the e-mail list,
    // which store their edits as they close (closing a window talks to the display).
    // Inside a close whose save has run already, that save is what the program ended with: it is
    // not made a second time, and the line below tells its outcome.
    keepForTheEnd(trap, RunEnd::DisplayLost);
    // What did not save has a line of its own above this one, saying why.
    QString line;
    if (m_endSave.workspaceSaved && m_endSave.settingsSaved)
        line = QStringLiteral("the workspace and the settings were saved before the program ended.");
    else if (m_endSave.workspaceSaved)
        line = QStringLiteral("the workspace was saved before the program ended, but the settings could not be.");
    else if (m_endSave.settingsSaved)
        line = QStringLiteral("the settings were saved before the program ended, but the workspace could not be.");
    else
        line = QStringLiteral("neither the workspace nor the settings could be saved before the program ended.");
    LogError(QStringLiteral("The display was lost: ") + line);
}

void frmMain::keepForTheEnd(StepTrap& trap, RunEnd end)
{
    const bool lost = end == RunEnd::DisplayLost;
    // Each step is numbered for the error log as the procedure that runs it numbers it: the close
    // (Form_QueryUnload) or the display loss (saveOnLostDisplay).
    const auto line = [lost](int inClose, int onDisplayLoss) { return lost ? onDisplayLoss : inClose; };

    // Each made once a run: a display lost inside the close after its save keeps that save, and a
    // close that goes on after a display-loss save does not save over it. Each part on its own, so
    // that a display lost while the close's box on a failed workspace save is open still has the
    // settings written.
    if (!m_endSave.workspaceTried) {
        m_endSave.workspaceTried = true;
        trap.step(line(80, 20), [&] { m_endSave.workspaceSaved = ProcessWorkSpaceSave(); });
        // The save has written its failure to the error log; only an operator at the screen is
        // asked to read a box. Left out after a signal (nobody is there) and when the display is
        // lost (nobody could see it, and the box would meet the broken connection, which ends the
        // program on the spot, before the settings below are written).
        if (!m_endSave.workspaceSaved && end == RunEnd::Close)
            ui::messageBox(this, QMessageBox::Critical, kWorkspaceFilterTitleSave,
                           QStringLiteral("The workspace could not be saved to \"%1\".").arg(g_WorkspaceFile));
    }
    if (!m_endSave.settingsTried) {
        m_endSave.settingsTried = true;
        trap.step(line(90, 30), [&] { m_endSave.settingsSaved = saveLastWorkspaceName(); });
    }

    // The close alone closes the other windows, waits and unloads the unit windows. A lost display
    // leaves these out: closing a window and waiting both talk to the display or run its events, and
    // Qt ends the program the moment either meets the broken connection, cutting short what follows;
    // the process ends anyway, and its windows with it.
    if (!lost) {
        // Every other window; the unit windows stay the registry's until it releases them below.
        trap.step(100, [&] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            for (QWidget* w : windows) {
                if (w == this || w->objectName() == QLatin1String("frmMain") || qobject_cast<frmMeter*>(w)
                    || qobject_cast<QMenu*>(w) || !w->isWindow())
                    continue;
                if (w->isVisible())
                    w->close();
            }
            for (const QPointer<UnitState>& meter : std::as_const(Meters))
                if (meter)
                    meter->hide();
        });
        trap.step(110, [&] {
            // Nothing the operator does opens a window any more; should one with a loop of its own
            // still be open once the wait is over, it is closed, so that it cannot hold the end. The
            // breaker never fires before the wait's time is up: a coarse timer may fire early, so it
            // is a precise one, and it also checks the wait's deadline itself.
            constexpr int kShutdownWaitMs = 2000;
            const QDeadlineTimer waitOver(kShutdownWaitMs, Qt::PreciseTimer);
            QTimer holdBreaker;
            holdBreaker.setTimerType(Qt::PreciseTimer);
            connect(&holdBreaker, &QTimer::timeout, this, [this, &holdBreaker, &waitOver] {
                if (!waitOver.hasExpired()) {
                    holdBreaker.start(int(std::max<qint64>(1, waitOver.remainingTime())));
                    return;
                }
                if (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
                if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this)
                    modal->close();
                holdBreaker.setInterval(250);
            });
            holdBreaker.start(kShutdownWaitMs);
            Wait(kShutdownWaitMs);
        });
        trap.step(120, [&] {
            for (qsizetype i = Meters.size() - 1; i >= 0; --i) {
                if (i < Meters.size() && Meters.at(i))
                    unloadUnitWindow(Meters.at(i));
            }
        });
    }
    trap.step(line(130, 40), [&] { endChildProcesses(QStringLiteral("Corvane.exe")); });
}

void frmMain::closeOnSignal()
{
    if (m_closed)
        return;
    m_closeBySignal = true;
    // Marked before any box is closed for it: a box closed here was not answered by the operator
    // (the error log's notice keeps the log it shows).
    markShutdownBegun();
    if (m_closing) {
        // The shutdown is running already; a box it opened must not keep the program alive.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this)
            modal->close();
        return;
    }
    // A modal window runs its own loop: close it first, then close from the main loop. A window
    // asked to close now keeps what it holds and closes (programEnding). The next try is set before
    // the close, so that a window whose close opens a loop of its own is closed in turn; should one
    // still be open after a second of tries, the main window closes over it, and the end of the
    // program ends every loop.
    constexpr int kModalCloseTries = 20;
    if (QWidget* modal = QApplication::activeModalWidget();
        modal && modal != this && m_signalModalTries < kModalCloseTries) {
        ++m_signalModalTries;
        QTimer::singleShot(50, this, &frmMain::closeOnSignal);
        modal->close();
        return;
    }
    close();
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void frmMain::Form_Resize()
{
    if (isMinimized() || !centralWidget())
        return;
    StepTrap trap(QStringLiteral("Form_Resize"), kForm, kObject);
    // The central area ends on the status bar, so the log sits right on it.
    const int areaH = centralWidget()->height();
    const int areaW = centralWidget()->width();
    const int logH = twipsToPxY(kLogHeightTwips);
    const int margin = twipsToPxX(60);
    trap.step(10, [&] { lstLog->setGeometry(margin, areaH - logH, areaW - 2 * margin, logH); });
    trap.step(20, [&] {
        const int frameExtra = frameGeometry().width() - width();
        const int msg = std::abs(areaW - lstLog->columnWidth(0) - lstLog->columnWidth(1) - 2 * frameExtra
                                 - twipsToPxX(350));
        lstLog->setColumnWidth(2, msg);
    });
    trap.step(30, [&] {
        const int logPart = lstLog->isHidden() ? 0 : logH;
        lstDisplay->setGeometry(margin, twipsToPxY(50), std::abs(areaW - twipsToPxX(120)),
                                std::abs(areaH - logPart - twipsToPxY(120)));
    });
}

void frmMain::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->ignore(); // the shutdown is already running (a second request inside its wait)
        return;
    }
    if (!m_closed) {
        m_closing = true;
        qApp->installEventFilter(new ShutdownInputFilter(this));
        Form_QueryUnload();
        Form_Unload();
        m_closing = false;
        m_closed = true;
    }
    event->accept();
    QCoreApplication::quit();
}

void frmMain::Form_QueryUnload()
{
    markShutdownBegun(); // before anything below can log: nothing asks for an answer any more
    StepTrap trap(QStringLiteral("Form_QueryUnload"), kForm, kObject);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    trap.step(20, [&] { PrintMsg(g_AppTitleVersion, QStringLiteral("Terminating processes.  Please wait...")); });
    trap.step(30, [&] { SubclassFormSize(this, false); });
    g_AppClosing = true;
    tmrDownload->setEnabled(false);

    // The windows that store their edits when they close go first, so the save below has them.
    trap.step(60, [&] {
        if (frmSettings::instance())
            frmSettings::unload();
    });
    trap.step(70, [&] {
        if (frmEmailList* list = frmEmailList::instance()) {
            list->close();
        }
    });

    keepForTheEnd(trap, m_closeBySignal ? RunEnd::CloseBySignal : RunEnd::Close);
    QApplication::restoreOverrideCursor();
}

void frmMain::Form_Unload()
{
    eraseRegistry();
}
