// A certificate authority and certificates for 127.0.0.1 and localhost, made
// by openssl in a test's folder, and the switch that makes Qt trust the CA.
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace kytest {

struct TestCertificates {
  QSslCertificate ca;
  QSslCertificate server;  // signed by ca
  QSslKey serverKey;
  QSslCertificate untrusted;  // self-signed, same names
  QSslKey untrustedKey;

  // False when openssl is missing or fails.
  bool make(const QString& folder);
  // Adds the CA to Qt's default configuration (Qt 6.4 ignores SSL_CERT_FILE).
  void trustCa() const;
};

}  // namespace kytest
