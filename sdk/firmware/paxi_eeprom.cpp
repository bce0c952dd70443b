/*
 * Splits EEPROM transfers so that a read never crosses the 64 KiB device boundary and a write
 * never crosses a 128-byte page. Each offset maps to lowAddress or the next address, with the
 * offset within its half as the 16-bit register. Image writing and erasing go page by page through
 * WritePaxiEeprom. The checksum writer reads the header back from device offset 0 at the address
 * it is given, and the fuse-id writer parses hexadecimal text into header words.
 */
#include "firmware/paxi_eeprom.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "firmware/boot_data_header.h"
#include "firmware/paxi_bootdata_file.h"

namespace {

constexpr uint64_t kHalf = kPaxiEepromSize / 2;
constexpr uint16_t kFuseIdRegister = 5;
constexpr int kFuseIdGroups = 8;

// Testing offset first keeps kPaxiEepromSize - offset from wrapping, whatever the length.
bool Inside(uint64_t offset, size_t length) { return offset <= kPaxiEepromSize && length <= kPaxiEepromSize - offset; }

uint8_t AddressOf(uint8_t lowAddress, uint64_t offset) {
  // For example, with lowAddress 0x54, offset 0x10000 goes to 0x55.
  return offset < kHalf ? lowAddress : static_cast<uint8_t>(lowAddress + 1);
}

}  // namespace

int ReadPaxiEeprom(ModuleBus& bus, uint8_t lowAddress, uint64_t offset, size_t length, uint8_t* out) {
  // A zero length with a null out passes, returning 0 without a transfer.
  if (!Inside(offset, length) || (out == nullptr && length > 0)) return -1;
  while (length > 0) {
    const uint64_t inDevice = offset % kHalf;
    // For example, offset 0xFFF0 with length 0x20 reads 0x10 bytes at register 0xFFF0 of the low
    // device, then 0x10 bytes at register 0 of the high one.
    const size_t part = static_cast<size_t>(std::min<uint64_t>(length, kHalf - inDevice));
    if (bus.Read(AddressOf(lowAddress, offset), static_cast<uint16_t>(inDevice), static_cast<uint16_t>(part), out) != 0)
      return -1;
    offset += part;
    out += part;
    length -= part;
  }
  return 0;
}

int WritePaxiEeprom(ModuleBus& bus, uint8_t lowAddress, uint64_t offset, std::span<const uint8_t> data) {
  if (!Inside(offset, data.size())) return -1;
  // Page ends also fall on the halves' boundary.
  while (!data.empty()) {
    // The part runs up to the next page end. For example, offset 0x7E with 10 bytes writes 2
    // bytes, then 8 from 0x80.
    const size_t part = static_cast<size_t>(std::min<uint64_t>(data.size(), kPaxiEepromPageSize - offset % kPaxiEepromPageSize));
    if (bus.Write(AddressOf(lowAddress, offset), static_cast<uint16_t>(offset % kHalf), static_cast<uint16_t>(part),
                  data.data()) != 0) {
      return -1;
    }
    offset += part;
    data = data.subspan(part);
  }
  return 0;
}

int WritePaxiImage(ModuleBus& bus, uint8_t lowAddress, std::span<const uint8_t> image,
                   const std::function<void(uint64_t written)>& afterPage) {
  if (image.size() > kPaxiEepromSize) return -1;
  // The last transfer may be short, and afterPage hears running totals: a 300-byte image reports
  // 128, 256 and 300. An empty image writes nothing, never calls afterPage and returns 0.
  for (uint64_t offset = 0; offset < image.size(); offset += kPaxiEepromPageSize) {
    const auto page = image.subspan(static_cast<size_t>(offset),
                                    static_cast<size_t>(std::min<uint64_t>(kPaxiEepromPageSize, image.size() - offset)));
    if (WritePaxiEeprom(bus, lowAddress, offset, page) != 0) return -1;
    if (afterPage) afterPage(offset + page.size());
  }
  return 0;
}

int ErasePaxiEeprom(ModuleBus& bus, uint8_t lowAddress) {
  std::array<uint8_t, kPaxiEepromPageSize> erased;
  erased.fill(0xFF);
  // 0x20000 / 128 gives 1024 page writes of the same 0xFF buffer.
  for (uint64_t offset = 0; offset < kPaxiEepromSize; offset += kPaxiEepromPageSize) {
    if (WritePaxiEeprom(bus, lowAddress, offset, erased) != 0) return -1;
  }
  return 0;
}

int WriteHeaderV3Checksums(ModuleBus& bus, uint8_t address, HeaderV3Checksums& written,
                           const std::function<void(uint16_t)>& fixWritten) {
  std::array<uint8_t, kKxHeaderV3TotalChecksumOffset> fixed{};  // bytes 0 to 122
  if (bus.Read(address, 0, static_cast<uint16_t>(fixed.size()), fixed.data()) != 0) return -1;
  // The fix checksum covers the bytes before its own field. It is patched into the local copy so
  // that the total, computed next, covers the new fix bytes. If the total's write fails, the fix
  // stays written and `written` is left unchanged.
  const uint16_t fix = BootdataChecksum(std::span<const uint8_t>(fixed).first(kKxHeaderV3FixChecksumOffset));
  const std::array<uint8_t, 2> fixBytes{static_cast<uint8_t>(fix), static_cast<uint8_t>(fix >> 8)};
  if (bus.Write(address, kKxHeaderV3FixChecksumOffset, 2, fixBytes.data()) != 0) return -1;
  if (fixWritten) fixWritten(fix);
  fixed[kKxHeaderV3FixChecksumOffset] = fixBytes[0];
  fixed[kKxHeaderV3FixChecksumOffset + 1] = fixBytes[1];
  const uint16_t total = BootdataChecksum(fixed);
  const std::array<uint8_t, 2> totalBytes{static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8)};
  if (bus.Write(address, kKxHeaderV3TotalChecksumOffset, 2, totalBytes.data()) != 0) return -1;
  written = HeaderV3Checksums{fix, total};
  return 0;
}

int WriteFuseIdText(ModuleBus& bus, uint8_t address, const char* text, size_t length) {
  int missed = 0;
  for (int group = 0; group < kFuseIdGroups; ++group) {
    // Group g covers text[4g, 4g+4), clipped to length. Groups past a short text get an empty
    // range and count as missed.
    const size_t at = static_cast<size_t>(group) * 4;
    const char* first = text + std::min(at, length);
    const char* last = text + std::min(at + 4, length);
    uint16_t word = 0;
    const auto parsed = std::from_chars(first, last, word, 16);
    // ptr == last makes all four characters hexadecimal digits. For example, "1A2B" at group 0
    // writes 0x1A, 0x2B at register 5. A failed write is counted, and the loop goes on to the next
    // group.
    const bool whole = last - first == 4 && parsed.ec == std::errc() && parsed.ptr == last;
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    if (!whole || bus.Write(address, static_cast<uint16_t>(kFuseIdRegister + 2 * group), 2, bytes.data()) != 0) {
      ++missed;
    }
  }
  return missed;
}
