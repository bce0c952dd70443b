// Where the elevated updater takes code from: only what is built into it or
// installed with Qt and signed. Its user's environment, command line, cache
// folder and anything an update archive leaves as data choose none of it.
#pragma once

#include <QQmlAbstractUrlInterceptor>
#include <QStringList>
#include <QUrl>

class QQmlEngine;

// Drops Qt's environment variables that name folders or files of code (and
// the one naming a file to write compiled pipelines to) and turns off every
// compiled-code cache Qt would read from the user's cache folder. Call before
// the application object exists: it reads them.
void DropOutsideCodeSettings();

// Refuses every QML document and script that is not one of the program's resources.
class ResourceOnlyUrlInterceptor : public QQmlAbstractUrlInterceptor {
 public:
  QUrl intercept(const QUrl& url, DataType type) override;
  // What a refused document or script is loaded as instead: a resource that does not exist.
  static const QUrl kRefused;
};

// True for a URL into the program's resources ("qrc:" or ":/").
bool IsResourceUrl(const QUrl& url);

// Modules only from Qt's resource imports and Qt's own QML folder, their
// plugins only beside their qmldir, documents and scripts only from resources.
QStringList TrustedImportPaths();
void KeepToTrustedCode(QQmlEngine& engine, ResourceOnlyUrlInterceptor& interceptor);
