// Handles of every kind the exported functions meet, over plugged simulated
// devices, and a maker camera whose operations only record their calls.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/camera/kx_generic_camera.h"
#include "core/camera/kx_kyvero_uvc_camera.h"
#include "core/camera/kx_zti_camera.h"
#include "core/camera/kx_zts_camera.h"
#include "core/discovery/kx_camera_manager_win.h"
#include "kyvero_sdk.h"
#include "sdk/core/simulated_camera_fixture.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"
#include "support/temp_dir.h"

namespace kytest {

// Handles of the ZTI or generic series whose name ends in OtherInterface are camera objects of
// that class built over a device record whose interface type has been changed, not over the record
// discovery gives.
enum class HandleKind { Empty, Generic, ZTI, ZTS, ZTIOtherInterface, GenericOtherInterface };

// Gives a readable label for each kind; the return after the switch is reached only by a value
// outside the listed enumerators.
inline const char* HandleKindName(HandleKind kind) {
  switch (kind) {
    case HandleKind::Empty: return "empty handle";
    case HandleKind::Generic: return "generic camera";
    case HandleKind::ZTI: return "ZTI camera";
    case HandleKind::ZTS: return "ZTS camera";
    case HandleKind::ZTIOtherInterface: return "ZTI camera record of interface type 1";
    case HandleKind::GenericOtherInterface: return "generic camera record of interface type 1";
  }
  return "";
}

// Plugs a generic, a ZTI and a ZTS device, at positions 0, 1 and 2.
inline void PlugOneOfEachKind() {
  // The plug order fixes the positions that MakeHandle relies on: generic at 0, ZTI at 1, ZTS at
  // 2. Unlike DiscoveryTest::Plug, this neither resets the simulator nor turns pacing off, so any
  // earlier plugged device shifts these positions.
  auto& system = kysim::SimulatedSystem::Instance();
  system.PlugCamera(kysim::CameraKind::Generic);
  system.PlugCamera(kysim::CameraKind::ZTI);
  system.PlugCamera(kysim::CameraKind::ZTS);
}

// Builds the device record of the simulated camera at `index`, then sets its interface type to
// MIPI and constructs `Camera` over it directly, so the object is unopened and its class disagrees
// with the interface in its record. `index` must name a plugged camera.
template <typename Camera>
std::shared_ptr<KxCamera> WithOtherInterface(int index) {
  // DeviceInfoOf fills the record from the simulated device and its position, as discovery would
  // report it.
  KxDeviceInfo info = DeviceInfoOf(*kysim::SimulatedSystem::Instance().Cameras()[index], index);
  info.interfaceType = KX_CAMERA_INTERFACE_MIPI;
  return std::shared_ptr<Camera>(new Camera(info));
}

// A new, unopened camera of the kind over the devices of PlugOneOfEachKind.
inline std::shared_ptr<KxCamera> MakeHandle(HandleKind kind) {
  // Indexes 0, 1 and 2 hold only after PlugOneOfEachKind on a simulator that had nothing plugged
  // before. Empty gives a null handle; the return after the switch covers a value outside the
  // enumerators.
  switch (kind) {
    case HandleKind::Empty: return nullptr;
    case HandleKind::Generic: return MakeCamera<KxGenericCamera>(0);
    case HandleKind::ZTI: return MakeCamera<KxZTICamera>(1);
    case HandleKind::ZTS: return MakeCamera<KxZTSCamera>(2);
    case HandleKind::ZTIOtherInterface: return WithOtherInterface<KxZTICamera>(1);
    case HandleKind::GenericOtherInterface: return WithOtherInterface<KxGenericCamera>(0);
  }
  return nullptr;
}

// A maker camera whose operations record each call with its arguments, write
// known values to their outputs and answer `result`; with `fail` set they throw.
class SpyCamera : public KxKyveroUVCCamera {
 public:
  // Describes the spy as a ZTI product with fixed names and a hardware id.
  static KxDeviceInfo Record() {
    KxDeviceInfo info;
    info.productType = KX_CAMERA_PRODUCT_ZTI;
    info.deviceName = info.friendlyName = "Spy Camera";
    info.hardwareId = "vid_2e5a&pid_0301";
    return info;
  }
  SpyCamera() : KxKyveroUVCCamera(Record(), 0x0000, 0x3D, 0x54) {}
  ~SpyCamera() override = default;

  // Each override appends one text to `calls`, in call order, so a test can compare the exact
  // sequence of operations and their arguments.
  std::vector<std::string> calls;
  // Returned by every override that reaches Call's return; a test sets it to make calls answer a
  // chosen code.
  int result = 0;
  // When set, Call still records the call and then throws, so a test sees both the attempt and the
  // exception.
  bool fail = false;

  int Open() override { return Call("Open"); }
  int GetFormatList(std::vector<KxFormat>& formats) override {
    // Outputs are written before Call, so they stay set even when the call then throws or answers
    // nonzero; here two identical entries.
    formats.assign(2, KxFormat{1, 640, 480, 30, KX_IMAGE_FORMAT_YUY2});
    return Call("GetFormatList");
  }
  int GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs) override {
    *size = 3;
    // Records only whether the buffer is non-null, not its address, so the recorded text is the
    // same from run to run.
    return Call(fmt::format("GetImage({}, {})", static_cast<const void*>(buffer) != nullptr, timeoutMs));
  }
  int GetImageFd(int* descriptor, uint16_t timeoutMs) override {
    return Call(fmt::format("GetImageFd({}, {})", descriptor != nullptr, timeoutMs));
  }
  int ReleaseImageFd(int descriptor) override { return Call(fmt::format("ReleaseImageFd({})", descriptor)); }
  int SetFormat(KxFormat f) override {
    return Call(fmt::format("SetFormat({}, {}x{}@{}, {})", f.index, f.width, f.height, f.framerate,
                            static_cast<int>(f.format)));
  }
  int StartStreaming() override { return Call("StartStreaming"); }
  int StopStreaming() override { return Call("StopStreaming"); }

  int GetUSBFirmwareVersion(std::string& version) override {
    version = "24.07.03.00";
    return Call("GetUSBFirmwareVersion");
  }
  int GetPAXSFirmwareVersion(std::string& version) override {
    version = "25.03.01.00";
    return Call("GetPAXSFirmwareVersion");
  }
  int GenericI2CRead(uint8_t address, uint8_t width, uint16_t reg, uint16_t length, uint8_t* buffer) override {
    // Writes one byte, and only when there is a buffer with room for it.
    if (buffer != nullptr && length > 0) buffer[0] = 0x5C;
    return Call(fmt::format("GenericI2CRead({:#x}, {}, {:#x}, {})", address, width, reg, length));
  }
  int GenericI2CWrite(uint8_t address, uint8_t width, uint16_t reg, uint8_t length, const uint8_t* data) override {
    // Records only the first data byte, or 0 when the data pointer is null.
    return Call(fmt::format("GenericI2CWrite({:#x}, {}, {:#x}, {}, {:#x})", address, width, reg, length,
                            data != nullptr ? data[0] : 0));
  }
  // Reports the public headerVersion field, so a test can choose the version before the call.
  int GetHeaderVersion(uint8_t* version) override {
    *version = headerVersion;
    return Call("GetHeaderVersion");
  }
  int GetBootdataHeaderV2(std::unique_ptr<KxHeaderV2>& header) override {
    // Touches the header only if the caller already allocated one; the spy allocates nothing.
    if (header) header->ProductVersion = 9;
    return Call("GetBootdataHeaderV2");
  }
  int GetBootdataHeaderV3(std::unique_ptr<KxHeaderV3>& header) override {
    if (header) header->VendorFWVersion = 9;
    return Call("GetBootdataHeaderV3");
  }
  int CleanSensorFW() override { return Call("CleanSensorFW"); }
  int UpgradeSensorFW(std::string path, std::function<void(int)> progress) override {
    // The progress callback, when given, is called once with 100 before the call is recorded.
    if (progress) progress(100);
    return Call(fmt::format("UpgradeSensorFW({})", path));
  }
  int AP1302I2CRead(uint16_t reg, uint16_t& value) override {
    value = 0x1234;
    return Call(fmt::format("AP1302I2CRead({:#x})", reg));
  }
  int AP1302I2CWrite(uint16_t reg, uint16_t value) override {
    return Call(fmt::format("AP1302I2CWrite({:#x}, {:#x})", reg, value));
  }
  // The one ISP control it takes, so that a defaults walk writes something.
  int SetGamma(double value) override { return Call(fmt::format("SetGamma({})", value)); }
  int GetSensorUniqueID(std::string& id) override {
    id = "2157";
    return Call("GetSensorUniqueID");
  }
  int AP1302SensorRegisterRead(uint16_t sensorId, uint16_t reg, uint16_t& value) override {
    value = 0x2557;
    return Call(fmt::format("AP1302SensorRegisterRead({:#x}, {:#x})", sensorId, reg));
  }
  int AP1302SensorRegisterWrite(uint16_t sensorId, uint16_t reg, uint16_t value) override {
    return Call(fmt::format("AP1302SensorRegisterWrite({:#x}, {:#x}, {:#x})", sensorId, reg, value));
  }
  int GetOSPProfileConfig(std::string& json) override {
    json = "{}";
    return Call("GetOSPProfileConfig");
  }
  int GetOSPProfileFlag(KX_OSP_PROFILE_FLAG& flag) override {
    flag = KX_OSP_PROFILE_ENABLE;
    return Call("GetOSPProfileFlag");
  }
  int SetOSPProfileFlag(KX_OSP_PROFILE_FLAG flag) override {
    return Call(fmt::format("SetOSPProfileFlag({})", static_cast<int>(flag)));
  }
  int GetCurrentGain(uint8_t& gain) override {
    gain = 17;
    return Call("GetCurrentGain");
  }
  int GetCurrentExposure(uint32_t& exposure) override {
    exposure = 33000;
    return Call("GetCurrentExposure");
  }
  int GetMaxFPS(uint8_t& fps) override {
    fps = 60;
    return Call("GetMaxFPS");
  }
  int SetMaxFPS(uint8_t fps) override { return Call(fmt::format("SetMaxFPS({})", fps)); }
  int GetThroughPut(uint16_t& value) override {
    value = 400;
    return Call("GetThroughPut");
  }
  int SetThroughPut(uint16_t value) override { return Call(fmt::format("SetThroughPut({})", value)); }
  int GetTimestamp(float& seconds) override {
    seconds = 1.5f;
    return Call("GetTimestamp");
  }
  int ResetTimestamp() override { return Call("ResetTimestamp"); }
  int GetFrameCount(uint8_t& count) override {
    count = 200;
    return Call("GetFrameCount");
  }
  int ResetFrameCount() override { return Call("ResetFrameCount"); }
  int ExportSensorConfig(std::string path) override { return Call(fmt::format("ExportSensorConfig({})", path)); }

  // Defaults to 3; GetHeaderVersion hands it out unchanged.
  uint8_t headerVersion = 3;

 private:
  // Pushing before the throw is what keeps a failing call in `calls`.
  int Call(std::string text) {
    calls.push_back(std::move(text));
    if (fail) throw std::runtime_error("spy failure");
    return result;
  }
};

// Discovery over a reset simulator, with a configuration file that names
// the maker's two series; each plugged camera streams without pacing.
class DiscoveryTest : public ::testing::Test {
 protected:
  // Resets the simulator and the camera manager singleton, then writes the configuration file into
  // the directory that configPath_ already names, since members are built before SetUp runs.
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    KxCameraManagerWin::ResetInstanceForTesting();
    configDir_.Write("KxConfig.conf", "[ZTI]\nproducts = ZTI\n[ZTS]\nproducts = ZTS\n");
  }
  // Repeats SetUp's two resets in reverse order, so the next test starts with no plugged devices
  // and a fresh manager.
  void TearDown() override {
    KxCameraManagerWin::ResetInstanceForTesting();
    kysim::SimulatedSystem::Instance().Reset();
  }

  // Plugs the device with pacing turned off and returns it, so a test can reach its stream and
  // extension unit.
  std::shared_ptr<kysim::CameraDevice> Plug(const kysim::CameraConfig& config) {
    auto device = kysim::SimulatedSystem::Instance().PlugCamera(config);
    device->Stream().SetPacing(false);
    return device;
  }
  std::shared_ptr<kysim::CameraDevice> Plug(kysim::CameraKind kind) { return Plug(kysim::CameraConfig::Default(kind)); }

  TempDir configDir_;
  // Built from configDir_, which must stay declared before it: members are constructed in
  // declaration order, so moving this line up would read a directory not yet made.
  ScopedEnv configPath_{"KYVEROSDK_CONFIG_PATH", configDir_.Str().c_str()};
};

}  // namespace kytest
