#pragma once

// The program's own main window and its buttons and tabs, found as a user
// would: by the window's title and by the text they show.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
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

}  // namespace kytest
