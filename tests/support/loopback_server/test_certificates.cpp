/*
 * Makes the test certificates by running openssl four times in the given folder, then loads the
 * PEM files it wrote into the struct's fields. trustCa can then add the CA to Qt's default TLS
 * configuration. trustCa adds whatever ca holds, so make must succeed first.
 */
#include "support/loopback_server/test_certificates.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>

namespace kytest {

namespace {

bool openssl(const QString& folder, const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start("openssl", arguments);
  // True only when openssl finished within 30 seconds, ended normally and exited with 0. If
  // openssl cannot be started, waitForFinished returns false.
  return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  // An unreadable file gives an empty array, which the null checks at the end of make turn into
  // false.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

bool TestCertificates::make(const QString& folder) {
  const QString names = "subjectAltName=IP:127.0.0.1,DNS:localhost";
  QFile extension(folder + "/server.ext");
  // The subject alternative names go into a file that the signing step below reads through
  // -extfile.
  if (!extension.open(QIODevice::WriteOnly) || extension.write(names.toUtf8() + "\n") < 0) return false;
  extension.close();
  const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  // The steps run in order and stop at the first failure: a CA, a server key and request, that
  // request signed by the CA, and a self-signed certificate with the same names that the CA never
  // signed. Each key is a new P-256 EC key without a passphrase (-nodes), which is why the keys
  // load as QSsl::Ec.
  const bool made =
      openssl(folder, QStringList{"req", "-x509"} + key +
                          QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Kyvero Test CA"}) &&
      openssl(folder, QStringList{"req"} + key +
                          QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}) &&
      openssl(folder, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                       "-out", "server.pem", "-days", "2", "-extfile", "server.ext"}) &&
      openssl(folder, QStringList{"req", "-x509"} + key +
                          QStringList{"-keyout", "untrusted.key", "-out", "untrusted.pem", "-days", "2", "-subj",
                                      "/CN=127.0.0.1", "-addext", names});
  if (!made) return false;
  ca = QSslCertificate(readAll(folder + "/ca.pem"));
  server = QSslCertificate(readAll(folder + "/server.pem"));
  serverKey = QSslKey(readAll(folder + "/server.key"), QSsl::Ec);
  untrusted = QSslCertificate(readAll(folder + "/untrusted.pem"));
  untrustedKey = QSslKey(readAll(folder + "/untrusted.key"), QSsl::Ec);
  // A file that did not parse leaves a null certificate or key, so make fails.
  return !ca.isNull() && !server.isNull() && !serverKey.isNull() && !untrusted.isNull() && !untrustedKey.isNull();
}

// Copies the default configuration, adds the CA and installs the copy as the new process-wide
// default.
void TestCertificates::trustCa() const {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificate(ca);
  QSslConfiguration::setDefaultConfiguration(config);
}

}  // namespace kytest
