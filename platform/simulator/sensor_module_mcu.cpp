#include "simulator/sensor_module_mcu.h"

#include "simulator/image_processor.h"

namespace kysim {

namespace {

struct RegisterValue {
  uint16_t reg;
  uint16_t value;
};

// The control window in the module's encodings (offset 4.12, offset 8.8, whole-register codes).
constexpr RegisterValue kWindowStartValues[] = {
    {0x3100, 1920},    // width
    {0x3102, 1080},    // height
    {0x3108, 512},     // throughput
    {0x310A, 30},      // frame rate
    {0x310C, 0x0000},  // exposure minimum, microseconds: high, low
    {0x310E, 100},
    {0x3110, 0x0000},  // exposure maximum
    {0x3112, 33333},
    {0x3116, 0x000C},  // exposure mode: automatic
    {0x3118, 0x0000},  // exposure time
    {0x311A, 33333},
    {0x3124, 0x0001},  // gain 1
    {0x312A, 0x0000},  // current exposure
    {0x312C, 33333},
    {0x312E, 0x0001},  // current gain
    {0x3130, 0x0F00},  // backlight compensation 0
    {0x3136, 0x000F},  // white balance: automatic
    {0x3138, 5000},    // white-balance temperature
    {0x313E, 0x1000},  // brightness 0
    {0x3144, 0x5000},  // contrast 0
    {0x314A, 0x1000},  // saturation 1.0
    {0x3150, 0x2333},  // gamma 2.2
    {0x3156, 0x2000},  // denoise 0
    {0x315C, 0x2000},  // sharpness 0
    {0x3162, 0x0000},  // flip
    {0x3164, 0x0000},  // special effect
    {0x3168, 0x0100},  // digital zoom 1.0
    {0x316E, 0x0080},  // pan: centred
    {0x3170, 0x0080},  // tilt: centred
    {kModuleStateRegister, 0x0100},  // running
    {0x317C, 0x0000},  // flicker mode
    {0x3180, 85},      // JPEG quality
};

}  // namespace

SensorModuleMcu::SensorModuleMcu(std::array<uint8_t, 4> firmwareVersion, uint16_t sensorChipId) {
  Load(kModuleFirmwareVersionRegister, {firmwareVersion.begin(), firmwareVersion.end()});
  SetWord(kModuleSensorChipIdRegister, sensorChipId);
  for (const auto& start : kWindowStartValues) SetWord(start.reg, start.value);
}

void SensorModuleMcu::AttachImageProcessor(std::shared_ptr<ImageProcessor> isp) {
  moduleBus_.Attach(kImageProcessorAddress, std::move(isp));
}

bool SensorModuleMcu::Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) {
  if (Mode() == ModuleMode::BootStrapLoader) return BootLoaderWrite(reg, regWidth, data, length);
  if (regWidth == 4) {
    if ((reg & 0xFFFF0000u) != kModuleIspWindow) return false;
    return moduleBus_.Write(kImageProcessorAddress, reg & 0xFFFF, 2, data, length);
  }
  return RegisterDevice::Write(reg, regWidth, data, length);
}

bool SensorModuleMcu::Read(uint32_t reg, int regWidth, uint8_t* data, size_t length) {
  if (Mode() == ModuleMode::BootStrapLoader) return BootLoaderRead(reg, regWidth, data, length);
  if (regWidth == 4) {
    if ((reg & 0xFFFF0000u) != kModuleIspWindow) return false;
    return moduleBus_.Read(kImageProcessorAddress, reg & 0xFFFF, 2, data, length);
  }
  return RegisterDevice::Read(reg, regWidth, data, length);
}

// The loader's packet exchange belongs to the module firmware upgrade and is
// not modelled yet: until it is, the loader acknowledges no transfer, so the
// application's registers are out of reach as on the real module.
bool SensorModuleMcu::BootLoaderWrite(uint32_t, int, const uint8_t*, size_t) { return false; }

bool SensorModuleMcu::BootLoaderRead(uint32_t, int, uint8_t*, size_t) { return false; }

std::array<uint8_t, 4> SensorModuleMcu::FirmwareVersion() const {
  auto bytes = Dump(kModuleFirmwareVersionRegister, 4);
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

void SensorModuleMcu::SetFirmwareVersion(std::array<uint8_t, 4> version) {
  Load(kModuleFirmwareVersionRegister, {version.begin(), version.end()});
}

void SensorModuleMcu::SetStandby(bool standby) {
  std::lock_guard lock(DeviceMutex());
  uint16_t state = Word(kModuleStateRegister);
  SetWord(kModuleStateRegister, standby ? state & 0x00FF : static_cast<uint16_t>(0x0100 | (state & 0x00FF)));
}

bool SensorModuleMcu::Standby() const { return (Word(kModuleStateRegister) >> 8) == 0; }

void SensorModuleMcu::AdvanceFrames(uint32_t frames, std::chrono::nanoseconds frameDuration) {
  std::lock_guard lock(DeviceMutex());
  StepFrameCount(kModuleFrameCountRegister, frames);
  AdvanceTimestamp(kModuleTimestampRegister, frameDuration * frames);
}

uint8_t SensorModuleMcu::FrameCount() const { return static_cast<uint8_t>(Word(kModuleFrameCountRegister) >> 8); }

double SensorModuleMcu::TimestampSeconds() const { return TimestampAt(kModuleTimestampRegister); }

bool SensorModuleMcu::IsReadOnly(uint32_t address) const {
  // Firmware information, time stamp and frame counter belong to the module.
  return (address >= kModuleFirmwareVersionRegister && address < kModuleFirmwareVersionRegister + 12u) ||
         (address >= kModuleTimestampRegister && address < kModuleFrameCountRegister + 2u);
}

void SensorModuleMcu::AfterWrite(uint32_t reg, uint16_t value) {
  if (reg != kModuleResetRegister) return;
  // Reset bits act once and clear themselves.
  if ((value & kModuleResetTimestampBit) != 0) ResetTimestamp(kModuleTimestampRegister);
  if ((value & kModuleResetFrameCountBit) != 0) SetWord(kModuleFrameCountRegister, 0);
  SetWord(kModuleResetRegister, value & ~(kModuleResetTimestampBit | kModuleResetFrameCountBit));
}

}  // namespace kysim
