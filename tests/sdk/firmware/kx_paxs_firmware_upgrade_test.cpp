// The ZTS sensor module's firmware download through its simulated boot-strap
// loader: the packets as the module received them, the progress, the
// verification, the password setting and the recovery after a failure.
#include "firmware/kx_paxs_firmware_upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/camera/kx_zts_camera.h"
#include "core/control/extension_unit_command.h"
#include "core/logging/sdk_logger.h"
#include "core/util/sdk_sleep.h"
#include "firmware/boot_data_header.h"
#include "firmware/bsl_packet.h"
#include "header_fixtures.h"
#include "sdk/core/simulated_camera_fixture.h"
#include "simulator/extension_unit.h"
#include "simulator/sensor_module_mcu.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using fixtures::Bytes;

// A control image whose first four bytes are the version the application shows.
Bytes ControlImage(size_t size, std::array<uint8_t, 4> version) {
  Bytes bytes = fixtures::Filler(size, 0x31);
  std::copy(version.begin(), version.end(), bytes.begin());
  return bytes;
}

// A header whose content ends with the image.
Bytes BootData(size_t size) {
  // The header's content ends at size, and the 0x52 filler pads the image up to that length; size
  // must be at least the header's length, as every caller's 0x100 or more is.
  Bytes bytes = fixtures::ToBytes(fixtures::SampleV3EndingAt(static_cast<uint32_t>(size)));
  Bytes content = fixtures::Filler(size - bytes.size(), 0x52);
  bytes.insert(bytes.end(), content.begin(), content.end());
  return bytes;
}

// The module's convention: control image at 0x0, boot data at 0x10000.
Bytes PaxsFile(const Bytes& control, const Bytes& bootdata) {
  // This is the BinInfo block's own version, not the one the application shows; that one comes
  // from the control image's first four bytes.
  const uint8_t version[4] = {26, 1, 2, 3};
  // The two images follow the block directly, so the tests can patch the control length at file
  // offset 8 and the boot-data length at offset 16.
  return fixtures::Concat({fixtures::BinInfoBytes(version, 0x0, static_cast<uint32_t>(control.size()), 0x10000,
                                                  static_cast<uint32_t>(bootdata.size())),
                           control, bootdata});
}

// 32 bytes counting up from first, as 64 upper-case hex digits: first 0x10 gives "1011" through
// "2F".
std::string PasswordText(uint8_t first) {
  std::string text;
  for (int i = 0; i < 32; ++i) text += fmt::format("{:02X}", static_cast<uint8_t>(first + i));
  return text;
}

// Each test gets a freshly reset simulated ZTS camera, already opened, with its request log
// emptied.
class KxPAXSFirmwareUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting first means that no flash, password or fault from an earlier test carries over.
    kysim::SimulatedSystem::Instance().Reset();
    // Sleeps are recorded, not waited, so a test can check their lengths; TearDown puts the
    // previous function back.
    previousSleep_ = SetSdkSleepFunction([this](std::chrono::milliseconds d) { sleeps_.push_back(d); });
    device_ = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTS);
    device_->Stream().SetPacing(false);
    mcu_ = device_->ModuleMcu();
    camera_ = kytest::MakeCamera<KxZTSCamera>(0);
    ASSERT_EQ(0, camera_->Open());
    // Cleared after Open, so TunnelWrites and ModeSwitches count only what the test itself caused.
    device_->Extension()->ClearRequests();
  }
  void TearDown() override {
    // The camera is released while the simulated device still exists, and only then is the system
    // reset.
    camera_.reset();
    SetSdkSleepFunction(previousSleep_);
    kysim::SimulatedSystem::Instance().Reset();
  }

  // Every call writes the same name, so each file replaces the one before it.
  std::string WriteFile(const Bytes& bytes) { return dir_.Write("paxs.bin", fixtures::AsText(bytes)).string(); }

  int Upgrade(const Bytes& bytes) {
    // The callback appends every reported percentage in order, for tests that check the sequence
    // or its last value.
    return camera_->UpgradeSensorFW(WriteFile(bytes), [this](int p) { progress_.push_back(p); });
  }

  // The packets of one command, oldest first.
  std::vector<Bytes> Packets(uint8_t command) const {
    // Byte 3 of a loader packet is its command code; the size check skips packets too short to
    // carry one.
    std::vector<Bytes> packets;
    for (const auto& p : mcu_->BslPackets())
      if (p.size() > 3 && p[3] == command) packets.push_back(p);
    return packets;
  }

  // Counts tunnel writes: a clear low bit in the first data byte marks a write, and a set bit
  // marks the read that the reply hook below matches.
  int TunnelWrites() const {
    int count = 0;
    for (const auto& r : device_->Extension()->Requests())
      if (r.set && r.selector == XU_I2C_TUNNEL && (r.data[0] & 1) == 0) ++count;
    return count;
  }

  // Each set request on the loader-mode selector counts, whichever mode it asks for.
  int ModeSwitches() const {
    int count = 0;
    for (const auto& r : device_->Extension()->Requests())
      if (r.set && r.selector == XU_BSL_MODE) ++count;
    return count;
  }

  kytest::TempDir dir_;
  SdkSleepFunction previousSleep_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::shared_ptr<kysim::CameraDevice> device_;
  std::shared_ptr<kysim::SensorModuleMcu> mcu_;
  std::shared_ptr<KxZTSCamera> camera_;
  std::vector<int> progress_;
};

TEST_F(KxPAXSFirmwareUpgradeTest, CleanThenUpgradeGivesTheNewVersionAndHeader) {
  std::string version;
  ASSERT_EQ(0, camera_->GetPAXSFirmwareVersion(version));
  EXPECT_EQ("25.03.01.00", version);

  // A clean unlocks the loader, erases the first 0x40000 bytes to 0xFF and waits exactly once, for
  // 1000 ms.
  ASSERT_EQ(0, camera_->CleanSensorFW());
  EXPECT_TRUE(mcu_->BslUnlocked());
  EXPECT_EQ(Bytes(0x40000, 0xFF), mcu_->Flash(0, 0x40000));
  EXPECT_EQ(std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000)}, sleeps_);
  // The module stays in its loader: the application's registers are gone.
  EXPECT_EQ(-1, camera_->GetPAXSFirmwareVersion(version));

  const Bytes control = ControlImage(300, {26, 2, 0, 5});
  const Bytes bootdata = BootData(0x400);
  // An upgrade that succeeds puts the module back in its application and ends its progress at 100.
  ASSERT_EQ(0, Upgrade(PaxsFile(control, bootdata)));
  EXPECT_EQ(control, mcu_->Flash(0, control.size()));
  EXPECT_EQ(bootdata, mcu_->Flash(0x10000, bootdata.size()));
  EXPECT_EQ(kysim::ModuleMode::Application, mcu_->Mode());
  EXPECT_EQ(100, progress_.back());

  ASSERT_EQ(0, camera_->GetPAXSFirmwareVersion(version));
  EXPECT_EQ("26.02.00.05", version);
  auto header = std::make_unique<KxHeaderV3>();
  ASSERT_EQ(0, camera_->GetBootdataHeaderV3(header));
  // The header read back is the sample header that leads the boot data, so it came from flash at
  // 0x10000.
  EXPECT_EQ(fixtures::ToBytes(fixtures::SampleV3EndingAt(0x400)), fixtures::ToBytes(*header));
}

// 300 control bytes go out as 128, 128 and 44 data bytes at addresses 0, 128 and 256.
TEST_F(KxPAXSFirmwareUpgradeTest, ControlImageGoesOutIn128BytePackets) {
  ASSERT_EQ(0, camera_->CleanSensorFW());
  mcu_->ClearBslPackets();
  device_->Extension()->ClearRequests();
  ASSERT_EQ(0, Upgrade(PaxsFile(ControlImage(300, {26, 0, 0, 1}), BootData(0x100))));

  auto program = Packets(0x20);
  // The 0x100 bytes of boot data take two full packets of 128.
  ASSERT_EQ(5u, program.size());  // three of control, two of boot data
  const struct {
    size_t data;
    uint32_t address;
  } expected[] = {{128, 0}, {128, 128}, {44, 256}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(0x80, program[i][0]);
    // L is the data length plus 5, and the packet is 7 bytes longer than L: 128 bytes give L 133
    // and a 140-byte packet, 44 give L 49 and 56.
    EXPECT_EQ(expected[i].data + 5, program[i][1]);  // L, low byte
    EXPECT_EQ(expected[i].data + 5 + 7, program[i].size());
    EXPECT_EQ(expected[i].address, static_cast<uint32_t>(program[i][4] | program[i][5] << 8));
  }
  // Each packet went out with its first two bytes as the 16-bit register.
  std::vector<uint16_t> registers;
  for (const auto& r : device_->Extension()->Requests()) {
    // Only tunnel writes whose second data byte is 2 are taken; bytes 2 and 3 are read as a
    // big-endian register.
    if (r.set && r.selector == XU_I2C_TUNNEL && (r.data[0] & 1) == 0 && r.data[1] == 2) {
      registers.push_back(static_cast<uint16_t>(r.data[2] << 8 | r.data[3]));
    }
  }
  ASSERT_GE(registers.size(), 3u);
  // 0x80 is the packet's first byte and the low byte is L: 0x85 is 133 for a full packet, 0x31 is
  // 49 for the last 44 bytes.
  EXPECT_EQ((std::vector<uint16_t>{0x8085, 0x8085, 0x8031}), std::vector<uint16_t>(registers.begin(), registers.begin() + 3));
  // Six reports for five program packets: 0 comes first and exactly 100 comes last.
  EXPECT_EQ((std::vector<int>{0, 21, 42, 50, 74, 100}), progress_);
}

TEST_F(KxPAXSFirmwareUpgradeTest, VerificationRequestsAndBlocks) {
  ASSERT_EQ(0, camera_->CleanSensorFW());
  mcu_->ClearBslPackets();
  device_->Extension()->ClearRequests();
  // 0x18000 bytes of boot data are more than one verification request covers.
  ASSERT_EQ(0, Upgrade(PaxsFile(ControlImage(0x2C, {26, 0, 0, 1}), BootData(0x18000))));
  auto verify = Packets(0x26);
  // The control image is verified twice with identical requests, and the boot data is split at
  // 0x10000 bytes per request.
  ASSERT_EQ(4u, verify.size());  // control twice, then 0x10000 and 0x8000 of boot data
  // Both fields are little-endian 32-bit values: the address at bytes 4 to 7 and the length at
  // bytes 8 to 11.
  auto lengthOf = [](const Bytes& p) { return static_cast<uint32_t>(p[8] | p[9] << 8 | p[10] << 16 | p[11] << 24); };
  auto addressOf = [](const Bytes& p) { return static_cast<uint32_t>(p[4] | p[5] << 8 | p[6] << 16 | p[7] << 24); };
  EXPECT_EQ(0x2Cu, lengthOf(verify[0]));
  EXPECT_EQ(verify[0], verify[1]);
  EXPECT_EQ(0x10000u, addressOf(verify[2]));
  EXPECT_EQ(0x10000u, lengthOf(verify[2]));
  EXPECT_EQ(0x20000u, addressOf(verify[3]));
  EXPECT_EQ(0x8000u, lengthOf(verify[3]));
  EXPECT_EQ(16u, verify[0].size());
}

TEST_F(KxPAXSFirmwareUpgradeTest, BadBinInfoIsRefusedBeforeAnyPacket) {
  kytest::LogCapture capture({SdkLogger()});
  const Bytes control = ControlImage(100, {26, 0, 0, 1});
  const Bytes bootdata = BootData(0x200);
  Bytes longControl = PaxsFile(control, bootdata);
  // The control length now runs far past the file's end, and its sum with an offset wraps in 32
  // bits; it must still be refused as short.
  fixtures::PutLe32(longControl, 8, 0xFFFFFFF0u);  // wraps round in 32 bits
  Bytes longBootdata = PaxsFile(control, bootdata);
  // The boot data length is one byte more than the 0x200 bytes the file holds.
  fixtures::PutLe32(longBootdata, 16, 0x201);
  // 19 bytes is one short of the 20-byte BinInfo block, whose last length field ends at offset 20.
  const std::vector<Bytes> files = {Bytes(19, 0), longControl, longBootdata};
  for (const auto& file : files) {
    capture.Clear();
    // Each bad file is refused before a single tunnel write, with the same error text.
    EXPECT_EQ(-1, Upgrade(file));
    EXPECT_EQ(0, TunnelWrites());
    EXPECT_TRUE(capture.Contains(spdlog::level::err, "Firmware file is shorter"));
  }
  // A file that cannot be opened fails too, and a null progress callback is accepted.
  EXPECT_EQ(-1, camera_->UpgradeSensorFW((dir_ / "missing.bin").string(), nullptr));
  // Checked across the whole test: no loader packet went out for any of the refused files.
  EXPECT_TRUE(mcu_->BslPackets().empty());
}

// Boot data cut inside the content its header names, the BinInfo length
// matching the cut: refused before the first packet, the file named.
TEST_F(KxPAXSFirmwareUpgradeTest, BootdataCutInsideItsContentIsRefusedBeforeAnyPacket) {
  const Bytes whole = BootData(0x1000);
  // 125 is the version-3 header alone, 0x400 a cut partway through the content, and 0xFFF one byte
  // short of it.
  for (size_t cut : {size_t{125}, size_t{0x400}, size_t{0xFFF}}) {
    SCOPED_TRACE(cut);
    kytest::LogCapture capture({SdkLogger()});
    // The BinInfo length matches the cut, so the size check passes and only the header's content
    // end can refuse the file.
    const std::string path = WriteFile(PaxsFile(ControlImage(100, {26, 0, 0, 1}), Bytes(whole.begin(), whole.begin() + cut)));
    EXPECT_EQ(-1, camera_->UpgradeSensorFW(path, nullptr));
    EXPECT_EQ(0, TunnelWrites());
    EXPECT_TRUE(mcu_->BslPackets().empty());
    EXPECT_TRUE(capture.Contains(spdlog::level::err, "Firmware file " + path +
                                                         " has a boot-data image that ends before the end of the "
                                                         "content its header names"));
  }
  // The same content, left whole, passes after a clean, so it was the cut alone that was refused.
  ASSERT_EQ(0, camera_->CleanSensorFW());
  EXPECT_EQ(0, Upgrade(PaxsFile(ControlImage(100, {26, 0, 0, 1}), whole)));
  EXPECT_EQ(whole, mcu_->Flash(0x10000, whole.size()));
}

TEST_F(KxPAXSFirmwareUpgradeTest, PasswordSettingMustMatchTheModule) {
  // The module's password is 0x10 to 0x2F, which PasswordText(0x10) spells out.
  mcu_->SetBslPassword([] {
    std::array<uint8_t, 32> p{};
    for (int i = 0; i < 32; ++i) p[i] = static_cast<uint8_t>(0x10 + i);
    return p;
  }());
  const Bytes flash = mcu_->Flash(0, 16);
  // No setting: the factory password, which this module refuses.
  kytest::ScopedEnv noConfig("KYVEROSDK_CONFIG_PATH", dir_.Str().c_str());
  kytest::LogCapture capture({SdkLogger()});
  EXPECT_EQ(-1, camera_->CleanSensorFW());
  EXPECT_FALSE(mcu_->BslUnlocked());
  // A refused unlock stops the clean before anything is erased.
  EXPECT_EQ(flash, mcu_->Flash(0, 16));  // not erased
  EXPECT_TRUE(Packets(0x15).empty());
  // The error names the device by its friendly name.
  EXPECT_TRUE(capture.Contains(spdlog::level::err, device_->Config().friendlyName));

  dir_.Write("KxConfig.conf", "[ZTS]\nbsl_password = " + PasswordText(0x20) + "\n");
  // A well-formed password that differs from the module's is refused in the same way.
  EXPECT_EQ(-1, camera_->CleanSensorFW());
  EXPECT_FALSE(mcu_->BslUnlocked());

  dir_.Write("KxConfig.conf", "[ZTS]\nbsl_password = " + PasswordText(0x10) + "\n");
  EXPECT_EQ(0, camera_->CleanSensorFW());
  EXPECT_TRUE(mcu_->BslUnlocked());
  // Even after a successful unlock, no log line at any level holds the password text.
  for (const auto& line : capture.Lines()) EXPECT_EQ(std::string::npos, line.find(PasswordText(0x10))) << line;

  // A malformed setting: nothing reaches the module, not even the mode switch.
  dir_.Write("KxConfig.conf", "[ZTS]\nbsl_password = " + PasswordText(0x10).substr(2) + "\n");
  mcu_->ClearBslPackets();
  device_->Extension()->ClearRequests();
  capture.Clear();
  EXPECT_EQ(-1, camera_->CleanSensorFW());
  EXPECT_TRUE(mcu_->BslPackets().empty());
  // The setting is checked before the camera is switched into its loader.
  EXPECT_EQ(0, ModeSwitches());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "bsl_password"));
}

TEST_F(KxPAXSFirmwareUpgradeTest, RefusedCommandsFailTheClean) {
  struct Case {
    const char* name;
    int packet;  // 1 unlock, 2 mass erase
    uint8_t status;
  } cases[] = {{"unlock refused", 1, 0x02}, {"erase refused", 2, 0x05}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mcu_->LoadFlash(0, {1, 2, 3, 4});
    // The case's packet number counts loader packets sent during the clean, 1 being the unlock and
    // 2 the mass erase.
    mcu_->FailBslCommand(c.packet + 0, c.status);
    EXPECT_EQ(-1, camera_->CleanSensorFW());
    // LoadFlash restores the same four bytes on each pass, so this holds for each case, including
    // a refused erase after an accepted unlock.
    EXPECT_EQ(Bytes({1, 2, 3, 4}), mcu_->Flash(0, 4));  // nothing erased
  }
  // A NACK of the unlock packet fails the clean and leaves the loader locked.
  mcu_->NackBslPacket(1);
  EXPECT_EQ(-1, camera_->CleanSensorFW());
  EXPECT_FALSE(mcu_->BslUnlocked());
}

TEST_F(KxPAXSFirmwareUpgradeTest, WrongByteFailsTheVerification) {
  kytest::LogCapture capture({SdkLogger()});
  ASSERT_EQ(0, camera_->CleanSensorFW());
  // The byte is 200 bytes into the boot data at 0x10000, so the control image verifies and the
  // boot data does not.
  mcu_->CorruptFlashByte(0x10000 + 200);
  EXPECT_EQ(-1, Upgrade(PaxsFile(ControlImage(64, {26, 0, 0, 1}), BootData(0x300))));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "verificationCRC: "));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "verificationResponse: "));
  // A failed verification leaves the module in its loader rather than starting an application over
  // a bad image.
  EXPECT_EQ(kysim::ModuleMode::BootStrapLoader, mcu_->Mode());
}

// The loader's answers to a verification request that are not a CRC: a
// refused packet, a message reply (what the loader sends for a command it
// did not run), no answer at all and an acknowledgement whose reply is lost.
// The first pass over the control image
// only runs; a failure there is logged and the upgrade goes on.
TEST_F(KxPAXSFirmwareUpgradeTest, VerificationRepliesThatAreNoCrc) {
  // Packets after the clean: 1 program control, 2 and 3 verify it,
  // 4-9 program the boot data, 10 verify it.
  constexpr int kFirstControlCheck = 2, kSecondControlCheck = 3, kBootdataCheck = 10;
  // The expected error lines, each without its source line number, as LinesWithoutLineNumbers
  // returns them.
  const std::string verify = "[KxPAXSFirmwareUpgrade::BslVerifyRange] ";
  const std::string notAcknowledged = verify + "verificationResponse[0] is not 0x00, it is 0x";
  const std::string notVerificationReply = verify + "verificationResponse[4] is not 0x32, it is 0x";
  const std::string noAcknowledgement = verify + "verificationResponse[0]: no reply came";
  const std::string noReply = verify + "verificationResponse[4]: no reply came";
  enum Fault { Nack, MessageReply, Silent, ReplyLost };
  struct Case {
    const char* name;
    Fault fault;
    int packet;
    uint8_t code;  // the acknowledgement, or the message reply's status
    int result;
    std::vector<std::string> errors;
    bool bootdataSent;
  } cases[] = {
      {"first control check refused", Nack, kFirstControlCheck, kysim::kBslAckUnknownError, 0,
       {notAcknowledged + "55"}, true},
      {"first control check not run", MessageReply, kFirstControlCheck, kysim::kBslStatusInvalidRange, 0,
       {notVerificationReply + "3b"}, true},
      {"second control check refused", Nack, kSecondControlCheck, kysim::kBslAckChecksumIncorrect, -1,
       {notAcknowledged + "52"}, false},
      {"second control check not run", MessageReply, kSecondControlCheck, kysim::kBslStatusLocked, -1,
       {notVerificationReply + "3b"}, false},
      // A packet the module did not take has no acknowledgement byte, a lost reply no bytes: no byte is shown.
      {"loader silent at the second control check", Silent, kSecondControlCheck, 0, -1,
       {"UVC: Generic I2C Write Fail", noAcknowledgement}, false},
      {"reply lost at the second control check", ReplyLost, kSecondControlCheck, 0, -1,
       {"UVC: Generic I2C Read Fail", noReply}, false},
      {"boot data check refused", Nack, kBootdataCheck, kysim::kBslAckHeaderIncorrect, -1,
       {notAcknowledged + "51"}, true},
      {"boot data check not run", MessageReply, kBootdataCheck, kysim::kBslStatusUnknownCommand, -1,
       {notVerificationReply + "3b"}, true},
  };
  const Bytes control = ControlImage(64, {26, 4, 0, 2});
  const Bytes bootdata = BootData(0x300);
  const Bytes file = PaxsFile(control, bootdata);
  kytest::LogCapture capture({SdkLogger()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh clean with empty logs and no hook left over from the previous
    // case.
    ASSERT_EQ(0, camera_->CleanSensorFW());
    mcu_->ClearBslPackets();
    device_->Extension()->ClearRequests();
    progress_.clear();
    capture.Clear();
    device_->Extension()->SetRequestHook(nullptr);
    switch (c.fault) {
      case Nack: mcu_->NackBslPacket(c.packet, c.code); break;
      case MessageReply: mcu_->FailBslCommand(c.packet, c.code); break;
      // The loader answers packets up to the one before the check and none after, so the check
      // itself gets no acknowledgement.
      case Silent: mcu_->SilenceBslAfter(c.packet - 1); break;
      case ReplyLost: {
        // The tunnel refuses the read of the nth verification reply (12 bytes).
        const int nth = c.packet - kFirstControlCheck + 1;
        // The counter is shared so that each copy of the hook counts the same reads.
        auto seen = std::make_shared<int>(0);
        kysim::ExtensionUnit* unit = device_->Extension();
        unit->SetRequestHook([unit, seen, nth](const kysim::ExtensionUnitRequest& r) {
          // A set request on the tunnel with the read bit set and bytes 4 and 5 giving a length of
          // 12 is the read of a verification reply.
          const bool replyRead = r.set && r.selector == XU_I2C_TUNNEL && r.data.size() > 5 && (r.data[0] & 1) != 0 &&
                                 r.data[4] == 0 && r.data[5] == 12;
          // Only that read is stalled, once, so the acknowledgement before it still arrives.
          if (replyRead && ++*seen == nth) unit->AddFault({true, XU_I2C_TUNNEL, kysim::kRequestStalled, 1});
        });
        break;
      }
    }

    EXPECT_EQ(c.result, Upgrade(file));
    EXPECT_EQ(c.errors, capture.LinesWithoutLineNumbers(spdlog::level::err));
    const auto program = Packets(0x20);
    if (c.bootdataSent) {
      // One packet for the 64-byte control image and six for the 0x300 bytes of boot data (768 /
      // 128).
      EXPECT_EQ(7u, program.size());
      EXPECT_EQ(bootdata, mcu_->Flash(0x10000, bootdata.size()));
    } else {
      // The boot data is not sent over a control image that did not verify.
      EXPECT_EQ(1u, program.size());
      EXPECT_EQ(Bytes(bootdata.size(), 0xFF), mcu_->Flash(0x10000, bootdata.size()));
    }
    // The control-done line appears exactly when boot data went out, even after a failed first
    // check, since that check only runs.
    EXPECT_EQ(c.bootdataSent, capture.Contains(spdlog::level::info, "Verification mcu control done"));
    if (c.result == 0) {
      EXPECT_TRUE(capture.Contains(spdlog::level::info, "Verification bootdata done"));
      // A successful run switches loader mode exactly once, back to the application.
      EXPECT_EQ(1, ModeSwitches());
      EXPECT_EQ(kysim::ModuleMode::Application, mcu_->Mode());
      EXPECT_EQ(100, progress_.back());
    } else {
      // A failed check leaves the module in its loader: the application is not started over it.
      EXPECT_FALSE(capture.Contains("Verification bootdata done"));
      EXPECT_EQ(0, ModeSwitches());
      EXPECT_EQ(kysim::ModuleMode::BootStrapLoader, mcu_->Mode());
      EXPECT_TRUE(std::find(progress_.begin(), progress_.end(), 100) == progress_.end());
    }
  }
}

TEST_F(KxPAXSFirmwareUpgradeTest, InterruptedUpgradeRecoversWithCleanAndUpgrade) {
  const Bytes file = PaxsFile(ControlImage(600, {27, 1, 0, 0}), BootData(0x800));
  // after is the number of packets the loader answers before it falls silent; 0 instead runs
  // without silence and NACKs packet 3.
  for (int after : {0, 2, 5, 9}) {
    SCOPED_TRACE(after);
    ASSERT_EQ(0, camera_->CleanSensorFW());
    mcu_->SilenceBslAfter(after == 0 ? -1 : after);
    if (after == 0) mcu_->NackBslPacket(3);
    EXPECT_EQ(-1, Upgrade(file));
    EXPECT_EQ(kysim::ModuleMode::BootStrapLoader, mcu_->Mode());
  }
  ASSERT_EQ(0, camera_->CleanSensorFW());
  // A clean followed by a full upgrade restores the module after each kind of interruption.
  ASSERT_EQ(0, Upgrade(file));
  std::string version;
  ASSERT_EQ(0, camera_->GetPAXSFirmwareVersion(version));
  EXPECT_EQ("27.01.00.00", version);
}

TEST_F(KxPAXSFirmwareUpgradeTest, EmptyProgressFunctionMeansNoReports) {
  ASSERT_EQ(0, camera_->CleanSensorFW());
  // An empty std::function is treated as no callback, and the upgrade still completes.
  EXPECT_EQ(0, camera_->UpgradeSensorFW(WriteFile(PaxsFile(ControlImage(200, {26, 0, 0, 1}), BootData(0x200))),
                                        std::function<void(int)>()));
  std::string version;
  ASSERT_EQ(0, camera_->GetPAXSFirmwareVersion(version));
  EXPECT_EQ("26.00.00.01", version);
}

TEST_F(KxPAXSFirmwareUpgradeTest, VersionIsFourDecimalsOfTwoDigits) {
  mcu_->SetFirmwareVersion({24, 7, 1, 0});
  std::string version = "unchanged";
  ASSERT_EQ(0, camera_->GetPAXSFirmwareVersion(version));
  EXPECT_EQ("24.07.01.00", version);
  // In its loader the module has no application registers, so the read fails and leaves the string
  // unchanged.
  camera_->SetBSLMode(1);
  version = "unchanged";
  EXPECT_EQ(-1, camera_->GetPAXSFirmwareVersion(version));
  EXPECT_EQ("unchanged", version);
}

}  // namespace
