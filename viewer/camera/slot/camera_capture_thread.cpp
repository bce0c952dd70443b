/*
 * Runs one slot's capture loop on its own thread and hands each frame to the renderer, a pending
 * raw photo, the video file and the focus scorer. start clears the stop and close flags, run
 * starts streaming, and each pass reads into a pooled buffer and updates the smoothed frame rate.
 * GUI-thread setters only set flags, counters or one packed region word that the loop reads. A
 * recording is opened outside the record lock, with opening_ keeping the loop off the saver
 * meanwhile. releaseCapture ends every run: it finishes any open file and then stops streaming.
 */
#include "camera/slot/camera_capture_thread.h"

#include <spdlog/spdlog.h>

#include <QFile>
#include <QImage>
#include <QRect>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <utility>

#include "camera/media/camera_frame_renderer.h"
#include "camera/media/focus_measure.h"
#include "camera/media/photo_press.h"
#include "camera/media/photo_saver_thread.h"

namespace {

// Each region value is kept in 21 signed bits, far beyond any frame size.
constexpr int kRegionBits = 21;
// The limit is 2^20 - 1 = 1048575 and the mask keeps the low 21 bits, so a clamped value fits its
// field with its sign.
constexpr int kRegionLimit = (1 << (kRegionBits - 1)) - 1;
constexpr uint64_t kRegionMask = (uint64_t{1} << kRegionBits) - 1;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Size 0 in the region disables focus scoring until a region is set. An unset focusAlgo setting
// reads as 0.
CameraCaptureThread::CameraCaptureThread(CameraFrameRenderer* renderer, std::atomic<double>* fps,
                                         std::atomic<double>* focus, int slotIndex, QObject* parent)
    : QThread(parent),
      renderer_(renderer),
      fps_(fps),
      focus_(focus),
      slotIndex_(slotIndex),
      focusRegion_(packRegion(0, 0, 0)) {
  registerViewerMetaTypes();
  QSettings settings("Quorlane", "KyveroViewer");
  focusAlgo_ = settings.value("focusAlgo").toInt();
}

CameraCaptureThread::~CameraCaptureThread() {
  // The owner stops the loop first; this only covers a thread left running.
  stop_ = true;
  wait();
}

// Three clamped 21-bit fields at bits 0, 21 and 42 share one 64-bit word, so a region is stored
// and loaded as a whole. Example: size 64, x 100, y 50 gives 64 | 100<<21 | 50<<42. A negative
// value keeps its two's-complement low bits: size -1 stores all 21 bits set.
uint64_t CameraCaptureThread::packRegion(int size, int x, int y) {
  auto field = [](int value) { return static_cast<uint64_t>(std::clamp(value, -kRegionLimit, kRegionLimit)) & kRegionMask; };
  return field(size) | (field(x) << kRegionBits) | (field(y) << (2 * kRegionBits));
}

CameraCaptureThread::FocusRegion CameraCaptureThread::unpackRegion(uint64_t word) {
  auto field = [word](int shift) {
    const auto raw = static_cast<uint32_t>((word >> shift) & kRegionMask);
    // Sign-extend the 21-bit field.
    return static_cast<int>(raw << (32 - kRegionBits)) >> (32 - kRegionBits);
  };
  return {field(0), field(kRegionBits), field(2 * kRegionBits)};
}

void CameraCaptureThread::setFocusMode(bool mode) { focusMode_ = mode; }
void CameraCaptureThread::setFocusAlgo(int algo) { focusAlgo_ = algo; }
void CameraCaptureThread::setFocusROIRange(int size, int x, int y) { focusRegion_ = packRegion(size, x, y); }
void CameraCaptureThread::setCameraClose() { close_ = true; }
void CameraCaptureThread::setCameraStop() { stop_ = true; }
void CameraCaptureThread::setRecordStop() {
  recording_ = false;
  // The count lets a recording start that is still opening its file notice a stop that came
  // meanwhile.
  ++recordStops_;
}
void CameraCaptureThread::setPhotoStart(std::shared_ptr<PhotoPress> press) {
  std::lock_guard lock(photoMutex_);
  // A null press is replaced so that every queued photo has a press to claim its alert.
  rawPresses_.push_back(press ? std::move(press) : std::make_shared<PhotoPress>());
  rawPhoto_ = true;
}
void CameraCaptureThread::setRecordTimestampStart() { timestamp_ = true; }
void CameraCaptureThread::setRecordTimestampStop() { timestamp_ = false; }

void CameraCaptureThread::setRecordStart() {
  KxFormat format;
  uint64_t stops = 0;
  {
    std::lock_guard lock(recordMutex_);
    // With no run, nothing would ever write or finish the file.
    if (!capturing_) {
      // No run would ever write or finish the file.
      spdlog::error("[{}] Can't record: the camera is not streaming", slotIndex_);
      emit RecordBroke();
      return;
    }
    // From here the loop leaves the saver alone: finishing the last file and
    // opening the next (encoder, file, header) take long, and the loop must not wait.
    recording_ = false;
    opening_ = true;
    // Stops are counted from here, so any stop during the open shows up as a changed count.
    stops = recordStops_.load();
    // Lock order is recordMutex_ then mutex_.
    std::lock_guard formatLock(mutex_);
    format = format_;
  }
  // A stopped recording whose file the loop has not finished yet, or one still running.
  if (videoSaver_.isOpen()) finishRecording();
  videoSaver_.setInit(format);
  const bool opened = videoSaver_.open() >= 0;

  std::lock_guard lock(recordMutex_);
  opening_ = false;
  const bool stopped = recordStops_.load() != stops;
  if (opened && capturing_ && !stopped) {
    recording_ = true;
    spdlog::info("Start push frame to video file");
    return;
  }
  // A file that opened but cannot be used is closed and deleted so no empty video is left.
  if (opened) {
    // Stopped, or the run ended, while the file opened: nothing was recorded into it.
    if (!stopped) spdlog::error("[{}] Can't record: the camera is not streaming", slotIndex_);
    videoSaver_.close();
    videoSaver_.release();
    QFile::remove(videoSaver_.filePath());
  }
  // The folder is named only when the saver refused the file itself.
  if (!opened && videoSaver_.fileRefused()) emit RecordNotWritten(videoSaver_.folder());
  // Cases: not opened gives RecordBroke; opened while the run ended gives RecordBroke; opened but
  // stopped by the user gives no signal, because a stop is not a failure.
  if (!stopped || !opened) emit RecordBroke();
}

void CameraCaptureThread::setFormat(KxFormat _kxformat) {
  std::lock_guard lock(mutex_);
  format_ = _kxformat;
}

void CameraCaptureThread::setCamera(std::shared_ptr<KxCamera> _kxcam) {
  std::lock_guard lock(mutex_);
  camera_ = std::move(_kxcam);
}

void CameraCaptureThread::start(Priority priority) {
  // Clearing both flags here keeps a stop or close from the previous run from ending this one at
  // once.
  stop_ = false;
  close_ = false;
  QThread::start(priority);
}

void CameraCaptureThread::run() {
  {
    std::lock_guard lock(photoMutex_);
    // Presses from before this run are dropped, not carried into it.
    rawPresses_.clear();
    rawPhoto_ = false;
  }
  bool firstFrame = false;
  smoothedIntervalMs_ = 0;
  {
    std::lock_guard lock(recordMutex_);
    recording_ = false;
    // From now on setRecordStart may open a file.
    capturing_ = true;
  }
  std::shared_ptr<KxCamera> camera;
  KxFormat format;
  {
    // Camera and format are copied once per run, so setCamera and setFormat take effect at the
    // next start.
    std::lock_guard lock(mutex_);
    camera = camera_;
    format = format_;
  }

  KX_CAMERA_INTERFACE_TYPE type = KX_CAMERA_INTERFACE_UVC;
  if (KxGetDeviceInterfaceType(camera, type) < 0)
    spdlog::error("[{}] Get device interface type failed", slotIndex_);

  if (KxStartStreaming(camera) < 0) {
    spdlog::info("[{}] Stop read image capture(Other app using camera already)", slotIndex_);
    emit CameraStatusChanged(utils::KY_CAM_OCCUPIED);
    releaseCapture(camera);
    return;
  }

  // Three bytes per pixel at the run's format, e.g. 1920 x 1080 gives 6,220,800 bytes per buffer.
  const size_t bufferSize = static_cast<size_t>(format.width) * format.height * 3;
  for (;;) {
    const int64_t passStart = nowNs();
    if (stopRequested()) {
      // A stop is reported as loading, not stopped.
      emit CameraStatusChanged(utils::KY_CAM_LOADING);
      releaseCapture(camera);
      return;
    }

    // A buffer that its last holder has given back, or a new one.
    std::shared_ptr<uint8_t[]> buffer = frameBuffers_.acquire(bufferSize);
    const KX_CAPTURE_RESULT result = KxGetImage(camera, buffer.get(), &frameSize_, readTimeoutMs_);
    if (!firstFrame) {
      firstFrame = true;
      // Emitted after the first read attempt, whether or not it succeeded.
      emit CameraInit();
    }

    if (result != KX_CAPTURE_SUCCESS) {
      // Timeouts and corrupted buffers are retried forever with a timeout status; any other
      // failure ends the run.
      if (result == KX_CAPTURE_FAILED || result == KX_CAPTURE_BUFFER_CORRUPTED) {
        if (result == KX_CAPTURE_FAILED)
          spdlog::warn("[{}] Can't get image capture(timeout)", slotIndex_);
        else
          spdlog::warn("[{}] Can't get image capture(buffer corrupted)", slotIndex_);
        emit CameraStatusChanged(utils::KY_CAM_TIMEOUT);
        if (renderer_ != nullptr) renderer_->freeVideoFrame();
        continue;
      }
      if (result == KX_CAPTURE_START_FAILED) {
        spdlog::info("[{}] Stop read image capture(Other app using camera already)", slotIndex_);
        emit CameraStatusChanged(utils::KY_CAM_OCCUPIED);
      } else {
        spdlog::error("[{}] Stop read image capture(Can't get image capture)", slotIndex_);
        emit CameraStatusChanged(utils::KY_CAM_STOP);
      }
      if (renderer_ != nullptr) renderer_->freeVideoFrame();
      buffer.reset();
      releaseCapture(camera);
      return;
    }

    if (timestamp_) {
      uint8_t frameCount = 0;
      float seconds = 0;
      const bool countRead = KxGetFrameCount(camera, frameCount) >= 0;
      // Each failed read emits its own false report, so both failing gives two; only when both
      // succeed is a true report sent.
      if (!countRead) emit CameraTimestampChanged(false, 0, 0);
      const bool timeRead = KxGetTimestamp(camera, seconds) >= 0;
      if (!timeRead) emit CameraTimestampChanged(false, 0, 0);
      if (countRead && timeRead) emit CameraTimestampChanged(true, seconds, frameCount);
    }

    // Skipped once a stop is asked, so STREAMING cannot follow the stop.
    if (!stopRequested()) emit CameraStatusChanged(utils::KY_CAM_STREAMING);

    // A negative size from the SDK is treated as an empty frame.
    const auto frameBytes = static_cast<size_t>(std::max(frameSize_, 0));
    if (renderer_ != nullptr) renderer_->pushFrame(buffer, format.width, format.height, format.format, frameBytes);
    // The flag is read without the lock; writeRawPhoto takes the presses under it.
    if (rawPhoto_) writeRawPhoto(buffer, frameBytes, format.format);
    recordFrame(buffer, frameBytes);
    buffer.reset();

    if (focusMode_) scoreFocus();

    // The pass time, read wait included, is converted from ns to ms and smoothed with weight 0.1.
    // Example: smoothed 33.3 ms and a 40 ms pass give 33.97 ms, about 29.4 fps.
    const float intervalMs = static_cast<float>(static_cast<double>(nowNs() - passStart) / 1e9 * 1000);
    smoothedIntervalMs_ = smoothedIntervalMs_ == 0 ? intervalMs : 0.1f * intervalMs + 0.9f * smoothedIntervalMs_;
    if (fps_ != nullptr && smoothedIntervalMs_ > 0) *fps_ = 1.0 / static_cast<double>(smoothedIntervalMs_) * 1000;
  }
}

void CameraCaptureThread::writeRawPhoto(const std::shared_ptr<uint8_t[]>& buffer, size_t frameBytes,
                                        KX_IMAGE_FORMAT format) {
  std::vector<std::shared_ptr<PhotoPress>> presses;
  {
    // Taken before writing: a press during the write gets the next frame.
    std::lock_guard lock(photoMutex_);
    presses.swap(rawPresses_);
    rawPhoto_ = false;
  }
  QString folder;
  // A successful save needs no report.
  if (saveRawFrame(slotIndex_, buffer, frameBytes, format, &folder)) return;
  bool unsaid = false;
  // Every press is asked to claim, with no short-circuit, and one PhotoNotWritten covers all of
  // them for this frame.
  for (const std::shared_ptr<PhotoPress>& press : presses) unsaid = press->claimAlert() || unsaid;
  if (unsaid) emit PhotoNotWritten(folder);
}

void CameraCaptureThread::scoreFocus() {
  const FocusRegion region = unpackRegion(focusRegion_.load());
  // A region of size 0 or less turns scoring off; the last score stays.
  if (region.size <= 0 || renderer_ == nullptr || focus_ == nullptr) return;
  // Only the region is converted; past the frame's edge it reads as black.
  const QImage grey = renderer_->getGreyRegion(QRect(region.x, region.y, region.size, region.size));
  // A returned image of a different size is not scored, so the previous score stays.
  if (grey.width() != region.size || grey.height() != region.size) return;
  *focus_ = computeFocusScore(grey, focusAlgo_);
}

void CameraCaptureThread::recordFrame(const std::shared_ptr<uint8_t[]>& buffer, size_t frameBytes) {
  std::lock_guard lock(recordMutex_);
  // Frames that arrive while a file is being opened are dropped, not buffered.
  if (opening_) return;
  if (recording_) {
    // On a write failure recording stops, and the still open file is finished on the next frame by
    // the branch below.
    if (videoSaver_.writeFrame(buffer, static_cast<int64_t>(frameBytes)) < 0) {
      emit RecordBroke();
      recording_ = false;
    }
  } else if (videoSaver_.isOpen()) {
    finishRecording();
  }
}

// Callers keep the saver to themselves: the loop and releaseCapture hold recordMutex_, and
// setRecordStart calls it only while opening_ is set.
void CameraCaptureThread::finishRecording() {
  spdlog::info("[{}] Flush video file", slotIndex_);
  videoSaver_.close();
  videoSaver_.release();
  spdlog::info("[{}] Video file finished: {} frames written, {} frames dropped", slotIndex_,
               videoSaver_.framesWritten(), videoSaver_.framesDropped());
}

void CameraCaptureThread::releaseCapture(const std::shared_ptr<KxCamera>& camera) {
  if (renderer_ != nullptr) renderer_->freeVideoFrame();
  // Timestamp mode is switched off for the next run too, and the page gets one final false report
  // only if it was on.
  if (timestamp_.exchange(false)) emit CameraTimestampChanged(false, 0, 0);
  {
    // Whatever ended the run, its file is complete before the run ends.
    std::lock_guard lock(recordMutex_);
    recording_ = false;
    capturing_ = false;
    // A file being opened is finished by its opener, which sees the run gone.
    if (!opening_ && videoSaver_.isOpen()) finishRecording();
  }
  // Streaming stops only after the file is complete.
  if (KxStopStreaming(camera) < 0) spdlog::error("[{}] Can't stop streaming", slotIndex_);
}
