// Makes one sensor register write behind the image processor fail, as the
// camera would: the processor refuses the request that names the sensor
// register, or its I2C engine never finishes the transfer. The write is found
// by its register among the selector-5 records the camera receives.
#pragma once

#include <cstdint>
#include <memory>

#include "simulator/camera_device.h"
#include "simulator/extension_unit.h"
#include "simulator/image_processor.h"

namespace kytest {

enum class SensorWriteFault { RequestRefused, EngineNeverDone };

inline const char* SensorWriteFaultName(SensorWriteFault fault) {
  return fault == SensorWriteFault::RequestRefused ? "request refused" : "engine never done";
}

// Arms the fault for the next write of `sensorReg`; clear it with
// device.Extension()->SetRequestHook(nullptr) and a reset of the simulator.
inline void FailSensorWrite(kysim::CameraDevice& device, uint16_t sensorReg, SensorWriteFault fault) {
  constexpr uint32_t kRegisterSelector = 5;
  constexpr uint16_t kEngineTarget = 0x60A6;   // the sensor register of a transfer
  constexpr uint16_t kEngineCommand = 0x60AC;
  constexpr uint16_t kEngineWrite = 0x0301;
  kysim::ExtensionUnit* unit = device.Extension();
  std::shared_ptr<kysim::ImageProcessor> isp = device.Isp();
  auto armed = std::make_shared<bool>(false);
  auto done = std::make_shared<bool>(false);
  unit->SetRequestHook([=](const kysim::ExtensionUnitRequest& request) {
    // A register write record: 0x00, register, value, both big-endian.
    if (*done || !request.set || request.selector != kRegisterSelector || request.data.size() != 5 ||
        request.data[0] != 0x00) {
      return;
    }
    const auto reg = static_cast<uint16_t>(request.data[1] << 8 | request.data[2]);
    const auto value = static_cast<uint16_t>(request.data[3] << 8 | request.data[4]);
    if (reg == kEngineTarget && value == sensorReg) {
      if (fault == SensorWriteFault::RequestRefused) {
        unit->AddFault({true, kRegisterSelector, kysim::kRequestStalled, 1});
        *done = true;
      } else {
        *armed = true;
      }
    } else if (*armed && reg == kEngineCommand && value == kEngineWrite) {
      isp->SetAdvancedI2cBusy(-1);
      *done = true;
    }
  });
}

// The two writes that start the sensor's fuse read-out, each failing either way.
struct FuseReadOutStartFault {
  uint16_t reg;
  uint16_t value;
  SensorWriteFault fault;
};
inline constexpr FuseReadOutStartFault kFuseReadOutStartFaults[] = {
    {0x304C, 0x0100, SensorWriteFault::RequestRefused},
    {0x304C, 0x0100, SensorWriteFault::EngineNeverDone},
    {0x304A, 0x0210, SensorWriteFault::RequestRefused},
    {0x304A, 0x0210, SensorWriteFault::EngineNeverDone},
};

}  // namespace kytest
