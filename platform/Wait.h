#pragma once
// A message-pumping wait: timers, window events and request answers keep running inside it.
// Each call has its own deadline; it returns early when the application quits.
void Wait(double milliseconds);
