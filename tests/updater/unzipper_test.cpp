// The updater's whole run in-process, with waits recorded instead of slept:
// what it installs, what it refuses, and that the viewer is always restarted.
#include "unzipper.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "core/placement_rollback.h"
#include "core/uninstall_entry.h"
#include "core/update_lock.h"
#include "linux/file_system.h"
#include "platform/file_system.h"
#include "platform/wide_text.h"
#include "support/temp_dir.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;
using kytest::FixtureBytes;
using kytest::ZipItem;

struct RunResult {
  std::vector<int> progress;
  std::vector<std::string> messages;
  std::vector<int> waits;
};

class UnzipperTest : public ::testing::Test {
 protected:
  kytest::TempDir dir;
  fs::path installation = dir / "install";
  fs::path appData = dir / "data";
  kytest::ScopedEnv dataHome{"XDG_DATA_HOME", appData.c_str()};
  kytest::ScopedEnv registry{"KYVERO_REGISTRY_ROOT", (dir / "registry").c_str()};
  kytest::ScopedEnv runner{"KYVERO_PE_RUNNER", KYVERO_START_RECORDER};
  kytest::ScopedEnv recorderLog{"KYVERO_RECORDER_LOG", (dir / "starts.log").c_str()};

  void SetUp() override {
    fs::create_directories(installation);
    fs::create_directories(KeyFolder());
    // The installed viewer: a platform program, so its restart reaches the recorder.
    WriteFile(installation / "KyveroViewer.exe", FixtureBytes("no_version.exe"));
    WriteFile(installation / "settings.ini", "[General]\nkept=1\n");
    WriteFile(installation / "plugins/old.dll", "old library");
  }

  static void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path Archive() const { return fs::path(Unzipper::archivePath().toStdString()); }

  fs::path KeyFolder() const {
    std::string path = platform::NarrowFromWide(UninstallKeyPath());
    for (char& c : path)
      if (c == '\\') c = '/';
    return dir.Path() / "registry" / "HKEY_LOCAL_MACHINE" / path;
  }

  std::optional<std::string> Value(const std::string& name) const {
    if (!fs::exists(KeyFolder() / name)) return std::nullopt;
    return kytest::ReadFile(KeyFolder() / name);
  }

  RunResult Run(const std::function<void(Unzipper&)>& prepare = nullptr) {
    RunResult result;
    std::mutex mutex;
    Unzipper unzipper;
    if (prepare) prepare(unzipper);
    unzipper.setWaitFunction([&](int milliseconds) {
      std::lock_guard lock(mutex);
      result.waits.push_back(milliseconds);
    });
    QObject::connect(
        &unzipper, &Unzipper::updateProgressChanged, &unzipper, [&](int progress) {
          std::lock_guard lock(mutex);
          result.progress.push_back(progress);
        },
        Qt::DirectConnection);
    QObject::connect(
        &unzipper, &Unzipper::updateMsgChanged, &unzipper, [&](const QString& message) {
          std::lock_guard lock(mutex);
          result.messages.push_back(message.toStdString());
        },
        Qt::DirectConnection);
    kytest::ScopedCurrentDir here(installation);
    unzipper.start();
    EXPECT_TRUE(unzipper.wait(60000));
    return result;
  }

  // An update that fails after placing the viewer, whose place then turns
  // into a folder that holds a file: the old viewer cannot be renamed over it.
  // `root` is the update's staging folder.
  RunResult RunWhereTheOldViewerCannotBePutBack(fs::path& root) {
    kytest::WriteZip(Archive(), {{"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")}, {"plugins", "a file"}});
    return Run([&](Unzipper& unzipper) {
      unzipper.setVerifiedHook([&](const fs::path& staging) { root = staging.parent_path(); });
      QObject::connect(
          &unzipper, &Unzipper::updateProgressChanged, &unzipper,
          [&](int) {
            fs::remove(installation / "KyveroViewer.exe");
            fs::create_directories(installation / "KyveroViewer.exe/held");
          },
          Qt::DirectConnection);
    });
  }

  // The viewer was started once, as the desktop's user, from the installation, without arguments.
  void ExpectViewerRestarted() {
    fs::path viewer = fs::canonical(installation) / "KyveroViewer.exe";
    std::vector<std::string> starts;
    for (int i = 0; i < 500; ++i) {
      starts = kytest::RecordedStarts(dir / "starts.log");
      if (!starts.empty()) break;
      Sleep(10);
    }
    EXPECT_EQ(std::vector<std::string>{"desktop user\t" + fs::canonical(installation).string() + "\t" + viewer.string()},
              starts);
  }
};

const char kUnverifiable[] = "Unable to verify the update files.";

TEST_F(UnzipperTest, InstallsAVerifiedArchiveAndRecordsItsVersion) {
  kytest::WriteZip(Archive(), {{"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")},
                               {"plugins/", ""},
                               {"plugins/new.dll", FixtureBytes("library_signed.dll")},
                               {"settings.ini", "[General]\nreplaced=1\n"}});
  RunResult run = Run();
  EXPECT_EQ((std::vector<int>{0, 25, 50, 75, 100}), run.progress);
  EXPECT_EQ(std::vector<std::string>{"Update Successful."}, run.messages);
  EXPECT_EQ((std::vector<int>{500, 1000}), run.waits);
  EXPECT_EQ(FixtureBytes("viewer_signed.exe"), kytest::ReadFile(installation / "KyveroViewer.exe"));
  EXPECT_EQ(FixtureBytes("library_signed.dll"), kytest::ReadFile(installation / "plugins/new.dll"));
  EXPECT_EQ("old library", kytest::ReadFile(installation / "plugins/old.dll"));
  EXPECT_EQ("[General]\nkept=1\n", kytest::ReadFile(installation / "settings.ini"));
  EXPECT_EQ(std::optional<std::string>("KyveroViewer 25.07.1"), Value("DisplayName"));
  EXPECT_EQ(std::optional<std::string>("25.07.1"), Value("DisplayVersion"));
  // Left for the viewer, which runs as the folder's user, to remove.
  EXPECT_TRUE(fs::exists(Archive()));
  // No staging or backup files are left in the installation.
  EXPECT_EQ(5u, kytest::Snapshot(installation).size());
  ExpectViewerRestarted();
}

TEST_F(UnzipperTest, OneEntryReportsZeroThenAHundred) {
  kytest::WriteZip(Archive(), {{"readme.txt", "notes"}});
  RunResult run = Run();
  EXPECT_EQ((std::vector<int>{0, 100}), run.progress);
  EXPECT_EQ(std::vector<std::string>{"Update Successful."}, run.messages);
  EXPECT_EQ("notes", kytest::ReadFile(installation / "readme.txt"));
  // The installed viewer has no version resource: the version text is empty.
  EXPECT_EQ(std::optional<std::string>("KyveroViewer "), Value("DisplayName"));
  EXPECT_EQ(std::optional<std::string>(""), Value("DisplayVersion"));
  ExpectViewerRestarted();
}

TEST_F(UnzipperTest, WithoutAnUninstallKeyTheVersionIsNotRecorded) {
  fs::remove_all(dir / "registry");
  kytest::WriteZip(Archive(), {{"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")}});
  RunResult run = Run();
  EXPECT_EQ(std::vector<std::string>{"Update Successful."}, run.messages);
  EXPECT_FALSE(fs::exists(dir / "registry"));
  ExpectViewerRestarted();
}

struct RefusedCase {
  const char* what;
  std::vector<ZipItem> items;  // no items: no archive at all
  const char* message;
};

std::string Changed(std::string bytes) {
  bytes[0x200] ^= 0x01;
  return bytes;
}

TEST_F(UnzipperTest, RefusedArchivesChangeNothingAndStillRestartTheViewer) {
  const std::string viewer = FixtureBytes("viewer_signed.exe");
  const std::string library = FixtureBytes("library_signed.dll");
  const RefusedCase cases[] = {
      {"no archive", {}, kUnverifiable},
      {"unsigned viewer", {{"KyveroViewer.exe", FixtureBytes("viewer.exe")}}, kUnverifiable},
      {"another publisher", {{"KyveroViewer.exe", FixtureBytes("viewer_other_publisher.exe")}}, kUnverifiable},
      {"untrusted root", {{"KyveroViewer.exe", FixtureBytes("viewer_untrusted.exe")}}, kUnverifiable},
      {"no code-signing usage", {{"KyveroViewer.exe", FixtureBytes("viewer_no_usage.exe")}}, kUnverifiable},
      {"changed byte in a library", {{"KyveroViewer.exe", viewer}, {"a.dll", Changed(library)}}, kUnverifiable},
      {"unsigned upper-case library", {{"KyveroViewer.exe", viewer}, {"B.DLL", FixtureBytes("library.dll")}},
       kUnverifiable},
      {"parent step", {{"KyveroViewer.exe", viewer}, {"../x", "escape"}}, kUnverifiable},
      {"absolute", {{"/x", "escape"}}, kUnverifiable},
      {"backslash parent", {{"..\\x", "escape"}}, kUnverifiable},
      {"drive prefix", {{"C:x", "escape"}}, kUnverifiable},
      {"symbolic link", {{"link", "/etc", true}}, kUnverifiable},
      // The unsigned copy first: installing by name again would pick it.
      {"same name twice", {{"a.dll", FixtureBytes("library.dll")}, {"A.DLL", library}}, kUnverifiable},
      {"not an archive", {{"", ""}}, kUnverifiable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto before = kytest::Snapshot(installation);
    fs::remove(Archive());
    if (std::string(c.what) == "not an archive") {
      WriteFile(Archive(), "PK but not a zip archive");
    } else if (!c.items.empty()) {
      kytest::WriteZip(Archive(), c.items);
    }
    fs::remove(dir / "starts.log");
    RunResult run = Run();
    EXPECT_EQ(std::vector<std::string>{c.message}, run.messages);
    EXPECT_TRUE(run.progress.empty());
    EXPECT_EQ((std::vector<int>{500, 2000, 1000}), run.waits);
    EXPECT_EQ(before, kytest::Snapshot(installation));
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_EQ(std::nullopt, Value("DisplayName"));
    EXPECT_EQ(std::nullopt, Value("DisplayVersion"));
    EXPECT_EQ(std::string(c.what) != "no archive", fs::exists(Archive()));
    ExpectViewerRestarted();
  }
}

// A folder of the installation that cannot be written (CI runs as root, so a
// read-only mount stands in for missing rights): the files placed before it
// are put back.
TEST_F(UnzipperTest, AFailureMidwayUndoesEverything) {
  fs::create_directories(installation / "locked");
  if (mount("tmpfs", (installation / "locked").c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a read-only tmpfs here";
  struct Unmount {
    fs::path path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{installation / "locked"};

  kytest::WriteZip(Archive(), {{"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")},
                               {"plugins/old.dll", FixtureBytes("library_signed.dll")},
                               {"locked/c.dll", FixtureBytes("library_signed.dll")}});
  auto before = kytest::Snapshot(installation);
  RunResult run = Run();
  EXPECT_EQ(std::vector<std::string>{"Update failed."}, run.messages);
  EXPECT_EQ((std::vector<int>{0, 33}), run.progress);
  const std::string log = kytest::ReadFile(installation / Unzipper::kLogName);
  EXPECT_NE(std::string::npos, log.find(" Update failed: ")) << log;
  EXPECT_NE(std::string::npos, log.find("locked/c.dll")) << log;
  EXPECT_EQ(std::string::npos, log.find("Not restored")) << log;
  auto after = kytest::Snapshot(installation);
  after.erase(Unzipper::kLogName);
  EXPECT_EQ(before, after);
  EXPECT_EQ(std::nullopt, Value("DisplayVersion"));
  EXPECT_TRUE(fs::exists(Archive()));
  ExpectViewerRestarted();
}

// The staging folder lies inside the installation while the files are checked,
// and each file placed is the very file that was checked, moved, not copied.
TEST_F(UnzipperTest, TheVerifiedFilesThemselvesAreMovedIntoPlace) {
  kytest::WriteZip(Archive(), {{"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")},
                               {"plugins/new.dll", FixtureBytes("library_signed.dll")},
                               {"qml/QtQuick/qmldir", "module QtQuick"}});
  std::map<std::string, std::pair<dev_t, ino_t>> verified;
  fs::path seenStaging;
  RunResult run = Run([&](Unzipper& unzipper) {
    unzipper.setVerifiedHook([&](const fs::path& staging) {
      seenStaging = staging;
      for (const char* name : {"KyveroViewer.exe", "plugins/new.dll", "qml/QtQuick/qmldir"}) {
        struct stat info {};
        if (stat((staging / name).c_str(), &info) == 0) verified[name] = {info.st_dev, info.st_ino};
      }
    });
  });
  EXPECT_EQ(std::vector<std::string>{"Update Successful."}, run.messages);
  ASSERT_FALSE(seenStaging.empty());
  // The verified files lie in the staging folder, directly in the installation.
  EXPECT_EQ(fs::canonical(installation), seenStaging.parent_path().parent_path()) << seenStaging;
  EXPECT_FALSE(fs::exists(seenStaging)) << "removed after the update";
  ASSERT_EQ(3u, verified.size());
  for (const auto& [name, id] : verified) {
    struct stat info {};
    ASSERT_EQ(0, stat((installation / name).c_str(), &info)) << name;
    EXPECT_EQ(id, std::make_pair(info.st_dev, info.st_ino)) << name;
  }
  ExpectViewerRestarted();
}

TEST_F(UnzipperTest, WithoutADesktopShellNothingStartsAndTheUserIsAsked) {
  kytest::ScopedEnv shell{"KYVERO_DESKTOP_SHELL", "none"};
  kytest::WriteZip(Archive(), {{"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")}});
  RunResult run = Run();
  EXPECT_EQ((std::vector<std::string>{"Update Successful.", "Please start KyveroViewer again."}), run.messages);
  EXPECT_EQ((std::vector<int>{500, 1000, 2000}), run.waits);
  Sleep(200);  // a start, had there been one, reaches the recorder by now
  EXPECT_TRUE(kytest::RecordedStarts(dir / "starts.log").empty());
}

// A backup that disappears before the rollback cannot be put back: the
// window and the updater's log name the file.
TEST_F(UnzipperTest, AFileThatCannotBePutBackIsNamedInTheWindowAndTheLog) {
  const std::string oldViewer = kytest::ReadFile(installation / "KyveroViewer.exe");
  // "plugins" is a folder of the installation: placing a file there fails.
  kytest::WriteZip(Archive(), {{"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")}, {"plugins", "a file"}});
  fs::path backups;
  RunResult run = Run([&](Unzipper& unzipper) {
    unzipper.setVerifiedHook([&](const fs::path& staging) { backups = staging.parent_path() / "backup"; });
    QObject::connect(
        &unzipper, &Unzipper::updateProgressChanged, &unzipper,
        [&](int) {
          for (const auto& backup : fs::directory_iterator(backups)) fs::remove(backup.path());
        },
        Qt::DirectConnection);
  });
  EXPECT_EQ(std::vector<std::string>{"Update failed. Not restored: KyveroViewer.exe"}, run.messages);
  EXPECT_EQ((std::vector<int>{500, 2000, 1000}), run.waits);
  const std::string log = kytest::ReadFile(installation / Unzipper::kLogName);
  EXPECT_NE(std::string::npos, log.find(" Update failed: ")) << log;
  EXPECT_NE(std::string::npos, log.find("plugins is a folder")) << log;
  EXPECT_NE(std::string::npos, log.find(" Not restored: KyveroViewer.exe: ")) << log;
  EXPECT_TRUE(fs::is_directory(installation / "plugins"));
  EXPECT_EQ("old library", kytest::ReadFile(installation / "plugins/old.dll"));
  ExpectViewerRestarted();
}

// A replaced file that cannot be put back has its only copy in the staging
// folder's backups: that folder stays, and the log says where.
TEST_F(UnzipperTest, AReplacedFileThatCannotBePutBackKeepsItsBackup) {
  const std::string oldViewer = kytest::ReadFile(installation / "KyveroViewer.exe");
  fs::path root;
  RunResult run = RunWhereTheOldViewerCannotBePutBack(root);
  // With no viewer to start, the window asks for it too.
  EXPECT_EQ((std::vector<std::string>{"Update failed. Not restored: KyveroViewer.exe", "Please start KyveroViewer again."}),
            run.messages);
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(oldViewer, kytest::ReadFile(root / "backup/0"));
  const std::string log = kytest::ReadFile(installation / Unzipper::kLogName);
  EXPECT_NE(std::string::npos, log.find(" The replaced files not restored are kept in " +
                                        root.string() + "/backup")) << log;
  fs::remove_all(installation / "KyveroViewer.exe");
  fs::remove_all(root);
}

TEST_F(UnzipperTest, NamesThatSteerTheLoaderOrQtRefuseTheUpdate) {
  const std::string viewer = FixtureBytes("viewer_signed.exe");
  for (const char* name : {"qt.conf", "KyveroViewer.exe.local/", "KyveroViewer.exe.local/a.txt", "a.manifest"}) {
    SCOPED_TRACE(name);
    auto before = kytest::Snapshot(installation);
    kytest::WriteZip(Archive(), {{"KyveroViewer.exe", viewer}, {name, "[Paths]\nPrefix=C:/elsewhere\n"}});
    fs::remove(dir / "starts.log");
    RunResult run = Run();
    EXPECT_EQ(std::vector<std::string>{kUnverifiable}, run.messages);
    EXPECT_EQ(before, kytest::Snapshot(installation));
    ExpectViewerRestarted();
  }
}

// The updater runs elevated; the archive's folder belongs to its user, who can
// put a link there. Nothing outside the installation is deleted or written:
// the archive stays for the restarted viewer.
TEST_F(UnzipperTest, TheElevatedRunChangesNothingInTheUsersFolders) {
  struct Case {
    const char* what;
    bool setupFolderLinked;  // the setup folder is a link to a folder elsewhere
    std::string viewer;
    const char* message;
  };
  const Case cases[] = {
      {"installed", false, FixtureBytes("viewer_signed.exe"), "Update Successful."},
      {"refused", false, FixtureBytes("viewer.exe"), kUnverifiable},
      {"installed through a linked setup folder", true, FixtureBytes("viewer_signed.exe"), "Update Successful."},
      {"refused through a linked setup folder", true, FixtureBytes("viewer.exe"), kUnverifiable},
  };
  const fs::path elsewhere = dir / "elsewhere";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(appData);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    const fs::path setup = Archive().parent_path();
    if (c.setupFolderLinked) {
      fs::create_directories(setup.parent_path());
      fs::create_directory_symlink(elsewhere, setup);
    }
    kytest::WriteZip(Archive(), {{"KyveroViewer.exe", c.viewer}});
    WriteFile(appData / "Quorlane/KyveroViewer/profiles.json", "{}");
    const auto data = kytest::Snapshot(appData);
    const auto other = kytest::Snapshot(dir / "elsewhere");
    fs::remove(dir / "starts.log");
    RunResult run = Run();
    EXPECT_EQ(std::vector<std::string>{c.message}, run.messages);
    EXPECT_EQ(data, kytest::Snapshot(appData));
    EXPECT_EQ(other, kytest::Snapshot(dir / "elsewhere"));
    EXPECT_TRUE(fs::exists(Archive()));
    ExpectViewerRestarted();
  }
}

// A module's qmldir is data, but a "plugin" line with a path, a script entry or
// a preferred folder outside the resources would run unsigned code in the next
// elevated updater.
TEST_F(UnzipperTest, AQmldirThatRunsCodeFromOutsideRefusesTheUpdate) {
  struct Case {
    const char* name;
    const char* content;
    const char* refusal;  // how the log names the refused line; null when installed
  };
  const Case cases[] = {
      {"qml/Kyvero/qmldir", "module Kyvero\nplugin kyveroplugin\ntypeinfo plugins.qmltypes\n", nullptr},
      {"qml/QtQuick/qmldir", "module QtQuick\noptional plugin qtquick2plugin\nprefer :/qt-project.org/imports/QtQuick/\n",
       nullptr},
      {"qml/Kyvero/qmldir", "module Kyvero\nplugin kyveroplugin C:/Users/Public\n", "plugin "},
      {"qml/Kyvero/QMLDIR", "module Kyvero\noptional plugin kyveroplugin ../../../Users/Public\n", "plugin "},
      {"qmldir", "module Kyvero\nplugin ../../Users/Public/kyveroplugin\n", "plugin "},
      {"qml/QtQuick/qmldir", "module QtQuick\noptional plugin qtquick2plugin\nMarker 6.0 marker.js\n", "script "},
      {"qml/QtQuick/qmldir", "module QtQuick\noptional plugin qtquick2plugin\nprefer C:/Users/Public/QtQuick/\n",
       "prefer "},
  };
  const std::string viewer = FixtureBytes("viewer_signed.exe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    fs::remove_all(installation / "qml");
    fs::remove(installation / "qmldir");
    fs::remove(installation / Unzipper::kLogName);
    auto before = kytest::Snapshot(installation);
    kytest::WriteZip(Archive(), {{"KyveroViewer.exe", viewer}, {c.name, c.content}});
    fs::remove(dir / "starts.log");
    RunResult run = Run();
    if (c.refusal == nullptr) {
      EXPECT_EQ(std::vector<std::string>{"Update Successful."}, run.messages);
      EXPECT_EQ(c.content, kytest::ReadFile(installation / c.name));
    } else {
      EXPECT_EQ(std::vector<std::string>{kUnverifiable}, run.messages);
      auto after = kytest::Snapshot(installation);
      const std::string log = after[Unzipper::kLogName];
      EXPECT_NE(std::string::npos, log.find(std::string(" Refused ") + c.name + ": " + c.refusal)) << log;
      after.erase(Unzipper::kLogName);
      EXPECT_EQ(before, after);
    }
    ExpectViewerRestarted();
  }
}

// Entries are installed whatever they are named: one named like a backup of
// another is neither dropped nor taken for that backup, and a file of the
// installation with such a name is left alone.
TEST_F(UnzipperTest, EntriesNamedLikeABackupAreInstalledLikeAnyOther) {
  const std::string library = FixtureBytes("library_signed.dll");
  struct Case {
    const char* what;
    const char* installedBackupName;  // already in the installation, or null
    std::vector<ZipItem> items;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"library first",
       nullptr,
       {{"plugins/old.dll", library}, {"plugins/.old.dll.backup", "archive data"}},
       {{"plugins/old.dll", "library"}, {"plugins/.old.dll.backup", "archive data"}}},
      {"backup name first",
       nullptr,
       {{"plugins/.old.dll.backup", "archive data"}, {"plugins/old.dll", library}},
       {{"plugins/old.dll", "library"}, {"plugins/.old.dll.backup", "archive data"}}},
      {"installed file with a backup's name",
       "plugins/.old.dll.backup",
       {{"plugins/old.dll", library}},
       {{"plugins/old.dll", "library"}, {"plugins/.old.dll.backup", "installed data"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(installation / "plugins");
    WriteFile(installation / "plugins/old.dll", "old library");
    if (c.installedBackupName) WriteFile(installation / c.installedBackupName, "installed data");
    kytest::WriteZip(Archive(), c.items);
    fs::remove(dir / "starts.log");
    RunResult run = Run();
    EXPECT_EQ(std::vector<std::string>{"Update Successful."}, run.messages);
    auto files = kytest::Snapshot(installation);
    std::map<std::string, std::string> plugins;
    for (const auto& [name, bytes] : files)
      if (name.rfind("plugins/", 0) == 0 && name != "plugins/") plugins[name] = bytes == library ? "library" : bytes;
    EXPECT_EQ(c.expected, plugins);
    // Nothing of the update is left in the installation.
    for (const auto& [name, bytes] : files) EXPECT_EQ(std::string::npos, name.find(".kyvero-update-")) << name;
    ExpectViewerRestarted();
  }
}

// A staging folder that stays (a file held open on Windows; here a mount)
// does not undo a finished update, and the updater's log names it.
TEST_F(UnzipperTest, AStagingFolderThatCannotBeRemovedIsLogged) {
  struct Unmount {
    fs::path path;
    ~Unmount() {
      if (!path.empty()) umount(path.c_str());
    }
  } held;
  kytest::WriteZip(Archive(), {{"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")}});
  fs::path root;
  RunResult run = Run([&](Unzipper& unzipper) {
    unzipper.setVerifiedHook([&](const fs::path& staging) {
      root = staging.parent_path();
      fs::create_directory(root / "held");
      if (mount("tmpfs", (root / "held").c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0) held.path = root / "held";
    });
  });
  if (held.path.empty()) GTEST_SKIP() << "cannot mount a read-only tmpfs here";
  EXPECT_EQ(std::vector<std::string>{"Update Successful."}, run.messages);
  EXPECT_EQ(FixtureBytes("viewer_signed.exe"), kytest::ReadFile(installation / "KyveroViewer.exe"));
  const std::string log = kytest::ReadFile(installation / Unzipper::kLogName);
  EXPECT_NE(std::string::npos, log.find(" Cannot remove the staging folder ")) << log;
  EXPECT_NE(std::string::npos, log.find(root.filename().string())) << log;
  ExpectViewerRestarted();
}

}  // namespace

namespace {

// An update cut off, updates that overlap, and what reaches the disk.

// A replaced viewer and library, a kept file, and a new file in a new folder.
std::vector<ZipItem> ReplacingArchive() {
  return {{"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")},
          {"plugins/", ""},
          {"plugins/old.dll", FixtureBytes("library_signed.dll")},
          {"qml/Module012/", ""},
          {"qml/Module012/qmldir", "module Module012"},
          {"settings.ini", "[General]\nreplaced=1\n"}};
}

// The installation but the updater's log and the lock a killed run leaves
// here (the platform removes it with the process).
std::map<std::string, std::string> Installed(const fs::path& installation) {
  auto files = kytest::Snapshot(installation);
  files.erase(Unzipper::kLogName);
  files.erase(UpdateLock::kName);
  return files;
}

void Restore(const fs::path& installation, const std::map<std::string, std::string>& files) {
  fs::remove_all(installation);
  fs::create_directories(installation);
  for (const auto& [name, bytes] : files) {
    if (name.back() == '/') {
      fs::create_directories(installation / name);
    } else {
      fs::create_directories((installation / name).parent_path());
      std::ofstream(installation / name, std::ios::binary) << bytes;
    }
  }
}

class CutOffUpdateTest : public UnzipperTest {
 protected:
  // Runs the updater in a child process that ends at once, as a killed
  // process or a power cut would, before its `callNumber`-th file call that
  // reaches the disk. False when the run finished before that call.
  bool RunCutOffBefore(int callNumber) {
    constexpr int kCutOff = 3;
    const pid_t child = fork();
    if (child == 0) {
      int calls = 0;
      platform_linux::SetFileCallObserver([&](const platform_linux::FileCall&) {
        if (++calls == callNumber) _exit(kCutOff);
      });
      {
        Unzipper unzipper;
        unzipper.setWaitFunction([](int) {});
        kytest::ScopedCurrentDir here(installation);
        unzipper.start();
        unzipper.wait();
      }
      _exit(0);
    }
    int status = 0;
    EXPECT_EQ(child, waitpid(child, &status, 0));
    return WIFEXITED(status) && WEXITSTATUS(status) == kCutOff;
  }
};

TEST_F(CutOffUpdateTest, AtEveryStepTheViewerIsThereAndTheNextRunOrTheViewersStartMakesItWhole) {
  kytest::WriteZip(Archive(), ReplacingArchive());
  const auto old = Installed(installation);
  Run();
  const auto updated = Installed(installation);
  ASSERT_NE(old, updated);
  ASSERT_EQ("[General]\nkept=1\n", updated.at("settings.ini"));
  int cuts = 0;
  for (int call = 1; call < 200; ++call) {
    SCOPED_TRACE("cut off before file call " + std::to_string(call));
    Restore(installation, old);
    if (!RunCutOffBefore(call)) break;
    ++cuts;
    const auto cut = Installed(installation);
    ASSERT_EQ(1u, cut.count("KyveroViewer.exe"));
    EXPECT_TRUE(cut.at("KyveroViewer.exe") == old.at("KyveroViewer.exe") ||
                cut.at("KyveroViewer.exe") == updated.at("KyveroViewer.exe"));
    if (call % 2 == 1) {
      // The viewer's start.
      const LeftoverRepair repair = RepairLeftoverUpdate(installation);
      EXPECT_TRUE(repair.settled);
      EXPECT_TRUE(repair.problems.empty()) << repair.problems.front();
      const auto repaired = Installed(installation);
      EXPECT_TRUE(repaired == old || repaired == updated);
    }
    // The next updater run.
    RunResult run = Run();
    EXPECT_EQ(std::vector<std::string>{"Update Successful."}, run.messages);
    EXPECT_EQ(updated, Installed(installation));
  }
  EXPECT_GT(cuts, 10);
}

// A power cut after "Update Successful." finds the new files whole: every
// staged file, its rename and every folder made are on the disk before any
// backup goes.
TEST_F(UnzipperTest, StagedFilesAndTheirFoldersReachTheDiskBeforeAnyBackupGoes) {
  kytest::WriteZip(Archive(), ReplacingArchive());
  struct Seen {
    platform_linux::FileCall call;
    bool aBackupWent;
  };
  std::vector<Seen> seen;
  std::vector<fs::path> backups;
  std::mutex mutex;
  fs::path root;
  RunResult run = Run([&](Unzipper& unzipper) {
    unzipper.setVerifiedHook([&](const fs::path& staging) {
      std::lock_guard lock(mutex);
      root = staging.parent_path();
    });
    platform_linux::SetFileCallObserver([&](const platform_linux::FileCall& call) {
      std::lock_guard lock(mutex);
      const bool went = std::any_of(backups.begin(), backups.end(), [](const fs::path& p) { return !fs::exists(p); });
      seen.push_back({call, went});
      if (call.call == "link") backups.emplace_back(call.path);
    });
  });
  platform_linux::SetFileCallObserver(nullptr);
  EXPECT_EQ(std::vector<std::string>{"Update Successful."}, run.messages);
  ASSERT_FALSE(root.empty());
  EXPECT_FALSE(fs::exists(root));
  // The replaced viewer and library.
  EXPECT_EQ(2u, backups.size());
  const fs::path installed = fs::canonical(installation);
  const auto calledBeforeABackupWent = [&](const std::string& call, const fs::path& path) {
    for (const auto& s : seen)
      if (s.call.call == call && s.call.path == path.string() &&
          (call != "move" || (s.call.flags & MOVEFILE_WRITE_THROUGH) != 0))
        return !s.aBackupWent;
    return false;
  };
  for (const char* name : {"KyveroViewer.exe", "plugins/old.dll", "qml/Module012/qmldir"}) {
    EXPECT_TRUE(calledBeforeABackupWent("flush", root / "files" / name)) << name;
    EXPECT_TRUE(calledBeforeABackupWent("move", installed / name)) << name;
  }
  // The folders made, in their parents, and the backups' own folder.
  EXPECT_TRUE(calledBeforeABackupWent("flush", installed));
  EXPECT_TRUE(calledBeforeABackupWent("flush", installed / "qml"));
  EXPECT_TRUE(calledBeforeABackupWent("flush", root / "backup"));
  // The record's removal is on the disk before any backup goes: from then on
  // no later run undoes the update.
  const auto removal = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) {
    return s.call.call == "delete" && s.call.path == (root / kPlacementRecordName).string();
  });
  ASSERT_NE(seen.end(), removal);
  ASSERT_NE(seen.end(), removal + 1);
  EXPECT_EQ("flush", (removal + 1)->call.call);
  EXPECT_EQ(root.string(), (removal + 1)->call.path);
  EXPECT_FALSE((removal + 1)->aBackupWent);
}

TEST_F(UnzipperTest, ASecondUpdaterSaysAnotherUpdateIsRunningAndChangesNothing) {
  kytest::WriteZip(Archive(), ReplacingArchive());
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
  std::optional<RunResult> second;
  RunResult first = Run([&](Unzipper& unzipper) {
    // The second starts while the first holds its staged files.
    unzipper.setVerifiedHook([&](const fs::path&) {
      before = Installed(installation);
      second = Run();
      after = Installed(installation);
    });
  });
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(std::vector<std::string>{"Another update is running."}, second->messages);
  EXPECT_TRUE(second->progress.empty());
  EXPECT_EQ(std::vector<int>{2000}, second->waits);
  EXPECT_EQ(before, after);
  EXPECT_EQ(std::vector<std::string>{"Update Successful."}, first.messages);
  EXPECT_EQ(FixtureBytes("viewer_signed.exe"), kytest::ReadFile(installation / "KyveroViewer.exe"));
  EXPECT_EQ(std::optional<std::string>("25.07.1"), Value("DisplayVersion"));
  const std::string log = kytest::ReadFile(installation / Unzipper::kLogName);
  EXPECT_NE(std::string::npos, log.find(" Update not started: another update is running")) << log;
  // Only the first restarts the viewer.
  ExpectViewerRestarted();
  EXPECT_FALSE(fs::exists(installation / UpdateLock::kName));
}

// An update whose undo failed keeps its record and backups: the next run
// installs nothing over it (a later undo would put the old files back over
// the new ones) and names the file; once the obstacle is gone it undoes and installs.
TEST_F(UnzipperTest, NothingIsInstalledOverAnUpdateThatCouldNotBeUndone) {
  const std::string oldViewer = kytest::ReadFile(installation / "KyveroViewer.exe");
  fs::path root;
  RunWhereTheOldViewerCannotBePutBack(root);
  ASSERT_TRUE(fs::exists(root / kPlacementRecordName));

  kytest::WriteZip(Archive(), {{"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")}});
  RunResult blocked = Run();
  EXPECT_EQ((std::vector<std::string>{"Update failed. Not restored: KyveroViewer.exe", "Please start KyveroViewer again."}),
            blocked.messages);
  EXPECT_TRUE(fs::is_directory(installation / "KyveroViewer.exe/held"));
  EXPECT_EQ(oldViewer, kytest::ReadFile(root / "backup/0"));
  EXPECT_EQ(std::nullopt, Value("DisplayVersion"));
  const std::string log = kytest::ReadFile(installation / Unzipper::kLogName);
  EXPECT_NE(std::string::npos, log.find(" Update failed: an update cut off earlier is not undone")) << log;

  fs::remove_all(installation / "KyveroViewer.exe");
  RunResult installed = Run();
  EXPECT_EQ(std::vector<std::string>{"Update Successful."}, installed.messages);
  EXPECT_EQ(FixtureBytes("viewer_signed.exe"), kytest::ReadFile(installation / "KyveroViewer.exe"));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ("old library", kytest::ReadFile(installation / "plugins/old.dll"));
}

// A folder another program makes between the record and the placement is
// used, not taken for a failure, and a rollback leaves it.
TEST_F(UnzipperTest, AFolderThatAppearsMeanwhileIsUsedAndLeftByARollback) {
  const std::vector<ZipItem> cases[] = {
      {{"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")}, {"qml/Module012/qmldir", "module Module012"}},
      {{"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")},
       {"qml/Module012/qmldir", "module Module012"},
       {"plugins", "a file where a folder is"}},
  };
  for (const auto& items : cases) {
    const bool fails = items.size() == 3;
    SCOPED_TRACE(fails ? "failing" : "succeeding");
    Restore(installation, {{"KyveroViewer.exe", FixtureBytes("no_version.exe")}, {"plugins/old.dll", "old library"}});
    fs::remove(dir / "starts.log");
    kytest::WriteZip(Archive(), items);
    RunResult run = Run([&](Unzipper& unzipper) {
      QObject::connect(
          &unzipper, &Unzipper::updateProgressChanged, &unzipper,
          [&](int) { fs::create_directories(installation / "qml/Module012"); }, Qt::DirectConnection);
    });
    EXPECT_EQ(std::vector<std::string>{fails ? "Update failed." : "Update Successful."}, run.messages);
    EXPECT_TRUE(fs::is_directory(installation / "qml/Module012"));
    EXPECT_EQ(fails ? FixtureBytes("no_version.exe") : FixtureBytes("viewer_signed.exe"),
              kytest::ReadFile(installation / "KyveroViewer.exe"));
    EXPECT_EQ(!fails, fs::exists(installation / "qml/Module012/qmldir"));
    ExpectViewerRestarted();
  }
}

}  // namespace

namespace {

// An archive that tries to plant a record of an update "cut off" (whose undo
// would put its unsigned file in place of the updater, or delete a file)
// under any spelling the platform takes for a staging folder: it is refused
// whole, and no later run or viewer start undoes anything.
TEST_F(UnzipperTest, NoEntryCanPlantARecordOfACutUpdate) {
  const std::string planted =
      "KyveroViewerUpdater placement 2\nfile 23:KyveroViewerUpdater.exe 28:files/KyveroViewerUpdater.exe 8:backup/0 1 " +
      std::string(64, 'a') + " 1 " + std::string(64, 'a') + "\nend\n";
  for (const char* folder : {".kyvero-update-planted", ".KYVERO-UPDATE-planted", ".Kyvero-Update-x", "KYVERO~1"}) {
    SCOPED_TRACE(folder);
    Restore(installation, {{"KyveroViewer.exe", FixtureBytes("no_version.exe")},
                           {"KyveroViewerUpdater.exe", FixtureBytes("no_version_signed.exe")}});
    const auto before = Installed(installation);
    const std::string name = folder;
    kytest::WriteZip(Archive(), {{"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")},
                                 {name + "/placement", planted},
                                 {name + "/backup/0", "unsigned program"}});
    EXPECT_EQ(std::vector<std::string>{kUnverifiable}, Run().messages);
    EXPECT_EQ(before, Installed(installation));
    // The next run finds nothing to undo.
    fs::remove(Archive());
    Run();
    EXPECT_EQ(before, Installed(installation));
  }
}

// The platform's rule for files in use: the running updater's own program
// (any name of it) and a library it has loaded are renamed away, never
// replaced. An update that carries new copies of both succeeds, leaves the
// archive's bytes, and a second update after it succeeds too.
TEST_F(UnzipperTest, ReplacesTheRunningUpdatersProgramAndALibraryItLoaded) {
  std::error_code ec;
  // This process stands for the updater run from the installation.
  fs::create_hard_link(fs::read_symlink("/proc/self/exe"), installation / "KyveroViewerUpdater.exe", ec);
  ASSERT_FALSE(ec) << ec.message();
  WriteFile(installation / "Qt6Core.dll", kytest::ReadFile(KYVERO_HELD_LIBRARY));
  ASSERT_NE(nullptr, dlopen((installation / "Qt6Core.dll").c_str(), RTLD_NOW));
  for (const char* updater : {"no_version_signed.exe", "viewer_signed.exe"}) {
    SCOPED_TRACE(updater);
    kytest::WriteZip(Archive(), {{"KyveroViewerUpdater.exe", FixtureBytes(updater)},
                                 {"Qt6Core.dll", FixtureBytes("library_signed.dll")},
                                 {"KyveroViewer.exe", FixtureBytes("viewer_signed.exe")}});
    EXPECT_EQ(std::vector<std::string>{"Update Successful."}, Run().messages);
    EXPECT_EQ(FixtureBytes(updater), kytest::ReadFile(installation / "KyveroViewerUpdater.exe"));
    EXPECT_EQ(FixtureBytes("library_signed.dll"), kytest::ReadFile(installation / "Qt6Core.dll"));
    EXPECT_EQ(FixtureBytes("viewer_signed.exe"), kytest::ReadFile(installation / "KyveroViewer.exe"));
  }
  // What the first run could not delete (the old images in use) is left in a
  // staging folder without a record; it never blocked the second.
  const std::string log = kytest::ReadFile(installation / Unzipper::kLogName);
  EXPECT_EQ(std::string::npos, log.find("Update failed")) << log;
}

}  // namespace
