// KyveroCam over simulated cameras: opening, the control variant and tunnel
// size it picks, the device list, formats, frames, UVC controls, extension-
// unit commands, and what is left after Close or a failed Open.
#include "kyvero_cam.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kyvero_cam_functions.h"
#include "legacy_fixture.h"
#include "simulator/camera_stream.h"
#include "simulator/frame_generator.h"
#include "simulator/default_cameras.h"
#include "simulator/usb_topology.h"

namespace {

using kysim::CameraKind;

// The first control request's selector shows which control variant Open picked: 5 for direct
// register requests, 6 for the tunnel.
constexpr uint32_t kRegisterSelector = 5;
constexpr uint32_t kTunnelSelector = 6;

class KyveroCamTest : public kytest::LegacyTest {
 protected:
  static kysim::CameraConfig Config(CameraKind kind, uint16_t pid = 0, std::array<uint8_t, 4> firmware = {24, 7, 3, 1}) {
    kysim::CameraConfig config = kysim::CameraConfig::Default(kind);
    if (pid != 0) config.pid = pid;
    config.firmwareVersion = firmware;
    return config;
  }

  // The first request that reaches the ISP's registers after the firmware version.
  static kysim::ExtensionUnitRequest FirstControlRequest(kysim::CameraDevice& device) {
    // Requests are scanned in the order the device received them. If none used either selector, an
    // empty request comes back and every selector or length comparison on it fails.
    for (const auto& request : Requests(device)) {
      if (request.selector == kRegisterSelector || request.selector == kTunnelSelector) return request;
    }
    return {};
  }

  // A YUY2 format the camera lists.
  static KyFormat Yuy2(KyveroCam& camera) {
    std::vector<KyFormat> formats;
    EXPECT_EQ(0, camera.GetCaptureFormatList(formats));
    for (const KyFormat& format : formats) {
      // Format code 1 is the one these tests treat as YUY2; the first listed entry with it is
      // taken.
      if (format.format == 1) return format;
    }
    ADD_FAILURE() << "no YUY2 format";
    return {};
  }
};

TEST_F(KyveroCamTest, OpenRefusesIndexesOutsideTheCurrentList) {
  auto first = Plug(Config(CameraKind::ZTI));
  auto second = Plug(Config(CameraKind::ZTS));
  KyveroCam camera;
  // With two cameras plugged only 0 and 1 are valid, so -1 and 2 are refused.
  EXPECT_EQ(-1, camera.Open(-1));
  EXPECT_EQ(-1, camera.Open(2));

  // Unplugged since the object listed the devices: the index counts in the list as it is now.
  kysim::SimulatedSystem::Instance().UnplugCamera(first);
  // After the unplug the list has one entry, so index 1 is refused although it was valid when the
  // object first listed devices, and index 0 now names the ZTS camera.
  EXPECT_EQ(-1, camera.Open(1));
  ASSERT_EQ(0, camera.Open(0));
  std::wstring name(64, L'\0');
  ASSERT_EQ(0, camera.GetKyveroCamDeviceName(name.data()));
  EXPECT_EQ(L"ZTS Camera", std::wstring(name.c_str()));
}

TEST_F(KyveroCamTest, ALinkWithoutUsbOpensAsPaxiWithoutIdsOrSpeed) {
  kysim::CameraConfig config = Config(CameraKind::ZTS);
  // A symbolic link that is not a USB path: the listing below must leave both the link and the
  // serial number empty.
  config.symbolicLink = "\\\\?\\pci#ven_8086&dev_0001#3&0&0#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
  auto device = Plug(config);
  KyveroCam camera;
  std::vector<DeviceListData> devices;
  ASSERT_EQ(0, camera.GetVideoDeviceListWithLocation(devices));
  ASSERT_EQ(1u, devices.size());
  EXPECT_TRUE(devices[0].symbolicLink.empty());
  EXPECT_TRUE(devices[0].serialNumber.empty());

  ASSERT_EQ(0, camera.Open(0));
  EXPECT_EQ(kRegisterSelector, FirstControlRequest(*device).selector);  // PID 0 is a PAXI module
  _USB_DEVICE_SPEED speed = UsbHighSpeed;
  camera.GetDeviceSpeed(speed);
  // The speed was preset to UsbHighSpeed, so reading 0 proves the call wrote an unknown speed
  // rather than leaving the old value.
  EXPECT_EQ(0, speed);
  std::wstring id(32, L'x');
  // The buffer is filled with 'x', so an empty string back proves the call wrote a terminator at
  // the first position.
  ASSERT_EQ(0, camera.GetDeviceHardwareID(id.data()));
  EXPECT_EQ(L"", std::wstring(id.c_str()));
}

TEST_F(KyveroCamTest, ProductIdPicksTheControlVariant) {
  struct Case {
    CameraKind kind;
    uint16_t pid;
    uint32_t selector;
  };
  // 0x4335 on a ZTS expects the tunnel, 0x4336 on a ZTI direct registers; the speed is preset low
  // so reading high shows the call wrote it.
  for (const Case& c : {Case{CameraKind::ZTS, 0x4335, kTunnelSelector}, Case{CameraKind::ZTI, 0x4336, kRegisterSelector}}) {
    SCOPED_TRACE(c.pid);
    kysim::SimulatedSystem::Instance().Reset();
    auto device = Plug(Config(c.kind, c.pid));
    KyveroCam camera;
    ASSERT_EQ(0, camera.Open(0));
    EXPECT_EQ(c.selector, FirstControlRequest(*device).selector);
    _USB_DEVICE_SPEED speed = UsbLowSpeed;
    camera.GetDeviceSpeed(speed);
    EXPECT_EQ(UsbHighSpeed, speed);
  }
}

TEST_F(KyveroCamTest, OpenSizesTheTunnelFromTheFirmwareBeforeReadingTheFlipMode) {
  struct Case {
    std::array<uint8_t, 4> firmware;
    uint32_t size;
  };
  // 23.12 and 24.0 must give a 256-byte tunnel and 23.11 one of 512, so the cases fix the boundary
  // between 23.11 and 23.12.
  for (const Case& c : {Case{{23, 12, 0, 0}, 256}, Case{{23, 11, 0, 0}, 512}, Case{{24, 0, 0, 0}, 256}}) {
    SCOPED_TRACE(testing::Message() << int(c.firmware[0]) << "." << int(c.firmware[1]));
    kysim::SimulatedSystem::Instance().Reset();
    auto device = Plug(Config(CameraKind::ZTS, 0, c.firmware));
    // Gives the module MCU a word to answer before Open; the first tunnel request must already
    // carry the size chosen from the firmware version.
    device->ModuleMcu()->SetWord(0x3162, 2);
    KyveroCam camera;
    ASSERT_EQ(0, camera.Open(0));
    const auto request = FirstControlRequest(*device);
    EXPECT_EQ(kTunnelSelector, request.selector);
    EXPECT_EQ(c.size, request.length);
  }
}

TEST_F(KyveroCamTest, DeviceListNamesEveryCameraWithItsSerial) {
  Plug(Config(CameraKind::ZTI));
  Plug(Config(CameraKind::Generic));
  KyveroCam camera;
  std::vector<std::wstring> names;
  ASSERT_EQ(0, camera.GetVideoDeviceList(names));
  // The generic camera is listed too, under its own name, in plug order.
  EXPECT_EQ((std::vector<std::wstring>{L"ZTI Camera", L"USB Camera"}), names);
  std::vector<DeviceListData> devices;
  ASSERT_EQ(0, camera.GetVideoDeviceListWithLocation(devices));
  ASSERT_EQ(2u, devices.size());
  // The serial number comes from the default ZTI configuration.
  EXPECT_EQ("ZTI0000001", devices[0].serialNumber);
  EXPECT_EQ(L"ZTI Camera", devices[0].friendlyName);
  EXPECT_FALSE(devices[0].symbolicLink.empty());
}

TEST_F(KyveroCamTest, SetCaptureFormatTakesOnlySettableFormats) {
  Plug(Config(CameraKind::ZTI));
  KyveroCam camera;
  ASSERT_EQ(0, camera.Open(0));
  KyFormat format = Yuy2(camera);
  KyFormat none = format;
  none.format = 0;
  // Format codes 0 and 5 are refused, and so is a listed format whose width is changed by 2, so
  // only entries the camera lists can be set.
  EXPECT_EQ(-1, camera.SetCaptureFormat(none));
  none.format = 5;
  EXPECT_EQ(-1, camera.SetCaptureFormat(none));
  EXPECT_EQ(0, camera.SetCaptureFormat(format));
  KyFormat wrongSize = format;
  wrongSize.width = static_cast<uint16_t>(format.width + 2);
  EXPECT_EQ(-1, camera.SetCaptureFormat(wrongSize));
}

TEST_F(KyveroCamTest, FrameOutcomes) {
  auto device = Plug(Config(CameraKind::ZTI));
  KyveroCam camera;
  ASSERT_EQ(0, camera.Open(0));
  const KyFormat format = Yuy2(camera);
  ASSERT_EQ(0, camera.SetCaptureFormat(format));
  // Three bytes per pixel is more than a YUY2 frame needs, so the size check below tests the
  // reported size and not the buffer's.
  std::vector<uint8_t> frame(static_cast<size_t>(format.width) * format.height * 3);
  auto& stream = device->Stream();

  int size = 0;
  ASSERT_EQ(0, camera.GetRawImageCapture(frame.data(), &size, 3000));
  // YUY2 uses two bytes per pixel, so a 1920x1080 format would report 4147200 bytes.
  EXPECT_EQ(format.width * format.height * 2, size);
  // A null size pointer is accepted; the frame is still read.
  EXPECT_EQ(0, camera.GetRawImageCapture(frame.data(), nullptr, 3000));

  // A time-out leaves the read outstanding: the next call waits for it.
  stream.HoldReads(true);
  const uint64_t requests = stream.ReadRequests();
  EXPECT_EQ(-1, camera.GetRawImageCapture(frame.data(), &size, 10));
  EXPECT_EQ(-1, camera.GetRawImageCapture(frame.data(), &size, 10));
  // Two time-outs add only one read request: the second call waits on the read the first left
  // outstanding instead of issuing another.
  EXPECT_EQ(requests + 1, stream.ReadRequests());
  stream.HoldReads(false);
  // Once reads are released, the outstanding read completes and a normal call succeeds again.
  EXPECT_EQ(0, camera.GetRawImageCapture(frame.data(), &size, 3000));

  // A null buffer is refused before any request.
  const uint64_t before = stream.ReadRequests();
  EXPECT_EQ(-1, camera.GetRawImageCapture(nullptr, &size, 3000));
  EXPECT_EQ(before, stream.ReadRequests());

}

TEST_F(KyveroCamTest, ReadFailuresPassThroughAsTheirCodes) {
  struct Case {
    const char* name;
    kysim::ReadOutcome outcome;
    int result;
  };
  // Streaming that failed to start maps to -2, a removed device to -3 and end of stream to -1.
  const Case cases[] = {
      {"streaming failed to start", kysim::ReadOutcome::Failure(kysim::kStartStreamingFailed), -2},
      {"device removed", kysim::ReadOutcome::Failure(kysim::kRecordingDeviceGone), -3},
      {"end of stream", kysim::ReadOutcome::EndOfStream(), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kysim::SimulatedSystem::Instance().Reset();
    auto device = Plug(Config(CameraKind::ZTI));
    KyveroCam camera;
    ASSERT_EQ(0, camera.Open(0));
    device->Stream().SetReadOutcome(c.outcome);
    std::vector<uint8_t> frame(1920 * 1080 * 3);
    int size = 0;
    EXPECT_EQ(c.result, camera.GetRawImageCapture(frame.data(), &size, 3000));
  }
  kysim::SimulatedSystem::Instance().Reset();
  auto device = Plug(Config(CameraKind::ZTI));
  KyveroCam camera;
  ASSERT_EQ(0, camera.Open(0));
  // A failing ReadSample is not mapped: its HRESULT comes back unchanged and is logged.
  device->Stream().FailReadSample(E_OUTOFMEMORY);
  std::vector<uint8_t> frame(1920 * 1080 * 3);
  EXPECT_EQ(E_OUTOFMEMORY, camera.GetRawImageCapture(frame.data(), nullptr, 3000));
  // LoggedLine ends the logger to flush its queue, so it is checked only after the last call whose
  // logging matters.
  EXPECT_TRUE(LoggedLine("ReadSample Fail!"));
}

// The older object reads without a start: a poll that timed out leaves a
// read of the old format outstanding, and its frame may land before the
// format change or after it. Either way only frames of the new format come
// after the change, none written past a whole frame of it.
TEST_F(KyveroCamTest, AfterAFormatChangeWithAReadOutstandingOnlyFramesOfTheNewFormatCome) {
  // Bytes past a whole frame of the new format are filled with this value, so any write beyond it
  // shows up.
  constexpr uint8_t kGuard = 0xEE;
  constexpr size_t kGuardBytes = 4096;
  // Finds the 640x480 entry of the given format code, failing the test if the camera lists none.
  const auto listed = [](KyveroCam& camera, int format) {
    std::vector<KyFormat> formats;
    EXPECT_EQ(0, camera.GetCaptureFormatList(formats));
    for (const KyFormat& f : formats) {
      if (f.format == format && f.width == 640 && f.height == 480) return f;
    }
    ADD_FAILURE() << "no 640x480 format " << format;
    return KyFormat{};
  };
  for (const CameraKind kind : {CameraKind::Generic, CameraKind::ZTI}) {
    for (const int to : {KX_IMAGE_FORMAT_NV12, KX_IMAGE_FORMAT_UYVY, KX_IMAGE_FORMAT_MJPG}) {
      for (const bool landsBefore : {true, false}) {
        SCOPED_TRACE(std::string(kind == CameraKind::ZTI ? "ZTI" : "generic") + ", YUY2 to format " +
                     std::to_string(to) + (landsBefore ? ", old frame lands first" : ", old read outstanding"));
        kysim::SimulatedSystem::Instance().Reset();
        auto device = Plug(Config(kind));
        KyveroCam camera;
        ASSERT_EQ(0, camera.Open(0));
        const KyFormat from = listed(camera, KX_IMAGE_FORMAT_YUY2);
        const KyFormat next = listed(camera, to);
        ASSERT_EQ(0, camera.SetCaptureFormat(from));
        // The buffer is sized for one whole YUY2 frame for the reads before the change.
        std::vector<uint8_t> buffer(kytest::WholeFrame(from.format, 640, 480));
        int size = 0;
        ASSERT_EQ(0, camera.GetRawImageCapture(buffer.data(), &size, 3000));

        kysim::CameraStream& stream = device->Stream();
        stream.HoldReads(true);
        // With reads held, a 1 ms wait times out and leaves a read of the old format outstanding.
        ASSERT_EQ(-1, camera.GetRawImageCapture(buffer.data(), &size, 1));
        // In one branch the old frame is delivered before the format change; in the other it is
        // still outstanding when the format changes.
        if (landsBefore) {
          ASSERT_TRUE(kytest::ReleaseHeldReadAndLetItLand(stream));
        }
        ASSERT_EQ(0, camera.SetCaptureFormat(next));
        stream.HoldReads(false);

        const size_t whole = kytest::WholeFrame(next.format, 640, 480);
        for (int i = 0; i < 3; ++i) {
          SCOPED_TRACE(i);
          // Refilling on each pass means the guard check sees only this read's writes.
          buffer.assign(whole + kGuardBytes, kGuard);
          // Starting at -1 makes a call that never sets the size fail the check that it is
          // positive.
          size = -1;
          ASSERT_EQ(0, camera.GetRawImageCapture(buffer.data(), &size, 3000));
          ASSERT_GT(size, 0);
          // A compressed format such as MJPG may come in under a whole frame, so only the upper
          // bound is fixed.
          ASSERT_LE(static_cast<size_t>(size), whole);
          // The frame must match the media type at the new format's index, not the old YUY2 type.
          EXPECT_TRUE(kytest::IsFrameOf({buffer.begin(), buffer.begin() + size}, device->MediaTypes().at(next.index)));
          EXPECT_EQ(std::vector<uint8_t>(kGuardBytes, kGuard), std::vector<uint8_t>(buffer.begin() + whole, buffer.end()))
              << "written past a whole frame of the new format";
        }
      }
    }
  }
}

// A format answered -1 is not kept, through the Kc functions as outside
// programs call them: one set before the camera is open does not become the
// format Open streams (the camera's first type comes, as without a format),
// and a refused one while open or closed leaves the format set before in
// force, across a close and reopen too.
TEST_F(KyveroCamTest, ARefusedCaptureFormatIsNotTheFormatStreamed) {
  // When the refused set happens: on a never-opened object, while open, or after a close.
  enum class When { BeforeOpen, WhileOpen, WhileClosed };
  struct Case {
    const char* name;
    When when;
    bool setBefore;  // a listed YUY2 640x480 set first, while open
    uint16_t width;  // of the refused format, on the YUY2 640x480 entry's index
    int32_t format;
  };
  const Case cases[] = {
      {"a listed format before the first open", When::BeforeOpen, false, 640, 1},
      {"a size the type does not have, while open", When::WhileOpen, true, 320, 1},
      {"an image format that cannot be set, while open", When::WhileOpen, true, 640, 7},
      {"a listed format while closed", When::WhileClosed, true, 640, 2},
      {"a size the type does not have, while closed", When::WhileClosed, true, 320, 1},
  };
  for (const CameraKind kind : {CameraKind::Generic, CameraKind::ZTI}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind == CameraKind::ZTI ? "ZTI, " : "generic, ") + c.name);
      kysim::SimulatedSystem::Instance().Reset();
      auto device = Plug(Config(kind));
      // Owned with the release function, so the object is released even when an assertion stops
      // the case early.
      std::unique_ptr<KyveroCam, int (*)(KyveroCam*)> camera(KcCreateKyveroCamDevice(), KcReleaseKyveroCamDevice);
      ASSERT_NE(nullptr, camera);
      KyFormat yuy2{};
      const std::vector<kysim::NativeMediaType> types = device->MediaTypes();
      // The last YUY2 640x480 type wins; requiring a nonzero index keeps it apart from type 0,
      // which Open streams when no format is kept.
      for (size_t i = 0; i < types.size(); ++i) {
        if (kysim::PixelFormatOf(types[i].subtype) == kysim::PixelFormat::YUY2 && types[i].width == 640 &&
            types[i].height == 480) {
          // Index i, 640x480 and format code 1, the code Yuy2 looks for.
          yuy2 = KyFormat{static_cast<uint8_t>(i), 640, 480, 30, 1};
        }
      }
      ASSERT_NE(0, yuy2.index) << "a YUY2 640x480 type other than the first";

      // In the BeforeOpen case nothing is opened, so the refused format meets an object that has
      // never had a device.
      if (c.when != When::BeforeOpen) {
        ASSERT_EQ(0, KcOpen(camera.get(), 0));
        if (c.setBefore) {
          ASSERT_EQ(0, KcSetCaptureFormat(camera.get(), yuy2));
        }
        if (c.when == When::WhileClosed) {
          ASSERT_EQ(0, KcClose(camera.get()));
        }
      }
      KyFormat refused = yuy2;
      refused.width = c.width;
      refused.format = c.format;
      // Each case must refuse: a listed format on an object that is not open, a size the type
      // lacks, or an image format that cannot be set.
      EXPECT_EQ(-1, KcSetCaptureFormat(camera.get(), refused));
      if (c.when != When::WhileOpen) {
        // Whenever the set came while not open, the camera is opened now so the format it streams
        // can be checked.
        ASSERT_EQ(0, KcOpen(camera.get(), 0));
      }

      // The YUY2 type if one was set before the refusal, otherwise type 0, which Open streams
      // without a format.
      const kysim::NativeMediaType expected = c.setBefore ? types.at(yuy2.index) : types.at(0);
      std::vector<uint8_t> frame(static_cast<size_t>(1920) * 1080 * 3);
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        int size = 0;
        ASSERT_EQ(0, KcGetRawImageCapture(camera.get(), frame.data(), &size, 3000));
        EXPECT_TRUE(kytest::IsFrameOf({frame.begin(), frame.begin() + size}, expected));
      }
    }
  }
}

// A read that answered that the camera left is remembered: a format set
// after it is refused, not reported as set.
TEST_F(KyveroCamTest, AReadThatFoundTheCameraGoneMakesTheFormatFail) {
  auto device = Plug(Config(CameraKind::ZTI));
  KyveroCam camera;
  ASSERT_EQ(0, camera.Open(0));
  const KyFormat format = Yuy2(camera);
  ASSERT_EQ(0, camera.SetCaptureFormat(format));
  std::vector<uint8_t> frame(static_cast<size_t>(format.width) * format.height * 3);
  int size = 0;
  ASSERT_EQ(0, camera.GetRawImageCapture(frame.data(), &size, 3000));
  // The unplug follows a successful read, so the format was accepted before; the read after it
  // answers -3.
  ASSERT_TRUE(kysim::SimulatedSystem::Instance().UnplugCamera(device));
  ASSERT_EQ(-3, camera.GetRawImageCapture(frame.data(), &size, 3000));
  // The same format that was accepted is now refused, because the object kept the camera-gone
  // result from that read.
  EXPECT_EQ(-1, camera.SetCaptureFormat(format));
}

TEST_F(KyveroCamTest, UvcControlsThroughThePlatformInterfaces) {
  Plug(Config(CameraKind::ZTI));
  KyveroCam camera;
  ASSERT_EQ(0, camera.Open(0));
  long minimum = 0, maximum = 0, step = 0, defaultValue = 0, caps = 0;
  // The simulated white balance starts at 2800 and reports caps 1.
  ASSERT_EQ(S_OK, camera.GetPropertyRange(CAP_WHITEBALANCE, minimum, maximum, step, defaultValue, caps));
  EXPECT_EQ(2800, minimum);
  EXPECT_EQ(1, caps);
  ASSERT_EQ(S_OK, camera.SetPropertyValue(CAP_FOCUS, 512, 0));
  long value = 0;
  // Presetting the flag to 5, and later the value to 7, proves the calls wrote what is compared.
  int autoFlag = 5;
  ASSERT_EQ(S_OK, camera.GetPropertyValue(CAP_FOCUS, value, autoFlag));
  EXPECT_EQ(512, value);
  EXPECT_EQ(0, autoFlag);

  // The camera has no roll control.
  value = 7;
  // For a control the camera lacks, the code is passed through, and value and flag are reset to 0
  // and -1.
  EXPECT_EQ(kysim::kPropertyUnsupported, camera.GetPropertyValue(CAP_ROLL, value, autoFlag));
  EXPECT_EQ(0, value);
  EXPECT_EQ(-1, autoFlag);
}

TEST_F(KyveroCamTest, ExtensionUnitCommands) {
  auto device = Plug(Config(CameraKind::ZTI));
  // Frame count and time stamp have different bytes in each position, so swapped fields or
  // reordered bytes would show.
  device->Extension()->SetFrameInfo(0x01020304, 0x0A0B0C0D);
  KyveroCam camera;
  ASSERT_EQ(0, camera.Open(0));
  uint32_t frames = 0, stamp = 0;
  ASSERT_EQ(0, camera.ReadTimeStamp(frames, stamp));
  EXPECT_EQ(0x01020304u, frames);
  EXPECT_EQ(0x0A0B0C0Du, stamp);
  char version[16] = {};
  ASSERT_EQ(0, camera.GetUSBFirmwareVersion(version));
  EXPECT_STREQ("24.07.03.01", version);
  std::array<uint8_t, 16> uid{};
  ASSERT_EQ(0, camera.GetSensorUID(uid.data()));
  EXPECT_EQ(device->Config().sensorUniqueId, uid);
  EXPECT_EQ(S_OK, camera.GotoSaveOSPProfile(1));
  // The profile number passed in is the first entry the extension unit recorded.
  EXPECT_EQ(1, device->Extension()->ProfileRecord().at(0));
  EXPECT_EQ(S_OK, camera.ResetUVC());
  EXPECT_EQ(1, device->Extension()->UvcRestartCount());
}

// Every device operation of a camera without an open device: -1, nothing sent.
void ExpectNoDevice(KyveroCam& camera, kysim::CameraDevice& device) {
  // Requests are cleared and the read count is noted, so any traffic during the calls below is
  // caught at the end.
  device.Extension()->ClearRequests();
  const uint64_t reads = device.Stream().ReadRequests();
  std::vector<uint8_t> frame(1920 * 1080 * 3);
  int size = 0;
  EXPECT_EQ(-1, camera.GetRawImageCapture(frame.data(), &size, 10));
  std::vector<KyFormat> formats;
  EXPECT_EQ(-1, camera.GetCaptureFormatList(formats));
  KyFormat format{0, 640, 480, 30, 1};
  EXPECT_EQ(-1, camera.SetCaptureFormat(format));
  long a = 0, b = 0, c = 0, d = 0, e = 0;
  int flag = 0;
  EXPECT_EQ(-1, camera.GetPropertyRange(CAP_BRIGHTNESS, a, b, c, d, e));
  EXPECT_EQ(-1, camera.GetPropertyValue(CAP_BRIGHTNESS, a, flag));
  EXPECT_EQ(-1, camera.SetPropertyValue(CAP_BRIGHTNESS, 1, 0));
  char version[16] = {};
  EXPECT_EQ(-1, camera.GetUSBFirmwareVersion(version));
  std::array<uint8_t, 16> uid{};
  EXPECT_EQ(-1, camera.GetSensorUID(uid.data()));
  uint32_t frames = 0, stamp = 0;
  EXPECT_EQ(-1, camera.ReadTimeStamp(frames, stamp));
  EXPECT_EQ(-1, camera.GotoProgramMode());
  EXPECT_EQ(-1, camera.ResetUVC());
  EXPECT_EQ(-1, camera.GotoSaveOSPProfile(2));
  // Close with no device still returns 0.
  EXPECT_EQ(0, camera.Close());
  EXPECT_TRUE(device.Extension()->Requests().empty());
  EXPECT_EQ(reads, device.Stream().ReadRequests());
}

TEST_F(KyveroCamTest, NothingReachesTheDeviceAfterClose) {
  auto device = Plug(Config(CameraKind::ZTS));
  KyveroCam camera;
  {
    SCOPED_TRACE("never opened");
    ExpectNoDevice(camera, *device);
  }
  ASSERT_EQ(0, camera.Open(0));
  // After Close the object must behave as one that was never opened.
  EXPECT_EQ(0, camera.Close());
  {
    SCOPED_TRACE("closed");
    ExpectNoDevice(camera, *device);
  }
}

TEST_F(KyveroCamTest, AFailedOpenLeavesNoDeviceAndNoSpeed) {
  auto device = Plug(Config(CameraKind::ZTI));
  KyveroCam camera;
  ASSERT_EQ(0, camera.Open(0));
  // The second Open fails when creating the reader; the device from the first Open is not kept
  // either.
  device->Stream().FailReaderCreation(E_FAIL);
  EXPECT_EQ(-1, camera.Open(0));
  _USB_DEVICE_SPEED speed = UsbHighSpeed;
  camera.GetDeviceSpeed(speed);
  EXPECT_EQ(0, speed);
  ExpectNoDevice(camera, *device);
  // Once the failure is cleared Open succeeds, so the failed attempt left nothing that blocks a
  // new open.
  device->Stream().FailReaderCreation(S_OK);
  ASSERT_EQ(0, camera.Open(0));
}

// A bad index changes nothing: the camera already open keeps streaming.
TEST_F(KyveroCamTest, ABadIndexLeavesTheOpenCameraStreaming) {
  auto device = Plug(Config(CameraKind::ZTI));
  KyveroCam camera;
  ASSERT_EQ(0, camera.Open(0));
  const KyFormat format = Yuy2(camera);
  ASSERT_EQ(0, camera.SetCaptureFormat(format));
  std::vector<uint8_t> frame(static_cast<size_t>(format.width) * format.height * 3);
  int size = 0;
  ASSERT_EQ(0, camera.GetRawImageCapture(frame.data(), &size, 3000));
  // With one camera plugged, 3 and 1 are past the list and -1 is negative; each is refused without
  // closing the open camera.
  for (const int index : {3, -1, 1}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(-1, camera.Open(index));
    size = 0;
    EXPECT_EQ(0, camera.GetRawImageCapture(frame.data(), &size, 3000));
    EXPECT_EQ(format.width * format.height * 2, size);
    std::wstring name(64, L'\0');
    EXPECT_EQ(0, camera.GetKyveroCamDeviceName(name.data()));
    EXPECT_EQ(L"ZTI Camera", std::wstring(name.c_str()));
  }
}

TEST_F(KyveroCamTest, OpenTwiceStreamsFromTheSecond) {
  auto device = Plug(Config(CameraKind::ZTI));
  KyveroCam camera;
  ASSERT_EQ(0, camera.Open(0));
  // Opening the same object twice is allowed, and the second open's device is the one that
  // streams.
  ASSERT_EQ(0, camera.Open(0));
  const KyFormat format = Yuy2(camera);
  ASSERT_EQ(0, camera.SetCaptureFormat(format));
  std::vector<uint8_t> frame(static_cast<size_t>(format.width) * format.height * 3);
  int size = 0;
  EXPECT_EQ(0, camera.GetRawImageCapture(frame.data(), &size, 3000));
  EXPECT_EQ(format.width * format.height * 2, size);
}

// Opening again makes a new reader: it streams the format stored before,
// not the camera's first type under that format's name; a format the camera
// opened does not offer is forgotten, and reads come in the reader's own type.
TEST_F(KyveroCamTest, OpeningAgainStreamsTheFormatStoredOrNone) {
  auto device = Plug(Config(CameraKind::ZTI));
  KyveroCam camera;
  ASSERT_EQ(0, camera.Open(0));
  const KyFormat format = Yuy2(camera);
  ASSERT_EQ(0, camera.SetCaptureFormat(format));
  const size_t whole = kytest::WholeFrame(format.format, format.width, format.height);
  std::vector<uint8_t> frame(whole);
  int size = 0;
  ASSERT_EQ(0, camera.GetRawImageCapture(frame.data(), &size, 3000));

  // The new reader streams the stored YUY2 type at its index, not type 0 under the YUY2 name.
  ASSERT_EQ(0, camera.Open(0));
  ASSERT_EQ(0, camera.GetRawImageCapture(frame.data(), &size, 3000));
  ASSERT_GT(size, 0);
  EXPECT_TRUE(kytest::IsFrameOf({frame.begin(), frame.begin() + size}, device->MediaTypes().at(format.index)));

  std::vector<kysim::NativeMediaType> types = device->MediaTypes();
  // The type at the stored index becomes 800x600, so the stored 640x480 format is no longer
  // offered; the reopen drops it, logs that, and streams type 0.
  types.at(format.index).width = 800;
  types.at(format.index).height = 600;
  device->SetMediaTypes(types);
  ASSERT_EQ(0, camera.Open(0));
  const kysim::NativeMediaType first = types.front();
  // The buffer holds three bytes per pixel of the first type, enough for a frame of it.
  frame.assign(static_cast<size_t>(first.width) * first.height * 3, 0);
  ASSERT_EQ(0, camera.GetRawImageCapture(frame.data(), &size, 3000));
  EXPECT_TRUE(kytest::IsFrameOf({frame.begin(), frame.begin() + size}, first));
  // Checked last, since reading the log ends the logger.
  EXPECT_TRUE(LoggedLine("The format set before is not offered, none is set"));
}

}  // namespace

// Two cameras of one vendor and product id on ports of different speeds: the
// older interface reports each one's own link too, in either plug order.
TEST_F(KyveroCamTest, TwinsReportTheSpeedOfTheirOwnPorts) {
  for (const bool superSpeedFirst : {true, false}) {
    SCOPED_TRACE(superSpeedFirst ? "SuperSpeed twin plugged first" : "high-speed twin plugged first");
    kysim::SimulatedSystem::Instance().Reset();
    for (int number : {1, 2}) {
      kysim::CameraConfig config = Config(CameraKind::ZTI);
      kysim::NumberCamera(config, number);
      kysim::UsbCamera placement;
      // Camera 1 gets SuperSpeed when superSpeedFirst is true and camera 2 gets it otherwise, so
      // the faster port moves between plug orders.
      placement.speed = (number == 1) == superSpeedFirst ? kysim::kUsbSuperSpeed : kysim::kUsbHighSpeed;
      kysim::SimulatedSystem::Instance().PlugCamera(config, placement);
    }
    for (int i = 0; i < 2; ++i) {
      KyveroCam camera;
      ASSERT_EQ(0, camera.Open(i));
      _USB_DEVICE_SPEED speed = UsbLowSpeed;
      camera.GetDeviceSpeed(speed);
      // Index 0 is the first camera plugged, so with SuperSpeed first, index 0 must report
      // SuperSpeed and index 1 high speed.
      EXPECT_EQ((i == 0) == superSpeedFirst ? UsbSuperSpeed : UsbHighSpeed, speed) << i;
    }
  }
}
