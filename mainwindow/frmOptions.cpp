/*
 * Shows and saves the program's options: start with the system, force connections, the poll
 * interval and the workspace auto-load choice. The constructor places every control at fixed twip
 * positions and then runs Form_Load, which fills them from the INI section and the machine run
 * key, step by step under a StepTrap. Every way of closing goes through intervalRefused first,
 * which keeps the window open while the Scan Interval box holds no whole number. Form_QueryUnload
 * then writes the values back once and pushes the interval to the unit list's poll timer.
 * g_LoadOpt is shared state, set by Form_Load and by the radio buttons, and stored at unload.
 */
#include "mainwindow/frmOptions.h"

#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "mainwindow/WindowHelpers.h"
#include "core/IniFile.h"
#include "core/VbRuntime.h"
#include "core/Workspace.h"
#include "core/modDLG.h"
#include "core/modMain.h"
#include "core/modReg.h"
#include "core/UnitListModel.h"
#include "platform/Twips.h"
#include "core/WindowLinks.h"
#include "mainwindow/UnitRows.h"
#include "platform/VbTimer.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>

namespace {

// kForm and kObject name this window to each StepTrap; kIntervalName is the box's name passed to
// ValidateInt and refuseNumberBox.
const QString kForm = QStringLiteral("Form");
const QString kObject = QStringLiteral("frmOptions");
const QString kIntervalName = QStringLiteral("Scan Interval");

QString section()
{
    return QString::fromLatin1(kSettingsSection);
}

// Positions and sizes are in twips, converted by twipsRect, so all control placement below uses
// the same units as the fixed window size.
void place(QWidget* w, int l, int t, int wd, int h)
{
    w->setGeometry(twipsRect(l, t, wd, h));
}

} // namespace

// The value written under the run key when "Start with Windows" is ticked at close.
QString frmOptions::programPath()
{
    return QCoreApplication::applicationFilePath();
}

frmOptions::frmOptions(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The size is fixed because every control sits at an absolute twip position with no layout to
    // reflow it.
    setFixedSize(twipsToPxX(4710), twipsToPxY(3645));
    setFont(QFont(QStringLiteral("Arial"), 8)); // the layout is measured for the classic 8-point dialog font

    fraOptions = new QGroupBox(QStringLiteral("Main Options"), this);
    place(fraOptions, 120, 120, 4455, 1215);
    chkWindowsStart = new QCheckBox(QStringLiteral("Start with Windows"), fraOptions);
    place(chkWindowsStart, 180, 300, 2355, 195);
    chkForceConnection = new QCheckBox(QStringLiteral("Force to stay connected"), fraOptions);
    place(chkForceConnection, 180, 540, 2355, 195);
    lblDisp = new QLabel(QStringLiteral("Scan Interval:"), fraOptions);
    place(lblDisp, 180, 840, 990, 195);
    txtInterval = new QLineEdit(QStringLiteral("1500"), fraOptions);
    place(txtInterval, 3600, 780, 735, 285);
    // Sends the interval box's key presses and focus changes through eventFilter, where Enter and
    // leaving the box validate it.
    txtInterval->installEventFilter(this);

    fraLastScript = new QGroupBox(QStringLiteral("Auto-Load Options"), this);
    place(fraLastScript, 120, 1440, 4455, 1635);
    XPHolder = new QWidget(fraLastScript);
    place(XPHolder, 180, 300, 4155, 1275);
    const char* captions[] = {"Do not auto-load a config file", "Auto-load last config file",
                              "Auto-load following config file:"};
    auto* group = new QButtonGroup(this);
    // Button id i is both the index into optLoad and the g_LoadOpt value; only choice 2 enables
    // the file box and the browse button.
    for (int i = 0; i < 3; ++i) {
        optLoad[i] = new QRadioButton(QString::fromLatin1(captions[i]), XPHolder);
        place(optLoad[i], 0, 300 * i, 3015, 195);
        group->addButton(optLoad[i], i);
        connect(optLoad[i], &QRadioButton::clicked, this, [this, i] { optLoad_Click(i); });
    }
    // Choice 0 is only the default until Form_Load applies the stored option in step 120.
    optLoad[0]->setChecked(true);
    txtConst = new QLineEdit(XPHolder);
    place(txtConst, 240, 900, 3315, 285);
    txtConst->setEnabled(false);
    cmdBrowse = new QPushButton(QStringLiteral("..."), XPHolder);
    cmdBrowse->setToolTip(QStringLiteral("Browse for script file."));
    place(cmdBrowse, 3660, 900, 495, 315);
    cmdBrowse->setEnabled(false);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmOptions::cmdBrowse_Click);

    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setAutoDefault(false);
    place(cmdClose, 3540, 3180, 1035, 375);
    connect(cmdClose, &QPushButton::clicked, this, &frmOptions::cmdClose_Click);

    setTabOrder(chkWindowsStart, chkForceConnection);
    setTabOrder(chkForceConnection, txtInterval);
    setTabOrder(txtInterval, optLoad[0]);
    setTabOrder(txtConst, cmdBrowse);
    setTabOrder(cmdBrowse, cmdClose);

    // Runs last, since every one of its steps touches a control built above.
    Form_Load();
}

void frmOptions::Form_Load()
{
    StepTrap trap(QStringLiteral("Form_Load"), kForm, kObject);
    trap.step(20, [&] { SetFormBackColor(this, QColor(208, 224, 255)); });
    trap.step(30, [&] {
        chkWindowsStart->setToolTip(QStringLiteral("Tick here to have ") + g_AppTitleVersion
                                    + QStringLiteral(" load with Windows."));
    });
    trap.step(40, [&] {
        chkForceConnection->setToolTip(QStringLiteral("Tick here to have ") + g_AppTitleVersion
                                       + QStringLiteral(" force to stay connected to each loaded site."));
    });
    trap.step(50, [&] {
        // Ticked when the run key holds a non-empty value under the autostart name, whatever path
        // it holds.
        chkWindowsStart->setChecked(!ReadMachineValue(QString::fromLatin1(kRunKey), autostartValueName()).isEmpty());
    });
    trap.step(60,
              [&] { chkForceConnection->setChecked(vbVal(ReadINI(section(), QStringLiteral("ForceConnect"))) == 1); });
    // Step 120 checks this shared value and Form_QueryUnload writes it back.
    trap.step(70, [&] { g_LoadOpt = toUInt8(vbVal(ReadINI(section(), QStringLiteral("LoadOPT")))); });
    trap.step(80, [&] { txtConst->setText(ReadINI(section(), QStringLiteral("LoadCONSTFILE"))); });
    trap.step(90, [&] {
        // An empty stored file name is replaced by the default workspace file, so the box always
        // shows a path.
        if (txtConst->text().isEmpty())
            txtConst->setText(defaultWorkspaceFile());
    });
    trap.step(100,
              [&] { txtInterval->setText(numberText(vbVal(ReadINI(section(), QStringLiteral("ScanInterval"))))); });
    trap.step(110, [&] {
        // Floor of 200: a stored 150 or a missing value shows as 200; Form_QueryUnload applies the
        // same floor to g_ScanInterval.
        if (vbVal(txtInterval->text()) < 200)
            txtInterval->setText(QStringLiteral("200"));
    });
    trap.step(120, [&] {
        // Only indexes 0 to 2 have buttons; a stored 3 raises error 340 here instead of reading
        // past optLoad.
        if (g_LoadOpt > 2)
            throw VbError(340, QStringLiteral("Control array element '%1' doesn't exist").arg(g_LoadOpt));
        // setChecked does not emit clicked, so optLoad_Click is called directly to enable or
        // disable the file box. For choice 0, already checked, nothing runs and both controls stay
        // disabled as built.
        if (!optLoad[g_LoadOpt]->isChecked()) {
            optLoad[g_LoadOpt]->setChecked(true);
            optLoad_Click(g_LoadOpt);
        }
    });
}

void frmOptions::optLoad_Click(int Index)
{
    // The shared option changes at once, before the window closes.
    g_LoadOpt = quint8(Index);
    txtConst->setEnabled(Index == 2);
    cmdBrowse->setEnabled(Index == 2);
}

void frmOptions::cmdBrowse_Click()
{
    StepTrap trap(QStringLiteral("cmdBrowse_Click"), kForm, kObject);
    QString result;
    trap.step(20, [&] {
        QString fileName, fileTitle;
        QString filter = QStringLiteral("Workspace File (*.wsw)|*.wsw|All files (*.*)|*.*");
        qint32 filterIndex = 1;
        qint32 flags = 0;
        bool readOnly = false;
        // result gets the chosen name only when the dialog returns true.
        if (OpenDialog(fileName, fileTitle, true, false, readOnly, true, filter, filterIndex, workspaceDialogFolder(),
                       QStringLiteral("Load Workspace File"), QString(), nullptr, flags))
            result = fileName;
    });
    trap.step(30, [&] {
        // A chosen name whose file does not exist is dropped, and the box keeps its old text.
        if (!FileExists(result))
            result.clear();
    });
    if (!result.isEmpty())
        txtConst->setText(result);
}

void frmOptions::cmdClose_Click()
{
    // The button checks the box as leaving it for any other control does: a number is brought into
    // range, anything else keeps the window open.
    if (intervalRefused())
        return;
    // Brings the whole number into range before accept. accept reaches done, where intervalRefused
    // now passes and the values are saved.
    ValidateInt(txtInterval, kIntervalName);
    accept();
}

void frmOptions::txtInterval_Validate()
{
    ValidateInt(txtInterval, kIntervalName);
}

bool frmOptions::intervalRefused()
{
    // A window that must close (the program ends, or it was never shown) keeps the stored value.
    if (m_unloaded || programEnding() || !isVisible() || boxWholeNumber(txtInterval))
        return false;
    // The box is refused with its name and this window as parent, and the caller keeps the window
    // open.
    refuseNumberBox(txtInterval, kIntervalName, this);
    return true;
}

bool frmOptions::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtInterval) {
        // Enter is consumed here, so the dialog's default-button handling never sees it.
        if (event->type() == QEvent::KeyPress
            && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return
                || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter)) {
            txtInterval_Validate();
            return true; // Enter checks the box; it does not close the window
        }
        if (event->type() == QEvent::FocusOut) {
            // The check runs when the focus moves to another control of the window, not when the
            // window itself closes or loses the focus.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // The Close button checks the box itself when it is clicked.
            const bool toClose = QApplication::focusWidget() == cmdClose && reason == Qt::MouseFocusReason;
            // Only focus moves by mouse, Tab, Backtab or shortcut validate. Switching to another
            // application gives a different reason and skips the check.
            if (!toClose
                && (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                    || reason == Qt::ShortcutFocusReason))
                txtInterval_Validate();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmOptions::closeEvent(QCloseEvent* event)
{
    // The title bar's close box and the window manager's close: a Scan Interval that is no whole
    // number keeps the window open for correcting.
    if (intervalRefused()) {
        // Ignoring the event leaves the window open with the box to correct.
        event->ignore();
        return;
    }
    Form_QueryUnload(); // also when the window closes without having been shown
    QDialog::closeEvent(event);
}

void frmOptions::done(int result)
{
    // Escape, and the Close button once it has checked the box.
    if (intervalRefused())
        return;
    // The same save as closeEvent; m_unloaded turns whichever of the two runs second into a no-op.
    Form_QueryUnload();
    QDialog::done(result);
}

void frmOptions::Form_QueryUnload()
{
    // Runs the save once however many close paths fire, e.g. done followed by closeEvent.
    if (m_unloaded)
        return;
    m_unloaded = true;
    StepTrap trap(QStringLiteral("Form_QueryUnload"), kForm, kObject);
    const QString runKey = QString::fromLatin1(kRunKey);
    // When ticked, the program path is written as a string under the run key; when unticked, the
    // value is deleted.
    if (chkWindowsStart->isChecked())
        trap.step(30, [&] { WriteMachineValue(runKey, autostartValueName(), programPath(), REG_SZ); });
    else
        trap.step(50, [&] { DeleteMachineValue(runKey, autostartValueName()); });
    trap.step(70, [&] {
        WriteINI(section(), QStringLiteral("ForceConnect"),
                 chkForceConnection->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    });
    trap.step(80, [&] { g_ForceConnect = chkForceConnection->isChecked(); });
    trap.step(90, [&] { WriteINI(section(), QStringLiteral("LoadOPT"), QString::number(g_LoadOpt)); });
    trap.step(100, [&] { WriteINI(section(), QStringLiteral("LoadCONSTFILE"), txtConst->text()); });
    // The interval as the operator's language writes it, stored in plain digits. A text that is no
    // whole number reaches here only when the window must close: the stored value and the poll
    // interval then stay as they were.
    const std::optional<qint64> interval = boxWholeNumber(txtInterval);
    // When there is no whole number, the INI value and g_ScanInterval keep their previous values,
    // but step 130's floor still applies.
    if (interval) {
        trap.step(110, [&] { WriteINI(section(), QStringLiteral("ScanInterval"), QString::number(*interval)); });
        trap.step(120, [&] { g_ScanInterval = toInt16(double(*interval)); });
    }
    trap.step(130, [&] {
        // Traced: an entry of 50 is written to the INI as 50 in step 110, but g_ScanInterval and
        // the timer become 200.
        if (g_ScanInterval < 200)
            g_ScanInterval = 200;
    });
    // Fetched once, before the steps; step 150 uses it only when it is non-null.
    QWidget* main = mainWindowWidget();
    trap.step(140, [&] {
        // The main window's poll timer, which the unit list owns.
        if (mainWindowLink())
            unitListModel().tmrDownload->setInterval(g_ScanInterval);
    });
    trap.step(150, [&] {
        // Raising only a visible main window hands the focus back to it as the dialog goes.
        if (main && main->isVisible()) {
            main->raise();
            main->activateWindow();
        }
    });
}
