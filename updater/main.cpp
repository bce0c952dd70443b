// KyveroViewerUpdater: installs a downloaded viewer update and restarts the viewer.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

#include "unzipper.h"

int main(int argc, char* argv[]) {
  // The viewer's own names, so that the application data folder is the viewer's.
  QCoreApplication::setApplicationVersion(QStringLiteral("23.04.1"));
  QCoreApplication::setOrganizationName(QStringLiteral("Quorlane"));
  QCoreApplication::setApplicationName(QStringLiteral("KyveroViewer"));
  QCoreApplication::setOrganizationDomain(QStringLiteral(KYVERO_ORGANIZATION_DOMAIN));

  QGuiApplication app(argc, argv);
  Unzipper unzipper;
  QQmlApplicationEngine engine;
  engine.rootContext()->setContextProperty(QStringLiteral("unzipper"), &unzipper);

  const QUrl url(QStringLiteral("qrc:/qml/main.qml"));
  QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreated, &app,
      [url](QObject* object, const QUrl& objectUrl) {
        if (object == nullptr && objectUrl == url) QCoreApplication::exit(-1);
      },
      Qt::QueuedConnection);
  engine.load(url);
  int result = app.exec();
  // A window closed early still lets the worker finish, so the viewer is restarted.
  unzipper.wait();
  return result;
}
