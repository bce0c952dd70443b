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

TEST(ArchiveEntryCheck, ProgramAndLibraryFilesNeedASignature) {
  EXPECT_TRUE(NeedsSignature("KyveroViewer.exe"));
  EXPECT_TRUE(NeedsSignature("plugins/X.DLL"));
  EXPECT_TRUE(NeedsSignature("a.Exe"));
  EXPECT_FALSE(NeedsSignature("settings.ini"));
  EXPECT_FALSE(NeedsSignature("exe"));
  EXPECT_FALSE(NeedsSignature("a.dll.txt"));
}

}  // namespace
