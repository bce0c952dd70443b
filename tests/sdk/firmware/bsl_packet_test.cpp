// The boot-strap loader's packets and replies, and the password setting.
#include "firmware/bsl_packet.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>

#include <string>
#include <vector>

#include "core/logging/sdk_logger.h"
#include "firmware/bsl_password.h"
#include "support/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 0x340BC6D9 is the bitwise complement of the well-known CRC-32 check value 0xCBF43926 for
// "123456789", so only the final inversion is left out. Empty input leaves the initial register
// 0xFFFFFFFF unchanged.
TEST(BslPacketTest, Crc32IsTheReflectedCrcWithoutFinalInversion) {
  const std::string check = "123456789";
  EXPECT_EQ(0x340BC6D9u, BslCrc32(Bytes(check.begin(), check.end())));
  EXPECT_EQ(0xFFFFFFFFu, BslCrc32({}));
}

TEST(BslPacketTest, VerificationPacketCarriesAddressLengthAndCrc) {
  // The expected packet is 0x80, then bytes 1-2 holding 9 (the core's size), then the 9-byte core:
  // command 0x26, address 0x1000 and length 0x2C, each as four little-endian bytes. Four CRC bytes
  // follow, 3 + 9 + 4 = 16.
  const Bytes packet = BuildBslPacket(BslVerificationCore(0x1000, 0x2C));
  ASSERT_EQ(16u, packet.size());
  EXPECT_EQ((Bytes{0x80, 0x09, 0x00, 0x26, 0x00, 0x10, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00}),
            Bytes(packet.begin(), packet.begin() + 12));
  // The CRC covers only the core, bytes 3 to 11, and is stored little-endian.
  const uint32_t crc = BslCrc32(Bytes(packet.begin() + 3, packet.begin() + 12));
  EXPECT_EQ((Bytes{uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)}),
            Bytes(packet.begin() + 12, packet.end()));
}

TEST(BslPacketTest, ProgramAndUnlockCores) {
  const Bytes data{1, 2, 3};
  // The program core is 0x20, then the address in three little-endian bytes (0x00010100 gives 00
  // 01 01), then the data as given.
  EXPECT_EQ((Bytes{0x20, 0x00, 0x01, 0x01, 0x00, 1, 2, 3}), BslProgramCore(0x00010100, data));
  BslPassword password{};
  for (size_t i = 0; i < password.size(); ++i) password[i] = static_cast<uint8_t>(i);
  // The unlock core is 0x21 followed by the 32 password bytes; with a counting password the last
  // byte is 31.
  const Bytes core = BslUnlockCore(password);
  ASSERT_EQ(33u, core.size());
  EXPECT_EQ(0x21, core[0]);
  EXPECT_EQ(31, core[32]);
}

TEST(BslPacketTest, OnlyStatusZeroIsAccepted) {
  struct Case {
    uint8_t command;
    uint8_t status;
    bool accepted;
  } cases[] = {{0x3B, 0, true}, {0x3B, 5, false}, {0x3A, 0, true}, {0x3A, 1, false}};
  for (const auto& c : cases) {
    // A nine-byte reply with the command at byte 3 and the status at byte 4; whatever the command,
    // only status 0 is accepted.
    auto reply = BslReply::ParseMessage(Bytes{0x08, 0x02, 0x00, c.command, c.status, 0, 0, 0, 0});
    ASSERT_TRUE(reply);
    EXPECT_EQ(c.accepted, BslReply::Accepted(*reply)) << int(c.command) << "/" << int(c.status);
  }
}

TEST(BslPacketTest, ShortRepliesAreRefused) {
  // A message needs 9 bytes and a verification reply 12, so one byte less is refused.
  EXPECT_FALSE(BslReply::ParseMessage(Bytes(8, 0)));
  EXPECT_FALSE(BslReply::ParseVerification(Bytes(11, 0)));
  // The CRC sits at bytes 4 to 7, little-endian: D9 C6 0B 34 reads as 0x340BC6D9.
  auto verification = BslReply::ParseVerification(Bytes{0x08, 0x05, 0x00, 0x32, 0xD9, 0xC6, 0x0B, 0x34, 0, 0, 0, 0});
  ASSERT_TRUE(verification);
  EXPECT_EQ(0x32, verification->command);
  EXPECT_EQ(0x340BC6D9u, verification->crc);
}

TEST(BslPasswordTest, SettingGivesThePasswordOrTheDefault) {
  EXPECT_EQ(DefaultBslPassword(), BslPasswordFromConfig({}));
  // The section without the key also gives the default.
  EXPECT_EQ(DefaultBslPassword(), BslPasswordFromConfig({{"ZTS", {{"products", {"X"}}}}}));
  EXPECT_EQ(0xFF, DefaultBslPassword()[31]);

  std::string digits;
  BslPassword expected{};
  // 64 hex digits, two per byte and first byte first: "a0a1a2...bf".
  for (int i = 0; i < 32; ++i) {
    expected[i] = static_cast<uint8_t>(0xA0 + i);
    digits += fmt::format("{:02x}", 0xA0 + i);
  }
  EXPECT_EQ(expected, BslPasswordFromConfig({{"ZTS", {{"bsl_password", {digits}}}}}));
  std::string upper = digits;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Upper-case digits give the same password.
  EXPECT_EQ(expected, BslPasswordFromConfig({{"ZTS", {{"bsl_password", {upper}}}}}));
  // The key in another section is not this setting.
  EXPECT_EQ(DefaultBslPassword(), BslPasswordFromConfig({{"ZTI", {{"bsl_password", {digits}}}}}));
}

TEST(BslPasswordTest, MalformedValueIsAnErrorThatNeverShowsTheValue) {
  kytest::LogCapture capture({SdkLogger()});
  const std::string good(64, 'c');
  // Each entry lists the parts of one setting; two parts stand for a value that was split at a
  // comma.
  const std::vector<std::vector<std::string>> malformed = {
      {good.substr(1)},                   // 63 digits
      {good + "c"},                       // 65
      {"0x" + good.substr(2)},            // a prefix
      {good.substr(0, 62) + "zq"},        // not hexadecimal
      {good.substr(0, 62) + " c"},        // a blank
      {good.substr(0, 32), good.substr(32)},  // cut at a comma
      {"+c" + good.substr(2)},
  };
  for (const auto& values : malformed) {
    capture.Clear();
    EXPECT_FALSE(BslPasswordFromConfig({{"ZTS", {{"bsl_password", values}}}})) << values.front();
    ASSERT_TRUE(capture.Contains(spdlog::level::err, "bsl_password"));
    // Every log line is checked against every part, so no piece of the value shows.
    for (const auto& line : capture.Lines()) {
      for (const auto& value : values) EXPECT_EQ(std::string::npos, line.find(value)) << line;
    }
  }
}

}  // namespace
