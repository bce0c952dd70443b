// Every fixed wait of the viewer's firmware work (the camera settling after a
// reset or a restart) goes through one sleep, so tests can record the waits
// and run without them. The viewer's own: the SDK's waits are the SDK's.
#pragma once

#include <chrono>
#include <functional>

#include "platform/injectable_sleep.h"

using ViewerSleepFunction = InjectableSleep::Function;

// Waits through the installed function, or really sleeps when none is installed.
void ViewerSleep(std::chrono::milliseconds duration);

// Installs the function every later ViewerSleep goes through; an empty
// function restores the real sleep. Returns the previous function.
ViewerSleepFunction SetViewerSleepFunction(ViewerSleepFunction sleep);

// The viewer's steady clock, for deadlines measured on the GUI thread (a
// download's rate); tests install a clock of their own the same way.
using ViewerClockFunction = std::function<std::chrono::milliseconds()>;

std::chrono::milliseconds ViewerClock();

// Installs the clock every later ViewerClock reads; an empty function restores
// the steady clock. Returns the previous function.
ViewerClockFunction SetViewerClockFunction(ViewerClockFunction clock);
