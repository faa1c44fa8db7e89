#pragma once
// Placement of the monitor window's controls, in twips, as a pure function so that it can be
// checked without a window.

#include <array>
#include <functional>

struct TwipRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
    bool operator==(const TwipRect&) const = default;
};

// The controls in the order they are placed.
enum MeterControl {
    kLayoutCh0,
    kLayoutCh1,
    kLayoutRelays,
    kLayoutAlarmStates,
    kLayoutLedCust0,
    kLayoutLedCust1,
    kLayoutLedExt0,
    kLayoutLedExt1,
    kLayoutLogNow,
    kLayoutControlCount
};

using MeterGeometry = std::array<TwipRect, kLayoutControlCount>;

// Lays the controls out for a client area of clientWidth by clientHeight twips. The top row (the
// two meters, the relay panel and the alarm indicators) takes 80 % of the height, the bottom row
// (four LEDs and "Log Now") 20 %, with 60-twip margins. Each control is placed relative to the
// controls placed before it. A control whose computed width or height would be negative keeps
// its place from `current`, and the controls after it are placed against where it actually is.
//
// `place`, when given, puts each control where it was computed (as soon as it is computed) and
// returns where the control actually ended up (a window snaps to whole pixels); the controls
// after it are placed against that.
using MeterPlaceFn = std::function<TwipRect(MeterControl, const TwipRect&)>;
MeterGeometry meterLayout(double clientWidth, double clientHeight, const MeterGeometry& current,
                          const MeterPlaceFn& place = nullptr);
