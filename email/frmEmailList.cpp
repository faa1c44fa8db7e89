/*
 * Edits a fixed list of 20 email recipients (address, name and time window), the SMTP sending
 * settings and an SMS wizard that turns a phone number and carrier into an address. buildControls
 * creates every control at twips positions. Form_Load copies EmailSettings into the controls, and
 * cmdEmailsUpdate_Click copies them back, joining each row's fields with kSep. Mouse events on the
 * grid are filtered into lstEmails_MouseDown, which selects the row and records m_CurCell, and
 * into lstEmails_Click, which lays txtCell or the picTime editor over that cell. ProcessCell and
 * cmdTimeDone_Click write the edited value back into the row. showList reuses the live window held
 * in s_instance, and closing saves unless portRefused keeps the window open.
 */
#include "email/frmEmailList.h"

#include "core/Base64.h"
#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "mainwindow/WindowHelpers.h"
#include "core/UnitRegistry.h"
#include "core/VbRuntime.h"
#include "core/WindowLinks.h"
#include "mainwindow/UnitRows.h"
#include "core/modMain.h"
#include "email/EmailRules.h"
#include "email/MailHandOver.h"
#include "email/SMTPMailer.h"
#include "platform/Twips.h"
#include "mainwindow/WindowPlacement.h"
#include "mainwindow/mnuDynVarMenu.h"
#include "mainwindow/modResizeSubclass.h"
#include "monitor/DynamicData.h"
#include "platform/widgets/PasswordChar.h"
#include "platform/widgets/UiSeams.h"
#include "settings/frmSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

// Separates the email, name and time fields inside each stored EmailSettings.Emails entry.
// Form_Load splits on it and cmdEmailsUpdate_Click joins with it, so both sides must use the same
// character.
const QChar kSep(8);
const QString kForm = QStringLiteral("Form");
const QString kObject = QStringLiteral("frmEmailList");
// Name of the port box, passed to refuseNumberBox whenever the typed port is refused.
const QString kPortName = QStringLiteral("Port");
// Shown by the settings test, which reads the server box typed on the options panel.
const QString kNoServer = QStringLiteral("SMTP Settings are not set for this location.  Please verify your SMTP "
                                         "settings: server, port, authentication settings");
// Shown by the per-row test, which reads the saved EmailSettings rather than the panel's boxes.
const QString kNoServerSaved = QStringLiteral("SMTP Settings are not set for this location.  Please verify your SMTP "
                                              "settings in the Configuration dialog: server, port, authentication "
                                              "settings");

// All layout in this file is written in twips; twipsRect converts the rectangle to pixels for
// setGeometry.
void place(QWidget* w, double left, double top, double width, double height)
{
    w->setGeometry(twipsRect(left, top, width, height));
}

// Creates a named child widget. The text is applied only to types chosen at compile time, so types
// without setText, such as QFrame, QGroupBox and QComboBox, still compile.
template <typename T>
T* make(QWidget* parent, const QString& name, const QString& text = QString())
{
    T* w = new T(parent);
    w->setObjectName(name);
    if constexpr (
        std::is_same_v<
            T,
            QLabel> || std::is_same_v<T, QPushButton> || std::is_same_v<T, QCheckBox> || std::is_same_v<T, QRadioButton> || std::is_same_v<T, QLineEdit>)
        w->setText(text);
    return w;
}

} // namespace

// The window currently open, or null. The constructor sets it and the destructor clears it.
frmEmailList* frmEmailList::s_instance = nullptr;
// Hook that cmdCarrierList_Click uses to open the carrier file; it shell-opens the path by
// default. If it is set to an empty function, nothing is opened.
std::function<void(const QString&)> frmEmailList::carrierListOpener = [](const QString& path) { ui::shellOpen(path); };

frmEmailList::frmEmailList(QWidget* parent) : QWidget(parent)
{
    // Registers this window as the live one, so that showList and instance() return it instead of
    // building another.
    s_instance = this;
    setObjectName(QStringLiteral("frmEmailList"));
    // Closing destroys the window; the destructor then clears s_instance, so the next showList
    // builds a fresh window that reloads the settings.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Master Email List"));
    setFont(QFont(QStringLiteral("Arial"), 8)); // the layout is measured for the classic 8-point dialog font
    // Order matters: Form_Load fills the controls that buildControls creates.
    buildControls();
    Form_Load();
}

frmEmailList::~frmEmailList()
{
    // Cleared only if this window is still the registered one, so a newer window that replaced it
    // stays registered.
    if (s_instance == this)
        s_instance = nullptr;
}

frmEmailList* frmEmailList::instance()
{
    return s_instance;
}

// Reuses the live window or creates one, whose constructor loads the settings, then brings it to
// the front and gives it the focus.
frmEmailList* frmEmailList::showList()
{
    frmEmailList* w = s_instance ? s_instance : new frmEmailList;
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

// ---- Building the window ------------------------------------------------------------------------

void frmEmailList::buildControls()
{
    // The 8340 x 5490 twips design size; Form_Load passes the same numbers to SubclassFormSize.
    resize(twipsToPxX(8340), twipsToPxY(5490));

    lblHint = make<QLabel>(this, QStringLiteral("lblDisp6"),
                           QStringLiteral("Right-click each item for additional options."));
    place(lblHint, 120, 60, 6000, 225);

    lstEmails = new QTreeWidget(this);
    lstEmails->setObjectName(QStringLiteral("lstEmails"));
    lstEmails->setRootIsDecorated(false);
    lstEmails->setUniformRowHeights(true);
    lstEmails->setSelectionMode(QAbstractItemView::SingleSelection);
    lstEmails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstEmails->setAllColumnsShowFocus(true);
    lstEmails->setColumnCount(4);
    // The keys stored under Qt::UserRole on the header are the names later passed to ColumnIndex.
    // The number column has an empty key and is addressed directly as column 0.
    const char* headers[] = {"Mem #", "Email Address", "Name", "Time"};
    const char* keys[] = {"", "email", "name", "time"};
    const int widths[] = {700, 3300, 2300, 1700};
    for (int c = 0; c < 4; ++c) {
        lstEmails->headerItem()->setText(c, QString::fromLatin1(headers[c]));
        lstEmails->headerItem()->setData(c, Qt::UserRole, QString::fromLatin1(keys[c]));
        lstEmails->setColumnWidth(c, twipsToPxX(widths[c]));
    }
    // The viewport filter takes mouse presses away from the tree's own handling, because
    // eventFilter consumes them. The filter on the list itself only watches key releases.
    lstEmails->viewport()->installEventFilter(this);
    lstEmails->installEventFilter(this);

    // Floating editor for one text cell, placed over the cell by lstEmails_Click and limited to 50
    // characters. Its Enter, Escape and focus-out keys are handled in eventFilter.
    txtCell = make<QLineEdit>(this, QStringLiteral("txtCell"));
    txtCell->setMaxLength(50);
    txtCell->hide();
    txtCell->installEventFilter(this);

    buildTimeEditor();

    cmdEmailOpt = make<QPushButton>(this, QStringLiteral("cmdEmailOpt"), QStringLiteral("Email Options"));
    cmdSMSEmail = make<QPushButton>(this, QStringLiteral("cmdSMSEmail"), QStringLiteral("Send SMS Wizard"));
    cmdEmailTest = make<QPushButton>(this, QStringLiteral("cmdEmailTest"), QStringLiteral("Send a test email"));
    cmdEmailsUpdate = make<QPushButton>(this, QStringLiteral("cmdEmailsUpdate"), QStringLiteral("Save Emails"));
    cmdExit = make<QPushButton>(this, QStringLiteral("cmdExit"), QStringLiteral("Close"));
    place(cmdEmailOpt, 60, 4800, 1215, 375);
    place(cmdSMSEmail, 1320, 4800, 1755, 375);
    place(cmdEmailTest, 3120, 4800, 1755, 375);
    place(cmdEmailsUpdate, 5100, 4800, 1515, 375);
    place(cmdExit, 6700, 4800, 1515, 375);
    // Test stays disabled until UpdateTestMenuCaption sees a selected row with an address. Save
    // stays disabled until an edit enables it.
    cmdEmailTest->setEnabled(false);
    cmdEmailsUpdate->setEnabled(false);
    connect(cmdEmailOpt, &QPushButton::clicked, this, &frmEmailList::cmdEmailOpt_Click);
    connect(cmdSMSEmail, &QPushButton::clicked, this, &frmEmailList::cmdSMSEmail_Click);
    connect(cmdEmailTest, &QPushButton::clicked, this, &frmEmailList::cmdEmailTest_Click);
    // Saving first checks the port box. A refused port opens the options panel and skips the save.
    connect(cmdEmailsUpdate, &QPushButton::clicked, this, [this] {
        if (!portRefused())
            cmdEmailsUpdate_Click();
    });
    connect(cmdExit, &QPushButton::clicked, this, &frmEmailList::cmdExit_Click);

    // Context menu for rows, popped up by a right-click in lstEmails_MouseDown after the row has
    // been selected.
    mnuEmailLst = new QMenu(this);
    mnuEmailLst->setObjectName(QStringLiteral("mnuEmailLst"));
    mnuClear = mnuEmailLst->addAction(QStringLiteral("Clear"));
    mnuClear->setObjectName(QStringLiteral("mnuClear"));
    mnuEmailTest = mnuEmailLst->addAction(QStringLiteral("Send a test email to"));
    mnuEmailTest->setObjectName(QStringLiteral("mnuEmailTest"));
    connect(mnuClear, &QAction::triggered, this, &frmEmailList::mnuClear_Click);
    connect(mnuEmailTest, &QAction::triggered, this, &frmEmailList::mnuEmailTest_Click);

    // Both panels are built hidden and are raised over the grid when shown.
    buildOptionsPanel();
    buildSmsPanel();
}

void frmEmailList::buildTimeEditor()
{
    // Floating time-window editor, 3300 x 780 twips. lstEmails_Click places it over a time cell
    // and keeps this width.
    picTime = make<QFrame>(this, QStringLiteral("picTime"));
    picTime->setFrameShape(QFrame::Box);
    picTime->setAutoFillBackground(true);
    picTime->resize(twipsToPxX(3300), twipsToPxY(780));
    // Option indexes 0 Always, 1 Specified Time and 2 Never are the same indexes that
    // lstEmails_Click and cmdTimeDone_Click use.
    const char* captions[] = {"Always", "Specified Time", "Never"};
    const int lefts[] = {60, 980, 2440};
    const int optWidths[] = {900, 1440, 800};
    for (int i = 0; i < 3; ++i) {
        optTime[i] = make<QRadioButton>(picTime, QStringLiteral("optTime%1").arg(i), QString::fromLatin1(captions[i]));
        place(optTime[i], lefts[i], 40, optWidths[i], 300);
        // Capturing i lets one slot serve all three options.
        connect(optTime[i], &QRadioButton::clicked, this, [this, i] { optTime_Click(i); });
    }
    // Default range 8:00 to 16:00. lstEmails_Click overwrites these boxes only when the cell holds
    // a range containing '-', so other cells show the last values used.
    const char* initial[2][2] = {{"8", "00"}, {"16", "00"}};
    for (int i = 0; i < 2; ++i) {
        txtHH[i] = make<QLineEdit>(picTime, QStringLiteral("txtHH%1").arg(i), QString::fromLatin1(initial[i][0]));
        txtMM[i] = make<QLineEdit>(picTime, QStringLiteral("txtMM%1").arg(i), QString::fromLatin1(initial[i][1]));
        // Each box takes two characters. The filter selects all on focus, validates on focus-out
        // and handles Enter and Escape.
        for (QLineEdit* box : {txtHH[i], txtMM[i]}) {
            box->setMaxLength(2);
            box->setAlignment(Qt::AlignCenter);
            box->installEventFilter(this);
        }
    }
    place(txtHH[0], 60, 390, 375, 300);
    place(make<QLabel>(picTime, QStringLiteral("lblDisp3"), QStringLiteral(":")), 450, 420, 90, 255);
    place(txtMM[0], 540, 390, 375, 300);
    place(make<QLabel>(picTime, QStringLiteral("lblDisp4"), QStringLiteral("-")), 960, 420, 90, 255);
    place(txtHH[1], 1080, 390, 375, 300);
    place(make<QLabel>(picTime, QStringLiteral("lblDisp5"), QStringLiteral(":")), 1470, 420, 90, 255);
    place(txtMM[1], 1560, 390, 375, 300);
    cmdTimeDone = make<QPushButton>(picTime, QStringLiteral("cmdTimeDone"), QStringLiteral("Done"));
    place(cmdTimeDone, 2340, 380, 880, 330);
    connect(cmdTimeDone, &QPushButton::clicked, this, &frmEmailList::cmdTimeDone_Click);
    // Hidden until a time cell is clicked.
    picTime->hide();
}

void frmEmailList::buildOptionsPanel()
{
    // Options panel, laid over the list by placeOptionsPanel and hidden again by cmdDone_Click.
    fraEmailOpt = make<QGroupBox>(this, QStringLiteral("fraEmailOpt"));
    fraEmailOpt->setTitle(QStringLiteral("Email Options"));
    fraEmailOpt->setAutoFillBackground(true);
    fraEmailOpt->resize(twipsToPxX(6600), twipsToPxY(4950));
    QWidget* f = fraEmailOpt;

    // Builds an unnamed label of the standard 255-twip height; it returns the label so the
    // credential captions can be shown and hidden later.
    auto label = [&](const char* text, double l, double t, double w) {
        QLabel* lbl = make<QLabel>(f, QString(), QString::fromLatin1(text));
        place(lbl, l, t, w, 255);
        return lbl;
    };
    label("SMTP Server:", 120, 330, 1350);
    txtSMTPServ = make<QLineEdit>(f, QStringLiteral("txtSMTPServ"));
    place(txtSMTPServ, 1500, 300, 3000, 300);
    label("Port:", 4650, 330, 450);
    // Starts as "0"; Form_Load replaces this with the stored port, or 25 when the stored port is
    // 0.
    txtSMTPPort = make<QLineEdit>(f, QStringLiteral("txtSMTPPort"), QStringLiteral("0"));
    place(txtSMTPPort, 5150, 300, 800, 300);
    label("Sender's Name:", 120, 720, 1350);
    txtSMTPSenderName = make<QLineEdit>(f, QStringLiteral("txtSMTPSenderName"));
    place(txtSMTPSenderName, 1500, 690, 3000, 300);
    label("Sender's Email:", 120, 1110, 1350);
    txtSMTPSenderEmail = make<QLineEdit>(f, QStringLiteral("txtSMTPSenderEmail"));
    place(txtSMTPSenderEmail, 1500, 1080, 3000, 300);
    chkSMTPReqAuth = make<QCheckBox>(f, QStringLiteral("chkSMTPReqAuth"), QStringLiteral("Requires Authentication"));
    place(chkSMTPReqAuth, 120, 1470, 3000, 300);
    lblSMTPUN = label("Username:", 120, 1890, 1350);
    txtSMTPUN = make<QLineEdit>(f, QStringLiteral("txtSMTPUN"));
    place(txtSMTPUN, 1500, 1860, 1800, 300);
    lblSMTPPW = label("Password:", 3450, 1890, 900);
    txtSMTPPW = make<QLineEdit>(f, QStringLiteral("txtSMTPPW"));
    // Masks the typed password with '*'.
    setPasswordChar(txtSMTPPW, u'*');
    place(txtSMTPPW, 4400, 1860, 1800, 300);
    // When checked, chkEmailOutlook_Click disables the SMTP fields and shows lblExternMailerWarn.
    chkEmailOutlook = make<QCheckBox>(f, QStringLiteral("chkEmailOutlook"),
                                      QStringLiteral("Send via default email client (Outlook, Thunderbird, etc)"));
    chkEmailOutlook->setToolTip(QStringLiteral("Use default email client's settings to send emails. "));
    place(chkEmailOutlook, 120, 2250, 6300, 300);
    lblExternMailerWarn = make<QLabel>(f, QStringLiteral("lblExternMailerWarn"));
    lblExternMailerWarn->setWordWrap(true);
    lblExternMailerWarn->setStyleSheet(QStringLiteral("color: #C00000;"));
    {
        // The hand-over goes to the system's mail interface; say which one, and whether the
        // operator still has to press "Send".
        const QString program = MailHandOver::program();
        QString text;
        if (program.isEmpty())
            text = QStringLiteral("No mail program (sendmail or xdg-email) is installed on this computer.");
        else if (program.endsWith(QLatin1String("xdg-email")))
            text = QStringLiteral(
                "Messages open in your desktop mail program (xdg-email) and must be sent from there.");
        else
            text = QStringLiteral("Messages are handed to this computer's mail system (%1).").arg(program);
        lblExternMailerWarn->setText(text);
    }
    place(lblExternMailerWarn, 120, 2580, 6300, 420);
    label("Subject:", 120, 3090, 900);
    txtEmailSubject = make<QLineEdit>(f, QStringLiteral("txtEmailSubject"));
    place(txtEmailSubject, 1050, 3060, 4100, 300);
    label("Additional content to postpend to each email's body:", 120, 3450, 6000);
    txtEmailMoreOpt = new QPlainTextEdit(f);
    txtEmailMoreOpt->setObjectName(QStringLiteral("txtEmailMoreOpt"));
    place(txtEmailMoreOpt, 120, 3720, 5030, 600);
    // Pair 0 serves the Subject box (top 3060) and pair 1 the additional-content box (top 3720).
    // The click handlers receive the same index.
    for (int i = 0; i < 2; ++i) {
        cmdDynVarEmailInsert[i] = make<QPushButton>(f, QStringLiteral("cmdDynVarEmailInsert%1").arg(i),
                                                    QStringLiteral("Insert"));
        cmdDynVarEmailInsert[i]->setToolTip(QStringLiteral("Insert a dynamic variable"));
        cmdTestDynEmailData[i] = make<QPushButton>(f, QStringLiteral("cmdTestDynEmailData%1").arg(i),
                                                   QStringLiteral("Test"));
        cmdTestDynEmailData[i]->setToolTip(
            QStringLiteral("Test using data form the first site in the list as test data"));
        const double top = i == 0 ? 3060 : 3720;
        place(cmdDynVarEmailInsert[i], 5220, top, 640, 300);
        place(cmdTestDynEmailData[i], 5900, top, 580, 300);
        connect(cmdDynVarEmailInsert[i], &QPushButton::clicked, this, [this, i] { cmdDynVarEmailInsert_Click(i); });
        connect(cmdTestDynEmailData[i], &QPushButton::clicked, this, [this, i] { cmdTestDynEmailData_Click(i); });
    }
    cmdEMailSetupTest = make<QPushButton>(f, QStringLiteral("cmdEMailSetupTest"),
                                          QStringLiteral("Test E-Mail Settings"));
    place(cmdEMailSetupTest, 120, 4440, 2000, 375);
    cmdDone = make<QPushButton>(f, QStringLiteral("cmdDone"), QStringLiteral("Done"));
    place(cmdDone, 5300, 4440, 1180, 375);

    // toggled fires on user clicks and on setChecked calls that change the state.
    connect(chkEmailOutlook, &QCheckBox::toggled, this, &frmEmailList::chkEmailOutlook_Click);
    connect(chkSMTPReqAuth, &QCheckBox::toggled, this, &frmEmailList::chkSMTPReqAuth_Click);
    // Enter checks the box, and so does moving on to another control of the window; a window that
    // only loses the focus to another is not checked.
    connect(txtSMTPPort, &QLineEdit::returnPressed, this, &frmEmailList::txtSMTPPort_Validate);
    // On Enter the focus is still on the port box, so only returnPressed validates and a refused
    // value is not reported twice.
    connect(txtSMTPPort, &QLineEdit::editingFinished, this, [this] {
        if (focusWidget() && focusWidget() != txtSMTPPort)
            txtSMTPPort_Validate();
    });
    connect(cmdEMailSetupTest, &QPushButton::clicked, this, &frmEmailList::cmdEMailSetupTest_Click);
    connect(cmdDone, &QPushButton::clicked, this, &frmEmailList::cmdDone_Click);
    fraEmailOpt->hide();
}

void frmEmailList::buildSmsPanel()
{
    // SMS panel, centred in the window by cmdSMSEmail_Click and hidden by either Save or Cancel.
    fraSMS = make<QGroupBox>(this, QStringLiteral("fraSMS"));
    fraSMS->setTitle(QStringLiteral("Send SMS"));
    fraSMS->setAutoFillBackground(true);
    fraSMS->resize(twipsToPxX(4260), twipsToPxY(2900));
    QWidget* f = fraSMS;
    // Caption 1 belongs to the custom gateway box. cmbSMSCarrier_Click shows or hides both
    // together.
    const char* captions[] = {"Choose your carrier:", "Custom email-SMS gateway:", "Enter the phone number:"};
    const int tops[] = {300, 960, 1620};
    for (int i = 0; i < 3; ++i) {
        lblSMS[i] = make<QLabel>(f, QStringLiteral("lblDisp%1").arg(i), QString::fromLatin1(captions[i]));
        place(lblSMS[i], 120, tops[i], 3900, 255);
    }
    cmbSMSCarrier = make<QComboBox>(f, QStringLiteral("cmbSMSCarrier"));
    place(cmbSMSCarrier, 120, 540, 4000, 315);
    txtSMSCustomCarrier = make<QLineEdit>(f, QStringLiteral("txtSMSCustomCarrier"),
                                          QStringLiteral("your-carrier-here"));
    place(txtSMSCustomCarrier, 120, 1200, 4000, 300);
    txtSMSPhone = make<QLineEdit>(f, QStringLiteral("txtSMSPhone"));
    place(txtSMSPhone, 120, 1860, 2400, 300);
    cmdSMSDone[0] = make<QPushButton>(f, QStringLiteral("cmdSMSDone0"), QStringLiteral("Save"));
    cmdSMSDone[1] = make<QPushButton>(f, QStringLiteral("cmdSMSDone1"), QStringLiteral("Cancel"));
    cmdCarrierList = make<QPushButton>(f, QStringLiteral("cmdCarrierList"), QStringLiteral("Edit Carrier List"));
    place(cmdSMSDone[0], 120, 2360, 1000, 375);
    place(cmdSMSDone[1], 1200, 2360, 1000, 375);
    place(cmdCarrierList, 2400, 2360, 1720, 375);
    // loadCarrierList blocks this signal while it refills the combo box, then calls the handler
    // once itself.
    connect(cmbSMSCarrier, &QComboBox::currentIndexChanged, this, &frmEmailList::cmbSMSCarrier_Click);
    // Index 0 saves the address into the selected row; index 1 only hides the panel.
    connect(cmdSMSDone[0], &QPushButton::clicked, this, [this] { cmdSMSDone_Click(0); });
    connect(cmdSMSDone[1], &QPushButton::clicked, this, [this] { cmdSMSDone_Click(1); });
    connect(cmdCarrierList, &QPushButton::clicked, this, &frmEmailList::cmdCarrierList_Click);
    fraSMS->hide();
}

// ---- Load, save, close, layout ------------------------------------------------------------------

void frmEmailList::Form_Load()
{
    // The work is split into numbered StepTrap steps; each number identifies its step to the trap.
    StepTrap trap(QStringLiteral("Form_Load"), kForm, kObject);
    const EmailSettingsData& s = EmailSettings;
    trap.step(10, [&] { SetFormBackColor(this, QColor(208, 224, 255)); });
    trap.step(20, [&] {
        txtSMTPServ->setText(s.SMTPServer);
        txtSMTPSenderName->setText(s.SendersName);
        txtSMTPSenderEmail->setText(s.SendersEmail);
        // A stored port of 0 is shown as 25.
        txtSMTPPort->setText(s.SMTPPort == 0 ? QStringLiteral("25") : QString::number(s.SMTPPort));
        chkSMTPReqAuth->setChecked(s.ReqAuth);
        chkEmailOutlook->setChecked(s.UseOutlook);
    });
    // toggled fires only when the state changes, so a box that stays unchecked would keep its
    // built state. Calling both handlers makes the enabled and visible states match the loaded
    // values.
    trap.step(30, [&] {
        chkEmailOutlook_Click();
        chkSMTPReqAuth_Click();
    });
    trap.step(40, [&] {
        txtEmailSubject->setText(s.Subject);
        txtEmailMoreOpt->setPlainText(s.AdditionalMsg);
    });
    // Credentials are stored Base64-encoded. They are decoded for display, and
    // cmdEmailsUpdate_Click encodes them again on save.
    trap.step(50, [&] { txtSMTPUN->setText(Base64Decode(s.AuthUN)); });
    trap.step(60, [&] { txtSMTPPW->setText(Base64Decode(s.AuthPW)); });
    trap.step(70, [&] {
        txtSMTPServ->setToolTip(QStringLiteral("SMTP server to use for outgoing emails."));
        txtSMTPPort->setToolTip(QStringLiteral("Port to use for outgoing emails"));
        txtSMTPSenderName->setToolTip(QStringLiteral("Name shown as the sender of outgoing emails."));
        txtSMTPSenderEmail->setToolTip(
            QStringLiteral("Your email address as some SMTP servers require a sender's valid email address."));
        chkSMTPReqAuth->setToolTip(QStringLiteral("Check here if your server requires authentication"));
        txtSMTPUN->setToolTip(QStringLiteral("Username for authentication"));
        txtSMTPPW->setToolTip(QStringLiteral("Password for authentication"));
        txtEmailSubject->setToolTip(QStringLiteral("(dynamic content) Subject to use for outgoing emails."));
        txtEmailMoreOpt->setToolTip(QStringLiteral(
            "(dynamic content) Additional message that will be postpended to each outgoing email's body."));
    });
    trap.step(80, [&] {
        lstEmails->clear();
        const qint16 cEmail = ColumnIndex(lstEmails, QStringLiteral("email"));
        const qint16 cName = ColumnIndex(lstEmails, QStringLiteral("name"));
        const qint16 cTime = ColumnIndex(lstEmails, QStringLiteral("time"));
        for (int k = 0; k < 20; ++k) {
            auto* row = new QTreeWidgetItem(lstEmails);
            row->setText(0, QString::number(k + 1));
            const QStringList f = s.Emails[size_t(k)].split(kSep);
            const QString address = f.value(0);
            row->setText(cEmail, address);
            row->setText(cName, f.value(1));
            row->setText(cTime, address.isEmpty() ? QString() : f.value(2));
        }
    });
    trap.step(90, [&] { loadCarrierList(); });
    trap.step(100, [&] {
        if (QWidget* main = mainWindowWidget())
            centreOver(this, main);
    });
    // Registers the design size with the resize subclass; closeEvent undoes this with false.
    trap.step(120, [&] { SubclassFormSize(this, true, 8340, 5490, 0, 0); });
    // Called directly so the grid and buttons are laid out for the size the window has now.
    Form_Resize();
}

void frmEmailList::cmdEmailsUpdate_Click()
{
    StepTrap trap(QStringLiteral("cmdEmailsUpdate_Click"), kForm, kObject);
    EmailSettingsData& s = EmailSettings;
    trap.step(10, [&] {
        // A cell still being typed in is committed first, so its text is included in the save.
        if (txtCell->isVisible())
            ProcessCell(true);
    });
    trap.step(20, [&] {
        s.SMTPServer = txtSMTPServ->text();
        s.SendersName = txtSMTPSenderName->text();
        s.SendersEmail = txtSMTPSenderEmail->text();
    });
    // A port that does not fit 16 bits fails this step alone: the old port stays. So does a port
    // box holding no whole number, when the window must close with it.
    if (const std::optional<qint64> port = boxWholeNumber(txtSMTPPort))
        trap.step(30, [&] { s.SMTPPort = toInt16(double(*port)); });
    trap.step(40, [&] {
        s.ReqAuth = chkSMTPReqAuth->isChecked();
        s.UseOutlook = chkEmailOutlook->isChecked();
        s.AuthUN = Base64Encode(txtSMTPUN->text());
        s.AuthPW = Base64Encode(txtSMTPPW->text());
        s.Subject = txtEmailSubject->text();
        s.AdditionalMsg = txtEmailMoreOpt->toPlainText();
    });
    trap.step(50, [&] {
        const qint16 cEmail = ColumnIndex(lstEmails, QStringLiteral("email"));
        const qint16 cName = ColumnIndex(lstEmails, QStringLiteral("name"));
        const qint16 cTime = ColumnIndex(lstEmails, QStringLiteral("time"));
        for (int r = 0; r < 20 && r < lstEmails->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* row = lstEmails->topLevelItem(r);
            s.Emails[size_t(r)] = row->text(cEmail) + kSep + row->text(cName) + kSep + row->text(cTime);
        }
    });
    // Save stays disabled until the next edit enables it again.
    cmdEmailsUpdate->setEnabled(false);
    // An open settings window shows the new addresses and time windows at once; the rows it has
    // not stored yet are stored first, so that the reload does not drop them.
    trap.step(70, [&] {
        if (frmSettings* settings = frmSettings::instance()) {
            settings->SaveAlarmNotifications();
            settings->LoadAlarmNotifications();
        }
    });
}

void frmEmailList::cmdExit_Click()
{
    close();
}

// True only when the window is visible, the program is not ending and the port box holds no whole
// number. The options panel is opened so the refused box can be seen.
bool frmEmailList::portRefused()
{
    // A window that must close (the program ends, or it was never shown) keeps the stored port.
    if (programEnding() || !isVisible() || boxWholeNumber(txtSMTPPort))
        return false;
    cmdEmailOpt_Click(); // the box is on the options panel
    refuseNumberBox(txtSMTPPort, kPortName, this);
    return true;
}

void frmEmailList::closeEvent(QCloseEvent* event)
{
    // A port that is no whole number keeps the window open for correcting.
    if (portRefused()) {
        event->ignore();
        return;
    }
    // Every way of closing saves; an open time editor's choice is dropped.
    cmdEmailsUpdate_Click();
    // Undoes the SubclassFormSize registration made in Form_Load.
    SubclassFormSize(this, false);
    // Brings the main window back in front when it is showing.
    if (QWidget* main = mainWindowWidget(); main && main->isVisible())
        main->raise();
    event->accept();
}

void frmEmailList::changeEvent(QEvent* event)
{
    // A minimised window that becomes active is restored.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    QWidget::changeEvent(event);
}

void frmEmailList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmEmailList::Form_Resize()
{
    // Returns while minimised, or before buildControls has created lstEmails and cmdExit.
    if (isMinimized() || !lstEmails || !cmdExit)
        return;
    const double w = pxToTwipsX(width());
    const double h = pxToTwipsY(height());
    const double closeH = pxToTwipsY(cmdExit->height());
    // The grid has 60-twip side margins, starts 300 twips down below the hint and leaves 420 twips
    // plus one button height. At 8340 x 5490 with 375-twip buttons it is 8220 wide and 4695 high,
    // and the buttons sit at 300+4695+60 = 5055. std::abs keeps the size non-negative in a very
    // small window.
    const QRectF grid(60, 300, std::abs(w - 120), std::abs(h - 420 - closeH));
    place(lstEmails, grid.left(), grid.top(), grid.width(), grid.height());
    const double top = grid.top() + grid.height() + 60;
    const double closeW = pxToTwipsX(cmdExit->width());
    // Close sits 60 twips from the right edge and Save 60 twips to its left. With w = 8340 and
    // 1515-twip buttons, Close is at 6765 and Save at 6765-1515-60 = 5190.
    const double closeLeft = w - 60 - closeW;
    place(cmdExit, closeLeft, top, closeW, closeH);
    const double saveW = pxToTwipsX(cmdEmailsUpdate->width());
    place(cmdEmailsUpdate, closeLeft - saveW - 60, top, saveW, closeH);
    place(cmdEmailOpt, 60, top, 1215, 375);
    place(cmdSMSEmail, 1320, top, 1755, 375);
    place(cmdEmailTest, 3120, top, 1755, 375);
    // The options panel is re-placed only while it is shown; cmdEmailOpt_Click places it when it
    // opens.
    if (fraEmailOpt && fraEmailOpt->isVisible())
        placeOptionsPanel();
}

// ---- Options panel and test messages ------------------------------------------------------------

void frmEmailList::cmdEmailOpt_Click()
{
    placeOptionsPanel();
    fraEmailOpt->show();
    fraEmailOpt->raise();
}

// Centred, but never over the bottom row of buttons ("Save Emails", "Close").
void frmEmailList::placeOptionsPanel()
{
    // Picks the higher of the centred position and the position 4 px above the highest bottom
    // button, but never above 0. With height 360, a panel of 330 and buttons at 330, centred gives
    // 15 and above the buttons gives -4, so top is 0 and the panel then overlaps the buttons.
    const int buttonsTop = std::min({cmdEmailOpt->y(), cmdEmailsUpdate->y(), cmdExit->y()});
    const int top = std::max(0, std::min(height() / 2 - fraEmailOpt->height() / 2,
                                         buttonsTop - 4 - fraEmailOpt->height()));
    fraEmailOpt->move(width() / 2 - fraEmailOpt->width() / 2, top);
}

void frmEmailList::cmdDone_Click()
{
    fraEmailOpt->hide();
}

void frmEmailList::chkEmailOutlook_Click()
{
    // Sending through the external client makes every SMTP field and the settings test unusable,
    // so they are disabled and the warning is shown.
    const bool external = chkEmailOutlook->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{txtSMTPServ, txtSMTPSenderName, txtSMTPSenderEmail, txtSMTPPort,
                                                      chkSMTPReqAuth, txtSMTPPW, txtSMTPUN, cmdEMailSetupTest})
        w->setEnabled(!external);
    lblExternMailerWarn->setVisible(external);
}

void frmEmailList::chkSMTPReqAuth_Click()
{
    // Username and password, with their captions, are shown only while authentication is required.
    const bool on = chkSMTPReqAuth->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{lblSMTPUN, lblSMTPPW, txtSMTPUN, txtSMTPPW})
        w->setVisible(on);
}

void frmEmailList::txtSMTPPort_Validate()
{
    // clampPortText returns the text to put back into the box, or nothing when the box cannot be
    // read as a port; nothing refuses the box.
    if (const std::optional<QString> port = EmailRules::clampPortText(txtSMTPPort->text()))
        txtSMTPPort->setText(*port);
    else
        refuseNumberBox(txtSMTPPort, kPortName, this);
}

void frmEmailList::cmdDynVarEmailInsert_Click(int index)
{
    // An empty string or "-1" means no variable was chosen from the menu.
    const QString chosen = ShowDynVarMenu(cmdDynVarEmailInsert[index], true);
    if (chosen.isEmpty() || chosen == QLatin1String("-1"))
        return;
    // Index 0 inserts at the Subject cursor, index 1 at the body cursor.
    const QString variable = DynVarFromCaption(chosen);
    if (index == 0)
        txtEmailSubject->insert(variable);
    else
        txtEmailMoreOpt->insertPlainText(variable);
}

void frmEmailList::cmdTestDynEmailData_Click(int index)
{
    // Needs site 0 to exist; its data fills the dynamic variables and the result is shown in a
    // message box.
    if (!isValidIDx(0))
        return;
    const QString text = index == 0 ? txtEmailSubject->text() : txtEmailMoreOpt->toPlainText();
    const QString filled = ProcDynDataReplacements(0, text);
    ui::messageBox(this, QMessageBox::NoIcon, QString::fromLatin1(kProgramTitle), filled);
}

// Tests the values typed on the panel, not the saved settings, and sends the message to the
// sender's own address.
void frmEmailList::cmdEMailSetupTest_Click()
{
    StepTrap trap(QStringLiteral("cmdEMailSetupTest_Click"), kForm, kObject);
    if (txtSMTPServ->text().isEmpty()) {
        ui::messageBox(this, QMessageBox::Critical, QString::fromLatin1(kProgramTitle), kNoServer);
        return;
    }
    // The typed port must be a whole number before anything is sent; otherwise the box is refused.
    const std::optional<qint64> typedPort = boxWholeNumber(txtSMTPPort);
    if (!typedPort) {
        refuseNumberBox(txtSMTPPort, kPortName, this);
        return;
    }
    trap.step(20, [&] {
        SMTPMailer* mailer = programMailer();
        // With no mailer, the error is thrown inside step 20, so StepTrap handles it.
        if (!mailer)
            throw VbError(91);
        const qint16 port = toInt16(double(*typedPort));
        // With authentication, the username and password are Base64-encoded separately and joined
        // by ':'; without it, no credentials are passed.
        const QString auth = chkSMTPReqAuth->isChecked()
                                 ? Base64Encode(txtSMTPUN->text()) + QLatin1Char(':') + Base64Encode(txtSMTPPW->text())
                                 : QString();
        mailer->DoSendMessage(QStringLiteral("Main"), txtSMTPServ->text(), port, txtSMTPSenderName->text(),
                              txtSMTPSenderEmail->text(), txtSMTPSenderEmail->text(),
                              g_AppTitleVersion + QStringLiteral(" SMTP Test Email"),
                              QStringLiteral("Congratulations, your SMTP settings are correctly configured"), auth,
                              chkEmailOutlook->isChecked());
    });
}

// Keeps the menu item and the Test button in line with the selected row. Both are enabled only
// when that row has an address, and nothing changes when no row is selected.
void frmEmailList::UpdateTestMenuCaption()
{
    QTreeWidgetItem* row = selectedRow();
    if (!row)
        return;
    const QString address = cellText(row, "email");
    if (!address.isEmpty()) {
        mnuEmailTest->setText(QStringLiteral("Send a test email to ") + address);
        mnuEmailTest->setEnabled(true);
        cmdEmailTest->setEnabled(true);
    } else {
        mnuEmailTest->setText(QStringLiteral("No email to test"));
        mnuEmailTest->setEnabled(false);
        cmdEmailTest->setEnabled(false);
    }
}

// Uses the saved EmailSettings, so settings typed but not yet saved do not affect this test. The
// message goes to the selected row's address.
void frmEmailList::cmdEmailTest_Click()
{
    StepTrap trap(QStringLiteral("cmdEmailTest_Click"), kForm, kObject);
    QTreeWidgetItem* row = selectedRow();
    if (!row)
        return;
    const EmailSettingsData& s = EmailSettings;
    if (s.SMTPServer.isEmpty()) {
        ui::messageBox(this, QMessageBox::Critical, QString::fromLatin1(kProgramTitle), kNoServerSaved);
        return;
    }
    trap.step(30, [&] {
        SMTPMailer* mailer = programMailer();
        if (!mailer)
            throw VbError(91);
        const QString address = cellText(row, "email");
        mailer->DoSendMessage(QStringLiteral("Main"), s.SMTPServer, s.SMTPPort, s.SendersName, s.SendersEmail, address,
                              QStringLiteral("Test email for ") + address,
                              QStringLiteral("Test email from ") + s.SendersName + QStringLiteral(" <") + s.SendersEmail
                                  + QLatin1Char('>'),
                              mailerCredentials(s), s.UseOutlook);
    });
}

// The context-menu entry runs the same test as the button.
void frmEmailList::mnuEmailTest_Click()
{
    cmdEmailTest_Click();
}

// ---- SMS wizard ---------------------------------------------------------------------------------

void frmEmailList::loadCarrierList()
{
    // Blocking signals keeps clear and addItems from calling cmbSMSCarrier_Click on every change.
    cmbSMSCarrier->blockSignals(true);
    cmbSMSCarrier->clear();
    // The file is parsed only when it exists and is not empty. A file that cannot be opened is
    // logged as step 75 under Form_Load.
    if (FileExists(g_CarrierListFile)) {
        QFile file(g_CarrierListFile);
        if (file.size() > 0) {
            if (file.open(QIODevice::ReadOnly))
                cmbSMSCarrier->addItems(EmailRules::parseCarrierList(file.readAll()));
            else
                StepTrap(QStringLiteral("Form_Load"), kForm, kObject)
                    .log(75, QStringLiteral("Path/File access error"), 90);
        }
    }
    // kNotInList is always the last entry, so the box is never empty. With no carrier file, index
    // 0 is that entry, and the custom gateway box is shown.
    cmbSMSCarrier->addItem(EmailRules::kNotInList);
    cmbSMSCarrier->setCurrentIndex(0);
    cmbSMSCarrier->blockSignals(false);
    // Called once, because the signal was blocked while the box was refilled.
    cmbSMSCarrier_Click();
}

void frmEmailList::cmdSMSEmail_Click()
{
    StepTrap trap(QStringLiteral("cmdSMSEmail_Click"), kForm, kObject);
    // Centres the panel in the window.
    fraSMS->move(width() / 2 - fraSMS->width() / 2, height() / 2 - fraSMS->height() / 2);
    fraSMS->show();
    fraSMS->raise();
    trap.step(30, [&] {
        QTreeWidgetItem* row = selectedRow();
        if (!row)
            return;
        const QString address = cellText(row, "email");
        // The text before '@' is used only when it looks like a phone number. "555-123-4567@gw"
        // fills "555-123-4567"; "ann@host" empties the box. The pattern needs at least one digit.
        const qsizetype at = address.indexOf(QLatin1Char('@'));
        if (at < 0)
            return;
        // A phone number as typed: digits with the usual blanks, "+", "-", "." and parentheses.
        static const QRegularExpression number(QStringLiteral("^\\+?[0-9 ().\\-]*[0-9][0-9 ().\\-]*$"));
        const QString part = address.left(at);
        txtSMSPhone->setText(number.match(part).hasMatch() ? part : QString());
    });
}

void frmEmailList::cmbSMSCarrier_Click()
{
    // contains rather than equality, so any entry whose text includes kNotInList shows the custom
    // box.
    const bool custom = cmbSMSCarrier->currentText().contains(EmailRules::kNotInList);
    txtSMSCustomCarrier->setVisible(custom);
    lblSMS[1]->setVisible(custom);
}

void frmEmailList::cmdSMSDone_Click(int index)
{
    if (index == 1) {
        fraSMS->hide();
        return;
    }
    StepTrap trap(QStringLiteral("cmdSMSDone_Click"), kForm, kObject);
    QTreeWidgetItem* row = selectedRow();
    if (!row) {
        ui::messageBox(this, QMessageBox::Information, QStringLiteral("No selected email in the list found"),
                       QStringLiteral("Please select an item in the list to update."));
        return;
    }
    trap.step(30, [&] {
        // buildSmsAddress combines the phone number with the chosen carrier, or with the custom
        // gateway, and writes the result into the selected row's email cell.
        setCellText(row, "email",
                    EmailRules::buildSmsAddress(txtSMSPhone->text(), cmbSMSCarrier->currentText(),
                                                txtSMSCustomCarrier->text()));
    });
    // Reuses the Cancel path to hide the panel.
    cmdSMSDone_Click(1);
}

void frmEmailList::cmdCarrierList_Click()
{
    // An empty file is created first, so the opener always gets an existing file.
    if (!FileExists(g_CarrierListFile))
        CreateEmptyFile(g_CarrierListFile);
    if (carrierListOpener)
        carrierListOpener(g_CarrierListFile);
}

// ---- Grid editing -------------------------------------------------------------------------------

QTreeWidgetItem* frmEmailList::selectedRow() const
{
    // The list allows single selection only, so the first selected item is the only one.
    const QList<QTreeWidgetItem*> selected = lstEmails->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

QString frmEmailList::cellText(QTreeWidgetItem* row, const char* key) const
{
    return row->text(ColumnIndex(lstEmails, QString::fromLatin1(key)));
}

void frmEmailList::setCellText(QTreeWidgetItem* row, const char* key, const QString& text)
{
    row->setText(ColumnIndex(lstEmails, QString::fromLatin1(key)), text);
}

// x and y are in twips relative to the list widget, as eventFilter computes them.
void frmEmailList::lstEmails_MouseDown(Qt::MouseButton button, double x, double y)
{
    StepTrap trap(QStringLiteral("lstEmails_MouseDown"), kForm, kObject);
    // An open cell edit is committed before another cell is chosen.
    trap.step(10, [&] {
        if (txtCell->isVisible())
            ProcessCell(true);
    });
    picTime->hide();
    trap.step(30, [&] { m_CurCell = Coord2Cell(lstEmails, x, y, true); });
    QTreeWidgetItem* row = nullptr;
    trap.step(40, [&] {
        // The twips are converted back to pixels and moved into viewport coordinates. x is fixed
        // at 0, so a click in any column hits the row.
        const QPoint px(int(std::lround(x / twipsPerPixelX())), int(std::lround(y / twipsPerPixelY())));
        row = lstEmails->itemAt(QPoint(0, (px - lstEmails->viewport()->geometry().topLeft()).y()));
    });
    if (!row)
        return;
    trap.step(60, [&] {
        lstEmails->clearSelection();
        lstEmails->setCurrentItem(row);
        row->setSelected(true);
        UpdateTestMenuCaption();
    });
    // The menu pops up after selecting the row, so its caption names the clicked row's address.
    if (button == Qt::RightButton)
        ui::popupMenu(mnuEmailLst, QCursor::pos());
}

void frmEmailList::lstEmails_Click()
{
    StepTrap trap(QStringLiteral("lstEmails_Click"), kForm, kObject);
    trap.step(10, [&] {
        // m_CurCell uses 1-based columns and rows, hence the +1 here and the -1 on every lookup.
        const qint16 timeCol = ColumnIndex(lstEmails, QStringLiteral("time")) + 1;
        if (m_CurCell.Col == timeCol && m_CurCell.Row >= 1) {
            QTreeWidgetItem* row = lstEmails->topLevelItem(m_CurCell.Row - 1);
            if (!row)
                return;
            const QString text = row->text(timeCol - 1);
            int choice = 2;
            // "8:00 - 16:00" splits into "8:00 " and " 16:00", giving hours 8 and 16 and minutes
            // 00 and 00. Any other text except "Always" or "1", including "Never" and empty,
            // chooses Never.
            if (text.contains(QLatin1Char('-'))) {
                const QStringList range = text.split(QLatin1Char('-'));
                for (int i = 0; i < 2; ++i) {
                    const QStringList hm = range.value(i).split(QLatin1Char(':'));
                    txtHH[i]->setText(hm.value(0).trimmed());
                    txtMM[i]->setText(hm.value(1).trimmed());
                }
                choice = 1;
            } else if (text.compare(QLatin1String("Always"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1")) {
                // "always" in any case is "always" to the alarm engine as well.
                choice = 0;
            }
            optTime[choice]->setChecked(true);
            optTime_Click(choice);
            // Coord2CellPos fits the editor to the cell. The editor's own width is restored and
            // the editor is moved left so it ends inside the grid, but never left of the grid's x.
            const int ownWidth = picTime->width();
            Coord2CellPos(lstEmails, picTime, m_CurCell, true, true);
            // The editor is wider than the column: keep its own width, inside the grid.
            picTime->resize(ownWidth, picTime->height());
            const int gridRight = lstEmails->geometry().right();
            if (picTime->geometry().right() > gridRight)
                picTime->move(std::max(lstEmails->x(), gridRight - ownWidth + 1), picTime->y());
            picTime->raise();
        } else {
            // The text box is as high as a row, so it lies exactly over the cell.
            if (lstEmails->topLevelItemCount() > 0)
                txtCell->resize(txtCell->width(), lstEmails->visualItemRect(lstEmails->topLevelItem(0)).height());
            // For the number column, the box is still placed, but ProcessCell later only hides it.
            Coord2CellPos(lstEmails, txtCell, m_CurCell, true, false);
            txtCell->raise();
        }
    });
}

void frmEmailList::ProcessCell(bool commit)
{
    StepTrap trap(QStringLiteral("ProcessCell"), kForm, kObject);
    const qint16 emailCol = ColumnIndex(lstEmails, QStringLiteral("email")) + 1;
    const qint16 timeCol = ColumnIndex(lstEmails, QStringLiteral("time")) + 1;
    // The number column and the time column are not edited as text, so the box is hidden without
    // writing.
    if (m_CurCell.Col <= 1 || m_CurCell.Col == timeCol) {
        txtCell->hide();
        return;
    }
    if (commit) {
        trap.step(20, [&] {
            QTreeWidgetItem* row = lstEmails->topLevelItem(m_CurCell.Row - 1);
            if (!row)
                return;
            const QString text = txtCell->text();
            // The text goes to column Col-1 of row Row-1.
            row->setText(m_CurCell.Col - 1, text);
            // Only the address decides the time window: no address, no window; a new address
            // starts at "Always"; a window already chosen stays.
            if (m_CurCell.Col == emailCol) {
                if (text.isEmpty())
                    row->setText(timeCol - 1, QString());
                else if (row->text(timeCol - 1).isEmpty())
                    row->setText(timeCol - 1, QStringLiteral("Always"));
            }
            // Every committed edit enables Save, even one that leaves the text unchanged.
            cmdEmailsUpdate->setEnabled(true);
        });
    }
    txtCell->hide();
    // The row's address may have changed, so the test caption is refreshed.
    if (commit)
        UpdateTestMenuCaption();
}

void frmEmailList::optTime_Click(int index)
{
    // The hour and minute boxes are editable only for Specified Time.
    for (int i = 0; i < 2; ++i) {
        txtHH[i]->setEnabled(index == 1);
        txtMM[i]->setEnabled(index == 1);
    }
}

void frmEmailList::txtHH_Validate(int index)
{
    // normaliseTimeBox gets the limit 24 for hours (59 for minutes) and returns the normalised
    // text, or nothing, in which case the box is refused.
    if (const std::optional<QString> hour = EmailRules::normaliseTimeBox(txtHH[index]->text(), 24))
        txtHH[index]->setText(*hour);
    else
        refuseNumberBox(txtHH[index], timeBoxName(true, index), this);
}

void frmEmailList::txtMM_Validate(int index)
{
    if (const std::optional<QString> minutes = EmailRules::normaliseTimeBox(txtMM[index]->text(), 59))
        txtMM[index]->setText(*minutes);
    else
        refuseNumberBox(txtMM[index], timeBoxName(false, index), this);
}

QString frmEmailList::timeBoxName(bool hour, int index)
{
    // Example: timeBoxName(false, 1) gives "To (minutes)".
    return QStringLiteral("%1 (%2)").arg(index == 0 ? QStringLiteral("From") : QStringLiteral("To"),
                                         hour ? QStringLiteral("hour") : QStringLiteral("minutes"));
}

void frmEmailList::cmdTimeDone_Click()
{
    // The boxes are checked only for Specified Time; the first failing box is refused and the
    // editor stays open.
    if (optTime[1]->isChecked()) {
        // A time box holding no whole number keeps the editor open; one written in other digits
        // than ASCII ones is stored in them, as if it had been left.
        for (int i = 0; i < 2; ++i) {
            for (const bool hour : {true, false}) {
                QLineEdit* box = hour ? txtHH[i] : txtMM[i];
                const std::optional<QString> normal = EmailRules::normaliseTimeBox(box->text(), hour ? 24 : 59);
                if (!normal) {
                    refuseNumberBox(box, timeBoxName(hour, i), this);
                    return;
                }
                static const QRegularExpression asciiDigits(QStringLiteral("^[0-9]+$"));
                if (!asciiDigits.match(box->text().trimmed()).hasMatch())
                    box->setText(*normal);
            }
        }
    }
    // Save is enabled even when no text is written below.
    picTime->hide();
    cmdEmailsUpdate->setEnabled(true);
    // m_CurCell.Row is 1-based; a row below 1, or no row at all, writes nothing.
    QTreeWidgetItem* row = m_CurCell.Row >= 1 ? lstEmails->topLevelItem(m_CurCell.Row - 1) : nullptr;
    if (!row || m_CurCell.Col < 1)
        return;
    QString text;
    // Written as "Always", "H:MM - H:MM" from the trimmed boxes, or "Never". With no option
    // checked, the cell is left as it was.
    if (optTime[0]->isChecked())
        text = QStringLiteral("Always");
    else if (optTime[1]->isChecked())
        text = txtHH[0]->text().trimmed() + QLatin1Char(':') + txtMM[0]->text().trimmed() + QStringLiteral(" - ")
               + txtHH[1]->text().trimmed() + QLatin1Char(':') + txtMM[1]->text().trimmed();
    else if (optTime[2]->isChecked())
        text = QStringLiteral("Never");
    else
        return;
    row->setText(m_CurCell.Col - 1, text);
}

void frmEmailList::mnuClear_Click()
{
    // Clears every selected row; single selection makes that at most one. Save is enabled only if
    // a row was cleared.
    for (int r = 0; r < lstEmails->topLevelItemCount(); ++r) {
        QTreeWidgetItem* row = lstEmails->topLevelItem(r);
        if (!row->isSelected())
            continue;
        setCellText(row, "email", QString());
        setCellText(row, "name", QString());
        setCellText(row, "time", QString());
        cmdEmailsUpdate->setEnabled(true);
    }
    UpdateTestMenuCaption();
}

// ---- Event routing ------------------------------------------------------------------------------

bool frmEmailList::eventFilter(QObject* watched, QEvent* event)
{
    // Presses and double-clicks are moved into list coordinates, converted to twips and passed to
    // lstEmails_MouseDown. They are consumed, so the tree's own selection handling never sees
    // them.
    if (watched == lstEmails->viewport()) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            auto* me = static_cast<QMouseEvent*>(event);
            const QPoint inList = me->position().toPoint() + lstEmails->viewport()->geometry().topLeft();
            lstEmails->setFocus(Qt::MouseFocusReason);
            lstEmails_MouseDown(me->button(), pxToTwipsX(inList.x()), pxToTwipsY(inList.y()));
            // A release runs lstEmails_Click only after a left press, so right-clicks open only
            // the menu.
            m_pressed = me->button() == Qt::LeftButton;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            if (m_pressed) {
                m_pressed = false;
                lstEmails_Click();
            }
            return true;
        }
        return false;
    }
    // Up and Down are left to the tree to move the row; the caption is refreshed on key release.
    if (watched == lstEmails && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down)
            UpdateTestMenuCaption();
        return false;
    }
    // Enter commits and Escape discards. Losing the focus commits, except to a popup or another
    // window, so an open context menu or a switch of window keeps the edit open.
    if (watched == txtCell) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                ProcessCell(true);
                return true;
            }
            if (key == Qt::Key_Escape) {
                ProcessCell(false);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && txtCell->isVisible()) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                ProcessCell(true);
        }
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        const bool hour = watched == txtHH[i];
        if (!hour && watched != txtMM[i])
            continue;
        QLineEdit* box = hour ? txtHH[i] : txtMM[i];
        if (event->type() == QEvent::FocusIn) {
            if (!box->text().isEmpty())
                QMetaObject::invokeMethod(box, &QLineEdit::selectAll, Qt::QueuedConnection);
        } else if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                hour ? txtHH_Validate(i) : txtMM_Validate(i);
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Escape hides the editor without writing anything to the cell.
            if (key == Qt::Key_Escape) {
                picTime->hide();
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // The box being typed in is normalised too, so every stored range has two digits.
                hour ? txtHH_Validate(i) : txtMM_Validate(i);
                // Done runs only when the box now holds a whole number, so a refused box keeps the
                // editor open.
                if (boxWholeNumber(box))
                    cmdTimeDone_Click();
                return true;
            }
        }
        return false;
    }
    // Every other object goes to the default handling.
    return QWidget::eventFilter(watched, event);
}
