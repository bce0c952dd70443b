// Records the frames of one viewer slot into an AVI file. MJPG frames become
// packets as they are (no decoding); YUY2, UYVY and NV12 frames are converted
// to YUV 4:2:0 and encoded as H.264.
//
// writeFrame only stamps a frame and queues it: a writer thread per recording
// converts, encodes and muxes, so a slow encode never stalls the capture loop.
// The FFmpeg objects are used by one thread at a time: the opener, then the
// writer, then whoever closes.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kyvero_sdk.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

class VideoSaver : public QObject {
  Q_OBJECT

 public:
  // Frames waiting for the writer; a full queue drops the new frame.
  static constexpr size_t kQueueFrames = 8;

  // Monotonic time in nanoseconds.
  using Clock = std::function<int64_t()>;

  explicit VideoSaver(QObject* parent = nullptr);
  ~VideoSaver() override;

  // 1 when a file is ready, -1 on any failure.
  int open();
  // 0 when the frame was queued, dropped, or failed without ending the
  // recording; -1 once the file can take no more (full disk, failed file).
  int writeFrame(std::shared_ptr<uint8_t[]> frame, int64_t size);
  // Drains the queue, flushes the encoder and finishes the file.
  void close();
  void release();

  // As writeFrame, but converts, encodes and muxes on the calling thread, with
  // no queue; for measuring the writer's work. Not while frames are queued.
  int writeFrameNow(std::shared_ptr<uint8_t[]> frame, int64_t size);

  bool isOpen() const { return open_.load(); }
  // The last open failed at the file: the folder took no file, or not its
  // first bytes (read-only, full). Other failures are the encoder's.
  bool fileRefused() const { return fileRefused_; }
  // The folder of the last open.
  QString folder() const { return folder_; }
  bool writerRunning() const { return writer_.joinable(); }
  size_t queuedFrames();
  QString filePath() const { return filePath_; }
  int bitRate() const;
  // Counts of the current or last recording: frames handed in, packets in the file, frames lost.
  int64_t framesFed() const { return fed_.load(); }
  int64_t framesWritten() const { return written_.load(); }
  int64_t framesDropped() const { return dropped_.load(); }

  // Set while closed.
  void setClock(Clock clock) { clock_ = std::move(clock); }
  // The local time a new file is named by; set while closed.
  void setNameClock(std::function<QDateTime()> clock) { nameClock_ = std::move(clock); }
  // Runs on the writer thread before each queued frame; lets tests slow it down.
  void setWriterHook(std::function<void()> hook) { writerHook_ = std::move(hook); }

  static int bitRateForHeight(int height);
  // The rate a recording's frames are stamped at, for the whole-number rate
  // of its format: the camera's fractional rate that whole number stands for
  // (29 is 30000/1001, 7 is 15/2), otherwise the whole number itself.
  struct FrameRate {
    int num = 0;
    int den = 1;
  };
  static FrameRate frameRateFor(int wholeRate);

 public slots:
  void setInit(KxFormat _kyformat);

 private:
  struct Frame {
    std::shared_ptr<uint8_t[]> data;
    int64_t size = 0;
    int64_t pts = 0;
  };

  // Counts the frame and stamps it by its arrival after the first frame's,
  // in frame slots: 1 to write it, 0 when it is dropped (a second frame in
  // one slot), -1 when nothing more can be written.
  int admit(int64_t& pts);
  // Convert, encode and mux one frame; -1 when the file can take no more.
  int writeStep(const Frame& frame);
  int encodeAndMux(AVFrame* picture);
  // -1 when the file can take no more.
  int muxPacket(AVPacket* packet);
  void writerLoop();
  void stopWriter();
  void freeFFmpeg();

  KxFormat format_{};
  std::atomic<bool> open_{false};
  bool fileRefused_ = false;  // by the opening thread only
  QString folder_;
  QString filePath_;
  Clock clock_;
  std::function<QDateTime()> nameClock_;
  std::function<void()> writerHook_;

  AVFormatContext* output_ = nullptr;
  AVStream* stream_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* input_ = nullptr;
  AVFrame* outputFrame_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int sourcePixelFormat_ = -1;
  int timeBaseNum_ = 1;  // the stream's, as the muxer set it
  int timeBaseDen_ = 1;
  int64_t startNs_ = 0;   // the first admitted frame's arrival: time 0
  bool started_ = false;
  bool finished_ = false;  // closed, not yet released

  // Capture side of a recording.
  int64_t lastPts_ = -1;
  int64_t lastDropWarningNs_ = 0;
  bool dropWarned_ = false;

  std::mutex stepMutex_;  // the writer step's FFmpeg objects

  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Frame> queue_;
  bool closing_ = false;
  std::thread writer_;

  std::atomic<bool> broken_{false};
  std::atomic<int64_t> fed_{0};
  std::atomic<int64_t> written_{0};
  std::atomic<int64_t> dropped_{0};
};
