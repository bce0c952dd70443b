// The older interface's ISP controls as data: per module family one table of
// rows (register, form, range, refusal message) and one engine that reads,
// checks and writes them. Mode controls carry the registers' own codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/logging/sdk_logger.h"

class CamCtrl;

// The older interface's controls, in the order of their Get/Set pairs.
enum class LegacyControl {
  ThroughPut, MaxFPS, AutoExposureMode, ExposureTime, ExposureGain, ExposureMinimum, ExposureMaximum,
  CurrentExposureTime, CurrentExposureGain, BacklightCompensation, AutoWhiteBalanceMode, Temperature,
  WhiteBalanceQx, WhiteBalanceQy, Brightness, Gamma, Saturation, Contrast, Sharpening, Denoise, FlipMode,
  EffectMode, DigitalZoomType, DigitalZoomTarget, DigitalZoomCenterX, DigitalZoomCenterY, FlickMode, JpegQual,
  Count
};

// How a register holds a control's value.
enum class LegacyForm {
  Raw,              // (r & readMask); written as value | writeBits
  Shift6,           // r >> 6; written as value << 6
  HighByte,         // r >> 8; written as value × 256
  LowByte,          // r & 0xFF; written as value | writeBits
  Signed412,        // r as signed 16 bits / 4096
  Offset412,        // r as unsigned / 4096 − offset: the register holds value + offset
  Unsigned88,       // high byte + low byte / 256
  PaxiBacklight88,  // high byte above 15 counts negative; written as signed 8.8
  PaxsBacklight88,  // (value + 15) in 8.8; high byte above 128 counts negative
  Pair32,           // high word at reg, low word at reg + 2, through the family's register access
  TunnelPair32,     // the same over the tunnel to the ISP's I2C address
};

struct LegacyIspRow {
  uint16_t reg;
  LegacyForm form;
  double offset = 0;  // Offset412 only
  // Write range, both ends accepted; printed into the message as whole
  // numbers (%d) when wholeBounds, else as doubles.
  double minimum = 0;
  double maximum = 0;
  // printf-style text with the two bounds; null: the write takes any value.
  const char* rangeMessage = nullptr;
  bool wholeBounds = false;
  uint16_t readMask = 0xFFFF;
  uint16_t writeBits = 0;
};

// The row of a control for each family; null where the family has none.
const LegacyIspRow* PaxiIspRow(LegacyControl control);
const LegacyIspRow* PaxsIspRow(LegacyControl control);

// The operation on whose behalf a refusal is logged: "[function][line] ".
struct LegacyCaller {
  std::string_view function;
  int line;
};
#define LEGACY_CALLER (LegacyCaller{KX_FUNCTION_NAME, __LINE__})

// Reads and writes rows over one family's register access. Reads leave the
// output alone on failure; a refused value logs the row's message at level
// error and writes nothing.
class LegacyIspEngine {
 public:
  explicit LegacyIspEngine(CamCtrl& control) : control_(control) {}
  virtual ~LegacyIspEngine() = default;

  virtual int ReadWord(uint16_t reg, uint16_t& word) = 0;
  virtual int WriteWord(uint16_t reg, uint16_t word) = 0;

  // Integer forms. A pair's write is -1 when either half fails.
  int ReadNumber(const LegacyIspRow* row, uint32_t& value);
  int WriteNumber(const LegacyIspRow* row, int64_t value, LegacyCaller caller);
  // Fixed-point forms.
  int ReadValue(const LegacyIspRow* row, double& value);
  int WriteValue(const LegacyIspRow* row, double value, LegacyCaller caller);
  // The range test alone: false after the refusal line.
  bool Accepts(const LegacyIspRow& row, double value, LegacyCaller caller);

 protected:
  // Two 2-byte big-endian registers over the tunnel to the ISP's address.
  int ReadTunnelWord(uint16_t reg, uint16_t& word);
  int WriteTunnelWord(uint16_t reg, uint16_t word);

  CamCtrl& control_;
};

// AP1302 registers through selector 5 (and the tunnel for the 32-bit limits).
class PaxiIspEngine : public LegacyIspEngine {
 public:
  using LegacyIspEngine::LegacyIspEngine;
  int ReadWord(uint16_t reg, uint16_t& word) override;
  int WriteWord(uint16_t reg, uint16_t word) override;
};

// The module microcontroller's 0x31xx window over the tunnel.
class PaxsIspEngine : public LegacyIspEngine {
 public:
  using LegacyIspEngine::LegacyIspEngine;
  int ReadWord(uint16_t reg, uint16_t& word) override { return ReadTunnelWord(reg, word); }
  int WriteWord(uint16_t reg, uint16_t word) override { return WriteTunnelWord(reg, word); }
};
