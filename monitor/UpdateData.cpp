#include "monitor/UpdateData.h"

#include "core/modMain.h"

#include <cmath>

quint8 meterThreshold(quint8 limitPercent)
{
    const double value = std::nearbyint(double(limitPercent) * 2.55);
    return value > 255 ? quint8(255) : quint8(value);
}

void UpdateData(qint16 idx, bool updateList)
{
    if (g_AppClosing)
        return;
    // The record's cells and the window's controls follow as the registry and window arrive.
    (void)idx;
    (void)updateList;
}
