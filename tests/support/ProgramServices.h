#pragma once
// What the program's start routine installs before it makes any window (app/main.h), with the
// test switches (tests/support/TestSeams.h), for the in-process tests: a test that builds windows
// or units calls installTestServices() in its set-up. Needs the whole program's libraries
// (tessaro_lib); tests of the model alone use installModelServices() (tests/support/ModelServices.h).

#include "app/main.h"
#include "tests/support/TestSeams.h"

inline void installTestServices()
{
    installTestSeams();
    installProgramServices();
}
