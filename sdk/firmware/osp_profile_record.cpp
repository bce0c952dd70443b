/*
 * Bounds-checked little-endian reads of the 84-byte record, and its byte-sum checksum.
 */
#include "firmware/osp_profile_record.h"

namespace {

// Testing offset first keeps kSize - offset from wrapping. For example, offset 83 with width 2
// fails, since 2 > 1.
bool Inside(size_t offset, size_t width) { return offset <= OSPProfileRecord::kSize && width <= OSPProfileRecord::kSize - offset; }

}  // namespace

uint8_t OSPProfileRecord::U8(size_t offset) const { return Inside(offset, 1) ? bytes_[offset] : 0; }

uint16_t OSPProfileRecord::U16(size_t offset) const {
  if (!Inside(offset, 2)) return 0;
  return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

uint32_t OSPProfileRecord::U32(size_t offset) const {
  if (!Inside(offset, 4)) return 0;
  return static_cast<uint32_t>(bytes_[offset]) | (static_cast<uint32_t>(bytes_[offset + 1]) << 8) |
         (static_cast<uint32_t>(bytes_[offset + 2]) << 16) | (static_cast<uint32_t>(bytes_[offset + 3]) << 24);
}

// At most 78 * 255 = 19890, so the sum fits in an int and can match the 16-bit stored value.
int OSPProfileRecord::ComputedChecksum() const {
  int sum = 0;
  for (size_t i = 0; i < kChecksummedBytes; ++i) sum += bytes_[i];
  return sum;
}
