// Reads a recorded AVI back with libavformat and decodes every frame with
// libavcodec, as a player would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVFrame;

namespace kytest {

struct AviContents {
  bool opened = false;
  std::string codec;  // the decoder's name
  int width = 0;
  int height = 0;
  int64_t bitRate = 0;           // of the stream's parameters
  int64_t frames = 0;            // decoded pictures
  int64_t packets = 0;           // packets with data
  int64_t keyPackets = 0;        // of those, marked as key frames
  int64_t decodeErrors = 0;
  double frameRate = 0;          // the stream's nominal rate
  double duration = 0;           // seconds from the first packet's start to the last packet's end
  std::vector<std::vector<uint8_t>> data;  // the packets' bytes, when asked for
};

// onFrame sees every decoded picture in order.
AviContents ReadAvi(const std::string& path, bool keepPackets = false,
                    const std::function<void(const AVFrame&)>& onFrame = {});

// A decoded 8-bit 4:2:0 or 4:2:2 picture as an NV12 frame of the same size.
std::vector<uint8_t> ToNv12(const AVFrame& frame);

// A decoded picture as packed RGB (3 bytes a pixel, rows of 3 × width),
// converted with the matrix and range its flags name, as a player does;
// yuvj formats are full range. Empty when it cannot be converted.
std::vector<uint8_t> ToRgbByFlags(const AVFrame& frame);

}  // namespace kytest
