// The simulated camera's picture: eight colour bars, a square that moves with
// the frame number, and the frame number itself written in large digits at
// the top left. Uncompressed frames have their formats' exact byte sizes;
// MJPG frames are compressed with TurboJPEG.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/com.h"
#include "platform/export.h"
#include "simulator/camera_device.h"

namespace kysim {

enum class PixelFormat { YUY2, UYVY, NV12, MJPG, Other };

KYVERO_EXPORT PixelFormat PixelFormatOf(const GUID& subtype);

// Bytes of one uncompressed frame (YUY2, UYVY: 2 per pixel; NV12: 1.5 per
// pixel); 0 for MJPG and unknown subtypes.
KYVERO_EXPORT size_t UncompressedFrameSize(PixelFormat format, uint32_t width, uint32_t height);

class KYVERO_EXPORT FrameGenerator {
 public:
  FrameGenerator();
  ~FrameGenerator();
  FrameGenerator(const FrameGenerator&) = delete;
  FrameGenerator& operator=(const FrameGenerator&) = delete;

  // One frame of the type (even width and height); empty for a subtype the
  // camera cannot produce.
  std::vector<uint8_t> Generate(const NativeMediaType& type, uint64_t frameNumber);

 private:
  void PrepareBars(uint32_t width, uint32_t height);

  // The picture in 4:2:2 planes: full-size luma, half-width chroma.
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<uint8_t> barsY_, barsU_, barsV_;
  std::vector<uint8_t> y_, u_, v_;
  void* compressor_ = nullptr;
};

// The frame number written into a generated frame, read back from its luma
// (MJPG frames are decompressed first); nothing when no number is legible.
KYVERO_EXPORT std::optional<uint64_t> ReadFrameNumber(const std::vector<uint8_t>& frame, const NativeMediaType& type);

// Luma and chroma (Y, U, V) of the pixel at x, y of an uncompressed frame.
KYVERO_EXPORT std::optional<std::array<uint8_t, 3>> PixelAt(const std::vector<uint8_t>& frame,
                                                            const NativeMediaType& type, uint32_t x, uint32_t y);

}  // namespace kysim
