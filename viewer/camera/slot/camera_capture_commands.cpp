// The capture commands of a viewer slot, on the GUI thread.
#include <QSettings>

#include "camera/slot/camera.h"
#include "camera/media/photo_press.h"
#include "camera/media/photo_saver_thread.h"
#include "camera/media/save_folders.h"

// These only hand the value to the capture thread; its loop picks up focus mode and region on its
// next frame, and the algorithm at the next focus score.
void Camera::setFocusMode(bool mode) { captureThread_->setFocusMode(mode); }
void Camera::setFocusAlgo(int algo) { captureThread_->setFocusAlgo(algo); }
void Camera::setFocusROIRange(int size, int x, int y) { captureThread_->setFocusROIRange(size, x, y); }
void Camera::recordTimestamp() { captureThread_->setRecordTimestampStart(); }
void Camera::stopRecordTimestamp() { captureThread_->setRecordTimestampStop(); }

void Camera::resetTimestamp() {
  // Only this capture command is refused during a firmware update: it calls the camera directly,
  // while the others only set flags on the capture thread.
  if (refusedForUpdate("Time stamp reset")) return;
  const std::shared_ptr<KxCamera> camera = handle();
  KxResetTimestamp(camera);
  KxResetFrameCount(camera);
}

void Camera::takePhoto(std::shared_ptr<PhotoPress> press) {
  // No photo and no alert while nothing streams.
  if (!captureThread_->isRunning()) return;
  // A photo of this slot alone still gets a press, so the alert logic below and in the saver works
  // the same for single and shared presses.
  if (!press) press = std::make_shared<PhotoPress>();
  const QString path = QSettings("Quorlane", "KyveroViewer").value("imagePath").toString();
  if (!save_folders::prepareImageFolder(path)) {
    // Which slot shows the missing-folder alert for a shared press is left to the press's
    // claimAlert, not to this slot.
    if (press->claimAlert())
      emit alert("Folder not found: " + path, "Please configure in the Tools > File > Options > Image.");
    return;
  }
  auto* saver = new PhotoSaverThread(captureThread_, &renderer_, cameraIdx_, press);
  connect(saver, &PhotoSaverThread::notWritten, this, [this](QString folder) { alertNotWritten(folder, false); });
  connect(saver, &QThread::finished, saver, &QObject::deleteLater);
  // Savers delete themselves on finishing, so their guarded pointers go null; pruning them here
  // keeps the list to live threads.
  std::erase_if(photoSavers_, [](const QPointer<QThread>& thread) { return thread.isNull(); });
  photoSavers_.emplace_back(saver);
  saver->start();
}

void Camera::takeVideo() {
  const QString path = QSettings("Quorlane", "KyveroViewer").value("videoPath").toString();
  if (!save_folders::prepareVideoFolder(path)) {
    emit alert("Folder not found: " + path, "Please configure in the Tools > File > Options > Video.");
    // The page is told the recording broke so it can leave its recording state; the capture thread
    // is never asked to start.
    emit recordBroke();
    return;
  }
  // The capture thread checks that a run is streaming and opens the file itself, and reports any
  // failure through its own signals.
  captureThread_->setRecordStart();
}

void Camera::stopTakeVideo() { captureThread_->setRecordStop(); }

void Camera::alertNotWritten(const QString& folder, bool video) {
  if (video)
    emit alert("Can't save video to " + folder,
               "Please check that the folder can be written and has free space, or configure another in the "
               "Tools > File > Options > Video.");
  else
    emit alert("Can't save image to " + folder,
               "Please check that the folder can be written and has free space, or configure another in the "
               "Tools > File > Options > Image.");
}
