#include "core/util/sdk_sleep.h"

#include <utility>

namespace {

// Never destroyed: a call on another thread may still wait while the process ends.
InjectableSleep& SdkWaits() {
  static InjectableSleep& sleep = *new InjectableSleep();
  return sleep;
}

}  // namespace

SdkSleepFunction SetSdkSleepFunction(SdkSleepFunction sleep) { return SdkWaits().Install(std::move(sleep)); }

void SdkSleep(std::chrono::milliseconds duration) { SdkWaits()(duration); }
