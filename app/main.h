#pragma once
// The start routine and the program's wiring. tessaro (app/tessaro.cpp) runs it as it is; the test
// build tessaro-testing runs the same routine with its test seams installed first.

#include <functional>

class frmMain;

// The composition root: hands the model what it reaches of the layers above (the unit services,
// the unit windows, the real dialogs and printer, the windows' state reset, the request server's
// failure log). Main runs it first; in-process tests that build windows run it in their set-up.
// Running it again does no harm.
void installProgramServices();

// Hands the main window to the model, for as long as it exists (its destructor takes them back):
// it is the model's main-window link (core/WindowLinks.h), its status view (the status line, event
// log and queue panel, mainwindow/StatusView.h) and its mail sender (EmailClient). Main does it as
// it makes the main window; so do the in-process tests that make one.
void installMainWindow(frmMain* main);

// The start routine. Returns true when the program goes on running (the caller then runs the
// event loop), false when it has to end now: another instance is running (exit code 0), or
// TESSARO_HOME names a folder the program cannot keep its files in (exit code 1, put in
// `exitCode` when given).
bool Main(int* exitCode = nullptr);

// What a program adds around the start routine.
struct StartHooks {
    // Runs once the start routine has set the program up; returning true ends the program then
    // (exit code 0) instead of running its event loop.
    std::function<bool()> afterStart;
};

// The whole program: the application object, Main, the event loop and the orderly end.
int runProgram(int& argc, char** argv, const StartHooks& hooks = {});
