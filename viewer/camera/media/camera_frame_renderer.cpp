#include "camera/media/camera_frame_renderer.h"

#include <spdlog/spdlog.h>
#include <turbojpeg.h>

#include <QByteArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThreadPool>
#include <QVideoFrameFormat>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "camera/media/frame_conversion.h"
#include "camera/media/image_paint_item.h"

namespace {

qint64 monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Copies rows of `rowBytes` from a source of `srcStride` into a mapped plane.
void copyPlane(uchar* dst, int dstStride, const uint8_t* src, size_t srcStride, size_t rowBytes, int rows) {
  const size_t stride = static_cast<size_t>(dstStride);
  rowBytes = std::min({rowBytes, stride, srcStride});
  if (stride == srcStride && rowBytes == stride) {
    std::memcpy(dst, src, rowBytes * static_cast<size_t>(rows));
    return;
  }
  for (int r = 0; r < rows; ++r)
    std::memcpy(dst + stride * static_cast<size_t>(r), src + srcStride * static_cast<size_t>(r), rowBytes);
}

// A frame of the format filled from packed capture bytes; invalid when the
// bytes are too few for the size.
QVideoFrame wrapUncompressed(const uint8_t* data, size_t size, int width, int height,
                             QVideoFrameFormat::PixelFormat pixelFormat) {
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const bool nv12 = pixelFormat == QVideoFrameFormat::Format_NV12;
  const size_t chromaRow = (w + 1) / 2 * 2;
  const size_t needed = nv12 ? w * h + chromaRow * ((h + 1) / 2) : 2 * w * h;
  if (size < needed) return QVideoFrame();

  // Untagged, Qt would show frames over 576 lines with its BT.709 matrix.
  QVideoFrameFormat format(QSize(width, height), pixelFormat);
  format.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
  format.setColorRange(QVideoFrameFormat::ColorRange_Video);
  QVideoFrame frame(format);
  if (!frame.map(QVideoFrame::WriteOnly)) return QVideoFrame();
  if (nv12) {
    copyPlane(frame.bits(0), frame.bytesPerLine(0), data, w, w, height);
    copyPlane(frame.bits(1), frame.bytesPerLine(1), data + w * h, chromaRow, chromaRow, (height + 1) / 2);
  } else {
    copyPlane(frame.bits(0), frame.bytesPerLine(0), data, 2 * w, 2 * w, height);
  }
  frame.unmap();
  return frame;
}

// Decodes a 4:2:0 or 4:2:2 JPEG into a 4:2:0 frame of width x height, which
// TurboJPEG reaches by scaling in the DCT when it is smaller than the JPEG.
// Planes that fit the mapped frame are decoded in place; the others go through
// a scratch plane. Qt 6.4 allocates a memory YUV422P frame at the 4:2:0 size
// and maps its chroma at a quarter row, so 4:2:2 chroma keeps every second row
// instead. It also maps YUV420P chroma at a wrong stride unless the height is a
// multiple of 4 (a 480 x 270 frame shows sheared colours), so other heights get
// their chroma interleaved into an NV12 frame.
QVideoFrame decodeToYuv420(tjhandle handle, const unsigned char* jpeg, unsigned long jpegSize, int width, int height,
                           int subsampling, int flags) {
  const bool interleaved = height % 4 != 0;
  // JPEG planes are full range with JFIF's matrix. Qt 6.4's BT.601 full-range
  // matrix is wrong (75 % cyan shows as (0,183,180)); its AdobeRgb one is JFIF's at full range.
  QVideoFrameFormat format(QSize(width, height),
                           interleaved ? QVideoFrameFormat::Format_NV12 : QVideoFrameFormat::Format_YUV420P);
  format.setColorSpace(QVideoFrameFormat::ColorSpace_AdobeRgb);
  format.setColorRange(QVideoFrameFormat::ColorRange_Full);
  QVideoFrame frame(format);
  if (!frame.map(QVideoFrame::WriteOnly)) return QVideoFrame();
  if (frame.planeCount() != (interleaved ? 2 : 3)) {
    frame.unmap();
    return QVideoFrame();
  }
  const int rowStep[3] = {1, subsampling == TJSAMP_422 ? 2 : 1, subsampling == TJSAMP_422 ? 2 : 1};
  unsigned char* planes[3] = {};
  int strides[3] = {};
  // Kept per thread: a fresh buffer per frame costs its page faults every time.
  thread_local std::vector<unsigned char> scratch[3];
  bool scratchUsed[3] = {};
  for (int i = 0; i < 3; ++i) {
    const int planeWidth = tjPlaneWidth(i, width, subsampling);
    const int planeHeight = tjPlaneHeight(i, height, subsampling);
    const bool own = i == 0 || !interleaved;
    const int mappedRows = own && frame.bytesPerLine(i) > 0 ? frame.mappedBytes(i) / frame.bytesPerLine(i) : 0;
    if (own && rowStep[i] == 1 && planeWidth <= frame.bytesPerLine(i) && planeHeight <= mappedRows) {
      planes[i] = frame.bits(i);
      strides[i] = frame.bytesPerLine(i);
    } else {
      scratch[i].resize(static_cast<size_t>(planeWidth) * planeHeight);
      scratchUsed[i] = true;
      planes[i] = scratch[i].data();
      strides[i] = planeWidth;
    }
  }
  const int result = tjDecompressToYUVPlanes(handle, jpeg, jpegSize, planes, width, strides, height, flags);
  if (result == 0 && interleaved) {
    const int chromaHeight = tjPlaneHeight(1, height, subsampling);
    const int chromaWidth = std::min(tjPlaneWidth(1, width, subsampling), frame.bytesPerLine(1) / 2);
    const int mappedRows = frame.mappedBytes(1) / frame.bytesPerLine(1);
    if (scratchUsed[0])
      copyPlane(frame.bits(0), frame.bytesPerLine(0), scratch[0].data(), static_cast<size_t>(strides[0]),
                static_cast<size_t>(width), std::min(height, frame.mappedBytes(0) / frame.bytesPerLine(0)));
    for (int row = 0; row < mappedRows && row * rowStep[1] < chromaHeight; ++row) {
      uchar* out = frame.bits(1) + static_cast<size_t>(row) * frame.bytesPerLine(1);
      const unsigned char* u = planes[1] + static_cast<size_t>(row) * rowStep[1] * strides[1];
      const unsigned char* v = planes[2] + static_cast<size_t>(row) * rowStep[2] * strides[2];
      for (int x = 0; x < chromaWidth; ++x) {
        out[2 * x] = u[x];
        out[2 * x + 1] = v[x];
      }
    }
  } else if (result == 0) {
    for (int i = 0; i < 3; ++i) {
      if (!scratchUsed[i]) continue;
      const int planeHeight = tjPlaneHeight(i, height, subsampling);
      const int mappedRows = frame.mappedBytes(i) / frame.bytesPerLine(i);
      const size_t rowBytes = std::min<size_t>(static_cast<size_t>(strides[i]), frame.bytesPerLine(i));
      for (int row = 0; row < mappedRows && row * rowStep[i] < planeHeight; ++row)
        std::memcpy(frame.bits(i) + static_cast<size_t>(row) * frame.bytesPerLine(i),
                    scratch[i].data() + static_cast<size_t>(row) * rowStep[i] * strides[i], rowBytes);
    }
  }
  frame.unmap();
  return result == 0 ? frame : QVideoFrame();
}

// One decompressor per thread (pool, capture and photo threads), made on first use.
class Decompressor {
 public:
  Decompressor() : handle_(tjInitDecompress()) {}
  ~Decompressor() {
    if (handle_ != nullptr) tjDestroy(handle_);
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  tjhandle get() const { return handle_; }

 private:
  tjhandle handle_;
};

tjhandle threadDecompressor() {
  thread_local Decompressor decompressor;
  return decompressor.get();
}

// The inverse DCT of a decode. The fast one is for the screen only: where full
// black meets full white its integer transform wraps pixels around to the
// other end, so what is kept or measured takes the accurate one.
enum class Dct { Fast, Accurate };

// A JPEG of exactly `frameSize` decoded to `outSize` (the frame size or a DCT
// scaling of it): planar 4:2:0 for 4:2:0 and 4:2:2 JPEGs, ARGB for the others.
// Invalid when TurboJPEG cannot read it, or it is of another size (the frame is
// sized from the capture format).
QVideoFrame decodeJpeg(const unsigned char* jpeg, size_t size, QSize frameSize, QSize outSize, Dct dct,
                       bool* otherSize) {
  const int flags = dct == Dct::Fast ? TJFLAG_FASTDCT : 0;
  tjhandle handle = threadDecompressor();
  if (handle == nullptr) return QVideoFrame();
  const auto jpegSize = static_cast<unsigned long>(size);
  int jpegWidth = 0, jpegHeight = 0, subsampling = 0;
  if (tjDecompressHeader2(handle, const_cast<unsigned char*>(jpeg), jpegSize, &jpegWidth, &jpegHeight,
                          &subsampling) != 0)
    return QVideoFrame();
  if (QSize(jpegWidth, jpegHeight) != frameSize) {
    if (otherSize != nullptr) *otherSize = true;
    return QVideoFrame();
  }
  if (subsampling == TJSAMP_422 || subsampling == TJSAMP_420)
    return decodeToYuv420(handle, jpeg, jpegSize, outSize.width(), outSize.height(), subsampling, flags);
  QVideoFrame decoded(QVideoFrameFormat(outSize, QVideoFrameFormat::Format_ARGB8888));
  if (!decoded.map(QVideoFrame::WriteOnly)) return QVideoFrame();
  const int result = tjDecompress2(handle, jpeg, jpegSize, decoded.bits(0), outSize.width(), decoded.bytesPerLine(0),
                                   outSize.height(), TJPF_ARGB, flags);
  decoded.unmap();
  return result == 0 ? decoded : QVideoFrame();
}

constexpr uint32_t packSize(QSize size) {
  return size.isEmpty() ? 0u
                        : static_cast<uint32_t>(std::min(size.width(), 0xffff)) << 16 |
                              static_cast<uint32_t>(std::min(size.height(), 0xffff));
}

}  // namespace

CameraFrameRenderer::CameraFrameRenderer(int slotIndex, QObject* parent) : QObject(parent), m_slotIndex(slotIndex) {}

CameraFrameRenderer::~CameraFrameRenderer() {
  // The decode task refers to this object.
  waitForDecode();
}

QVideoSink* CameraFrameRenderer::videoSink() const { return m_videoSink; }

ImagePaintItem* CameraFrameRenderer::imagePaintItem() const { return m_imagePaintItem; }

double CameraFrameRenderer::previewFps() const {
  std::lock_guard lock(m_meterMutex);
  return m_previewFps;
}

bool CameraFrameRenderer::isSoftwareScene() { return qgetenv("QMLSCENE_DEVICE") == "softwarecontext"; }

void CameraFrameRenderer::setDisplaySize(QSize devicePixels) { m_displaySize = packSize(devicePixels); }

QSize CameraFrameRenderer::displaySize() const {
  const uint32_t packed = m_displaySize.load();
  if (packed == 0) return QSize();
  return QSize(static_cast<int>(packed >> 16), static_cast<int>(packed & 0xffff));
}

QSize CameraFrameRenderer::mjpgDecodeSize(QSize frame, QSize shown) {
  if (frame.isEmpty() || shown.isEmpty()) return frame;
  // Only 1/2, 1/4 and 1/8: TurboJPEG's other factors (3/8, 5/8, ...) have no SIMD
  // inverse DCT and decode slower than the full size. Odd sides have no exact
  // 4:2:0 frame.
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  QSize best = frame;
  for (int i = 0; factors != nullptr && i < count; ++i) {
    const tjscalingfactor factor = factors[i];
    if (factor.num != 1 || factor.denom < 2) continue;
    const QSize scaled(TJSCALED(frame.width(), factor), TJSCALED(frame.height(), factor));
    if (scaled.width() % 2 != 0 || scaled.height() % 2 != 0) continue;
    if (scaled.width() >= shown.width() && scaled.height() >= shown.height() && scaled.width() < best.width())
      best = scaled;
  }
  return best;
}

void CameraFrameRenderer::onVideoFrameChanged(const QVideoFrame&) {
  const qint64 now = monotonicNs();
  std::lock_guard lock(m_meterMutex);
  if (!m_previewStarted) {
    m_previewStarted = true;
  } else {
    const float interval = static_cast<float>(now - m_lastPreviewNs) / 1e9f * 1000.0f;
    m_smoothedInterval = m_smoothedInterval == 0.0f ? interval : 0.9f * m_smoothedInterval + 0.1f * interval;
    if (m_smoothedInterval > 0.0f) m_previewFps = 1.0 / m_smoothedInterval * 1000.0;
  }
  m_lastPreviewNs = now;
}

void CameraFrameRenderer::pushFrame(std::shared_ptr<uint8_t[]> buffer, uint16_t width, uint16_t height,
                                    KX_IMAGE_FORMAT format, size_t size) {
  if (isSoftwareScene() || !buffer || width == 0 || height == 0) return;
  {
    std::lock_guard lock(m_frameMutex);
    if (m_attachedSink == nullptr) return;
  }
  QVideoFrameFormat::PixelFormat pixelFormat;
  switch (format) {
    case KX_IMAGE_FORMAT_YUY2:
      pixelFormat = QVideoFrameFormat::Format_YUYV;
      break;
    case KX_IMAGE_FORMAT_UYVY:
      pixelFormat = QVideoFrameFormat::Format_UYVY;
      break;
    case KX_IMAGE_FORMAT_NV12:
      pixelFormat = QVideoFrameFormat::Format_NV12;
      break;
    case KX_IMAGE_FORMAT_MJPG: {
      if (m_decoding.exchange(true)) return;  // one decode in flight; this frame is skipped
      const QSize shown = displaySize();
      QThreadPool::globalInstance()->start([this, buffer = std::move(buffer), width, height, size, shown]() mutable {
        decodeMjpgFrame(std::move(buffer), width, height, size, shown);
        // Notified under the lock: a waiting destructor may free this object as soon as it sees the flag.
        std::lock_guard lock(m_decodeMutex);
        m_decoding = false;
        m_decodeDone.notify_all();
      });
      return;
    }
    default:
      return;
  }
  QVideoFrame frame = wrapUncompressed(buffer.get(), size, width, height, pixelFormat);
  if (frame.isValid()) showFrame(frame);
}

void CameraFrameRenderer::decodeMjpgFrame(std::shared_ptr<uint8_t[]> buffer, uint16_t width, uint16_t height,
                                          size_t size, QSize shown) {
  const QSize frameSize(width, height);
  const QSize outSize = mjpgDecodeSize(frameSize, shown);
  bool otherSize = false;
  QVideoFrame frame = decodeJpeg(buffer.get(), size, frameSize, outSize, Dct::Fast, &otherSize);
  if (otherSize) {
    spdlog::error("[{}] Can't decode MJPG buffer", m_slotIndex);
    return;
  }

  // The picture shown; photos and focus decode the JPEG again, accurately.
  CapturedJpeg source;
  if (frame.isValid()) source = CapturedJpeg{buffer, size, frameSize};

  if (!frame.isValid()) {
    // Whatever the image loader still reads of a damaged JPEG, at the size it
    // loaded; the loader's own decode is accurate, so this frame is kept as it is.
    QImage image;
    if (image.loadFromData(buffer.get(), static_cast<int>(std::min<size_t>(size, INT32_MAX)), "JPG")) {
      image = image.convertToFormat(QImage::Format_ARGB32);
      QVideoFrame fallback(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRA8888));
      if (fallback.map(QVideoFrame::WriteOnly)) {
        copyPlane(fallback.bits(0), fallback.bytesPerLine(0), image.constBits(),
                  static_cast<size_t>(image.bytesPerLine()), 4 * static_cast<size_t>(image.width()), image.height());
        fallback.unmap();
        frame = fallback;
      }
    }
  }
  if (!frame.isValid()) {
    spdlog::error("[{}] Can't decode MJPG buffer", m_slotIndex);
    return;
  }
  showFrame(frame, false, std::move(source));
}

void CameraFrameRenderer::showFrame(const QVideoFrame& frame, bool resetMeterAfter, CapturedJpeg source) {
  std::lock_guard lock(m_frameMutex);
  m_currentFrame = frame;
  m_currentSource = std::move(source);
  if (m_attachedSink == nullptr) return;
  // At most one hand-over pending: a newer frame replaces the queued one.
  m_pending.frame = frame;
  m_pending.resetMeter = m_pending.resetMeter || resetMeterAfter;
  if (m_deliveryQueued) return;
  m_deliveryQueued = true;
  QMetaObject::invokeMethod(this, &CameraFrameRenderer::deliverPendingFrame, Qt::QueuedConnection);
}

void CameraFrameRenderer::deliverPendingFrame() {
  Handover handover;
  {
    std::lock_guard lock(m_frameMutex);
    handover = std::move(m_pending);
    m_pending = Handover{};
    m_deliveryQueued = false;
  }
  if (m_videoSink) m_videoSink->setVideoFrame(handover.frame);
  // The empty frame of freeVideoFrame ticks the meter; the next picture starts it afresh.
  if (handover.resetMeter) resetMeter();
}

void CameraFrameRenderer::resetMeter() {
  std::lock_guard lock(m_meterMutex);
  m_previewStarted = false;
  m_smoothedInterval = 0.0f;
}

void CameraFrameRenderer::waitForDecode() {
  std::unique_lock lock(m_decodeMutex);
  m_decodeDone.wait(lock, [this] { return !m_decoding.load(); });
}

void CameraFrameRenderer::freeVideoFrame() {
  waitForDecode();
  {
    std::lock_guard lock(m_fullSizeMutex);
    m_fullSizeOf.reset();
    m_fullSizeFrame = QVideoFrame();
  }
  if (isSoftwareScene()) {
    {
      std::lock_guard lock(m_frameMutex);
      m_currentFrame = QVideoFrame();
      m_currentSource = CapturedJpeg{};
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (m_imagePaintItem) m_imagePaintItem->updateBackground();
        },
        Qt::QueuedConnection);
  } else {
    showFrame(QVideoFrame(), true);
  }
  resetMeter();
}

QVideoFrame CameraFrameRenderer::fullSizeFrame() {
  QVideoFrame frame;
  CapturedJpeg source;
  {
    std::lock_guard lock(m_frameMutex);
    if (m_attachedSink == nullptr) return QVideoFrame();
    frame = m_currentFrame;
    source = m_currentSource;
  }
  if (!source.buffer || !frame.isValid()) return frame;
  // Decoded outside the frame lock, once per JPEG: the photo and the focus measure may both ask.
  std::lock_guard lock(m_fullSizeMutex);
  if (m_fullSizeOf != source.buffer) {
    m_fullSizeFrame =
        decodeJpeg(source.buffer.get(), source.size, source.frameSize, source.frameSize, Dct::Accurate, nullptr);
    m_fullSizeOf = source.buffer;
  }
  return m_fullSizeFrame;
}

QImage CameraFrameRenderer::getFrame() {
  {
    std::lock_guard lock(m_frameMutex);
    if (isSoftwareScene()) return m_attachedItem != nullptr ? m_attachedItem->getImage() : QImage();
  }
  // Converted outside the lock: the copy keeps its own reference to the bytes.
  return frameToImage(fullSizeFrame());
}

QImage CameraFrameRenderer::getGreyRegion(const QRect& region) {
  {
    std::lock_guard lock(m_frameMutex);
    if (isSoftwareScene()) {
      if (m_attachedItem == nullptr) return QImage();
      // QImage::copy fills the part outside the picture with 0, which reads as black in grey.
      const QImage image = m_attachedItem->getImage();
      return image.isNull() ? QImage() : image.copy(region).convertToFormat(QImage::Format_Grayscale8);
    }
  }
  return frameRegionToGrey(fullSizeFrame(), region);
}

void CameraFrameRenderer::setVideoSink(QVideoSink* newVideoSink) {
  if (isSoftwareScene() || newVideoSink == m_videoSink) return;
  disconnect(m_meterConnection);
  disconnect(m_sinkGoneConnection);
  m_videoSink = newVideoSink;
  {
    std::lock_guard lock(m_frameMutex);
    m_attachedSink = newVideoSink;
  }
  // A VideoOutput owns its sink: the picture is drawn at that item's size.
  followShownItem(newVideoSink != nullptr ? qobject_cast<QQuickItem*>(newVideoSink->parent()) : nullptr);
  if (newVideoSink != nullptr) {
    m_meterConnection = connect(newVideoSink, &QVideoSink::videoFrameChanged, this,
                                &CameraFrameRenderer::onVideoFrameChanged);
    m_sinkGoneConnection = connect(newVideoSink, &QObject::destroyed, this, [this](QObject* gone) {
      std::lock_guard lock(m_frameMutex);
      if (m_attachedSink == gone) m_attachedSink = nullptr;
    }, Qt::DirectConnection);
  }
  emit videoSinkChanged();
}

void CameraFrameRenderer::followShownItem(QQuickItem* item) {
  for (const auto& connection : std::as_const(m_shownItemConnections)) disconnect(connection);
  m_shownItemConnections.clear();
  m_shownItem = item;
  if (item != nullptr) {
    m_shownItemConnections = {
        connect(item, &QQuickItem::widthChanged, this, &CameraFrameRenderer::updateDisplaySize),
        connect(item, &QQuickItem::heightChanged, this, &CameraFrameRenderer::updateDisplaySize),
        connect(item, &QQuickItem::windowChanged, this, &CameraFrameRenderer::updateDisplaySize),
        connect(item, &QObject::destroyed, this, [this] { setDisplaySize(QSize()); }),
    };
  }
  updateDisplaySize();
}

void CameraFrameRenderer::updateDisplaySize() {
  if (m_shownItem == nullptr || m_shownItem->width() <= 0 || m_shownItem->height() <= 0) {
    setDisplaySize(QSize());
    return;
  }
  const qreal ratio = m_shownItem->window() != nullptr ? m_shownItem->window()->effectiveDevicePixelRatio() : 1.0;
  setDisplaySize(QSize(static_cast<int>(std::ceil(m_shownItem->width() * ratio)),
                       static_cast<int>(std::ceil(m_shownItem->height() * ratio))));
}

void CameraFrameRenderer::setImagePaintItem(ImagePaintItem* newImagePaintItem) {
  if (!isSoftwareScene() || newImagePaintItem == m_imagePaintItem) return;
  disconnect(m_itemGoneConnection);
  m_imagePaintItem = newImagePaintItem;
  {
    std::lock_guard lock(m_frameMutex);
    m_attachedItem = newImagePaintItem;
  }
  if (newImagePaintItem != nullptr) {
    m_itemGoneConnection = connect(newImagePaintItem, &QObject::destroyed, this, [this](QObject* gone) {
      std::lock_guard lock(m_frameMutex);
      if (m_attachedItem == gone) m_attachedItem = nullptr;
    }, Qt::DirectConnection);
    newImagePaintItem->updateBackground();
  }
  emit imagePaintItemChanged();
}
