// record_sample --format <MJPG|YUY2|UYVY|NV12> [--width W --height H] --seconds N --out DIR
// Opens the first simulated camera in a viewer slot at the first listed format
// that matches, records N seconds into DIR, waits until the file is finished
// and prints its path as the last line. Exit 0 only for a recording without a
// reported failure.
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "camera/slot/camera.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: record_sample --format <MJPG|YUY2|UYVY|NV12> [--width W --height H] --seconds N --out DIR\n");
  return 2;
}

bool waitFor(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QString formatName;
  int width = 0;
  int height = 0;
  double seconds = -1;
  QString out;
  for (int i = 1; i + 1 < argc; i += 2) {
    const QString option = argv[i];
    const QString value = argv[i + 1];
    bool ok = true;
    if (option == "--format")
      formatName = value.toUpper();
    else if (option == "--width")
      width = value.toInt(&ok);
    else if (option == "--height")
      height = value.toInt(&ok);
    else if (option == "--seconds")
      seconds = value.toDouble(&ok);
    else if (option == "--out")
      out = value;
    else
      return usage();
    if (!ok) return usage();
  }
  const QStringList names{"NONE", "YUY2", "UYVY", "NV12", "MJPG"};
  const int pixelFormat = names.indexOf(formatName);
  if (argc % 2 == 0 || pixelFormat < 1 || seconds <= 0 || out.isEmpty() || width < 0 || height < 0) return usage();

  // The viewer's own settings stay untouched: this program's live in a temporary folder.
  QTemporaryDir config;
  if (!config.isValid()) return 1;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "record_sample: cannot make %s\n", qPrintable(out));
    return 1;
  }
  QSettings("Quorlane", "KyveroViewer").setValue("videoPath", QDir(out).absolutePath());

  Camera slot(0);
  bool broke = false;
  QObject::connect(&slot, &Camera::recordBroke, [&broke] { broke = true; });
  slot.setDeviceWithProfile(0, -1);
  if (!waitFor([&] { return slot.status() == utils::KY_CAM_STREAMING; }, 20000)) {
    std::fprintf(stderr, "record_sample: the first camera does not stream\n");
    return 1;
  }
  const std::vector<KxFormat> formats = slot.formatList();
  int chosen = -1;
  for (size_t i = 0; i < formats.size() && chosen < 0; ++i) {
    const KxFormat& f = formats[i];
    if (f.format == pixelFormat && (width == 0 || f.width == width) && (height == 0 || f.height == height))
      chosen = static_cast<int>(i);
  }
  if (chosen < 0) {
    std::fprintf(stderr, "record_sample: the camera lists no such format\n");
    return 1;
  }
  const KxFormat current = slot.currentFormat();
  const KxFormat& wanted = formats[static_cast<size_t>(chosen)];
  if (current.format != wanted.format || current.width != wanted.width || current.height != wanted.height ||
      current.framerate != wanted.framerate) {
    slot.clickSetFormat(0, chosen);
    slot.waitForTasks();
    // The switch's own status reports first; then the new run's first frame.
    QCoreApplication::processEvents();
    if (!waitFor([&] { return slot.status() == utils::KY_CAM_STREAMING; }, 20000)) {
      std::fprintf(stderr, "record_sample: the format does not stream\n");
      return 1;
    }
  }

  VideoSaver* saver = slot.captureThread()->videoSaver();
  slot.takeVideo();
  const QString path = saver->filePath();
  waitFor([&] { return broke; }, static_cast<int>(seconds * 1000));
  slot.stopTakeVideo();
  const bool finished = waitFor([&] { return !saver->isOpen(); }, 20000);
  slot.setCameraClose();
  slot.waitForTasks();
  QCoreApplication::processEvents();
  if (broke || !finished) {
    std::fprintf(stderr, "record_sample: the recording failed\n");
    return 1;
  }
  std::printf("%s\n", qPrintable(path));
  return 0;
}
