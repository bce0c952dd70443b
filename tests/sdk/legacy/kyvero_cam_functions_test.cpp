// The exported Kc functions: their guards, the forwards to an opened camera,
// the header-file readers, the version text, the log level and the FX3
// download with its console lines.
#include "kyvero_cam_functions.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "legacy_fixture.h"
#include "simulator/boot_data_header_bytes.h"
#include "simulator/sensor_module_eeprom.h"
#include "simulator/sensor_module_mcu.h"
#include "simulator/usb_controller.h"
#include "support/temp_dir.h"

namespace {

using kysim::CameraKind;

// Fixture that adds a temporary folder for header files, firmware images and dumps.
class KcFunctionsTest : public kytest::LegacyTest {
 protected:
  kytest::TempDir dir_;
};

// A representative of each kind of forward, answering -1 without a usable camera.
const std::vector<std::pair<const char*, std::function<int(KyveroCam*)>>>& GuardedCalls() {
  // Built once on first use. Each lambda gives its call small local buffers, so it can run on any
  // camera pointer, null included.
  static const std::vector<std::pair<const char*, std::function<int(KyveroCam*)>>> calls = {
      {"KcGetBrightness", [](KyveroCam* c) { double v = 0; return KcGetBrightness(c, &v); }},
      {"KcSetExposureTime", [](KyveroCam* c) { return KcSetExposureTime(c, 10000); }},
      {"KcCheckHeaderVer", [](KyveroCam* c) { return KcCheckHeaderVer(c); }},
      {"KcGetOSPProfileConfig", [](KyveroCam* c) { std::string t; return KcGetOSPProfileConfig(c, t); }},
      {"KcGenI2CRead", [](KyveroCam* c) { uint8_t b[2]; return KcGenI2CRead(c, 0x54, 2, 0, 2, b); }},
      {"KcSetSensorTestPattern", [](KyveroCam* c) { return KcSetSensorTestPattern(c, 0x6C, 2); }},
      {"KcGetUniqueSensorID", [](KyveroCam* c) { char t[64]; return KcGetUniqueSensorID(c, t); }},
      {"KcRecoverDefaultSetting", [](KyveroCam* c) { return KcRecoverDefaultSetting(c); }},
      {"KcGetUSBFirmwareVersion", [](KyveroCam* c) { char t[16]; return KcGetUSBFirmwareVersion(c, t); }},
  };
  return calls;
}

TEST_F(KcFunctionsTest, GuardsAnswerMinusOneForANullNeverOpenedOrClosedCamera) {
  auto device = Plug(CameraKind::ZTI);
  // never is created but never opened, while closed is opened on index 0 and then closed, so
  // neither holds a usable camera.
  KyveroCam* never = KcCreateKyveroCamDevice();
  KyveroCam* closed = KcCreateKyveroCamDevice();
  ASSERT_NE(nullptr, never);
  ASSERT_EQ(0, KcOpen(closed, 0));
  ASSERT_EQ(0, KcClose(closed));
  device->Extension()->ClearRequests();
  for (const auto& [name, call] : GuardedCalls()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(-1, call(nullptr));
    EXPECT_EQ(-1, call(never));
    EXPECT_EQ(-1, call(closed));
  }
  // No guarded call reached the device through either object.
  EXPECT_TRUE(Requests(*device).empty());
  _USB_DEVICE_SPEED speed = UsbHighSpeed;
  // KcGetDeviceSpeed returns no result. On a null camera it leaves the caller's speed as given.
  KcGetDeviceSpeed(nullptr, speed);
  EXPECT_EQ(UsbHighSpeed, speed);
  EXPECT_EQ(-1, KcOpen(nullptr, 0));
  // Releasing null, a never-opened object or a closed one all answer 0.
  EXPECT_EQ(0, KcReleaseKyveroCamDevice(nullptr));
  EXPECT_EQ(0, KcReleaseKyveroCamDevice(never));
  EXPECT_EQ(0, KcReleaseKyveroCamDevice(closed));
}

TEST_F(KcFunctionsTest, OperationsOfTheOtherSeriesAnswerMinusOne) {
  // Index 0 is the ZTI camera and index 1 the ZTS one.
  Plug(CameraKind::ZTI);
  Plug(CameraKind::ZTS);
  KyveroCam* camera = KcCreateKyveroCamDevice();
  ASSERT_EQ(0, KcOpen(camera, 0));
  char text[16] = {};
  // The PAXS firmware version is refused while the ZTI camera is open.
  EXPECT_EQ(-1, KcGetPAXSFirmwareVersion(camera, text));
  KxHeaderV2 v2{};
  EXPECT_EQ(0, KcGetBootdataHeaderV3(camera, reinterpret_cast<KxHeaderV3*>(&v2)));
  // Opening index 1 on the same object moves it to the ZTS camera without a Close in between.
  ASSERT_EQ(0, KcOpen(camera, 1));
  EXPECT_EQ(0, KcGetPAXSFirmwareVersion(camera, text));
  EXPECT_STREQ("25.03.01.00", text);
  // The boot-data dump, the V2 header read and both profile writes are refused on the ZTS camera.
  EXPECT_EQ(-1, KcDumpBootdata(camera));
  EXPECT_EQ(-1, KcGetBootdataHeader(camera, &v2));
  EXPECT_EQ(-1, KcSetOSPProfile(camera, KyOSPProfileRecord{}));
  EXPECT_EQ(-1, KcSetOSPProfileConfig(camera, 1, "{}"));
  KcReleaseKyveroCamDevice(camera);
}

TEST_F(KcFunctionsTest, ForwardsReachTheOpenedCamera) {
  // The same forwards run on a camera of each series, each on a freshly reset system.
  for (const CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
    SCOPED_TRACE(static_cast<int>(kind));
    kysim::SimulatedSystem::Instance().Reset();
    Plug(kind);
    KyveroCam* camera = KcCreateKyveroCamDevice();
    ASSERT_EQ(0, KcOpen(camera, 0));
    ASSERT_EQ(0, KcSetBrightness(camera, 0.5));
    double brightness = 0;
    ASSERT_EQ(0, KcGetBrightness(camera, &brightness));
    EXPECT_DOUBLE_EQ(0.5, brightness);
    ASSERT_EQ(0, KcSetTemperature(camera, 4000));
    uint16_t kelvin = 0;
    ASSERT_EQ(0, KcGetTemperature(camera, &kelvin));
    EXPECT_EQ(4000, kelvin);
    // The default modules of both series hold a version-3 header.
    EXPECT_EQ(3, KcCheckHeaderVer(camera));
    ASSERT_EQ(0, KcRecoverDefaultSetting(camera));
    ASSERT_EQ(0, KcGetBrightness(camera, &brightness));
    // KcRecoverDefaultSetting brings the brightness back to 0.0 from the 0.5 set above.
    EXPECT_DOUBLE_EQ(0.0, brightness);
    std::vector<KyFormat> formats;
    EXPECT_EQ(0, KcGetCaptureFormatList(camera, formats));
    EXPECT_FALSE(formats.empty());
    KyOSPProfileRecord record{};
    EXPECT_EQ(0, KcGetOSPProfile(camera, &record));
    // A null record is refused with -1.
    EXPECT_EQ(-1, KcGetOSPProfile(camera, nullptr));
    _USB_DEVICE_SPEED speed = UsbLowSpeed;
    KcGetDeviceSpeed(camera, speed);
    // The call overwrites the low-speed start value with the camera's high speed.
    EXPECT_EQ(UsbHighSpeed, speed);
    EXPECT_EQ(0, KcReleaseKyveroCamDevice(camera));
  }
}

// Turns bytes into a string for TempDir::Write.
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// After the clean, a file that would write nothing, or whose content ends
// past its end, is refused: -1, not a success over an erased module.
TEST_F(KcFunctionsTest, DownloadBootdataRefusesFilesThatBringNothingBackOrAreCut) {
  kysim::HeaderV3Fields fields;
  fields.contentOffset = 125;
  // The header says its content runs from byte 125 to byte 4096. The file is cut at 2000 bytes,
  // padded with 0x55 after the header, so the content ends past the end of the file.
  fields.contentLength = 4096 - 125;
  std::vector<uint8_t> cut = kysim::HeaderV3Bytes(fields);
  cut.resize(2000, 0x55);
  // BinInfo (0, 0), then a header where the boot data would start.
  std::vector<uint8_t> empty(20, 0);
  const std::vector<uint8_t> header = kysim::HeaderV3Bytes(kysim::HeaderV3Fields{});
  empty.insert(empty.end(), header.begin(), header.end());
  // A control image, then boot data cut inside the content its header names,
  // BinInfo's length matching the cut.
  std::vector<uint8_t> cutPaxs(20, 0);
  // Byte 8 gives a 40-byte control image, so the boot data starts at 20 + 40 = 60.
  cutPaxs[8] = 40;
  // Bytes 16 and 17 hold the cut's size low byte first: 2000 is stored as 0xD0, 0x07.
  cutPaxs[16] = static_cast<uint8_t>(cut.size() & 0xFF);
  cutPaxs[17] = static_cast<uint8_t>(cut.size() >> 8);
  // Fills the control image with 0x31 up to byte 60.
  cutPaxs.resize(60, 0x31);
  cutPaxs.insert(cutPaxs.end(), cut.begin(), cut.end());
  // Three cases: a cut ZTI file, a ZTS file whose BinInfo names nothing, and a ZTS file whose boot
  // data is cut inside the content its header names.
  const std::pair<CameraKind, const std::vector<uint8_t>*> cases[] = {
      {CameraKind::ZTI, &cut}, {CameraKind::ZTS, &empty}, {CameraKind::ZTS, &cutPaxs}};
  for (const auto& [kind, file] : cases) {
    SCOPED_TRACE(static_cast<int>(kind));
    SCOPED_TRACE(file->size());
    kysim::SimulatedSystem::Instance().Reset();
    auto device = Plug(kind);
    KyveroCam* camera = KcCreateKyveroCamDevice();
    ASSERT_EQ(0, KcOpen(camera, 0));
    // The module is cleaned first, so a refused download must leave it as cleaned rather than
    // write part of an image.
    ASSERT_EQ(0, KcClearISPBootdata(camera));
    const bool zti = kind == CameraKind::ZTI;
    const std::string path = dir_.Write("file.bin", Text(*file)).string();
    // The ZTI EEPROM is captured so the refused download can be shown to change none of it. A ZTS
    // module records BSL packets instead, which are cleared here.
    const std::vector<uint8_t> eeprom = zti ? device->ModuleEeprom()->Dump(0, 0x20000) : std::vector<uint8_t>{};
    if (!zti) device->ModuleMcu()->ClearBslPackets();
    EXPECT_EQ(-1, KcDownloadBootdata(camera, path.c_str()));
    if (zti) {
      EXPECT_EQ(eeprom, device->ModuleEeprom()->Dump(0, 0x20000));
    } else {
      EXPECT_TRUE(device->ModuleMcu()->BslPackets().empty());
    }
    // The error line names the file's path.
    EXPECT_TRUE(LoggedLine(path));
    EXPECT_EQ(0, KcReleaseKyveroCamDevice(camera));
  }
}

TEST_F(KcFunctionsTest, HeaderFilesGiveTheirRecordsOrMinusOneWhenShort) {
  kysim::HeaderV3Fields fields;
  fields.productName = "FILE-V3";
  std::vector<uint8_t> v3 = kysim::HeaderV3Bytes(fields);
  // Pads the V3 header to 300 bytes so that the file is longer than the record.
  v3.resize(300, 0x77);
  kysim::HeaderV2Fields v2fields;
  v2fields.productName = "FILE-V2";
  const std::vector<uint8_t> v2 = kysim::HeaderV2Bytes(v2fields);
  // A PAXS file: 20-byte block, 40-byte control image, then the boot data.
  std::vector<uint8_t> paxs(20, 0);
  paxs[0] = 26, paxs[1] = 1, paxs[2] = 2, paxs[3] = 3;
  paxs[8] = 40;
  paxs.resize(60, 0x31);
  paxs.insert(paxs.end(), v3.begin(), v3.end());

  const auto v3Path = dir_.Write("v3.bin", Text(v3)).string();
  const auto v2Path = dir_.Write("v2.bin", Text(v2)).string();
  const auto paxsPath = dir_.Write("paxs.bin", Text(paxs)).string();
  // Each short file stops before a whole record: 143 bytes of the V2 header, 124 of the V3 header,
  // 19 of the 20-byte block, and a PAXS file with only 124 header bytes after its 60-byte prefix.
  const auto shortV2 = dir_.Write("short2.bin", Text(std::vector<uint8_t>(v2.begin(), v2.begin() + 143))).string();
  const auto shortV3 = dir_.Write("short3.bin", Text(std::vector<uint8_t>(v3.begin(), v3.begin() + 124))).string();
  const auto shortBlock = dir_.Write("block.bin", Text(std::vector<uint8_t>(paxs.begin(), paxs.begin() + 19))).string();
  const auto shortPaxs = dir_.Write("shortpaxs.bin", Text(std::vector<uint8_t>(paxs.begin(), paxs.begin() + 60 + 124))).string();

  KxHeaderV2 header2{};
  KxHeaderV3 header3{};
  ASSERT_EQ(0, KcGetBootdataHeaderFromFile(&header2, v2Path.c_str()));
  EXPECT_STREQ("FILE-V2", header2.ProductName);
  ASSERT_EQ(0, KcGetBootdataHeaderV3FromFile(&header3, v3Path.c_str()));
  EXPECT_STREQ("FILE-V3", header3.ProductName);
  header3 = {};
  ASSERT_EQ(0, KcGetPAXSBootdataHeaderV3FromFile(&header3, paxsPath.c_str()));
  EXPECT_STREQ("FILE-V3", header3.ProductName);

  struct Case {
    std::function<int(void*, const char*)> read;
    std::string path;
  };
  const Case failing[] = {
      {KcGetBootdataHeaderFromFile, shortV2},
      {KcGetBootdataHeaderV3FromFile, shortV3},
      {KcGetPAXSBootdataHeaderV3FromFile, shortBlock},
      {KcGetPAXSBootdataHeaderV3FromFile, shortPaxs},
      {KcGetBootdataHeaderFromFile, (dir_ / "missing.bin").string()},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.path);
    // 144 bytes are enough for either record, and 0xEE marks the bytes left untouched.
    std::array<uint8_t, 144> buffer;
    buffer.fill(0xEE);
    EXPECT_EQ(-1, c.read(buffer.data(), c.path.c_str()));
    EXPECT_EQ(0xEE, buffer[0]);  // nothing of a partial record handed out
  }
  const auto lines = Logged();
  // A missing file logs the path that was tried.
  EXPECT_TRUE(Has(lines, "Open Bootdata File Fail! binfile path=" + (dir_ / "missing.bin").string()));
  // The PAXS reader logs the version taken from the file's first four bytes.
  EXPECT_TRUE(Has(lines, "Bin file verison: 26.1.2.3"));
  // Lines from inside the guarded body carry the exported function's name.
  bool named = false;
  // rfind at position 0 tests that the line starts with the exported name in brackets.
  for (const auto& line : lines)
    named = named || (line.rfind("[KcGetPAXSBootdataHeaderV3FromFile][", 0) == 0 &&
                      line.find("] Bin file verison: ") != std::string::npos);
  EXPECT_TRUE(named);
}

TEST_F(KcFunctionsTest, VersionTextAndLogLevel) {
  char text[16];
  // Filled with 'x' so that bytes past the version text can be seen untouched.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(0, KcGetKyveroSDKVersion(text));
  // Nine bytes are compared: the eight characters and the terminating zero.
  EXPECT_EQ(0, std::memcmp("25.3.0.1", text, 9));
  EXPECT_EQ('x', text[9]);

  // Level 9 turns logging off, and level 3 maps to warn.
  KcSetLogLevel(9);
  EXPECT_EQ(spdlog::level::off, KyLogger::Instance()->Logger()->level());
  KcSetLogLevel(3);
  EXPECT_EQ(spdlog::level::warn, KyLogger::Instance()->Logger()->level());
}

class KcStartFWDownloadTest : public KcFunctionsTest {
 protected:
  // Plugs a simulated FX3 USB controller in the given starting state.
  std::shared_ptr<kysim::UsbController> PlugController(kysim::ControllerState state) {
    kysim::UsbControllerConfig config;
    config.initialState = state;
    return kysim::SimulatedSystem::Instance().PlugUsbController(config);
  }
  // KcStartFWDownload reports on the console, so stdout and stderr are captured together into
  // console_ for Printed to search.
  int Download(int media, const std::string& path) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = KcStartFWDownload(media, path.c_str());
    console_ = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    return result;
  }
  bool Printed(const std::string& text) const { return console_.find(text) != std::string::npos; }
  // Firmware images kept under the fx3 folder of the test data directory.
  static std::string Fixture(const std::string& name) { return std::string(KYVERO_FIRMWARE_DATA_DIR) + "/fx3/" + name; }

  std::string console_;
};

TEST_F(KcStartFWDownloadTest, OnlyABootLoaderForAFlashTargetEndsAfterTheFirstAttempt) {
  PlugController(kysim::ControllerState::BootLoader);
  // Media 2 needs the Flash Programmer. Finding only the boot loader ends the call at once with
  // -1, with no retry wait.
  EXPECT_EQ(-1, Download(2, Fixture("flash_programmer.img")));
  EXPECT_TRUE(Printed("Info : Found FX3 USB BootLoader instead of Flash Programmer\n"));
  EXPECT_TRUE(Printed("Error: For downloading firmware image to I2C ,first download Flash Programmer image into RAM\n"));
  EXPECT_TRUE(Printed("Info : Flash Programmer device is required for downloading image to I2C \n"));
  EXPECT_TRUE(Printed("Note : Flash Programmer image is available in <SuiteUSB Install Path>\\bin directory \n"));
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(KcStartFWDownloadTest, NoDeviceMakesTenAttemptsWithASecondBetween) {
  // With no controller plugged, the download keeps retrying until its attempts run out.
  EXPECT_EQ(-1, Download(1, Fixture("flash_programmer.img")));
  // Nine one-second waits separate the ten attempts.
  EXPECT_EQ(std::vector<long long>(9, 1000), sleeps_) << "no wait after the last attempt";
  EXPECT_TRUE(Printed("Error: FX3 USB BootLoader Device not found \n"));
  bool named = false;
  for (const auto& line : Logged())
    named = named || (line.rfind("[KcStartFWDownload][", 0) == 0 &&
                      line.find("] FX3 USB BootLoader Device not found") != std::string::npos);
  EXPECT_TRUE(named);
}

TEST_F(KcStartFWDownloadTest, MediaCodesAndResults) {
  auto controller = PlugController(kysim::ControllerState::BootLoader);
  // Media code 4 is rejected with result 1.
  EXPECT_EQ(1, Download(4, Fixture("flash_programmer.img")));
  EXPECT_TRUE(Printed("Error: Invalid Media type\n"));

  // Not an FX3 image: the download's code and its name.
  const auto bad = dir_.Write("bad.img", "not a firmware image").string();
  // A text file fails the signature check: the result is 3 and the console names the code.
  EXPECT_EQ(3, Download(1, bad));
  EXPECT_TRUE(Printed("\nError: Firmware download failed unexpectedly with error code: INVALID_FWSIGNATURE"));

  // Clears the waits of the earlier downloads so that only the successful one's are compared.
  sleeps_.clear();
  EXPECT_EQ(0, Download(1, Fixture("flash_programmer.img")));
  EXPECT_TRUE(Printed("Info : Downloading firmware image into internal RAM \n"));
  EXPECT_TRUE(Printed("Info : Programming to RAM completed\n"));
  // The successful RAM download waits 100 ms four times and then 10 ms.
  EXPECT_EQ((std::vector<long long>{100, 100, 100, 100, 10}), sleeps_);
  // The log is kept across downloads, so this line is the one written for the bad image above.
  EXPECT_TRUE(LoggedLine("Firmware download failed unexpectedly with error code:  INVALID_FWSIGNATURE"));
}

}  // namespace

namespace {

std::wstring HardwareId(KyveroCam* camera) {
  // The pre-filled text shows what KcGetDeviceHardwareID actually writes.
  wchar_t text[64] = L"untouched";
  EXPECT_EQ(0, KcGetDeviceHardwareID(camera, text));
  return text;
}

std::wstring IdOf(const kysim::CameraDevice& device) {
  wchar_t text[32];
  // The expected id, with vid and pid as four lower-case hex digits each.
  std::swprintf(text, 32, L"vid_%04x&pid_%04x", device.Config().vid, device.Config().pid);
  return text;
}

// After an Open the id is the opened camera's own, whatever a later listing
// puts at its index: another camera, or none.
TEST_F(KcFunctionsTest, HardwareIdAfterAnyListingIsTheOpenedCamerasOwn) {
  // Each of the three positions is opened in turn.
  for (const int opened : {0, 1, 2}) {
    SCOPED_TRACE(opened);
    kysim::SimulatedSystem::Instance().Reset();
    const std::vector<std::shared_ptr<kysim::CameraDevice>> devices = {
        Plug(CameraKind::ZTI), Plug(CameraKind::ZTS), Plug(CameraKind::Generic)};
    KyveroCam* camera = KcCreateKyveroCamDevice();
    // Before an Open: the index the object was made with, none here.
    EXPECT_EQ(L"", HardwareId(camera));
    ASSERT_EQ(0, KcOpen(camera, opened));
    const std::wstring id = IdOf(*devices[static_cast<size_t>(opened)]);
    EXPECT_EQ(id, HardwareId(camera));
    // The first listed camera that is not the opened one leaves.
    kysim::SimulatedSystem::Instance().UnplugCamera(devices[opened == 0 ? 1 : 0]);
    std::vector<std::wstring> names;
    ASSERT_EQ(0, KcGetVideoDeviceList(camera, names));
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ(id, HardwareId(camera));
    std::vector<DeviceListData> located;
    ASSERT_EQ(0, KcGetVideoDeviceListWithLocation(camera, located));
    EXPECT_EQ(id, HardwareId(camera));
    // An Open on index 5 fails but still relists the devices, and the id must stay the same.
    EXPECT_EQ(-1, KcOpen(camera, 5));  // a refused Open lists the devices too
    EXPECT_EQ(id, HardwareId(camera));
    ASSERT_EQ(0, KcClose(camera));
    EXPECT_EQ(id, HardwareId(camera));
    EXPECT_EQ(0, KcReleaseKyveroCamDevice(camera));
  }
}

// The camera-held profile calls and a ZTS camera's sensor id: a header that
// reads but is not version 3 keeps the answer 0 without action; one that
// cannot be read at all (no module, a camera that left) is a failure.
TEST_F(KcFunctionsTest, ProfileCallsAndSensorIdWithoutAReadableModuleAnswerMinusOne) {
  struct Case {
    const char* name;
    CameraKind kind;
    bool versionTwo;
    bool leaves;
    int header;   // KcCheckHeaderVer
    int profile;  // KcGetOSPProfile, KcCheckOSPProfile, and KcSetOSPProfile where the series has it
    int sensorId;
  } cases[] = {
      {"generic camera", CameraKind::Generic, false, false, -1, -1, -1},
      {"ZTS camera that left", CameraKind::ZTS, false, true, -1, -1, -1},
      {"ZTI camera that left", CameraKind::ZTI, false, true, -1, -1, -1},
      {"ZTS module of version 2", CameraKind::ZTS, true, false, 2, 0, 0},
      {"ZTI module of version 2", CameraKind::ZTI, true, false, 2, 0, -1},  // its id comes from the sensor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kysim::SimulatedSystem::Instance().Reset();
    auto config = kysim::CameraConfig::Default(c.kind);
    // A version-2 header reads fine but holds no id and no profile.
    if (c.versionTwo) config.bootDataHeader = kysim::HeaderV2Bytes(kysim::HeaderV2Fields{});
    auto device = Plug(config);
    if (c.kind == CameraKind::ZTI && c.versionTwo) {
      // No sensor answers: only the header could give the id.
      device->I2c().FailTransfers(0x3D, -1);
    }
    KyveroCam* camera = KcCreateKyveroCamDevice();
    ASSERT_EQ(0, KcOpen(camera, 0));
    // The EEPROM is captured to show that none of the calls writes the module. A generic camera
    // has none.
    const std::vector<uint8_t> eeprom =
        device->ModuleEeprom() ? device->ModuleEeprom()->Dump(0, 0x20000) : std::vector<uint8_t>{};
    // The camera leaves after the open, so the object still holds it while every module access now
    // fails.
    if (c.leaves) kysim::SimulatedSystem::Instance().UnplugCamera(device);

    EXPECT_EQ(c.header, KcCheckHeaderVer(camera));
    KyOSPProfileRecord record;
    // 0xAB marks the record so that any write into its 80 bytes can be seen, whatever the answer.
    std::memset(record.data, 0xAB, sizeof record.data);
    EXPECT_EQ(c.profile, KcGetOSPProfile(camera, &record));
    // Even a 0 answer from a version-2 module leaves the record untouched.
    EXPECT_EQ(std::vector<uint8_t>(80, 0xAB), std::vector<uint8_t>(record.data, record.data + 80));
    EXPECT_EQ(c.profile, KcCheckOSPProfile(camera));
    KyOSPProfileRecord given{};
    given.data[1] = 80;
    given.data[78] = 80;  // its checksum
    // ZTS refuses KcSetOSPProfile in every case.
    EXPECT_EQ(c.kind == CameraKind::ZTS ? -1 : c.profile, KcSetOSPProfile(camera, given));
    if (c.kind != CameraKind::ZTI || !c.versionTwo) {
      char text[64] = "untouched";
      EXPECT_EQ(c.sensorId, KcGetUniqueSensorID(camera, text));
      EXPECT_STREQ("untouched", text);
    }
    // Whatever the answers, the module's EEPROM is unchanged.
    if (device->ModuleEeprom()) {
      EXPECT_EQ(eeprom, device->ModuleEeprom()->Dump(0, 0x20000));
    }
    EXPECT_EQ(0, KcReleaseKyveroCamDevice(camera));
  }
}

// A register that does not fit the width given would reach another one by its
// low bytes: refused before anything is sent, with one line.
TEST_F(KcFunctionsTest, GenericI2CRegistersMustFitTheirWidth) {
  auto device = Plug(CameraKind::ZTI);
  KyveroCam* camera = KcCreateKyveroCamDevice();
  ASSERT_EQ(0, KcOpen(camera, 0));
  const std::vector<uint8_t> eeprom = device->ModuleEeprom()->Dump(0, 0x20000);
  struct Case {
    bool write;
    uint8_t width;
    uint32_t reg;
    int result;
  } cases[] = {
      {true, 2, 0x10020, -1}, {true, 1, 0x100, -1}, {true, 2, 0xFFFF, 0}, {true, 1, 0xFF, 0},
      {false, 1, 0x3000, -1}, {false, 1, 0x100, -1}, {false, 1, 0xFF, 0}, {false, 2, 0xFFFF, 0},
  };
  const uint8_t data[1] = {0x12};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} width {} register 0x{:x}", c.write ? "write" : "read", c.width, c.reg));
    // A fresh logger at level 0 and a new capture are made per case, so the error lines checked
    // belong to this call alone.
    KyLogger::Create();
    KyLogger::Instance()->SetLevel(0);
    capture_ = std::make_unique<kytest::LogCapture>(
        std::vector<std::shared_ptr<spdlog::logger>>{KyLogger::Instance()->Logger()});
    device->Extension()->ClearRequests();
    uint8_t read[2] = {0xAB, 0xAB};
    // Reads take the register as uint16_t, so only registers that fit 16 bits are tried there.
    const int result = c.write ? KcGenI2CWrite(camera, 0x54, c.width, c.reg, 1, data)
                               : KcGenI2CRead(camera, 0x54, c.width, static_cast<uint16_t>(c.reg), 2, read);
    EXPECT_EQ(c.result, result);
    const auto errors = [&] {
      Logged();
      return capture_->LinesWithoutLineNumbers(spdlog::level::err);
    }();
    // A refused access sends no request and logs exactly one error naming the call, register and
    // width. It also leaves the read buffer as it was.
    if (c.result != 0) {
      EXPECT_TRUE(Requests(*device).empty());
      EXPECT_EQ(std::vector<std::string>{fmt::format(
                    "[CamCtrl::{}] I2C register 0x{:x} does not fit a width of {} byte(s)",
                    c.write ? "GenI2CWrite" : "GenI2CRead", c.reg, c.width)},
                errors);
      EXPECT_EQ(0xAB, read[0]);
    } else {
      EXPECT_FALSE(Requests(*device).empty());
      // An access that fits logs no error.
      EXPECT_TRUE(errors.empty());
    }
  }
  // The refused writes reached nothing: only the two that fit wrote.
  std::vector<uint8_t> expected = eeprom;
  // Only these two bytes change: 0x10020 at width 2 did not land at 0x0020, nor 0x100 at width 1
  // at 0x00.
  expected[0xFFFF] = 0x12;
  expected[0xFF] = 0x12;
  EXPECT_EQ(expected, device->ModuleEeprom()->Dump(0, 0x20000));
  EXPECT_EQ(0, KcReleaseKyveroCamDevice(camera));
}

}  // namespace

namespace {

// What a folder holds: each entry's name and content.
std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
  // Lists only the folder's direct entries and does not descend into subfolders.
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    contents[entry.path().filename().string()] = kytest::ReadFile(entry.path());
  return contents;
}

// A dump is written beside "bootdata.bin" and takes its place only when
// whole: a dump that fails leaves an earlier one, and the folder, as they were.
TEST_F(KcFunctionsTest, DumpReplacesAnEarlierOneOnlyWhenWhole) {
  struct Case {
    const char* name;
    CameraKind kind;
    std::function<void(KyveroCam*, kysim::CameraDevice&)> fault;
    int result;
  } cases[] = {
      {"whole dump", CameraKind::ZTI, [](KyveroCam*, kysim::CameraDevice&) {}, 0},
      {"generic camera", CameraKind::Generic, [](KyveroCam*, kysim::CameraDevice&) {}, -1},
      {"camera that left after the open", CameraKind::ZTI,
       [](KyveroCam*, kysim::CameraDevice&) {
         auto& system = kysim::SimulatedSystem::Instance();
         system.UnplugCamera(system.Cameras().front());
       },
       -1},
      // As when the camera leaves in the middle of the dump.
      {"read failing at page 600", CameraKind::ZTI,
       [](KyveroCam*, kysim::CameraDevice& device) { device.ModuleEeprom()->FailReadAt(600); }, -1},
      {"read failing at the last page", CameraKind::ZTI,
       [](KyveroCam*, kysim::CameraDevice& device) { device.ModuleEeprom()->FailReadAt(1023); }, -1},
  };
  // 131072 is 0x20000, the same size as a whole dump, so only the content tells the earlier file
  // and a new dump apart.
  const std::string earlier(131072, '\x5A');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kysim::SimulatedSystem::Instance().Reset();
    auto device = Plug(c.kind);
    // Writes known bytes into the module at 0x8000 before any dump.
    if (device->ModuleEeprom()) device->ModuleEeprom()->Load(0x8000, {1, 2, 3, 4});
    const std::filesystem::path folder = dir_ / c.name;
    dir_.Write(std::string(c.name) + "/bootdata.bin", earlier);
    // A second file that no dump may touch.
    dir_.Write(std::string(c.name) + "/other.txt", "the user's");
    const auto before = FolderContents(folder);
    KyveroCam* camera = KcCreateKyveroCamDevice();
    ASSERT_EQ(0, KcOpen(camera, 0));
    // The fault comes after the open, so any failure happens during the dump itself.
    c.fault(camera, *device);
    int result = 0;
    {
      // KcDumpBootdata writes into the current folder, so the case folder is made current for this
      // call only.
      kytest::ScopedCurrentDir cwd(folder);
      result = KcDumpBootdata(camera);
    }
    EXPECT_EQ(c.result, result);
    if (c.result == 0) {
      auto after = before;
      const std::vector<uint8_t> eeprom = device->ModuleEeprom()->Dump(0, 0x20000);
      // On success the folder is the same except for bootdata.bin, which now holds the module's
      // full 0x20000 bytes. other.txt stays, and no other file remains.
      after["bootdata.bin"] = std::string(eeprom.begin(), eeprom.end());
      EXPECT_EQ(after, FolderContents(folder));
    } else {
      // On failure every file is as before, the earlier dump included, and no partial file is
      // left.
      EXPECT_EQ(before, FolderContents(folder));
    }
    EXPECT_EQ(0, KcReleaseKyveroCamDevice(camera));
  }
}

}  // namespace
