// main() of a viewer Qt Test program: before the application object exists,
// the per-user places (settings, data) and the working folder move into a
// temporary folder, and the viewer's organisation and application names are set.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

namespace kytest {

// platform: the Qt platform plugin, e.g. "offscreen"; nullptr keeps the default (a pixel check under Xvfb).
inline bool PrepareViewerTestEnvironment(QTemporaryDir& dir, const char* platform) {
  if (!dir.isValid()) return false;
  const QString root = dir.path();
  for (const char* sub : {"config", "data", "work", "runtime"}) QDir(root).mkpath(sub);
  QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime"));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
  qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
  if (platform != nullptr) qputenv("QT_QPA_PLATFORM", platform);
  QCoreApplication::setOrganizationName("Quorlane");
  QCoreApplication::setApplicationName("KyveroViewer");
  return QDir::setCurrent(root + "/work");
}

}  // namespace kytest

#define KYVERO_VIEWER_TEST_MAIN(TestObject, Application, platform)          \
  int main(int argc, char** argv) {                                         \
    QTemporaryDir kyveroTestDir;                                            \
    if (!kytest::PrepareViewerTestEnvironment(kyveroTestDir, platform)) {   \
      qCritical("cannot prepare the temporary test folder");                \
      return EXIT_FAILURE;                                                  \
    }                                                                       \
    Application app(argc, argv);                                            \
    TestObject test;                                                        \
    return QTest::qExec(&test, argc, argv);                                 \
  }
