#include "core/util/sdk_sleep.h"

#include <utility>

namespace {

InjectableSleep& SdkWaits() {
  static InjectableSleep sleep;
  return sleep;
}

}  // namespace

SdkSleepFunction SetSdkSleepFunction(SdkSleepFunction sleep) { return SdkWaits().Install(std::move(sleep)); }

void SdkSleep(std::chrono::milliseconds duration) { SdkWaits()(duration); }
