/*
 * Tests a ProfileStore that keeps each camera's profile list in one JSON file. The tests cover
 * loading, the list commands, import and export, schema checks, conversion of the older key
 * layout, and how files that cannot be read are set aside. They also cover writes that fail on a
 * full, read-only or locked file, where the store keeps the change in memory, and two stores
 * sharing one file, where per-device revisions decide whether a command is refused. SmallDisk and
 * Unwritable create those failing disks with tmpfs and bind mounts, which needs root. Page tracks
 * the revisions a viewer page was shown. init and cleanup give each test function a fresh
 * temporary folder, and LogCapture checks the messages.
 */
#include "camera/profiles/profile_store.h"

#include <sys/mount.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/util/viewer_sleep.h"
#include "support/log_capture.h"
#include "viewer/support/viewer_test_main.h"

namespace {

using Operations = std::function<void(ProfileStore&)>;
using Command = std::function<int(ProfileStore&)>;

// Returns an empty array when the file cannot be opened, so a missing file and an empty one read
// the same; tests that need to tell them apart use QFile::exists instead.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates an existing file. The result is true only when the whole buffer was written,
// so a short write on a full disk reports false.
bool writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Invalid JSON or a top-level array gives an empty object. Comparing parsed objects ignores
// formatting, key order and line ends, so tests compare content rather than bytes.
QJsonObject parse(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }

// Every ISP control is 1 except Brightness, which callers choose. The concurrent-read test sets
// Brightness to the same number as the UID, so a profile whose two values differ shows a
// half-applied save.
QJsonObject ispValues(int brightness = 0) {
  QJsonObject isp;
  for (const char* key : {"ExposureGain", "ExposureMode", "ExposureTime", "ExposureMinTime", "ExposureMaxTime",
                          "WhiteBalanceMode", "WhiteBalanceTemperature", "BacklightCompensation", "JpegQual",
                          "Contrast", "Denoise", "SpecialEffectMode", "FlipMode", "FlickMode", "Gamma", "Saturation",
                          "Sharpness", "Zoom", "Pan", "Tilt"})
    isp.insert(key, 1);
  isp.insert("Brightness", brightness);
  return isp;
}

// Every UVC control takes 2, which differs from the ISP group's 1.
QJsonObject uvcValues() {
  QJsonObject uvc;
  for (const char* key : {"WhiteBalanceMode", "WhiteBalanceTemperature", "Brightness", "Contrast", "ExposureMode",
                          "ExposureTime", "ExposureGain", "Gamma", "Saturation", "Sharpness", "Pan", "Tilt", "Zoom",
                          "BacklightCompensation"})
    uvc.insert(key, 2);
  return uvc;
}

// A profile document that passes the schema.
QJsonObject validProfile(const QString& product, const QString& name = "Daylight") {
  // The default name "Daylight" is the name that import tests expect in the device's list
  // afterwards. ProductName picks the device the profile is imported under.
  return QJsonObject{
      {"ProfileName", name},
      {"ProductName", product},
      {"ProfileVersion", "2"},
      {"ControlMode", "ISP"},
      {"GenerateDate", "2026-12-01T10:00:00"},
      {"UID", "00112233"},
      {"CameraProfile", QJsonObject{{"Width", 1280}, {"Height", 720}, {"Framerate", 30}, {"PixelFormat", "MJPG"}}},
      {"ISPProfiles", ispValues()},
      {"UVCProfiles", uvcValues()},
  };
}

// Looks for an exact match of level and text. On a miss it echoes every captured line through
// qInfo before returning false, so a failed check shows what was logged instead.
bool hasLine(const kytest::LogCapture& capture, spdlog::level::level_enum level, const std::string& text) {
  for (const kytest::LogLine& line : capture.Entries())
    if (line.level == level && line.text == text) return true;
  for (const kytest::LogLine& line : capture.Entries()) qInfo("logged: %s", line.text.c_str());
  return false;
}

// A small tmpfs for the life of the object (needs root, as CI runs).
class SmallDisk {
 public:
  // mounted_ records whether the mount call returned 0, for example only when run as root. If it
  // failed, mounted() is false and the destructor leaves the folder alone. The default option
  // limits the tmpfs to 64 KiB.
  explicit SmallDisk(const QString& path, const char* options = "size=64k") : path_(path) {
    QDir().mkpath(path);
    mounted_ = mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options) == 0;
  }
  // Runs when the test function returns, before cleanup() deletes the temporary folder, so the
  // folder is no longer a mount point when QTemporaryDir removes it.
  ~SmallDisk() {
    if (mounted_) umount(QFile::encodeName(path_).constData());
  }
  bool mounted() const { return mounted_; }
  // Remounts the same tmpfs in place, so its files stay and only writes are refused.
  // Unwritable::restore reverses this with MS_REMOUNT without MS_RDONLY.
  bool remountReadOnly() {
    return mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Fills the rest of the disk; the filler file is returned for removal.
  QString fill() {
    // The filler sits inside the mount, so removing it gives the space back.
    const QString filler = path_ + "/filler";
    QFile file(filler);
    // When the filler cannot be created, its path is still returned, but the disk has not been
    // filled.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return filler;
    // Unbuffered makes each write reach the file system at once, so the loops see the disk-full
    // failure at the write that hits it rather than at a later flush.
    const QByteArray block(1024, 'x');
    // Whole 1 KiB blocks take most of the space quickly; the first short or failed block ends the
    // loop.
    while (file.write(block) == block.size()) {
    }
    const QByteArray byte(1, 'x');
    // Single bytes then use up the remainder below 1 KiB, so after this loop not one byte is free
    // for a later write.
    while (file.write(byte) == 1) {
    }
    return filler;
  }

 private:
  // The mount point, reused by unmount and by remountReadOnly.
  QString path_;
  // Set only by the constructor's mount; remountReadOnly does not change it.
  bool mounted_ = false;
};

// Keeps a profile file in a SmallDisk from taking a change, in one of three
// ways, until restore(): another program holds its lock, its folder is
// read-only (no lock file can be made), or the file itself is (the write
// fails after the lock).
class Unwritable {
 public:
  // folder is the SmallDisk's mount point and path is the profile file inside it. cause is one of
  // the three strings used in the data tables, and any other string takes the bind-mount branch of
  // apply().
  Unwritable(SmallDisk& disk, QString folder, QString path, QString cause)
      : disk_(disk), folder_(std::move(folder)), path_(std::move(path)), cause_(std::move(cause)) {}
  // Tests declare this after the SmallDisk, so it is destroyed first. Even after a failed QVERIFY,
  // the lock is released and the mounts are undone before the disk is unmounted.
  ~Unwritable() { restore(); }
  bool apply() {
    // Compares against the exact strings of the data rows.
    if (cause_ == "lock held") {
      // The lock file object lives in held_, so the lock stays held until restore() rather than
      // ending with this call.
      held_ = std::make_unique<QLockFile>(path_ + ".lock");
      // A timeout of 0 makes tryLock fail at once instead of waiting when the lock is already
      // held.
      return held_->tryLock(0);
    }
    // readOnly_ remembers the success, so restore() remounts writable only what this call changed;
    // the assignment's value is returned.
    if (cause_ == "folder read-only") return readOnly_ = disk_.remountReadOnly();
    // The file bound over itself, read-only: the folder still takes the lock file.
    const QByteArray native = QFile::encodeName(path_);
    // On Linux a bind mount ignores MS_RDONLY when it is created; the read-only flag takes effect
    // only through the following remount, hence two calls. bound_ is set after the first call, so
    // restore() unmounts the bind even if the remount fails.
    bound_ = mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) == 0;
    return bound_ && mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  // Each step clears its flag after undoing it. A second call, such as the destructor's after an
  // explicit restore(), does nothing and returns true.
  bool restore() {
    bool done = true;
    if (held_) held_->unlock();
    held_.reset();
    // Remounting without MS_RDONLY makes the tmpfs writable again, and its contents stay in place.
    if (readOnly_) done = mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_REMOUNT, nullptr) == 0;
    readOnly_ = false;
    // The "&& done" keeps a false left by a failed remount, so the result is true only when every
    // undo succeeded.
    if (bound_) done = umount(QFile::encodeName(path_).constData()) == 0 && done;
    bound_ = false;
    return done;
  }

 private:
  // Held by reference, so the SmallDisk must outlive this object, as it does in the tests that
  // declare it first.
  SmallDisk& disk_;
  QString folder_;
  QString path_;
  QString cause_;
  // Non-null only while "lock held" is applied.
  std::unique_ptr<QLockFile> held_;
  bool readOnly_ = false;
  // True once the file has been bound over itself, so that restore() unmounts the bind.
  bool bound_ = false;
};

// What one viewer's page shows of each camera: the list its store reported
// to it, moved on by the page's own changes; a command is given for it.
struct Page {
  // For each device, the list revision the page last saw: from profileList() at load, from
  // given.after after the page's own successful command, or renewed from the store after a
  // refusal.
  std::map<QString, uint64_t> shown;
  // Set by of(), so the test knows which entry of shown to update after the command.
  QString device;
  // Passed to the store with each command. After a command returns 0, the test reads the store's
  // given.after from it.
  ProfileStore::Given given;
  QString importFile;  // a valid profile of "Cam B"

  // Resets given first, so no field left by the previous command, such as after or keptUnwritten,
  // carries over. shown.at throws for a device the page was never given; the test fills in Cam A,
  // Cam B and Cam C. The returned pointer points into this Page, so it stays valid for the whole
  // command.
  ProfileStore::Given* of(const QString& name) {
    device = name;
    given = ProfileStore::Given();
    given.revision = shown.at(name);
    return &given;
  }
};

// One command of one of two stores on the same file, and what it returns.
struct SharedStep {
  // Index, 0 or 1, into the test's two stores and their pages.
  int store;
  // Receives the chosen store and that store's own page, so the command can pass the page's
  // revision through Page::of.
  std::function<int(ProfileStore&, Page&)> command;
  // The return code expected: 0 or ProfileStore::kListChanged in the data rows.
  int result;
};
using SharedSteps = std::vector<SharedStep>;

}  // namespace

// These declarations let QTest columns and QFETCH carry the std::function and vector types used in
// the data tables.
Q_DECLARE_METATYPE(Operations)
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(SharedSteps)

class ProfileStoreTest : public QObject {
  Q_OBJECT

 private:
  // Recreated by init() and destroyed by cleanup() for every test function, so no file outlives a
  // test.
  std::unique_ptr<QTemporaryDir> dir_;
  // The store's file inside dir_. damagedFilesKeptAside moves it into a subfolder for some rows,
  // and init() resets it.
  QString path_;

  // Only valid between init() and cleanup(), while dir_ exists.
  QString file(const QString& name) const { return dir_->filePath(name); }

 private slots:
  void init() {
    // Created under the working directory; QTemporaryDir replaces the X's with a unique suffix.
    dir_ = std::make_unique<QTemporaryDir>(QDir::current().absoluteFilePath("store-XXXXXX"));
    QVERIFY(dir_->isValid());
    // The file does not exist yet; tests that need content write it first.
    path_ = file("profiles.json");
  }

  void cleanup() { dir_.reset(); }

  void operations_data() {
    QTest::addColumn<QByteArray>("initial");  // empty: no file
    QTest::addColumn<Operations>("operations");
    QTest::addColumn<QByteArray>("expected");  // the file's JSON afterwards
    QTest::addColumn<QStringList>("lines");    // lines logged, in order, among others

    // With no file, the first add creates it holding only the device member and the profile's
    // name.
    QTest::newRow("new device") << QByteArray() << Operations([](ProfileStore& s) { s.addProfile("Cam A", "P1"); })
                                << QByteArray(R"({"Cam A":{"profiles":[{"ProfileName":"P1"}]}})")
                                << QStringList{"Add new profile P1", "Add profile successful"};
    // Cam A's member passes through unchanged while Cam B is added beside it.
    QTest::newRow("second device kept apart")
        << QByteArray(R"({"Cam A":{"profiles":[{"ProfileName":"P1"}]}})")
        << Operations([](ProfileStore& s) { s.addProfile("Cam B", "P1"); })
        << QByteArray(R"({"Cam A":{"profiles":[{"ProfileName":"P1"}]},"Cam B":{"profiles":[{"ProfileName":"P1"}]}})")
        << QStringList{"Add profile successful"};
    // Index 1 is P2, so only the second entry is renamed and P1 stays.
    QTest::newRow("rename") << QByteArray()
                            << Operations([](ProfileStore& s) {
                                 s.addProfile("Cam A", "P1");
                                 s.addProfile("Cam A", "P2");
                                 s.editProfileName("Cam A", 1, "Night");
                               })
                            << QByteArray(R"({"Cam A":{"profiles":[{"ProfileName":"P1"},{"ProfileName":"Night"}]}})")
                            << QStringList{"Rename profile from P2 to Night: P2", "Rename profile successful"};
    // The default is set to index 2 and then index 0 of three is deleted. The expected file still
    // holds DefaultProfile 2 while the list shrinks to P2 and P3: the delete leaves the stored
    // default as it was.
    QTest::newRow("delete keeps DefaultProfile")
        << QByteArray()
        << Operations([](ProfileStore& s) {
             for (const char* name : {"P1", "P2", "P3"}) s.addProfile("Cam A", name);
             s.setDefaultProfile("Cam A", 2);
             s.deleteProfile("Cam A", 0);
           })
        << QByteArray(R"({"Cam A":{"DefaultProfile":2,"profiles":[{"ProfileName":"P2"},{"ProfileName":"P3"}]}})")
        << QStringList{"Delete profile P1"};
    // A null device member is replaced by an object holding the new profile, and Cam B's empty
    // list is written back as it was.
    QTest::newRow("null device member")
        << QByteArray(R"({"Cam A":null,"Cam B":{"profiles":[]}})")
        << Operations([](ProfileStore& s) { s.addProfile("Cam A", "P1"); })
        << QByteArray(R"({"Cam A":{"profiles":[{"ProfileName":"P1"}]},"Cam B":{"profiles":[]}})")
        << QStringList{"Add profile successful"};
    // The object given to saveProfile replaces the whole element at index 1; no key of the earlier
    // element survives unless the new object has it.
    QTest::newRow("save replaces the element")
        << QByteArray()
        << Operations([](ProfileStore& s) {
             s.addProfile("Cam A", "P1");
             s.addProfile("Cam A", "P2");
             s.saveProfile("Cam A", 1, QJsonObject{{"ProfileName", "P2"}, {"UID", "AB"}});
           })
        << QByteArray(R"({"Cam A":{"profiles":[{"ProfileName":"P1"},{"ProfileName":"P2","UID":"AB"}]}})")
        << QStringList{"Save profile successful"};
  }
  // Runs one row: writes the initial file if any, loads a store, applies the row's operations,
  // then compares the file's JSON and looks for the expected log lines.
  void operations() {
    QFETCH(QByteArray, initial);
    QFETCH(Operations, operations);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, lines);
    if (!initial.isEmpty()) QVERIFY(writeAll(path_, initial));
    // Capture starts before the store is built, so messages logged by load() are caught too.
    kytest::LogCapture capture({spdlog::default_logger()});
    ProfileStore store;
    store.load(path_);
    operations(store);
    // Parsed comparison, so the store's own formatting of the file does not matter.
    QCOMPARE(parse(readAll(path_)), parse(expected));
    std::vector<std::string> logged = capture.Lines();
    // Each expected line is searched from where the previous one was found, so the lines must
    // appear in the given order, with any other lines between them.
    auto at = logged.begin();
    for (const QString& line : lines) {
      at = std::find(at, logged.end(), line.toStdString());
      QVERIFY2(at != logged.end(), qPrintable(line));
    }
  }

  // Refused indexes change nothing: not the memory copy, not a byte of the file.
  void indexOutOfRangeLeavesTheFile() {
    // The final check compares bytes, so any rewrite of the file fails it, not just a change of
    // content.
    const QByteArray initial = "{\r\n  \"Cam A\": {\"profiles\": [{\"ProfileName\": \"P1\"}]},\r\n  \"Cam B\": null\r\n}\r\n";
    QVERIFY(writeAll(path_, initial));
    ProfileStore store;
    store.load(path_);
    // -1 is negative, 1 is one past the last entry of a one-entry list, and 7 is far beyond it.
    for (int index : {-1, 1, 7}) {
      store.saveProfile("Cam A", index, validProfile("Cam A"));
      store.editProfileName("Cam A", index, "X");
      store.deleteProfile("Cam A", index);
      store.setDefaultProfile("Cam A", index);
      // Cam B is null, so it has no index 0. Cam C is absent, so a save at 0 on it is refused too
      // and no Cam C member is created.
      store.deleteProfile("Cam B", 0);
      store.saveProfile("Cam C", 0, validProfile("Cam C"));
      // An index out of range gives an empty object rather than a neighbouring profile.
      QCOMPARE(store.getProfile("Cam A", index), QJsonObject());
      QVERIFY(!store.isProfileAvailable("Cam A", index));
    }
    QCOMPARE(readAll(path_), initial);
    // The memory copy is unchanged as well as the file.
    QCOMPARE(store.getProfileNames("Cam A"), QStringList{"P1"});
    QCOMPARE(store.getProfileNames("Cam B"), QStringList());
    QCOMPARE(store.getProfileNames("Cam C"), QStringList());
  }

  // Builds a file whose Cam A list holds four profiles that differ in which keys they have, then
  // checks what each query returns for each one.
  void queries() {
    QJsonObject full = validProfile("Cam A", "Full");
    QJsonObject nullCamera = validProfile("Cam A", "Null camera");
    // The key is kept, but its value is null rather than an object.
    nullCamera.insert("CameraProfile", QJsonValue::Null);
    // This profile keeps CameraProfile but has no name and no control groups.
    QJsonObject nameless = validProfile("Cam A");
    nameless.remove("ProfileName");
    nameless.remove("ISPProfiles");
    nameless.remove("UVCProfiles");
    const QJsonObject root{
        {"Cam A",
         QJsonObject{{"DefaultProfile", 2},
                     {"profiles", QJsonArray{full, QJsonObject{{"ProfileName", "Only a name"}}, nullCamera, nameless}}}},
        {"Cam B", QJsonObject{{"profiles", QJsonArray{}}}}};
    QVERIFY(writeAll(path_, QJsonDocument(root).toJson()));
    ProfileStore store;
    store.load(path_);
    // A profile without ProfileName appears as an empty string, so positions in the names list
    // still match indexes.
    QCOMPARE(store.getProfileNames("Cam A"), (QStringList{"Full", "Only a name", "Null camera", ""}));
    QCOMPARE(store.getDefaultProfile("Cam A"), 2);
    // A device whose member has no DefaultProfile, and a device absent from the file, both give 0.
    QCOMPARE(store.getDefaultProfile("Cam B"), 0);
    QCOMPARE(store.getDefaultProfile("Nobody"), 0);
    // The expected values, in order: the complete profile is available. The name-only profile and
    // the one with a null CameraProfile are not. The profile missing its name and control groups
    // but keeping CameraProfile is available.
    const std::vector<bool> available{true, false, false, true};
    for (int i = 0; i < 4; ++i) QCOMPARE(store.isProfileAvailable("Cam A", i), available[size_t(i)]);
    // A complete profile comes back exactly as stored.
    QCOMPARE(store.getProfile("Cam A", 0), full);

    // A profile without control groups comes back with both, empty.
    const QJsonObject named = store.getProfile("Cam A", 3);
    QCOMPARE(named.value("ISPProfiles"), QJsonValue(QJsonObject()));
    QCOMPARE(named.value("UVCProfiles"), QJsonValue(QJsonObject()));
  }

  void oldLayoutConversion_data() {
    QTest::addColumn<QJsonObject>("old");
    QTest::addColumn<QJsonObject>("uvc");
    QTest::addColumn<QJsonObject>("isp");  // the keys that differ from the defaults

    // Older key names map to new ones. WB_Auto true becomes WhiteBalanceMode 1 and Exp_Auto false
    // becomes ExposureMode 0, while Temperature, Exposure and Gain are renamed with their values.
    // In the ISP group, Gamma 1.8 becomes 18 and Jpeg_Qual 85.9 becomes 85. Unknown and the
    // top-level "files" are dropped. The UVC group gains BacklightCompensation 240 although the
    // input has none.
    QTest::newRow("older keys") << QJsonObject{{"ProfileName", "Old"},
                                               {"files", QJsonArray{"a.json"}},
                                               {"UVCProfiles", QJsonObject{{"WB_Auto", true},
                                                                           {"Temperature", 4600},
                                                                           {"Exp_Auto", false},
                                                                           {"Exposure", -6},
                                                                           {"Gain", 12},
                                                                           {"Brightness", 3}}},
                                               {"ISPProfiles", QJsonObject{{"AWB_MODE", true},
                                                                           {"Zoom_CTX", 0.5},
                                                                           {"Gamma", 1.8},
                                                                           {"Jpeg_Qual", 85.9},
                                                                           {"AE_EXP_TIME", 10000},
                                                                           {"Unknown", 7}}}}
                                << QJsonObject{{"WhiteBalanceMode", 1}, {"WhiteBalanceTemperature", 4600},
                                               {"ExposureMode", 0},     {"ExposureTime", -6},
                                               {"ExposureGain", 12},    {"Brightness", 3},
                                               {"BacklightCompensation", 240}}
                                << QJsonObject{{"WhiteBalanceMode", 1}, {"Pan", 5},           {"Gamma", 18},
                                               {"JpegQual", 85},        {"ExposureTime", 10000}};
    // Where the new key is present too, its value wins: WhiteBalanceMode 1 beats WB_Auto false,
    // and the old key is not kept. In ISP, Backlight_Compensation 2.5 becomes 25, while in UVC 5
    // stays 5.
    QTest::newRow("new key present wins, old one dropped")
        << QJsonObject{{"ProfileName", "Mixed"},
                       {"UVCProfiles", QJsonObject{{"WB_Auto", false}, {"WhiteBalanceMode", 1},
                                                   {"Backlight_Compensation", 5}}},
                       {"ISPProfiles", QJsonObject{{"AWB_MODE", false}, {"Backlight_Compensation", 2.5}}}}
        << QJsonObject{{"WhiteBalanceMode", 1}, {"BacklightCompensation", 5}}
        << QJsonObject{{"WhiteBalanceMode", 0}, {"BacklightCompensation", 25}};
    // With none of the keys, UVC still gets BacklightCompensation 240 and ISP gets every default
    // unchanged.
    QTest::newRow("none of the keys") << QJsonObject{{"ProfileName", "Bare"}}
                                      << QJsonObject{{"BacklightCompensation", 240}} << QJsonObject();
  }
  // Loads a file holding one older-layout profile and checks the converted copy that getProfile
  // returns against the row's expectations.
  void oldLayoutConversion() {
    QFETCH(QJsonObject, old);
    QFETCH(QJsonObject, uvc);
    QFETCH(QJsonObject, isp);
    // The full ISP default set of 21 keys. The row's entries overwrite it at the next line, so the
    // converted ISP group is expected to hold exactly these keys, with any values that differ.
    QJsonObject expectedIsp{{"ExposureGain", 1},     {"ExposureMode", 2},
                            {"ExposureTime", 33333}, {"ExposureMinTime", 16666},
                            {"ExposureMaxTime", 66666}, {"WhiteBalanceMode", 1},
                            {"WhiteBalanceTemperature", 5000}, {"BacklightCompensation", 10},
                            {"Brightness", 0},       {"JpegQual", 100},
                            {"Contrast", 0},         {"Denoise", 0},
                            {"SpecialEffectMode", 0}, {"FlipMode", 0},
                            {"FlickMode", 0},        {"Gamma", 22},
                            {"Saturation", 10},      {"Sharpness", 0},
                            {"Zoom", 10},            {"Pan", 5},
                            {"Tilt", 5}};
    for (auto it = isp.begin(); it != isp.end(); ++it) expectedIsp.insert(it.key(), it.value());

    // The converted copy is compared with this initial text at the end.
    const QByteArray initial = QJsonDocument(QJsonObject{{"Cam A", QJsonObject{{"profiles", QJsonArray{old}}}}}).toJson();
    QVERIFY(writeAll(path_, initial));
    kytest::LogCapture capture({spdlog::default_logger()});
    ProfileStore store;
    store.load(path_);
    const QJsonObject converted = store.getProfile("Cam A", 0);
    // The version is added as the string "2", not a number.
    QCOMPARE(converted.value("ProfileVersion"), QJsonValue("2"));
    QCOMPARE(converted.value("ProfileName"), old.value("ProfileName"));
    // The older layout's file list does not survive conversion.
    QVERIFY(!converted.contains("files"));
    QCOMPARE(converted.value("UVCProfiles").toObject(), uvc);
    QCOMPARE(converted.value("ISPProfiles").toObject(), expectedIsp);
    // Conversion is logged once the old layout is recognised.
    QVERIFY(hasLine(capture, spdlog::level::info, "Converted old schema profile to new schema format"));
    QCOMPARE(readAll(path_), initial);  // only the returned copy is converted
  }

  // Numbers beyond an int (after the older layout's x10) take the key's default and are logged.
  void oldLayoutValuesOutsideInt() {
    // Worked limits, with the older layout's values multiplied by ten. Gamma 2.2e8 becomes 2.2e9,
    // above 2147483647, so it takes the default 22. Saturation 214748364.7 becomes exactly
    // 2147483647 and is kept. Contrast -214748364.8 becomes -2147483648, the lowest int, and is
    // kept too. The other three are out of range whether scaled or not.
    const QJsonObject old{{"ProfileName", "Huge"},
                          {"ISPProfiles", QJsonObject{{"Brightness", 1e12},
                                                      {"AE_EXP_TIME", 5e9},
                                                      {"Jpeg_Qual", -1e20},
                                                      {"Gamma", 2.2e8},
                                                      {"Saturation", 214748364.7},
                                                      {"Contrast", -214748364.8}}}};
    // The profile sits under Cam A as the only entry.
    QVERIFY(writeAll(path_, QJsonDocument(QJsonObject{{"Cam A", QJsonObject{{"profiles", QJsonArray{old}}}}}).toJson()));
    kytest::LogCapture capture({spdlog::default_logger()});
    ProfileStore store;
    store.load(path_);
    const QJsonObject isp = store.getProfile("Cam A", 0).value("ISPProfiles").toObject();
    QCOMPARE(isp.value("Brightness").toInt(), 0);
    QCOMPARE(isp.value("ExposureTime").toInt(), 33333);
    QCOMPARE(isp.value("JpegQual").toInt(), 100);
    QCOMPARE(isp.value("Gamma").toInt(), 22);
    // The top of the int range is still inside it.
    QCOMPARE(isp.value("Saturation").toInt(), 2147483647);
    // The bottom of the int range is still inside it.
    QCOMPARE(isp.value("Contrast").toInt(), -2147483648);
    // Each message names the older key and the value as read, before scaling, together with the
    // default used in its place.
    for (const char* line : {"Profile value of Brightness is out of range: 1e+12, the default 0 is used",
                             "Profile value of AE_EXP_TIME is out of range: 5e+09, the default 33333 is used",
                             "Profile value of Jpeg_Qual is out of range: -1e+20, the default 100 is used",
                             "Profile value of Gamma is out of range: 2.2e+08, the default 22 is used"})
      QVERIFY2(hasLine(capture, spdlog::level::err, line), line);
    // Values exactly at the int limits are converted without any message naming them.
    for (const std::string& logged : capture.Lines())
      QVERIFY2(logged.find("Saturation") == std::string::npos && logged.find("Contrast") == std::string::npos,
               logged.c_str());
  }

  // Each row is one candidate import file, the result importProfile should return, and the error
  // lines it should log.
  void import_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no file
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("lines");  // error lines, exactly as logged

    // ProductName "Other camera" differs from the store's own device, so a successful import shows
    // up under a new device.
    const QJsonObject valid = validProfile("Other camera");
    QTest::newRow("valid") << QJsonDocument(valid).toJson() << 0 << QStringList();
    QJsonObject noIsp = valid;
    noIsp.remove("ISPProfiles");
    // A missing required key is reported at the document root "#", with the keyword "required".
    QTest::newRow("missing ISPProfiles")
        << QJsonDocument(noIsp).toJson() << -1
        << QStringList{"Validation of schema failed, here is why: ", "Invalid schema: #", "Invalid keyword: required",
                       "Invalid document: #"};
    QJsonObject ispText = valid;
    ispText.insert("ISPProfiles", "bright");
    // A string where the schema wants an object fails the "type" keyword at that member's path.
    QTest::newRow("a string in ISPProfiles")
        << QJsonDocument(ispText).toJson() << -1
        << QStringList{"Invalid schema: #/properties/ISPProfiles", "Invalid keyword: type",
                       "Invalid document: #/ISPProfiles"};
    QJsonObject brightText = valid;
    QJsonObject brightIsp = ispValues();
    brightIsp.insert("Brightness", "high");
    brightText.insert("ISPProfiles", brightIsp);
    // A wrong type deep inside a group is reported with the full path down to the key.
    QTest::newRow("a string for a value")
        << QJsonDocument(brightText).toJson() << -1
        << QStringList{"Invalid keyword: type", "Invalid document: #/ISPProfiles/Brightness"};
    // Import does not convert the older layout: such a file simply fails the required-key check.
    QTest::newRow("older layout")
        << QJsonDocument(QJsonObject{{"ProfileName", "Old"}, {"ProductName", "Other camera"},
                                     {"ISPProfiles", QJsonObject{{"AWB_MODE", true}}}})
               .toJson()
        << -1 << QStringList{"Invalid keyword: required"};
    // A truncated document fails in the JSON parser, before any schema check.
    QTest::newRow("not JSON") << QByteArray("{\"ProfileName\": ") << -1
                              << QStringList{"Load json profiles failed: unterminated object"};
    // A top-level array parses but fails the required-key check at the root.
    QTest::newRow("top-level array") << QByteArray("[{\"ProfileName\": \"A\"}]") << -1
                                     << QStringList{"Invalid keyword: required", "Invalid document: #"};
    // importProfile ignores the %1 here; import() replaces it with the actual import path before
    // looking for the line.
    QTest::newRow("no file") << QByteArray() << -1 << QStringList{"Not found import Json file: %1"};
  }
  // Runs one row against a store whose file already holds an unrelated device, so a failed import
  // can be shown to leave that file byte for byte.
  void import() {
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QStringList, lines);
    QVERIFY(writeAll(path_, R"({"Mine": {"profiles": [{"ProfileName": "P1"}]}})"));
    const QByteArray before = readAll(path_);
    const QString importPath = file("import.json");
    // For the "no file" row nothing is written, so the import path does not exist.
    if (!content.isEmpty()) QVERIFY(writeAll(importPath, content));

    kytest::LogCapture capture({spdlog::default_logger()});
    ProfileStore store;
    store.load(path_);
    // Pre-filled with a stale key. On success the object must equal the imported document exactly,
    // so importProfile replaces its content rather than merging into it.
    QJsonObject profile{{"stale", 1}};
    QCOMPARE(store.importProfile(importPath, profile), result);
    for (const QString& line : lines)
      QVERIFY2(hasLine(capture, spdlog::level::err, QString(line).replace("%1", importPath).toStdString()),
               qPrintable(line));
    // The store's existing device is untouched whether the import succeeds or fails.
    QCOMPARE(store.getProfileNames("Mine"), QStringList{"P1"});
    if (result == 0) {
      QCOMPARE(profile, parse(content));
      // The profile goes under the device named by its ProductName, listed by its ProfileName.
      QCOMPARE(store.getProfileNames("Other camera"), QStringList{"Daylight"});
      // It is also written to the store's file as the first element of that device's list.
      QCOMPARE(parse(readAll(path_)).value("Other camera").toObject().value("profiles").toArray().at(0).toObject(),
               profile);
      QVERIFY(hasLine(capture, spdlog::level::info,
                      QString("Load profile Other camera from %1").arg(importPath).toStdString()));
    } else {
      // A failed import writes nothing to the store's file.
      QCOMPARE(readAll(path_), before);
      QCOMPARE(store.getProfileNames("Other camera"), QStringList());
    }
  }

  // Only the import source lies on the read-only mount; the store's own file stays in the writable
  // test folder.
  void importFromReadOnlyMount() {
    if (geteuid() != 0) QSKIP("mounting a tmpfs needs root");
    const QString mountPoint = file("stick");
    SmallDisk disk(mountPoint);
    QVERIFY(disk.mounted());
    QVERIFY(writeAll(mountPoint + "/profile.json", QJsonDocument(validProfile("Cam A")).toJson()));
    QVERIFY(disk.remountReadOnly());
    ProfileStore store;
    store.load(path_);
    QJsonObject profile;
    // Import only reads its source, so a read-only medium is enough.
    QCOMPARE(store.importProfile(mountPoint + "/profile.json", profile), 0);
    QCOMPARE(store.getProfileNames("Cam A"), QStringList{"Daylight"});
  }

  // Loading only reads, so a store file on a read-only mount still loads.
  void loadReadOnlyStore() {
    if (geteuid() != 0) QSKIP("mounting a tmpfs needs root");
    const QString mountPoint = file("ro");
    SmallDisk disk(mountPoint);
    QVERIFY(disk.mounted());
    QVERIFY(writeAll(mountPoint + "/profiles.json", R"({"Cam A": {"profiles": [{"ProfileName": "P1"}]}})"));
    QVERIFY(disk.remountReadOnly());
    ProfileStore store;
    // The file sits on the read-only mount.
    store.load(mountPoint + "/profiles.json");
    QCOMPARE(store.getProfileNames("Cam A"), QStringList{"P1"});
  }

  void exportPaths_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    // The extension is added when missing.
    QTest::newRow("no extension") << "out" << "out.json";
    QTest::newRow(".json kept") << "out.json" << "out.json";
    // The check for the extension is case sensitive: "out.JSON" does not count and gets ".json"
    // appended.
    QTest::newRow("capitals get another") << "out.JSON" << "out.JSON.json";
  }
  // Saves one complete profile, exports it under the row's name, and checks which file appeared
  // and what it holds.
  void exportPaths() {
    QFETCH(QString, given);
    QFETCH(QString, written);
    ProfileStore store;
    store.load(path_);
    store.addProfile("Cam A", "Daylight");
    // saveProfile gives the entry the full content that the export writes out.
    store.saveProfile("Cam A", 0, validProfile("Cam A"));
    kytest::LogCapture capture({spdlog::default_logger()});
    QCOMPARE(store.exportProfile("Cam A", 0, file(given)), 0);
    // The "out*" filter shows that exactly one export file was made, under the expected name.
    QCOMPARE(QDir(dir_->path()).entryList({"out*"}, QDir::Files), QStringList{written});
    QCOMPARE(parse(readAll(file(written))), validProfile("Cam A"));
    // The message names the final path, with the extension as written.
    QVERIFY(hasLine(capture, spdlog::level::info,
                    QString("Export profile Daylight to %1 successful").arg(file(written)).toStdString()));
  }

  // An export holds one profile: over the store's own file it would lose the others, by whatever
  // road the path names that file.
  void exportNeverWritesTheStoresOwnFile_data() {
    QTest::addColumn<QString>("target");  // below the store's folder
    QTest::newRow("the file") << "profiles.json";
    QTest::newRow("its name without extension") << "profiles";
    QTest::newRow("up and down again") << "sub/../profiles.json";
    // "link" points at the test folder itself, so link/profiles plus the added ".json" is the
    // store's file reached through a symbolic link.
    QTest::newRow("through a linked folder") << "link/profiles";
  }
  // Every row tries to export over the store's own file through a different path, and each try
  // must be refused without touching that file.
  void exportNeverWritesTheStoresOwnFile() {
    QFETCH(QString, target);
    // Both the subfolder and the link are made for every row, whichever path the row uses.
    QVERIFY(QDir(dir_->path()).mkdir("sub"));
    QVERIFY(QFile::link(dir_->path(), file("link")));
    ProfileStore store;
    store.load(path_);
    for (const char* name : {"Daylight", "Night"}) {
      store.addProfile("Cam A", name);
      // Each new entry is saved over with a complete profile, so index 1 is available and the
      // refusal comes from the path, not from the profile.
      store.saveProfile("Cam A", store.getProfileNames("Cam A").size() - 1, validProfile("Cam A"));
    }
    const QByteArray before = readAll(path_);
    kytest::LogCapture capture({spdlog::default_logger()});
    // Refused with -1, an ordinary failure rather than kListChanged.
    QCOMPARE(store.exportProfile("Cam A", 1, file(target)), -1);
    QCOMPARE(readAll(path_), before);
    // No "profiles.json.json" appears either, so the refusal does not come from adding another
    // extension.
    QVERIFY(!QFile::exists(path_ + ".json"));
    // The expected message shows the target as written: unresolved, with ".json" appended unless
    // it already ends so.
    const QString written = file(target).endsWith(".json") ? file(target) : file(target) + ".json";
    QVERIFY(hasLine(capture, spdlog::level::err,
                    QString("Export profile %1 to %2 failed: it is the viewer's own profile file")
                        .arg(store.getProfileNames("Cam A").at(1), written)
                        .toStdString()));
    // Beside it, the same name is an ordinary export.
    QCOMPARE(store.exportProfile("Cam A", 1, file("sub/profiles")), 0);
    // sub/profiles.json is a different file from the store's, so this export goes through.
    QCOMPARE(parse(readAll(file("sub/profiles.json"))), validProfile("Cam A"));
  }

  // Checks that exports of a profile that cannot be exported, or of an index that does not exist,
  // fail and write nothing.
  void exportUnavailableProfile() {
    ProfileStore store;
    store.load(path_);
    // A name alone does not make a profile available.
    store.addProfile("Cam A", "Only a name");
    kytest::LogCapture capture({spdlog::default_logger()});
    // Index 0 is the unavailable profile; 1 and -1 are out of range. Each one returns -1.
    for (int index : {0, 1, -1}) QCOMPARE(store.exportProfile("Cam A", index, file("out")), -1);
    QVERIFY(hasLine(capture, spdlog::level::err, "Profile is not available"));
    // A failed export leaves no file behind.
    QVERIFY(!QFile::exists(file("out.json")));
  }

  // The stored form is exported, older layout included; a new one imports back.
  void exportImportsBack() {
    // Exports a saved profile and imports the file straight back into the same store.
    ProfileStore store;
    store.load(path_);
    store.addProfile("Cam A", "Daylight");
    QJsonObject profile = validProfile("Cam A");
    // A key the schema does not list survives both the export and the import.
    profile.insert("Extra", "kept");
    store.saveProfile("Cam A", 0, profile);
    QCOMPARE(store.exportProfile("Cam A", 0, file("round")), 0);
    QJsonObject imported;
    // The export added ".json" to "round", so that is the file to import.
    QCOMPARE(store.importProfile(file("round.json"), imported), 0);
    QCOMPARE(imported, profile);
    // The import appends even though a profile of the same name already exists in the list.
    QCOMPARE(store.getProfileNames("Cam A"), (QStringList{"Daylight", "Daylight"}));
    QCOMPARE(store.getProfile("Cam A", 1), profile);
  }

  // The folder's name may hold what a formatted text would substitute.
  void damagedFilesKeptAside_data() {
    // Each row is the damaged content, the first error line expected, and an optional subfolder
    // for the store's file.
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("folder");
    const QByteArray cutOff("{\"Cam A\": {\"profiles\": [{\"ProfileName\": \"P1\"");
    const QString unterminated = "Load json profiles failed: unterminated string";
    // An empty folder keeps path_ directly in the test folder.
    QTest::newRow("cut off") << cutOff << unterminated << "";
    QTest::newRow("top-level array") << QByteArray("[1, 2]")
                                     << "Load json profiles failed: the top level is not an object" << "";
    // A folder name holding "%1" is one that QString::arg would substitute if the path were
    // formatted a second time.
    QTest::newRow("folder d%1x") << cutOff << unterminated << "d%1x";
    // "%2" and the localized "%L1" are further forms of placeholder; the logged path must still
    // appear exactly as written.
    QTest::newRow("folder %2 and %L1") << cutOff << unterminated << "%2 and %L1";
  }
  // Loads a damaged file, checks that it is set aside under a new name, then damages the file
  // again to see where the second copy goes.
  void damagedFilesKeptAside() {
    QFETCH(QByteArray, damaged);
    QFETCH(QString, reason);
    QFETCH(QString, folder);
    if (!folder.isEmpty()) {
      QVERIFY(QDir(dir_->path()).mkdir(folder));
      // Changed for this row only; init() sets it again for the next test function.
      path_ = file(folder + "/profiles.json");
    }
    QVERIFY(writeAll(path_, damaged));
    kytest::LogCapture capture({spdlog::default_logger()});
    ProfileStore store;
    store.load(path_);
    // The parse error is logged first, then where the file was kept.
    QVERIFY(hasLine(capture, spdlog::level::err, reason.toStdString()));
    QVERIFY(hasLine(capture, spdlog::level::err,
                    QString("Kept the unreadable profile file as %1.damaged").arg(path_).toStdString()));
    // The set-aside copy holds the damaged bytes unchanged.
    QCOMPARE(readAll(path_ + ".damaged"), damaged);
    // The store starts with no profiles rather than partial ones.
    QCOMPARE(store.getProfileNames("Cam A"), QStringList());
    store.addProfile("Cam A", "New");
    // Writing a fresh file does not touch the set-aside copy.
    QCOMPARE(readAll(path_ + ".damaged"), damaged);

    // A second damaged file never replaces the first copy.
    const QByteArray second = damaged + " second";
    // Written to the store's path after the earlier add had written a fresh file there.
    QVERIFY(writeAll(path_, second));
    ProfileStore again;
    // A second store loads the newly damaged file.
    again.load(path_);
    QCOMPARE(readAll(path_ + ".damaged"), damaged);
    // The second damaged file takes the next free name, .damaged.1, instead of replacing the first
    // copy.
    QCOMPARE(readAll(path_ + ".damaged.1"), second);
    // The damaged file is moved aside, not copied, so the store's path stays empty until the next
    // write.
    QVERIFY(!QFile::exists(path_));
  }

  // A line end of either kind loads.
  void loadsBothLineEnds() {
    // Both the line ends and the whitespace are CRLF-based, throughout the document.
    QVERIFY(writeAll(path_, "{\r\n\"Cam A\": {\r\n\"profiles\": [{\"ProfileName\": \"P1\"}]\r\n}\r\n}\r\n"));
    ProfileStore store;
    store.load(path_);
    QCOMPARE(store.getProfileNames("Cam A"), QStringList{"P1"});
  }

  // Fills a 64 KiB tmpfs and checks that failing writes and exports leave the existing files and
  // no stray files, and that the change kept in memory lands once space is freed.
  void fullDiskKeepsTheOldFile() {
    if (geteuid() != 0) QSKIP("mounting a tmpfs needs root");
    const QString mountPoint = file("disk");
    SmallDisk disk(mountPoint);
    QVERIFY(disk.mounted());
    const QString path = mountPoint + "/profiles.json";
    ProfileStore store;
    store.load(path);
    store.addProfile("Cam A", "P1");
    // The saved profile gives the export content to write.
    store.saveProfile("Cam A", 0, validProfile("Cam A", "P1"));
    // Exported before the disk fills, so a later failing export can be shown to leave these bytes.
    QCOMPARE(store.exportProfile("Cam A", 0, mountPoint + "/export"), 0);
    const QByteArray before = readAll(path);
    const QByteArray exportBefore = readAll(mountPoint + "/export.json");
    // From here on not one byte is free on the disk.
    const QString filler = disk.fill();

    kytest::LogCapture capture({spdlog::default_logger()});
    // The long name makes the file grow, which the full disk refuses.
    store.addProfile("Cam A", QString(200, 'N'));
    QVERIFY(hasLine(capture, spdlog::level::err, QString("Write json profiles failed: %1").arg(path).toStdString()));
    QVERIFY(hasLine(capture, spdlog::level::err, "Add profile failed"));
    // write() tries again to store the change kept in memory and fails again while the disk is
    // full.
    QCOMPARE(store.write(), -1);
    QCOMPARE(readAll(path), before);
    // An export over an existing file on the full disk fails and keeps the earlier export's bytes.
    QCOMPARE(store.exportProfile("Cam A", 0, mountPoint + "/export"), -1);
    QCOMPARE(readAll(mountPoint + "/export.json"), exportBefore);
    // The three files are profiles.json, export.json and the filler. Including hidden files shows
    // that no dot-named temporary or lock file was left behind.
    QCOMPARE(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden).size(), 3);  // no temporaries left

    // Freeing the filler's space lets the next write land.
    QVERIFY(QFile::remove(filler));
    // write() stores the change that had been kept in memory since the failed add.
    QCOMPARE(store.write(), 0);
    ProfileStore reloaded;
    reloaded.load(path);
    // A fresh store sees both names, so the change reached the disk.
    QCOMPARE(reloaded.getProfileNames("Cam A"), (QStringList{"P1", QString(200, 'N')}));
  }

  // A change the file does not take: another program holds its lock, its
  // folder is read-only (no lock file can be made), or the file itself is
  // (the write fails after the lock). The store says so with a result of its
  // own, keeps the change in memory and writes it with the next write that
  // succeeds; the file keeps what it held.
  void unwrittenChanges_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<Operations>("change");
    QTest::addColumn<QStringList>("names");  // held afterwards
    QTest::addColumn<int>("defaultProfile");
    // Each change returns the store's result code, which the row expects to be kNotWritten.
    const std::pair<const char*, std::function<int(ProfileStore&)>> changes[] = {
        {"add", [](ProfileStore& s) { return s.addProfile("Cam A", "P3"); }},
        {"save", [](ProfileStore& s) { return s.saveProfile("Cam A", 1, validProfile("Cam A", "P2")); }},
        {"rename", [](ProfileStore& s) { return s.editProfileName("Cam A", 0, "Night"); }},
        {"delete", [](ProfileStore& s) { return s.deleteProfile("Cam A", 0); }},
        {"default", [](ProfileStore& s) { return s.setDefaultProfile("Cam A", 1); }},
        {"import", [](ProfileStore& s) {
           QJsonObject profile;
           // The store's file sits in data/, so "../import.json" is the import file the test
           // writes into the test folder.
           return s.importProfile(QFileInfo(s.filePath()).dir().filePath("../import.json"), profile);
         }},
    };
    // held[i] belongs to changes[i]: add appends P3, save at 1 keeps the names, and rename changes
    // index 0. Delete removes P1, default keeps the names, and import appends "Daylight", the name
    // validProfile gives.
    const QStringList held[] = {{"P1", "P2", "P3"}, {"P1", "P2"}, {"Night", "P2"}, {"P2"}, {"P1", "P2"},
                                {"P1", "P2", "Daylight"}};
    // 3 causes times 6 changes make 18 rows.
    for (const char* cause : {"lock held", "folder read-only", "file read-only"}) {
      for (size_t i = 0; i < std::size(changes); ++i) {
        // tag and change refer to the local array, which ends with this function.
        const auto& [tag, change] = changes[i];
        QTest::newRow(qPrintable(QString("%1: %2").arg(cause, tag)))
            << QString(cause) << Operations([change = change](ProfileStore& s) {
                 QCOMPARE(change(s), ProfileStore::kNotWritten);
               })
            << held[i] << (QString(tag) == "default" ? 1 : 0);
      }
    }
  }
  // Makes the store's file refuse one change by the row's cause, then checks what the store
  // returns, keeps and logs, and that the change lands once the cause is undone.
  void unwrittenChanges() {
    QFETCH(QString, cause);
    QFETCH(Operations, change);
    QFETCH(QStringList, names);
    QFETCH(int, defaultProfile);
    if (cause != "lock held" && geteuid() != 0) QSKIP("mounting a tmpfs needs root");
    const QString folder = file("data");
    SmallDisk disk(folder);
    QVERIFY(disk.mounted());
    const QString path = folder + "/profiles.json";
    // Two profiles and no DefaultProfile, so the default reads 0 until a row changes it.
    QVERIFY(writeAll(path, R"({"Cam A":{"profiles":[{"ProfileName":"P1"},{"ProfileName":"P2"}]}})"));
    // The import file lies outside the mount, so the read-only causes do not affect it.
    QVERIFY(writeAll(file("import.json"), QJsonDocument(validProfile("Cam A")).toJson()));
    const QByteArray before = readAll(path);
    ProfileStore store;
    // Loaded before apply(), so the load sees an ordinary file.
    store.load(path);

    // Counts how often the store waits.
    std::atomic<int> waits{0};
    // The replacement counts sleeps instead of sleeping, so waiting for a held lock takes no real
    // time. The previous function is kept so it can be put back later.
    const ViewerSleepFunction previous = SetViewerSleepFunction([&](std::chrono::milliseconds) { ++waits; });
    Unwritable unwritable(disk, folder, path, cause);
    QVERIFY(unwritable.apply());

    kytest::LogCapture capture({spdlog::default_logger()});
    // The row's own lambda checks that the result is kNotWritten.
    change(store);
    QVERIFY(hasLine(capture, spdlog::level::err, QString("Write json profiles failed: %1").arg(path).toStdString()));
    // None of the success messages may appear for a change the file did not take.
    QVERIFY(!capture.Contains(spdlog::level::info, "Add profile successful"));
    QVERIFY(!capture.Contains(spdlog::level::info, "Save profile successful"));
    QVERIFY(!capture.Contains(spdlog::level::info, "Rename profile successful"));
    // The file keeps exactly what it held.
    QCOMPARE(readAll(path), before);
    // The change stays in memory.
    QCOMPARE(store.getProfileNames("Cam A"), names);
    QCOMPARE(store.getDefaultProfile("Cam A"), defaultProfile);
    // Each further write fails too, for as long as the cause lasts.
    QCOMPARE(store.write(), -1);
    // The lock is waited for through the viewer's sleep, the rest not at all.
    QCOMPARE(waits > 0, cause == "lock held");

    // Undone before the sleep function is put back and before the next write.
    QVERIFY(unwritable.restore());
    SetViewerSleepFunction(previous);
    // The first write after the cause is gone stores the change kept in memory.
    QCOMPARE(store.write(), 0);
    ProfileStore reloaded;
    // A fresh store reads the file to show that the change reached the disk.
    reloaded.load(path);
    QCOMPARE(reloaded.getProfileNames("Cam A"), names);
    QCOMPARE(reloaded.getDefaultProfile("Cam A"), defaultProfile);
  }

  // A change the file did not take, then another program changes the same
  // camera: its change wins, whichever command of this store reads the file
  // next. The listeners are told once that the change was set aside, the
  // list is the file's, and the next change the file does not take is the
  // first again. An unwritten change of another camera is kept and written.
  void unwrittenChangeSetAsideIsTold_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<Command>("next");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("writes");  // the command writes the file
    // The result for a command on Cam A once another program's change of Cam A has set aside this
    // store's kept change.
    const int refused = ProfileStore::kListChanged;
    const struct {
      const char* tag;
      Command next;
      int result;
      bool writes;
    } commands[] = {
        {"add on the camera", [](ProfileStore& s) { return s.addProfile("Cam A", "P4"); }, refused, false},
        {"rename", [](ProfileStore& s) { return s.editProfileName("Cam A", 0, "Night"); }, refused, false},
        {"delete", [](ProfileStore& s) { return s.deleteProfile("Cam A", 1); }, refused, false},
        {"save", [](ProfileStore& s) { return s.saveProfile("Cam A", 0, validProfile("Cam A", "P1")); }, refused,
         false},
        {"export", [](ProfileStore& s) { return s.exportProfile("Cam A", 0, s.filePath() + ".out"); }, refused, false},
        {"plain write", [](ProfileStore& s) { return s.write(); }, 0, true},
        {"add on another camera", [](ProfileStore& s) { return s.addProfile("Cam C", "R1"); }, 0, true},
        {"import of another camera's profile",
         [](ProfileStore& s) {
           QJsonObject profile;
           // The store's file sits in data/, so this names the import.json in the test folder,
           // which holds a Cam C profile.
           return s.importProfile(QFileInfo(s.filePath()).dir().filePath("../import.json"), profile);
         },
         0, true},
    };
    // 3 causes times 8 commands make 24 rows.
    for (const char* cause : {"lock held", "folder read-only", "file read-only"})
      for (const auto& c : commands)
        QTest::newRow(qPrintable(QString("%1: %2").arg(cause, c.tag))) << QString(cause) << c.next << c.result << c.writes;
  }
  // This store keeps unwritten changes of Cam A and Cam B. Another store then changes Cam A in the
  // file, and the test checks how the first store's next command handles that.
  void unwrittenChangeSetAsideIsTold() {
    QFETCH(QString, cause);
    QFETCH(Command, next);
    QFETCH(int, result);
    QFETCH(bool, writes);
    if (cause != "lock held" && geteuid() != 0) QSKIP("mounting a tmpfs needs root");
    const QString folder = file("data");
    SmallDisk disk(folder);
    QVERIFY(disk.mounted());
    const QString path = folder + "/profiles.json";
    // Three Cam A profiles, so index 3 exists only after this store's own add.
    QVERIFY(writeAll(path, R"({"Cam A":{"profiles":[{"ProfileName":"P1"},{"ProfileName":"P2"},{"ProfileName":"P3"}]},
                               "Cam B":{"profiles":[{"ProfileName":"Q1"}]}})"));
    QVERIFY(writeAll(file("import.json"), QJsonDocument(validProfile("Cam C")).toJson()));
    // Both stores load the same file and stand in for two running programs.
    ProfileStore mine;
    ProfileStore other;
    mine.load(path);
    other.load(path);
    QStringList lost;
    // The last argument marks a change that was set aside; only those devices are collected.
    mine.addListener([&lost](const QString& device, const void*, bool, bool gone) {
      if (gone) lost.append(device);
    });
    // The lock cause then costs no real waiting.
    const ViewerSleepFunction previous = SetViewerSleepFunction([](std::chrono::milliseconds) {});
    Unwritable unwritable(disk, folder, path, cause);

    QVERIFY(unwritable.apply());
    ProfileStore::Given given;
    // The first unwritten change of Cam A: keptUnwritten stays false.
    QCOMPARE(mine.addProfile("Cam A", "Pending", &given), ProfileStore::kNotWritten);
    QVERIFY(!given.keptUnwritten);
    // Cam B's first unwritten change also leaves keptUnwritten false, so the flag goes by device.
    QCOMPARE(mine.addProfile("Cam B", "Q2", &given), ProfileStore::kNotWritten);
    QVERIFY(!given.keptUnwritten);
    // Index 3 is "Pending", added just before. As the second unwritten change of Cam A, it sets
    // keptUnwritten.
    QCOMPARE(mine.editProfileName("Cam A", 3, "Pending 2", &given), ProfileStore::kNotWritten);
    QVERIFY(given.keptUnwritten);
    QVERIFY(unwritable.restore());
    // After the cause is undone, the other store deletes P1 and writes the file, so Cam A now
    // holds P2 and P3 there.
    QCOMPARE(other.deleteProfile("Cam A", 0), 0);
    // Refused commands are later checked against these bytes.
    const QByteArray stored = readAll(path);

    kytest::LogCapture capture({spdlog::default_logger()});
    // The next command reads the file, finds Cam A changed by the other store, and drops this
    // store's kept Cam A changes.
    QCOMPARE(next(mine), result);
    // Listeners hear of the drop once, for Cam A only.
    QCOMPARE(lost, QStringList{"Cam A"});
    QVERIFY(hasLine(capture, spdlog::level::err,
                    "The unsaved profile change of Cam A is dropped: the profile file holds another program's change "
                    "of it"));
    // Neither "Pending" nor "Pending 2" survives; the list is the file's.
    QCOMPARE(mine.getProfileNames("Cam A"), (QStringList{"P2", "P3"}));
    if (!writes) QCOMPARE(readAll(path), stored);
    // Said once: later reads find nothing more set aside, and Cam B's change lands.
    QCOMPARE(mine.write(), 0);
    // A second write finds nothing more set aside and tells no listener again.
    QCOMPARE(mine.write(), 0);
    QCOMPARE(lost, QStringList{"Cam A"});
    ProfileStore reloaded;
    reloaded.load(path);
    QCOMPARE(reloaded.getProfileNames("Cam A"), (QStringList{"P2", "P3"}));
    // Cam B's kept add landed beside the other store's change.
    QCOMPARE(reloaded.getProfileNames("Cam B"), (QStringList{"Q1", "Q2"}));

    // The next change the file does not take is the first one again.
    QVERIFY(unwritable.apply());
    // After the drop, the next unwritten change of Cam A counts as the first again, so
    // keptUnwritten is false.
    QCOMPARE(mine.addProfile("Cam A", "Again", &given), ProfileStore::kNotWritten);
    QVERIFY(!given.keptUnwritten);
    QCOMPARE(mine.addProfile("Cam A", "Again 2", &given), ProfileStore::kNotWritten);
    // The following unwritten change of Cam A is the second again, so the flag is set.
    QVERIFY(given.keptUnwritten);
    QVERIFY(unwritable.restore());
    SetViewerSleepFunction(previous);
    // No listener was told of a second drop.
    QCOMPARE(lost, QStringList{"Cam A"});
  }

  // Another program made the very change this store kept unwritten: nothing is lost.
  void sameChangeElsewhereIsNoLoss() {
    // One profile, shared by both stores.
    QVERIFY(writeAll(path_, R"({"Cam A":{"profiles":[{"ProfileName":"P1"}]}})"));
    ProfileStore mine;
    ProfileStore other;
    mine.load(path_);
    other.load(path_);
    bool lost = false;
    mine.addListener([&lost](const QString&, const void*, bool, bool gone) { lost = lost || gone; });
    const ViewerSleepFunction previous = SetViewerSleepFunction([](std::chrono::milliseconds) {});
    {
      QLockFile held(path_ + ".lock");
      QVERIFY(held.tryLock(0));
      // With the lock held by this test, the add cannot reach the file and is kept in memory.
      QCOMPARE(mine.addProfile("Cam A", "P2"), ProfileStore::kNotWritten);
    }
    SetViewerSleepFunction(previous);
    // The other store writes the very change that the first store kept unwritten.
    QCOMPARE(other.addProfile("Cam A", "P2"), 0);
    // This write finds its change already in the file: it returns 0 and reports nothing lost.
    QCOMPARE(mine.write(), 0);
    QVERIFY(!lost);
    // P2 appears once, not twice.
    QCOMPARE(mine.getProfileNames("Cam A"), (QStringList{"P1", "P2"}));
  }

  // Pool tasks read while this thread changes the store: each read sees a whole change.
  void concurrentReadsSeeWholeChanges() {
    // Pool threads read the store while this thread saves and adds. Each read must show a saved
    // profile whole, never with parts of two different saves.
    ProfileStore store;
    store.load(path_);
    // This entry has no ISPProfiles, so until the first save getProfile returns an empty ISP
    // group, which the readers skip.
    store.addProfile("Cam A", "P");
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    QThreadPool pool;
    // Three readers, one per task started below.
    pool.setMaxThreadCount(3);
    for (int t = 0; t < 3; ++t) {
      // The tasks capture the locals by reference; waitForDone() runs before these locals go out
      // of scope.
      pool.start([&] {
        while (!done) {
          const QJsonObject profile = store.getProfile("Cam A", 0);
          const QJsonObject isp = profile.value("ISPProfiles").toObject();
          // Each save sets Brightness and UID from the same i, so a difference between them means
          // the read saw a mixed profile.
          if (!isp.isEmpty() && isp.value("Brightness").toInt() != profile.value("UID").toString().toInt()) ++torn;
          store.getProfileNames("Cam A");
          store.isProfileAvailable("Cam A", 0);
          ++reads;
        }
      });
    }
    // Each round also adds to Cam B, so writes of another list happen between the saves.
    for (int i = 0; i < 100; ++i) {
      QJsonObject profile = validProfile("Cam A", "P");
      profile.insert("UID", QString::number(i));
      profile.insert("ISPProfiles", ispValues(i));
      store.saveProfile("Cam A", 0, profile);
      store.addProfile("Cam B", "x");
    }
    // Makes sure the readers ran at least once before they are stopped.
    QTRY_VERIFY(reads > 0);
    done = true;
    // Joins the readers before the counters are checked.
    pool.waitForDone();
    QCOMPARE(torn.load(), 0);
    // 100 adds of the same name give 100 entries, so duplicate names are kept.
    QCOMPARE(store.getProfileNames("Cam B").size(), 100);
  }

  // Two running viewers on one file: changes of different cameras interleave
  // and the file keeps both; on the same camera the later command is refused.
  void twoStoresOnOneFile_data() {
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<SharedSteps>("steps");
    QTest::addColumn<QByteArray>("expected");

    // The code for a command refused because the page's list is out of date.
    const int refused = ProfileStore::kListChanged;
    // No file at first; the stores take turns adding on their own cameras.
    QTest::newRow("adds on two cameras")
        << QByteArray()
        << SharedSteps{{0, [](ProfileStore& s, Page& p) { return s.addProfile("Cam A", "P1", p.of("Cam A")); }, 0},
                       {1, [](ProfileStore& s, Page& p) { return s.addProfile("Cam B", "Q1", p.of("Cam B")); }, 0},
                       {0, [](ProfileStore& s, Page& p) { return s.addProfile("Cam A", "P2", p.of("Cam A")); }, 0},
                       {1, [](ProfileStore& s, Page& p) { return s.addProfile("Cam B", "Q2", p.of("Cam B")); }, 0}}
        << QByteArray(R"({"Cam A":{"profiles":[{"ProfileName":"P1"},{"ProfileName":"P2"}]},
                         "Cam B":{"profiles":[{"ProfileName":"Q1"},{"ProfileName":"Q2"}]}})");
    // Each store changes only its own camera, so every step lands and the file ends with all of
    // them.
    QTest::newRow("rename, delete, default and save on two cameras")
        << QByteArray(R"({"Cam A":{"profiles":[{"ProfileName":"P1"},{"ProfileName":"P2"}]},
                         "Cam B":{"profiles":[{"ProfileName":"Q1"},{"ProfileName":"Q2"}]}})")
        << SharedSteps{
               {0, [](ProfileStore& s, Page& p) { return s.editProfileName("Cam A", 1, "Night", p.of("Cam A")); }, 0},
               {1, [](ProfileStore& s, Page& p) { return s.deleteProfile("Cam B", 0, p.of("Cam B")); }, 0},
               {0, [](ProfileStore& s, Page& p) { return s.setDefaultProfile("Cam A", 1, p.of("Cam A")); }, 0},
               {1, [](ProfileStore& s, Page& p) { return s.saveProfile("Cam B", 0, {{"ProfileName", "Q2"}, {"UID", "AB"}}, p.of("Cam B")); }, 0},
               {0, [](ProfileStore& s, Page& p) { return s.deleteProfile("Cam A", 0, p.of("Cam A")); }, 0},
               {1, [](ProfileStore& s, Page& p) { return s.addProfile("Cam C", "R1", p.of("Cam C")); }, 0}}
        << QByteArray(R"({"Cam A":{"DefaultProfile":1,"profiles":[{"ProfileName":"Night"}]},
                         "Cam B":{"profiles":[{"ProfileName":"Q2","UID":"AB"}]},
                         "Cam C":{"profiles":[{"ProfileName":"R1"}]}})");
    // Each command of the second store names a place in the list the first changed.
    const QByteArray one = R"({"Cam A":{"profiles":[{"ProfileName":"P1"},{"ProfileName":"P2"}]},
                              "Cam B":{"profiles":[{"ProfileName":"Q1"}]}})";
    // The file after the first store deletes P1 from Cam A.
    const QByteArray afterDelete = R"({"Cam A":{"profiles":[{"ProfileName":"P2"}]},
                                      "Cam B":{"profiles":[{"ProfileName":"Q1"}]}})";
    // Every command here passes the second page's revision of Cam A from load time, which the
    // first store's delete has made stale.
    const std::pair<const char*, std::function<int(ProfileStore&, Page&)>> laterCommands[] = {
        {"add", [](ProfileStore& s, Page& p) { return s.addProfile("Cam A", "P3", p.of("Cam A")); }},
        {"save", [](ProfileStore& s, Page& p) { return s.saveProfile("Cam A", 1, {{"ProfileName", "P2"}, {"UID", "AB"}}, p.of("Cam A")); }},
        {"rename", [](ProfileStore& s, Page& p) { return s.editProfileName("Cam A", 0, "Night", p.of("Cam A")); }},
        {"delete", [](ProfileStore& s, Page& p) { return s.deleteProfile("Cam A", 0, p.of("Cam A")); }},
        {"default", [](ProfileStore& s, Page& p) { return s.setDefaultProfile("Cam A", 1, p.of("Cam A")); }},
    };
    // One row per later command: 5 rows.
    for (const auto& [tag, command] : laterCommands) {
      QTest::newRow(qPrintable(QString("same camera: %1 refused").arg(tag)))
          << one
          << SharedSteps{{0, [](ProfileStore& s, Page& p) { return s.deleteProfile("Cam A", 0, p.of("Cam A")); }, 0},
                         {1, command, refused}}
          << afterDelete;
    }
    // A change of another camera reads the file first and takes up the first
    // store's change: the page has not been shown it, so its command is refused.
    const QByteArray imported = QJsonDocument(QJsonObject{
        {"Cam A", parse(afterDelete).value("Cam A")},
        {"Cam B", QJsonObject{{"profiles", QJsonArray{QJsonObject{{"ProfileName", "Q1"}},
                                                      validProfile("Cam B", "Imported")}}}}}).toJson();
    // The file after the first store's delete and the second store's add of Q2.
    const QByteArray addedB = R"({"Cam A":{"profiles":[{"ProfileName":"P2"}]},
                                 "Cam B":{"profiles":[{"ProfileName":"Q1"},{"ProfileName":"Q2"}]}})";
    // Changes of Cam B that read the file, so that the second store's list of Cam A becomes the
    // file's while its page still holds the old revision.
    const std::pair<const char*, std::function<int(ProfileStore&, Page&)>> between[] = {
        {"an import of another camera's profile",
         [](ProfileStore& s, Page& p) {
           QJsonObject profile;
           // Imports the Cam B profile named "Imported" from the file written by
           // twoStoresOnOneFile.
           return s.importProfile(p.importFile, profile, p.of("Cam B"));
         }},
        {"an add on another camera", [](ProfileStore& s, Page& p) { return s.addProfile("Cam B", "Q2", p.of("Cam B")); }},
    };
    // 2 changes times 5 commands make 10 rows.
    for (const auto& [how, change] : between) {
      for (const auto& [tag, command] : laterCommands) {
        QTest::newRow(qPrintable(QString("after %1: %2 refused").arg(how, tag)))
            << one
            << SharedSteps{{0, [](ProfileStore& s, Page& p) { return s.deleteProfile("Cam A", 0, p.of("Cam A")); }, 0},
                           {1, change, 0},
                           {1, command, refused}}
            << (QString(how).contains("import") ? imported : addedB);
      }
    }
    // An export on Cam A after the import is refused in the same way; it writes next to the import
    // file.
    QTest::newRow("after an import: an export refused")
        << one
        << SharedSteps{{0, [](ProfileStore& s, Page& p) { return s.deleteProfile("Cam A", 0, p.of("Cam A")); }, 0},
                       {1, between[0].second, 0},
                       {1, [](ProfileStore& s, Page& p) { return s.exportProfile("Cam A", 0, p.importFile + ".out", p.of("Cam A")); }, refused}}
        << imported;
    // Renewed by the refusal, the second store's next command lands.
    QTest::newRow("same camera: the command after the refusal lands")
        << one
        << SharedSteps{{0, [](ProfileStore& s, Page& p) { return s.deleteProfile("Cam A", 0, p.of("Cam A")); }, 0},
                       {1, [](ProfileStore& s, Page& p) { return s.editProfileName("Cam A", 0, "Night", p.of("Cam A")); }, refused},
                       {1, [](ProfileStore& s, Page& p) { return s.editProfileName("Cam A", 0, "Night", p.of("Cam A")); }, 0},
                       {0, [](ProfileStore& s, Page& p) { return s.addProfile("Cam A", "P3", p.of("Cam A")); }, refused}}
        << QByteArray(R"({"Cam A":{"profiles":[{"ProfileName":"Night"}]},"Cam B":{"profiles":[{"ProfileName":"Q1"}]}})");
    // Revisions go by device. Store 0's page keeps the Cam B revision from its own delete, and
    // store 1's change of Cam A leaves that revision as it is, so the add on Cam B lands.
    QTest::newRow("another camera's change refuses nothing")
        << one
        << SharedSteps{{0, [](ProfileStore& s, Page& p) { return s.deleteProfile("Cam B", 0, p.of("Cam B")); }, 0},
                       {1, [](ProfileStore& s, Page& p) { return s.deleteProfile("Cam A", 0, p.of("Cam A")); }, 0},
                       {0, [](ProfileStore& s, Page& p) { return s.addProfile("Cam B", "Q2", p.of("Cam B")); }, 0}}
        << QByteArray(R"({"Cam A":{"profiles":[{"ProfileName":"P2"}]},"Cam B":{"profiles":[{"ProfileName":"Q2"}]}})");
  }
  // Runs two stores, each with its own page, through the row's steps. After each step it checks
  // the result, which listeners were told, and what a refusal leaves; at the end it checks the
  // file and the log.
  void twoStoresOnOneFile() {
    QFETCH(QByteArray, initial);
    QFETCH(SharedSteps, steps);
    QFETCH(QByteArray, expected);
    if (!initial.isEmpty()) QVERIFY(writeAll(path_, initial));
    const QString importFile = file("import.json");
    // Written for every row; only the import rows use it.
    QVERIFY(writeAll(importFile, QJsonDocument(validProfile("Cam B", "Imported")).toJson()));
    // Cam C is absent from every initial file, but pages track it too.
    const QStringList devices{"Cam A", "Cam B", "Cam C"};
    ProfileStore stores[2];
    Page pages[2];
    // The devices each store's listener was told about during one step.
    std::vector<QString> told[2];
    for (int n = 0; n < 2; ++n) {
      stores[n].load(path_);
      // Each page starts with each device's revision at load time, including Cam C's empty list.
      for (const QString& device : devices) pages[n].shown[device] = stores[n].profileList(device).revision;
      pages[n].importFile = importFile;
      // Each listener records every device it is told of, whatever the other arguments say.
      stores[n].addListener(
          [&told, n](const QString& device, const void*, bool, bool) { told[n].push_back(device); });
    }
    kytest::LogCapture capture({spdlog::default_logger()});
    for (size_t i = 0; i < steps.size(); ++i) {
      // Kept to show that a refused step leaves the file byte for byte.
      const QByteArray before = readAll(path_);
      const int n = steps[i].store;
      // Snapshots of every store's lists before the step, used to find which lists the step
      // changed.
      std::map<QString, QStringList> held[2];
      for (int m = 0; m < 2; ++m) {
        // Cleared so each step counts only its own notifications.
        told[m].clear();
        for (const QString& device : devices) held[m][device] = stores[m].getProfileNames(device);
      }
      // The command receives the page of the store it runs on.
      const int result = steps[i].command(stores[n], pages[n]);
      // On a mismatch the message gives the step and the actual result.
      QVERIFY2(result == steps[i].result, qPrintable(QString("step %1: %2").arg(i).arg(result)));
      // Every change of a held list is told, whichever command read the file.
      for (int m = 0; m < 2; ++m)
        for (const QString& device : devices)
          if (stores[m].getProfileNames(device) != held[m][device])
            QVERIFY2(std::count(told[m].begin(), told[m].end(), device) == 1,
                     qPrintable(QString("step %1: store %2 not told of %3").arg(i).arg(m).arg(device)));
      Page& page = pages[n];
      // On success the store filled given.after, and the page takes it as the revision it now
      // shows.
      if (result == 0) page.shown[page.device] = page.given.after;  // the page made the change too
      if (result == ProfileStore::kListChanged) {
        // A refusal writes nothing.
        QCOMPARE(readAll(path_), before);
        // The refusing store now shows the lists as stored, and so does its page.
        page.shown[page.device] = stores[n].profileList(page.device).revision;
        // A fresh load gives the file's lists to compare with.
        ProfileStore fresh;
        fresh.load(path_);
        // Every device in the file before the step must match the fresh load.
        for (const QString& device : parse(before).keys())
          QCOMPARE(stores[n].getProfileNames(device), fresh.getProfileNames(device));
      }
    }
    // Parsed comparison, so layout and key order do not matter.
    QCOMPARE(parse(readAll(path_)), parse(expected));
    // No command leaves its lock file behind.
    QVERIFY(!QFile::exists(path_ + ".lock"));
    // Every refusing row in the data is on Cam A, so this one message stands for all of them.
    const bool refusedAny =
        std::any_of(steps.begin(), steps.end(), [](const SharedStep& s) { return s.result == ProfileStore::kListChanged; });
    QCOMPARE(capture.Contains(spdlog::level::err,
                              "The profiles of Cam A were changed since the list the command was given for: the "
                              "command is refused"),
             refusedAny);
  }

  // No two devices' lists share a revision, however a list came to be absent
  // or empty: a command given for one device's list is refused on another's.
  void eachDevicesListHasItsOwnRevision_data() {
    QTest::addColumn<QByteArray>("initial");  // empty: no file
    QTest::addColumn<Operations>("other");    // another program's changes after the load
    // A no-op change for rows where nothing happens elsewhere.
    const Operations nothing = [](ProfileStore&) {};
    QTest::newRow("no file") << QByteArray() << nothing;
    QTest::newRow("both lists empty") << QByteArray(R"({"Cam A":{"profiles":[]},"Cam B":{"profiles":[]}})")
                                      << nothing;
    // A null member and an object without a "profiles" key both count as an empty list.
    QTest::newRow("null and missing members") << QByteArray(R"({"Cam A":null,"Cam B":{}})") << nothing;
    // Both lists are emptied by the other store's deletes.
    QTest::newRow("both emptied elsewhere")
        << QByteArray(R"({"Cam A":{"profiles":[{"ProfileName":"P1"}]},"Cam B":{"profiles":[{"ProfileName":"Q1"}]}})")
        << Operations([](ProfileStore& s) {
             s.deleteProfile("Cam A", 0);
             s.deleteProfile("Cam B", 0);
           });
    // The file is replaced with an empty object. The lambda captures this to reach path_, and each
    // row runs while this test object exists.
    QTest::newRow("both removed elsewhere")
        << QByteArray(R"({"Cam A":{"profiles":[{"ProfileName":"P1"}]},"Cam B":{"profiles":[{"ProfileName":"Q1"}]}})")
        << Operations([this](ProfileStore&) { QVERIFY(writeAll(path_, "{}")); });
  }
  // Each device's list must have a revision of its own, different from every other device's and
  // from 0, and a command given one device's revision must be refused on another device.
  void eachDevicesListHasItsOwnRevision() {
    QFETCH(QByteArray, initial);
    QFETCH(Operations, other);
    if (!initial.isEmpty()) QVERIFY(writeAll(path_, initial));
    ProfileStore store;
    store.load(path_);
    // The second store loads the same file and plays the other program.
    ProfileStore elsewhere;
    elsewhere.load(path_);
    // The other program's change comes after the first store's load.
    other(elsewhere);
    // Taken up by a look at the file, as an export does.
    QCOMPARE(store.exportProfile("Cam C", 0, file("none")), -1);
    const QStringList devices{"Cam A", "Cam B", "Cam C"};
    // Seeded with 0, so a revision of 0 also counts as a clash.
    std::set<uint64_t> revisions{0};
    for (const QString& device : devices) {
      QVERIFY(store.getProfileNames(device).isEmpty());
      // The insert reports false when the revision is already in the set.
      QVERIFY2(revisions.insert(store.profileList(device).revision).second, qPrintable(device));
    }
    // 3 devices times the 2 other devices make 6 attempts, each of which must be refused.
    for (const QString& device : devices) {
      for (const QString& shown : devices) {
        if (shown == device) continue;
        ProfileStore::Given given;
        given.revision = store.profileList(shown).revision;
        QCOMPARE(store.addProfile(device, "P", &given), ProfileStore::kListChanged);
      }
    }
    // The refused adds left Cam A empty.
    QVERIFY(store.getProfileNames("Cam A").isEmpty());
    // Given for its own list, each lands.
    for (const QString& device : devices) {
      ProfileStore::Given given;
      given.revision = store.profileList(device).revision;
      // Each device's own revision is current, so every add lands.
      QCOMPARE(store.addProfile(device, "P", &given), 0);
    }
  }

  // An export names its profile by place too: not another one after a change elsewhere.
  void exportRefusedAfterAnotherProgramsChange() {
    // Two complete profiles, First and Second, under Cam A.
    QJsonObject second = validProfile("Cam A", "Second");
    QVERIFY(writeAll(path_, QJsonDocument(QJsonObject{{"Cam A", QJsonObject{{"profiles", QJsonArray{
                                                                                              validProfile("Cam A", "First"),
                                                                                              second}}}}})
                                .toJson()));
    ProfileStore mine;
    ProfileStore other;
    mine.load(path_);
    other.load(path_);
    // The other store deletes First, so Second moves to index 0 in the file.
    QCOMPARE(other.deleteProfile("Cam A", 0), 0);
    // Index 1 was Second when this store loaded, but now no entry is there; the export is refused
    // instead of writing another profile.
    QCOMPARE(mine.exportProfile("Cam A", 1, file("out")), ProfileStore::kListChanged);
    // The refused export leaves no file.
    QVERIFY(!QFile::exists(file("out.json")));
    // The refusal renewed this store's list from the file.
    QCOMPARE(mine.getProfileNames("Cam A"), QStringList{"Second"});
    QCOMPARE(mine.exportProfile("Cam A", 0, file("out")), 0);
    // With the renewed list, index 0 exports Second.
    QCOMPARE(parse(readAll(file("out.json"))), second);
  }

  // Another program holding the lock file: the change waits for it and lands on what it wrote.
  void changeWaitsForTheLockAndTakesUpTheFile() {
    // The file holds P1 under Cam A.
    QVERIFY(writeAll(path_, R"({"Cam A":{"profiles":[{"ProfileName":"P1"}]}})"));
    ProfileStore store;
    store.load(path_);
    // This QLockFile plays another program holding the store's lock.
    QLockFile other(path_ + ".lock");
    QVERIFY(other.tryLock(0));
    // 1 marks that addProfile has not returned yet; 0 is expected once it has.
    std::atomic<int> result{1};
    // Runs on its own thread, because the add blocks until the lock is free.
    std::thread change([&] { result = store.addProfile("Cam A", "P2"); });
    // 50 ms of real time; the store's own sleep function is not replaced in this test.
    QTest::qWait(50);
    QCOMPARE(result.load(), 1);
    // Written while the lock is still held, as the other program would.
    QVERIFY(writeAll(path_, R"({"Cam A":{"profiles":[{"ProfileName":"P1"}]},"Cam B":{"profiles":[{"ProfileName":"Q1"}]}})"));
    // Releasing the lock lets the waiting add read the file and write on top of it.
    other.unlock();
    change.join();
    QCOMPARE(result.load(), 0);
    // Cam B from the other program's write sits beside the added P2.
    QCOMPARE(parse(readAll(path_)), parse(R"({"Cam A":{"profiles":[{"ProfileName":"P1"},{"ProfileName":"P2"}]},
                                              "Cam B":{"profiles":[{"ProfileName":"Q1"}]}})"));
  }

  // A file another program left unreadable is kept aside; the change lands on what this store knew.
  void damagedByAnotherProgramKeptAside() {
    // The file holds P1 under Cam A.
    QVERIFY(writeAll(path_, R"({"Cam A":{"profiles":[{"ProfileName":"P1"}]}})"));
    ProfileStore store;
    store.load(path_);
    // Another program leaves the file unreadable after the store loaded it.
    QVERIFY(writeAll(path_, "{\"Cam A\": ["));
    // The add still succeeds.
    QCOMPARE(store.addProfile("Cam A", "P2"), 0);
    // The unreadable bytes are kept under the .damaged name.
    QCOMPARE(readAll(path_ + ".damaged"), QByteArray("{\"Cam A\": ["));
    // The new file is built from the store's memory plus the added profile.
    QCOMPARE(parse(readAll(path_)), parse(R"({"Cam A":{"profiles":[{"ProfileName":"P1"},{"ProfileName":"P2"}]}})"));
  }

  // The store checks imports against the SDK's own schema text.
  void schemaIsTheSdksSource() {
    // Reads the source file that holds the schema text, taken from the source tree.
    const QByteArray source = readAll(QStringLiteral(KYVERO_SOURCE_DIR) + "/sdk/firmware/profile_schema.cpp");
    // Finds the first raw string literal's opener, R"( .
    const qsizetype begin = source.indexOf("R\"(");
    // Looks for the closing )"; only after the opener.
    const qsizetype end = source.indexOf(")\";", begin);
    QVERIFY(begin >= 0 && end > begin);
    // Skipping the 3 characters of R"( , the text runs from begin + 3 up to end. For example, with
    // begin 10 and end 50 it takes 37 bytes starting at 13.
    QCOMPARE(QByteArray(ProfileStore::schemaText()), source.mid(begin + 3, end - begin - 3));
    ProfileStore store;
    // A complete profile passes the schema.
    QVERIFY(store.validateProfile(validProfile("Cam A")));
    // A name alone fails it.
    QVERIFY(!store.validateProfile(QJsonObject{{"ProfileName", "only"}}));
  }
};

KYVERO_VIEWER_TEST_MAIN(ProfileStoreTest, QCoreApplication, "offscreen")
#include "profile_store_test.moc"
