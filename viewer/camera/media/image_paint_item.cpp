/*
 * Shows RGB 5-6-5 frames by wrapping each buffer in a QImage that updatePaintNode uploads as a
 * scene-graph texture. m_rendererFinished paces the producer and the renderer: updateImage takes a
 * frame only while the flag is true and clears it, and a successful upload sets it again, so at
 * most one frame waits. m_mutex guards all state shared across threads.
 */
#include "camera/media/image_paint_item.h"

#include <QColor>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

ImagePaintItem::ImagePaintItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  connect(this, &ImagePaintItem::renderImg, this, &QQuickItem::update);
}

ImagePaintItem::~ImagePaintItem() = default;

void ImagePaintItem::updateImage(std::shared_ptr<uint8_t[]> buffer, int width, int height) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_rendererFinished || !buffer || width <= 0 || height <= 0) return;
    // The buffer is kept because the QImage below only points into this memory.
    m_frameBuffer = std::move(buffer);
    // Row length given: an odd width has no padding to a 4-byte boundary.
    m_image = QImage(m_frameBuffer.get(), width, height, 2 * width, QImage::Format_RGB16);
    m_rendererFinished = false;
  }
  emit renderImg();
}

void ImagePaintItem::updateBackground() {
  {
    std::lock_guard lock(m_mutex);
    QImage placeholder(200, 200, QImage::Format_RGB888);
    placeholder.fill(QColor("#003A66"));
    m_image = placeholder;
  }
  emit renderImg();
}

bool ImagePaintItem::isRendererFinished() {
  std::lock_guard lock(m_mutex);
  return m_rendererFinished;
}

QImage ImagePaintItem::getImage() {
  std::lock_guard lock(m_mutex);
  if (m_image.isNull() || !m_frameBuffer) return QImage();
  // A deep copy is returned, since m_image points into a buffer that the next frame replaces.
  return m_image.copy();
}

QSGNode* ImagePaintItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
  QQuickWindow* win = window();
  std::lock_guard lock(m_mutex);
  if (win == nullptr || m_image.isNull()) {
    // Nothing to show yet: no node rather than one without a texture.
    delete oldNode;
    return nullptr;
  }
  auto* node = dynamic_cast<QSGImageNode*>(oldNode);
  if (node == nullptr) {
    delete oldNode;
    node = win->createImageNode();
  }
  QSGTexture* texture = win->createTextureFromImage(m_image, QQuickWindow::TextureIsOpaque);
  // With no texture the flag stays false, so new frames are ignored until a later paint succeeds.
  if (texture == nullptr) return node;
  node->setOwnsTexture(true);
  node->setRect(boundingRect());
  node->setSourceRect(QRectF(QPointF(0, 0), QSizeF(m_image.size())));
  node->setTexture(texture);
  node->markDirty(QSGNode::DirtyForceUpdate);
  m_rendererFinished = true;
  return node;
}
