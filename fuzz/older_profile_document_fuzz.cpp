// The older profile document: any text through the reader and the record
// builder; any 80 bytes, for either module family, to a document that the
// reader loads again.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "legacy/older_profile_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ProfileSetting setting;
  std::string error;
  ReadProfileSetting(text, setting, error);
  OSPProfileRecord built;
  OlderProfileRecordFromJson(text, 1, built, error);

  OSPProfileRecord record;
  std::copy_n(data, std::min<size_t>(size, OSPProfileRecord::kOlderSize), record.Data());
  // The document's exposure fields are ints; a record beyond them cannot load.
  const bool fitsInt = record.U32(OSPProfileRecord::kExposureTime) <= static_cast<uint32_t>(INT_MAX);
  for (auto family : {OSPProfileFamily::PAXS, OSPProfileFamily::PAXI}) {
    ProfileSetting loaded;
    if (!ReadProfileSetting(OlderProfileJson(record, family), loaded, error) && fitsInt) __builtin_trap();
  }
  return 0;
}
