// The media type the simulated frames of a test are drawn in: a format and
// size at 30 frames a second.
#pragma once

#include <cstdint>

#include "simulator/camera_device.h"

namespace kytest {

inline kysim::NativeMediaType FrameType(uint32_t fourcc, uint32_t width, uint32_t height) {
  kysim::NativeMediaType type;
  type.subtype = kysim::VideoSubtypeFromFourcc(fourcc);
  type.width = width;
  type.height = height;
  type.frameRateNumerator = 30;
  return type;
}

}  // namespace kytest
