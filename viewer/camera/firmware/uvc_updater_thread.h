// Writes a new image into the SPI flash of a camera's USB controller on a
// worker thread: the camera is switched into its boot loader (unless it
// already waits there), and the flash programmer goes into RAM first when
// the boot loader alone cannot write the flash. The update is done only when
// a camera comes back, the camera given when there is one: a written image
// that is no camera firmware leaves none.
#pragma once

#include <QString>
#include <QThread>

#include <memory>

#include "kyvero_sdk.h"

class UVCUpdaterThread : public QThread {
  Q_OBJECT

 public:
  static constexpr int kProgramModeWaitMs = 5000;
  static constexpr int kProgrammerWaitMs = 1000;
  static constexpr int kRestartWaitMs = 2000;
  // After the restart wait the camera list is read again every poll, for at
  // most the bound (the SDK's device search allows ten passes a second apart).
  static constexpr int kCameraBackPollMs = 1000;
  static constexpr int kCameraBackBoundMs = 10000;
  // Results besides 0 and 1: another controller already waited in its boot
  // loader, so the camera was left as it was; another camera came back, so the
  // write went into that one's controller and this camera waits for a rescue.
  static constexpr int kOtherDeviceWaits = 2;
  static constexpr int kUpdateMissedCamera = 3;

  // Without a camera: the rescue tool's controller that already runs its boot loader.
  explicit UVCUpdaterThread(QObject* parent = nullptr);
  explicit UVCUpdaterThread(std::shared_ptr<KxCamera> camera, QObject* parent = nullptr);

  // The flash programmer image, in the viewer's working folder.
  static QString flashProgrammerPath();

 public slots:
  void setFirmwarePath(QString _path);
  void setRescueMode(bool mode);
  // The camera's name in the device list ("ZTI Camera-00002"), for a camera
  // that may already have left the list; else it is read from the list.
  void setCameraName(QString name);

 signals:
  void uvcUpdaterReplyProgress(int progress);
  void uvcUpdaterFinished(int err);

 protected:
  void run() override;

 private:
  QString path_;
  std::shared_ptr<KxCamera> camera_;
  bool rescue_ = false;
  QString cameraName_;
};
