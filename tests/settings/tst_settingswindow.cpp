// The settings window on its own: what each control enables, which command each button queues on
// the unit's queue (query and comment), the access rule, the notification and logging pages and the
// settings file. The unit listens nowhere (port 9), and every check reads the queue right after the
// click, before the queue's first firing.
#include "settings/frmSettings.h"
#include "mainwindow/UnitRows.h"

#include "core/ErrorLog.h"
#include "core/FileHelpers.h"
#include "mainwindow/WindowHelpers.h"
#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "monitor/frmMeter.h"
#include "platform/widgets/UiSeams.h"
#include "platform/Twips.h"
#include "platform/VbTimer.h"
#include "settings/SettingsRules.h"
#include "email/frmEmailList.h"
#include "tests/core/WorkspaceRecords.h"
#include "tests/support/ProgramServices.h"
#include "tests/support/RenderPictures.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"
#include "unitlink/QueueEntry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTreeWidget>

namespace {
const QString kKey = QStringLiteral("127.0.0.9:9");

struct Command {
    QString query;
    QString comment;
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openingShowsRecord();
    void accessRule_data();
    void accessRule();
    void valueRowEnabling_data();
    void valueRowEnabling();
    void valueSubmit_data();
    void valueSubmit();
    void enableBoxes();
    void alarmEnablesInOneColumn();
    void designedGeometry();
    void bandNothingClipped();
    void pageScrollRange_data();
    void pageScrollRange();
    void submitAllSettings();
    void labels();
    void submitAllLabels();
    void passwords();
    void addressEnabling();
    void addressSubmit();
    void alarmPage();
    void submitAllSequences();
    void notifications();
    void notificationMenu();
    void masterListSaveKeepsUnstoredRows();
    void notificationCellEditing();
    void notificationWaitTyped_data();
    void notificationWaitTyped();
    void loggingPage();
    void loggingNumbersAsWritten_data();
    void loggingNumbersAsWritten();
    void loggingNumbersBeyondRange_data();
    void loggingNumbersBeyondRange();
    void loggingNumbersKeptAtShutdown_data();
    void loggingNumbersKeptAtShutdown();
    void exportImport();
    void testLogFileBeyondWindows1252_data();
    void testLogFileBeyondWindows1252();
    void testLogFileAsTheLogWritesIt_data();
    void testLogFileAsTheLogWritesIt();
    void exportSweepsLeftovers_data();
    void exportSweepsLeftovers();
    void scrollingLoggingPage();
    void pagesRendered();
    void submitAllRunningRendered();

private:
    frmSettings* open(int level);
    QList<Command> commands() const;
    QString lastLogMessage() const;
    UnitState* meter() const { return Meters.at(m_idx).data(); }

    QTemporaryDir m_home;
    frmMain* m_main = nullptr;
    qint16 m_idx = -1;
};

void TestSettingsWindow::initTestCase()
{
    installTestServices();
    qputenv("TESSARO_HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toLocal8Bit());
    m_main = new frmMain;
    installMainWindow(m_main);
}

void TestSettingsWindow::init()
{
    resetProgramState();
    PendingChanges::clear();
    initProgramPaths();
    ui::clearJournal();
    QDir().mkpath(g_DataFolder);
    m_main->lstDisplay->clear();
    m_main->lstLog->clear();
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.9"), QStringLiteral("9"), QStringLiteral("pw")));
    m_idx = Host2Index(kKey);
    selectUnitRow(findUnitRow(kKey));
    LocationData& rec = Locations[m_idx];
    rec.SilenceAlarms[0].Limit = 10;
    rec.SilenceAlarms[1].Limit = 11;
    rec.OverloadAlarms[0].Limit = 90;
    rec.OverloadAlarms[1].Limit = 91;
    rec.SilOffDelay[1] = 20;
    rec.ExtOnDelay[0] = 5;
    rec.IPAddress = {10, 0, 0, 5};
    rec.StaticIP = false;
    rec.UnitName = QStringLiteral("Studio");
    rec.Channels[0].Name = QStringLiteral("Left");
    rec.Channels[0].Enabled = true;
    rec.AlarmMonEnabled = {true, true, true, true, true, true};
    for (int k = 0; k < 9; ++k) {
        rec.Sequence[k] = QStringLiteral("@@@@@@@@@@@");
        rec.AlarmLabel[k] = QStringLiteral("Alarm %1").arg(k + 1);
    }
    rec.FirmwareMajor = 1;
    rec.FirmwareMinor = 5;
}

void TestSettingsWindow::cleanup()
{
    g_AppClosing = true;
    frmSettings::unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    resetProgramState();
    m_main->lstDisplay->clear();
    g_AppClosing = false;
}

frmSettings* TestSettingsWindow::open(int level)
{
    meter()->setAccLevel(qint16(level));
    frmSettings* w = frmSettings::load();
    w->show();
    return w;
}

QList<Command> TestSettingsWindow::commands() const
{
    QList<Command> list;
    for (const QString& entry : meter()->QueObj->entries()) {
        const QueueEntry::Fields f = QueueEntry::split(entry);
        if (f.kind == QLatin1String("GET"))
            list.append({f.query, QString()});
    }
    // Comments come from the event log, one "Command queued: " row per accepted command.
    QStringList comments;
    for (int i = 0; i < m_main->lstLog->topLevelItemCount(); ++i) {
        const QString text = m_main->lstLog->topLevelItem(i)->text(2);
        if (text.startsWith(QLatin1String("Command queued: ")) && !text.contains(QLatin1String("download")))
            comments << text.mid(16);
    }
    // The log adds the newest row last.
    if (comments.size() >= list.size()) {
        for (int i = 0; i < list.size(); ++i)
            list[i].comment = comments.at(comments.size() - list.size() + i);
    }
    return list;
}

QString TestSettingsWindow::lastLogMessage() const
{
    const int n = m_main->lstLog->topLevelItemCount();
    return n ? m_main->lstLog->topLevelItem(n - 1)->text(2) : QString();
}

void TestSettingsWindow::openingShowsRecord()
{
    QFile::remove(errorLogPath());
    Locations[m_idx].Sequence[0] = QStringLiteral("AEAf@@@@@@L");
    frmSettings* w = open(3);
    QCOMPARE(w->windowTitle(), QStringLiteral("Settings for ") + kKey);
    QVERIFY(w->optTabs[2]->isChecked());
    QCOMPARE(w->lblFWVersion->text(), QStringLiteral("Firmware v1.5"));
    QCOMPARE(w->txtSilSet[1]->text(), QStringLiteral("11"));
    QCOMPARE(w->txtOverSet[0]->text(), QStringLiteral("90"));
    QCOMPARE(w->txtStatIP[3]->text(), QStringLiteral("5"));
    QCOMPARE(w->txtLbl[0]->text(), QStringLiteral("Studio"));
    QCOMPARE(w->txtLbl[1]->text(), QStringLiteral("Left"));
    QVERIFY(w->chkCHEnab[0]->isChecked());
    QVERIFY(!w->chkCHEnab[1]->isChecked());
    QCOMPARE(w->txtAlarmLabel->text(), QStringLiteral("Alarm 1"));
    QCOMPARE(w->cmbAction[0]->currentText(), QStringLiteral("Momentary: Relay 1"));
    QCOMPARE(w->txtPause[0]->text(), QStringLiteral("100"));
    // Showing the record sends nothing and enables no Submit.
    QVERIFY(commands().isEmpty());
    for (int row = 0; row < 8; ++row)
        QVERIFY(!w->valueButton(row, 0)->isEnabled() && !w->valueButton(row, 1)->isEnabled());
    for (QPushButton* b : w->cmdLblSubmit)
        QVERIFY(!b->isEnabled());
    QVERIFY(!w->cmdSeqSubmit->isEnabled());
    QVERIFY(!w->cmdIPSubmit->isEnabled());
    // The downloads the window asked for.
    const QStringList entries = meter()->QueObj->entries();
    QCOMPARE(entries.size(), 2);
    QVERIFY(entries[0].startsWith(QLatin1String("setdata.htm")));
    QVERIFY(entries[1].startsWith(QLatin1String("alarmdata.htm")));
    QVERIFY2(!QFile::exists(errorLogPath()), "opening the window logged an error");
}

void TestSettingsWindow::accessRule_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("not logged in") << 0;
    QTest::newRow("Controller") << 2;
    QTest::newRow("Admin") << 3;
}

void TestSettingsWindow::accessRule()
{
    QFETCH(int, level);
    Locations[m_idx].FirmwareMajor = 0;
    Locations[m_idx].FirmwareMinor = 0;
    frmSettings* w = open(level);
    const bool admin = level == 3;
    QCOMPARE(w->lblFWVersion->text(), QStringLiteral("Firmware ver. N/A"));
    QCOMPARE(w->cmdImport->isEnabled(), admin);
    QCOMPARE(w->cmdExport->isEnabled(), admin);
    QCOMPARE(w->fraAlarmEnables->isEnabled(), admin);
    QCOMPARE(w->chkCHEnab[0]->isEnabled(), admin);
    QCOMPARE(w->cmdSetSubmitAll->isEnabled(), admin);
    QCOMPARE(w->cmdLblSubmitAll->isEnabled(), admin);
    QCOMPARE(w->cmdSeqSubmitAll->isEnabled(), admin);
    QCOMPARE(w->chkStatIP->isEnabled(), admin);
    QCOMPARE(w->cmbSeq->isEnabled(), admin);
    QCOMPARE(w->lstChanEmails->isEnabled(), admin);
    QCOMPARE(w->cmdEditEmailList->isEnabled(), admin);
    QVERIFY(w->cmdClose->isEnabled());
    // The Logging page stays usable; its pop-up's lists and "OK" need the administrator.
    QVERIFY(w->cmbLogAutoEmailOption->isEnabled());
    QVERIFY(w->cmdLogBrowse->isEnabled());
    QVERIFY(w->txtLogInt->isEnabled());
    QCOMPARE(w->cmdDeliveryDetailsOK->isEnabled(), admin);
    QCOMPARE(w->cmbDeliveryWhichHour->isEnabled(), admin);
    // Text boxes stay editable, but no change enables a Submit below level 3.
    QVERIFY(w->txtSilSet[0]->isEnabled());
    w->txtSilSet[0]->setText(QStringLiteral("50"));
    QCOMPARE(w->cmdSilSubmit[0]->isEnabled(), admin);
    bool notLoggedIn = false;
    for (int i = 0; i < m_main->lstLog->topLevelItemCount(); ++i)
        notLoggedIn |= m_main->lstLog->topLevelItem(i)->text(2) == QLatin1String("Not Logged in.  Data unavailable.");
    QCOMPARE(notLoggedIn, level == 0);
    QCOMPARE(meter()->QueObj->entries().size(), level == 0 ? 1 : 2);
}

void TestSettingsWindow::valueRowEnabling_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("limit 101") << int(frmSettings::rowOverSet) << "101" << 3 << false;
    QTest::newRow("limit 100 over 90") << int(frmSettings::rowOverSet) << "100" << 3 << true;
    QTest::newRow("limit 100 at level 2") << int(frmSettings::rowOverSet) << "100" << 2 << false;
    QTest::newRow("limit equal to record") << int(frmSettings::rowOverSet) << "90" << 3 << false;
    QTest::newRow("delay 256") << int(frmSettings::rowSilON) << "256" << 3 << false;
    QTest::newRow("delay -1") << int(frmSettings::rowSilON) << "-1" << 3 << false;
    QTest::newRow("delay 255") << int(frmSettings::rowSilON) << "255" << 3 << true;
    // No whole number: Submit stays on, so that pressing it tells which box and why.
    QTest::newRow("leading number") << int(frmSettings::rowSilON) << "12abc" << 3 << true;
    QTest::newRow("no number") << int(frmSettings::rowSilON) << "abc" << 3 << true;
    QTest::newRow("no number at level 2") << int(frmSettings::rowSilON) << "abc" << 2 << false;
}

void TestSettingsWindow::valueRowEnabling()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(int, level);
    QFETCH(bool, enabled);
    frmSettings* w = open(level);
    w->valueBox(row, 0)->setText(text);
    QCOMPARE(w->valueButton(row, 0)->isEnabled(), enabled);
    // Changed back to the stored value: disabled again.
    w->valueBox(row, 0)->setText(QString::number(row == frmSettings::rowOverSet ? 90 : 0));
    QVERIFY(!w->valueButton(row, 0)->isEnabled());
}

void TestSettingsWindow::valueSubmit_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<int>("stored");
    QTest::newRow("silence OFF CH2") << int(frmSettings::rowSilOFF) << 1 << "30"
                                     << "param_sp=1&newdata_sp=30&cmd2_sp=d"
                                     << "CH2 silence OFF alarm delay set to 30" << 30;
    // Text that is no whole number is refused with a message naming the box, and nothing is sent
    // or stored (the record keeps ExtOnDelay 5, the limits 10 and 91).
    QTest::newRow("external ON 12abc refused") << int(frmSettings::rowExtON) << 0 << "12abc"
                                               << ""
                                               << "External 1 alarm ON delay value" << 5;
    QTest::newRow("12.5 refused") << int(frmSettings::rowSilSet) << 0 << "12.5"
                                  << ""
                                  << "Channel 1 tolerance value for silence (%)" << 10;
    QTest::newRow("13.5 refused") << int(frmSettings::rowOverSet) << 1 << "13.5"
                                  << ""
                                  << "Channel 2 tolerance value for overload (%)" << 91;
    QTest::newRow("silence ON") << int(frmSettings::rowSilON) << 0 << "7"
                                << "param_sp=0&newdata_sp=7&cmd2_sp=c"
                                << "CH1 silence ON alarm delay set to 7" << 7;
    QTest::newRow("overload ON") << int(frmSettings::rowOverON) << 1 << "8"
                                 << "param_sp=1&newdata_sp=8&cmd2_sp=e"
                                 << "CH2 overload ON alarm delay set to 8" << 8;
    QTest::newRow("overload OFF") << int(frmSettings::rowOverOFF) << 0 << "9"
                                  << "param_sp=0&newdata_sp=9&cmd2_sp=f"
                                  << "CH1 overload OFF alarm delay set to 9" << 9;
    QTest::newRow("external OFF") << int(frmSettings::rowExtOFF) << 1 << "1"
                                  << "param_sp=1&newdata_sp=1&cmd2_sp=h"
                                  << "External 2 OFF alarm delay set to 1" << 1;
}

void TestSettingsWindow::valueSubmit()
{
    QFETCH(int, row);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(int, stored);
    frmSettings* w = open(3);
    w->valueBox(row, index)->setText(text);
    QVERIFY(w->valueButton(row, index)->isEnabled());
    ui::clearJournal();
    QTest::mouseClick(w->valueButton(row, index), Qt::LeftButton);
    const QList<Command> sent = commands();
    QFETCH(QString, query);
    if (query.isEmpty()) {
        QFETCH(QString, comment); // here: the box's caption
        QCOMPARE(sent.size(), 0);
        QCOMPARE(ui::journal().size(), 2); // the beep and the message
        QVERIFY2(ui::journal().at(1).text.startsWith(QLatin1Char('"') + comment
                                                     + QStringLiteral("\" takes a whole number")),
                 qPrintable(ui::journal().at(1).text));
        QCOMPARE(w->valueBox(row, index)->text(), text);
        QVERIFY(w->valueButton(row, index)->isEnabled());
    } else {
        QCOMPARE(sent.size(), 1);
        QTEST(sent[0].query, "query");
        QTEST(sent[0].comment, "comment");
        QVERIFY(!w->valueButton(row, index)->isEnabled());
    }
    const LocationData& rec = Locations.at(m_idx);
    const int fields[8] = {rec.SilenceAlarms[index].Limit, rec.OverloadAlarms[index].Limit, rec.SilOnDelay[index],
                           rec.SilOffDelay[index],         rec.OverOnDelay[index],          rec.OverOffDelay[index],
                           rec.ExtOnDelay[index],          rec.ExtOffDelay[index]};
    QCOMPARE(fields[row], stored);
}

void TestSettingsWindow::enableBoxes()
{
    frmSettings* w = open(3);
    w->chkAlarmMonEnabled[4]->click();
    w->chkCHEnab[1]->click();
    const QList<Command> sent = commands();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].query, QStringLiteral("param_sp=4&param2_sp=0&cmd_sp=a"));
    QCOMPARE(sent[0].comment, QStringLiteral("disable External 1 alarms"));
    QCOMPARE(sent[1].query, QStringLiteral("param_sp=1&param2_sp=1&cmd_sp=e"));
    QCOMPARE(sent[1].comment, QStringLiteral("enable monitoring on channel 2"));
    QVERIFY(!Locations.at(m_idx).AlarmMonEnabled[4]);
    QVERIFY(Locations.at(m_idx).Channels[1].Enabled);
    // Showing the record again sends nothing.
    w->DisplaySettings();
    QCOMPARE(commands().size(), 2);
}

// The six alarm enables stand in one column inside their frame, 0 to 5 from the top, each caption
// whole.
void TestSettingsWindow::alarmEnablesInOneColumn()
{
    frmSettings* w = open(3);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect inside = w->fraAlarmEnables->contentsRect();
    for (int i = 0; i < 6; ++i) {
        QCheckBox* box = w->chkAlarmMonEnabled[i];
        QVERIFY(box->isVisible());
        QCOMPARE(box->parentWidget(), w->fraAlarmEnables);
        QVERIFY2(inside.contains(box->geometry()), qPrintable(box->text()));
        QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->text()));
        QCOMPARE(box->x(), w->chkAlarmMonEnabled[0]->x());
        if (i > 0)
            QVERIFY2(box->y() >= w->chkAlarmMonEnabled[i - 1]->geometry().bottom(), qPrintable(box->text()));
    }
}

// The designed layout at 96 DPI, 15 twips a pixel: the tab row 60 twips (4 px) from the top and the
// left; the page area's outline at top 960 (64 px), 5955 (397 px) high, the page area inside it with
// margins of 60 twips, 5835 (389 px) high, the scroll bar at its right edge as tall; the band's
// outline at top 6900 (460 px), 2055 (137 px) high; the client ends 60 twips below it, at 9015
// twips (601 px). Both outlines are as wide as the right edge of the last tab or, where the band or
// a page needs more, as wide as that, and the client 60 twips wider. Both are drawn.
void TestSettingsWindow::designedGeometry()
{
    QCOMPARE(twipsPerPixelX(), 15.0);
    QCOMPARE(twipsPerPixelY(), 15.0);
    frmSettings* w = open(3);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto* pageOutline = w->findChild<QFrame*>(QStringLiteral("shOutline_1"));
    auto* bandOutline = w->findChild<QFrame*>(QStringLiteral("shOutline_2"));
    QVERIFY(pageOutline && bandOutline);
    QCOMPARE(pageOutline->parentWidget(), w);
    QCOMPARE(bandOutline->parentWidget(), w);

    // Each tab as wide as its caption and five spaces in the window's font, the caption whole
    // also in the bold face of the chosen tab.
    int tabRight = 4;
    for (QRadioButton* tab : w->optTabs) {
        QCOMPARE(tab->pos(), QPoint(tabRight, 4));
        QCOMPARE(tab->width(), w->fontMetrics().horizontalAdvance(tab->text() + QStringLiteral("     ")));
        QFont bold = w->font();
        bold.setBold(true);
        QVERIFY2(QFontMetrics(bold).horizontalAdvance(tab->text()) + 6 <= tab->width(), qPrintable(tab->text()));
        QVERIFY2(tab->geometry().bottom() < pageOutline->y(), qPrintable(tab->text()));
        tabRight += tab->width();
    }

    QCOMPARE(pageOutline->geometry(), QRect(4, 64, pageOutline->width(), 397));
    QCOMPARE(bandOutline->geometry(), QRect(4, 460, pageOutline->width(), 137));
    QCOMPARE(w->height(), 601);
    QCOMPARE(w->width(), 4 + pageOutline->width() + 4);
    QCOMPARE(w->minimumSize(), w->maximumSize()); // the operator does not resize it
    // No wider than the tabs need unless the band or a page needs it: then exactly as wide as that.
    int bandRight = 0;
    for (QWidget* c : {static_cast<QWidget*>(w->fraChannelEnables), static_cast<QWidget*>(w->fraAlarmEnables),
                       static_cast<QWidget*>(w->lblFWVersion), static_cast<QWidget*>(w->cmdImport),
                       static_cast<QWidget*>(w->cmdExport), static_cast<QWidget*>(w->cmdClose)})
        bandRight = std::max(bandRight, c->geometry().right() + 1);
    int pageWidth = 0;
    for (QWidget* p : w->page)
        pageWidth = std::max(pageWidth, p->minimumSizeHint().width());
    const int needed = std::max({tabRight, bandRight + 4 - bandOutline->x(), 4 + pageWidth + w->VScroll->width() + 4});
    QCOMPARE(pageOutline->width(), needed);

    // The page area inside the outline's margins, the scroll bar at its right edge.
    QCOMPARE(w->pages->parentWidget(), pageOutline);
    QCOMPARE(w->pages->geometry(), QRect(4, 4, pageOutline->width() - 8 - w->VScroll->width(), 389));
    QCOMPARE(w->VScroll->geometry(), QRect(w->pages->geometry().right() + 1, 4, w->VScroll->width(), 389));
    QCOMPARE(w->VScroll->geometry().right(), pageOutline->width() - 1 - 4);
    for (QWidget* p : w->page)
        QCOMPARE(p->width(), w->pages->width());

    // Both outlines show their lines on all four sides; inside them, the window's colour.
    QVERIFY(bandOutline->isVisible());
    const QImage image = w->grab().toImage();
    const QColor back(208, 224, 255);
    for (QFrame* outline : {pageOutline, bandOutline}) {
        const QRect r = outline->geometry();
        const QPoint lines[] = {{r.left(), r.center().y()},
                                {r.right(), r.center().y()},
                                {r.center().x(), r.top()},
                                {r.center().x(), r.bottom()}};
        for (const QPoint& at : lines) {
            QVERIFY2(qGray(image.pixel(at)) < 128,
                     qPrintable(outline->objectName() + QStringLiteral(" at %1,%2").arg(at.x()).arg(at.y())));
        }
    }
    QCOMPARE(image.pixelColor(bandOutline->x() + 2, bandOutline->geometry().bottom() - 2), back);
}

// Everything in the band below the page area stands whole inside the band's outline and its
// margins, within the window, without covering anything else of the band; so do the check boxes
// inside their frames, and the firmware text has room for the longest version there is.
void TestSettingsWindow::bandNothingClipped()
{
    frmSettings* w = open(3);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->lblFWVersion->setText(QStringLiteral("Firmware v255.255"));
    auto* bandOutline = w->findChild<QFrame*>(QStringLiteral("shOutline_2"));
    QVERIFY(bandOutline);
    const QRect inner = bandOutline->geometry().adjusted(4, 4, -4, -4);
    const QList<QWidget*> band{w->fraChannelEnables, w->fraAlarmEnables, w->lblFWVersion,
                               w->cmdImport,         w->cmdExport,       w->cmdClose};
    for (QWidget* c : band) {
        const QString name = c->objectName();
        QVERIFY2(c->isVisible(), qPrintable(name));
        QCOMPARE(c->parentWidget(), w);
        QVERIFY2(inner.contains(c->geometry()), qPrintable(name));
        QVERIFY2(w->rect().contains(c->geometry()), qPrintable(name));
        QVERIFY2(c->width() >= c->minimumSizeHint().width() && c->height() >= c->minimumSizeHint().height(),
                 qPrintable(name));
        if (!qobject_cast<QGroupBox*>(c))
            QVERIFY2(c->width() >= c->sizeHint().width() && c->height() >= c->sizeHint().height(), qPrintable(name));
        for (QWidget* other : band) {
            if (other != c)
                QVERIFY2(!c->geometry().intersects(other->geometry()),
                         qPrintable(name + QStringLiteral(" covers ") + other->objectName()));
        }
    }
    for (QGroupBox* frame : {w->fraChannelEnables, w->fraAlarmEnables}) {
        for (QCheckBox* box : frame->findChildren<QCheckBox*>()) {
            const QString name = box->objectName();
            QVERIFY2(box->isVisible(), qPrintable(name));
            QVERIFY2(frame->contentsRect().contains(box->geometry()), qPrintable(name));
            QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(name));
            // The tick and the caption's line stand whole, however close the boxes stand.
            QStyleOptionButton option;
            option.initFrom(box);
            QVERIFY2(box->height() >= box->style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, box),
                     qPrintable(name));
            QVERIFY2(box->height() >= box->fontMetrics().height(), qPrintable(name));
        }
    }
}

// The scroll bar's range on each page: a page no taller than the page area (389 px) leaves it
// disabled; the Logging page, 8235 twips (549 px) high, scrolls 2400 twips (160 px) with small
// change 1200 and large change 2400. A page whose controls need more than its designed height is
// that much taller and scrolls that much further, so its last line can always be reached.
void TestSettingsWindow::pageScrollRange_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("grownBy"); // px added below the page's last control
    QTest::addColumn<int>("maximum");
    for (int i = 0; i < 6; ++i)
        QTest::addRow("page %d", i) << i << 0 << 0;
    QTest::newRow("Logging") << 6 << 0 << 160;
    QTest::newRow("Labels grown past the page area") << 1 << 100 << -1;
    QTest::newRow("Logging grown past its design") << 6 << 300 << -1;
}

void TestSettingsWindow::pageScrollRange()
{
    QFETCH(int, index);
    QFETCH(int, grownBy);
    QFETCH(int, maximum);
    frmSettings* w = open(3);
    QWidget* p = w->page[index];
    if (grownBy > 0) {
        auto* grid = qobject_cast<QGridLayout*>(p->layout());
        QVERIFY(grid);
        auto* filler = new QWidget(p);
        filler->setFixedHeight(p->minimumSizeHint().height() + grownBy);
        grid->addWidget(filler, grid->rowCount(), 0);
        // What the page then needs past the page area.
        maximum = p->minimumSizeHint().height() - w->pages->height();
        QVERIFY(maximum > 0);
    }
    w->optTabs[index == 0 ? 1 : 0]->setChecked(true);
    w->optTabs[index]->setChecked(true);
    QCOMPARE(w->VScroll->isEnabled(), maximum > 0);
    QCOMPARE(w->VScroll->minimum(), 0);
    QCOMPARE(w->VScroll->maximum(), maximum);
    QCOMPARE(w->VScroll->value(), 0);
    QCOMPARE(p->pos(), QPoint(0, 0));
    QVERIFY(p->height() >= p->minimumSizeHint().height());
    QVERIFY(p->width() >= p->minimumSizeHint().width());
    if (maximum == 0) {
        QVERIFY(p->height() <= w->pages->height());
        return;
    }
    QCOMPARE(p->height(), w->pages->height() + maximum);
    QCOMPARE(w->VScroll->singleStep(), int(std::nearbyint(maximum / 2.0))); // halves to even
    QCOMPARE(w->VScroll->pageStep(), maximum);
    // Scrolled to the end, the page's last line is the page area's last line.
    w->VScroll->setValue(maximum);
    QCOMPARE(p->y(), -maximum);
    QCOMPARE(p->geometry().bottom(), w->pages->height() - 1);
}

void TestSettingsWindow::submitAllSettings()
{
    frmSettings* w = open(3);
    w->txtSilSet[1]->setText(QStringLiteral("55"));
    w->txtExtOFFAlarmDet[0]->setText(QStringLiteral("300")); // out of range: not stored, not sent
    QTest::mouseClick(w->cmdSetSubmitAll, Qt::LeftButton);
    QVERIFY(g_SubmitAllSettingsBusy);
    QVERIFY(!w->cmdSetSubmitAll->isEnabled());
    QCOMPARE(w->cmdSetSubmitAll->text(), QStringLiteral("Processing #17")); // two downloads + 15 commands
    const QList<Command> sent = commands();
    QStringList order;
    for (const Command& c : sent) {
        const QString q = c.query;
        order << q.section(QLatin1Char('='), -1) + q.mid(9, 1);
    }
    QCOMPARE(order.join(QLatin1Char(' ')), QStringLiteral("a0 a1 b0 b1 c0 c1 d0 d1 e0 e1 f0 f1 g0 g1 h1"));
    QCOMPARE(sent[1].query, QStringLiteral("param_sp=1&newdata_sp=55&cmd2_sp=a"));
    QCOMPARE(Locations.at(m_idx).ExtOffDelay[0], quint8(0));
    bool reported = false;
    for (int i = 0; i < m_main->lstLog->topLevelItemCount(); ++i)
        reported |= m_main->lstLog->topLevelItem(i)->text(2)
                    == QLatin1String("External 1 OFF alarm delay set to 300 not sent: value out of range");
    QVERIFY(reported);
}

void TestSettingsWindow::labels()
{
    frmSettings* w = open(3);
    // The code of each box, and the free-text encoding.
    const std::pair<int, QString> cases[] = {{8, "9"}, {9, "k"}, {16, "r"}};
    for (const auto& [index, code] : cases) {
        w->txtLbl[index]->setText(QStringLiteral("N%1").arg(index));
        QVERIFY(w->cmdLblSubmit[index]->isEnabled());
        w->cmdLblSubmit[index]->click();
        QCOMPARE(commands().last().query, QStringLiteral("newdata_sp=N%1&cmd2_sp=").arg(index) + code);
    }
    w->txtLbl[0]->setText(QStringLiteral("A&B=C#1"));
    w->cmdLblSubmit[0]->click();
    QCOMPARE(commands().last().query, QStringLiteral("newdata_sp=A%26B%3DC%231&cmd2_sp=1"));
    QCOMPARE(commands().last().comment, QStringLiteral("label changed to A&B=C#1"));
    QCOMPARE(Locations.at(m_idx).UnitName, QStringLiteral("A&B=C#1"));
    QCOMPARE(Locations.at(m_idx).ExtInputs[1].Name, QStringLiteral("N16"));
    QCOMPARE(Locations.at(m_idx).UnitRelays[5].Name, QStringLiteral("N8"));

    // Case counts; an empty name never enables.
    w->txtLbl[1]->setText(QStringLiteral("left"));
    QVERIFY(w->cmdLblSubmit[1]->isEnabled());
    w->txtLbl[1]->setText(QString());
    QVERIFY(!w->cmdLblSubmit[1]->isEnabled());

    // Quotes stay while typing and go when the box is left.
    w->txtLbl[2]->setFocus();
    QTest::keyClicks(w->txtLbl[2], QStringLiteral("O'Neil \"x\""));
    QCOMPARE(w->txtLbl[2]->text(), QStringLiteral("O'Neil \"x\""));
    QTest::keyClick(w->txtLbl[2], Qt::Key_Return); // leaving the box
    QCOMPARE(w->txtLbl[2]->text(), QStringLiteral("ONeil x"));

    // Boxes 0-12 take 16 typed characters; a longer stored name is shown whole and not flagged.
    w->txtLbl[4]->clear();
    w->txtLbl[4]->setFocus();
    QTest::keyClicks(w->txtLbl[4], QStringLiteral("12345678901234567890"));
    QCOMPARE(w->txtLbl[4]->text().size(), 16);
    w->txtLbl[15]->clear();
    QTest::keyClicks(w->txtLbl[15], QStringLiteral("12345678901234567890"));
    QCOMPARE(w->txtLbl[15]->text().size(), 20);
}

void TestSettingsWindow::submitAllLabels()
{
    frmSettings* w = open(3);
    w->cmdLblSubmitAll->click();
    QVERIFY(g_SubmitAllLabelsBusy);
    const QList<Command> sent = commands();
    QCOMPARE(sent.size(), 17);
    QCOMPARE(sent[0].query, QStringLiteral("newdata_sp=Studio&cmd2_sp=1"));
    QCOMPARE(sent[2].query, QStringLiteral("newdata_sp=&cmd2_sp=3"));
    QCOMPARE(sent[16].query, QStringLiteral("newdata_sp=&cmd2_sp=r"));
}

void TestSettingsWindow::passwords()
{
    frmSettings* w = open(3);
    w->txtAdminSet[2]->setText(QStringLiteral("ab"));
    QVERIFY(!w->cmdAdminSubmit[2]->isEnabled());
    w->txtAdminSet[2]->setText(QStringLiteral("abc"));
    QVERIFY(w->cmdAdminSubmit[2]->isEnabled());
    w->txtAdminSet[1]->setText(QStringLiteral("\"\"\""));
    QCOMPARE(w->txtAdminSet[1]->text(), QString());
    QVERIFY(!w->cmdAdminSubmit[1]->isEnabled());
    QCOMPARE(w->txtAdminSet[0]->echoMode(), QLineEdit::Password);

    w->cmdAdminSubmit[2]->click();
    QCOMPARE(commands().last().query, QStringLiteral("newdata_sp=abc&cmd2_sp=w"));
    QCOMPARE(commands().last().comment, QStringLiteral("password submitted"));
    QVERIFY(!PendingChanges::accessPasswordPending()); // the reader password is not the program's

    w->txtAdminSet[0]->setText(QStringLiteral("n&w=1#"));
    w->cmdAdminSubmit[0]->click();
    QCOMPARE(commands().last().query, QStringLiteral("newdata_sp=n%26w%3D1%23&cmd2_sp=u"));
    QVERIFY(PendingChanges::accessPasswordPending());
    QVERIFY(!w->cmdAdminSubmit[0]->isEnabled());
    // Nothing of the password reaches the event log.
    for (int i = 0; i < m_main->lstLog->topLevelItemCount(); ++i)
        QVERIFY(!m_main->lstLog->topLevelItem(i)->text(2).contains(QLatin1String("n&w")));
}

void TestSettingsWindow::addressEnabling()
{
    frmSettings* w = open(3);
    w->txtStatIP[1]->setText(QStringLiteral("010")); // typed text differs from "0"
    QVERIFY(w->cmdIPSubmit->isEnabled());
    w->txtStatIP[1]->setText(QStringLiteral("0"));
    QVERIFY(!w->cmdIPSubmit->isEnabled());
    w->txtStatIP[2]->setText(QStringLiteral("256"));
    QVERIFY(!w->cmdIPSubmit->isEnabled());
    w->txtStatIP[2]->setText(QStringLiteral("255"));
    QVERIFY(w->cmdIPSubmit->isEnabled());
    w->txtStatIP[2]->setText(QStringLiteral("0"));
    w->chkStatIP->setChecked(true);
    QVERIFY(w->cmdIPSubmit->isEnabled());
    w->chkStatIP->setChecked(false);
    QVERIFY(!w->cmdIPSubmit->isEnabled());
    // The check box alone does not offer a static address with an invalid octet in the boxes.
    w->txtStatIP[0]->setText(QStringLiteral("300"));
    w->chkStatIP->setChecked(true);
    QVERIFY(!w->cmdIPSubmit->isEnabled());
}

void TestSettingsWindow::addressSubmit()
{
    frmSettings* w = open(3);
    // Dynamic: the octets of the boxes, flag 1, nothing pending.
    w->txtStatIP[0]->setText(QStringLiteral("192"));
    w->txtStatIP[1]->setText(QStringLiteral("168"));
    w->txtStatIP[2]->setText(QStringLiteral("1"));
    w->txtStatIP[3]->setText(QStringLiteral("20"));
    w->cmdIPSubmit->click();
    QCOMPARE(commands().last().query, QStringLiteral("newdata_sp=1921680010201&cmd2_sp=s"));
    QCOMPARE(commands().last().comment, QStringLiteral("IP is dynamic"));
    QVERIFY(!PendingChanges::addressChangePending());
    QVERIFY(w->lblUpdateIP->isHidden());

    // An octet that is no whole number is refused with a message naming it; nothing is sent.
    w->txtStatIP[0]->setText(QStringLiteral("10"));
    w->txtStatIP[1]->setText(QStringLiteral("0"));
    w->txtStatIP[2]->setText(QStringLiteral("0"));
    w->txtStatIP[3]->setText(QStringLiteral("4.5"));
    w->chkStatIP->setChecked(true);
    QVERIFY(w->cmdIPSubmit->isEnabled());
    const int sentBefore = commands().size();
    ui::clearJournal();
    w->cmdIPSubmit->click();
    QCOMPARE(commands().size(), sentBefore);
    QCOMPARE(ui::journal().size(), 2);
    QVERIFY(ui::journal().at(1).text.startsWith(QLatin1String("\"IP Address, octet 4\" takes a whole number")));
    QVERIFY(!PendingChanges::addressChangePending());

    // Static 10.0.0.4.
    w->txtStatIP[3]->setText(QStringLiteral("4"));
    QVERIFY(w->cmdIPSubmit->isEnabled());
    w->cmdIPSubmit->click();
    QCOMPARE(commands().last().query, QStringLiteral("newdata_sp=0100000000040&cmd2_sp=s"));
    QCOMPARE(commands().last().comment, QStringLiteral("IP is static and set to 010000000004"));
    QVERIFY(PendingChanges::addressChangePending());
    QVERIFY(g_IPUpdatePending);
    QVERIFY(!w->lblUpdateIP->isHidden());
    QCOMPARE(Locations.at(m_idx).IPAddress, (std::array<quint8, 4>{10, 0, 0, 4}));
    QVERIFY(Locations.at(m_idx).StaticIP);

    // An octet past 255 is not offered, and a text that is no whole number is refused, not
    // replaced by the stored octet.
    const int before = commands().size();
    w->txtStatIP[3]->setText(QStringLiteral("256"));
    QVERIFY(!w->cmdIPSubmit->isEnabled());
    w->txtStatIP[3]->setText(QStringLiteral("255.5"));
    QVERIFY(w->cmdIPSubmit->isEnabled());
    w->cmdIPSubmit->click();
    QCOMPARE(commands().size(), before);
    QCOMPARE(Locations.at(m_idx).IPAddress, (std::array<quint8, 4>{10, 0, 0, 4}));
}

void TestSettingsWindow::alarmPage()
{
    Locations[m_idx].Sequence[2] = QStringLiteral("XW}RK@}QA@|");
    frmSettings* w = open(3);
    w->cmbSeq->setCurrentIndex(2);
    QCOMPARE(w->cmbEvent->currentText(), QStringLiteral("External 1 OR 2 OFF"));
    QCOMPARE(w->cmbAction[0]->currentText(), QStringLiteral("Reset the Unit"));
    QCOMPARE(w->txtPause[0]->text(), QStringLiteral("3800"));
    QCOMPARE(w->cmbAction[1]->currentText(), QStringLiteral("Latch: Relay 1"));
    QCOMPARE(w->txtPause[1]->text(), QStringLiteral("61"));
    QCOMPARE(w->cmbAction[2]->currentText(), QStringLiteral("Unlatch: Relay 1"));
    QCOMPARE(w->txtPause[2]->text(), QStringLiteral("62"));
    QCOMPARE(w->txtRepDelay->text(), QStringLiteral("60"));
    QVERIFY(!w->cmdSeqSubmit->isEnabled());
    QCOMPARE(w->ConstructSequence(), QStringLiteral("XW}RK@}QA@|"));

    // Corrections of out-of-range numbers.
    w->txtPause[1]->setText(QStringLiteral("4000"));
    QCOMPARE(w->txtPause[1]->text(), QStringLiteral("3800"));
    w->txtRepDelay->setText(QStringLiteral("75"));
    QCOMPARE(w->txtRepDelay->text(), QStringLiteral("60"));

    // Only the label changed: Submit still sends both.
    w->txtPause[1]->setText(QStringLiteral("61"));
    QVERIFY(!w->cmdSeqSubmit->isEnabled());
    w->txtAlarmLabel->setText(QStringLiteral("Fire & Smoke"));
    QVERIFY(w->cmdSeqSubmit->isEnabled());
    w->cmdSeqSubmit->click();
    QList<Command> sent = commands();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].query, QStringLiteral("newdata_sp=XW}RK@}QA@|&param_sp=0&cmd3_sp=2"));
    QCOMPARE(sent[0].comment, QStringLiteral("alarm sequence #3 submitted"));
    QCOMPARE(sent[1].query, QStringLiteral("newdata_sp=Fire %26 Smoke&param_sp=1&cmd3_sp=2"));
    QCOMPARE(sent[1].comment, QStringLiteral("alarm label #3 submitted"));
    QCOMPARE(Locations.at(m_idx).AlarmLabel[2], QStringLiteral("Fire & Smoke"));

    // A pending edit is sent before another alarm can be picked.
    w->cmbEvent->setCurrentIndex(1);
    QVERIFY(w->cmdSeqSubmit->isEnabled());
    w->cmbSeq_DropDown();
    // The unchanged label command is still waiting in the queue, so only the sequence is added.
    QCOMPARE(commands().size(), 3);
    QCOMPARE(commands().last().query, QStringLiteral("newdata_sp=AW}RK@}QA@|&param_sp=0&cmd3_sp=2"));
    QCOMPARE(Locations.at(m_idx).Sequence[2].at(0), QLatin1Char('A'));

    // A text of 10 characters changes no control, while the label is still shown.
    Locations[m_idx].Sequence[4] = QStringLiteral("AAAAAAAAAA");
    w->cmbSeq->setCurrentIndex(4);
    QCOMPARE(w->cmbEvent->currentIndex(), 1);
    QCOMPARE(w->txtAlarmLabel->text(), QStringLiteral("Alarm 5"));
}

void TestSettingsWindow::submitAllSequences()
{
    Locations[m_idx].Sequence[6].clear(); // never read from the unit
    frmSettings* w = open(3);
    w->cmbSeq->setCurrentIndex(2);
    w->cmbEvent->setCurrentIndex(3);
    w->cmdSeqSubmitAll->click();
    QVERIFY(g_SubmitAllSequencesBusy);
    QVERIFY(!w->cmdSeqSubmitAll->isEnabled());
    const QList<Command> sent = commands();
    QStringList order;
    for (const Command& c : sent)
        order << c.query.right(1)
                     + (c.query.contains(QLatin1String("param_sp=0")) ? QStringLiteral("s") : QStringLiteral("l"));
    // Shown alarm first from the controls, then the others from the record; alarm 7 has no valid
    // stored sequence, so only its label goes.
    QCOMPARE(order.join(QLatin1Char(' ')), QStringLiteral("2s 2l 0s 0l 1s 1l 3s 3l 4s 4l 5s 5l 6l 7s 7l 8s 8l"));
    QCOMPARE(sent[0].query, QStringLiteral("newdata_sp=C@@@@@@@@@@&param_sp=0&cmd3_sp=2"));
    QCOMPARE(sent[2].query, QStringLiteral("newdata_sp=@@@@@@@@@@@&param_sp=0&cmd3_sp=0"));
}

void TestSettingsWindow::notifications()
{
    EmailSettings.Emails[3] = QStringLiteral("ops@example.org") + QChar(8) + QStringLiteral("Ops") + QChar(8)
                              + QStringLiteral("08:00 - 17:00");
    EmailSettings.Emails[4] = QStringLiteral("x@example.org") + QChar(8) + QChar(8) + QStringLiteral("ALWAYS");
    EmailSettings.Emails[5] = QString(QChar(8)) + QStringLiteral("NoAddress");
    LocationData& rec = Locations[m_idx];
    rec.NotifyInfo[0] = QStringLiteral("3") + QChar(8) + QStringLiteral("30") + QChar(8) + QStringLiteral("12");
    rec.NotifyInfo[1] = QStringLiteral("20") + QChar(8) + QStringLiteral("1") + QChar(8) + QStringLiteral("0");
    rec.NotifyInfo[2] = QStringLiteral("4") + QChar(8) + QStringLiteral("007") + QChar(8) + QStringLiteral("99");
    rec.NotifyInfo[3] = QStringLiteral("5") + QChar(8) + QStringLiteral("1") + QChar(8) + QStringLiteral("1");
    rec.NotifyInfo[4] = QStringLiteral("6") + QChar(8) + QStringLiteral("2.5") + QChar(8) + QStringLiteral("24");
    frmSettings* w = open(3);
    QTreeWidget* list = w->lstChanEmails;
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("30"));
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("ops@example.org"));
    QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("08:00 - 17:00"));
    QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("External 1 ON"));
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("7"));
    QCOMPARE(list->topLevelItem(1)->text(2), QStringLiteral("Always"));
    QCOMPARE(list->topLevelItem(1)->text(3), QString()); // event 99 is none
    QCOMPARE(list->topLevelItem(2)->text(1), QString()); // empty master entry
    QCOMPARE(list->topLevelItem(2)->text(2), QStringLiteral("Never"));
    QCOMPARE(list->topLevelItem(2)->text(3), QStringLiteral("Disconnected"));
    QVERIFY(rec.NotifyInfo[3].isEmpty() || Locations.at(m_idx).NotifyInfo[3].isEmpty());
    bool reported = false;
    for (int i = 0; i < m_main->lstLog->topLevelItemCount(); ++i)
        reported |= m_main->lstLog->topLevelItem(i)->text(2) == QLatin1String("Incorrect email index");
    QVERIFY(reported);

    w->SaveAlarmNotifications();
    const LocationData& saved = Locations.at(m_idx);
    QCOMPARE(saved.NotifyInfo[0],
             QStringLiteral("3") + QChar(8) + QStringLiteral("30") + QChar(8) + QStringLiteral("12"));
    QCOMPARE(saved.NotifyInfo[1],
             QStringLiteral("4") + QChar(8) + QStringLiteral("7") + QChar(8) + QStringLiteral("0"));
    QCOMPARE(saved.NotifyInfo[2],
             QStringLiteral("6") + QChar(8) + QStringLiteral("2.5") + QChar(8) + QStringLiteral("24"));
    for (int i = 3; i < 20; ++i)
        QVERIFY(saved.NotifyInfo[i].isEmpty());

    // Remove the middle row: the third moves up on save.
    list->setCurrentItem(list->topLevelItem(1));
    w->mnuEmailRem_Click();
    w->SaveAlarmNotifications();
    QCOMPARE(Locations.at(m_idx).NotifyInfo[1].left(1), QStringLiteral("6"));
    QVERIFY(Locations.at(m_idx).NotifyInfo[2].isEmpty());
}

void TestSettingsWindow::notificationMenu()
{
    EmailSettings.Emails[0] = QStringLiteral("a@example.org") + QChar(8) + QStringLiteral("A") + QChar(8)
                              + QStringLiteral("0");
    EmailSettings.Emails[2] = QStringLiteral("c@example.org") + QChar(8) + QStringLiteral("C") + QChar(8)
                              + QStringLiteral("Never");
    frmSettings* w = open(3);
    QTreeWidget* list = w->lstChanEmails;
    w->optTabs[2]->setChecked(true);
    // A right press below the rows offers the members; choosing one adds a row.
    w->lstChanEmails_MouseDown(Qt::RightButton, QPoint(5, list->viewport()->height() - 3));
    QMenu* add = w->mnuEmails->actions().at(0)->menu();
    QVERIFY(add);
    QStringList captions;
    QList<bool> enabled;
    for (QAction* a : add->actions()) {
        captions << a->text();
        enabled << a->isEnabled();
    }
    QCOMPARE(captions, (QStringList{"a@example.org [Never]", "c@example.org [Never]"}));
    QCOMPARE(enabled, (QList<bool>{false, true})); // window "0" greyed, "Never" not
    w->mnuEmails->hide();
    w->mnuEmailAddr_Click(2);
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("0"));
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("c@example.org"));
    QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("Silence CH1 ON"));
    w->SaveAlarmNotifications();
    QCOMPARE(Locations.at(m_idx).NotifyInfo[0],
             QStringLiteral("2") + QChar(8) + QStringLiteral("0") + QChar(8) + QStringLiteral("0"));

    // Below level 3 no menu appears.
    meter()->setAccLevel(2);
    w->lstChanEmails_MouseDown(Qt::RightButton, QPoint(5, 5));
    QVERIFY(!w->mnuEmails->isVisible());
}

void TestSettingsWindow::masterListSaveKeepsUnstoredRows()
{
    // Rows added on the Notifications page are stored when the window closes; a save of the master
    // list (every close of it saves) in the meantime shows its new addresses without losing them.
    EmailSettings.Emails[0] = QStringLiteral("a@example.org") + QChar(8) + QStringLiteral("A") + QChar(8)
                              + QStringLiteral("Always");
    EmailSettings.Emails[2] = QStringLiteral("c@example.org") + QChar(8) + QStringLiteral("C") + QChar(8)
                              + QStringLiteral("Never");
    frmSettings* w = open(3);
    QTreeWidget* list = w->lstChanEmails;
    w->lstChanEmails_MouseDown(Qt::RightButton, QPoint(5, list->viewport()->height() - 3));
    w->mnuEmails->hide();
    w->mnuEmailAddr_Click(2);
    QCOMPARE(list->topLevelItemCount(), 1);

    frmEmailList* emails = frmEmailList::showList();
    QVERIFY(emails);
    emails->lstEmails->topLevelItem(2)->setText(ColumnIndex(emails->lstEmails, QStringLiteral("email")),
                                                QStringLiteral("c2@example.org"));
    emails->close();
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("c2@example.org"));
    QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("Never"));
    QCOMPARE(Locations.at(m_idx).NotifyInfo[0],
             QStringLiteral("2") + QChar(8) + QStringLiteral("0") + QChar(8) + QStringLiteral("0"));
}

void TestSettingsWindow::notificationCellEditing()
{
    EmailSettings.Emails[3] = QStringLiteral("ops@example.org") + QChar(8) + QStringLiteral("Ops") + QChar(8)
                              + QStringLiteral("Always");
    Locations[m_idx].NotifyInfo[0] = QStringLiteral("3") + QChar(8) + QStringLiteral("30") + QChar(8)
                                     + QStringLiteral("12");
    frmSettings* w = open(3);
    QTreeWidget* list = w->lstChanEmails;
    QTreeWidgetItem* item = list->topLevelItem(0);
    QCOMPARE(list->topLevelItemCount(), 1);

    // A click on the event cell lays the event list over it; choosing an item commits it.
    const QRect eventCell = list->visualItemRect(item).adjusted(list->columnViewportPosition(3) + 4, 0, 0, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, eventCell.topLeft() + QPoint(2, 4));
    QVERIFY(w->cmbEmailEvent->isVisible());
    QCOMPARE(w->cmbEmailEvent->currentText(), QStringLiteral("External 1 ON"));
    w->cmbEmailEvent->setCurrentIndex(24);
    emit w->cmbEmailEvent->activated(24);
    QCOMPARE(item->text(3), QStringLiteral("Disconnected"));
    QVERIFY(!w->cmbEmailEvent->isVisible());

    // The wait accepts numbers only; anything else brings the old wait back.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).topLeft() + QPoint(4, 4));
    item->setText(0, QStringLiteral("abc"));
    QCOMPARE(item->text(0), QStringLiteral("30"));
    item->setText(0, QStringLiteral("-5"));
    QCOMPARE(item->text(0), QStringLiteral("-5"));
    // As the operator's language writes numbers, kept in ASCII digits with a full stop.
    {
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        item->setText(0, QStringLiteral("1.500"));
        QCOMPARE(item->text(0), QStringLiteral("1500"));
        item->setText(0, QStringLiteral("2,5"));
        QCOMPARE(item->text(0), QStringLiteral("2.5"));
        item->setText(0, QStringLiteral("2.5x"));
        QCOMPARE(item->text(0), QStringLiteral("2.5"));
        QLocale::setDefault(QLocale(QStringLiteral("hi_IN")));
        item->setText(0, QStringLiteral("\u0967\u0966"));
        QCOMPARE(item->text(0), QStringLiteral("10"));
        QLocale::setDefault(QLocale::c());
        item->setText(0, QStringLiteral("2.5"));
        QCOMPARE(item->text(0), QStringLiteral("2.5"));
        item->setText(0, QStringLiteral("-5"));
    }
    w->SaveAlarmNotifications();
    QCOMPARE(Locations.at(m_idx).NotifyInfo[0],
             QStringLiteral("3") + QChar(8) + QStringLiteral("-5") + QChar(8) + QStringLiteral("24"));
}

void TestSettingsWindow::notificationWaitTyped_data()
{
    QTest::addColumn<QString>("locale"); // the operator's system language
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept"); // empty: refused, the row keeps its wait of 30
    QTest::newRow("C, a number") << "C" << QStringLiteral("45") << QStringLiteral("45");
    QTest::newRow("C, letters") << "C" << QStringLiteral("abc") << QString();
    QTest::newRow("C, seconds written out") << "C" << QStringLiteral("45 s") << QString();
    QTest::newRow("C, empty") << "C" << QString() << QString();
    QTest::newRow("C, German fraction") << "C" << QStringLiteral("2,5x") << QString();
    QTest::newRow("de_DE, a fraction") << "de_DE" << QStringLiteral("2,5") << QStringLiteral("2.5");
    QTest::newRow("de_DE, English fraction and letter") << "de_DE" << QStringLiteral("2.5x") << QString();
    QTest::newRow("hi_IN, Devanagari digits") << "hi_IN" << QStringLiteral("\u0967\u0966") << QStringLiteral("10");
    QTest::newRow("hi_IN, digits and a letter") << "hi_IN" << QStringLiteral("\u0967\u0966x") << QString();
}

// A wait typed into the notification list's cell editor: a number is kept in the program's own
// form without a word; any other text brings the row's old wait back, with a beep and a message
// naming the cell and the text, once the editor has closed.
void TestSettingsWindow::notificationWaitTyped()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    EmailSettings.Emails[3] = QStringLiteral("ops@example.org") + QChar(8) + QStringLiteral("Ops") + QChar(8)
                              + QStringLiteral("Always");
    Locations[m_idx].NotifyInfo[0] = QStringLiteral("3") + QChar(8) + QStringLiteral("5") + QChar(8)
                                     + QStringLiteral("12");
    Locations[m_idx].NotifyInfo[1] = QStringLiteral("3") + QChar(8) + QStringLiteral("30") + QChar(8)
                                     + QStringLiteral("12");
    frmSettings* w = open(3);
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTreeWidget* list = w->lstChanEmails;
    QCOMPARE(list->topLevelItemCount(), 2);
    QTreeWidgetItem* item = list->topLevelItem(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).topLeft() + QPoint(4, 4));
    QPointer<QLineEdit> editor;
    QTRY_VERIFY((editor = list->viewport()->findChild<QLineEdit*>()) != nullptr && editor->isVisible());
    QCOMPARE(editor->text(), QStringLiteral("30"));
    editor->selectAll();
    editor->insert(typed); // as typed: it replaces the selected wait
    ui::clearJournal();
    QTest::keyClick(editor, Qt::Key_Return);
    const bool refused = kept.isEmpty();
    if (refused) {
        QCOMPARE(item->text(0), QStringLiteral("30"));
        QTRY_COMPARE(ui::journal().size(), 2);
        QCOMPARE(ui::journal().at(0).kind, QStringLiteral("beep"));
        const QString told = ui::journal().at(1).text;
        QVERIFY2(told.startsWith(QStringLiteral("\"Wait (s)\" of row 2 takes a number")), qPrintable(told));
        QVERIFY2(told.contains(typed.isEmpty() ? QStringLiteral("The cell is empty.")
                                               : QLatin1Char('"') + typed + QStringLiteral("\" is not a number.")),
                 qPrintable(told));
        QVERIFY2(told.endsWith(QStringLiteral("It keeps its value, 30.")), qPrintable(told));
        kept = QStringLiteral("30");
    } else {
        QTRY_COMPARE(item->text(0), kept); // the editor hands in its text once Enter is through
    }
    QTRY_VERIFY(!editor || !editor->isVisible());
    // Nothing more is told later, and the row is stored with the wait it shows.
    QCoreApplication::processEvents();
    QCOMPARE(ui::journal().size(), refused ? 2 : 0);
    w->SaveAlarmNotifications();
    QCOMPARE(Locations.at(m_idx).NotifyInfo[1],
             QStringLiteral("3") + QChar(8) + kept + QChar(8) + QStringLiteral("12"));
    QCOMPARE(Locations.at(m_idx).NotifyInfo[0],
             QStringLiteral("3") + QChar(8) + QStringLiteral("5") + QChar(8) + QStringLiteral("12"));
}

void TestSettingsWindow::loggingPage()
{
    LogSettingsData& log = Locations[m_idx].Logging;
    log.LogAutoEmail = dsEveryWeek;
    log.LogAutoEmailDetails = {8, 1};
    log.LogAutoPrint = dsEveryMonth;
    log.LogAutoPrintDetails = {8, 14};
    log.LogInt = 15;
    log.LogSizeLimit = 500;
    frmSettings* w = open(3);
    w->optTabs[6]->setChecked(true);
    const QString monday = QLocale::system().dayName(1, QLocale::LongFormat);
    QCOMPARE(w->lblLogAutoEmailOption->text(), QStringLiteral("at 08:00 every ") + monday);
    QCOMPARE(w->lblLogAutoPrintOption->text(), QStringLiteral("at 08:00 every 15 day"));
    QVERIFY(w->fraDeliveryDetails->isVisible());
    QCOMPARE(w->fraDeliveryDetails->property("tag").toString(), QStringLiteral("emaildetails"));
    QCOMPARE(w->cmbDeliveryWhichHour->currentText(), QStringLiteral("08:00"));
    QCOMPARE(w->cmbDeliveryWhichDay->currentText(), monday);

    // OK stores the details at once.
    w->cmbDeliveryWhichHour->setCurrentIndex(9);
    w->cmdDeliveryDetailsOK_Click();
    QCOMPARE(Locations.at(m_idx).Logging.LogAutoEmailDetails[0], quint8(9));
    QVERIFY(!w->fraDeliveryDetails->isVisible());

    // Number boxes: Enter limits, non-numbers beep, are told and stay as typed; saving clamps and
    // stops the log, and keeps the value of a box that holds no whole number.
    Locations[m_idx].Logging.LogDelInt = 7;
    w->txtLogInt->setFocus();
    w->txtLogInt->setText(QStringLiteral("99999"));
    QTest::keyClick(w->txtLogInt, Qt::Key_Return);
    QCOMPARE(w->txtLogInt->text(), QStringLiteral("32767"));
    ui::clearJournal();
    w->txtLogDays->setFocus();
    w->txtLogDays->setText(QStringLiteral("12abc"));
    QTest::keyClick(w->txtLogDays, Qt::Key_Return);
    QCOMPARE(w->txtLogDays->text(), QStringLiteral("12abc"));
    {
        int messages = 0;
        for (const ui::JournalEntry& e : ui::journal())
            messages += e.kind == QLatin1String("msgbox")
                        && e.text.startsWith(QLatin1String("\"Delete archived logs older than\" takes a whole number"));
        QCOMPARE(messages, 1);
    }
    w->txtSizeLimit->setText(QStringLiteral("70000")); // never validated: not stored, the overflow logged
    w->txtLogInt->setText(QStringLiteral("0"));
    QFile::remove(errorLogPath());
    w->SaveLoggingSettings();
    QCOMPARE(Locations.at(m_idx).Logging.LogInt, qint16(0));
    QCOMPARE(Locations.at(m_idx).Logging.LogDelInt, qint16(7));
    QCOMPARE(Locations.at(m_idx).Logging.LogSizeLimit, qint16(500));
    {
        QFile errors(errorLogPath());
        QVERIFY(errors.open(QIODevice::ReadOnly));
        const QString logged = QString::fromLatin1(errors.readAll());
        QVERIFY2(logged.contains(QStringLiteral("Error 6 (Overflow) in procedure SaveLoggingSettings of Form "
                                                "frmSettings on line 22")),
                 qPrintable(logged));
        QVERIFY2(logged.count(QRegularExpression(QStringLiteral("Error \\d+ "))) == 1, qPrintable(logged));
    }
    QVERIFY(!meter()->tmrLogTMR->Enabled());

    // Default formats rewrite the templates and the extension on the page.
    Locations[m_idx].Logging.LogFile = g_DataFolder + QStringLiteral("/x Software Log.html");
    w->cmdLogFormatDefault_Click(0);
    QCOMPARE(w->txtLogFile->text(), g_DataFolder + QStringLiteral("/x Software Log.rtf"));
    QCOMPARE(w->txtLogFormat[1]->text(),
             QStringLiteral("%sitename %timestamp %mtrname1: %mtrval1 %mtrname2: %mtrval2 %custname1: %custval1 "
                            "%custname2: %custval2 %extname1: %extval1 %extname2: %extval2 %relaystates"));
    w->cmdLogFormatDefault_Click(2);
    QCOMPARE(w->txtLogFile->text(), g_DataFolder + QStringLiteral("/x Software Log.html"));
    QVERIFY(w->txtLogFormat[0]->text().startsWith(QLatin1String("<html><head><meta http-equiv=\"refresh\"")));
    QCOMPARE(lastLogMessage(), QStringLiteral("Log filename and/or its extension may have changed."));

    // Clear Log empties an existing file; Open Log explains a missing one.
    QFile file(g_DataFolder + QStringLiteral("/log.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("entry\r\n");
    file.close();
    w->txtLogFile->setText(file.fileName());
    w->cmdClearLog_Click();
    QCOMPARE(QFileInfo(file.fileName()).size(), 0);
    w->txtLogFile->setText(g_DataFolder + QStringLiteral("/missing.txt"));
    ui::clearJournal();
    w->cmdOpenLog_Click();
    QCOMPARE(ui::journal().size(), 1);
    QCOMPARE(ui::journal().at(0).text, QStringLiteral("missing.txt does not exist.  At least one log entry must take "
                                                      "place since archivinng/emailing/printing."));

    // Test of the entry template writes the header line and the entry line.
    Locations[m_idx].Logging.LogFile = g_DataFolder + QStringLiteral("/y.txt");
    w->txtLogFormat[0]->setText(QStringLiteral("HEAD"));
    w->txtLogFormat[1]->setText(QStringLiteral("ENTRY"));
    w->cmdTestDynLogData_Click(1);
    QFile test(g_DataFolder + QStringLiteral("/test.txt"));
    QVERIFY(test.open(QIODevice::ReadOnly));
    QCOMPARE(test.readAll(), QByteArray("HEAD\r\nENTRY\r\n"));
}

namespace {
// The logging page's number boxes, in the order of the tests' "box" column, with their captions.
QLineEdit* loggingBox(frmSettings* w, int box)
{
    QLineEdit* const boxes[3] = {w->txtLogInt, w->txtSizeLimit, w->txtLogDays};
    return boxes[box];
}

const char* const kLoggingBoxNames[3] = {"Log every", "Limit log size to", "Delete archived logs older than"};

// Its field of the unit's logging record, and that field's record in the workspace file.
qint16& loggingField(LogSettingsData& log, int box)
{
    qint16* const fields[3] = {&log.LogInt, &log.LogSizeLimit, &log.LogDelInt};
    return *fields[box];
}

const char* const kLoggingRecords[3] = {"[HOST.LOGINT]", "[HOST.LOGSIZELIMIT]", "[HOST.LOGDELINT]"};
} // namespace

void TestSettingsWindow::loggingNumbersAsWritten_data()
{
    QTest::addColumn<QString>("locale"); // the operator's system language
    QTest::addColumn<int>("box");        // 0 "Log every", 1 "Limit log size to", 2 "Delete archived logs older than"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byButton"); // false: the title bar's close box (or the window manager)
    QTest::addColumn<int>("stored");    // -1: refused, the window stays open
    struct Row {
        const char* locale;
        int box;
        QString typed;
        int stored;
    };
    const QString nbsp(QChar(0x00A0)), nnbsp(QChar(0x202F));
    const Row rows[] = {
        {"C", 0, QStringLiteral("10"), 10},
        {"C", 0, QStringLiteral("1,000"), 1000},
        {"C", 0, QStringLiteral("1.000"), -1},
        {"C", 0, QString(), -1},
        {"C", 0, QStringLiteral("10 mins"), -1},
        {"C", 1, QStringLiteral("1,024"), 1024},
        {"C", 1, QStringLiteral("1.024"), -1},
        {"C", 2, QStringLiteral("30"), 30},
        {"C", 2, QStringLiteral("1,000"), 1000},
        {"C", 2, QStringLiteral("1.5"), -1},
        {"C", 2, QString(), -1},
        {"C", 2, QStringLiteral("30 days"), -1},
        {"de_DE", 1, QStringLiteral("1.024"), 1024},
        {"de_DE", 1, QStringLiteral("1,024"), -1},
        {"de_DE", 0, QStringLiteral("1,5"), -1},
        {"de_DE", 2, QStringLiteral("1.000"), 1000},
        {"de_DE", 2, QStringLiteral("1,000"), -1},
        {"fr_FR", 1, QStringLiteral("1") + nnbsp + QStringLiteral("024"), 1024},
        {"fr_FR", 1, QStringLiteral("1.024"), -1},
        {"ru_RU", 1, QStringLiteral("1") + nbsp + QStringLiteral("024"), 1024},
        {"ru_RU", 0, QStringLiteral("1,5"), -1},
        {"ar_EG", 0, QStringLiteral("\u0661\u0660"), 10},
        {"ar_EG", 1, QStringLiteral("\u0661\u066C\u0660\u0662\u0664"), 1024},
        {"ar_EG", 1, QStringLiteral("1,024"), -1},
        {"ar_EG", 2, QStringLiteral("\u0663\u066B\u0665"), -1},
        {"hi_IN", 0, QStringLiteral("\u0967\u0966"), 10},
        {"hi_IN", 1, QStringLiteral("\u0967,\u0966\u0968\u096A"), 1024},
        {"hi_IN", 1, QStringLiteral("1.024"), -1},
        {"hi_IN", 2, QStringLiteral("\u0969\u0966"), 30},
    };
    for (const Row& r : rows) {
        for (const bool byButton : {true, false}) {
            QTest::addRow("%s, %s \"%s\", %s", r.locale, kLoggingBoxNames[r.box], qPrintable(r.typed),
                          byButton ? "Close" : "close box")
                << QString::fromLatin1(r.locale) << r.box << r.typed << byButton << r.stored;
        }
    }
}

// The logging page's number boxes as the operator's language writes them, on each way out of the
// window: the number meant reaches the workspace in plain digits and the unit's log timer, and
// nothing goes to the unit; any other text keeps the window open with a message, and nothing
// changes until it is corrected.
void TestSettingsWindow::loggingNumbersAsWritten()
{
    QFETCH(QString, locale);
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(bool, byButton);
    QFETCH(int, stored);
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    g_WorkspaceFile = g_DataFolder + QStringLiteral("/numbers.wsw");
    QFile::remove(g_WorkspaceFile);
    LogSettingsData& log = Locations[m_idx].Logging;
    const qint16 before[3] = {15, 500, 7};
    for (int b = 0; b < 3; ++b)
        loggingField(log, b) = before[b];
    meter()->SetLoggingParams(false, 15);
    frmSettings* w = open(3);
    w->optTabs[2]->setChecked(true); // another page shows when the operator leaves
    QLineEdit* edited = loggingBox(w, box);
    edited->setText(typed);
    // Commands to the unit: everything on its queue but the login that closing starts.
    const auto unitCommands = [&] {
        int n = 0;
        for (const QString& entry : meter()->QueObj->entries())
            n += QueueEntry::split(entry).file == QLatin1String("get.spi");
        return n;
    };
    const int queued = unitCommands();
    const auto workspace = [] {
        QFile file(g_WorkspaceFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto leave = [&] {
        if (byButton)
            QTest::mouseClick(w->cmdClose, Qt::LeftButton);
        else
            w->close();
    };
    const bool logging = meter()->tmrLogTMR->Enabled();
    ui::clearJournal();
    leave();
    if (stored < 0) {
        const QString name = QString::fromLatin1(kLoggingBoxNames[box]);
        QCOMPARE(frmSettings::instance(), w);
        QVERIFY(w->isVisible());
        QVERIFY(w->optTabs[6]->isChecked()); // the box's page is shown
        QCOMPARE(edited->text(), typed);
        QCOMPARE(edited->selectedText(), typed);
        const QList<ui::JournalEntry> told = ui::journal();
        QCOMPARE(told.size(), 2);
        QCOMPARE(told.at(0).kind, QStringLiteral("beep"));
        QVERIFY2(told.at(1).text.startsWith(QLatin1Char('"') + name + QStringLiteral("\" takes a whole number")),
                 qPrintable(told.at(1).text));
        for (int b = 0; b < 3; ++b)
            QCOMPARE(loggingField(log, b), before[b]);
        QCOMPARE(meter()->tmrLogTMR->Enabled(), logging);
        QVERIFY(workspace().isEmpty()); // not saved: the window has not closed
        // Corrected, the window closes the same way.
        edited->setText(QStringLiteral("20"));
        leave();
        QVERIFY(!frmSettings::instance());
        stored = 20;
    } else {
        QVERIFY(!frmSettings::instance());
        QCOMPARE(ui::journal().size(), 0);
    }
    // In the record, the workspace (plain digits) and the unit's log timer; nothing sent.
    const QByteArray saved = workspace();
    for (int b = 0; b < 3; ++b) {
        const qint16 expected = b == box ? qint16(stored) : before[b];
        QCOMPARE(loggingField(log, b), expected);
        QVERIFY2(saved.contains(frameRecord(kLoggingRecords[b] + QByteArray::number(expected))), kLoggingRecords[b]);
    }
    QVERIFY(meter()->tmrLogTMR->Enabled());
    QCOMPARE(unitCommands(), queued);
}

void TestSettingsWindow::loggingNumbersBeyondRange_data()
{
    QTest::addColumn<QString>("locale"); // the operator's system language
    QTest::addColumn<int>("box");        // as loggingNumbersAsWritten's
    QTest::addColumn<QString>("way");    // "Tab", "Enter", "Close" (the button), "close box" (the title bar's)
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("shown"); // what the box holds once checked, and what is stored
    struct Typed {
        const char* locale;
        QString typed;
        int shown;
    };
    const Typed numbers[] = {
        {"C", QStringLiteral("50,000"), 32767}, {"C", QStringLiteral("40000"), 32767},
        {"C", QStringLiteral("-1,500"), 0},     {"de_DE", QStringLiteral("50.000"), 32767},
        {"de_DE", QStringLiteral("-1.500"), 0},
    };
    for (const Typed& n : numbers) {
        for (int box = 0; box < 3; ++box) {
            for (const char* way : {"Tab", "Enter", "Close", "close box"})
                QTest::addRow("%s, %s \"%s\", %s", n.locale, kLoggingBoxNames[box], qPrintable(n.typed), way)
                    << QString::fromLatin1(n.locale) << box << QString::fromLatin1(way) << n.typed << n.shown;
        }
    }
}

// A whole number beyond what a logging box takes (0 to 32767) is brought within it by every way
// out of the box or the window alike, without a word as leaving the box does; the window stores
// the number the box then shows, and nothing is left to fail in the save.
void TestSettingsWindow::loggingNumbersBeyondRange()
{
    QFETCH(QString, locale);
    QFETCH(int, box);
    QFETCH(QString, way);
    QFETCH(QString, typed);
    QFETCH(int, shown);
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    g_WorkspaceFile = g_DataFolder + QStringLiteral("/range.wsw");
    QFile::remove(g_WorkspaceFile);
    QFile::remove(errorLogPath());
    LogSettingsData& log = Locations[m_idx].Logging;
    const qint16 before[3] = {15, 1024, 7};
    for (int b = 0; b < 3; ++b)
        loggingField(log, b) = before[b];
    frmSettings* w = open(3);
    w->optTabs[6]->setChecked(true);
    QLineEdit* edited = loggingBox(w, box);
    const bool byKey = way == QLatin1String("Tab") || way == QLatin1String("Enter");
    if (byKey) {
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
    }
    edited->setFocus();
    edited->selectAll();
    QTest::keyClicks(edited, typed);
    QCOMPARE(edited->text(), typed);
    ui::clearJournal();
    if (byKey) {
        QTest::keyClick(edited, way == QLatin1String("Tab") ? Qt::Key_Tab : Qt::Key_Return);
        QCOMPARE(edited->text(), QString::number(shown));
        QCOMPARE(frmSettings::instance(), w);
        QTest::mouseClick(w->cmdClose, Qt::LeftButton);
    } else if (way == QLatin1String("Close")) {
        QTest::mouseClick(w->cmdClose, Qt::LeftButton);
    } else {
        w->close();
    }
    QVERIFY(!frmSettings::instance());
    QCOMPARE(ui::journal().size(), 0);
    const QByteArray saved = readFile(g_WorkspaceFile);
    for (int b = 0; b < 3; ++b) {
        const qint16 expected = b == box ? qint16(shown) : before[b];
        QCOMPARE(loggingField(log, b), expected);
        QVERIFY2(saved.contains(frameRecord(kLoggingRecords[b] + QByteArray::number(expected))), kLoggingRecords[b]);
    }
    const QByteArray errors = readFile(errorLogPath());
    QVERIFY2(!errors.contains("SaveLoggingSettings"), errors.constData());
}

void TestSettingsWindow::loggingNumbersKeptAtShutdown_data()
{
    QTest::addColumn<QString>("size"); // what "Limit log size to" holds
    QTest::newRow("no whole number") << QStringLiteral("1.024");
    QTest::newRow("beyond its range") << QStringLiteral("50,000");
}

// A settings window that must close (the program ends) keeps the stored numbers for a text that is
// no whole number or a number beyond its field, and asks nothing.
void TestSettingsWindow::loggingNumbersKeptAtShutdown()
{
    QFETCH(QString, size);
    QLocale::setDefault(QLocale::c());
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    LogSettingsData& log = Locations[m_idx].Logging;
    log.LogInt = 15;
    log.LogSizeLimit = 500;
    frmSettings* w = open(3);
    w->txtLogInt->setText(QStringLiteral("\u0967\u0966x"));
    w->txtSizeLimit->setText(size);
    w->txtLogDays->setText(QStringLiteral("9"));
    ui::clearJournal();
    g_AppClosing = true;
    frmSettings::unload();
    QCOMPARE(ui::journal().size(), 0);
    QCOMPARE(log.LogInt, qint16(15));
    QCOMPARE(log.LogSizeLimit, qint16(500));
    QCOMPARE(log.LogDelInt, qint16(9));
}

// The logging page's test of the templates writes its file as the data log writes its lines: an
// HTML log's (by its name or by its header) with character references, a plain log's holding other
// alphabets in UTF-8.
void TestSettingsWindow::testLogFileBeyondWindows1252_data()
{
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("testFile");
    QTest::addColumn<QByteArray>("written");
    const QByteArray references = "<tr><td>&#321;\xf3"
                                  "d&#378; &#35686;&#22577;</td></tr>\r\n";
    QTest::newRow("html log") << QStringLiteral("/y.html") << QStringLiteral("<html>Caf\u00e9 \u20ac")
                              << QStringLiteral("/test.htm") << QByteArray("<html>Caf\xe9 \x80\r\n") + references;
    QTest::newRow("text file with an html header")
        << QStringLiteral("/y.txt") << QStringLiteral("<HTML>Caf\u00e9 \u20ac") << QStringLiteral("/test.txt")
        << QByteArray("<HTML>Caf\xe9 \x80\r\n") + references;
    QTest::newRow("plain log") << QStringLiteral("/y.txt") << QStringLiteral("Caf\u00e9 \u20ac log")
                               << QStringLiteral("/test.txt")
                               << QByteArray("Caf\xe9 \x80 log\r\n")
                                      + QStringLiteral("<tr><td>\u0141\u00f3d\u017a \u8b66\u5831</td></tr>\r\n")
                                            .toUtf8();
}

void TestSettingsWindow::testLogFileBeyondWindows1252()
{
    QFETCH(QString, logFile);
    QFETCH(QString, header);
    QFETCH(QString, testFile);
    QFETCH(QByteArray, written);
    frmSettings* w = open(3);
    Locations[m_idx].Logging.LogFile = g_DataFolder + logFile;
    w->txtLogFormat[0]->setText(header);
    w->txtLogFormat[1]->setText(QStringLiteral("<tr><td>\u0141\u00f3d\u017a \u8b66\u5831</td></tr>"));
    w->cmdTestDynLogData_Click(1);
    QFile test(g_DataFolder + testFile);
    QVERIFY(test.open(QIODevice::ReadOnly));
    QCOMPARE(test.readAll(), written);
}

// The test file holds what the data log then writes with the same templates, byte for byte. A text
// file given an HTML header is one: the log's first entry finds the tags, moves the log to ".html"
// and writes its header and entry there, and the text file keeps the header alone.
void TestSettingsWindow::testLogFileAsTheLogWritesIt_data()
{
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("testFile");
    QTest::addColumn<QString>("logged"); // where the log holds its header and entry
    QTest::newRow("html log") << QStringLiteral("/a.html")
                              << QStringLiteral("<html><body>Caf\u00e9 \u0141\u00f3d\u017a")
                              << QStringLiteral("/test.htm") << QStringLiteral("/a.html");
    QTest::newRow("text file with an html header")
        << QStringLiteral("/b.txt") << QStringLiteral("<html><body>Caf\u00e9 \u0141\u00f3d\u017a")
        << QStringLiteral("/test.txt") << QStringLiteral("/b.html");
    QTest::newRow("plain log") << QStringLiteral("/c.txt") << QStringLiteral("Caf\u00e9 \u0141\u00f3d\u017a")
                               << QStringLiteral("/test.txt") << QStringLiteral("/c.txt");
}

void TestSettingsWindow::testLogFileAsTheLogWritesIt()
{
    QFETCH(QString, logFile);
    QFETCH(QString, header);
    QFETCH(QString, testFile);
    QFETCH(QString, logged);
    const QString entry = QStringLiteral("<tr><td>\u8b66\u5831 %sitename \u00e9</td></tr>");
    LogSettingsData& logging = Locations[m_idx].Logging;
    logging.LogFile = g_DataFolder + logFile;
    logging.LogFormat = {header, entry};
    frmSettings* w = open(3);
    QCOMPARE(w->txtLogFormat[0]->text(), header);
    QCOMPARE(w->txtLogFormat[1]->text(), entry);
    w->cmdTestDynLogData_Click(1);
    const QByteArray test = readFile(g_DataFolder + testFile);
    QVERIFY(test.contains("\r\n<tr><td>"));

    meter()->cmdLogNow_Click();
    QCOMPARE(Locations.at(m_idx).Logging.LogFile, g_DataFolder + logged);
    QCOMPARE(readFile(g_DataFolder + logged), test);
    if (logged != logFile)
        QCOMPARE(readFile(g_DataFolder + logFile), test.left(test.indexOf("\r\n") + 2));
}

void TestSettingsWindow::exportSweepsLeftovers_data()
{
    QTest::addColumn<QString>("name");
    // What stands there, made from a whole export: "whole", "half", "cutAtCR" (cut between the
    // carriage return and the line feed of a line), "empty", "justMade" (empty, made a moment ago),
    // "notes", "swapped" (its first two lines swapped), "longer" (a line after the 58),
    // "lineFeeds" (its lines ended by line feeds alone), "labelsMarkerLower" ("lbls").
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");
    const QString ours = QStringLiteral("unit.txt.tessaro-save-");
    QTest::newRow("whole export") << ours + "Ab3dEf"
                                  << "whole" << true;
    QTest::newRow("cut off halfway") << ours + "a1Cd9f"
                                     << "half" << true;
    QTest::newRow("cut off between CR and LF") << ours + "000000"
                                               << "cutAtCR" << true;
    QTest::newRow("cut off before writing") << ours + "ZZZZzZ"
                                            << "empty" << true;
    QTest::newRow("a save just made") << ours + "JstMde"
                                      << "justMade" << false;
    QTest::newRow("notes") << ours + "Notes1"
                           << "notes" << false;
    QTest::newRow("lines out of order") << ours + "Swappd"
                                        << "swapped" << false;
    QTest::newRow("a line too many") << ours + "Longer"
                                     << "longer" << false;
    QTest::newRow("line feeds alone") << ours + "LfOnly"
                                      << "lineFeeds" << false;
    QTest::newRow("marker in other letter case") << ours + "LowerL"
                                                 << "labelsMarkerLower" << false;
    QTest::newRow("earlier pattern") << QStringLiteral("unit.txt.Ab3dEf") << "whole" << false;
    QTest::newRow("another file's") << QStringLiteral("other.txt.tessaro-save-Ab3dEf") << "whole" << false;
}

// An export removes what an export to the same file cut off left beside it, and tells the error
// log; every other file stays byte for byte.
void TestSettingsWindow::exportSweepsLeftovers()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    const QString folder = m_home.path() + QStringLiteral("/exports");
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/unit.txt");
    frmSettings* w = open(3);
    ui::queueFileName(path);
    w->cmdExport_Click();
    QFile exported(path);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QByteArray whole = exported.readAll();
    exported.close();
    QCOMPARE(whole.count("\r\n"), 58);

    QByteArray bytes;
    QList<QByteArray> lines = whole.split('\n');
    if (kind == QLatin1String("whole"))
        bytes = whole;
    else if (kind == QLatin1String("half"))
        bytes = whole.left(whole.size() / 2);
    else if (kind == QLatin1String("cutAtCR"))
        bytes = whole.left(whole.indexOf("\r\nLBLS") + 1);
    else if (kind == QLatin1String("notes"))
        bytes = "Settings of the studio unit\r\n";
    else if (kind == QLatin1String("swapped"))
        bytes = lines.at(1) + '\n' + lines.at(0) + '\n' + whole.mid(lines.at(0).size() + lines.at(1).size() + 2);
    else if (kind == QLatin1String("longer"))
        bytes = whole + "more\r\n";
    else if (kind == QLatin1String("lineFeeds"))
        bytes = QByteArray(whole).replace("\r\n", "\n");
    else if (kind == QLatin1String("labelsMarkerLower"))
        bytes = QByteArray(whole).replace("\r\nLBLS\r\n", "\r\nlbls\r\n");
    const QString leftover = folder + QLatin1Char('/') + name;
    {
        QFile f(leftover);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        if (kind != QLatin1String("justMade"))
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    }
    QFile::remove(errorLogPath());

    ui::queueFileName(path);
    w->cmdExport_Click();
    QCOMPARE(QFile::exists(leftover), !removed);
    if (!removed) {
        QFile f(leftover);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }
    QFile errors(errorLogPath());
    const QString log = errors.open(QIODevice::ReadOnly) ? QString::fromLatin1(errors.readAll()) : QString();
    QCOMPARE(log.count(QStringLiteral("Removed ")), removed ? 1 : 0);
    QCOMPARE(log.contains(QStringLiteral("Removed %1, left behind by an interrupted save of %2").arg(leftover, path)),
             removed);
}

void TestSettingsWindow::exportImport()
{
    Locations[m_idx].Sequence[0] = QStringLiteral("AEAf@@@@@@L");
    frmSettings* w = open(3);
    w->txtSilSet[0]->setText(QStringLiteral("42")); // unsubmitted edits are exported as shown

    // Cancel writes nothing.
    ui::queueFileDialogCancel();
    w->cmdExport_Click();
    const QString expected = m_home.path() + QStringLiteral("/127.0.0.9_9 Exported Settings.txt");
    QVERIFY(!QFile::exists(expected));

    ui::queueFileName(expected);
    w->cmdExport_Click();
    QFile file(expected);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    QCOMPARE(bytes.count("\r\n"), 58);
    QVERIFY(bytes.startsWith("a0<%%>42\r\na1<%%>11\r\nb0<%%>90\r\n"));
    QVERIFY(bytes.contains(
        "\r\ns<%%>off\r\ns1<%%>10\r\ns2<%%>0\r\ns3<%%>0\r\ns4<%%>5\r\nLBLS\r\nl1<%%>Studio\r\nl2<%%>Left\r\n"));
    QVERIFY(bytes.contains("\r\nALARMS\r\nAEAf@@@@@@L\r\n@@@@@@@@@@@\r\n"));
    QVERIFY(bytes.endsWith("Alarm 9\r\n"));
    bool journaled = false;
    for (const ui::JournalEntry& e : ui::journal())
        journaled |= e.kind == QLatin1String("savedialog") && e.caption == QLatin1String("Export Settings File")
                     && e.text.endsWith(QLatin1String("127.0.0.9_9 Exported Settings.txt"));
    QVERIFY(journaled);

    // Import of the same file changes nothing and enables nothing beyond the edit already made.
    w->cmdSilSubmit[0]->click();
    const int queued = commands().size();
    ui::queueFileName(expected);
    w->cmdImport_Click();
    QCOMPARE(w->txtSilSet[0]->text(), QStringLiteral("42"));
    for (int row = 0; row < 8; ++row)
        QVERIFY(!w->valueButton(row, 0)->isEnabled() && !w->valueButton(row, 1)->isEnabled());
    for (QPushButton* b : w->cmdLblSubmit)
        QVERIFY(!b->isEnabled());
    QVERIFY(!w->cmdIPSubmit->isEnabled());
    QCOMPARE(commands().size(), queued); // import sends nothing

    // A changed file lights the Submit buttons of what differs and replaces the stored alarms.
    QByteArray changed = bytes;
    changed.replace("a1<%%>11", "a1<%%>77").replace("l2<%%>Left", "l2<%%>Right").replace("AEAf@@@@@@L", "XW}RK@}QA@|");
    changed.replace("s<%%>off", "s<%%>ON");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(changed);
    file.close();
    ui::queueFileName(expected);
    w->cmdImport_Click();
    QCOMPARE(w->txtSilSet[1]->text(), QStringLiteral("77"));
    QVERIFY(w->cmdSilSubmit[1]->isEnabled());
    QVERIFY(w->cmdLblSubmit[1]->isEnabled());
    QVERIFY(w->chkStatIP->isChecked());
    QVERIFY(w->cmdIPSubmit->isEnabled());
    QCOMPARE(Locations.at(m_idx).Sequence[0], QStringLiteral("XW}RK@}QA@|"));
    QCOMPARE(w->cmbEvent->currentIndex(), 24); // the alarm shown again
}

void TestSettingsWindow::scrollingLoggingPage()
{
    frmSettings* w = open(3);
    w->optTabs[0]->setChecked(true);
    QVERIFY(!w->VScroll->isEnabled() || w->page[0]->height() > w->pages->height());
    w->optTabs[6]->setChecked(true);
    QVERIFY(w->VScroll->isEnabled());
    QVERIFY(w->VScroll->maximum() > 0);
    // Each number box's unit caption follows right after the box, on its line.
    const QList<std::pair<QLineEdit*, QString>> units{
        {w->txtLogInt, QStringLiteral("mins (0 to disable)")},
        {w->txtSizeLimit, QStringLiteral("KBs (auto-archived when size reached)")},
        {w->txtLogDays, QStringLiteral("days (0 to disable)")}};
    for (const auto& [box, caption] : units) {
        QLabel* unit = nullptr;
        for (QLabel* l : w->page[6]->findChildren<QLabel*>())
            if (l->text() == caption)
                unit = l;
        QVERIFY2(unit, qPrintable(caption));
        const int gap = unit->geometry().left() - box->geometry().right();
        QVERIFY2(gap > 0 && gap <= 12, qPrintable(caption + QStringLiteral(": gap %1").arg(gap)));
        QVERIFY(std::abs(unit->geometry().center().y() - box->geometry().center().y()) <= 3);
    }
    QCOMPARE(w->VScroll->pageStep(), w->VScroll->maximum());
    w->VScroll->setValue(w->VScroll->maximum() / 2);
    QCOMPARE(w->page[6]->y(), -(w->VScroll->maximum() / 2));
    w->optTabs[4]->setChecked(true);
    QVERIFY(!w->VScroll->isEnabled());
    // The disabled bar keeps no thumb where the Logging page left it.
    QCOMPARE(w->VScroll->value(), 0);
    QCOMPARE(w->VScroll->maximum(), 0);
    // The bar lies inside the page area's outline, at its right edge, as tall as the page area.
    QWidget* outline = w->pages->parentWidget();
    QCOMPARE(w->VScroll->parentWidget(), outline);
    QVERIFY(outline->contentsRect().contains(w->VScroll->geometry()));
    QCOMPARE(w->VScroll->geometry().top(), w->pages->geometry().top());
    QCOMPARE(w->VScroll->height(), w->pages->height());
    QCOMPARE(w->VScroll->geometry().left(), w->pages->geometry().right() + 1);
    // A visible window slides the pages; the slide ends by itself.
    QVERIFY(w->pages->findChild<QWidget*>(QStringLiteral("pageSlide")));
    QTRY_VERIFY(!w->pages->findChild<QWidget*>(QStringLiteral("pageSlide")));
}

void TestSettingsWindow::pagesRendered()
{
    RENDER_ONLY();
    Locations[m_idx].Sequence[0] = QStringLiteral("AEAf@@@@@@L");
    EmailSettings.Emails[3] = QStringLiteral("ops@example.org") + QChar(8) + QStringLiteral("Ops") + QChar(8)
                              + QStringLiteral("Always");
    Locations[m_idx].NotifyInfo[0] = QStringLiteral("3") + QChar(8) + QStringLiteral("30") + QChar(8)
                                     + QStringLiteral("12");
    Locations[m_idx].Logging.LogAutoEmail = dsEveryWeek;
    Locations[m_idx].Logging.LogAppendMarkers = true;
    frmSettings* w = open(3);
    w->txtSilSet[0]->setText(QStringLiteral("50"));
    for (int i = 0; i < 7; ++i) {
        w->optTabs[i]->setChecked(true);
        // The old page slides out first.
        QTRY_VERIFY(!w->pages->findChild<QWidget*>(QStringLiteral("pageSlide")));
        render::picture(w, QStringLiteral("settings_page%1").arg(i));
    }
    // The Logging page scrolled to its end.
    w->VScroll->setValue(w->VScroll->maximum());
    render::picture(w, QStringLiteral("settings_page6_scrolled"));
    // "Log every" in Devanagari digits with a letter after them, refused at Close: the Logging page
    // stays, the text selected, and the message names the box.
    QLocale::setDefault(QLocale(QStringLiteral("hi_IN")));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    w->VScroll->setValue(0);
    w->optTabs[2]->setChecked(true);
    w->txtLogInt->setText(QStringLiteral("\u0967\u0966m"));
    ui::clearJournal();
    w->cmdClose->click();
    QVERIFY(w->isVisible());
    QTRY_VERIFY(!w->pages->findChild<QWidget*>(QStringLiteral("pageSlide")));
    render::picture(w, QStringLiteral("settings_page6_refused"));
    const ui::JournalEntry told = ui::journal().last();
    QMessageBox message(QMessageBox::Warning, told.caption, told.text, QMessageBox::Ok, w);
    message.show();
    render::picture(&message, QStringLiteral("settings_page6_refused_message"));
}

// "Submit all settings" while its job runs: the button counts the unit's queue.
void TestSettingsWindow::submitAllRunningRendered()
{
    RENDER_ONLY();
    frmSettings* w = open(3);
    w->optTabs[0]->setChecked(true);
    QTRY_VERIFY(!w->pages->findChild<QWidget*>(QStringLiteral("pageSlide")));
    w->cmdSetSubmitAll->click();
    QVERIFY(w->cmdSetSubmitAll->text().startsWith(QStringLiteral("Processing #")));
    render::picture(w, QStringLiteral("settings_submit_all_running"));
}

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
