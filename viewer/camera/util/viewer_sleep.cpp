#include "camera/util/viewer_sleep.h"

#include <utility>

namespace {

InjectableSleep& viewerWaits() {
  static InjectableSleep sleep;
  return sleep;
}

}  // namespace

void ViewerSleep(std::chrono::milliseconds duration) { viewerWaits()(duration); }

ViewerSleepFunction SetViewerSleepFunction(ViewerSleepFunction sleep) {
  return viewerWaits().Install(std::move(sleep));
}
