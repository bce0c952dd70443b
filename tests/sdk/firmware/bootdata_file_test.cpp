/*
 * Tests the two boot-data header readers against files written to a temporary directory. Each case
 * writes its bytes, or no file at all, captures the SDK console and calls the reader. It then
 * checks the return code, the log lines by level, function name and exact message, and the bytes
 * left in the output record. The V3 reader is expected to fall back to a PAXS layout when the
 * first record is not a valid V3 header: a 20-byte block with the control and boot-data lengths,
 * then the control image, then the header. Each test sets log level 0 so the debug lines show, and
 * sets 2 afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/logging/sdk_logger.h"
#include "header_fixtures.h"
#include "kx_header.h"
#include "sdk/sdk_console_capture.h"
#include "support/temp_dir.h"

namespace {

using fixtures::Bytes;

// One expected log line: level as the console shows it, and the exact message.
struct Line {
  // Goes into the pattern without escaping, so it must hold no regex metacharacters.
  const char* level;
  // Escaped before matching, so dots, brackets and path separators in it match only themselves.
  std::string message;
};

// One file with the reader's expected result, the lines that must appear, and texts that must
// appear nowhere in the output.
struct Case {
  const char* name;
  std::optional<Bytes> content;  // empty: no file at all
  int result;
  std::vector<Line> lines;
  // Defaults to empty, so most cases list no forbidden text.
  std::vector<std::string> absent = {};
};

class BootdataFileTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSdkLogLevel(0); }  // the debug lines are part of the behaviour
  void TearDown() override { SetSdkLogLevel(2); }

  // A case without content gets a path in the temporary directory that is never written. Every
  // other case writes to the same name, header.bin.
  std::string PathFor(const Case& c) {
    if (!c.content) return (dir / "absent.bin").string();
    return dir.Write("header.bin", fixtures::AsText(*c.content)).string();
  }

  // Builds one regex per expected line of the form "[level] [function][digits] message" followed
  // by an optional carriage return and a newline. For example, {"warning", "Invalid header
  // version: 5"} in the V2 reader matches "[warning] [KxGetBootdataHeaderV2FromFile][17] Invalid
  // header version: 5".
  static void ExpectLines(const std::string& out, const std::string& function, const Case& c) {
    for (const auto& line : c.lines) {
      // The character class catches every regex metacharacter, and "\$&" puts a backslash before
      // the whole match, so "path=/x/a.bin" matches its dot literally.
      std::string pattern = "\\[" + std::string(line.level) + "\\] \\[" + function + "\\]\\[\\d+\\] " +
                            std::regex_replace(line.message, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                            "\r?\n";
      // On failure the whole captured output is printed to show what came instead.
      EXPECT_TRUE(std::regex_search(out, std::regex(pattern))) << c.name << ": no line \"" << line.message << "\"\n"
                                                               << out;
    }
    // Forbidden texts are plain substrings, checked against the whole output whatever their level
    // or function.
    for (const auto& text : c.absent) EXPECT_EQ(out.find(text), std::string::npos) << c.name << ": " << text;
  }

  // Google Test builds a new fixture for each test, so each test gets its own directory.
  kytest::TempDir dir;
};

// Takes its argument by value, so the caller's bytes stay whole; here it is only used to shorten.
Bytes Truncated(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The record bytes of a pointer, for comparing with file bytes.
template <typename Header>
Bytes RecordBytes(const std::unique_ptr<Header>& header) {
  // Dereferences the pointer, so callers assert that it is not null first.
  return fixtures::ToBytes(*header);
}

// A V2 record is 144 bytes; the version-5 and version-3 files have that full length, so the read
// succeeds and only the version check fails.
TEST_F(BootdataFileTest, V2ReaderCases) {
  const Bytes v2 = fixtures::ToBytes(fixtures::SampleV2());
  Bytes version5(144, 0);
  version5[0] = 5;
  Bytes v3Sized(144, 0);
  v3Sized[0] = 3;

  // The 143-byte case forbids the version warning, so the version is checked only after a full
  // read.
  const Case cases[] = {
      {"exact V2 header", v2, 0, {{"debug", "Valid KxHeaderV2 found"}}},
      {"V2 header followed by content", fixtures::Concat({v2, fixtures::Filler(4096, 9)}), 0, {{"debug", "Valid KxHeaderV2 found"}}},
      {"143 bytes", Truncated(v2, 143), -1, {{"error", "Failed to read header from file"}}, {"Invalid header version"}},
      {"empty file", Bytes{}, -1, {{"error", "Failed to read header from file"}}},
      {"version byte 3", v3Sized, -1, {{"warning", "Invalid header version: 3"}}},
      {"version byte 5 shown as a number", version5, -1, {{"warning", "Invalid header version: 5"}}},
      {"erased memory dump", Bytes(144, 0xFF), -1, {{"warning", "Invalid header version: 255"}}},
  };
  for (const auto& c : cases) {
    std::string path = PathFor(c);
    std::unique_ptr<KxHeaderV2> header;
    // Capture starts just before the call and ends at GetCapturedStdout, so only this reader's
    // lines are checked.
    kytest::CaptureSdkConsole();
    int result = KxGetBootdataHeaderV2FromFile(path, header);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result) << c.name;
    ExpectLines(out, "KxGetBootdataHeaderV2FromFile", c);
    // Once the file is open the pointer holds a record with what was read, zero beyond.
    ASSERT_NE(header, nullptr) << c.name;
    // The record should hold the first min(size, 144) file bytes, then zeros. A 143-byte file
    // gives 143 bytes plus one zero, an empty file gives 144 zeros, and a file with 4096 bytes of
    // content gives only its first 144.
    Bytes expected = Truncated(*c.content, std::min<std::size_t>(c.content->size(), 144));
    expected.resize(144, 0);
    EXPECT_EQ(RecordBytes(header), expected) << c.name;
  }
}

TEST_F(BootdataFileTest, V3ReaderCases) {
  const KxHeaderV3 sample = fixtures::SampleV3();
  const Bytes v3 = fixtures::ToBytes(sample);
  const Bytes v2 = fixtures::ToBytes(fixtures::SampleV2());
  // The PAXS layout puts a 300-byte control image after the 20-byte block, so the header starts at
  // byte 320.
  const Bytes control = fixtures::Filler(300, 1);
  const Bytes paxs = fixtures::PaxsFile(control, fixtures::Concat({v3, fixtures::Filler(500, 2)}));
  // 20 + 300 + 124 = 444 bytes, one byte short of the 125-byte V3 header.
  const Bytes paxsCutInHeader = Truncated(fixtures::PaxsFile(control, v3), 20 + 300 + 124);

  // A V2 file whose bytes 8 to 11 (inside its product name) read as a control
  // length of 200 is a PAXS file too when a V3 header sits at byte 220.
  KxHeaderV2 twoWay = fixtures::SampleV2();
  // The V2 product name starts at byte 3, so ProductName + 5 is byte 8. Zeroing bytes 8 to 11 and
  // setting byte 8 to 200 makes the block's little-endian control length 200.
  std::memset(twoWay.ProductName + 5, 0, 4);
  twoWay.ProductName[5] = static_cast<char>(200);
  Bytes v2AlsoPaxs = fixtures::ToBytes(twoWay);
  // 20 + 200 = 220, where the PAXS reading expects the boot-data header.
  v2AlsoPaxs.resize(220, 0);
  v2AlsoPaxs = fixtures::Concat({v2AlsoPaxs, v3});

  // Version 5 at byte 0 and, with a control length of 0, again at byte 20.
  Bytes version5(145, 0);
  version5[0] = 5;
  // With bytes 8 to 11 zero the control length is 0, so the fallback reads the header at byte 20.
  // 145 = 20 + 125, so that second read is full length and fails only on the version.
  version5[20] = 5;

  Bytes hugeControl = paxs;
  // A control length of 0xFFFFFFFF puts the header far past the file's end.
  fixtures::PutLe32(hugeControl, 8, 0xFFFFFFFF);

  // The 124-byte case shows that a short first read fails without trying PAXS. Only a full read
  // with a wrong version starts the fallback, as the 144-byte V2 file does.
  const Case cases[] = {
      {"exact V3 header", v3, 0, {{"debug", "Valid KxHeaderV3 found"}}, {"trying PAXS"}},
      {"V3 header followed by content", fixtures::Concat({v3, fixtures::Filler(2048, 3)}), 0,
       {{"debug", "Valid KxHeaderV3 found"}}},
      {"124 bytes are not tried as PAXS", Truncated(v3, 124), -1, {{"error", "Failed to read header from file"}},
       {"trying PAXS", "BinInfo"}},
      {"empty file", Bytes{}, -1, {{"error", "Failed to read header from file"}}},
      {"PAXS file",
       paxs,
       0,
       {{"debug", "Not a valid KxHeaderV3, trying PAXS format"}, {"debug", "Bin file version: 1.2.3.4"}},
       {"Valid KxHeaderV3 found", "Invalid header version"}},
      {"PAXS file without control image", fixtures::PaxsFile({}, v3), 0, {{"debug", "Bin file version: 1.2.3.4"}}},
      {"PAXS boot data with a V2 header", fixtures::PaxsFile(control, v2), -1,
       {{"warning", "Invalid header version: 2"}}},
      {"PAXS file cut inside the header", paxsCutInHeader, -1, {{"error", "Failed to read header"}}},
      {"PAXS control length past the end", hugeControl, -1, {{"error", "Failed to read header"}}},
      {"V2 file tried as PAXS", v2, -1,
       {{"debug", "Not a valid KxHeaderV3, trying PAXS format"}, {"error", "Failed to read header"}}},
      {"V2 file that is also a PAXS file", v2AlsoPaxs, 0, {{"debug", "Not a valid KxHeaderV3, trying PAXS format"}}},
      {"version byte 5 shown as a number", version5, -1, {{"warning", "Invalid header version: 5"}}},
  };
  for (const auto& c : cases) {
    std::string path = PathFor(c);
    std::unique_ptr<KxHeaderV3> header;
    kytest::CaptureSdkConsole();
    int result = KxGetBootdataHeaderV3FromFile(path, header);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result) << c.name;
    ExpectLines(out, "KxGetBootdataHeaderV3FromFile", c);
    ASSERT_NE(header, nullptr) << c.name;
    // On success, direct or through PAXS, the record must equal the sample's bytes exactly.
    if (c.result == 0) {
      EXPECT_EQ(RecordBytes(header), v3) << c.name;
    }
  }
}

// A file that cannot be opened must neither replace nor change the caller's existing record.
TEST_F(BootdataFileTest, MissingFileLogsThePathAndLeavesThePointerAlone) {
  std::string path = (dir / "absent.bin").string();
  auto previousV2 = std::make_unique<KxHeaderV2>(fixtures::SampleV2());
  auto previousV3 = std::make_unique<KxHeaderV3>(fixtures::SampleV3());
  // The raw addresses show that the same objects are still owned after the calls.
  const KxHeaderV2* v2Record = previousV2.get();
  const KxHeaderV3* v3Record = previousV3.get();

  kytest::CaptureSdkConsole();
  EXPECT_EQ(KxGetBootdataHeaderV2FromFile(path, previousV2), -1);
  EXPECT_EQ(KxGetBootdataHeaderV3FromFile(path, previousV3), -1);
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(previousV2.get(), v2Record);
  EXPECT_EQ(previousV3.get(), v3Record);
  EXPECT_EQ(RecordBytes(previousV2), fixtures::ToBytes(fixtures::SampleV2()));
  EXPECT_EQ(RecordBytes(previousV3), fixtures::ToBytes(fixtures::SampleV3()));
  // The error line carries the path verbatim; ExpectLines escapes it, so its separators and dots
  // match literally.
  Case v2Case{"V2", std::nullopt, -1, {{"error", "Open Bootdata File Fail! binfile path=" + path}}};
  Case v3Case{"V3", std::nullopt, -1, {{"error", "Open Bootdata File Fail! binfile path=" + path}}};
  ExpectLines(out, "KxGetBootdataHeaderV2FromFile", v2Case);
  ExpectLines(out, "KxGetBootdataHeaderV3FromFile", v3Case);
}

TEST_F(BootdataFileTest, FailedReadNeverShowsAnOlderRecord) {
  // A previous record full of data must not shine through a short read.
  auto v2 = std::make_unique<KxHeaderV2>(fixtures::SampleV2());
  auto v3 = std::make_unique<KxHeaderV3>(fixtures::SampleV3());
  // Ten bytes of 0x07: too short for either record.
  auto shortPath = dir.Write("short.bin", std::string(10, '\x07'));
  kytest::CaptureSdkConsole();
  EXPECT_EQ(KxGetBootdataHeaderV2FromFile(shortPath.string(), v2), -1);
  EXPECT_EQ(KxGetBootdataHeaderV3FromFile(shortPath.string(), v3), -1);

  // PAXS path: the first attempt read a whole (wrong) record; the second read
  // stops 10 bytes into the boot-data header.
  const Bytes header = fixtures::ToBytes(fixtures::SampleV3());
  // 20 + 200 + 10 = 230 bytes. The first attempt reads bytes 0 to 124 in full, but as a wrong
  // record; the PAXS read at byte 220 then gets only 10 bytes.
  Bytes cut = Truncated(fixtures::PaxsFile(fixtures::Filler(200, 5), header), 20 + 200 + 10);
  auto cutPath = dir.Write("cut.bin", fixtures::AsText(cut));
  std::unique_ptr<KxHeaderV3> paxs;
  EXPECT_EQ(KxGetBootdataHeaderV3FromFile(cutPath.string(), paxs), -1);
  // Ends the capture; the output is not checked here.
  testing::internal::GetCapturedStdout();

  Bytes expectedShort(10, 0x07);
  Bytes v2Expected = expectedShort;
  v2Expected.resize(144, 0);
  Bytes v3Expected = expectedShort;
  // The expected records hold the bytes read and zeros after them, so no byte of the earlier
  // sample is left behind.
  v3Expected.resize(125, 0);
  EXPECT_EQ(RecordBytes(v2), v2Expected);
  EXPECT_EQ(RecordBytes(v3), v3Expected);
  Bytes paxsExpected = Truncated(header, 10);
  paxsExpected.resize(125, 0);
  EXPECT_EQ(RecordBytes(paxs), paxsExpected);
}

TEST_F(BootdataFileTest, WindowsSeparatorsInThePathReachTheFile) {
  auto path = dir.Write("sub/module.bin", fixtures::AsText(fixtures::ToBytes(fixtures::SampleV3())));
  std::string windowsPath = path.string();
  // Every '/' becomes '\\'. The call is expected to succeed, so the reader must accept backslash
  // separators.
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  std::unique_ptr<KxHeaderV3> header;
  kytest::CaptureSdkConsole();
  EXPECT_EQ(KxGetBootdataHeaderV3FromFile(windowsPath, header), 0);
  testing::internal::GetCapturedStdout();
  // The name comes from the shared V3 sample, which shows that the right file was read.
  EXPECT_EQ(HeaderText(header->ProductName), "ZTS-V3-CAM");
}

}  // namespace
