#include "app/hidden_focus_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// The item's window when it holds that window's keyboard focus while it cannot be seen or used.
QQuickWindow* windowOfUnseenFocus(QObject* receiver) {
  QQuickWindow* window = qobject_cast<QQuickWindow*>(receiver);
  if (window == nullptr) {
    auto* item = qobject_cast<QQuickItem*>(receiver);
    if (item == nullptr || item->window() == nullptr || item->window()->activeFocusItem() != item) return nullptr;
    window = item->window();
  }
  QQuickItem* focused = window->activeFocusItem();
  // isVisible and isEnabled are the item's effective states: a hidden or disabled ancestor counts.
  if (focused == nullptr || focused == window->contentItem() || (focused->isVisible() && focused->isEnabled()))
    return nullptr;
  return window;
}

}  // namespace

void HiddenFocusGuard::install(QCoreApplication* app) { app->installEventFilter(new HiddenFocusGuard(app)); }

bool HiddenFocusGuard::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
      break;
    default:
      return false;
  }
  QQuickWindow* window = windowOfUnseenFocus(watched);
  if (window == nullptr) return false;
  window->contentItem()->forceActiveFocus(Qt::OtherFocusReason);
  // A key sent to the window now goes to the content item; one sent to the unseen item itself is dropped.
  return watched != window;
}
