// Profiles on simulated ZTI and ZTS cameras: documents loaded and applied,
// the camera-held record found, read, flagged, exported and saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/camera/kx_zti_camera.h"
#include "core/camera/kx_zts_camera.h"
#include "core/control/extension_unit_command.h"
#include "core/logging/sdk_logger.h"
#include "core/util/sdk_sleep.h"
#include "firmware/osp_profile_json.h"
#include "firmware/paxi_osp_profile.h"
#include "firmware/paxs_osp_profile.h"
#include "firmware/profile_config.h"
#include "firmware/profile_keys.h"
#include "kyvero_sdk.h"
#include "profile_test_data.h"
#include "sdk/core/simulated_camera_fixture.h"
#include "simulator/boot_data_header_bytes.h"
#include "support/log_capture.h"

namespace {

using kysim::CameraKind;

// A camera whose set-format result the test chooses, recording what was set.
template <typename Base>
class FormatSpy : public Base {
 public:
  using Base::Base;
  // Every format passed in is recorded, even when the call fails. With failSetFormat set, the call
  // returns -1 without reaching the base, so the camera's own format is never changed.
  int SetFormat(KxFormat format) override {
    set.push_back(format);
    return failSetFormat ? -1 : Base::SetFormat(format);
  }
  std::vector<KxFormat> set;
  bool failSetFormat = false;
};

class ProfileCameraTest : public ::testing::TestWithParam<CameraKind> {
 protected:
  // The simulated system is reset so each test starts with no cameras plugged. The SDK sleep is
  // replaced with one that only records each wait, so tests do not sleep and can check delays such
  // as the 100 ms after a save.
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    previousSleep_ = SetSdkSleepFunction([this](std::chrono::milliseconds ms) { waits_.push_back(ms); });
  }
  // The original sleep function is restored before the reset, so later tests in the binary sleep
  // normally again.
  void TearDown() override {
    SetSdkSleepFunction(previousSleep_);
    kysim::SimulatedSystem::Instance().Reset();
  }

  // Plugs a camera built from the family's default config, after the optional edit, and opens an
  // SDK camera of the same family through the spy. The SDK camera is addressed by the new device's
  // position in the system's camera list.
  std::shared_ptr<KxKyveroCamera> Open(CameraKind kind,
                                       const std::function<void(kysim::CameraConfig&)>& change = nullptr) {
    kysim::CameraConfig config = kysim::CameraConfig::Default(kind);
    if (change) change(config);
    device_ = kysim::SimulatedSystem::Instance().PlugCamera(config);
    // Pacing is turned off on the simulated stream.
    device_->Stream().SetPacing(false);
    // The media types are replaced only when a test filled mediaTypes_ before calling Open;
    // otherwise the default list of the config stays.
    if (!mediaTypes_.empty()) device_->SetMediaTypes(mediaTypes_);
    const int index = static_cast<int>(kysim::SimulatedSystem::Instance().Cameras().size()) - 1;
    std::shared_ptr<KxKyveroCamera> camera;
    if (kind == CameraKind::ZTI) {
      zti_ = kytest::MakeCamera<FormatSpy<KxZTICamera>>(index);
      camera = zti_;
    } else {
      zts_ = kytest::MakeCamera<FormatSpy<KxZTSCamera>>(index);
      camera = zts_;
    }
    EXPECT_EQ(0, camera->Open());
    return camera;
  }
  // Opens the family the test instance is parameterised with.
  std::shared_ptr<KxKyveroCamera> Open() { return Open(GetParam()); }

  // Uses the spy of whichever family was opened, ZTI first. Calling either helper before Open
  // dereferences a null pointer.
  std::vector<KxFormat>& SetFormats() { return zti_ ? zti_->set : zts_->set; }
  void FailSetFormat() { (zti_ ? zti_->failSetFormat : zts_->failSetFormat) = true; }

  // Parses profile_valid.json, applies the optional edit and writes the document back as compact
  // JSON text. Without an edit the result is the data file re-serialised.
  static std::string Document(const std::function<void(rapidjson::Document&)>& edit = nullptr) {
    rapidjson::Document d;
    d.Parse(kytest::ReadDataFile("profile_valid.json").c_str());
    if (edit) edit(d);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    return buffer.GetString();
  }
  static std::string WithMode(const char* mode) {
    // Only ControlMode changes, so the other sections of the document stay as in the data file.
    return Document([mode](rapidjson::Document& d) { d["ControlMode"].SetString(mode, d.GetAllocator()); });
  }

  std::vector<kysim::NativeMediaType> mediaTypes_;
  std::shared_ptr<kysim::CameraDevice> device_;
  std::shared_ptr<FormatSpy<KxZTICamera>> zti_;
  std::shared_ptr<FormatSpy<KxZTSCamera>> zts_;
  std::vector<std::chrono::milliseconds> waits_;
  SdkSleepFunction previousSleep_;
};

// Each test runs once per family, and the instance is named "ZTI" or "ZTS" after its parameter.
INSTANTIATE_TEST_SUITE_P(BothFamilies, ProfileCameraTest, ::testing::Values(CameraKind::ZTI, CameraKind::ZTS),
                         [](const auto& info) { return info.param == CameraKind::ZTI ? "ZTI" : "ZTS"; });

TEST_P(ProfileCameraTest, IspModeWritesAllTwentyOneValues) {
  auto camera = Open();
  const std::string text = Document();
  ASSERT_EQ(0, camera->GetProfileConfig().Load(text));
  ASSERT_EQ(0, camera->GetProfileConfig().ActivateImageProcessing());
  rapidjson::Document d;
  d.Parse(text.c_str());
  int checked = 0;
  // Every key of ISPProfiles is read back through its id, and the value read must equal the value
  // in the document.
  for (auto& member : d["ISPProfiles"].GetObject()) {
    const std::string key = member.name.GetString();
    int value = 0, flag = 0;
    ASSERT_EQ(0, camera->GetISPImageProcessing(IspProfileKeyToId(key), value, flag)) << key;
    EXPECT_EQ(member.value.GetInt(), value) << key;
    ++checked;
  }
  // The count guards against a data file that has lost or gained keys while every remaining check
  // still passes.
  EXPECT_EQ(21, checked);
}

TEST_P(ProfileCameraTest, UvcModeSetsTheControlsWithTheirAutomaticFlags) {
  auto camera = Open();
  kytest::LogCapture capture({SdkLogger()});
  // "Hue" is applied as UVC control 2; a key of no table is reported and skipped.
  ASSERT_EQ(0, camera->GetProfileConfig().Load(Document([](rapidjson::Document& d) {
    // Assigning a plain string replaces ControlMode and switches the document to the UVC set.
    d["ControlMode"] = "UVC";
    d["UVCProfiles"].AddMember("Hue", 300, d.GetAllocator());
    d["UVCProfiles"].AddMember("Focus", 3, d.GetAllocator());
  })));
  ASSERT_EQ(0, camera->GetProfileConfig().ActivateImageProcessing());
  struct Expected {
    int id;
    int value;
    int flag;
  };
  // Ids 6 and 12 are not in the document and are not checked. Id 14 is read with its automatic
  // flag set to 1, and its value -1 means the value is not compared.
  const Expected expected[] = {{0, 10, 0},  {1, 40, 0},  {2, 300, 0}, {3, 70, 0},  {4, 5, 0},
                               {5, 150, 0}, {7, 4000, 0}, {8, 1, 0},  {9, 20, 0},  {10, 2, 0},
                               {11, -3, 0}, {13, 200, 0}, {14, -1, 1}};  // -1: automatic, value not compared
  for (const Expected& e : expected) {
    // flag starts at -1, so an expected 0 proves the read actually wrote the flag.
    int value = 0, flag = -1;
    ASSERT_EQ(0, camera->GetUVCImageProcessing(e.id, value, flag)) << e.id;
    if (e.value != -1) {
      EXPECT_EQ(e.value, value) << e.id;
    }
    EXPECT_EQ(e.flag, flag) << e.id;
  }
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "UVC profile name is not found Focus"));
}

TEST_P(ProfileCameraTest, ControlModeChoosesOneSetOrNone) {
  struct Case {
    const char* mode;
    bool uvc;
    bool isp;
  };
  // Matching is not whole-string and is case-sensitive. "uvc" applies neither set, "ISP and UVC"
  // applies only the UVC values, and "xISPx" applies the ISP values.
  for (const Case& c : {Case{"uvc", false, false}, Case{"ISP and UVC", true, false}, Case{"xISPx", false, true}}) {
    // A fresh system for each case, so values applied by an earlier case are not taken as the
    // camera's values before the load.
    kysim::SimulatedSystem::Instance().Reset();
    auto camera = Open();
    int uvcBefore = 0, ispBefore = 0, flag = 0, value = 0;
    camera->GetUVCImageProcessing(0, uvcBefore, flag);
    camera->GetISPImageProcessing(1, ispBefore, flag);
    ASSERT_EQ(0, camera->GetProfileConfig().Load(WithMode(c.mode)));
    EXPECT_EQ(0, camera->GetProfileConfig().ActivateImageProcessing()) << c.mode;
    camera->GetUVCImageProcessing(0, value, flag);
    // 10 and 35 are the document's values for UVC id 0 and ISP id 1. A set that was not applied
    // must leave its control as it read before.
    EXPECT_EQ(c.uvc ? 10 : uvcBefore, value) << c.mode;
    camera->GetISPImageProcessing(1, value, flag);
    EXPECT_EQ(c.isp ? 35 : ispBefore, value) << c.mode;
  }
}

TEST_P(ProfileCameraTest, ValuesThatAreNotIntsAreReportedAndSkipped) {
  auto camera = Open();
  kytest::LogCapture capture({SdkLogger()});
  ASSERT_EQ(0, camera->GetProfileConfig().Load(Document([](rapidjson::Document& d) {
    // 5000000000 is beyond the range of a 32-bit int, so the value is reported as not an integer
    // rather than stored truncated.
    d["ISPProfiles"]["Contrast"].SetInt64(5000000000);
    d["ISPProfiles"].AddMember("Focus", 1, d.GetAllocator());
  })));
  EXPECT_EQ(0, camera->GetProfileConfig().ActivateImageProcessing());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "ISP profile value is not an integer Contrast"));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "ISP profile name is not found Focus"));
  int value = 0, flag = 0;
  camera->GetISPImageProcessing(0, value, flag);
  // ISP id 0 still holds the document's value 3, so one bad or unknown key does not stop the other
  // keys from being applied.
  EXPECT_EQ(3, value);  // the rest still applied

  ASSERT_EQ(0, camera->GetProfileConfig().Load(Document([](rapidjson::Document& d) {
    d["ControlMode"] = "UVC";
    d["UVCProfiles"].AddMember("Hue", "red", d.GetAllocator());
  })));
  EXPECT_EQ(0, camera->GetProfileConfig().ActivateImageProcessing());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "UVC profile value is not an integer Hue"));
}

TEST_P(ProfileCameraTest, NothingLoadedAndFailedLoadsKeepTheEarlierDocument) {
  auto camera = Open();
  kytest::LogCapture capture({SdkLogger()});
  // With no document loaded yet, both activations fail and log that the holder is not initialized.
  EXPECT_EQ(-1, camera->GetProfileConfig().ActivateImageProcessing());
  EXPECT_EQ(-1, camera->GetProfileConfig().ActivateStreaming());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "Document holder is not initialized"));

  ASSERT_EQ(0, camera->GetProfileConfig().Load(Document()));
  // Text that is not JSON fails to load.
  EXPECT_EQ(-1, camera->GetProfileConfig().Load("not JSON at all"));
  // Dropping the first character, the opening brace, leaves JSON that does not parse, so this UVC
  // document is refused too.
  EXPECT_EQ(-1, camera->GetProfileConfig().Load(WithMode("UVC").substr(1)));
  EXPECT_EQ(0, camera->GetProfileConfig().ActivateImageProcessing());
  int value = 0, flag = 0;
  camera->GetISPImageProcessing(1, value, flag);
  // Activation still applies the ISP document loaded first, so a failed load left the earlier
  // document in place.
  EXPECT_EQ(35, value);  // the ISP document stayed active
}

TEST_P(ProfileCameraTest, StreamingSetsTheFirstMatchingFormat) {
  const GUID mjpg = kysim::VideoSubtypeFromFourcc(kysim::Fourcc('M', 'J', 'P', 'G'));
  const GUID yuy2 = kysim::VideoSubtypeFromFourcc(kysim::Fourcc('Y', 'U', 'Y', '2'));
  // The list is indexed 0 to 3: YUY2 1080p30, MJPG 720p30, MJPG 1080p60, MJPG 1080p30.
  mediaTypes_ = {{kysim::kMajorTypeVideo, yuy2, 1920, 1080, 30, 1},
                 {kysim::kMajorTypeVideo, mjpg, 1280, 720, 30, 1},
                 {kysim::kMajorTypeVideo, mjpg, 1920, 1080, 60, 1},
                 {kysim::kMajorTypeVideo, mjpg, 1920, 1080, 30, 1}};
  auto camera = Open();
  kytest::LogCapture capture({SdkLogger()});
  ASSERT_EQ(0, camera->GetProfileConfig().Load(Document()));  // 1920x1080 MJPG at 30
  EXPECT_EQ(0, camera->GetProfileConfig().ActivateStreaming());
  ASSERT_EQ(1u, SetFormats().size());
  // The document asks for 1920x1080 MJPG at 30, yet index 2 at 60 fps is set. The frame rate does
  // not take part in the choice, and the first entry with a matching pixel format and size wins.
  EXPECT_EQ(2, SetFormats()[0].index);
  EXPECT_EQ(60, SetFormats()[0].framerate);

  struct Case {
    std::function<void(rapidjson::Document&)> edit;
  };
  // Three documents that match no entry. Pixel format "NONE". A width of 1920 + 2^32, which would
  // read as 1920 if cut to 32 bits. The lowercase "mjpg", which does not match "MJPG".
  for (const Case& c : {Case{[](rapidjson::Document& d) { d["CameraProfile"]["PixelFormat"] = "NONE"; }},
                        Case{[](rapidjson::Document& d) { d["CameraProfile"]["Width"].SetInt64(1920 + (1LL << 32)); }},
                        Case{[](rapidjson::Document& d) { d["CameraProfile"]["PixelFormat"] = "mjpg"; }}}) {
    capture.Clear();
    ASSERT_EQ(0, camera->GetProfileConfig().Load(Document(c.edit)));
    EXPECT_EQ(-1, camera->GetProfileConfig().ActivateStreaming());
    EXPECT_TRUE(capture.Contains(spdlog::level::err, "Format is not found"));
  }
  // None of the refused documents reached SetFormat; only the first, successful call was recorded.
  EXPECT_EQ(1u, SetFormats().size());

  ASSERT_EQ(0, camera->GetProfileConfig().Load(Document()));
  // With the spy failing, the match is found but the set fails, and the failure is passed back as
  // -1 with its own log line.
  FailSetFormat();
  EXPECT_EQ(-1, camera->GetProfileConfig().ActivateStreaming());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "Set format failed"));
}

TEST_P(ProfileCameraTest, LoadAndActivateFromTwoThreads) {
  auto camera = Open();
  const std::string isp = Document();
  const std::string uvc = WithMode("UVC");
  ASSERT_EQ(0, camera->GetProfileConfig().Load(isp));
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  // The loader alternates UVC and ISP documents 40 times, starting with UVC.
  std::thread loader([&] {
    for (int i = 0; i < 40; ++i) {
      if (camera->GetProfileConfig().Load(i % 2 ? isp : uvc) != 0) ++failures;
    }
    done = true;
  });
  int activations = 0;
  // Activations keep running until the loader has finished and at least five have been made, so
  // the two threads overlap for the loader's whole run.
  while (!done || activations < 5) {
    if (camera->GetProfileConfig().ActivateImageProcessing() != 0) ++failures;
    ++activations;
  }
  loader.join();
  // The test expects no load and no activation to return an error while the other thread works.
  EXPECT_EQ(0, failures.load());
}

// The apply operations do not look at single results: a value the camera
// refuses is its own to report, the others still go out, and the operation
// answers 0. A camera that has left takes none, and the operation says so,
// whether a write found it gone or the stop that could not bring its source back.
TEST_P(ProfileCameraTest, ApplyingFailsWhenTheCameraHasLeftNotWhenOneValueIsRefused) {
  // Each entry is one way of applying values: a loaded ISP or UVC document, or the ISP defaults
  // with no document at all.
  struct Apply {
    const char* name;
    const char* mode;  // the document's control mode; none: no document
    std::function<int(KxKyveroCamera&)> run;
  };
  const auto activate = [](KxKyveroCamera& c) { return c.GetProfileConfig().ActivateImageProcessing(); };
  const Apply applies[] = {
      {"ISP profile", "ISP", activate},
      {"UVC profile", "UVC", activate},
      {"ISP defaults", nullptr, [](KxKyveroCamera& c) { return c.SetISPImageProcessingDefault(); }},
  };
  struct State {
    const char* name;
    bool unplugged;
    bool stopped;  // after the unplug, a stop that cannot bring the source back
  };
  const State states[] = {{"one value refused", false, false},
                          {"unplugged", true, false},
                          {"unplugged, then stopped", true, true}};
  // Every way of applying meets every state, each on a freshly reset system with a newly opened
  // camera.
  for (const Apply& apply : applies) {
    for (const State& state : states) {
      SCOPED_TRACE(::testing::Message() << apply.name << ", " << state.name);
      kysim::SimulatedSystem::Instance().Reset();
      auto camera = Open();
      if (apply.mode != nullptr) {
        ASSERT_EQ(0, camera->GetProfileConfig().Load(WithMode(apply.mode)));
      }
      const bool uvc = apply.mode != nullptr && std::string(apply.mode) == "UVC";
      int brightnessBefore = 0, flag = 0;
      ASSERT_EQ(0, camera->GetUVCImageProcessing(KX_UVC_BRIGHTNESS, brightnessBefore, flag));
      // Earlier requests are cleared, so only the requests sent while applying are inspected.
      device_->Extension()->ClearRequests();
      kytest::LogCapture capture({SdkLogger()});

      if (!state.unplugged) {
        if (uvc) {
          // For UVC, processing-unit control 0, the brightness, refuses its value. For the other
          // applies, one extension-unit request is answered as stalled.
          device_->FailControl(kysim::UvcUnit::ProcessingUnit, 0, kysim::kInvalidControlValue);
        } else {
          device_->Extension()->AddFault({true, std::nullopt, kysim::kRequestStalled, 1});
        }
        EXPECT_EQ(0, apply.run(*camera));
        if (uvc) {
          int value = 0;
          camera->GetUVCImageProcessing(KX_UVC_BRIGHTNESS, value, flag);
          // The refused brightness keeps the value it had before, while contrast takes the
          // document's 40, so the refusal did not stop the later controls.
          EXPECT_EQ(brightnessBefore, value) << "refused";
          camera->GetUVCImageProcessing(KX_UVC_CONTRAST, value, flag);
          EXPECT_EQ(40, value) << "applied all the same";
        } else {
          const auto requests = device_->Extension()->Requests();
          const auto refused = std::find_if(requests.begin(), requests.end(),
                                            [](const auto& r) { return r.result == kysim::kRequestStalled; });
          ASSERT_NE(requests.end(), refused);
          // After the stalled request, at least one later set still succeeds, so sending did not
          // stop at the refusal.
          EXPECT_TRUE(std::any_of(refused + 1, requests.end(), [](const auto& r) { return r.set && r.result == S_OK; }))
              << "later values still sent";
        }
        continue;
      }

      // The remaining states start from a camera that is no longer plugged.
      ASSERT_TRUE(kysim::SimulatedSystem::Instance().UnplugCamera(device_));
      if (state.stopped) {
        // A stop after the unplug cannot bring the source back and answers -1 before the apply is
        // tried.
        EXPECT_EQ(-1, camera->StopStreaming());
      }
      // The apply answers -1 and the camera reports itself gone, whichever write first found the
      // device missing.
      EXPECT_EQ(-1, apply.run(*camera));
      EXPECT_TRUE(camera->DeviceGone());
      if (apply.mode != nullptr) {
        // The two document-driven applies name their mode in the log line; the defaults have no
        // mode to name.
        EXPECT_TRUE(capture.Contains(spdlog::level::err,
                                     std::string(apply.mode) + " profiles not applied: the device is gone"));
      }
    }
  }
}

// The camera-held record.

std::vector<uint8_t> RecordBytes(const OSPProfileRecord& record) { return {record.Bytes().begin(), record.Bytes().end()}; }

TEST_P(ProfileCameraTest, SaveThenExportGivesTheCurrentSettings) {
  auto opened = Open();
  std::shared_ptr<KxCamera> camera = opened;
  ASSERT_EQ(0, KxSetISPImageProcessing(camera, KX_ISP_CONTRAST, 35));
  // Saving makes the SDK wait once, 100 ms, and the flag then reads back as KX_OSP_PROFILE_SAVE.
  ASSERT_EQ(0, KxSetOSPProfileFlag(camera, KX_OSP_PROFILE_SAVE));
  EXPECT_EQ(std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(100)}, waits_);
  KX_OSP_PROFILE_FLAG flag = KX_OSP_PROFILE_DISABLE;
  ASSERT_EQ(0, KxGetOSPProfileFlag(camera, flag));
  EXPECT_EQ(KX_OSP_PROFILE_SAVE, flag);

  kytest::LogCapture capture({SdkLogger()});
  std::string text;
  ASSERT_EQ(0, KxGetOSPProfileConfig(camera, text));
  rapidjson::Document d;
  d.Parse(text.c_str());
  // The exported record carries the contrast set just before the save, along with the camera's
  // width of 1920.
  EXPECT_EQ(35, d["ISPProfiles"]["Contrast"].GetInt());
  EXPECT_EQ(1920, d["CameraProfile"]["Width"].GetInt());
  EXPECT_FALSE(capture.Contains("checksum mismatch"));
  // The exported text loads back as a profile document.
  EXPECT_EQ(0, KxLoadProfileConfig(camera, text));

  ASSERT_EQ(0, KxSetOSPProfileFlag(camera, KX_OSP_PROFILE_ENABLE));
  ASSERT_EQ(0, KxGetOSPProfileFlag(camera, flag));
  EXPECT_EQ(KX_OSP_PROFILE_ENABLE, flag);
  // The flag is the record's first byte, and enabling writes 1 there.
  EXPECT_EQ(1, device_->Extension()->ProfileRecord().at(0));
}

// Fixed-point controls hold a value a little below what was set (2.2 as
// 2.19995...): the saved document must give what the controls read, so that
// the profile applied again leaves the camera as it was.
TEST_P(ProfileCameraTest, SavedFixedPointValuesAreWhatTheControlsRead) {
  struct Control {
    KX_ISP_IMAGE_PROPERTIES id;
    const char* key;
    // Values are held times ten, so 22 means 2.2.
    int first;   // values x 10, each off the register's grid
    int second;  // the other sign where the range has one
  };
  const Control controls[] = {
      {KX_ISP_GAMMA, "Gamma", 22, 4},
      {KX_ISP_CONTRAST, "Contrast", 12, -12},
      {KX_ISP_SATURATION, "Saturation", 13, 47},
      {KX_ISP_BRIGHTNESS, "Brightness", 3, -3},
      {KX_ISP_DENOISE, "Denoise", 7, -7},
      {KX_ISP_SHARPNESS, "Sharpness", 11, -11},
      {KX_ISP_BACKLIGHT_COMPENSATION, "BacklightCompensation", 13, -13},
      {KX_ISP_ZOOM, "Zoom", 23, 79},
      {KX_ISP_PAN, "Pan", 3, 9},
      {KX_ISP_TILT, "Tilt", 7, 1},
  };
  std::shared_ptr<KxCamera> camera = Open();
  // Two rounds, the second overwriting every control, so the second saved record must follow the
  // new values and not keep the first ones.
  for (const bool first : {true, false}) {
    for (const Control& c : controls) {
      ASSERT_EQ(0, KxSetISPImageProcessing(camera, c.id, first ? c.first : c.second)) << c.key;
    }
    ASSERT_EQ(0, KxSetOSPProfileFlag(camera, KX_OSP_PROFILE_SAVE));
    std::string text;
    ASSERT_EQ(0, KxGetOSPProfileConfig(camera, text));
    rapidjson::Document d;
    d.Parse(text.c_str());
    ASSERT_FALSE(d.HasParseError());
    for (const Control& c : controls) {
      int read = 0, flag = 0;
      ASSERT_EQ(0, KxGetISPImageProcessing(camera, c.id, read, flag)) << c.key;
      // Each control reads back the value that was set, times ten, and the saved document holds
      // exactly that read value.
      EXPECT_EQ(first ? c.first : c.second, read) << c.key;
      EXPECT_EQ(read, d["ISPProfiles"][c.key].GetInt()) << c.key;
    }
  }
}

// A save while the camera streams records the streamed format, as far as the
// record can name its pixel format (on the UVC interface 4:2:2 reads "UYVY").
TEST_P(ProfileCameraTest, SaveWhileStreamingNamesTheStreamedFormat) {
  std::shared_ptr<KxCamera> camera = Open();
  std::vector<KxFormat> formats;
  ASSERT_EQ(0, KxGetFormatList(camera, formats));
  struct Case {
    KX_IMAGE_FORMAT format;
    int width, height, framerate;
    const char* pixelFormat;
    int throughput;
  } const cases[] = {
      {KX_IMAGE_FORMAT_MJPG, 1280, 720, 60, "MJPG", 111},
      {KX_IMAGE_FORMAT_YUY2, 1920, 1080, 5, "UYVY", 21},
      {KX_IMAGE_FORMAT_NV12, 640, 480, 15, "NONE", 7},
  };
  // Room for a 1920x1080 frame at three bytes per pixel, the largest format in the cases.
  std::vector<uint8_t> frame(1920 * 1080 * 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixelFormat);
    const KxFormat* chosen = nullptr;
    // The last format in the list that matches every field is chosen.
    for (const KxFormat& f : formats) {
      if (f.format == c.format && f.width == c.width && f.height == c.height && f.framerate == c.framerate) chosen = &f;
    }
    ASSERT_NE(nullptr, chosen);
    ASSERT_EQ(0, KxSetFormat(camera, *chosen));
    ASSERT_EQ(0, KxStartStreaming(camera));
    int size = 0;
    // A frame is captured first, so the stream is running when the save is made.
    ASSERT_EQ(KX_CAPTURE_SUCCESS, KxGetImage(camera, frame.data(), &size, 2000));
    // The save happens while streaming and the stop comes after it, so the record is taken from
    // the streamed format.
    ASSERT_EQ(0, KxSetOSPProfileFlag(camera, KX_OSP_PROFILE_SAVE));
    ASSERT_EQ(0, KxStopStreaming(camera));

    std::string text;
    ASSERT_EQ(0, KxGetOSPProfileConfig(camera, text));
    rapidjson::Document d;
    d.Parse(text.c_str());
    ASSERT_FALSE(d.HasParseError());
    const auto& held = d["CameraProfile"];
    EXPECT_EQ(c.width, held["Width"].GetInt());
    EXPECT_EQ(c.height, held["Height"].GetInt());
    EXPECT_EQ(c.framerate, held["Framerate"].GetInt());
    EXPECT_STREQ(c.pixelFormat, held["PixelFormat"].GetString());
    EXPECT_EQ(c.throughput, held["Throughput"].GetInt());
  }
}

TEST_P(ProfileCameraTest, FactoryRecordAndAChecksumMismatchThatOnlyWarns) {
  auto camera = Open();
  // flag starts as SAVE, so reading DISABLE proves the factory record's flag was actually read.
  KX_OSP_PROFILE_FLAG flag = KX_OSP_PROFILE_SAVE;
  ASSERT_EQ(0, camera->GetOSPProfileFlag(flag));
  EXPECT_EQ(KX_OSP_PROFILE_DISABLE, flag);

  OSPProfileRecord bad = kytest::RecordFile("osp_record_edges.bin");
  // Only the low bit of the checksum byte flips, so the record's fields are the file's own and
  // only the checksum disagrees.
  bad.Data()[OSPProfileRecord::kChecksum] ^= 0x01;
  auto record = device_->Extension()->ProfileRecord();
  ASSERT_EQ(84u, record.size());
  if (GetParam() == CameraKind::ZTS) {
    // The ZTS record lies in the module MCU at 0x4100.
    device_->ModuleMcu()->Load(0x4100, RecordBytes(bad));
  } else {
    device_->ModuleEeprom()->Load(0x8000, RecordBytes(bad));  // behind the factory header's content
  }
  kytest::LogCapture capture({SdkLogger()});
  std::string text;
  ASSERT_EQ(0, camera->GetOSPProfileConfig(text));
  const auto family = GetParam() == CameraKind::ZTS ? OSPProfileFamily::PAXS : OSPProfileFamily::PAXI;
  // The export equals the JSON of the corrupted record, so a checksum mismatch only warns and does
  // not refuse the record.
  EXPECT_EQ(OSPProfileJson(bad, family, false), text);
  // The two families log the warning with different capitalisation.
  const char* warning = GetParam() == CameraKind::ZTS ? "] Profile checksum mismatch, [0x"
                                                      : "] profile checksum mismatch, [0x";
  EXPECT_TRUE(capture.Contains(spdlog::level::warn, warning));
}

// Every byte the record can hold comes back as it is, an erased record (0xFF) too.
TEST_P(ProfileCameraTest, EveryFlagByteComesBackUnchanged) {
  auto camera = Open();
  // 3, 0x7F and 0xFF are none of the three flags; the getter still hands each byte back as it
  // stands.
  for (const uint8_t byte : {0x00, 0x01, 0x02, 0x03, 0x7F, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(byte));
    if (GetParam() == CameraKind::ZTS) {
      device_->ModuleMcu()->Load(0x4100, {byte});
    } else {
      device_->ModuleEeprom()->Load(0x8000, {byte});
    }
    KX_OSP_PROFILE_FLAG flag = KX_OSP_PROFILE_SAVE;
    ASSERT_EQ(0, KxGetOSPProfileFlag(camera, flag));
    EXPECT_EQ(static_cast<int>(byte), static_cast<int>(flag));
  }
}

// One byte goes to the module: values it cannot carry are refused before any request.
TEST_P(ProfileCameraTest, OnlyTheThreeFlagsAreSent) {
  auto camera = Open();
  kytest::LogCapture capture({SdkLogger()});
  // 0x100 and 0x102 would become 0 and 2 if cut to one byte, so they test that out-of-range values
  // are refused and not truncated.
  for (const int value : {-1, 3, 0x7F, 0xFF, 0x100, 0x102}) {
    SCOPED_TRACE(value);
    const auto requests = device_->Extension()->Requests().size();
    capture.Clear();
    EXPECT_EQ(-1, KxSetOSPProfileFlag(camera, static_cast<KX_OSP_PROFILE_FLAG>(value)));
    EXPECT_TRUE(capture.Contains(spdlog::level::err, "] Set OSP profile flag failed."));
    // No request reaches the module for a refused value.
    EXPECT_EQ(requests, device_->Extension()->Requests().size());
  }
  // After all the refusals, the record still holds the factory flag 0.
  EXPECT_EQ(0, device_->Extension()->ProfileRecord().at(0)) << "the factory flag stays";
  ASSERT_EQ(0, KxSetOSPProfileFlag(camera, KX_OSP_PROFILE_ENABLE));
  EXPECT_EQ(1, device_->Extension()->ProfileRecord().at(0));
}

TEST_P(ProfileCameraTest, HeaderVersionTwoRefusesEveryOperation) {
  kysim::HeaderV2Fields v2;
  v2.productName = "old";
  // The boot data header is replaced with a version-2 header before the camera opens.
  auto camera = Open(GetParam(), [&](kysim::CameraConfig& c) { c.bootDataHeader = kysim::HeaderV2Bytes(v2); });
  kytest::LogCapture capture({SdkLogger()});
  std::string text = "kept";
  KX_OSP_PROFILE_FLAG flag = KX_OSP_PROFILE_SAVE;
  EXPECT_EQ(-1, camera->GetOSPProfileConfig(text));
  EXPECT_EQ(-1, camera->GetOSPProfileFlag(flag));
  EXPECT_EQ(-1, camera->SetOSPProfileFlag(KX_OSP_PROFILE_ENABLE));
  // Neither output is touched by the refused reads.
  EXPECT_EQ("kept", text);
  EXPECT_EQ(KX_OSP_PROFILE_SAVE, flag);
  int refusals = 0;
  // The three operations each log the same refusal once.
  for (const auto& line : capture.Lines()) refusals += line.find("] OSP profile only support header v3 or higher.") != std::string::npos;
  EXPECT_EQ(3, refusals);
  // No request with selector 7 goes out for any of the three.
  for (const auto& request : device_->Extension()->Requests()) EXPECT_NE(7u, request.selector);
}

TEST_P(ProfileCameraTest, MipiCameraRefusesTheFlag) {
  Open();
  // The device info of the simulated camera at index 0, changed only in its interface type.
  KxDeviceInfo info = kytest::DeviceInfoOf(*device_, 0);
  info.interfaceType = KX_CAMERA_INTERFACE_MIPI;
  std::shared_ptr<KxKyveroCamera> mipi;
  if (GetParam() == CameraKind::ZTI) {
    mipi = std::shared_ptr<KxZTICamera>(new KxZTICamera(info));
  } else {
    mipi = std::shared_ptr<KxZTSCamera>(new KxZTSCamera(info));
  }
  // The camera is built directly rather than through Open, so it has to be given the activate
  // object for index 0 itself.
  mipi->SetActivateObject(kytest::ActivateAt(0));
  ASSERT_EQ(0, mipi->Open());
  device_->Extension()->ClearRequests();
  kytest::LogCapture capture({SdkLogger()});
  EXPECT_EQ(-1, mipi->SetOSPProfileFlag(KX_OSP_PROFILE_ENABLE));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "] MIPI interface is not supported on this platform."));
  // The refusal comes before any request with selector 7 is sent.
  for (const auto& request : device_->Extension()->Requests()) EXPECT_NE(7u, request.selector);
}

// Reads of the module that fail on the way to the record: each operation
// answers -1 with its own line, leaves the caller's flag and text as they
// were and sends nothing to the module.
TEST_P(ProfileCameraTest, FailedReadsLeaveFlagAndRecordUnchanged) {
  const std::string busLine = "UVC: Generic I2C Read Fail";
  const std::string gate = "OSP profile only support header v3 or higher.";
  struct Case {
    CameraKind kind;
    const char* name;
    std::function<void(kysim::CameraDevice&)> fault;  // set before each operation
    // An empty list means the flag read succeeds. In the checksum-word case the flag, the record's
    // first byte at 0x4100, is read without touching byte 82.
    std::vector<std::string> flagErrors;              // none: the flag is read
    std::vector<std::string> recordErrors;
  } cases[] = {
      {CameraKind::ZTS, "header version unreadable", [](auto& d) { d.ModuleMcu()->FailReads(0x4000); },
       {busLine, "[PAXSOSPProfile::GetOSPProfileFlag] " + gate},
       {busLine, "[PAXSOSPProfile::GetOSPProfilePrivate] " + gate}},
      {CameraKind::ZTS, "record unreadable", [](auto& d) { d.ModuleMcu()->FailReads(0x4100); },
       {busLine, "[PAXSOSPProfile::GetOSPProfileFlag] Check Profile Fail!"},
       {busLine, "[PAXSOSPProfile::GetOSPProfilePrivate] Get profile from EEPROM fail"}},
      {CameraKind::ZTS, "checksum word unreadable", [](auto& d) { d.ModuleMcu()->FailReads(0x4100 + 82); },
       {},
       {busLine, "[PAXSOSPProfile::GetOSPProfilePrivate] Get profile from EEPROM fail"}},
      // ZTI: the EEPROM's read transfers are the version byte, the header, then the record.
      {CameraKind::ZTI, "header version unreadable", [](auto& d) { d.ModuleEeprom()->FailReadAt(1); },
       {busLine, "[PAXIOSPProfile::GetOSPProfileFlag] " + gate},
       {busLine, "[PAXIOSPProfile::GetOSPProfilePrivate] " + gate}},
      {CameraKind::ZTI, "header unreadable", [](auto& d) { d.ModuleEeprom()->FailReadAt(2); },
       {busLine, "[PAXIOSPProfile::GetOSPProfileFlag] Get bootdata header fail"},
       {busLine, "[PAXIOSPProfile::GetOSPProfilePrivate] Get bootdata header fail"}},
      {CameraKind::ZTI, "record unreadable", [](auto& d) { d.ModuleEeprom()->FailReadAt(3); },
       {busLine, "[PAXIOSPProfile::GetOSPProfileFlag] Check Profile Fail!"},
       {busLine, "[PAXIOSPProfile::GetOSPProfilePrivate] Get profile check Failed"}},
  };
  auto camera = Open();
  const std::vector<uint8_t> record = device_->Extension()->ProfileRecord();
  ASSERT_EQ(84u, record.size());
  // Undoes the fault for the family under test, so the next operation starts with a readable
  // module.
  const auto clearFaults = [&] {
    if (GetParam() == CameraKind::ZTS) device_->ModuleMcu()->ClearReadFaults();
    if (GetParam() == CameraKind::ZTI) device_->ModuleEeprom()->FailReadAt(0);
  };
  // Only register writes and the flag command change the module.
  const auto changingRequests = [&] {
    int count = 0;
    for (const auto& r : device_->Extension()->Requests())
      count += r.set && (r.selector == XU_OSP_PROFILE_FLAG || (r.selector == XU_I2C_TUNNEL && (r.data[0] & 1) == 0));
    return count;
  };
  kytest::LogCapture capture({SdkLogger()});
  for (const Case& c : cases) {
    // Cases of the other family are skipped, because each test instance opens only its own family.
    if (c.kind != GetParam()) continue;
    SCOPED_TRACE(c.name);
    device_->Extension()->ClearRequests();
    waits_.clear();

    capture.Clear();
    // The fault is set again before each operation, because clearFaults removed it after the
    // previous one.
    c.fault(*device_);
    KX_OSP_PROFILE_FLAG flag = KX_OSP_PROFILE_SAVE;
    EXPECT_EQ(c.flagErrors.empty() ? 0 : -1, camera->GetOSPProfileFlag(flag));
    clearFaults();
    EXPECT_EQ(c.flagErrors, capture.LinesWithoutLineNumbers(spdlog::level::err));
    // Factory record: flag 0; a failed read hands nothing on and does not wait for the module.
    EXPECT_EQ(c.flagErrors.empty() ? KX_OSP_PROFILE_DISABLE : KX_OSP_PROFILE_SAVE, flag);
    if (!c.flagErrors.empty()) {
      EXPECT_TRUE(waits_.empty());
    }

    capture.Clear();
    c.fault(*device_);
    std::string text = "kept";
    EXPECT_EQ(-1, camera->GetOSPProfileConfig(text));
    clearFaults();
    EXPECT_EQ(c.recordErrors, capture.LinesWithoutLineNumbers(spdlog::level::err));
    // The caller's text stays "kept" on failure.
    EXPECT_EQ("kept", text);

    // No read path wrote to the module, and its record bytes are the ones it held at open.
    EXPECT_EQ(0, changingRequests());
    EXPECT_EQ(record, device_->Extension()->ProfileRecord());
  }
  // Once the module answers again, both reads work.
  KX_OSP_PROFILE_FLAG flag = KX_OSP_PROFILE_SAVE;
  // With every fault cleared, both reads succeed on the same camera, so the failures left no
  // lasting state behind.
  EXPECT_EQ(0, camera->GetOSPProfileFlag(flag));
  std::string text;
  EXPECT_EQ(0, camera->GetOSPProfileConfig(text));
}

// PAXI placement: the record lies where ContentOffset + ContentLength says.
class PaxiPlacementTest : public ProfileCameraTest {};

TEST_F(PaxiPlacementTest, RecordAtEveryPlaceOfTheEeprom) {
  struct Case {
    uint16_t contentOffset;
    uint32_t contentLength;
    bool inside;
    bool flagInside;  // the flag is one byte: it can lie inside when the record does not
  };
  // at = ContentOffset + ContentLength. 0x1FFAC + 84 (the record size) = 0x20000, so that is the
  // last place where the whole record fits. 0x1FFAD leaves the record one byte short, but its
  // one-byte flag still fits. 0xFFFF + 0xFFFFFFFF puts both past the end.
  const Case cases[] = {
      {0x0100, 0xFF00, true, true},    // 0x10000: all at 0x55:0x0000
      {0x0100, 0xFEFF, true, true},    // 0xFFFF: one byte at 0x54, the rest at 0x55
      {0x0080, 0xFF50, true, true},    // 0xFFD0: across the boundary
      {0x0000, 0x1FFAC, true, true},   // the last place that holds it
      {0x0000, 0x1FFAD, false, true},  // one byte past the end
      {0xFFFF, 0xFFFFFFFF, false, false},
  };
  const OSPProfileRecord record = kytest::RecordFile("osp_record_edges.bin");
  for (const Case& c : cases) {
    kysim::SimulatedSystem::Instance().Reset();
    kysim::HeaderV3Fields fields;
    fields.contentOffset = c.contentOffset;
    fields.contentLength = c.contentLength;
    auto camera = Open(CameraKind::ZTI, [&](kysim::CameraConfig& config) { config.bootDataHeader = kysim::HeaderV3Bytes(fields); });
    // The sum is taken in 64 bits, so the last case does not wrap round to a low address.
    const uint64_t at = uint64_t{c.contentOffset} + c.contentLength;
    // The record is placed only where it fits, and is left erased otherwise.
    if (c.inside) device_->ModuleEeprom()->Load(static_cast<uint32_t>(at), RecordBytes(record));
    // Something else where a wrapped read would land.
    device_->ModuleEeprom()->Load(0x0000 + 0x7F, {0xEE});
    device_->Extension()->ClearRequests();
    kytest::LogCapture capture({SdkLogger()});
    std::string text;
    KX_OSP_PROFILE_FLAG flag = KX_OSP_PROFILE_SAVE;
    if (c.inside) {
      EXPECT_EQ(0, camera->GetOSPProfileConfig(text)) << at;
      EXPECT_EQ(OSPProfileJson(record, OSPProfileFamily::PAXI, false), text) << at;
      EXPECT_FALSE(capture.Contains("checksum mismatch")) << at;
      EXPECT_EQ(0, camera->GetOSPProfileFlag(flag));
      // The record file holds flag 1.
      EXPECT_EQ(1, flag) << at;
    } else {
      EXPECT_EQ(-1, camera->GetOSPProfileConfig(text)) << at;
      EXPECT_TRUE(capture.Contains(spdlog::level::err, "] Get profile check Failed")) << at;
      EXPECT_EQ(c.flagInside ? 0 : -1, camera->GetOSPProfileFlag(flag)) << at;
      EXPECT_EQ(!c.flagInside, capture.Contains(spdlog::level::err, "] Check Profile Fail!")) << at;
      // When only the flag fits, it reads as the erased byte 0xFF. When it does not fit, the
      // caller's SAVE is kept.
      EXPECT_EQ(c.flagInside ? 0xFF : KX_OSP_PROFILE_SAVE, static_cast<int>(flag)) << at;  // erased byte
    }
  }
}

// A header that puts the record inside itself names no record: what lies
// there is the header's own bytes.
TEST_F(PaxiPlacementTest, RecordPlacedInsideTheHeaderIsNoRecord) {
  struct Case {
    uint16_t contentOffset;
    uint32_t contentLength;
    bool record;
  };
  // The version-3 header spans bytes 0 to 124, so any at of 124 or less lies inside it, and 125 is
  // the first place right after it.
  const Case cases[] = {
      {0x0000, 0x0000, false},  // at the version byte
      {0x0010, 0x0020, false},
      {0x0000, 124, false},  // at the header's last byte
      {0x0000, 125, true},   // right behind it
      {0x0010, 0x0100, true},
  };
  const OSPProfileRecord record = kytest::RecordFile("osp_record_edges.bin");
  for (const Case& c : cases) {
    const uint32_t at = c.contentOffset + c.contentLength;
    SCOPED_TRACE(at);
    kysim::SimulatedSystem::Instance().Reset();
    kysim::HeaderV3Fields fields;
    fields.contentOffset = c.contentOffset;
    fields.contentLength = c.contentLength;
    auto camera = Open(CameraKind::ZTI, [&](kysim::CameraConfig& config) { config.bootDataHeader = kysim::HeaderV3Bytes(fields); });
    // The header as a file brought it, not as the module's own factory record covered it.
    device_->ModuleEeprom()->Load(0, kysim::HeaderV3Bytes(fields));
    if (c.record) device_->ModuleEeprom()->Load(at, RecordBytes(record));
    kytest::LogCapture capture({SdkLogger()});
    std::string text = "kept";
    KX_OSP_PROFILE_FLAG flag = KX_OSP_PROFILE_SAVE;
    EXPECT_EQ(c.record ? 0 : -1, camera->GetOSPProfileConfig(text));
    EXPECT_EQ(c.record ? 0 : -1, camera->GetOSPProfileFlag(flag));
    if (c.record) {
      EXPECT_EQ(OSPProfileJson(record, OSPProfileFamily::PAXI, false), text);
      EXPECT_EQ(1, flag);
    } else {
      EXPECT_EQ("kept", text);
      EXPECT_EQ(KX_OSP_PROFILE_SAVE, flag);
      const std::string line = fmt::format("Profile record place 0x{:04x} lies inside the boot-data header", at);
      // One error line for each of the two operations, one of them naming the place.
      EXPECT_EQ(2u, capture.LinesWithoutLineNumbers(spdlog::level::err).size());
      EXPECT_TRUE(capture.Contains(spdlog::level::err, line));
      // The refusal does not come from a failed header read.
      EXPECT_FALSE(capture.Contains("Get bootdata header fail"));
    }
  }
}

TEST_F(PaxiPlacementTest, ErasedHeaderPassesTheGateButHasNoRecord) {
  // An empty header stands for an erased module.
  auto camera = Open(CameraKind::ZTI, [](kysim::CameraConfig& c) { c.bootDataHeader = std::vector<uint8_t>{}; });
  kytest::LogCapture capture({SdkLogger()});
  std::string text;
  EXPECT_EQ(-1, camera->GetOSPProfileConfig(text));
  // The version gate lets an erased header through, so the failure comes later, from the missing
  // record.
  EXPECT_FALSE(capture.Contains("only support header v3"));
  EXPECT_TRUE(capture.Contains("] Get profile check Failed"));
  EXPECT_EQ(-1, camera->SetOSPProfileFlag(KX_OSP_PROFILE_SAVE));  // the firmware has no place for it either
  EXPECT_TRUE(capture.Contains("] Set OSP profile flag failed."));
}

}  // namespace
