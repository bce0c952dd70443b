// The driver store's reading of an INF's [Version] section: any bytes give the
// section's entries or none, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "linux/inf_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string inf(reinterpret_cast<const char*>(data), size);
  auto version = platform_linux::ReadInfVersionSection(inf);
  if (!version) return 0;
  for (const auto& [key, value] : *version) {
    // Keys come trimmed and in lower case, so that lookups by lower-case name find them.
    if (key.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) std::abort();
    if (!key.empty() && (key.front() == ' ' || key.back() == ' ' || key.back() == '\t')) std::abort();
    if (platform_linux::IsInfGuidText(value) && value.size() != 38) std::abort();
  }
  return 0;
}
