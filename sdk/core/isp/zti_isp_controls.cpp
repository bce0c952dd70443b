/*
 * Turns ZtiControl rows into register reads and writes on one IspRegisterBus: the row's encoding
 * picks how a word is decoded or built, its range gates each checked write, and 32-bit pairs and
 * the reset-bit sequence hold the bus's transaction mutex so their several accesses stay together.
 * ReadWord and WriteWord fold any nonzero bus result into -1, the only failure code these methods
 * return. Fixed-point conversion and the pair, tunnel, time-stamp and reset helpers come from the
 * included isp headers.
 */
#include "core/isp/zti_isp_controls.h"

#include <mutex>

#include "core/isp/isp_fixed_point.h"
#include "core/isp/isp_register_access.h"
#include "core/isp/isp_register_bus.h"

namespace {

// 0x601A with bit 0x0200 is the same state register and standby bit as ap1302::kStateRegister and
// kStandbyBit.
constexpr IspResetRegisters kResetRegisters{
    0x601A, [](uint16_t state) { return (state & 0x0200) != 0; }, 0x6126};

// Rows that set no range keep both ends at 0 and so accept any value.
bool HasRange(const ZtiControl& control) { return control.minimum != control.maximum; }

}  // namespace

bool IsZtiFloatingEncoding(ZtiEncoding encoding) {
  return encoding == ZtiEncoding::Signed412 || encoding == ZtiEncoding::Unsigned88 ||
         encoding == ZtiEncoding::Backlight88;
}

// Example: 0xF080 has high byte 240, above 0x0F, so -16 + 128 / 256 = -15.5; 0x0F80 gives 15.5.
double DecodeZtiBacklight(uint16_t word) {
  int whole = word >> 8;
  if (whole > 0x0F) whole -= 256;
  return whole + (word & 0xFF) / 256.0;
}

int ZtiIspControls::ReadWord(uint16_t reg, uint16_t& word) { return bus_.ReadRegister(reg, word) == 0 ? 0 : -1; }

int ZtiIspControls::WriteWord(uint16_t reg, uint16_t word) { return bus_.WriteRegister(reg, word) == 0 ? 0 : -1; }

int ZtiIspControls::GetFixedPoint(const ZtiControl& control, double& value, int& flag) {
  if (!IsZtiFloatingEncoding(control.encoding)) return -1;
  uint16_t word = 0;
  if (ReadWord(control.reg, word) != 0) return -1;
  switch (control.encoding) {
    case ZtiEncoding::Signed412: value = DecodeSigned412(word); break;
    case ZtiEncoding::Unsigned88: value = DecodeUnsigned88(word); break;
    // Only Backlight88 reaches the default, the encoding check above having ruled out the rest.
    default: value = DecodeZtiBacklight(word); break;
  }
  flag = 0;
  return 0;
}

int ZtiIspControls::SetFixedPoint(const ZtiControl& control, ZtiCaller caller, double value) {
  if (!IsZtiFloatingEncoding(control.encoding)) return -1;
  // Not-a-number lies in no range, so it never reaches the register.
  if (HasRange(control) && !InClosedRange(value, control.minimum, control.maximum)) {
    if (control.rangeMessage != nullptr) {
      LogIspRangeRefusal(control.rangeMessage, true, control.minimum, control.maximum, caller.function, caller.line);
    }
    return -1;
  }
  // Unsigned88 and Backlight88 share the 8.8 encoder.
  const uint16_t word = control.encoding == ZtiEncoding::Signed412 ? EncodeFixed412(value) : EncodeFixed88(value);
  return WriteWord(control.reg, word);
}

int ZtiIspControls::GetNumber(const ZtiControl& control, uint32_t& value) {
  switch (control.encoding) {
    case ZtiEncoding::Pair32: {
      // Both halves of one value: nothing of this camera may come between them.
      std::lock_guard lock(bus_.TransactionMutex());
      return ReadRegisterPair([this](uint16_t reg, uint16_t& word) { return ReadWord(reg, word); }, control.reg,
                              value);
    }
    case ZtiEncoding::TunnelPair32: {
      std::lock_guard lock(bus_.TransactionMutex());
      return ReadRegisterPair([this](uint16_t reg, uint16_t& word) { return ReadTunnelWord(bus_, reg, word); },
                              control.reg, value);
    }
    case ZtiEncoding::Field:
    case ZtiEncoding::CodeTable: break;
    default: return -1;
  }
  uint16_t word = 0;
  if (ReadWord(control.reg, word) != 0) return -1;
  if (control.encoding == ZtiEncoding::Field) {
    // Example: kZtiMaxFPS over word 0x1E00 gives (0x1E00 >> 8) & 0xFF = 30.
    value = (word >> control.shift) & control.mask;
    return 0;
  }
  // Example: kZtiExposureMode over 0x029C masks to 0xC, the code at index 1; a word matching no
  // code leaves value untouched.
  for (size_t index = 0; index < control.codes.size(); ++index) {
    if (control.codes[index] == (word & control.mask)) {
      value = static_cast<uint32_t>(index);
      break;
    }
  }
  return 0;
}

int ZtiIspControls::GetCode(const ZtiControl& control, int& index, int& flag) {
  // Seeded with the caller's index, so a word matching no code hands that index back unchanged.
  auto value = static_cast<uint32_t>(index);
  if (control.encoding != ZtiEncoding::CodeTable || GetNumber(control, value) != 0) return -1;
  index = static_cast<int>(value);
  flag = 0;
  return 0;
}

int ZtiIspControls::CheckRange(const ZtiControl& control, ZtiCaller caller, int64_t value) {
  if (!HasRange(control)) return 0;
  if (value >= static_cast<int64_t>(control.minimum) && value <= static_cast<int64_t>(control.maximum)) return 0;
  LogIspRangeRefusal(control.rangeMessage, false, control.minimum, control.maximum, caller.function, caller.line);
  return -1;
}

int ZtiIspControls::SetNumber(const ZtiControl& control, ZtiCaller caller, int64_t value) {
  // Floating controls are refused here, and the range is checked before anything is written.
  if (IsZtiFloatingEncoding(control.encoding) || CheckRange(control, caller, value) != 0) return -1;
  return WriteNumber(control, value);
}

int ZtiIspControls::WriteNumber(const ZtiControl& control, int64_t value) {
  switch (control.encoding) {
    case ZtiEncoding::Field:
      // Example: kZtiThroughPut with 1000 writes (0x3E8 & 0x3FF) << 6 = 0xFA00.
      return WriteWord(control.reg,
                       static_cast<uint16_t>(control.writeBits | ((value & control.mask) << control.shift)));
    case ZtiEncoding::CodeTable:
      // WriteNumber does no range check of its own, so this bound keeps the index inside codes;
      // index 1 of kZtiExposureMode writes 0x000C | 0x0290 = 0x029C.
      if (value < 0 || static_cast<uint64_t>(value) >= control.codes.size()) return -1;
      return WriteWord(control.reg, static_cast<uint16_t>(control.codes[static_cast<size_t>(value)] | control.writeBits));
    case ZtiEncoding::Pair32: {
      std::lock_guard lock(bus_.TransactionMutex());
      return WriteRegisterPair([this](uint16_t reg, uint16_t word) { return WriteWord(reg, word); }, control.reg,
                               static_cast<uint32_t>(value));
    }
    case ZtiEncoding::TunnelPair32: {
      std::lock_guard lock(bus_.TransactionMutex());
      return WriteRegisterPair([this](uint16_t reg, uint16_t word) { return WriteTunnelWord(bus_, reg, word); },
                               control.reg, static_cast<uint32_t>(value));
    }
    default: return -1;
  }
}

int ZtiIspControls::GetTimestamp(float& seconds) { return ReadTunnelTimestamp(bus_, kZtiTimestampRegister, seconds); }

int ZtiIspControls::SetResetBit(ZtiCaller caller, uint16_t bit, const char* standbyMessage) {
  // Standby check, read and write back as one sequence.
  std::lock_guard lock(bus_.TransactionMutex());
  return SetIspResetBit([this](uint16_t reg, uint16_t& word) { return ReadWord(reg, word); },
                        [this](uint16_t reg, uint16_t word) { return WriteWord(reg, word); }, kResetRegisters, bit,
                        standbyMessage, caller.function, caller.line);
}
