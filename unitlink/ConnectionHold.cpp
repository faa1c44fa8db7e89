#include "unitlink/ConnectionHold.h"

#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/UnitState.h"
#include "core/modMain.h"
#include "unitlink/LocationLink.h"

#include <QList>

namespace {

// The holds that are on, so that the operator's choice reaches the hold on its unit. Never
// destroyed: a window that owns a hold may go late in the program's end.
QList<ConnectionHold*>& holdsOn()
{
    static auto* holds = new QList<ConnectionHold*>;
    return *holds;
}

UnitState* unitOfKey(const QString& key)
{
    const qint16 idx = Host2Index(key);
    return isValidIDx(idx) ? Meters.at(idx).data() : nullptr;
}

} // namespace

ConnectionHold::~ConnectionHold()
{
    end();
}

bool ConnectionHold::take(const QString& key)
{
    end();
    if (key.isEmpty())
        return false;
    if (UnitState* unit = UnitList::checked(key) ? unitOfKey(key) : nullptr) {
        m_unit = unit;
        unit->setHeldConnected(true);
        holdsOn().append(this);
    }
    DisconnectLocation(key);
    return isOn();
}

void ConnectionHold::end()
{
    if (!holdsOn().removeOne(this))
        return;
    if (UnitState* unit = m_unit.data())
        unit->setHeldConnected(false);
    m_unit.clear();
}

void ConnectionHold::endByOperator(const QString& key)
{
    UnitState* unit = unitOfKey(key);
    if (!unit)
        return;
    const QList<ConnectionHold*> holds = holdsOn();
    for (ConnectionHold* hold : holds) {
        if (hold->m_unit == unit)
            hold->end();
    }
}
