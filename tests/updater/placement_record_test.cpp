// The record of a placement: what is written is read back as it was, and a
// record cut short, padded or naming a path outside its folders is no record.
#include "core/placement_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const PlacementRecord kRecord{
    {"plugins", "qml/Module012"},
    {{"KyveroViewer.exe", "files/KyveroViewer.exe", "backup/0"},
     {"plugins/new library.dll", "files/plugins/new library.dll", ""},
     {"qml/Module012/\xd0\x9c\xd0\xbe\xd0\xb4.qml", "files/qml/Module012/\xd0\x9c\xd0\xbe\xd0\xb4.qml", "backup/2"}}};

TEST(PlacementRecord, ReadsBackWhatWasWritten) {
  const std::string text = FormatPlacementRecord(kRecord);
  EXPECT_EQ(kRecord, ParsePlacementRecord(text));
  EXPECT_EQ(PlacementRecord{}, ParsePlacementRecord(FormatPlacementRecord(PlacementRecord{})));
}

TEST(PlacementRecord, RefusesAnythingButAWholeRecord) {
  const std::string whole = FormatPlacementRecord(kRecord);
  const std::string header = "KyveroViewerUpdater placement 1\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"cut before its end line", whole.substr(0, whole.size() - 4)},
      {"cut inside a path", whole.substr(0, whole.size() / 2)},
      {"bytes after its end", whole + "x"},
      {"another version", "KyveroViewerUpdater placement 2\nend\n"},
      {"a length beyond the text", header + "folder 900:plugins\nend\n"},
      {"a length shorter than the path", header + "folder 3:plugins\nend\n"},
      {"a length with no digits", header + "folder :plugins\nend\n"},
      {"a length too long", header + "folder 99999:plugins\nend\n"},
      {"a length over the path limit", header + "folder 4097:" + std::string(4097, 'a') + "\nend\n"},
      {"a negative length", header + "folder -7:plugins\nend\n"},
      {"an empty target", header + "file 0: 7:files/a 0:\nend\n"},
      {"an empty source", header + "file 1:a 0: 0:\nend\n"},
      {"a folder after the files", header + "file 1:a 7:files/a 0:\nfolder 1:b\nend\n"},
      {"a climbing target", header + "file 8:../a.dll 11:files/a.dll 0:\nend\n"},
      {"a climbing backup", header + "file 1:a 7:files/a 9:../backup\nend\n"},
      {"an absolute target", header + "file 6:/a.dll 11:files/a.dll 0:\nend\n"},
      {"a drive", header + "file 8:C:/a.dll 11:files/a.dll 0:\nend\n"},
      {"a backslash", header + "file 7:x\\a.dll 11:files/a.dll 0:\nend\n"},
      {"a dot step", header + "folder 9:plugins/.\nend\n"},
      {"an empty step", header + "folder 9:plugins//\nend\n"},
      {"a line end in a path", header + "folder 3:a\nb\nend\n"},
      {"no line end after a file", header + "file 1:a 7:files/a 0:end\n"},
      {"an unknown line", header + "link 1:a\nend\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::nullopt, ParsePlacementRecord(c.text)) << c.what;
}

TEST(PlacementRecord, RecordablePathsStayBelowTheirFolder) {
  for (const char* path : {"a", "plugins/new.dll", "qml/QtQuick/qmldir", ".hidden/a b", "a..b/c."})
    EXPECT_TRUE(IsRecordablePath(path)) << path;
  for (const char* path : {"", "/a", "a/", "../a", "a/../b", "./a", "a//b", "C:a", "a\\b", "a\tb"})
    EXPECT_FALSE(IsRecordablePath(path)) << path;
  EXPECT_TRUE(IsRecordablePath(std::string(kMaxRecordedPathLength, 'a')));
  EXPECT_FALSE(IsRecordablePath(std::string(kMaxRecordedPathLength + 1, 'a')));
}

}  // namespace
