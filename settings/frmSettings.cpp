#include "settings/frmSettings.h"

#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/SaveReports.h"
#include "core/LocationData.h"
#include "core/StatusMessages.h"
#include "core/UnitRegistry.h"
#include "core/UnitState.h"
#include "core/Workspace.h"
#include "core/modDLG.h"
#include "core/modMain.h"
#include "mainwindow/UnitRows.h"
#include "mainwindow/WindowHelpers.h"
#include "platform/ProgramFolder.h"
#include "platform/Twips.h"
#include "platform/VbError.h"
#include "platform/widgets/UiSeams.h"
#include "settings/SettingsRules.h"
#include "settings/frmSettingsPages.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace frmSettingsPages;

frmSettings* frmSettings::s_instance = nullptr;

// ---- life cycle -------------------------------------------------------------------------------------

frmSettings* frmSettings::instance()
{
    return s_instance;
}

frmSettings* frmSettings::load()
{
    if (!s_instance) {
        s_instance = new frmSettings();
        setSettingsWindowLink(s_instance);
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
    layOutFrame();
    SetFormBackColor(this, QColor(208, 224, 255));
}

frmSettings::~frmSettings()
{
    if (s_instance == this)
        s_instance = nullptr;
    if (settingsWindowLink() == this)
        setSettingsWindowLink(nullptr);
}

QPushButton* frmSettings::submitAllButton(int job) const
{
    QPushButton* const buttons[] = {cmdLblSubmitAll, cmdSetSubmitAll, cmdSeqSubmitAll};
    return job >= 0 && job < 3 ? buttons[job] : nullptr;
}

void frmSettings::showSubmitAllCaption(int job, const QString& caption)
{
    if (QPushButton* button = submitAllButton(job))
        button->setText(caption);
}

void frmSettings::submitAllFinished(int job, bool enable)
{
    if (QPushButton* button = submitAllButton(job))
        button->setEnabled(enable);
}

void frmSettings::showLogSettings(const LogSettingsData& log)
{
    for (int i = 0; i < 2; ++i)
        txtLogFormat[i]->setText(log.LogFormat[i]);
    txtLogFile->setText(log.LogFile);
    txtLogFile->end(false);
}

void frmSettings::buildFrame()
{
    const QStringList captions = splitList(kTabText);
    for (int i = 0; i < 7; ++i) {
        auto* tab = new QRadioButton(captions[i], this);
        tab->setObjectName(QStringLiteral("optTabs_%1").arg(i));
        tab->setToolTip(captions[i]);
        // Option buttons drawn as push buttons: no round indicator, a sunken face when chosen.
        tab->setStyleSheet(QStringLiteral(
            "QRadioButton { border: 1px solid #808080; padding: 4px 2px; background: #e4ecff; }"
            "QRadioButton:checked { background: #ffffff; border-bottom: 2px solid #3060c0; font-weight: bold; }"
            "QRadioButton::indicator { width: 0px; height: 0px; border: none; image: none; margin: 0px; }"));
        optTabs[i] = tab;
        connect(tab, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optTabs_Click(i);
        });
    }

    // The outline of the page area holds the pages and, at its right edge, the scroll bar.
    auto* outline = new QFrame(this);
    outline->setObjectName(QStringLiteral("shOutline_1"));
    outline->setFrameShape(QFrame::Box);
    pages = new QStackedWidget(outline);
    pages->setObjectName(QStringLiteral("pageContainer"));
    VScroll = new QScrollBar(Qt::Vertical, outline);
    VScroll->setObjectName(QStringLiteral("VScroll"));
    VScroll->setEnabled(false);
    for (int i = 0; i < 7; ++i) {
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("fraPage_%1").arg(i));
        m_PageHolder[i] = holder;
        auto* p = new QWidget(holder);
        p->setObjectName(QStringLiteral("page_%1").arg(i));
        page[i] = p;
        pages->addWidget(holder);
    }
    connect(VScroll, &QScrollBar::valueChanged, this, [this] { VScroll_Change(); });

    // The outline of the band below the page area; made first so that it lies under the band.
    auto* bandOutline = new QFrame(this);
    bandOutline->setObjectName(QStringLiteral("shOutline_2"));
    bandOutline->setFrameShape(QFrame::Box);
    m_BandOutline = bandOutline;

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
    // One column, 0 to 5 from the top.
    auto* alLayout = new QVBoxLayout(fraAlarmEnables);
    for (int i = 0; i < 6; ++i) {
        chkAlarmMonEnabled[i] = new QCheckBox(QString::fromLatin1(kAlarmEnableCaptions[i]), fraAlarmEnables);
        chkAlarmMonEnabled[i]->setObjectName(QStringLiteral("chkAlarmMonEnabled_%1").arg(i));
        alLayout->addWidget(chkAlarmMonEnabled[i]);
        connect(chkAlarmMonEnabled[i], &QCheckBox::toggled, this, [this, i] { chkAlarmMonEnabled_Click(i); });
    }
    lblFWVersion = new QLabel(QStringLiteral("Firmware ver. N/A"), this);
    lblFWVersion->setObjectName(QStringLiteral("lblFWVersion"));
    cmdImport = new QPushButton(QStringLiteral("Import"), this);
    cmdImport->setObjectName(QStringLiteral("cmdImport"));
    cmdExport = new QPushButton(QStringLiteral("Export"), this);
    cmdExport->setObjectName(QStringLiteral("cmdExport"));
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    connect(cmdImport, &QPushButton::clicked, this, [this] { cmdImport_Click(); });
    connect(cmdExport, &QPushButton::clicked, this, [this] { cmdExport_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { close(); });
}

// Places the frame's controls once every page is built. The tabs stand in one row, each as wide as
// its caption followed by five spaces in the window's font; both outlines are as wide as the right
// edge of the last tab, unless the band below the pages (or a page) needs more, and the client ends
// 60 twips right of them and 60 twips below the band.
void frmSettings::layOutFrame()
{
    const int marginX = twipsToPxX(kMarginTwips);
    const int marginY = twipsToPxY(kMarginTwips);
    const int gap = marginX;

    const int tabTop = twipsToPxY(kTabTopTwips);
    const int tabHeight = twipsToPxY(kPageOutlineTopTwips - kTabTopTwips - kMarginTwips);
    int tabRight = marginX;
    for (QRadioButton* tab : optTabs) {
        const int width = fontMetrics().horizontalAdvance(tab->text() + QStringLiteral("     "));
        tab->setGeometry(tabRight, tabTop, width, tabHeight);
        tabRight += width;
    }

    // The band: the two enable frames side by side, then a column with the firmware text at the top
    // and the buttons at the bottom, all within the band's outline and its margins.
    const int bandTop = twipsToPxY(kBandOutlineTopTwips);
    const int bandHeight = twipsToPxY(kBandOutlineHeightTwips);
    const int innerTop = bandTop + marginY;
    const int innerHeight = twipsToPxY(kBandOutlineHeightTwips - 2 * kMarginTwips);
    fitColumn(fraAlarmEnables, innerHeight);
    fitColumn(fraChannelEnables, innerHeight);
    const int channelWidth = fraChannelEnables->minimumSizeHint().width();
    const int alarmWidth = fraAlarmEnables->minimumSizeHint().width();
    // Wide enough for the longest firmware text there is.
    const int labelWidth = std::max(
        {lblFWVersion->sizeHint().width(),
         lblFWVersion->fontMetrics().horizontalAdvance(QStringLiteral("Firmware ver. N/A")),
         lblFWVersion->fontMetrics().horizontalAdvance(QStringLiteral("Firmware v255.255"))});
    const int buttonWidth = std::max(cmdImport->sizeHint().width(), cmdExport->sizeHint().width());
    const int columnWidth = std::max({labelWidth, 2 * buttonWidth + gap, cmdClose->sizeHint().width()});
    const int bandWidth = marginX + channelWidth + gap + alarmWidth + gap + columnWidth + marginX;

    // The page area: the pages beside the scroll bar, inside the outline's margins.
    const int scrollWidth = VScroll->sizeHint().width();
    int pageWidth = 0;
    for (QWidget* p : page)
        pageWidth = std::max(pageWidth, p->minimumSizeHint().width());
    const int areaWidthNeeded = marginX + pageWidth + scrollWidth + marginX;

    const int outlineLeft = marginX;
    const int outlineWidth = std::max({tabRight, bandWidth, areaWidthNeeded});

    QFrame* outline = qobject_cast<QFrame*>(pages->parentWidget());
    outline->setGeometry(outlineLeft, twipsToPxY(kPageOutlineTopTwips), outlineWidth,
                         twipsToPxY(kPageOutlineHeightTwips));
    const int areaHeight = twipsToPxY(kPageAreaTwips);
    const int areaWidth = outlineWidth - 2 * marginX - scrollWidth;
    pages->setGeometry(marginX, marginY, areaWidth, areaHeight);
    VScroll->setGeometry(marginX + areaWidth, marginY, scrollWidth, areaHeight);
    for (QWidget* p : page)
        p->setFixedWidth(areaWidth);

    m_BandOutline->setGeometry(outlineLeft, bandTop, outlineWidth, bandHeight);
    m_BandOutline->lower();
    int x = outlineLeft + marginX;
    fraChannelEnables->setGeometry(x, innerTop, channelWidth, innerHeight);
    x += channelWidth + gap;
    fraAlarmEnables->setGeometry(x, innerTop, alarmWidth, innerHeight);
    // The column keeps to the band's right edge when the tabs make the band wider than it needs.
    const int columnLeft = outlineLeft + outlineWidth - marginX - columnWidth;
    const int innerBottom = innerTop + innerHeight;
    lblFWVersion->setGeometry(columnLeft, innerTop, columnWidth, lblFWVersion->sizeHint().height());
    const int closeHeight = cmdClose->sizeHint().height();
    cmdClose->setGeometry(columnLeft, innerBottom - closeHeight, columnWidth, closeHeight);
    const int buttonHeight = std::max(cmdImport->sizeHint().height(), cmdExport->sizeHint().height());
    const int buttonTop = innerBottom - closeHeight - gap - buttonHeight;
    const int halfWidth = (columnWidth - gap) / 2;
    cmdImport->setGeometry(columnLeft, buttonTop, halfWidth, buttonHeight);
    cmdExport->setGeometry(columnLeft + columnWidth - halfWidth, buttonTop, halfWidth, buttonHeight);

    setFixedSize(outlineLeft + outlineWidth + marginX, twipsToPxY(kClientHeightTwips));
}

// Gives a frame's column of check boxes the height it has: with the frame's own margins, the boxes
// stand as close as their captions allow, and any room left spreads between them.
void frmSettings::fitColumn(QGroupBox* frame, int height)
{
    auto* column = qobject_cast<QVBoxLayout*>(frame->layout());
    const int side = twipsToPxX(kMarginTwips) + 2;
    column->setContentsMargins(side, 0, side, 1);
    column->setSpacing(0);
    QList<QCheckBox*> boxes = frame->findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly);
    if (boxes.isEmpty())
        return;
    // What a box needs to show its caption and its tick whole.
    const QCheckBox* first = boxes.first();
    QStyleOptionButton option;
    option.initFrom(first);
    const int indicator = first->style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, first);
    const int least = std::max(indicator, first->fontMetrics().height());
    frame->ensurePolished();
    const QMargins title = frame->contentsMargins();
    const int room = height - title.top() - title.bottom() - 1;
    const int each = std::clamp(room / int(boxes.size()), least, first->sizeHint().height());
    for (QCheckBox* box : boxes)
        box->setFixedHeight(each);
}

// ---- opening and closing ------------------------------------------------------------------------

void frmSettings::Form_Load()
{
    StepTrap trap(QStringLiteral("Form_Load"), kForm, kObject);
    MainWindowLink* main = mainWindowLink();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QTreeWidgetItem* row = selectedUnitRow();
    const QString key = row ? row->text(0) : QString();
    trap.step(20, [&] {
        // Out of the poll loop only while the window is open: saved meanwhile as it is now.
        m_hold.take(key);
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
        main->endWaitCursor();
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
    if (UnitState* m = meter())
        row = findUnitRow(m->HostPortIDx());
    if (!row)
        row = selectedUnitRow();
    if (s_instance == this)
        s_instance = nullptr;
    if (settingsWindowLink() == this)
        setSettingsWindowLink(nullptr);
    // Destroyed later, but no longer "loaded" for anyone who asks by name from now on.
    setObjectName(QStringLiteral("frmSettings_unloaded"));
    // At shutdown the unit is not connected again, so it stays held until the window goes: the
    // shutdown's save still keeps it as it was when the window opened.
    if (g_AppClosing)
        return;
    trap.step(30, [&] { ProcessWorkSpaceSave(); });
    if (QTreeWidget* list = mainUnitList())
        list->setEnabled(true);
    trap.step(40, [&] {
        if (row)
            ConnectLocation(row);
    });
    m_hold.end();
    if (QWidget* window = mainWindowWidget(); window && window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
}

bool frmSettings::numberBoxRefused()
{
    // A window that must close (the program ends, its unit is gone) keeps the stored values.
    if (m_unloaded || m_loadFailed || programEnding() || !isVisible() || !hostValid())
        return false;
    const std::vector<NamedNumberBox> boxes{{txtLogInt, QStringLiteral("Log every")},
                                            {txtSizeLimit, QStringLiteral("Limit log size to")},
                                            {txtLogDays, QStringLiteral("Delete archived logs older than")}};
    const NamedNumberBox* refused = firstNotWholeNumber(boxes);
    if (!refused) {
        // A whole number beyond what its box takes is brought within it as leaving the box does,
        // so the close stores the number the box then shows.
        for (const NamedNumberBox& named : boxes)
            ValidateInt(named.box, named.name);
        return false;
    }
    optTabs[6]->setChecked(true);
    refuseNumberBox(refused->box, refused->name, this);
    return true;
}

void frmSettings::closeEvent(QCloseEvent* event)
{
    // Close, the title bar's close box and the window manager's close: a logging number that is no
    // whole number keeps the window open for correcting.
    if (numberBoxRefused()) {
        event->ignore();
        return;
    }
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

UnitState* frmSettings::meter() const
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
    UnitState* m = meter();
    return m ? m->accLevel() : qint16(0);
}

LocationData& frmSettings::record()
{
    return Locations[HostIndex];
}

bool frmSettings::unitTakesText(QLineEdit* box, bool secret)
{
    const QString text = box->text();
    const qsizetype at = SettingsRules::firstCharUnitCannotTake(text);
    if (at < 0)
        return true;
    ui::messageBox(this, QMessageBox::Warning, g_AppTitleVersion,
                   SettingsRules::unitCannotTakeMessage(text, at, secret));
    if (box->isVisible())
        box->setFocus();
    box->setSelection(int(at), int(SettingsRules::charLengthAt(text, at)));
    return false;
}

void frmSettings::queueCommand(const QString& query, const QString& comment)
{
    if (UnitState* m = meter(); m && m->QueObj)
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
    // What an export to that file cut off left beside it goes first. A failure is reported once
    // the temporary file is gone, so that the error log has the space it took.
    logRemovedLeftovers(removeSaveLeftovers(path, SettingsRules::isExportLeftover), path);
    if (!logSaveOutcome(saveFileAtomically(path, SettingsRules::buildSettingsFile(file)))) {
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
        PrintMsg(QStringLiteral("Settings"),
                 QStringLiteral("Settings file partly imported: ") + problems.join(QStringLiteral("; ")), false);
}
