#pragma once
// A window's hold on a unit it takes out of the poll loop for its own work (the settings window,
// the Update Location panel). Taking the hold disconnects the unit; when the unit was connected it
// is held (UnitState::heldConnected), so that a save meanwhile, the one at shutdown included,
// keeps it as connected. Ending the hold lets the unit go; whoever took it connects the unit again
// where it should. The operator's own connect or disconnect of the unit ends every hold on it, and
// the hold learns that it is over. The window that takes a hold owns it: it is ended once, at the
// latest when its owner goes.

#include <QPointer>
#include <QString>

class UnitState;

class ConnectionHold {
public:
    ConnectionHold() = default;
    ~ConnectionHold();
    ConnectionHold(const ConnectionHold&) = delete;
    ConnectionHold& operator=(const ConnectionHold&) = delete;

    // Disconnects the unit with this key (nothing for an empty key); the hold is on when the unit
    // was connected. A hold that was on ends first. Returns whether the hold is on.
    bool take(const QString& key);
    // Ends the hold (nothing when it is not on): the unit is no longer held.
    void end();
    bool isOn() const { return !m_unit.isNull(); }

    // The operator has connected or disconnected the unit with this key: every hold on it ends.
    static void endByOperator(const QString& key);

private:
    QPointer<UnitState> m_unit;
};
