// What a maker camera's firmware makes of the media type it starts streaming:
// the values its stream registers then hold, before each family puts them
// into its own registers and encodings.
#pragma once

#include <cstdint>

namespace kysim {

// Pixel-format codes of the stream registers.
constexpr uint8_t kPixelCodeNone = 0;
constexpr uint8_t kPixelCodeMjpg = 1;
constexpr uint8_t kPixelCodeYuv422 = 80;  // YUY2 and UYVY alike
constexpr uint8_t kPixelCodeYuv420 = 81;  // NV12

struct StreamFormat {
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t pixelCode = kPixelCodeNone;
  uint8_t framesPerSecond = 0;  // whole frames, the fraction cut off
  uint32_t throughput = 0;      // MB/s the stream needs at most, rounded up
};

}  // namespace kysim
