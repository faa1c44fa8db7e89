#include "monitor/UpdateData.h"

#include "controls/AlarmStates.h"
#include "controls/Channel.h"
#include "controls/LED.h"
#include "controls/RelayBox.h"
#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/UnitRegistry.h"
#include "core/modBinaryUtils.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "monitor/frmMeter.h"
#include "unitlink/LocationLink.h"

#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>

#include <cmath>

quint8 meterThreshold(quint8 limitPercent)
{
    const double value = std::nearbyint(double(limitPercent) * 2.55);
    return value > 255 ? quint8(255) : quint8(value);
}

std::array<std::pair<QString, QString>, 6> listCells(const LocationData& r)
{
    auto pair = [](bool a, bool b) -> QString {
        return QString(a ? u'1' : u'0') + QStringLiteral(", ") + QString(b ? u'1' : u'0');
    };
    QStringList relays;
    for (const RelayData& relay : r.UnitRelays)
        relays << QString::number(relay.State);
    return {{
        {QStringLiteral("name"), r.UnitName},
        {QStringLiteral("ch1"), QString::number(r.Channels[0].Level)},
        {QStringLiteral("ch2"), QString::number(r.Channels[1].Level)},
        {QStringLiteral("cust"), pair(r.CustomLEDs[0].State, r.CustomLEDs[1].State)},
        {QStringLiteral("ext"), pair(r.ExtInputs[0].State, r.ExtInputs[1].State)},
        {QStringLiteral("relays"), relays.join(QStringLiteral(", "))},
    }};
}

void UpdateData(qint16 idx, bool updateList)
{
    StepTrap trap(QStringLiteral("UpdateData"), QStringLiteral("Module"), QStringLiteral("modMain"));
    if (g_AppClosing)
        return;
    if (!isValidIDx(idx))
        return;
    // A copy, so that nothing the controls set off can change the record under our feet.
    const LocationData R = Locations.at(idx);
    const QPointer<frmMeter> M = Meters.at(idx);
    if (!M)
        return;

    if (updateList) {
        QTreeWidgetItem* row = nullptr;
        trap.step(10, [&] { row = findUnitRow(M->HostPortIDx()); });
        frmMain* main = frmMain::instance();
        if (row && main) {
            // Only cells whose text changed are written, so a steady unit costs the list nothing.
            int line = 20;
            for (const auto& cell : listCells(R)) {
                trap.step(line, [&] {
                    const int column = ColumnIndex(main->lstDisplay, cell.first);
                    if (row->text(column) != cell.second)
                        row->setText(column, cell.second);
                });
                line += 10;
            }
        }
    }

    if (g_AppClosing || !M)
        return;
    bool connected = false;
    trap.step(100, [&] { connected = M->Connected(); });
    if (!connected)
        return; // the window keeps its disconnected look

    trap.step(110, [&] { M->setWindowTitle(R.UnitName + QStringLiteral(" [") + M->HostPortIDx() + u']'); });

    for (int k = 0; k < 2; ++k) {
        Channel* ch = M->CH[k];
        const LevelAlarmData& silence = R.SilenceAlarms[k];
        const LevelAlarmData& overload = R.OverloadAlarms[k];
        const int base = 200 + 100 * k;
        trap.step(base + 1, [&] { ch->setMeterCaption(R.Channels[k].Name); });
        trap.step(base + 2, [&] { ch->setEnabled(R.Channels[k].Enabled); });
        trap.step(base + 3, [&] { ch->setMeterValue(R.Channels[k].Level); });
        trap.step(base + 4, [&] { ch->setMeterLower(meterThreshold(silence.Limit)); });
        trap.step(base + 5, [&] { ch->setMeterUpper(meterThreshold(overload.Limit)); });
        trap.step(base + 6, [&] { ch->setLowerState(silence.State); });
        trap.step(base + 7, [&] { ch->setUpperState(overload.State); });
        // A silence alarm wins when both are present.
        trap.step(base + 8, [&] { ch->setActiveAlarm(silence.State ? 1 : overload.State ? 2 : 0); });
        trap.step(base + 9, [&] { M->ledCust[k]->setEnabled(true); });
        trap.step(base + 10, [&] { M->ledExt[k]->setEnabled(true); });
        trap.step(base + 11, [&] { M->ledCust[k]->setCaption(R.CustomLEDs[k].Name); });
        trap.step(base + 12, [&] { M->ledCust[k]->setState(R.CustomLEDs[k].State); });
        trap.step(base + 13, [&] { M->ledExt[k]->setCaption(R.ExtInputs[k].Name); });
        trap.step(base + 14, [&] { M->ledExt[k]->setState(R.ExtInputs[k].State); });
        trap.step(base + 15, [&] { ch->setLowerCaption(silence.Name); });
        trap.step(base + 16, [&] { ch->setUpperCaption(overload.Name); });
    }

    trap.step(400, [&] { M->Relays->setEnabled(true); });
    for (qint16 r = 0; r < qint16(R.UnitRelays.size()); ++r) {
        const RelayData& relay = R.UnitRelays[r];
        const int base = 410 + 10 * r;
        trap.step(base + 1, [&] { M->Relays->setButtonCaption(r, relay.Name); });
        trap.step(base + 2, [&] { M->Relays->setButtonState(r, relay.State == 1); });
        trap.step(base + 3, [&] { M->Relays->setLockState(r, relay.Locked == 1); });
    }

    trap.step(500, [&] { M->AlarmStates->setEnabled(true); });
    for (qint16 k = 0; k < 9; ++k) {
        const int base = 510 + 10 * k;
        trap.step(base + 1, [&] {
            // Bit k of the state bits is alarm k + 1; the ninth comes from the second byte.
            const bool on = k < 8 ? IsBitSet(LoByte(R.AlarmStateBits), quint8(k))
                                  : IsBitSet(HiByte(R.AlarmStateBits), 0);
            M->AlarmStates->setAlarmState(k, on);
        });
        trap.step(base + 2, [&] { M->AlarmStates->setAlarmCaption(k, R.AlarmLabel[k]); });
        trap.step(base + 3, [&] {
            // Only a complete sequence says whether the alarm is configured; its first character
            // is the event, and code 64 means "Disabled".
            const QString& sequence = R.Sequence[k];
            if (sequence.size() == 11)
                M->AlarmStates->setAlarmEnabled(k, sequence.at(0).unicode() != 64);
        });
    }

    trap.step(700, [&] { M->cmdLogNow->setEnabled(true); });
}
