/*
 * Qt tests that check what a photo thread writes for one camera slot and what it logs, plus direct
 * calls to saveRawFrame. Each case starts from a fresh folder in the settings and a renderer
 * feeding a video sink. showFrame pushes a frame and waits until the sink shows it. Only after
 * that does runPhoto run a PhotoSaverThread to completion, and the test then inspects the folder's
 * files and the captured spdlog entries. The cases cover image formats, colour accuracy, scaled
 * and JPEG previews, name collisions, failing folders and full disks, one failure report per
 * shared PhotoPress, and the raw-frame writer.
 */
#include "camera/media/photo_saver_thread.h"

#include <spdlog/spdlog.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QSettings>
#include <QSignalSpy>
#include <QVideoSink>
#include <QtTest>

#include <memory>
#include <vector>

#include "camera/media/camera_frame_renderer.h"
#include "camera/media/photo_press.h"
#include "support/log_capture.h"
#include "support/read_only_folder.h"
#include "viewer/support/bar_frame_rows.h"
#include "viewer/support/test_frames.h"
#include "viewer/support/viewer_test_main.h"

namespace {

// Each call builds a new QSettings on the same organisation and application, so every call reads
// and writes one shared store.
QSettings store() { return QSettings("Quorlane", "KyveroViewer"); }

// Lists only regular files, sorted by name. A folder that does not exist gives an empty list,
// which is how the no-file cases pass.
QStringList photos(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

// Runs one save synchronously: the thread has no parent, is started, and the test waits up to 10 s
// for it to finish before looking at the folder.
void runPhoto(CameraFrameRenderer* renderer, int slot) {
  PhotoSaverThread thread(nullptr, renderer, slot);
  thread.start();
  QVERIFY(thread.wait(10000));
}

// A tmpfs of 1 MiB for the life of the object (needs root, as CI runs).
class SmallDisk {
 public:
  // The folder is made first because the mount needs an existing mount point. A failed mount, for
  // example without root, leaves mounted_ false.
  explicit SmallDisk(const QString& path) : path_(path) {
    QDir().mkpath(path);
    mounted_ = mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=1m") == 0;
  }
  // Unmounts only what this object mounted.
  ~SmallDisk() {
    if (mounted_) umount(QFile::encodeName(path_).constData());
  }
  bool mounted() const { return mounted_; }

 private:
  QString path_;
  bool mounted_ = false;
};

}  // namespace

class PhotoSaverThreadTest : public QObject {
  Q_OBJECT

 private slots:
  // The static counter gives every test function and data row its own folder (photos1, photos2,
  // ...), because cleanup deletes nothing and files from earlier rows would otherwise be counted.
  // The settings are cleared so that formats left by one case cannot leak into the next.
  void init() {
    static int round = 0;
    folder_ = QDir::current().absoluteFilePath(QString("photos%1").arg(++round));
    store().clear();
    store().setValue("imagePath", folder_);
    sink_ = std::make_unique<QVideoSink>();
    renderer_ = std::make_unique<CameraFrameRenderer>(0);
    renderer_->setVideoSink(sink_.get());
  }

  // The renderer was handed the sink's raw pointer, so the renderer is destroyed before the sink.
  void cleanup() {
    renderer_.reset();
    sink_.reset();
  }

  // Format 9 is not one of the listed values, and the row expects it to fall back to BMP. The
  // decodedAs column is the format name QImageReader reports, which is "jpeg" for the .jpg file.
  void savesTheShownPicture_data() {
    QTest::addColumn<int>("imageFormat");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QByteArray>("decodedAs");
    QTest::newRow("PNG") << 0 << "png" << QByteArray("png");
    QTest::newRow("JPG") << 1 << "jpg" << QByteArray("jpeg");
    QTest::newRow("BMP") << 3 << "bmp" << QByteArray("bmp");
    QTest::newRow("other is BMP") << 9 << "bmp" << QByteArray("bmp");
  }

  void savesTheShownPicture() {
    QFETCH(int, imageFormat);
    QFETCH(QString, extension);
    QFETCH(QByteArray, decodedAs);
    store().setValue("imageFormat", imageFormat);
    showFrame(kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 320, 240));
    kytest::LogCapture capture({spdlog::default_logger()});
    runPhoto(renderer_.get(), 3);

    const QStringList files = photos(folder_);  // the folder was made
    QCOMPARE(files.size(), 1);
    // The name is 8 digits, then three two-digit fields and a three-digit field joined by
    // underscores, then _3 for the slot and the extension of the row.
    const QRegularExpression name(R"(^\d{8}_\d\d_\d\d_\d\d_\d{3}_3\.)" + extension + "$");
    QVERIFY2(name.match(files[0]).hasMatch(), qPrintable(files[0]));
    QImageReader reader(folder_ + "/" + files[0]);
    QCOMPARE(reader.format(), decodedAs);
    const QImage saved = reader.read();
    QCOMPARE(saved.size(), QSize(320, 240));
    // The picture is 320 wide with eight bars of 40 pixels each, so x = 100 falls in bar 2
    // (80..119). y = 90 is 3/8 of 240.
    QVERIFY(kytest::nearColour(saved.pixelColor(100, 90), kytest::barColours()[2]));
    QVERIFY(capture.Contains(spdlog::level::info, "[3] Save image to " + folder_.toStdString()));
  }

  // The photo thread converts on the CPU with the frame's matrix and range:
  // the bars are the camera's at every size, JPEG frames at full range.
  void photosShowTheBars_data() {
    // The rows supply the format, width and height columns fetched below.
    kytest::AddBarFrameRows();
  }

  void photosShowTheBars() {
    QFETCH(int, format);
    QFETCH(int, width);
    QFETCH(int, height);
    store().setValue("imageFormat", 0);
    showFrame(kytest::simulatorFrame(KX_IMAGE_FORMAT(format), width, height));
    runPhoto(renderer_.get(), 0);
    const QStringList files = photos(folder_);
    QCOMPARE(files.size(), 1);
    const QImage saved(folder_ + "/" + files[0]);
    QCOMPARE(saved.size(), QSize(width, height));
    // For a 240-high frame this gives y = 90.
    const int y = height * 3 / 8;  // below the number, above the square
    for (int bar = 0; bar < 8; ++bar) {
      // The centre of each bar: for width 320, bar 0 is at x = 20 and bar 7 at x = 300.
      const int x = (2 * bar + 1) * width / 16;
      const QColor colour = saved.pixelColor(x, y);
      QVERIFY2(kytest::nearColour(colour, kytest::barColours()[size_t(bar)], 3),
               qPrintable(QString("bar %1 is %2").arg(bar).arg(colour.name())));
    }
  }

  // A tile at eight-tile size shows a scaled JPEG; the photo is still the
  // camera's whole frame, pixel for pixel what a full-size picture gives.
  void photoOfAScaledPictureIsTheWholeFrame_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("shown");
    // The second row shows a 640×480 frame at 80×60.
    QTest::newRow("1920x1080 at a quarter") << QSize(1920, 1080) << QSize(460, 259);
    QTest::newRow("640x480 at an eighth") << QSize(640, 480) << QSize(80, 60);
  }

  void photoOfAScaledPictureIsTheWholeFrame() {
    QFETCH(QSize, size);
    QFETCH(QSize, shown);
    store().setValue("imageFormat", 0);
    // The same frame (seed 7) is shown twice. The first photo is taken at full display size, and
    // the second after the display is shrunk.
    const auto frame = kytest::simulatorFrame(KX_IMAGE_FORMAT_MJPG, size.width(), size.height(), 7);
    showFrame(frame);
    runPhoto(renderer_.get(), 0);
    renderer_->setDisplaySize(shown);
    showFrame(frame);
    // Waits until the sink really holds a scaled picture, so the second photo is taken while only
    // a scaled preview is on display.
    QTRY_VERIFY(sink_->videoFrame().size().width() < size.width());
    runPhoto(renderer_.get(), 1);

    const QStringList files = photos(folder_);
    QCOMPARE(files.size(), 2);
    const QImage full(folder_ + "/" + files.filter("_0.png").value(0));
    const QImage fromScaled(folder_ + "/" + files.filter("_1.png").value(0));
    QCOMPARE(fromScaled.size(), size);
    // The photo taken from the scaled preview must equal the full-size one pixel for pixel.
    QCOMPARE(fromScaled, full);
    const int y = size.height() * 3 / 8;
    for (int bar = 0; bar < 8; ++bar) {
      const QColor colour = fromScaled.pixelColor((2 * bar + 1) * size.width() / 16, y);
      QVERIFY2(kytest::nearColour(colour, kytest::barColours()[size_t(bar)], 3),
               qPrintable(QString("bar %1 is %2").arg(bar).arg(colour.name())));
    }
  }

  // A photo of black and white glyphs is the JPEG's accurate decode, not the
  // preview's fast one (which turns pixels over at the edges).
  void photoOfAJpegFrameIsItsAccurateDecode_data() {
    QTest::addColumn<int>("imageFormat");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("PNG shown whole") << 0 << QSize();
    QTest::newRow("BMP shown at an eighth") << 3 << QSize(80, 60);
  }

  void photoOfAJpegFrameIsItsAccurateDecode() {
    QFETCH(int, imageFormat);
    QFETCH(QSize, shown);
    store().setValue("imageFormat", imageFormat);
    const auto jpeg = kytest::compressJpeg(kytest::glyphsImage(640, 480), TJSAMP_422);
    const QImage accurate = kytest::decodeJpegRgb(jpeg, 0);
    // A precondition of the check: the fast-DCT decode must differ from the accurate one by more
    // than 128 somewhere, otherwise the photo could not tell the two decodes apart.
    QVERIFY(kytest::largestDifference(kytest::decodeJpegRgb(jpeg, TJFLAG_FASTDCT), accurate) > 128);
    renderer_->setDisplaySize(shown);
    showFrame(kytest::toCaptured(jpeg, 640, 480, KX_IMAGE_FORMAT_MJPG));
    runPhoto(renderer_.get(), 0);
    const QStringList files = photos(folder_);
    QCOMPARE(files.size(), 1);
    const int difference = kytest::largestDifference(QImage(folder_ + "/" + files[0]), accurate);
    // Allows at most 2 levels of difference from the accurate decode. The fast decode's difference
    // is above 128, so it would fail here.
    QVERIFY2(difference >= 0 && difference <= 2, qPrintable(QString("photo off by %1").arg(difference)));
  }

  void noPictureNoFile() {
    kytest::LogCapture capture({spdlog::default_logger()});
    runPhoto(renderer_.get(), 1);
    QVERIFY(photos(folder_).isEmpty());
    QVERIFY(capture.Contains(spdlog::level::err, "[1] Can't save image to " + folder_.toStdString()));
  }

  void folderThatCannotBeMadeFails() {
    // A regular file named blocker makes blocker/photos impossible to create, because its parent
    // is not a folder.
    QFile blocker(QDir::current().absoluteFilePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = blocker.fileName() + "/photos";
    store().setValue("imagePath", folder);
    showFrame(kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 64, 48));
    kytest::LogCapture capture({spdlog::default_logger()});
    runPhoto(renderer_.get(), 0);
    QVERIFY(capture.Contains(spdlog::level::err, "[0] Can't save image to " + folder.toStdString()));
  }

  void photosOfOneMomentNeverOverwrite() {
    showFrame(kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 64, 48));
    // Eight slots at once, and slot 0 twice.
    std::vector<std::unique_ptr<PhotoSaverThread>> threads;
    // Nine threads start together, with slot 0 twice. Nine files are expected, so saves of the
    // same slot in the same moment must get distinct names.
    for (int slot : {0, 1, 2, 3, 4, 5, 6, 7, 0}) threads.push_back(std::make_unique<PhotoSaverThread>(nullptr, renderer_.get(), slot));
    for (auto& thread : threads) thread->start();
    for (auto& thread : threads) QVERIFY(thread->wait(10000));
    const QStringList files = photos(folder_);
    QCOMPARE(files.size(), 9);
    for (const QString& file : files) QVERIFY(!QImage(folder_ + "/" + file).isNull());
  }

  void fullDiskLeavesNoFile() {
    if (geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
    SmallDisk disk(folder_);
    QVERIFY(disk.mounted());
    // Even the raw YUY2 frame below, 1280 × 720 × 2 = 1,843,200 bytes, exceeds the 1,048,576-byte
    // tmpfs.
    store().setValue("imageFormat", 3);  // BMP of 1280 x 720: 2.7 MB
    showFrame(kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 1280, 720));
    kytest::LogCapture capture({spdlog::default_logger()});
    runPhoto(renderer_.get(), 2);
    QVERIFY(capture.Contains(spdlog::level::err, "[2] Can't save image to " + folder_.toStdString()));
    QVERIFY(photos(folder_).isEmpty());

    // A raw frame larger than the disk: no partial file either.
    const auto frame = kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 1280, 720);
    // saveRawFrame reports the failed write with false, and the folder must not keep a partial
    // file.
    QVERIFY(!saveRawFrame(2, frame.buffer, frame.size, frame.format));
    QVERIFY(capture.Contains(spdlog::level::err, "[2] Failed to save image to " + folder_.toStdString() + "/"));
    QVERIFY(photos(folder_).isEmpty());
  }

  // A picture the folder does not take is said once per press, however many
  // slots took it; a written one, or an empty picture (nothing on display is
  // not the folder's fault), is not said.
  void notWrittenIsSaidOncePerPress_data() {
    QTest::addColumn<QString>("folderState");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<int>("said");  // of three photos of one press and one of its own
    QTest::newRow("written") << "writable" << true << 0;
    QTest::newRow("folder cannot be made") << "below a file" << true << 2;
    QTest::newRow("read-only folder") << "read-only" << true << 2;
    QTest::newRow("full disk") << "full" << true << 2;
    QTest::newRow("no picture") << "writable" << false << 0;
    QTest::newRow("no picture, read-only folder") << "read-only" << false << 0;
  }
  void notWrittenIsSaidOncePerPress() {
    QFETCH(QString, folderState);
    QFETCH(bool, picture);
    QFETCH(int, said);
    std::unique_ptr<kytest::ReadOnlyFolder> readOnly;
    std::unique_ptr<SmallDisk> disk;
    if (folderState == "below a file") {
      // Opening for writing creates a regular file at the old folder path, and the photo folder is
      // then set beneath it. photos(folder_) is then empty in this row.
      QFile blocker(folder_);
      QVERIFY(blocker.open(QIODevice::WriteOnly));
      folder_ += "/photos";
      store().setValue("imagePath", folder_);
    } else if (folderState == "read-only") {
      readOnly = std::make_unique<kytest::ReadOnlyFolder>(folder_.toStdString());
      // Some environments cannot make a folder read-only (root, for instance). The helper gives
      // its reason, and the row is skipped.
      if (!readOnly->ReadOnly()) QSKIP(readOnly->Reason().c_str());
    } else if (folderState == "full") {
      if (geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
      disk = std::make_unique<SmallDisk>(folder_);
      QVERIFY(disk->mounted());
      store().setValue("imageFormat", 3);  // BMP of 1280 x 720: 2.7 MB
    }
    // Without a picture, nothing is pushed to the sink, so the threads have nothing to save. The
    // rows expect neither files nor notWritten signals in that case.
    if (picture) showFrame(kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 1280, 720));

    const auto press = std::make_shared<PhotoPress>();
    std::vector<std::unique_ptr<PhotoSaverThread>> threads;
    // Slots 0–2 share one PhotoPress. Slot 3 has none, so it stands for a press of its own. A
    // failing row therefore expects one signal from the shared press and one from slot 3.
    for (int slot : {0, 1, 2}) threads.push_back(std::make_unique<PhotoSaverThread>(nullptr, renderer_.get(), slot, press));
    threads.push_back(std::make_unique<PhotoSaverThread>(nullptr, renderer_.get(), 3));
    std::vector<std::unique_ptr<QSignalSpy>> spies;  // one each: the threads emit at once
    // The spies are attached before any thread starts, so no emission is missed.
    for (auto& thread : threads) spies.push_back(std::make_unique<QSignalSpy>(thread.get(), &PhotoSaverThread::notWritten));
    for (auto& thread : threads) thread->start();
    for (auto& thread : threads) QVERIFY(thread->wait(10000));

    int ofPress = 0;
    for (size_t i = 0; i < spies.size(); ++i) {
      // Every notWritten emission carries the photo folder as its first argument.
      for (const QList<QVariant>& args : *spies[i]) QCOMPARE(args.at(0).toString(), folder_);
      if (i < 3) ofPress += int(spies[i]->count());
    }
    QCOMPARE(ofPress + int(spies[3]->count()), said);
    // Slot 3 must report exactly once when the press reports, and not at all otherwise.
    QCOMPARE(int(spies[3]->count()), said / 2);
    const bool written = folderState == "writable" && picture;
    QCOMPARE(photos(folder_).size(), written ? 4 : 0);
  }

  void rawFramesAreWrittenAsCaptured_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("extension");
    QTest::newRow("MJPG") << int(KX_IMAGE_FORMAT_MJPG) << "jpg";
    QTest::newRow("YUY2") << int(KX_IMAGE_FORMAT_YUY2) << "raw";
    QTest::newRow("NV12") << int(KX_IMAGE_FORMAT_NV12) << "raw";
  }

  void rawFramesAreWrittenAsCaptured() {
    QFETCH(int, format);
    QFETCH(QString, extension);
    // saveRawFrame does not create the folder (see rawFrameNeedsAnExistingFolder), so the folder
    // is made here first.
    QVERIFY(QDir().mkpath(folder_));
    const auto frame = kytest::simulatorFrame(KX_IMAGE_FORMAT(format), 320, 240, 17);
    kytest::LogCapture capture({spdlog::default_logger()});
    QVERIFY(saveRawFrame(6, frame.buffer, frame.size, frame.format));
    QVERIFY(saveRawFrame(6, frame.buffer, frame.size, frame.format));  // same moment: a second file
    const QStringList files = photos(folder_);
    QCOMPARE(files.size(), 2);
    // The raw writer uses its own pattern, and the second file of the same moment gets a -1 suffix
    // before the extension.
    const QRegularExpression name(R"(^\d{4}-\d\d-\d\d\d\d_\d\d_\d\d_\d{3}_6(-1)?\.)" + extension + "$");
    for (const QString& file : files) {
      QVERIFY2(name.match(file).hasMatch(), qPrintable(file));
      QFile written(folder_ + "/" + file);
      QVERIFY(written.open(QIODevice::ReadOnly));
      const QByteArray bytes = written.readAll();
      // The file is byte-for-byte the captured buffer, with no conversion.
      QCOMPARE(bytes, QByteArray(reinterpret_cast<const char*>(frame.buffer.get()), qsizetype(frame.size)));
      QVERIFY(capture.Contains(spdlog::level::info, "[6] Save image to " + written.fileName().toStdString()));
    }
    // YUY2 uses 2 bytes a pixel: 320 × 240 × 2 = 153,600 bytes.
    if (format == KX_IMAGE_FORMAT_YUY2) QCOMPARE(QFileInfo(folder_ + "/" + files[0]).size(), 320 * 240 * 2);
    if (format == KX_IMAGE_FORMAT_MJPG) QCOMPARE(QImage(folder_ + "/" + files[0]).size(), QSize(320, 240));
  }

  void rawFrameNeedsAnExistingFolder() {
    const auto frame = kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 64, 48);
    kytest::LogCapture capture({spdlog::default_logger()});
    QVERIFY(!saveRawFrame(4, frame.buffer, frame.size, frame.format));
    QVERIFY(!QDir(folder_).exists());  // not created here
    QVERIFY(capture.Contains(spdlog::level::err, "[4] Failed to save image to " + folder_.toStdString() + "/"));
  }

  void rawSettingLeavesTheWriteToTheCaptureThread() {
    store().setValue("imageFormat", 2);
    showFrame(kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 64, 48));
    kytest::LogCapture capture({spdlog::default_logger()});
    runPhoto(renderer_.get(), 0);
    // With imageFormat 2, the photo thread neither makes the folder nor logs anything. The test
    // name attributes the write to the capture thread.
    QVERIFY(!QDir(folder_).exists());
    QVERIFY(capture.Entries().empty());
  }

 private:
  // Photos are taken from what the sink shows, so this waits (with QTRY's default timeout) until
  // the pushed frame has reached the sink.
  void showFrame(const kytest::CapturedFrame& frame) {
    renderer_->pushFrame(frame.buffer, frame.width, frame.height, frame.format, frame.size);
    QTRY_VERIFY(sink_->videoFrame().isValid());
  }

  QString folder_;
  std::unique_ptr<QVideoSink> sink_;
  std::unique_ptr<CameraFrameRenderer> renderer_;
};

KYVERO_VIEWER_TEST_MAIN(PhotoSaverThreadTest, QGuiApplication, "offscreen")

#include "photo_saver_thread_test.moc"
