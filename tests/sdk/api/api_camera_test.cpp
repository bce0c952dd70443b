// The exported functions over simulated cameras, end to end: discovery, the
// device record, streaming, UVC controls, the sensor firmware version from
// either header layout, and the I2C write length limit.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "core/discovery/kx_camera_manager_win.h"
#include "core/logging/sdk_logger.h"
#include "kyvero_sdk.h"
#include "simulator/boot_data_header_bytes.h"
#include "simulator/default_cameras.h"
#include "simulator/usb_topology.h"
#include "simulator/extension_unit.h"
#include "simulator/sensor_module_eeprom.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using kysim::CameraConfig;
using kysim::CameraKind;

// Tests for the exported camera functions. Each test plugs simulated cameras into the
// `SimulatedSystem` singleton through the fixture's `Plug`, reaches them through discovery or
// `KxInitialCameraDevice`, and checks each result against the simulated device: its symbolic link,
// its UVC control values, the requests its extension unit received, or its module EEPROM dump. The
// fixture moves the current directory into a fresh temporary directory for the length of each
// test. Tests that loop over several setups reset the simulated system, and where needed the
// camera manager, at the start of each pass, so position 0 is always the camera plugged in that
// pass.
class ApiCameraTest : public kytest::DiscoveryTest {
 protected:
  // The camera made by discovery for list position `index`, opened.
  std::shared_ptr<KxCamera> Opened(int index) {
    // Returns null for a position outside the discovered list; the null is still handed back so
    // the caller's own `ASSERT_NE` stops the test.
    auto camera = KxInitialCameraDevice(index);
    // `EXPECT` rather than `ASSERT`, because gtest's fatal assertions can only return from
    // functions returning void.
    EXPECT_NE(nullptr, camera);
    if (camera) {
      EXPECT_EQ(0, KxOpen(camera));
    }
    return camera;
  }

  // Declared before `cwd_` because members are built in declaration order, so the directory exists
  // before it is entered. Members are destroyed in reverse order, so the old directory is restored
  // before the temporary one goes.
  kytest::TempDir cwdDir_;
  kytest::ScopedCurrentDir cwd_{cwdDir_.Path()};
};

// With nothing plugged, discovery returns a count of 0 and still empties the list, so stale names
// are replaced, never appended to.
TEST_F(ApiCameraTest, DiscoveryReplacesTheCallersListAndCountsTheCameras) {
  std::vector<std::string> names{"old", "older"};
  EXPECT_EQ(0, KxDiscoverCameraDevices(names));
  EXPECT_TRUE(names.empty());

  Plug(CameraKind::Generic);
  Plug(CameraKind::ZTS);
  names = {"old"};
  ASSERT_EQ(2, KxDiscoverCameraDevices(names));
  ASSERT_EQ(2u, names.size());
  EXPECT_EQ("USB Camera", names[0]);
  // `find` returning 0 only requires the name to begin with "ZTS Camera"; text may follow it.
  EXPECT_EQ(0u, names[1].find("ZTS Camera"));
}

TEST_F(ApiCameraTest, InitialCameraDeviceMakesTheCameraOfItsPositionOrNone) {
  Plug(CameraKind::ZTI);
  Plug(CameraKind::Generic);
  // No discovery before: the call enumerates itself.
  auto first = KxInitialCameraDevice(0);
  ASSERT_NE(nullptr, first);
  // A use count of 1 shows the returned pointer is the only owner; the call keeps no copy of its
  // own.
  EXPECT_EQ(1, first.use_count());
  KX_CAMERA_PRODUCT_TYPE product = KX_CAMERA_PRODUCT_UNKNOWN;
  EXPECT_EQ(0, KxGetDeviceProductType(first, product));
  EXPECT_EQ(KX_CAMERA_PRODUCT_ZTI, product);
  // 0 means "is one of the maker's cameras" and -1 means "is not", so a plain Generic camera gives
  // -1.
  EXPECT_EQ(0, KxIsKyveroCamera(first));

  auto second = KxInitialCameraDevice(1);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(-1, KxIsKyveroCamera(second));

  // Both a negative position and one past the end (two cameras, so position 2) give null.
  EXPECT_EQ(nullptr, KxInitialCameraDevice(-1));
  EXPECT_EQ(nullptr, KxInitialCameraDevice(2));
}

TEST_F(ApiCameraTest, DeviceRecordComesFromTheCamera) {
  auto device = Plug(CameraKind::ZTS);
  auto camera = KxInitialCameraDevice(0);
  ASSERT_NE(nullptr, camera);
  std::string name, path;
  // Starts as MIPI so the check below proves the call wrote the UVC value.
  KX_CAMERA_INTERFACE_TYPE interfaceType = KX_CAMERA_INTERFACE_MIPI;
  EXPECT_EQ(0, KxGetDeviceName(camera, name));
  EXPECT_EQ(0, KxGetDevicePath(camera, path));
  EXPECT_EQ(0, KxGetDeviceInterfaceType(camera, interfaceType));
  EXPECT_EQ("ZTS Camera", name);
  EXPECT_EQ(device->SymbolicLink(), path);
  EXPECT_EQ(KX_CAMERA_INTERFACE_UVC, interfaceType);

  std::string hardwareId;
  EXPECT_EQ(0, KxGetHardwareID(camera, hardwareId));
  EXPECT_EQ("vid_2e5a&pid_4335", hardwareId);
  KX_USB_DEVICE_SPEED speed = KX_USB_UNKNOWN_SPEED;
  EXPECT_EQ(0, KxGetUSBDeviceSpeed(camera, speed));
  EXPECT_EQ(KX_USB_HIGH_SPEED, speed);
}

// Builds the camera straight from a device record, without discovery, so that only `productType`
// differs between the cases.
TEST_F(ApiCameraTest, IsKyveroCameraOnlyForTheMakersProductTypes) {
  Plug(CameraKind::Generic);
  auto devices = kysim::SimulatedSystem::Instance().Cameras();
  const struct {
    int productType;
    int result;
  } cases[] = {{KX_CAMERA_PRODUCT_UNKNOWN, -1},
               {KX_CAMERA_PRODUCT_GENERIC, -1},
               {KX_CAMERA_PRODUCT_ZTS, 0},
               {KX_CAMERA_PRODUCT_ZTI, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.productType);
    KxDeviceInfo info = kytest::DeviceInfoOf(*devices[0], 0);
    info.productType = c.productType;
    std::shared_ptr<KxCamera> camera = std::shared_ptr<KxGenericCamera>(new KxGenericCamera(info));
    EXPECT_EQ(c.result, KxIsKyveroCamera(camera));
  }
  // A null handle is answered with -1, as for a non-maker product.
  EXPECT_EQ(-1, KxIsKyveroCamera(nullptr));
}

TEST_F(ApiCameraTest, HardwareIdMissingFromTheRecordIsAnEmptyTextAndMinusOne) {
  Plug(CameraKind::Generic);
  KxDeviceInfo info = kytest::DeviceInfoOf(*kysim::SimulatedSystem::Instance().Cameras()[0], 0);
  info.hardwareId.clear();
  std::shared_ptr<KxCamera> camera = std::shared_ptr<KxGenericCamera>(new KxGenericCamera(info));
  // The output starts non-empty to show that the call clears it on failure instead of leaving the
  // old text.
  std::string id = "previous";
  EXPECT_EQ(-1, KxGetHardwareID(camera, id));
  EXPECT_EQ("", id);
}

TEST_F(ApiCameraTest, AnOpenedCameraStreamsTheFormatSetAndClosesForGood) {
  Plug(CameraKind::ZTI);
  auto camera = Opened(0);
  ASSERT_NE(nullptr, camera);
  std::vector<KxFormat> formats;
  ASSERT_EQ(0, KxGetFormatList(camera, formats));
  ASSERT_FALSE(formats.empty());
  const KxFormat* yuy2 = nullptr;
  for (const KxFormat& f : formats) {
    // Any 640x480 YUY2 entry will do; if the list holds several, the last one is kept.
    if (f.format == KX_IMAGE_FORMAT_YUY2 && f.width == 640 && f.height == 480) yuy2 = &f;
  }
  ASSERT_NE(nullptr, yuy2);
  ASSERT_EQ(0, KxSetFormat(camera, *yuy2));
  ASSERT_EQ(0, KxStartStreaming(camera));
  // YUY2 uses 2 bytes per pixel: 640 * 480 * 2 = 614400 bytes, which is also the size each frame
  // must report.
  std::vector<uint8_t> frame(640 * 480 * 2);
  for (int i = 0; i < 3; ++i) {
    int size = 0;
    ASSERT_EQ(KX_CAPTURE_SUCCESS, KxGetImage(camera, frame.data(), &size, 2000));
    EXPECT_EQ(640 * 480 * 2, size);
  }
  int descriptor = 0;
  // Descriptor capture is refused on this camera, and releasing the unused descriptor then fails
  // with -1.
  EXPECT_EQ(KX_CAPTURE_DEVICE_INVALID, KxGetImageFd(camera, &descriptor, 100));
  EXPECT_EQ(-1, KxReleaseImageFd(camera, descriptor));
  EXPECT_EQ(0, KxStopStreaming(camera));

  EXPECT_EQ(0, KxClose(camera));
  // After `KxClose` the handle refuses further work even though the caller still holds it.
  EXPECT_EQ(-1, KxGetFormatList(camera, formats));
  EXPECT_EQ(1, camera.use_count());
}

// A camera that leaves, while streaming or while only open, is reported gone
// on every later read of its handle at once, however long the time-out, and
// a restart on that handle fails instead of streaming nothing. Back again,
// the camera streams on a new handle.
class ApiCameraLeftTest : public ApiCameraTest, public ::testing::WithParamInterface<CameraKind> {};

// The name generator gives each instantiated test a readable family suffix instead of a bare
// index.
INSTANTIATE_TEST_SUITE_P(EachFamily, ApiCameraLeftTest,
                         ::testing::Values(CameraKind::Generic, CameraKind::ZTI, CameraKind::ZTS),
                         [](const auto& info) {
                           return info.param == CameraKind::ZTI   ? "ZTI"
                                  : info.param == CameraKind::ZTS ? "ZTS"
                                                                  : "Generic";
                         });

TEST_P(ApiCameraLeftTest, AHandleWhoseCameraLeftSaysSoAndANewHandleStreamsItAgain) {
  // Returns the format by value, so it stays valid after the local list is gone; `ADD_FAILURE` is
  // used because a fatal assertion cannot return a value.
  const auto yuy2Of = [](const std::shared_ptr<KxCamera>& camera) {
    std::vector<KxFormat> formats;
    EXPECT_EQ(0, KxGetFormatList(camera, formats));
    for (const KxFormat& f : formats) {
      if (f.format == KX_IMAGE_FORMAT_YUY2 && f.width == 640 && f.height == 480) return f;
    }
    ADD_FAILURE() << "no 640x480 YUY2";
    return KxFormat{};
  };
  // 3 bytes per pixel, more than a YUY2 frame needs, so the buffer is never the reason a read
  // fails.
  std::vector<uint8_t> frame(640 * 480 * 3);
  int size = 0;
  for (const bool streaming : {true, false}) {
    SCOPED_TRACE(streaming ? "left while streaming" : "left while open");
    // Each pass starts from an empty simulated system, so the second pass does not see the camera
    // left over from the first.
    kysim::SimulatedSystem::Instance().Reset();
    auto device = Plug(GetParam());
    auto camera = Opened(0);
    ASSERT_NE(nullptr, camera);
    const KxFormat format = yuy2Of(camera);
    if (streaming) {
      ASSERT_EQ(0, KxSetFormat(camera, format));
      ASSERT_EQ(0, KxStartStreaming(camera));
      // One successful frame proves the stream was running before the unplug.
      ASSERT_EQ(KX_CAPTURE_SUCCESS, KxGetImage(camera, frame.data(), &size, 2000));
    }

    ASSERT_TRUE(kysim::SimulatedSystem::Instance().UnplugCamera(device));
    if (streaming) {
      EXPECT_EQ(KX_CAPTURE_DEVICE_INVALID, KxGetImage(camera, frame.data(), &size, 2000));
    }
    // Stop, set-format and start all give -1 once the camera is gone, even in the pass that never
    // started streaming.
    EXPECT_EQ(-1, KxStopStreaming(camera));
    EXPECT_EQ(-1, KxSetFormat(camera, format));
    EXPECT_EQ(-1, KxStartStreaming(camera));
    // Both timeouts fit `uint16_t`, whose largest value is 65535.
    for (const uint16_t timeoutMs : {10000, 3000}) {
      EXPECT_EQ(KX_CAPTURE_DEVICE_INVALID, KxGetImage(camera, frame.data(), &size, timeoutMs)) << timeoutMs;
    }

    auto back = Plug(GetParam());
    std::vector<std::string> names;
    // Discovery must find exactly the returned camera, so position 0 in the next `Opened` call is
    // that camera.
    ASSERT_EQ(1, KxDiscoverCameraDevices(names));
    auto fresh = Opened(0);
    ASSERT_NE(nullptr, fresh);
    ASSERT_EQ(0, KxSetFormat(fresh, yuy2Of(fresh)));
    ASSERT_EQ(0, KxStartStreaming(fresh));
    size = 0;
    EXPECT_EQ(KX_CAPTURE_SUCCESS, KxGetImage(fresh, frame.data(), &size, 2000));
    EXPECT_EQ(640 * 480 * 2, size);
    EXPECT_EQ(0, KxStopStreaming(fresh));
    // The old handle stays on the device that left.
    EXPECT_EQ(KX_CAPTURE_DEVICE_INVALID, KxGetImage(camera, frame.data(), &size, 2000));
    EXPECT_EQ(-1, KxStartStreaming(camera));
  }
}

TEST_F(ApiCameraTest, UVCControlsReachTheDevice) {
  auto device = Plug(CameraKind::Generic);
  auto camera = Opened(0);
  ASSERT_NE(nullptr, camera);
  // A copy of processing-unit control 0, taken before any change; the new value is read again from
  // the device further down.
  const kysim::UvcControl brightness = device->Control(kysim::UvcUnit::ProcessingUnit, 0);

  long minimum = 0, maximum = 0, step = 0, defaultValue = 0;
  ASSERT_EQ(0, KxGetUVCImageProcessingRange(camera, KX_UVC_BRIGHTNESS, minimum, maximum, step, defaultValue));
  EXPECT_EQ(brightness.minimum, minimum);
  EXPECT_EQ(brightness.maximum, maximum);
  EXPECT_EQ(brightness.defaultValue, defaultValue);

  ASSERT_EQ(0, KxSetUVCImageProcessing(camera, KX_UVC_BRIGHTNESS, maximum, 0));
  // The value set through the SDK appears in the device's own control state.
  EXPECT_EQ(maximum, device->Control(kysim::UvcUnit::ProcessingUnit, 0).value);
  long value = 0;
  int flag = -1;
  ASSERT_EQ(0, KxGetUVCImageProcessing(camera, KX_UVC_BRIGHTNESS, value, flag));
  EXPECT_EQ(maximum, value);
  EXPECT_EQ(0, flag);

  // A camera control (id 10 and up) reaches the camera terminal.
  ASSERT_EQ(0, KxSetUVCImageProcessing(camera, KX_UVC_ZOOM, 150, 0));
  // Zoom lands on camera-terminal control 3.
  EXPECT_EQ(150, device->Control(kysim::UvcUnit::CameraTerminal, 3).value);

  // Where long is wider than the device's values, a value that would be cut is refused.
  if (sizeof(long) > sizeof(int)) {
    // 0x100000000 + 5 = 4294967301; truncated to 32 bits it would become 5, so it is refused, and
    // brightness stays at the maximum set above.
    const long wide = 0x100000000L + 5;
    EXPECT_EQ(-1, KxSetUVCImageProcessing(camera, KX_UVC_BRIGHTNESS, wide, 0));
    EXPECT_EQ(maximum, device->Control(kysim::UvcUnit::ProcessingUnit, 0).value);
  }
}

// One case: the boot data header bytes for a camera family and the version text expected from
// them.
struct HeaderCase {
  CameraKind kind;
  std::vector<uint8_t> header;
  const char* version;
};

TEST_F(ApiCameraTest, SensorFirmwareVersionFromEitherHeaderLayout) {
  // The layout 2 fields are product, lens and content versions, expected as "01.12.03": each is
  // printed as two zero-padded digits and joined with dots.
  kysim::HeaderV2Fields v2;
  v2.productName = "Module";
  v2.productVersion = 1;
  v2.lensVersion = 12;
  v2.contentVersion = 3;
  kysim::HeaderV3Fields v3;
  v3.productName = "Module";
  v3.firmwareVersion = {24, 7};
  v3.vendorFirmwareVersion = 3;
  v3.customNumber = 0;
  // Padding is only to two digits, so wider values are printed whole: vendor version 1234 and
  // custom number 258 give "24.07.1234.258".
  kysim::HeaderV3Fields wide = v3;
  wide.vendorFirmwareVersion = 1234;
  wide.customNumber = 0x0102;  // little-endian in the record: 258

  // Both layouts are tried on both ZTI and ZTS, so the layout is chosen from the header, not from
  // the family.
  const HeaderCase cases[] = {
      {CameraKind::ZTI, kysim::HeaderV2Bytes(v2), "01.12.03"},
      {CameraKind::ZTI, kysim::HeaderV3Bytes(v3), "24.07.03.00"},
      {CameraKind::ZTS, kysim::HeaderV3Bytes(v3), "24.07.03.00"},
      {CameraKind::ZTS, kysim::HeaderV2Bytes(v2), "01.12.03"},
      {CameraKind::ZTI, kysim::HeaderV3Bytes(wide), "24.07.1234.258"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.version);
    kysim::SimulatedSystem::Instance().Reset();
    // The manager is reset along with the simulator so each case starts from a fresh manager with
    // this case's camera at position 0.
    KxCameraManagerWin::ResetInstanceForTesting();
    CameraConfig config = CameraConfig::Default(c.kind);
    config.bootDataHeader = c.header;
    Plug(config);
    auto camera = Opened(0);
    ASSERT_NE(nullptr, camera);
    std::string version;
    ASSERT_EQ(0, KxGetSensorFirmwareVersion(camera, version));
    EXPECT_EQ(c.version, version);
    // Reading the version leaves no extra owner of the handle.
    EXPECT_EQ(1, camera.use_count());
  }
}

TEST_F(ApiCameraTest, SensorFirmwareVersionOfErasedHeaderMemoryFails) {
  CameraConfig config = CameraConfig::Default(CameraKind::ZTI);
  // An empty header gives the read nothing to parse; the call fails and leaves the caller's text
  // as it was.
  config.bootDataHeader = std::vector<uint8_t>{};
  Plug(config);
  auto camera = Opened(0);
  ASSERT_NE(nullptr, camera);
  std::string version = "kept";
  EXPECT_EQ(-1, KxGetSensorFirmwareVersion(camera, version));
  EXPECT_EQ("kept", version);
}

TEST_F(ApiCameraTest, GenericI2CWriteOfMoreThan255BytesSendsNothingToTheCamera) {
  CameraConfig config = CameraConfig::Default(CameraKind::ZTI);
  config.firmwareVersion = {23, 11, 0, 0};  // 512-byte tunnel buffers: room for 255 bytes and more
  auto device = Plug(config);
  auto camera = Opened(0);
  ASSERT_NE(nullptr, camera);
  // 300 bytes, so the 256- and 300-byte calls below stay inside the buffer even if they read it.
  std::vector<uint8_t> data(300, 0x42);

  // Cleared so that only requests caused by the calls below are counted.
  device->Extension()->ClearRequests();
  // 256 is the first length over the limit; it must be refused before any extension-unit request
  // goes out.
  EXPECT_EQ(-1, KxGenericI2CWrite(camera, 0x54, 2, 0x1000, 256, data.data()));
  EXPECT_EQ(-1, KxGenericI2CWrite(camera, 0x54, 2, 0x1000, 300, data.data()));
  EXPECT_TRUE(device->Extension()->Requests().empty());

  // 255 bytes, the largest accepted length, goes out as exactly one extension-unit request.
  EXPECT_EQ(0, KxGenericI2CWrite(camera, 0x54, 2, 0x1000, 255, data.data()));
  EXPECT_EQ(1u, device->Extension()->Requests().size());
}

// Only a register's low bytes travel: one wider than the width given would
// reach another register. Refused before anything is sent, with one line.
TEST_F(ApiCameraTest, GenericI2CRegisterMustFitItsWidth) {
  auto device = Plug(CameraConfig::Default(CameraKind::ZTI));
  auto camera = Opened(0);
  ASSERT_NE(nullptr, camera);
  // A one-byte width holds registers up to 0xFF, so 0x0100 and 0x3000 are refused. 0x00FF fits one
  // byte and 0xFFFF fits two, and both are accepted.
  struct Case {
    bool write;
    uint8_t width;
    uint16_t reg;
    int result;
  } cases[] = {
      {true, 1, 0x0100, -1}, {true, 1, 0x3000, -1}, {true, 1, 0x00FF, 0}, {true, 2, 0xFFFF, 0},
      {false, 1, 0x0100, -1}, {false, 1, 0x3000, -1}, {false, 1, 0x00FF, 0}, {false, 2, 0xFFFF, 0},
  };
  // A snapshot of the whole 64 KiB EEPROM, taken before any case, for the comparison at the end.
  const std::vector<uint8_t> eeprom = device->ModuleEeprom()->Dump(0, 0x10000);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} width {} register 0x{:x}", c.write ? "write" : "read", c.width, c.reg));
    device->Extension()->ClearRequests();
    // A new capture per case, so only that case's error lines are compared.
    kytest::LogCapture capture({SdkLogger()});
    // 0x77 is the byte written, and on a refused read it must still be there, untouched.
    uint8_t data[1] = {0x77};
    const int result = c.write ? KxGenericI2CWrite(camera, 0x54, c.width, c.reg, 1, data)
                               : KxGenericI2CRead(camera, 0x54, c.width, c.reg, 1, data);
    EXPECT_EQ(c.result, result);
    if (c.result != 0) {
      EXPECT_TRUE(device->Extension()->Requests().empty());
      EXPECT_EQ(std::vector<std::string>{fmt::format(
                    "UVC: Generic I2C {} Fail: register 0x{:x} does not fit a width of {} byte(s)",
                    c.write ? "Write" : "Read", c.reg, c.width)},
                capture.LinesWithoutLineNumbers(spdlog::level::err));
      EXPECT_EQ(0x77, data[0]);
    } else {
      EXPECT_FALSE(device->Extension()->Requests().empty());
    }
  }
  // Only the two accepted writes change the EEPROM, each putting 0x77 at its register. The
  // accepted reads of the same registers leave it unchanged.
  std::vector<uint8_t> expected = eeprom;
  expected[0x00FF] = 0x77;
  expected[0xFFFF] = 0x77;
  EXPECT_EQ(expected, device->ModuleEeprom()->Dump(0, 0x10000));
}

}  // namespace

// Two cameras of one vendor and product id on ports of different speeds: each
// reports the link of its own port, found through its own device node, in
// either plug order and with the other one unplugged.
TEST_F(ApiCameraTest, TwinsReportTheSpeedOfTheirOwnPorts) {
  for (const bool superSpeedFirst : {true, false}) {
    SCOPED_TRACE(superSpeedFirst ? "SuperSpeed twin plugged first" : "high-speed twin plugged first");
    kysim::SimulatedSystem::Instance().Reset();
    KxCameraManagerWin::ResetInstanceForTesting();
    std::vector<std::shared_ptr<kysim::CameraDevice>> twins;
    for (int number : {1, 2}) {
      CameraConfig config = CameraConfig::Default(CameraKind::ZTI);
      kysim::NumberCamera(config, number);
      kysim::UsbCamera placement;
      // Twin 1 is always plugged first; the loop flag decides whether it gets SuperSpeed or high
      // speed, and twin 2 gets the other speed.
      placement.speed = (number == 1) == superSpeedFirst ? kysim::kUsbSuperSpeed : kysim::kUsbHighSpeed;
      twins.push_back(kysim::SimulatedSystem::Instance().PlugCamera(config, placement));
    }
    // Indexed by discovery position, which the path check below ties to twin 1 and twin 2.
    const KX_USB_DEVICE_SPEED expected[2] = {superSpeedFirst ? KX_USB_SUPER_SPEED : KX_USB_HIGH_SPEED,
                                             superSpeedFirst ? KX_USB_HIGH_SPEED : KX_USB_SUPER_SPEED};
    std::vector<std::string> names;
    ASSERT_EQ(2, KxDiscoverCameraDevices(names));
    for (int i = 0; i < 2; ++i) {
      auto camera = KxInitialCameraDevice(i);
      ASSERT_NE(nullptr, camera);
      std::string path;
      ASSERT_EQ(0, KxGetDevicePath(camera, path));
      // Confirms that position i is twin i before its speed is compared with the expected speed
      // for that port.
      ASSERT_EQ(twins[static_cast<size_t>(i)]->SymbolicLink(), path);
      KX_USB_DEVICE_SPEED speed = KX_USB_UNKNOWN_SPEED;
      EXPECT_EQ(0, KxGetUSBDeviceSpeed(camera, speed));
      // On a failure, the discovered name is printed with the mismatch.
      EXPECT_EQ(expected[i], speed) << names[static_cast<size_t>(i)];
    }
    // Alone, the first twin keeps its own speed too.
    ASSERT_TRUE(kysim::SimulatedSystem::Instance().UnplugCamera(twins[1]));
    // Rediscovery after the unplug leaves only twin 1, at position 0.
    ASSERT_EQ(1, KxDiscoverCameraDevices(names));
    KX_USB_DEVICE_SPEED speed = KX_USB_UNKNOWN_SPEED;
    EXPECT_EQ(0, KxGetUSBDeviceSpeed(KxInitialCameraDevice(0), speed));
    EXPECT_EQ(expected[0], speed);
  }
}
