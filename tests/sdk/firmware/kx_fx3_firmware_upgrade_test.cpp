// Downloads into the simulated USB controller: the device search, the three
// targets with their transfers as the controller received them, the faults
// and the viewer's whole flow from a running camera back to a camera.
#include "firmware/kx_fx3_firmware_upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/camera/kx_zti_camera.h"
#include "core/logging/sdk_logger.h"
#include "core/util/sdk_sleep.h"
#include "header_fixtures.h"
#include "sdk/core/simulated_camera_fixture.h"
#include "simulator/usb_controller.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using fixtures::Bytes;
using std::chrono::milliseconds;

// Image files live in the fx3 folder under the test data directory set by the build.
std::string Fixture(const std::string& name) { return std::string(KYVERO_TEST_DATA_DIR) + "/fx3/" + name; }

// Each test starts and ends with a reset simulated system. The SDK sleep function is replaced by
// one that only records the requested durations, so the search's retries run at once and their
// pauses can be counted.
class KxFX3FirmwareUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    // The previous function is kept so that TearDown can put it back.
    previousSleep_ = SetSdkSleepFunction([this](milliseconds d) { sleeps_.push_back(d); });
  }
  void TearDown() override {
    SetSdkSleepFunction(previousSleep_);
    kysim::SimulatedSystem::Instance().Reset();
  }

  // Adds one simulated controller, in boot-loader state with the Cypress vendor id unless told
  // otherwise.
  std::shared_ptr<kysim::UsbController> Plug(kysim::ControllerState state = kysim::ControllerState::BootLoader,
                                             uint16_t vid = kysim::kCypressVendorId) {
    kysim::UsbControllerConfig config;
    config.initialState = state;
    config.vid = vid;
    return kysim::SimulatedSystem::Instance().PlugUsbController(config);
  }

  // Each call runs a fresh upgrader and collects its progress reports after clearing those of the
  // last call. From the expected lines, target 1 is RAM, 2 is I2C, 3 is SPI and 4 is no target.
  int Start(int target, const std::string& path) {
    progress_.clear();
    return KxFX3FirmwareUpgradeWindows().StartFX3FWUpgrade(target, path, [this](int p) { progress_.push_back(p); });
  }

  std::string Write(const std::string& name, const Bytes& bytes) { return dir_.Write(name, fixtures::AsText(bytes)).string(); }

  // Returns the controller's recorded control transfers that have the given request code and
  // direction, in the order they were recorded.
  static std::vector<kysim::UsbControlTransfer> Of(const std::shared_ptr<kysim::UsbController>& controller,
                                                   uint8_t request, bool toDevice) {
    std::vector<kysim::UsbControlTransfer> found;
    for (const auto& t : controller->Transfers())
      if (t.request == request && t.toDevice == toDevice) found.push_back(t);
    return found;
  }

  kytest::TempDir dir_;
  SdkSleepFunction previousSleep_;
  std::vector<milliseconds> sleeps_;
  std::vector<int> progress_;
};

TEST_F(KxFX3FirmwareUpgradeTest, SearchDecidesByDeviceAndTarget) {
  enum Device { None, BootLoader, Programmer, Foreign };
  struct Case {
    Device device;
    int target;
    int result;
    std::vector<std::string> lines;
  } cases[] = {
      {BootLoader, 1, 0, {"Found FX3 USB BootLoader", "Downloading firmware image into internal RAM", "Downloaded"}},
      {BootLoader, 2, -1, {"Found FX3 USB BootLoader instead of Flash Programmer",
                           "For downloading firmware image to I2C, first download Flash Programmer image into RAM",
                           "Flash Programmer device is required for downloading image to I2C",
                           "Flash Programmer image is available in <SuiteUSB Install Path>\\bin directory"}},
      {BootLoader, 3, -1, {"Found FX3 USB BootLoader instead of Flash Programmer", "image to SPI"}},
      {BootLoader, 4, 1, {"Found FX3 USB BootLoader", "Invalid Media type"}},
      {Programmer, 1, -1, {"FX3 USB BootLoader Device not found"}},
      {Programmer, 2, 0, {"Found Cypress FX3 USB StreamerExample Device", "Programming to I2C completed"}},
      {Programmer, 3, 0, {"FX3 firmware programming to SPI started. Please wait...", "Programming to SPI completed"}},
      {Programmer, 4, -1, {"For downloading firmware image to NoTarget, first download"}},
      {None, 1, -1, {"FX3 USB BootLoader Device not found"}},
      {None, 4, -1, {"Flash Programmer device is required for downloading image to NoTarget"}},
      {Foreign, 1, -1, {"VendorID mismatch: 4660 != 1204", "FX3 USB BootLoader Device not found"}},
  };
  kytest::LogCapture capture({SdkLogger()});
  auto previousLevel = SdkLogger()->level();
  // Debug lines of the search are among the expected ones; the previous level is set back after
  // the loop.
  SdkLogger()->set_level(spdlog::level::debug);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "device " << c.device << " target " << c.target);
    // Each case starts with no devices, so at most its own controller is found.
    kysim::SimulatedSystem::Instance().Reset();
    if (c.device == BootLoader) Plug();
    if (c.device == Programmer) Plug(kysim::ControllerState::FlashProgrammer);
    if (c.device == Foreign) Plug(kysim::ControllerState::BootLoader, 0x1234);
    capture.Clear();
    sleeps_.clear();
    EXPECT_EQ(c.result, Start(c.target, Fixture("flash_programmer.img")));
    for (const auto& line : c.lines) EXPECT_TRUE(capture.Contains(line)) << line;
    // Boot-loader cases are left out of this count; the other failing cases are expected to search
    // ten times, with nine pauses between the passes.
    if (c.result == -1 && c.device != BootLoader) {
      // Ten passes, a second apart, before giving up.
      EXPECT_EQ(9, std::count(sleeps_.begin(), sleeps_.end(), milliseconds(1000)));
    }
  }
  SdkLogger()->set_level(previousLevel);
}

TEST_F(KxFX3FirmwareUpgradeTest, RequestsWithoutAFileAreRefused) {
  kytest::LogCapture capture({SdkLogger()});
  Plug();
  // An empty path is refused with an error; a path that cannot be opened gets a different error.
  EXPECT_EQ(-1, Start(1, ""));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "Firmware binary or target not specified"));
  EXPECT_EQ(-1, Start(1, (dir_ / "missing.img").string()));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "Cannot open firmware file: "));
}

TEST_F(KxFX3FirmwareUpgradeTest, RamDownloadResults) {
  struct Case {
    const char* name;
    std::string file;
    // Each result code indexes FX3DownloadResultNames for the expected error text, and
    // corruptPasses names the read-back passes whose data the controller spoils.
    std::set<int> corruptPasses;
    int result;
  } cases[] = {
      {"programmer", Fixture("flash_programmer.img"), {}, 0},
      {"CX signature", Fixture("bad_signature.img"), {}, 3},
      {"empty", Write("empty.img", {}), {}, 6},
      {"section past the end", Fixture("section_past_end.img"), {}, 5},
      {"read-back differs in pass 3", Fixture("flash_programmer.img"), {3}, 1},
      {"read-back differs in passes 1 and 2 only", Fixture("flash_programmer.img"), {1, 2}, 0},
  };
  kytest::LogCapture capture({SdkLogger()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kysim::SimulatedSystem::Instance().Reset();
    auto controller = Plug();
    // Corrupting passes 1 and 2 still succeeds, because only the third pass of a chunk decides.
    controller->CorruptRamReadPasses(c.corruptPasses);
    capture.Clear();
    EXPECT_EQ(c.result, Start(1, c.file));
    if (c.result != 0) {
      EXPECT_TRUE(capture.Contains(spdlog::level::err, std::string("Firmware download failed unexpectedly with error code: ") +
                                                           FX3DownloadResultNames[c.result]));
      // A failed RAM download leaves the controller in its boot loader.
      EXPECT_EQ(kysim::ControllerState::BootLoader, controller->State());
    }
    // An invalid signature (3), a section past the end (5) and an empty file (6) must be refused
    // before any 0xA0 write.
    if (c.result == 5 || c.result == 3 || c.result == 6) {
      // Nothing of a refused image reaches the controller's RAM.
      auto writes = Of(controller, 0xA0, true);
      EXPECT_TRUE(writes.empty());
    }
    if (c.result == 0) {
      // After success the controller runs the flash programmer and reports that product id, and
      // the last progress is 100.
      EXPECT_EQ(kysim::ControllerState::FlashProgrammer, controller->State());
      EXPECT_EQ(100, progress_.back());
      EXPECT_EQ(kysim::kFlashProgrammerProductId, controller->ProductId());
    }
  }
}

TEST_F(KxFX3FirmwareUpgradeTest, RamChunksAreWrittenAndCheckedThreeTimes) {
  auto controller = Plug();
  ASSERT_EQ(0, Start(1, Fixture("flash_programmer.img")));
  auto writes = Of(controller, 0xA0, true);
  // 600 bytes, then 3000 as 2048 + 952, each three times, then the start.
  ASSERT_EQ(10u, writes.size());
  EXPECT_EQ(600u, writes[0].data.size());
  // The address is split: low half in value, high half in index. The first chunk goes to
  // 0x40003000, the second to 0x40010000, and the third to 0x40010800, which is 0x40010000 + 2048.
  EXPECT_EQ(0x3000, writes[0].value);
  EXPECT_EQ(0x4000, writes[0].index);
  EXPECT_EQ(2048u, writes[3].data.size());
  EXPECT_EQ(0x0000, writes[3].value);
  EXPECT_EQ(0x4001, writes[3].index);
  EXPECT_EQ(952u, writes[6].data.size());
  EXPECT_EQ(0x0800, writes[6].value);
  EXPECT_TRUE(writes[9].data.empty());  // start at the entry address
  EXPECT_EQ(0x3000, writes[9].value);
  // Progress: position in the file × 99 / size after each chunk.
  EXPECT_EQ((std::vector<int>{16, 72, 98, 100}), progress_);
}

TEST_F(KxFX3FirmwareUpgradeTest, OnlyTheLastPassOfAChunkDecides) {
  struct Case {
    int failing;  // the failing 0xA0 transfer of the first chunk: write, read, write, read, write, read
    int result;
  } cases[] = {{1, 0}, {2, 0}, {4, 0}, {5, 1}, {6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    kysim::SimulatedSystem::Instance().Reset();
    auto controller = Plug();
    // Clearing the record makes the transfer count start at this download.
    controller->ClearTransfers();
    // The search's boot-loader probe is an 0xA0 read too.
    controller->FailTransfer(0xA0, c.failing + 1);
    EXPECT_EQ(c.result, Start(1, Fixture("flash_programmer.img")));
  }
}

// An image with "CY" in its first two bytes and the size code shifted left by one in byte 2.
Bytes EepromImage(uint8_t sizeCode, size_t size) {
  Bytes bytes = fixtures::Filler(size, 0x21);
  bytes[0] = 'C';
  bytes[1] = 'Y';
  bytes[2] = static_cast<uint8_t>(sizeCode << 1);
  return bytes;
}

TEST_F(KxFX3FirmwareUpgradeTest, EepromDeviceSelectsFollowTheSizeCode) {
  struct Case {
    uint8_t code;
    size_t size;
    std::vector<uint16_t> selects;  // in the order they are first used
  } cases[] = {
      {7, 4 * 0x10000, {0, 4, 1, 5}},
      {2, 8 * 0x1000, {0, 1, 2, 3, 4, 5, 6, 7}},
      {6, 0x10000 + 100, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.code));
    kysim::SimulatedSystem::Instance().Reset();
    auto controller = Plug(kysim::ControllerState::FlashProgrammer);
    const Bytes image = EepromImage(c.code, c.size);
    ASSERT_EQ(0, Start(2, Write("eeprom.img", image)));
    std::vector<uint16_t> selects;
    // The device select travels in the value of each 0xBA write; only the first use of each is
    // kept.
    for (const auto& t : Of(controller, 0xBA, true))
      if (std::find(selects.begin(), selects.end(), t.value) == selects.end()) selects.push_back(t.value);
    EXPECT_EQ(c.selects, selects);
    // Whatever the code, the image's first 2048 bytes land on device 0 at address 0.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 2048), controller->Eeprom(0, 0, 2048));
    EXPECT_EQ(0, progress_.front());
    EXPECT_EQ(100, progress_.back());
  }
}

TEST_F(KxFX3FirmwareUpgradeTest, EepromTailIsPaddedAndReadBack) {
  auto controller = Plug(kysim::ControllerState::FlashProgrammer);
  // 2048 + 100 bytes give two writes: a full block, then the 100-byte tail.
  ASSERT_EQ(0, Start(2, Write("eeprom.img", EepromImage(6, 2048 + 100))));
  auto writes = Of(controller, 0xBA, true);
  ASSERT_EQ(2u, writes.size());
  // The tail goes at offset 2048, and it is the one read back with 0xBB, as 512 bytes.
  EXPECT_EQ(512u, writes[1].data.size());  // 100 bytes padded to the packet size
  EXPECT_EQ(2048, writes[1].index);
  auto reads = Of(controller, 0xBB, false);
  ASSERT_EQ(1u, reads.size());
  EXPECT_EQ(512u, reads[0].data.size());
}

TEST_F(KxFX3FirmwareUpgradeTest, EepromRefusesWhatItCannotHold) {
  struct Case {
    uint8_t code;
    size_t size;
    int result;
  } cases[] = {{7, 4 * 0x10000 + 4, 5}, {2, 8 * 0x1000 + 4, 5}, {6, 8 * 0x10000 + 4, 5}, {0, 100, 9}, {1, 100, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.code));
    kysim::SimulatedSystem::Instance().Reset();
    auto controller = Plug(kysim::ControllerState::FlashProgrammer);
    EXPECT_EQ(c.result, Start(2, Write("eeprom.img", EepromImage(c.code, c.size))));
    EXPECT_TRUE(Of(controller, 0xBA, true).empty());
  }
}

TEST_F(KxFX3FirmwareUpgradeTest, SpiImageIsErasedThenWrittenInPages) {
  auto controller = Plug(kysim::ControllerState::FlashProgrammer);
  const Bytes image = fixtures::Filler(300, 0x44);
  ASSERT_EQ(0, Start(3, Write("spi.img", image)));
  auto erases = Of(controller, 0xC4, true);
  ASSERT_EQ(1u, erases.size());
  // One erase request with value 1 and index 0 for the 300-byte image.
  EXPECT_EQ(1, erases[0].value);
  EXPECT_EQ(0, erases[0].index);
  auto writes = Of(controller, 0xC2, true);
  ASSERT_EQ(1u, writes.size());
  EXPECT_EQ(512u, writes[0].data.size());
  EXPECT_EQ(0, writes[0].index);
  EXPECT_EQ((std::vector<int>{0, 99, 100}), progress_);
  Bytes expected = image;
  // The 300 bytes fill one 512-byte page; the rest of the page reads 0xFF, like erased flash.
  expected.resize(512, 0xFF);
  EXPECT_EQ(expected, controller->SpiFlash(0, 512));
  // After success the controller is told to restart.
  EXPECT_EQ(1u, Of(controller, 0xB1, false).size());
}

TEST_F(KxFX3FirmwareUpgradeTest, SpiFailures) {
  kytest::LogCapture capture({SdkLogger()});
  auto controller = Plug(kysim::ControllerState::FlashProgrammer);
  controller->SetEraseNeverEnds(true);
  // An erase that never ends gives 7, the SPI notes and no page write.
  EXPECT_EQ(7, Start(3, Fixture("camera_firmware.img")));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "SPI_FLASH_ERASE_FAILED"));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "Please verify the connection to external SPI device"));
  EXPECT_TRUE(Of(controller, 0xC2, true).empty());

  controller->SetEraseNeverEnds(false);
  // A 5000-byte image needs more than one page, so failing the second page write gives result 1.
  controller->FailTransfer(0xC2, 2);
  EXPECT_EQ(1, Start(3, Write("spi.img", fixtures::Filler(5000, 1))));
}

// The older interface downloads without progress reports, and so may any
// caller: every target's success and failure still comes back as its result
// and its lines, and a failed download never restarts the controller.
TEST_F(KxFX3FirmwareUpgradeTest, EmptyProgressFunctionStillGivesEveryResult) {
  // Lines of StartFX3FWUpgrade start with its name in brackets; a failure message begins on a new
  // line after this prefix.
  const std::string start = "[KxFX3FirmwareUpgradeWindows::StartFX3FWUpgrade] ";
  const auto failed = [&](const char* name) {
    return start + "\nError: Firmware download failed unexpectedly with error code: " + name;
  };
  const std::vector<std::string> spiNotes = {start + "Please verify the connection to external SPI device",
                                             start + "CYUSB3KIT-003 EZ-USB FX3 SuperSpeed Explorer Kit does not have "
                                                     "onboard SPI FLASH"};
  const Bytes eeprom = EepromImage(6, 2048 + 100);
  const Bytes spi = fixtures::Filler(5000, 0x3C);
  struct Case {
    const char* name;
    int target;
    std::string file;
    std::function<void(kysim::UsbController&)> fault;
    int result;
    std::vector<std::string> errors;
    uint8_t unsent;  // a request that must not reach the controller; 0 none
  } cases[] = {
      {"RAM", 1, Fixture("flash_programmer.img"), nullptr, 0, {}, 0},
      {"RAM read-back differs", 1, Fixture("flash_programmer.img"), [](auto& u) { u.CorruptRamReadPasses({3}); }, 1,
       {failed("FAILED")}, 0},
      {"RAM signature", 1, Fixture("bad_signature.img"), nullptr, 3, {failed("INVALID_FWSIGNATURE")}, 0},
      {"I2C", 2, Write("eeprom.img", eeprom), nullptr, 0, {}, 0},
      {"I2C block refused", 2, Write("eeprom.img", eeprom), [](auto& u) { u.FailTransfer(0xBA, 1); }, 1,
       {failed("FAILED")}, 0xBB},
      {"I2C tail not read back", 2, Write("eeprom.img", eeprom), [](auto& u) { u.FailTransfer(0xBB, 1); }, 1,
       {failed("FAILED")}, 0},
      {"I2C size code 0", 2, Write("eeprom0.img", EepromImage(0, 100)), nullptr, 9,
       {failed("I2C_EEPROM_UNKNOWN_SIZE")}, 0xBA},
      {"SPI", 3, Write("spi.img", spi), nullptr, 0, {}, 0},
      {"SPI erase never ends", 3, Write("spi.img", spi), [](auto& u) { u.SetEraseNeverEnds(true); }, 7,
       {failed("SPI_FLASH_ERASE_FAILED"), spiNotes[0], spiNotes[1]}, 0xC2},
      {"SPI write refused", 3, Write("spi.img", spi), [](auto& u) { u.FailTransfer(0xC2, 2); }, 1,
       {failed("FAILED"), spiNotes[0], spiNotes[1]}, 0},
  };
  kytest::LogCapture capture({SdkLogger()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kysim::SimulatedSystem::Instance().Reset();
    // RAM downloads need a boot loader; I2C and SPI need the flash programmer.
    auto controller = Plug(c.target == 1 ? kysim::ControllerState::BootLoader : kysim::ControllerState::FlashProgrammer);
    if (c.fault) c.fault(*controller);
    capture.Clear();

    // An empty function object is passed; every target must still run and report its result.
    EXPECT_EQ(c.result, KxFX3FirmwareUpgradeWindows().StartFX3FWUpgrade(c.target, c.file, std::function<void(int)>()));
    // The error lines, without their line numbers, must equal the expected list exactly and in
    // order.
    EXPECT_EQ(c.errors, capture.LinesWithoutLineNumbers(spdlog::level::err));
    if (c.unsent != 0) {
      for (const auto& t : controller->Transfers()) EXPECT_NE(c.unsent, t.request);
    }
    const std::string completed = std::string("Programming to ") + FX3TargetText(c.target) + " completed";
    if (c.result == 0) {
      EXPECT_TRUE(capture.Contains(spdlog::level::info, completed));
      if (c.target == 1) {
        // The programmer runs from RAM at once; the restart request reaches the old handle only.
        EXPECT_EQ(kysim::ControllerState::FlashProgrammer, controller->State());
      } else {
        EXPECT_EQ(1u, Of(controller, 0xB1, false).size());
      }
      if (c.target == 2) {
        EXPECT_EQ(Bytes(eeprom.begin(), eeprom.begin() + 2048), controller->Eeprom(0, 0, 2048));
      }
      if (c.target == 3) {
        EXPECT_EQ(spi, controller->SpiFlash(0, spi.size()));
      }
    } else {
      // A failed download logs no completion, sends no restart and leaves the controller in its
      // starting state.
      EXPECT_FALSE(capture.Contains(completed));
      EXPECT_TRUE(Of(controller, 0xB1, false).empty()) << "no restart after a failed download";
      EXPECT_EQ(c.target == 1 ? kysim::ControllerState::BootLoader : kysim::ControllerState::FlashProgrammer,
                controller->State());
    }
  }
}

// Page numbers travel in a 16-bit field: 65,536 pages of 256 bytes is the
// most an SPI download can address without wrapping onto its own start.
TEST_F(KxFX3FirmwareUpgradeTest, SpiTakesSixteenMebibytesAndRefusesOneByteMoreBeforeErasing) {
  // 65,536 pages of 256 bytes: 16 MiB.
  constexpr size_t kLimit = 65536u * 256u;
  kysim::UsbControllerConfig config;
  config.initialState = kysim::ControllerState::FlashProgrammer;
  config.spiFlashSize = 32u << 20;  // room past the limit, so a wrap would show
  auto controller = kysim::SimulatedSystem::Instance().PlugUsbController(config);

  Bytes image(kLimit);
  // The pattern changes from page to page, so a page written to the wrong place would not compare
  // equal.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i / 256) * 7 + i);
  ASSERT_EQ(0, Start(3, Write("full.img", image)));
  const auto writes = Of(controller, 0xC2, true);
  ASSERT_FALSE(writes.empty());
  // A write's index is its first page number, so the last page is index + pages - 1, which must be
  // 65535.
  EXPECT_EQ(65535, writes.back().index + static_cast<int>(writes.back().data.size() / 256) - 1)
      << "the last page written";
  EXPECT_EQ(image, controller->SpiFlash(0, kLimit));
  // The 256 bytes right after the image must still read 0xFF.
  EXPECT_EQ(Bytes(256, 0xFF), controller->SpiFlash(kLimit, 256)) << "nothing past the image";

  // The restart left the boot loader: a fresh programmer for the next download.
  kysim::SimulatedSystem::Instance().Reset();
  controller = kysim::SimulatedSystem::Instance().PlugUsbController(config);
  image.push_back(0x5A);
  // One byte past 16 MiB gives 5 before any erase or page write.
  EXPECT_EQ(5, Start(3, Write("over.img", image)));
  EXPECT_TRUE(Of(controller, 0xC4, true).empty()) << "no erase";
  EXPECT_TRUE(Of(controller, 0xC2, true).empty()) << "no write";
}

// The file is sized before it is read: a huge file or an endless device
// never reaches memory, and nothing is sent to the controller.
TEST_F(KxFX3FirmwareUpgradeTest, FilesPastTheBoundOrNotRegularAreRefusedBeforeAnyTransfer) {
  const std::string sparse = (dir_ / "sparse.img").string();
  Write("sparse.img", {});
  // A sparse file one byte past 16 MiB: its size is over the bound, whatever its contents.
  std::filesystem::resize_file(sparse, (16u << 20) + 1);
  struct Case {
    std::string path;
    int target;
    int result;
  } cases[] = {
      {sparse, 1, 5}, {sparse, 2, 5}, {sparse, 3, 5},
      {"/dev/zero", 1, 6}, {"/dev/zero", 3, 6}, {dir_.Str(), 3, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " target " + std::to_string(c.target));
    kysim::SimulatedSystem::Instance().Reset();
    auto controller = Plug(c.target == 1 ? kysim::ControllerState::BootLoader : kysim::ControllerState::FlashProgrammer);
    EXPECT_EQ(c.result, Start(c.target, c.path));
    // The search may ask the boot loader whether it runs; nothing is sent to the device.
    for (const auto& transfer : controller->Transfers()) EXPECT_FALSE(transfer.toDevice) << int(transfer.request);
  }
}

TEST_F(KxFX3FirmwareUpgradeTest, InterruptedSpiDownloadNeverSucceedsAndPowerCycleRecovers) {
  for (int after : {1, 3, 5}) {
    SCOPED_TRACE(after);
    kysim::SimulatedSystem::Instance().Reset();
    auto controller = Plug(kysim::ControllerState::FlashProgrammer);
    // The controller vanishes after the given count, so the SPI download is cut off at different
    // points.
    controller->VanishAfter(after);
    EXPECT_NE(0, Start(3, Fixture("camera_firmware.img")));
    EXPECT_TRUE(kysim::SimulatedSystem::Instance().UsbControllers().empty());
    // After the power cycle the boot loader is back; a programmer in RAM, then the camera firmware
    // in SPI, must then succeed.
    controller->PowerCycle();
    // Flash holds no whole camera firmware: the boot loader is back and a new download works.
    ASSERT_EQ(1u, kysim::SimulatedSystem::Instance().UsbControllers().size());
    EXPECT_EQ(kysim::ControllerState::BootLoader, controller->State());
    EXPECT_EQ(0, Start(1, Fixture("flash_programmer.img")));
    EXPECT_EQ(0, Start(3, Fixture("camera_firmware.img")));
  }
}

TEST_F(KxFX3FirmwareUpgradeTest, ViewerFlowFromCameraBackToCamera) {
  auto device = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
  device->Stream().SetPacing(false);
  const std::string serial = device->Config().serialNumber;
  {
    auto camera = kytest::MakeCamera<KxZTICamera>(0);
    ASSERT_EQ(0, camera->Open());
    ASSERT_EQ(0, camera->GotoFX3ProgramMode());
  }
  // Program mode removes the camera and leaves one controller with the boot-loader product id.
  EXPECT_TRUE(kysim::SimulatedSystem::Instance().Cameras().empty());
  auto controllers = kysim::SimulatedSystem::Instance().UsbControllers();
  ASSERT_EQ(1u, controllers.size());
  EXPECT_EQ(kysim::kBootLoaderProductId, controllers[0]->ProductId());

  kytest::LogCapture capture({SdkLogger()});
  // SPI is refused while only the boot loader runs; the programmer must first be downloaded to
  // RAM.
  EXPECT_EQ(-1, Start(3, Fixture("camera_firmware.img")));
  EXPECT_TRUE(capture.Contains("Found FX3 USB BootLoader instead of Flash Programmer"));
  ASSERT_EQ(0, Start(1, Fixture("flash_programmer.img")));
  EXPECT_EQ(kysim::kFlashProgrammerProductId, controllers[0]->ProductId());
  ASSERT_EQ(0, Start(3, Fixture("camera_firmware.img")));

  // The restart boots the new firmware from SPI flash: the camera is back with its serial and new version.
  EXPECT_TRUE(kysim::SimulatedSystem::Instance().UsbControllers().empty());
  auto cameras = kysim::SimulatedSystem::Instance().Cameras();
  ASSERT_EQ(1u, cameras.size());
  EXPECT_EQ(serial, cameras[0]->Config().serialNumber);
  cameras[0]->Stream().SetPacing(false);
  auto camera = kytest::MakeCamera<KxZTICamera>(0);
  ASSERT_EQ(0, camera->Open());
  std::string version;
  ASSERT_EQ(0, camera->GetUSBFirmwareVersion(version));
  EXPECT_EQ("25.01.02.03", version);
}

TEST_F(KxFX3FirmwareUpgradeTest, UnknownImageStartedFromRamIsSilentUntilPowerCycled) {
  auto controller = Plug();
  // An image without identification still downloads and starts, but the controller goes silent. No
  // search finds it until it is power-cycled.
  EXPECT_EQ(0, Start(1, Fixture("no_identification.img")));
  EXPECT_EQ(kysim::ControllerState::Silent, controller->State());
  EXPECT_EQ(-1, Start(1, Fixture("flash_programmer.img")));
  controller->PowerCycle();
  EXPECT_EQ(0, Start(1, Fixture("flash_programmer.img")));
}

TEST_F(KxFX3FirmwareUpgradeTest, OpenFailuresAreLoggedAndTheSearchGoesOn) {
  kytest::LogCapture capture({SdkLogger()});
  auto broken = Plug();
  // The first controller fails to open; the search logs the error and goes on to the second, so
  // the download still succeeds.
  broken->SetOpenFault(kysim::ControllerOpenFault::CreateFile);
  Plug();
  EXPECT_EQ(0, Start(1, Fixture("flash_programmer.img")));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "Failed to create file, error: 5"));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "Failed to open device"));
  broken->SetOpenFault(kysim::ControllerOpenFault::CreateHandle);
  kysim::SimulatedSystem::Instance().Reset();
  // Only the broken controller is plugged back, now failing on handle creation, so the search
  // finds no device and returns -1.
  kysim::SimulatedSystem::Instance().PlugUsbController(broken);
  capture.Clear();
  EXPECT_EQ(-1, Start(1, Fixture("flash_programmer.img")));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "Failed to create handle"));
}

}  // namespace
