#include "trusted_code.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QQmlEngine>
#include <QtGlobal>

namespace {

constexpr const char* kCodePathVariables[] = {
    "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QML_IMPORT_PATH", "QML2_IMPORT_PATH", "QML_PLUGIN_PATH",
    "QML_DISK_CACHE_PATH", "QML_FORCE_DISK_CACHE",
    // Libraries loaded by name or path: the platform's OpenGL and Vulkan, the testability hook.
    "QT_OPENGL_DLL", "QT_VULKAN_LIB", "QT_LOAD_TESTABILITY",
    // Compiled GPU pipelines read from a file, and the file they are written to
    // (an elevated write to any path the user names).
    "QSG_RHI_PIPELINE_CACHE_LOAD", "QSG_RHI_PIPELINE_CACHE_SAVE"};

}  // namespace

void DropOutsideCodeSettings() {
  for (const char* name : kCodePathVariables) qunsetenv(name);
  // The cache lies in the user's folder under the viewer's names; its check of
  // a compiled unit uses only values a user process can copy.
  qputenv("QML_DISABLE_DISK_CACHE", "1");
  QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
}

const QUrl ResourceOnlyUrlInterceptor::kRefused(QStringLiteral("qrc:/refused-outside-code"));

bool IsResourceUrl(const QUrl& url) {
  if (url.scheme() == QLatin1String("qrc")) return true;
  return url.scheme().isEmpty() && url.path().startsWith(QLatin1String(":/"));
}

QUrl ResourceOnlyUrlInterceptor::intercept(const QUrl& url, DataType type) {
  if (type != QmlFile && type != JavaScriptFile) return url;
  if (IsResourceUrl(url)) return url;
  qWarning("Refused %s: not one of the updater's own resources", qPrintable(url.toString()));
  return kRefused;
}

QStringList TrustedImportPaths() {
  return {QStringLiteral("qrc:/qt-project.org/imports"), QLibraryInfo::path(QLibraryInfo::QmlImportsPath)};
}

void KeepToTrustedCode(QQmlEngine& engine, ResourceOnlyUrlInterceptor& interceptor) {
  engine.setImportPathList(TrustedImportPaths());
  // "." is the qmldir's own folder.
  engine.setPluginPathList({QStringLiteral(".")});
  engine.addUrlInterceptor(&interceptor);
}
