// A test hook for driving the real program from outside: when KYVERO_UI_PROBE
// names a file, the viewer rewrites it every 200 ms with what is on screen, so
// a script can click controls by their place in the running scene.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class UiProbe : public QObject {
  Q_OBJECT

 public:
  UiProbe(const QString& path, QObject* parent = nullptr);

  // The probe the environment asks for, or nullptr (the default: no probe).
  static UiProbe* fromEnvironment(QObject* parent);

  // One JSON document: each top-level window (title, geometry, visible) and each
  // visible item with an objectName or a text (window, screen rectangle, enabled, text).
  static QByteArray snapshot();

  // Writes the snapshot now; false when the file can't be written.
  bool write();

 private:
  QString path_;
  QTimer timer_;
  bool warned_ = false;
};
