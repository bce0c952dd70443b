// The simulated camera's picture: eight colour bars, a square that moves with
// the frame number, and the frame number itself written in large digits at
// the top left. Uncompressed frames have their formats' exact byte sizes and
// BT.601 video-range values; MJPG frames are compressed with TurboJPEG from
// full-range planes, as JFIF decoders read them.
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

  // The bytes a frame of the type may need: the exact size of an
  // uncompressed frame, the worst case of a JPEG; 0 for an unknown subtype.
  static size_t Capacity(const NativeMediaType& type);
  // Draws one frame into `out` (at least Capacity(type) bytes) and returns
  // its length; 0 when no frame can be made.
  size_t GenerateInto(const NativeMediaType& type, uint64_t frameNumber, uint8_t* out, size_t capacity);

 private:
  struct Rect {
    uint32_t x0, y0, x1, y1;
  };

  // Bars and working planes for a frame size, and the bars already in the
  // output format: only what moves is drawn per frame.
  void Prepare(PixelFormat format, uint32_t width, uint32_t height);
  // The working planes' pixels of a region written into a frame of the output format.
  void ConvertRegion(uint8_t* out, const Rect& region) const;
  // Paints a rectangle into the working planes; chroma follows the even pixels.
  void FillRect(const Rect& rect, const std::array<uint8_t, 3>& colour, bool withChroma = true);

  PixelFormat format_ = PixelFormat::Other;
  // The picture in 4:2:2 planes: full-size luma, half-width chroma.
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool fullRange_ = false;  // the planes hold full-range (JFIF) values
  std::vector<uint8_t> barsY_, barsU_, barsV_;
  std::vector<uint8_t> y_, u_, v_;
  // The bars in the output format (uncompressed formats only).
  std::vector<uint8_t> barsFrame_;
  // Regions of the working planes that differ from the bars.
  std::vector<Rect> dirty_;
  void* compressor_ = nullptr;
};

// The frame number written into a generated frame, read back from its luma
// (MJPG frames are decompressed first); nothing when no number is legible.
KYVERO_EXPORT std::optional<uint64_t> ReadFrameNumber(const std::vector<uint8_t>& frame, const NativeMediaType& type);

// Luma and chroma (Y, U, V) of the pixel at x, y of an uncompressed frame.
KYVERO_EXPORT std::optional<std::array<uint8_t, 3>> PixelAt(const std::vector<uint8_t>& frame,
                                                            const NativeMediaType& type, uint32_t x, uint32_t y);

}  // namespace kysim
