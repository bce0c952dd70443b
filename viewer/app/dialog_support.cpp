#include "app/dialog_support.h"

#include <spdlog/spdlog.h>

#include <QDir>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

QStringList DialogSupport::dialogModules() {
  return {"QtQuick",         "QtQuick.Controls", "QtQuick.Templates",         "QtQuick.Layouts",
          "QtQuick.Dialogs", "QtQuick.Dialogs.quickimpl", "Qt.labs.folderlistmodel"};
}

DialogSupport::DialogSupport(QQmlEngine* engine, QObject* parent) : QObject(parent), engine_(engine) { check(); }

bool DialogSupport::check(const QStringList& modules) {
  const QString before = missingModule_;
  missingModule_.clear();
  for (const QString& module : modules.isEmpty() ? dialogModules() : modules) {
    // A component that only imports: its errors stay in the component, nothing is printed.
    QQmlComponent component(engine_);
    component.setData(QString("import %1\nimport QtQml\nQtObject {}\n").arg(module).toUtf8(),
                      QUrl("qrc:/dialog_support_check.qml"));
    if (component.isError()) {
      missingModule_ = module;
      spdlog::error("File dialogs unavailable: the QML module {} cannot be imported", module.toStdString());
      break;
    }
  }
  if (missingModule_ != before) emit availableChanged();
  return available();
}

namespace {

QQuickItem* findItemNamed(QQuickItem* item, const QString& name) {
  if (item == nullptr) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = findItemNamed(child, name)) return found;
  return nullptr;
}

// The Quick dialog (a popup) that holds item.
QObject* dialogOf(QQuickItem* item) {
  for (QQuickItem* at = item; at != nullptr; at = at->parentItem())
    for (QObject* owner = at->parent(); owner != nullptr; owner = owner->parent())
      if (owner->inherits("QQuickPopup") && owner->metaObject()->indexOfProperty("selectedFile") >= 0) return owner;
  return nullptr;
}

}  // namespace

bool DialogSupport::acceptTypedNames(QQuickWindow* host) {
  if (host == nullptr) return false;
  // Popups sit in the window's overlay, beside the content item.
  QQuickItem* root = host->contentItem()->parentItem() ? host->contentItem()->parentItem() : host->contentItem();
  QQuickItem* field = findItemNamed(root, "fileNameTextField");
  QObject* dialog = field != nullptr ? dialogOf(field) : nullptr;
  if (dialog == nullptr || !field->isVisible()) return false;
  if (field->property("kyveroTypedNames").toBool()) return true;
  field->setProperty("kyveroTypedNames", true);
  // Qt's dialog keeps the selection empty in a folder without a matching file (its accept
  // button stays disabled) and joins any typed text to the folder shown, an absolute path too.
  auto* follower = new TypedNameFollower(field, dialog);
  const QMetaMethod follow = follower->metaObject()->method(follower->metaObject()->indexOfSlot("follow()"));
  const QMetaObject* fieldType = field->metaObject();
  const QMetaObject* dialogType = dialog->metaObject();
  // Connected after the dialog's own handlers, so the typed name has the last word.
  connect(field, fieldType->property(fieldType->indexOfProperty("text")).notifySignal(), follower, follow);
  connect(field, fieldType->method(fieldType->indexOfSignal("editingFinished()")), follower, follow);
  connect(dialog, dialogType->property(dialogType->indexOfProperty("currentFolder")).notifySignal(), follower, follow);
  if (dialog->property("selectedFile").toUrl().isEmpty()) follower->follow();
  return true;
}

TypedNameFollower::TypedNameFollower(QObject* field, QObject* dialog)
    : QObject(field), field_(field), dialog_(dialog) {}

void TypedNameFollower::follow() {
  const QString typed = field_->property("text").toString().trimmed();
  QUrl chosen;
  if (QDir::isAbsolutePath(typed)) {
    chosen = QUrl::fromLocalFile(QDir::cleanPath(typed));
  } else if (!typed.isEmpty()) {
    const QString folder = dialog_->property("currentFolder").toUrl().toLocalFile();
    chosen = QUrl::fromLocalFile(QDir::cleanPath(folder + "/" + typed));
  }
  if (dialog_->property("selectedFile").toUrl() != chosen) dialog_->setProperty("selectedFile", chosen);
}
