// ISP controls by id: scaling between the interface's integers and the
// operations' values, ranges and defaults, and the defaults walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/camera/kx_kyvero_camera.h"
#include "core/camera/kx_zti_camera.h"
#include "core/logging/sdk_logger.h"
#include "kx_enums.h"
#include "simulator/simulated_system.h"
#include "support/log_capture.h"

namespace {

// Holds one value per control; reads answer it, writes store it. Gamma keeps
// its value in 4.12 fixed point as the image processor does.
class ScriptedIspCamera : public KxKyveroCamera {
 public:
  explicit ScriptedIspCamera(const KxDeviceInfo& info) : KxKyveroCamera(info, 0x3D, 0x54) {}

  // Sets the base's remembered flip mode, which the range query reports as the flip default (3
  // below) and the defaults walk writes for flip (2 below).
  void SetFlipDefault(int mode) { flipDefault_ = mode; }

  // Each read answers from here; operator[] inserts 0.0 for an id never set, so an unscripted
  // control reads as zero.
  std::map<int, double> values;
  // A negative entry makes both the read and the write of that id fail, while the write is still
  // recorded.
  std::map<int, int> results;  // answer per id; 0 when not set
  // Every Set call in order, with the value the dispatch passed, so tests can check both scaling
  // and write order.
  std::vector<std::pair<int, double>> writes;

// Floating controls fill the double and report flag 0, and return the scripted result even when
// they have filled the value.
#define SCRIPTED_FLOATING(Name, Id)                          \
  int Get##Name(double& value, int& flag) override {         \
    value = values[Id];                                      \
    flag = 0;                                                \
    return results[Id];                                      \
  }                                                          \
  int Set##Name(double value) override { return Write(Id, value); }
// Integer controls cut the stored double to int and report flag 1; SetType matches each overridden
// setter's parameter and is widened to double for the record.
#define SCRIPTED_INTEGER(Name, Id, SetType)                  \
  int Get##Name(int& value, int& flag) override {            \
    value = static_cast<int>(values[Id]);                    \
    flag = 1;                                                \
    return results[Id];                                      \
  }                                                          \
  int Set##Name(SetType value) override { return Write(Id, static_cast<double>(value)); }

  SCRIPTED_FLOATING(Brightness, KX_ISP_BRIGHTNESS)
  SCRIPTED_FLOATING(Contrast, KX_ISP_CONTRAST)
  SCRIPTED_FLOATING(Saturation, KX_ISP_SATURATION)
  SCRIPTED_FLOATING(Sharpness, KX_ISP_SHARPNESS)
  SCRIPTED_FLOATING(BacklightCompensation, KX_ISP_BACKLIGHT_COMPENSATION)
  SCRIPTED_FLOATING(Denoise, KX_ISP_DENOISE)
  SCRIPTED_FLOATING(Pan, KX_ISP_PAN)
  SCRIPTED_FLOATING(Tilt, KX_ISP_TILT)
  SCRIPTED_FLOATING(DigitalZoom, KX_ISP_ZOOM)
  SCRIPTED_INTEGER(WhiteBalanceMode, KX_ISP_WHITEBALANCE_MODE, int)
  SCRIPTED_INTEGER(WhiteBalanceTemperature, KX_ISP_WHITEBALANCE_TEMPERATURE, uint32_t)
  SCRIPTED_INTEGER(ExposureMode, KX_ISP_EXPOSURE_MODE, int)
  SCRIPTED_INTEGER(Exposure, KX_ISP_EXPOSURE_TIME, uint32_t)
  SCRIPTED_INTEGER(ExposureMinimum, KX_ISP_EXPOSURE_MIN, uint32_t)
  SCRIPTED_INTEGER(ExposureMaximum, KX_ISP_EXPOSURE_MAX, uint32_t)
  SCRIPTED_INTEGER(Gain, KX_ISP_EXPOSURE_GAIN, int)
  SCRIPTED_INTEGER(SpecialEffects, KX_ISP_SPECIAL_EFFECT_MODE, int)
  SCRIPTED_INTEGER(Flip, KX_ISP_FLIP_MODE, uint32_t)
  SCRIPTED_INTEGER(FlickMode, KX_ISP_FLICK_MODE, int)
  SCRIPTED_INTEGER(JpegQuality, KX_ISP_JPEG_QUALITY, int)
  SCRIPTED_INTEGER(eHDRMode, KX_ISP_EHDR_MODE, int)
  SCRIPTED_INTEGER(eHDRMinimum, KX_ISP_EHDR_MINIMUM, int)
  SCRIPTED_INTEGER(eHDRMaximum, KX_ISP_EHDR_MAXIMUM, int)
#undef SCRIPTED_FLOATING
#undef SCRIPTED_INTEGER

  int GetGamma(double& value, int& flag) override {
    // The read is rebuilt from the register, so after writing 2.2 it answers 9011 / 4096, a little
    // under 2.2.
    value = gammaRegister / 4096.0;
    flag = 0;
    return results[KX_ISP_GAMMA];
  }
  int SetGamma(double value) override {
    gammaRegister = static_cast<int>(value * 4096.0);  // 2.2 is held as 9011 (2.19995...)
    return Write(KX_ISP_GAMMA, value);
  }
  // Starts at 0, so gamma reads 0.0 until it is written.
  int gammaRegister = 0;

 private:
  // Records the write before returning the scripted result, so a failing write still shows in
  // writes and in values.
  int Write(int id, double value) {
    writes.emplace_back(id, value);
    values[id] = value;
    return results[id];
  }
};

// The interface type defaults to UVC; only the defaults walk passes MIPI.
KxDeviceInfo Info(uint16_t pid, int interfaceType = KX_CAMERA_INTERFACE_UVC) {
  KxDeviceInfo info;
  info.interfaceType = interfaceType;
  info.pid = pid;  // no VID: the camera skips the USB walk
  return info;
}

class IspDispatchTest : public ::testing::Test {
 protected:
  // Clears the simulated system so no device or state carries over between tests.
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
};

// Reads scale by ten after rounding to hundredths, then cut toward zero: 0.129 rounds to 0.13 and
// gives 1; 0.999 rounds to 1.00 and gives 10; 0.35 gives 3.5 and is cut to 3, and -0.35 gives -3.
TEST_F(IspDispatchTest, FloatingReadsAreRoundedToHundredthsThenScaledAndTruncated) {
  ScriptedIspCamera camera(Info(0x0A00));
  const std::pair<double, int> cases[] = {
      {0.35, 3}, {-0.35, -3}, {7.9, 79}, {0.0, 0}, {1.0, 10}, {-1.0, -10}, {0.999, 10}, {0.129, 1}, {-0.129, -1},
  };
  for (const auto& [reading, expected] : cases) {
    camera.values[KX_ISP_BRIGHTNESS] = reading;
    // Both start at 99, so a dispatch that skips filling them shows up as 99.
    int value = 99, flag = 99;
    EXPECT_EQ(0, camera.GetISPImageProcessing(KX_ISP_BRIGHTNESS, value, flag));
    EXPECT_EQ(expected, value) << reading;
    EXPECT_EQ(0, flag);
  }
}

// 22 divided by the scale of ten is written as 2.2, but the register gives back about 2.19995.
// Rounding to hundredths gives 2.20 and then 22; cutting without the rounding would give 21.
TEST_F(IspDispatchTest, GammaTwentyTwoSurvivesTheFixedPointRoundTrip) {
  ScriptedIspCamera camera(Info(0x0A00));
  ASSERT_EQ(0, camera.SetISPImageProcessing(KX_ISP_GAMMA, 22));
  ASSERT_EQ(1u, camera.writes.size());
  EXPECT_DOUBLE_EQ(2.2, camera.writes[0].second);
  // This proves the stored value is below 2.2, so the 22 read back can only come from the rounding
  // step.
  EXPECT_LT(camera.gammaRegister / 4096.0, 2.2);

  int value = 0, flag = 0;
  ASSERT_EQ(0, camera.GetISPImageProcessing(KX_ISP_GAMMA, value, flag));
  EXPECT_EQ(22, value);
}

TEST_F(IspDispatchTest, WritesDivideFloatingValuesByTheScaleAndPassIntegersUnchanged) {
  ScriptedIspCamera camera(Info(0x0A00));
  // Only the exposure-time write fails; its -1 passes straight back through the dispatch at the
  // fourth call.
  camera.results[KX_ISP_EXPOSURE_TIME] = -1;
  EXPECT_EQ(0, camera.SetISPImageProcessing(KX_ISP_BRIGHTNESS, 5));
  EXPECT_EQ(0, camera.SetISPImageProcessing(KX_ISP_BRIGHTNESS, 15));  // out of range: the operation decides
  EXPECT_EQ(0, camera.SetISPImageProcessing(KX_ISP_CONTRAST, -35));
  // Integer controls reach their operation unscaled: 33333 is written as 33333, while brightness 5
  // becomes 0.5.
  EXPECT_EQ(-1, camera.SetISPImageProcessing(KX_ISP_EXPOSURE_TIME, 33333));
  EXPECT_EQ(0, camera.SetISPImageProcessing(KX_ISP_WHITEBALANCE_TEMPERATURE, 6500));
  const std::vector<std::pair<int, double>> expected = {
      {KX_ISP_BRIGHTNESS, 0.5},      {KX_ISP_BRIGHTNESS, 1.5},
      {KX_ISP_CONTRAST, -3.5},       {KX_ISP_EXPOSURE_TIME, 33333},
      {KX_ISP_WHITEBALANCE_TEMPERATURE, 6500},
  };
  EXPECT_EQ(expected, camera.writes);
}

TEST_F(IspDispatchTest, ReadResultsPassThroughAndAFailedFloatingReadGivesZero) {
  ScriptedIspCamera camera(Info(0x0A00));
  // Gain is an integer control: the value passes unscaled and its flag 1 reaches the caller.
  camera.values[KX_ISP_EXPOSURE_GAIN] = 12;
  int value = 0, flag = 0;
  ASSERT_EQ(0, camera.GetISPImageProcessing(KX_ISP_EXPOSURE_GAIN, value, flag));
  EXPECT_EQ(12, value);
  EXPECT_EQ(1, flag);

  camera.values[KX_ISP_PAN] = 0.7;
  // The read fails, but the scripted double is already 0.7, so the dispatch still scales it to 7
  // and passes the -1 back.
  camera.results[KX_ISP_PAN] = -1;
  value = 42;
  EXPECT_EQ(-1, camera.GetISPImageProcessing(KX_ISP_PAN, value, flag));
  // The scripted read fills the double even when failing; a real failing read leaves it 0.
  EXPECT_EQ(7, value);

  // A bare, never opened camera: its brightness read fails and the caller's 42 becomes 0.
  KxZTICamera base(Info(0x0A00));
  value = 42;
  EXPECT_EQ(-1, base.GetISPImageProcessing(KX_ISP_BRIGHTNESS, value, flag));
  EXPECT_EQ(0, value);
}

TEST_F(IspDispatchTest, RangesAreScaledAndFlipReportsTheModeReadAtOpen) {
  ScriptedIspCamera camera(Info(0x0A00));
  camera.SetFlipDefault(3);
  struct RangeCase {
    int id;
    int min, max, step, def;
  };
  // Floating ranges come back times ten (zoom 10 to 80, gamma 4 to 79 with default 22). Integer
  // ranges such as exposure time come back unscaled. The flip default is the 3 set above.
  const RangeCase cases[] = {
      {KX_ISP_BACKLIGHT_COMPENSATION, -150, 150, 1, 10},
      {KX_ISP_WHITEBALANCE_TEMPERATURE, 2300, 15000, 1, 5000},
      {KX_ISP_GAMMA, 4, 79, 1, 22},
      {KX_ISP_FLIP_MODE, 0, 3, 1, 3},
      {KX_ISP_ZOOM, 10, 80, 1, 10},
      {KX_ISP_EXPOSURE_TIME, 1, 1000000, 1, 33333},
  };
  for (const RangeCase& c : cases) {
    int min = 0, max = 0, step = 0, def = 0;
    ASSERT_EQ(0, camera.GetISPImageProcessingRange(c.id, min, max, step, def)) << c.id;
    EXPECT_EQ(c.min, min) << c.id;
    EXPECT_EQ(c.max, max) << c.id;
    EXPECT_EQ(c.step, step) << c.id;
    EXPECT_EQ(c.def, def) << c.id;
  }
  // Range queries write nothing to the camera.
  EXPECT_TRUE(camera.writes.empty());
}

TEST_F(IspDispatchTest, UnknownIdsAreRefusedAndLogged) {
  ScriptedIspCamera camera(Info(0x0A00));
  kytest::LogCapture capture({SdkLogger()});
  // The two ids lie just outside the valid range on each side.
  for (int id : {static_cast<int>(KX_ISP_PROP_MAX), -1}) {
    int value = 77, flag = 77, min = 77, max = 77, step = 77;
    EXPECT_EQ(-1, camera.GetISPImageProcessing(id, value, flag));
    // A refused id leaves every output untouched, so the 77s survive.
    EXPECT_EQ(77, value);
    EXPECT_EQ(-1, camera.GetISPImageProcessingRange(id, min, max, step, value));
    EXPECT_EQ(77, min);
    EXPECT_EQ(-1, camera.SetISPImageProcessing(id, 1));
    const std::string tail = "PropID: " + std::to_string(id);
    // Refusal log lines carry a bracketed prefix naming the class and function.
    EXPECT_TRUE(capture.Contains(spdlog::level::err, "[KxKyveroCamera::GetISPImageProcessing]["));
    EXPECT_TRUE(capture.Contains(spdlog::level::err, "GetISPImageProcessing failed: " + tail));
    EXPECT_TRUE(capture.Contains(spdlog::level::err, "GetISPImageProcessingRange failed: " + tail));
    EXPECT_TRUE(capture.Contains(spdlog::level::err, "SetISPImageProcessing failed: " + tail));
  }
  EXPECT_TRUE(camera.writes.empty());
}

// Even the scripted camera, which overrides every operation, fails property 21, so the refusal
// happens in the dispatch, not in any operation.
TEST_F(IspDispatchTest, PropertyTwentyOneFailsOnEveryCamera) {
  ScriptedIspCamera scripted(Info(0x0821));
  KxZTICamera zti(Info(0x0821));
  kytest::LogCapture capture({SdkLogger()});
  const auto level = SdkLogger()->level();
  // The result line is logged only at trace level, so the level is raised here and put back after
  // the loop.
  SdkLogger()->set_level(spdlog::level::trace);
  for (KxKyveroCamera* camera : {static_cast<KxKyveroCamera*>(&scripted), static_cast<KxKyveroCamera*>(&zti)}) {
    int value = 0, flag = 0;
    EXPECT_EQ(-1, camera->GetISPImageProcessing(KX_ISP_PROPERTY_21, value, flag));
    EXPECT_EQ(-1, camera->SetISPImageProcessing(KX_ISP_PROPERTY_21, 0));
  }
  SdkLogger()->set_level(level);
  // The trace line reports the return code, id and value even when the read fails.
  EXPECT_TRUE(capture.Contains(spdlog::level::trace, "GetISPImageProcessing: ret: -1, PropID: 21, Value: 0"));
}

// The defaults walk: what it writes, in which order, and what it skips.
TEST_F(IspDispatchTest, DefaultsWalkWritesEveryDefaultAndSkipsWhatTheCameraLacks) {
  // eHDR marks cameras whose walk also writes the three eHDR controls. uvcOnly marks where JPEG
  // quality is written and the property-21 failure is logged; the MIPI case has eHDR but neither
  // of these.
  struct WalkCase {
    uint16_t pid;
    int interfaceType;
    bool eHDR;
    bool uvcOnly;
  };
  const WalkCase cases[] = {
      {0x0821, KX_CAMERA_INTERFACE_UVC, true, true},
      {0x0822, KX_CAMERA_INTERFACE_UVC, true, true},
      {0x0A00, KX_CAMERA_INTERFACE_UVC, false, true},
      {0x0823, KX_CAMERA_INTERFACE_UVC, false, true},
      {0x0821, KX_CAMERA_INTERFACE_MIPI, true, false},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pid << " interface " << c.interfaceType);
    ScriptedIspCamera camera(Info(c.pid, c.interfaceType));
    // The walk's flip write must carry this remembered mode, 2.
    camera.SetFlipDefault(2);
    camera.results[KX_ISP_CONTRAST] = -1;  // one failing write does not stop the walk
    kytest::LogCapture capture({SdkLogger()});
    // The walk returns 0 although the contrast write failed.
    EXPECT_EQ(0, camera.SetISPImageProcessingDefault());

    // The expected values are those the operations receive after scaling, for example gamma 2.2,
    // saturation 1.0 and zoom 1.0.
    std::map<int, double> expected = {
        {KX_ISP_BRIGHTNESS, 0.0},       {KX_ISP_CONTRAST, 0.0},         {KX_ISP_SATURATION, 1.0},
        {KX_ISP_WHITEBALANCE_MODE, 1},  {KX_ISP_WHITEBALANCE_TEMPERATURE, 5000},
        {KX_ISP_EXPOSURE_MODE, 1},      {KX_ISP_EXPOSURE_TIME, 33333},  {KX_ISP_EXPOSURE_MIN, 16666},
        {KX_ISP_EXPOSURE_MAX, 66666},   {KX_ISP_EXPOSURE_GAIN, 1},      {KX_ISP_GAMMA, 2.2},
        {KX_ISP_SHARPNESS, 0.0},        {KX_ISP_BACKLIGHT_COMPENSATION, 1.0},
        {KX_ISP_SPECIAL_EFFECT_MODE, 0}, {KX_ISP_DENOISE, 0.0},        {KX_ISP_FLIP_MODE, 2},
        {KX_ISP_PAN, 0.5},              {KX_ISP_TILT, 0.5},             {KX_ISP_ZOOM, 1.0},
        {KX_ISP_FLICK_MODE, 0},
    };
    if (c.uvcOnly) expected[KX_ISP_JPEG_QUALITY] = 233;
    if (c.eHDR) {
      expected[KX_ISP_EHDR_MODE] = 0;
      expected[KX_ISP_EHDR_MINIMUM] = 1;
      expected[KX_ISP_EHDR_MAXIMUM] = 4;
    }
    std::map<int, double> written;
    std::vector<int> order;
    for (const auto& [id, value] : camera.writes) {
      // No id may be written twice during one walk.
      EXPECT_EQ(0u, written.count(id)) << "written twice: " << id;
      written[id] = value;
      order.push_back(id);
    }
    // Matching sizes also rules out ids the walk should have skipped.
    ASSERT_EQ(expected.size(), written.size());
    // A tolerance is used because values such as 2.2 come from dividing by ten.
    for (const auto& [id, value] : expected) EXPECT_NEAR(value, written[id], 1e-9) << id;

    // Modes go before the values that depend on them.
    auto position = [&](int id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_LT(position(KX_ISP_EXPOSURE_MODE), position(KX_ISP_EXPOSURE_TIME));
    EXPECT_LT(position(KX_ISP_WHITEBALANCE_MODE), position(KX_ISP_WHITEBALANCE_TEMPERATURE));

    // Failures are logged without the function prefix; property 21 has no operation.
    const auto lines = capture.Lines();
    // The failed contrast write appears here as PropID 1, logged with no bracketed prefix.
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "SetISPImageProcessingDefault failed: PropID: 1"));
    // The property-21 failure is logged only for UVC interfaces.
    EXPECT_EQ(c.uvcOnly, std::find(lines.begin(), lines.end(), "SetISPImageProcessingDefault failed: PropID: 21") !=
                             lines.end());
  }
}

// Never opened, it takes no value: the walk says so instead of success.
TEST_F(IspDispatchTest, DefaultsWalkOfAMakerCameraWithoutControlsAnswersMinusOne) {
  // Never opened, so the walk returns -1 and logs PropID 24.
  KxZTICamera camera(Info(0x0821));
  kytest::LogCapture capture({SdkLogger()});
  EXPECT_EQ(-1, camera.SetISPImageProcessingDefault());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "SetISPImageProcessingDefault failed: PropID: 24"));
}

}  // namespace
