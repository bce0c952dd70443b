// The controller's firmware half: update forwards to the focused slot, the
// rescue flashing, the register tools, the firmware pages' server documents
// and saving a listed firmware file.
#include <spdlog/spdlog.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <utility>

#include "app/kyvero_viewer.h"
#include "app/server_document.h"
#include "camera/slot/camera.h"
#include "camera/firmware/download_tool.h"
#include "camera/firmware/firmware_limits.h"
#include "camera/firmware/own_file.h"
#include "camera/firmware/uvc_updater_thread.h"

// A bridge write and a rescue both write the first bridge waiting in its boot loader: one at a time.
bool KyveroViewer::bridgeWriteRefused(bool rescue) {
  // A finished rescue thread is deleted and its QPointer goes null, so only threads still alive
  // count here.
  const bool rescueRunning = std::any_of(rescueThreads_.begin(), rescueThreads_.end(),
                                        [](const QPointer<QThread>& thread) { return thread && !thread->isFinished(); });
  const bool slotUpdating =
      std::any_of(cameras_.begin(), cameras_.end(), [](const Camera* slot) { return slot->firmwareUpdating(); });
  // A UVC write is refused only while a rescue runs; a rescue is refused also while any slot is
  // updating its firmware.
  if (!rescueRunning && !(rescue && slotUpdating)) return false;
  spdlog::error("{} refused: another firmware update is running", rescue ? "Rescue update" : "UVC update");
  emit alert("Firmware update in progress",
             "Another firmware update is running.\nPlease wait until it has finished.");
  return true;
}

// Another view of the camera to update would go on reading it while it is written: it is closed first.
void KyveroViewer::closeOtherViews() {
  const QString location = focusedCamera_->getDeviceLocation();
  // With no device location there is nothing to match, and a focused slot already updating leaves
  // the other views alone.
  if (location.isEmpty() || focusedCamera_->firmwareUpdating()) return;
  for (size_t index = 0; index < cameras_.size(); ++index) {
    Camera* slot = cameras_[index];
    // Only other slots showing the same device location are closed.
    if (slot == focusedCamera_ || slot->getDeviceLocation() != location) continue;
    spdlog::info("[{}] Close camera for the firmware update of viewer {}", index, focusedIndex_);
    slot->setCameraClose();
  }
}

void KyveroViewer::runUVCUpdater(QString url) {
  if (bridgeWriteRefused(false)) return;
  closeOtherViews();
  focusedCamera_->runUVCUpdater(url);
}
// Unlike the UVC entry points, no bridgeWriteRefused check precedes the ISP write.
void KyveroViewer::runISPUpdater(QString url) {
  closeOtherViews();
  focusedCamera_->runISPUpdater(url);
}
// A retry is checked for a running rescue but does not close the other views.
void KyveroViewer::retryUVCDownloader() {
  if (!bridgeWriteRefused(false)) focusedCamera_->retryUVCDownloader();
}
void KyveroViewer::manualRunUVCUpdater(QString path) {
  if (bridgeWriteRefused(false)) return;
  closeOtherViews();
  focusedCamera_->manualRunUVCUpdater(path);
}
void KyveroViewer::manualRunISPUpdater(QString path) {
  closeOtherViews();
  focusedCamera_->manualRunISPUpdater(path);
}

void KyveroViewer::rescueUVC(QString path) {
  if (bridgeWriteRefused(true)) return;
  // The chosen image is checked and written from a copy of the rescue's own,
  // which goes with the thread; an unreadable one fails the thread's check as it is.
  QString error;
  // On failure copyToOwnFile returns an empty path and fills error; images over
  // kMaxBridgeImageBytes are not copied.
  const QString own =
      copyToOwnFile(path, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/uvc", "Cx3UvcCamera",
                    "img", kMaxBridgeImageBytes, &error);
  if (own.isEmpty()) spdlog::error("Can't use firmware file {}: {}", path.toStdString(), error.toStdString());
  // The thread has no parent: it is tracked through rescueThreads_ and deleted by its own finished
  // signal below.
  auto* thread = new UVCUpdaterThread();
  // On the thread itself as it ends: also when the program waits for it at exit.
  if (!own.isEmpty()) connect(thread, &QThread::finished, thread, [own] { QFile::remove(own); }, Qt::DirectConnection);
  // Queued, so the worker's progress and result reach the controller on the controller's thread.
  connect(thread, &UVCUpdaterThread::uvcUpdaterReplyProgress, this, &KyveroViewer::rescueUVCReplyProgress,
          Qt::QueuedConnection);
  connect(thread, &UVCUpdaterThread::uvcUpdaterFinished, this, &KyveroViewer::onUVCUpdaterFinished,
          Qt::QueuedConnection);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  // Entries of threads already deleted are dropped first, so the list holds at most the rescues
  // still alive.
  std::erase_if(rescueThreads_, [](const QPointer<QThread>& rescue) { return rescue.isNull(); });
  rescueThreads_.push_back(thread);
  // Falls back to the user's own path when the copy failed, so the thread's check reports that
  // file.
  thread->setFirmwarePath(own.isEmpty() ? path : own);
  thread->setRescueMode(true);
  thread->start();
}

// Blocks until every live rescue thread has ended, warning after each Camera::kWaitWarningMs
// interval, then deletes it directly rather than waiting for its queued deleteLater.
void KyveroViewer::finishRescueThreads() {
  for (const QPointer<QThread>& rescue : rescueThreads_) {
    if (!rescue) continue;
    while (!rescue->wait(Camera::kWaitWarningMs))
      spdlog::warn("Rescue update thread did not finish in time, still waiting");
    delete rescue.data();
  }
  rescueThreads_.clear();
}

// These getters and setters, like the register tools below, only forward to the focused slot and
// return its result unchanged.
QString KyveroViewer::getThroughPut() { return focusedCamera_->getThroughPut(); }
QString KyveroViewer::getMaxFPS() { return focusedCamera_->getMaxFPS(); }
bool KyveroViewer::setThroughPut(QString _throughput) { return focusedCamera_->setThroughPut(_throughput); }
bool KyveroViewer::setMaxFPS(QString _max_fps) { return focusedCamera_->setMaxFPS(_max_fps); }

QString KyveroViewer::getGenI2CRead(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen) {
  return focusedCamera_->getGenI2CRead(_slvaddr, _reglen, _regaddr, _datalen);
}

bool KyveroViewer::setGenI2CWrite(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen,
                                  QString _data) {
  return focusedCamera_->setGenI2CWrite(_slvaddr, _reglen, _regaddr, _datalen, _data);
}

QString KyveroViewer::getSensorReg(QString _sid, QString _addr) { return focusedCamera_->getSensorReg(_sid, _addr); }

bool KyveroViewer::setSensorReg(QString _sid, QString _addr, QString _data) {
  return focusedCamera_->setSensorReg(_sid, _addr, _data);
}

QString KyveroViewer::getAP1302I2CRead(QString _addrReg) { return focusedCamera_->getAP1302I2CRead(_addrReg); }

bool KyveroViewer::setAP1302I2CRead(QString _addrReg, QString _data) {
  return focusedCamera_->setAP1302I2CRead(_addrReg, _data);
}

void KyveroViewer::checkFirmwareList() {
  fetchDocument("/.kyveroviewer/.firmware_list.json", "Start to check firmware update",
                "Fetch firmware update config file completed", &KyveroViewer::firmwareListChanged);
}

void KyveroViewer::checkCameraModules() {
  fetchDocument("/.kyveroviewer/.camera_modules.json", "Start to check camera modules",
                "Fetch camera modules config file completed", &KyveroViewer::cameraModulesChanged);
}

// Each fetch ends by emitting signal: the compacted document on success, an empty array on a
// missing server, network error, non-2xx status or oversized body. received runs only on the
// success path, before the signal.
void KyveroViewer::fetchDocument(const QString& path, const char* startMessage, const char* doneMessage,
                                 void (KyveroViewer::*signal)(QByteArray),
                                 std::function<void(const QByteArray&)> received) {
  spdlog::info("{}", startMessage);
  // Nothing leaves the machine until a server is configured.
  const QUrl url = serverDocumentUrl(QSettings("Quorlane", "KyveroViewer").value(kDownloadServerKey).toString(), path);
  if (!url.isValid()) {
    spdlog::info("Can't connect Quorlane Cloud");
    // Queued so the empty result arrives after the caller returns, as it would on the network
    // path.
    QMetaObject::invokeMethod(this, [this, signal] { emit(this->*signal)(QByteArray()); }, Qt::QueuedConnection);
    return;
  }
  // One manager per fetch, parented to the controller and deleted with its reply in the finished
  // handler.
  auto* manager = new QNetworkAccessManager(this);
  manager->setTransferTimeout(DownloadTool::kTransferTimeoutMs);
  // A reply keeps what it receives until it ends: past the ceiling it is given up.
  auto tooLarge = std::make_shared<bool>(false);
  connect(manager, &QNetworkAccessManager::finished, this,
          [this, manager, signal, doneMessage, received, tooLarge](QNetworkReply* reply) {
    reply->deleteLater();
    manager->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A last check on what was buffered, for a reply whose progress never crossed the ceiling.
    if (!*tooLarge && reply->bytesAvailable() > kServerDocumentMaxBytes) {
      *tooLarge = true;
      spdlog::error("Server document {} is larger than {} bytes, not read", reply->url().toString().toStdString(),
                    kServerDocumentMaxBytes);
    }
    // A reply without an HTTP status reads as 0 and so fails like any status outside 200 to 299.
    if (*tooLarge || reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
      spdlog::info("Can't connect Quorlane Cloud");
      emit(this->*signal)(QByteArray());
      return;
    }
    spdlog::info("{}", doneMessage);
    // compactServerDocument gives an empty array for a body that isn't JSON, so received and the
    // signal then get empty text.
    const QByteArray text = compactServerDocument(reply->readAll());
    if (received) received(text);
    emit(this->*signal)(text);
  });
  QNetworkRequest request(url);
  // Redirects are followed up to kMaxRedirects, but not from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(DownloadTool::kMaxRedirects);
  QNetworkReply* reply = manager->get(request);
  // With the ceiling L, an announced length over L aborts before the body, a received count over L
  // aborts mid-stream; an unknown length arrives as -1 and passes.
  const auto bound = [reply, tooLarge](qint64 received, qint64 announced) {
    if (*tooLarge || (received <= kServerDocumentMaxBytes && announced <= kServerDocumentMaxBytes)) return;
    *tooLarge = true;
    spdlog::error("Server document {} is larger than {} bytes (announced {}, received {}), fetch aborted",
                  reply->url().toString().toStdString(), kServerDocumentMaxBytes, announced, received);
    reply->abort();
  };
  // Checks a Content-Length header as soon as the headers arrive, before any body bytes.
  connect(reply, &QNetworkReply::metaDataChanged, this, [reply, bound] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) bound(0, length.toLongLong());
  });
  connect(reply, &QNetworkReply::downloadProgress, this, bound);
}

void KyveroViewer::downloadAsFile(QString url, QString path, QString defaultSuffix) {
  // E.g. "C:/fw/cam" with "img" becomes "C:/fw/cam.img", split into folder "C:/fw" and name
  // "cam.img"; with no slash the folder is empty.
  if (!path.endsWith(defaultSuffix)) path += "." + defaultSuffix;
  const qsizetype slash = path.lastIndexOf('/');
  const QString folder = slash < 0 ? QString() : path.left(slash);
  const QString name = slash < 0 ? path : path.mid(slash + 1);
  auto* tool = new DownloadTool(url, folder, name);
  // No firmware file of either kind is larger.
  tool->setMaxBytes(defaultSuffix == "img" ? kMaxBridgeImageBytes : kMaxZtsSensorFileBytes);
  std::erase_if(fileDownloads_, [](const QPointer<QObject>& download) { return download.isNull(); });
  fileDownloads_.push_back(tool);
  connect(tool, &DownloadTool::sigProgress, this,
          [this](qlonglong, qlonglong, double ratio) { emit downloaderReplyProgress(percentText(ratio)); });
  // The result codes are 0 on success, -1 on failure and Camera::kDownloadCancelled on cancel.
  connect(tool, &DownloadTool::sigDownloadFinished, this, [this, tool](QString) {
    tool->deleteLater();
    emit downloaderFinished(0);
  });
  connect(tool, &DownloadTool::sigDownloadFailed, this, [this, tool, path] {
    tool->deleteLater();
    spdlog::info("Download firmware failed!");
    // deleteLater is deferred, so the tool and its failureText are still valid in this handler.
    spdlog::error("Download of {} failed: {}", path.toStdString(), tool->failureText().toStdString());
    emit downloaderFinished(-1);
    emit alert("Download failed", "The firmware file could not be saved to " + path +
                                      ".\nPlease check your internet connection, or choose another folder.");
  });
  tool->startDownload();
}

void KyveroViewer::cancelDownloadAsFile() {
  bool cancelled = false;
  // The list is taken and left empty; entries already deleted are skipped.
  for (const QPointer<QObject>& download : std::exchange(fileDownloads_, {})) {
    auto* tool = qobject_cast<DownloadTool*>(download.data());
    if (tool == nullptr) continue;
    tool->cancel();
    tool->deleteLater();
    cancelled = true;
  }
  // With nothing cancelled no signal is sent, so a second cancel stays silent.
  if (!cancelled) return;
  spdlog::info("Download firmware cancelled");
  emit downloaderFinished(Camera::kDownloadCancelled);
}

bool KyveroViewer::cancelFirmwareDownload(int viewer) {
  Camera* slot = camera(viewer, "cancelFirmwareDownload");
  // An unknown viewer gives a null slot and so false.
  return slot != nullptr && slot->cancelFirmwareDownload();
}
