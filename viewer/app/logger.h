// The viewer's process-wide log: console, rotating file and the QML log pane.
#pragma once

#include <QObject>
#include <QString>

class Logger : public QObject {
  Q_OBJECT

 public:
  explicit Logger(QObject* parent = nullptr);
  ~Logger() override;

 signals:
  void sendLogger(QString log);

 public slots:
  // Target of the pane sink; runs on the GUI thread.
  void log2qml(QString str);
};
