/*
 * Reads a single-stream media file back with libavformat, decodes every packet with libavcodec,
 * and converts decoded pictures for tests. ReadAvi opens the file, needs exactly one stream with
 * an openable decoder, and records the stream's parameters. It then reads packets, counting them
 * and tracking timestamps, and feeds each non-empty one to decodeAll. A final flush drains the
 * frames the decoder still holds. ToNv12 and ToRgbByFlags convert one decoded frame at its own
 * size, and either returns an empty vector when no scaler can be made.
 */
#include "avi_reader.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace kytest {

namespace {

// Sends one packet and then drains every frame it yields, counting each one and handing it to
// onFrame before unreferencing it. A rejected packet only increments decodeErrors. A null packet
// puts the decoder into flush mode.
void decodeAll(AVCodecContext* decoder, const AVPacket* packet, AviContents& out,
               const std::function<void(const AVFrame&)>& onFrame, AVFrame* frame) {
  if (avcodec_send_packet(decoder, packet) < 0) {
    ++out.decodeErrors;
    return;
  }
  while (avcodec_receive_frame(decoder, frame) >= 0) {
    ++out.frames;
    if (onFrame) onFrame(*frame);
    av_frame_unref(frame);
  }
}

}  // namespace

AviContents ReadAvi(const std::string& path, bool keepPackets, const std::function<void(const AVFrame&)>& onFrame) {
  // Probing a file without frames warns on the console.
  av_log_set_level(AV_LOG_ERROR);
  AviContents out;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return out;
  // Files with zero streams or with more than one stream are treated as unreadable, and opened
  // stays false.
  if (avformat_find_stream_info(input, nullptr) < 0 || input->nb_streams != 1) {
    avformat_close_input(&input);
    return out;
  }
  const AVStream* stream = input->streams[0];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (decoder == nullptr || avcodec_parameters_to_context(decoder, stream->codecpar) < 0 ||
      avcodec_open2(decoder, codec, nullptr) < 0) {
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return out;
  }
  out.opened = true;
  out.codec = codec->name;
  out.width = stream->codecpar->width;
  out.height = stream->codecpar->height;
  out.bitRate = stream->codecpar->bit_rate;
  // avg_frame_rate has a zero numerator when it is unknown, and then r_frame_rate is used instead.
  out.frameRate = av_q2d(stream->avg_frame_rate.num != 0 ? stream->avg_frame_rate : stream->r_frame_rate);

  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t first = std::numeric_limits<int64_t>::max();
  int64_t end = std::numeric_limits<int64_t>::min();
  while (av_read_frame(input, packet) >= 0) {
    // Packets without a pts fall back to dts. Packets with neither timestamp do not affect the
    // duration.
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (stamp != AV_NOPTS_VALUE) {
      first = std::min(first, stamp);
      // A zero duration counts as one tick. For example, 30 packets stamped 0..29 with duration 1
      // give first = 0 and end = 30.
      end = std::max(end, stamp + std::max<int64_t>(packet->duration, 1));
    }
    // Empty chunks only hold the place of frames that never came.
    if (packet->size > 0) {
      ++out.packets;
      if (packet->flags & AV_PKT_FLAG_KEY) ++out.keyPackets;
      if (keepPackets) out.data.emplace_back(packet->data, packet->data + packet->size);
      decodeAll(decoder, packet, out, onFrame, frame);
    }
    av_packet_unref(packet);
  }
  // Flushes the decoder so that frames delayed inside it are still decoded and counted.
  decodeAll(decoder, nullptr, out, onFrame, frame);
  // Continuing the example with a time base of 1/30: (30 − 0) × 1/30 = 1.0 s. With no stamped
  // packets, duration stays 0.
  if (end > first) out.duration = static_cast<double>(end - first) * av_q2d(stream->time_base);

  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&input);
  return out;
}

std::vector<uint8_t> ToNv12(const AVFrame& frame) {
  const int width = frame.width;
  const int height = frame.height;
  // Align 1 means no padding: for 640×480 this is 307,200 luma bytes plus 153,600 interleaved
  // chroma bytes.
  std::vector<uint8_t> out(static_cast<size_t>(av_image_get_buffer_size(AV_PIX_FMT_NV12, width, height, 1)));
  SwsContext* scaler = sws_getContext(width, height, static_cast<AVPixelFormat>(frame.format), width, height,
                                      AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
  // If no scaler can be made, the allocated buffer is dropped and the function returns an empty
  // vector.
  if (scaler == nullptr) return {};
  uint8_t* planes[4] = {};
  int strides[4] = {};
  av_image_fill_arrays(planes, strides, out.data(), AV_PIX_FMT_NV12, width, height, 1);
  sws_scale(scaler, frame.data, frame.linesize, 0, height, planes, strides);
  sws_freeContext(scaler);
  return out;
}

std::vector<uint8_t> ToRgbByFlags(const AVFrame& frame) {
  const int width = frame.width;
  const int height = frame.height;
  const auto format = static_cast<AVPixelFormat>(frame.format);
  // Full range is used when the frame's range flag says JPEG or when the format is one of the yuvj
  // variants, which imply full range.
  const bool full = frame.color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                    format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
  SwsContext* scaler = sws_getContext(width, height, format, width, height, AV_PIX_FMT_RGB24,
                                      SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (scaler == nullptr) return {};
  // Unflagged streams get swscale's default (BT.601), as most players do for SD.
  const int* matrix = sws_getCoefficients(frame.colorspace);
  // The source range follows the flags, and the RGB output is full range. Brightness is 0, and
  // contrast and saturation are 1 << 16, which is 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(scaler, matrix, full ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
  uint8_t* planes[4] = {out.data()};
  // Packed rows with no padding, so the output is exactly width × height × 3 bytes.
  int strides[4] = {width * 3};
  sws_scale(scaler, frame.data, frame.linesize, 0, height, planes, strides);
  sws_freeContext(scaler);
  return out;
}

}  // namespace kytest
