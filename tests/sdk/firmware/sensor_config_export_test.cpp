// The cameras' sensor configuration export over simulated cameras: which
// registers each series reads from which device, the file it leaves on each
// failure, and the round trip through the decoder back to the values the
// SDK reads from the camera.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/camera/kx_zti_camera.h"
#include "core/camera/kx_zts_camera.h"
#include "core/discovery/kx_camera_manager_win.h"
#include "core/logging/sdk_logger.h"
#include "firmware/sensor_binary_config.h"
#include "kyvero_sdk.h"
#include "sdk/core/simulated_camera_fixture.h"
#include "simulator/boot_data_header_bytes.h"
#include "simulator/i2c_bus.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kysim::CameraKind;

// Stands in front of a device on the bus: records each read (device, register)
// and fails every read from the `failFrom`-th on.
class RecordingDevice : public kysim::I2cDevice {
 public:
  // Every wrapper built by Record shares the fixture's one reads_ vector and points at its
  // failFrom_ field, so reads from all wrapped devices form a single sequence, and a test can move
  // the failure point after the wrappers are attached.
  RecordingDevice(uint8_t address, std::shared_ptr<kysim::I2cDevice> inner,
                  std::shared_ptr<std::vector<std::pair<uint8_t, uint32_t>>> reads, int* failFrom)
      : address_(address), inner_(std::move(inner)), reads_(std::move(reads)), failFrom_(failFrom) {}

  // Writes pass straight to the wrapped device; they are neither recorded nor failed.
  bool Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) override {
    return inner_->Write(reg, regWidth, data, length);
  }
  bool Read(uint32_t reg, int regWidth, uint8_t* data, size_t length) override {
    // The limit counts reads across all wrapped devices together, and -1 turns it off. With
    // failFrom_ at 57, reads 0 to 56 are recorded and passed on, and every later read returns
    // false without being recorded, so reads_ stays at 57 entries.
    if (*failFrom_ >= 0 && static_cast<int>(reads_->size()) >= *failFrom_) return false;
    // The read is recorded before the inner device is asked, so a read that the inner device
    // itself fails still counts.
    reads_->push_back({address_, reg});
    return inner_->Read(reg, regWidth, data, length);
  }

 private:
  uint8_t address_;
  std::shared_ptr<kysim::I2cDevice> inner_;
  std::shared_ptr<std::vector<std::pair<uint8_t, uint32_t>>> reads_;
  // This points at the fixture's failFrom_, so a wrapper must not be used after the fixture that
  // made it is gone.
  int* failFrom_;
};

// Each test starts and ends with a reset simulated system and camera manager singleton. The SDK
// finds its config through configPath_, and that config names both series. Opened plugs one device
// and opens a camera on it. Record must come after Opened, because it wraps devices on the bus of
// the device Opened last set.
class SensorConfigExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulated system is cleared before the manager, so the manager's next instance starts
    // over an empty system.
    kysim::SimulatedSystem::Instance().Reset();
    KxCameraManagerWin::ResetInstanceForTesting();
    configDir_.Write("KxConfig.conf", "[ZTI]\nproducts = ZTI\n[ZTS]\nproducts = ZTS\n");
  }
  void TearDown() override {
    KxCameraManagerWin::ResetInstanceForTesting();
    kysim::SimulatedSystem::Instance().Reset();
  }

  // An opened camera of the kind over a freshly plugged device.
  template <typename Camera>
  std::shared_ptr<Camera> Opened(kysim::CameraConfig config) {
    // device_ is replaced on each call; Record and the tests that set simulated registers act on
    // this latest device.
    device_ = kysim::SimulatedSystem::Instance().PlugCamera(config);
    device_->Stream().SetPacing(false);
    // Index 0 is the first plugged device, which is the one just plugged after a reset. EXPECT is
    // used here rather than ASSERT because a gtest ASSERT cannot appear in a function that returns
    // a value.
    auto camera = std::dynamic_pointer_cast<Camera>(kytest::MakeCamera<Camera>(0));
    EXPECT_EQ(0, camera->Open());
    return camera;
  }

  // Reads of the devices at these addresses are recorded from now on.
  void Record(std::initializer_list<uint8_t> addresses) {
    // Each device at a listed address is replaced on the bus by a wrapper around it. A failing
    // ASSERT here returns only from Record, not from the calling test.
    for (uint8_t address : addresses) {
      auto inner = device_->I2c().Device(address);
      ASSERT_NE(nullptr, inner);
      device_->I2c().Attach(address, std::make_shared<RecordingDevice>(address, inner, reads_, &failFrom_));
    }
  }

  // The whole file is read as text and copied byte for byte, including any zero bytes.
  static std::vector<uint8_t> Bytes(const fs::path& path) {
    const std::string text = kytest::ReadFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  // The records of a file: (address, first byte, second byte).
  static std::vector<std::tuple<uint16_t, uint8_t, uint8_t>> Records(const std::vector<uint8_t>& file) {
    // After the header, each 4-byte record holds a little-endian address followed by two value
    // bytes. A trailing run shorter than 4 bytes is ignored. For example, the bytes 44 31 88 00
    // give (0x3144, 0x88, 0x00).
    std::vector<std::tuple<uint16_t, uint8_t, uint8_t>> records;
    for (size_t at = SensorBinaryConfig::kHeaderSize; at + 4 <= file.size(); at += 4)
      records.emplace_back(static_cast<uint16_t>(file[at] | (file[at + 1] << 8)), file[at + 2], file[at + 3]);
    return records;
  }

  kytest::TempDir dir_;
  kytest::TempDir configDir_;
  // This member is declared after configDir_, so configDir_ is already built when its path is read
  // here. The variable is set for the fixture's whole lifetime.
  kytest::ScopedEnv configPath_{"KYVEROSDK_CONFIG_PATH", configDir_.Str().c_str()};
  std::shared_ptr<kysim::CameraDevice> device_;
  // The vector is shared with every RecordingDevice, and the fixture keeps it past any single
  // wrapper.
  std::shared_ptr<std::vector<std::pair<uint8_t, uint32_t>>> reads_ =
      std::make_shared<std::vector<std::pair<uint8_t, uint32_t>>>();
  int failFrom_ = -1;
};

TEST_F(SensorConfigExportTest, ZtsExportsItsFiveRangesInOrder) {
  auto camera = Opened<KxZTSCamera>(kysim::CameraConfig::Default(CameraKind::ZTS));
  // A known value is placed in one register so that its byte order can be checked in the file.
  device_->ModuleMcu()->SetWord(0x3144, 0x8800);
  Record({0x48});
  const fs::path out = dir_ / "zts.bin";
  ASSERT_EQ(0, camera->ExportSensorConfig(out.string()));

  const std::vector<uint8_t> file = Bytes(out);
  // The size is the 35-byte header plus 4 bytes for each of the 310 records: 35 + 1240 = 1275.
  EXPECT_EQ(1275u, file.size());
  EXPECT_EQ("ZTS Camera", SensorBinaryConfig::Parse(file).DeviceName());
  EXPECT_EQ("25.06.0.1", SensorBinaryConfig::Parse(file).Version());
  std::vector<uint16_t> expected;
  // The ranges are inclusive, stepping by 2, and are listed in export order; 0x5000 comes before
  // 0x4000. Their counts are 6 + 72 + 32 + 168 + 32 = 310.
  for (auto [first, last] : {std::pair{0x3000, 0x300A}, {0x3100, 0x318E}, {0x5000, 0x503E}, {0x4000, 0x414E},
                             {0x5100, 0x513E}})
    for (int a = first; a <= last; a += 2) expected.push_back(static_cast<uint16_t>(a));
  ASSERT_EQ(310u, expected.size());
  const auto records = Records(file);
  ASSERT_EQ(expected.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(expected[i], std::get<0>(records[i])) << i;
    // The i-th read from device 0x48 must be the register of the i-th record, so reads happen in
    // file order, one read per record.
    EXPECT_EQ((std::pair<uint8_t, uint32_t>{0x48, expected[i]}), (*reads_)[i]);
  }
  // The register's bytes as the read returned them: high byte first.
  const auto contrast = std::find_if(records.begin(), records.end(), [](auto& r) { return std::get<0>(r) == 0x3144; });
  EXPECT_EQ(0x88, std::get<1>(*contrast));
  EXPECT_EQ(0x00, std::get<2>(*contrast));
}

TEST_F(SensorConfigExportTest, ZtiExportsEachRegisterItsMapsTouchOnceFromItsDevice) {
  auto camera = Opened<KxZTICamera>(kysim::CameraConfig::Default(CameraKind::ZTI));
  // The header is read from 0x54 and the registers from 0x3D; both are recorded into the same
  // sequence.
  Record({0x3D, 0x54});
  const fs::path out = dir_ / "zti.bin";
  ASSERT_EQ(0, camera->ExportSensorConfig(out.string()));

  std::vector<std::pair<uint8_t, uint32_t>> expected;
  // The whole header, byte 112 (the build date's hour and minute) included.
  for (uint32_t o = 0; o <= 124; o += 2) expected.push_back({0x54, o});
  for (uint32_t a : {0x100C, 0x1010, 0x1016, 0x1018, 0x118C, 0x118E, 0x2000, 0x2002, 0x2012, 0x2020, 0x2024, 0x2026,
                     0x2028, 0x202A, 0x5002, 0x5006, 0x500C, 0x500E, 0x501A, 0x5100, 0x510A, 0x5440, 0x6034, 0x6132,
                     0x7000, 0x7002, 0x7006, 0x700A, 0x700C, 0x7010})
    expected.push_back({0x3D, a});
  // Whole-sequence equality means there are no other reads from either device, no repeated
  // register, and the header is read before the registers.
  EXPECT_EQ(expected, *reads_);
  const auto records = Records(Bytes(out));
  ASSERT_EQ(expected.size(), records.size());
  // With 63 header reads and 30 registers there are 93 records, so the file is 35 + 4 × 93 = 407
  // bytes.
  EXPECT_EQ(35u + 4 * expected.size(), Bytes(out).size());
  // Header reads become records too, with their offset as the address, so the first 63 records
  // carry addresses 0 to 124.
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(expected[i].second, std::get<0>(records[i]));
}

// A Windows path text names a file in its folder, for the export and the decoder alike.
TEST_F(SensorConfigExportTest, ExportAndDecodeThroughBackslashPathsStayInTheFolder) {
  auto camera = Opened<KxZTICamera>(kysim::CameraConfig::Default(CameraKind::ZTI));
  fs::create_directories(dir_ / "dir");
  // On a system where the backslash is an ordinary file name character, this text would otherwise
  // name a single file beside "dir".
  const std::string windowsDir = dir_.Str() + "\\dir";
  ASSERT_EQ(0, camera->ExportSensorConfig(windowsDir + "\\cfg.bin"));
  ASSERT_EQ(0, KxDecodeSensorConfig(windowsDir + "\\cfg.bin", windowsDir + "\\out.json"));
  std::vector<std::string> names;
  // Only the export and the decoder's output may be in the folder.
  for (const auto& entry : fs::directory_iterator(dir_ / "dir")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"cfg.bin", "out.json"}), names);
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(dir_.Path())) top.push_back(entry.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"dir"}, top) << "no file named with a backslash beside the folder";
  rapidjson::Document d;
  d.Parse(kytest::ReadFile(dir_ / "dir" / "out.json").c_str());
  ASSERT_TRUE(d.IsObject());
  // The decoder's output must be valid JSON with the profile section.
  EXPECT_TRUE(d.HasMember("ISPProfiles"));
}

TEST_F(SensorConfigExportTest, LongDeviceNameIsCutTo19Characters) {
  auto config = kysim::CameraConfig::Default(CameraKind::ZTS);
  config.friendlyName = "ZTS Camera with a long name 30";
  // 30 characters are used so that the cut at 19 actually removes characters.
  ASSERT_EQ(30u, config.friendlyName.size());
  auto camera = Opened<KxZTSCamera>(config);
  const fs::path out = dir_ / "named.bin";
  ASSERT_EQ(0, camera->ExportSensorConfig(out.string()));
  const std::vector<uint8_t> file = Bytes(out);
  // The name fills the first 19 bytes of the file, and byte 19 is a zero.
  EXPECT_EQ(config.friendlyName.substr(0, 19), std::string(file.begin(), file.begin() + 19));
  EXPECT_EQ(0, file[19]);
}

TEST_F(SensorConfigExportTest, MissingFolderReadsNoRegister) {
  auto camera = Opened<KxZTICamera>(kysim::CameraConfig::Default(CameraKind::ZTI));
  Record({0x3D, 0x54});
  kytest::LogCapture capture({SdkLogger()});
  // The folder does not exist, so the file cannot be created.
  EXPECT_EQ(-1, camera->ExportSensorConfig((dir_ / "no" / "such.bin").string()));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "[KxZTICamera::ExportSensorConfig]"));
  EXPECT_TRUE(capture.Contains(
      spdlog::level::err,
      "Fail to write the sensor binary config file. Please ensure the config path is correct."));
  // The path is checked before any register is read.
  EXPECT_TRUE(reads_->empty());
}

// A failed read stops the export at once; what was at the path (an earlier
// export) is left as it was, and no part-written file stays behind.
TEST_F(SensorConfigExportTest, FailedReadStopsAndLeavesThePathAsItWas) {
  // Six cases: failing on the first read (k = 0), on the second (k = 1), or in the middle (k =
  // 57), each with and without an earlier file at the path.
  for (const bool earlier : {true, false}) {
    for (int k : {0, 1, 57}) {
      SCOPED_TRACE(std::to_string(k) + (earlier ? " over an earlier export" : " where there was none"));
      auto camera = Opened<KxZTSCamera>(kysim::CameraConfig::Default(CameraKind::ZTS));
      const fs::path folder = dir_ / ("k" + std::to_string(k) + (earlier ? "e" : "n"));
      fs::create_directories(folder);
      const fs::path out = folder / "cut.bin";
      // The fixture's Write takes a name relative to dir_.
      if (earlier) dir_.Write(fs::relative(out, dir_.Path()).string(), "an earlier export");
      // reads_ and failFrom_ are shared by every iteration, so they are reset before this
      // iteration's wrapper is attached.
      reads_->clear();
      failFrom_ = k;
      Record({0x48});
      EXPECT_EQ(-1, camera->ExportSensorConfig(out.string()));
      // The failing read is not recorded, so exactly k reads mean the export stopped at the
      // failure.
      EXPECT_EQ(static_cast<size_t>(k), reads_->size()) << "nothing is read after the failure";
      std::vector<fs::path> left;
      for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path());
      // Comparing the whole folder listing catches any temporary or partial file the export left.
      EXPECT_EQ(earlier ? std::vector<fs::path>{out} : std::vector<fs::path>{}, left);
      if (earlier) {
        EXPECT_EQ("an earlier export", kytest::ReadFile(out));
      }
      // The camera is released before the system is reset, and failFrom_ is cleared so that the
      // next Opened reads without failures.
      camera.reset();
      kysim::SimulatedSystem::Instance().Reset();
      failFrom_ = -1;
    }
  }
}

TEST_F(SensorConfigExportTest, FullDiskIsAWriteFailure) {
  auto camera = Opened<KxZTSCamera>(kysim::CameraConfig::Default(CameraKind::ZTS));
  kytest::FullDisk disk(dir_ / "full");
  // When the test cannot mount a full disk it skips instead of failing.
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  kytest::LogCapture capture({SdkLogger()});
  const int result = camera->ExportSensorConfig((dir_ / "full" / "zts.bin").string());
  // The disk is unmounted before the checks, whatever the result.
  disk.Unmount();
  EXPECT_EQ(-1, result);
  // The message differs from the one for a missing folder, which fails when the file is opened.
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "Fail to write binary file."));
}

// The disk fills while an export over an earlier one is written: the earlier
// one stays, whole, and nothing else is left.
TEST_F(SensorConfigExportTest, FullDiskLeavesAnEarlierExportAsItWas) {
  auto camera = Opened<KxZTSCamera>(kysim::CameraConfig::Default(CameraKind::ZTS));
  const fs::path folder = dir_ / "full";
  kytest::FullDisk disk(folder);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  // The earlier export takes the disk's one block.
  fs::remove(folder / "filler");
  { std::ofstream(folder / "zts.bin") << "an earlier export"; }
  // The earlier file fills the disk, so the new export cannot be written in full.
  const int result = camera->ExportSensorConfig((folder / "zts.bin").string());
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path());
  // The listing and the contents are read before unmounting, because the files live on the mounted
  // disk.
  const std::string kept = kytest::ReadFile(folder / "zts.bin");
  disk.Unmount();
  EXPECT_EQ(-1, result);
  EXPECT_EQ(std::vector<fs::path>{folder / "zts.bin"}, left);
  EXPECT_EQ("an earlier export", kept);
}

// Every ISP control away from its default through the SDK, exported, decoded:
// the document holds what the SDK reads back, and the header it reads.
class SensorConfigRoundTripTest : public SensorConfigExportTest,
                                  public ::testing::WithParamInterface<CameraKind> {};

TEST_P(SensorConfigRoundTripTest, DecodedDocumentHoldsWhatTheCameraReports) {
  auto config = kysim::CameraConfig::Default(GetParam());
  kysim::HeaderV3Fields header;
  header.productName = "Round Trip";
  header.lensId = "LENS-7";
  header.vendorFirmwareVersion = 0x0203;
  header.customNumber = 9;
  // The fields are year, month, day, hour, minute and second; the decoder prints them as "25-06-14
  // 21:37:05".
  header.buildDate = {25, 6, 14, 21, 37, 5};
  header.mipiDataRate = 800;
  header.contentLength = 0x00012345;
  header.contentChecksum = 0xBEEF;
  for (int i = 0; i < 16; ++i) header.sensorFuseId[i] = static_cast<uint8_t>(0x10 * i + 1);
  // This header becomes the simulated camera's boot data, which both the export and
  // KxGetBootdataHeaderV3 read.
  config.bootDataHeader = kysim::HeaderV3Bytes(header);
  kysim::SimulatedSystem::Instance().PlugCamera(config)->Stream().SetPacing(false);
  std::vector<std::string> names;
  // Discovery must find exactly the one plugged camera, so index 0 is that camera.
  ASSERT_EQ(1, KxDiscoverCameraDevices(names));
  std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(0);
  ASSERT_EQ(0, KxOpen(camera));

  // The keys are the decoder's JSON member names. std::map iterates them sorted by name, and their
  // count of 21 is the expected member count.
  const std::map<std::string, KX_ISP_IMAGE_PROPERTIES> controls = {
      {"ExposureGain", KX_ISP_EXPOSURE_GAIN},
      {"ExposureMode", KX_ISP_EXPOSURE_MODE},
      {"ExposureTime", KX_ISP_EXPOSURE_TIME},
      {"ExposureMinTime", KX_ISP_EXPOSURE_MIN},
      {"ExposureMaxTime", KX_ISP_EXPOSURE_MAX},
      {"WhiteBalanceMode", KX_ISP_WHITEBALANCE_MODE},
      {"WhiteBalanceTemperature", KX_ISP_WHITEBALANCE_TEMPERATURE},
      {"BacklightCompensation", KX_ISP_BACKLIGHT_COMPENSATION},
      {"Brightness", KX_ISP_BRIGHTNESS},
      {"JpegQual", KX_ISP_JPEG_QUALITY},
      {"Contrast", KX_ISP_CONTRAST},
      {"Denoise", KX_ISP_DENOISE},
      {"SpecialEffectMode", KX_ISP_SPECIAL_EFFECT_MODE},
      {"FlipMode", KX_ISP_FLIP_MODE},
      {"FlickMode", KX_ISP_FLICK_MODE},
      {"Gamma", KX_ISP_GAMMA},
      {"Saturation", KX_ISP_SATURATION},
      {"Sharpness", KX_ISP_SHARPNESS},
      {"Zoom", KX_ISP_ZOOM},
      {"Pan", KX_ISP_PAN},
      {"Tilt", KX_ISP_TILT},
  };
  for (const auto& [name, id] : controls) {
    SCOPED_TRACE(name);
    int minimum = 0, maximum = 0, step = 0, defaultValue = 0;
    ASSERT_EQ(0, KxGetISPImageProcessingRange(camera, id, minimum, maximum, step, defaultValue));
    // The value is one step above the default if that fits, otherwise one step below. With default
    // 50, step 1 and maximum 100 the value is 51; with the default at the maximum it is the
    // default minus one step.
    int value = defaultValue + step <= maximum ? defaultValue + step : defaultValue - step;
    if (id == KX_ISP_CONTRAST) value = 35;  // stored from 0x8000 up on ZTS modules
    // The mode above the default needs newer controller firmware than the simulated camera's.
    if (id == KX_ISP_EXPOSURE_MODE) value = defaultValue == 0 ? 1 : 0;
    EXPECT_EQ(0, KxSetISPImageProcessing(camera, id, value));
  }

  const fs::path binary = dir_ / "camera.bin";
  const fs::path json = dir_ / "camera.json";
  ASSERT_EQ(0, KxExportSensorConfig(camera, binary.string()));
  ASSERT_EQ(0, KxDecodeSensorConfig(binary.string(), json.string()));
  rapidjson::Document d;
  d.Parse(kytest::ReadFile(json).c_str());
  ASSERT_FALSE(d.HasParseError());
  ASSERT_TRUE(d.HasMember("ISPProfiles"));

  const rapidjson::Value& isp = d["ISPProfiles"];
  // The section has exactly one member for each control, with nothing extra.
  EXPECT_EQ(controls.size(), isp.MemberCount());
  for (const auto& [name, id] : controls) {
    SCOPED_TRACE(name);
    int value = 0, flag = 0;
    ASSERT_EQ(0, KxGetISPImageProcessing(camera, id, value, flag));
    ASSERT_TRUE(isp.HasMember(name.c_str()));
    // The decoded value is compared with what the SDK reads back, not with the value that was set.
    EXPECT_EQ(value, isp[name.c_str()].GetInt64());
  }
  // Contrast is checked against the fixed 35 as well, so an SDK read and decoder that agree on a
  // wrong value still fail.
  EXPECT_EQ(35, isp["Contrast"].GetInt());

  auto read = std::make_unique<KxHeaderV3>();
  ASSERT_EQ(0, KxGetBootdataHeaderV3(camera, read));
  const rapidjson::Value& h = d["ISPHeader"];
  EXPECT_EQ(3u, h["HeaderVersion"].GetUint());
  EXPECT_EQ(static_cast<unsigned>(read->ContentOffset), h["ContentOffset"].GetUint());
  // The sensor type is two bytes combined little-endian.
  EXPECT_EQ(static_cast<unsigned>(static_cast<uint8_t>(read->SensorType[0]) |
                                  (static_cast<uint8_t>(read->SensorType[1]) << 8)),
            h["SensorType"].GetUint());
  std::string fuse;
  // The fuse ID is two lowercase hex digits per byte, in byte order, with no separators.
  for (uint8_t b : read->SensorFuseID) fuse += fmt::format("{:02x}", b);
  EXPECT_EQ(fuse, h["SensorFuseID"].GetString());
  EXPECT_STREQ(read->ProductName, h["ProductName"].GetString());
  EXPECT_STREQ("Round Trip", h["ProductName"].GetString());
  EXPECT_STREQ(read->LensID, h["LensID"].GetString());
  // Checksums are decoded as "0x" followed by at least four lowercase hex digits.
  EXPECT_EQ(fmt::format("0x{:04x}", static_cast<unsigned>(read->FixChecksum)), h["FixChecksum"].GetString());
  // The QLFW version is printed as major.minor in decimal.
  EXPECT_EQ(fmt::format("{}.{}", static_cast<unsigned>(read->QLFWVersion[0]), static_cast<unsigned>(read->QLFWVersion[1])),
            h["QLFWVersion"].GetString());
  EXPECT_EQ(static_cast<unsigned>(read->VendorFWVersion), h["VendorFWVersion"].GetUint());
  EXPECT_EQ(static_cast<unsigned>(read->CustomNumber), h["CustomNumber"].GetUint());
  EXPECT_STREQ("25-06-14 21:37:05", h["BuildDate"].GetString());
  EXPECT_EQ(static_cast<unsigned>(read->MIPIDataRate), h["MIPIDataRate"].GetUint());
  EXPECT_EQ(static_cast<unsigned>(read->ContentLength), h["ContentLength"].GetUint());
  EXPECT_EQ(fmt::format("0x{:04x}", static_cast<unsigned>(read->ContentChecksum)), h["ContentChecksum"].GetString());
  EXPECT_EQ(fmt::format("0x{:04x}", static_cast<unsigned>(read->TotalChecksum)), h["TotalChecksum"].GetString());
}

// Each mode of each mode control, set through the SDK, exported and decoded,
// is the mode set: the decoder reads each code where the control writes it.
TEST_P(SensorConfigRoundTripTest, EveryModeSetDecodesAsSet) {
  // Each mode is exported from the same camera, so a failure points at one control's code, not at
  // setup.
  kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraConfig::Default(GetParam()))->Stream().SetPacing(false);
  std::vector<std::string> names;
  ASSERT_EQ(1, KxDiscoverCameraDevices(names));
  std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(0);
  ASSERT_EQ(0, KxOpen(camera));
  const struct {
    const char* name;
    KX_ISP_IMAGE_PROPERTIES id;
    std::vector<int> modes;
  } controls[] = {
      {"FlickMode", KX_ISP_FLICK_MODE, {0, 1, 2, 3}},
      {"SpecialEffectMode", KX_ISP_SPECIAL_EFFECT_MODE, {0, 1, 2, 3, 4}},
      {"WhiteBalanceMode", KX_ISP_WHITEBALANCE_MODE, {0, 1}},
      {"FlipMode", KX_ISP_FLIP_MODE, {0, 1, 2, 3}},
      // The AUTO_GAIN mode needs newer controller firmware than the simulated camera's.
      {"ExposureMode", KX_ISP_EXPOSURE_MODE, {0, 1}},
  };
  const fs::path binary = dir_ / "camera.bin";
  const fs::path json = dir_ / "camera.json";
  // Each export overwrites the same binary and JSON, so each decode sees only the latest mode.
  for (const auto& c : controls) {
    for (const int mode : c.modes) {
      SCOPED_TRACE(testing::Message() << c.name << " " << mode);
      ASSERT_EQ(0, KxSetISPImageProcessing(camera, c.id, mode));
      int read = -1, flag = 0;
      ASSERT_EQ(0, KxGetISPImageProcessing(camera, c.id, read, flag));
      // The SDK must read the mode back before the export is checked, so a mismatch in the
      // document lies in the export or the decoder.
      EXPECT_EQ(mode, read);
      ASSERT_EQ(0, KxExportSensorConfig(camera, binary.string()));
      ASSERT_EQ(0, KxDecodeSensorConfig(binary.string(), json.string()));
      rapidjson::Document d;
      d.Parse(kytest::ReadFile(json).c_str());
      ASSERT_FALSE(d.HasParseError());
      ASSERT_TRUE(d.HasMember("ISPProfiles") && d["ISPProfiles"].HasMember(c.name));
      EXPECT_EQ(mode, d["ISPProfiles"][c.name].GetInt64());
    }
  }
}

// Both series run every test, with the suffix ZTI or ZTS on each test name.
INSTANTIATE_TEST_SUITE_P(BothSeries, SensorConfigRoundTripTest, ::testing::Values(CameraKind::ZTI, CameraKind::ZTS),
                         [](const auto& info) { return info.param == CameraKind::ZTI ? "ZTI" : "ZTS"; });

}  // namespace
