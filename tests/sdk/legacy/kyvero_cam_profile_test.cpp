// KyveroCam's profile document on simulated cameras: format and controls
// applied, the defaults written back, and the camera-held record as a
// document and from one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"  // gcc 12, nlohmann-json's map: a false warning
#endif

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kyvero_cam.h"
#include "kyvero_cam_functions.h"
#include "legacy/paxi_cam_ctrl.h"
#include "legacy/paxs_cam_ctrl.h"
#include "legacy_fixture.h"
#include "simulator/boot_data_header_bytes.h"
#include "simulator/sensor_module_eeprom.h"
#include "simulator/usb_topology.h"
#include "support/temp_dir.h"

namespace {

using json = nlohmann::json;
using kysim::CameraKind;

// Builds a complete profile document from one fixed template, then overwrites only the four
// CameraProfile fields with the given format's width, height and framerate and the given pixel
// name. The format code inside KyFormat is never copied, so the pixel name alone carries the
// format. The tests below rely on the template's values: UVC Brightness 7 and Gamma 150, ISP
// Brightness 0.5, AE_EXP_TIME 16000, Saturation 1.5 and Fixed_FPS true, with ControlMode ISP
// unless a test changes it.
json Document(const KyFormat& format, const char* pixel) {
  json d = json::parse(R"({
    "ProfileName": "P", "GenerateDate": "", "ProductName": "", "ControlMode": "ISP",
    "CameraProfile": {"Width": 0, "Height": 0, "Framerate": 0, "PixelFormat": ""},
    "UVCProfiles": {"Exposure": -5, "Gain": 20, "Exp_Auto": false, "WB_Auto": false, "Temperature": 4000,
                    "Brightness": 7, "Backlight_Compensation": 1, "Contrast": 3, "Saturation": 60, "Gamma": 150,
                    "Sharpness": 2, "Zoom": 100, "Pan": 0, "Tilt": 0},
    "ISPProfiles": {"AE_EXP_TIME": 16000, "AE_EXP_GAIN": 3, "AE_EXP_MODE": 0, "AWB_MODE": false, "AWB_TEMP": 4500,
                    "Brightness": 0.5, "Backlight_Compensation": 1.0, "Contrast": 0.25, "Saturation": 1.5,
                    "Gamma": 2.0, "Denoise": 0.0, "Sharpness": 0.5, "Flip_Mode": 0, "Effect_Mode": 0,
                    "ZoomTarget": 1.0, "Zoom_CTX": 0.5, "Zoom_CTY": 0.5, "Flick_Mode": 0, "Jpeg_Qual": 80,
                    "Fixed_FPS": true}})");
  // Parsing first and assigning after keeps the template text fixed while each test picks its own
  // format.
  d["CameraProfile"]["Width"] = format.width;
  d["CameraProfile"]["Height"] = format.height;
  d["CameraProfile"]["Framerate"] = format.framerate;
  d["CameraProfile"]["PixelFormat"] = pixel;
  return d;
}

// Adds two helpers to kytest::LegacyTest for the profile tests below.
class KyveroCamProfileTest : public kytest::LegacyTest {
 protected:
  // Returns the first listed capture format whose format code equals imageFormat. A failed list or
  // a missing code records a nonfatal failure and returns a value-initialized KyFormat, so the
  // test goes on with zero fields rather than stopping here.
  KyFormat FirstOf(KyveroCam& camera, int imageFormat) {
    std::vector<KyFormat> formats;
    EXPECT_EQ(0, camera.GetCaptureFormatList(formats));
    for (const KyFormat& f : formats)
      if (f.format == imageFormat) return f;
    ADD_FAILURE() << "no format " << imageFormat;
    return {};
  }
  // Builds a control object of type Ctrl through MakeControl, always with the arguments 0 and 1.
  template <typename Ctrl>
  std::unique_ptr<Ctrl> Control() { return MakeControl<Ctrl>(0, 1); }
};

// A loaded profile must survive later loads that fail, and a load that succeeds may still name a
// format the apply cannot match.
TEST_F(KyveroCamProfileTest, StreamingConfigSelectsTheLoadedFormatAndAFailedLoadKeepsIt) {
  Plug(CameraKind::ZTI);
  KyveroCam camera;
  EXPECT_EQ(-1, camera.SetProfileStreamingConfig());  // nothing open
  ASSERT_EQ(0, camera.Open(0));
  // The listed entry with code 4 is the one paired with the name MJPG in the document, so the
  // loaded profile names a format the camera really lists.
  const KyFormat mjpg = FirstOf(camera, 4);
  ASSERT_EQ(0, camera.LoadProfileSetting(Document(mjpg, "MJPG").dump().c_str()));
  EXPECT_EQ(0, camera.SetProfileStreamingConfig());

  // Broken documents change nothing of the loaded profile.
  json broken = Document(KyFormat{0, 1, 1, 1, 0}, "MJPG");
  broken["ISPProfiles"].erase("Fixed_FPS");
  EXPECT_EQ(-1, camera.LoadProfileSetting(broken.dump().c_str()));
  EXPECT_EQ(-1, camera.LoadProfileSetting("{"));
  EXPECT_EQ(-1, camera.LoadProfileSettingFromPath("/nonexistent/profile.json"));
  EXPECT_EQ(0, camera.SetProfileStreamingConfig());

  // BGRA is image format 0, which the camera does not list.
  ASSERT_EQ(0, camera.LoadProfileSetting(Document(mjpg, "BGRA").dump().c_str()));
  // The load of the unlisted format succeeded, so the mismatch only shows when the streaming
  // config is applied.
  EXPECT_EQ(-1, camera.SetProfileStreamingConfig());
  const auto lines = Logged();
  EXPECT_TRUE(Has(lines, "LoadProfileSetting Fail!. [json.exception.out_of_range.403] (/ISPProfiles) key 'Fixed_FPS'"));
  EXPECT_TRUE(Has(lines, "LoadProfileSetting Fail!. cannot open /nonexistent/profile.json"));
  EXPECT_TRUE(Has(lines, "Match the Streaming Profile Setting. ["));
  EXPECT_TRUE(Has(lines, "SetProfileStreamingConfig Fail! Cannot Match the Streaming Profile Setting."));
}

// Profile values too wide for their control are skipped with a log line instead of being cut down,
// while the values that fit are still written.
TEST_F(KyveroCamProfileTest, ControlConfigWritesTheIspAndSkipsValuesThatDoNotFit) {
  Plug(CameraKind::ZTI);
  KyveroCam camera;
  ASSERT_EQ(0, camera.Open(0));
  json d = Document(KyFormat{}, "MJPG");
  d["ISPProfiles"]["AWB_TEMP"] = 70000;
  d["ISPProfiles"]["AE_EXP_GAIN"] = 257;
  // Wider than any register word: cut to 16 bits they would be 12, 1, 3 and 0.
  d["ISPProfiles"]["AE_EXP_MODE"] = 65548;
  d["ISPProfiles"]["Flip_Mode"] = 65537;
  d["ISPProfiles"]["Effect_Mode"] = 65539;
  d["ISPProfiles"]["Flick_Mode"] = 65536;
  kytest::TempDir dir;
  const auto path = dir.Write("profile.json", d.dump());
  // Loads through a file path rather than from text, so both load paths take the same document.
  ASSERT_EQ(0, camera.LoadProfileSettingFromPath(path.c_str()));
  auto control = Control<PaxiCamCtrl>();
  uint16_t temperature = 0;
  uint8_t gain = 0;
  ASSERT_EQ(0, control->GetTemperature(&temperature));
  ASSERT_EQ(0, control->GetExposureGain(&gain));
  // Modes other than the ones the wide values would be cut to.
  ASSERT_EQ(0, control->SetAutoExposureMode(0));
  ASSERT_EQ(0, control->SetFlipMode(2));
  ASSERT_EQ(0, control->SetEffectMode(6));
  ASSERT_EQ(0, control->SetFlickMode(2));
  int modes[4] = {};
  ASSERT_EQ(0, control->GetAutoExposureMode(&modes[0]));
  ASSERT_EQ(0, control->GetFlipMode(&modes[1]));
  ASSERT_EQ(0, control->GetEffectMode(&modes[2]));
  ASSERT_EQ(0, control->GetFlickMode(&modes[3]));

  // The apply still answers 0 though six values were skipped.
  ASSERT_EQ(0, camera.SetProfileControlConfig());
  double brightness = 0;
  uint32_t exposure = 0;
  uint16_t after = 0;
  uint8_t gainAfter = 0;
  ASSERT_EQ(0, control->GetBrightness(&brightness));
  ASSERT_EQ(0, control->GetExposureTime(&exposure));
  ASSERT_EQ(0, control->GetTemperature(&after));
  ASSERT_EQ(0, control->GetExposureGain(&gainAfter));
  // These fit their controls and are written as given in the template: brightness 0.5, exposure
  // time 16000.
  EXPECT_DOUBLE_EQ(0.5, brightness);
  EXPECT_EQ(16000u, exposure);
  EXPECT_EQ(temperature, after);  // 70000 would have been 4464 K
  EXPECT_EQ(gain, gainAfter);     // 257 would have been 1
  int modesAfter[4] = {};
  ASSERT_EQ(0, control->GetAutoExposureMode(&modesAfter[0]));
  ASSERT_EQ(0, control->GetFlipMode(&modesAfter[1]));
  ASSERT_EQ(0, control->GetEffectMode(&modesAfter[2]));
  ASSERT_EQ(0, control->GetFlickMode(&modesAfter[3]));
  // The index is streamed so a failure names which of the four modes changed.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(modes[i], modesAfter[i]) << i;
  const auto lines = Logged();
  const std::string prefix = "[KyveroCam::SetProfileControlConfig][";
  for (const char* line : {"] SetProfileControlConfig: AWB_TEMP 70000 does not fit its control, skipped",
                           "] SetProfileControlConfig: AE_EXP_GAIN 257 does not fit its control, skipped",
                           "] SetProfileControlConfig: AE_EXP_MODE 65548 does not fit its control, skipped",
                           "] SetProfileControlConfig: Flip_Mode 65537 does not fit its control, skipped",
                           "] SetProfileControlConfig: Effect_Mode 65539 does not fit its control, skipped",
                           "] SetProfileControlConfig: Flick_Mode 65536 does not fit its control, skipped"}) {
    bool found = false;
    // rfind with position 0 only matches at the start, so this checks that the line begins with
    // the prefix and also holds the expected text; found stays true once set.
    for (const auto& logged : lines) found = found || (logged.rfind(prefix, 0) == 0 && logged.find(line) != std::string::npos);
    EXPECT_TRUE(found) << line;
  }
}

// With ControlMode UVC the apply goes to the standard properties, so the UVCProfiles values 7 and
// 150 come back through GetPropertyValue.
TEST_F(KyveroCamProfileTest, ControlModeUvcGoesToTheStandardControlsAndOtherModesFail) {
  Plug(CameraKind::ZTI);
  KyveroCam camera;
  ASSERT_EQ(0, camera.Open(0));
  json d = Document(KyFormat{}, "MJPG");
  d["ControlMode"] = "UVC";
  ASSERT_EQ(0, camera.LoadProfileSetting(d.dump().c_str()));
  ASSERT_EQ(0, camera.SetProfileControlConfig());
  long value = 0;
  int autoFlag = 0;
  ASSERT_EQ(S_OK, camera.GetPropertyValue(CAP_BRIGHTNESS, value, autoFlag));
  EXPECT_EQ(7, value);
  ASSERT_EQ(S_OK, camera.GetPropertyValue(CAP_GAMMA, value, autoFlag));
  EXPECT_EQ(150, value);

  // Lowercase isp still loads, but the apply fails on it, so the mode is matched case by case.
  d["ControlMode"] = "isp";
  ASSERT_EQ(0, camera.LoadProfileSetting(d.dump().c_str()));
  EXPECT_EQ(-1, camera.SetProfileControlConfig());
  EXPECT_TRUE(LoggedLine("SetProfileControlConfig Fail! Control Mode Fail. Mode:isp"));
}

// Single control writes are not tested: one the camera refuses leaves the
// others going out and the apply answers 0. A camera that has left took no
// profile, and the apply says so.
TEST_F(KyveroCamProfileTest, ControlConfigFailsWhenTheCameraHasLeftNotWhenOneValueIsRefused) {
  // left means the camera is unplugged before the apply; otherwise one value is refused and the
  // rest must still go out.
  struct Case {
    CameraKind kind;
    const char* mode;
    bool left;
  };
  const Case cases[] = {{CameraKind::ZTI, "ISP", false}, {CameraKind::ZTI, "ISP", true},
                        {CameraKind::ZTI, "UVC", false}, {CameraKind::ZTI, "UVC", true},
                        {CameraKind::ZTS, "ISP", false}, {CameraKind::ZTS, "ISP", true},
                        {CameraKind::ZTS, "UVC", false}, {CameraKind::ZTS, "UVC", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.kind == CameraKind::ZTI ? "ZTI " : "ZTS ") << c.mode
                                      << (c.left ? ", left" : ", one value refused"));
    // Each case starts from an empty simulated system so faults and plugged devices do not carry
    // over.
    kysim::SimulatedSystem::Instance().Reset();
    auto device = Plug(c.kind);
    KyveroCam camera;
    ASSERT_EQ(0, camera.Open(0));
    json d = Document(KyFormat{}, "MJPG");
    d["ControlMode"] = c.mode;
    ASSERT_EQ(0, camera.LoadProfileSetting(d.dump().c_str()));
    const bool uvc = std::string(c.mode) == "UVC";
    long brightness = 0;
    int autoFlag = 0;
    // The brightness held before the apply, the value a refused brightness write must leave in
    // place.
    ASSERT_EQ(S_OK, camera.GetPropertyValue(CAP_BRIGHTNESS, brightness, autoFlag));
    device->Extension()->ClearRequests();

    if (c.left) {
      ASSERT_TRUE(kysim::SimulatedSystem::Instance().UnplugCamera(device));
      EXPECT_EQ(-1, camera.SetProfileControlConfig());
      EXPECT_TRUE(LoggedLine("SetProfileControlConfig Fail! The device is gone."));
      continue;
    }
    if (uvc) {
      device->FailControl(kysim::UvcUnit::ProcessingUnit, 0, kysim::kInvalidControlValue);
    } else {
      // Stalls a single set of any selector, since remaining is 1, so only the first write of the
      // apply is refused.
      device->Extension()->AddFault(
          {.set = true, .selector = std::nullopt, .result = kysim::kRequestStalled, .remaining = 1});
    }
    EXPECT_EQ(0, camera.SetProfileControlConfig());
    if (uvc) {
      long value = 0;
      // The fault is lifted before reading back, so the reads themselves succeed.
      device->FailControl(kysim::UvcUnit::ProcessingUnit, 0, S_OK);
      ASSERT_EQ(S_OK, camera.GetPropertyValue(CAP_BRIGHTNESS, value, autoFlag));
      EXPECT_EQ(brightness, value) << "refused";
      ASSERT_EQ(S_OK, camera.GetPropertyValue(CAP_GAMMA, value, autoFlag));
      EXPECT_EQ(150, value) << "applied all the same";
    } else {
      const auto requests = Requests(*device);
      const auto refused = std::find_if(requests.begin(), requests.end(),
                                        [](const auto& r) { return r.result == kysim::kRequestStalled; });
      ASSERT_NE(requests.end(), refused);
      // At least one set after the stalled one succeeded, so the apply kept going past the
      // refusal.
      EXPECT_TRUE(std::any_of(refused + 1, requests.end(), [](const auto& r) { return r.set && r.result == S_OK; }))
          << "later values still sent";
    }
  }
}

// A profile the camera refuses in whole has not been applied, though each
// refusal alone is only the camera's to report.
TEST_F(KyveroCamProfileTest, ControlConfigFailsWhenTheCameraTakesNoValue) {
  // Every family and mode pair, each with every write refused, must make the apply answer -1.
  for (CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
    for (const char* mode : {"ISP", "UVC"}) {
      SCOPED_TRACE(::testing::Message() << (kind == CameraKind::ZTI ? "ZTI " : "ZTS ") << mode);
      kysim::SimulatedSystem::Instance().Reset();
      auto device = Plug(kind);
      KyveroCam camera;
      ASSERT_EQ(0, camera.Open(0));
      json d = Document(KyFormat{}, "MJPG");
      d["ControlMode"] = mode;
      ASSERT_EQ(0, camera.LoadProfileSetting(d.dump().c_str()));
      if (std::string(mode) == "UVC") {
        // Fails every control of both UVC units, so no standard control can take a value.
        for (long id = 0; id < kysim::kProcessingUnitControlCount; ++id) {
          device->FailControl(kysim::UvcUnit::ProcessingUnit, id, kysim::kInvalidControlValue);
        }
        for (long id = 0; id < kysim::kCameraTerminalControlCount; ++id) {
          device->FailControl(kysim::UvcUnit::CameraTerminal, id, kysim::kInvalidControlValue);
        }
      } else {
        // No remaining is given here, and the test expects every ISP set to be refused.
        device->Extension()->AddFault({.set = true, .selector = std::nullopt, .result = kysim::kRequestStalled});
      }
      EXPECT_EQ(-1, camera.SetProfileControlConfig());
    }
  }
  const auto lines = Logged();
  // Exactly four lines, one for each failed apply in the loops, so the message is logged once per
  // apply and not once per value.
  EXPECT_EQ(4, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
              return line.find("SetProfileControlConfig Fail! No value was written.") != std::string::npos;
            }));
}

// The JPEG quality default depends on the USB link speed, while the exposure time and gamma
// defaults are the same on both families.
TEST_F(KyveroCamProfileTest, DefaultsOnBothFamiliesWithTheJpegQualityOfTheLinkSpeed) {
  struct Case {
    CameraKind kind;
    uint8_t speed;
    uint8_t quality;
  };
  // ZTS is tried only at SuperSpeed; both ZTI cases differ only in speed, so the quality alone
  // must follow it.
  for (const Case& c : {Case{CameraKind::ZTI, kysim::kUsbSuperSpeed, 233}, Case{CameraKind::ZTI, kysim::kUsbHighSpeed, 100},
                        Case{CameraKind::ZTS, kysim::kUsbSuperSpeed, 233}}) {
    SCOPED_TRACE(static_cast<int>(c.speed));
    kysim::SimulatedSystem::Instance().Reset();
    // The camera is plugged by hand so its link speed can be chosen, with vid and pid taken from
    // the family's default config.
    kysim::UsbCamera placement;
    placement.speed = c.speed;
    auto config = kysim::CameraConfig::Default(c.kind);
    placement.vid = config.vid;
    placement.pid = config.pid;
    kysim::SimulatedSystem::Instance().PlugCamera(config, placement)->Stream().SetPacing(false);
    KyveroCam camera;
    EXPECT_EQ(-1, camera.RecoverDefaultSetting());  // nothing open
    ASSERT_EQ(0, camera.Open(0));
    ASSERT_EQ(0, camera.RecoverDefaultSetting());
    // Held through the CamCtrl base so either family's control can be read with the same calls.
    std::unique_ptr<CamCtrl> control;
    if (c.kind == CameraKind::ZTI) {
      control = Control<PaxiCamCtrl>();
    } else {
      control = Control<PaxsCamCtrl>();
    }
    uint8_t quality = 0;
    uint32_t exposure = 0;
    double gamma = 0;
    ASSERT_EQ(0, control->GetJpegQual(&quality));
    ASSERT_EQ(0, control->GetExposureTime(&exposure));
    ASSERT_EQ(0, control->GetGamma(&gamma));
    EXPECT_EQ(c.quality, quality);
    EXPECT_EQ(33333u, exposure);
    // Gamma is compared within 1/4096 rather than exactly.
    EXPECT_NEAR(2.2, gamma, 1.0 / 4096);
  }
}

// Defaults are written in order and the first refused write ends the run with -1.
TEST_F(KyveroCamProfileTest, DefaultsStopAtTheFirstRefusal) {
  auto device = Plug(CameraKind::ZTI);
  KyveroCam camera;
  ASSERT_EQ(0, camera.Open(0));
  device->Extension()->ClearRequests();
  device->Extension()->AddFault({.set = true, .selector = 5u});
  EXPECT_EQ(-1, camera.RecoverDefaultSetting());
  int sets = 0;
  for (const auto& r : Requests(*device)) sets += r.set ? 1 : 0;
  EXPECT_EQ(2, sets);  // the exposure time's two halves, and nothing after them
}

// A document stored on the camera reads back as an equal document, and a document or write that is
// refused leaves -1 and a log line.
TEST_F(KyveroCamProfileTest, CameraHeldRecordThroughDocuments) {
  auto config = kysim::CameraConfig::Default(CameraKind::ZTI);
  kysim::HeaderV3Fields fields;
  fields.contentOffset = 0x100;
  fields.contentLength = 0x7F00;
  // A V3 boot data header with these content fields is given so the camera has a record to store
  // into.
  config.bootDataHeader = kysim::HeaderV3Bytes(fields);
  auto device = Plug(config);
  auto control = Control<PaxiCamCtrl>();
  const json document = Document(KyFormat{0, 1280, 720, 30, 4}, "MJPG");
  ASSERT_EQ(0, control->SetOSPProfileConfig(1, document.dump().c_str()));
  // After storing, CheckOSPProfile answers 1.
  EXPECT_EQ(1, control->CheckOSPProfile());
  std::string text;
  ASSERT_EQ(0, control->GetOSPProfileConfig(text));
  const json back = json::parse(text);
  EXPECT_EQ(1280, back["CameraProfile"]["Width"]);
  EXPECT_EQ("MJPG", back["CameraProfile"]["PixelFormat"]);
  EXPECT_EQ(16000, back["ISPProfiles"]["AE_EXP_TIME"]);
  EXPECT_EQ(1.5, back["ISPProfiles"]["Saturation"]);
  EXPECT_EQ(true, back["ISPProfiles"]["Fixed_FPS"]);
  KyveroCam camera;
  // A fresh camera that was never opened loads the read-back text, so it is a full profile
  // document.
  EXPECT_EQ(0, camera.LoadProfileSetting(text.c_str()));

  // A document that does not fit writes nothing.
  json gamma = document;
  gamma["ISPProfiles"]["Gamma"] = 9.0;
  // The page write count before the refused document; it must stay the same, so nothing was
  // written.
  const int writes = device->ModuleEeprom()->PageWrites();
  EXPECT_EQ(-1, control->SetOSPProfileConfig(1, gamma.dump().c_str()));
  EXPECT_EQ(writes, device->ModuleEeprom()->PageWrites());
  // A refused write is reported.
  device->ModuleEeprom()->FailWriteAtPage(1);
  EXPECT_EQ(-1, control->SetOSPProfileConfig(1, document.dump().c_str()));
  const auto lines = Logged();
  EXPECT_TRUE(Has(lines, "Set ProfileSetting Fail!. [json.exception.out_of_range.406] (/ISPProfiles/Gamma)"));
  EXPECT_TRUE(Has(lines, "Save ProfileSetting Fail!."));
}

// Reading the record fails without touching the output string on a camera with a V2 header, and
// the PAXS control refuses any set.
TEST_F(KyveroCamProfileTest, RecordDocumentNeedsARecordAndPaxsWritesNone) {
  auto config = kysim::CameraConfig::Default(CameraKind::ZTI);
  config.bootDataHeader = kysim::HeaderV2Bytes(kysim::HeaderV2Fields{});
  Plug(config);
  auto paxi = Control<PaxiCamCtrl>();
  std::string text = "untouched";
  EXPECT_EQ(-1, paxi->GetOSPProfileConfig(text));
  // The caller's string keeps its old text when the read fails.
  EXPECT_EQ("untouched", text);

  kysim::SimulatedSystem::Instance().Reset();
  Plug(CameraKind::ZTS);
  auto paxs = Control<PaxsCamCtrl>();
  EXPECT_EQ(-1, paxs->SetOSPProfileConfig(1, "not even JSON"));
  // The PAXS read still answers 0 and gives text that parses as JSON.
  ASSERT_EQ(0, paxs->GetOSPProfileConfig(text));
  EXPECT_NO_THROW(json::parse(text));
  const auto lines = Logged();
  EXPECT_TRUE(Has(lines, "Get OSP fail"));
  EXPECT_FALSE(Has(lines, "Set ProfileSetting Fail!"));
}

// Nothing can be written on an object that is not open: every call that
// applies many values says so, on both series, never opened or closed.
TEST_F(KyveroCamProfileTest, CallsThatApplyManyValuesAnswerMinusOneWhenNotOpen) {
  // Loads a YUY2 640x480 profile with the given mode; loading needs no open camera, so only the
  // apply can fail.
  const auto loaded = [](KyveroCam& camera, const char* mode) {
    json d = Document(KyFormat{0, 640, 480, 30, 0}, "YUY2");
    d["ControlMode"] = mode;
    EXPECT_EQ(0, camera.LoadProfileSetting(d.dump().c_str()));
  };
  const std::string document = Document(KyFormat{}, "MJPG").dump();
  // Each entry calls through the C-style Kc functions, so those entry points are what the test
  // covers.
  struct Call {
    const char* name;
    std::function<int(KyveroCam&)> call;
  } calls[] = {
      {"RecoverDefaultSetting", [](KyveroCam& c) { return KcRecoverDefaultSetting(&c); }},
      {"SetProfileControlConfig ISP",
       [&](KyveroCam& c) {
         loaded(c, "ISP");
         return KcSetProfileControlConfig(&c);
       }},
      {"SetProfileControlConfig UVC",
       [&](KyveroCam& c) {
         loaded(c, "UVC");
         return KcSetProfileControlConfig(&c);
       }},
      {"SetProfileStreamingConfig",
       [&](KyveroCam& c) {
         loaded(c, "ISP");
         return KcSetProfileStreamingConfig(&c);
       }},
      {"SetOSPProfileConfig", [&](KyveroCam& c) { return KcSetOSPProfileConfig(&c, 1, document.c_str()); }},
  };
  for (CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
    // false tries a camera never opened; true opens and closes it first, so both closed states are
    // covered.
    for (const bool wasOpened : {false, true}) {
      for (const Call& c : calls) {
        SCOPED_TRACE(::testing::Message() << (kind == CameraKind::ZTI ? "ZTI " : "ZTS ")
                                          << (wasOpened ? "closed " : "never opened ") << c.name);
        kysim::SimulatedSystem::Instance().Reset();
        auto device = Plug(kind);
        KyveroCam camera;
        if (wasOpened) {
          ASSERT_EQ(0, camera.Open(0));
          ASSERT_EQ(0, camera.Close());
        }
        device->Extension()->ClearRequests();
        EXPECT_EQ(-1, c.call(camera));
        EXPECT_TRUE(Requests(*device).empty());
      }
    }
  }
}

}  // namespace
