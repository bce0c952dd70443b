// A Qt Quick item that shows one image stretched over its whole area; used in
// place of a VideoOutput when the scene runs with the software renderer.
#pragma once

#include <QImage>
#include <QQuickItem>

#include <cstdint>
#include <memory>
#include <mutex>

class ImagePaintItem : public QQuickItem {
  Q_OBJECT

 public:
  explicit ImagePaintItem(QQuickItem* parent = nullptr);
  ~ImagePaintItem() override;

 signals:
  void renderImg();

 public slots:
  // Wraps width x height RGB 5-6-5 pixels without copying; ignored until the
  // previous image has become a texture.
  void updateImage(std::shared_ptr<uint8_t[]> buffer, int width, int height);
  // A 200 x 200 "#003A66" placeholder.
  void updateBackground();
  bool isRendererFinished();
  // A copy of the shown frame; empty while only the placeholder was shown.
  QImage getImage();

 protected:
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

 private:
  // getImage may be called from the photo and capture threads.
  mutable std::mutex m_mutex;
  QImage m_image;
  std::shared_ptr<uint8_t[]> m_frameBuffer;
  bool m_rendererFinished = true;
};
