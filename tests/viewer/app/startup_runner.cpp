// The viewer's start-up with the page named by the first argument, for the program test.
#include <QString>
#include <QUrl>

#include "app/viewer_startup.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  return runKyveroViewer(argc, argv, QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
}
