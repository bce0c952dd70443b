#include "camera/firmware/uvc_updater_thread.h"

#include <spdlog/spdlog.h>

#include <QDir>

#include <set>
#include <string>
#include <vector>

#include "camera/util/viewer_sleep.h"

namespace {

// The device paths of the cameras listed now; a boot loader or a flash
// programmer is no camera and is not listed.
std::set<std::string> listedCameras() {
  std::set<std::string> paths;
  std::vector<std::string> names;
  if (KxDiscoverCameraDevices(names) < 0) return paths;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string path;
    if (KxGetDevicePath(KxInitialCameraDevice(static_cast<int>(i)), path) == 0 && !path.empty()) paths.insert(path);
  }
  return paths;
}

// Whether a camera not listed before the update is listed within the bound.
bool cameraCameBack(const std::set<std::string>& before) {
  for (int waited = 0;; waited += UVCUpdaterThread::kCameraBackPollMs) {
    for (const std::string& path : listedCameras())
      if (before.count(path) == 0) return true;
    if (waited >= UVCUpdaterThread::kCameraBackBoundMs) return false;
    ViewerSleep(std::chrono::milliseconds(UVCUpdaterThread::kCameraBackPollMs));
  }
}

}  // namespace

UVCUpdaterThread::UVCUpdaterThread(QObject* parent) : QThread(parent) {}

UVCUpdaterThread::UVCUpdaterThread(std::shared_ptr<KxCamera> camera, QObject* parent)
    : QThread(parent), camera_(std::move(camera)) {}

QString UVCUpdaterThread::flashProgrammerPath() { return QDir::currentPath() + "/driver/CyBootProgrammer.img"; }

void UVCUpdaterThread::setFirmwarePath(QString _path) { path_ = std::move(_path); }
void UVCUpdaterThread::setRescueMode(bool mode) { rescue_ = mode; }

void UVCUpdaterThread::run() {
  const auto progress = [this](int percent) { emit uvcUpdaterReplyProgress(percent); };
  const std::string image = path_.toStdString();
  const std::string programmer = flashProgrammerPath().toStdString();
  // Once in its boot loader the camera is gone until an image runs again: both
  // images are checked while it still runs its firmware.
  if (KxCheckFX3FW(image) != 0) {
    spdlog::error("Can't use UVC firmware image {}", image);
    emit uvcUpdaterFinished(1);
    return;
  }
  if (KxCheckFX3FW(programmer) != 0) {
    spdlog::error("Can't use flash programmer image {}", programmer);
    emit uvcUpdaterFinished(1);
    return;
  }
  // Any camera listed now is not the one the new image brings back.
  std::set<std::string> before = listedCameras();
  if (camera_ && !rescue_) {
    // It leaves the list now, and may come back under the same path.
    std::string own;
    if (KxGetDevicePath(camera_, own) == 0) before.erase(own);
    spdlog::info("Camera switch to program mode");
    if (KxGotoFX3ProgramMode(camera_) < 0) {
      spdlog::error("Can't switch camera to program mode");
      emit uvcUpdaterFinished(1);
      return;
    }
    ViewerSleep(std::chrono::milliseconds(kProgramModeWaitMs));
  }
  spdlog::info("Retrieving UVC firmware...");
  if (KxUpgradeFX3FW(KX_FX3_FW_TARGET_SPI, image, progress) != 0) {
    // Only the flash programmer writes the SPI flash.
    if (KxUpgradeFX3FW(KX_FX3_FW_TARGET_RAM, programmer, progress) != 0) {
      spdlog::error("Can't retrieve CyBoot firmware to RAM");
      emit uvcUpdaterFinished(1);
      return;
    }
    ViewerSleep(std::chrono::milliseconds(kProgrammerWaitMs));
    if (KxUpgradeFX3FW(KX_FX3_FW_TARGET_SPI, image, progress) != 0) {
      spdlog::error("For downloading firmware image to SPI ,first download Flash Programmer image into RAM");
      spdlog::error("Flash Programmer device is required for downloading image to SPI ");
      spdlog::error("Flash Programmer image is available in <SuiteUSB Install Path>\\bin directory");
      emit uvcUpdaterFinished(1);
      return;
    }
  }
  spdlog::info("Camera switch back to normal mode");
  spdlog::info("Please wait...");
  ViewerSleep(std::chrono::milliseconds(kRestartWaitMs));
  // The write went well, but only a running camera firmware makes a camera of the bridge.
  if (!cameraCameBack(before)) {
    spdlog::error("No camera came back after the UVC firmware update");
    emit uvcUpdaterFinished(1);
    return;
  }
  emit uvcUpdaterFinished(0);
}
