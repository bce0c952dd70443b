// Every exported camera function against every kind of handle: the check it
// makes, its fixed message and code, untouched outputs when the check fails,
// and the caller's ownership of the handle afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "core/discovery/kx_camera_manager_win.h"
#include "core/logging/sdk_logger.h"
#include "kyvero_sdk.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using kytest::HandleKind;

// Outputs of every type, preset to values no operation writes on a failed check.
struct Outputs {
  uint8_t u8 = 0xA5;
  uint16_t u16 = 0xA5A5;
  uint32_t u32 = 0xA5A5A5A5;
  int i[4] = {-77, -77, -77, -77};
  long l[4] = {-77, -77, -77, -77};
  float seconds = -7.5f;
  std::string text = "kept";
  // Kept checks only that there is still one entry and that its index is 9, so a function that
  // rewrites the other fields of that entry would go unnoticed.
  std::vector<KxFormat> formats{KxFormat{9, 1, 2, 3, KX_IMAGE_FORMAT_RGB}};
  // Filled overwrites every byte of the header, padding included, so the memcmp in Kept catches a
  // write to any byte.
  std::unique_ptr<KxHeaderV2> v2 = Filled<KxHeaderV2>();
  std::unique_ptr<KxHeaderV3> v3 = Filled<KxHeaderV3>();
  // Sixteen bytes, left uninitialised here and filled by the constructor; the I2C read and write
  // entries pass a length of 4 into it.
  uint8_t buffer[16];
  // Bytes no function writes: these enums have no value to spare, so they are
  // filled and compared as bytes, never loaded as the enum.
  KX_CAMERA_INTERFACE_TYPE interfaceType;
  KX_CAMERA_PRODUCT_TYPE productType;
  // These two are compared with ==, unlike the byte-compared enums above, so they are preset by
  // casting a plain number.
  KX_USB_DEVICE_SPEED speed = static_cast<KX_USB_DEVICE_SPEED>(7);
  KX_OSP_PROFILE_FLAG flag = static_cast<KX_OSP_PROFILE_FLAG>(3);
  // Counted by the progress callback given to KxUpgradeSensorFW; Kept requires zero, so a refused
  // upgrade must not report any progress.
  int progressCalls = 0;

  // The constructor fills the members that have no usable initializer. Kept compares against a
  // freshly built Outputs, so both sides always hold the same bytes and the fill values themselves
  // never matter.
  Outputs() {
    std::memset(buffer, 0x5A, sizeof buffer);
    std::memset(&interfaceType, 0x77, sizeof interfaceType);
    std::memset(&productType, 0x77, sizeof productType);
  }

  template <typename Header>
  static std::unique_ptr<Header> Filled() {
    // make_unique value-initialises the header, then memset replaces every byte; the header type
    // must allow being filled byte by byte.
    auto header = std::make_unique<Header>();
    std::memset(header.get(), 0xEE, sizeof(Header));
    return header;
  }

  bool Kept() const {
    // True only when each field still equals the preset of a newly built Outputs, so one written
    // output fails the whole check.
    const Outputs fresh;
    return u8 == fresh.u8 && u16 == fresh.u16 && u32 == fresh.u32 && std::equal(i, i + 4, fresh.i) &&
           std::equal(l, l + 4, fresh.l) && seconds == fresh.seconds && text == fresh.text && formats.size() == 1 &&
           formats[0].index == 9 && std::memcmp(v2.get(), fresh.v2.get(), sizeof(KxHeaderV2)) == 0 &&
           std::memcmp(v3.get(), fresh.v3.get(), sizeof(KxHeaderV3)) == 0 &&
           std::memcmp(buffer, fresh.buffer, sizeof buffer) == 0 &&
           std::memcmp(&interfaceType, &fresh.interfaceType, sizeof interfaceType) == 0 &&
           std::memcmp(&productType, &fresh.productType, sizeof productType) == 0 && speed == fresh.speed &&
           flag == fresh.flag && progressCalls == 0;
  }
};

// Which check a function makes.
enum class Check {
  Handle,      // any camera; empty handle: -1
  Image,       // any camera; empty handle: -3
  Maker,       // KxKyveroCamera or derived
  MakerUVC,    // KxKyveroUVCCamera or derived
  UVC,         // KxGenericCamera or derived, with a UVC record
  DeviceInfo,  // any camera; empty handle: -1 without a message
};

struct ApiFunction {
  const char* name;
  Check check;
  // The camera is passed by value, and the copies made for the lambda and the SDK call end when
  // call returns. The use_count taken after the call therefore shows only whether the function
  // kept or released a reference of its own.
  std::function<int(std::shared_ptr<KxCamera>, Outputs&)> call;
  // The function that the unsupported-camera message names, when the check is another function's.
  const char* checkedBy = nullptr;
};

using Camera = std::shared_ptr<KxCamera>;

// The firmware and export entries capture folder by value and build their paths inside the test's
// temporary folder. This test never creates missing.bin there.
std::vector<ApiFunction> AllCameraFunctions(const std::string& folder) {
  return {
      {"KxAP1302I2CRead", Check::Maker, [](Camera c, Outputs& o) { return KxAP1302I2CRead(c, 0x0060, o.u16); }},
      {"KxAP1302I2CWrite", Check::Maker, [](Camera c, Outputs&) { return KxAP1302I2CWrite(c, 0x0060, 1); }},
      {"KxAP1302SensorRegisterRead", Check::Maker,
       [](Camera c, Outputs& o) { return KxAP1302SensorRegisterRead(c, 0x6C, 0x3000, o.u16); }},
      {"KxAP1302SensorRegisterWrite", Check::Maker,
       [](Camera c, Outputs&) { return KxAP1302SensorRegisterWrite(c, 0x6C, 0x3000, 1); }},
      {"KxActivateProfileImageProcessing", Check::Maker,
       [](Camera c, Outputs&) { return KxActivateProfileImageProcessing(c); }},
      {"KxActivateProfileStreaming", Check::Maker, [](Camera c, Outputs&) { return KxActivateProfileStreaming(c); }},
      {"KxCheckSensorFW", Check::Maker,
       [folder](Camera c, Outputs&) { return KxCheckSensorFW(c, folder + "/missing.bin"); }},
      {"KxCleanSensorFW", Check::Maker, [](Camera c, Outputs&) { return KxCleanSensorFW(c); }},
      {"KxClose", Check::Handle, [](Camera c, Outputs&) { return KxClose(c); }},
      {"KxExportSensorConfig", Check::Maker,
       [folder](Camera c, Outputs&) { return KxExportSensorConfig(c, folder + "/sensor.bin"); }},
      {"KxGenericI2CRead", Check::Maker,
       [](Camera c, Outputs& o) { return KxGenericI2CRead(c, 0x54, 2, 0, 4, o.buffer); }},
      {"KxGenericI2CWrite", Check::Maker,
       [](Camera c, Outputs& o) { return KxGenericI2CWrite(c, 0x54, 2, 0, 4, o.buffer); }},
      {"KxGetBootdataHeaderV2", Check::Maker, [](Camera c, Outputs& o) { return KxGetBootdataHeaderV2(c, o.v2); }},
      {"KxGetBootdataHeaderV3", Check::Maker, [](Camera c, Outputs& o) { return KxGetBootdataHeaderV3(c, o.v3); }},
      {"KxGetCurrentExposure", Check::Maker, [](Camera c, Outputs& o) { return KxGetCurrentExposure(c, o.u32); }},
      {"KxGetCurrentGain", Check::Maker, [](Camera c, Outputs& o) { return KxGetCurrentGain(c, o.u8); }},
      {"KxGetDeviceInterfaceType", Check::DeviceInfo,
       [](Camera c, Outputs& o) { return KxGetDeviceInterfaceType(c, o.interfaceType); }},
      {"KxGetDeviceName", Check::DeviceInfo, [](Camera c, Outputs& o) { return KxGetDeviceName(c, o.text); }},
      {"KxGetDevicePath", Check::DeviceInfo, [](Camera c, Outputs& o) { return KxGetDevicePath(c, o.text); }},
      {"KxGetDeviceProductType", Check::DeviceInfo,
       [](Camera c, Outputs& o) { return KxGetDeviceProductType(c, o.productType); }},
      {"KxGetFormatList", Check::Handle, [](Camera c, Outputs& o) { return KxGetFormatList(c, o.formats); }},
      {"KxGetFrameCount", Check::Maker, [](Camera c, Outputs& o) { return KxGetFrameCount(c, o.u8); }},
      {"KxGetHardwareID", Check::UVC, [](Camera c, Outputs& o) { return KxGetHardwareID(c, o.text); }},
      {"KxGetHeaderVersion", Check::Maker, [](Camera c, Outputs&) { return KxGetHeaderVersion(c); }},
      {"KxGetISPImageProcessing", Check::Maker,
       [](Camera c, Outputs& o) { return KxGetISPImageProcessing(c, KX_ISP_BRIGHTNESS, o.i[0], o.i[1]); }},
      {"KxGetISPImageProcessingRange", Check::Maker,
       [](Camera c, Outputs& o) {
         return KxGetISPImageProcessingRange(c, KX_ISP_CONTRAST, o.i[0], o.i[1], o.i[2], o.i[3]);
       }},
      {"KxGetImage", Check::Image,
       [](Camera c, Outputs& o) { return static_cast<int>(KxGetImage(c, o.buffer, &o.i[0], 10)); }},
      {"KxGetImageFd", Check::Image,
       [](Camera c, Outputs& o) { return static_cast<int>(KxGetImageFd(c, &o.i[0], 10)); }},
      {"KxGetMaxFPS", Check::Maker, [](Camera c, Outputs& o) { return KxGetMaxFPS(c, o.u8); }},
      {"KxGetOSPProfileConfig", Check::Maker, [](Camera c, Outputs& o) { return KxGetOSPProfileConfig(c, o.text); }},
      {"KxGetOSPProfileFlag", Check::Maker, [](Camera c, Outputs& o) { return KxGetOSPProfileFlag(c, o.flag); }},
      {"KxGetPAXSFirmwareVersion", Check::Maker,
       [](Camera c, Outputs& o) { return KxGetPAXSFirmwareVersion(c, o.text); }},
      {"KxGetSensorFirmwareVersion", Check::Maker,
       [](Camera c, Outputs& o) { return KxGetSensorFirmwareVersion(c, o.text); }, "KxGetHeaderVersion"},
      {"KxGetSensorUniqueID", Check::Maker, [](Camera c, Outputs& o) { return KxGetSensorUniqueID(c, o.text); }},
      {"KxGetThroughPut", Check::Maker, [](Camera c, Outputs& o) { return KxGetThroughPut(c, o.u16); }},
      {"KxGetTimestamp", Check::Maker, [](Camera c, Outputs& o) { return KxGetTimestamp(c, o.seconds); }},
      {"KxGetUSBDeviceSpeed", Check::UVC, [](Camera c, Outputs& o) { return KxGetUSBDeviceSpeed(c, o.speed); }},
      {"KxGetUSBFirmwareVersion", Check::MakerUVC,
       [](Camera c, Outputs& o) { return KxGetUSBFirmwareVersion(c, o.text); }},
      {"KxGetUVCImageProcessing", Check::UVC,
       [](Camera c, Outputs& o) { return KxGetUVCImageProcessing(c, KX_UVC_BRIGHTNESS, o.l[0], o.i[0]); }},
      {"KxGetUVCImageProcessingRange", Check::UVC,
       [](Camera c, Outputs& o) {
         return KxGetUVCImageProcessingRange(c, KX_UVC_CONTRAST, o.l[0], o.l[1], o.l[2], o.l[3]);
       }},
      {"KxGotoFX3ProgramMode", Check::MakerUVC, [](Camera c, Outputs&) { return KxGotoFX3ProgramMode(c); }},
      {"KxIsKyveroCamera", Check::DeviceInfo, [](Camera c, Outputs&) { return KxIsKyveroCamera(c); }},
      {"KxLoadProfileConfig", Check::Maker, [](Camera c, Outputs&) { return KxLoadProfileConfig(c, "{}"); }},
      {"KxOpen", Check::Handle, [](Camera c, Outputs&) { return KxOpen(c); }},
      {"KxReleaseImageFd", Check::Handle, [](Camera c, Outputs&) { return KxReleaseImageFd(c, 3); }},
      {"KxResetFrameCount", Check::Maker, [](Camera c, Outputs&) { return KxResetFrameCount(c); }},
      {"KxResetOSPProfileConfig", Check::Maker, [](Camera c, Outputs&) { return KxResetOSPProfileConfig(c); },
       "KxSetISPImageProcessingDefault"},
      {"KxResetTimestamp", Check::Maker, [](Camera c, Outputs&) { return KxResetTimestamp(c); }},
      {"KxResetUVC", Check::MakerUVC, [](Camera c, Outputs&) { return KxResetUVC(c); }},
      {"KxSetFormat", Check::Handle,
       [](Camera c, Outputs&) {
         return KxSetFormat(c, KxFormat{0, 640, 480, 30, KX_IMAGE_FORMAT_YUY2});
       }},
      {"KxSetISPImageProcessing", Check::Maker,
       [](Camera c, Outputs&) { return KxSetISPImageProcessing(c, KX_ISP_BRIGHTNESS, 10); }},
      {"KxSetISPImageProcessingDefault", Check::Maker,
       [](Camera c, Outputs&) { return KxSetISPImageProcessingDefault(c); }},
      {"KxSetMaxFPS", Check::Maker, [](Camera c, Outputs&) { return KxSetMaxFPS(c, 15); }},
      {"KxSetOSPProfileFlag", Check::Maker,
       [](Camera c, Outputs&) { return KxSetOSPProfileFlag(c, KX_OSP_PROFILE_ENABLE); }},
      {"KxSetThroughPut", Check::Maker, [](Camera c, Outputs&) { return KxSetThroughPut(c, 100); }},
      {"KxSetUVCImageProcessing", Check::UVC,
       [](Camera c, Outputs&) { return KxSetUVCImageProcessing(c, KX_UVC_BRIGHTNESS, 4, 0); }},
      {"KxStartStreaming", Check::Handle, [](Camera c, Outputs&) { return KxStartStreaming(c); }},
      {"KxStopStreaming", Check::Handle, [](Camera c, Outputs&) { return KxStopStreaming(c); }},
      {"KxUpgradeSensorFW", Check::Maker,
       [folder](Camera c, Outputs& o) {
         // The callback captures o by reference and counts each progress report into
         // progressCalls.
         return KxUpgradeSensorFW(c, folder + "/missing.bin", [&o](int) { ++o.progressCalls; });
       }},
  };
}

// Gives the expected outcome of each check on each kind of handle. For example, Generic passes
// UVC, which needs a generic camera with a UVC record, but fails Maker. GenericOtherInterface
// passes only Handle, Image and DeviceInfo, so UVC fails there. ZTIOtherInterface fails only UVC.
bool PassesCheck(Check check, HandleKind handle) {
  switch (handle) {
    case HandleKind::Empty: return false;
    case HandleKind::Generic: return check != Check::Maker && check != Check::MakerUVC;
    case HandleKind::ZTI:
    case HandleKind::ZTS: return true;
    case HandleKind::ZTIOtherInterface: return check != Check::UVC;
    case HandleKind::GenericOtherInterface:
      return check == Check::Handle || check == Check::Image || check == Check::DeviceInfo;
  }
  // Reached only when handle holds a value that no case names.
  return false;
}

// Supplies the device name that begins the unsupported-function message. The default covers ZTI
// and ZTIOtherInterface. Empty never gets here, because the test handles it in its own branch
// first.
const char* DeviceNameOf(HandleKind handle) {
  switch (handle) {
    case HandleKind::Generic:
    case HandleKind::GenericOtherInterface: return "USB Camera";
    case HandleKind::ZTS: return "ZTS Camera";
    default: return "ZTI Camera";
  }
}

class ApiChecksTest : public ::testing::Test {
 protected:
  // The simulator and the manager singleton are reset before any device is plugged in, so each
  // test starts from the same set of cameras. Trace level lets every line reach the capture, which
  // makes the one-line counts below also hold at the most verbose level.
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    KxCameraManagerWin::ResetInstanceForTesting();
    SetSdkLogLevel(KX_LOG_TRACE);
    kytest::PlugOneOfEachKind();
  }
  // Undoes SetUp in reverse order and puts the log level back to INFO, so the next test does not
  // inherit trace logging.
  void TearDown() override {
    SetSdkLogLevel(KX_LOG_INFO);
    KxCameraManagerWin::ResetInstanceForTesting();
    kysim::SimulatedSystem::Instance().Reset();
  }

  kytest::TempDir dir_;
};

// Matches either check message at any level, so a passing check is proved silent about both.
bool HasCheckMessage(const kytest::LogCapture& capture) {
  return capture.Contains("Invalid Camera Pointer") || capture.Contains("Cannot Support this Function");
}

TEST_F(ApiChecksTest, EveryCameraFunctionChecksItsHandleAndLeavesItWithTheCaller) {
  // Each of the six kinds is tried against every function: 59 times 6 calls in all.
  const HandleKind handles[] = {HandleKind::Empty, HandleKind::Generic,           HandleKind::ZTI,
                                HandleKind::ZTS,   HandleKind::ZTIOtherInterface, HandleKind::GenericOtherInterface};
  const auto functions = AllCameraFunctions(dir_.Str());
  // Every camera function of the interface: the download and the decoder take no camera.
  ASSERT_EQ(59u, functions.size());

  for (const ApiFunction& function : functions) {
    for (HandleKind kind : handles) {
      SCOPED_TRACE(std::string(function.name) + " on " + kytest::HandleKindName(kind));
      // A fresh, unopened camera per call: an operation that runs leaves nothing for the next.
      Camera camera = kytest::MakeHandle(kind);
      // Only the Empty kind yields a null handle; every other kind must produce a camera.
      ASSERT_EQ(kind == HandleKind::Empty, camera == nullptr);
      // The extra reference keeps the camera alive whatever the call does, and the count taken on
      // the next line includes it.
      Camera callerCopy = camera;
      const long useCount = camera.use_count();
      // The capture starts after MakeHandle, so log lines from building the handle are not counted
      // below.
      kytest::LogCapture capture({SdkLogger()});
      Outputs outputs;

      const int result = function.call(camera, outputs);

      EXPECT_EQ(useCount, camera.use_count());
      // A call that passes its check may go on to fail against the unopened camera, so only the
      // absence of a check message is required. Outputs are not compared, because a running call
      // may legitimately write them.
      if (PassesCheck(function.check, kind)) {
        EXPECT_FALSE(HasCheckMessage(capture));
        // KxIsKyveroCamera returns its answer rather than a status, so only the other
        // device-information getters must return 0.
        if (function.check == Check::DeviceInfo && std::string(function.name) != "KxIsKyveroCamera") {
          EXPECT_EQ(0, result);
        }
        continue;
      }
      // From here on the check has failed, so no output may have been touched.
      EXPECT_TRUE(outputs.Kept());
      if (kind == HandleKind::Empty) {
        // On an empty handle, the image functions must return KX_CAPTURE_DEVICE_INVALID and every
        // other function -1.
        EXPECT_EQ(function.check == Check::Image ? KX_CAPTURE_DEVICE_INVALID : -1, result);
        // The device-information functions refuse an empty handle without logging anything at all.
        if (function.check == Check::DeviceInfo) {
          EXPECT_TRUE(capture.Lines().empty());
        } else {
          // The message names the called function itself, and it must be the only line logged,
          // even at trace level.
          EXPECT_TRUE(capture.Contains(spdlog::level::err, std::string(function.name) + ": Invalid Camera Pointer"));
          EXPECT_EQ(1u, capture.Lines().size());
        }
      } else {
        // When another function performs the check, the message names that one. For example,
        // KxGetSensorFirmwareVersion on a Generic handle must log "USB Camera: Cannot Support this
        // Function: KxGetHeaderVersion".
        const std::string checked = function.checkedBy != nullptr ? function.checkedBy : function.name;
        EXPECT_EQ(-1, result);
        EXPECT_TRUE(capture.Contains(spdlog::level::err,
                                     std::string(DeviceNameOf(kind)) + ": Cannot Support this Function: " + checked));
        EXPECT_EQ(1u, capture.Lines().size());
      }
    }
  }
}

}  // namespace
