#pragma once

#include "RenderError.h"

// Ctrl-C, a closed terminal or a kill (SIGINT, SIGHUP, SIGTERM) ask the render to stop. Every long
// loop of the program asks here often enough to stop within a fraction of a second.
namespace Interruption
{
// A render that stops because it was asked to.
struct Interrupted : RenderError
{
    Interrupted() : RenderError("interrupted; no file was written") {}
};

// Catches the three signals from now on. A blocking read is woken by one rather than resumed.
void catchSignals();

bool requested();

// Throws Interrupted once a signal has come.
void stopIfRequested();
} // namespace Interruption
