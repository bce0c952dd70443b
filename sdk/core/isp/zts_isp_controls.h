// The ISP controls of a ZTS camera: 16-bit big-endian registers in the sensor
// module's window (0x3100-0x318F) at its I2C address, reached through the
// camera's I2C tunnel. Each control is a row of data (register, encoding,
// write range, refusal message); one engine reads, checks and writes them all.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

class IspRegisterBus;

// How a register holds a control's value.
enum class ZtsEncoding {
  Offset412,          // (value + offset) x 4096, an unsigned word: offsets keep every value non-negative
  OffsetBacklight88,  // (value + 15) x 256
  Unsigned88,         // value x 256
  WholeRegister,      // the number itself
  LowByte,            // [0x00, value]: the number in the second byte
  CodeTable,          // an index into the control's codes; the code is the whole register
  Pair32,             // high 16 bits at reg, low 16 bits at reg + 2
};

struct ZtsControl {
  uint16_t reg;
  ZtsEncoding encoding;
  double offset = 0;  // Offset412 only
  // Write range, both ends accepted. Written into the refusal message as
  // numbers of the control's kind.
  double minimum = 0;
  double maximum = 0;
  // "[function][line] ... {min} ~ {max}"; null: the write takes any value.
  const char* rangeMessage = nullptr;
  std::span<const uint16_t> codes = {};  // CodeTable only
};

// Whether the control carries a fixed-point (double) value.
bool IsZtsFloatingEncoding(ZtsEncoding encoding);

// The register word for a floating value; the caller has checked the range.
uint16_t EncodeZtsValue(const ZtsControl& control, double value);
// The value a floating control's register word stands for.
double DecodeZtsValue(const ZtsControl& control, uint16_t word);

// Registers of the window that are not controls of their own.
constexpr uint16_t kZtsStateRegister = 0x3176;  // first (high) byte 0: standby
constexpr uint16_t kZtsResetRegister = 0x3184;
constexpr uint16_t kZtsResetTimestampBit = 0x0100;
constexpr uint16_t kZtsResetFrameCountBit = 0x0200;
constexpr uint16_t kZtsTimestampRegister = 0x3186;  // 8 bytes
constexpr uint16_t kZtsFrameCountRegister = 0x318E;  // count in the high byte

inline constexpr uint16_t kZtsExposureModeCodes[] = {0x0000, 0x000C, 0x0009};  // manual, auto, AUTO_GAIN
inline constexpr uint16_t kZtsWhiteBalanceModeCodes[] = {0x0007, 0x000F};      // manual, auto
inline constexpr uint16_t kZtsSpecialEffectCodes[] = {0x0000, 0x0003, 0x0006, 0x0007, 0x000F};
inline constexpr uint16_t kZtsFlickerModeCodes[] = {0x0000, 0x3201, 0x3C01, 0x000E};

constexpr int kZtsExposureModeAutoGain = 2;

inline constexpr ZtsControl kZtsCurrentGain{.reg = 0x312E, .encoding = ZtsEncoding::LowByte};
inline constexpr ZtsControl kZtsCurrentExposure{.reg = 0x312A, .encoding = ZtsEncoding::Pair32};
inline constexpr ZtsControl kZtsMaxFPS{.reg = 0x310A, .encoding = ZtsEncoding::LowByte};
inline constexpr ZtsControl kZtsThroughPut{.reg = 0x3108, .encoding = ZtsEncoding::WholeRegister};
inline constexpr ZtsControl kZtsExposureMode{.reg = 0x3116, .encoding = ZtsEncoding::CodeTable,
    .minimum = 0, .maximum = 2, .rangeMessage = "[{}][{}] Exposure Mode Range: {} ~ {}",
    .codes = kZtsExposureModeCodes};
inline constexpr ZtsControl kZtsExposure{.reg = 0x3118, .encoding = ZtsEncoding::Pair32,
    .minimum = 1, .maximum = 1000000, .rangeMessage = "[{}][{}]Exposure Time range: {} ~ {} ms."};
inline constexpr ZtsControl kZtsExposureMinimum{.reg = 0x310C, .encoding = ZtsEncoding::Pair32,
    .minimum = 1, .maximum = 1000000, .rangeMessage = "[{}][{}]Exposure Minimum Time range: {} ~ {} ms."};
inline constexpr ZtsControl kZtsExposureMaximum{.reg = 0x3110, .encoding = ZtsEncoding::Pair32,
    .minimum = 1, .maximum = 1000000, .rangeMessage = "[{}][{}]Exposure Upper Time range: {} ~ {} ms."};
inline constexpr ZtsControl kZtsGain{.reg = 0x3124, .encoding = ZtsEncoding::LowByte,
    .minimum = 1, .maximum = 64, .rangeMessage = "[{}][{}] Exosure Gain Range: {} ~ {}x."};
inline constexpr ZtsControl kZtsBacklightCompensation{.reg = 0x3130, .encoding = ZtsEncoding::OffsetBacklight88,
    .minimum = -15, .maximum = 15, .rangeMessage = "[{}][{}] Backlight Compensation Range: {} ~ {}."};
inline constexpr ZtsControl kZtsWhiteBalanceMode{.reg = 0x3136, .encoding = ZtsEncoding::CodeTable,
    .minimum = 0, .maximum = 1, .rangeMessage = "[{}][{}] White Balance Mode Range: {} ~ {}.",
    .codes = kZtsWhiteBalanceModeCodes};
inline constexpr ZtsControl kZtsWhiteBalanceTemperature{.reg = 0x3138, .encoding = ZtsEncoding::WholeRegister,
    .minimum = 2300, .maximum = 15000, .rangeMessage = "[{}][{}] White Balance Temperature Range: {} ~ {}."};
inline constexpr ZtsControl kZtsBrightness{.reg = 0x313E, .encoding = ZtsEncoding::Offset412, .offset = 1,
    .minimum = -1, .maximum = 1, .rangeMessage = "[{}][{}] Brightness Range: {} ~ {}."};
inline constexpr ZtsControl kZtsGamma{.reg = 0x3150, .encoding = ZtsEncoding::Offset412, .offset = 0,
    .minimum = 0.4, .maximum = 7.9, .rangeMessage = "[{}][{}] Gamma Range: {} ~ {}."};
inline constexpr ZtsControl kZtsSaturation{.reg = 0x314A, .encoding = ZtsEncoding::Offset412, .offset = 0,
    .minimum = 0, .maximum = 5, .rangeMessage = "[{}][{}] Saturation Range: {} ~ {}."};
inline constexpr ZtsControl kZtsContrast{.reg = 0x3144, .encoding = ZtsEncoding::Offset412, .offset = 5,
    .minimum = -5, .maximum = 5, .rangeMessage = "[{}][{}] Contrast Range: {} ~ {}."};
inline constexpr ZtsControl kZtsSharpness{.reg = 0x315C, .encoding = ZtsEncoding::Offset412, .offset = 2,
    .minimum = -2, .maximum = 2, .rangeMessage = "[{}][{}] Sharpness Range: {} ~ {}."};
inline constexpr ZtsControl kZtsDenoise{.reg = 0x3156, .encoding = ZtsEncoding::Offset412, .offset = 2,
    .minimum = -2, .maximum = 2, .rangeMessage = "[{}][{}] Denoise Range: {} ~ {}."};
inline constexpr ZtsControl kZtsDigitalZoom{.reg = 0x3168, .encoding = ZtsEncoding::Unsigned88,
    .minimum = 1, .maximum = 8, .rangeMessage = "[{}][{}] Digital Zoom Range: {} ~ {}."};
inline constexpr ZtsControl kZtsPan{.reg = 0x316E, .encoding = ZtsEncoding::Unsigned88,
    .minimum = 0, .maximum = 1, .rangeMessage = "[{}][{}] Pan Range: {} ~ {}"};
inline constexpr ZtsControl kZtsTilt{.reg = 0x3170, .encoding = ZtsEncoding::Unsigned88,
    .minimum = 0, .maximum = 1, .rangeMessage = "[{}][{}] Tilt Range: {} ~ {}"};
inline constexpr ZtsControl kZtsSpecialEffects{.reg = 0x3164, .encoding = ZtsEncoding::CodeTable,
    .minimum = 0, .maximum = 4, .rangeMessage = "[{}][{}] Special Effects Range: {} ~ {}.",
    .codes = kZtsSpecialEffectCodes};
inline constexpr ZtsControl kZtsFlip{.reg = 0x3162, .encoding = ZtsEncoding::WholeRegister,
    .minimum = 0, .maximum = 3, .rangeMessage = "[{}][{}] Flip Range: {} ~ {}."};
// Read as the whole register, written as its low byte.
inline constexpr ZtsControl kZtsJpegQualityRead{.reg = 0x3180, .encoding = ZtsEncoding::WholeRegister};
inline constexpr ZtsControl kZtsJpegQualityWrite{.reg = 0x3180, .encoding = ZtsEncoding::LowByte};
inline constexpr ZtsControl kZtsFlickMode{.reg = 0x317C, .encoding = ZtsEncoding::CodeTable,
    .minimum = 0, .maximum = 3, .rangeMessage = "[{}][{}] Flick Mode Range: {} ~ {}.",
    .codes = kZtsFlickerModeCodes};

// The engine over one camera's tunnel. Holds no state besides the bus; a
// sequence of accesses that must not interleave holds the camera's
// transaction mutex.
class ZtsIspControls {
 public:
  explicit ZtsIspControls(IspRegisterBus& bus) : bus_(bus) {}

  // One 2-byte register, big-endian; 0 or -1.
  int ReadWord(uint16_t reg, uint16_t& word);
  int WriteWord(uint16_t reg, uint16_t word);

  // Floating controls. A refused value logs the control's message under the
  // calling operation's name and line and gives -1 with nothing written.
  int ReadValue(const ZtsControl& control, double& value);
  int WriteValue(const ZtsControl& control, double value, std::string_view function, int line);

  // Integer controls: the number, the 32-bit pair, or for a code table the
  // index of the matching code (no match leaves the output as it was).
  int ReadNumber(const ZtsControl& control, uint32_t& value);
  // The value as a signed number, so that negative indexes and gains are
  // refused like any other value outside the range. A pair returns -1 when
  // either of its writes fails.
  int WriteNumber(const ZtsControl& control, int64_t value, std::string_view function, int line);
  // The range check of that write alone: false after logging the refusal.
  bool Accepts(const ZtsControl& control, int64_t value, std::string_view function, int line);

  // 8 bytes at the time-stamp register, in seconds.
  int ReadTimestamp(float& seconds);
  // Sets a self-clearing reset bit, unless the module is in standby.
  int Reset(uint16_t bit, const char* standbyMessage, std::string_view function, int line);

 private:
  void LogRefusal(const ZtsControl& control, std::string_view function, int line);

  IspRegisterBus& bus_;
};
