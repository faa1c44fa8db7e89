/*
 * Copies a unit record to its list row and its window. Computes the threshold bytes and the
 * list-cell texts that the window and the list use.
 */
#include "monitor/UpdateData.h"

#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/UnitState.h"
#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "unitlink/LocationLink.h"

#include <QPointer>
#include <QStringList>

quint8 meterThreshold(quint8 limitPercent)
{
    return toUInt8(double(limitPercent) * 2.55);
}

std::array<std::pair<QString, QString>, 6> listCells(const LocationData& r)
{
    auto pair = [](bool a, bool b) -> QString {
        // Example: custom LED states true and false give "1, 0".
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
    // A copy, so that nothing the window sets off can change the record under our feet.
    const LocationData R = Locations.at(idx);
    // The guarded pointer is null once the unit has been deleted, which is checked again after the
    // list update.
    const QPointer<UnitState> M = Meters.at(idx);
    if (!M)
        return;

    if (updateList) {
        const QString row = M->HostPortIDx();
        bool hasRow = false;
        trap.step(10, [&] { hasRow = UnitList::has(row); });
        // A unit with no row in the list skips straight to the window part.
        if (hasRow) {
            // Only cells whose text changed are written, so a steady unit costs the list nothing.
            int line = 20;
            // Each cell has its own step, numbered 20, 30, … 70 in the order listCells gives.
            for (const auto& cell : listCells(R)) {
                trap.step(line, [&] { UnitList::setCell(row, cell.first, cell.second); });
                line += 10;
            }
        }
    }

    // The list update may have let the program start closing or the unit go away.
    if (g_AppClosing || !M)
        return;
    bool connected = false;
    trap.step(100, [&] { connected = M->Connected(); });
    if (!connected)
        return; // the unit keeps its disconnected look

    // The caption becomes "UnitName [key]".
    trap.step(110, [&] { M->setCaption(R.UnitName + QStringLiteral(" [") + M->HostPortIDx() + u']'); });
    UnitState::Display& shown = M->display();
    for (int k = 0; k < 2; ++k) {
        shown.CH[k] = R.Channels[k].Enabled;
        // The LEDs, relays, alarms and "Log Now" are always enabled while connected; channels
        // follow their record's Enabled flag.
        shown.ledCust[k] = true;
        shown.ledExt[k] = true;
    }
    shown.relays = true;
    shown.alarms = true;
    shown.live = true;
    shown.everShown = true;
    // The window, when the unit has one, shows the record on its controls.
    if (UnitView* view = M->view())
        view->showRecord(R);
}
