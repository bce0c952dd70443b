/*
 * Sets process-wide scaling and native-window attributes, and exposes FramelessHelper as a QML
 * attached type with one helper per attachee. Setting a helper's title bar item moves its event
 * filter to the window that holds the attachee (or, failing that, the title bar). While
 * handleTitleBar is on, a left press in the title bar's free area starts a system move, and a
 * double click there toggles maximised.
 */
#include "app/frameless_window.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace frameless {

void initialize() {
  // Fractional scale factors keep the drawn frame and the system's geometry in step.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
}

void registerTypes(QQmlEngine* engine) {
  if (engine == nullptr) return;
  // Static, so the type is registered once per process however many engines call this; the engine
  // is only checked for null.
  static const int typeId = qmlRegisterUncreatableType<FramelessHelper>(
      "com.quorlane.frameless", 1, 0, "FramelessHelper", "FramelessHelper is only available as an attached object");
  Q_UNUSED(typeId);
}

}  // namespace frameless

FramelessHelper::FramelessHelper(QObject* attachee) : QObject(attachee), attachee_(attachee) {}

FramelessHelper* FramelessHelper::qmlAttachedProperties(QObject* object) { return new FramelessHelper(object); }

QQuickWindow* FramelessHelper::window() const {
  if (auto* window = qobject_cast<QQuickWindow*>(attachee_.data())) return window;
  if (auto* item = qobject_cast<QQuickItem*>(attachee_.data())) return item->window();
  return titleBar_ ? titleBar_->window() : nullptr;
}

void FramelessHelper::setTitleBarItem(QQuickItem* item) {
  if (titleBar_ == item) return;
  titleBar_ = item;
  if (filtered_) filtered_->removeEventFilter(this);
  // Taken after titleBar_ is set, so an attachee that is neither a window nor an item gets the new
  // title bar's window.
  filtered_ = window();
  if (filtered_) filtered_->installEventFilter(this);
  emit titleBarItemChanged();
}

void FramelessHelper::setHandleTitleBar(bool on) {
  if (handleTitleBar_ == on) return;
  handleTitleBar_ = on;
  emit handleTitleBarChanged();
}

void FramelessHelper::setHitTestVisible(QQuickItem* item, bool visible) {
  if (item == nullptr) return;
  // Listed items that were destroyed have become null pointers and are pruned here.
  hitTestVisible_.removeAll(nullptr);
  const bool listed = hitTestVisible_.contains(item);
  if (visible && !listed) hitTestVisible_.append(item);
  if (!visible && listed) hitTestVisible_.removeAll(item);
}

bool FramelessHelper::isHitTestVisible(QQuickItem* item) const { return item != nullptr && hitTestVisible_.contains(item); }

bool FramelessHelper::isInTitleBarDraggableArea(const QPointF& windowPos) const {
  auto inside = [&windowPos](const QQuickItem* item) {
    // windowPos is in scene coordinates, mapped into each item's own.
    return item->isVisible() && item->contains(item->mapFromScene(windowPos));
  };
  if (!titleBar_ || !inside(titleBar_)) return false;
  for (const auto& item : hitTestVisible_) {
    if (item && inside(item)) return false;
  }
  return true;
}

bool FramelessHelper::eventFilter(QObject* watched, QEvent* event) {
  if (!handleTitleBar_ || watched != filtered_.data()) return false;
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton || !isInTitleBarDraggableArea(mouse->scenePosition())) return false;
  if (event->type() == QEvent::MouseButtonDblClick) {
    filtered_->visibility() == QWindow::Maximized ? filtered_->showNormal() : filtered_->showMaximized();
    // The double click is consumed; a single press below returns false, so it still reaches the
    // items under it.
    return true;
  }
  filtered_->startSystemMove();
  return false;
}
