// The exported checks of firmware files, which run before anything erases a
// sensor module or takes a camera out of its firmware: they refuse exactly
// what the writes would refuse, and touch no device while they read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "core/discovery/kx_camera_manager_win.h"
#include "core/logging/sdk_logger.h"
#include "core/util/sdk_sleep.h"
#include "kyvero_sdk.h"
#include "simulator/firmware_images.h"
#include "simulator/sensor_module_eeprom.h"
#include "simulator/sensor_module_mcu.h"
#include "simulator/usb_controller.h"
#include "support/log_capture.h"
#include "support/sensor_files_of_each_kind.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Fx3Fixture(const std::string& name) {
  const std::filesystem::path tests = std::filesystem::path(KYVERO_TEST_DATA_DIR).parent_path().parent_path();
  return (tests / "firmware" / "data" / "fx3" / name).string();
}

void PutLe32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

kysim::HeaderV3Fields Header(const char* product) {
  kysim::HeaderV3Fields header;
  header.productName = product;
  return header;
}

Bytes GoodZti() { return kysim::ZtiSensorFile(Header("ZTI Camera Module"), 0x600); }
Bytes GoodZts() { return kysim::ZtsSensorFile({25, 4, 1, 0}, Header("ZTS Camera Module"), 0x300, 0x500); }

class ApiFirmwareCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    KxCameraManagerWin::ResetInstanceForTesting();
    kytest::PlugOneOfEachKind();
    previousSleep_ = SetSdkSleepFunction([](std::chrono::milliseconds) {});
  }
  void TearDown() override {
    SetSdkSleepFunction(previousSleep_);
    KxCameraManagerWin::ResetInstanceForTesting();
    kysim::SimulatedSystem::Instance().Reset();
  }

  std::string Write(const std::string& name, const Bytes& bytes) {
    return dir_.Write(name, std::string(bytes.begin(), bytes.end())).string();
  }

  SdkSleepFunction previousSleep_;
  kytest::TempDir dir_;
};

// Each case on the module family it is for; the upgrade must agree with the check.
TEST_F(ApiFirmwareCheckTest, SensorFileChecksAgreeWithTheWriteAndTouchNothing) {
  struct Case {
    const char* name;
    kytest::HandleKind kind;
    Bytes bytes;  // ignored when `path` is set
    std::string path;
    int result;
    const char* line;
    bool namesFile = false;  // the line begins with the file's path
  };
  // A ZTS file's BinInfo naming other lengths, followed by `rest`.
  const auto withLengths = [](uint32_t controlLen, uint32_t bootdataLen, const Bytes& rest) {
    Bytes file = GoodZts();
    file.resize(20);
    PutLe32(file, 8, controlLen);
    PutLe32(file, 16, bootdataLen);
    file.insert(file.end(), rest.begin(), rest.end());
    return file;
  };
  const Bytes zts = GoodZts();
  const Bytes ztsControl(zts.begin() + 20, zts.begin() + 20 + 0x300);
  const Bytes ztsHeader(zts.begin() + 20 + 0x300, zts.begin() + 20 + 0x300 + 125);
  const Bytes ztsBootdata(zts.begin() + 20 + 0x300, zts.end());
  Bytes ztsJustAHeader = ztsControl;
  ztsJustAHeader.insert(ztsJustAHeader.end(), ztsHeader.begin(), ztsHeader.end());
  // A header that names no content past itself.
  kysim::HeaderV3Fields headerOnly = Header("ZTS Camera Module");
  headerOnly.contentOffset = 125;
  const Bytes ztsHeaderOnly = kysim::ZtsSensorFile({25, 4, 1, 0}, headerOnly, 0x300, 125);
  // The build's layout: a header naming content to 0x1000 of the boot data.
  const Bytes zts4k = kysim::ZtsSensorFile({25, 4, 1, 0}, Header("ZTS Camera Module"), 0x300, 0x1000);
  const Bytes zts4kRest(zts4k.begin() + 20, zts4k.end());
  Bytes ztiLonger = GoodZti();
  ztiLonger.resize(0x1000, 0xFF);
  const Bytes zti = GoodZti();
  Bytes lengthsPastEnd = GoodZts();
  lengthsPastEnd.resize(lengthsPastEnd.size() - 1);
  Bytes controlPastEnd = GoodZts();
  PutLe32(controlPastEnd, 8, 0x100000);
  // Lengths near 4 GiB must not wrap round to a short image.
  Bytes wrappingLengths = GoodZts();
  PutLe32(wrappingLengths, 8, 0xFFFFFFF0u);
  PutLe32(wrappingLengths, 16, 0x20);
  const std::string folder = (dir_ / "a folder.bin").string();
  std::filesystem::create_directories(folder);
  // A version-2 image whose content fills the EEPROM.
  kysim::HeaderV2Fields fullV2;
  fullV2.contentOffset = 144;
  fullV2.contentLength = 0x20000 - 144;
  Bytes ztiFullEeprom = kysim::HeaderV2Bytes(fullV2);
  ztiFullEeprom.resize(0x20000, 0x02);
  const Case cases[] = {
      {"ZTI good", kytest::HandleKind::ZTI, GoodZti(), "", 0, ""},
      {"ZTI exactly the EEPROM", kytest::HandleKind::ZTI, ztiFullEeprom, "", 0, ""},
      // Read as a version-2 header, 0x0202 + 0x02020202 bytes of content.
      {"ZTI version 2 naming content past its end", kytest::HandleKind::ZTI, Bytes(0x400, 0x02), "", -1,
       " ends before the end of the content its header names", true},
      {"ZTI empty", kytest::HandleKind::ZTI, Bytes{}, "", -1, "Firmware file is empty"},
      {"ZTI over the EEPROM", kytest::HandleKind::ZTI, Bytes(0x20001, 0x02), "", -1, "does not fit the sensor EEPROM"},
      {"ZTI missing", kytest::HandleKind::ZTI, {}, (dir_ / "missing.bin").string(), -1, "Failed to open firmware file"},
      {"ZTI folder", kytest::HandleKind::ZTI, {}, folder, -1, "Failed to open firmware file"},
      {"ZTS good", kytest::HandleKind::ZTS, GoodZts(), "", 0, ""},
      {"ZTS empty", kytest::HandleKind::ZTS, Bytes{}, "", -1, "Firmware file is shorter than its BinInfo"},
      {"ZTS short BinInfo", kytest::HandleKind::ZTS, Bytes(19, 0), "", -1, "Firmware file is shorter than its BinInfo"},
      {"ZTS boot data past the end", kytest::HandleKind::ZTS, lengthsPastEnd, "", -1,
       "Firmware file is shorter than its BinInfo lengths"},
      {"ZTS control image past the end", kytest::HandleKind::ZTS, controlPastEnd, "", -1,
       "Firmware file is shorter than its BinInfo lengths"},
      {"ZTS wrapping lengths", kytest::HandleKind::ZTS, wrappingLengths, "", -1,
       "Firmware file is shorter than its BinInfo lengths"},
      {"ZTS over the size limit", kytest::HandleKind::ZTS, Bytes((16u << 20) + 1, 0), "", -1,
       "Firmware file is larger than"},
      {"ZTS missing", kytest::HandleKind::ZTS, {}, (dir_ / "missing.bin").string(), -1, "Failed to open firmware file"},
      // The clean erases the module: a file that brings back no control image
      // or boot data without a whole header must not get that far. The header
      // follows the block, where the viewer finds its product name.
      {"ZTS BinInfo (0, 0)", kytest::HandleKind::ZTS, withLengths(0, 0, ztsHeader), "", -1, " has no control image",
       true},
      {"ZTS BinInfo (0, n)", kytest::HandleKind::ZTS, withLengths(0, 0x500, ztsBootdata), "", -1,
       " has no control image", true},
      {"ZTS BinInfo (n, 124)", kytest::HandleKind::ZTS, withLengths(0x300, 124, ztsJustAHeader), "", -1,
       " has a boot-data image shorter than its 125-byte header", true},
      {"ZTS BinInfo (n, 125) of a header naming no content", kytest::HandleKind::ZTS, ztsHeaderOnly, "", 0, ""},
      // Cut inside the content its own header names, the lengths matching the cut:
      // written and verified as it is, the module would be left half written.
      {"ZTS BinInfo (n, 125) of a header naming content", kytest::HandleKind::ZTS,
       withLengths(0x300, 125, ztsJustAHeader), "", -1,
       " has a boot-data image that ends before the end of the content its header names", true},
      {"ZTS BinInfo (n, 0x7D) cut from 0x1000", kytest::HandleKind::ZTS, withLengths(0x300, 0x7D, zts4kRest), "", -1,
       " has a boot-data image that ends before the end of the content its header names", true},
      {"ZTS BinInfo (n, 0x400) cut from 0x1000", kytest::HandleKind::ZTS, withLengths(0x300, 0x400, zts4kRest), "",
       -1, " has a boot-data image that ends before the end of the content its header names", true},
      {"ZTS BinInfo (n, 0xFFF) one byte short", kytest::HandleKind::ZTS, withLengths(0x300, 0xFFF, zts4kRest), "", -1,
       " has a boot-data image that ends before the end of the content its header names", true},
      {"ZTS exactly its content", kytest::HandleKind::ZTS, zts4k, "", 0, ""},
      {"ZTS boot data longer than its content", kytest::HandleKind::ZTS,
       withLengths(0x300, 0x1000, [&] {
         Bytes rest(zts4k.begin() + 20, zts4k.end());
         kysim::HeaderV3Fields shorter = Header("ZTS Camera Module");
         shorter.contentLength = 0x800 - shorter.contentOffset;
         const Bytes header = kysim::HeaderV3Bytes(shorter);
         std::copy(header.begin(), header.end(), rest.begin() + 0x300);
         return rest;
       }()),
       "", 0, ""},
      {"ZTI cut inside its content", kytest::HandleKind::ZTI, Bytes(zti.begin(), zti.begin() + 0x400), "", -1,
       " ends before the end of the content its header names", true},
      {"ZTI one byte 3", kytest::HandleKind::ZTI, Bytes{3}, "", -1, " is shorter than its 125-byte header", true},
      {"ZTI 124 bytes of its header", kytest::HandleKind::ZTI, Bytes(zti.begin(), zti.begin() + 124), "", -1,
       " is shorter than its 125-byte header", true},
      // A file longer than its content (a read-back with the record behind it) is whole.
      {"ZTI longer than its content", kytest::HandleKind::ZTI, ztiLonger, "", 0, ""},
  };
  int written = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.path.empty() ? Write("case" + std::to_string(written++) + ".bin", c.bytes) : c.path;
    std::shared_ptr<KxCamera> camera = kytest::MakeHandle(c.kind);
    ASSERT_EQ(0, KxOpen(camera));
    auto device = kysim::SimulatedSystem::Instance().Cameras()[c.kind == kytest::HandleKind::ZTI ? 1 : 2];
    device->Extension()->ClearRequests();
    kytest::LogCapture capture({SdkLogger()});
    EXPECT_EQ(c.result, KxCheckSensorFW(camera, path));
    EXPECT_TRUE(device->Extension()->Requests().empty());
    if (c.result != 0) {
      EXPECT_TRUE(capture.Contains(spdlog::level::err, c.namesFile ? path + c.line : std::string(c.line)));
      EXPECT_TRUE(capture.Contains(spdlog::level::err, "KxCheckSensorFW: " + path + " cannot be written to "));
      // The write refuses the file before it reaches the module, as the check said.
      device->Extension()->ClearRequests();
      EXPECT_EQ(-1, KxUpgradeSensorFW(camera, path, nullptr));
      EXPECT_TRUE(device->Extension()->Requests().empty());
    } else {
      EXPECT_FALSE(capture.Contains(spdlog::level::err, ""));
      ASSERT_EQ(0, KxCleanSensorFW(camera));
      EXPECT_EQ(0, KxUpgradeSensorFW(camera, path, nullptr));
    }
    KxClose(camera);
  }
}

// The module's contents as its family keeps them: the EEPROM, or the microcontroller's flash.
Bytes ModuleContents(const kysim::CameraDevice& device) {
  if (device.ModuleEeprom()) return device.ModuleEeprom()->Dump(0, kysim::kModuleEepromSize);
  return device.ModuleMcu()->Flash(0, kysim::kModuleFlashSize);
}

// A ZTI module boots from the file's first byte, a ZTS module from the boot
// data behind its control image: a file of another kind is refused by the
// check and by the write alike, with the module as it was; each family's own
// file is written and its header reads back.
TEST_F(ApiFirmwareCheckTest, EachFamilyTakesOnlyFilesOfItsOwnKind) {
  int written = 0;
  for (const kytest::SensorFileOfAKind& file : kytest::SensorFilesOfEachKind()) {
    const std::string path = Write("file" + std::to_string(written++) + ".bin", file.bytes);
    for (const bool zti : {true, false}) {
      SCOPED_TRACE(file.name + (zti ? " on ZTI" : " on ZTS"));
      const bool takes = zti ? file.ztiTakes : file.ztsTakes;
      std::shared_ptr<KxCamera> camera = kytest::MakeHandle(zti ? kytest::HandleKind::ZTI : kytest::HandleKind::ZTS);
      ASSERT_EQ(0, KxOpen(camera));
      auto device = kysim::SimulatedSystem::Instance().Cameras()[zti ? 1 : 2];
      const Bytes before = ModuleContents(*device);
      EXPECT_EQ(takes ? 0 : -1, KxCheckSensorFW(camera, path));
      if (takes) {
        ASSERT_EQ(0, KxCleanSensorFW(camera));
        EXPECT_EQ(0, KxUpgradeSensorFW(camera, path, nullptr));
        EXPECT_NE(before, ModuleContents(*device));
        EXPECT_EQ(file.bytes[0] == 2 ? 2 : 3, KxGetHeaderVersion(camera));
      } else {
        EXPECT_EQ(-1, KxUpgradeSensorFW(camera, path, nullptr));
        EXPECT_EQ(before, ModuleContents(*device));
      }
      KxClose(camera);
    }
  }
}

TEST_F(ApiFirmwareCheckTest, SensorFileCheckNeedsAModuleItKnows) {
  const std::string path = Write("zti.bin", GoodZti());
  kytest::LogCapture capture({SdkLogger()});
  EXPECT_EQ(-1, KxCheckSensorFW(nullptr, path));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "KxCheckSensorFW: Invalid Camera Pointer"));
  capture.Clear();
  EXPECT_EQ(-1, KxCheckSensorFW(kytest::MakeHandle(kytest::HandleKind::Generic), path));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "USB Camera: Cannot Support this Function: KxCheckSensorFW"));
  // A maker camera of neither module family has no file layout to check against.
  capture.Clear();
  EXPECT_EQ(-1, KxCheckSensorFW(std::make_shared<kytest::SpyCamera>(), path));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "Spy Camera: Cannot Support this Function: KxCheckSensorFW"));
}

TEST_F(ApiFirmwareCheckTest, BootImageChecks) {
  Bytes noEndSection = kysim::CameraFirmwareImage({25, 1, 0, 0});
  noEndSection.resize(noEndSection.size() - 8);
  Bytes sectionPastEnd = kysim::FlashProgrammerImage();
  PutLe32(sectionPastEnd, 4, 0x40000000u);  // 4 G bytes of words: must not wrap
  Bytes badSignature = kysim::FlashProgrammerImage();
  badSignature[1] = 'X';
  const std::string folder = (dir_ / "folder.img").string();
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    std::string path;
    int result;
  } cases[] = {
      {"camera firmware fixture", Fx3Fixture("camera_firmware.img"), 0},
      {"programmer fixture", Fx3Fixture("flash_programmer.img"), 0},
      {"generated programmer", Write("programmer.img", kysim::FlashProgrammerImage()), 0},
      {"generated camera firmware", Write("camera.img", kysim::CameraFirmwareImage({25, 2, 1, 0})), 0},
      {"signature fixture", Fx3Fixture("bad_signature.img"), 3},
      {"bad signature", Write("cx.img", badSignature), 3},
      {"one byte", Write("c.img", Bytes{'C'}), 3},
      {"section fixture", Fx3Fixture("section_past_end.img"), 5},
      {"section past the end", Write("past.img", sectionPastEnd), 5},
      {"no end section", Write("noend.img", noEndSection), 5},
      {"larger than any boot medium", Write("huge.img", Bytes((16u << 20) + 1, 'C')), 5},
      {"empty", Write("empty.img", Bytes{}), 6},
      {"missing", (dir_ / "missing.img").string(), 6},
      {"folder", folder, 6},
  };
  auto controller = kysim::SimulatedSystem::Instance().PlugUsbController(kysim::UsbControllerConfig{});
  const char* names[] = {"SUCCESS", "", "", "INVALID_FWSIGNATURE", "", "INCORRECT_IMAGE_LENGTH", "INVALID_FILE"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kytest::LogCapture capture({SdkLogger()});
    EXPECT_EQ(c.result, KxCheckFX3FW(c.path));
    if (c.result != 0) {
      EXPECT_TRUE(capture.Contains(spdlog::level::err, "KxCheckFX3FW: " + c.path + ": " + names[c.result]));
    } else {
      EXPECT_FALSE(capture.Contains(spdlog::level::err, ""));
    }
  }
  EXPECT_TRUE(controller->Transfers().empty());
  EXPECT_EQ(3u, kysim::SimulatedSystem::Instance().Cameras().size());
}

// The check passes what the RAM download takes: the generated programmer runs.
TEST_F(ApiFirmwareCheckTest, ACheckedProgrammerRunsOnTheController) {
  const std::string path = Write("programmer.img", kysim::FlashProgrammerImage());
  ASSERT_EQ(0, KxCheckFX3FW(path));
  auto controller = kysim::SimulatedSystem::Instance().PlugUsbController(kysim::UsbControllerConfig{});
  EXPECT_EQ(0, KxUpgradeFX3FW(KX_FX3_FW_TARGET_RAM, path, nullptr));
  EXPECT_EQ(kysim::ControllerState::FlashProgrammer, controller->State());
}

}  // namespace
