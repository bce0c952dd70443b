// The ISP controls of the ZTI series as data: each control is a row (register
// of the AP1302 image processor, encoding, range and the message that refuses
// a value outside it), one engine reads, checks and writes them all. The
// camera's operations pick their row and name themselves for the messages;
// what is particular to one operation stays in that operation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/logging/sdk_logger.h"

class IspRegisterBus;

// The calling operation as its messages name it: "[function][line] ".
struct ZtiCaller {
  std::string_view function;
  int line;
};
#define ZTI_CALLER (ZtiCaller{KX_FUNCTION_NAME, __LINE__})

// How a register holds a control's value. Registers are reached through
// selector 5 unless the encoding says otherwise.
enum class ZtiEncoding {
  Signed412,     // value x 4096 in two's complement
  Unsigned88,    // value x 256
  Backlight88,   // value x 256 in two's complement; read: high byte above 0x0F is negative
  Field,         // (word >> shift) & mask; written as writeBits | (value & mask) << shift
  CodeTable,     // index of the code equal to word & mask; written as code | writeBits
  Pair32,        // high 16 bits at reg, low 16 bits at reg + 2
  TunnelPair32,  // the same through the I2C tunnel to the processor
};

struct ZtiControl {
  uint16_t reg;
  ZtiEncoding encoding;
  // Write range, both ends accepted; a row with minimum == maximum takes any
  // value. A floating control outside its range without a message is refused
  // without a line.
  double minimum = 0;
  double maximum = 0;
  const char* rangeMessage = nullptr;  // "[{}][{}] ... {} ~ {}"
  uint8_t shift = 0;                   // Field only
  uint16_t mask = 0xFFFF;              // Field and CodeTable
  uint16_t writeBits = 0;              // Field and CodeTable
  std::span<const uint16_t> codes = {};  // CodeTable only
};

// Whether the control carries a fixed-point (double) value.
bool IsZtiFloatingEncoding(ZtiEncoding encoding);

// The ZTI backlight word: high byte above 0x0F counts as negative (less 256),
// plus the low byte / 256.
double DecodeZtiBacklight(uint16_t word);

inline constexpr uint16_t kZtiExposureModeCodes[] = {0x0, 0xC, 0x9};  // manual, auto, AUTO_GAIN
inline constexpr uint16_t kZtiWhiteBalanceModeCodes[] = {7, 15};
inline constexpr uint16_t kZtiSpecialEffectCodes[] = {0, 3, 6, 7, 15};
inline constexpr uint16_t kZtiFlickerModeCodes[] = {0x0000, 0x3201, 0x3C01, 0x000E};
inline constexpr uint16_t kZtiEHDRModeCodes[] = {0x0001, 0x7FFF};

inline constexpr ZtiControl kZtiBrightness{.reg = 0x7000, .encoding = ZtiEncoding::Signed412,
    .minimum = -1.0, .maximum = 1.0, .rangeMessage = "[{}][{}] Brightness Range: {} ~ {}"};
inline constexpr ZtiControl kZtiGamma{.reg = 0x700A, .encoding = ZtiEncoding::Signed412,
    .minimum = 0.4, .maximum = 7.9, .rangeMessage = "[{}][{}] Gamma Range: {} ~ {}"};
inline constexpr ZtiControl kZtiSaturation{.reg = 0x7006, .encoding = ZtiEncoding::Signed412,
    .minimum = 0.0, .maximum = 5.0, .rangeMessage = "[{}][{}] Saturation Range: {} ~ {}"};
inline constexpr ZtiControl kZtiContrast{.reg = 0x7002, .encoding = ZtiEncoding::Signed412,
    .minimum = -5.0, .maximum = 5.0, .rangeMessage = "[{}][{}] Contrast Range: {} ~ {}"};
inline constexpr ZtiControl kZtiSharpness{.reg = 0x7010, .encoding = ZtiEncoding::Signed412,
    .minimum = -2.0, .maximum = 2.0, .rangeMessage = "[{}][{}] Sharpness Range: {} ~ {}"};
inline constexpr ZtiControl kZtiDenoise{.reg = 0x700C, .encoding = ZtiEncoding::Signed412,
    .minimum = -2.0, .maximum = 2.0, .rangeMessage = "[{}][{}] Denoise Range: {} ~ {}"};
inline constexpr ZtiControl kZtiDigitalZoom{.reg = 0x1010, .encoding = ZtiEncoding::Unsigned88,
    .minimum = 1.0, .maximum = 8.0, .rangeMessage = "[{}][{}] Digital Zoom Range: {} ~ {}"};
inline constexpr ZtiControl kZtiPan{.reg = 0x118C, .encoding = ZtiEncoding::Unsigned88,
    .minimum = 0.0, .maximum = 1.0, .rangeMessage = "[{}][{}] Pan Range: {} ~ {}"};
inline constexpr ZtiControl kZtiTilt{.reg = 0x118E, .encoding = ZtiEncoding::Unsigned88,
    .minimum = 0.0, .maximum = 1.0, .rangeMessage = "[{}][{}] Tilt Range: {} ~ {}"};
inline constexpr ZtiControl kZtiBacklightCompensation{.reg = 0x501A, .encoding = ZtiEncoding::Backlight88,
    .minimum = -15.0, .maximum = 15.0};

inline constexpr ZtiControl kZtiExposureMode{.reg = 0x5002, .encoding = ZtiEncoding::CodeTable,
    .minimum = 0, .maximum = 2, .rangeMessage = "[{}][{}] Exposure Mode Range: {} ~ {}",
    .mask = 0x000F, .writeBits = 0x0290, .codes = kZtiExposureModeCodes};
inline constexpr ZtiControl kZtiWhiteBalanceMode{.reg = 0x5100, .encoding = ZtiEncoding::CodeTable,
    .minimum = 0, .maximum = 1, .rangeMessage = "[{}][{}] White Balance Mode Range: {} ~ {}",
    .mask = 0x000F, .writeBits = 0x1150, .codes = kZtiWhiteBalanceModeCodes};
inline constexpr ZtiControl kZtiSpecialEffects{.reg = 0x1016, .encoding = ZtiEncoding::CodeTable,
    .minimum = 0, .maximum = 4, .rangeMessage = "[{}][{}] Special Effects Range: {} ~ {}",
    .mask = 0x000F, .codes = kZtiSpecialEffectCodes};
inline constexpr ZtiControl kZtiFlickMode{.reg = 0x5440, .encoding = ZtiEncoding::CodeTable,
    .minimum = 0, .maximum = 3, .rangeMessage = "[{}][{}] Flick Mode Range: {} ~ {}",
    .codes = kZtiFlickerModeCodes};
inline constexpr ZtiControl kZtiEHDRMode{.reg = 0x52DE, .encoding = ZtiEncoding::CodeTable,
    .minimum = 0, .maximum = 1, .rangeMessage = "[{}][{}] eHDR Mode Range: {} ~ {}",
    .codes = kZtiEHDRModeCodes};

inline constexpr ZtiControl kZtiCurrentGain{.reg = 0x00F4, .encoding = ZtiEncoding::Field, .mask = 0x00FF};
inline constexpr ZtiControl kZtiCurrentExposure{.reg = 0x00E8, .encoding = ZtiEncoding::Pair32};
// Frames per second in the high byte.
inline constexpr ZtiControl kZtiMaxFPS{.reg = 0x2020, .encoding = ZtiEncoding::Field, .shift = 8, .mask = 0x00FF};
// Ten bits above bit 6: a wider value would be cut to another one.
inline constexpr ZtiControl kZtiThroughPut{.reg = 0x6132, .encoding = ZtiEncoding::Field,
    .minimum = 0, .maximum = 1023, .rangeMessage = "[{}][{}] ThroughPut Range: {} ~ {}", .shift = 6,
    .mask = 0x03FF};
// Microseconds.
inline constexpr ZtiControl kZtiExposure{.reg = 0x500C, .encoding = ZtiEncoding::Pair32,
    .minimum = 1, .maximum = 1000000, .rangeMessage = "[{}][{}] Exposure Time Range: {} ~ {}"};
inline constexpr ZtiControl kZtiExposureMinimum{.reg = 0x2024, .encoding = ZtiEncoding::TunnelPair32,
    .minimum = 1, .maximum = 1000000, .rangeMessage = "[{}][{}] Exposure Time Range: {} ~ {}"};
inline constexpr ZtiControl kZtiExposureMaximum{.reg = 0x2028, .encoding = ZtiEncoding::TunnelPair32,
    .minimum = 1, .maximum = 1000000, .rangeMessage = "[{}][{}] Exposure Time Range: {} ~ {}"};
inline constexpr ZtiControl kZtiGain{.reg = 0x5006, .encoding = ZtiEncoding::Field,
    .minimum = 1, .maximum = 64, .rangeMessage = "[{}][{}] Gain Range: {} ~ {}", .shift = 8, .mask = 0x00FF};
inline constexpr ZtiControl kZtiWhiteBalanceTemperature{.reg = 0x510A, .encoding = ZtiEncoding::Field,
    .minimum = 2300, .maximum = 15000, .rangeMessage = "[{}][{}] White Balance Temperature Range: {} ~ {}"};
inline constexpr ZtiControl kZtiFlip{.reg = 0x100C, .encoding = ZtiEncoding::Field,
    .minimum = 0, .maximum = 3, .rangeMessage = "[{}][{}] Flip Range: {} ~ {}", .mask = 0x0003};
inline constexpr ZtiControl kZtiJpegQuality{.reg = 0x1018, .encoding = ZtiEncoding::Field, .mask = 0x00FF,
    .writeBits = 0x4400};
// Count in the high byte.
inline constexpr ZtiControl kZtiFrameCount{.reg = 0x0002, .encoding = ZtiEncoding::Field, .shift = 8,
    .mask = 0x00FF};
// One register holds both eHDR exposure numbers: minimum in bits 0-2, maximum in bits 3-5.
inline constexpr ZtiControl kZtiEHDRMinimum{.reg = 0x71EA, .encoding = ZtiEncoding::Field,
    .minimum = 1, .maximum = 4, .rangeMessage = "[{}][{}] eHDR Exposure Min Number Range: {} ~ {}",
    .mask = 0x0007};
inline constexpr ZtiControl kZtiEHDRMaximum{.reg = 0x71EA, .encoding = ZtiEncoding::Field,
    .minimum = 1, .maximum = 4, .rangeMessage = "[{}][{}] eHDR Exposure Max Number Range: {} ~ {}",
    .shift = 3, .mask = 0x0007};

// Registers of the processor that are not controls of their own.
constexpr uint16_t kZtiTimestampRegister = 0x6128;  // 8 bytes through the tunnel
constexpr uint16_t kZtiResetTimestampBit = 0x0100;
constexpr uint16_t kZtiResetFrameCountBit = 0x0200;

// The engine over one camera's register operations (selector 5 and the I2C
// tunnel to the image processor). Reads return -1 when a register read fails
// and leave their outputs alone then; writes return -1 on a refused value,
// with its message at level error, or when a register write fails.
class ZtiIspControls {
 public:
  explicit ZtiIspControls(IspRegisterBus& bus) : bus_(bus) {}

  // Floating controls; the flag is 0.
  int GetFixedPoint(const ZtiControl& control, double& value, int& flag);
  int SetFixedPoint(const ZtiControl& control, ZtiCaller caller, double value);

  // Integer controls: the field, the 32-bit pair, or for a code table the
  // index of the matching code (no match leaves the output alone and still
  // answers 0).
  int GetNumber(const ZtiControl& control, uint32_t& value);
  // A code table's index with the flag 0.
  int GetCode(const ZtiControl& control, int& index, int& flag);
  // The range check, then the write.
  int SetNumber(const ZtiControl& control, ZtiCaller caller, int64_t value);
  // The write alone, for a value the caller has checked.
  int WriteNumber(const ZtiControl& control, int64_t value);

  // 0 when value lies in the control's range; else its message and -1.
  int CheckRange(const ZtiControl& control, ZtiCaller caller, int64_t value);

  // 8 bytes at the time-stamp register, in seconds.
  int GetTimestamp(float& seconds);
  // Sets a self-clearing bit of the processor's reset register (time stamp or
  // frame count) unless the processor is in standby, which refuses with the message.
  int SetResetBit(ZtiCaller caller, uint16_t bit, const char* standbyMessage);

 private:
  int ReadWord(uint16_t reg, uint16_t& word);
  int WriteWord(uint16_t reg, uint16_t word);

  IspRegisterBus& bus_;
};
