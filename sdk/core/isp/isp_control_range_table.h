// Range, step and default of every ISP control, by KX_ISP_IMAGE_PROPERTIES id.
#pragma once

#include <cstddef>
#include <utility>
#include <variant>
#include <vector>

enum IspControlKind : int {
  IspControlInteger = 0,
  IspControlFloating = 1,
};

// Integer controls hold ints, floating controls doubles.
using IspRangeValue = std::variant<int, double>;

// The four numbers as they cross the interface: multiplied by the scale and
// truncated toward zero.
struct IspScaledRange {
  int min;
  int max;
  int step;
  int defaultValue;

  bool operator==(const IspScaledRange&) const = default;
};

struct IspControlRange {
  IspRangeValue min;
  IspRangeValue max;
  IspRangeValue step;
  IspRangeValue defaultValue;
  IspControlKind kind;
  int scale;  // 1 for integer controls, 10 for floating ones

  static IspControlRange Integer(int min, int max, int step, int defaultValue);
  static IspControlRange Floating(double min, double max, double step, double defaultValue);

  IspScaledRange Scaled() const;
};

// A value of the table multiplied by the scale, truncated toward zero.
int ScaleIspRangeValue(const IspRangeValue& value, int scale);

// Looked up by id; walked in the order the table is written, which sets each
// mode before the values that depend on it.
class IspControlRangeMap {
 public:
  using Entry = std::pair<int, IspControlRange>;
  using const_iterator = std::vector<Entry>::const_iterator;

  explicit IspControlRangeMap(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  // The entry of that id, or nullptr.
  const IspControlRange* Find(int id) const;

  std::size_t size() const { return entries_.size(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

// Built once when the library loads and never changed.
const IspControlRangeMap& IspControlRangeTable();
