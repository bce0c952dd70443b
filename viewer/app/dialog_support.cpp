#include "app/dialog_support.h"

#include <spdlog/spdlog.h>

#include <QQmlComponent>
#include <QQmlEngine>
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
