// Turns the captured frames of one viewer slot into what its tile shows: a
// video sink frame, or in the software scene the painted item's placeholder.
// Lives in the GUI thread; the capture thread calls pushFrame, freeVideoFrame
// and getFrame directly, the photo thread getFrame. Frames are converted on the
// CPU there: a graphics context made on those threads outlives the display.
#pragma once

#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QRect>
#include <QPointer>
#include <QSize>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kyvero_sdk.h"

class ImagePaintItem;
class QQuickItem;

// The captured JPEG behind an MJPG frame of the renderer.
struct CapturedJpeg {
  std::shared_ptr<uint8_t[]> buffer;
  size_t size = 0;
  QSize frameSize;
};

class CameraFrameRenderer : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)

 public:
  explicit CameraFrameRenderer(int slotIndex, QObject* parent = nullptr);
  ~CameraFrameRenderer() override;

  QVideoSink* videoSink() const;
  ImagePaintItem* imagePaintItem() const;
  // Frames per second measured at the sink; 0 until measured.
  double previewFps() const;

  // QMLSCENE_DEVICE is "softwarecontext"; read at every call.
  static bool isSoftwareScene();

  // The size the picture is drawn at, in device pixels; empty when unknown,
  // which decodes at full size. Any thread; the next MJPG frame follows it.
  // A sink owned by a Qt Quick item (a VideoOutput) sets it from that item.
  void setDisplaySize(QSize devicePixels);
  QSize displaySize() const;
  // What an MJPG frame of `frame` pixels is decoded to when drawn at `shown`:
  // the smallest of TurboJPEG's 1/2, 1/4 and 1/8 scalings that still covers
  // `shown`, or `frame` itself when none does or `shown` is empty.
  static QSize mjpgDecodeSize(QSize frame, QSize shown);

 signals:
  void videoSinkChanged();
  void imagePaintItemChanged();

 public slots:
  void onVideoFrameChanged(const QVideoFrame& frame);
  void pushFrame(std::shared_ptr<uint8_t[]> buffer, uint16_t width, uint16_t height, KX_IMAGE_FORMAT format,
                 size_t size);
  void freeVideoFrame();
  // The current frame at the capture format's full size, converted on the CPU:
  // callable from any thread.
  QImage getFrame();
  // Grey (Format_Grayscale8) of a region of the full-size current frame, only
  // the region converted; outside the frame is 0. Null when there is no frame.
  QImage getGreyRegion(const QRect& region);
  void setVideoSink(QVideoSink* newVideoSink);
  void setImagePaintItem(ImagePaintItem* newImagePaintItem);

 private:
  struct Handover {
    QVideoFrame frame;
    bool resetMeter = false;
  };

  void decodeMjpgFrame(std::shared_ptr<uint8_t[]> buffer, uint16_t width, uint16_t height, size_t size, QSize shown);
  // Makes the frame current and queues it for the sink.
  void showFrame(const QVideoFrame& frame, bool resetMeterAfter = false, CapturedJpeg source = {});
  // The current frame at full size as the camera sent it: an uncompressed
  // frame itself, an MJPG frame's JPEG decoded again with the accurate DCT.
  QVideoFrame fullSizeFrame();
  // GUI thread: follows the size of the item that owns the attached sink.
  void followShownItem(QQuickItem* item);
  void updateDisplaySize();
  // GUI thread: hands the newest queued frame to the sink.
  void deliverPendingFrame();
  void resetMeter();
  void waitForDecode();

  const int m_slotIndex;

  // The current frame and the hand-over to the sink cross threads.
  mutable std::mutex m_frameMutex;
  QVideoFrame m_currentFrame;
  CapturedJpeg m_currentSource;
  Handover m_pending;
  bool m_deliveryQueued = false;
  QObject* m_attachedSink = nullptr;           // as the capture thread sees it
  ImagePaintItem* m_attachedItem = nullptr;    // as the capture and photo threads see it

  // GUI thread only.
  QPointer<QVideoSink> m_videoSink;
  QPointer<ImagePaintItem> m_imagePaintItem;
  QMetaObject::Connection m_meterConnection;
  QMetaObject::Connection m_sinkGoneConnection;
  QMetaObject::Connection m_itemGoneConnection;
  QPointer<QQuickItem> m_shownItem;
  QList<QMetaObject::Connection> m_shownItemConnections;

  // Width << 16 | height of the shown picture; 0 when unknown.
  std::atomic<uint32_t> m_displaySize{0};

  // The last accurate full-size decode of an MJPG frame's JPEG, for photos and focus.
  std::mutex m_fullSizeMutex;
  std::shared_ptr<uint8_t[]> m_fullSizeOf;
  QVideoFrame m_fullSizeFrame;

  mutable std::mutex m_meterMutex;
  double m_previewFps = 0.0;
  float m_smoothedInterval = 0.0f;
  bool m_previewStarted = false;
  qint64 m_lastPreviewNs = 0;

  // One MJPG decode in flight; later frames are dropped meanwhile.
  std::atomic<bool> m_decoding{false};
  std::mutex m_decodeMutex;
  std::condition_variable m_decodeDone;
};
