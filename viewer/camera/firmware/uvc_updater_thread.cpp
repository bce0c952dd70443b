#include "camera/firmware/uvc_updater_thread.h"

#include <spdlog/spdlog.h>

#include <QDir>

#include "camera/util/viewer_sleep.h"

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
  if (camera_ && !rescue_) {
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
  emit uvcUpdaterFinished(0);
}
