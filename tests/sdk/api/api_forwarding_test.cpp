// Once its check has passed, each exported function calls exactly one camera
// operation with its own arguments, hands the operation's outputs back and
// returns its result unchanged; nothing the operation throws leaves the
// interface.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "core/logging/sdk_logger.h"
#include "kyvero_sdk.h"
#include "support/log_capture.h"

namespace {

using kytest::SpyCamera;

// One row per exported function: the spy's answer to set, how to call the function, and what the
// spy and the function's outputs must show afterwards.
struct Forwarding {
  // Used as the trace label, and as the prefix of the expected error line "<function>: Exception:
  // spy failure" when the spy throws.
  const char* function;
  int result;  // what the spy answers
  // Calls the function and describes the outputs it handed back.
  std::function<int(std::shared_ptr<KxCamera>, std::string&)> call;
  const char* operation;  // the call the spy recorded
  // Expected text that the call's lambda writes into its output string; empty when the function
  // hands nothing back.
  const char* outputs;
};

// Each row's result is different from all the others, so a function that returned a constant, or
// another operation's answer, would fail its row.
std::vector<Forwarding> ForwardingCases() {
  using Camera = std::shared_ptr<KxCamera>;
  using Out = std::string;
  return {
      {"KxOpen", 11, [](Camera c, Out&) { return KxOpen(c); }, "Open", ""},
      {"KxGetFormatList", 12,
       [](Camera c, Out& out) {
         // The spy fills this list; the test checks only its size, which must come out as "2".
         std::vector<KxFormat> formats;
         int r = KxGetFormatList(c, formats);
         out = std::to_string(formats.size());
         return r;
       },
       "GetFormatList", "2"},
      {"KxSetFormat", 13,
       [](Camera c, Out&) {
         // The spy records the image format as its numeric value, so KX_IMAGE_FORMAT_MJPG shows up
         // as 4 in the expected text.
         return KxSetFormat(c, KxFormat{5, 1280, 720, 60, KX_IMAGE_FORMAT_MJPG});
       },
       "SetFormat(5, 1280x720@60, 4)", ""},
      {"KxStartStreaming", 14, [](Camera c, Out&) { return KxStartStreaming(c); }, "StartStreaming", ""},
      {"KxStopStreaming", 15, [](Camera c, Out&) { return KxStopStreaming(c); }, "StopStreaming", ""},
      {"KxGetImage", -2,
       [](Camera c, Out& out) {
         // The spy reports a size of 3, so the outputs check shows whether the function passed the
         // size pointer on.
         uint8_t buffer[4];
         int size = 0;
         int r = KxGetImage(c, buffer, &size, 500);
         out = std::to_string(size);
         return r;
       },
       "GetImage(true, 500)", "3"},
      {"KxGetImageFd", -3,
       [](Camera c, Out&) {
         int descriptor = 0;
         // Cast to int so that the negative answer -3 can be compared like the other rows'
         // results.
         return static_cast<int>(KxGetImageFd(c, &descriptor, 40));
       },
       "GetImageFd(true, 40)", ""},
      {"KxReleaseImageFd", 16, [](Camera c, Out&) { return KxReleaseImageFd(c, 7); }, "ReleaseImageFd(7)", ""},
      {"KxGetUSBFirmwareVersion", 17, [](Camera c, Out& out) { return KxGetUSBFirmwareVersion(c, out); },
       "GetUSBFirmwareVersion", "24.07.03.00"},
      {"KxGetPAXSFirmwareVersion", 18, [](Camera c, Out& out) { return KxGetPAXSFirmwareVersion(c, out); },
       "GetPAXSFirmwareVersion", "25.03.01.00"},
      {"KxGenericI2CRead", 19,
       [](Camera c, Out& out) {
         uint8_t data[8] = {};
         // The spy records the register in lowercase hex without padding, so 0x0102 appears as
         // "0x102"; only data[0] is checked, and it must read 92.
         int r = KxGenericI2CRead(c, 0x54, 2, 0x0102, 8, data);
         out = std::to_string(data[0]);
         return r;
       },
       "GenericI2CRead(0x54, 2, 0x102, 8)", "92"},
      {"KxGenericI2CWrite", 20,
       [](Camera c, Out&) {
         // Only the first byte is 0xAB and the rest are zero; the spy records the length and the
         // first byte, so 255 and 0xab are expected.
         uint8_t data[255] = {0xAB};
         return KxGenericI2CWrite(c, 0x3D, 1, 0x0010, 255, data);
       },
       "GenericI2CWrite(0x3d, 1, 0x10, 255, 0xab)", ""},
      {"KxGetBootdataHeaderV2", 21,
       [](Camera c, Out& out) {
         // The caller allocates the header, and the function fills it through the unique_ptr it
         // receives.
         auto header = std::make_unique<KxHeaderV2>();
         int r = KxGetBootdataHeaderV2(c, header);
         out = std::to_string(header->ProductVersion);
         return r;
       },
       "GetBootdataHeaderV2", "9"},
      {"KxGetBootdataHeaderV3", 22,
       [](Camera c, Out& out) {
         auto header = std::make_unique<KxHeaderV3>();
         int r = KxGetBootdataHeaderV3(c, header);
         out = std::to_string(header->VendorFWVersion);
         return r;
       },
       "GetBootdataHeaderV3", "9"},
      {"KxCleanSensorFW", 23, [](Camera c, Out&) { return KxCleanSensorFW(c); }, "CleanSensorFW", ""},
      {"KxUpgradeSensorFW", 24,
       [](Camera c, Out& out) {
         // The counter is shared, so every copy of the progress lambda adds to the same int; the
         // expected "100 1" means the percentages total 100 and only this local still owns the
         // counter.
         auto counter = std::make_shared<int>(0);
         int r = KxUpgradeSensorFW(c, "fw\\sensor.bin", [counter](int percent) { *counter += percent; });
         // The callee releases its copies of the progress function before it returns.
         out = std::to_string(*counter) + " " + std::to_string(counter.use_count());
         return r;
       },
       "UpgradeSensorFW(fw\\sensor.bin)", "100 1"},
      {"KxAP1302I2CRead", 25,
       [](Camera c, Out& out) {
         uint16_t value = 0;
         int r = KxAP1302I2CRead(c, 0x5000, value);
         out = std::to_string(value);
         return r;
       },
       "AP1302I2CRead(0x5000)", "4660"},
      {"KxAP1302I2CWrite", 26, [](Camera c, Out&) { return KxAP1302I2CWrite(c, 0x5000, 0xBEEF); },
       "AP1302I2CWrite(0x5000, 0xbeef)", ""},
      {"KxGetSensorUniqueID", 27, [](Camera c, Out& out) { return KxGetSensorUniqueID(c, out); }, "GetSensorUniqueID",
       "2157"},
      {"KxAP1302SensorRegisterRead", 28,
       [](Camera c, Out& out) {
         uint16_t value = 0;
         int r = KxAP1302SensorRegisterRead(c, 0x6C, 0x3000, value);
         out = std::to_string(value);
         return r;
       },
       "AP1302SensorRegisterRead(0x6c, 0x3000)", "9559"},
      {"KxAP1302SensorRegisterWrite", 29,
       [](Camera c, Out&) { return KxAP1302SensorRegisterWrite(c, 0x6C, 0x3000, 7); },
       "AP1302SensorRegisterWrite(0x6c, 0x3000, 0x7)", ""},
      {"KxGetOSPProfileConfig", 30, [](Camera c, Out& out) { return KxGetOSPProfileConfig(c, out); },
       "GetOSPProfileConfig", "{}"},
      {"KxGetOSPProfileFlag", 31,
       [](Camera c, Out& out) {
         // Starts as DISABLE, so the expected "1" can only come from the value the spy wrote.
         KX_OSP_PROFILE_FLAG flag = KX_OSP_PROFILE_DISABLE;
         int r = KxGetOSPProfileFlag(c, flag);
         out = std::to_string(flag);
         return r;
       },
       "GetOSPProfileFlag", "1"},
      {"KxSetOSPProfileFlag", 32, [](Camera c, Out&) { return KxSetOSPProfileFlag(c, KX_OSP_PROFILE_SAVE); },
       "SetOSPProfileFlag(2)", ""},
      {"KxGetCurrentGain", 33,
       [](Camera c, Out& out) {
         uint8_t gain = 0;
         int r = KxGetCurrentGain(c, gain);
         out = std::to_string(gain);
         return r;
       },
       "GetCurrentGain", "17"},
      {"KxGetCurrentExposure", 34,
       [](Camera c, Out& out) {
         uint32_t exposure = 0;
         int r = KxGetCurrentExposure(c, exposure);
         out = std::to_string(exposure);
         return r;
       },
       "GetCurrentExposure", "33000"},
      {"KxGetMaxFPS", 35,
       [](Camera c, Out& out) {
         uint8_t fps = 0;
         int r = KxGetMaxFPS(c, fps);
         out = std::to_string(fps);
         return r;
       },
       "GetMaxFPS", "60"},
      {"KxSetMaxFPS", 36, [](Camera c, Out&) { return KxSetMaxFPS(c, 25); }, "SetMaxFPS(25)", ""},
      {"KxGetThroughPut", 37,
       [](Camera c, Out& out) {
         uint16_t value = 0;
         int r = KxGetThroughPut(c, value);
         out = std::to_string(value);
         return r;
       },
       "GetThroughPut", "400"},
      {"KxSetThroughPut", 38, [](Camera c, Out&) { return KxSetThroughPut(c, 900); }, "SetThroughPut(900)", ""},
      {"KxGetTimestamp", 39,
       [](Camera c, Out& out) {
         float seconds = 0;
         int r = KxGetTimestamp(c, seconds);
         // std::to_string prints a float with six decimals, so 1.5 becomes "1.500000".
         out = std::to_string(seconds);
         return r;
       },
       "GetTimestamp", "1.500000"},
      {"KxResetTimestamp", 40, [](Camera c, Out&) { return KxResetTimestamp(c); }, "ResetTimestamp", ""},
      {"KxGetFrameCount", 41,
       [](Camera c, Out& out) {
         uint8_t count = 0;
         int r = KxGetFrameCount(c, count);
         out = std::to_string(count);
         return r;
       },
       "GetFrameCount", "200"},
      {"KxResetFrameCount", 42, [](Camera c, Out&) { return KxResetFrameCount(c); }, "ResetFrameCount", ""},
      {"KxExportSensorConfig", 43, [](Camera c, Out&) { return KxExportSensorConfig(c, "out\\sensor.bin"); },
       "ExportSensorConfig(out\\sensor.bin)", ""},
  };
}

// The simulated system is reset before and after each test, so devices and state from one test
// never reach the next.
class ApiForwardingTest : public ::testing::Test {
 protected:
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }

  std::shared_ptr<SpyCamera> spy_ = std::make_shared<SpyCamera>();
};

TEST_F(ApiForwardingTest, EachFunctionCallsItsOperationOnceAndPassesItsResultOn) {
  for (const Forwarding& c : ForwardingCases()) {
    SCOPED_TRACE(c.function);
    // Cleared on every row, so the calls check sees only this row's operation and not earlier
    // ones.
    spy_->calls.clear();
    spy_->result = c.result;
    std::shared_ptr<KxCamera> handle = spy_;
    std::string outputs;
    // The lambda takes the handle by value; that copy ends when the call returns, before the use
    // count is checked.
    EXPECT_EQ(c.result, c.call(handle, outputs));
    EXPECT_EQ(std::vector<std::string>{c.operation}, spy_->calls);
    EXPECT_EQ(c.outputs, outputs);
    // spy_ and handle are the only owners, so a count of 2 shows the function kept no copy of the
    // camera.
    EXPECT_EQ(2, spy_.use_count());
  }
}

TEST_F(ApiForwardingTest, AnExceptionOfTheOperationBecomesMinusOne) {
  // With fail set the spy throws on every operation; each row must turn the throw into -1 plus an
  // error line.
  spy_->fail = true;
  std::shared_ptr<KxCamera> handle = spy_;
  kytest::LogCapture capture({SdkLogger()});
  for (const Forwarding& c : ForwardingCases()) {
    SCOPED_TRACE(c.function);
    capture.Clear();
    std::string outputs;
    // Starts at 0 so that a -1 can only come from the call itself.
    int result = 0;
    EXPECT_NO_THROW(result = c.call(handle, outputs));
    EXPECT_EQ(-1, result);
    EXPECT_TRUE(capture.Contains(spdlog::level::err, std::string(c.function) + ": Exception: spy failure"));
    EXPECT_EQ(2, spy_.use_count());
  }
}

TEST_F(ApiForwardingTest, GenericI2CWriteRefusesMoreThan255BytesAndSendsNothing) {
  std::vector<uint8_t> data(300, 0x11);
  std::shared_ptr<KxCamera> handle = spy_;
  kytest::LogCapture capture({SdkLogger()});
  // The length is a uint16_t, so 65535 is its largest possible value; every length here is above
  // 255.
  for (uint16_t length : {256, 300, 511, 65535}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(-1, KxGenericI2CWrite(handle, 0x54, 2, 0, length, data.data()));
  }
  // The length is checked before anything is sent, so none of the four refused lengths reaches the
  // spy.
  EXPECT_TRUE(spy_->calls.empty()) << "a cut length would write part of the data";
  // Only the first refused length's log line is checked.
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "KxGenericI2CWrite: Invalid Length: 256"));

  // 255 is the largest accepted length and 0 is accepted too; both reach the spy, in call order.
  EXPECT_EQ(0, KxGenericI2CWrite(handle, 0x54, 2, 0, 255, data.data()));
  EXPECT_EQ(0, KxGenericI2CWrite(handle, 0x54, 2, 0, 0, data.data()));
  EXPECT_EQ(
      (std::vector<std::string>{"GenericI2CWrite(0x54, 2, 0x0, 255, 0x11)", "GenericI2CWrite(0x54, 2, 0x0, 0, 0x11)"}),
      spy_->calls);
}

TEST_F(ApiForwardingTest, HeaderVersionIsTheByteReadOrMinusOne) {
  std::shared_ptr<KxCamera> handle = spy_;
  spy_->headerVersion = 2;
  // The function's result is the header byte itself, not a status code.
  EXPECT_EQ(2, KxGetHeaderVersion(handle));
  spy_->headerVersion = 3;
  EXPECT_EQ(3, KxGetHeaderVersion(handle));
  spy_->result = -1;
  EXPECT_EQ(-1, KxGetHeaderVersion(handle));
  spy_->result = 5;  // any failed read: no byte to report
  // Any nonzero status from the spy gives -1, whatever the header byte would have been.
  EXPECT_EQ(-1, KxGetHeaderVersion(handle));
}

TEST_F(ApiForwardingTest, SensorFirmwareVersionOfAnUnknownHeaderFailsAndKeepsTheText) {
  std::shared_ptr<KxCamera> handle = spy_;
  std::string version = "kept";
  // None of these is a known header version, so each must fail before the output text is touched.
  for (uint8_t header : {0, 1, 4, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(header));
    spy_->headerVersion = header;
    EXPECT_EQ(-1, KxGetSensorFirmwareVersion(handle, version));
    EXPECT_EQ("kept", version);
  }
  // A version-3 header is read as the version-3 record.
  spy_->headerVersion = 3;
  // Cleared so the calls list shows only the version-3 path: the version query, then the V3 header
  // read.
  spy_->calls.clear();
  EXPECT_EQ(0, KxGetSensorFirmwareVersion(handle, version));
  EXPECT_EQ((std::vector<std::string>{"GetHeaderVersion", "GetBootdataHeaderV3"}), spy_->calls);
}

TEST_F(ApiForwardingTest, ResetOSPProfileConfigSavesTheDefaultsAsTheHeldProfile) {
  std::shared_ptr<KxCamera> handle = spy_;
  spy_->result = 0;
  EXPECT_EQ(0, KxResetOSPProfileConfig(handle));
  // Guards back() against an empty list.
  ASSERT_FALSE(spy_->calls.empty());
  // A reset ends by setting the flag to SAVE, which the spy records as 2.
  EXPECT_EQ("SetOSPProfileFlag(2)", spy_->calls.back());

  // The flag's own result comes back.
  spy_->calls.clear();
  // A nonzero answer is passed through unchanged rather than turned into -1.
  spy_->result = 6;
  EXPECT_EQ(6, KxResetOSPProfileConfig(handle));
  EXPECT_EQ("SetOSPProfileFlag(2)", spy_->calls.back());
  EXPECT_EQ(2, spy_.use_count());
}

}  // namespace

namespace {

// The three document functions reach the camera's profile document, which
// reaches the camera's own operations.
TEST_F(ApiForwardingTest, DocumentFunctionsWorkOnTheCamerasProfileDocument) {
  std::shared_ptr<KxCamera> handle = spy_;
  const std::string document = kytest::kProfile640x480Yuy2;
  // No document has been loaded yet, so both activations fail; "{}" is refused as a document; none
  // of the three touches the camera.
  EXPECT_EQ(-1, KxActivateProfileStreaming(handle));
  EXPECT_EQ(-1, KxActivateProfileImageProcessing(handle));
  EXPECT_EQ(-1, KxLoadProfileConfig(handle, "{}"));
  EXPECT_TRUE(spy_->calls.empty());

  EXPECT_EQ(0, KxLoadProfileConfig(handle, document));
  EXPECT_EQ(0, KxActivateProfileStreaming(handle));
  // Activating streaming first reads the format list, then sets the format the loaded document
  // describes.
  EXPECT_EQ((std::vector<std::string>{"GetFormatList", "SetFormat(1, 640x480@30, 1)"}), spy_->calls);
  spy_->calls.clear();
  EXPECT_EQ(0, KxActivateProfileImageProcessing(handle));  // "none" applies nothing
  EXPECT_TRUE(spy_->calls.empty());

  kytest::LogCapture capture({SdkLogger()});
  spy_->fail = true;
  // The spy's throw comes out as -1 with the function's name in the error line, and the handle is
  // still owned only by spy_ and handle.
  EXPECT_EQ(-1, KxActivateProfileStreaming(handle));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "KxActivateProfileStreaming: Exception: spy failure"));
  EXPECT_EQ(2, spy_.use_count());
}

}  // namespace
