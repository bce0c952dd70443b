#include "camera/firmware/uvc_updater_thread.h"

#include <spdlog/spdlog.h>

#include <QDir>

#include <set>
#include <string>
#include <vector>

#include "camera/util/viewer_sleep.h"

namespace {

struct ListedCamera {
  std::string path;
  std::string name;
};

// The cameras listed now; a boot loader or a flash programmer is no camera
// and is not listed.
std::vector<ListedCamera> listedCameras() {
  std::vector<ListedCamera> cameras;
  std::vector<std::string> names;
  if (KxDiscoverCameraDevices(names) < 0) return cameras;
  for (size_t i = 0; i < names.size(); ++i) {
    std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(static_cast<int>(i));
    ListedCamera listed;
    if (KxGetDevicePath(camera, listed.path) != 0 || listed.path.empty()) continue;
    listed.name = names[i];
    cameras.push_back(std::move(listed));
  }
  return cameras;
}

enum class CameBack { Own, Other, None };

// Whether a camera not listed before the update is listed within the bound.
// With a name, only the camera of that name counts: the boot-loader kit
// writes into whichever controller it finds first, and a twin's list name
// differs (it ends in the serial number, which the restart keeps).
CameBack cameraCameBack(const std::set<std::string>& before, const std::string& own) {
  bool other = false;
  for (int waited = 0;; waited += UVCUpdaterThread::kCameraBackPollMs) {
    for (const ListedCamera& listed : listedCameras()) {
      if (before.count(listed.path) != 0) continue;
      if (own.empty() || listed.name == own) return CameBack::Own;
      other = true;
    }
    if (waited >= UVCUpdaterThread::kCameraBackBoundMs) return other ? CameBack::Other : CameBack::None;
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
void UVCUpdaterThread::setCameraName(QString name) { cameraName_ = std::move(name); }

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
  // The camera the update is for, by its list name, which survives its
  // restart: the one given, else the one listed at the camera's path.
  std::string own = cameraName_.toStdString();
  std::string ownPath;
  if (camera_) KxGetDevicePath(camera_, ownPath);
  // Any camera listed now is not the one the new image brings back.
  std::set<std::string> before;
  bool ownListed = false;
  for (const ListedCamera& listed : listedCameras()) {
    before.insert(listed.path);
    if (camera_ && own.empty() && listed.path == ownPath) own = listed.name;
    ownListed = ownListed || (!own.empty() && listed.name == own);
  }
  if (!camera_) own.clear();
  if (camera_) {
    // The download takes the first controller it finds: with another one
    // waiting it could write into that one. Its own controller waits too when
    // the camera has already left its firmware.
    const int others = KxCountFX3Devices() - (ownListed ? 0 : 1);
    if (others > 0) {
      spdlog::error("Another device waits in its USB boot loader: rescue it first, {} was not switched", own);
      emit uvcUpdaterFinished(kOtherDeviceWaits);
      return;
    }
  }
  if (camera_ && !rescue_) {
    // It leaves the list now, and may come back under the same path.
    before.erase(ownPath);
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
  // The write went well, but only a running camera firmware makes a camera of
  // the bridge, and only the camera given shows the update reached it.
  switch (cameraCameBack(before, own)) {
    case CameBack::Own: break;
    case CameBack::Other:
      spdlog::error("The UVC firmware update did not reach {}: another camera came back", own);
      emit uvcUpdaterFinished(kUpdateMissedCamera);
      return;
    case CameBack::None:
      spdlog::error("No camera came back after the UVC firmware update");
      emit uvcUpdaterFinished(1);
      return;
  }
  emit uvcUpdaterFinished(0);
}
