// Writes new sensor-module firmware (boot data) into a camera's sensor module
// on a worker thread, reporting whole-percent progress and one result.
#pragma once

#include <QString>
#include <QThread>

#include <memory>

#include "kyvero_sdk.h"

class SensorUpdaterThread : public QThread {
  Q_OBJECT

 public:
  static constexpr int kResetWaitMs = 3000;

  SensorUpdaterThread(std::shared_ptr<KxCamera> camera, bool reset, bool isPAXS, bool isMipi,
                      QObject* parent = nullptr);

 public slots:
  void setFirmwarePath(QString _path);

 signals:
  void sensorUpdaterReplyProgress(int progress);
  void sensorUpdaterFinished(int err);

 protected:
  void run() override;

 private:
  std::shared_ptr<KxCamera> camera_;
  QString path_;
  const bool reset_;
  const bool isPAXS_;
  const bool isMipi_;
};
