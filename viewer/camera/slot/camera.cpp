/*
 * Runs one viewer slot: commands from the pages are checked on the GUI thread and then posted to
 * the slot's task queue, where the camera is opened through the Kx SDK, its details and formats
 * are read, and the capture thread is started. What the open produced (handle, info record, format
 * list, current format) is published under mutex_, and the GUI thread reads it from there while
 * tasks are still running. setStatus moves every status change onto the GUI thread. Because a
 * camera's list position can shift, device-list refreshes record locations, and later commands
 * find their device by location. The constructor registers the profile-store listener, and the
 * destructor removes it before anything else.
 */
#include "camera/slot/camera.h"

#include <spdlog/spdlog.h>

#include <QFile>

#include <QJsonArray>
#include <QSettings>
#include <QThread>

#include <algorithm>

#include "camera/firmware/download_tool.h"
#include "camera/firmware/header_text.h"

namespace {

// Any enum value from YUY2 through MJPG counts as supported, so this test depends on the SDK
// enum's declaration order.
bool isSupportedFormat(KX_IMAGE_FORMAT format) {
  return format >= KX_IMAGE_FORMAT_YUY2 && format <= KX_IMAGE_FORMAT_MJPG;
}

}  // namespace

// The first supported entry is chosen, but a later entry whose format equals the mapped preference
// replaces it and ends the search. A setting outside 0..3 maps to -1, which nothing matches, so
// the first supported entry stays. Example: with entries [unsupported, enum 2, enum 4] and setting
// 0 (which maps to 4), enum 2 is taken first and then replaced by enum 4. With no supported entry
// the result is false and chosen is left as it was.
bool choosePreferredFormat(const std::vector<KxFormat>& formats, int preferredFormat, KxFormat& chosen) {
  static const int kPreferredFormatOrder[] = {4, 2, 1, 3};
  const int preferred = preferredFormat >= 0 && preferredFormat <= 3 ? kPreferredFormatOrder[preferredFormat] : -1;
  bool found = false;
  for (const KxFormat& format : formats) {
    if (!isSupportedFormat(format.format)) continue;
    if (!found) {
      chosen = format;
      found = true;
      if (format.format == preferred) break;
    } else if (format.format == preferred) {
      chosen = format;
      break;
    }
  }
  return found;
}

// Builds a map of format name, then "W x H", then a list of {formatIdx, framerate}, with both
// values stored as strings. formatIdx is the position in the whole list, counting skipped entries,
// so it can index formatList_ directly in setFormatTask. Example: if formats[3] is 1280x720 at 30,
// then map[name]["1280 x 720"] gets {"formatIdx":"3","framerate":"30"}.
QVariantMap formatListMap(const std::vector<KxFormat>& formats, const QStringList& formatNames) {
  QVariantMap map;
  for (size_t i = 0; i < formats.size(); ++i) {
    const KxFormat& format = formats[i];
    if (!isSupportedFormat(format.format)) continue;
    const QString name = formatNames.value(format.format);
    QVariantMap sizes = map.value(name).toMap();
    const QString key = QString("%1 x %2").arg(format.width).arg(format.height);
    QJsonArray entries = sizes.value(key).toJsonArray();
    entries.append(QJsonObject{{"formatIdx", QString::number(i)}, {"framerate", QString::number(format.framerate)}});
    sizes.insert(key, entries);
    map.insert(name, sizes);
  }
  return map;
}

// The capture thread is given pointers to this slot's renderer_, fps_ and focus_. Every connection
// is queued, so the handlers run on this object's thread in the order the capture thread reported.
Camera::Camera(int cameraIdx, ProfileStore* profileStore, QObject* parent)
    : QObject(parent),
      cameraIdx_(cameraIdx),
      profileStore_(profileStore),
      renderer_(cameraIdx),
      captureThread_(new CameraCaptureThread(&renderer_, &fps_, &focus_, cameraIdx)) {
  registerViewerMetaTypes();
  connect(captureThread_, &QThread::finished, this, &Camera::onCameraClosed, Qt::QueuedConnection);
  connect(captureThread_, &CameraCaptureThread::CameraInit, this, &Camera::onCameraInit, Qt::QueuedConnection);
  connect(captureThread_, &CameraCaptureThread::CameraStatusChanged, this, &Camera::onCameraStatusChanged,
          Qt::QueuedConnection);
  connect(captureThread_, &CameraCaptureThread::CameraTimestampChanged, this, &Camera::cameraTimestampChanged,
          Qt::QueuedConnection);
  connect(captureThread_, &CameraCaptureThread::RecordBroke, this, &Camera::onRecordBroke, Qt::QueuedConnection);
  connect(captureThread_, &CameraCaptureThread::PhotoNotWritten, this,
          [this](QString folder) { alertNotWritten(folder, false); }, Qt::QueuedConnection);
  connect(captureThread_, &CameraCaptureThread::RecordNotWritten, this,
          [this](QString folder) { alertNotWritten(folder, true); }, Qt::QueuedConnection);
  // Another slot's change, or another viewer's taken up by a read of the file.
  if (profileStore_)
    storeListener_ = profileStore_->addListener(
        [this](const QString& device, const void* origin, bool own, bool lost) {
          onStoredListChanged(device, origin, own, lost);
        });
}

// The listener is removed first; removeListener waits for a call already under way, so no store
// change can reach a slot that is being taken apart. Queued tasks are then dropped and the running
// one is waited for, before the files and threads they might use are removed.
Camera::~Camera() {
  if (profileStore_) profileStore_->removeListener(storeListener_);
  tasks_.dropAndWait();
  finishUpdaters();
  // A download still running leaves nothing behind, nor do the slot's own firmware files.
  if (download_) download_->cancel();
  // The last UVC image file is deleted only when lastUVCImageOwn_ says this slot created it.
  for (const QString& own : {downloadFile_, sensorFile_, lastUVCImageOwn_ ? lastUVCImage_ : QString()})
    if (!own.isEmpty()) QFile::remove(own);
  // An end task dropped above: the written camera is free for the other slots again.
  if (updating_) endUpdate();
  for (const QPointer<QThread>& saver : photoSavers_)
    if (saver) saver->wait();
  if (captureThread_->isRunning()) stopCapture(true);
  delete captureThread_;
}

// close and stop set different flags on the capture thread. The wait loop only logs every
// kWaitWarningMs and never returns before the thread has finished, so callers can safely
// reconfigure the camera afterwards.
void Camera::stopCapture(bool close) {
  if (close)
    captureThread_->setCameraClose();
  else
    captureThread_->setCameraStop();
  // The loop sees the flag within one read time-out; killing it could leave
  // SDK or log locks held, so keep waiting and say so.
  while (!captureThread_->wait(kWaitWarningMs))
    spdlog::warn("[{}] Capture thread did not finish in time, still waiting", cameraIdx_);
}

// These accessors return copies taken under mutex_, so the GUI thread never sees a record while an
// open task is halfway through writing it.
KxFormat Camera::currentFormat() {
  std::lock_guard lock(mutex_);
  return currentFormat_;
}

std::vector<KxFormat> Camera::formatList() {
  std::lock_guard lock(mutex_);
  return formatList_;
}

CameraInfo Camera::info() {
  std::lock_guard lock(mutex_);
  return info_;
}

QString Camera::getDeviceName() { return info().name; }
// While an open is on its way, the device just picked: the pages keep it selected.
QString Camera::getDeviceLocation() {
  std::lock_guard lock(mutex_);
  return pendingOpens_ > 0 ? pendingLocation_ : info_.location;
}

// uvcOffered_ is reset whenever a different handle (null included) is published, so it always
// refers to the camera now held.
void Camera::publish(const std::shared_ptr<KxCamera>& camera, const CameraInfo& info,
                     const std::vector<KxFormat>& formats, const KxFormat& format) {
  std::lock_guard lock(mutex_);
  if (camera != cameraHandle_) uvcOffered_ = 0;
  cameraHandle_ = camera;
  info_ = info;
  formatList_ = formats;
  currentFormat_ = format;
}

void Camera::setStatus(utils::KY_CAM_STATUS status) {
  // Every change is made on the GUI thread, in order with the capture
  // thread's reports, which arrive there queued.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, status] { setStatus(status); }, Qt::QueuedConnection);
    return;
  }
  status_ = status;
  emit cameraStatusChanged(cameraIdx_, status);
}

// Only the name, list name and location are cleared; the handle and formats stay. An empty
// location is what makes showCurrentFormat and setFormatTask refuse, and what the device-list
// check skips.
void Camera::resetToStop() {
  {
    std::lock_guard lock(mutex_);
    info_.name = "";
    info_.listName = "";
    info_.location = "";
  }
  // No capture runs on a stopped slot: its last rate must not stay on the pages.
  fps_ = 0;
  setStatus(utils::KY_CAM_STOP);
}

void Camera::onCameraStatusChanged(utils::KY_CAM_STATUS status) {
  if (status == utils::KY_CAM_STOP) {
    resetToStop();
    return;
  }
  setStatus(status);
}

void Camera::onCameraClosed() {}

void Camera::onRecordBroke() { emit recordBroke(); }

// The pages redraw the controls with what the camera now holds.
void Camera::onCameraInit() {
  loadPendingProfile();
  emitIspValues();
  if (!info().isMipi) emitUvcValues();
}

std::shared_ptr<KxCamera> Camera::handle() {
  std::lock_guard lock(mutex_);
  return cameraHandle_;
}

void Camera::onApplicationClosed() {
  if (captureThread_->isRunning()) captureThread_->setCameraClose();
}

// Lists of SDK-discovered cameras with Kyvero cameras (KxIsKyveroCamera == 0) first and the others
// after. Each entry's "id" keeps its SDK position. Example: if the SDK finds [A other, B Kyvero],
// the emitted ids are [1, 0]. The stored deviceNames_, deviceLocations_ and deviceModels_ stay in
// SDK order, so they are indexed by id. If discovery fails, the lists are cleared and emitted
// empty, but no open device is treated as gone.
void Camera::getDeviceList() {
  std::vector<std::string> names;
  const bool discovered = KxDiscoverCameraDevices(names) >= 0;
  if (!discovered) spdlog::error("[{}] Get Device list failed", cameraIdx_);
  QJsonArray ids[2];
  QJsonArray listNames[2];
  QJsonArray locations[2];
  std::vector<QString> paths;
  std::vector<QString> models;
  for (size_t i = 0; i < names.size(); ++i) {
    std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(static_cast<int>(i));
    std::string path;
    KxGetDevicePath(camera, path);
    std::string model;
    KxGetDeviceName(camera, model);
    models.push_back(QString::fromStdString(model));
    // KxIsKyveroCamera returning 0 puts the camera in group 0.
    const int group = KxIsKyveroCamera(camera) == 0 ? 0 : 1;
    ids[group].append(static_cast<int>(i));
    listNames[group].append(QString::fromStdString(names[i]));
    locations[group].append(QString::fromStdString(path));
    paths.push_back(QString::fromStdString(path));
  }
  for (int i = 0; i < ids[1].size(); ++i) {
    ids[0].append(ids[1][i]);
    listNames[0].append(listNames[1][i]);
    locations[0].append(locations[1][i]);
  }
  // The departed location is only recorded under the lock; the stop is posted afterwards, outside
  // it.
  QString left;
  {
    std::lock_guard lock(mutex_);
    deviceNames_ = names;
    deviceLocations_ = paths;
    deviceModels_ = models;
    // The open device is gone from a complete list (an open on its way replaces it anyway).
    if (discovered && pendingOpens_ == 0 && !info_.location.isEmpty() &&
        std::find(paths.begin(), paths.end(), info_.location) == paths.end())
      left = info_.location;
  }
  emit deviceListChanged(QJsonObject{{"id", ids[0]}, {"name", listNames[0]}, {"location", locations[0]}});
  // A firmware update takes the device away on purpose and brings it back.
  if (!left.isEmpty() && !updaterRunning()) stopLeftDevice(left);
}

// A thread that has been deleted (null QPointer) or has finished does not count as running.
bool Camera::updaterRunning() const {
  return std::any_of(updaters_.begin(), updaters_.end(),
                     [](const QPointer<QThread>& updater) { return updater && !updater->isFinished(); });
}

// The stop is posted so it runs in order with opens already queued. It rechecks the location
// because one of those may have replaced the device.
void Camera::stopLeftDevice(const QString& location) {
  tasks_.post([this, location] {
    if (info().location != location) return;  // closed or opened anew meanwhile
    spdlog::info("[{}] Camera left the device list: {}", cameraIdx_, location.toStdString());
    if (captureThread_->isRunning()) stopCapture(true);
    resetToStop();
  });
}

// An index outside a non-empty list gives "". The SDK is only asked directly, by index, when this
// slot has no list yet.
QString Camera::getDeviceNameWithIndex(int index) {
  {
    // The entry of the list the pages show: the SDK's own list may have moved since.
    std::lock_guard lock(mutex_);
    if (index >= 0 && static_cast<size_t>(index) < deviceModels_.size())
      return deviceModels_[static_cast<size_t>(index)];
    if (!deviceModels_.empty()) return "";
  }
  std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(index);
  if (!camera) return "";
  std::string name;
  KxGetDeviceName(camera, name);
  return QString::fromStdString(name);
}

// The pending location has to be set before the task is posted so that getDeviceLocation reports
// the chosen device right away. pendingOpens_ counts the opens posted but not finished, and the
// last one to finish clears the location.
void Camera::setDeviceWithProfile(int deviceIdx, int profileIdx, const QString& pickedLocation) {
  if (refusedForUpdate("Opening a camera")) return;
  getDeviceList();
  std::vector<std::string> names;
  // A pick names its camera by location; an older caller by its list position.
  QString location = pickedLocation;
  {
    std::lock_guard lock(mutex_);
    names = deviceNames_;
    if (location.isEmpty() && deviceIdx >= 0 && static_cast<size_t>(deviceIdx) < deviceLocations_.size())
      location = deviceLocations_[static_cast<size_t>(deviceIdx)];
  }
  // Another slot writes that camera's firmware: this slot keeps what it has.
  if (locationUpdating(location)) {
    spdlog::error("[{}] Can't turn on camera {}: its firmware is being updated", cameraIdx_, location.toStdString());
    emit alert("Firmware update in progress",
               "This camera's firmware is being updated in another view.\nIt can be opened once the update has "
               "finished.");
    return;
  }
  setStatus(utils::KY_CAM_LOADING);
  {
    std::lock_guard lock(mutex_);
    ++pendingOpens_;
    pendingLocation_ = location;
  }
  // The task receives the caller's location, not the one resolved above. An empty pick is
  // therefore opened by position in openCamera.
  tasks_.post([this, deviceIdx, profileIdx, names = std::move(names), location = pickedLocation] {
    if (captureThread_->isRunning()) stopCapture(true);
    // LOADING is set again after the stop. setStatus queues in call order, so it lands after
    // whatever status the stopped thread reported.
    setStatus(utils::KY_CAM_LOADING);
    openCameraWithProfile(deviceIdx, profileIdx, names, location);
    std::lock_guard lock(mutex_);
    if (--pendingOpens_ == 0) pendingLocation_ = "";
  });
}

// sdkMutex_ keeps opens from different tasks from running inside the SDK at the same time. The
// result is KxOpen's value, or -1 if no camera was found, an update holds it, or KxOpen failed.
// info.location is set only on success.
int Camera::openCamera(CameraInfo& info, const std::vector<std::string>& deviceNames,
                       std::shared_ptr<KxCamera>& camera) {
  // The slot's lock is not held here: an open can take long, and the GUI
  // thread reads the published record meanwhile.
  std::lock_guard sdkLock(sdkMutex_);
  if (!info.location.isEmpty()) {
    // A pick names its camera by location: positions move when a camera
    // leaves or comes back, and a twin has the same model and name stem.
    const QString wanted = info.location;
    info.location.clear();  // set again once it is open
    camera = findDevice(wanted, info.deviceIdx, info.listName);
    if (!camera) {
      info.deviceIdx = -1;
      spdlog::error("[{}] The camera is no longer there: {}", cameraIdx_, wanted.toStdString());
      return -1;
    }
  } else {
    if (info.deviceIdx >= 0 && static_cast<size_t>(info.deviceIdx) < deviceNames.size())
      info.listName = QString::fromStdString(deviceNames[static_cast<size_t>(info.deviceIdx)]);
    camera = KxInitialCameraDevice(info.deviceIdx);
  }
  std::string path;
  // The update may have begun after the pick was checked.
  if (camera && KxGetDevicePath(camera, path) == 0 && locationUpdating(QString::fromStdString(path))) {
    spdlog::error("[{}] Can't turn on camera: {}: its firmware is being updated", cameraIdx_,
                  info.listName.toStdString());
    camera.reset();
    return -1;
  }
  const int opened = camera ? KxOpen(camera) : -1;
  if (opened < 0) {
    spdlog::error("[{}] Can't turn on camera: {}", cameraIdx_, info.listName.toStdString());
    return -1;
  }
  KxGetDevicePath(camera, path);
  info.location = QString::fromStdString(path);
  spdlog::info("[{}] Turn on camera: {}", cameraIdx_, info.listName.toStdString());
  return opened;
}

// Discovers the cameras again and returns the first whose path equals location exactly. deviceIdx
// and listName are written only on a match; if discovery fails or nothing matches, null is
// returned.
std::shared_ptr<KxCamera> Camera::findDevice(const QString& location, int& deviceIdx, QString& listName) {
  std::vector<std::string> names;
  if (KxDiscoverCameraDevices(names) < 0) return nullptr;
  for (size_t i = 0; i < names.size(); ++i) {
    std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(static_cast<int>(i));
    std::string path;
    if (!camera || KxGetDevicePath(camera, path) != 0 || QString::fromStdString(path) != location) continue;
    deviceIdx = static_cast<int>(i);
    listName = QString::fromStdString(names[i]);
    return camera;
  }
  return nullptr;
}

// The id and version labels are emptied first, so a failed open does not leave the previous
// camera's details showing. Even on failure the record is published, which replaces the old handle
// and info. The record is published again after each stage so readers see what is known so far.
void Camera::openCameraWithProfile(int deviceIdx, int profileIdx, const std::vector<std::string>& deviceNames,
                                   const QString& location) {
  for (auto signal : {&Camera::uIdChanged, &Camera::vendorIdChanged, &Camera::productIdChanged,
                      &Camera::iSPVersionChanged, &Camera::uVCVersionChanged})
    emit(this->*signal)(cameraIdx_, "");
  emit headerChanged(cameraIdx_, QStringList());

  CameraInfo info;
  info.deviceIdx = deviceIdx;
  info.location = location;
  info.pendingProfileIdx = profileIdx;
  std::shared_ptr<KxCamera> camera;
  const int opened = openCamera(info, deviceNames, camera);
  {
    std::lock_guard lock(mutex_);
    currentProfile_ = QJsonObject();
    profilePending_ = false;
  }
  if (opened < 0) {
    publish(camera, info, {}, KxFormat{});
    resetToStop();
    return;
  }

  std::string name;
  if (KxGetDeviceName(camera, name) < 0)
    spdlog::error("[{}] Get Device name failed", cameraIdx_);
  else
    spdlog::info("[{}] Camera name: {}", cameraIdx_, name);
  info.name = QString::fromStdString(name);

  KX_CAMERA_INTERFACE_TYPE interfaceType = KX_CAMERA_INTERFACE_UVC;
  if (KxGetDeviceInterfaceType(camera, interfaceType) < 0)
    spdlog::error("[{}] Get device interface type failed", cameraIdx_);
  info.isKyveroCam = KxIsKyveroCamera(camera) == 0;
  info.isMipi = interfaceType == KX_CAMERA_INTERFACE_MIPI;
  info.uvcMode = interfaceType == KX_CAMERA_INTERFACE_UVC && !info.isKyveroCam;
  KX_CAMERA_PRODUCT_TYPE productType = KX_CAMERA_PRODUCT_UNKNOWN;
  KxGetDeviceProductType(camera, productType);
  info.isPAXS = productType == KX_CAMERA_PRODUCT_ZTS;
  emit isMipiChanged(cameraIdx_, info.isMipi);
  emit isPAXSChanged(cameraIdx_, info.isPAXS);

  std::vector<KxFormat> formats;
  if (KxGetFormatList(camera, formats) < 0) {
    spdlog::error("[{}] Can't get camera format list", cameraIdx_);
    publish(camera, info, {}, KxFormat{});
    resetToStop();
    return;
  }

  KxFormat chosen{};
  // A missing setting reads as 0.
  const int preferred = QSettings("Quorlane", "KyveroViewer").value("preferredFormat").toInt();
  const bool supported = choosePreferredFormat(formats, preferred, chosen);
  publish(camera, info, formats, chosen);
  if (!supported) {
    spdlog::error("[{}] Camera has no supported format", cameraIdx_);
    resetToStop();
    return;
  }

  readCameraInfo(camera, info);
  publish(camera, info, formats, chosen);
  emit isKyveroCamChanged(cameraIdx_, info.isKyveroCam, info.headerRead, info.productName);
  // chooseOpeningProfile takes info and chosen by reference, and the publish that follows stores
  // whatever it changed.
  if (info.isKyveroCam)
    chooseOpeningProfile(camera, info, formats, chosen);
  else
    reportProfiles(QStringList(), -1, 0);
  publish(camera, info, formats, chosen);

  emitFormatList();

  // A Kyvero camera reporting product id ffff/FFFF/0000 is marked OCCUPIED and left open, with no
  // format set and no capture started.
  if (info.isKyveroCam && (info.productId == "ffff" || info.productId == "FFFF" || info.productId == "0000")) {
    setStatus(utils::KY_CAM_OCCUPIED);
    return;
  }
  spdlog::info("[{}] Set format: width:{}, height:{}, framerate:{}, format:{}", cameraIdx_, chosen.width,
               chosen.height, chosen.framerate, formatNames_.value(chosen.format).toStdString());
  if (KxSetFormat(camera, chosen) < 0) {
    spdlog::error("[{}] Can't set camera capture format", cameraIdx_);
    resetToStop();
    return;
  }
  startCapture();
}

// The handle and format are copied under the lock and handed to the thread outside it.
void Camera::startCapture() {
  std::shared_ptr<KxCamera> camera;
  KxFormat format;
  {
    std::lock_guard lock(mutex_);
    camera = cameraHandle_;
    format = currentFormat_;
  }
  captureThread_->setCamera(camera);
  captureThread_->setFormat(format);
  captureThread_->start();
}

// USB speed applies only to non-MIPI cameras, and a non-Kyvero camera stops after that. Header
// versions other than 2 and 3 are only logged, so the fields they would fill stay as the open left
// them.
void Camera::readCameraInfo(const std::shared_ptr<KxCamera>& camera, CameraInfo& info) {
  if (!info.isMipi) {
    KX_USB_DEVICE_SPEED speed = KX_USB_UNKNOWN_SPEED;
    if (KxGetUSBDeviceSpeed(camera, speed) >= 0) info.usbSpeed = speed;
    spdlog::info("[{}] USB Speed: {}", cameraIdx_, info.usbSpeed);
    emit speedChanged(cameraIdx_, usbSpeedText(info.usbSpeed));
  }
  if (!info.isKyveroCam) return;

  if (!info.isMipi) {
    std::string version;
    const int versionResult = KxGetUSBFirmwareVersion(camera, version);
    info.uvcVersion = QString::fromStdString(version);
    spdlog::info("[{}] UVC firmware version: {}", cameraIdx_, version);
    emit uVCVersionChanged(cameraIdx_, info.uvcVersion);
    if (versionResult < 0) spdlog::error("[{}] Get UVC firmware version failed", cameraIdx_);

    std::string hardwareId;
    QString vendorId;
    QString productId;
    if (KxGetHardwareID(camera, hardwareId) != 0 || !splitHardwareId(hardwareId, vendorId, productId)) {
      spdlog::error("[{}] Get Vendor ID & Product ID failed", cameraIdx_);
    } else {
      spdlog::info("[{}] Vendor ID: {}", cameraIdx_, vendorId.toStdString());
      spdlog::info("[{}] Product ID: {}", cameraIdx_, productId.toStdString());
      emit vendorIdChanged(cameraIdx_, vendorId);
      info.productId = productId;
      emit productIdChanged(cameraIdx_, productId);
    }
  }

  const int headerVersion = KxGetHeaderVersion(camera);
  if (headerVersion == 2) {
    // The SDK call takes the unique_ptr by reference; a null pointer after a successful call is
    // skipped.
    auto header = std::make_unique<KxHeaderV2>();  // the SDK reads into the caller's record
    if (KxGetBootdataHeaderV2(camera, header) >= 0 && header) {
      applyHeaderV2(*header, info);
      emit headerChanged(cameraIdx_, headerV2Text(*header));
      spdlog::info("[{}] Header Version: {}", cameraIdx_, info.ispVersion.toStdString());
    }
  } else if (headerVersion == 3) {
    auto header = std::make_unique<KxHeaderV3>();
    if (KxGetBootdataHeaderV3(camera, header) >= 0 && header) {
      if (applyHeaderV3(*header, info)) {
        spdlog::info("[{}] UID: {}", cameraIdx_, info.uid.toStdString());
        // Only the last 16 characters of the UID are shown on the pages.
        emit uIdChanged(cameraIdx_, info.uid.right(16));
      } else {
        spdlog::error("[{}] Get UID failed", cameraIdx_);
      }
      emit headerChanged(cameraIdx_, headerV3Text(*header));
      spdlog::info("[{}] Header Version: {}", cameraIdx_, info.ispVersion.toStdString());
      spdlog::info("[{}] [Sensor Type] Color: {}, Package: {}", cameraIdx_, header->SensorType[0],
                   header->SensorType[1]);
    }
  } else {
    spdlog::error("[{}] Not Support the Header Version: {}", cameraIdx_, headerVersion);
  }

  // For PAXS products the PAXS firmware version is shown in the ISP version field; if it cannot be
  // read, that field keeps the empty value sent at the start of the open.
  if (info.isPAXS) {
    std::string version;
    if (KxGetPAXSFirmwareVersion(camera, version) < 0) {
      spdlog::error("[{}] Get PAXS firmware version failed", cameraIdx_);
    } else {
      info.paxsVersion = QString::fromStdString(version);
      spdlog::info("[{}] PAXS firmware version: {}", cameraIdx_, version);
      emit iSPVersionChanged(cameraIdx_, info.paxsVersion);
    }
  } else {
    emit iSPVersionChanged(cameraIdx_, info.ispVersion);
  }
  emit colorSpaceChanged(cameraIdx_, info.colorSpace);
}

// A snapshot is taken under the lock, and the signals are emitted with it outside the lock.
void Camera::emitFormatList() {
  std::vector<KxFormat> formats;
  KxFormat current;
  bool uvcMode;
  {
    std::lock_guard lock(mutex_);
    formats = formatList_;
    current = currentFormat_;
    uvcMode = info_.uvcMode;
  }
  emit formatListChanged(cameraIdx_, formatListMap(formats, formatNames_));
  emit cameraFormatChanged(cameraIdx_, uvcMode, formatNames_.value(current.format), current.width, current.height,
                           static_cast<uint8_t>(current.framerate));
}

// Only pauses the capture thread and does not restart it; callers start it again. currentFormat_
// changes only after KxSetFormat succeeds, and a failure stops the slot with -1.
int Camera::applyFormat(KxFormat format) {
  setStatus(utils::KY_CAM_LOADING);
  if (captureThread_->isRunning()) stopCapture(false);
  setStatus(utils::KY_CAM_LOADING);
  spdlog::info("[{}] Set format: width:{}, height:{}, framerate:{}, format:{}", cameraIdx_, format.width,
               format.height, format.framerate, formatNames_.value(format.format).toStdString());
  std::shared_ptr<KxCamera> camera;
  bool uvcMode;
  {
    std::lock_guard lock(mutex_);
    camera = cameraHandle_;
    uvcMode = info_.uvcMode;
  }
  if (KxSetFormat(camera, format) < 0) {
    spdlog::error("[{}] Can't set camera capture format", cameraIdx_);
    resetToStop();
    return -1;
  }
  {
    std::lock_guard lock(mutex_);
    currentFormat_ = format;
  }
  emit cameraFormatChanged(cameraIdx_, uvcMode, formatNames_.value(format.format), format.width, format.height,
                           static_cast<uint8_t>(format.framerate));
  captureThread_->setFormat(format);
  return 0;
}

// The pages number the devices as the last list this slot made; a camera
// leaving shifts those numbers, so the entry's location names the device.
void Camera::clickSetFormat(int deviceIdx, int formatIdx) {
  // The pages are set back to the current format at once, because the drop-downs already show the
  // refused choice.
  if (refusedForUpdate("Format change")) {
    showCurrentFormat();
    return;
  }
  QString location;
  {
    std::lock_guard lock(mutex_);
    if (deviceIdx >= 0 && static_cast<size_t>(deviceIdx) < deviceLocations_.size())
      location = deviceLocations_[static_cast<size_t>(deviceIdx)];
  }
  tasks_.post([this, deviceIdx, location, formatIdx] { setFormatTask(deviceIdx, location, formatIdx); });
}

// The index means an entry of the list of the device the command names: it is
// resolved only when that device is the one open now.
void Camera::setFormatTask(int deviceIdx, const QString& location, int formatIdx) {
  KxFormat format;
  bool refused = false;
  {
    std::lock_guard lock(mutex_);
    // The command is accepted only if its device is the open camera (same non-empty location) and
    // the index is inside that camera's format list.
    if (!cameraHandle_ || location.isEmpty() || info_.location != location) {
      spdlog::error("[{}] Device {} is not the open camera, format {} not set", cameraIdx_, deviceIdx, formatIdx);
      refused = true;
    } else if (formatIdx < 0 || static_cast<size_t>(formatIdx) >= formatList_.size()) {
      spdlog::error("[{}] Format index {} is not in the format list", cameraIdx_, formatIdx);
      refused = true;
    } else {
      // The accepted command's list position is stored as the open device's current position.
      info_.deviceIdx = deviceIdx;
      format = formatList_[static_cast<size_t>(formatIdx)];
    }
  }
  if (refused) {
    showCurrentFormat();
    return;
  }
  // Capture restarts only if the format was applied; after a failure applyFormat has already
  // stopped the slot.
  if (applyFormat(format) >= 0) captureThread_->start();
}

// The drop-downs already show the refused choice: they go back to what the open camera streams.
void Camera::showCurrentFormat() {
  KxFormat current;
  bool uvcMode;
  {
    std::lock_guard lock(mutex_);
    // With no camera open there is nothing to restore, so nothing is emitted.
    if (!cameraHandle_ || info_.location.isEmpty()) return;
    current = currentFormat_;
    uvcMode = info_.uvcMode;
  }
  emit cameraFormatChanged(cameraIdx_, uvcMode, formatNames_.value(current.format), current.width, current.height,
                           static_cast<uint8_t>(current.framerate));
}

// Posted so it runs in order with opens and format changes. If the thread is not running, nothing
// happens. Unlike close, the device stays open and keeps its info, and is shown as PAUSED.
void Camera::setCameraStop() {
  tasks_.post([this] {
    if (!captureThread_->isRunning()) return;
    stopCapture(false);
    setStatus(utils::KY_CAM_PAUSED);
  });
}

// Closes the device and clears its info, so the pages show the slot as stopped.
void Camera::setCameraClose() {
  tasks_.post([this] {
    if (!captureThread_->isRunning()) return;
    stopCapture(true);
    resetToStop();
  });
}
