#include "camera/util/viewer_sleep.h"

#include <mutex>
#include <thread>

namespace {

std::mutex& sleepMutex() {
  static std::mutex mutex;
  return mutex;
}

ViewerSleepFunction& installedSleep() {
  static ViewerSleepFunction sleep;
  return sleep;
}

}  // namespace

void ViewerSleep(std::chrono::milliseconds duration) {
  ViewerSleepFunction sleep;
  {
    std::lock_guard lock(sleepMutex());
    sleep = installedSleep();
  }
  if (sleep)
    sleep(duration);
  else
    std::this_thread::sleep_for(duration);
}

ViewerSleepFunction SetViewerSleepFunction(ViewerSleepFunction sleep) {
  std::lock_guard lock(sleepMutex());
  ViewerSleepFunction previous = std::move(installedSleep());
  installedSleep() = std::move(sleep);
  return previous;
}
