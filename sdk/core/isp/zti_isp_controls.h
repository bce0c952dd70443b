// The ISP controls of the ZTI series as data: each control is a register (or
// a register pair) of the AP1302 image processor with its encoding, its range
// and the message that refuses a value outside it. The camera's operations
// pick their row and name themselves for the messages; what is particular to
// one operation stays in that operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/logging/sdk_logger.h"

class KxKyveroCamera;

// The calling operation as its messages name it: "[function][line] ".
struct ZtiCaller {
  std::string_view function;
  int line;
};
#define ZTI_CALLER (ZtiCaller{KX_FUNCTION_NAME, __LINE__})

// Controls held in a fixed-point register, reached through selector 5.
enum class ZtiFixedPointControl { Brightness, Gamma, Saturation, Contrast, Sharpness, Denoise, DigitalZoom, Pan,
                                  Tilt, BacklightCompensation };
enum class ZtiEncoding {
  Signed412,    // value x 4096 in two's complement
  Unsigned88,   // value x 256
  Backlight88,  // value x 256 in two's complement; read: high byte above 0x0F is negative
};

// Controls whose register holds one of a few codes, the index crossing the interface.
enum class ZtiCodeControl { ExposureMode, WhiteBalanceMode, SpecialEffect, FlickerMode, EHDRMode };

// Controls of integer value with a range of their own.
enum class ZtiIntegerRange { ExposureMode, ExposureTime, Gain, WhiteBalanceMode, WhiteBalanceTemperature,
                             SpecialEffect, Flip, FlickerMode, EHDRMode, EHDRExposureMinimum, EHDRExposureMaximum };

struct ZtiFixedPointRow {
  uint16_t reg;
  ZtiEncoding encoding;
  double minimum;
  double maximum;
  const char* rangeMessage;  // "[{}][{}] ... {} ~ {}"; null: refused without a line
};

struct ZtiCodeRow {
  uint16_t reg;
  const uint16_t* codes;
  size_t count;
  uint16_t compareMask;  // bits of the register that a read compares with the codes
  uint16_t writeBits;    // ORed into the code on write
  ZtiIntegerRange range;
};

struct ZtiRangeRow {
  int64_t minimum;
  int64_t maximum;
  const char* rangeMessage;
};

const ZtiFixedPointRow& ZtiFixedPointRowOf(ZtiFixedPointControl control);
const ZtiCodeRow& ZtiCodeRowOf(ZtiCodeControl control);
const ZtiRangeRow& ZtiRangeRowOf(ZtiIntegerRange range);

// The ZTI backlight word: high byte above 0x0F counts as negative (less 256),
// plus the low byte / 256.
double DecodeZtiBacklight(uint16_t word);

// The engine over one camera's register operations (selector 5 and the I2C
// tunnel to the image processor). Reads return -1 when a register read fails
// and leave their outputs alone then; writes return -1 on a refused value,
// with its message at level error, or when a register write fails.
class ZtiIspControls {
 public:
  explicit ZtiIspControls(KxKyveroCamera& camera) : camera_(camera) {}

  int GetFixedPoint(ZtiFixedPointControl control, double& value, int& flag);
  int SetFixedPoint(ZtiFixedPointControl control, ZtiCaller caller, double value);

  // No matching code leaves the index alone and still answers 0.
  int GetCode(ZtiCodeControl control, int& index, int& flag);
  int SetCode(ZtiCodeControl control, ZtiCaller caller, int index);

  // 0 when value lies in the range; else the range's message and -1.
  int CheckRange(ZtiIntegerRange range, ZtiCaller caller, int64_t value);

  // Two selector-5 registers holding high and low 16 bits of one value.
  int GetRegisterPair(uint16_t high, uint16_t low, uint32_t& value);
  int SetRegisterPair(uint16_t high, uint16_t low, uint32_t value);
  // The same over the tunnel to the image processor, 2 big-endian bytes each.
  int GetTunnelPair(uint16_t high, uint16_t low, uint32_t& value);
  int SetTunnelPair(uint16_t high, uint16_t low, uint32_t value);

  // Sets a self-clearing bit of the processor's reset register (time stamp or
  // frame count) unless the processor is in standby, which refuses with the message.
  int SetResetBit(ZtiCaller caller, uint16_t bit, const char* standbyMessage);

 private:
  KxKyveroCamera& camera_;
};
