// Stands in for the installed viewer in the whole-update tests: the real
// controller fetches the viewer-version document and hands over exactly as
// the App Updater window's "Update" does. The test CA named by
// KYVERO_TEST_CA_FILE is trusted (Qt reads no CA variable of its own).
#include <QCoreApplication>
#include <QFile>
#include <QSslConfiguration>
#include <QTimer>

#include "app/kyvero_viewer.h"

int main(int argc, char** argv) {
  QCoreApplication::setOrganizationName("Quorlane");
  QCoreApplication::setApplicationName("KyveroViewer");
  QCoreApplication::setApplicationVersion("25.06.1");
  QCoreApplication app(argc, argv);

  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(QString::fromLocal8Bit(qgetenv("KYVERO_TEST_CA_FILE")));
  QSslConfiguration::setDefaultConfiguration(tls);

  KyveroViewer viewer;
  int result = 0;
  QObject::connect(&viewer, &KyveroViewer::updateInfoChanged, &viewer, [&](const QByteArray& info) {
    if (info.isEmpty()) {
      result = 2;
      QCoreApplication::quit();
      return;
    }
    viewer.runAppUpdater();
  });
  QObject::connect(&viewer, &KyveroViewer::updaterFailed, &viewer, [&] {
    result = 3;
    QCoreApplication::quit();
  });
  QTimer::singleShot(0, &viewer, [&] { viewer.checkUpdate(); });
  // The hand-over quits the application itself.
  QTimer::singleShot(20000, &app, [&] {
    result = 4;
    QCoreApplication::quit();
  });
  int loop = app.exec();
  return result != 0 ? result : loop;
}
