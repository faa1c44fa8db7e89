#include "monitor/UpdateData.h"

#include "core/modMain.h"

#include <QStringList>

#include <cmath>

quint8 meterThreshold(quint8 limitPercent)
{
    const double value = std::nearbyint(double(limitPercent) * 2.55);
    return value > 255 ? quint8(255) : quint8(value);
}

std::array<std::pair<QString, QString>, 6> listCells(const LocationData& r)
{
    auto pair = [](bool a, bool b) {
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
    if (g_AppClosing)
        return;
    // The record's cells and the window's controls follow as the registry and window arrive.
    (void)idx;
    (void)updateList;
}
