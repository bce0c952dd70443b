/*
 * Builds the byte images of the two boot-data header layouts by writing each field at a fixed
 * offset into a zero-filled buffer. Writer owns the buffer and stores numbers little-endian, so
 * 0x12345678 at offset 117 becomes 78 56 34 12. Texts longer than their field are cut, and shorter
 * ones are padded with zeros. For version 3, unset checksums are computed from the bytes already
 * written, so the checksum steps must run last.
 */
#include "simulator/boot_data_header_bytes.h"

#include <algorithm>

namespace kysim {

namespace {

// Every write goes through bytes_ with no bounds check, so each offset plus width must stay inside
// the size given to the constructor.
class Writer {
 public:
  explicit Writer(size_t size) : bytes_(size, 0) {}
  void U8(size_t at, uint8_t value) { bytes_[at] = value; }
  void U16(size_t at, uint16_t value) {
    bytes_[at] = static_cast<uint8_t>(value);
    bytes_[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  void U32(size_t at, uint32_t value) {
    U16(at, static_cast<uint16_t>(value));
    U16(at + 2, static_cast<uint16_t>(value >> 16));
  }
  void Text(size_t at, size_t size, const std::string& text) {
    std::copy_n(text.begin(), std::min(size, text.size()), bytes_.begin() + static_cast<long>(at));
  }
  template <size_t N>
  void Bytes(size_t at, const std::array<uint8_t, N>& values) {
    std::copy(values.begin(), values.end(), bytes_.begin() + static_cast<long>(at));
  }
  std::vector<uint8_t>& Result() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

// Example: the bytes 1, 2, 3 give 6. Because of the modulo, a sum of exactly 65535 gives 0, and
// the computed value never reaches 0xFFFF, the erased value.
uint16_t HeaderChecksum(const uint8_t* bytes, size_t count) {
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum % 65535);
}

std::vector<uint8_t> HeaderV3Bytes(const HeaderV3Fields& fields) {
  Writer out(kHeaderV3Size);
  out.U8(0, fields.version);
  out.U16(1, fields.contentOffset);
  out.U8(3, static_cast<uint8_t>(fields.colourCode));
  out.U8(4, static_cast<uint8_t>(fields.packageCode));
  out.Bytes(5, fields.sensorFuseId);
  out.Text(21, 64, fields.productName);
  out.Text(85, 16, fields.lensId);
  out.Bytes(103, fields.firmwareVersion);
  out.U16(105, fields.vendorFirmwareVersion);
  out.U16(107, fields.customNumber);
  out.Bytes(109, fields.buildDate);
  out.U16(115, fields.mipiDataRate);
  out.U32(117, fields.contentLength);
  out.U16(121, fields.contentChecksum);
  // The fix checksum covers bytes 0 to 100. Those are every field before it, because the later
  // fields only follow it in the layout.
  out.U16(101, fields.fixChecksum.value_or(HeaderChecksum(out.Result().data(), 101)));
  // The total checksum covers bytes 0 to 122, which includes the fix checksum just stored. These
  // two lines therefore have to stay in this order and after every other field.
  out.U16(123, fields.totalChecksum.value_or(HeaderChecksum(out.Result().data(), 123)));
  return out.Result();
}

// The version-2 layout stores no checksum of its own header. Its fields fill all 144 bytes without
// gaps.
std::vector<uint8_t> HeaderV2Bytes(const HeaderV2Fields& fields) {
  Writer out(kHeaderV2Size);
  out.U8(0, fields.version);
  out.U16(1, fields.contentOffset);
  out.Text(3, 64, fields.productName);
  out.U8(67, fields.productVersion);
  out.Text(68, 64, fields.headInfo);
  out.U8(132, fields.lensVersion);
  out.U8(133, fields.contentVersion);
  out.U32(134, fields.contentChecksum);
  out.U32(138, fields.contentLength);
  out.U16(142, fields.pllBootdataLength);
  return out.Result();
}

}  // namespace kysim
