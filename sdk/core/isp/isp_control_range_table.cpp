/*
 * Builds, once per process, the list of ISP controls with the range, step and default of each, and
 * turns those numbers into the integers that cross the interface. An entry made by Integer carries
 * scale 1 and one made by Floating carries scale 10, so Scaled() multiplies each of the four
 * numbers by the entry's own scale and truncates. Find scans the entries in the order they are
 * written. The namespace-scope flag at the end of the file calls IspControlRangeTable during
 * static initialization, so the table already exists when the first caller asks for it.
 */
#include "core/isp/isp_control_range_table.h"

#include "kx_enums.h"

namespace {
constexpr int kIntegerScale = 1;
// A floating control crosses the interface in tenths: gamma's default 2.2 times 10 truncates to
// 22, and its step 0.1 becomes 1.
constexpr int kFloatingScale = 10;
}  // namespace

IspControlRange IspControlRange::Integer(int min, int max, int step, int defaultValue) {
  return {min, max, step, defaultValue, IspControlInteger, kIntegerScale};
}

IspControlRange IspControlRange::Floating(double min, double max, double step, double defaultValue) {
  return {min, max, step, defaultValue, IspControlFloating, kFloatingScale};
}

int ScaleIspRangeValue(const IspRangeValue& value, int scale) {
  // An int alternative is scaled exactly. A double goes through the cast below, which truncates
  // toward zero: brightness's minimum -1.0 becomes -10, while 0.29 times 10 (2.900...04) becomes
  // 2, losing anything finer than the scale.
  if (const int* whole = std::get_if<int>(&value)) return *whole * scale;
  return static_cast<int>(std::get<double>(value) * scale);
}

IspScaledRange IspControlRange::Scaled() const {
  return {ScaleIspRangeValue(min, scale), ScaleIspRangeValue(max, scale), ScaleIspRangeValue(step, scale),
          ScaleIspRangeValue(defaultValue, scale)};
}

const IspControlRange* IspControlRangeMap::Find(int id) const {
  // A linear scan in which the first match wins, so a repeated id would hide every later entry
  // with that id.
  for (const auto& [entryId, range] : entries_) {
    if (entryId == id) return &range;
  }
  return nullptr;
}

// The function-local static is set up by its first caller, and C++ makes that setup thread-safe.
// The entries are walked in this order, so each mode (exposure mode, white-balance mode, eHDR
// mode) comes before the values that depend on it.
const IspControlRangeMap& IspControlRangeTable() {
  using R = IspControlRange;
  // Never destroyed: calls on other threads, or from a host's exit handler,
  // may still read it while the process ends.
  static const IspControlRangeMap& table = *new IspControlRangeMap({
      {KX_ISP_EXPOSURE_MODE, R::Integer(0, 2, 1, 1)},
      {KX_ISP_EXPOSURE_TIME, R::Integer(1, 1000000, 1, 33333)},
      {KX_ISP_EXPOSURE_MIN, R::Integer(1, 1000000, 1, 16666)},
      {KX_ISP_EXPOSURE_MAX, R::Integer(1, 1000000, 1, 66666)},
      {KX_ISP_EXPOSURE_GAIN, R::Integer(1, 64, 1, 1)},
      {KX_ISP_WHITEBALANCE_MODE, R::Integer(0, 1, 1, 1)},
      {KX_ISP_WHITEBALANCE_TEMPERATURE, R::Integer(2300, 15000, 1, 5000)},
      {KX_ISP_BACKLIGHT_COMPENSATION, R::Floating(-15.0, 15.0, 0.1, 1.0)},
      {KX_ISP_BRIGHTNESS, R::Floating(-1.0, 1.0, 0.1, 0.0)},
      {KX_ISP_CONTRAST, R::Floating(-5.0, 5.0, 0.1, 0.0)},
      {KX_ISP_SATURATION, R::Floating(0.0, 5.0, 0.1, 1.0)},
      {KX_ISP_SHARPNESS, R::Floating(-2.0, 2.0, 0.1, 0.0)},
      {KX_ISP_DENOISE, R::Floating(-2.0, 2.0, 0.1, 0.0)},
      {KX_ISP_FLICK_MODE, R::Integer(0, 3, 1, 0)},
      {KX_ISP_JPEG_QUALITY, R::Integer(0, 255, 1, 233)},
      {KX_ISP_ZOOM, R::Floating(1.0, 8.0, 0.1, 1.0)},
      {KX_ISP_PAN, R::Floating(0.0, 1.0, 0.1, 0.5)},
      {KX_ISP_TILT, R::Floating(0.0, 1.0, 0.1, 0.5)},
      {KX_ISP_GAMMA, R::Floating(0.4, 7.9, 0.1, 2.2)},
      {KX_ISP_SPECIAL_EFFECT_MODE, R::Integer(0, 4, 1, 0)},
      {KX_ISP_FLIP_MODE, R::Integer(0, 3, 1, 0)},
      {KX_ISP_PROPERTY_21, R::Integer(0, 3, 1, 0)},
      {KX_ISP_EHDR_MODE, R::Integer(0, 1, 1, 0)},
      {KX_ISP_EHDR_MINIMUM, R::Integer(1, 4, 1, 1)},
      {KX_ISP_EHDR_MAXIMUM, R::Integer(1, 4, 1, 4)},
  });
  // Every call returns a reference to the same object.
  return table;
}

namespace {
// Build the table while the library loads, before any exported function runs.
[[maybe_unused]] const bool ispControlRangeTableBuilt = (IspControlRangeTable(), true);
}  // namespace
