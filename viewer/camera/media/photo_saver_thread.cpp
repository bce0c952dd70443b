/*
 * Saves one photo per run. The image format and folder are read from settings on each run. For
 * RAW, the press is handed to the capture thread, which writes its next frame through
 * saveRawFrame. Otherwise the renderer's current frame is written with QImageWriter into a file
 * that createNewFile makes new. finishFile removes anything partly written; failures are logged,
 * and only the first failing photo of a press raises notWritten.
 */
#include "camera/media/photo_saver_thread.h"

#include <spdlog/spdlog.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSettings>

#include <utility>

#include "camera/slot/camera_capture_thread.h"
#include "camera/media/camera_frame_renderer.h"
#include "camera/media/photo_press.h"
#include "camera/util/new_file.h"

namespace {

// This is the settings value for RAW; 0 is PNG, 1 is JPG and any other value is BMP.
constexpr int kRawImageFormat = 2;

// Flushes and closes; a short or failed write removes the partial file.
bool finishFile(QFile& file, bool written) {
  written = written && file.flush();
  file.close();
  // The error is checked after close, so an error raised while closing also counts as a failed
  // write.
  written = written && file.error() == QFileDevice::NoError;
  if (!written) file.remove();
  return written;
}

}  // namespace

PhotoSaverThread::PhotoSaverThread(CameraCaptureThread* captureThread, CameraFrameRenderer* renderer, int slotIndex,
                                   std::shared_ptr<PhotoPress> press, QObject* parent)
    : QThread(parent),
      m_captureThread(captureThread),
      m_renderer(renderer),
      m_slotIndex(slotIndex),
      m_press(press ? std::move(press) : std::make_shared<PhotoPress>()) {}

void PhotoSaverThread::run() {
  QSettings settings("Quorlane", "KyveroViewer");
  const int imageFormat = settings.value("imageFormat").toInt();
  if (imageFormat == kRawImageFormat) {
    // The capture thread writes the next frame it delivers.
    if (m_captureThread != nullptr) m_captureThread->setPhotoStart(m_press);
    return;
  }
  // A missing renderer gives a null image, which is logged but not signalled.
  const QImage image = m_renderer != nullptr ? m_renderer->getFrame() : QImage();
  const QString folder = settings.value("imagePath").toString();

  bool saved = false;
  if (!image.isNull() && QDir().mkpath(folder)) {
    const char* format = imageFormat == 0 ? "PNG" : imageFormat == 1 ? "JPG" : "BMP";
    const QString extension = imageFormat == 0 ? "png" : imageFormat == 1 ? "jpg" : "bmp";
    // The stem is the time to the millisecond plus the slot index, so slots saving for the same
    // press get distinct names.
    const QString stem =
        QDateTime::currentDateTime().toString("yyyyMMdd_hh_mm_ss_zzz") + QString("_%1").arg(m_slotIndex);
    QFile file;
    if (createNewFile(file, folder, stem, extension)) {
      QImageWriter writer(&file, format);
      writer.setQuality(100);
      saved = finishFile(file, writer.write(image));
    }
  }
  if (saved) {
    spdlog::info("[{}] Save image to {}", m_slotIndex, folder.toStdString());
    return;
  }
  spdlog::error("[{}] Can't save image to {}", m_slotIndex, folder.toStdString());
  if (!image.isNull() && m_press->claimAlert()) emit notWritten(folder);
}

bool saveRawFrame(int slotIndex, const std::shared_ptr<uint8_t[]>& buffer, size_t size, KX_IMAGE_FORMAT format,
                  QString* folderUsed) {
  QSettings settings("Quorlane", "KyveroViewer");
  const QString folder = settings.value("imagePath").toString();
  // The folder is set before any attempt, so the caller learns it even when nothing was written.
  if (folderUsed != nullptr) *folderUsed = folder;
  const QString stem =
      QDateTime::currentDateTime().toString("yyyy-MM-ddhh_mm_ss_zzz") + QString("_%1").arg(slotIndex);
  const QString extension = format == KX_IMAGE_FORMAT_MJPG ? "jpg" : "raw";

  QFile file;
  bool saved = false;
  if (buffer && createNewFile(file, folder, stem, extension)) {
    const qint64 written = file.write(reinterpret_cast<const char*>(buffer.get()), static_cast<qint64>(size));
    saved = finishFile(file, written == static_cast<qint64>(size));
  }
  // When no file was made, the log shows the path that would have been used.
  const std::string path =
      file.fileName().isEmpty() ? QString("%1/%2.%3").arg(folder, stem, extension).toStdString()
                                : file.fileName().toStdString();
  if (saved)
    spdlog::info("[{}] Save image to {}", slotIndex, path);
  else
    spdlog::error("[{}] Failed to save image to {}", slotIndex, path);
  return saved;
}
