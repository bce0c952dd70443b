// The record of a placement, read back by the next updater run and the
// viewer's start. Whatever is accepted names only paths below the
// installation and the staging folder, identifies every file placed and every
// file replaced, and is written back as it was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/placement_record.h"

namespace {

void CheckPath(const std::string& path) {
  if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos || path.find(':') != std::string::npos)
    std::abort();
  const std::string padded = "/" + path + "/";
  if (padded.find("/../") != std::string::npos || padded.find("/./") != std::string::npos ||
      padded.find("//") != std::string::npos)
    std::abort();
}

void CheckIdentity(const FileIdentity& identity) {
  if (identity.sha256.size() != 64 ||
      identity.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = ParsePlacementRecord(text);
  if (!record) return 0;
  for (const auto& folder : record->folders) CheckPath(folder);
  for (const auto& step : record->steps) {
    CheckPath(step.target);
    CheckPath(step.source);
    if (!step.backup.empty()) CheckPath(step.backup);
    CheckIdentity(step.placed);
    if (step.backup.empty() == step.replaced.has_value()) std::abort();
    if (step.replaced) CheckIdentity(*step.replaced);
  }
  if (FormatPlacementRecord(*record) != text) std::abort();
  return 0;
}
