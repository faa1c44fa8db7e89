// The settings window against a fake unit through the real request server: what the unit receives
// for each submit, the submit-all batches, the administrator password change, the address change to
// another loopback address, the export of what the unit reported, and how a unit the open window
// holds disconnected is saved.
#include "settings/frmSettings.h"
#include "mainwindow/UnitRows.h"

#include "core/FileHelpers.h"
#include "core/UnitRegistry.h"
#include "core/Workspace.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "monitor/frmMeter.h"
#include "platform/widgets/UiSeams.h"
#include "requestserver/client/clsMain.h"
#include "settings/SettingsRules.h"
#include "tests/core/WorkspaceRecords.h"
#include "tests/support/FakeUnitTestBase.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"
#include "tests/support/ProgramServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <memory>

class TestSettingsEndToEnd : public FakeUnitTestBase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void singleCommandsOnTheWire();
    void submitAllBatches_data();
    void submitAllBatches();
    void submitAllSettingsSendsNothingForText_data();
    void submitAllSettingsSendsNothingForText();
    void submitAllCaptionFollowsItsOwnUnit();
    void adminPasswordChange();
    void textTheUnitCannotTakeIsRefused_data();
    void textTheUnitCannotTakeIsRefused();
    void addressChange();
    void exportOfReportedSettings();
    void reportedLongNameKeepsTheBoxRules();
    void settingsWindowSavesUnitAsBefore_data();
    void settingsWindowSavesUnitAsBefore();
    void typedNumbersReachTheUnit_data();
    void typedNumbersReachTheUnit();

private:
    void pollOnce();
    // Logged in and the unit's pages read, then the settings window opened and its downloads done.
    frmSettings* openSettings(qint16 idx);
    QList<FakeUnitRequest> commandsReceived() const;

    QTimer m_poll;
};

void TestSettingsEndToEnd::initTestCase()
{
    installTestServices();
    QVERIFY(setUpProgram());
    connect(&m_poll, &QTimer::timeout, this, &TestSettingsEndToEnd::pollOnce);
}

void TestSettingsEndToEnd::cleanupTestCase()
{
    tearDownProgram();
}

void TestSettingsEndToEnd::init()
{
    beginCase();
    QDir().mkpath(g_DataFolder);
    ui::clearJournal();
}

void TestSettingsEndToEnd::cleanup()
{
    m_poll.stop();
    g_AppClosing = true;
    frmSettings::unload();
    endCase();
}

// One turn of the main poll loop for every connected unit.
void TestSettingsEndToEnd::pollOnce()
{
    for (qint16 idx = 0; idx < Meters.size(); ++idx) {
        UnitState* m = meter(idx);
        QTreeWidgetItem* r = m ? findUnitRow(m->HostPortIDx()) : nullptr;
        if (!r || r->checkState(0) != Qt::Checked)
            continue;
        if (m->accLevel() != 0)
            downloadData(idx);
        else if (!m->accPW().isEmpty())
            doLogin(idx);
    }
}

frmSettings* TestSettingsEndToEnd::openSettings(qint16 idx)
{
    doLogin(idx);
    [&] { QTRY_VERIFY_WITH_TIMEOUT(idle(idx) && meter(idx)->accLevel() == 3, 8000); }();
    downloadLabels(idx);
    downloadSettings(idx);
    downloadAlarmData(idx);
    [&] { QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 8000); }();
    selectUnitRow(row(idx));
    frmSettings* w = frmSettings::load();
    w->show();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 8000); }();
    m_unit->clearRequests();
    return w;
}

QList<FakeUnitRequest> TestSettingsEndToEnd::commandsReceived() const
{
    QList<FakeUnitRequest> list;
    for (const FakeUnitRequest& r : m_unit->requests()) {
        if (r.page == QLatin1String("get.spi"))
            list << r;
    }
    return list;
}

void TestSettingsEndToEnd::singleCommandsOnTheWire()
{
    const qint16 idx = addUnit(QStringLiteral("127.0.0.21"), QStringLiteral("pw#1"));
    QVERIFY(idx >= 0);
    m_unit->state().labels[0] = QStringLiteral("Studio");
    m_unit->state().sequences[2] = QStringLiteral("@@@@@@@@@@@");
    frmSettings* w = openSettings(idx);
    QCOMPARE(w->txtLbl[0]->text(), QStringLiteral("Studio"));

    w->txtSilOFFAlarmDet[1]->setText(QStringLiteral("30"));
    w->cmdSilOFFAlarmDet[1]->click();
    w->txtLbl[0]->setText(QStringLiteral("A&B=C#1 \u00e9"));
    w->cmdLblSubmit[0]->click();
    w->chkAlarmMonEnabled[4]->click();
    w->cmbSeq->setCurrentIndex(2);
    w->cmbEvent->setCurrentIndex(1);
    w->cmbAction[0]->setCurrentIndex(5);
    w->txtPause[0]->setText(QStringLiteral("100"));
    w->txtRepDelay->setText(QStringLiteral("12"));
    w->cmdSeqSubmit->click();
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 10000);

    const QList<FakeUnitRequest> got = commandsReceived();
    QStringList queries;
    for (const FakeUnitRequest& r : got) {
        // pw_sp first, the time stamp last with 14 digits.
        QCOMPARE(r.params.first().first, QStringLiteral("pw_sp"));
        QCOMPARE(r.params.first().second, QStringLiteral("pw#1"));
        QVERIFY(r.target.startsWith("/get.spi?pw_sp=pw%231&"));
        QCOMPARE(r.params.last().first, QStringLiteral("timestamp"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{14}$")).match(r.params.last().second).hasMatch());
        QCOMPARE(r.accessLevel, 3);
        queries << r.queryWithoutPassword();
    }
    QCOMPARE(queries.size(), 5);
    QCOMPARE(queries[0], QStringLiteral("param_sp=1&newdata_sp=30&cmd2_sp=d"));
    QCOMPARE(got[1].param("newdata_sp"), QStringLiteral("A&B=C#1 \u00e9"));
    QCOMPARE(got[1].params.size(), 4); // the name kept its ampersand inside its own value
    QVERIFY(got[1].target.contains("newdata_sp=A%26B%3DC%231"));
    QCOMPARE(queries[2], QStringLiteral("param_sp=4&param2_sp=0&cmd_sp=a"));
    QCOMPARE(queries[3], QStringLiteral("newdata_sp=AEAf@@@@@@L&param_sp=0&cmd3_sp=2"));
    QCOMPARE(got[4].param("cmd3_sp"), QStringLiteral("2"));
    QCOMPARE(got[4].param("param_sp"), QStringLiteral("1"));
    QCOMPARE(got[4].param("newdata_sp"), Locations.at(idx).AlarmLabel[2]);
    // The unit took every command.
    QCOMPARE(m_unit->state().settings[7], 30);
    QCOMPARE(m_unit->state().labels[0], QStringLiteral("A&B=C#1 \u00e9"));
    QVERIFY(!m_unit->state().alarmMonEnabled[4]);
    QCOMPARE(m_unit->state().sequences[2], QStringLiteral("AEAf@@@@@@L"));
    QCOMPARE(m_unit->maxInFlight(), 1);
}

void TestSettingsEndToEnd::submitAllBatches_data()
{
    QTest::addColumn<int>("batch");
    QTest::addColumn<int>("count");
    QTest::newRow("settings") << 0 << 16;
    QTest::newRow("labels") << 1 << 17;
    QTest::newRow("sequences") << 2 << 18;
}

void TestSettingsEndToEnd::submitAllBatches()
{
    QFETCH(int, batch);
    QFETCH(int, count);
    const qint16 idx = addUnit(QStringLiteral("127.0.0.22"), QStringLiteral("pw"));
    for (int k = 0; k < 9; ++k) {
        m_unit->state().sequences[k] = QStringLiteral("@@@@@@@@@@%1").arg(QChar(char16_t(u'A' + k)));
        m_unit->state().alarmLabels[k] = QStringLiteral("Alarm %1").arg(k + 1);
    }
    for (int i = 0; i < 16; ++i)
        m_unit->state().settings[i] = i + 1;
    for (int i = 0; i < 17; ++i)
        m_unit->state().labels[i] = QStringLiteral("L%1").arg(i);
    frmSettings* w = openSettings(idx);
    QPushButton* buttons[3] = {w->cmdSetSubmitAll, w->cmdLblSubmitAll, w->cmdSeqSubmitAll};
    QPushButton* button = buttons[batch];
    const QString caption = button->text();
    QStringList captions;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (captions.isEmpty() || captions.last() != button->text())
            captions << button->text();
    });
    watch.start(5);
    if (batch == 2)
        w->cmbSeq->setCurrentIndex(3);
    button->click();
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx) && button->isEnabled(), 20000);
    watch.stop();
    QCOMPARE(button->text(), caption);
    QVERIFY2(captions.contains(QStringLiteral("Processing #2")), qPrintable(captions.join(',')));

    const QList<FakeUnitRequest> got = commandsReceived();
    QCOMPARE(got.size(), count);
    QStringList seen;
    for (const FakeUnitRequest& r : got) {
        if (batch == 0)
            seen << r.param("cmd2_sp") + r.param("param_sp") + QLatin1Char('=') + r.param("newdata_sp");
        else if (batch == 1)
            seen << r.param("cmd2_sp") + QLatin1Char('=') + r.param("newdata_sp");
        else
            seen << r.param("cmd3_sp") + r.param("param_sp") + QLatin1Char('=') + r.param("newdata_sp");
    }
    QStringList expected;
    if (batch == 0) {
        for (int i = 0; i < 16; ++i)
            expected << QStringLiteral("%1%2=%3").arg(QChar(char16_t(u'a' + i / 2))).arg(i % 2).arg(i + 1);
    } else if (batch == 1) {
        for (int i = 0; i < 17; ++i)
            expected << SettingsRules::labelCode(i) + QStringLiteral("=L%1").arg(i);
    } else {
        QList<int> order{3, 0, 1, 2, 4, 5, 6, 7, 8};
        for (int k : order) {
            expected << QString::number(k) + QStringLiteral("0=@@@@@@@@@@") + QChar(char16_t(u'A' + k));
            expected << QString::number(k) + QStringLiteral("1=Alarm ") + QString::number(k + 1);
        }
    }
    QCOMPARE(seen, expected);
    QCOMPARE(m_unit->maxInFlight(), 1);
}

void TestSettingsEndToEnd::submitAllSettingsSendsNothingForText_data()
{
    QTest::addColumn<QString>("locale"); // the operator's system language
    QTest::addColumn<int>("box");        // 0 to 15, in the job's order: a0, a1, b0, ... h1
    QTest::addColumn<QString>("typed");
    QTest::newRow("C, first box, a fraction") << "C" << 0 << QStringLiteral("1.5");
    QTest::newRow("C, last box, digits and letters") << "C" << 15 << QStringLiteral("12abc");
    QTest::newRow("C, a middle box, empty") << "C" << 7 << QString();
    QTest::newRow("de_DE, German fraction") << "de_DE" << 4 << QStringLiteral("1,5");
    QTest::newRow("de_DE, English grouping") << "de_DE" << 9 << QStringLiteral("1,000");
    QTest::newRow("hi_IN, Devanagari fraction") << "hi_IN" << 12 << QStringLiteral("\u0967.\u096B");
}

// "Submit all settings" with one box holding text that is no whole number: a beep and a message
// naming that box, no job begun, and the unit hears nothing, not even the other fifteen values;
// once corrected, the job sends all sixteen, each once.
void TestSettingsEndToEnd::submitAllSettingsSendsNothingForText()
{
    QFETCH(QString, locale);
    QFETCH(int, box);
    QFETCH(QString, typed);
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    const qint16 idx = addUnit(QStringLiteral("127.0.0.28"), QStringLiteral("pw"));
    QVERIFY(idx >= 0);
    for (int i = 0; i < 16; ++i)
        m_unit->state().settings[i] = i + 1;
    frmSettings* w = openSettings(idx);
    const std::array<QLineEdit*, 2>* rows[8] = {&w->txtSilSet,         &w->txtOverSet,        &w->txtSilONAlarmDet,
                                                &w->txtSilOFFAlarmDet, &w->txtOverONAlarmDet, &w->txtOverOFFAlarmDet,
                                                &w->txtExtONAlarmDet,  &w->txtExtOFFAlarmDet};
    QLineEdit* edited = (*rows[box / 2])[size_t(box % 2)];
    QCOMPARE(edited->text(), QString::number(box + 1));
    edited->setText(typed);
    ui::clearJournal();
    w->cmdSetSubmitAll->click();
    const QList<ui::JournalEntry> told = ui::journal();
    QCOMPARE(told.size(), 2);
    QCOMPARE(told.at(0).kind, QStringLiteral("beep"));
    QVERIFY2(told.at(1).text.contains(QStringLiteral("\" takes a whole number")), qPrintable(told.at(1).text));
    QCOMPARE(edited->selectedText(), typed);
    // Whatever the click queued has been sent and answered by now: the unit heard nothing.
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 20000);
    QCOMPARE(commandsReceived().size(), 0);
    QVERIFY(w->cmdSetSubmitAll->isEnabled());
    QVERIFY(!g_SubmitAllSettingsBusy);

    edited->setText(QString::number(box + 1));
    w->cmdSetSubmitAll->click();
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx) && w->cmdSetSubmitAll->isEnabled(), 20000);
    QStringList seen, expected;
    for (const FakeUnitRequest& r : commandsReceived())
        seen << r.param("cmd2_sp") + r.param("param_sp") + QLatin1Char('=') + r.param("newdata_sp");
    for (int i = 0; i < 16; ++i)
        expected << QStringLiteral("%1%2=%3").arg(QChar(char16_t(u'a' + i / 2))).arg(i % 2).arg(i + 1);
    QCOMPARE(seen, expected);
}

// A second unit polls while a submit-all job runs. The job's caption counts its own unit's requests
// only, and the job ends with its own unit's last answer: while the first command is in flight the
// other unit answers a command that was alone in its queue, while the last command is in flight it
// queues three pages, and it is still polling when the job ends.
void TestSettingsEndToEnd::submitAllCaptionFollowsItsOwnUnit()
{
    const qint16 idx = addUnit(QStringLiteral("127.0.0.26"), QStringLiteral("pw"));
    QVERIFY(idx >= 0);
    FakeUnit other;
    QVERIFY(other.start(QStringLiteral("127.0.0.27")));
    other.setPassword(FakeUnit::Admin, QStringLiteral("pw2"));
    const qint16 otherIdx = addUnit(other, QStringLiteral("pw2"));
    QVERIFY(otherIdx >= 0);
    for (int i = 0; i < 16; ++i)
        m_unit->state().settings[i] = i + 1;
    frmSettings* w = openSettings(idx);
    // The settings window took its unit out of the poll loop; the other one polls on.
    m_poll.start(100);
    QTRY_VERIFY_WITH_TIMEOUT(meter(otherIdx)->accLevel() == 3, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(other.requests().size() > 6, 20000);

    QPushButton* button = w->cmdSetSubmitAll;
    const QString normal = button->text();
    INETThread* own = meter(idx)->QueObj;
    bool enabledWhileRunning = false;
    bool held = false;
    bool otherEmptied = false;
    QString captionBefore;
    QString captionAfterOther;
    QObject scope;
    connect(m_unit.get(), &FakeUnit::requestReceived, &scope, [&](const FakeUnitRequest&) {
        enabledWhileRunning |= button->isEnabled() || !g_SubmitAllSettingsBusy;
        if (!held) {
            // The job's first command has reached its unit. Meanwhile the other unit's operator
            // pulses a relay, the one request in that unit's queue, and its answer comes back empty.
            held = true;
            m_poll.stop();
            otherEmptied = QTest::qWaitFor([&] { return idle(otherIdx); }, 60000);
            other.addFailure(FakeUnit::Failure::EmptyBody, QStringLiteral("get.spi"), 1);
            meter(otherIdx)->Relays_LeftClickMom(0);
            otherEmptied = otherEmptied && QTest::qWaitFor([&] { return idle(otherIdx); }, 60000)
                           && other.requests().last().param(QStringLiteral("cmd_sp")) == QLatin1String("m");
            enabledWhileRunning |= button->isEnabled() || !g_SubmitAllSettingsBusy;
            m_poll.start(100);
        }
        if (!captionBefore.isNull() || own->ListCount() != 1)
            return;
        // The job's last command has reached its unit and is not answered yet.
        captionBefore = button->text();
        downloadLabels(otherIdx);
        downloadSettings(otherIdx);
        downloadAlarmData(otherIdx);
        captionAfterOther = button->text();
    });
    button->click();
    QVERIFY(g_SubmitAllSettingsBusy);
    QCOMPARE(button->text(), QStringLiteral("Processing #16"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx) && !g_SubmitAllSettingsBusy, 30000);
    QCOMPARE(commandsReceived().size(), 16);
    QVERIFY(otherEmptied);
    QVERIFY(!enabledWhileRunning);
    QCOMPARE(captionBefore, normal);
    QCOMPARE(captionAfterOther, normal);
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), normal);
    // The other unit's answers and reports after the job change nothing.
    m_poll.stop();
    QTRY_VERIFY_WITH_TIMEOUT(idle(otherIdx), 20000);
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), normal);
}

void TestSettingsEndToEnd::adminPasswordChange()
{
    const qint16 idx = addUnit(QStringLiteral("127.0.0.23"), QStringLiteral("old1"));
    frmSettings* w = openSettings(idx);
    // The reader password first: it never becomes the program's password.
    w->txtAdminSet[2]->setText(QStringLiteral("rdr"));
    w->cmdAdminSubmit[2]->click();
    w->txtAdminSet[0]->setText(QStringLiteral("n&w=1#"));
    w->cmdAdminSubmit[0]->click();
    w->txtLbl[1]->setText(QStringLiteral("Desk"));
    w->cmdLblSubmit[1]->click();
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 10000);
    const QList<FakeUnitRequest> got = commandsReceived();
    QCOMPARE(got.size(), 3);
    QCOMPARE(got[0].param("pw_sp"), QStringLiteral("old1"));
    QCOMPARE(got[1].param("pw_sp"), QStringLiteral("old1"));
    QCOMPARE(got[1].param("newdata_sp"), QStringLiteral("n&w=1#"));
    QCOMPARE(got[2].param("pw_sp"), QStringLiteral("n&w=1#"));
    QCOMPARE(m_unit->state().labels[1], QStringLiteral("Desk"));
    QCOMPARE(meter(idx)->accPW(), QStringLiteral("n&w=1#"));
    QCOMPARE(m_unit->state().passwords[FakeUnit::Reader], QStringLiteral("rdr"));

    // Closing reconnects the unit, which logs in with the new password.
    m_main->lstDisplay->setEnabled(false);
    w->close();
    QVERIFY(m_main->lstDisplay->isEnabled());
    m_poll.start(200);
    QTRY_COMPARE_WITH_TIMEOUT(status(idx), QStringLiteral("Logged in as Admin"), 10000);
}

// The unit keeps 8-bit text: a name, password or alarm label holding a character outside
// Windows-1252 is refused in its box with a message under the window's caption, and nothing reaches
// the unit: a submit-all job does not begin. The same text in Western letters then goes through.
void TestSettingsEndToEnd::textTheUnitCannotTakeIsRefused_data()
{
    QTest::addColumn<int>("which"); // 0 a name, 1 all names, 2 a password, 3 an alarm label, 4 all alarms
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("accepted");
    const QString rule = QStringLiteral("  The unit stores only Western European (Windows-1252) characters.");
    QTest::newRow("unit name") << 0 << QStringLiteral("\u0141\u00f3d\u017a")
                               << QStringLiteral(
                                      "\"\u0141\u00f3d\u017a\" holds \"\u0141\", which the unit cannot store.")
                                      + rule
                               << QStringLiteral("L\u00f3dz");
    QTest::newRow("submit all labels") << 1 << QStringLiteral("Input \u0394 \U0001F3A4")
                                       << QStringLiteral(
                                              "\"Input \u0394 \U0001F3A4\" holds \"\u0394\", which the unit cannot "
                                              "store.")
                                              + rule
                                       << QStringLiteral("Input D");
    QTest::newRow("password") << 2 << QStringLiteral("has\u0142o")
                              << QStringLiteral("The password holds a character the unit cannot store.") + rule
                              << QStringLiteral("haslo");
    QTest::newRow("alarm label") << 3 << QStringLiteral("\u0422\u0440\u0435\u0432\u043e\u0433\u0430 1")
                                 << QStringLiteral(
                                        "\"\u0422\u0440\u0435\u0432\u043e\u0433\u0430 1\" holds \"\u0422\", which "
                                        "the unit cannot store.")
                                        + rule
                                 << QStringLiteral("Alarm one");
    QTest::newRow("submit all sequences")
        << 4 << QStringLiteral("\u8b66\u5831 \u0391")
        << QStringLiteral("\"\u8b66\u5831 \u0391\" holds \"\u8b66\", which the unit cannot store.") + rule
        << QStringLiteral("Alarm A");
}

void TestSettingsEndToEnd::textTheUnitCannotTakeIsRefused()
{
    QFETCH(int, which);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, accepted);
    const qint16 idx = addUnit(QStringLiteral("127.0.0.24"), QStringLiteral("pw"));
    m_unit->state().labels[15] = QStringLiteral("Door");
    frmSettings* w = openSettings(idx);
    QLineEdit* boxes[5] = {w->txtLbl[0], w->txtLbl[15], w->txtAdminSet[1], w->txtAlarmLabel, w->txtAlarmLabel};
    QPushButton* buttons[5] = {w->cmdLblSubmit[0], w->cmdLblSubmitAll, w->cmdAdminSubmit[1], w->cmdSeqSubmit,
                               w->cmdSeqSubmitAll};
    QLineEdit* box = boxes[which];
    QPushButton* button = buttons[which];
    const LocationData before = Locations.at(idx);
    ui::clearJournal();
    box->setText(typed);
    QVERIFY(button->isEnabled());
    button->click();
    QCOMPARE(ui::journal().size(), 1);
    QCOMPARE(ui::journal().at(0).kind, QStringLiteral("msgbox"));
    QCOMPARE(ui::journal().at(0).caption, g_AppTitleVersion);
    QCOMPARE(ui::journal().at(0).text, message);
    // The text stays in its box, its first such character marked; the record is as it was.
    QCOMPARE(box->text(), typed);
    QCOMPARE(box->selectionStart(), SettingsRules::firstCharUnitCannotTake(typed));
    QCOMPARE(Locations.at(idx).UnitName, before.UnitName);
    QCOMPARE(Locations.at(idx).ExtInputs[0].Name, before.ExtInputs[0].Name);
    QCOMPARE(Locations.at(idx).AlarmLabel, before.AlarmLabel);
    // Nothing queued for the unit, and no job begun: the button is there for the next try.
    QVERIFY(idle(idx));
    QVERIFY(button->isEnabled());
    QVERIFY(!g_SubmitAllLabelsBusy && !g_SubmitAllSequencesBusy);

    // The next accepted command is the first the unit hears.
    box->setText(accepted);
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx) && !commandsReceived().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 10000);
    const QList<FakeUnitRequest> got = commandsReceived();
    QStringList sent;
    for (const FakeUnitRequest& r : got)
        sent << r.param("newdata_sp");
    QVERIFY2(sent.contains(accepted), qPrintable(sent.join(u'|')));
    QVERIFY2(!sent.contains(typed), qPrintable(sent.join(u'|')));
    if (which == 1)
        QCOMPARE(got.size(), 17);
    else if (which == 4)
        QCOMPARE(got.size(), 18); // the nine sequences and their labels
    else if (which == 3)
        QCOMPARE(got.size(), 2); // the sequence and its label
    else
        QCOMPARE(got.size(), 1);
    QCOMPARE(ui::journal().size(), 1);
}

void TestSettingsEndToEnd::addressChange()
{
    const qint16 idx = addUnit(QStringLiteral("127.0.0.24"), QStringLiteral("pw"));
    const QString newKey = QStringLiteral("127.0.0.25:") + QString::number(m_unit->port());
    frmSettings* w = openSettings(idx);
    // Names submitted before the address are answered first and move nothing.
    w->txtLbl[0]->setText(QStringLiteral("Moved"));
    w->cmdLblSubmit[0]->click();
    w->optTabs[5]->setChecked(true);
    w->chkStatIP->setChecked(true);
    w->txtStatIP[0]->setText(QStringLiteral("127"));
    w->txtStatIP[1]->setText(QStringLiteral("0"));
    w->txtStatIP[2]->setText(QStringLiteral("0"));
    w->txtStatIP[3]->setText(QStringLiteral("25"));
    QVERIFY(w->cmdIPSubmit->isEnabled());
    QPointer<frmSettings> old(w);
    w->cmdIPSubmit->click();
    QVERIFY(!w->lblUpdateIP->isHidden());

    // The window comes back for the new key on its Labels page.
    QTRY_VERIFY_WITH_TIMEOUT(!old && frmSettings::instance(), 10000);
    frmSettings* again = frmSettings::instance();
    QCOMPARE(again->windowTitle(), QStringLiteral("Settings for ") + newKey);
    QVERIFY(again->optTabs[1]->isChecked());
    QVERIFY(again->lblUpdateIP->isHidden());
    QCOMPARE(meter(idx)->HostPortIDx(), newKey);
    QCOMPARE(row(idx)->text(0), newKey);
    QCOMPARE(m_unit->address(), QStringLiteral("127.0.0.25"));
    const QList<FakeUnitRequest> got = commandsReceived();
    QCOMPARE(got[0].param("cmd2_sp"), QStringLiteral("1"));
    QCOMPARE(got[1].queryWithoutPassword(), QStringLiteral("newdata_sp=1270000000250&cmd2_sp=s"));

    // Closing the reopened window reconnects the unit at its new address.
    m_unit->clearRequests();
    again->close();
    m_poll.start(200);
    auto loggedIn = [&] {
        for (const FakeUnitRequest& r : m_unit->requests())
            if (r.page == QLatin1String("logindata.htm"))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(loggedIn(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(meter(idx)->accLevel() == 3, 10000);
    QCOMPARE(row(idx)->checkState(0), Qt::Checked);
}

void TestSettingsEndToEnd::exportOfReportedSettings()
{
    const qint16 idx = addUnit(QStringLiteral("127.0.0.26"), QStringLiteral("pw"));
    FakeUnitState& s = m_unit->state();
    for (int i = 0; i < 16; ++i)
        s.settings[i] = 20 + i;
    s.staticIP = false;
    s.ipAddress = {192, 168, 1, 5};
    for (int i = 0; i < 17; ++i)
        s.labels[i] = QStringLiteral("Name%1").arg(i);
    for (int k = 0; k < 9; ++k) {
        s.sequences[k] = QStringLiteral("AEAf@@@@@@L");
        s.alarmLabels[k] = QStringLiteral("A%1").arg(k);
    }
    frmSettings* w = openSettings(idx);
    const QString path = m_home.path() + QStringLiteral("/export.txt");
    ui::queueFileName(path);
    w->cmdExport_Click();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray expected;
    for (int i = 0; i < 16; ++i)
        expected += SettingsRules::valueKey(i).toLatin1() + "<%%>" + QByteArray::number(20 + i) + "\r\n";
    expected += "s<%%>off\r\ns1<%%>192\r\ns2<%%>168\r\ns3<%%>1\r\ns4<%%>5\r\nLBLS\r\n";
    for (int i = 0; i < 17; ++i)
        expected += SettingsRules::labelKey(i).toLatin1() + "<%%>Name" + QByteArray::number(i) + "\r\n";
    expected += "ALARMS\r\n";
    for (int k = 0; k < 9; ++k)
        expected += "AEAf@@@@@@L\r\n";
    for (int k = 0; k < 9; ++k)
        expected += "A" + QByteArray::number(k) + "\r\n";
    QCOMPARE(file.readAll(), expected);
    file.close();

    // Imported into the same window it changes nothing and sends nothing.
    ui::queueFileName(path);
    w->cmdImport_Click();
    for (int row = 0; row < 8; ++row)
        QVERIFY(!w->valueButton(row, 0)->isEnabled() && !w->valueButton(row, 1)->isEnabled());
    // The window's commands go through the unit's queue: one queued now arrives first of all.
    QVERIFY(commandsReceived().isEmpty());
    meter(idx)->QueObj->AddQue(QStringLiteral("GET"), m_unit->key(), QStringLiteral("get.spi"),
                               QStringLiteral("param_sp=2&cmd_sp=c"), 5000, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!commandsReceived().isEmpty(), 8000);
    QCOMPARE(commandsReceived().at(0).queryWithoutPassword(), QStringLiteral("param_sp=2&cmd_sp=c"));
}

// A name longer than the box as the unit reports it: the box holds 16 characters, typing adds
// nothing, leaving strips quotes even without typing, and Submit sends at most 16 characters.
void TestSettingsEndToEnd::reportedLongNameKeepsTheBoxRules()
{
    const qint16 idx = addUnit(QStringLiteral("127.0.0.26"), QStringLiteral("pw"));
    m_unit->state().labels[0] = QStringLiteral("Studio North Wing A");
    m_unit->state().labels[1] = QStringLiteral("Left");
    frmSettings* w = openSettings(idx);
    QCOMPARE(w->txtLbl[0]->text(), QStringLiteral("Studio North Win"));
    QApplication::setActiveWindow(w);
    w->txtLbl[0]->setFocus();
    QTRY_VERIFY(w->txtLbl[0]->hasFocus());
    w->txtLbl[0]->end(false);
    QTest::keyClicks(w->txtLbl[0], QStringLiteral("gXYZ"));
    QCOMPARE(w->txtLbl[0]->text(), QStringLiteral("Studio North Win"));

    // Quotes in a name the program wrote into the box go when the box is left, nothing typed.
    w->txtLbl[1]->setText(QStringLiteral("\"Desk\" 'B'"));
    w->txtLbl[1]->setFocus();
    QTRY_VERIFY(w->txtLbl[1]->hasFocus());
    w->txtLbl[0]->setFocus();
    QTRY_COMPARE(w->txtLbl[1]->text(), QStringLiteral("Desk B"));

    QVERIFY(w->cmdLblSubmit[0]->isEnabled());
    w->cmdLblSubmit[0]->click();
    w->cmdLblSubmit[1]->click();
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 10000);
    const QList<FakeUnitRequest> got = commandsReceived();
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].param("newdata_sp"), QStringLiteral("Studio North Win"));
    QCOMPARE(got[1].param("newdata_sp"), QStringLiteral("Desk B"));
    QCOMPARE(m_unit->state().labels[0], QStringLiteral("Studio North Win"));
    QCOMPARE(Locations.at(idx).UnitName, QStringLiteral("Studio North Win"));
}

namespace {
enum class SettingsEnding { SaveWhileOpen, Close, CloseAtShutdown };
}
Q_DECLARE_METATYPE(SettingsEnding)

void TestSettingsEndToEnd::settingsWindowSavesUnitAsBefore_data()
{
    QTest::addColumn<bool>("connectedAtOpen");
    QTest::addColumn<bool>("operatorTicksAndUnticks"); // while the window is open
    QTest::addColumn<SettingsEnding>("ending");
    QTest::addColumn<QByteArray>("saved"); // the unit's [HOST.CONNECTED] value in the file

    QTest::newRow("connected, File > Save while open")
        << true << false << SettingsEnding::SaveWhileOpen << QByteArray("1");
    QTest::newRow("connected, closed") << true << false << SettingsEnding::Close << QByteArray("1");
    QTest::newRow("connected, closed at shutdown, then saved")
        << true << false << SettingsEnding::CloseAtShutdown << QByteArray("1");
    QTest::newRow("disconnected, File > Save while open")
        << false << false << SettingsEnding::SaveWhileOpen << QByteArray("0");
    // The operator's own choice wins over the window's hold.
    QTest::newRow("connected, operator ticks and unticks it, File > Save while open")
        << true << true << SettingsEnding::SaveWhileOpen << QByteArray("0");
}

// The settings window takes its unit out of the poll loop only while it is open: a save meanwhile
// (File > Save, the close's own save, the save at shutdown after the window has closed without
// connecting it again) keeps the unit as it was when the window opened, unless the operator has
// connected or disconnected it since.
void TestSettingsEndToEnd::settingsWindowSavesUnitAsBefore()
{
    QFETCH(bool, connectedAtOpen);
    QFETCH(bool, operatorTicksAndUnticks);
    QFETCH(SettingsEnding, ending);
    QFETCH(QByteArray, saved);

    const qint16 idx = addUnit(QStringLiteral("127.0.0.26"), QStringLiteral("pw"));
    QVERIFY(idx >= 0);
    g_WorkspaceFile = m_home.filePath(QStringLiteral("held.wsw"));
    QVERIFY(ProcessWorkSpaceSave());
    if (!connectedAtOpen)
        DisconnectLocation(row(idx));
    frmSettings* w = openSettings(idx);
    QVERIFY(w);
    QCOMPARE(row(idx)->checkState(0), Qt::Unchecked);
    if (operatorTicksAndUnticks) {
        QTreeWidgetItem* r = row(idx);
        r->setCheckState(0, Qt::Checked);
        m_main->lstDisplay_ItemCheck(r);
        QCOMPARE(row(idx)->checkState(0), Qt::Checked);
        r->setCheckState(0, Qt::Unchecked);
        m_main->lstDisplay_ItemCheck(r);
    }
    const auto savedState = [] {
        QFile file(g_WorkspaceFile);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        for (const char* value : {"0", "1"}) {
            if (bytes.contains(frameRecord(QByteArray("[HOST.CONNECTED]") + value)))
                return QByteArray(value);
        }
        return QByteArray("none");
    };

    m_unit->clearRequests();
    switch (ending) {
    case SettingsEnding::SaveWhileOpen:
        QVERIFY(m_main->mnuSave_Click());
        QVERIFY(frmSettings::instance());
        QCOMPARE(savedState(), saved);
        // Still out of the poll loop for the window.
        QCOMPARE(row(idx)->checkState(0), Qt::Unchecked);
        break;
    case SettingsEnding::Close: {
        w->close();
        QCOMPARE(savedState(), saved);
        // Logged in again by the poll loop.
        m_poll.start(200);
        QTRY_VERIFY_WITH_TIMEOUT(meter(idx)->accLevel() == 3, 10000);
        QCOMPARE(row(idx)->checkState(0), Qt::Checked);
        bool loginAsked = false;
        for (const FakeUnitRequest& r : m_unit->requests())
            loginAsked = loginAsked || r.page == QLatin1String("logindata.htm");
        QVERIFY(loginAsked);
        // The hold ended with the window: a disconnection now is saved as one.
        m_poll.stop();
        DisconnectLocation(row(idx));
        QVERIFY(m_main->mnuSave_Click());
        QCOMPARE(savedState(), QByteArray("0"));
        break;
    }
    case SettingsEnding::CloseAtShutdown:
        g_AppClosing = true;
        frmSettings::unload();
        QVERIFY(!frmSettings::instance());
        QVERIFY(ProcessWorkSpaceSave());
        QCOMPARE(savedState(), saved);
        // Not connected again at shutdown.
        QCOMPARE(row(idx)->checkState(0), Qt::Unchecked);
        break;
    }
}

void TestSettingsEndToEnd::typedNumbersReachTheUnit_data()
{
    QTest::addColumn<QString>("locale"); // the operator's system language
    QTest::addColumn<QString>("badDelay");
    QTest::addColumn<QString>("delay"); // 30 as the language writes it
    QTest::addColumn<QString>("badPause");
    QTest::addColumn<QString>("pause"); // 1500 as the language writes it
    const QString nbsp(QChar(0x00A0)), nnbsp(QChar(0x202F));
    QTest::newRow("C") << "C"
                       << "3.0"
                       << "30"
                       << "1.500"
                       << "1,500";
    QTest::newRow("de_DE") << "de_DE"
                           << "3,0"
                           << "30"
                           << "1,500"
                           << "1.500";
    QTest::newRow("fr_FR") << "fr_FR"
                           << "3,0"
                           << "30"
                           << "1.500" << QStringLiteral("1") + nnbsp + QStringLiteral("500");
    QTest::newRow("ru_RU") << "ru_RU"
                           << "3.0"
                           << "30"
                           << "1,500" << QStringLiteral("1") + nbsp + QStringLiteral("500");
    QTest::newRow("ar_EG") << "ar_EG" << QStringLiteral("\u0663\u066B\u0660") << QStringLiteral("\u0663\u0660")
                           << "1,500" << QStringLiteral("\u0661\u066C\u0665\u0660\u0660");
    QTest::newRow("hi_IN") << "hi_IN" << QStringLiteral("\u0969.\u0966") << QStringLiteral("\u0969\u0966") << "1.500"
                           << QStringLiteral("\u0967\u096B\u0966\u0966");
}

// A delay of the tolerance page and an alarm pause, typed as the operator's language writes them:
// the unit receives the number meant in plain digits; a text that is no whole number there is
// refused with a message naming the box, and the unit receives nothing for it.
void TestSettingsEndToEnd::typedNumbersReachTheUnit()
{
    QFETCH(QString, locale);
    QFETCH(QString, badDelay);
    QFETCH(QString, delay);
    QFETCH(QString, badPause);
    QFETCH(QString, pause);
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    const qint16 idx = addUnit(QStringLiteral("127.0.0.27"), QStringLiteral("pw"));
    QVERIFY(idx >= 0);
    m_unit->state().settings[7] = 20;
    m_unit->state().sequences[2] = QStringLiteral("@@@@@@@@@@@");
    frmSettings* w = openSettings(idx);
    const auto refusedNaming = [](const QString& name) {
        const QList<ui::JournalEntry> told = ui::journal();
        return told.size() == 2 && told.at(0).kind == QLatin1String("beep")
               && told.at(1).text.startsWith(QLatin1Char('"') + name + QStringLiteral("\" takes a whole number"));
    };

    // Channel 2 silence alarm OFF delay.
    w->txtSilOFFAlarmDet[1]->setText(badDelay);
    ui::clearJournal();
    w->cmdSilOFFAlarmDet[1]->click();
    QVERIFY(refusedNaming(QStringLiteral("Channel 2 silence alarm OFF delay value")));
    QCOMPARE(Locations.at(idx).SilOffDelay[1], quint8(20));
    w->txtSilOFFAlarmDet[1]->setText(delay);
    ui::clearJournal();
    w->cmdSilOFFAlarmDet[1]->click();
    QCOMPARE(ui::journal().size(), 0);

    // Alarm 3: event 1, action 5 after a pause, repeat 12.
    w->cmbSeq->setCurrentIndex(2);
    w->cmbEvent->setCurrentIndex(1);
    w->cmbAction[0]->setCurrentIndex(5);
    w->txtRepDelay->setText(QStringLiteral("12"));
    w->txtPause[0]->setText(badPause);
    ui::clearJournal();
    w->cmdSeqSubmit->click();
    QVERIFY(refusedNaming(QStringLiteral("Pause (action 1)")));
    QCOMPARE(Locations.at(idx).Sequence[2], QStringLiteral("@@@@@@@@@@@"));
    w->txtPause[0]->setText(pause);
    ui::clearJournal();
    w->cmdSeqSubmit->click();
    QCOMPARE(ui::journal().size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(idle(idx), 10000);

    SettingsRules::Sequence meant;
    meant.event = 1;
    meant.action = {5, 0, 0};
    meant.pause = {1500, 0, 0};
    meant.repeat = 12;
    const QString sequence = SettingsRules::constructSequence(meant);
    QStringList queries;
    for (const FakeUnitRequest& r : commandsReceived())
        queries << r.queryWithoutPassword();
    QCOMPARE(queries, (QStringList{QStringLiteral("param_sp=1&newdata_sp=30&cmd2_sp=d"),
                                   QStringLiteral("newdata_sp=") + sequence + QStringLiteral("&param_sp=0&cmd3_sp=2"),
                                   queries.value(2)}));
    QCOMPARE(queries.size(), 3); // the alarm's label follows its sequence
    QVERIFY(queries.at(2).contains(QLatin1String("param_sp=1&cmd3_sp=2")));
    QCOMPARE(m_unit->state().settings[7], 30);
    QCOMPARE(m_unit->state().sequences[2], sequence);
}

QTEST_MAIN(TestSettingsEndToEnd)
#include "tst_settings_e2e.moc"
