// The capture worker of one viewer slot: pulls frames from the open camera
// and hands each to the renderer, the video saver, the raw-photo writer and
// the focus measure.
// The owner steers it through the command fields below, which the loop polls.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "camera/media/frame_buffer_pool.h"
#include "camera/slot/utils.h"
#include "camera/media/video_saver.h"
#include "kyvero_sdk.h"

class CameraFrameRenderer;
class PhotoPress;

class CameraCaptureThread : public QThread {
  Q_OBJECT

 public:
  static constexpr uint16_t kReadTimeoutMs = 3000;

  CameraCaptureThread(CameraFrameRenderer* renderer, std::atomic<double>* fps, std::atomic<double>* focus,
                      int slotIndex, QObject* parent = nullptr);
  ~CameraCaptureThread() override;

  // Clears the stop and close flags, then starts the loop (hides QThread::start).
  // Clearing them in run() instead would lose a stop raised between start()
  // and the new thread's first step, and the owner would wait for ever.
  void start(Priority priority = InheritPriority);

  // Tests shorten the wait of each read; set only while the thread does not run.
  void setReadTimeoutMs(uint16_t timeoutMs) { readTimeoutMs_ = timeoutMs; }
  VideoSaver* videoSaver() { return &videoSaver_; }
  const FrameBufferPool& frameBuffers() const { return frameBuffers_; }
  bool isRecording() const { return recording_.load(); }

 signals:
  void CameraInit();
  void CameraStatusChanged(utils::KY_CAM_STATUS status);
  void CameraTimestampChanged(bool status, float timestamp, uint8_t frameCount);
  void RecordBroke();
  // A raw photo could not be written into folder, and its press has not said so yet.
  void PhotoNotWritten(QString folder);
  // A recording was refused because its file could not be made or begun in folder.
  void RecordNotWritten(QString folder);

 public slots:
  void setFocusMode(bool mode);
  void setFocusAlgo(int algo);
  void setFocusROIRange(int size, int x, int y);
  void setCameraClose();
  void setCameraStop();
  void setRecordStop();
  // press: the button press the raw photo belongs to; none makes it a press of its own.
  void setPhotoStart(std::shared_ptr<PhotoPress> press = nullptr);
  void setRecordTimestampStart();
  void setRecordTimestampStop();
  void setRecordStart();
  void setFormat(KxFormat _kxformat);
  void setCamera(std::shared_ptr<KxCamera> _kxcam);

 protected:
  void run() override;

 private:
  struct FocusRegion {
    int size = 0;
    int x = 0;
    int y = 0;
  };
  static uint64_t packRegion(int size, int x, int y);
  static FocusRegion unpackRegion(uint64_t word);

  void releaseCapture(const std::shared_ptr<KxCamera>& camera);
  // Hands the frame to the saver while recording, or finishes a stopped recording.
  void recordFrame(const std::shared_ptr<uint8_t[]>& buffer, size_t frameBytes);
  // Finishes the open file: drain, trailer, summary line. By the loop under
  // recordMutex_, or by setRecordStart while opening_.
  void finishRecording();
  // Writes the frame for the pending raw photo and clears the request.
  void writeRawPhoto(const std::shared_ptr<uint8_t[]>& buffer, size_t frameBytes, KX_IMAGE_FORMAT format);
  void scoreFocus();
  bool stopRequested() const { return stop_.load() || close_.load(); }

  CameraFrameRenderer* renderer_;
  std::atomic<double>* fps_;
  std::atomic<double>* focus_;
  const int slotIndex_;
  uint16_t readTimeoutMs_ = kReadTimeoutMs;

  std::atomic<bool> rawPhoto_{false};
  // The presses waiting for the next frame: one file serves them all.
  std::mutex photoMutex_;
  std::vector<std::shared_ptr<PhotoPress>> rawPresses_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> close_{false};
  std::atomic<bool> timestamp_{false};
  std::atomic<bool> focusMode_{false};
  std::atomic<int> focusAlgo_{0};
  std::atomic<uint64_t> focusRegion_;  // size, x and y in one word: always read together

  // The flags below change together under recordMutex_, as do the loop's
  // write-or-flush decision and the end of a run. The saver itself is opened
  // and finished outside the lock while opening_ keeps the loop off it.
  std::mutex recordMutex_;
  std::atomic<bool> recording_{false};
  bool capturing_ = false;  // a run is under way and will finish what it records
  bool opening_ = false;    // setRecordStart owns the saver
  std::atomic<uint64_t> recordStops_{0};  // a stop while the file opens cancels the start
  VideoSaver videoSaver_;

  std::mutex mutex_;  // camera and format, set by the owner between runs
  std::shared_ptr<KxCamera> camera_;
  KxFormat format_{};

  // Loop state, used by the capture thread only.
  FrameBufferPool frameBuffers_;
  int frameSize_ = 0;
  float smoothedIntervalMs_ = 0;
};
