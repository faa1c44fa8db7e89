#pragma once
// The model's own part of what the start routine installs, with the test switches
// (tests/support/TestSeams.h), for tests that link the model alone (tessaro_model): the registry
// makes MeterUnits, linked by the unit link.

#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "monitor/MeterUnit.h"
#include "tests/support/TestSeams.h"

#include <QCoreApplication>
#include <QEvent>

inline void installModelServices()
{
    installTestSeams();
    setUnitServices(meterUnitServices());
}

// A case of a model-only test begins with a fresh program state and the registry's placeholder.
inline void beginModelCase()
{
    resetProgramState();
    createPlaceholder();
}

// And ends with every unit taken out of service as the program's own close does, and the objects
// let go of destroyed.
inline void endModelCase()
{
    g_AppClosing = true;
    resetProgramState();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_AppClosing = false;
}
