/*
 * Writes sensor boot data on the worker thread in a fixed order: check the file, clean the module,
 * write the new data with progress, save and disable the OSP profile for some modules, then
 * optionally reset the UVC device and wait. Each path through run emits sensorUpdaterFinished
 * exactly once: with the SDK's negative code from the step that failed, or with 0.
 */
#include "camera/firmware/sensor_updater_thread.h"

#include <spdlog/spdlog.h>

#include "camera/util/viewer_sleep.h"

SensorUpdaterThread::SensorUpdaterThread(std::shared_ptr<KxCamera> camera, bool reset, bool isPAXS, bool isMipi,
                                         QObject* parent)
    : QThread(parent), camera_(std::move(camera)), reset_(reset), isPAXS_(isPAXS), isMipi_(isMipi) {}

// run reads path_ on the worker thread, so the path is set before the thread starts.
void SensorUpdaterThread::setFirmwarePath(QString _path) { path_ = std::move(_path); }

void SensorUpdaterThread::run() {
  spdlog::info("Start update sensor firmware");
  // The clean erases the module: a file the write would refuse must stop us before it.
  int result = KxCheckSensorFW(camera_, path_.toStdString());
  if (result < 0) {
    spdlog::error("Can't use sensor firmware file {}", path_.toStdString());
    emit sensorUpdaterFinished(result);
    return;
  }
  spdlog::info("Cleaning ISP bootdata...");
  result = KxCleanSensorFW(camera_);
  if (result < 0) {
    spdlog::error("Can't clean ISP bootdata");
    emit sensorUpdaterFinished(result);
    return;
  }
  spdlog::info("Retrieving ISP bootdata...");
  // The callback runs on the worker thread; receivers in other threads get the progress through
  // queued delivery.
  result = KxUpgradeSensorFW(camera_, path_.toStdString(), [this](int progress) {
    emit sensorUpdaterReplyProgress(progress);
  });
  if (result < 0) {
    spdlog::error("Can't retrieve ISP bootdata");
    emit sensorUpdaterFinished(result);
    return;
  }
  // The camera keeps the settings of the new firmware as its held profile
  // and stops applying that profile.
  if (!isMipi_ || isPAXS_) {
    KxSetOSPProfileFlag(camera_, KX_OSP_PROFILE_SAVE);
    KxSetOSPProfileFlag(camera_, KX_OSP_PROFILE_DISABLE);
  }
  if (reset_) {
    spdlog::info("Reset UVC...");
    result = KxResetUVC(camera_);
    if (result < 0) {
      spdlog::error("Can't reset UVC");
      emit sensorUpdaterFinished(result);
      return;
    }
    // Success is reported only after the wait, which gives the reset device 3000 ms.
    ViewerSleep(std::chrono::milliseconds(kResetWaitMs));
  }
  emit sensorUpdaterFinished(0);
}
