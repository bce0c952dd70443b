#include "app/dialog_support.h"

#include <spdlog/spdlog.h>

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QUrl>

#include <utility>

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

QQuickItem* findItemInheriting(QQuickItem* item, const char* className) {
  if (item == nullptr) return nullptr;
  if (item->inherits(className)) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = findItemInheriting(child, className)) return found;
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

QString DialogSupport::safeFileName(const QString& name) {
  static const QString kRefused = QStringLiteral("/\\:*?\"<>|");
  QString safe;
  safe.reserve(name.size());
  for (const QChar c : name) safe += c.unicode() < 0x20 || c.unicode() == 0x7f || kRefused.contains(c) ? QChar('_') : c;
  safe = safe.trimmed();
  // Windows drops a name's trailing dots, so the file written would not be the one proposed; a
  // leading dot hides the file from the user; a name of dots alone is a folder.
  for (qsizetype end = safe.size(); end > 0 && safe.at(end - 1) == '.';) safe[--end] = '_';
  for (qsizetype start = 0; start < safe.size() && safe.at(start) == '.'; ++start) safe[start] = '_';
  if (safe.isEmpty()) return QStringLiteral("_");
  // Device names, with any extension, are no files on Windows.
  static const QRegularExpression kDevice(QStringLiteral("^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\\..*)?$"),
                                          QRegularExpression::CaseInsensitiveOption);
  if (kDevice.match(safe).hasMatch()) safe.prepend('_');
  return safe;
}

bool DialogSupport::isFile(const QString& path) const { return QFileInfo(path).isFile(); }

bool DialogSupport::acceptTypedNames(QQuickWindow* host) {
  if (host == nullptr) return false;
  // Popups sit in the window's overlay, beside the content item.
  QQuickItem* root = host->contentItem()->parentItem() ? host->contentItem()->parentItem() : host->contentItem();
  QQuickItem* field = findItemNamed(root, "fileNameTextField");
  QObject* dialog = field != nullptr ? dialogOf(field) : nullptr;
  QQuickItem* box = findItemInheriting(root, "QQuickDialogButtonBox");
  if (dialog == nullptr || box == nullptr || !field->isVisible()) return false;
  // As in the desktop's own save dialogs: Return then never takes the file the list shows as
  // current in place of the proposed name.
  field->forceActiveFocus();
  if (field->property("kyveroTypedNames").toBool()) return true;
  QQuickItem* accept = nullptr;
  int open = 0x00002000;  // QPlatformDialogHelper::Open, the dialog's accept button
  if (!QMetaObject::invokeMethod(box, "standardButton", QGenericReturnArgument("QQuickAbstractButton*", &accept),
                                 QGenericArgument("QPlatformDialogHelper::StandardButton", &open)) ||
      accept == nullptr)
    return false;
  field->setProperty("kyveroTypedNames", true);
  // Qt's dialog keeps the accept button disabled in a folder without a matching file, and
  // joins whatever was typed to the folder shown, an absolute path too.
  auto* follower = new TypedNameFollower(field, dialog, accept);
  const QMetaObject* fieldType = field->metaObject();
  connect(field, fieldType->method(fieldType->indexOfSignal("textEdited()")), follower,
          follower->metaObject()->method(follower->metaObject()->indexOfSlot("edited()")));
  // Connected after the dialog's own handler, so the typed name has the last word.
  connect(field, fieldType->method(fieldType->indexOfSignal("editingFinished()")), follower,
          follower->metaObject()->method(follower->metaObject()->indexOfSlot("finished()")));
  field->installEventFilter(follower);
  return true;
}

TypedNameFollower::TypedNameFollower(QObject* field, QObject* dialog, QObject* acceptButton)
    : QObject(field), field_(field), dialog_(dialog), acceptButton_(acceptButton) {}

void TypedNameFollower::edited() {
  edited_ = true;
  const bool named = !field_->property("text").toString().trimmed().isEmpty();
  acceptButton_->setProperty("enabled", named || !dialog_->property("selectedFile").toUrl().isEmpty());
}

// Editing ends on Enter or when the field loses the focus (a press on the accept button):
// the text and the selection are taken here, before the dialog's own handling replaces them.
bool TypedNameFollower::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_) {
    const bool enter = event->type() == QEvent::KeyPress &&
                       (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
    if (enter || event->type() == QEvent::FocusOut) {
      ending_ = true;
      text_ = field_->property("text").toString();
      selected_ = dialog_->property("selectedFile").toUrl();
    }
  }
  return false;
}

void TypedNameFollower::finished() {
  if (!std::exchange(ending_, false)) return;
  // Nothing typed since the last Enter: the dialog's handler took the shown text for a name in the
  // shown folder, but the choice made then stands.
  QUrl chosen = selected_;
  if (std::exchange(edited_, false)) {
    const QString typed = text_.trimmed();
    if (typed.isEmpty()) return;
    // "~" is the home folder, as in the desktop's own dialogs.
    const QString path = typed == "~" || typed.startsWith("~/") ? QDir::homePath() + typed.mid(1) : typed;
    const QString folder = dialog_->property("currentFolder").toUrl().toLocalFile();
    chosen = QUrl::fromLocalFile(QDir::cleanPath(QDir::isAbsolutePath(path) ? path : folder + "/" + path));
  }
  if (dialog_->property("selectedFile").toUrl() != chosen) dialog_->setProperty("selectedFile", chosen);
  // The dialog shows the bare name of its selection; a path stays as typed, so that the field, and
  // any later edit of it, still names the chosen file.
  if (field_->property("text").toString() != text_) field_->setProperty("text", text_);
}
