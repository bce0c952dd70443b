#include "core/util/sdk_sleep.h"

#include <mutex>
#include <thread>
#include <utility>

namespace {

std::mutex& SleepMutex() {
  static std::mutex mutex;
  return mutex;
}

SdkSleepFunction& InstalledSleep() {
  static SdkSleepFunction sleep;
  return sleep;
}

}  // namespace

SdkSleepFunction SetSdkSleepFunction(SdkSleepFunction sleep) {
  std::lock_guard lock(SleepMutex());
  SdkSleepFunction previous = std::move(InstalledSleep());
  InstalledSleep() = std::move(sleep);
  return previous;
}

void SdkSleep(std::chrono::milliseconds duration) {
  SdkSleepFunction sleep;
  {
    std::lock_guard lock(SleepMutex());
    sleep = InstalledSleep();
  }
  if (sleep) {
    sleep(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}
