#pragma once
// Showing a unit record: copies the record of `Locations` at an index into the unit's row of the
// unit list (which the main list shows) and into the unit's monitor window with its display
// controls.

#include "core/LocationData.h"

#include <QString>

#include <array>
#include <utility>

// Shows the unit record at idx. With updateList the unit's row of the unit list is brought up to
// date as well ("name", "ch1", "ch2", "cust", "ext", "relays"; a cell is written only when its
// text changes). The window is updated only while its unit is connected. Does nothing while the
// program is closing or for an index that names no unit.
void UpdateData(qint16 idx, bool updateList);

// A silence or overload limit in percent as a meter threshold byte: limit x 2.55 rounded to the
// nearest whole number, halves to even (50 -> 127, 100 -> 255). A limit above 100 does not fit a
// byte and throws VbError 6 ("Overflow"), so the caller's trap logs it and the meter keeps the
// threshold it had.
quint8 meterThreshold(quint8 limitPercent);

// The unit-list cells of a unit record by column key, in the order they are written:
// "name", "ch1", "ch2", "cust" ("1, 0"), "ext" and "relays" ("1, 0, 0, 0, 1, 0").
std::array<std::pair<QString, QString>, 6> listCells(const LocationData& record);
