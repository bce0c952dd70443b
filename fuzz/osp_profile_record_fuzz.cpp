// The camera-held record: any 84 bytes convert, for either module family, to
// a text that loads as a valid profile document.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "firmware/osp_profile_json.h"
#include "firmware/osp_profile_record.h"
#include "firmware/profile_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OSPProfileRecord record;
  std::copy_n(data, std::min(size, OSPProfileRecord::kSize), record.Data());
  record.ChecksumMatches();
  for (auto family : {OSPProfileFamily::PAXS, OSPProfileFamily::PAXI}) {
    for (bool yuy2 : {false, true}) {
      if (!ValidateProfileDocument(OSPProfileJson(record, family, yuy2))) __builtin_trap();
    }
  }
  return 0;
}
