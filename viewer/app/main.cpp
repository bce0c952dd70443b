/*
 * Starts the viewer by handing its arguments and main QML page to runKyveroViewer.
 */
#include <QUrl>

#include "app/viewer_startup.h"

int main(int argc, char** argv) { return runKyveroViewer(argc, argv, QUrl("qrc:/qml/main.qml")); }
