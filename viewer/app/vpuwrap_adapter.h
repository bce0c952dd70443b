// Declared for the hardware video-decoder wrapper of other builds; nothing
// creates it here and it is not published to QML.
#pragma once

#include <QObject>

class VpuwrapAdapter : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 public slots:
  int LoadWrapFunc() { return 0; }
};
