// The capture format of the exported Kx camera interface and its pixel formats.
#pragma once

#include <cstdint>

// Pixel format of a KxFormat. A camera's format list carries 1 to 4, or 0 for
// any other native subtype; only 1 to 4 can be set on a camera.
enum KX_IMAGE_FORMAT : int32_t {
  KX_IMAGE_FORMAT_NONE = 0,
  KX_IMAGE_FORMAT_YUY2 = 1,
  KX_IMAGE_FORMAT_UYVY = 2,
  KX_IMAGE_FORMAT_NV12 = 3,
  KX_IMAGE_FORMAT_MJPG = 4,
  KX_IMAGE_FORMAT_BGRA = 5,
  KX_IMAGE_FORMAT_BGRX = 6,
  KX_IMAGE_FORMAT_BGR = 7,
  KX_IMAGE_FORMAT_RGB16 = 8,
  KX_IMAGE_FORMAT_RGB = 9,
};

// One capture format, passed by value across the interface (12 bytes).
struct KxFormat {
  uint8_t index = 0;  // position in the camera's native media-type list
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t framerate = 0;  // whole frames per second
  KX_IMAGE_FORMAT format = KX_IMAGE_FORMAT_NONE;
};
static_assert(sizeof(KxFormat) == 12, "KxFormat crosses the interface as a 12-byte record");
