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

TEST(ArchiveEntryCheck, ProgramAndLibraryFilesNeedASignature) {
  EXPECT_TRUE(NeedsSignature("KyveroViewer.exe"));
  EXPECT_TRUE(NeedsSignature("plugins/X.DLL"));
  EXPECT_TRUE(NeedsSignature("a.Exe"));
  EXPECT_FALSE(NeedsSignature("settings.ini"));
  EXPECT_FALSE(NeedsSignature("exe"));
  EXPECT_FALSE(NeedsSignature("a.dll.txt"));
}

}  // namespace
