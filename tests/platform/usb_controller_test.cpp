// The simulated USB controller outside its camera firmware: how a camera
// becomes its boot loader, what the boot loader and the flash programmer
// answer, and how restarts and power cycles bring a camera back.
#include "simulator/usb_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdint>
#include <optional>
#include <vector>

#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kysim::ControllerState;

// Appends v least significant byte first; for example, 0x40003000 becomes 00 30 00 40.
void Le32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A boot image whose first section carries the identification block.
Bytes Image(uint8_t role, std::array<uint8_t, 4> version, uint32_t address = 0x40003000) {
  // The image has four header bytes, then a section record (length in 32-bit words, load address,
  // data), then a record of length zero followed by the address again. With this 64-byte section
  // that is 4 + 8 + 64 + 8 = 84 bytes, and the section data begins at offset 12. The section opens
  // with the 12-byte identification block (marker, role, three zero bytes, four version bytes) and
  // is padded with 0x5C.
  Bytes section(64, 0x5C);
  const uint8_t id[12] = {'K', 'Y', 'I', 'D', role, 0, 0, 0, version[0], version[1], version[2], version[3]};
  std::copy(std::begin(id), std::end(id), section.begin());
  Bytes image;
  image.reserve(4 + 8 + section.size() + 8);
  for (uint8_t b : {uint8_t{'C'}, uint8_t{'Y'}, uint8_t{0x1C}, uint8_t{0xB0}}) image.push_back(b);
  // 64 / 4 = 16 words.
  Le32(image, static_cast<uint32_t>(section.size() / 4));
  Le32(image, address);
  for (uint8_t b : section) image.push_back(b);
  Le32(image, 0);
  Le32(image, address);
  return image;
}

class UsbControllerTest : public ::testing::Test {
 protected:
  // The simulated system is a process-wide singleton, so resetting it before and after each test
  // keeps plugged devices from carrying over between tests.
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }

  // Transfer's first argument picks the direction: true sends data to the device, false fills data
  // from it. Receive returns nullopt when the transfer is refused.
  static bool Send(kysim::UsbController& c, uint8_t request, uint16_t value, uint16_t index, Bytes data) {
    return c.Transfer(true, request, value, index, data);
  }
  static std::optional<Bytes> Receive(kysim::UsbController& c, uint8_t request, uint16_t value, uint16_t index,
                                      size_t length) {
    Bytes data(length);
    if (!c.Transfer(false, request, value, index, data)) return std::nullopt;
    return data;
  }
  // Writes the image's one section to RAM and starts it.
  static void StartFromRam(kysim::UsbController& c, const Bytes& image) {
    // Bytes 12 to 75 are the image's section data, written with index 0x4000 and value 0x3000 at
    // RAM where the image's default address 0x40003000 points. The empty transfer to the same
    // place then starts it.
    ASSERT_TRUE(Send(c, 0xA0, 0x3000, 0x4000, Bytes(image.begin() + 12, image.begin() + 12 + 64)));
    ASSERT_TRUE(Send(c, 0xA0, 0x3000, 0x4000, {}));
  }
};

TEST_F(UsbControllerTest, CameraToldToRestartBecomesTheBootLoader) {
  // Both boot loader product ids are tried. Reset at the top of each pass empties the system, so
  // exactly one controller is expected.
  for (uint16_t pid : {uint16_t{0x00F3}, uint16_t{0x0053}}) {
    SCOPED_TRACE(pid);
    kysim::SimulatedSystem::Instance().Reset();
    auto config = kysim::CameraConfig::Default(kysim::CameraKind::ZTS);
    config.bootLoaderPid = pid;
    auto camera = kysim::SimulatedSystem::Instance().PlugCamera(config);
    const uint8_t one = 1;
    // Setting extension control 2 to 1 makes the camera restart as its boot loader. It
    // disconnects, leaves the camera list, and reappears as a USB controller whose product id is
    // the configured bootLoaderPid and whose config keeps the camera's serial number.
    ASSERT_EQ(S_OK, camera->Extension()->Set(2, &one, 1));
    EXPECT_FALSE(camera->Connected());
    EXPECT_TRUE(kysim::SimulatedSystem::Instance().Cameras().empty());
    auto controllers = kysim::SimulatedSystem::Instance().UsbControllers();
    ASSERT_EQ(1u, controllers.size());
    EXPECT_EQ(0x04B4, controllers[0]->VendorId());
    EXPECT_EQ(pid, controllers[0]->ProductId());
    EXPECT_EQ(config.serialNumber, controllers[0]->Config().camera.serialNumber);
  }
  // Another value leaves the camera running.
  auto camera = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
  const uint8_t zero = 0;
  EXPECT_EQ(S_OK, camera->Extension()->Set(2, &zero, 1));
  EXPECT_TRUE(camera->Connected());
}

TEST_F(UsbControllerTest, BootLoaderReadsAndWritesRamOnly) {
  auto c = kysim::SimulatedSystem::Instance().PlugUsbController(kysim::UsbControllerConfig{});
  // RAM round trip at index 0x4000: three bytes written and read back.
  EXPECT_TRUE(Send(*c, 0xA0, 0x0000, 0x4000, {1, 2, 3}));
  EXPECT_EQ(Bytes({1, 2, 3}), Receive(*c, 0xA0, 0x0000, 0x4000, 3));
  EXPECT_FALSE(Send(*c, 0xA0, 0x0000, 0x2000, {1}));           // outside RAM: stall
  EXPECT_FALSE(Receive(*c, 0xA0, 0xFFFF, 0x4007, 2));          // runs past the end
  EXPECT_FALSE(Send(*c, 0xC2, 0, 0, {1}));                     // no flash in the boot loader
  // Every transfer is logged, refused ones included, so the count is 5. The third, outside RAM, is
  // logged with ok false.
  EXPECT_EQ(5u, c->Transfers().size());
  EXPECT_FALSE(c->Transfers()[2].ok);
}

TEST_F(UsbControllerTest, StartedImagesActByTheirRole) {
  auto c = kysim::SimulatedSystem::Instance().PlugUsbController(kysim::UsbControllerConfig{});
  // The role byte decides what a started image becomes. Role 1 turns the controller into the flash
  // programmer with product id 0x4720, role 9 makes it silent so no request is answered, and role
  // 2 turns it into a camera.
  StartFromRam(*c, Image(1, {1, 0, 0, 0}));
  EXPECT_EQ(ControllerState::FlashProgrammer, c->State());
  EXPECT_EQ(0x4720, c->ProductId());

  // A power cycle returns to the boot loader and clears RAM, so each image must be loaded again.
  c->PowerCycle();
  EXPECT_EQ(ControllerState::BootLoader, c->State());
  EXPECT_EQ(Bytes(4, 0), c->Ram(0x40003000, 4));  // RAM does not survive
  StartFromRam(*c, Image(9, {1, 0, 0, 0}));
  EXPECT_EQ(ControllerState::Silent, c->State());
  EXPECT_FALSE(Receive(*c, 0xA0, 0, 0, 1));

  c->PowerCycle();
  StartFromRam(*c, Image(2, {26, 4, 0, 1}));
  // A camera image removes the controller from the system and adds a camera. Its firmware version
  // is the id block's four version bytes, and its serial number comes from the controller's
  // config.
  EXPECT_TRUE(kysim::SimulatedSystem::Instance().UsbControllers().empty());
  auto cameras = kysim::SimulatedSystem::Instance().Cameras();
  ASSERT_EQ(1u, cameras.size());
  EXPECT_EQ((std::array<uint8_t, 4>{26, 4, 0, 1}), cameras[0]->Config().firmwareVersion);
  EXPECT_EQ(c->Config().camera.serialNumber, cameras[0]->Config().serialNumber);
}

TEST_F(UsbControllerTest, ProgrammerErasesWritesAndRestartsFromFlash) {
  kysim::UsbControllerConfig config;
  config.initialState = ControllerState::FlashProgrammer;
  auto c = kysim::SimulatedSystem::Instance().PlugUsbController(config);

  const Bytes image = Image(2, {27, 0, 0, 2});
  // A page that was not erased keeps its cleared bits.
  c->LoadSpiFlash(0, Bytes(256, 0x00));
  ASSERT_TRUE(Send(*c, 0xC2, 0, 0, image));
  EXPECT_EQ(Bytes(image.size(), 0x00), c->SpiFlash(0, image.size()));

  // Request 0xC4 with value 1 starts an erase. Reading 0xC4 reports 1 while it runs and 0 when
  // done, here after one busy poll, and the page then reads 0xFF.
  ASSERT_TRUE(Send(*c, 0xC4, 1, 0, {}));
  EXPECT_EQ(Bytes{1}, Receive(*c, 0xC4, 0, 0, 1));
  EXPECT_EQ(Bytes{0}, Receive(*c, 0xC4, 0, 0, 1));
  EXPECT_EQ(Bytes(256, 0xFF), c->SpiFlash(0, 256));
  ASSERT_TRUE(Send(*c, 0xC2, 0, 0, image));

  // 0xBA writes and 0xBB reads the device chosen by value (3 here) at offset index. Devices 0 to 7
  // exist, so value 8 is refused.
  ASSERT_TRUE(Send(*c, 0xBA, 3, 0x100, {9, 8, 7}));
  EXPECT_EQ(Bytes({9, 8, 7}), Receive(*c, 0xBB, 3, 0x100, 3));
  EXPECT_FALSE(Send(*c, 0xBA, 8, 0, {1}));  // no ninth device

  ASSERT_TRUE(Receive(*c, 0xB1, 0, 0, 1));
  auto cameras = kysim::SimulatedSystem::Instance().Cameras();
  ASSERT_EQ(1u, cameras.size());
  EXPECT_EQ((std::array<uint8_t, 4>{27, 0, 0, 2}), cameras[0]->Config().firmwareVersion);
}

TEST_F(UsbControllerTest, RestartBootsEepromWhenSpiHoldsNoCameraFirmware) {
  kysim::UsbControllerConfig config;
  config.initialState = ControllerState::FlashProgrammer;
  auto c = kysim::SimulatedSystem::Instance().PlugUsbController(config);
  // Device 0, written through 0xBA, receives a complete camera image.
  ASSERT_TRUE(Send(*c, 0xBA, 0, 0, Image(2, {28, 1, 1, 1})));
  // A cut-short image in SPI flash does not boot.
  Bytes cut = Image(2, {29, 0, 0, 0});
  cut.resize(40);
  // Only 40 of the 84 bytes reach SPI flash. The power cycle passes over that image and boots the
  // one on device 0, version 28.1.1.1.
  ASSERT_TRUE(Send(*c, 0xC2, 0, 0, cut));
  c->PowerCycle();
  auto cameras = kysim::SimulatedSystem::Instance().Cameras();
  ASSERT_EQ(1u, cameras.size());
  EXPECT_EQ((std::array<uint8_t, 4>{28, 1, 1, 1}), cameras[0]->Config().firmwareVersion);
}

TEST_F(UsbControllerTest, FaultKnobs) {
  kysim::UsbControllerConfig config;
  config.initialState = ControllerState::FlashProgrammer;
  auto c = kysim::SimulatedSystem::Instance().PlugUsbController(config);
  // FailTransfer(0xC2, 2) refuses only the second 0xC2 transfer; the first and third succeed.
  c->FailTransfer(0xC2, 2);
  EXPECT_TRUE(Send(*c, 0xC2, 0, 0, {1}));
  EXPECT_FALSE(Send(*c, 0xC2, 0, 1, {1}));
  EXPECT_TRUE(Send(*c, 0xC2, 0, 2, {1}));

  // While the erase never ends, every status poll keeps reporting 1.
  c->SetEraseNeverEnds(true);
  ASSERT_TRUE(Send(*c, 0xC4, 1, 1, {}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Bytes{1}, Receive(*c, 0xC4, 0, 1, 1));

  // VanishAfter(2) lets two more transfers succeed. The third fails and the controller drops out
  // of the system's list, and a power cycle brings it back in boot loader state.
  c->VanishAfter(2);
  EXPECT_TRUE(Send(*c, 0xBA, 0, 0, {1}));
  EXPECT_TRUE(Send(*c, 0xBA, 0, 4, {1}));
  EXPECT_FALSE(Send(*c, 0xBA, 0, 8, {1}));
  EXPECT_TRUE(kysim::SimulatedSystem::Instance().UsbControllers().empty());
  c->PowerCycle();
  EXPECT_EQ(1u, kysim::SimulatedSystem::Instance().UsbControllers().size());
  EXPECT_EQ(ControllerState::BootLoader, c->State());

  kysim::UsbControllerConfig pass;
  auto d = kysim::SimulatedSystem::Instance().PlugUsbController(pass);
  // Read passes are counted per RAM read. On pass 2 the first byte comes back XORed with 0x5A (7
  // becomes 0x5D), while the second byte is unchanged.
  d->CorruptRamReadPasses({2});
  for (int passNumber = 1; passNumber <= 3; ++passNumber) {
    ASSERT_TRUE(Send(*d, 0xA0, 0, 0x4000, {7, 7}));
    EXPECT_EQ(passNumber == 2 ? Bytes({7 ^ 0x5A, 7}) : Bytes({7, 7}), Receive(*d, 0xA0, 0, 0x4000, 2)) << passNumber;
  }
}

}  // namespace
