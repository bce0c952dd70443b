/*
 * Publishes what is on screen to a file for outside scripts, as a JSON document rewritten every
 * 200 ms by a timer the probe owns. Each tick, snapshot walks the application's top-level windows
 * and records their state and geometry. For every visible Qt Quick window, it also walks the item
 * tree from the content item and lists each shown item that has an object name, a text or a title.
 * Item rectangles are in screen coordinates, so a script can click them directly.
 */
#include "app/ui_probe.h"

#include <spdlog/spdlog.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSaveFile>
#include <QWindow>

namespace {

constexpr int kIntervalMs = 200;

QJsonObject rectObject(const QRect& rect) {
  return {{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
}

// "Button_QL_QMLTYPE_12" and "QQuickText" say what a control is; the numbers say nothing.
QString typeName(const QObject* object) {
  // One or more trailing groups are removed: "Button_QL_QMLTYPE_12" matches "_QMLTYPE_12" and
  // becomes "Button_QL".
  static const QRegularExpression suffix("(_QML(TYPE)?_\\d+)+$");
  return QString::fromLatin1(object->metaObject()->className()).remove(suffix);
}

QString stringProperty(const QObject* object, const char* name) {
  const QVariant value = object->property(name);
  // Only a real string counts, so an item whose "text" property holds a number is not listed
  // because of it.
  if (!value.isValid() || value.userType() != QMetaType::QString) return {};
  return value.toString();
}

// The image buttons and drop-downs say "disabled" by a property of their own.
bool boolProperty(const QObject* object, const char* name) {
  const QVariant value = object->property(name);
  // An absent or non-bool property reads as false, so an item without "disable" is judged by
  // isEnabled alone.
  return value.isValid() && value.userType() == QMetaType::Bool && value.toBool();
}

void addItems(const QQuickItem* item, int windowIndex, const QQuickWindow* window, QJsonArray& items) {
  // Hidden or fully transparent subtrees are not on screen.
  if (!item->isVisible() || item->opacity() <= 0.0) return;
  const QString text = stringProperty(item, "text");
  const QString title = stringProperty(item, "title");
  if (!item->objectName().isEmpty() || !text.isEmpty() || !title.isEmpty()) {
    // The item's own box is mapped to the scene, then to the screen. An item at scene (10, 20) in
    // a window whose scene origin is at screen (100, 50) gets x 110 and y 70.
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QPoint topLeft = window->mapToGlobal(scene.topLeft().toPoint());
    QJsonObject entry{{"window", windowIndex},
                      {"objectName", item->objectName()},
                      {"type", typeName(item)},
                      {"rect", rectObject(QRect(topLeft, scene.size().toSize()))},
                      {"enabled", item->isEnabled() && !boolProperty(item, "disable")}};
    if (!text.isEmpty()) entry.insert("text", text);
    if (!title.isEmpty()) entry.insert("title", title);
    // The "checked" key appears only for items whose property is a bool, so controls that cannot
    // be checked omit it.
    if (item->property("checked").userType() == QMetaType::Bool) entry.insert("checked", boolProperty(item, "checked"));
    items.append(entry);
  }
  // Popups (menus, drop-down lists, dialogs) live in the window's overlay, one of these children.
  for (const QQuickItem* child : item->childItems()) addItems(child, windowIndex, window, items);
}

}  // namespace

// The timer belongs to the probe, so the first write comes one interval after construction and
// deleting the probe stops the writes.
UiProbe::UiProbe(const QString& path, QObject* parent) : QObject(parent), path_(path) {
  timer_.setInterval(kIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &UiProbe::write);
  timer_.start();
}

UiProbe* UiProbe::fromEnvironment(QObject* parent) {
  const QString path = qEnvironmentVariable("KYVERO_UI_PROBE");
  // An unset or empty variable gives no probe.
  if (path.isEmpty()) return nullptr;
  spdlog::info("UI probe writes {}", path.toStdString());
  return new UiProbe(path, parent);
}

QByteArray UiProbe::snapshot() {
  QJsonArray windows;
  QJsonArray items;
  const QWindowList all = QGuiApplication::topLevelWindows();
  // Each item's "window" field refers back to this index i.
  for (int i = 0; i < all.size(); ++i) {
    const QWindow* window = all[i];
    QJsonObject entry{{"index", i},
                      {"title", window->title()},
                      {"visible", window->isVisible()},
                      {"active", window->isActive()},
                      {"geometry", rectObject(window->geometry())},
                      {"frame", rectObject(window->frameGeometry())}};
    // The X window id lets a script raise the window; only a shown window has one for sure.
    if (window->isVisible()) entry.insert("winId", QString::number(window->winId()));
    if (window->transientParent() != nullptr) entry.insert("transientParent", window->transientParent()->title());
    windows.append(entry);
    const auto* quick = qobject_cast<const QQuickWindow*>(window);
    // Hidden windows and windows that are not Quick windows are still listed, but they contribute
    // no items.
    if (quick != nullptr && window->isVisible()) addItems(quick->contentItem(), i, quick, items);
  }
  return QJsonDocument(QJsonObject{{"windows", windows}, {"items", items}}).toJson(QJsonDocument::Compact);
}

bool UiProbe::write() {
  // Written aside and renamed: a reader never sees half a snapshot.
  QSaveFile file(path_);
  // The chain stops at the first failure, and then commit never runs, so QSaveFile drops its
  // temporary file and the old file stays.
  const bool written = file.open(QIODevice::WriteOnly) && file.write(snapshot()) >= 0 && file.flush() &&
                       file.error() == QFileDevice::NoError && file.commit();
  // warned_ is never cleared, so only the first failure is logged, even if writes succeed in
  // between.
  if (!written && !warned_) {
    warned_ = true;
    spdlog::warn("UI probe can't write {}", path_.toStdString());
  }
  return written;
}
