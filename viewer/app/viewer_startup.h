// Start-up of the viewer program: identity, logger, controller, QML engine,
// settings defaults, the main page and the event loop, torn down in a fixed order.
#pragma once

#include <QUrl>

// The whole program run; mainPage is "qrc:/qml/main.qml" for the viewer.
// Returns the event loop's exit code: 0 after a quit, -1 when mainPage fails to load.
int runKyveroViewer(int argc, char** argv, const QUrl& mainPage);

// The module "com.quorlane.util" 1.0: the enumerations as Utils, ImagePaintItem, and the
// singleton DialogSupport.
void registerViewerQmlTypes();
