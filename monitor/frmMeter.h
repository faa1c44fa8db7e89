#pragma once
// The monitor window of one unit: a view of the unit (a MeterUnit held in Meters at the unit's
// index). The registry's units build their window the first time they are shown; a window created
// on its own ("new frmMeter") makes its own unit, outside the registry.
//
// The unit's key, password, access level, counters, timers, queue, logging and notification
// procedures, and the window's rectangle as the workspace keeps it, are the unit's own
// (core/UnitState.h, monitor/MeterUnit.h), reached through unit().
// Creating the window loads it at once (size, caption, colour, the look of its unit); closing it
// from its title bar only hides it.
//
// The view's coordinates are in twips of the outer frame.

#include "core/UnitState.h"

#include <QString>
#include <QWidget>

#include <array>

class AlarmStates;
class Channel;
class LED;
class QPushButton;
class RelayBox;

class frmMeter : public QWidget, public UnitView {
    Q_OBJECT
public:
    // A window of its own unit (outside the registry).
    explicit frmMeter(QWidget* parent = nullptr);
    // The window of `unit`, which owns it from now on.
    explicit frmMeter(UnitState* unit);
    ~frmMeter() override;

    // Builds the unit windows from now on (the registry's units get theirs when first shown).
    static void installViewFactory();

    UnitState* unit() const { return m_unit; }

    // The window's controls (living as long as the window does).
    std::array<Channel*, 2> CH{};
    std::array<LED*, 2> ledCust{};
    std::array<LED*, 2> ledExt{};
    RelayBox* Relays = nullptr;
    ::AlarmStates* AlarmStates = nullptr;
    QPushButton* cmdLogNow = nullptr;

    // Outer window size at load, in twips.
    static constexpr double kLoadWidth = 10290;
    static constexpr double kLoadHeight = 2940;

    // UnitView
    bool viewVisible() const override { return isVisible(); }
    void setViewVisible(bool visible) override { setVisible(visible); }
    double viewCoordinate(int edge) const override;
    void setViewCoordinate(int edge, double twips) override;
    void viewZOrder(int position) override;
    void showDisconnected() override;
    void showRecord(const LocationData& record) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void Form_Load();

    UnitState* m_unit = nullptr;
    bool m_ownsUnit = false;
};

// The window of the unit, built when it has none yet (nullptr for a null unit, or once the unit is
// out of service).
frmMeter* windowOf(UnitState* unit);
