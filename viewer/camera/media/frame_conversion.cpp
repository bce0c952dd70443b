#include "camera/media/frame_conversion.h"

#include <QVideoFrameFormat>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kShift = 16;

// YCbCr to RGB in 16.16 fixed point: R = y·(Y − offset) + rV·V', G = y·(Y − offset) − gU·U' − gV·V',
// B = y·(Y − offset) + bU·U', with U' and V' the chroma less its zero (see toRgb).
struct Matrix {
  int yOffset;
  int y, rV, gU, gV, bU;
};

int fixed(double value) { return static_cast<int>(value * (1 << kShift) + 0.5); }

Matrix matrixFor(const QVideoFrameFormat& format) {
  double kr = 0.299, kb = 0.114;
  switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT709:
      kr = 0.2126, kb = 0.0722;
      break;
    case QVideoFrameFormat::ColorSpace_BT2020:
      kr = 0.2627, kb = 0.0593;
      break;
    default:
      break;
  }
  // Qt applies its AdobeRgb matrix (JFIF's) at full range whatever the range says; the JPEG frames rely on that.
  const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full ||
                    format.colorSpace() == QVideoFrameFormat::ColorSpace_AdobeRgb;
  const double yScale = full ? 1.0 : 255.0 / 219.0;
  const double cScale = full ? 1.0 : 255.0 / 224.0;
  const double kg = 1.0 - kr - kb;
  return Matrix{full ? 0 : 16,
                fixed(yScale),
                fixed(cScale * 2.0 * (1.0 - kr)),
                fixed(cScale * 2.0 * kb * (1.0 - kb) / kg),
                fixed(cScale * 2.0 * kr * (1.0 - kr) / kg),
                fixed(cScale * 2.0 * (1.0 - kb))};
}

struct Rgb {
  uint8_t r, g, b;
};

inline uint8_t clamp8(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// Chroma in sixteenths, as the weighted sum of the samples around the pixel.
inline Rgb toRgb(const Matrix& m, int y, int u16, int v16) {
  constexpr int kShift16 = kShift + 4;
  const int luma = (y - m.yOffset) * m.y * 16 + (1 << (kShift16 - 1));
  // Zero chroma at 127.5, the middle of the texture range, where the display's
  // matrices put it: the old path's pictures and focus scores stay as they were.
  u16 -= 2040;
  v16 -= 2040;
  return {clamp8((luma + m.rV * v16) >> kShift16), clamp8((luma - m.gU * u16 - m.gV * v16) >> kShift16),
          clamp8((luma + m.bU * u16) >> kShift16)};
}

// Chroma is sampled between its sites, as the display's texture sampling
// does: a pixel takes 3/4 of its own sample and 1/4 of the next one on its
// side, in each direction the chroma is subsampled.
inline int nearSample(int index, int count) {
  const int next = (index & 1) != 0 ? index / 2 + 1 : index / 2 - 1;
  return std::clamp(next, 0, count - 1);
}

// Every plane the format needs is mapped in full.
bool planesCover(const QVideoFrame& frame, int planes, int chromaRows) {
  if (frame.planeCount() < planes) return false;
  for (int i = 0; i < planes; ++i) {
    const int rows = i == 0 ? frame.height() : chromaRows;
    if (frame.bits(i) == nullptr || frame.bytesPerLine(i) <= 0 ||
        static_cast<qint64>(frame.mappedBytes(i)) < static_cast<qint64>(frame.bytesPerLine(i)) * rows)
      return false;
  }
  return true;
}

// Calls put(x, y, rgb) for each pixel of `area` (inside the mapped frame);
// false for a pixel format it does not read.
template <typename Put>
bool convertArea(const QVideoFrame& frame, const QRect& area, Put put) {
  const Matrix m = matrixFor(frame.surfaceFormat());
  const int x0 = area.left();
  const int x1 = area.right() + 1;
  const int halfRows = (frame.height() + 1) / 2;
  switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY: {
      if (!planesCover(frame, 1, 0)) return false;
      const bool yuyv = frame.pixelFormat() == QVideoFrameFormat::Format_YUYV;
      const int lumaAt = yuyv ? 0 : 1;
      const int uAt = yuyv ? 1 : 0;
      const int pairs = frame.width() / 2;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* row = frame.bits(0) + static_cast<qsizetype>(y) * frame.bytesPerLine(0);
        for (int x = x0; x < x1; ++x) {
          const uchar* pair = row + static_cast<qsizetype>(x & ~1) * 2;
          const uchar* side = row + static_cast<qsizetype>(nearSample(x, pairs)) * 4;
          const int lumaByte = lumaAt + 2 * (x & 1);
          // The display samples whole pairs, luma too: 3/4 of this pair's, 1/4 of the next pair's.
          const int luma = (3 * pair[lumaByte] + side[lumaByte] + 2) / 4;
          put(x, y, toRgb(m, luma, 4 * (3 * pair[uAt] + side[uAt]), 4 * (3 * pair[uAt + 2] + side[uAt + 2])));
        }
      }
      return true;
    }
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21: {
      if (!planesCover(frame, 2, halfRows)) return false;
      const int uAt = frame.pixelFormat() == QVideoFrameFormat::Format_NV12 ? 0 : 1;
      const int columns = (frame.width() + 1) / 2;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* luma = frame.bits(0) + static_cast<qsizetype>(y) * frame.bytesPerLine(0);
        const uchar* own = frame.bits(1) + static_cast<qsizetype>(y / 2) * frame.bytesPerLine(1);
        const uchar* side = frame.bits(1) + static_cast<qsizetype>(nearSample(y, halfRows)) * frame.bytesPerLine(1);
        for (int x = x0; x < x1; ++x) {
          const int at = 2 * (x / 2);
          const int next = 2 * nearSample(x, columns);
          auto sample = [&](int c) {
            return 3 * (3 * own[at + c] + own[next + c]) + (3 * side[at + c] + side[next + c]);
          };
          put(x, y, toRgb(m, luma[x], sample(uAt), sample(1 - uAt)));
        }
      }
      return true;
    }
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: {
      if (!planesCover(frame, 3, halfRows)) return false;
      const int uPlane = frame.pixelFormat() == QVideoFrameFormat::Format_YUV420P ? 1 : 2;
      const int vPlane = 3 - uPlane;
      const int columns = (frame.width() + 1) / 2;
      auto row = [&frame](int plane, int index) {
        return frame.bits(plane) + static_cast<qsizetype>(index) * frame.bytesPerLine(plane);
      };
      for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* luma = row(0, y);
        const int sideRow = nearSample(y, halfRows);
        const uchar* u[2] = {row(uPlane, y / 2), row(uPlane, sideRow)};
        const uchar* v[2] = {row(vPlane, y / 2), row(vPlane, sideRow)};
        for (int x = x0; x < x1; ++x) {
          const int at = x / 2;
          const int next = nearSample(x, columns);
          auto sample = [at, next](const uchar* const rows[2]) {
            return 3 * (3 * rows[0][at] + rows[0][next]) + (3 * rows[1][at] + rows[1][next]);
          };
          put(x, y, toRgb(m, luma[x], sample(u), sample(v)));
        }
      }
      return true;
    }
    default:
      break;
  }

  // Packed RGB: where red, green and blue sit in the four bytes of a pixel.
  int r = 0, g = 0, b = 0;
  switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_XRGB8888:
      r = 1, g = 2, b = 3;
      break;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_BGRX8888:
      r = 2, g = 1, b = 0;
      break;
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
      r = 0, g = 1, b = 2;
      break;
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888:
      r = 3, g = 2, b = 1;
      break;
    default:
      return false;
  }
  if (!planesCover(frame, 1, 0)) return false;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uchar* row = frame.bits(0) + static_cast<qsizetype>(y) * frame.bytesPerLine(0);
    for (int x = x0; x < x1; ++x) {
      const uchar* p = row + 4 * x;
      put(x, y, Rgb{p[r], p[g], p[b]});
    }
  }
  return true;
}

// Maps a copy read-only for the call; the copy shares the bytes, so the caller's frame stays as it was.
template <typename Use>
bool withMappedFrame(const QVideoFrame& frame, Use use) {
  QVideoFrame mapped = frame;
  if (!mapped.isValid() || !mapped.map(QVideoFrame::ReadOnly)) return false;
  const bool done = use(mapped);
  mapped.unmap();
  return done;
}

}  // namespace

QImage frameToImage(const QVideoFrame& frame) {
  QImage image;
  const bool done = withMappedFrame(frame, [&image](const QVideoFrame& mapped) {
    // RGBX: opaque, and QImage takes its grey with 11:16:5 as it did from the old path's images.
    image = QImage(mapped.size(), QImage::Format_RGBX8888);
    if (image.isNull()) return false;
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    return convertArea(mapped, QRect(QPoint(0, 0), mapped.size()), [bits, stride](int x, int y, Rgb rgb) {
      uchar* p = bits + y * stride + 4 * x;
      p[0] = rgb.r, p[1] = rgb.g, p[2] = rgb.b, p[3] = 0xff;
    });
  });
  return done ? image : QImage();
}

QImage frameRegionToGrey(const QVideoFrame& frame, const QRect& region) {
  if (region.isEmpty()) return QImage();
  QImage grey;
  const bool done = withMappedFrame(frame, [&grey, &region](const QVideoFrame& mapped) {
    grey = QImage(region.size(), QImage::Format_Grayscale8);
    if (grey.isNull()) return false;
    grey.fill(0);
    const QRect inside = region & QRect(QPoint(0, 0), mapped.size());
    if (inside.isEmpty()) return true;
    uchar* bits = grey.bits();
    const qsizetype stride = grey.bytesPerLine();
    const QPoint origin = region.topLeft();
    return convertArea(mapped, inside, [bits, stride, origin](int x, int y, Rgb rgb) {
      bits[(y - origin.y()) * stride + (x - origin.x())] = static_cast<uchar>((rgb.r * 11 + rgb.g * 16 + rgb.b * 5) / 32);
    });
  });
  return done ? grey : QImage();
}
