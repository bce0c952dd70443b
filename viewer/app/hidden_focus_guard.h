// Keys for a control that is not on screen. Qt Quick leaves the keyboard focus
// on an item that becomes invisible (a folded section, a hidden tile, a closed
// picker, a page that is not shown) or disabled, and Space or Return would
// still click it. Before such a key reaches it, the focus goes back to its
// window's content item, where no control takes the key.
#pragma once

#include <QObject>

class QCoreApplication;

class HiddenFocusGuard : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Watches every key event of the application; the guard belongs to app.
  static void install(QCoreApplication* app);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
