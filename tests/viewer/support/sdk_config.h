// The SDK tells the maker's cameras by the product names of its configuration
// file, which it looks for in the working folder's "config".
#pragma once

#include <QDir>
#include <QFile>

namespace kytest {

inline bool WriteMakerCameraConfig() {
  if (!QDir::current().mkpath("config")) return false;
  QFile config("config/KxConfig.conf");
  if (!config.open(QIODevice::WriteOnly)) return false;
  const QByteArray text("[ZTI]\nproducts = ZTI\n[ZTS]\nproducts = ZTS\n");
  return config.write(text) == text.size();
}

}  // namespace kytest
