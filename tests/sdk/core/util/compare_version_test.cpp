#include "core/util/compare_version.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
  const char* a;
  const char* b;
  int expected;
};

TEST(CompareVersionTest, ComparesTheFirstFourPartsAsBytes) {
  const VersionCase cases[] = {
      {"24.07.03.00", "24.07.03.00", 0},   // equal to a gate passes
      {"24.07.02.99", "24.07.03.00", -1},
      {"24.07.03.01", "24.07.03.00", 1},
      {"25.00.00.00", "24.07.03.00", 1},
      {"23.12.31.99", "24.07.03.00", -1},
      {"24.07.03.01.7", "24.07.03.00", 1},  // parts after the fourth are ignored
      {"24.07.03.00.9", "24.07.03.00", 0},
      {"24.7.3.0", "24.07.03.00", 0},       // leading zeros do not matter
      {"280.07.03.00", "24.07.03.00", 0},   // each part is taken as a byte: 280 is 24
      {"24.07.03.00", "24.07.03.01", -1},
      {"1.2.3.4", "1.2.3", 1},              // a missing part of b counts as 0
  };
  for (const VersionCase& c : cases) {
    EXPECT_EQ(c.expected, CompareVersion(c.a, c.b)) << c.a << " vs " << c.b;
  }
}

TEST(CompareVersionTest, TextsThatCannotBeReadAsFourPartsGiveMinusOne) {
  const VersionCase cases[] = {
      {"25.01", "24.07.03.00", -1},  // fewer than four parts, though newer
      {"25", "24.07.03.00", -1},
      {"", "24.07.03.00", -1},       // a failed read leaves the text empty
      {"25.01.00", "00.00.00.00", -1},
      {"24.xx.03.00", "24.07.03.00", -1},  // not a number: refused, not thrown
      {"24..03.00", "24.07.03.00", -1},
      {"99999999999.07.03.00", "24.07.03.00", -1},
  };
  for (const VersionCase& c : cases) {
    EXPECT_EQ(c.expected, CompareVersion(c.a, c.b)) << '"' << c.a << '"';
  }
}

}  // namespace
