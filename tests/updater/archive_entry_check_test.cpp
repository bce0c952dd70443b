// Which entry names an update archive may carry.
#include "core/archive_entry_check.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  std::vector<ArchiveEntry> entries;
  bool accepted;
};

TEST(ArchiveEntryCheck, RefusesEveryWayOutOfTheInstallation) {
  const NameCase cases[] = {
      {{{"KyveroViewer.exe"}, {"plugins/"}, {"plugins/a.dll"}, {"translations/de.qm"}}, true},
      {{{"a..b.dll"}, {"..a/b"}}, true},
      {{{"../x"}}, false},
      {{{"a/../../x"}}, false},
      {{{"/x"}}, false},
      {{{"..\\x"}}, false},
      {{{"a\\b.dll"}}, false},
      {{{"C:x"}}, false},
      {{{"x.dll:stream"}}, false},
      {{{"./x"}}, false},
      {{{"a//b"}}, false},
      {{{""}}, false},
      {{{"x.dll."}}, false},
      {{{"x.dll "}}, false},
      {{{"a\nb"}}, false},
      {{{"link", true}}, false},
      {{{"a.dll"}, {"A.DLL"}}, false},
      {{{"plugins/"}, {"PLUGINS/"}}, false},
      {{{"plugins"}, {"plugins/"}}, false},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const auto& e : c.entries) names += "[" + e.name + "] ";
    EXPECT_EQ(c.accepted, CheckArchiveEntries(c.entries).empty()) << names << CheckArchiveEntries(c.entries);
  }
}

// What steers the loader or Qt's start-up is refused; the data files of a
// real Qt Quick installation are taken.
TEST(ArchiveEntryCheck, RefusesNamesThatSteerTheLoaderOrQt) {
  const NameCase cases[] = {
      {{{"qt.conf"}}, false},
      {{{"bin/Qt.Conf"}}, false},
      {{{"a.exe.local/"}}, false},
      {{{"a.exe.local/x.dll"}}, false},
      {{{"KyveroViewer.exe.LOCAL"}}, false},
      {{{"a.manifest"}}, false},
      {{{"plugins/KyveroViewer.exe.Manifest"}}, false},
      {{{"qml/QtQuick/qmldir"}, {"qml/x.qml"}, {"readme.txt"}, {"translations/de.qm"}, {"settings.ini"},
        {"qml/QtQuick/plugins.qmltypes"}, {"localfiles/"}, {"manifest/a.txt"}, {"qt.conf.txt"}},
       true},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const auto& e : c.entries) names += "[" + e.name + "] ";
    EXPECT_EQ(c.accepted, CheckArchiveEntries(c.entries).empty()) << names << CheckArchiveEntries(c.entries);
  }
}

// The updater's own files in the installation (its staging folders, where its
// placement records lie, its lock and its log) cannot be named by an entry in
// any spelling the platform takes for the same name, at any depth.
TEST(ArchiveEntryCheck, RefusesEverySpellingOfWhatTheUpdaterKeepsForItself) {
  const NameCase cases[] = {
      {{{".kyvero-update-planted/placement"}}, false},
      {{{".kyvero-update-planted/"}, {".kyvero-update-planted/backup/0"}}, false},
      {{{".KYVERO-UPDATE-x/placement"}}, false},
      {{{".Kyvero-Update-/a"}}, false},
      {{{".kyvero-update-"}}, false},
      {{{"plugins/.kyvero-update-x/placement"}}, false},
      {{{"kyveroviewerupdater.lock"}}, false},
      {{{"KyveroViewerUpdater.LOG"}}, false},
      {{{"sub/kyveroviewerupdater.log"}}, false},
      // Letters outside ASCII whose upper case is ASCII, and the Kelvin sign.
      {{{"kyverov\xc4\xb1" "ewerupdater.log"}}, false},
      {{{".\xe2\x84\xaayvero-update-x/placement"}}, false},
      // Short names, which may stand for a staging folder.
      {{{"KYVERO~1/placement"}}, false},
      {{{"a/PLACEM~1"}}, false},
      // Trailing dots and blanks, which the platform drops.
      {{{".kyvero-update-x./placement"}}, false},
      {{{"kyveroviewerupdater.log "}}, false},
      {{{"kyvero-update-x/placement"}, {".kyvero-updates"}, {"a~b.txt"}, {"placement"}, {"backup/0"},
        {"kyveroviewerupdater.log.txt"}, {"KyveroViewerUpdater.exe"}},
       true},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const auto& e : c.entries) names += "[" + e.name + "] ";
    EXPECT_EQ(c.accepted, CheckArchiveEntries(c.entries).empty()) << names << CheckArchiveEntries(c.entries);
  }
}

// A qmldir may name its plugins only by name, found beside it: a path would
// load an unsigned library from anywhere into the next program importing it.
TEST(ArchiveEntryCheck, QmldirPluginsWithAPathAreRefused) {
  using namespace std::string_literals;  // "..."s keeps an embedded NUL
  struct QmldirCase {
    std::string content;
    bool accepted;
  };
  const QmldirCase cases[] = {
      {"module QtQuick\nplugin qtquick2plugin\nclassname QtQuick2Plugin\ntypeinfo plugins.qmltypes\n", true},
      {"module A\noptional plugin aplugin\n", true},
      {"module A\nplugin aplugin # plugin b C:/x\n", true},
      {"# plugin a C:/Users/me/evil\nmodule A\n", true},
      {"module A\ndepends QtQuick 2.0\n", true},
      {"", true},
      {"module A\nplugin a C:/Users/me/evil\n", false},
      {"module A\nplugin a ../../../../Users/me\n", false},
      {"module A\nplugin a .\n", false},
      {"module A\noptional plugin a \\\\server\\share\n", false},
      {"module A\n\t plugin\ta\t/tmp", false},
      {"module A\r\nplugin a C:/x\r\n", false},
      {"module A\nPLUGIN a C:/x\n", false},
      {"\xEF\xBB\xBFplugin a C:/x\n", false},
      {"module A\nplugin ../../evil\n", false},
      {"module A\nplugin C:evil\n", false},
      {"module A\nplugin a\\..\\..\\evil\n", false},
      // Qt splits words at any Unicode blank: a no-break space must not hide the path.
      {"module A\nplugin\xC2\xA0" "a\xC2\xA0" "C:/x\n", false},
      {"module A\nplugin a\0 C:/x\n"s, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.accepted, CheckQmldir(c.content).empty()) << "[" << c.content << "] " << CheckQmldir(c.content);
}

// A script entry runs its script, and a preferred folder supplies the module's
// scripts and documents, in the next program importing the module: only the
// program's resources may be preferred, and no script may be named.
TEST(ArchiveEntryCheck, QmldirScriptsAndPreferredFoldersOutsideTheResourcesAreRefused) {
  struct QmldirCase {
    std::string content;
    bool accepted;
  };
  const QmldirCase cases[] = {
      {"module QtQuick\nprefer :/qt-project.org/imports/QtQuick/\n", true},
      {"module A\nprefer :/a/\n# Helper 1.0 helper.js\n", true},
      {"module A\nA 1.0 A.qml\ntypeinfo a.qmltypes\n", true},
      {"module A\nA 1.0 json.jsx\n", true},
      {"module QtQuick\nMarker 6.0 marker.js\n", false},
      {"module A\nHelper 1.0 lib/Helper.JS\n", false},
      {"module A\nHelper 1.0 helper.mjs\n", false},
      {"module A\nHelper 1.0 helper.MJs\n", false},
      {"module A\ninternal Helper helper.js\n", false},
      {"module A\nsingleton Helper 1.0 .js\n", false},
      {"module A\r\nHelper 1.0 helper.js\r\n", false},
      {"module A\nprefer C:/Users/Public/A/\n", false},
      {"module A\nprefer /tmp/a/\n", false},
      {"module A\nprefer ../../Users/Public/\n", false},
      {"module A\nprefer qrc:/a/\n", false},
      {"module A\nprefer file::/a/\n", false},
      {"module A\nprefer\n", false},
      {"module A\nprefer :/a/ /tmp/a/\n", false},
      {"module A\nPREFER /tmp/a/\n", false},
      {"module A\n\tprefer\t/tmp/a/\n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.accepted, CheckQmldir(c.content).empty()) << "[" << c.content << "] " << CheckQmldir(c.content);
}

TEST(ArchiveEntryCheck, QmldirIsFoundInAnyFolderAndLetterCase) {
  EXPECT_TRUE(IsQmldir("qmldir"));
  EXPECT_TRUE(IsQmldir("qml/QtQuick/qmldir"));
  EXPECT_TRUE(IsQmldir("qml/A/QMLDIR"));
  EXPECT_FALSE(IsQmldir("qml/qmldir/"));
  EXPECT_FALSE(IsQmldir("qml/A/qmldir.txt"));
  EXPECT_FALSE(IsQmldir("qml/A/myqmldir"));
}

TEST(ArchiveEntryCheck, ProgramAndLibraryFilesNeedASignature) {
  EXPECT_TRUE(NeedsSignature("KyveroViewer.exe"));
  EXPECT_TRUE(NeedsSignature("plugins/X.DLL"));
  EXPECT_TRUE(NeedsSignature("a.Exe"));
  EXPECT_FALSE(NeedsSignature("settings.ini"));
  EXPECT_FALSE(NeedsSignature("exe"));
  EXPECT_FALSE(NeedsSignature("a.dll.txt"));
}

}  // namespace
