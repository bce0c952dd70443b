// The older ISP controls of both module families: value -> register word ->
// value read back, refusals, and the AUTO_GAIN exposure gates.
#include "legacy/legacy_isp_controls.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "legacy/paxi_cam_ctrl.h"
#include "legacy/paxs_cam_ctrl.h"
#include "legacy_fixture.h"
#include "simulator/image_processor.h"
#include "simulator/sensor_module_mcu.h"

namespace {

using kysim::CameraKind;

class LegacyIspControlsTest : public kytest::LegacyTest {
 protected:
  template <typename Ctrl>
  std::unique_ptr<Ctrl> Control(CameraKind kind, std::array<uint8_t, 4> usbFirmware = {24, 7, 3, 1}) {
    kysim::CameraConfig config = kysim::CameraConfig::Default(kind);
    config.firmwareVersion = usbFirmware;
    device_ = Plug(config);
    return MakeControl<Ctrl>(0, device_->Extension()->TunnelSize() == 256 ? 1 : 0);
  }

  // The register file the family's controls live in.
  kysim::RegisterDevice& Registers(CameraKind kind) {
    // ZTS controls are checked in the sensor module's MCU; every other kind's controls are checked
    // in the image processor. This dereferences device_, so a test must call Control first.
    if (kind == CameraKind::ZTS) return *device_->ModuleMcu();
    return *device_->Isp();
  }

  // Holds the device plugged by the last Control call; Registers and the tests reach the simulated
  // hardware through it.
  std::shared_ptr<kysim::CameraDevice> device_;
};

// One round-trip case. Set value through set, expect word at register reg, then expect get to give
// value back unchanged.
struct ValueCase {
  const char* name;
  std::function<int(CamCtrl&, double)> set;
  std::function<int(CamCtrl&, double*)> get;
  uint16_t reg;
  double value;
  uint16_t word;
};

void CheckValueCases(LegacyIspControlsTest& test, kysim::RegisterDevice& registers, CamCtrl& control,
                     const std::vector<ValueCase>& cases) {
  (void)test;
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, c.set(control, c.value));
    EXPECT_EQ(c.word, registers.Word(c.reg));
    // Starts at 99, so a getter that reports success without writing its output fails, because no
    // case value here is 99.
    double back = 99;
    ASSERT_EQ(0, c.get(control, &back));
    EXPECT_DOUBLE_EQ(c.value, back);
  }
}

// Builds a ValueCase named from the control and the value's text. Its lambdas call Set<control>
// and Get<control> by token pasting, so one macro argument names both methods.
#define VALUE_CASE(control, reg, value, word)                                                            \
  ValueCase {                                                                                          \
    #control " " #value, [](CamCtrl& c, double v) { return c.Set##control(v); },                       \
        [](CamCtrl& c, double* v) { return c.Get##control(v); }, reg, value, word                      \
  }

TEST_F(LegacyIspControlsTest, PaxiFixedPointControlsWriteTheirFormsAndReadBack) {
  auto control = Control<PaxiCamCtrl>(CameraKind::ZTI);
  // The expected words follow two fixed-point forms, in 16-bit two's complement. Brightness,
  // Contrast, Gamma and WhiteBalanceQx are value × 4096: -0.25 gives -1024 = 0xFC00, and 3.5 gives
  // 14336 = 0x3800. The last three are value × 256: -1.5 gives -384 = 0xFE80, and 1.5 gives 384 =
  // 0x0180.
  CheckValueCases(*this, Registers(CameraKind::ZTI), *control,
                  {VALUE_CASE(Brightness, 0x7000, -0.25, 0xFC00), VALUE_CASE(Contrast, 0x7002, 3.5, 0x3800),
                   VALUE_CASE(Gamma, 0x700A, 2.5, 0x2800), VALUE_CASE(WhiteBalanceQx, 0x5102, -4, 0xC000),
                   VALUE_CASE(BacklightCompensation, 0x501A, -1.5, 0xFE80),
                   VALUE_CASE(DigitalZoomTarget, 0x1010, 1.5, 0x0180), VALUE_CASE(DigitalZoom_CT_Y, 0x118E, 1, 0x0100)});
}

TEST_F(LegacyIspControlsTest, PaxsOffsetControlsWriteTheirFormsAndReadBackAboveEight) {
  auto control = Control<PaxsCamCtrl>(CameraKind::ZTS);
  // Here the words hold the value plus an offset and are read unsigned. Brightness is (-0.25 + 1)
  // × 4096 = 0x0C00. Contrast is (value + 5) × 4096, so 3.5 gives 8.5 × 4096 = 0x8800 and 5 gives
  // 0xA000; both stored values are above eight and set the top bit. Backlight is (-1.5 + 15) × 256
  // = 0x0D80.
  CheckValueCases(*this, Registers(CameraKind::ZTS), *control,
                  {VALUE_CASE(Brightness, 0x313E, -0.25, 0x0C00), VALUE_CASE(Contrast, 0x3144, -5, 0x0000),
                   VALUE_CASE(Contrast, 0x3144, 2, 0x7000), VALUE_CASE(Contrast, 0x3144, 3.5, 0x8800),
                   VALUE_CASE(Contrast, 0x3144, 5, 0xA000), VALUE_CASE(Sharpening, 0x315C, -2, 0x0000),
                   VALUE_CASE(BacklightCompensation, 0x3130, -1.5, 0x0D80),
                   VALUE_CASE(DigitalZoomTarget, 0x3168, 1.5, 0x0180)});
}

TEST_F(LegacyIspControlsTest, IntegerFormsOfBothFamilies) {
  {
    auto control = Control<PaxiCamCtrl>(CameraKind::ZTI);
    auto& registers = Registers(CameraKind::ZTI);
    // Quality 233 lands in the low byte while the word keeps 0x4400 in its high bits.
    ASSERT_EQ(0, control->SetJpegQual(233));
    EXPECT_EQ(0x4400 | 233, registers.Word(0x1018));
    uint8_t quality = 0;
    ASSERT_EQ(0, control->GetJpegQual(&quality));
    EXPECT_EQ(233, quality);
    // On this family gain 64 is written as 64 × 256 = 0x4000; the ZTS case below writes it as
    // plain 64.
    ASSERT_EQ(0, control->SetExposureGain(64));
    EXPECT_EQ(0x4000, registers.Word(0x5006));
    // Throughput is shifted left six bits: 300 << 6 = 19200.
    ASSERT_EQ(0, control->SetThroughPut(300));
    EXPECT_EQ(300 << 6, registers.Word(0x6132));
    // Mode 15 shows in the low nibble of the expected 0x115F.
    ASSERT_EQ(0, control->SetAutoWhiteBalanceMode(15));
    EXPECT_EQ(0x115F, registers.Word(0x5100));
    int mode = 0;
    ASSERT_EQ(0, control->GetAutoWhiteBalanceMode(&mode));
    EXPECT_EQ(15, mode);
    // 70000 is 0x00011170, so its high word 0x0001 goes to 0x500C. The getter must put the full
    // 32-bit value back together.
    ASSERT_EQ(0, control->SetExposureTime(70000));
    uint32_t time = 0;
    ASSERT_EQ(0, control->GetExposureTime(&time));
    EXPECT_EQ(70000u, time);
    EXPECT_EQ(0x0001, registers.Word(0x500C));
    ASSERT_EQ(0, control->SetExposureMaximum(123456));
    ASSERT_EQ(0, control->GetExposureMaximum(&time));
    EXPECT_EQ(123456u, time);
    ASSERT_EQ(0, control->SetTemperature(15000));
    EXPECT_EQ(15000, registers.Word(0x510A));
  }
  // Resets the simulated system between the two families, so the ZTS camera plugs into a fresh
  // state.
  kysim::SimulatedSystem::Instance().Reset();
  {
    auto control = Control<PaxsCamCtrl>(CameraKind::ZTS);
    auto& registers = Registers(CameraKind::ZTS);
    ASSERT_EQ(0, control->SetExposureGain(64));
    EXPECT_EQ(64, registers.Word(0x3124));
    ASSERT_EQ(0, control->SetAutoExposureMode(12));
    EXPECT_EQ(12, registers.Word(0x3116));
    // The 32-bit minimum is split into a high word at 0x310C and a low word at 0x310E.
    ASSERT_EQ(0, control->SetExposureMinimum(0x00012345));
    EXPECT_EQ(0x0001, registers.Word(0x310C));
    EXPECT_EQ(0x2345, registers.Word(0x310E));
  }
}

TEST_F(LegacyIspControlsTest, RefusedValuesLogTheirRangeAndWriteNothing) {
  auto control = Control<PaxiCamCtrl>(CameraKind::ZTI);
  // Clears the request log after plugging, so the empty check below covers only the refused
  // setters.
  device_->Extension()->ClearRequests();
  // Each value sits just outside the range its log line names: gain 0 and 65 around 1 ~ 64,
  // temperature 2299 under 2300, zoom 8.01 over 8. Every one must return -1 and send no extension
  // unit request.
  EXPECT_EQ(-1, control->SetExposureGain(0));
  EXPECT_EQ(-1, control->SetExposureGain(65));
  EXPECT_EQ(-1, control->SetTemperature(2299));
  EXPECT_EQ(-1, control->SetDigitalZoomTarget(8.01));
  EXPECT_EQ(-1, control->SetExposureTime(0));
  EXPECT_EQ(-1, control->SetBrightness(1.01));
  EXPECT_EQ(-1, control->SetGamma(0.3));
  EXPECT_TRUE(Requests(*device_).empty());
  const auto lines = Logged();
  const auto has = [&](const std::string& text) { return Has(lines, text); };
  EXPECT_TRUE(has("Exosure Gain Range: 1 ~ 64x."));
  EXPECT_TRUE(has("Temperature Range: 2300 ~ 15000 K."));
  EXPECT_TRUE(has("Digital Zoom Range: 1 ~ 8x."));
  EXPECT_TRUE(has("Exposure Time range: 1 ~ 1000000 ms."));
  EXPECT_TRUE(has("Brightness range: -1.000000 ~ 1.000000."));
  // Gamma's refusal is matched only by its method tag, under either class name.
  EXPECT_TRUE(has("[PaxiCamCtrl::SetGamma]") || has("[CamCtrl::SetGamma]"));
}

// A value must fit the word its form writes: the largest one is taken, the
// next one and a negative one are refused with the range and write nothing.
TEST_F(LegacyIspControlsTest, IntegerSettersTakeOnlyWhatTheirWordHolds) {
  // Each case gives the largest value that fits, the word that value writes, and values that must
  // be refused. The range text checked below is built from name and largest, so name must match
  // the setter's log wording.
  struct Case {
    CameraKind kind;
    const char* name;
    std::function<int(CamCtrl&, int)> set;
    uint16_t reg;
    int largest;
    uint16_t word;               // what the largest value writes
    std::vector<int> refused;    // values the setter's parameter carries
  } cases[] = {
      // 1100 << 6 would have been cut to 0x1300 and read back as 76.
      {CameraKind::ZTI, "ThroughPut", [](CamCtrl& c, int v) { return c.SetThroughPut(static_cast<uint16_t>(v)); },
       0x6132, 1023, 0xFFC0, {1024, 1100, 0xFFFF}},
      // 0x10009 would have written code 9, AUTO_GAIN, past its firmware gate.
      {CameraKind::ZTI, "AutoExposureMode", [](CamCtrl& c, int v) { return c.SetAutoExposureMode(v); }, 0x5002, 15,
       0x029F, {16, 0x19, 0x10009, -1}},
      {CameraKind::ZTI, "AutoWhiteBalanceMode", [](CamCtrl& c, int v) { return c.SetAutoWhiteBalanceMode(v); },
       0x5100, 15, 0x115F, {16, 0x1000F, -1}},
      {CameraKind::ZTI, "FlipMode", [](CamCtrl& c, int v) { return c.SetFlipMode(v); }, 0x100C, 0xFFFF, 0xFFFF,
       {0x10000, 0x10002, -1}},
      {CameraKind::ZTI, "FlickMode", [](CamCtrl& c, int v) { return c.SetFlickMode(v); }, 0x5440, 0xFFFF, 0xFFFF,
       {0x10000, -1}},
      {CameraKind::ZTS, "AutoExposureMode", [](CamCtrl& c, int v) { return c.SetAutoExposureMode(v); }, 0x3116,
       0xFFFF, 0xFFFF, {0x10000, 0x10009, -1}},
      {CameraKind::ZTS, "EffectMode", [](CamCtrl& c, int v) { return c.SetEffectMode(v); }, 0, 0xFFFF, 0xFFFF,
       {0x10003, -1}},
      {CameraKind::ZTS, "DigitalZoomType", [](CamCtrl& c, int v) { return c.SetDigitalZoomType(v); }, 0x3166, 0xFFFF,
       0xFFFF, {0x18000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.kind == CameraKind::ZTI ? "ZTI " : "ZTS ") << c.name);
    // Each case starts from a reset system with its own camera, so a word left by an earlier case
    // cannot pass as this one's.
    kysim::SimulatedSystem::Instance().Reset();
    std::unique_ptr<CamCtrl> control;
    if (c.kind == CameraKind::ZTI) {
      control = Control<PaxiCamCtrl>(c.kind);
    } else {
      control = Control<PaxsCamCtrl>(c.kind);
    }
    // A reg of 0 stands for EffectMode; its register is looked up in the PAXS table instead of
    // being written into the case.
    const uint16_t reg = c.reg != 0 ? c.reg : PaxsIspRow(LegacyControl::EffectMode)->reg;
    // The largest value must go through and write exactly word. For example, throughput 1023 << 6
    // = 0xFFC0, and mode 15 shows in the low nibble of 0x029F.
    ASSERT_EQ(0, c.set(*control, c.largest));
    EXPECT_EQ(c.word, Registers(c.kind).Word(reg));
    for (const int refused : c.refused) {
      SCOPED_TRACE(refused);
      // Clears the captured log before each refusal, so WaitFor can only match the line this value
      // produced.
      capture_->Clear();
      EXPECT_EQ(-1, c.set(*control, refused));
      EXPECT_EQ(c.word, Registers(c.kind).Word(reg)) << "untouched";
      // The range line reads "<name> range: 0 ~ <largest>.", so ThroughPut's refusals must log
      // "ThroughPut range: 0 ~ 1023.".
      EXPECT_TRUE(capture_->WaitFor(std::string(c.name) + " range: 0 ~ " + std::to_string(c.largest) + ".",
                                    std::chrono::seconds(5)));
    }
  }
}

TEST_F(LegacyIspControlsTest, PaxsHasNoWhiteBalanceQxQy) {
  auto control = Control<PaxsCamCtrl>(CameraKind::ZTS);
  device_->Extension()->ClearRequests();
  double value = 7;
  // ZTS has no WhiteBalanceQx or Qy. Both calls fail, the output keeps its 7, and no request
  // reaches the extension unit.
  EXPECT_EQ(-1, control->GetWhiteBalanceQx(&value));
  EXPECT_EQ(-1, control->SetWhiteBalanceQy(0.5));
  EXPECT_EQ(7, value);
  EXPECT_TRUE(Requests(*device_).empty());
}

TEST_F(LegacyIspControlsTest, PaxiAutoGainNeedsItsUsbFirmware) {
  struct Case {
    std::array<uint8_t, 4> firmware;
    int result;
  };
  for (const Case& c : {Case{{24, 7, 3, 0}, -1}, Case{{24, 7, 3, 1}, 0}}) {
    SCOPED_TRACE(int(c.firmware[3]));
    kysim::SimulatedSystem::Instance().Reset();
    auto control = Control<PaxiCamCtrl>(CameraKind::ZTI, c.firmware);
    auto& registers = Registers(CameraKind::ZTI);
    // 0x2020 takes the frame rate shifted left eight bits, as SetMaxFPS writes it in the next
    // test. The mode word's low nibble starts at C, and writes are cleared afterwards so only the
    // setter's writes count.
    registers.SetWord(0x2020, 30 << 8);
    registers.SetWord(0x5002, 0x029C);
    registers.ClearWrites();
    EXPECT_EQ(c.result, control->SetAutoExposureMode(9));
    if (c.result == 0) {
      // Only the low nibble changes, 0x029C to 0x0299. The exposure becomes one frame time,
      // 1000000 / 30 = 33333, split into a high word at 0x500C and a low word at 0x500E.
      EXPECT_EQ(0x0299, registers.Word(0x5002));
      EXPECT_EQ(1000000u / 30, (uint32_t(registers.Word(0x500C)) << 16) | registers.Word(0x500E));
    } else {
      // A refused mode 9 must not touch any register, not even the mode word.
      EXPECT_TRUE(registers.Writes().empty());
    }
  }
}

TEST_F(LegacyIspControlsTest, PaxiFrameRateZeroHasNoFrameTime) {
  auto control = Control<PaxiCamCtrl>(CameraKind::ZTI);
  auto& registers = Registers(CameraKind::ZTI);
  // A frame rate of 0 gives no frame time to derive, so mode 9 is refused.
  registers.SetWord(0x2020, 0);
  registers.ClearWrites();
  EXPECT_EQ(-1, control->SetAutoExposureMode(9));
  // Puts the mode word into mode 9 directly, so the SetMaxFPS calls below run under it.
  registers.SetWord(0x5002, 0x0299);
  EXPECT_EQ(-1, control->SetMaxFPS(0));
  // Covers both refusals, since writes were cleared before either of them.
  EXPECT_TRUE(registers.Writes().empty());
  // Under mode 9 a frame rate also sets the exposure.
  ASSERT_EQ(0, control->SetMaxFPS(25));
  EXPECT_EQ(25 << 8, registers.Word(0x2020));
  // 25 fps gives 1000000 / 25 = 40000 as the new exposure, spread over the same two words.
  EXPECT_EQ(40000u, (uint32_t(registers.Word(0x500C)) << 16) | registers.Word(0x500E));
}

TEST_F(LegacyIspControlsTest, PaxsAutoGainGates) {
  struct Case {
    const char* name;
    std::array<uint8_t, 4> usb;
    std::array<uint8_t, 4> module;
    bool usbUnreadable;
    int result;
  };
  // The first two cases each fail on one version, and the third passes both. In the fourth the USB
  // version cannot be read, yet the setter still goes ahead with a module that is new enough.
  const Case cases[] = {
      {"usb 24.07.03.00", {24, 7, 3, 0}, {25, 1, 1, 0}, false, -1},
      {"module 24.07.01.00", {24, 7, 3, 1}, {24, 7, 1, 0}, false, -1},
      {"both new enough", {24, 7, 3, 1}, {24, 7, 1, 1}, false, 0},
      {"usb version unreadable", {24, 7, 3, 0}, {24, 7, 1, 1}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kysim::SimulatedSystem::Instance().Reset();
    auto control = Control<PaxsCamCtrl>(CameraKind::ZTS, c.usb);
    device_->ModuleMcu()->SetFirmwareVersion(c.module);
    // Makes get requests on selector 1 fail, which is how this case leaves the USB version
    // unreadable.
    if (c.usbUnreadable) device_->Extension()->AddFault({.set = false, .selector = 1u});
    // Cleared after plugging and setting the module version, so the empty check covers only the
    // setter.
    device_->ModuleMcu()->ClearWrites();
    EXPECT_EQ(c.result, control->SetAutoExposureMode(9));
    if (c.result == 0) {
      EXPECT_EQ(9, device_->ModuleMcu()->Word(0x3116));
    } else {
      EXPECT_TRUE(device_->ModuleMcu()->Writes().empty());
    }
  }
}

TEST_F(LegacyIspControlsTest, AFailingSecondExposureWriteFailsTheOperation) {
  auto control = Control<PaxiCamCtrl>(CameraKind::ZTI);
  int registerSets = 0;
  // Counts set requests on selector 5, which carry the register writes. Exposure time takes two of
  // them, and per the log line below the second goes to 0x500E.
  device_->Extension()->SetRequestHook([&](const kysim::ExtensionUnitRequest& request) {
    // The hook runs before the unit answers: the fault takes the second write.
    if (request.set && request.selector == 5 && ++registerSets == 2) {
      device_->Extension()->AddFault({.set = true, .selector = 5u, .remaining = 1});
    }
  });
  // The first word is written but the second fails, so the whole call must fail and log no success
  // line.
  EXPECT_EQ(-1, control->SetExposureTime(5000));
  // Removes the hook before the locals it captures go out of scope.
  device_->Extension()->SetRequestHook(nullptr);
  EXPECT_EQ(2, registerSets);
  const auto lines = Logged();
  const auto has = [&](const std::string& text) { return Has(lines, text); };
  EXPECT_TRUE(has("I2C Write Fail! AddrReg=500e"));
  EXPECT_FALSE(has("Set Exposure Time : 5000 us."));
}

TEST_F(LegacyIspControlsTest, TestPatternKeepsTheHighNibbleAndIsReturned) {
  auto control = Control<PaxiCamCtrl>(CameraKind::ZTI);
  auto& registers = Registers(CameraKind::ZTI);
  // Presets the high nibble to A, so the setter keeping those bits can be seen.
  registers.SetWord(0x600C, 0xA000);
  ASSERT_EQ(0, control->SetISPTestPattern(0x1234));
  // The low 12 bits come from 0x1234 (0x234), the preset A stays on top, and the value's own top
  // nibble 1 is dropped.
  EXPECT_EQ(0xA234, registers.Word(0x600C));
  uint32_t pattern = 0;
  // The getter returns the pattern and also stores it through its argument.
  EXPECT_EQ(0x234, control->GetISPTestPattern(&pattern));
  EXPECT_EQ(0x234u, pattern);
}

}  // namespace
