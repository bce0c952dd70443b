// The ZTS camera's ISP controls over the sensor module's register window, and
// its image-processor registers through the module's 0xF000 window. Every
// write is checked as the module received it.
#include "core/camera/kx_zts_camera.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/control/camera_control.h"
#include "core/control/extension_unit_command.h"
#include "core/logging/sdk_logger.h"
#include "kx_enums.h"
#include "simulated_camera_fixture.h"
#include "simulator/extension_unit.h"
#include "simulator/image_processor.h"
#include "simulator/sensor_module_mcu.h"
#include "support/log_capture.h"

namespace {

using Version = std::array<uint8_t, 4>;
using Write = std::pair<uint32_t, std::vector<uint8_t>>;
using Writes = std::vector<Write>;

// Bus address under which the tests arm transfer failures for the sensor module on the simulator's
// I2C bus.
constexpr uint8_t kModule = 0x48;

// A tunnel whose replies claim another register width than the request had.
class WidthRewritingControl : public CameraControl {
 public:
  // Borrows the inner control's device info so the wrapper presents itself as the same device,
  // then delegates all traffic to inner_.
  WidthRewritingControl(std::shared_ptr<CameraControl> inner, uint8_t width)
      : CameraControl(inner->GetDeviceInfo()), inner_(std::move(inner)), width_(width) {}

  int SetExtensionUnit(const ExtensionUnitCommand& command) override { return inner_->SetExtensionUnit(command); }
  // Only a successful XU_I2C_TUNNEL reply is altered, and only after the inner call has filled it,
  // so the camera sees the device's reply with just the width byte replaced; failed replies and
  // other selectors pass through untouched.
  int GetExtensionUnit(const ExtensionUnitCommand& command) override {
    int result = inner_->GetExtensionUnit(command);
    if (result == 0 && command.selector == XU_I2C_TUNNEL) command.data[I2C_TUNNEL_WIDTH_OFFSET] = width_;
    return result;
  }
  // The remaining property calls are plain pass-throughs, so nothing but the tunnel width differs
  // from the unwrapped control.
  HRESULT GetProcAmpProperty(long p, long* v, long* f) override { return inner_->GetProcAmpProperty(p, v, f); }
  HRESULT GetCameraControlProperty(long p, long* v, long* f) override {
    return inner_->GetCameraControlProperty(p, v, f);
  }
  HRESULT SetCameraControlProperty(long p, long v, long f) override {
    return inner_->SetCameraControlProperty(p, v, f);
  }
  HRESULT SetProcAmpProperty(long p, long v, long f) override { return inner_->SetProcAmpProperty(p, v, f); }
  HRESULT GetCameraControlRange(long p, long* a, long* b, long* s, long* d, long* c) override {
    return inner_->GetCameraControlRange(p, a, b, s, d, c);
  }
  HRESULT GetProcAmpRange(long p, long* a, long* b, long* s, long* d, long* c) override {
    return inner_->GetProcAmpRange(p, a, b, s, d, c);
  }

 private:
  // Shared ownership keeps the original control alive while the camera holds only the wrapper.
  std::shared_ptr<CameraControl> inner_;
  // Written as is into every successful tunnel reply; it may be any byte, including ones no
  // request would use.
  uint8_t width_;
};

// Test-only subclass that reaches the camera's protected Control and SetControl pair.
class RewiredZTSCamera : public KxZTSCamera {
 public:
  using KxZTSCamera::KxZTSCamera;
  // Wraps whatever control is current at the call, so it must follow Open; calling it twice stacks
  // wrappers, and the outermost width is the one the camera sees.
  void RewriteReplyWidth(uint8_t width) { SetControl(std::make_shared<WidthRewritingControl>(Control(), width)); }
};

class KxZTSCameraTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps plugged cameras, hooks and faults from one test out of the next.
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }

  // An opened camera over a freshly plugged ZTS device, with the records cleared.
  template <typename Camera = KxZTSCamera>
  std::shared_ptr<Camera> Open(Version usb = {24, 7, 3, 1}, Version module = {25, 3, 1, 0}) {
    kysim::CameraConfig config = kysim::CameraConfig::Default(kysim::CameraKind::ZTS);
    config.firmwareVersion = usb;
    config.moduleFirmwareVersion = module;
    device_ = kysim::SimulatedSystem::Instance().PlugCamera(config);
    device_->Stream().SetPacing(false);
    mcu_ = device_->ModuleMcu();
    // The camera just plugged is the last one in the simulator's list, so its index is the size
    // minus one; right after a Reset that is 0.
    auto camera = kytest::MakeCamera<Camera>(static_cast<int>(kysim::SimulatedSystem::Instance().Cameras().size()) - 1);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_EQ(0, camera->Open());
    // Opening talks to the device; clearing here keeps that traffic out of every record a test
    // compares.
    ClearRecords();
    return camera;
  }

  // Clears all three records the tests inspect, so each case sees only its own traffic.
  void ClearRecords() {
    mcu_->ClearWrites();
    device_->Isp()->ClearWrites();
    device_->Extension()->ClearRequests();
  }

  // What the module's register window received, oldest first.
  Writes ModuleWrites() const {
    Writes writes;
    // Flattens the simulator's records into (register, bytes) pairs so they compare directly with
    // Writes literals.
    for (const auto& w : mcu_->Writes()) writes.emplace_back(w.reg, w.data);
    return writes;
  }

  // Fails the module's next transfer whenever the tunnel packet for `reg` is on its way.
  void FailTransferOf(bool read, uint16_t reg) {
    // Captures the device by raw pointer and the match values by copy, so the hook reads no
    // fixture members when it runs.
    auto* device = device_.get();
    device_->Extension()->SetRequestHook([device, read, reg](const kysim::ExtensionUnitRequest& request) {
      // Matches only SET packets on the tunnel: bit 0 of byte 0 is 1 for a read and 0 for a write,
      // and bytes 2 and 3 carry the register high byte first. For example, a read of 0x3116 has
      // 0x31 then 0x16. The hook stays installed until replaced, so every later matching packet
      // arms another failure.
      if (request.set && request.selector == XU_I2C_TUNNEL && request.data.size() > 4 &&
          (request.data[0] & 1) == (read ? 1 : 0) && request.data[2] == (reg >> 8) &&
          request.data[3] == (reg & 0xFF)) {
        // Arms one failed transfer at the module's address, so the transfer this packet starts
        // fails.
        device->I2c().FailTransfers(kModule, 1);
      }
    });
  }

  // Replaced by each Open; a test that reopens after a Reset sees the new device.
  std::shared_ptr<kysim::CameraDevice> device_;
  std::shared_ptr<kysim::SensorModuleMcu> mcu_;
};

// ---------------------------------------------------------------- encodings

struct FloatingCase {
  const char* name;
  // Pointers to members of the base class, applied to the ZTS camera through inheritance.
  int (KxKyveroCamera::*set)(double);
  int (KxKyveroCamera::*get)(double&, int&);
  double value;
  uint16_t reg;
  // Expected 16-bit register word; the module receives it as two bytes, high first.
  uint16_t word;
  // What the getter returns after decoding word. It differs from value when the encoding rounds:
  // gamma 2.2 × 4096 = 9011.2 stores 0x2333 = 9011 and reads back as 9011/4096.
  double readBack;
};

TEST_F(KxZTSCameraTest, FloatingControlsReachTheirRegistersAndReadBack) {
  auto camera = Open();
  using K = KxKyveroCamera;
  // The table implies fixed-point encodings. Brightness is (v+1)×4096, so 0.5 gives 6144 = 0x1800.
  // Contrast is (v+5)×4096, so 2.5 gives 0x7800. Denoise and sharpness are (v+2)×4096, so -1.5
  // gives 0x0800. Backlight is (v+15)×256, so 0 gives 0x0F00. Zoom, pan and tilt are v×256, so 2.5
  // gives 0x0280.
  const FloatingCase cases[] = {
      {"brightness 0.5", &K::SetBrightness, &K::GetBrightness, 0.5, 0x313E, 0x1800, 0.5},
      {"brightness -1", &K::SetBrightness, &K::GetBrightness, -1.0, 0x313E, 0x0000, -1.0},
      {"contrast -5", &K::SetContrast, &K::GetContrast, -5.0, 0x3144, 0x0000, -5.0},
      {"contrast 2.5", &K::SetContrast, &K::GetContrast, 2.5, 0x3144, 0x7800, 2.5},
      {"contrast 3.5", &K::SetContrast, &K::GetContrast, 3.5, 0x3144, 0x8800, 3.5},
      {"contrast 5", &K::SetContrast, &K::GetContrast, 5.0, 0x3144, 0xA000, 5.0},
      {"gamma 2.2", &K::SetGamma, &K::GetGamma, 2.2, 0x3150, 0x2333, 9011 / 4096.0},
      {"saturation 5", &K::SetSaturation, &K::GetSaturation, 5.0, 0x314A, 0x5000, 5.0},
      {"sharpness 2", &K::SetSharpness, &K::GetSharpness, 2.0, 0x315C, 0x4000, 2.0},
      {"denoise -1.5", &K::SetDenoise, &K::GetDenoise, -1.5, 0x3156, 0x0800, -1.5},
      {"backlight -15", &K::SetBacklightCompensation, &K::GetBacklightCompensation, -15.0, 0x3130, 0x0000, -15.0},
      {"backlight 0", &K::SetBacklightCompensation, &K::GetBacklightCompensation, 0.0, 0x3130, 0x0F00, 0.0},
      {"backlight 15", &K::SetBacklightCompensation, &K::GetBacklightCompensation, 15.0, 0x3130, 0x1E00, 15.0},
      {"zoom 2.5", &K::SetDigitalZoom, &K::GetDigitalZoom, 2.5, 0x3168, 0x0280, 2.5},
      {"pan 0.25", &K::SetPan, &K::GetPan, 0.25, 0x316E, 0x0040, 0.25},
      {"tilt 1", &K::SetTilt, &K::GetTilt, 1.0, 0x3170, 0x0100, 1.0},
  };
  for (const FloatingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case so the write check sees only this setter's traffic.
    ClearRecords();
    ASSERT_EQ(0, ((*camera).*c.set)(c.value));
    // Exactly one write to one register is required; an extra or split write fails the case.
    EXPECT_EQ((Writes{{c.reg, {static_cast<uint8_t>(c.word >> 8), static_cast<uint8_t>(c.word & 0xFF)}}}),
              ModuleWrites());
    EXPECT_EQ(c.word, mcu_->Word(c.reg));
    // Seeded with values no getter should return, so a getter that leaves its outputs untouched
    // fails.
    double value = 99.0;
    int flag = 7;
    ASSERT_EQ(0, ((*camera).*c.get)(value, flag));
    EXPECT_DOUBLE_EQ(c.readBack, value);
    // Each of these getters must overwrite the seeded 7 with 0.
    EXPECT_EQ(0, flag);
  }
}

struct IntegerCase {
  const char* name;
  std::function<int(KxZTSCamera&)> set;
  std::function<int(KxZTSCamera&, int&)> get;
  // Module writes expected from set, oldest first; 32-bit values span two registers.
  Writes writes;
  // May differ from the value set when the register keeps fewer bits, as JPEG quality does.
  int readBack;
};

TEST_F(KxZTSCameraTest, IntegerControlsReachTheirRegistersAndReadBack) {
  auto camera = Open();
  // Adapts a getter that reports a value and a flag to the table's value-only shape by discarding
  // the flag.
  auto flagless = [](int (KxKyveroCamera::*get)(int&, int&)) {
    return [get](KxZTSCamera& c, int& v) {
      int flag = 0;
      return (c.*get)(v, flag);
    };
  };
  using K = KxKyveroCamera;
  // Exposure values are split high word first: 33333 = 0x00008235 writes 0x0000 to 0x3118, then
  // 0x8235 to 0x311A; 66666 = 0x0001046A writes 0x0001, then 0x046A. JPEG quality 300 = 0x012C
  // keeps only 0x2C, so it reads back as 44.
  const IntegerCase cases[] = {
      {"gain 8", [](KxZTSCamera& c) { return c.SetGain(8); }, flagless(&K::GetGain), {{0x3124, {0x00, 0x08}}}, 8},
      {"max fps 30", [](KxZTSCamera& c) { return c.SetMaxFPS(30); },
       [](KxZTSCamera& c, int& v) {
         // GetMaxFPS and GetThroughPut fill narrower types, so their results are widened into the
         // int the table compares.
         uint8_t fps = 0;
         int r = c.GetMaxFPS(fps);
         v = fps;
         return r;
       },
       {{0x310A, {0x00, 0x1E}}}, 30},
      {"throughput 0x1234", [](KxZTSCamera& c) { return c.SetThroughPut(0x1234); },
       [](KxZTSCamera& c, int& v) {
         uint16_t value = 0;
         int r = c.GetThroughPut(value);
         v = value;
         return r;
       },
       {{0x3108, {0x12, 0x34}}}, 0x1234},
      {"exposure 33333", [](KxZTSCamera& c) { return c.SetExposure(33333); }, flagless(&K::GetExposure),
       {{0x3118, {0x00, 0x00}}, {0x311A, {0x82, 0x35}}}, 33333},
      {"exposure minimum 16666", [](KxZTSCamera& c) { return c.SetExposureMinimum(16666); },
       flagless(&K::GetExposureMinimum), {{0x310C, {0x00, 0x00}}, {0x310E, {0x41, 0x1A}}}, 16666},
      {"exposure maximum 66666", [](KxZTSCamera& c) { return c.SetExposureMaximum(66666); },
       flagless(&K::GetExposureMaximum), {{0x3110, {0x00, 0x01}}, {0x3112, {0x04, 0x6A}}}, 66666},
      {"exposure mode 0", [](KxZTSCamera& c) { return c.SetExposureMode(0); }, flagless(&K::GetExposureMode),
       {{0x3116, {0x00, 0x00}}}, 0},
      {"exposure mode 1", [](KxZTSCamera& c) { return c.SetExposureMode(1); }, flagless(&K::GetExposureMode),
       {{0x3116, {0x00, 0x0C}}}, 1},
      {"white balance manual", [](KxZTSCamera& c) { return c.SetWhiteBalanceMode(0); },
       flagless(&K::GetWhiteBalanceMode), {{0x3136, {0x00, 0x07}}}, 0},
      {"white balance auto", [](KxZTSCamera& c) { return c.SetWhiteBalanceMode(1); },
       flagless(&K::GetWhiteBalanceMode), {{0x3136, {0x00, 0x0F}}}, 1},
      {"temperature 6500", [](KxZTSCamera& c) { return c.SetWhiteBalanceTemperature(6500); },
       flagless(&K::GetWhiteBalanceTemperature), {{0x3138, {0x19, 0x64}}}, 6500},
      {"special effect 2", [](KxZTSCamera& c) { return c.SetSpecialEffects(2); }, flagless(&K::GetSpecialEffects),
       {{0x3164, {0x00, 0x06}}}, 2},
      {"special effect 4", [](KxZTSCamera& c) { return c.SetSpecialEffects(4); }, flagless(&K::GetSpecialEffects),
       {{0x3164, {0x00, 0x0F}}}, 4},
      {"flip 3", [](KxZTSCamera& c) { return c.SetFlip(3); }, flagless(&K::GetFlip), {{0x3162, {0x00, 0x03}}}, 3},
      {"flicker 1", [](KxZTSCamera& c) { return c.SetFlickMode(1); }, flagless(&K::GetFlickMode),
       {{0x317C, {0x32, 0x01}}}, 1},
      {"flicker 2", [](KxZTSCamera& c) { return c.SetFlickMode(2); }, flagless(&K::GetFlickMode),
       {{0x317C, {0x3C, 0x01}}}, 2},
      {"flicker 3", [](KxZTSCamera& c) { return c.SetFlickMode(3); }, flagless(&K::GetFlickMode),
       {{0x317C, {0x00, 0x0E}}}, 3},
      {"jpeg quality 233", [](KxZTSCamera& c) { return c.SetJpegQuality(233); }, flagless(&K::GetJpegQuality),
       {{0x3180, {0x00, 0xE9}}}, 233},
      {"jpeg quality 300 keeps its low byte", [](KxZTSCamera& c) { return c.SetJpegQuality(300); },
       flagless(&K::GetJpegQuality), {{0x3180, {0x00, 0x2C}}}, 44},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecords();
    // A failing ASSERT returns from the whole test body, so the remaining cases are skipped, not
    // just this one.
    ASSERT_EQ(0, c.set(*camera));
    EXPECT_EQ(c.writes, ModuleWrites());
    int value = -99;
    ASSERT_EQ(0, c.get(*camera, value));
    EXPECT_EQ(c.readBack, value);
  }
}

TEST_F(KxZTSCameraTest, CurrentGainAndExposureAreTheModulesReport) {
  auto camera = Open();
  // The report registers are set directly, without any setter.
  mcu_->SetWord(0x312E, 0x1710);
  mcu_->SetWord(0x312A, 0x0001);
  mcu_->SetWord(0x312C, 0x0002);
  uint8_t gain = 0;
  uint32_t exposure = 0;
  ASSERT_EQ(0, camera->GetCurrentGain(gain));
  ASSERT_EQ(0, camera->GetCurrentExposure(exposure));
  // Gain comes from the low byte of 0x312E only: 0x1710 gives 0x10.
  EXPECT_EQ(0x10, gain);
  // Exposure joins two words high first: 0x0001 × 65536 + 0x0002 = 65538.
  EXPECT_EQ(65538u, exposure);
}

// Contrast from 3 up sits at 0x8000 and above in its register.
TEST_F(KxZTSCameraTest, ContrastReadsBackAsWrittenOverTheWholeRange) {
  auto camera = Open();
  // Through SetISPImageProcessing, contrast is given in tenths: 25 means 2.5 and 50 means 5. That
  // is why the loop ends with 0xA000 = (5+5)×4096 in the register.
  for (int tenth = -50; tenth <= 50; tenth += 5) {
    SCOPED_TRACE(tenth);
    ASSERT_EQ(0, camera->SetISPImageProcessing(KX_ISP_CONTRAST, tenth));
    int value = 0;
    int flag = 0;
    ASSERT_EQ(0, camera->GetISPImageProcessing(KX_ISP_CONTRAST, value, flag));
    EXPECT_EQ(tenth, value);
  }
  EXPECT_EQ(0xA000, mcu_->Word(0x3144));
  double contrast = 0;
  int flag = 0;
  // Writing 0x8800 directly checks decoding alone: 34816 / 4096 = 8.5, minus 5 gives 3.5, so the
  // word has to be read as unsigned.
  mcu_->SetWord(0x3144, 0x8800);
  ASSERT_EQ(0, camera->GetContrast(contrast, flag));
  EXPECT_DOUBLE_EQ(3.5, contrast);
}

TEST_F(KxZTSCameraTest, DefaultsLandInTheModulesEncodings) {
  auto camera = Open();
  // One call must write every register listed below.
  ASSERT_EQ(0, camera->SetISPImageProcessingDefault());
  const std::pair<uint16_t, uint16_t> expected[] = {
      {0x313E, 0x1000},  // brightness 0
      {0x3144, 0x5000},  // contrast 0
      {0x314A, 0x1000},  // saturation 1.0
      {0x3136, 0x000F},  // white balance auto
      {0x3138, 5000},    {0x3116, 0x000C},  // exposure mode auto
      {0x3118, 0x0000},  {0x311A, 33333},   {0x310C, 0x0000}, {0x310E, 16666},
      {0x3110, 0x0001},  {0x3112, 0x046A},  {0x3124, 0x0001},  // gain 1
      {0x3150, 0x2333},  // gamma 2.2
      {0x315C, 0x2000},  // sharpness 0
      {0x3130, 0x1000},  // backlight 1.0
      {0x3164, 0x0000},  {0x3156, 0x2000},  // denoise 0
      {0x3162, 0x0000},  // flip as read at open
      {0x316E, 0x0080},  {0x3170, 0x0080},  {0x3168, 0x0100},  // pan, tilt 0.5, zoom 1.0
      {0x317C, 0x0000},  {0x3180, 0x00E9},  // JPEG quality 233
  };
  // Most defaults equal the module's start values, so the writes it received
  // are the check, not its registers.
  for (const auto& [reg, word] : expected) {
    SCOPED_TRACE(testing::Message() << std::hex << reg);
    // A register may be written more than once while defaults are applied; only the last value
    // counts. The ASSERT keeps back() from running on an empty vector.
    const std::vector<uint16_t> written = mcu_->WrittenValues(reg);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(word, written.back());
  }
}

// ---------------------------------------------------------------- refusals

struct RangeCase {
  const char* operation;  // as the message names it
  const char* range;      // the message after the leading brackets
  std::function<int(KxZTSCamera&, double)> set;
  double minimum;
  double maximum;
  double step;  // how far outside a refused value lies
};

TEST_F(KxZTSCameraTest, EachWriteAcceptsItsRangeEndsAndRefusesJustOutside) {
  auto camera = Open();  // firmware that allows AUTO_GAIN, the top exposure mode
  // The adapters give every setter the same double signature, so one table can hold int, unsigned
  // and floating setters.
  auto asInt = [](int (KxKyveroCamera::*set)(int)) {
    return [set](KxZTSCamera& c, double v) { return (c.*set)(static_cast<int>(v)); };
  };
  auto asUnsigned = [](int (KxKyveroCamera::*set)(uint32_t)) {
    // Going through int64_t keeps a negative probe defined. For SetFlip, 0 - 1 = -1 becomes
    // int64_t -1 and then 0xFFFFFFFF, whereas converting a negative double straight to uint32_t is
    // undefined.
    return [set](KxZTSCamera& c, double v) { return (c.*set)(static_cast<uint32_t>(static_cast<int64_t>(v))); };
  };
  auto asDouble = [](int (KxKyveroCamera::*set)(double)) {
    return [set](KxZTSCamera& c, double v) { return (c.*set)(v); };
  };
  using K = KxKyveroCamera;
  const RangeCase cases[] = {
      {"SetExposureMode", "] Exposure Mode Range: 0 ~ 2", asInt(&K::SetExposureMode), 0, 2, 1},
      {"SetExposure", "]Exposure Time range: 1 ~ 1000000 ms.", asUnsigned(&K::SetExposure), 1, 1000000, 1},
      {"SetExposureMinimum", "]Exposure Minimum Time range: 1 ~ 1000000 ms.", asUnsigned(&K::SetExposureMinimum),
       1, 1000000, 1},
      {"SetExposureMaximum", "]Exposure Upper Time range: 1 ~ 1000000 ms.", asUnsigned(&K::SetExposureMaximum), 1,
       1000000, 1},
      {"SetGain", "] Exosure Gain Range: 1 ~ 64x.", asInt(&K::SetGain), 1, 64, 1},
      {"SetBacklightCompensation", "] Backlight Compensation Range: -15 ~ 15.",
       asDouble(&K::SetBacklightCompensation), -15, 15, 0.01},
      {"SetWhiteBalanceMode", "] White Balance Mode Range: 0 ~ 1.", asInt(&K::SetWhiteBalanceMode), 0, 1, 1},
      {"SetWhiteBalanceTemperature", "] White Balance Temperature Range: 2300 ~ 15000.",
       asUnsigned(&K::SetWhiteBalanceTemperature), 2300, 15000, 1},
      {"SetBrightness", "] Brightness Range: -1 ~ 1.", asDouble(&K::SetBrightness), -1, 1, 0.01},
      {"SetGamma", "] Gamma Range: 0.4 ~ 7.9.", asDouble(&K::SetGamma), 0.4, 7.9, 0.01},
      {"SetSaturation", "] Saturation Range: 0 ~ 5.", asDouble(&K::SetSaturation), 0, 5, 0.01},
      {"SetContrast", "] Contrast Range: -5 ~ 5.", asDouble(&K::SetContrast), -5, 5, 0.01},
      {"SetSharpness", "] Sharpness Range: -2 ~ 2.", asDouble(&K::SetSharpness), -2, 2, 0.01},
      {"SetDenoise", "] Denoise Range: -2 ~ 2.", asDouble(&K::SetDenoise), -2, 2, 0.01},
      {"SetDigitalZoom", "] Digital Zoom Range: 1 ~ 8.", asDouble(&K::SetDigitalZoom), 1, 8, 0.01},
      {"SetPan", "] Pan Range: 0 ~ 1", asDouble(&K::SetPan), 0, 1, 0.5},
      {"SetTilt", "] Tilt Range: 0 ~ 1", asDouble(&K::SetTilt), 0, 1, 0.01},
      {"SetSpecialEffects", "] Special Effects Range: 0 ~ 4.", asInt(&K::SetSpecialEffects), 0, 4, 1},
      {"SetFlip", "] Flip Range: 0 ~ 3.", asUnsigned(&K::SetFlip), 0, 3, 1},
      {"SetFlickMode", "] Flick Mode Range: 0 ~ 3.", asInt(&K::SetFlickMode), 0, 3, 1},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.operation);
    const std::string prefix = std::string("[KxZTSCamera::") + c.operation + "][";
    // Both range ends must be accepted, reach the module and log no range message.
    for (double accepted : {c.minimum, c.maximum}) {
      SCOPED_TRACE(accepted);
      // A fresh capture per value, so each check sees only the log of that call.
      kytest::LogCapture capture({SdkLogger()});
      ClearRecords();
      EXPECT_EQ(0, c.set(*camera, accepted));
      EXPECT_FALSE(ModuleWrites().empty());
      EXPECT_FALSE(capture.Contains(c.range));
    }
    // One step beyond each end must be refused before any tunnel request is sent.
    for (double refused : {c.minimum - c.step, c.maximum + c.step}) {
      SCOPED_TRACE(refused);
      kytest::LogCapture capture({SdkLogger()});
      ClearRecords();
      EXPECT_EQ(-1, c.set(*camera, refused));
      EXPECT_TRUE(ModuleWrites().empty());
      EXPECT_TRUE(device_->Extension()->Requests().empty());
      // Exactly one log line per refusal.
      ASSERT_EQ(1u, capture.Entries().size());
      const kytest::LogLine line = capture.Entries().front();
      EXPECT_EQ(spdlog::level::err, line.level);
      // find returning 0 means the prefix opens the line, e.g. "[KxZTSCamera::SetGain][".
      EXPECT_EQ(0u, line.text.find(prefix)) << line.text;
      EXPECT_NE(std::string::npos, line.text.find(c.range)) << line.text;
      // The range text must end the line: its position plus its length equals the line's length,
      // so nothing trails it.
      EXPECT_EQ(line.text.size(), line.text.find(c.range) + std::string(c.range).size()) << line.text;
    }
  }
}

TEST_F(KxZTSCameraTest, NotANumberIsRefusedNotWrittenAsZero) {
  auto camera = Open();
  kytest::LogCapture capture({SdkLogger()});
  // NaN compares false against every bound, and the test requires it to be refused with the
  // ordinary brightness range message rather than encoded.
  EXPECT_EQ(-1, camera->SetBrightness(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(ModuleWrites().empty());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "] Brightness Range: -1 ~ 1."));
}

// ---------------------------------------------------------------- flags

struct ModeFlagCase {
  uint16_t modeRegister;
  int mode;  // as GetExposureMode reports it; -5: left as it was
  // Expected flag from GetExposure for this mode register.
  int exposureFlag;
  int limitFlag;  // exposure minimum and maximum
  int gainFlag;
};

TEST_F(KxZTSCameraTest, AutomaticFlagsFollowTheExposureMode) {
  auto camera = Open();
  // Register codes 0x0000, 0x000C and 0x0009 are modes 0, 1 and 2. In mode 1, exposure and gain
  // flag 1 and the limits 0; in mode 2, gain and the limits flag 1; mode 0 flags only the limits.
  const ModeFlagCase cases[] = {
      {0x0000, 0, 0, 1, 0},
      {0x000C, 1, 1, 0, 1},
      {0x0009, 2, 0, 1, 1},
      {0x0005, -5, 0, 1, 0},  // no code: counts as mode 0
  };
  for (const ModeFlagCase& c : cases) {
    SCOPED_TRACE(c.modeRegister);
    mcu_->SetWord(0x3116, c.modeRegister);
    // Seeded with -5, so an unknown code shows up as a mode left untouched.
    int mode = -5;
    int flag = -5;
    // flag is reused across the calls, so each getter must set it itself.
    ASSERT_EQ(0, camera->GetExposureMode(mode, flag));
    EXPECT_EQ(c.mode, mode);
    int value = 0;
    ASSERT_EQ(0, camera->GetExposure(value, flag));
    EXPECT_EQ(c.exposureFlag, flag);
    ASSERT_EQ(0, camera->GetExposureMinimum(value, flag));
    EXPECT_EQ(c.limitFlag, flag);
    ASSERT_EQ(0, camera->GetExposureMaximum(value, flag));
    EXPECT_EQ(c.limitFlag, flag);
    ASSERT_EQ(0, camera->GetGain(value, flag));
    EXPECT_EQ(c.gainFlag, flag);
  }
}

TEST_F(KxZTSCameraTest, AFailedModeReadFailsTheExposureReadsButNotTheTemperature) {
  auto camera = Open();
  int value = 0;
  int flag = 0;
  // Every read of the mode register now fails. Both getters return -1, so each reads the mode
  // register and stops when that read fails.
  FailTransferOf(true, 0x3116);
  EXPECT_EQ(-1, camera->GetExposure(value, flag));
  EXPECT_EQ(-1, camera->GetGain(value, flag));

  // The temperature flag follows 0x3136: 0x000F gives 1, and a code with no meaning gives 0.
  mcu_->SetWord(0x3136, 0x000F);
  ASSERT_EQ(0, camera->GetWhiteBalanceTemperature(value, flag));
  EXPECT_EQ(1, flag);
  mcu_->SetWord(0x3136, 0x0003);  // no code
  ASSERT_EQ(0, camera->GetWhiteBalanceTemperature(value, flag));
  EXPECT_EQ(0, flag);
  mcu_->SetWord(0x3136, 0x000F);
  // With the mode read failing, the temperature read still succeeds, returns 5000 and clears the
  // flag instead of passing the failure on.
  FailTransferOf(true, 0x3136);
  ASSERT_EQ(0, camera->GetWhiteBalanceTemperature(value, flag));
  EXPECT_EQ(5000, value);
  EXPECT_EQ(0, flag);
}

// ---------------------------------------------------------------- failures

struct PairCase {
  const char* name;
  std::function<int(KxZTSCamera&)> set;
  // Registers of the high and low words of one 32-bit value.
  uint16_t high;
  uint16_t low;
};

TEST_F(KxZTSCameraTest, ExposureWritesReportAFailedHalf) {
  auto camera = Open();
  // 70000 = 0x00011170, so the high word written is 0x0001 and the low word 0x1170.
  const PairCase cases[] = {
      {"exposure", [](KxZTSCamera& c) { return c.SetExposure(70000); }, 0x3118, 0x311A},
      {"minimum", [](KxZTSCamera& c) { return c.SetExposureMinimum(70000); }, 0x310C, 0x310E},
      {"maximum", [](KxZTSCamera& c) { return c.SetExposureMaximum(70000); }, 0x3110, 0x3112},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecords();
    // With the high half failing, nothing is recorded, so the low word is never sent.
    FailTransferOf(false, c.high);
    EXPECT_EQ(-1, c.set(*camera));
    EXPECT_TRUE(ModuleWrites().empty()) << "nothing after a failed high half";

    ClearRecords();
    FailTransferOf(false, c.low);
    EXPECT_EQ(-1, c.set(*camera));
    // With the low half failing, the high word has already landed and stays; the setter reports -1
    // without undoing it.
    EXPECT_EQ((Writes{{c.high, {0x00, 0x01}}}), ModuleWrites());
  }
}

TEST_F(KxZTSCameraTest, AFailedReadLogsAndLeavesTheValue) {
  auto camera = Open();
  kytest::LogCapture capture({SdkLogger()});
  // Fails the module's next transfer, whatever it is; here that is the brightness read.
  device_->I2c().FailTransfers(kModule, 1);
  double value = 42.0;
  int flag = 3;
  EXPECT_EQ(-1, camera->GetBrightness(value, flag));
  // The output keeps its prior value on failure.
  EXPECT_EQ(42.0, value);
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "UVC: Generic I2C Read Fail"));
}

TEST_F(KxZTSCameraTest, OperationsThisSeriesLacksAnswerWithoutTouchingTheDevice) {
  auto camera = Open();
  int value = 0;
  int flag = 0;
  // Each returns -1 without sending any request.
  EXPECT_EQ(-1, camera->GeteHDRMode(value, flag));
  EXPECT_EQ(-1, camera->SeteHDRMode(1));
  EXPECT_EQ(-1, camera->GeteHDRMinimum(value, flag));
  EXPECT_EQ(-1, camera->SeteHDRMinimum(1));
  EXPECT_EQ(-1, camera->GeteHDRMaximum(value, flag));
  EXPECT_EQ(-1, camera->SeteHDRMaximum(4));
  EXPECT_EQ(-1, camera->GetISPProperty21(value, flag));
  EXPECT_EQ(-1, camera->SetISPProperty21(0));
  EXPECT_TRUE(device_->Extension()->Requests().empty());
}

// ---------------------------------------------------------------- AUTO_GAIN

struct GateCase {
  Version usb;
  Version module;
  const char* refusal;  // null: accepted
};

TEST_F(KxZTSCameraTest, AutoGainNeedsBothFirmwares) {
  const GateCase cases[] = {
      {{24, 7, 3, 0}, {25, 3, 1, 0}, "] UVC version not support AE mode AUTO_GAIN"},
      {{24, 7, 3, 1}, {24, 7, 0, 5}, "] PAXS version not support AE mode AUTO_GAIN"},
      {{24, 7, 3, 1}, {24, 7, 1, 0}, "] PAXS version not support AE mode AUTO_GAIN"},
      {{24, 7, 3, 1}, {24, 7, 1, 1}, nullptr},
      {{25, 1, 0, 0}, {26, 0, 0, 0}, nullptr},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.usb[3]) << " / " << int(c.module[2]) << "." << int(c.module[3]));
    // Open plugs a new camera each time; resetting first drops the previous case's device, so the
    // records belong to the camera just opened.
    kysim::SimulatedSystem::Instance().Reset();
    auto camera = Open(c.usb, c.module);
    kytest::LogCapture capture({SdkLogger()});
    if (c.refusal == nullptr) {
      EXPECT_EQ(0, camera->SetExposureMode(2));
      EXPECT_EQ((Writes{{0x3116, {0x00, 0x09}}}), ModuleWrites());
      continue;
    }
    EXPECT_EQ(-1, camera->SetExposureMode(2));
    EXPECT_TRUE(ModuleWrites().empty());
    EXPECT_EQ(0x000C, mcu_->Word(0x3116)) << "the camera keeps its mode";
    EXPECT_TRUE(capture.Contains(spdlog::level::err, std::string("[KxZTSCamera::SetExposureMode][")));
    EXPECT_TRUE(capture.Contains(spdlog::level::err, c.refusal));
  }
}

TEST_F(KxZTSCameraTest, AnUnreadableModuleVersionRefusesAutoGain) {
  auto camera = Open();
  kytest::LogCapture capture({SdkLogger()});
  // The module version is read from 0x3000 at this call, not only at open, and a failed read is
  // treated like too old a module.
  FailTransferOf(true, 0x3000);
  EXPECT_EQ(-1, camera->SetExposureMode(2));
  EXPECT_TRUE(ModuleWrites().empty());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "] PAXS version not support AE mode AUTO_GAIN"));
}

TEST_F(KxZTSCameraTest, ModuleFirmwareVersionIsReadFromTheModule) {
  auto camera = Open({24, 7, 3, 1}, {24, 7, 1, 1});
  std::string version = "unchanged";
  ASSERT_EQ(0, camera->GetPAXSFirmwareVersion(version));
  EXPECT_EQ("24.07.01.01", version);

  ASSERT_EQ(0, camera->SetBSLMode(1));  // the loader does not answer register reads
  version = "unchanged";
  EXPECT_EQ(-1, camera->GetPAXSFirmwareVersion(version));
  // On failure the string is left as it was.
  EXPECT_EQ("unchanged", version);
}

// ---------------------------------------------------------------- counters

TEST_F(KxZTSCameraTest, TimestampAndFrameCountFollowTheStream) {
  auto camera = Open();
  // 90 frames at 1/30 s each give a timestamp of 3.0 s; 90 also fits the uint8_t count.
  mcu_->AdvanceFrames(90, std::chrono::nanoseconds(1'000'000'000 / 30));
  uint8_t count = 0;
  float seconds = 0;
  ASSERT_EQ(0, camera->GetFrameCount(count));
  ASSERT_EQ(0, camera->GetTimestamp(seconds));
  EXPECT_EQ(90, count);
  EXPECT_NEAR(3.0f, seconds, 1e-5f);
}

struct ResetCase {
  const char* name;
  const char* function;  // as the messages name it
  int (KxKyveroCamera::*reset)();
  const char* standbyMessage;
  std::vector<uint8_t> written;  // to 0x3184, which held 0x0005
};

TEST_F(KxZTSCameraTest, ResetsSetTheirBitUnlessTheModuleIsInStandby) {
  // Each reset sets its own bit in the high byte of 0x3184 and keeps the rest: 0x0005 becomes
  // 0x0105 for the time stamp and 0x0205 for the frame count, so the setter reads the register
  // before writing it.
  const ResetCase cases[] = {
      {"time stamp", "[KxZTSCamera::ResetTimestamp][", &KxKyveroCamera::ResetTimestamp,
       "] Fail to reset the Timestamp. Camera is in standby mode.", {0x01, 0x05}},
      {"frame count", "[KxZTSCamera::ResetFrameCount][", &KxKyveroCamera::ResetFrameCount,
       "] Fail to reset the Frame Count. Camera is in standby mode.", {0x02, 0x05}},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.name);
    kysim::SimulatedSystem::Instance().Reset();
    auto camera = Open();
    // 30 frames at 40 ms give a count of 30 and a timestamp of 1.2 s before either reset.
    mcu_->AdvanceFrames(30, std::chrono::milliseconds(40));
    mcu_->SetWord(0x3184, 0x0005);
    mcu_->SetWord(0x3176, 0x0007);  // high byte 0: standby
    {
      kytest::LogCapture capture({SdkLogger()});
      // In standby the reset is refused with -1 before any write.
      EXPECT_EQ(-1, ((*camera).*c.reset)());
      EXPECT_TRUE(ModuleWrites().empty());
      EXPECT_TRUE(capture.Contains(spdlog::level::err, c.function));
      EXPECT_TRUE(capture.Contains(spdlog::level::err, c.standbyMessage));
    }

    // A nonzero high byte in 0x3176 takes the module out of standby.
    mcu_->SetWord(0x3176, 0x0100);
    ASSERT_EQ(0, ((*camera).*c.reset)());
    EXPECT_EQ((Writes{{0x3184, c.written}}), ModuleWrites());
    const bool timestamp = c.reset == &KxKyveroCamera::ResetTimestamp;
    // Each reset clears only its own counter: a time-stamp reset keeps the count at 30, and a
    // frame-count reset keeps the 1.2 s.
    EXPECT_EQ(timestamp ? 30 : 0, mcu_->FrameCount());
    EXPECT_NEAR(timestamp ? 0.0 : 1.2, mcu_->TimestampSeconds(), 1e-9);
  }
}

TEST_F(KxZTSCameraTest, AResetWhoseStateCannotBeReadWritesNothing) {
  auto camera = Open();
  // A failed read of the state in 0x3176 stops ResetFrameCount, and a failed read of 0x3184 stops
  // ResetTimestamp; neither leaves a write. The second hook replaces the first.
  FailTransferOf(true, 0x3176);
  EXPECT_EQ(-1, camera->ResetFrameCount());
  FailTransferOf(true, 0x3184);
  EXPECT_EQ(-1, camera->ResetTimestamp());
  EXPECT_TRUE(ModuleWrites().empty());
}

// ---------------------------------------------------------------- image-processor window

TEST_F(KxZTSCameraTest, ImageProcessorRegistersGoThroughTheModulesWindow) {
  auto camera = Open();
  // In the tunnel packet, bit 0 of byte 0 is clear for a write (0x90, against 0x91 for reads).
  // Bytes 2 and 3 hold the window 0xF000, bytes 4 and 5 the image-processor register, and bytes 8
  // and 9 the value, each high byte first.
  ASSERT_EQ(0, camera->AP1302I2CWrite(0x1234, 0xBEEF));
  auto requests = device_->Extension()->Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_TRUE(requests[0].set);
  EXPECT_EQ(XU_I2C_TUNNEL, requests[0].selector);
  // The tunnel SET is 256 bytes long; only its first 11 bytes are compared.
  EXPECT_EQ(256u, requests[0].length);
  EXPECT_EQ((std::vector<uint8_t>{0x90, 0x04, 0xF0, 0x00, 0x12, 0x34, 0x00, 0x02, 0xBE, 0xEF, 0x00}),
            std::vector<uint8_t>(requests[0].data.begin(), requests[0].data.begin() + 11));
  EXPECT_EQ(0xBEEF, device_->Isp()->Word(0x1234));
  EXPECT_TRUE(ModuleWrites().empty()) << "nothing lands in the module's own registers";

  ClearRecords();
  uint16_t value = 0;
  // A read takes two requests: a SET carrying the read packet, then a GET whose reply holds the
  // value.
  ASSERT_EQ(0, camera->AP1302I2CRead(0x1234, value));
  EXPECT_EQ(0xBEEF, value);
  requests = device_->Extension()->Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ((std::vector<uint8_t>{0x91, 0x04, 0xF0, 0x00, 0x12, 0x34, 0x00, 0x02}),
            std::vector<uint8_t>(requests[0].data.begin(), requests[0].data.begin() + 8));
  EXPECT_FALSE(requests[1].set);
}

TEST_F(KxZTSCameraTest, ImageProcessorReadFailuresKeepTheValue) {
  auto camera = Open();
  for (bool set : {true, false}) {
    SCOPED_TRACE(set ? "SET" : "GET");
    // Stalls the tunnel SET that starts the read in one pass and the GET that fetches it in the
    // other; either way the read fails and value keeps 0x5A5A.
    device_->Extension()->AddFault({set, uint32_t{XU_I2C_TUNNEL}, kysim::kRequestStalled, 1});
    uint16_t value = 0x5A5A;
    EXPECT_EQ(-1, camera->AP1302I2CRead(0x0000, value));
    EXPECT_EQ(0x5A5A, value);
  }
  // A failed module transfer also fails an image-processor write, since the window is reached
  // through the module.
  device_->I2c().FailTransfers(kModule, 1);
  EXPECT_EQ(-1, camera->AP1302I2CWrite(0x1234, 1));
}

// The reply's width byte belongs to the device: a stray one must not move
// where the value is read.
TEST_F(KxZTSCameraTest, ImageProcessorReadTakesTheValueWhereItsRequestPutIt) {
  // One width that matches a two-byte register and two far larger ones.
  for (uint8_t width : {uint8_t{0x02}, uint8_t{0xFB}, uint8_t{0xFF}}) {
    SCOPED_TRACE(int(width));
    kysim::SimulatedSystem::Instance().Reset();
    auto camera = Open<RewiredZTSCamera>();
    device_->Isp()->SetWord(0x2020, 0x1E00);
    // Installed after Open and after the word is seeded, so only this read's reply has its width
    // byte replaced.
    camera->RewriteReplyWidth(width);
    uint16_t value = 0;
    ASSERT_EQ(0, camera->AP1302I2CRead(0x2020, value));
    // The value is taken where the request placed it, whatever width byte the reply claims.
    EXPECT_EQ(0x1E00, value);
  }
}

}  // namespace
