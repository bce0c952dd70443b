// Frames for viewer tests and benchmarks: simulated camera frames and JPEGs
// compressed with TurboJPEG.
#pragma once

#include <turbojpeg.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kyvero_sdk.h"
#include "simulator/camera_device.h"
#include "simulator/frame_generator.h"

namespace kytest {

struct CapturedFrame {
  std::shared_ptr<uint8_t[]> buffer;
  size_t size = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  KX_IMAGE_FORMAT format = KX_IMAGE_FORMAT_NONE;
};

inline CapturedFrame toCaptured(const std::vector<uint8_t>& bytes, int width, int height, KX_IMAGE_FORMAT format) {
  CapturedFrame frame;
  frame.buffer = std::shared_ptr<uint8_t[]>(new uint8_t[bytes.size()]);
  std::memcpy(frame.buffer.get(), bytes.data(), bytes.size());
  frame.size = bytes.size();
  frame.width = static_cast<uint16_t>(width);
  frame.height = static_cast<uint16_t>(height);
  frame.format = format;
  return frame;
}

// A frame of the simulated camera: eight colour bars, a moving square in the lower half, the number top left.
inline CapturedFrame simulatorFrame(KX_IMAGE_FORMAT format, int width, int height, uint64_t number = 0) {
  static const std::array<const char*, 4> fourccs = {"YUY2", "UYVY", "NV12", "MJPG"};
  const char* code = fourccs[static_cast<size_t>(format) - 1];
  kysim::NativeMediaType type;
  type.subtype = kysim::VideoSubtypeFromFourcc(kysim::Fourcc(code[0], code[1], code[2], code[3]));
  type.width = static_cast<uint32_t>(width);
  type.height = static_cast<uint32_t>(height);
  type.frameRateNumerator = 30;
  kysim::FrameGenerator generator;
  return toCaptured(generator.Generate(type, number), width, height, format);
}

// The eight 75 % bars of the simulator in RGB, left to right.
inline const std::array<QColor, 8>& barColours() {
  static const std::array<QColor, 8> colours = {QColor(191, 191, 191), QColor(191, 191, 0), QColor(0, 191, 191),
                                                QColor(0, 191, 0),     QColor(191, 0, 191), QColor(191, 0, 0),
                                                QColor(0, 0, 191),     QColor(0, 0, 0)};
  return colours;
}

// The simulator's bars as an RGB image.
inline QImage barsImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int x = 0; x < width; ++x) {
    const QColor colour = barColours()[static_cast<size_t>(x) * 8 / static_cast<size_t>(width)];
    for (int y = 0; y < height; ++y) image.setPixelColor(x, y, colour);
  }
  return image;
}

// A JPEG of the image; TJSAMP_GRAY makes a greyscale JPEG.
inline std::vector<uint8_t> compressJpeg(const QImage& input, int subsampling, int quality = 95) {
  const QImage image = input.convertToFormat(QImage::Format_RGB888);
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  std::vector<uint8_t> out;
  if (tjCompress2(handle, image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()), image.height(),
                  TJPF_RGB, &jpeg, &jpegSize, subsampling, quality, 0) == 0)
    out.assign(jpeg, jpeg + jpegSize);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

// Colour channels within `tolerance` of each other.
inline bool nearColour(const QColor& actual, const QColor& expected, int tolerance = 24) {
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// White strokes on black, as the frame number is drawn: blocks of 2 to 4
// pixels set at random (fixed seed), so that every edge goes from full black
// to full white at every position within the JPEG's 8 x 8 blocks.
inline QImage glyphsImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(Qt::black);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int y = 0; y < height;) {
    const int rows = 2 + static_cast<int>(next() % 3);
    for (int x = 0; x < width;) {
      const int columns = 2 + static_cast<int>(next() % 3);
      if (next() % 2 == 0)
        for (int dy = 0; dy < rows && y + dy < height; ++dy)
          for (int dx = 0; dx < columns && x + dx < width; ++dx) image.setPixelColor(x + dx, y + dy, Qt::white);
      x += columns;
    }
    y += rows;
  }
  return image;
}

// A JPEG decoded by TurboJPEG straight to RGB with the given flags (0: the
// accurate DCT); null when it does not decode.
inline QImage decodeJpegRgb(const std::vector<uint8_t>& jpeg, int flags) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0;
  QImage image;
  if (tjDecompressHeader2(handle, const_cast<unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()),
                          &width, &height, &subsampling) == 0) {
    image = QImage(width, height, QImage::Format_RGB888);
    if (tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), image.bits(), width,
                      static_cast<int>(image.bytesPerLine()), height, TJPF_RGB, flags) != 0)
      image = QImage();
  }
  tjDestroy(handle);
  return image;
}

// The largest difference of one colour channel between two images of one size; -1 when the sizes differ.
inline int largestDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return -1;
  const QImage left = a.convertToFormat(QImage::Format_RGB888);
  const QImage right = b.convertToFormat(QImage::Format_RGB888);
  int largest = 0;
  for (int y = 0; y < left.height(); ++y) {
    const uchar* l = left.constScanLine(y);
    const uchar* r = right.constScanLine(y);
    for (int x = 0; x < 3 * left.width(); ++x) largest = std::max(largest, std::abs(int(l[x]) - int(r[x])));
  }
  return largest;
}

}  // namespace kytest
