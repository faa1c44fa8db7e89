#include "monitor/MeterLayout.h"

MeterGeometry meterLayout(double W, double H, const MeterGeometry& current, const MeterPlaceFn& placeFn)
{
    MeterGeometry g = current;
    auto place = [&](MeterControl c, double left, double top, double width, double height) {
        if (width < 0 || height < 0)
            return; // the control stays where it was
        const TwipRect wanted{left, top, width, height};
        g[c] = placeFn ? placeFn(c, wanted) : wanted;
    };

    const double topHeight = (H - 120) * 0.8;
    place(kLayoutCh0, 60, 60, (W - 120) * 0.21, topHeight);
    place(kLayoutCh1, g[kLayoutCh0].right() + 60, 60, (W - 240) * 0.21, topHeight);
    place(kLayoutRelays, g[kLayoutCh1].right() + 60, 60, (W - 240) * 0.4, topHeight);
    place(kLayoutAlarmStates, g[kLayoutRelays].right() + 60, 60, (W - 240) * 0.175, topHeight);

    // The five bottom-row controls subtract a growing margin so that together they end exactly
    // at the right edge of the client area.
    const double bottomHeight = (H - 300) * 0.2;
    const MeterControl bottomRow[] = {kLayoutLedCust0, kLayoutLedCust1, kLayoutLedExt0, kLayoutLedExt1, kLayoutLogNow};
    double left = 60;
    double margin = 180;
    for (MeterControl c : bottomRow) {
        place(c, left, g[kLayoutCh0].bottom() + 60, (W - margin) * 0.2, bottomHeight);
        left = g[c].right() + 60;
        margin += 60;
    }
    return g;
}
