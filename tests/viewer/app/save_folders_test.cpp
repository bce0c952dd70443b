// The photo and video folders of a fresh account: the platform's default
// Pictures and Videos folders are made when a photo, a recording or "Open ...
// Folder" needs them; a folder the user chose is never made by the viewer.
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

#include "app/kyvero_viewer.h"
#include "camera/slot/camera.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"
#include "support/log_capture.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/viewer_test_main.h"

// Stands in for the desktop's file manager: takes every folder it is asked to show.
class FolderOpener : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened << url; }
};

class SaveFoldersTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<KyveroViewer> viewer_;
  FolderOpener opener_;

  // The folder a case sets, made or not; empty for the empty setting.
  static QString folderFor(const QString& kind, const QString& which) {
    const auto location = kind == "photo" ? QStandardPaths::PicturesLocation : QStandardPaths::MoviesLocation;
    if (which.startsWith("default")) return QStandardPaths::writableLocation(location);
    if (which.startsWith("chosen")) return QDir::current().absoluteFilePath("chosen " + kind + " 100%");
    return QString();
  }

  void streamSlotZero() {
    viewer_->setDeviceWithProfile(0, 0, -1);
    QTRY_VERIFY_WITH_TIMEOUT(viewer_->camera(0, "test")->status() == utils::KY_CAM_STREAMING, 10000);
  }

 private slots:
  void initTestCase() {
    QVERIFY(kytest::WriteMakerCameraConfig());
    // The defaults must lie in this test's own home.
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).startsWith(QDir::homePath()));
    QVERIFY(QDir::homePath().startsWith(QDir::cleanPath(QDir::current().absoluteFilePath(".."))));
  }

  void init() {
    kysim::SimulatedSystem::Instance().Reset();
    kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
    QSettings("Quorlane", "KyveroViewer").clear();
    for (const auto location : {QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation})
      QDir(QStandardPaths::writableLocation(location)).removeRecursively();
    for (const char* kind : {"photo", "video"})
      QDir(folderFor(kind, "chosen")).removeRecursively();
    opener_.opened.clear();
    viewer_ = std::make_unique<KyveroViewer>();
    for (int i = 0; i < KyveroViewer::kCameraCount; ++i) viewer_->camera(i, "test")->captureThread()->setReadTimeoutMs(300);
  }

  void cleanup() {
    viewer_.reset();
    QDesktopServices::unsetUrlHandler("file");
    kysim::SimulatedSystem::Instance().Reset();
  }

  void neededFolder_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("works");
    for (const char* name : {"photo", "recording", "open"}) {
      const QString action = name;
      const QByteArray a = action.toUtf8();
      QTest::newRow(a + ", default missing") << action << "default missing" << true;
      QTest::newRow(a + ", default present") << action << "default present" << true;
      QTest::newRow(a + ", chosen missing") << action << "chosen missing" << false;
      QTest::newRow(a + ", chosen present") << action << "chosen present" << true;
      QTest::newRow(a + ", empty") << action << "empty" << false;
    }
  }
  void neededFolder() {
    QFETCH(QString, action);
    QFETCH(QString, which);
    QFETCH(bool, works);
    const bool video = action == "recording";
    const QString folder = folderFor(video ? "video" : "photo", which);
    if (which.endsWith("present")) QVERIFY(QDir().mkpath(folder));
    QSettings("Quorlane", "KyveroViewer").setValue(video ? "videoPath" : "imagePath", folder);
    QSettings("Quorlane", "KyveroViewer").setValue("imageFormat", 2);  // RAW: the camera's next frame, no display needed
    QDesktopServices::setUrlHandler("file", &opener_, "open");
    QSignalSpy alert(viewer_.get(), &KyveroViewer::alert);
    QSignalSpy broke(viewer_.get(), &KyveroViewer::recordBroke);
    kytest::LogCapture capture({spdlog::default_logger()});

    if (action == "open") {
      viewer_->openPhotoFolder();
    } else {
      streamSlotZero();
      if (video)
        viewer_->takeVideo();
      else
        viewer_->takePhoto();
    }

    QCOMPARE(!folder.isEmpty() && QDir(folder).exists(), works);
    QCOMPARE(capture.Contains(spdlog::level::info, "Create default folder " + folder.toStdString()),
             which == "default missing");
    if (!works) {
      if (action == "open") return;  // the file manager was asked; what it shows is its own matter
      QTRY_COMPARE_WITH_TIMEOUT(alert.count(), 1, 2000);
      QCOMPARE(alert.at(0).at(0).toString(), "Folder not found: " + folder);
      QTRY_COMPARE_WITH_TIMEOUT(broke.count(), video ? 1 : 0, 2000);
      QVERIFY(folder.isEmpty() || !QDir(folder).exists());
      return;
    }
    QVERIFY2(alert.isEmpty(), alert.isEmpty() ? "" : qPrintable(alert.at(0).at(0).toString()));
    if (action == "open") {
      QCOMPARE(opener_.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
      QVERIFY(capture.Contains(spdlog::level::info, "Open photo folder, " + folder.toStdString()));
    } else if (video) {
      QTest::qWait(500);
      viewer_->stopTakeVideo();
      QTRY_VERIFY_WITH_TIMEOUT(!QDir(folder).entryList({"*.avi"}, QDir::Files).isEmpty(), 10000);
      QCOMPARE(broke.count(), 0);
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(!QDir(folder).entryList(QDir::Files).isEmpty(), 10000);
    }
    QTest::qWait(100);  // a queued alert would have arrived
    QVERIFY(alert.isEmpty());
  }

  // Without a file manager the user sees an alert naming the folder, besides the log line.
  void openFolderWithoutFileManager_data() {
    QTest::addColumn<bool>("photo");
    QTest::newRow("photo") << true;
    QTest::newRow("video") << false;
  }
  void openFolderWithoutFileManager() {
    QFETCH(bool, photo);
    const QString folder = QDir::current().absoluteFilePath(photo ? "shown photos" : "shown videos");
    QVERIFY(QDir().mkpath(folder));
    QSettings("Quorlane", "KyveroViewer").setValue(photo ? "imagePath" : "videoPath", folder);
    // No handler: the offscreen platform has no desktop services, as a desktop without a file manager.
    QSignalSpy alert(viewer_.get(), &KyveroViewer::alert);
    kytest::LogCapture capture({spdlog::default_logger()});
    if (photo)
      viewer_->openPhotoFolder();
    else
      viewer_->openVideoFolder();
    const QString kind = photo ? "photo" : "video";
    QVERIFY(capture.Contains(spdlog::level::err, ("Can't open " + kind + " folder, " + folder).toStdString()));
    QCOMPARE(alert.count(), 1);
    QCOMPARE(alert.at(0).at(0).toString(), "Can't open " + kind + " folder: " + folder);
    QVERIFY(alert.at(0).at(1).toString().contains(photo ? "Options > Image" : "Options > Video"));
  }
};

// The home folder moves into the test's temporary folder too: the defaults are made there.
int main(int argc, char** argv) {
  QTemporaryDir dir;
  if (!dir.isValid() || !QDir(dir.path()).mkpath("home")) return EXIT_FAILURE;
  qputenv("HOME", QFile::encodeName(dir.path() + "/home"));
  if (!kytest::PrepareViewerTestEnvironment(dir, "offscreen")) return EXIT_FAILURE;
  QGuiApplication app(argc, argv);
  SaveFoldersTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "save_folders_test.moc"
