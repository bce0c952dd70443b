// Photos of a viewer slot: PNG, JPG or BMP of the picture on display, saved
// on a thread of their own; RAW photos are the next captured frame, written by
// the capture thread with saveRawFrame.
#pragma once

#include <QString>
#include <QThread>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kyvero_sdk.h"

class CameraCaptureThread;
class CameraFrameRenderer;
class PhotoPress;

class PhotoSaverThread : public QThread {
  Q_OBJECT

 public:
  // press: the button press this photo belongs to; without one the photo is a press of its own.
  PhotoSaverThread(CameraCaptureThread* captureThread, CameraFrameRenderer* renderer, int slotIndex,
                   std::shared_ptr<PhotoPress> press = nullptr, QObject* parent = nullptr);

 signals:
  // The picture could not be written into folder, and no other photo of the
  // press has said so yet. An empty picture is not the folder's fault: only logged.
  void notWritten(QString folder);

 protected:
  void run() override;

 private:
  CameraCaptureThread* m_captureThread;
  CameraFrameRenderer* m_renderer;
  int m_slotIndex;
  std::shared_ptr<PhotoPress> m_press;
};

// Writes one captured frame byte for byte into the photo folder (".jpg" for
// MJPG, ".raw" otherwise). False, with nothing left behind, when it fails;
// folder, when given, receives the photo folder it wrote to or tried.
bool saveRawFrame(int slotIndex, const std::shared_ptr<uint8_t[]>& buffer, size_t size, KX_IMAGE_FORMAT format,
                  QString* folder = nullptr);
