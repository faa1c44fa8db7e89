#pragma once
// The model's own part of what the start routine installs, with the test switches
// (tests/support/TestSeams.h), for tests that link the model alone (tessaro_model): the registry
// makes MeterUnits, linked by the unit link.

#include "core/UnitRegistry.h"
#include "monitor/MeterUnit.h"
#include "tests/support/TestSeams.h"

inline void installModelServices()
{
    installTestSeams();
    setUnitServices(meterUnitServices());
}
