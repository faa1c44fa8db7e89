#pragma once
// The commands the relay panel of a monitor window sends to its unit's command page.

#include <QString>

struct RelayCommand {
    QString query;   // parameters for "get.spi", without the password
    QString comment; // reported as "Command queued: " + comment
    bool operator==(const RelayCommand&) const = default;
};

// Only a state of exactly 1 counts as latched.
inline bool relayLatched(quint8 state)
{
    return state == 1;
}

// A click on a relay's latch button: unlatch ("o") a latched relay, latch ("c") any other.
RelayCommand relayLatchCommand(int index, bool latched);
// A click on a relay's momentary button ("m").
RelayCommand relayMomentaryCommand(int index);
// A change of a relay's lock box ("v"), locked true when the box is now ticked.
RelayCommand relayLockCommand(int index, bool locked);
