// The ZTI camera's ISP controls over the simulated image processor: register
// access through selector 5, each control's encoding, range and refusal, the
// AUTO_GAIN exposure, time stamp and frame count with their resets, eHDR.
#include "core/isp/zti_isp_controls.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/camera/kx_zti_camera.h"
#include "core/logging/sdk_logger.h"
#include "simulated_camera_fixture.h"
#include "simulator/extension_unit.h"
#include "simulator/image_processor.h"
#include "support/log_capture.h"

namespace {

using Version = std::array<uint8_t, 4>;
using Writes = std::vector<std::pair<uint32_t, uint16_t>>;

// Extension-unit selector that carries single register reads and writes; the tests compare request
// selectors against it and inject faults on it.
constexpr uint32_t kRegisterSelector = 5;

// Lets the debug lines through while a test checks them.
class ScopedDebugLevel {
 public:
  // Keeps the level in force before lowering it to debug, so the destructor restores it even when
  // an assertion leaves the test early.
  ScopedDebugLevel() : level_(SdkLogger()->level()) { SdkLogger()->set_level(spdlog::level::debug); }
  ~ScopedDebugLevel() { SdkLogger()->set_level(level_); }

 private:
  spdlog::level::level_enum level_;
};

// Each test plugs its own simulated ZTI device through Open and inspects that device's image
// processor and extension unit directly.
class ZtiIspControlsTest : public ::testing::Test {
 protected:
  // Resetting on both sides leaves no plugged camera, recorded write or fault from one test in the
  // next.
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }

  // An opened camera over a freshly plugged ZTI device, with the records cleared.
  std::shared_ptr<KxZTICamera> Open(Version firmware = {24, 7, 3, 0}, uint16_t pid = 0x0301) {
    // Starts from the default ZTI configuration; only firmware and product id change, the two
    // inputs that gate AUTO_GAIN and eHDR in these tests.
    kysim::CameraConfig config = kysim::CameraConfig::Default(kysim::CameraKind::ZTI);
    config.firmwareVersion = firmware;
    config.pid = pid;
    auto& system = kysim::SimulatedSystem::Instance();
    // device_ is kept so Isp() and the extension-unit checks reach the same simulated device the
    // camera talks to.
    device_ = system.PlugCamera(config);
    device_->Stream().SetPacing(false);
    // The camera just plugged is the last entry in the system's list, so its index is the count
    // minus one; after a Reset and one plug that is index 0.
    auto camera = kytest::MakeCamera<KxZTICamera>(static_cast<int>(system.Cameras().size()) - 1);
    EXPECT_EQ(0, camera->Open());
    // Open itself talks to the device, so both records are cleared to leave only the traffic made
    // by the test.
    Isp().ClearWrites();
    device_->Extension()->ClearRequests();
    return camera;
  }

  // Dereferences device_, so Open must have run first.
  kysim::ImageProcessor& Isp() { return *device_->Isp(); }

  // Every 16-bit register write the image processor received, oldest first.
  Writes IspWrites() {
    Writes writes;
    for (const auto& write : Isp().Writes()) {
      // The bound needs two bytes left, so a trailing odd byte yields no word.
      for (size_t at = 0; at + 1 < write.data.size(); at += 2) {
        writes.emplace_back(write.reg + static_cast<uint32_t>(at),
                            static_cast<uint16_t>((write.data[at] << 8) | write.data[at + 1]));
      }
    }
    return writes;
  }

  std::shared_ptr<kysim::CameraDevice> device_;
};

// ---- register access -------------------------------------------------------

TEST_F(ZtiIspControlsTest, RegisterAccessUsesSelectorFiveRecords) {
  auto camera = Open();
  ASSERT_EQ(0, camera->AP1302I2CWrite(0x7002, 0xA1B2));
  uint16_t value = 0;
  ASSERT_EQ(0, camera->AP1302I2CRead(0x7002, value));
  EXPECT_EQ(0xA1B2, value);

  auto requests = device_->Extension()->Requests();
  // One set request for the write, then two for the read: a set naming the register, then a get
  // that fetches the answer.
  ASSERT_EQ(3u, requests.size());
  EXPECT_TRUE(requests[0].set);
  EXPECT_EQ(kRegisterSelector, requests[0].selector);
  // First byte 0 marks a write, then the address high byte first, then the value high byte first.
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x70, 0x02, 0xA1, 0xB2}), requests[0].data);
  EXPECT_TRUE(requests[1].set);
  // A read sends byte 1 with the address and a zero value, then collects the five-byte reply with
  // a get on the same selector.
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x70, 0x02, 0x00, 0x00}), requests[1].data);
  EXPECT_FALSE(requests[2].set);
  EXPECT_EQ(kRegisterSelector, requests[2].selector);
  EXPECT_EQ(5u, requests[2].length);
  // The simulated register holds the written word, which is why the read above returns it.
  EXPECT_EQ(0xA1B2, Isp().Word(0x7002));
}

TEST_F(ZtiIspControlsTest, FailedRegisterAccessKeepsTheOutput) {
  auto camera = Open();
  // Stalls get requests on the register selector, so every read path fails while sets still pass.
  device_->Extension()->AddFault({false, kRegisterSelector, kysim::kRequestStalled, -1});
  // The sentinel shows a failed read leaves the output as it was.
  uint16_t value = 0x1234;
  EXPECT_EQ(-1, camera->AP1302I2CRead(0x7000, value));
  EXPECT_EQ(0x1234, value);
  double brightness = 9.0;
  int flag = 7;
  // The brightness getter reads through the same selector, so it fails too and keeps 9.0.
  EXPECT_EQ(-1, camera->GetBrightness(brightness, flag));
  EXPECT_EQ(9.0, brightness);

  device_->Extension()->ClearFaults();
  // Now the set side stalls, which blocks writes and also the set that starts each read.
  device_->Extension()->AddFault({true, kRegisterSelector, kysim::kRequestStalled, -1});
  EXPECT_EQ(-1, camera->AP1302I2CWrite(0x7000, 1));
  EXPECT_EQ(-1, camera->SetBrightness(0.5));
  // No word reached the image processor from either failed write.
  EXPECT_TRUE(IspWrites().empty());
}

// ---- encodings ----------------------------------------------------------------

struct FloatingCase {
  const char* name;
  int (KxZTICamera::*set)(double);
  int (KxZTICamera::*get)(double&, int&);
  double value;
  uint16_t reg;
  uint16_t word;
  // Value decoded from the written word; it differs from value where encoding drops precision,
  // e.g. gamma 2.2 times 4096 is 9011.2, stored as 0x2333 (9011), read back as 9011/4096.
  double readBack;
};

// Brightness, contrast, gamma, saturation, sharpness and denoise are two's-complement words in
// units of 1/4096; zoom, pan and tilt are in units of 1/256; backlight is a signed high byte plus
// a low-byte fraction in 1/256.
TEST_F(ZtiIspControlsTest, FloatingControlsEncodeAndDecodeTheirRegisters) {
  const FloatingCase cases[] = {
      {"brightness 0.5", &KxZTICamera::SetBrightness, &KxZTICamera::GetBrightness, 0.5, 0x7000, 0x0800, 0.5},
      {"brightness -0.5", &KxZTICamera::SetBrightness, &KxZTICamera::GetBrightness, -0.5, 0x7000, 0xF800, -0.5},
      {"brightness 1", &KxZTICamera::SetBrightness, &KxZTICamera::GetBrightness, 1.0, 0x7000, 0x1000, 1.0},
      {"brightness -1", &KxZTICamera::SetBrightness, &KxZTICamera::GetBrightness, -1.0, 0x7000, 0xF000, -1.0},
      {"contrast -1.25", &KxZTICamera::SetContrast, &KxZTICamera::GetContrast, -1.25, 0x7002, 0xEC00, -1.25},
      {"contrast -5", &KxZTICamera::SetContrast, &KxZTICamera::GetContrast, -5.0, 0x7002, 0xB000, -5.0},
      {"gamma 2.2", &KxZTICamera::SetGamma, &KxZTICamera::GetGamma, 2.2, 0x700A, 0x2333, 9011.0 / 4096},
      {"gamma 7.9", &KxZTICamera::SetGamma, &KxZTICamera::GetGamma, 7.9, 0x700A, 0x7E66, 32358.0 / 4096},
      {"saturation 5", &KxZTICamera::SetSaturation, &KxZTICamera::GetSaturation, 5.0, 0x7006, 0x5000, 5.0},
      {"sharpness -0.3", &KxZTICamera::SetSharpness, &KxZTICamera::GetSharpness, -0.3, 0x7010, 0xFB34,
       -1228.0 / 4096},
      {"denoise 1.75", &KxZTICamera::SetDenoise, &KxZTICamera::GetDenoise, 1.75, 0x700C, 0x1C00, 1.75},
      {"zoom 2.5", &KxZTICamera::SetDigitalZoom, &KxZTICamera::GetDigitalZoom, 2.5, 0x1010, 0x0280, 2.5},
      {"zoom 8", &KxZTICamera::SetDigitalZoom, &KxZTICamera::GetDigitalZoom, 8.0, 0x1010, 0x0800, 8.0},
      {"pan 0.5", &KxZTICamera::SetPan, &KxZTICamera::GetPan, 0.5, 0x118C, 0x0080, 0.5},
      {"tilt 0.3", &KxZTICamera::SetTilt, &KxZTICamera::GetTilt, 0.3, 0x118E, 0x004C, 76.0 / 256},
      {"backlight -1.5", &KxZTICamera::SetBacklightCompensation, &KxZTICamera::GetBacklightCompensation, -1.5,
       0x501A, 0xFE80, -1.5},
      {"backlight -15", &KxZTICamera::SetBacklightCompensation, &KxZTICamera::GetBacklightCompensation, -15.0,
       0x501A, 0xF100, -15.0},
      {"backlight 15", &KxZTICamera::SetBacklightCompensation, &KxZTICamera::GetBacklightCompensation, 15.0,
       0x501A, 0x0F00, 15.0},
      {"backlight 2.25", &KxZTICamera::SetBacklightCompensation, &KxZTICamera::GetBacklightCompensation, 2.25,
       0x501A, 0x0240, 2.25},
  };
  auto camera = Open();
  for (const FloatingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Isp().ClearWrites();
    // Calls the setter through the member-function pointer held by the case.
    ASSERT_EQ(0, ((*camera).*c.set)(c.value));
    // Each floating setter writes exactly one word.
    EXPECT_EQ((Writes{{c.reg, c.word}}), IspWrites());
    // Both outputs start at 99 so the check proves the getter wrote them; every case expects flag
    // 0.
    double value = 99;
    int flag = 99;
    ASSERT_EQ(0, ((*camera).*c.get)(value, flag));
    EXPECT_DOUBLE_EQ(c.readBack, value);
    EXPECT_EQ(0, flag);
  }
}

struct IntegerCase {
  const char* name;
  // A callable instead of a member pointer because the setters take different argument types.
  std::function<int(KxZTICamera&)> set;
  Writes writes;
};

// Gain and max fps go in the high byte; throughput is shifted left six bits (700, 0x02BC, becomes
// 0xAF00); JPEG quality goes in the low byte under a fixed 0x44, and 300 leaves 0x2C there, its
// low eight bits.
TEST_F(ZtiIspControlsTest, IntegerControlsWriteTheirCodes) {
  const IntegerCase cases[] = {
      {"exposure mode 0", [](KxZTICamera& c) { return c.SetExposureMode(0); }, {{0x5002, 0x0290}}},
      {"exposure mode 1", [](KxZTICamera& c) { return c.SetExposureMode(1); }, {{0x5002, 0x029C}}},
      {"white balance 0", [](KxZTICamera& c) { return c.SetWhiteBalanceMode(0); }, {{0x5100, 0x1157}}},
      {"white balance 1", [](KxZTICamera& c) { return c.SetWhiteBalanceMode(1); }, {{0x5100, 0x115F}}},
      {"effect 0", [](KxZTICamera& c) { return c.SetSpecialEffects(0); }, {{0x1016, 0}}},
      {"effect 1", [](KxZTICamera& c) { return c.SetSpecialEffects(1); }, {{0x1016, 3}}},
      {"effect 2", [](KxZTICamera& c) { return c.SetSpecialEffects(2); }, {{0x1016, 6}}},
      {"effect 3", [](KxZTICamera& c) { return c.SetSpecialEffects(3); }, {{0x1016, 7}}},
      {"effect 4", [](KxZTICamera& c) { return c.SetSpecialEffects(4); }, {{0x1016, 15}}},
      {"flicker 0", [](KxZTICamera& c) { return c.SetFlickMode(0); }, {{0x5440, 0x0000}}},
      {"flicker 1", [](KxZTICamera& c) { return c.SetFlickMode(1); }, {{0x5440, 0x3201}}},
      {"flicker 2", [](KxZTICamera& c) { return c.SetFlickMode(2); }, {{0x5440, 0x3C01}}},
      {"flicker 3", [](KxZTICamera& c) { return c.SetFlickMode(3); }, {{0x5440, 0x000E}}},
      {"gain 8", [](KxZTICamera& c) { return c.SetGain(8); }, {{0x5006, 0x0800}}},
      {"gain 64", [](KxZTICamera& c) { return c.SetGain(64); }, {{0x5006, 0x4000}}},
      {"temperature", [](KxZTICamera& c) { return c.SetWhiteBalanceTemperature(6500); }, {{0x510A, 6500}}},
      {"flip 3", [](KxZTICamera& c) { return c.SetFlip(3); }, {{0x100C, 3}}},
      {"jpeg 233", [](KxZTICamera& c) { return c.SetJpegQuality(233); }, {{0x1018, 0x44E9}}},
      {"jpeg 300", [](KxZTICamera& c) { return c.SetJpegQuality(300); }, {{0x1018, 0x442C}}},
      {"throughput", [](KxZTICamera& c) { return c.SetThroughPut(0x02BC); }, {{0x6132, 0xAF00}}},
      {"max fps manual", [](KxZTICamera& c) { return c.SetMaxFPS(60); }, {{0x2020, 0x3C00}}},
      {"exposure 33333", [](KxZTICamera& c) { return c.SetExposure(33333); }, {{0x500C, 0x0000}, {0x500E, 33333}}},
      {"exposure 1000000", [](KxZTICamera& c) { return c.SetExposure(1000000); },
       {{0x500C, 0x000F}, {0x500E, 0x4240}}},
      // Exposure limits go through the tunnel as two big-endian words.
      {"exposure minimum", [](KxZTICamera& c) { return c.SetExposureMinimum(16666); },
       {{0x2024, 0x0000}, {0x2026, 0x411A}}},
      {"exposure maximum", [](KxZTICamera& c) { return c.SetExposureMaximum(0x00012345); },
       {{0x2028, 0x0001}, {0x202A, 0x2345}}},
  };
  auto camera = Open();  // exposure mode manual (0x029C)
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Isp().ClearWrites();
    // Every setter returns 0 and writes exactly the listed words, in order.
    EXPECT_EQ(0, c.set(*camera));
    EXPECT_EQ(c.writes, IspWrites());
  }
}

TEST_F(ZtiIspControlsTest, IntegerReadsDecodeTheirRegisters) {
  auto camera = Open();
  // GetCurrentGain returns only the low byte of 0x00F4: 0x1234 reads as 0x34.
  Isp().SetWord(0x00F4, 0x1234);
  // Current exposure is the high word at 0x00E8 and the low word at 0x00EA: 0x0001 and 0x86A0 join
  // to 0x186A0, 100000.
  Isp().SetWord(0x00E8, 0x0001);
  Isp().SetWord(0x00EA, 0x86A0);
  // Max fps is the high byte only, so 0x3C07 reads as 60 and the low 7 is ignored.
  Isp().SetWord(0x2020, 0x3C07);
  Isp().SetWord(0x6132, 0xAF3F);
  // Flip takes the low two bits: 0xF6 gives 2.
  Isp().SetWord(0x100C, 0x00F6);
  Isp().SetWord(0x1018, 0x44E9);
  // Load stores the bytes consecutively from 0x2024, filling the minimum at 0x2024/0x2026 and the
  // maximum at 0x2028/0x202A.
  Isp().Load(0x2024, {0x00, 0x00, 0x41, 0x1A, 0x00, 0x02, 0x00, 0x03});  // minimum, maximum

  uint8_t gain = 0;
  ASSERT_EQ(0, camera->GetCurrentGain(gain));
  EXPECT_EQ(0x34, gain);
  uint32_t exposure = 0;
  ASSERT_EQ(0, camera->GetCurrentExposure(exposure));
  EXPECT_EQ(100000u, exposure);
  uint8_t fps = 0;
  ASSERT_EQ(0, camera->GetMaxFPS(fps));
  EXPECT_EQ(60, fps);
  uint16_t throughput = 0;
  ASSERT_EQ(0, camera->GetThroughPut(throughput));
  // The read drops the low six bits: 0xAF3F shifted right six is 700, the value written as 0xAF00
  // earlier.
  EXPECT_EQ(0xAF3F >> 6, throughput);
  int value = -1;
  int flag = -1;
  ASSERT_EQ(0, camera->GetFlip(value, flag));
  EXPECT_EQ(2, value);
  ASSERT_EQ(0, camera->GetJpegQuality(value, flag));
  EXPECT_EQ(233, value);
  ASSERT_EQ(0, camera->GetExposureMinimum(value, flag));
  EXPECT_EQ(16666, value);
  ASSERT_EQ(0, camera->GetExposureMaximum(value, flag));
  EXPECT_EQ(0x00020003, value);
}

struct CodeReadCase {
  const char* name;
  int (KxZTICamera::*get)(int&, int&);
  uint16_t reg;
  uint16_t word;
  int index;  // -1: no code matches, the output stays
};

// Mode codes are 0x0290, 0x029C and 0x0299; exposure mode ignores high bits, so 0xF29C still reads
// as manual, and white balance looks only at low bits, while flicker needs the whole word to equal
// a code.
TEST_F(ZtiIspControlsTest, CodeTablesReadTheFirstMatchingCode) {
  const CodeReadCase cases[] = {
      {"AUTO_GAIN", &KxZTICamera::GetExposureMode, 0x5002, 0x0299, 2},
      {"manual, other high bits", &KxZTICamera::GetExposureMode, 0x5002, 0xF29C, 1},
      {"exposure unmatched", &KxZTICamera::GetExposureMode, 0x5002, 0x0295, -1},
      {"white balance auto", &KxZTICamera::GetWhiteBalanceMode, 0x5100, 0x115F, 1},
      {"white balance low bits only", &KxZTICamera::GetWhiteBalanceMode, 0x5100, 0x0007, 0},
      {"effect 15", &KxZTICamera::GetSpecialEffects, 0x1016, 0x00FF, 4},
      {"flicker 60 Hz", &KxZTICamera::GetFlickMode, 0x5440, 0x3C01, 2},
      {"flicker compares the whole word", &KxZTICamera::GetFlickMode, 0x5440, 0x3C0E, -1},
  };
  auto camera = Open();
  for (const CodeReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Isp().SetWord(c.reg, c.word);
    // Starting at 42 shows an unmatched word leaves the index untouched while the getter still
    // returns 0.
    int index = 42;
    int flag = 42;
    ASSERT_EQ(0, ((*camera).*c.get)(index, flag));
    EXPECT_EQ(c.index == -1 ? 42 : c.index, index);
  }
}

TEST_F(ZtiIspControlsTest, FlagsFollowTheModes) {
  auto camera = Open();
  struct ModeCase {
    uint16_t exposureMode;
    int exposureFlag;  // GetExposure: manual
    int limitFlag;     // GetExposureMinimum, GetExposureMaximum: not manual
    int gainFlag;      // GetGain: not mode 0
  };
  // 0x0295 matches no mode code, yet its flags equal those of mode 0; the exposure and gain
  // registers stay unchanged across the loop, so only the flags vary.
  const ModeCase modes[] = {{0x0290, 0, 1, 0}, {0x029C, 1, 0, 1}, {0x0299, 0, 1, 1}, {0x0295, 0, 1, 0}};
  for (const ModeCase& m : modes) {
    SCOPED_TRACE(m.exposureMode);
    Isp().SetWord(0x5002, m.exposureMode);
    int value = 0;
    int flag = -1;
    ASSERT_EQ(0, camera->GetExposure(value, flag));
    EXPECT_EQ(33333, value);
    EXPECT_EQ(m.exposureFlag, flag);
    ASSERT_EQ(0, camera->GetExposureMinimum(value, flag));
    EXPECT_EQ(m.limitFlag, flag);
    ASSERT_EQ(0, camera->GetExposureMaximum(value, flag));
    EXPECT_EQ(m.limitFlag, flag);
    ASSERT_EQ(0, camera->GetGain(value, flag));
    EXPECT_EQ(1, value);
    EXPECT_EQ(m.gainFlag, flag);
  }

  // Auto white balance sets the temperature flag to 1, and manual clears it; the temperature reads
  // 5000 either way.
  ASSERT_EQ(0, camera->SetWhiteBalanceMode(1));
  int kelvin = 0;
  int flag = -1;
  ASSERT_EQ(0, camera->GetWhiteBalanceTemperature(kelvin, flag));
  EXPECT_EQ(5000, kelvin);
  EXPECT_EQ(1, flag);
  ASSERT_EQ(0, camera->SetWhiteBalanceMode(0));
  ASSERT_EQ(0, camera->GetWhiteBalanceTemperature(kelvin, flag));
  EXPECT_EQ(0, flag);
}

// ---- refusals -------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::function<int(KxZTICamera&, double)> set;
  double lowest;
  double highest;
  double below;
  double above;
  const char* function;
  const char* range;  // null: refused without a line
};

// For each control both ends must be taken, and the value just past each end refused with -1, no
// register write, and exactly one error line shaped "[function][...] range".
TEST_F(ZtiIspControlsTest, EveryRangeTakesItsEndsAndRefusesBeyondWithItsMessage) {
  const RefusalCase cases[] = {
      {"brightness", [](KxZTICamera& c, double v) { return c.SetBrightness(v); }, -1, 1, -1.01, 1.01,
       "KxZTICamera::SetBrightness", "Brightness Range: -1 ~ 1"},
      {"gamma", [](KxZTICamera& c, double v) { return c.SetGamma(v); }, 0.4, 7.9, 0.39, 7.91,
       "KxZTICamera::SetGamma", "Gamma Range: 0.4 ~ 7.9"},
      {"saturation", [](KxZTICamera& c, double v) { return c.SetSaturation(v); }, 0, 5, -0.01, 5.01,
       "KxZTICamera::SetSaturation", "Saturation Range: 0 ~ 5"},
      {"contrast", [](KxZTICamera& c, double v) { return c.SetContrast(v); }, -5, 5, -5.01, 5.01,
       "KxZTICamera::SetContrast", "Contrast Range: -5 ~ 5"},
      {"sharpness", [](KxZTICamera& c, double v) { return c.SetSharpness(v); }, -2, 2, -2.01, 2.01,
       "KxZTICamera::SetSharpness", "Sharpness Range: -2 ~ 2"},
      {"denoise", [](KxZTICamera& c, double v) { return c.SetDenoise(v); }, -2, 2, -2.01, 2.01,
       "KxZTICamera::SetDenoise", "Denoise Range: -2 ~ 2"},
      {"zoom", [](KxZTICamera& c, double v) { return c.SetDigitalZoom(v); }, 1, 8, 0.9, 8.01,
       "KxZTICamera::SetDigitalZoom", "Digital Zoom Range: 1 ~ 8"},
      {"pan", [](KxZTICamera& c, double v) { return c.SetPan(v); }, 0, 1, -0.01, 1.5, "KxZTICamera::SetPan",
       "Pan Range: 0 ~ 1"},
      {"tilt", [](KxZTICamera& c, double v) { return c.SetTilt(v); }, 0, 1, -0.01, 1.01, "KxZTICamera::SetTilt",
       "Tilt Range: 0 ~ 1"},
      {"backlight", [](KxZTICamera& c, double v) { return c.SetBacklightCompensation(v); }, -15, 15, -15.5, 15.5,
       nullptr, nullptr},
      {"exposure mode", [](KxZTICamera& c, double v) { return c.SetExposureMode(static_cast<int>(v)); }, 0, 2, -1,
       3, "KxZTICamera::SetExposureMode", "Exposure Mode Range: 0 ~ 2"},
      {"exposure", [](KxZTICamera& c, double v) { return c.SetExposure(static_cast<uint32_t>(v)); }, 1, 1000000, 0,
       1000001, "KxZTICamera::SetExposure", "Exposure Time Range: 1 ~ 1000000"},
      {"exposure minimum", [](KxZTICamera& c, double v) { return c.SetExposureMinimum(static_cast<uint32_t>(v)); },
       1, 1000000, 0, 1000001, "KxZTICamera::SetExposureMinimum", "Exposure Time Range: 1 ~ 1000000"},
      {"exposure maximum", [](KxZTICamera& c, double v) { return c.SetExposureMaximum(static_cast<uint32_t>(v)); },
       1, 1000000, 0, 1000001, "KxZTICamera::SetExposureMaximum", "Exposure Time Range: 1 ~ 1000000"},
      {"gain", [](KxZTICamera& c, double v) { return c.SetGain(static_cast<int>(v)); }, 1, 64, 0, 65,
       "KxZTICamera::SetGain", "Gain Range: 1 ~ 64"},
      {"white balance mode", [](KxZTICamera& c, double v) { return c.SetWhiteBalanceMode(static_cast<int>(v)); }, 0,
       1, -1, 2, "KxZTICamera::SetWhiteBalanceMode", "White Balance Mode Range: 0 ~ 1"},
      {"temperature",
       [](KxZTICamera& c, double v) { return c.SetWhiteBalanceTemperature(static_cast<uint32_t>(v)); }, 2300,
       15000, 2299, 15001, "KxZTICamera::SetWhiteBalanceTemperature", "White Balance Temperature Range: 2300 ~ 15000"},
      {"special effects", [](KxZTICamera& c, double v) { return c.SetSpecialEffects(static_cast<int>(v)); }, 0, 4,
       -1, 5, "KxZTICamera::SetSpecialEffects", "Special Effects Range: 0 ~ 4"},
      // Flip takes its value as unsigned: -1 is far above the range.
      {"flip", [](KxZTICamera& c, double v) { return c.SetFlip(static_cast<uint32_t>(static_cast<int64_t>(v))); }, 0, 3, -1,
       4, "KxZTICamera::SetFlip", "Flip Range: 0 ~ 3"},
      {"flick mode", [](KxZTICamera& c, double v) { return c.SetFlickMode(static_cast<int>(v)); }, 0, 3, -1, 4,
       "KxZTICamera::SetFlickMode", "Flick Mode Range: 0 ~ 3"},
      {"eHDR mode", [](KxZTICamera& c, double v) { return c.SeteHDRMode(static_cast<int>(v)); }, 0, 1, -1, 2,
       "KxZTICamera::SeteHDRMode", "eHDR Mode Range: 0 ~ 1"},
      {"eHDR minimum", [](KxZTICamera& c, double v) { return c.SeteHDRMinimum(static_cast<int>(v)); }, 1, 4, 0, 5,
       "KxZTICamera::SeteHDRMinimum", "eHDR Exposure Min Number Range: 1 ~ 4"},
      {"eHDR maximum", [](KxZTICamera& c, double v) { return c.SeteHDRMaximum(static_cast<int>(v)); }, 1, 4, 0, 5,
       "KxZTICamera::SeteHDRMaximum", "eHDR Exposure Max Number Range: 1 ~ 4"},
      // Ten bits: 1024 would come back as 0. Unsigned, so the widest value stands for one below.
      {"throughput", [](KxZTICamera& c, double v) { return c.SetThroughPut(static_cast<uint16_t>(v)); }, 0, 1023,
       0xFFFF, 1024, "KxZTICamera::SetThroughPut", "ThroughPut Range: 0 ~ 1023"},
  };
  // AUTO_GAIN allowed, eHDR sensor.
  auto camera = Open({24, 7, 3, 1}, 0x0821);
  // Created after Open, and cleared before each refusal, so only the refusal's own lines are
  // counted.
  kytest::LogCapture capture({SdkLogger()});
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (double accepted : {c.lowest, c.highest}) {
      // Accepted eHDR limits rewrite this word, and a minimum of 4 would make a following maximum
      // of 1 fail its order check, so the word is restored before every accepted call.
      Isp().SetWord(0x71EA, 0x0021);  // eHDR exposures 1 to 4: both ends fit
      EXPECT_EQ(0, c.set(*camera, accepted)) << accepted;
    }
    for (double refused : {c.below, c.above}) {
      SCOPED_TRACE(refused);
      Isp().ClearWrites();
      capture.Clear();
      EXPECT_EQ(-1, c.set(*camera, refused));
      // A refused value never reaches the image processor.
      EXPECT_TRUE(IspWrites().empty());
      auto lines = capture.Entries();
      if (c.range == nullptr) {
        EXPECT_TRUE(lines.empty());
        continue;
      }
      ASSERT_EQ(1u, lines.size());
      EXPECT_EQ(spdlog::level::err, lines[0].level);
      // The line must begin with the bracketed function name followed by a second bracket.
      EXPECT_EQ(0u, lines[0].text.find(std::string("[") + c.function + "]["));
      EXPECT_NE(std::string::npos, lines[0].text.find(std::string("] ") + c.range)) << lines[0].text;
      // The range text must end the line, so nothing follows it.
      EXPECT_EQ(lines[0].text.size(), lines[0].text.find(c.range) + std::string(c.range).size());
    }
  }
}

// NaN compares false with every bound, yet all three setters refuse it and nothing is written;
// only brightness's error line is checked, backlight's refusals carrying no line.
TEST_F(ZtiIspControlsTest, NotANumberIsRefused) {
  auto camera = Open();
  kytest::LogCapture capture({SdkLogger()});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(-1, camera->SetBrightness(nan));
  EXPECT_EQ(-1, camera->SetDigitalZoom(nan));
  EXPECT_EQ(-1, camera->SetBacklightCompensation(nan));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "Brightness Range: -1 ~ 1"));
  EXPECT_TRUE(IspWrites().empty());
}

// ---- exposure mode, AUTO_GAIN and the frame rate --------------------------------

TEST_F(ZtiIspControlsTest, AutoGainNeedsTheFirmwareAndExposesOneFrame) {
  struct GateCase {
    Version firmware;
    bool allowed;
  };
  const GateCase cases[] = {
      {{24, 7, 3, 0}, false}, {{24, 7, 2, 9}, false}, {{23, 12, 9, 9}, false},
      {{24, 7, 3, 1}, true},  {{24, 7, 4, 0}, true},  {{25, 1, 0, 0}, true},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.firmware[0]) << "." << int(c.firmware[1]) << "." << int(c.firmware[2])
                                    << "." << int(c.firmware[3]));
    // A fresh system per case, so each Open plugs one device with that case's firmware.
    kysim::SimulatedSystem::Instance().Reset();
    auto camera = Open(c.firmware);
    kytest::LogCapture capture({SdkLogger()});
    // Lowers the level so the debug line checked at the end is captured; it is logged whether or
    // not the mode is taken.
    ScopedDebugLevel debug;
    if (c.allowed) {
      ASSERT_EQ(0, camera->SetExposureMode(2));
      // 30 frames per second in 0x2020: 33333 us, then the mode.
      EXPECT_EQ((Writes{{0x500C, 0x0000}, {0x500E, 33333}, {0x5002, 0x0299}}), IspWrites());
      int mode = -1;
      int flag = -1;
      ASSERT_EQ(0, camera->GetExposureMode(mode, flag));
      EXPECT_EQ(2, mode);
    } else {
      EXPECT_EQ(-1, camera->SetExposureMode(2));
      EXPECT_TRUE(IspWrites().empty());
      EXPECT_TRUE(capture.Contains(spdlog::level::err, "[KxZTICamera::SetExposureMode]["));
      EXPECT_TRUE(capture.Contains(spdlog::level::err, "] UVC version not support AE mode AUTO_GAIN"));
      // The refused call leaves the manual code that Open left in the register.
      EXPECT_EQ(0x029C, Isp().Word(0x5002));
    }
    EXPECT_TRUE(capture.Contains(spdlog::level::debug, "Set Auto Exposure Mode: 2"));
  }
}

TEST_F(ZtiIspControlsTest, AutoGainWithoutAFrameRateWritesNothing) {
  auto camera = Open({24, 7, 3, 1});
  // A zero frame rate gives no frame time to derive, so AUTO_GAIN is refused before anything is
  // written.
  Isp().SetWord(0x2020, 0x00FF);  // high byte 0
  kytest::LogCapture capture({SdkLogger()});
  EXPECT_EQ(-1, camera->SetExposureMode(2));
  EXPECT_TRUE(IspWrites().empty());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "[KxZTICamera::SetExposureMode]["));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "AUTO_GAIN"));
}

TEST_F(ZtiIspControlsTest, MaxFpsUnderAutoGainSetsTheExposureFirst) {
  auto camera = Open();
  Isp().SetWord(0x5002, 0x0299);
  ASSERT_EQ(0, camera->SetMaxFPS(60));
  // Under AUTO_GAIN the exposure becomes one frame, 1000000 / 60 = 16666 us, written before the
  // new rate.
  EXPECT_EQ((Writes{{0x500C, 0x0000}, {0x500E, 16666}, {0x2020, 0x3C00}}), IspWrites());

  Isp().ClearWrites();
  ASSERT_EQ(0, camera->SetMaxFPS(1));
  // At 1 fps the frame time is 1000000 us, 0x000F4240, split into 0x000F and 0x4240.
  EXPECT_EQ((Writes{{0x500C, 0x000F}, {0x500E, 0x4240}, {0x2020, 0x0100}}), IspWrites());

  // No frame time at 0: refused, the rate stays.
  Isp().ClearWrites();
  kytest::LogCapture capture({SdkLogger()});
  EXPECT_EQ(-1, camera->SetMaxFPS(0));
  EXPECT_TRUE(IspWrites().empty());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "[KxZTICamera::SetMaxFPS]["));
  EXPECT_EQ(0x0100, Isp().Word(0x2020));

  // Outside AUTO_GAIN 0 is only a rate.
  Isp().SetWord(0x5002, 0x029C);
  ASSERT_EQ(0, camera->SetMaxFPS(0));
  EXPECT_EQ((Writes{{0x2020, 0x0000}}), IspWrites());
}

TEST_F(ZtiIspControlsTest, ExposureWritesReportAFailedRegisterWrite) {
  auto camera = Open();
  device_->Extension()->AddFault({true, kRegisterSelector, kysim::kRequestStalled, -1});
  EXPECT_EQ(-1, camera->SetExposure(20000));
  device_->Extension()->ClearFaults();
  // Exposure limits go through selector 6 rather than the register selector, so stalling selector
  // 6 fails both limit setters.
  device_->Extension()->AddFault({true, 6u, kysim::kRequestStalled, -1});
  EXPECT_EQ(-1, camera->SetExposureMinimum(20000));
  EXPECT_EQ(-1, camera->SetExposureMaximum(20000));
  // Neither failing path wrote a word.
  EXPECT_TRUE(IspWrites().empty());
  device_->Extension()->ClearFaults();
  // With the fault cleared the same call succeeds, so the failure came from the stalled request
  // alone.
  EXPECT_EQ(0, camera->SetExposureMaximum(20000));
}

// ---- time stamp and frame count ---------------------------------------------------

TEST_F(ZtiIspControlsTest, TimestampReadsSecondsAndFraction) {
  auto camera = Open();
  struct TimestampCase {
    std::vector<uint8_t> bytes;
    float seconds;
  };
  // The first four bytes are signed whole seconds, big-endian; the next four a fraction, 0x80
  // leading meaning one half: FF FF FF FF with 0x40 is -1 + 0.25 = -0.75.
  const TimestampCase cases[] = {
      {{0, 0, 0, 2, 0x80, 0, 0, 0}, 2.5f},
      {{0, 0, 0x01, 0x00, 0x40, 0, 0, 0}, 256.25f},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0, 0, 0}, -0.75f},
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0.0f},
  };
  for (const TimestampCase& c : cases) {
    Isp().Load(0x6128, c.bytes);
    float seconds = -9;
    ASSERT_EQ(0, camera->GetTimestamp(seconds));
    EXPECT_FLOAT_EQ(c.seconds, seconds);
  }
  // 45 frames of 33333333 ns is about 1.5 s; the read must track the simulator's clock within a
  // millisecond.
  Isp().AdvanceFrames(45, std::chrono::nanoseconds(33333333));
  float seconds = 0;
  ASSERT_EQ(0, camera->GetTimestamp(seconds));
  EXPECT_NEAR(Isp().TimestampSeconds(), seconds, 1e-3);
}

TEST_F(ZtiIspControlsTest, ResetsSetTheirBitUnlessInStandby) {
  auto camera = Open();
  Isp().AdvanceFrames(7, std::chrono::milliseconds(40));
  // Sets a bit unrelated to either reset, so the writes below show it kept.
  Isp().SetWord(0x6126, 0x0004);

  uint8_t count = 0;
  ASSERT_EQ(0, camera->GetFrameCount(count));
  EXPECT_EQ(7, count);

  ASSERT_EQ(0, camera->ResetTimestamp());
  // Resetting the timestamp sets bit 8 on top of the word read, 0x0004 becoming 0x0104.
  EXPECT_EQ((Writes{{0x6126, 0x0104}}), IspWrites());
  EXPECT_EQ(0.0, Isp().TimestampSeconds());
  // A timestamp reset clears the clock but leaves the frame count at 7.
  EXPECT_EQ(7, Isp().FrameCount());

  Isp().ClearWrites();
  ASSERT_EQ(0, camera->ResetFrameCount());
  // The frame count reset sets bit 9 instead, giving 0x0204.
  EXPECT_EQ((Writes{{0x6126, 0x0204}}), IspWrites());
  ASSERT_EQ(0, camera->GetFrameCount(count));
  EXPECT_EQ(0, count);

  // In standby both resets refuse with -1 and write nothing.
  Isp().SetStandby(true);
  Isp().ClearWrites();
  kytest::LogCapture capture({SdkLogger()});
  EXPECT_EQ(-1, camera->ResetTimestamp());
  EXPECT_EQ(-1, camera->ResetFrameCount());
  EXPECT_TRUE(IspWrites().empty());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "[KxZTICamera::ResetTimestamp]["));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "] Fail to reset the Timestamp. Camera is in standby mode."));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "[KxZTICamera::ResetFrameCount]["));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "] Fail to reset the Frame Count. Camera is in standby mode."));
}

// ---- eHDR ----------------------------------------------------------------------------

TEST_F(ZtiIspControlsTest, EHDRMinimumAndMaximumKeepTheirOrder) {
  auto camera = Open({24, 7, 3, 0}, 0x0822);
  kytest::LogCapture capture({SdkLogger()});

  // The minimum sits in bits 0 to 2 and the maximum in bits 3 to 5: 0x0019 is 3 shifted left three
  // plus 1.
  Isp().SetWord(0x71EA, 0x0019);  // minimum 1, maximum 3
  ASSERT_EQ(0, camera->SeteHDRMaximum(2));
  // A maximum of 2 rewrites only its field: 2 shifted left three plus the kept minimum 1 is
  // 0x0011.
  EXPECT_EQ((Writes{{0x71EA, 0x0011}}), IspWrites());
  int number = 0;
  int flag = -1;
  ASSERT_EQ(0, camera->GeteHDRMaximum(number, flag));
  EXPECT_EQ(2, number);
  ASSERT_EQ(0, camera->GeteHDRMinimum(number, flag));
  EXPECT_EQ(1, number);

  Isp().ClearWrites();
  Isp().SetWord(0x71EA, 0x001B);  // minimum 3
  // A maximum below the current minimum is refused.
  EXPECT_EQ(-1, camera->SeteHDRMaximum(2));
  EXPECT_TRUE(capture.Contains(
      spdlog::level::err, "] eHDR Exposure Max Number can't set value 2 lower than eHDR Exposure Min Number value 3"));

  Isp().SetWord(0x71EA, 0xFF11);  // minimum 1, maximum 2, other bits kept
  // A minimum above the current maximum is refused, and both refusals write nothing.
  EXPECT_EQ(-1, camera->SeteHDRMinimum(3));
  EXPECT_TRUE(capture.Contains(
      spdlog::level::err, "] eHDR Exposure Min Number can't set value 3 upper than eHDR Exposure Max Number value 2"));
  EXPECT_TRUE(IspWrites().empty());
  // A minimum equal to the maximum is taken; bits outside the two fields survive, 0xFF11 becoming
  // 0xFF12.
  ASSERT_EQ(0, camera->SeteHDRMinimum(2));
  EXPECT_EQ((Writes{{0x71EA, 0xFF12}}), IspWrites());

  Isp().ClearWrites();
  ASSERT_EQ(0, camera->SeteHDRMode(1));
  // Mode 1 writes 0x7FFF to 0x52DE, and the getter reads that back as 1.
  EXPECT_EQ((Writes{{0x52DE, 0x7FFF}}), IspWrites());
  ASSERT_EQ(0, camera->GeteHDRMode(number, flag));
  EXPECT_EQ(1, number);
}

TEST_F(ZtiIspControlsTest, EHDRIsRefusedOnOtherSensors) {
  // Product 0x0823 has no eHDR here, unlike 0x0821 and 0x0822 used above.
  auto camera = Open({24, 7, 3, 0}, 0x0823);
  kytest::LogCapture capture({SdkLogger()});
  int value = 5;
  int flag = 5;
  const std::pair<std::function<int()>, const char*> operations[] = {
      {[&] { return camera->GeteHDRMode(value, flag); }, "[KxZTICamera::GeteHDRMode]"},
      {[&] { return camera->SeteHDRMode(1); }, "[KxZTICamera::SeteHDRMode]"},
      {[&] { return camera->GeteHDRMinimum(value, flag); }, "[KxZTICamera::GeteHDRMinimum]"},
      {[&] { return camera->SeteHDRMinimum(1); }, "[KxZTICamera::SeteHDRMinimum]"},
      {[&] { return camera->GeteHDRMaximum(value, flag); }, "[KxZTICamera::GeteHDRMaximum]"},
      {[&] { return camera->SeteHDRMaximum(4); }, "[KxZTICamera::SeteHDRMaximum]"},
  };
  // Index-aligned with operations: the feature name each refusal line must carry.
  const char* messages[] = {"eHDR Mode", "eHDR Mode", "eHDR Min Number", "eHDR Min Number", "eHDR Max Number",
                            "eHDR Max Number"};
  for (size_t i = 0; i < std::size(operations); ++i) {
    SCOPED_TRACE(operations[i].second);
    capture.Clear();
    EXPECT_EQ(-1, operations[i].first());
    auto lines = capture.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find(operations[i].second));
    EXPECT_NE(std::string::npos,
              lines[0].find(std::string("] ") + messages[i] + " is not supported on this device."));
  }
  // The refused getters leave their outputs at 5.
  EXPECT_EQ(5, value);
  EXPECT_TRUE(IspWrites().empty());
  // No extension request at all, so eHDR support is decided before the device is touched.
  EXPECT_TRUE(device_->Extension()->Requests().empty());
}

TEST(ZtiBacklightTest, HighBytesAboveFifteenAreNegative) {
  // The high byte is whole units and the low byte 1/256ths; high bytes above 15 count as negative,
  // so 0xFE is -2 and 0xFE80 is -1.5, while 0x10 becomes 16 - 256, giving -240.
  EXPECT_DOUBLE_EQ(-1.5, DecodeZtiBacklight(0xFE80));
  EXPECT_DOUBLE_EQ(15.5, DecodeZtiBacklight(0x0F80));
  EXPECT_DOUBLE_EQ(-240.0, DecodeZtiBacklight(0x1000));
  EXPECT_DOUBLE_EQ(0.0, DecodeZtiBacklight(0x0000));
}

}  // namespace
