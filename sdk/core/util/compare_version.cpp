#include "core/util/compare_version.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// An empty text gives no parts; otherwise n dots give n+1 parts, empty ones included: "1..2" gives
// "1", "", "2".
std::vector<std::string> SplitVersion(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// The first four parts as bytes; parts that are missing count as 0. Empty
// when one of them is not a number.
std::optional<std::array<uint8_t, 4>> VersionBytes(const std::vector<std::string>& parts) {
  std::array<uint8_t, 4> bytes{};
  for (std::size_t i = 0; i < bytes.size() && i < parts.size(); ++i) {
    try {
      // stoi reads a leading number and ignores what follows it, and the cast keeps only the low
      // byte: "300" becomes 44.
      bytes[i] = static_cast<uint8_t>(std::stoi(parts[i]));
    } catch (const std::logic_error&) {  // invalid_argument, out_of_range
      return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace

int CompareVersion(const std::string& a, const std::string& b) {
  std::vector<std::string> partsA = SplitVersion(a);
  // Only a must have four parts; b may have fewer.
  if (partsA.size() < 4) return -1;
  auto bytesA = VersionBytes(partsA);
  auto bytesB = VersionBytes(SplitVersion(b));
  if (!bytesA || !bytesB) return -1;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((*bytesA)[i] < (*bytesB)[i]) return -1;
    if ((*bytesA)[i] > (*bytesB)[i]) return 1;
  }
  return 0;
}
