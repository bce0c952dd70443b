// KyveroViewerUpdater: installs a downloaded viewer update and restarts the viewer.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

#include "trusted_code.h"
#include "unzipper.h"

int main() {
  // The viewer's own names, so that the application data folder is the viewer's.
  QCoreApplication::setApplicationVersion(QStringLiteral("23.04.1"));
  QCoreApplication::setOrganizationName(QStringLiteral("Quorlane"));
  QCoreApplication::setApplicationName(QStringLiteral("KyveroViewer"));
  QCoreApplication::setOrganizationDomain(QStringLiteral(KYVERO_ORGANIZATION_DOMAIN));

  // The program reads no arguments: Qt gets only its name, so that no option
  // (-platformpluginpath and the like) can load code into the elevated updater.
  DropOutsideCodeSettings();
  char programName[] = "KyveroViewerUpdater";
  int qtArgc = 1;
  char* qtArgv[] = {programName, nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  Unzipper unzipper;
  ResourceOnlyUrlInterceptor interceptor;
  QQmlApplicationEngine engine;
  KeepToTrustedCode(engine, interceptor);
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
