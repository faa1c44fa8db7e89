// Showing a unit record: the main-list row and the monitor window's controls.
#include "monitor/UpdateData.h"
#include "mainwindow/UnitRows.h"

#include "controls/AlarmStates.h"
#include "controls/Channel.h"
#include "controls/LED.h"
#include "controls/RelayBox.h"
#include "core/FileHelpers.h"
#include "mainwindow/WindowHelpers.h"
#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "monitor/frmMeter.h"
#include "platform/ProgramFolder.h"
#include "platform/VbError.h"
#include "platform/VbTimer.h"
#include "tests/support/RenderPictures.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "unitlink/LocationLink.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cmath>

namespace {

// Builds one fully filled record whose values are chosen so each control shows something distinct.
// Channel 1 is enabled at 128, channel 2 is disabled at 7. Silence limits are 10 and 30, overload
// limits are 90 and 100. Relays 1 and 5 are on and relay 3 is locked. Only alarm 9 is set in the
// state bits.
LocationData sampleRecord()
{
    LocationData r;
    r.UnitName = QStringLiteral("Studio A");
    r.Channels[0] = {QStringLiteral("Left"), 128, true};
    r.Channels[1] = {QStringLiteral("Right"), 7, false};
    r.SilenceAlarms[0] = {QStringLiteral("Silence L"), 10, true};
    r.SilenceAlarms[1] = {QStringLiteral("Silence R"), 30, false};
    r.OverloadAlarms[0] = {QStringLiteral("Over L"), 90, true};
    r.OverloadAlarms[1] = {QStringLiteral("Over R"), 100, true};
    r.CustomLEDs[0] = {QStringLiteral("Door"), true};
    r.CustomLEDs[1] = {QStringLiteral("Fan"), false};
    r.ExtInputs[0] = {QStringLiteral("Mains"), false};
    r.ExtInputs[1] = {QStringLiteral("UPS"), true};
    // Relay fields are caption, State and lock, as the relay cell and ButtonState/LockState checks
    // below read them back.
    for (int i = 0; i < 6; ++i)
        r.UnitRelays[i] = {QStringLiteral("Relay %1").arg(i + 1), quint8(i == 0 || i == 4 ? 1 : 0),
                           quint8(i == 2 ? 1 : 0)};
    // 256 is bit 8, so of the nine alarms only the ninth is on.
    r.AlarmStateBits = 256;
    for (int k = 0; k < 9; ++k) {
        r.AlarmLabel[k] = QStringLiteral("Alarm %1").arg(k + 1);
        // Every sequence is 11 characters: a first character of code 65, or 64 for the fourth
        // alarm, then ten more.
        r.Sequence[k] = QString(QChar(k == 3 ? 64 : 65)) + QStringLiteral("AAAAAAAAAA");
    }
    return r;
}

} // namespace

class TestUpdateData : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void thresholds_data();
    void thresholds();
    void listCellTexts();

    void showsRecordInRowAndWindow();
    void alarmBits_data();
    void alarmBits();
    void sequencesDecideConfiguredLook();
    void sameRecordTwiceChangesNothing();
    void disconnectedUnitUpdatesRowOnly();
    void withoutListUpdateRowStays();
    void pleaseWaitReplacedByEmptyName();
    void limitAbove100KeepsScaleAndIsLogged_data();
    void limitAbove100KeepsScaleAndIsLogged();
    void invalidIndexOrClosingDoesNothing();
    void resetLocationOnDisconnect();
    void windowOpenedLaterShowsItsUnit();

private:
    // The fixture is created once in initTestCase and shared by every case, so global state a case
    // changes must be put back before it ends.
    std::unique_ptr<MonitorFixture> f;
    frmMain* m_main = nullptr;
    qint16 m_idx = 0;
    // These helpers always look up the current unit, form and list row by m_idx. A case that
    // disconnects or reconnects therefore still reaches the live objects.
    MeterUnit* unit() const { return MonitorFixture::unit(m_idx); }
    frmMeter* meter() const { return windowOf(Meters.at(m_idx)); }
    QTreeWidgetItem* row() const { return findUnitRow(unit()->HostPortIDx()); }
    // Finds a column by its key in the main list rather than by position, so reordering columns
    // does not break the checks.
    QString cell(const char* key) const
    {
        return row()->text(ColumnIndex(m_main->lstDisplay, QString::fromLatin1(key)));
    }
    QString errorLog() const { return f->errorLog(); }
};

void TestUpdateData::initTestCase()
{
    f = std::make_unique<MonitorFixture>();
    m_main = f->main.get();
}

void TestUpdateData::init()
{
    // Each case starts from the fixture's reset state, then adds one unit. Its index, meter form
    // and list row must all exist before the case runs.
    QVERIFY(f->beginCase());
    // A unit on a port nobody listens on: the poll timer never ticks here, nothing is sent.
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.1"), QStringLiteral("9"), QStringLiteral("pw")));
    // A negative index would mean the host:port key was not registered.
    m_idx = Host2Index(QStringLiteral("127.0.0.1:9"));
    QVERIFY(m_idx >= 0);
    QVERIFY(unit()->Connected());
    QVERIFY(meter());
    QVERIFY(row());
}

// The threshold is the limit scaled by 2.55 to a byte and rounded as the row names describe. For
// example, 10 gives 25.5, which rounds to 26, and 100 gives exactly 255.
void TestUpdateData::thresholds_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("threshold");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("10 (25.5 up to even)") << 10 << 26;
    QTest::newRow("30 (76.5 down to even)") << 30 << 76;
    QTest::newRow("50 (just below 127.5)") << 50 << 127;
    QTest::newRow("70 (178.5 down to even)") << 70 << 178;
    QTest::newRow("90") << 90 << 229;
    QTest::newRow("100") << 100 << 255;
    // Above 100 the threshold does not fit a byte (-1: overflow).
    QTest::newRow("101 overflows") << 101 << -1;
    // 255 still fits the quint8 argument, so the overflow comes from the scaled result, not from
    // the conversion.
    QTest::newRow("255 overflows") << 255 << -1;
}

void TestUpdateData::thresholds()
{
    QFETCH(int, limit);
    QFETCH(int, threshold);
    // A negative expected threshold marks the overflow rows. The call must throw VbError number 6
    // instead of returning.
    if (threshold < 0) {
        try {
            meterThreshold(quint8(limit));
            QFAIL("no overflow");
        } catch (const VbError& e) {
            QCOMPARE(e.number(), 6);
        }
    } else {
        QCOMPARE(int(meterThreshold(quint8(limit))), threshold);
    }
}

void TestUpdateData::listCellTexts()
{
    LocationData r = sampleRecord();
    // A relay state of 2 shows that the relays cell prints the raw state value, not a 0/1 flag.
    r.UnitRelays[3].State = 2;
    const auto cells = listCells(r);
    const QStringList keys{"name", "ch1", "ch2", "cust", "ext", "relays"};
    const QStringList texts{"Studio A", "128", "7", "1, 0", "0, 1", "1, 0, 0, 2, 1, 0"};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(cells[i].first, keys[i]);
        QCOMPARE(cells[i].second, texts[i]);
    }
}

void TestUpdateData::showsRecordInRowAndWindow()
{
    // UpdateData reads the unit's record from Locations by index. The second argument asks for the
    // list row to be updated as well.
    Locations[m_idx] = sampleRecord();
    UpdateData(m_idx, true);

    QCOMPARE(cell("name"), QStringLiteral("Studio A"));
    QCOMPARE(cell("ch1"), QStringLiteral("128"));
    QCOMPARE(cell("ch2"), QStringLiteral("7"));
    QCOMPARE(cell("cust"), QStringLiteral("1, 0"));
    QCOMPARE(cell("ext"), QStringLiteral("0, 1"));
    QCOMPARE(cell("relays"), QStringLiteral("1, 0, 0, 0, 1, 0"));

    frmMeter* m = meter();
    QCOMPARE(m->windowTitle(), QStringLiteral("Studio A [127.0.0.1:9]"));
    QCOMPARE(m->CH[0]->MeterCaption(), QStringLiteral("Left"));
    QVERIFY(m->CH[0]->Enabled());
    QVERIFY(!m->CH[1]->Enabled());
    QCOMPARE(int(m->CH[0]->MeterValue()), 128);
    QCOMPARE(int(m->CH[1]->MeterValue()), 7);
    // Lower comes from the silence limits (10 gives 26, 30 gives 76). Upper comes from the
    // overload limits (90 gives 229, 100 gives 255).
    QCOMPARE(int(m->CH[0]->MeterLower()), 26);
    QCOMPARE(int(m->CH[1]->MeterLower()), 76);
    QCOMPARE(int(m->CH[0]->MeterUpper()), 229);
    QCOMPARE(int(m->CH[1]->MeterUpper()), 255);
    QVERIFY(m->CH[0]->LowerState());
    QVERIFY(m->CH[0]->UpperState());
    QCOMPARE(m->CH[0]->ActiveAlarm(), 1); // silence wins over overload
    // Channel 2 has only its overload alarm set, so its active alarm is 2.
    QCOMPARE(m->CH[1]->ActiveAlarm(), 2);
    QCOMPARE(m->CH[0]->LowerCaption(), QStringLiteral("Silence L"));
    QCOMPARE(m->CH[1]->UpperCaption(), QStringLiteral("Over R"));

    QVERIFY(m->ledCust[0]->Enabled() && m->ledExt[1]->Enabled());
    QCOMPARE(m->ledCust[0]->Caption(), QStringLiteral("Door"));
    QVERIFY(m->ledCust[0]->State());
    QVERIFY(!m->ledCust[1]->State());
    QCOMPARE(m->ledExt[1]->Caption(), QStringLiteral("UPS"));
    QVERIFY(m->ledExt[1]->State());

    QVERIFY(m->Relays->Enabled());
    QCOMPARE(m->Relays->ButtonCaption(5), QStringLiteral("Relay 6"));
    QVERIFY(m->Relays->ButtonState(0));
    QVERIFY(!m->Relays->ButtonState(1));
    QVERIFY(m->Relays->ButtonState(4));
    QVERIFY(m->Relays->LockState(2));
    QVERIFY(!m->Relays->LockState(0));

    QVERIFY(m->AlarmStates->Enabled());
    QCOMPARE(m->AlarmStates->AlarmCaption(8), QStringLiteral("Alarm 9"));
    QVERIFY(m->cmdLogNow->isEnabled());
    QVERIFY(errorLog().isEmpty());
}

void TestUpdateData::alarmBits_data()
{
    QTest::addColumn<int>("bits");
    // One expected flag per alarm: bit k of the state word drives alarm k+1.
    QTest::addColumn<QList<bool>>("on");
    const bool T = true, F = false;
    QTest::newRow("256: only the ninth") << 256 << QList<bool>{F, F, F, F, F, F, F, F, T};
    QTest::newRow("255: the first eight") << 255 << QList<bool>{T, T, T, T, T, T, T, T, F};
    QTest::newRow("5: first and third") << 5 << QList<bool>{T, F, T, F, F, F, F, F, F};
    // 512 is bit 9, past the nine alarms, so every alarm stays off.
    QTest::newRow("512: none") << 512 << QList<bool>{F, F, F, F, F, F, F, F, F};
}

void TestUpdateData::alarmBits()
{
    QFETCH(int, bits);
    QFETCH(QList<bool>, on);
    Locations[m_idx] = sampleRecord();
    Locations[m_idx].AlarmStateBits = bits;
    UpdateData(m_idx, false);
    for (qint16 k = 0; k < 9; ++k)
        QCOMPARE(meter()->AlarmStates->AlarmState(k), on[k]);
}

void TestUpdateData::sequencesDecideConfiguredLook()
{
    Locations[m_idx] = sampleRecord();
    UpdateData(m_idx, false);
    ::AlarmStates* a = meter()->AlarmStates;
    QVERIFY(a->AlarmEnabled(0));
    // Only sequences of exactly 11 characters decide whether an alarm looks enabled.
    QVERIFY(!a->AlarmEnabled(3)); // first character code 64: "Disabled"

    // Sequences of any other length leave the look as it was.
    Locations[m_idx].Sequence[0] = QString(QChar(64)) + QStringLiteral("AAAAAAAAA"); // 10
    Locations[m_idx].Sequence[3] = QStringLiteral("AAAAAAAAAAAA");                   // 12
    Locations[m_idx].Sequence[5] = QString();
    UpdateData(m_idx, false);
    QVERIFY(a->AlarmEnabled(0));
    QVERIFY(!a->AlarmEnabled(3));
    QVERIFY(a->AlarmEnabled(5));
}

void TestUpdateData::sameRecordTwiceChangesNothing()
{
    Locations[m_idx] = sampleRecord();
    UpdateData(m_idx, true);
    // Handles pending events and forces pending draws so the baselines below count only what the
    // second update causes.
    QCoreApplication::processEvents();
    for (Channel* ch : meter()->CH)
        ch->renderNow();

    // Every cell written in the main list emits itemChanged. Counting it shows whether an
    // unchanged record still rewrites cells.
    QSignalSpy cellWrites(m_main->lstDisplay, &QTreeWidget::itemChanged);
    const int meterDraws = meter()->CH[0]->repaintCount() + meter()->CH[1]->repaintCount();
    const int relayDraws = meter()->Relays->repaintCount();
    const int alarmDraws = meter()->AlarmStates->repaintCount();
    UpdateData(m_idx, true);
    QCoreApplication::processEvents();
    QCOMPARE(cellWrites.count(), 0);
    QCOMPARE(meter()->CH[0]->repaintCount() + meter()->CH[1]->repaintCount(), meterDraws);
    QCOMPARE(meter()->Relays->repaintCount(), relayDraws);
    QCOMPARE(meter()->AlarmStates->repaintCount(), alarmDraws);

    // One changed value writes exactly one cell.
    Locations[m_idx].Channels[1].Level = 8;
    UpdateData(m_idx, true);
    QCOMPARE(cellWrites.count(), 1);
    QCOMPARE(cell("ch2"), QStringLiteral("8"));
}

void TestUpdateData::disconnectedUnitUpdatesRowOnly()
{
    // Disconnecting through the row marks the unit offline. The record shown after that must reach
    // the list row but not the meter form.
    DisconnectLocation(row());
    QVERIFY(!unit()->Connected());
    const QString caption = meter()->windowTitle();
    Locations[m_idx] = sampleRecord();
    UpdateData(m_idx, true);

    QCOMPARE(cell("name"), QStringLiteral("Studio A"));
    QCOMPARE(cell("relays"), QStringLiteral("1, 0, 0, 0, 1, 0"));
    QCOMPARE(meter()->windowTitle(), caption);
    // The form keeps its disconnected look: level 0 and everything disabled.
    QCOMPARE(int(meter()->CH[0]->MeterValue()), 0);
    QVERIFY(!meter()->CH[0]->Enabled());
    QVERIFY(!meter()->Relays->Enabled());
    QVERIFY(!meter()->cmdLogNow->isEnabled());
}

void TestUpdateData::withoutListUpdateRowStays()
{
    Locations[m_idx] = sampleRecord();
    // With the list flag false the row keeps the empty cells of a fresh unit, while the meter
    // still shows the new level.
    UpdateData(m_idx, false);
    QCOMPARE(cell("name"), QString());
    QCOMPARE(cell("ch1"), QString());
    QCOMPARE(int(meter()->CH[0]->MeterValue()), 128);
}

void TestUpdateData::pleaseWaitReplacedByEmptyName()
{
    // The record for this unit is not filled here, so UpdateData shows a default record. Its empty
    // name replaces the placeholder text, the status cell is not one of the record's cells and
    // stays, and both custom LEDs read 0.
    UnitList::setCell(unit()->HostPortIDx(), QStringLiteral("name"), QStringLiteral("Please wait..."));
    UnitList::setCell(unit()->HostPortIDx(), QStringLiteral("status"), QStringLiteral("Admin"));
    UpdateData(m_idx, true);
    QCOMPARE(cell("name"), QString());
    QCOMPARE(cell("status"), QStringLiteral("Admin"));
    QCOMPARE(cell("cust"), QStringLiteral("0, 0"));
}

void TestUpdateData::limitAbove100KeepsScaleAndIsLogged_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("silence");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("probeValue"); // a scale value whose band colour the limit decides
    QTest::addColumn<quint32>("colourAt100");
    // Probe colours are compared as RGB values built the same way as in the drawing code, so a
    // pixel read from the image can be compared directly.
    const quint32 red = modGdiDrawing::RGB(208, 48, 48), green = modGdiDrawing::RGB(48, 208, 48);
    // With silence 100 the thresholds are put in order and the middle of the scale turns red; with
    // overload 100 the red band at the top shrinks to its last step.
    QTest::newRow("silence 101 on CH1") << 0 << true << 101 << 128 << red;
    QTest::newRow("overload 101 on CH1") << 0 << false << 101 << 240 << green;
    QTest::newRow("silence 255 on CH2") << 1 << true << 255 << 128 << red;
}

// A limit above 100 does not fit the meter's threshold byte: the one assignment fails and is
// logged, the threshold and the drawn scale stay as they were, and the rest of the record is shown.
void TestUpdateData::limitAbove100KeepsScaleAndIsLogged()
{
    QFETCH(int, channel);
    QFETCH(bool, silence);
    QFETCH(int, limit);
    QFETCH(int, probeValue);
    QFETCH(quint32, colourAt100);

    LocationData& r = Locations[m_idx];
    r = sampleRecord();
    // Both channels are made equal and quiet so the kept image changes only when the limit under
    // test takes effect.
    for (int k = 0; k < 2; ++k) {
        // Steady channels: no alarm flashing, the needle well away from the probe.
        r.Channels[k].Enabled = true;
        r.Channels[k].Level = 20;
        r.SilenceAlarms[k].State = false;
        r.OverloadAlarms[k].State = false;
    }
    // With channel 2 on limits 10 and 90 as well, either channel starts at lower 26 and upper 229,
    // as checked below.
    r.SilenceAlarms[1].Limit = 10;
    r.OverloadAlarms[1].Limit = 90;
    // The form is shown and exposed so the channel has a real size and renderNow draws a kept
    // image to sample.
    Meters.at(m_idx)->show();
    QVERIFY(QTest::qWaitForWindowExposed(meter()));
    UpdateData(m_idx, true);
    Channel* ch = meter()->CH[channel];
    ch->renderNow();
    QVERIFY(ch->layout().W > 0);
    // Angle on the dial of the probe value for this channel's scale. The probe reads the pixel 0.9
    // radius out along it, where the coloured band is drawn. y is subtracted because image rows
    // grow downward.
    const float angle = channelValueToAngle(quint8(probeValue), ch->MeterMIN(), ch->MeterMAX());
    auto probe = [&] {
        const ChannelLayout& l = ch->layout();
        const QRgb c = ch->keptImage().pixel(int(std::nearbyint(l.cx + 0.9 * l.R * std::cos(angle))),
                                             int(std::nearbyint(l.cy - 0.9 * l.R * std::sin(angle))));
        return quint32(modGdiDrawing::RGB(qRed(c), qGreen(c), qBlue(c)));
    };
    const QImage before = ch->keptImage().copy();
    const quint8 lower = ch->MeterLower(), upper = ch->MeterUpper();
    const quint32 colourBefore = probe();
    QCOMPARE(int(lower), 26);
    QCOMPARE(int(upper), 229);

    LevelAlarmData& alarm = silence ? r.SilenceAlarms[channel] : r.OverloadAlarms[channel];
    alarm.Limit = quint8(limit);
    // Changing the level together with the limit shows the update went on past the failing
    // assignment.
    r.Channels[channel].Level = 21;
    UpdateData(m_idx, true);
    ch->renderNow();
    QCOMPARE(ch->MeterLower(), lower);
    QCOMPARE(ch->MeterUpper(), upper);
    QCOMPARE(int(ch->MeterValue()), 21); // the statements after the failing one still ran
    QCOMPARE(probe(), colourBefore);
    // Level 20 again: if the threshold and scale were truly unchanged, the image must equal the
    // one taken before the failure.
    r.Channels[channel].Level = 20;
    UpdateData(m_idx, true);
    ch->renderNow();
    QVERIFY(ch->keptImage() == before);
    render::picture(ch, QStringLiteral("monitor/limit-above-100-") + QString::fromLatin1(QTest::currentDataTag()));
    // The same failure twice in a row is logged once.
    const QStringList errors = errorLog().split(QStringLiteral("\r\n")).filter(QStringLiteral(" in procedure "));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.at(0).contains(QStringLiteral("Error 6 (Overflow) in procedure UpdateData of Module modMain")),
             qPrintable(errors.at(0)));

    // 100 fits exactly and is drawn.
    QFile::remove(programFolder() + QStringLiteral("/ErrorLog.txt"));
    alarm.Limit = 100;
    UpdateData(m_idx, true);
    ch->renderNow();
    // Limit 100 scales to exactly 255. Silence sets the lower threshold and overload the upper
    // one.
    QCOMPARE(int(silence ? ch->MeterLower() : ch->MeterUpper()), 255);
    QCOMPARE(probe(), colourAt100);
    render::picture(ch, QStringLiteral("monitor/limit-100-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(probe() != colourBefore);
    QVERIFY2(errorLog().isEmpty(), qPrintable(errorLog()));
}

void TestUpdateData::invalidIndexOrClosingDoesNothing()
{
    Locations[m_idx] = sampleRecord();
    // init creates only one unit, so m_idx + 1 and -1 both name no unit and must change nothing.
    UpdateData(qint16(m_idx + 1), true);
    UpdateData(-1, true);
    QCOMPARE(cell("name"), QString());

    // g_AppClosing is global and outlives the case, so it is set back to false below.
    g_AppClosing = true;
    UpdateData(m_idx, true);
    QCOMPARE(cell("name"), QString());
    QCOMPARE(int(meter()->CH[0]->MeterValue()), 0);
    QVERIFY(!meter()->Relays->Enabled());
    g_AppClosing = false;
}

void TestUpdateData::resetLocationOnDisconnect()
{
    Locations[m_idx] = sampleRecord();
    UpdateData(m_idx, true);
    QVERIFY(meter()->Relays->Enabled());

    // Disconnecting resets the live values and disables every control. Captions, relay states,
    // alarm texts and the title are kept, as the checks below show.
    DisconnectLocation(row());
    frmMeter* m = meter();
    for (int k = 0; k < 2; ++k) {
        QCOMPARE(int(m->CH[k]->MeterValue()), 0);
        QVERIFY(!m->CH[k]->LowerState());
        QVERIFY(!m->CH[k]->UpperState());
        QCOMPARE(m->CH[k]->ActiveAlarm(), 0);
        QVERIFY(!m->CH[k]->Enabled());
        QVERIFY(!m->ledCust[k]->State() && !m->ledCust[k]->Enabled());
        QVERIFY(!m->ledExt[k]->State() && !m->ledExt[k]->Enabled());
    }
    QVERIFY(!m->Relays->Enabled());
    QVERIFY(!m->AlarmStates->Enabled());
    QVERIFY(!m->cmdLogNow->isEnabled());
    // Captions, relay states and alarm texts are kept.
    QCOMPARE(m->CH[0]->MeterCaption(), QStringLiteral("Left"));
    QVERIFY(m->Relays->ButtonState(0));
    QCOMPARE(m->AlarmStates->AlarmCaption(0), QStringLiteral("Alarm 1"));
    QCOMPARE(m->windowTitle(), QStringLiteral("Studio A [127.0.0.1:9]"));

    // Disconnected, the notification and logging timers rest; connecting starts them again.
    MeterUnit* u = unit();
    QVERIFY(!u->tmrProcessEmails->Enabled());
    QVERIFY(!u->tmrLogTMR->Enabled());
    // The logging interval is set before connecting so the check can see the timer pick up the
    // record's value when it restarts.
    Locations[m_idx].Logging.LogInt = 15;
    ConnectLocation(row());
    QVERIFY(u->tmrProcessEmails->Enabled());
    QVERIFY(u->tmrLogTMR->Enabled());
    QCOMPARE(u->logInterval(), Locations[m_idx].Logging.LogInt);
}

// A unit shows its record without a window; the window, built when first opened, shows the same,
// and keeps the disconnected look of a unit that went offline.
void TestUpdateData::windowOpenedLaterShowsItsUnit()
{
    // A second unit on another port, with an empty password.
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.1"), QStringLiteral("10"), QString()));
    const qint16 idx = Host2Index(QStringLiteral("127.0.0.1:10"));
    UnitState* unit = Meters.at(idx);
    Locations[idx] = sampleRecord();
    // Access level 3 is the administrator level that the relay button check below relies on.
    unit->setAccLevel(3);
    UpdateData(idx, true);
    // No form exists yet, so UpdateData has to keep the caption and the display state in the unit
    // itself. Channel 1 is enabled and channel 2 is not, as in the record.
    QVERIFY(!unit->view());
    QCOMPARE(unit->caption(), QStringLiteral("Studio A [127.0.0.1:10]"));
    QVERIFY(unit->display().CH[0] && !unit->display().CH[1] && unit->display().live);

    unit->show();
    frmMeter* m = windowOf(unit);
    QVERIFY(m && m->isVisible());
    QCOMPARE(m->windowTitle(), QStringLiteral("Studio A [127.0.0.1:10]"));
    QCOMPARE(m->CH[0]->MeterCaption(), QStringLiteral("Left"));
    QCOMPARE(int(m->CH[0]->MeterValue()), 128);
    QVERIFY(m->CH[0]->Enabled() && !m->CH[1]->Enabled());
    QCOMPARE(m->ledCust[0]->Caption(), QStringLiteral("Door"));
    QVERIFY(m->ledCust[0]->State());
    QCOMPARE(m->Relays->ButtonCaption(4), QStringLiteral("Relay 5"));
    QVERIFY(m->Relays->ButtonState(4) && m->Relays->LockState(2));
    QVERIFY(m->Relays->ButtonEnabled(0)); // logged in as administrator
    QCOMPARE(m->AlarmStates->AlarmCaption(8), QStringLiteral("Alarm 9"));
    QVERIFY(m->cmdLogNow->isEnabled());
    // Screenshots go to the folder named by TESSARO_ARTIFACTS, or the system temp folder when it
    // is unset.
    const QString artifacts = qEnvironmentVariable("TESSARO_ARTIFACTS", QDir::tempPath());
    QDir().mkpath(artifacts);
    m->CH[0]->renderNow();
    QVERIFY(m->grab().save(artifacts + QStringLiteral("/monitor-window-opened-later.png")));

    // Offline before its window is opened: captions kept, everything greyed.
    QVERIFY(CreateLocation(QStringLiteral("127.0.0.1"), QStringLiteral("11"), QString()));
    const qint16 idx2 = Host2Index(QStringLiteral("127.0.0.1:11"));
    Locations[idx2] = sampleRecord();
    UpdateData(idx2, true);
    DisconnectLocation(findUnitRow(QStringLiteral("127.0.0.1:11")));
    QVERIFY(!Meters.at(idx2)->view());
    frmMeter* offline = windowOf(Meters.at(idx2));
    QCOMPARE(offline->CH[0]->MeterCaption(), QStringLiteral("Left"));
    QVERIFY(!offline->CH[0]->Enabled());
    QCOMPARE(int(offline->CH[0]->MeterValue()), 0);
    QVERIFY(!offline->ledCust[0]->State());
    QVERIFY(!offline->cmdLogNow->isEnabled());
}

QTEST_MAIN(TestUpdateData)
#include "tst_updatedata.moc"
