// Turns the captured frames of one viewer slot into what its tile shows: a
// video sink frame, or in the software scene the painted item's placeholder.
// Lives in the GUI thread; the capture thread calls pushFrame, freeVideoFrame
// and getFrame directly, the photo thread getFrame. Frames are converted on the
// CPU there: a graphics context made on those threads outlives the display.
#pragma once

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QRect>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kyvero_sdk.h"

class ImagePaintItem;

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

 signals:
  void videoSinkChanged();
  void imagePaintItemChanged();

 public slots:
  void onVideoFrameChanged(const QVideoFrame& frame);
  void pushFrame(std::shared_ptr<uint8_t[]> buffer, uint16_t width, uint16_t height, KX_IMAGE_FORMAT format,
                 size_t size);
  void freeVideoFrame();
  // The current frame converted on the CPU: callable from any thread.
  QImage getFrame();
  // Grey (Format_Grayscale8) of a region of the current frame, only the region
  // converted; outside the frame is 0. Null when there is no frame.
  QImage getGreyRegion(const QRect& region);
  void setVideoSink(QVideoSink* newVideoSink);
  void setImagePaintItem(ImagePaintItem* newImagePaintItem);

 private:
  struct Handover {
    QVideoFrame frame;
    bool resetMeter = false;
  };

  void decodeMjpgFrame(std::shared_ptr<uint8_t[]> buffer, uint16_t width, uint16_t height, size_t size);
  // Makes the frame current and queues it for the sink.
  void showFrame(const QVideoFrame& frame, bool resetMeterAfter = false);
  // GUI thread: hands the newest queued frame to the sink.
  void deliverPendingFrame();
  void resetMeter();
  void waitForDecode();

  const int m_slotIndex;

  // The current frame and the hand-over to the sink cross threads.
  mutable std::mutex m_frameMutex;
  QVideoFrame m_currentFrame;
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
