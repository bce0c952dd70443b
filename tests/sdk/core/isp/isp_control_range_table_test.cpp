/*
 * Checks the table of ISP control ranges: which ids it holds, the kind and scale of each entry,
 * how Scaled turns an entry's min, max, step and default into integers for the interface, and the
 * order in which iterating the table visits ids. Iterating yields id and range pairs, Find returns
 * a pointer or nullptr, and ScaleIspRangeValue is the truncating conversion that Scaled's results
 * follow.
 */
#include "core/isp/isp_control_range_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "kx_enums.h"

// gtest picks up this overload to print an IspScaledRange as {min, max, step, default} when the
// EXPECT_EQ on Scaled fails, instead of dumping raw bytes.
void PrintTo(const IspScaledRange& r, std::ostream* os) {
  *os << "{" << r.min << ", " << r.max << ", " << r.step << ", " << r.defaultValue << "}";
}

namespace {

// The kind column decides which operations an id reaches: exactly the
// fixed-point controls are floating.
TEST(IspControlRangeTableTest, TheFixedPointControlsAreTheFloatingOnes) {
  std::vector<int> floating;
  for (const auto& [id, range] : IspControlRangeTable()) {
    if (range.kind == IspControlFloating) floating.push_back(id);
  }
  // Sorted so the comparison does not depend on the table's written order, which the last test
  // pins separately.
  std::sort(floating.begin(), floating.end());
  EXPECT_EQ(floating, (std::vector<int>{KX_ISP_BRIGHTNESS, KX_ISP_CONTRAST, KX_ISP_SATURATION, KX_ISP_GAMMA,
                                        KX_ISP_SHARPNESS, KX_ISP_BACKLIGHT_COMPENSATION, KX_ISP_DENOISE, KX_ISP_PAN,
                                        KX_ISP_TILT, KX_ISP_ZOOM}));
}

// What crosses the interface for the rows that matter: floating ones where
// scale and truncation show, integer ones whose ends are where the cameras'
// writes refuse.
TEST(IspControlRangeTableTest, RangesCrossTheInterfaceAsTheWritesAcceptThem) {
  // Each case gives the expected kind and the four scaled values; floating entries are scaled by
  // 10 and truncated, so gamma 0.4 ~ 7.9 with step 0.1 and default 2.2 becomes {4, 79, 1, 22}.
  const struct {
    const char* name;
    int id;
    IspControlKind kind;
    IspScaledRange scaled;
  } cases[] = {
      {"gamma 0.4 ~ 7.9, default 2.2", KX_ISP_GAMMA, IspControlFloating, {4, 79, 1, 22}},
      {"backlight -15 ~ 15, default 1", KX_ISP_BACKLIGHT_COMPENSATION, IspControlFloating, {-150, 150, 1, 10}},
      {"zoom 1 ~ 8", KX_ISP_ZOOM, IspControlFloating, {10, 80, 1, 10}},
      {"pan 0 ~ 1, default 0.5", KX_ISP_PAN, IspControlFloating, {0, 10, 1, 5}},
      {"contrast -5 ~ 5", KX_ISP_CONTRAST, IspControlFloating, {-50, 50, 1, 0}},
      {"exposure mode up to AUTO_GAIN", KX_ISP_EXPOSURE_MODE, IspControlInteger, {0, 2, 1, 1}},
      {"exposure time", KX_ISP_EXPOSURE_TIME, IspControlInteger, {1, 1000000, 1, 33333}},
      {"gain", KX_ISP_EXPOSURE_GAIN, IspControlInteger, {1, 64, 1, 1}},
      {"white balance temperature", KX_ISP_WHITEBALANCE_TEMPERATURE, IspControlInteger, {2300, 15000, 1, 5000}},
      {"eHDR minimum", KX_ISP_EHDR_MINIMUM, IspControlInteger, {1, 4, 1, 1}},
      {"eHDR maximum", KX_ISP_EHDR_MAXIMUM, IspControlInteger, {1, 4, 1, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IspControlRange* range = IspControlRangeTable().Find(c.id);
    // A missing id ends the whole test here, before range is dereferenced.
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->kind, c.kind);
    EXPECT_EQ(range->Scaled(), c.scaled);
  }
}

TEST(IspControlRangeTableTest, IdsOutsideTheTableAreNotFound) {
  // PROP_MAX is pinned to 25 so the probed ids 25 and 26 stay just past the highest id, 24, that
  // the walk below visits.
  EXPECT_EQ(static_cast<int>(KX_ISP_PROP_MAX), 25);
  for (int id : {static_cast<int>(KX_ISP_PROP_MAX), -1, 26, 1000}) EXPECT_EQ(IspControlRangeTable().Find(id), nullptr) << id;
}

// Integer entries hold ints with scale 1, floating entries doubles with scale 10.
TEST(IspControlRangeTableTest, EachEntryHoldsValuesOfItsKind) {
  for (const auto& [id, range] : IspControlRangeTable()) {
    SCOPED_TRACE(id);
    const bool floating = range.kind == IspControlFloating;
    EXPECT_EQ(range.scale, floating ? 10 : 1);
    // All four fields are variants; a floating entry must hold double in every one of them, an
    // integer entry in none.
    for (const IspRangeValue* value : {&range.min, &range.max, &range.step, &range.defaultValue}) {
      EXPECT_EQ(std::holds_alternative<double>(*value), floating);
    }
  }
  const IspControlRange* gamma = IspControlRangeTable().Find(KX_ISP_GAMMA);
  ASSERT_NE(gamma, nullptr);
  EXPECT_DOUBLE_EQ(std::get<double>(gamma->min), 0.4);
  EXPECT_DOUBLE_EQ(std::get<double>(gamma->max), 7.9);
  EXPECT_DOUBLE_EQ(std::get<double>(gamma->step), 0.1);
  EXPECT_DOUBLE_EQ(std::get<double>(gamma->defaultValue), 2.2);
}

// Scaling truncates toward zero on both sides of 0, as the interface reports ranges.
TEST(IspControlRangeTableTest, ScalingTruncatesTowardZero) {
  // Truncation, not rounding: 0.16 * 10 = 1.6 gives 1, -0.16 gives -1, and 0.05 or -0.05 give 0;
  // whole values are only multiplied, so -3 at scale 10 gives -30.
  const struct {
    IspRangeValue value;
    int scale;
    int expected;
  } cases[] = {
      {2.2, 10, 22},   {7.9, 10, 79},    {0.4, 10, 4},  {0.16, 10, 1}, {-0.16, 10, -1},
      {-15.0, 10, -150}, {0.05, 10, 0}, {-0.05, 10, 0}, {33333, 1, 33333}, {-3, 10, -30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " expected " << c.expected);
    EXPECT_EQ(ScaleIspRangeValue(c.value, c.scale), c.expected);
  }
}

// Walked in the order the table is written: modes come before the values they govern.
TEST(IspControlRangeTableTest, WalksInTheWrittenOrder) {
  std::vector<int> order;
  // The expected ids are not in numeric order, so a table that sorted its entries would not match
  // here.
  for (const auto& [id, range] : IspControlRangeTable()) order.push_back(id);
  EXPECT_EQ(order, (std::vector<int>{5, 6, 7, 8, 9, 3, 4, 12, 0, 1, 2, 11, 14, 19, 20, 18, 16, 17, 10, 13, 15, 21,
                                     22, 23, 24}));
}

}  // namespace
