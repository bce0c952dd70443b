/*
 * Maps each legacy ISP control to a register row for two module families and converts values
 * between caller units and register words. Index turns each family's entry list into an array
 * indexed by LegacyControl, which PaxiIspRow and PaxsIspRow serve; callers then hand that row to
 * an engine. ReadNumber and WriteNumber handle the integer and 32-bit pair forms, ReadValue and
 * WriteValue the fixed-point forms, and each pair refuses the other kind with -1. Every write
 * first passes Accepts, which logs the row's range message on refusal, and integer writes then
 * pass a word-width check; only after both is a word built and sent through the subclass's
 * ReadWord/WriteWord or the I2C tunnel.
 */
#include "legacy/legacy_isp_controls.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/isp/isp_fixed_point.h"
#include "core/isp/zts_isp_controls.h"
#include "core/logging/ky_logger.h"
#include "legacy/cam_ctrl.h"

namespace {

using C = LegacyControl;
using F = LegacyForm;

// Size of every per-control array here; it relies on Count being last in LegacyControl, so each
// control's underlying value is a valid index.
constexpr size_t kControls = static_cast<size_t>(LegacyControl::Count);
// PAXS backlight registers store value + 15 in 8.8, so the −15…15 range is held as 0…30. ReadValue
// subtracts this and WriteValue adds it: −5 is written as 10.0.
constexpr double kPaxsBacklightOffset = 15.0;

// One control's row in a family list. The list order does not matter, because Index places each
// row by its control.
struct Entry {
  LegacyControl control;
  LegacyIspRow row;
};

// AP1302 registers of the PAXI modules.
constexpr Entry kPaxiRows[] = {
    {C::ThroughPut, {.reg = 0x6132, .form = F::Shift6}},
    {C::MaxFPS, {.reg = 0x2020, .form = F::HighByte}},
    {C::AutoExposureMode, {.reg = 0x5002, .form = F::Raw, .readMask = 0x000F, .writeBits = 0x0290}},
    {C::ExposureTime, {.reg = 0x500C, .form = F::Pair32, .minimum = 1, .maximum = 1000000,
                       .rangeMessage = "Exposure Time range: %d ~ %d ms.", .wholeBounds = true}},
    {C::ExposureGain, {.reg = 0x5006, .form = F::HighByte, .minimum = 1, .maximum = 64,
                       .rangeMessage = "Exosure Gain Range: %d ~ %dx.", .wholeBounds = true}},
    {C::ExposureMinimum, {.reg = 0x2024, .form = F::TunnelPair32}},
    {C::ExposureMaximum, {.reg = 0x2028, .form = F::TunnelPair32}},
    {C::CurrentExposureTime, {.reg = 0x00E8, .form = F::Pair32}},
    {C::CurrentExposureGain, {.reg = 0x00F4, .form = F::LowByte}},
    {C::BacklightCompensation, {.reg = 0x501A, .form = F::PaxiBacklight88, .minimum = -15, .maximum = 15,
                                .rangeMessage = "Backlight Compensation range: %01f ~ %01f."}},
    {C::AutoWhiteBalanceMode, {.reg = 0x5100, .form = F::Raw, .readMask = 0x000F, .writeBits = 0x1150}},
    {C::Temperature, {.reg = 0x510A, .form = F::Raw, .minimum = 2300, .maximum = 15000,
                      .rangeMessage = "Temperature Range: %d ~ %d K.", .wholeBounds = true}},
    {C::WhiteBalanceQx, {.reg = 0x5102, .form = F::Signed412, .minimum = -4, .maximum = 4,
                         .rangeMessage = "WhiteBalanceQx range: %01f ~ %01fx."}},
    {C::WhiteBalanceQy, {.reg = 0x5104, .form = F::Signed412, .minimum = -4, .maximum = 4,
                         .rangeMessage = "WhiteBalanceQy range: %01f ~ %01fx."}},
    {C::Brightness, {.reg = 0x7000, .form = F::Signed412, .minimum = -1, .maximum = 1,
                     .rangeMessage = "Brightness range: %01f ~ %01f."}},
    {C::Gamma, {.reg = 0x700A, .form = F::Signed412, .minimum = 0.4, .maximum = 7.9,
                .rangeMessage = "Gamma range: %01f ~ %01fx."}},
    {C::Saturation, {.reg = 0x7006, .form = F::Signed412, .minimum = 0, .maximum = 5,
                     .rangeMessage = "Saturation range: %01f ~ %01f."}},
    {C::Contrast, {.reg = 0x7002, .form = F::Signed412, .minimum = -5, .maximum = 5,
                   .rangeMessage = "Contrast range: %01f ~ %01f."}},
    {C::Sharpening, {.reg = 0x7010, .form = F::Signed412, .minimum = -2, .maximum = 2,
                     .rangeMessage = "Sharpening range: %01f ~ %01f."}},
    {C::Denoise, {.reg = 0x700C, .form = F::Signed412, .minimum = -2, .maximum = 2,
                  .rangeMessage = "Denoise range: %01f ~ %01f."}},
    {C::FlipMode, {.reg = 0x100C, .form = F::Raw, .readMask = 0x0003}},
    {C::EffectMode, {.reg = 0x1016, .form = F::Raw, .readMask = 0x000F}},
    {C::DigitalZoomType, {.reg = 0x1012, .form = F::Raw}},
    {C::DigitalZoomTarget, {.reg = 0x1010, .form = F::Unsigned88, .minimum = 1, .maximum = 8,
                            .rangeMessage = "Digital Zoom Range: %d ~ %dx.", .wholeBounds = true}},
    {C::DigitalZoomCenterX, {.reg = 0x118C, .form = F::Unsigned88, .minimum = 0, .maximum = 1,
                             .rangeMessage = "Digital Zoom CT X: %.1f ~ %.1f."}},
    {C::DigitalZoomCenterY, {.reg = 0x118E, .form = F::Unsigned88, .minimum = 0, .maximum = 1,
                             .rangeMessage = "Digital Zoom CT Y: %.1f ~ %.1f."}},
    {C::FlickMode, {.reg = 0x5440, .form = F::Raw}},
    {C::JpegQual, {.reg = 0x1018, .form = F::LowByte, .writeBits = 0x4400}},
};

// The module microcontroller's window of the PAXS modules: the registers of
// the newer ZTS controls, with the older interface's forms and messages.
constexpr Entry kPaxsRows[] = {
    {C::ThroughPut, {.reg = kZtsThroughPut.reg, .form = F::Raw}},
    {C::MaxFPS, {.reg = kZtsMaxFPS.reg, .form = F::LowByte}},
    {C::AutoExposureMode, {.reg = kZtsExposureMode.reg, .form = F::Raw}},
    {C::ExposureTime, {.reg = kZtsExposure.reg, .form = F::Pair32, .minimum = 1, .maximum = 1000000,
                       .rangeMessage = "Exposure Time range: %d ~ %d ms.", .wholeBounds = true}},
    {C::ExposureGain, {.reg = kZtsGain.reg, .form = F::LowByte, .minimum = 1, .maximum = 64,
                       .rangeMessage = "Exosure Gain Range: %d ~ %dx.", .wholeBounds = true}},
    {C::ExposureMinimum, {.reg = kZtsExposureMinimum.reg, .form = F::Pair32}},
    {C::ExposureMaximum, {.reg = kZtsExposureMaximum.reg, .form = F::Pair32}},
    {C::CurrentExposureTime, {.reg = kZtsCurrentExposure.reg, .form = F::Pair32}},
    {C::CurrentExposureGain, {.reg = kZtsCurrentGain.reg, .form = F::LowByte}},
    {C::BacklightCompensation, {.reg = kZtsBacklightCompensation.reg, .form = F::PaxsBacklight88,
                                .minimum = -15, .maximum = 15,
                                .rangeMessage = "Backlight Compensation range: %01f ~ %01f."}},
    {C::AutoWhiteBalanceMode, {.reg = kZtsWhiteBalanceMode.reg, .form = F::Raw}},
    {C::Temperature, {.reg = kZtsWhiteBalanceTemperature.reg, .form = F::Raw, .minimum = 2300, .maximum = 15000,
                      .rangeMessage = "Temperature Range: %d ~ %d K.", .wholeBounds = true}},
    {C::Brightness, {.reg = kZtsBrightness.reg, .form = F::Offset412, .offset = 1, .minimum = -1, .maximum = 1,
                     .rangeMessage = "Brightness range: %01f ~ %01f."}},
    {C::Gamma, {.reg = kZtsGamma.reg, .form = F::Offset412, .offset = 0, .minimum = 0.4, .maximum = 7.9,
                .rangeMessage = "Gamma range: %01f ~ %01fx."}},
    {C::Saturation, {.reg = kZtsSaturation.reg, .form = F::Offset412, .offset = 0, .minimum = 0, .maximum = 5,
                     .rangeMessage = "Saturation range: %01f ~ %01f."}},
    {C::Contrast, {.reg = kZtsContrast.reg, .form = F::Offset412, .offset = 5, .minimum = -5, .maximum = 5,
                   .rangeMessage = "Contrast range: %01f ~ %01f."}},
    {C::Sharpening, {.reg = kZtsSharpness.reg, .form = F::Offset412, .offset = 2, .minimum = -2, .maximum = 2,
                     .rangeMessage = "Sharpening range: %01f ~ %01f."}},
    {C::Denoise, {.reg = kZtsDenoise.reg, .form = F::Offset412, .offset = 2, .minimum = -2, .maximum = 2,
                  .rangeMessage = "Denoise range: %01f ~ %01f."}},
    {C::FlipMode, {.reg = kZtsFlip.reg, .form = F::Raw}},
    {C::EffectMode, {.reg = kZtsSpecialEffects.reg, .form = F::Raw}},
    {C::DigitalZoomType, {.reg = 0x3166, .form = F::Raw}},
    {C::DigitalZoomTarget, {.reg = kZtsDigitalZoom.reg, .form = F::Unsigned88, .minimum = 1, .maximum = 8,
                            .rangeMessage = "Digital Zoom Range: %d ~ %dx.", .wholeBounds = true}},
    {C::DigitalZoomCenterX, {.reg = kZtsPan.reg, .form = F::Unsigned88, .minimum = 0, .maximum = 1,
                             .rangeMessage = "Digital Zoom CT X: %.1f ~ %.1f."}},
    {C::DigitalZoomCenterY, {.reg = kZtsTilt.reg, .form = F::Unsigned88, .minimum = 0, .maximum = 1,
                             .rangeMessage = "Digital Zoom CT Y: %.1f ~ %.1f."}},
    {C::FlickMode, {.reg = kZtsFlickMode.reg, .form = F::Raw}},
    {C::JpegQual, {.reg = kZtsJpegQualityWrite.reg, .form = F::LowByte}},
};

// Rows by control; a control missing from the family's list has none.
template <size_t N>
constexpr std::array<const LegacyIspRow*, kControls> Index(const Entry (&entries)[N]) {
  // Value-initialised, so a control with no entry stays null, e.g. WhiteBalanceQx and
  // WhiteBalanceQy for PAXS.
  std::array<const LegacyIspRow*, kControls> rows{};
  // Stores a pointer into the constexpr list, which lives for the whole program. A control listed
  // twice keeps its last entry.
  for (const Entry& entry : entries) rows[static_cast<size_t>(entry.control)] = &entry.row;
  return rows;
}

// Built at compile time. ControlName also compares rows against these pointers to find a row's
// name.
constexpr auto kPaxiIndex = Index(kPaxiRows);
constexpr auto kPaxsIndex = Index(kPaxsRows);

// The controls' names in the refusal of a value their register word cannot hold.
constexpr const char* kControlNames[kControls] = {
    "ThroughPut", "MaxFPS", "AutoExposureMode", "ExposureTime", "ExposureGain", "ExposureMinimum",
    "ExposureMaximum", "CurrentExposureTime", "CurrentExposureGain", "BacklightCompensation",
    "AutoWhiteBalanceMode", "Temperature", "WhiteBalanceQx", "WhiteBalanceQy", "Brightness", "Gamma",
    "Saturation", "Contrast", "Sharpening", "Denoise", "FlipMode", "EffectMode", "DigitalZoomType",
    "DigitalZoomTarget", "DigitalZoomCenterX", "DigitalZoomCenterY", "FlickMode", "JpegQual"};

// Finds a row's control name by pointer identity across both indexes, so only rows from the two
// tables are named; any other row, a copy included, gets "Control". The search is linear over
// kControls and runs only on the refusal path.
const char* ControlName(const LegacyIspRow* row) {
  for (size_t i = 0; i < kControls; ++i)
    if (kPaxiIndex[i] == row || kPaxsIndex[i] == row) return kControlNames[i];
  return "Control";
}

// The largest value the form's word carries without changing other bits; -1
// where the form masks the value itself (the byte forms) or is wider (pairs).
int64_t LargestFitting(const LegacyIspRow& row) {
  // Only Shift6 and Raw can push a value into bits they don't own. HighByte and LowByte mask with
  // 0xFF, pairs take 32 bits, and WriteNumber stops fixed-point forms before this point.
  switch (row.form) {
    // Ten bits remain above the shift: 0xFFFF >> 6 = 1023, so 1024 would shift out of the word.
    case F::Shift6: return 0xFFFF >> 6;
    case F::Raw:
      // A mode below fixed bits: 0x0290 | mode leaves four bits to the mode.
      return row.writeBits == 0 ? 0xFFFF : (row.writeBits & -row.writeBits) - 1;
    default: return -1;
  }
}

// The forms that ReadValue and WriteValue handle as doubles. ReadNumber and WriteNumber refuse
// exactly these, so each row is served by one pair only.
bool IsFixedPoint(LegacyForm form) {
  switch (form) {
    case F::Signed412:
    case F::Offset412:
    case F::Unsigned88:
    case F::PaxiBacklight88:
    case F::PaxsBacklight88: return true;
    default: return false;
  }
}

}  // namespace

// Values at or past Count give null instead of indexing past the array. A control absent from the
// family list also gives null.
const LegacyIspRow* PaxiIspRow(LegacyControl control) {
  return control < LegacyControl::Count ? kPaxiIndex[static_cast<size_t>(control)] : nullptr;
}

const LegacyIspRow* PaxsIspRow(LegacyControl control) {
  return control < LegacyControl::Count ? kPaxsIndex[static_cast<size_t>(control)] : nullptr;
}

// The register address goes out as 2 bytes, and 2 data bytes come back high byte first: {0x12,
// 0x34} gives 0x1234. On a failed read, word is not touched and -1 is returned whatever the bus
// code was.
int LegacyIspEngine::ReadTunnelWord(uint16_t reg, uint16_t& word) {
  uint8_t bytes[2] = {};
  if (control_.GenI2CRead(control_.IspAddress(), 2, reg, 2, bytes) != 0) return -1;
  word = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  return 0;
}

// Splits the word high byte first, mirroring ReadTunnelWord. Any non-zero bus result becomes -1.
int LegacyIspEngine::WriteTunnelWord(uint16_t reg, uint16_t word) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)};
  return control_.GenI2CWrite(control_.IspAddress(), 2, reg, 2, bytes) == 0 ? 0 : -1;
}

// Passes the AP1302 access's result through unchanged; callers here treat non-zero as failure.
int PaxiIspEngine::ReadWord(uint16_t reg, uint16_t& word) { return control_.UVC_AP1302_I2C_Read(reg, &word); }

int PaxiIspEngine::WriteWord(uint16_t reg, uint16_t word) { return control_.UVC_AP1302_I2C_Write(reg, word); }

// Rows without a message accept any value. Otherwise the closed range decides, e.g. Temperature
// 2300 and 15000 both pass.
bool LegacyIspEngine::Accepts(const LegacyIspRow& row, double value, LegacyCaller caller) {
  if (row.rangeMessage == nullptr || InClosedRange(value, row.minimum, row.maximum)) return true;
  // Holds the formatted message; snprintf truncates anything past 255 characters.
  char text[256];
  // The message's conversions must match the argument type: %d messages get the bounds cast to
  // int, and the %f messages get them as doubles.
  if (row.wholeBounds) {
    std::snprintf(text, sizeof text, row.rangeMessage, static_cast<int>(row.minimum), static_cast<int>(row.maximum));
  } else {
    std::snprintf(text, sizeof text, row.rangeMessage, row.minimum, row.maximum);
  }
  // Logged as "[function][line] message". The function is a string_view, so its length is passed
  // explicitly instead of relying on a terminator.
  KyLogger::Error(KyLogger::Instance(), "[%.*s][%d] %s", static_cast<int>(caller.function.size()),
                  caller.function.data(), caller.line, text);
  return false;
}

// Integer forms only. Fixed-point rows and null rows give -1 and leave value untouched.
int LegacyIspEngine::ReadNumber(const LegacyIspRow* row, uint32_t& value) {
  if (row == nullptr || IsFixedPoint(row->form)) return -1;
  if (row->form == F::Pair32 || row->form == F::TunnelPair32) {
    const bool tunnel = row->form == F::TunnelPair32;
    uint16_t high = 0;
    uint16_t low = 0;
    const auto read = [&](uint16_t reg, uint16_t& word) {
      return tunnel ? ReadTunnelWord(reg, word) : ReadWord(reg, word);
    };
    // The high word is read first at reg, then the low word at reg + 2. If either read fails,
    // value keeps its old content. Non-tunnel pairs use the family's ReadWord, which on PAXS is
    // itself the tunnel.
    if (read(row->reg, high) != 0 || read(static_cast<uint16_t>(row->reg + 2), low) != 0) return -1;
    // High 0x0001 and low 0x86A0 give 100000.
    value = (static_cast<uint32_t>(high) << 16) | low;
    return 0;
  }
  uint16_t word = 0;
  if (ReadWord(row->reg, word) != 0) return -1;
  switch (row->form) {
    case F::Shift6: value = word >> 6; break;
    case F::HighByte: value = word >> 8; break;
    case F::LowByte: value = word & 0xFF; break;
    // Raw lands here. PAXI AutoExposureMode keeps only the low 4 bits of its word, while rows with
    // the default mask 0xFFFF return the whole word.
    default: value = word & row->readMask; break;
  }
  return 0;
}

// Checks run in order: row kind, then the row's declared range, then what the word can carry. Only
// after all three is anything written, so a refused value leaves the register unchanged.
int LegacyIspEngine::WriteNumber(const LegacyIspRow* row, int64_t value, LegacyCaller caller) {
  if (row == nullptr || IsFixedPoint(row->form)) return -1;
  if (!Accepts(*row, static_cast<double>(value), caller)) return -1;
  // A value wider than its word would be cut to another value and reported as set.
  if (const int64_t largest = LargestFitting(*row); largest >= 0 && (value < 0 || value > largest)) {
    KyLogger::Error(KyLogger::Instance(), "[%.*s][%d] %s range: 0 ~ %d.", static_cast<int>(caller.function.size()),
                    caller.function.data(), caller.line, ControlName(row), static_cast<int>(largest));
    return -1;
  }
  if (row->form == F::Pair32 || row->form == F::TunnelPair32) {
    const bool tunnel = row->form == F::TunnelPair32;
    // The value is split into 16-bit halves: 100000 (0x000186A0) writes 0x0001 at reg and 0x86A0
    // at reg + 2.
    const auto number = static_cast<uint32_t>(value);
    const auto write = [&](uint16_t reg, uint16_t word) {
      return tunnel ? WriteTunnelWord(reg, word) : WriteWord(reg, word);
    };
    // Both halves are written; a failed one fails the whole value.
    const int high = write(row->reg, static_cast<uint16_t>(number >> 16));
    // The low half is written even when the high write failed. A partly written pair can therefore
    // remain while -1 is returned.
    const int low = write(static_cast<uint16_t>(row->reg + 2), static_cast<uint16_t>(number & 0xFFFF));
    return high == 0 && low == 0 ? 0 : -1;
  }
  uint16_t word = 0;
  switch (row->form) {
    case F::Shift6: word = static_cast<uint16_t>(value << 6); break;
    // HighByte puts the value in bits 8–15 and zeroes the low byte: gain 64 becomes 0x4000.
    case F::HighByte: word = static_cast<uint16_t>((value & 0xFF) << 8); break;
    // LowByte ORs in the fixed upper bits: PAXI JpegQual 80 becomes 0x4450.
    case F::LowByte: word = static_cast<uint16_t>((value & 0xFF) | row->writeBits); break;
    // Raw ORs the value under the fixed bits, which LargestFitting already kept from overlapping:
    // PAXI AutoExposureMode 12 becomes 0x029C.
    default: word = static_cast<uint16_t>(value | row->writeBits); break;
  }
  return WriteWord(row->reg, word);
}

// Fixed-point counterpart of ReadNumber. The whole and fraction split the word as 8.8, and only
// the two backlight forms use them.
int LegacyIspEngine::ReadValue(const LegacyIspRow* row, double& value) {
  if (row == nullptr || !IsFixedPoint(row->form)) return -1;
  uint16_t word = 0;
  if (ReadWord(row->reg, word) != 0) return -1;
  int whole = word >> 8;
  const double fraction = (word & 0xFF) / 256.0;
  switch (row->form) {
    case F::Signed412: value = DecodeSigned412(word); break;
    // The register holds value + offset, never negative: read unsigned, or
    // contrast above 3 would come back wrong.
    case F::Offset412: value = DecodeUnsigned412(word) - row->offset; break;
    case F::Unsigned88: value = DecodeUnsigned88(word); break;
    case F::PaxiBacklight88:
      // PAXI backlight: a high byte of 0…15 is positive, and above 15 it wraps negative. For
      // 0xFF80, 255 − 256 = −1, plus 0.5, gives −0.5.
      if (whole > 15) whole -= 256;
      value = whole + fraction;
      break;
    default:
      // PAXS backlight: a high byte above 128 is taken as negative before the offset is removed.
      // 0x0A00 gives 10 − 15 = −5, and 0x1E00 gives 15.
      if (whole > 128) whole -= 256;
      value = whole + fraction - kPaxsBacklightOffset;
      break;
  }
  return 0;
}

// Fixed-point writes: the range check and its log line come first, then the form's encoding, then
// one word write through the family's WriteWord.
int LegacyIspEngine::WriteValue(const LegacyIspRow* row, double value, LegacyCaller caller) {
  if (row == nullptr || !IsFixedPoint(row->form)) return -1;
  // Not-a-number lies in no range; a row without a range still refuses it.
  if (!Accepts(*row, value, caller) || std::isnan(value)) return -1;
  uint16_t word = 0;
  switch (row->form) {
    case F::Signed412: word = EncodeFixed412(value); break;
    // The offset is added before encoding, so the register never holds a negative: PAXS Brightness
    // −1 is stored as 0 and Contrast 5 as 10.
    case F::Offset412: word = EncodeFixed412(value + row->offset); break;
    case F::Unsigned88:
    // PAXI backlight is encoded like the zoom target and centres, without any offset.
    case F::PaxiBacklight88: word = EncodeFixed88(value); break;
    // PAXS backlight: the offset shifts −15…15 to 0…30, so −5 is encoded as 10.0.
    default: word = EncodeFixed88(value + kPaxsBacklightOffset); break;
  }
  return WriteWord(row->reg, word);
}
