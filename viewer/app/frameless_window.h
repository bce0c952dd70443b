// Our own frameless-window layer: a window draws its own title bar, names the
// items inside it that stay clickable, and asks the window system to move and
// resize it (QWindow::startSystemMove / startSystemResize).
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>

class QQmlEngine;
class QQuickWindow;

namespace frameless {

// Before the application object exists.
void initialize();
// Makes the attached type FramelessHelper of module "com.quorlane.frameless" 1.0
// available to the pages of engine.
void registerTypes(QQmlEngine* engine);

}  // namespace frameless

// Attached to a window: FramelessHelper.titleBarItem = titleBar;
// FramelessHelper.setHitTestVisible(titleBar.closeItem).
class FramelessHelper : public QObject {
  Q_OBJECT
  Q_PROPERTY(QQuickItem* titleBarItem READ titleBarItem WRITE setTitleBarItem NOTIFY titleBarItemChanged)
  // On: a press in the title bar's free area moves the window and a double
  // click there toggles maximised (the platforms whose title bar pages leave
  // this to the window layer).
  Q_PROPERTY(bool handleTitleBar READ handleTitleBar WRITE setHandleTitleBar NOTIFY handleTitleBarChanged)

 public:
  explicit FramelessHelper(QObject* attachee);

  static FramelessHelper* qmlAttachedProperties(QObject* object);

  QQuickItem* titleBarItem() const { return titleBar_; }
  void setTitleBarItem(QQuickItem* item);
  bool handleTitleBar() const { return handleTitleBar_; }
  void setHandleTitleBar(bool on);

  Q_INVOKABLE void setHitTestVisible(QQuickItem* item, bool visible = true);
  Q_INVOKABLE bool isHitTestVisible(QQuickItem* item) const;
  // Inside the title bar and outside every hit-test-visible item: the frame's own area.
  Q_INVOKABLE bool isInTitleBarDraggableArea(const QPointF& windowPos) const;

 signals:
  void titleBarItemChanged();
  void handleTitleBarChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QQuickWindow* window() const;

  QPointer<QObject> attachee_;
  QPointer<QQuickItem> titleBar_;
  QList<QPointer<QQuickItem>> hitTestVisible_;
  QPointer<QQuickWindow> filtered_;
  bool handleTitleBar_ = false;
};

QML_DECLARE_TYPEINFO(FramelessHelper, QML_HAS_ATTACHED_PROPERTIES)
