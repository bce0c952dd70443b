#include "core/isp/isp_control_range_table.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "kx_enums.h"

void PrintTo(const IspScaledRange& r, std::ostream* os) {
  *os << "{" << r.min << ", " << r.max << ", " << r.step << ", " << r.defaultValue << "}";
}

namespace {

// What crosses the interface for every id: floating controls multiplied by 10.
TEST(IspControlRangeTableTest, ScaledRangesOfEveryId) {
  const struct {
    KX_ISP_IMAGE_PROPERTIES id;
    int number;
    IspControlKind kind;
    IspScaledRange scaled;
  } cases[] = {
      {KX_ISP_BRIGHTNESS, 0, IspControlFloating, {-10, 10, 1, 0}},
      {KX_ISP_CONTRAST, 1, IspControlFloating, {-50, 50, 1, 0}},
      {KX_ISP_SATURATION, 2, IspControlFloating, {0, 50, 1, 10}},
      {KX_ISP_WHITEBALANCE_MODE, 3, IspControlInteger, {0, 1, 1, 1}},
      {KX_ISP_WHITEBALANCE_TEMPERATURE, 4, IspControlInteger, {2300, 15000, 1, 5000}},
      {KX_ISP_EXPOSURE_MODE, 5, IspControlInteger, {0, 2, 1, 1}},
      {KX_ISP_EXPOSURE_TIME, 6, IspControlInteger, {1, 1000000, 1, 33333}},
      {KX_ISP_EXPOSURE_MIN, 7, IspControlInteger, {1, 1000000, 1, 16666}},
      {KX_ISP_EXPOSURE_MAX, 8, IspControlInteger, {1, 1000000, 1, 66666}},
      {KX_ISP_EXPOSURE_GAIN, 9, IspControlInteger, {1, 64, 1, 1}},
      {KX_ISP_GAMMA, 10, IspControlFloating, {4, 79, 1, 22}},
      {KX_ISP_SHARPNESS, 11, IspControlFloating, {-20, 20, 1, 0}},
      {KX_ISP_BACKLIGHT_COMPENSATION, 12, IspControlFloating, {-150, 150, 1, 10}},
      {KX_ISP_SPECIAL_EFFECT_MODE, 13, IspControlInteger, {0, 4, 1, 0}},
      {KX_ISP_DENOISE, 14, IspControlFloating, {-20, 20, 1, 0}},
      {KX_ISP_FLIP_MODE, 15, IspControlInteger, {0, 3, 1, 0}},
      {KX_ISP_PAN, 16, IspControlFloating, {0, 10, 1, 5}},
      {KX_ISP_TILT, 17, IspControlFloating, {0, 10, 1, 5}},
      {KX_ISP_ZOOM, 18, IspControlFloating, {10, 80, 1, 10}},
      {KX_ISP_FLICK_MODE, 19, IspControlInteger, {0, 3, 1, 0}},
      {KX_ISP_JPEG_QUALITY, 20, IspControlInteger, {0, 255, 1, 233}},
      {KX_ISP_PROPERTY_21, 21, IspControlInteger, {0, 3, 1, 0}},
      {KX_ISP_EHDR_MODE, 22, IspControlInteger, {0, 1, 1, 0}},
      {KX_ISP_EHDR_MINIMUM, 23, IspControlInteger, {1, 4, 1, 1}},
      {KX_ISP_EHDR_MAXIMUM, 24, IspControlInteger, {1, 4, 1, 4}},
  };
  ASSERT_EQ(IspControlRangeTable().size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(static_cast<int>(c.id), c.number);
    const IspControlRange* range = IspControlRangeTable().Find(c.number);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->kind, c.kind);
    EXPECT_EQ(range->Scaled(), c.scaled);
  }
}

TEST(IspControlRangeTableTest, IdsOutsideTheTableAreNotFound) {
  EXPECT_EQ(static_cast<int>(KX_ISP_PROP_MAX), 25);
  for (int id : {static_cast<int>(KX_ISP_PROP_MAX), -1, 26, 1000}) EXPECT_EQ(IspControlRangeTable().Find(id), nullptr) << id;
}

// Integer entries hold ints with scale 1, floating entries doubles with scale 10.
TEST(IspControlRangeTableTest, EachEntryHoldsValuesOfItsKind) {
  for (const auto& [id, range] : IspControlRangeTable()) {
    SCOPED_TRACE(id);
    const bool floating = range.kind == IspControlFloating;
    EXPECT_EQ(range.scale, floating ? 10 : 1);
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
  for (const auto& [id, range] : IspControlRangeTable()) order.push_back(id);
  EXPECT_EQ(order, (std::vector<int>{5, 6, 7, 8, 9, 3, 4, 12, 0, 1, 2, 11, 14, 19, 20, 18, 16, 17, 10, 13, 15, 21,
                                     22, 23, 24}));
}

}  // namespace
