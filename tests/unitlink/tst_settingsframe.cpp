// The settings window's frame: what opening and closing it does to its unit, and the controls the
// rest of the program finds in it by name.
#include "settings/frmSettings.h"
#include "mainwindow/UnitRows.h"

#include "core/FileHelpers.h"
#include "mainwindow/WindowHelpers.h"
#include "core/UnitRegistry.h"
#include "core/Workspace.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "monitor/frmMeter.h"
#include "tests/support/ProgramServices.h"
#include "tests/support/RenderPictures.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

class TestSettingsFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void controlsByName();
    void openingDisconnectsAndDownloads();
    void closingSavesAndReconnects();
    void closingWhileProgramCloses();

private:
    // Home and config folder for the whole run: the environment variables in initTestCase point
    // here, so files the program writes land in this temporary directory.
    QTemporaryDir m_home;
    frmMain* m_main = nullptr;
    // Registry index of the loopback unit; set again by each init() and -1 before the first one.
    qint16 m_idx = -1;
};

void TestSettingsFrame::initTestCase()
{
    installTestServices();
    // Both variables are set before the main window is created, so it already sees the temporary
    // paths.
    qputenv("TESSARO_HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toLocal8Bit());
    m_main = new frmMain;
    installMainWindow(m_main);
}

void TestSettingsFrame::init()
{
    resetProgramState();
    initProgramPaths();
    // The data folder comes from initProgramPaths and may not exist yet in the fresh temporary
    // home.
    QDir().mkpath(g_DataFolder);
    m_main->lstDisplay->clear();
    m_main->lstLog->clear();
    // Port 9 on loopback: nothing answers, and nothing is sent before the queue's first firing.
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.9"), QStringLiteral("9"), QStringLiteral("pw")));
    // Units are looked up by "address:port", the same text as the row's key.
    m_idx = Host2Index(QStringLiteral("127.0.0.9:9"));
    // The settings window opens for the selected row, which is why HostIndex equals m_idx in
    // openingDisconnectsAndDownloads.
    selectUnitRow(findUnitRow(QStringLiteral("127.0.0.9:9")));
}

void TestSettingsFrame::cleanup()
{
    // Set before unload so closing the window skips reconnecting and saving, as
    // closingWhileProgramCloses shows, leaving nothing running into the next case.
    g_AppClosing = true;
    frmSettings::unload();
    // Deletes anything unload scheduled with deleteLater now, before the state reset and the next
    // case's load.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    resetProgramState();
    m_main->lstDisplay->clear();
}

void TestSettingsFrame::controlsByName()
{
    frmSettings* w = frmSettings::load();
    QVERIFY(IsFormLoaded(QStringLiteral("frmSettings")));
    const QStringList tabs{"Tolerance/Delay", "Labels", "Notifications", "Alarms", "Admin", "Connection", "Logging"};
    // Seven radio buttons, one per entry of tabs, in the same order as the pages.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(w->optTabs[i]->text(), tabs[i]);
    const std::pair<const char*, const char*> buttons[] = {{"cmdLblSubmitAll", "Submit all labels"},
                                                           {"cmdSetSubmitAll", "Submit all settings"},
                                                           {"cmdSeqSubmitAll", "Submit all sequences"}};
    for (auto [name, caption] : buttons) {
        auto* b = w->findChild<QPushButton*>(QString::fromLatin1(name));
        QVERIFY2(b, name);
        QCOMPARE(b->text(), QString::fromLatin1(caption));
    }
    // Each tab shows its own page.
    w->optTabs[1]->setChecked(true);
    QCOMPARE(w->pages->currentIndex(), 1);
    QVERIFY(w->cmdLblSubmitAll->isVisibleTo(w->pages->currentWidget()));
    w->resize(700, 300);
    w->show();
    render::picture(w, QStringLiteral("frmSettings_labels"));
}

void TestSettingsFrame::openingDisconnectsAndDownloads()
{
    UnitState* meter = Meters.at(m_idx);
    // Level 3 counts as logged in, so opening the window queues the alarm download; with level 0
    // downloadAlarmData refuses and only setdata.htm would be queued.
    meter->setAccLevel(3);
    frmSettings* w = frmSettings::load();
    QCOMPARE(frmSettings::load(), w); // at most one
    QCOMPARE(w->windowTitle(), QStringLiteral("Settings for 127.0.0.9:9"));
    QCOMPARE(w->HostIndex, m_idx);
    // Index 2 is "Notifications", the tab the window opens on.
    QVERIFY(w->optTabs[2]->isChecked());
    QCOMPARE(selectedUnitRow()->checkState(0), Qt::Unchecked);
    QVERIFY(!meter->Connected());
    // Only the window's two downloads: disconnecting kept the poll from adding anything.
    QCOMPARE(meter->QueObj->entries().size(), 2);
    QVERIFY(meter->QueObj->entries().at(0).startsWith(QStringLiteral("setdata.htm")));
    QVERIFY(meter->QueObj->entries().at(1).startsWith(QStringLiteral("alarmdata.htm")));
}

void TestSettingsFrame::closingSavesAndReconnects()
{
    frmSettings::load()->show();
    // Disabled by hand so that unload enabling it again can be seen.
    m_main->lstDisplay->setEnabled(false);
    frmSettings::unload();
    QVERIFY(!frmSettings::instance());
    QVERIFY(!IsFormLoaded(QStringLiteral("frmSettings")));
    QVERIFY(m_main->lstDisplay->isEnabled());
    QCOMPARE(selectedUnitRow()->checkState(0), Qt::Checked);
    QVERIFY(Meters.at(m_idx)->Connected());
    QVERIFY(QFileInfo::exists(g_WorkspaceFile));
}

void TestSettingsFrame::closingWhileProgramCloses()
{
    frmSettings::load();
    m_main->lstDisplay->setEnabled(false);
    // Set only after load, so only the closing step sees the program as closing.
    g_AppClosing = true;
    frmSettings::unload();
    QVERIFY(!m_main->lstDisplay->isEnabled());
    QCOMPARE(selectedUnitRow()->checkState(0), Qt::Unchecked);
    // Passes both when no workspace path is set and when the file was not written.
    QVERIFY(g_WorkspaceFile.isEmpty() || !QFileInfo::exists(g_WorkspaceFile));
}

QTEST_MAIN(TestSettingsFrame)
#include "tst_settingsframe.moc"
