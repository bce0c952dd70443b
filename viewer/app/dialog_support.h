// Whether Qt's Quick file and folder dialogs can load in this engine. They
// load their own QML on first use; a module missing there (the folder list
// model is packaged apart) fails inside Qt, so the viewer checks beforehand
// and its dialog buttons show an alert instead.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QQmlEngine;

class DialogSupport : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool available READ available NOTIFY availableChanged)
  Q_PROPERTY(QString missingModule READ missingModule NOTIFY availableChanged)

 public:
  // The modules the Quick dialogs' own QML imports.
  static QStringList dialogModules();

  // Checks dialogModules() in engine at once.
  explicit DialogSupport(QQmlEngine* engine, QObject* parent = nullptr);

  bool available() const { return missingModule_.isEmpty(); }
  QString missingModule() const { return missingModule_; }

  // Checks the modules (dialogModules() when empty) again; logs one error line
  // naming the first that cannot be imported. Returns available().
  Q_INVOKABLE bool check(const QStringList& modules = QStringList());

 signals:
  void availableChanged();

 private:
  QQmlEngine* engine_;
  QString missingModule_;
};
