/*
 * Each tick runs one turn. The turn maps the slot's unit to its list row, checks that the row is
 * connected, and maps the row back to an index with Host2Index. It then chooses that unit's
 * requests from its access level and label counter. The slot index moves on and wraps after every
 * tick, even when the slot was skipped, so an empty or disconnected slot still uses up one tick.
 */
#include "unitlink/PollLoop.h"

#include "core/ErrorTrap.h"
#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/UnitState.h"
#include "core/modMain.h"
#include "unitlink/LocationLink.h"

#include <QPointer>

PollLoop::PollLoop(QObject* parent) : QObject(parent) {}

void PollLoop::tmrDownload_Timer()
{
    // Its failures are logged as the main window's timer handler's, where the operator knows it.
    StepTrap trap(QStringLiteral("tmrDownload_Timer"), QStringLiteral("Form"), QStringLiteral("frmMain"));
    const UnitListModel& list = unitListModel();
    QString row; // the key of the slot's row
    qint16 idx = -1;
    // After Meters shrinks, an index past the end serves nothing this tick and then wraps to 0.
    bool serve = m_PollIndex < Meters.size();
    if (serve) {
        trap.step(20, [&] {
            const QPointer<UnitState>& meter = Meters.at(m_PollIndex);
            // The placeholder has no row.
            if (meter && !meter->HostPortIDx().isEmpty())
                row = list.keyAt(list.find(meter->HostPortIDx()));
        });
        serve = !row.isEmpty() && list.connected(row);
    }
    if (serve) {
        // The served index comes from the row, not from m_PollIndex, so the requests go to the
        // unit that owns the row.
        trap.step(40, [&] { idx = Host2Index(row); });
        serve = isValidIDx(idx);
    }
    if (serve) {
        UnitState* meter = Meters.at(idx);
        if (meter && meter->accLevel() != 0) {
            // The counter runs 0 to 29 with one data download per turn; at 30 the refresh runs and
            // the counter goes back to 0.
            if (meter->LblUpdateCounter() >= 30) {
                trap.step(60, [&] { downloadLabels(idx); });
                trap.step(70, [&] { downloadSettings(idx); });
                trap.step(80, [&] { downloadAlarmData(idx); });
                // The slot is read again through Meters rather than through `meter`, because the
                // guarded pointer becomes null if the unit is destroyed during the steps.
                if (isValidIDx(idx) && Meters.at(idx))
                    Meters.at(idx)->setLblUpdateCounter(0);
            } else {
                trap.step(100, [&] { downloadData(idx); });
                if (isValidIDx(idx) && Meters.at(idx))
                    Meters.at(idx)->setLblUpdateCounter(qint16(Meters.at(idx)->LblUpdateCounter() + 1));
            }
        } else if (meter) {
            if (!meter->accPW().isEmpty())
                trap.step(130, [&] { doLogin(idx); });
            else
                trap.step(150, [&] { emit passwordWanted(row); });
        }
    }
    ++m_PollIndex;
    if (m_PollIndex >= Meters.size())
        m_PollIndex = 0;
}

PollLoop& pollLoop()
{
    // Never destroyed, like the unit list whose timer drives it.
    static PollLoop* loop = [] {
        auto* made = new PollLoop;
        addProgramStateReset([] { pollLoop().reset(); });
        return made;
    }();
    return *loop;
}
