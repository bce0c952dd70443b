// Set-up of the QML test programs: the per-user places move into a temporary
// folder, the offscreen platform is chosen unless a display is wanted, and the
// engine gets what start-up gives the pages.
#include <QGuiApplication>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#include "app/frameless_window.h"
#include "viewer/support/viewer_test_main.h"

class QmlTestSetup : public QObject {
  Q_OBJECT

 public:
  QmlTestSetup() {
    if (!kytest::PrepareViewerTestEnvironment(dir_, "offscreen")) qFatal("cannot prepare the temporary test folder");
    frameless::initialize();
  }

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) { frameless::registerTypes(engine); }

 private:
  QTemporaryDir dir_;
};

QUICK_TEST_MAIN_WITH_SETUP(viewer_qml, QmlTestSetup)

#include "qml_test_setup.moc"
