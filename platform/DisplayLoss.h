#pragma once
// The program can end without a close: when its connection to the X server breaks (the server
// ended at logout, crashed, or a remote display dropped), Qt's X11 platform reports it with a
// warning and ends the process at once with exit(1), from inside the event loop. An action set here
// runs in that moment, once, on the user-interface thread, before the process ends and while every
// object of the program still exists. It must show nothing, wait for nothing and send nothing to
// the display: anything that processed events would meet the broken connection again, and a window
// title is set through Xlib as well, whose own handler of a broken connection ends the process on
// the spot; either would end it before the action is done.
//
// The moment is Qt's report of the broken connection, seen through the message handler installed
// here (chained to the one before it, so the report is printed as before): every object still
// exists, and the process has not begun to end. Only where Qt's warnings are switched off (logging
// rules) does the action run from exit(), through a handler registered with the first action: a
// later moment, when the static objects first made after that registration are already destroyed.
#include <functional>

// Sets the action (an empty one: none). Call it on the user-interface thread, with a
// QGuiApplication. Nothing is installed unless the program runs on an X11 display.
void setDisplayLossAction(std::function<void()> action);

// True when the program's connection to its display is known to be broken (X11 only: false on
// every other platform, and without a QGuiApplication).
bool displayConnectionBroken();
