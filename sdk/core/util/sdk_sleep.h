// Every wait of the SDK (device polls, boot-loader searches, firmware
// settling times) goes through one sleep, so tests can record the waits
// and run without them.
#pragma once

#include <chrono>

#include "platform/injectable_sleep.h"

using SdkSleepFunction = InjectableSleep::Function;

// Waits through the installed function, or really sleeps when none is installed.
void SdkSleep(std::chrono::milliseconds duration);

// Installs the function every later SdkSleep goes through; an empty function
// restores the real sleep. Returns the previous function.
SdkSleepFunction SetSdkSleepFunction(SdkSleepFunction sleep);
