// One viewer slot: opens a discovered camera, chooses its capture format,
// reads its identity, owns its capture thread and renderer, and reports every
// change as a signal. Slow steps run in arrival order on the slot's serial queue.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/camera_capture_thread.h"
#include "camera/camera_frame_renderer.h"
#include "camera/camera_info.h"
#include "camera/serial_task_queue.h"
#include "camera/utils.h"
#include "kyvero_sdk.h"

// The entry to stream with: the first supported entry, unless a later one (or
// that first one itself) has the preferred pixel format. False when no entry
// has a supported pixel format.
bool choosePreferredFormat(const std::vector<KxFormat>& formats, int preferredFormat, KxFormat& chosen);

// Pixel-format name -> "W x H" -> [{"formatIdx", "framerate"}], all texts.
QVariantMap formatListMap(const std::vector<KxFormat>& formats, const QStringList& formatNames);

class Camera : public QObject {
  Q_OBJECT

 public:
  static constexpr int kWaitWarningMs = 5000;

  explicit Camera(int cameraIdx, QObject* parent = nullptr);
  ~Camera() override;

  void getDeviceList();
  QString getDeviceNameWithIndex(int index);
  QString getDeviceName();
  QString getDeviceLocation();
  void setDeviceWithProfile(int deviceIdx, int profileIdx);
  void clickSetFormat(int deviceIdx, int formatIdx);
  void setCameraStop();
  void setCameraClose();

  // Image controls, on the GUI thread.
  void setUVCImageProcessingValue(int property, bool flag, long value);
  void setUVCDefault();
  int setISPImageProcessingValue(int property, double value);
  void setISPDefault();
  void setUVCMode(bool mode);
  void setFocusViewer();
  int getCurrentExposureTime();
  int getCurrentExposureGain();
  void emitUvcValues();
  void emitIspValues();
  int emitIspValue(int property);

  // Capture commands: they steer the capture thread and the photo saver.
  void setFocusMode(bool mode);
  void setFocusAlgo(int algo);
  void setFocusROIRange(int size, int x, int y);
  void recordTimestamp();
  void stopRecordTimestamp();
  void resetTimestamp();
  void takePhoto();
  void takeVideo();
  void stopTakeVideo();

  utils::KY_CAM_STATUS status() const { return status_.load(); }
  double fps() const { return fps_.load(); }
  double focus() const { return focus_.load(); }
  CameraFrameRenderer* renderer() { return &renderer_; }
  CameraCaptureThread* captureThread() { return captureThread_; }
  KxFormat currentFormat();
  std::vector<KxFormat> formatList();
  CameraInfo info();
  // Waits until the queued slow commands are done.
  void waitForTasks() { tasks_.waitIdle(); }

 signals:
  void isKyveroCamChanged(int cameraIdx, bool isKyveroCam, bool controlISP, QString productName);
  void profilesNameChanged(int cameraIdx, QStringList profilesName, int defaultIndex);
  void profileChanged();
  void alert(QString title, QString content);
  void deviceListChanged(QJsonObject deviceList);
  void recordBroke();
  void speedChanged(int cameraIdx, QString speed);
  void vendorIdChanged(int cameraIdx, QString id);
  void productIdChanged(int cameraIdx, QString id);
  void uIdChanged(int cameraIdx, QString id);
  void colorSpaceChanged(int cameraIdx, QString color);
  void iSPVersionChanged(int cameraIdx, QString version);
  void uVCVersionChanged(int cameraIdx, QString version);
  void headerChanged(int cameraIdx, QStringList header);
  void cameraStatusChanged(int cameraIdx, utils::KY_CAM_STATUS status);
  void cameraTimestampChanged(bool status, float timestamp, uint8_t frameCount);
  void formatListChanged(int cameraIdx, QVariantMap QkyFormatListMap);
  void cameraFormatChanged(int cameraIdx, bool uvcMode, QString format, uint16_t width, uint16_t height, uint8_t fps);
  void ospProfileAvailableChanged(int cameraIdx, bool ospProfileAvailable);
  void ispImageProcessingValueChanged(utils::ISP_CAPTURE_PROPETIES property, bool enable, QVariant min, QVariant max,
                                      QVariant step, QVariant value, bool flag);
  void uvcImageProcessingValueChanged(utils::UVC_CAPTURE_PROPETIES property, bool enable, int min, int max, int step,
                                      int value, bool flag);
  void isMipiChanged(int cameraIdx, bool isMipi);
  void isPAXSChanged(int cameraIdx, bool isPAXS);
  void iSPDownloaderReplyProgress(QString progress);
  void iSPDownloaderFinished(int err);
  void iSPUpdaterReplyProgress(int progress);
  void iSPUpdaterFinished(int err);
  void uVCDownloaderReplyProgress(QString progress);
  void uVCDownloaderFinished(int err);
  void uVCUpdaterReplyProgress(int progress);
  void uVCUpdaterFinished(int err);

 public slots:
  void onApplicationClosed();

 protected slots:
  void onCameraStatusChanged(utils::KY_CAM_STATUS status);
  void onCameraInit();
  void onCameraClosed();

 private:
  // Task side: each runs on the serial queue.
  void openCameraWithProfile();
  int openCamera();
  void readCameraInfo(const std::shared_ptr<KxCamera>& camera, CameraInfo& info);
  void emitFormatList();
  int applyFormat(KxFormat format);
  void startCapture();
  // Raises the flag and waits for the loop to see it; never terminates it.
  void stopCapture(bool close);

  std::shared_ptr<KxCamera> handle();
  void setStatus(utils::KY_CAM_STATUS status);
  void resetToStop();

  const int cameraIdx_;
  const QStringList formatNames_{"NONE", "YUY2", "UYVY", "NV12", "MJPG"};
  const std::vector<int> preferredFormatOrder_{4, 2, 1, 3};

  std::atomic<double> fps_{0};
  std::atomic<double> focus_{0};
  std::atomic<utils::KY_CAM_STATUS> status_{utils::KY_CAM_STOP};

  // Written by the tasks, read by the GUI thread.
  std::mutex mutex_;
  std::shared_ptr<KxCamera> cameraHandle_;
  KxFormat currentFormat_{};
  std::vector<std::string> deviceNames_;
  std::vector<KxFormat> formatList_;
  CameraInfo info_;

  CameraFrameRenderer renderer_;
  // Photo threads use the renderer and the capture thread: the slot outlives them.
  std::vector<QPointer<QThread>> photoSavers_;
  CameraCaptureThread* captureThread_;
  SerialTaskQueue tasks_;  // last member: destroyed first, while the rest still exists
};
