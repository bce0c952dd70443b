// Every fixed wait of the viewer's firmware work (the camera settling after a
// reset or a restart) goes through one sleep, so tests can record the waits
// and run without them. The viewer's own: the SDK's waits are the SDK's.
#pragma once

#include <chrono>

#include "platform/injectable_sleep.h"

using ViewerSleepFunction = InjectableSleep::Function;

// Waits through the installed function, or really sleeps when none is installed.
void ViewerSleep(std::chrono::milliseconds duration);

// Installs the function every later ViewerSleep goes through; an empty
// function restores the real sleep. Returns the previous function.
ViewerSleepFunction SetViewerSleepFunction(ViewerSleepFunction sleep);
