// The firmware updates and register tools of a viewer slot.
#include <spdlog/spdlog.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "camera/slot/camera.h"
#include "camera/firmware/download_tool.h"
#include "camera/firmware/firmware_limits.h"
#include "camera/firmware/own_file.h"
#include "camera/firmware/sensor_updater_thread.h"
#include "camera/firmware/uvc_updater_thread.h"

namespace {

// The product id of a bridge that left its camera firmware.
bool isBareBridge(const QString& productId) {
  return productId == "ffff" || productId == "FFFF" || productId == "0000";
}

QString appDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

qint64 sensorFileLimit(const CameraInfo& info) { return info.isPAXS ? kMaxZtsSensorFileBytes : kMaxZtiSensorFileBytes; }

// Parses a number that must fit its field; false for anything else.
template <typename T>
bool parseField(const QString& text, int base, T& value) {
  bool ok = false;
  const qulonglong parsed = text.trimmed().toULongLong(&ok, base);
  if (!ok || parsed > std::numeric_limits<T>::max()) return false;
  value = static_cast<T>(parsed);
  return true;
}

QString readerText(uint32_t value) { return QString("0x%1").arg(value, 4, 16, QChar('0')); }

// The product name of a header read from a file: "" when it could not be read.
template <typename Header, typename Reader>
QString fileProductName(const QString& path, Reader reader) {
  auto header = std::make_unique<Header>();
  if (reader(path.toStdString(), header) != 0 || !header) return "";
  return headerText(header->ProductName, sizeof(header->ProductName));
}

// Whether the file's first byte is the given header version.
bool beginsWithVersion(const QString& path, uint8_t version) {
  QFile file(path);
  char first = 0;
  return file.open(QIODevice::ReadOnly) && file.getChar(&first) && static_cast<uint8_t>(first) == version;
}

// Whether a sensor firmware file may be written into the camera's module: the
// SDK finds nothing in it that the write itself would refuse, and, when the
// module's header was read, the file's header names the camera's product.
// Checked before anything erases the module.
bool sensorFileFits(const std::shared_ptr<KxCamera>& camera, const CameraInfo& info, const QString& path) {
  // A module whose header cannot be read (an update that failed mid-write) has
  // no name to compare: the SDK's check for its family is what lets it be repaired.
  if (info.headerRead) {
    const QString v2Name = fileProductName<KxHeaderV2>(path, KxGetBootdataHeaderV2FromFile);
    QString v3Name = fileProductName<KxHeaderV3>(path, KxGetBootdataHeaderV3FromFile);
    // A ZTI module is written from the file's first byte: a header found inside
    // a ZTS file's boot-data image names nothing this module would boot.
    if (!info.isPAXS && !beginsWithVersion(path, 3)) v3Name.clear();
    // An empty name matches nothing: an unreadable file is no firmware for this camera.
    if (info.productName.isEmpty() || (v2Name != info.productName && v3Name != info.productName)) {
      qDebug() << "File product names:" << v2Name << v3Name << "camera product name:" << info.productName;
      return false;
    }
  }
  return KxCheckSensorFW(camera, path.toStdString()) == 0;
}

// Locations of the cameras whose firmware some slot is writing: no slot opens one meanwhile.
std::mutex updatingMutex;
std::multiset<QString> updatingLocations;

}  // namespace

bool Camera::locationUpdating(const QString& location) {
  if (location.isEmpty()) return false;
  std::lock_guard lock(updatingMutex);
  return updatingLocations.count(location) > 0;
}

bool Camera::beginUpdate() {
  if (refusedForUpdate("Firmware update")) return false;
  updateCamera_ = handle();
  refusalSaid_ = false;
  {
    std::lock_guard lock(updatingMutex);
    updateLocation_ = info().location;
    if (!updateLocation_.isEmpty()) updatingLocations.insert(updateLocation_);
  }
  updating_ = true;
  return true;
}

void Camera::endUpdate() {
  {
    std::lock_guard lock(updatingMutex);
    if (!updateLocation_.isEmpty()) updatingLocations.erase(updatingLocations.find(updateLocation_));
    updateLocation_.clear();
  }
  updating_ = false;
}

// Another slot may hold the same camera open: its commands wait for that slot's update too.
bool Camera::refusedForUpdate(const char* command) {
  const bool own = updating_;
  if (!own && !locationUpdating(info().location)) return false;
  spdlog::error("[{}] {} refused: the camera's firmware is being updated", cameraIdx_, command);
  // Said once per update of this slot; a click on another slot's view of the camera each time.
  if (!own || !refusalSaid_.exchange(true))
    emit alert("Firmware update in progress",
               "The camera's firmware is being updated.\nIts camera, format and profile can be changed once the "
               "update has finished.");
  return true;
}

bool Camera::updateCameraStillOpen(const std::shared_ptr<KxCamera>& camera, void (Camera::*finished)(int),
                                   int failure) {
  if (camera && handle() == camera) return true;
  spdlog::error("[{}] The camera to update is no longer open, nothing written", cameraIdx_);
  spdlog::error("[{}] Update error!", cameraIdx_);
  endUpdate();
  emit(this->*finished)(failure);
  return false;
}

int pickSmallestFormat(const std::vector<KxFormat>& formats, const QString& productId, KxFormat& chosen) {
  bool taken = false;
  bool mjpgFound = false;
  KxFormat best{};
  best.width = 65535;
  best.height = 65535;
  for (const KxFormat& format : formats) {
    const bool smaller = format.width < best.width && format.height < best.height;
    if (format.format == KX_IMAGE_FORMAT_MJPG) {
      if (!mjpgFound || smaller) best = format;
      mjpgFound = true;
      taken = true;
    } else if (!mjpgFound && format.format >= KX_IMAGE_FORMAT_YUY2 && format.format <= KX_IMAGE_FORMAT_NV12 &&
               smaller) {
      best = format;
      taken = true;
    }
  }
  if (!taken || isBareBridge(productId)) return -1;
  chosen = best;
  return 0;
}

QString percentText(double ratio) { return QString::number(std::lround(ratio * 100.0)); }

int Camera::pickSmallestFormat(KxFormat& format) {
  std::lock_guard lock(mutex_);
  return ::pickSmallestFormat(formatList_, info_.productId, format);
}

template <typename Thread>
Thread* Camera::connectUpdater(Thread* thread) {
  if constexpr (std::is_same_v<Thread, SensorUpdaterThread>) {
    connect(thread, &SensorUpdaterThread::sensorUpdaterReplyProgress, this, &Camera::onSenosrUpdaterReplyProgress,
            Qt::QueuedConnection);
    connect(thread, &SensorUpdaterThread::sensorUpdaterFinished, this, &Camera::onSensorUpdaterFinished,
            Qt::QueuedConnection);
  } else {
    connect(thread, &UVCUpdaterThread::uvcUpdaterReplyProgress, this, &Camera::onUVCUpdaterReplyProgress,
            Qt::QueuedConnection);
    connect(thread, &UVCUpdaterThread::uvcUpdaterFinished, this, &Camera::onUVCUpdaterFinished,
            Qt::QueuedConnection);
  }
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  // The slot's child: one never started (its task dropped) goes with the slot.
  thread->setParent(this);
  std::erase_if(updaters_, [](const QPointer<QThread>& updater) { return updater.isNull(); });
  updaters_.push_back(thread);
  return thread;
}

void Camera::finishUpdaters() {
  for (const QPointer<QThread>& updater : updaters_) {
    if (!updater) continue;
    while (!updater->wait(kWaitWarningMs))
      spdlog::warn("[{}] Firmware update thread did not finish in time, still waiting", cameraIdx_);
    // Finished, or made for a task that was dropped and never started.
    delete updater.data();
  }
  updaters_.clear();
}

void Camera::pauseForUpdate() {
  if (!captureThread_->isRunning()) return;
  stopCapture(false);
  setStatus(utils::KY_CAM_PAUSED);
}

void Camera::downloadFirmware(const QString& url, const QString& folder, const QString& stem, const QString& suffix,
                              qint64 maxBytes, void (Camera::*progress)(QString), void (Camera::*downloaded)(QString),
                              void (Camera::*finished)(int), const char* failText) {
  const QString path = reserveOwnFile(folder, stem, suffix);
  if (path.isEmpty()) {
    spdlog::info("[{}] {}", cameraIdx_, failText);
    spdlog::error("[{}] No file for the download in {}", cameraIdx_, folder.toStdString());
    endUpdate();
    emit(this->*finished)(-1);
    return;
  }
  const QFileInfo target(path);
  auto* tool = new DownloadTool(url, target.absolutePath(), target.fileName(), this);
  tool->setMaxBytes(maxBytes);
  download_ = tool;
  downloadFile_ = path;
  downloadFinished_ = finished;
  // Connected before the start: a refused address fails at once.
  connect(tool, &DownloadTool::sigProgress, this,
          [this, progress](qlonglong, qlonglong, double ratio) { emit(this->*progress)(percentText(ratio)); });
  connect(tool, &DownloadTool::sigDownloadFinished, this, [this, tool, downloaded](QString done) {
    tool->deleteLater();
    download_ = nullptr;
    downloadFile_.clear();
    (this->*downloaded)(done);
  });
  connect(tool, &DownloadTool::sigDownloadFailed, this, [this, tool, finished, failText, path] {
    tool->deleteLater();
    download_ = nullptr;
    downloadFile_.clear();
    QFile::remove(path);
    spdlog::info("[{}] {}", cameraIdx_, failText);
    spdlog::error("[{}] Firmware download failed: {}", cameraIdx_, tool->failureText().toStdString());
    endUpdate();
    emit(this->*finished)(-1);
  });
  tool->startDownload();
}

bool Camera::cancelFirmwareDownload() {
  if (!download_) return false;
  DownloadTool* tool = download_;
  download_ = nullptr;
  tool->cancel();
  tool->deleteLater();
  QFile::remove(std::exchange(downloadFile_, QString()));
  spdlog::info("[{}] Firmware download cancelled", cameraIdx_);
  endUpdate();
  emit(this->*downloadFinished_)(kDownloadCancelled);
  return true;
}

QString Camera::ownCopy(const QString& path, const QString& folder, const QString& stem, const QString& suffix,
                        qint64 maxBytes) {
  QString error;
  const QString own = copyToOwnFile(path, folder, stem, suffix, maxBytes, &error);
  if (own.isEmpty())
    spdlog::error("[{}] Can't use firmware file {}: {}", cameraIdx_, path.toStdString(), error.toStdString());
  return own;
}

void Camera::keepUVCImage(const QString& path, bool own) {
  if (lastUVCImageOwn_ && !lastUVCImage_.isEmpty() && lastUVCImage_ != path) QFile::remove(lastUVCImage_);
  lastUVCImage_ = path;
  lastUVCImageOwn_ = own;
}

// The update holds the slot from its request on: a camera picked during the download would get the file.
void Camera::runISPUpdater(QString url) {
  if (!beginUpdate()) return;
  spdlog::info("[{}] Start to download sensor firmware", cameraIdx_);
  downloadFirmware(url, appDataFolder() + "/isp", "bootdata", "bin", sensorFileLimit(info()),
                   &Camera::iSPDownloaderReplyProgress, &Camera::ispDownloaderFinished,
                   &Camera::iSPDownloaderFinished, "Download sensor firmware failed!");
}

void Camera::ispDownloaderFinished(QString path) {
  // The file checked is the file written, and no one else's: the update's own.
  sensorFile_ = path;
  if (!sensorFileFits(handle(), info(), path)) {
    QFile::remove(std::exchange(sensorFile_, QString()));
    // The download itself went well; the update fails without touching the module.
    emit iSPDownloaderFinished(0);
    spdlog::error("[{}] The downloaded sensor firmware {} does not fit the device", cameraIdx_, path.toStdString());
    spdlog::error("[{}] Update error!", cameraIdx_);
    endUpdate();
    emit iSPUpdaterFinished(-1);
    return;
  }
  startSensorUpdate(path);
  emit iSPDownloaderFinished(0);
  spdlog::info("[{}] Start update sensor firmware", cameraIdx_);
}

void Camera::startSensorUpdate(const QString& path) {
  const CameraInfo info = this->info();
  const bool reset = !info.isMipi && compareVersion(info.uvcVersion.toStdString(), "23.12.01") >= 0;
  // Made on the GUI thread so that its deferred deletion has an event loop.
  auto* thread = connectUpdater(new SensorUpdaterThread(updateCamera_, reset, info.isPAXS, info.isMipi));
  thread->setFirmwarePath(path);
  tasks_.post([this, thread, camera = updateCamera_, isMipi = info.isMipi, own = sensorFile_] {
    if (!updateCameraStillOpen(camera, &Camera::iSPUpdaterFinished, -1)) {
      if (!own.isEmpty()) QFile::remove(own);
      thread->deleteLater();
      return;
    }
    resetIspDefault();
    pauseForUpdate();
    if (!isMipi) {
      KxFormat format = currentFormat();
      pickSmallestFormat(format);
      applyFormat(format);
      // Streaming without the capture thread: no frames are taken while the module is written.
      KxStartStreaming(camera);
    }
    thread->start();
  });
}

void Camera::manualRunISPUpdater(QString path) {
  if (!beginUpdate()) return;
  // A chosen file may change while the update runs: the slot checks and writes a copy of its own.
  sensorFile_ = ownCopy(path, appDataFolder() + "/isp", "bootdata", "bin", sensorFileLimit(info()));
  if (!sensorFile_.isEmpty() && sensorFileFits(handle(), info(), sensorFile_)) {
    startSensorUpdate(sensorFile_);
    return;
  }
  if (!sensorFile_.isEmpty()) QFile::remove(std::exchange(sensorFile_, QString()));
  endUpdate();
  emit iSPUpdaterFinished(-5);
  spdlog::error("[{}] The firmware file does not match the device. Please verify that the file is correct.",
                cameraIdx_);
}

void Camera::onSenosrUpdaterReplyProgress(int progress) { emit iSPUpdaterReplyProgress(progress); }

// The camera the update wrote, not whatever the slot holds by now.
void Camera::onSensorUpdaterFinished(int err) {
  // The thread has ended its write.
  if (!sensorFile_.isEmpty()) QFile::remove(std::exchange(sensorFile_, QString()));
  tasks_.post([this, err, camera = std::move(updateCamera_)] {
    KxStopStreaming(camera);
    KxClose(camera);
    if (err == 0)
      spdlog::info("[{}] Update successful!", cameraIdx_);
    else
      spdlog::error("[{}] Update error!", cameraIdx_);
    endUpdate();
    emit iSPUpdaterFinished(err);
  });
}

void Camera::runUVCUpdater(QString url) {
  if (!beginUpdate()) return;
  // The slot is given only the address, so the version is not known here.
  spdlog::info("[{}] Start to download uvc firmware {}", cameraIdx_, "");
  downloadFirmware(url, appDataFolder() + "/uvc", "Cx3UvcCamera", "img", kMaxBridgeImageBytes,
                   &Camera::uVCDownloaderReplyProgress, &Camera::uvcDownloaderFinished, &Camera::uVCDownloaderFinished,
                   "Download UVC firmware failed!");
}

void Camera::uvcDownloaderFinished(QString path) {
  emit uVCDownloaderFinished(0);
  keepUVCImage(path, true);
  startUVCUpdate(path, true);
}

void Camera::manualRunUVCUpdater(QString path) {
  if (!beginUpdate()) return;
  // Checked and written from a copy of the slot's own; an unreadable file fails the check as it is.
  const QString own = ownCopy(path, appDataFolder() + "/uvc", "Cx3UvcCamera", "img", kMaxBridgeImageBytes);
  keepUVCImage(own.isEmpty() ? path : own, !own.isEmpty());
  startUVCUpdate(lastUVCImage_, false, path);
}

void Camera::startUVCUpdate(const QString& path, bool logStart, const QString& chosen) {
  // A retry finds the camera gone from the list: it is known by this name then.
  lastUVCName_ = info().listName;
  // A bad image or a missing flash programmer fails here, with the capture still running.
  const std::string programmer = UVCUpdaterThread::flashProgrammerPath().toStdString();
  const bool imageFits = KxCheckFX3FW(path.toStdString()) == 0;
  if (!imageFits || KxCheckFX3FW(programmer) != 0) {
    if (!imageFits)
      spdlog::error("[{}] Can't use UVC firmware image {}", cameraIdx_, (chosen.isEmpty() ? path : chosen).toStdString());
    else
      spdlog::error("[{}] Can't use flash programmer image {}", cameraIdx_, programmer);
    spdlog::error("[{}] Update error!", cameraIdx_);
    endUpdate();
    emit uVCUpdaterFinished(1);
    return;
  }
  auto* thread = connectUpdater(new UVCUpdaterThread(updateCamera_));
  thread->setFirmwarePath(path);
  thread->setCameraName(lastUVCName_);
  tasks_.post([this, thread, logStart, camera = updateCamera_] {
    if (!updateCameraStillOpen(camera, &Camera::uVCUpdaterFinished, 1)) {
      thread->deleteLater();
      return;
    }
    pauseForUpdate();
    if (logStart) spdlog::info("[{}] Start update UVC firmware", cameraIdx_);
    thread->start();
  });
}

void Camera::retryUVCDownloader() {
  if (!beginUpdate()) return;
  if (lastUVCImage_.isEmpty()) {
    spdlog::error("[{}] No UVC firmware image to retry", cameraIdx_);
    endUpdate();
    emit uVCUpdaterFinished(1);
    return;
  }
  auto* thread = connectUpdater(new UVCUpdaterThread(updateCamera_));
  thread->setFirmwarePath(lastUVCImage_);
  thread->setCameraName(lastUVCName_);
  thread->setRescueMode(true);
  thread->start();
}

void Camera::onUVCUpdaterReplyProgress(int progress) { emit uVCUpdaterReplyProgress(progress); }

void Camera::onUVCUpdaterFinished(int err) {
  updateCamera_.reset();
  // Only a failure offers a retry of the image.
  if (err == 0 && lastUVCImageOwn_) keepUVCImage(QString(), false);
  tasks_.post([this, err] {
    if (err == 0)
      spdlog::info("[{}] Update successful!", cameraIdx_);
    else
      spdlog::error("[{}] Update error!", cameraIdx_);
    endUpdate();
    emit uVCUpdaterFinished(err);
  });
}

// The register tools wait for an update too: their transactions would fall between the update's.
QString Camera::getAP1302I2CRead(QString _addrReg) {
  if (refusedForUpdate("Register access")) return "";
  uint16_t reg = 0;
  uint16_t value = 0;
  if (!parseField(_addrReg, 16, reg) || KxAP1302I2CRead(handle(), reg, value) != 0) return "";
  return readerText(value);
}

bool Camera::setAP1302I2CRead(QString _addrReg, QString _data) {
  if (refusedForUpdate("Register access")) return false;
  uint16_t reg = 0;
  uint16_t value = 0;
  return parseField(_addrReg, 16, reg) && parseField(_data, 16, value) && KxAP1302I2CWrite(handle(), reg, value) == 0;
}

QString Camera::getSensorReg(QString _sid, QString _addr) {
  if (refusedForUpdate("Register access")) return "";
  uint16_t sid = 0;
  uint16_t reg = 0;
  uint16_t value = 0;
  if (!parseField(_sid, 16, sid) || !parseField(_addr, 16, reg)) return "";
  if (KxAP1302SensorRegisterRead(handle(), sid & 0xFF, reg, value) != 0) return "";
  return readerText(value);
}

bool Camera::setSensorReg(QString _sid, QString _addr, QString _data) {
  if (refusedForUpdate("Register access")) return false;
  uint16_t sid = 0;
  uint16_t reg = 0;
  uint16_t value = 0;
  return parseField(_sid, 16, sid) && parseField(_addr, 16, reg) && parseField(_data, 16, value) &&
         KxAP1302SensorRegisterWrite(handle(), sid, reg, value) == 0;
}

QString Camera::getGenI2CRead(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen) {
  if (refusedForUpdate("Register access")) return "";
  uint8_t address = 0;
  uint8_t width = 0;
  uint16_t reg = 0;
  uint16_t length = 0;
  if (!parseField(_slvaddr, 16, address) || !parseField(_reglen, 10, width) || !parseField(_regaddr, 16, reg) ||
      !parseField(_datalen, 10, length) || length < 1 || length > 2)
    return "";
  uint8_t data[2] = {0, 0};
  if (KxGenericI2CRead(handle(), address, width, reg, length, data) != 0) return "";
  return readerText(static_cast<uint32_t>(data[0]) << 8 | data[1]);
}

bool Camera::setGenI2CWrite(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen, QString _data) {
  if (refusedForUpdate("Register access")) return false;
  uint8_t address = 0;
  uint8_t width = 0;
  uint16_t reg = 0;
  uint16_t length = 0;
  uint16_t value = 0;
  if (!parseField(_slvaddr, 16, address) || !parseField(_reglen, 10, width) || !parseField(_regaddr, 16, reg) ||
      !parseField(_datalen, 10, length) || length < 1 || length > 2 || !parseField(_data, 16, value))
    return false;
  uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
  return KxGenericI2CWrite(handle(), address, width, reg, length, data) == 0;
}

QString Camera::getThroughPut() {
  if (refusedForUpdate("Register access")) return "";
  uint16_t value = 0;
  return KxGetThroughPut(handle(), value) == 0 ? QString::number(value) : "";
}

bool Camera::setThroughPut(QString _throughput) {
  if (refusedForUpdate("Register access")) return false;
  uint16_t value = 0;
  return parseField(_throughput, 10, value) && KxSetThroughPut(handle(), value) == 0;
}

QString Camera::getMaxFPS() {
  if (refusedForUpdate("Register access")) return "";
  uint8_t fps = 0;
  return KxGetMaxFPS(handle(), fps) == 0 ? QString::number(fps) : "";
}

bool Camera::setMaxFPS(QString _max_fps) {
  if (refusedForUpdate("Register access")) return false;
  uint8_t fps = 0;
  return parseField(_max_fps, 10, fps) && KxSetMaxFPS(handle(), fps) == 0;
}
