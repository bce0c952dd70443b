// The record of a placement: what is written is read back as it was, and a
// record cut short, padded or naming a path outside its folders is no record.
#include "core/placement_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The identities are written as a size and a lowercase 64-hex digest; this one is the identity
// placed by the first step.
const FileIdentity kNew{10, Sha256Hex("new viewer")};
// A zero size with the digest of empty content, used both as a placed and as a replaced identity.
const FileIdentity kOld{0, Sha256Hex("")};
// A 15-digit size, one digit short of the 16-digit size refused below, with a digest of the
// highest hex digit, so wide values must round-trip.
const FileIdentity kLarge{123456789012345u, std::string(64, 'f')};

// Folders come first, then the file steps: target, source, backup, placed identity, and replaced
// identity. The middle step adds a file, so it has an empty backup and no replaced identity. Its
// space and the multibyte path of the last step must survive, which the length prefixes allow.
const PlacementRecord kRecord{
    {"plugins", "qml/Module012"},
    {{"KyveroViewer.exe", "files/KyveroViewer.exe", "backup/0", kNew, kOld},
     {"plugins/new library.dll", "files/plugins/new library.dll", "", kLarge, std::nullopt},
     {"qml/Module012/\xd0\x9c\xd0\xbe\xd0\xb4.qml", "files/qml/Module012/\xd0\x9c\xd0\xbe\xd0\xb4.qml", "backup/2", kOld,
      kLarge}}};

// A well-formed digest for hand-built lines, so each bad case below differs from a valid line in
// one field.
const std::string kDigest(64, 'a');

TEST(PlacementRecord, ReadsBackWhatWasWritten) {
  // The digests of the record are the standard SHA-256.
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", Sha256Hex(""));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", Sha256Hex("abc"));
  EXPECT_EQ("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
            Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
  // A million bytes spans many blocks, so the padding and length handling across block boundaries
  // is exercised.
  EXPECT_EQ("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", Sha256Hex(std::string(1000000, 'a')));
  const std::string text = FormatPlacementRecord(kRecord);
  // Whole-record equality checks folder order, step order and every identity field at once.
  EXPECT_EQ(kRecord, ParsePlacementRecord(text));
  // A record with no folders and no steps still has a header and an end line, and it reads back as
  // empty.
  EXPECT_EQ(PlacementRecord{}, ParsePlacementRecord(FormatPlacementRecord(PlacementRecord{})));
}

TEST(PlacementRecord, RefusesAnythingButAWholeRecord) {
  // Cases cut from a real record test truncation at the text's end and in its middle, not only in
  // hand-built lines.
  const std::string whole = FormatPlacementRecord(kRecord);
  // Every hand-built case starts with the version-2 header, so only the lines after it are faulty.
  const std::string header = "KyveroViewerUpdater placement 2\n";
  // One identity: a space, size 1, a space, and the digest. A step that has a backup needs two of
  // these in a row, the placed identity and then the replaced one.
  const std::string added = " 1 " + kDigest;  // what identifies a file
  struct Case {
    const char* what;
    std::string text;
  };
  // Each length counts the bytes that follow its colon, as in 7:files/a. A line end inside a path
  // is refused even when the count covers it.
  const Case cases[] = {
      {"empty", ""},
      {"cut before its end line", whole.substr(0, whole.size() - 4)},
      {"cut inside a path", whole.substr(0, whole.size() / 2)},
      {"bytes after its end", whole + "x"},
      {"another version", "KyveroViewerUpdater placement 3\nend\n"},
      {"the version before identities", "KyveroViewerUpdater placement 1\nfile 1:a 7:files/a 0:\nend\n"},
      {"a length beyond the text", header + "folder 900:plugins\nend\n"},
      {"a length shorter than the path", header + "folder 3:plugins\nend\n"},
      {"a length with no digits", header + "folder :plugins\nend\n"},
      {"a length too long", header + "folder 99999:plugins\nend\n"},
      {"a length over the path limit", header + "folder 4097:" + std::string(4097, 'a') + "\nend\n"},
      {"a negative length", header + "folder -7:plugins\nend\n"},
      {"an empty target", header + "file 0: 7:files/a 0:" + added + "\nend\n"},
      {"an empty source", header + "file 1:a 0: 0:" + added + "\nend\n"},
      {"a folder after the files", header + "file 1:a 7:files/a 0:" + added + "\nfolder 1:b\nend\n"},
      {"a climbing target", header + "file 8:../a.dll 11:files/a.dll 0:" + added + "\nend\n"},
      {"a climbing backup", header + "file 1:a 7:files/a 9:../backup" + added + added + "\nend\n"},
      {"an absolute target", header + "file 6:/a.dll 11:files/a.dll 0:" + added + "\nend\n"},
      {"a drive", header + "file 8:C:/a.dll 11:files/a.dll 0:" + added + "\nend\n"},
      {"a backslash", header + "file 7:x\\a.dll 11:files/a.dll 0:" + added + "\nend\n"},
      {"a dot step", header + "folder 9:plugins/.\nend\n"},
      {"an empty step", header + "folder 9:plugins//\nend\n"},
      {"a line end in a path", header + "folder 3:a\nb\nend\n"},
      {"no line end after a file", header + "file 1:a 7:files/a 0:" + added + "end\n"},
      {"an unknown line", header + "link 1:a\nend\n"},
      // Numbers only as they are written: "07" would be written back as "7".
      {"a length with a leading zero", header + "folder 07:plugins\nend\n"},
      {"a length of two zeros", header + "file 1:a 7:files/a 00:" + added + "\nend\n"},
      {"a size with a leading zero", header + "file 1:a 7:files/a 0: 01 " + kDigest + "\nend\n"},
      {"a signed size", header + "file 1:a 7:files/a 0: +1 " + kDigest + "\nend\n"},
      {"a size too long", header + "file 1:a 7:files/a 0: 1234567890123456 " + kDigest + "\nend\n"},
      {"no identity", header + "file 1:a 7:files/a 0:\nend\n"},
      {"a digest cut short", header + "file 1:a 7:files/a 0: 1 " + kDigest.substr(1) + "\nend\n"},
      {"a digest in capitals", header + "file 1:a 7:files/a 0: 1 " + std::string(64, 'A') + "\nend\n"},
      {"a digest too long", header + "file 1:a 7:files/a 0:" + added + "a\nend\n"},
      {"a backup without the replaced file", header + "file 1:a 7:files/a 8:backup/0" + added + "\nend\n"},
      {"a replaced file without a backup", header + "file 1:a 7:files/a 0:" + added + added + "\nend\n"},
  };
  // Every case must be refused outright rather than partly read. The description names the case
  // that failed.
  for (const auto& c : cases) EXPECT_EQ(std::nullopt, ParsePlacementRecord(c.text)) << c.what;
}

TEST(PlacementRecord, RecordablePathsStayBelowTheirFolder) {
  // Leading dots, spaces and dots inside a name are allowed. Only whole "." or ".." steps climb or
  // stay in place.
  for (const char* path : {"a", "plugins/new.dll", "qml/QtQuick/qmldir", ".hidden/a b", "a..b/c."})
    EXPECT_TRUE(IsRecordablePath(path)) << path;
  // Refused: empty paths, absolute paths, trailing or doubled slashes, climbing or dot steps,
  // drive forms, backslashes and control bytes.
  for (const char* path : {"", "/a", "a/", "../a", "a/../b", "./a", "a//b", "C:a", "a\\b", "a\tb"})
    EXPECT_FALSE(IsRecordablePath(path)) << path;
  // The length limit is inclusive: exactly kMaxRecordedPathLength bytes passes, and one more
  // fails.
  EXPECT_TRUE(IsRecordablePath(std::string(kMaxRecordedPathLength, 'a')));
  EXPECT_FALSE(IsRecordablePath(std::string(kMaxRecordedPathLength + 1, 'a')));
}

}  // namespace
