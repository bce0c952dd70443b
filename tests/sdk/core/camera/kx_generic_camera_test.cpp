// The camera class tree's lower levels: opening and closing over a simulated
// device, forwarding to the streamer, the standard UVC controls, USB speed.
#include "core/camera/kx_generic_camera.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/logging/sdk_logger.h"
#include "core/camera/sensor_id_text.h"
#include "core/media/uvc_camera_streamer_win.h"
#include "kx_enums.h"
#include "simulated_camera_fixture.h"
#include "simulator/usb_topology.h"
#include "support/log_capture.h"

namespace {

using kysim::CameraKind;
using kysim::UvcUnit;

// A streamer whose answers the test chooses; it never reaches a device.
class ScriptedStreamer : public CameraStreamer {
 public:
  // Each answer is fixed or set by the test, with distinct codes (SetFormat -1, StartStreaming
  // -2), so a pass-through test can tell which call produced which code. GetFormatList adds one
  // 640x480 MJPG entry before it throws or returns listResult, so the list is filled even when the
  // result reports a failure.
  explicit ScriptedStreamer(const KxDeviceInfo& info) : CameraStreamer(info) {}
  std::shared_ptr<CameraControl> GetControl() override { return nullptr; }
  int GetImage(uint8_t*, int*, uint16_t) override { return imageResult; }
  int GetFormatList(std::vector<KxFormat>& formats) override {
    formats.push_back(KxFormat{0, 640, 480, 30, KX_IMAGE_FORMAT_MJPG});
    if (throwOnList) throw std::invalid_argument("malformed media type");
    return listResult;
  }
  int SetFormat(KxFormat) override { return -1; }
  int StartStreaming() override { return -2; }
  int StopStreaming() override { return 0; }

  // Tests change these between calls; they are read on each call, not at construction.
  int listResult = 0;
  bool throwOnList = false;
  int imageResult = 0;
};

// Lets a test put a streamer of its own into the camera.
class StreamerInjectedCamera : public KxGenericCamera {
 public:
  using KxGenericCamera::KxGenericCamera;
  // The reference is taken before ownership moves into the camera through SetStreamer, and it
  // stays valid only while the camera keeps that streamer. The tests that use it never call Open.
  ScriptedStreamer& UseScriptedStreamer() {
    auto streamer = std::make_unique<ScriptedStreamer>(deviceInfo_);
    ScriptedStreamer& ref = *streamer;
    SetStreamer(std::move(streamer));
    return ref;
  }
};

class KxGenericCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }

  std::shared_ptr<kysim::CameraDevice> Plug(CameraKind kind = CameraKind::Generic) {
    auto device = kysim::SimulatedSystem::Instance().PlugCamera(kind);
    device->Stream().SetPacing(false);
    return device;
  }

  // Lists formats, streams and takes one frame.
  static void ExpectStreams(KxCamera& camera) {
    // This uses the first listed format, with a buffer of width*height*3 bytes and a 2000 ms frame
    // wait. An ASSERT failing in this helper returns only from the helper, and the calling test
    // then goes on with its next step.
    std::vector<KxFormat> formats;
    ASSERT_EQ(0, camera.GetFormatList(formats));
    ASSERT_FALSE(formats.empty());
    const KxFormat format = formats.front();
    ASSERT_EQ(0, camera.SetFormat(format));
    ASSERT_EQ(0, camera.StartStreaming());
    std::vector<uint8_t> frame(static_cast<size_t>(format.width) * format.height * 3);
    int size = 0;
    EXPECT_EQ(KX_CAPTURE_SUCCESS, camera.GetImage(frame.data(), &size, 2000));
    EXPECT_GT(size, 0);
    EXPECT_EQ(0, camera.StopStreaming());
  }
};

// Close on a camera never opened returns 0. A full open, stream, close and reopen then shows that
// one object can be used again after Close.
TEST_F(KxGenericCameraTest, OpensStreamsClosesAndOpensAgain) {
  Plug();
  auto camera = kytest::MakeCamera<KxGenericCamera>(0);
  EXPECT_EQ(0, camera->Close()) << "closing a camera never opened";

  ASSERT_EQ(0, camera->Open());
  EXPECT_TRUE(camera->IsOpened());
  ExpectStreams(*camera);

  EXPECT_EQ(0, camera->Close());
  EXPECT_FALSE(camera->IsOpened());

  ASSERT_EQ(0, camera->Open());
  ExpectStreams(*camera);
}

// A second Open without a Close between them also returns 0, and streaming then works on the
// result.
TEST_F(KxGenericCameraTest, OpeningAgainReplacesTheStreamer) {
  Plug();
  auto camera = kytest::MakeCamera<KxGenericCamera>(0);
  ASSERT_EQ(0, camera->Open());
  ASSERT_EQ(0, camera->Open());
  ExpectStreams(*camera);
}

// Activation is made to fail as if another application held the device. The error line is matched
// by its opening and closing pieces separately. After activation is allowed again, the same object
// opens and streams.
TEST_F(KxGenericCameraTest, OpenFailsWhileAnotherApplicationHoldsTheCameraAndWorksOnceFree) {
  auto device = Plug();
  auto camera = kytest::MakeCamera<KxGenericCamera>(0);
  device->Stream().FailActivation(E_ACCESSDENIED);

  kytest::LogCapture capture({SdkLogger()});
  EXPECT_EQ(-1, camera->Open());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "[KxCamera::Open]["));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "] Failed to create streamer"));
  EXPECT_FALSE(camera->IsOpened());

  device->Stream().FailActivation(S_OK);
  ASSERT_EQ(0, camera->Open());
  ExpectStreams(*camera);
}

TEST_F(KxGenericCameraTest, CameraWithoutActivationObjectFailsToOpen) {
  auto device = Plug();
  // The camera is built straight from the device record with new, not through MakeCamera, and its
  // Open returns -1.
  auto camera = std::shared_ptr<KxCamera>(new KxGenericCamera(kytest::DeviceInfoOf(*device, 0)));
  EXPECT_EQ(-1, camera->Open());
}

// What a camera answers when it is not open, and that nothing reaches the device.
TEST_F(KxGenericCameraTest, OperationsOfACameraThatIsNotOpenFailWithoutTouchingTheDevice) {
  auto device = Plug();
  // Exposure, camera-terminal property 4, is read once before the loop. Every state must leave it
  // unchanged.
  const long exposureBefore = device->Control(UvcUnit::CameraTerminal, 4).value;

  enum class State { NeverOpened, OpenFailed, Closed };
  for (State state : {State::NeverOpened, State::OpenFailed, State::Closed}) {
    SCOPED_TRACE(static_cast<int>(state));
    auto camera = kytest::MakeCamera<KxGenericCamera>(0);
    if (state == State::OpenFailed) {
      // An earlier open worked; the failed one must not fall back on what it had.
      ASSERT_EQ(0, camera->Open());
      device->Stream().FailActivation(E_ACCESSDENIED);
      ASSERT_EQ(-1, camera->Open());
      device->Stream().FailActivation(S_OK);
    } else if (state == State::Closed) {
      ASSERT_EQ(0, camera->Open());
      ASSERT_EQ(0, camera->Close());
    }
    // The snapshot is taken after each state's own opens, so only activations caused by the calls
    // below would change the count.
    const uint64_t activations = device->Stream().Activations();

    std::vector<KxFormat> formats;
    EXPECT_EQ(-1, camera->GetFormatList(formats));
    uint8_t buffer[16];
    int size = 0;
    EXPECT_EQ(KX_CAPTURE_DEVICE_INVALID, camera->GetImage(buffer, &size, 10));
    int descriptor = 0;
    EXPECT_EQ(KX_CAPTURE_DEVICE_INVALID, camera->GetImageFd(&descriptor, 10));
    EXPECT_EQ(-1, camera->ReleaseImageFd(descriptor));
    EXPECT_EQ(-1, camera->SetFormat(KxFormat{0, 640, 480, 30, KX_IMAGE_FORMAT_MJPG}));
    EXPECT_EQ(-1, camera->StartStreaming());
    EXPECT_EQ(-1, camera->StopStreaming());

    // Starting at 5 shows that a failed read still writes 0 to value and -1 to flag.
    int value = 5, flag = 5;
    EXPECT_EQ(-1, camera->GetUVCImageProcessing(14, value, flag));
    EXPECT_EQ(0, value);
    EXPECT_EQ(-1, flag);
    int minimum = 0, maximum = 0, step = 0, defaultValue = 0;
    EXPECT_EQ(-1, camera->GetUVCImageProcessingRange(14, minimum, maximum, step, defaultValue));
    EXPECT_EQ(-1, camera->SetUVCImageProcessing(14, -9, 0));

    EXPECT_EQ(exposureBefore, device->Control(UvcUnit::CameraTerminal, 4).value);
    EXPECT_EQ(activations, device->Stream().Activations());
  }
}

// Even on an open camera, image descriptors are refused. ReleaseImageFd returns -1 for any
// descriptor, such as 3.
TEST_F(KxGenericCameraTest, ImageDescriptorsAreNotSupportedEvenWhenOpen) {
  Plug();
  auto camera = kytest::MakeCamera<KxGenericCamera>(0);
  ASSERT_EQ(0, camera->Open());
  int descriptor = 0;
  EXPECT_EQ(KX_CAPTURE_DEVICE_INVALID, camera->GetImageFd(&descriptor, 10));
  EXPECT_EQ(-1, camera->ReleaseImageFd(3));
}

// The camera turns a failing streamer into -1 in both forms: a nonzero result such as E_FAIL, and
// an exception from the streamer, which does not reach the test. The list keeps growing across
// calls and is checked only after the first one.
TEST_F(KxGenericCameraTest, FormatListPassesAFailedEnumerationOnAsMinusOne) {
  Plug();
  StreamerInjectedCamera camera(kytest::DeviceInfoOf(*kysim::SimulatedSystem::Instance().Cameras()[0], 0));
  ScriptedStreamer& streamer = camera.UseScriptedStreamer();
  std::vector<KxFormat> formats;

  EXPECT_EQ(0, camera.GetFormatList(formats));
  EXPECT_EQ(1u, formats.size());

  streamer.listResult = static_cast<int>(E_FAIL);
  EXPECT_EQ(-1, camera.GetFormatList(formats));

  streamer.listResult = 0;
  streamer.throwOnList = true;
  EXPECT_EQ(-1, camera.GetFormatList(formats));
}

TEST_F(KxGenericCameraTest, StreamingResultsArePassedThrough) {
  Plug();
  StreamerInjectedCamera camera(kytest::DeviceInfoOf(*kysim::SimulatedSystem::Instance().Cameras()[0], 0));
  ScriptedStreamer& streamer = camera.UseScriptedStreamer();
  uint8_t buffer[4];
  int size = 0;
  // GetImage hands back each of 0, -1, -2 and -3 unchanged. StartStreaming and SetFormat, called
  // with no Open, return the scripted streamer's -2 and -1.
  for (int result : {0, -1, -2, -3}) {
    streamer.imageResult = result;
    EXPECT_EQ(result, camera.GetImage(buffer, &size, 10));
  }
  EXPECT_EQ(-2, camera.StartStreaming());
  EXPECT_EQ(-1, camera.SetFormat(KxFormat{}));
}

TEST_F(KxGenericCameraTest, UVCControlsReachTheUnitTheIdNamesWithTheModeAsked) {
  auto device = Plug();
  auto camera = kytest::MakeCamera<KxGenericCamera>(0);
  ASSERT_EQ(0, camera->Open());

  // Exposure (14) is camera-terminal property 4; flag 0 passes the manual mode.
  ASSERT_EQ(0, camera->SetUVCImageProcessing(14, -9, 0));
  EXPECT_EQ(-9, device->Control(UvcUnit::CameraTerminal, 4).value);
  EXPECT_EQ(kysim::kControlManual, device->Control(UvcUnit::CameraTerminal, 4).flags);
  int value = 0, flag = 0;
  // Reading back in manual mode returns the value that was set and flag 0.
  ASSERT_EQ(0, camera->GetUVCImageProcessing(14, value, flag));
  EXPECT_EQ(-9, value);
  EXPECT_EQ(0, flag);

  // Flag 1 asks for automatic control; the camera then keeps its value.
  ASSERT_EQ(0, camera->SetUVCImageProcessing(14, -5, 1));
  EXPECT_EQ(kysim::kControlAuto, device->Control(UvcUnit::CameraTerminal, 4).flags);
  ASSERT_EQ(0, camera->GetUVCImageProcessing(14, value, flag));
  EXPECT_EQ(-9, value);
  EXPECT_EQ(1, flag);

  // Ids 0 to 9 are processing-unit controls: 7 is white balance.
  int minimum = 0, maximum = 0, step = 0, defaultValue = 0;
  // These are the range that the simulated device reports for this control, passed through
  // unchanged.
  ASSERT_EQ(0, camera->GetUVCImageProcessingRange(7, minimum, maximum, step, defaultValue));
  EXPECT_EQ(2800, minimum);
  EXPECT_EQ(6500, maximum);
  EXPECT_EQ(10, step);
  EXPECT_EQ(4600, defaultValue);

  // Beyond the table: above 16 is pan, a negative id brightness.
  ASSERT_EQ(0, camera->SetUVCImageProcessing(17, 3, 0));
  EXPECT_EQ(3, device->Control(UvcUnit::CameraTerminal, 0).value);
  ASSERT_EQ(0, camera->SetUVCImageProcessing(-1, 12, 0));
  EXPECT_EQ(12, device->Control(UvcUnit::ProcessingUnit, 0).value);
}

TEST_F(KxGenericCameraTest, FailedUVCRequestsLogAtDebugAndReturnMinusOne) {
  auto device = Plug();
  auto camera = kytest::MakeCamera<KxGenericCamera>(0);
  ASSERT_EQ(0, camera->Open());
  device->FailControl(UvcUnit::ProcessingUnit, 0, kysim::kPropertyUnsupported);
  // The logger is raised to trace so that debug lines reach the capture. Only EXPECTs follow, so
  // the old level is always restored at the end.
  kytest::LogCapture capture({SdkLogger()});
  const spdlog::level::level_enum level = SdkLogger()->level();
  SdkLogger()->set_level(spdlog::level::trace);

  int value = 7, flag = 7;
  EXPECT_EQ(-1, camera->GetUVCImageProcessing(0, value, flag));
  EXPECT_EQ(0, value);
  EXPECT_EQ(-1, flag);
  // The logged Value and Flag are the outputs after the failure (0 and -1), not the caller's 7s.
  // The range message is matched only up to "Min: ".
  EXPECT_TRUE(capture.Contains(spdlog::level::debug, "GetUVCImageProcessing failed: PropID: 0, Value: 0, Flag: -1"));
  EXPECT_EQ(-1, camera->SetUVCImageProcessing(0, 4, 1));
  EXPECT_TRUE(capture.Contains(spdlog::level::debug, "SetUVCImageProcessing failed: PropID: 0, Value: 4, Flag: 1"));
  int minimum = 0, maximum = 0, step = 0, defaultValue = 0;
  EXPECT_EQ(-1, camera->GetUVCImageProcessingRange(0, minimum, maximum, step, defaultValue));
  EXPECT_TRUE(capture.Contains(spdlog::level::debug, "GetUVCImageProcessingRange failed: PropID: 0, Min: "));
  SdkLogger()->set_level(level);
}

TEST_F(KxGenericCameraTest, USBSpeedIsKnownOnlyForAUVCDeviceFoundOnTheTree) {
  kysim::UsbCamera placement;
  placement.speed = kysim::kUsbSuperSpeed;
  // The device is placed at super speed on the simulated USB tree, and its record is taken as the
  // base for every case below.
  auto device =
      kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraConfig::Default(CameraKind::Generic), placement);
  KxDeviceInfo info = kytest::DeviceInfoOf(*device, 0);

  int speed = -1;
  EXPECT_EQ(0, KxGenericCamera(info).GetUSBDeviceSpeed(speed));
  EXPECT_EQ(KX_USB_SUPER_SPEED, speed);

  KxDeviceInfo noVid = info;
  noVid.vid = 0;
  KxDeviceInfo noPid = info;
  noPid.pid = 0;
  KxDeviceInfo mipi = info;
  mipi.interfaceType = KX_CAMERA_INTERFACE_MIPI;
  KxDeviceInfo absent = info;
  absent.pid = 0x7777;
  // A zero vid, a zero pid, the MIPI interface type, or a pid not on the tree (0x7777) each give
  // -1, and speed reads -1 afterwards.
  for (const KxDeviceInfo& unknown : {noVid, noPid, mipi, absent}) {
    speed = -1;
    EXPECT_EQ(-1, KxGenericCamera(unknown).GetUSBDeviceSpeed(speed));
    EXPECT_EQ(-1, speed);
  }
}

TEST_F(KxGenericCameraTest, SensorIdTextAndHardwareIdComeFromTheRecord) {
  // No device is plugged here: the text and the id come from the record alone. The pid is written
  // as four lowercase hex digits with leading zeros, so 0x0821 gives "0821", 0xAB12 gives "ab12"
  // and 0x0007 gives "0007".
  KxDeviceInfo info;
  info.hardwareId = "vid_2e5a&pid_0821";
  info.pid = 0x0821;
  KxGenericCamera camera(info);
  EXPECT_EQ("0821", GetSensorIDText(camera));
  EXPECT_EQ("vid_2e5a&pid_0821", camera.GetHardwareID());
  info.pid = 0xAB12;
  EXPECT_EQ("ab12", GetSensorIDText(KxGenericCamera(info)));
  info.pid = 0x0007;
  EXPECT_EQ("0007", GetSensorIDText(KxGenericCamera(info)));
}

}  // namespace
