/*
 * Routes the viewer's fixed waits and clock reads through process-wide replaceable functions, so
 * tests can swap them while other threads keep calling.
 */
#include "camera/util/viewer_sleep.h"

#include <mutex>
#include <utility>

namespace {

InjectableSleep& viewerWaits() {
  static InjectableSleep sleep;
  return sleep;
}

// The mutex guards only installed; ViewerClock copies it under the lock and calls the copy outside
// it, so a clock that blocks or reinstalls itself cannot deadlock.
struct InjectableClock {
  std::mutex mutex;
  ViewerClockFunction installed;
};

InjectableClock& viewerClock() {
  static InjectableClock clock;
  return clock;
}

}  // namespace

void ViewerSleep(std::chrono::milliseconds duration) { viewerWaits()(duration); }

ViewerSleepFunction SetViewerSleepFunction(ViewerSleepFunction sleep) {
  return viewerWaits().Install(std::move(sleep));
}

std::chrono::milliseconds ViewerClock() {
  ViewerClockFunction clock;
  {
    std::lock_guard lock(viewerClock().mutex);
    clock = viewerClock().installed;
  }
  if (clock) return clock();
  // With no clock installed, milliseconds since the steady clock's epoch; only differences between
  // readings mean anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

ViewerClockFunction SetViewerClockFunction(ViewerClockFunction clock) {
  std::lock_guard lock(viewerClock().mutex);
  // Hands back the previous clock so a test can restore it.
  return std::exchange(viewerClock().installed, std::move(clock));
}
