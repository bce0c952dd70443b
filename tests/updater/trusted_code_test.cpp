// Which QML documents, scripts and modules the updater's engine takes.
#include "trusted_code.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(TrustedCode, OnlyResourceDocumentsAndScriptsAreLoaded) {
  using Type = QQmlAbstractUrlInterceptor::DataType;
  struct Case {
    const char* url;
    Type type;
    bool kept;
  };
  const Case cases[] = {
      {"qrc:/qml/main.qml", Type::QmlFile, true},
      {"qrc:/qml/components/TitleBar.qml", Type::QmlFile, true},
      {"QRC:/qml/helper.js", Type::JavaScriptFile, true},
      {":/qt-project.org/imports/QtQuick/x.qml", Type::QmlFile, true},
      {"file:///tmp/outside/marker.js", Type::JavaScriptFile, false},
      {"file:///tmp/outside/marker.mjs", Type::JavaScriptFile, false},
      {"file:///C:/Program Files/Kyvero/QtQuick/Thing.qml", Type::QmlFile, false},
      {"file::/qml/main.qml", Type::QmlFile, false},
      {"http://127.0.0.1/main.qml", Type::QmlFile, false},
      {"marker.js", Type::JavaScriptFile, false},
      {"", Type::QmlFile, false},
      // Module descriptions and plain URL values are not code: the import rules cover the first.
      {"file:///usr/lib/qt6/qml/QtQuick/qmldir", Type::QmldirFile, true},
      {"file:///tmp/picture.png", Type::UrlString, true},
  };
  ResourceOnlyUrlInterceptor interceptor;
  for (const auto& c : cases) {
    const QUrl url(QString::fromUtf8(c.url));
    const QUrl result = interceptor.intercept(url, c.type);
    EXPECT_EQ(c.kept ? url : ResourceOnlyUrlInterceptor::kRefused, result) << c.url;
  }
}

std::mutex messagesMutex;
QStringList messages;

void Record(QtMsgType, const QMessageLogContext&, const QString& message) {
  std::lock_guard lock(messagesMutex);
  messages.append(message);
}

// Stands for Qt's own QML folder where it lies in the installation: a module
// there whose qmldir names a script and a document.
class TrustedEngineTest : public ::testing::Test {
 protected:
  kytest::TempDir dir;
  QtMessageHandler previous = nullptr;
  QString errors;

  void SetUp() override {
    fs::create_directories(dir / "imports/Marker");
    std::ofstream(dir / "imports/Marker/qmldir") << "module Marker\nMarker 1.0 marker.js\nThing 1.0 Thing.qml\n";
    std::ofstream(dir / "imports/Marker/marker.js") << "console.log(\"KYVERO-MARKER script ran\")\n";
    std::ofstream(dir / "imports/Marker/Thing.qml")
        << "import KyveroTest\nPlain { property var ran: console.log(\"KYVERO-MARKER document ran\") }\n";
    // A plain object type of the test's own, so that no QML module of Qt is needed.
    static const int plain = qmlRegisterType<QObject>("KyveroTest", 1, 0, "Plain");
    ASSERT_GE(plain, 0);
    messages.clear();
    previous = qInstallMessageHandler(Record);
  }
  void TearDown() override { qInstallMessageHandler(previous); }

  // Creates a resource document that imports the module and uses both entries.
  bool CreateFrom(QQmlEngine& engine) {
    engine.addImportPath(QString::fromStdString((dir / "imports").string()));
    QQmlComponent component(&engine);
    component.setData("import KyveroTest\nimport Marker\n"
                      "Plain { property var thing: Thing {}\n property var script: Marker }\n",
                      QUrl(QStringLiteral("qrc:/qml/test.qml")));
    std::unique_ptr<QObject> object(component.create());
    if (object == nullptr) errors = component.errorString();
    return object != nullptr;
  }

  bool MarkerRan() {
    std::lock_guard lock(messagesMutex);
    return messages.join('\n').contains(QLatin1String("KYVERO-MARKER"));
  }
};

// Without the restrictions the module's script and document run: the fixture shows the harm.
TEST_F(TrustedEngineTest, AnUnrestrictedEngineRunsTheModulesScript) {
  QQmlEngine engine;
  EXPECT_TRUE(CreateFrom(engine)) << errors.toStdString();
  EXPECT_TRUE(MarkerRan()) << messages.join('\n').toStdString();
}

TEST_F(TrustedEngineTest, TheUpdatersEngineRunsNoScriptOrDocumentFromAFolder) {
  QQmlEngine engine;
  ResourceOnlyUrlInterceptor interceptor;
  KeepToTrustedCode(engine, interceptor);
  EXPECT_FALSE(CreateFrom(engine));
  EXPECT_FALSE(MarkerRan()) << messages.join('\n').toStdString();
}

// The program's folder and the environment's import and plugin paths leave the lists.
TEST_F(TrustedEngineTest, ModulesComeOnlyFromQtsFoldersAndPluginsFromBesideTheirQmldir) {
  const std::string outside = (dir / "imports").string();
  kytest::ScopedEnv importPath{"QML_IMPORT_PATH", outside.c_str()};
  kytest::ScopedEnv import2Path{"QML2_IMPORT_PATH", outside.c_str()};
  kytest::ScopedEnv pluginPath{"QML_PLUGIN_PATH", outside.c_str()};
  QQmlEngine engine;
  ASSERT_TRUE(engine.importPathList().contains(QString::fromStdString(outside)));
  ResourceOnlyUrlInterceptor interceptor;
  KeepToTrustedCode(engine, interceptor);
  EXPECT_EQ(TrustedImportPaths(), engine.importPathList());
  EXPECT_EQ(QStringList{"."}, engine.pluginPathList());
  EXPECT_FALSE(engine.importPathList().contains(QCoreApplication::applicationDirPath()));
}

}  // namespace
