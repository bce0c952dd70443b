#pragma once

// The program's own main window and its buttons and tabs, found as a user
// would: by the window's title and by the text they show.
#include <QGuiApplication>
#include <QJSValue>
#include <QJsonObject>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>
#include <QWindow>

namespace kytest {

inline QQuickWindow* mainWindow() {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (quick != nullptr && quick->title() == "KyveroViewer" && quick->property("focusedTile").isValid()) return quick;
  }
  return nullptr;
}

// A button or tab by its text.
inline QQuickItem* findByText(QQuickItem* root, const QString& text) {
  for (QQuickItem* child : root->childItems()) {
    if (child->property("text").toString() == text && child->property("selected").isValid()) return child;
    if (QQuickItem* found = findByText(child, text)) return found;
  }
  return nullptr;
}

inline void click(QQuickWindow* window, QQuickItem* item) {
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// The tile view that holds the focused tile.
inline QObject* viewerPage(QQuickWindow* window) {
  return window->property("focusedTile").value<QQuickItem*>()->parentItem()->parentItem();
}

// The locations of the cameras the window lists.
inline QStringList deviceLocations(QQuickWindow* window) {
  const QVariant list = window->property("devList");
  QVariantMap map = list.value<QJSValue>().toVariant().toMap();
  if (map.isEmpty()) map = list.toJsonObject().toVariantMap();
  return map.value("location").toStringList();
}

}  // namespace kytest
