#include "camera/media/video_saver.h"

#include <spdlog/spdlog.h>

#include <QDateTime>
#include <QFile>
#include <QSettings>

#include <chrono>
#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "camera/util/new_file.h"

namespace {

constexpr int64_t kDropWarningIntervalNs = 1'000'000'000;

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Hands a shared frame to a packet without copying; the packet's last
// reference drops the frame.
void releaseSharedFrame(void* opaque, uint8_t*) { delete static_cast<std::shared_ptr<uint8_t[]>*>(opaque); }

}  // namespace

VideoSaver::VideoSaver(QObject* parent)
    : QObject(parent), clock_(steadyNs), nameClock_([] { return QDateTime::currentDateTime(); }) {
  // x264 reports its settings at info level on every open.
  static std::once_flag quietLibraries;
  std::call_once(quietLibraries, [] { av_log_set_level(AV_LOG_WARNING); });
}

VideoSaver::~VideoSaver() {
  close();
  release();
}

void VideoSaver::setInit(KxFormat _kyformat) { format_ = _kyformat; }

VideoSaver::FrameRate VideoSaver::frameRateFor(int wholeRate) {
  // The SDK gives a format's rate in whole frames, cut down: 30000/1001 is 29.
  // Stamped in slots of 1/29 s, frames 1/29.97 s apart share a slot once a
  // second and one is lost. The fractional rates cameras offer are these.
  static constexpr FrameRate kFractional[] = {{15, 2},       {15000, 1001}, {24000, 1001},  {30000, 1001},
                                              {48000, 1001}, {60000, 1001}, {120000, 1001}, {240000, 1001}};
  for (const FrameRate& fractional : kFractional)
    if (fractional.num / fractional.den == wholeRate) return fractional;
  return FrameRate{wholeRate, 1};
}

int VideoSaver::bitRateForHeight(int height) {
  if (height <= 480) return 2500000;
  if (height <= 720) return 4000000;
  if (height <= 1200) return 8000000;
  if (height <= 2300) return 15000000;
  if (height <= 2700) return 20000000;
  return 30000000;
}

size_t VideoSaver::queuedFrames() {
  std::lock_guard lock(queueMutex_);
  return queue_.size();
}

int VideoSaver::bitRate() const { return bitRateForHeight(format_.height); }

int VideoSaver::open() {
  spdlog::info("Initial the video format");
  if (open_) {
    // A caller that did not finish the last file: finish it rather than lose it.
    close();
    release();
  }
  freeFFmpeg();
  lastPts_ = -1;
  dropWarned_ = false;
  broken_ = false;
  fileRefused_ = false;
  fed_ = 0;
  written_ = 0;
  dropped_ = 0;
  packet_ = av_packet_alloc();

  const QString folder = QSettings("Quorlane", "KyveroViewer").value("videoPath").toString();
  folder_ = folder;
  const QString stem = nameClock_().toString("yyyyMMdd_hh_mm_ss_zzz");
  filePath_ = QString("%1/%2.avi").arg(folder, stem);
  QByteArray path = QFile::encodeName(filePath_);
  auto fail = [this] {
    freeFFmpeg();
    return -1;
  };

  const AVOutputFormat* outputFormat = av_guess_format(nullptr, path.constData(), nullptr);
  if (outputFormat == nullptr) {
    spdlog::error("Can't create output format");
    return fail();
  }
  if (avformat_alloc_output_context2(&output_, outputFormat, nullptr, path.constData()) < 0 || output_ == nullptr) {
    spdlog::error("Can't create output context");
    return fail();
  }
  spdlog::info("Create video file to {}", folder.toStdString());

  const bool mjpg = format_.format == KX_IMAGE_FORMAT_MJPG;
  const AVCodec* encoder = avcodec_find_encoder(mjpg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_H264);
  if (encoder == nullptr) {
    spdlog::error("Can't create output context");
    return fail();
  }
  stream_ = avformat_new_stream(output_, encoder);
  if (stream_ == nullptr) {
    spdlog::error("Can't find format");
    return fail();
  }
  codec_ = avcodec_alloc_context3(encoder);
  if (codec_ == nullptr || avcodec_parameters_to_context(codec_, stream_->codecpar) < 0) {
    spdlog::error("Can't create codec context");
    return fail();
  }
  codec_->codec_id = encoder->id;
  codec_->codec_type = AVMEDIA_TYPE_VIDEO;
  codec_->width = format_.width;
  codec_->height = format_.height;
  codec_->pix_fmt = mjpg ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV420P;
  codec_->bit_rate = bitRate();
  // One frame period: AVI is a stream of frame slots.
  const FrameRate rate = frameRateFor(format_.framerate);
  codec_->time_base = AVRational{rate.den, rate.num};
  if (!mjpg) {
    // The camera's YUV is BT.601 video range at every size; unflagged, players take BT.709 for HD.
    codec_->color_primaries = AVCOL_PRI_SMPTE170M;
    codec_->color_trc = AVCOL_TRC_SMPTE170M;
    codec_->colorspace = AVCOL_SPC_SMPTE170M;
    codec_->color_range = AVCOL_RANGE_MPEG;
  }
  stream_->time_base = codec_->time_base;

  AVDictionary* options = nullptr;
  if (!mjpg) {
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "film", 0);
    av_dict_set(&options, "threads", "8", 0);
  }
  int ret = avcodec_open2(codec_, encoder, &options);
  av_dict_free(&options);
  if (ret < 0) {
    spdlog::error("Failed to open codec, {}", ret);
    return fail();
  }
  // After opening, so that what the encoder made at open reaches the stream.
  if (avcodec_parameters_from_context(stream_->codecpar, codec_) < 0) {
    spdlog::error("Can't create codec context");
    return fail();
  }

  if ((output_->oformat->flags & AVFMT_NOFILE) == 0) {
    // Made only where no file is: local time repeats, an earlier recording stays.
    QFile created;
    int refusal = 0;
    if (createNewFile(created, folder, stem, "avi", &refusal)) {
      created.close();
      filePath_ = created.fileName();
      path = QFile::encodeName(filePath_);
      ret = avio_open(&output_->pb, path.constData(), AVIO_FLAG_WRITE);
    } else {
      ret = AVERROR(refusal);
    }
    if (ret < 0) {
      spdlog::error("Failed to open file, {}", ret);
      fileRefused_ = true;
      return fail();
    }
  }
  // Every packet reaches the file as it is written, so that a failed write
  // is seen at the packet it loses rather than frames later.
  output_->flush_packets = 1;
  ret = avformat_write_header(output_, nullptr);
  if (ret >= 0 && output_->pb != nullptr) {
    // The header must reach the disk now: a full disk fails here, not a frame later.
    avio_flush(output_->pb);
    ret = output_->pb->error;
    fileRefused_ = ret < 0;
  }
  if (ret < 0) {
    spdlog::error("Failed to write header, {}", ret);
    return fail();
  }
  timeBaseNum_ = stream_->time_base.num;
  timeBaseDen_ = stream_->time_base.den;

  input_ = av_frame_alloc();
  switch (format_.format) {
    case KX_IMAGE_FORMAT_YUY2: sourcePixelFormat_ = AV_PIX_FMT_YUYV422; break;
    case KX_IMAGE_FORMAT_UYVY: sourcePixelFormat_ = AV_PIX_FMT_UYVY422; break;
    case KX_IMAGE_FORMAT_NV12: sourcePixelFormat_ = AV_PIX_FMT_NV12; break;
    default: sourcePixelFormat_ = AV_PIX_FMT_NONE; break;
  }
  outputFrame_ = av_frame_alloc();
  if (input_ == nullptr || outputFrame_ == nullptr) {
    spdlog::error("Failed to allocate picture, {}", AVERROR(ENOMEM));
    return fail();
  }
  outputFrame_->format = codec_->pix_fmt;
  outputFrame_->width = codec_->width;
  outputFrame_->height = codec_->height;
  // Stream copy never converts: no picture memory for it.
  ret = mjpg ? 0 : av_frame_get_buffer(outputFrame_, 0);
  if (ret < 0) {
    spdlog::error("Failed to allocate picture, {}", ret);
    return fail();
  }

  finished_ = false;
  open_ = true;
  // Stamps count from the first frame: from the open, the camera's phase is
  // arbitrary, and near half a period jitter puts two frames in one slot.
  started_ = false;
  startNs_ = 0;
  lastDropWarningNs_ = 0;  // the first drop always warns
  {
    std::lock_guard lock(queueMutex_);
    closing_ = false;
  }
  writer_ = std::thread(&VideoSaver::writerLoop, this);
  return 1;
}

int VideoSaver::admit(int64_t& pts) {
  if (!open_ || finished_) return -1;
  ++fed_;
  if (broken_) {
    ++dropped_;
    return -1;
  }
  const int64_t now = clock_();
  if (!started_) {
    started_ = true;
    startNs_ = now;
  }
  const int64_t micros = (now - startNs_) / 1000;
  pts = av_rescale_q(micros, AVRational{1, 1000000}, AVRational{timeBaseNum_, timeBaseDen_});
  if (pts <= lastPts_) {
    spdlog::warn("Drop frame: non monotonically increasing dts to muxer in stream");
    ++dropped_;
    return 0;
  }
  lastPts_ = pts;
  return 1;
}

int VideoSaver::writeFrame(std::shared_ptr<uint8_t[]> frame, int64_t size) {
  int64_t pts = 0;
  const int admitted = admit(pts);
  if (admitted <= 0) return admitted;
  bool queued = false;
  {
    std::lock_guard lock(queueMutex_);
    if (queue_.size() < kQueueFrames) {
      queue_.push_back(Frame{std::move(frame), size, pts});
      queued = true;
    }
  }
  if (queued) {
    queueReady_.notify_one();
    return 0;
  }
  ++dropped_;
  const int64_t now = clock_();
  if (!dropWarned_ || now - lastDropWarningNs_ >= kDropWarningIntervalNs) {
    dropWarned_ = true;
    lastDropWarningNs_ = now;
    spdlog::warn("Drop frame: the video writer is behind, {} frames dropped so far", dropped_.load());
  }
  return 0;
}

int VideoSaver::writeFrameNow(std::shared_ptr<uint8_t[]> frame, int64_t size) {
  int64_t pts = 0;
  const int admitted = admit(pts);
  if (admitted <= 0) return admitted;
  std::lock_guard lock(stepMutex_);
  if (writeStep(Frame{std::move(frame), size, pts}) < 0) broken_ = true;
  return broken_ ? -1 : 0;
}

void VideoSaver::writerLoop() {
  for (;;) {
    Frame frame;
    {
      std::unique_lock lock(queueMutex_);
      queueReady_.wait(lock, [this] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      frame = std::move(queue_.front());
      queue_.pop_front();
    }
    if (writerHook_) writerHook_();
    if (broken_) {
      ++dropped_;
      continue;
    }
    std::lock_guard lock(stepMutex_);
    if (writeStep(frame) < 0) broken_ = true;
  }
}

int VideoSaver::writeStep(const Frame& frame) {
  if (format_.format == KX_IMAGE_FORMAT_MJPG) {
    if (frame.size <= 0) {
      ++dropped_;
      return 0;
    }
    AVBufferRef* buffer = av_buffer_create(frame.data.get(), static_cast<size_t>(frame.size), releaseSharedFrame,
                                           new std::shared_ptr<uint8_t[]>(frame.data), AV_BUFFER_FLAG_READONLY);
    if (buffer == nullptr) {
      ++dropped_;
      return 0;
    }
    packet_->buf = buffer;
    packet_->data = buffer->data;
    packet_->size = static_cast<int>(frame.size);
    packet_->pts = frame.pts;
    packet_->dts = frame.pts;
    packet_->flags |= AV_PKT_FLAG_KEY;
    packet_->stream_index = stream_->index;
    return muxPacket(packet_);
  }

  const auto source = static_cast<AVPixelFormat>(sourcePixelFormat_);
  const int width = codec_->width;
  const int height = codec_->height;
  const int needed = av_image_get_buffer_size(source, width, height, 1);
  if (needed < 0 || frame.size < needed) {
    // Converting would read past the frame.
    spdlog::error("Failed to sws_scale frame, {}", AVERROR(EINVAL));
    ++dropped_;
    return 0;
  }
  av_image_fill_arrays(input_->data, input_->linesize, frame.data.get(), source, width, height, 1);
  if (scaler_ == nullptr)
    scaler_ = sws_getContext(width, height, source, width, height, codec_->pix_fmt, SWS_FAST_BILINEAR, nullptr,
                             nullptr, nullptr);
  // The encoder may still hold the last picture's buffers.
  int ret = scaler_ == nullptr ? AVERROR(EINVAL) : av_frame_make_writable(outputFrame_);
  if (ret >= 0)
    ret = sws_scale(scaler_, input_->data, input_->linesize, 0, height, outputFrame_->data, outputFrame_->linesize);
  if (ret <= 0) {
    spdlog::error("Failed to sws_scale frame, {}", ret);
    ++dropped_;
    return 0;
  }
  outputFrame_->pts = av_rescale_q(frame.pts, AVRational{timeBaseNum_, timeBaseDen_}, codec_->time_base);
  return encodeAndMux(outputFrame_);
}

int VideoSaver::encodeAndMux(AVFrame* picture) {
  int ret = avcodec_send_frame(codec_, picture);
  if (ret < 0) {
    spdlog::error("Failed to send frame, {}", ret);
    if (picture != nullptr && ret != AVERROR(EAGAIN)) ++dropped_;
  }
  int result = 0;
  for (bool first = true;; first = false) {
    ret = avcodec_receive_packet(codec_, packet_);
    if (ret < 0) {
      // Nothing yet is normal while the encoder fills its delay.
      if (first && picture != nullptr) spdlog::error("Failed to receive frame, {}", ret);
      break;
    }
    // Stamps and key flags are the encoder's; only their time base changes.
    av_packet_rescale_ts(packet_, codec_->time_base, AVRational{timeBaseNum_, timeBaseDen_});
    packet_->stream_index = stream_->index;
    if (muxPacket(packet_) < 0) result = -1;
  }
  return result;
}

int VideoSaver::muxPacket(AVPacket* packet) {
  const int ret = av_interleaved_write_frame(output_, packet);
  if (ret >= 0) {
    ++written_;
    return 0;
  }
  ++dropped_;
  if (ret == AVERROR(ENOSPC)) {
    spdlog::error("Record: No space left on device");
    return -1;
  }
  spdlog::error("Failed to write frame, {}", ret);
  // The file's I/O error sticks: no later frame would reach it.
  return output_->pb != nullptr && output_->pb->error < 0 ? -1 : 0;
}

void VideoSaver::stopWriter() {
  {
    std::lock_guard lock(queueMutex_);
    closing_ = true;
  }
  queueReady_.notify_all();
  if (writer_.joinable()) writer_.join();
  std::lock_guard lock(queueMutex_);
  dropped_ += static_cast<int64_t>(queue_.size());
  queue_.clear();
}

void VideoSaver::close() {
  if (!open_ || finished_) return;
  stopWriter();
  finished_ = true;
  std::lock_guard lock(stepMutex_);
  encodeAndMux(nullptr);
  const int ret = av_write_trailer(output_);
  if (ret == AVERROR(ENOSPC))
    spdlog::error("Record: No space left on device");
  else if (ret < 0)
    spdlog::error("Failed to write trailer, {}", ret);
  if ((output_->oformat->flags & AVFMT_NOFILE) == 0 && avio_closep(&output_->pb) < 0)
    spdlog::error("Failed to close file");
}

void VideoSaver::release() {
  stopWriter();
  freeFFmpeg();
  finished_ = false;
  open_ = false;
}

void VideoSaver::freeFFmpeg() {
  av_frame_free(&outputFrame_);
  av_frame_free(&input_);
  avcodec_free_context(&codec_);
  if (output_ != nullptr) {
    if ((output_->oformat->flags & AVFMT_NOFILE) == 0 && output_->pb != nullptr) avio_closep(&output_->pb);
    avformat_free_context(output_);
    output_ = nullptr;
  }
  stream_ = nullptr;
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  av_packet_free(&packet_);
}
