// The fixed-point words both image processors keep their control values in.
#include "core/isp/isp_fixed_point.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// One value with its expected words in the 4.12 and 8.8 encodings; the unsigned 8.8 word is
// compared only for non-negative values.
struct EncodeCase {
  double value;
  uint16_t fixed412;
  uint16_t fixed88;
};

TEST(IspFixedPointTest, EncodingsTruncateTowardZero) {
  // Worked case: -0.3 * 4096 = -1228.8 truncates to -1228, stored as 65536 - 1228 = 0xFB34; in
  // 8.8, -0.3 * 256 = -76.8 gives -76, that is 0xFFB4.
  const EncodeCase cases[] = {
      {0.5, 0x0800, 0x0080},   {-0.5, 0xF800, 0xFF80}, {-1.25, 0xEC00, 0xFEC0}, {2.2, 0x2333, 0x0233},
      {2.5, 0x2800, 0x0280},   {-1.5, 0xE800, 0xFE80}, {0.4, 0x0666, 0x0066},   {-0.3, 0xFB34, 0xFFB4},
      {7.9, 0x7E66, 0x07E6},   {0.0, 0x0000, 0x0000},  {-7.99, 0x8029, 0xF803},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.fixed412, EncodeFixed412(c.value));
    EXPECT_EQ(c.fixed88, EncodeFixed88(c.value));
    if (c.value >= 0) {
      EXPECT_EQ(c.fixed88, EncodeUnsigned88(c.value));
    }
  }
}

TEST(IspFixedPointTest, ValuesBeyondTheWordOrNotANumberGiveZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(0, EncodeFixed412(nan));
  EXPECT_EQ(0, EncodeFixed412(16.0));   // 65536
  EXPECT_EQ(0, EncodeFixed412(-8.01));  // below -32768
  // The 4.12 encoder takes raw values from -32768 up to 65535, so a word with every bit set is
  // still accepted.
  EXPECT_EQ(0xFFFF, EncodeFixed412(65535.0 / 4096));
  EXPECT_EQ(0, EncodeFixed88(nan));
  EXPECT_EQ(0, EncodeUnsigned88(-0.5));
  EXPECT_EQ(0, EncodeUnsigned88(256.0));
  EXPECT_EQ(0xFFFF, EncodeUnsigned88(255.999));
}

TEST(IspFixedPointTest, DecodingsReadSignedAndUnsignedWords) {
  EXPECT_DOUBLE_EQ(-0.5, DecodeSigned412(0xF800));
  EXPECT_DOUBLE_EQ(9011.0 / 4096, DecodeSigned412(0x2333));
  // 0x8000 is the most negative signed 4.12 word: -32768 / 4096 = -8.
  EXPECT_DOUBLE_EQ(-8.0, DecodeSigned412(0x8000));
  // Offset registers hold value + offset: 0xA000 is 10, not -6.
  EXPECT_DOUBLE_EQ(10.0, DecodeUnsigned412(0xA000));
  EXPECT_DOUBLE_EQ(2.5, DecodeUnsigned88(0x0280));
  EXPECT_DOUBLE_EQ(255.0 + 255.0 / 256, DecodeUnsigned88(0xFFFF));
}

TEST(IspFixedPointTest, TimestampIsSignedSecondsAndAFraction) {
  // Four big-endian signed bytes of whole seconds, then four bytes of fraction over 2^32: 0x80 in
  // the first fraction byte is 0.5.
  const uint8_t twoAndAHalf[8] = {0, 0, 0, 2, 0x80, 0, 0, 0};
  EXPECT_FLOAT_EQ(2.5f, DecodeTimestamp(twoAndAHalf));
  // All-ones seconds read as -1, and 0xC0 adds 0.75, giving -0.25.
  const uint8_t negative[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0, 0, 0};
  EXPECT_FLOAT_EQ(-0.25f, DecodeTimestamp(negative));
  // 65536 seconds plus 1 / 2^32: the fraction is too small to show in a float.
  const uint8_t large[8] = {0x00, 0x01, 0x00, 0x00, 0, 0, 0, 1};
  EXPECT_FLOAT_EQ(65536.0f, DecodeTimestamp(large));
}

TEST(IspFixedPointTest, RangesIncludeTheirEndsAndNoNaN) {
  EXPECT_TRUE(InClosedRange(-1.0, -1.0, 1.0));
  EXPECT_TRUE(InClosedRange(1.0, -1.0, 1.0));
  EXPECT_FALSE(InClosedRange(1.01, -1.0, 1.0));
  EXPECT_FALSE(InClosedRange(-1.01, -1.0, 1.0));
  EXPECT_FALSE(InClosedRange(std::numeric_limits<double>::quiet_NaN(), -1.0, 1.0));
}

}  // namespace
