// Photos of a viewer slot: PNG, JPG or BMP of the picture on display, saved
// on a thread of their own; RAW photos are the next captured frame, written by
// the capture thread with saveRawFrame.
#pragma once

#include <QThread>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kyvero_sdk.h"

class CameraCaptureThread;
class CameraFrameRenderer;

class PhotoSaverThread : public QThread {
  Q_OBJECT

 public:
  PhotoSaverThread(CameraCaptureThread* captureThread, CameraFrameRenderer* renderer, int slotIndex,
                   QObject* parent = nullptr);

 protected:
  void run() override;

 private:
  CameraCaptureThread* m_captureThread;
  CameraFrameRenderer* m_renderer;
  int m_slotIndex;
};

// Writes one captured frame byte for byte into the photo folder (".jpg" for
// MJPG, ".raw" otherwise). False, with nothing left behind, when it fails.
bool saveRawFrame(int slotIndex, const std::shared_ptr<uint8_t[]>& buffer, size_t size, KX_IMAGE_FORMAT format);
