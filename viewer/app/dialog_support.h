// Whether Qt's Quick file and folder dialogs can load in this engine. They
// load their own QML on first use; a module missing there (the folder list
// model is packaged apart) fails inside Qt, so the viewer checks beforehand
// and its dialog buttons show an alert instead.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QQmlEngine;
class QQuickWindow;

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

  // The save dialog shown in host takes the name typed in its file name
  // field as the user means it: an absolute path as it is ("~" the home folder), any other name in
  // the folder shown, and in any folder, one without a matching file too. The field gets the focus.
  // Returns whether host shows a save dialog's name field.
  Q_INVOKABLE bool acceptTypedNames(QQuickWindow* host);

  // name as a file name a save dialog can propose in its start folder: a name
  // taken from outside (an imported profile's, a server's version) never leaves
  // that folder nor names what a file system refuses.
  static QString safeFileName(const QString& name);
  Q_INVOKABLE QString proposedFileName(const QString& name) const { return safeFileName(name); }

  // Whether path names a file (a save over it replaces it).
  Q_INVOKABLE bool isFile(const QString& path) const;

 signals:
  void availableChanged();

 private:
  QQmlEngine* engine_;
  QString missingModule_;
};

// Keeps a Quick save dialog on the name the user typed in its file name field.
class TypedNameFollower : public QObject {
  Q_OBJECT

 public:
  TypedNameFollower(QObject* field, QObject* dialog, QObject* acceptButton);

  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  // The user edited the name: a name can be accepted in any folder.
  void edited();
  // The field finished editing (after the dialog's own handler): the name as the user typed it,
  // or, with nothing typed since, the choice made before.
  void finished();

 private:
  QObject* field_;
  QObject* dialog_;
  QObject* acceptButton_;
  // Set by the user's edits, cleared when editing finishes.
  bool edited_ = false;
  // The field's text and the dialog's selection as editing finishes, before the dialog's handler.
  bool ending_ = false;
  QString text_;
  QUrl selected_;
};
