/*
 * Serves as the controller behind the QML pages: it builds eight camera slots that share one
 * profile store, and forwards each slot's status and identity signals to its own signals over
 * queued connections. A second group of signals comes only from the focused slot and is rewired by
 * setFocusViewer. Calls that name a slot go through camera(), which logs and returns null for an
 * index out of range, so those calls do nothing and getters return zero or empty; the other calls
 * act on focusedCamera_, which the constructor sets. A recording stays tied to the slot it started
 * on, and a report is zipped from the log folder and then read back before it counts. Destruction
 * waits for the rescue threads, tells the slots that the application closed, deletes them, and
 * then writes any unsaved profiles.
 */
#include "app/kyvero_viewer.h"

#include <spdlog/spdlog.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMetaType>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QPair>
#include <QUrl>

#include "camera/slot/camera.h"
#include "camera/media/camera_frame_renderer.h"
#include "camera/media/photo_press.h"
#include "camera/media/save_folders.h"
#include "kyvero_sdk.h"

namespace {

// Name under which the viewer's logger is registered; flushViewerLog finds the logger by this
// name.
constexpr const char* kLoggerName = "kyveroviewer_logger";

QString appDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

// Exports must hold every line written so far.
void flushViewerLog() {
  // spdlog::get returns null for a name that is not registered, so with no such logger nothing is
  // flushed and nothing fails.
  if (auto logger = spdlog::get(kLoggerName)) logger->flush();
}

// The text goes in as the argument of "{}", so braces in a path or message print as they are and
// are never read as format fields.
void logLine(spdlog::level::level_enum level, const QString& text) { spdlog::log(level, "{}", text.toStdString()); }

// Reads the archive back: every entry there, whole and of the bytes written,
// and nothing else. QuaZip's close does not report a failed write of the
// archive's last bytes (its directory), so only this says the file is whole.
bool archiveHolds(const QString& path, const QList<QPair<QString, QByteArray>>& written) {
  QuaZip zip(path);
  if (!zip.open(QuaZip::mdUnzip)) return false;
  // The count check catches extra or missing entries: three files written and four entries found
  // gives false before any entry is read; with nothing written, an empty archive passes on the
  // count alone.
  bool whole = zip.getEntriesCount() == written.size();
  // Each entry is looked up by its name and its SHA-256 is compared with the one taken while
  // writing; the loop stops at the first mismatch.
  for (const auto& [name, digest] : written) {
    if (!whole) break;
    QuaZipFile entry(&zip);
    whole = zip.setCurrentFile(name) && entry.open(QIODevice::ReadOnly);
    if (!whole) break;
    const QByteArray content = entry.readAll();
    entry.close();  // checks the entry's CRC
    whole = entry.getZipError() == UNZ_OK && QCryptographicHash::hash(content, QCryptographicHash::Sha256) == digest;
  }
  zip.close();
  // The archive's own error state after close counts as well, so a failure in reading the
  // directory also gives false.
  return whole && zip.getZipError() == UNZ_OK;
}

// Writes the archive; false when any step fails.
bool writeReport(const QString& path, const QString& folder) {
  QuaZip zip(path);
  if (!zip.open(QuaZip::mdCreate)) return false;
  bool ok = true;
  QList<QPair<QString, QByteArray>> written;
  // Only plain files are taken, sorted by name ignoring case, so the entry order is fixed;
  // subfolders of the log folder are left out.
  const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : names) {
    QFile source(folder + name);
    // A file that is listed but gone by now, for example a rotated log, is skipped and does not
    // fail the report.
    if (!source.exists()) continue;
    // An unreadable file marks the report failed, but the loop goes on and writes the rest.
    if (!source.open(QIODevice::ReadOnly)) {
      ok = false;
      continue;
    }
    const QByteArray content = source.readAll();
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name, source.fileName()))) {
      ok = false;
      continue;
    }
    // The write comes before "&& ok", so it still runs when ok is already false; a short write,
    // where fewer bytes are written than read, marks failure.
    ok = entry.write(content) == content.size() && ok;
    entry.close();
    ok = entry.getZipError() == 0 && ok;
    // The digest is taken from the bytes read, which are the same bytes handed to the entry.
    written.append({name, QCryptographicHash::hash(content, QCryptographicHash::Sha256)});
  }
  // Closing the archive writes its central directory; any error there shows up in getZipError.
  zip.close();
  // The short-circuit runs archiveHolds only when every earlier step succeeded, so a failed
  // archive is never read back.
  ok = ok && zip.getZipError() == 0 && archiveHolds(path, written);
  // A half-written archive would pass for a report.
  if (!ok) QFile::remove(path);
  return ok;
}

// Asks the desktop to show the folder a setting names; the line names the folder read again.
// False when it could not be opened (no file manager, no folder).
template <typename Read>
bool openFolder(Read read, const char* kind) {
  // read() runs again for each log line, so every line names the setting as it stands at that
  // moment.
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(read()))) {
    logLine(spdlog::level::info, QString("Open %1 folder, %2").arg(kind, read()));
    return true;
  }
  logLine(spdlog::level::err, QString("Can't open %1 folder, %2").arg(kind, read()));
  return false;
}

}  // namespace

KyveroViewer::KyveroViewer(QObject* parent) : QObject(parent) {
  // The fixed-width integers are registered under these names because queued signals carry them,
  // such as the frame count of cameraTimestampChanged and the size and rate of
  // cameraFormatChanged.
  qRegisterMetaType<uint8_t>("uint8_t");
  qRegisterMetaType<uint16_t>("uint16_t");
  qRegisterMetaType<uint32_t>("uint32_t");
  registerViewerMetaTypes();

  // A change the user made and the disk refused: the log line alone goes unseen.
  connect(&settings_, &ViewerSettings::notSaved, this, [this](const QString& key) {
    // The queued connection sends the alert after the failing setter has returned. A throwaway
    // QSettings with the viewer's scope is built only to read the path of its file.
    emit alert("Settings not saved",
               QString("The change of %1 could not be written to %2; the disk may be full.\nThe settings stay as "
                       "they were last saved.")
                   .arg(key, QSettings("Quorlane", "KyveroViewer").fileName()));
  }, Qt::QueuedConnection);

  const QString logFolder = appDataFolder() + "/Log";
  // A negative result means the SDK log file could not be set up; this is logged and start-up goes
  // on.
  if (KxSetLogFile(QFile::encodeName(logFolder).toStdString()) < 0)
    logLine(spdlog::level::err, QString("Cannot create KyLog.log to %1").arg(logFolder));

  // The store is loaded before any slot exists because each Camera gets a raw pointer to it. It is
  // a member released after the destructor body, so it outlives the slots deleted there.
  profileStore_ = std::make_unique<ProfileStore>();
  profileStore_->load(appDataFolder() + "/profiles.json");

  // cameras_ holds kCameraCount slots at indices 0 to 7 as raw pointers, and the destructor
  // deletes them.
  for (int index = 0; index < kCameraCount; ++index) {
    auto* camera = new Camera(index, profileStore_.get());
    cameras_.push_back(camera);
    // Each forward is queued, so the controller emits its copy later from its own event loop,
    // whatever thread the slot's signal came from.
    connect(camera, &Camera::cameraStatusChanged, this, &KyveroViewer::onCameraStatusChanged, Qt::QueuedConnection);
    connect(camera, &Camera::alert, this, &KyveroViewer::alert, Qt::QueuedConnection);
    connect(camera, &Camera::isKyveroCamChanged, this, &KyveroViewer::isKyveroCamChanged, Qt::QueuedConnection);
    connect(camera, &Camera::isMipiChanged, this, &KyveroViewer::isMipiChanged, Qt::QueuedConnection);
    connect(camera, &Camera::isPAXSChanged, this, &KyveroViewer::isPAXSChanged, Qt::QueuedConnection);
    connect(camera, &Camera::iSPVersionChanged, this, &KyveroViewer::iSPVersionChanged, Qt::QueuedConnection);
    connect(camera, &Camera::uIdChanged, this, &KyveroViewer::uIdChanged, Qt::QueuedConnection);
    connect(camera, &Camera::colorSpaceChanged, this, &KyveroViewer::colorSpaceChanged, Qt::QueuedConnection);
    connect(camera, &Camera::productIdChanged, this, &KyveroViewer::productIdChanged, Qt::QueuedConnection);
    connect(camera, &Camera::vendorIdChanged, this, &KyveroViewer::vendorIdChanged, Qt::QueuedConnection);
    connect(camera, &Camera::uVCVersionChanged, this, &KyveroViewer::uVCVersionChanged, Qt::QueuedConnection);
    connect(camera, &Camera::speedChanged, this, &KyveroViewer::speedChanged, Qt::QueuedConnection);
    connect(camera, &Camera::headerChanged, this, &KyveroViewer::headerChanged, Qt::QueuedConnection);
    connect(camera, &Camera::formatListChanged, this, &KyveroViewer::formatListChanged, Qt::QueuedConnection);
    connect(camera, &Camera::cameraFormatChanged, this, &KyveroViewer::cameraFormatChanged, Qt::QueuedConnection);
    connect(camera, &Camera::ospProfileAvailableChanged, this, &KyveroViewer::ospProfileAvailableChanged,
            Qt::QueuedConnection);
    connect(camera, &Camera::profilesNameChanged, this, &KyveroViewer::profilesNameChanged, Qt::QueuedConnection);
    // A recording belongs to its slot: only that slot's end reaches the window, whichever slot has the focus.
    connect(camera, &Camera::recordBroke, this, [this, camera] {
      // Because the call is queued, it can arrive after stopTakeVideo or a newer takeVideo has
      // changed recordingCamera_; a break from any other slot, or one that came too late, is
      // dropped.
      if (camera != recordingCamera_) return;
      recordingCamera_ = nullptr;
      emit recordBroke();
    }, Qt::QueuedConnection);
    // Direct: every slot must have handled it before it is deleted.
    connect(this, &KyveroViewer::applicationClosed, camera, &Camera::onApplicationClosed, Qt::DirectConnection);
  }
  // Only slot 0's timestamp is forwarded; the timestamps of the other slots do not reach the
  // pages.
  connect(cameras_[0], &Camera::cameraTimestampChanged, this, &KyveroViewer::cameraTimestampChanged,
          Qt::QueuedConnection);
  // Slot 0 is focused at once so the focused-slot calls have a slot from the start; focusedIndex_
  // is still -1, so nothing is disconnected.
  setFocusViewer(0);
}

KyveroViewer::~KyveroViewer() {
  // A controller write cut short leaves a camera that no longer starts: every
  // way out waits for the running ones before the slots and the SDK go.
  finishRescueThreads();
  // The connection is direct, so every slot's onApplicationClosed has returned before this emit
  // returns and the deletes begin.
  emit applicationClosed();
  // Each slot drains its command queue and waits for its capture thread.
  for (Camera* camera : cameras_) delete camera;
  // The container and both pointers are cleared so nothing refers to a deleted slot while the
  // remaining members are destroyed.
  cameras_.clear();
  focusedCamera_ = nullptr;
  recordingCamera_ = nullptr;
  // A change kept in this window only would end with it: one last write.
  if (profileStore_->holdsUnwritten() && profileStore_->write() != 0)
    logLine(spdlog::level::err, "Profile changes not saved at exit: the profile file could not be written");
}

Camera* KyveroViewer::camera(int viewer, const char* method) const {
  // The bound is the real size of cameras_. For example, camera(8, "getFps") logs "getFps: no
  // viewer slot 8, the slots are 0 to 7" and returns null.
  if (viewer < 0 || viewer >= static_cast<int>(cameras_.size())) {
    spdlog::error("{}: no viewer slot {}, the slots are 0 to {}", method, viewer, kCameraCount - 1);
    return nullptr;
  }
  return cameras_[static_cast<size_t>(viewer)];
}

void KyveroViewer::connectFocused(Camera* camera) {
  const auto queued = Qt::QueuedConnection;
  // The updater, downloader and image-control signals come only from the focused slot, so the
  // pages show the progress and values of the slot they are looking at.
  connect(camera, &Camera::deviceListChanged, this, &KyveroViewer::deviceListChanged, queued);
  connect(camera, &Camera::iSPUpdaterFinished, this, &KyveroViewer::iSPUpdaterFinished, queued);
  connect(camera, &Camera::iSPUpdaterReplyProgress, this, &KyveroViewer::iSPUpdaterReplyProgress, queued);
  connect(camera, &Camera::iSPDownloaderFinished, this, &KyveroViewer::iSPDownloaderFinished, queued);
  connect(camera, &Camera::iSPDownloaderReplyProgress, this, &KyveroViewer::iSPDownloaderReplyProgress, queued);
  connect(camera, &Camera::uVCUpdaterFinished, this, &KyveroViewer::uVCUpdaterFinished, queued);
  connect(camera, &Camera::uVCUpdaterReplyProgress, this, &KyveroViewer::uVCUpdaterReplyProgress, queued);
  connect(camera, &Camera::uVCDownloaderFinished, this, &KyveroViewer::uVCDownloaderFinished, queued);
  connect(camera, &Camera::uVCDownloaderReplyProgress, this, &KyveroViewer::uVCDownloaderReplyProgress, queued);
  connect(camera, &Camera::ispImageProcessingValueChanged, this, &KyveroViewer::ispImageProcessingValueChanged,
          queued);
  connect(camera, &Camera::uvcImageProcessingValueChanged, this, &KyveroViewer::uvcImageProcessingValueChanged,
          queued);
}

// Called before the focus moves, so a slot that has lost focus no longer feeds the firmware and
// image-control pages.
void KyveroViewer::disconnectFocused(Camera* camera) {
  // Every receiver, not only this controller.
  disconnect(camera, &Camera::deviceListChanged, nullptr, nullptr);
  disconnect(camera, &Camera::iSPUpdaterFinished, nullptr, nullptr);
  disconnect(camera, &Camera::iSPUpdaterReplyProgress, nullptr, nullptr);
  disconnect(camera, &Camera::iSPDownloaderFinished, nullptr, nullptr);
  disconnect(camera, &Camera::iSPDownloaderReplyProgress, nullptr, nullptr);
  disconnect(camera, &Camera::uVCUpdaterFinished, nullptr, nullptr);
  disconnect(camera, &Camera::uVCUpdaterReplyProgress, nullptr, nullptr);
  disconnect(camera, &Camera::uVCDownloaderFinished, nullptr, nullptr);
  disconnect(camera, &Camera::uVCDownloaderReplyProgress, nullptr, nullptr);
  disconnect(camera, &Camera::ispImageProcessingValueChanged, nullptr, nullptr);
  disconnect(camera, &Camera::uvcImageProcessingValueChanged, nullptr, nullptr);
}

void KyveroViewer::setFocusViewer(int viewer) {
  Camera* next = camera(viewer, "setFocusViewer");
  // An index out of range leaves the current focus and its connections as they were.
  if (next == nullptr) return;
  // Focusing the same slot again first disconnects it and then reconnects it, so its signals are
  // never connected twice.
  if (focusedIndex_ != -1 && focusedCamera_ != nullptr) disconnectFocused(focusedCamera_);
  focusedIndex_ = viewer;
  focusedCamera_ = next;
  connectFocused(next);
  // Only a streaming slot gets setFocusViewer; any other slot just reports its profile names.
  if (next->status() == utils::KY_CAM_STREAMING)
    next->setFocusViewer();
  else
    next->reportProfileNames();  // a slot that times out or reopens shows its list too
}

void KyveroViewer::onCameraStatusChanged(int cameraIdx, utils::KY_CAM_STATUS status) {
  // Re-emitted with the slot index; it arrives here already queued from the slot.
  emit cameraStatusChanged(cameraIdx, status);
}

void KyveroViewer::onUVCUpdaterFinished(int err) {
  // An err of 0 is logged as success and any other value as an error; rescueUVCFinished carries
  // err either way.
  if (err == 0)
    spdlog::info("UVC Update successful!");
  else
    spdlog::error("UVC Update error!");
  emit rescueUVCFinished(err);
}

// Fixed answers and platform facts.

bool KyveroViewer::isSoftwareScene() { return CameraFrameRenderer::isSoftwareScene(); }

QString KyveroViewer::getSysName() { return QSysInfo::prettyProductName(); }

QString KyveroViewer::getCurrentDateTime() {
  // Year, month and day, then hour, minute, second and milliseconds joined by underscores, with no
  // colons, so the result can be used in a file name.
  return QDateTime::currentDateTime().toString("yyyyMMdd_hh_mm_ss_zzz");
}

QString KyveroViewer::getDownloadPath() {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  // When no Downloads location is known or the folder does not exist, the process's working
  // directory is used.
  if (!downloads.isEmpty() && QDir(downloads).exists()) return downloads;
  return QDir::currentPath();
}

// Rendering and measures.

void KyveroViewer::setVideoSink(int viewer, QVideoSink* newVideoSink) {
  // Slot calls of this kind do nothing when the index is out of range; camera() has already logged
  // it.
  if (Camera* slot = camera(viewer, "setVideoSink")) slot->renderer()->setVideoSink(newVideoSink);
}

void KyveroViewer::setImagePaintItem(int viewer, ImagePaintItem* newImagePaintItem) {
  if (Camera* slot = camera(viewer, "setImagePaintItem")) slot->renderer()->setImagePaintItem(newImagePaintItem);
}

double KyveroViewer::getFocus(int viewer) {
  Camera* slot = camera(viewer, "getFocus");
  // A slot out of range reads as 0.0, the same value a measure with no data could give.
  return slot != nullptr ? slot->focus() : 0.0;
}

double KyveroViewer::getFps(int viewer) {
  Camera* slot = camera(viewer, "getFps");
  return slot != nullptr ? slot->fps() : 0.0;
}

double KyveroViewer::getPreviewFps(int viewer) {
  Camera* slot = camera(viewer, "getPreviewFps");
  return slot != nullptr ? slot->renderer()->previewFps() : 0.0;
}

// Devices, formats and image controls.

int KyveroViewer::getCurrentExposureTime() { return focusedCamera_->getCurrentExposureTime(); }
int KyveroViewer::getCurrentExposureGain() { return focusedCamera_->getCurrentExposureGain(); }

void KyveroViewer::getDeviceList(int viewer) {
  if (Camera* slot = camera(viewer, "getDeviceList")) slot->getDeviceList();
}

QString KyveroViewer::getDeviceName(int index) {
  Camera* slot = camera(index, "getDeviceName");
  return slot != nullptr ? slot->getDeviceName() : QString();
}

QString KyveroViewer::getDeviceLocation(int index) {
  Camera* slot = camera(index, "getDeviceLocation");
  return slot != nullptr ? slot->getDeviceLocation() : QString();
}

void KyveroViewer::setDeviceWithProfile(int viewer, int deviceIdx, int profileIdx, QString location) {
  // location may be empty, which is the header's default.
  if (Camera* slot = camera(viewer, "setDeviceWithProfile")) slot->setDeviceWithProfile(deviceIdx, profileIdx, location);
}

void KyveroViewer::setCameraClose(int viewer) {
  if (Camera* slot = camera(viewer, "setCameraClose")) slot->setCameraClose();
}

// These calls act on whichever slot has the focus at call time, through focusedCamera_.
void KyveroViewer::setCameraStop() { focusedCamera_->setCameraStop(); }
void KyveroViewer::clickSetFormat(int deviceIdx, int formatIdx) { focusedCamera_->clickSetFormat(deviceIdx, formatIdx); }
void KyveroViewer::setUVCMode(bool mode) { focusedCamera_->setUVCMode(mode); }

int KyveroViewer::setISPImageProcessingValue(int _propeties, double _value) {
  return focusedCamera_->setISPImageProcessingValue(_propeties, _value);
}

void KyveroViewer::setUVCImageProcessingValue(int _propeties, bool _flag, long _value) {
  focusedCamera_->setUVCImageProcessingValue(_propeties, _flag, _value);
}

void KyveroViewer::setISPDefault(int viewer) {
  if (Camera* slot = camera(viewer, "setISPDefault")) slot->setISPDefault();
}

void KyveroViewer::setUVCDefault(int viewer) {
  if (Camera* slot = camera(viewer, "setUVCDefault")) slot->setUVCDefault();
}

// Profiles.

void KyveroViewer::addProfile(QString profileName) { focusedCamera_->addProfile(profileName); }
void KyveroViewer::editProfileName(int index, QString profileName) {
  focusedCamera_->editProfileName(index, profileName);
}
void KyveroViewer::deleteProfile(int index) { focusedCamera_->deleteProfile(index); }
void KyveroViewer::saveProfile(int index, QString controlMode) { focusedCamera_->saveProfile(index, controlMode); }
void KyveroViewer::exportProfile(int index, QString path) { focusedCamera_->exportProfile(index, path); }
void KyveroViewer::importProfile(QString path) { focusedCamera_->importProfile(path); }
void KyveroViewer::setDefaultProfile(int index) { focusedCamera_->setDefaultProfile(index); }
void KyveroViewer::activateProfile(int index) { focusedCamera_->activateProfile(index); }
bool KyveroViewer::isProfileAvailable(int index) { return focusedCamera_->isProfileAvailable(index); }

QStringList KyveroViewer::getProfileNames(int deviceIndex) {
  // The device name comes from the focused slot's list entry deviceIndex, and the names are read
  // from the shared store, so no camera has to be open.
  return profileStore_->getProfileNames(focusedCamera_->getDeviceNameWithIndex(deviceIndex));
}

bool KyveroViewer::isProfileAvailableWithDeviceName(int deviceIndex, int index) {
  return profileStore_->isProfileAvailable(focusedCamera_->getDeviceNameWithIndex(deviceIndex), index);
}

int KyveroViewer::getDefaultProfileWithDeviceName(QString deviceName) {
  // Looked up by name alone, with no slot involved.
  return profileStore_->getDefaultProfile(deviceName);
}

void KyveroViewer::activateProfileWithCameraIndex(int cameraIdx, int index) {
  if (Camera* slot = camera(cameraIdx, "activateProfileWithCameraIndex")) slot->activateProfile(index);
}

void KyveroViewer::activateOSPProfile(int cameraIdx) {
  if (Camera* slot = camera(cameraIdx, "activateOSPProfile")) slot->activateOSPProfile();
}

void KyveroViewer::saveOSPProfile(QString controlMode) { focusedCamera_->saveOSPProfile(controlMode); }
void KyveroViewer::disableOSPProfile() { focusedCamera_->disableOSPProfile(); }
void KyveroViewer::enableOSPProfile() { focusedCamera_->enableOSPProfile(); }
void KyveroViewer::clearOSPProfile() { focusedCamera_->clearOSPProfile(); }

// Capture commands.

// One press for all slots: a folder that takes no photo is said once, not once per tile.
void KyveroViewer::takePhoto() {
  // Held by a shared_ptr, so any slot that keeps the press keeps it alive until the last one lets
  // it go.
  const auto press = std::make_shared<PhotoPress>();
  // Every slot gets the call; what a slot with no camera does with it is left to that slot.
  for (Camera* slot : cameras_) slot->takePhoto(press);
}

void KyveroViewer::takeVideo() {
  // The slot is remembered before recording starts; a second takeVideo points recordingCamera_ at
  // the slot focused then.
  recordingCamera_ = focusedCamera_;
  recordingCamera_->takeVideo();
}

// The slot that records, not the focused one: the focus may have moved since.
void KyveroViewer::stopTakeVideo() {
  Camera* recording = recordingCamera_;
  // The pointer is cleared before the stop, so a recordBroke that the slot queues afterwards fails
  // the check in the constructor's handler and is dropped.
  recordingCamera_ = nullptr;
  if (recording != nullptr) recording->stopTakeVideo();
}
void KyveroViewer::recordTimestamp() { focusedCamera_->recordTimestamp(); }
void KyveroViewer::stopRecordTimestamp() { focusedCamera_->stopRecordTimestamp(); }
void KyveroViewer::resetTimestamp() { focusedCamera_->resetTimestamp(); }

void KyveroViewer::setFocusMode(bool focus) {
  // Focus mode goes to all slots, while the region below goes only to the named slot.
  for (Camera* slot : cameras_) slot->setFocusMode(focus);
}

void KyveroViewer::setFocusROIRange(int _viewer, int size, int x, int y) {
  if (Camera* slot = camera(_viewer, "setFocusROIRange")) slot->setFocusROIRange(size, x, y);
}

// Reports and folders.

void KyveroViewer::exportReport(QString path) {
  flushViewerLog();
  // The check is case-sensitive: "report" becomes "report.zip", and "report.ZIP" becomes
  // "report.ZIP.zip".
  if (!path.endsWith(".zip")) path += ".zip";
  // The folder ends in "/" because writeReport joins folder and file name directly.
  if (!writeReport(path, appDataFolder() + "/Log/")) {
    logLine(spdlog::level::err, QString("Can't export report to %1").arg(path));
    emit alert("Export report failed",
               "The report could not be saved to " + path + ".\nPlease choose another folder or file name.");
  }
}

void KyveroViewer::exportLogFile(QString path) {
  flushViewerLog();
  if (!path.endsWith(".txt")) path += ".txt";
  // QFile::copy does not overwrite an existing file, so any old file at the target is removed
  // first.
  if (QFile::exists(path)) QFile::remove(path);
  // Only the viewer's own log is copied, and a failure is only logged, with no alert, unlike a
  // failed report.
  if (QFile::copy(appDataFolder() + "/Log/kyveroviewer.log", path))
    logLine(spdlog::level::info, QString("Save log to %1").arg(path));
  else
    logLine(spdlog::level::err, QString("Can't Save log to %1").arg(path));
}

// A log line alone goes unseen: the user also gets an alert naming the folder.
void KyveroViewer::openPhotoFolder() {
  // The folder is prepared first so a missing default folder exists; the result is ignored because
  // openFolder decides the outcome.
  save_folders::prepareImageFolder(settings_.getImagePath());
  if (!openFolder([this] { return settings_.getImagePath(); }, "photo"))
    emit alert("Can't open photo folder: " + settings_.getImagePath(),
               "No file manager could show it. Check that the folder exists, or choose another in the Tools > "
               "File > Options > Image.");
}

void KyveroViewer::openVideoFolder() {
  save_folders::prepareVideoFolder(settings_.getVideoPath());
  if (!openFolder([this] { return settings_.getVideoPath(); }, "video"))
    emit alert("Can't open video folder: " + settings_.getVideoPath(),
               "No file manager could show it. Check that the folder exists, or choose another in the Tools > "
               "File > Options > Video.");
}

// True when the folder exists afterwards.
bool KyveroViewer::prepareImageFolder() { return save_folders::prepareImageFolder(settings_.getImagePath()); }
bool KyveroViewer::prepareVideoFolder() { return save_folders::prepareVideoFolder(settings_.getVideoPath()); }

// Settings: the property setters store without notifying.

QString KyveroViewer::getImagePath() { return settings_.getImagePath(); }
QString KyveroViewer::getVideoPath() { return settings_.getVideoPath(); }
QString KyveroViewer::getSettingValue(QString setting) { return settings_.getSettingValue(setting); }
int KyveroViewer::getGridTool() { return settings_.getGridTool(); }
void KyveroViewer::setGridTool(int gridTool) { settings_.setGridTool(gridTool); }
int KyveroViewer::getFocusAlgo() { return settings_.getFocusAlgo(); }

void KyveroViewer::setFocusAlgo(int focusAlgo) {
  // Stored in the settings and applied now to the focused slot only.
  settings_.setFocusAlgo(focusAlgo);
  focusedCamera_->setFocusAlgo(focusAlgo);
}

int KyveroViewer::getEnableViewer() { return settings_.getEnableViewer(); }
void KyveroViewer::setEnableViewer(int viewer) { settings_.setEnableViewer(viewer); }
int KyveroViewer::getImageFormat() { return settings_.getImageFormat(); }
void KyveroViewer::setImageFormat(int imageFormat) { settings_.setImageFormat(imageFormat); }
int KyveroViewer::getPreferredFormat() { return settings_.getPreferredFormat(); }
void KyveroViewer::setPreferredFormat(int preferredFormat) { settings_.setPreferredFormat(preferredFormat); }
bool KyveroViewer::getAutoRefresh() { return settings_.getAutoRefresh(); }
void KyveroViewer::setAutoRefresh(bool autoRefresh) { settings_.setAutoRefresh(autoRefresh); }
bool KyveroViewer::getAutoCheckUpdate() { return settings_.getAutoCheckUpdate(); }
void KyveroViewer::setAutoCheckUpdate(bool autoCheckUpdate) { settings_.setAutoCheckUpdate(autoCheckUpdate); }
bool KyveroViewer::getPopUpUpdate() { return settings_.getPopUpUpdate(); }
void KyveroViewer::setPopUpUpdate(bool popUpUpdate) { settings_.setPopUpUpdate(popUpUpdate); }
bool KyveroViewer::getBetaUpdate() { return settings_.getBetaUpdate(); }
void KyveroViewer::setBetaUpdate(bool betaUpdate) { settings_.setBetaUpdate(betaUpdate); }
void KyveroViewer::setImagePath(QString path) { settings_.setImagePath(path); }
void KyveroViewer::setVideoPath(QString path) { settings_.setVideoPath(path); }
bool KyveroViewer::allowConnectNetwork() { return settings_.allowConnectNetwork(); }
