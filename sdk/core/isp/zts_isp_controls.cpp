/*
 * Converts ZTS control values to and from 16-bit register words, and runs each control's reads and
 * writes over the camera's tunnel. Floating controls go through ReadValue and WriteValue, which
 * use DecodeZtsValue and EncodeZtsValue. Integer controls go through ReadNumber and WriteNumber,
 * which handle low bytes, code tables and 32-bit pairs. A write with a range message is checked
 * first; a refused value is logged through LogRefusal. Pair accesses and the reset's
 * read-modify-write hold the bus's transaction mutex, so no other access of this camera comes
 * between their steps.
 */
#include "core/isp/zts_isp_controls.h"

#include <mutex>

#include "core/isp/isp_fixed_point.h"
#include "core/isp/isp_register_access.h"
#include "core/isp/isp_register_bus.h"

namespace {
// Added before encoding and removed after decoding, so backlight -15..15 sits at 0..30 in the
// word's high byte.
constexpr double kBacklightOffset = 15.0;
// The predicate is true when the state register's high byte is 0, which the header names standby.
constexpr IspResetRegisters kResetRegisters{
    kZtsStateRegister, [](uint16_t state) { return (state >> 8) == 0; }, kZtsResetRegister};
}  // namespace

bool IsZtsFloatingEncoding(ZtsEncoding encoding) {
  return encoding == ZtsEncoding::Offset412 || encoding == ZtsEncoding::OffsetBacklight88 ||
         encoding == ZtsEncoding::Unsigned88;
}

uint16_t EncodeZtsValue(const ZtsControl& control, double value) {
  switch (control.encoding) {
    // Contrast, with offset 5, turns -5 into 0 and 5 into 10 before encoding.
    case ZtsEncoding::Offset412: return EncodeFixed412(value + control.offset);
    case ZtsEncoding::OffsetBacklight88: return EncodeFixed88(value + kBacklightOffset);
    case ZtsEncoding::Unsigned88: return EncodeFixed88(value);
    default: return 0;
  }
}

double DecodeZtsValue(const ZtsControl& control, uint16_t word) {
  switch (control.encoding) {
    // The register holds value + offset, which is never negative: read as a
    // signed number, contrast above 3 (0x8000 and up) would come back wrong.
    case ZtsEncoding::Offset412: return DecodeUnsigned412(word) - control.offset;
    case ZtsEncoding::OffsetBacklight88: {
      int whole = word >> 8;
      // A high byte above 0x80 counts as negative. For example, 0xFF becomes -1.
      if (whole > 0x80) whole -= 256;
      // Worked example: word 0x0F80 gives whole 15, fraction 0x80/256 = 0.5, and minus 15 that is
      // 0.5.
      return whole + (word & 0xFF) / 256.0 - kBacklightOffset;
    }
    case ZtsEncoding::Unsigned88: return DecodeUnsigned88(word);
    default: return 0.0;
  }
}

int ZtsIspControls::ReadWord(uint16_t reg, uint16_t& word) { return ReadTunnelWord(bus_, reg, word); }

int ZtsIspControls::WriteWord(uint16_t reg, uint16_t word) { return WriteTunnelWord(bus_, reg, word); }

void ZtsIspControls::LogRefusal(const ZtsControl& control, std::string_view function, int line) {
  LogIspRangeRefusal(control.rangeMessage, IsZtsFloatingEncoding(control.encoding), control.minimum,
                     control.maximum, function, line);
}

int ZtsIspControls::ReadValue(const ZtsControl& control, double& value) {
  // Integer encodings are refused here; they belong to ReadNumber.
  if (!IsZtsFloatingEncoding(control.encoding)) return -1;
  uint16_t word = 0;
  if (ReadWord(control.reg, word) != 0) return -1;
  value = DecodeZtsValue(control, word);
  return 0;
}

int ZtsIspControls::WriteValue(const ZtsControl& control, double value, std::string_view function, int line) {
  if (!IsZtsFloatingEncoding(control.encoding)) return -1;
  // Not-a-number lies in no range: it is refused rather than written as 0.
  if (control.rangeMessage != nullptr && !InClosedRange(value, control.minimum, control.maximum)) {
    LogRefusal(control, function, line);
    return -1;
  }
  return WriteWord(control.reg, EncodeZtsValue(control, value));
}

int ZtsIspControls::ReadNumber(const ZtsControl& control, uint32_t& value) {
  if (IsZtsFloatingEncoding(control.encoding)) return -1;
  if (control.encoding == ZtsEncoding::Pair32) {
    // Both halves of one value: nothing of this camera may come between them.
    std::lock_guard lock(bus_.TransactionMutex());
    return ReadRegisterPair([this](uint16_t reg, uint16_t& word) { return ReadWord(reg, word); }, control.reg, value);
  }
  uint16_t word = 0;
  if (ReadWord(control.reg, word) != 0) return -1;
  switch (control.encoding) {
    case ZtsEncoding::LowByte: value = word & 0xFF; break;
    case ZtsEncoding::CodeTable:
      // The first matching code's index becomes the value. For example, exposure-mode word 0x0009
      // gives 2.
      for (size_t index = 0; index < control.codes.size(); ++index) {
        if (control.codes[index] == word) {
          value = static_cast<uint32_t>(index);
          break;
        }
      }
      break;
    default: value = word; break;
  }
  return 0;
}

bool ZtsIspControls::Accepts(const ZtsControl& control, int64_t value, std::string_view function, int line) {
  if (control.rangeMessage == nullptr) return true;
  // Both ends are compared as whole numbers, so for gain 1..64, 0 and 65 are refused and 64 is
  // accepted.
  if (value >= static_cast<int64_t>(control.minimum) && value <= static_cast<int64_t>(control.maximum)) return true;
  LogRefusal(control, function, line);
  return false;
}

int ZtsIspControls::WriteNumber(const ZtsControl& control, int64_t value, std::string_view function, int line) {
  if (IsZtsFloatingEncoding(control.encoding) || !Accepts(control, value, function, line)) return -1;
  switch (control.encoding) {
    case ZtsEncoding::CodeTable:
      // This bounds check stands apart from the range check. It also covers a code table whose
      // control has no range message.
      if (value < 0 || static_cast<uint64_t>(value) >= control.codes.size()) return -1;
      return WriteWord(control.reg, control.codes[static_cast<size_t>(value)]);
    case ZtsEncoding::Pair32: {
      std::lock_guard lock(bus_.TransactionMutex());
      // A failed half is a failed write: the caller must not take a half-written time for done.
      return WriteRegisterPair([this](uint16_t reg, uint16_t word) { return WriteWord(reg, word); }, control.reg,
                               static_cast<uint32_t>(value));
    }
    // Only the low byte is kept. For example, 0x1234 writes 0x0034.
    case ZtsEncoding::LowByte: return WriteWord(control.reg, static_cast<uint16_t>(value & 0xFF));
    // Only the low 16 bits are kept. For example, 70000 would write 4464.
    default: return WriteWord(control.reg, static_cast<uint16_t>(value & 0xFFFF));
  }
}

int ZtsIspControls::ReadTimestamp(float& seconds) {
  return ReadTunnelTimestamp(bus_, kZtsTimestampRegister, seconds);
}

int ZtsIspControls::Reset(uint16_t bit, const char* standbyMessage, std::string_view function, int line) {
  // Read, modify, write: no other access of this camera in between.
  std::lock_guard lock(bus_.TransactionMutex());
  // The lambdas route the shared reset helper through this camera's tunnel while the lock is held.
  return SetIspResetBit([this](uint16_t reg, uint16_t& word) { return ReadWord(reg, word); },
                        [this](uint16_t reg, uint16_t word) { return WriteWord(reg, word); }, kResetRegisters, bit,
                        standbyMessage, function, line);
}
