#include "core/isp/zti_isp_controls.h"

#include <array>
#include <mutex>

#include <fmt/format.h>

#include "core/isp/isp_fixed_point.h"
#include "core/camera/kx_kyvero_camera.h"

namespace {

constexpr ZtiFixedPointRow kFixedPointRows[] = {
    // ZtiFixedPointControl order.
    {0x7000, ZtiEncoding::Signed412, -1.0, 1.0, "[{}][{}] Brightness Range: {} ~ {}"},
    {0x700A, ZtiEncoding::Signed412, 0.4, 7.9, "[{}][{}] Gamma Range: {} ~ {}"},
    {0x7006, ZtiEncoding::Signed412, 0.0, 5.0, "[{}][{}] Saturation Range: {} ~ {}"},
    {0x7002, ZtiEncoding::Signed412, -5.0, 5.0, "[{}][{}] Contrast Range: {} ~ {}"},
    {0x7010, ZtiEncoding::Signed412, -2.0, 2.0, "[{}][{}] Sharpness Range: {} ~ {}"},
    {0x700C, ZtiEncoding::Signed412, -2.0, 2.0, "[{}][{}] Denoise Range: {} ~ {}"},
    {0x1010, ZtiEncoding::Unsigned88, 1.0, 8.0, "[{}][{}] Digital Zoom Range: {} ~ {}"},
    {0x118C, ZtiEncoding::Unsigned88, 0.0, 1.0, "[{}][{}] Pan Range: {} ~ {}"},
    {0x118E, ZtiEncoding::Unsigned88, 0.0, 1.0, "[{}][{}] Tilt Range: {} ~ {}"},
    {0x501A, ZtiEncoding::Backlight88, -15.0, 15.0, nullptr},
};

constexpr uint16_t kExposureModeCodes[] = {0x0, 0xC, 0x9};  // index 2 is AUTO_GAIN
constexpr uint16_t kWhiteBalanceModeCodes[] = {7, 15};
constexpr uint16_t kSpecialEffectCodes[] = {0, 3, 6, 7, 15};
constexpr uint16_t kFlickerModeCodes[] = {0x0000, 0x3201, 0x3C01, 0x000E};
constexpr uint16_t kEHDRModeCodes[] = {0x0001, 0x7FFF};

constexpr ZtiCodeRow kCodeRows[] = {
    // ZtiCodeControl order.
    {0x5002, kExposureModeCodes, std::size(kExposureModeCodes), 0x000F, 0x0290, ZtiIntegerRange::ExposureMode},
    {0x5100, kWhiteBalanceModeCodes, std::size(kWhiteBalanceModeCodes), 0x000F, 0x1150,
     ZtiIntegerRange::WhiteBalanceMode},
    {0x1016, kSpecialEffectCodes, std::size(kSpecialEffectCodes), 0x000F, 0x0000, ZtiIntegerRange::SpecialEffect},
    {0x5440, kFlickerModeCodes, std::size(kFlickerModeCodes), 0xFFFF, 0x0000, ZtiIntegerRange::FlickerMode},
    {0x52DE, kEHDRModeCodes, std::size(kEHDRModeCodes), 0xFFFF, 0x0000, ZtiIntegerRange::EHDRMode},
};

constexpr ZtiRangeRow kRangeRows[] = {
    // ZtiIntegerRange order.
    {0, 2, "[{}][{}] Exposure Mode Range: {} ~ {}"},
    {1, 1000000, "[{}][{}] Exposure Time Range: {} ~ {}"},
    {1, 64, "[{}][{}] Gain Range: {} ~ {}"},
    {0, 1, "[{}][{}] White Balance Mode Range: {} ~ {}"},
    {2300, 15000, "[{}][{}] White Balance Temperature Range: {} ~ {}"},
    {0, 4, "[{}][{}] Special Effects Range: {} ~ {}"},
    {0, 3, "[{}][{}] Flip Range: {} ~ {}"},
    {0, 3, "[{}][{}] Flick Mode Range: {} ~ {}"},
    {0, 1, "[{}][{}] eHDR Mode Range: {} ~ {}"},
    {1, 4, "[{}][{}] eHDR Exposure Min Number Range: {} ~ {}"},
    {1, 4, "[{}][{}] eHDR Exposure Max Number Range: {} ~ {}"},
};

constexpr uint16_t kStateRegister = 0x601A;
constexpr uint16_t kStandbyBit = 0x0200;
constexpr uint16_t kResetRegister = 0x6126;

}  // namespace

const ZtiFixedPointRow& ZtiFixedPointRowOf(ZtiFixedPointControl control) {
  return kFixedPointRows[static_cast<size_t>(control)];
}

const ZtiCodeRow& ZtiCodeRowOf(ZtiCodeControl control) { return kCodeRows[static_cast<size_t>(control)]; }

const ZtiRangeRow& ZtiRangeRowOf(ZtiIntegerRange range) { return kRangeRows[static_cast<size_t>(range)]; }

double DecodeZtiBacklight(uint16_t word) {
  int whole = word >> 8;
  if (whole > 0x0F) whole -= 256;
  return whole + (word & 0xFF) / 256.0;
}

int ZtiIspControls::GetFixedPoint(ZtiFixedPointControl control, double& value, int& flag) {
  const ZtiFixedPointRow& row = ZtiFixedPointRowOf(control);
  uint16_t word = 0;
  if (camera_.AP1302I2CRead(row.reg, word) != 0) return -1;
  switch (row.encoding) {
    case ZtiEncoding::Signed412: value = DecodeSigned412(word); break;
    case ZtiEncoding::Unsigned88: value = DecodeUnsigned88(word); break;
    case ZtiEncoding::Backlight88: value = DecodeZtiBacklight(word); break;
  }
  flag = 0;
  return 0;
}

int ZtiIspControls::SetFixedPoint(ZtiFixedPointControl control, ZtiCaller caller, double value) {
  const ZtiFixedPointRow& row = ZtiFixedPointRowOf(control);
  // Not-a-number lies in no range, so it never reaches the register.
  if (!InClosedRange(value, row.minimum, row.maximum)) {
    if (row.rangeMessage != nullptr) {
      SdkLogger()->error(fmt::runtime(row.rangeMessage), caller.function, caller.line, row.minimum, row.maximum);
    }
    return -1;
  }
  const uint16_t word = row.encoding == ZtiEncoding::Signed412 ? EncodeFixed412(value) : EncodeFixed88(value);
  return camera_.AP1302I2CWrite(row.reg, word) == 0 ? 0 : -1;
}

int ZtiIspControls::GetCode(ZtiCodeControl control, int& index, int& flag) {
  const ZtiCodeRow& row = ZtiCodeRowOf(control);
  uint16_t word = 0;
  if (camera_.AP1302I2CRead(row.reg, word) != 0) return -1;
  for (size_t i = 0; i < row.count; ++i) {
    if (row.codes[i] == (word & row.compareMask)) {
      index = static_cast<int>(i);
      break;
    }
  }
  flag = 0;
  return 0;
}

int ZtiIspControls::SetCode(ZtiCodeControl control, ZtiCaller caller, int index) {
  const ZtiCodeRow& row = ZtiCodeRowOf(control);
  if (CheckRange(row.range, caller, index) != 0) return -1;
  return camera_.AP1302I2CWrite(row.reg, static_cast<uint16_t>(row.codes[index] | row.writeBits)) == 0 ? 0 : -1;
}

int ZtiIspControls::CheckRange(ZtiIntegerRange range, ZtiCaller caller, int64_t value) {
  const ZtiRangeRow& row = ZtiRangeRowOf(range);
  if (value >= row.minimum && value <= row.maximum) return 0;
  SdkLogger()->error(fmt::runtime(row.rangeMessage), caller.function, caller.line, row.minimum, row.maximum);
  return -1;
}

int ZtiIspControls::GetRegisterPair(uint16_t high, uint16_t low, uint32_t& value) {
  std::lock_guard lock(camera_.TransactionMutex());
  uint16_t highWord = 0;
  uint16_t lowWord = 0;
  if (camera_.AP1302I2CRead(high, highWord) != 0 || camera_.AP1302I2CRead(low, lowWord) != 0) return -1;
  value = (static_cast<uint32_t>(highWord) << 16) | lowWord;
  return 0;
}

int ZtiIspControls::SetRegisterPair(uint16_t high, uint16_t low, uint32_t value) {
  std::lock_guard lock(camera_.TransactionMutex());
  if (camera_.AP1302I2CWrite(high, static_cast<uint16_t>(value >> 16)) != 0) return -1;
  return camera_.AP1302I2CWrite(low, static_cast<uint16_t>(value & 0xFFFF)) == 0 ? 0 : -1;
}

int ZtiIspControls::GetTunnelPair(uint16_t high, uint16_t low, uint32_t& value) {
  std::lock_guard lock(camera_.TransactionMutex());
  std::array<uint8_t, 2> highBytes{};
  std::array<uint8_t, 2> lowBytes{};
  const uint8_t address = camera_.GetISPI2CAddress();
  if (camera_.GenericI2CRead(address, 2, high, 2, highBytes.data()) != 0 ||
      camera_.GenericI2CRead(address, 2, low, 2, lowBytes.data()) != 0) {
    return -1;
  }
  value = (static_cast<uint32_t>(highBytes[0]) << 24) | (static_cast<uint32_t>(highBytes[1]) << 16) |
          (static_cast<uint32_t>(lowBytes[0]) << 8) | lowBytes[1];
  return 0;
}

int ZtiIspControls::SetTunnelPair(uint16_t high, uint16_t low, uint32_t value) {
  std::lock_guard lock(camera_.TransactionMutex());
  const uint8_t address = camera_.GetISPI2CAddress();
  const uint8_t highBytes[2] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16)};
  const uint8_t lowBytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  if (camera_.GenericI2CWrite(address, 2, high, 2, highBytes) != 0) return -1;
  return camera_.GenericI2CWrite(address, 2, low, 2, lowBytes) == 0 ? 0 : -1;
}

int ZtiIspControls::SetResetBit(ZtiCaller caller, uint16_t bit, const char* standbyMessage) {
  // Standby check, read and write back as one sequence.
  std::lock_guard lock(camera_.TransactionMutex());
  uint16_t state = 0;
  if (camera_.AP1302I2CRead(kStateRegister, state) != 0) return -1;
  if ((state & kStandbyBit) != 0) {
    SdkLogger()->error(fmt::runtime(standbyMessage), caller.function, caller.line);
    return -1;
  }
  uint16_t reset = 0;
  if (camera_.AP1302I2CRead(kResetRegister, reset) != 0) return -1;
  return camera_.AP1302I2CWrite(kResetRegister, static_cast<uint16_t>(reset | bit)) == 0 ? 0 : -1;
}
