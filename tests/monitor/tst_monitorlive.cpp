// A monitor window against a simulated unit through the real request server: log-in, live data in
// the meters, LEDs, relays, alarm indicators and the main list, relay commands, disconnection.
#include "controls/AlarmStates.h"
#include "mainwindow/UnitRows.h"
#include "controls/Channel.h"
#include "controls/LED.h"
#include "controls/RelayBox.h"
#include "core/FileHelpers.h"
#include "mainwindow/WindowHelpers.h"
#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "monitor/MeterUnit.h"
#include "monitor/frmMeter.h"
#include "platform/ProgramFolder.h"
#include "platform/VbTimer.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/ProgramServices.h"
#include "tests/support/RenderPictures.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

class TestMonitorLive : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsLiveData();
    void relayCommandsAtLevel2();
    void relayCommandsIgnoredAtLevel1();
    void lockBoxKeepsClickUntilUnitReportsChange();
    void silenceLimitAbove100KeepsScale();
    void disconnectGivesDisconnectedLook();
    void newUserAddsUnitOpensDetailsClicksRelay();

private:
    QTemporaryDir m_home;
    frmMain* m_main = nullptr;
    FakeUnit* m_unit = nullptr;
    qint16 m_idx = -1;

    MeterUnit* unit() const { return qobject_cast<MeterUnit*>(Meters.at(m_idx).data()); }
    frmMeter* meter() const { return windowOf(Meters.at(m_idx)); }
    QTreeWidgetItem* row() const { return findUnitRow(m_unit->key()); }
    QString cell(const char* key) const
    {
        return row()->text(ColumnIndex(m_main->lstDisplay, QString::fromLatin1(key)));
    }
    void addUnit(const QString& password);
    QList<FakeUnitRequest> commands() const;
    QStringList logMessages() const;
};

void TestMonitorLive::initTestCase()
{
    installTestServices();
    qputenv("TESSARO_HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
    initProgramPaths();
    QDir().mkpath(g_DataFolder);
    m_main = new frmMain;
    installMainWindow(m_main);
}

void TestMonitorLive::init()
{
    resetProgramState();
    m_main->lstDisplay->clear();
    m_main->lstLog->clear();
    createPlaceholder();

    m_unit = new FakeUnit(this);
    QVERIFY(m_unit->start(QStringLiteral("127.0.0.2"), 0));
    m_unit->setPassword(FakeUnit::Admin, QStringLiteral("admin-pw"));
    m_unit->setPassword(FakeUnit::Controller, QStringLiteral("ctl&pw"));
    m_unit->setPassword(FakeUnit::Reader, QStringLiteral("reader-pw"));

    FakeUnitState& s = m_unit->state();
    s.labels = {"Studio A", "Left",    "Right",  "Tx 1",   "Tx 2", "Tx 3", "Fan",   "Door", "Lamp",
                "Quiet L",  "Quiet R", "Loud L", "Loud R", "Air",  "Cue",  "Mains", "UPS"};
    s.level = {200, 64};
    s.settings[0] = 10;  // silence limit CH1
    s.settings[1] = 50;  // silence limit CH2
    s.settings[2] = 100; // overload limit CH1
    s.settings[3] = 90;  // overload limit CH2
    s.silenceAlarm = {false, true};
    s.overloadAlarm = {true, true};
    s.customLed = {true, false};
    s.extInput = {false, true};
    s.relayState = {1, 0, 0, 0, 1, 0};
    s.relayLocked = {0, 0, 0, 0, 0, 1};
    s.alarmStateBits = 256;
    for (int k = 0; k < 9; ++k) {
        s.sequences[k] = QString(QChar(k == 1 ? 64 : 65 + k)) + QStringLiteral("AAAAAAAAAA");
        s.alarmLabels[k] = QStringLiteral("Seq %1").arg(k + 1);
    }
}

void TestMonitorLive::cleanup()
{
    m_main->tmrDownload->setEnabled(false);
    eraseRegistry();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_unit;
    m_unit = nullptr;
}

void TestMonitorLive::addUnit(const QString& password)
{
    m_main->tmrDownload->setInterval(100);
    QVERIFY(CreateLocation(m_unit->address(), QString::number(m_unit->port()), password));
    m_idx = Host2Index(m_unit->key());
    QVERIFY(m_idx >= 0);
    // Ask for names, settings and alarms at the first logged-in turn instead of after 30 polls.
    unit()->setLblUpdateCounter(30);
    meter()->show();
}

QList<FakeUnitRequest> TestMonitorLive::commands() const
{
    QList<FakeUnitRequest> out;
    for (const FakeUnitRequest& r : m_unit->requests())
        if (r.page == QLatin1String("get.spi") && !r.hasParam(QStringLiteral("pwstat_sp")))
            out << r;
    return out;
}

QStringList TestMonitorLive::logMessages() const
{
    QStringList out;
    const int msg = ColumnIndex(m_main->lstLog, QStringLiteral("msg"));
    for (int i = 0; i < m_main->lstLog->topLevelItemCount(); ++i)
        out << m_main->lstLog->topLevelItem(i)->text(msg);
    return out;
}

void TestMonitorLive::showsLiveData()
{
    addUnit(QStringLiteral("admin-pw"));
    frmMeter* m = meter();
    QTRY_COMPARE_WITH_TIMEOUT(unit()->accLevel(), qint16(3), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m->windowTitle(), QStringLiteral("Studio A [") + m_unit->key() + u']', 10000);
    QTRY_COMPARE_WITH_TIMEOUT(int(m->CH[1]->MeterLower()), 127, 10000);
    // Alarm names arrive with the alarm page and show at the variable-data page after it.
    QTRY_COMPARE_WITH_TIMEOUT(m->AlarmStates->AlarmCaption(4), QStringLiteral("Seq 5"), 10000);

    QCOMPARE(int(m->CH[0]->MeterValue()), 200);
    QCOMPARE(int(m->CH[1]->MeterValue()), 64);
    QCOMPARE(int(m->CH[0]->MeterLower()), 26);
    QCOMPARE(int(m->CH[0]->MeterUpper()), 255);
    QCOMPARE(int(m->CH[1]->MeterUpper()), 229);
    QCOMPARE(m->CH[0]->MeterCaption(), QStringLiteral("Left"));
    QCOMPARE(m->CH[1]->LowerCaption(), QStringLiteral("Quiet R"));
    QCOMPARE(m->CH[0]->ActiveAlarm(), 2);
    QCOMPARE(m->CH[1]->ActiveAlarm(), 1);
    QVERIFY(m->ledCust[0]->State() && !m->ledCust[1]->State());
    QVERIFY(!m->ledExt[0]->State() && m->ledExt[1]->State());
    QCOMPARE(m->ledExt[1]->Caption(), QStringLiteral("UPS"));
    QVERIFY(m->Relays->Enabled());
    QVERIFY(m->Relays->ButtonState(0) && m->Relays->ButtonState(4) && !m->Relays->ButtonState(1));
    QVERIFY(m->Relays->LockState(5));
    QCOMPARE(m->Relays->ButtonCaption(2), QStringLiteral("Tx 3"));
    for (qint16 k = 0; k < 9; ++k)
        QCOMPARE(m->AlarmStates->AlarmState(k), k == 8);
    QCOMPARE(m->AlarmStates->AlarmCaption(4), QStringLiteral("Seq 5"));
    QVERIFY(!m->AlarmStates->AlarmEnabled(1));
    QVERIFY(m->AlarmStates->AlarmEnabled(2));
    QVERIFY(m->cmdLogNow->isEnabled());

    QCOMPARE(cell("name"), QStringLiteral("Studio A"));
    QCOMPARE(cell("ch1"), QStringLiteral("200"));
    QCOMPARE(cell("ch2"), QStringLiteral("64"));
    QCOMPARE(cell("cust"), QStringLiteral("1, 0"));
    QCOMPARE(cell("ext"), QStringLiteral("0, 1"));
    QCOMPARE(cell("relays"), QStringLiteral("1, 0, 0, 0, 1, 0"));

    // A new level reaches the meter and the list at the next poll.
    m_unit->state().level[0] = 17;
    QTRY_COMPARE_WITH_TIMEOUT(int(m->CH[0]->MeterValue()), 17, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(cell("ch1"), QStringLiteral("17"), 5000);
    QCOMPARE(m_unit->maxInFlight(), 1);

    // What the operator sees.
    m_unit->state().level[0] = 200;
    QTRY_COMPARE_WITH_TIMEOUT(int(m->CH[0]->MeterValue()), 200, 5000);
    QCoreApplication::processEvents();
    render::picture(m, QStringLiteral("monitor-window-live"));
}

void TestMonitorLive::relayCommandsAtLevel2()
{
    addUnit(QStringLiteral("ctl&pw"));
    frmMeter* m = meter();
    QTRY_COMPARE_WITH_TIMEOUT(unit()->accLevel(), qint16(2), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m->Relays->Enabled() && m->Relays->ButtonState(0), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m->Relays->cmdRelayLatch(2)->isEnabled(), 5000);

    // Latch click on relay 3 (off): "c".
    QTest::mouseClick(m->Relays->cmdRelayLatch(2), Qt::LeftButton);
    QVERIFY(logMessages().contains(QStringLiteral("Command queued: latch relay #3")));
    QTRY_COMPARE_WITH_TIMEOUT(commands().size(), 1, 5000);
    QCOMPARE(commands().at(0).queryWithoutPassword(), QStringLiteral("param_sp=2&cmd_sp=c"));
    QCOMPARE(commands().at(0).param(QStringLiteral("pw_sp")), QStringLiteral("ctl&pw"));
    QCOMPARE(commands().at(0).accessLevel, 2);

    // Latch click on relay 1 (on): "o".
    QTest::mouseClick(m->Relays->cmdRelayLatch(0), Qt::LeftButton);
    QVERIFY(logMessages().contains(QStringLiteral("Command queued: unlatch relay #1")));
    QTRY_COMPARE_WITH_TIMEOUT(commands().size(), 2, 5000);
    QCOMPARE(commands().at(1).queryWithoutPassword(), QStringLiteral("param_sp=0&cmd_sp=o"));

    // The momentary button of relay 2: its press latches, its release toggles.
    QTRY_VERIFY_WITH_TIMEOUT(m->Relays->cmdRelayMom(1)->isEnabled(), 5000);
    m_unit->setResponseDelay(300); // keep the two commands apart from the unit's new state
    QTest::mouseClick(m->Relays->cmdRelayMom(1), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(commands().size(), 4, 5000);
    QCOMPARE(commands().at(2).queryWithoutPassword(), QStringLiteral("param_sp=1&cmd_sp=c"));
    QCOMPARE(commands().at(3).queryWithoutPassword(), QStringLiteral("param_sp=1&cmd_sp=m"));
    QVERIFY(logMessages().contains(QStringLiteral("Command queued: toggle relay #2")));
    m_unit->setResponseDelay(0);

    // Unlocking relay 6 through its lock box.
    QTRY_VERIFY_WITH_TIMEOUT(m->Relays->chkLock(5)->isEnabled(), 5000);
    QTest::mouseClick(m->Relays->chkLock(5), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(commands().size(), 5, 5000);
    QCOMPARE(commands().at(4).queryWithoutPassword(), QStringLiteral("param_sp=5&param2_sp=0&cmd_sp=v"));
    QVERIFY(logMessages().contains(QStringLiteral("Command queued: unlock relay #6")));
    QTRY_VERIFY_WITH_TIMEOUT(!m->Relays->LockState(5), 5000);

    // Two clicks before the unit answers: one command, one message. (Polling paused, so that the
    // queue is empty when the clicks come.)
    m_main->tmrDownload->setEnabled(false);
    QTRY_COMPARE_WITH_TIMEOUT(unit()->QueObj->ListCount(), qint16(0), 5000);
    m_unit->setResponseDelay(1000);
    m_main->lstLog->clear();
    emit m->Relays->LeftClickMom(4);
    emit m->Relays->LeftClickMom(4);
    QCOMPARE(logMessages().count(QStringLiteral("Command queued: toggle relay #5")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(commands().size(), 6, 5000);
    // A later click on another relay: a second toggle of #5 would reach the unit before it.
    emit m->Relays->LeftClickMom(3);
    QTRY_COMPARE_WITH_TIMEOUT(commands().size(), 7, 5000);
    QVERIFY2(commands().at(6).queryWithoutPassword().startsWith(QStringLiteral("param_sp=3&")),
             qPrintable(commands().at(6).queryWithoutPassword()));
    QCOMPARE(logMessages().count(QStringLiteral("Command queued: toggle relay #5")), 1);
}

void TestMonitorLive::relayCommandsIgnoredAtLevel1()
{
    addUnit(QStringLiteral("reader-pw"));
    frmMeter* m = meter();
    QTRY_COMPARE_WITH_TIMEOUT(unit()->accLevel(), qint16(1), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m->Relays->Enabled(), 10000);
    QVERIFY(!m->Relays->cmdRelayLatch(2)->isEnabled());

    // Even if the panel raises its events, nothing is queued at level 1.
    m_main->lstLog->clear();
    emit m->Relays->LeftClickLatch(2);
    emit m->Relays->LeftClickMom(2);
    emit m->Relays->SetLockState(2, true);
    QVERIFY(logMessages().filter(QStringLiteral("Command queued")).isEmpty());
    // Two later poll turns reach the unit; a command queued by the clicks would have gone first.
    const qsizetype polled = m_unit->requests().size();
    QTRY_VERIFY_WITH_TIMEOUT(m_unit->requests().size() >= polled + 2, 10000);
    QVERIFY(commands().isEmpty());
}

// The operator locks relay 5; the unit takes the command but goes on reporting the relay unlocked.
// The box keeps the click until the unit reports a different lock.
void TestMonitorLive::lockBoxKeepsClickUntilUnitReportsChange()
{
    addUnit(QStringLiteral("admin-pw"));
    frmMeter* m = meter();
    QTRY_COMPARE_WITH_TIMEOUT(unit()->accLevel(), qint16(3), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m->Relays->chkLock(4)->isEnabled(), 10000);
    QCheckBox* box = m->Relays->chkLock(4);
    QVERIFY(!box->isChecked());

    // From here on commands are answered without changing the unit.
    m_unit->setPageBody(QStringLiteral("get.spi"), QByteArrayLiteral("OK\r\n"));
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(commands().size(), 1, 5000);
    QCOMPARE(commands().at(0).queryWithoutPassword(), QStringLiteral("param_sp=4&param2_sp=1&cmd_sp=v"));
    QCOMPARE(logMessages().count(QStringLiteral("Command queued: lock relay #5")), 1);

    // Three answers that report the relay unlocked, each told apart by the level it carries.
    for (int level : {11, 22, 33}) {
        m_unit->state().level[0] = level;
        QTRY_COMPARE_WITH_TIMEOUT(int(m->CH[0]->MeterValue()), level, 5000);
        QVERIFY(box->isChecked());
        QVERIFY(!m->Relays->LockState(4));
        QVERIFY(m->Relays->cmdRelayLatch(4)->isEnabled());
    }
    QCOMPARE(commands().size(), 1);

    // The unit reports the relay locked, then unlocked again: the box follows each change.
    m_unit->clearPageBody(QStringLiteral("get.spi"));
    m_unit->state().relayLocked[4] = 1;
    QTRY_VERIFY_WITH_TIMEOUT(m->Relays->LockState(4), 5000);
    QVERIFY(box->isChecked());
    QVERIFY(!m->Relays->cmdRelayLatch(4)->isEnabled());
    m_unit->state().relayLocked[4] = 0;
    QTRY_VERIFY_WITH_TIMEOUT(!m->Relays->LockState(4), 5000);
    QVERIFY(!box->isChecked());
    QVERIFY(m->Relays->cmdRelayLatch(4)->isEnabled());
    QCOMPARE(commands().size(), 1);
}

// A silence limit of 101 % does not fit the meter's threshold: every answer fails on it, the error
// log holds it once (a repeated line is not written again), and the scale keeps its threshold.
void TestMonitorLive::silenceLimitAbove100KeepsScale()
{
    const QString errorLog = programFolder() + QStringLiteral("/ErrorLog.txt");
    QFile::remove(errorLog);
    addUnit(QStringLiteral("admin-pw"));
    frmMeter* m = meter();
    QTRY_COMPARE_WITH_TIMEOUT(int(m->CH[0]->MeterLower()), 26, 10000); // 10 %

    // The unit now reports 101 % on CH1 (and 70 % on CH2, to see when the limits have been read).
    m_unit->state().settings[0] = 101;
    m_unit->state().settings[1] = 70;
    unit()->setLblUpdateCounter(30);
    QTRY_COMPARE_WITH_TIMEOUT(int(m->CH[1]->MeterLower()), 178, 10000);
    for (int level : {11, 22, 33}) {
        m_unit->state().level[0] = level;
        QTRY_COMPARE_WITH_TIMEOUT(int(m->CH[0]->MeterValue()), level, 5000);
    }
    QCOMPARE(int(m->CH[0]->MeterLower()), 26);
    QCOMPARE(int(m->CH[0]->MeterUpper()), 255);
    QCOMPARE(m->CH[0]->LowerCaption(), QStringLiteral("Quiet L"));

    QFile file(errorLog);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList errors =
        QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n")).filter(QStringLiteral(" in procedure "));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.at(0).contains(QStringLiteral("Error 6 (Overflow) in procedure UpdateData of Module modMain")),
             qPrintable(errors.at(0)));
}

void TestMonitorLive::disconnectGivesDisconnectedLook()
{
    addUnit(QStringLiteral("admin-pw"));
    frmMeter* m = meter();
    QTRY_COMPARE_WITH_TIMEOUT(int(m->CH[0]->MeterValue()), 200, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m->AlarmStates->AlarmCaption(0), QStringLiteral("Seq 1"), 10000);
    const QString caption = m->windowTitle();

    DisconnectLocation(row());
    QVERIFY(!unit()->Connected());
    QCOMPARE(int(m->CH[0]->MeterValue()), 0);
    QVERIFY(!m->CH[0]->Enabled());
    QVERIFY(!m->ledCust[0]->State());
    QVERIFY(!m->Relays->Enabled());
    QVERIFY(!m->AlarmStates->Enabled());
    QVERIFY(!m->cmdLogNow->isEnabled());
    QVERIFY(m->Relays->ButtonState(0)); // kept, shown grey
    QCOMPARE(m->CH[0]->MeterCaption(), QStringLiteral("Left"));
    QCOMPARE(m->ledExt[1]->Caption(), QStringLiteral("UPS"));
    QCoreApplication::processEvents();
    render::picture(m, QStringLiteral("monitor-window-disconnected"));

    // No more polls reach the window.
    m_unit->state().level[0] = 99;
    QSignalSpy turns(m_main->tmrDownload, &VbTimer::Timer);
    QTRY_VERIFY_WITH_TIMEOUT(turns.size() >= 3, 10000);
    QCoreApplication::processEvents();
    QCOMPARE(int(m->CH[0]->MeterValue()), 0);
    QCOMPARE(m->windowTitle(), caption);

    // Closing from the title bar only hides the window.
    QCloseEvent close;
    QCoreApplication::sendEvent(m, &close);
    QVERIFY(Meters.at(m_idx) == m->unit());
}

void TestMonitorLive::newUserAddsUnitOpensDetailsClicksRelay()
{
    // The add panel accepts ports up to 49151, so this unit listens on a fixed port.
    m_unit->stop();
    quint16 port = 18080;
    while (!m_unit->start(QStringLiteral("127.0.0.3"), port) && port < 18180)
        ++port;
    QVERIFY(m_unit->isListening());

    m_main->tmrDownload->setInterval(100);
    m_main->show();
    m_main->mnuAdd->trigger();
    QVERIFY(m_main->picLocation->isVisible());
    m_main->txtHost->setText(m_unit->address());
    m_main->txtPort->setText(QString::number(port));
    m_main->txtPW->setText(QStringLiteral("admin-pw"));
    QTest::mouseClick(m_main->cmdAddUpdate[1], Qt::LeftButton);
    QTRY_VERIFY(row());
    m_idx = Host2Index(m_unit->key());
    QTRY_COMPARE_WITH_TIMEOUT(cell("ch1"), QStringLiteral("200"), 10000);

    // Click the unit's row (its name cell), then "Display Details".
    QTreeWidget* list = m_main->lstDisplay;
    const QRect nameCell = list->visualItemRect(row()).intersected(
        QRect(list->header()->sectionViewportPosition(ColumnIndex(list, QStringLiteral("name"))), 0,
              list->header()->sectionSize(ColumnIndex(list, QStringLiteral("name"))), list->viewport()->height()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, nameCell.center());
    QCOMPARE(selectedUnitRow(), row());
    m_main->mnuDetails->trigger();
    frmMeter* m = meter();
    QVERIFY(m->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(m->Relays->cmdRelayLatch(2)->isEnabled(), 10000);
    QVERIFY(!m->Relays->ButtonState(2));

    QTest::mouseClick(m->Relays->cmdRelayLatch(2), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(commands().size(), 1, 5000);
    QCOMPARE(commands().at(0).queryWithoutPassword(), QStringLiteral("param_sp=2&cmd_sp=c"));
    // The unit latches the relay and the next variable-data page shows it.
    QTRY_VERIFY_WITH_TIMEOUT(m->Relays->ButtonState(2), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(cell("relays"), QStringLiteral("1, 0, 1, 0, 1, 0"), 5000);

    render::picture(m_main, QStringLiteral("main-window-live"));
    render::picture(m, QStringLiteral("monitor-window-relay3-latched"));
    m_main->hide();
}

QTEST_MAIN(TestMonitorLive)
#include "tst_monitorlive.moc"
