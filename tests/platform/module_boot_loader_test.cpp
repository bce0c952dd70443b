// The ZTS module microcontroller's boot-strap loader as a host sees it on the
// bus: packet checks, lock, erase, program, verification and the fault knobs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "simulator/camera_device.h"
#include "simulator/sensor_module_mcu.h"
#include "simulator/simulated_system.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Computes a reflected CRC over the bytes with polynomial 0xEDB88320, starting from all ones and
// returning the register without a final inversion. Both the packets built here and the loader's
// replies are checked with it.
uint32_t Crc(const Bytes& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc;
}

void Le32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Frames a core the way the loader takes it: byte 0x80, the core length as 16 bits little-endian,
// the core, then the core's CRC little-endian. A one-byte core {0x15} becomes 3 + 1 + 4 = 8 bytes,
// and a length above 65535 keeps only its low 16 bits.
Bytes Packet(const Bytes& core) {
  Bytes p;
  p.reserve(core.size() + 7);
  p.push_back(0x80);
  p.push_back(static_cast<uint8_t>(core.size()));
  p.push_back(static_cast<uint8_t>(core.size() >> 8));
  for (uint8_t b : core) p.push_back(b);
  Le32(p, Crc(core));
  return p;
}

class ModuleBootLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    camera_ = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTS);
    mcu_ = camera_->ModuleMcu();
    mcu_->SetMode(kysim::ModuleMode::BootStrapLoader);
  }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }

  // Sends the packet as the tunnel carries it and returns the acknowledgement (-1: not acknowledged).
  int Send(const Bytes& packet) {
    // The first two packet bytes become the register address, so a one-byte core goes to 0x8001.
    // The rest is the write's data, and the acknowledgement byte is read back from that same
    // register.
    const uint32_t reg = static_cast<uint32_t>(packet[0] << 8 | packet[1]);
    if (!mcu_->Write(reg, 2, packet.data() + 2, packet.size() - 2)) return -1;
    uint8_t ack = 0xEE;
    if (!mcu_->Read(reg, 2, &ack, 1)) return -1;
    return ack;
  }
  Bytes Reply(size_t length) {
    Bytes reply(length);
    // A failed read gives an empty vector, which callers reject by its size.
    if (!mcu_->Read(0x8000, 2, reply.data(), length)) return {};
    return reply;
  }
  // Status of a message reply; -1 without one.
  int Command(const Bytes& core) {
    if (Send(Packet(core)) != 0) return -1;
    Bytes reply = Reply(9);
    // A reply counts only at its full nine bytes, with 0x08 first and 0x3B at offset 3. The CRC of
    // offsets 3 and 4 must match offsets 5 to 8, and offset 4 is returned as the status; bytes 1
    // and 2 are not checked.
    if (reply.size() != 9 || reply[0] != 0x08 || reply[3] != 0x3B) return -1;
    EXPECT_EQ(Crc(Bytes(reply.begin() + 3, reply.begin() + 5)),
              static_cast<uint32_t>(reply[5] | reply[6] << 8 | reply[7] << 16 | reply[8] << 24));
    return reply[4];
  }
  Bytes Unlock(uint8_t fill = 0xFF) {
    // The 33-byte core is command byte 0x21 followed by 32 password bytes, all set to fill.
    Bytes core(33, fill);
    core[0] = 0x21;
    return core;
  }
  // The core is command 0x20, then the target address little-endian, then the bytes to write
  // there.
  static Bytes Program(uint32_t address, const Bytes& data) {
    Bytes core;
    core.reserve(5 + data.size());
    core.push_back(0x20);
    Le32(core, address);
    for (uint8_t b : data) core.push_back(b);
    return core;
  }

  std::shared_ptr<kysim::CameraDevice> camera_;
  std::shared_ptr<kysim::SensorModuleMcu> mcu_;
};

TEST_F(ModuleBootLoaderTest, MalformedPacketsAreNotAcknowledgedAsGood) {
  // Flipping one bit of the last CRC byte must be answered 0x52, and dropping the last byte leaves
  // the packet one short of its declared length, answered 0x54.
  Bytes badCrc = Packet({0x15});
  badCrc.back() ^= 1;
  EXPECT_EQ(0x52, Send(badCrc));
  Bytes shortPacket = Packet({0x15});
  shortPacket.pop_back();
  EXPECT_EQ(0x54, Send(shortPacket));
  // A header that declares a zero length is answered 0x53.
  EXPECT_EQ(0x53, Send({0x80, 0x00, 0x00, 0, 0, 0, 0}));
  // Not a packet at all: not acknowledged on the bus, no reply waiting.
  const uint8_t word[2] = {0, 9};
  // A plain register write is refused while the loader runs, and there is no reply to read at
  // 0x8001.
  EXPECT_FALSE(mcu_->Write(0x3116, 2, word, 2));
  uint8_t byte = 0;
  EXPECT_FALSE(mcu_->Read(0x8001, 2, &byte, 1));
}

TEST_F(ModuleBootLoaderTest, LockedLoaderRefusesUntilThePasswordMatches) {
  // The bytes at 0x100 must survive the refused commands, which shows that neither erase nor
  // program ran while the loader was locked.
  mcu_->LoadFlash(0x100, {1, 2, 3});
  EXPECT_EQ(0x01, Command({0x15}));
  EXPECT_EQ(0x01, Command(Program(0, {0})));
  // An all-0x00 password is refused. The next test shows that all 0xFF matches before any password
  // is set.
  EXPECT_EQ(0x02, Command(Unlock(0x00)));
  EXPECT_FALSE(mcu_->BslUnlocked());
  EXPECT_EQ(Bytes({1, 2, 3}), mcu_->Flash(0x100, 3));

  std::array<uint8_t, 32> password{};
  password.fill(0x5A);
  mcu_->SetBslPassword(password);
  // Once the password is all 0x5A, the all-0xFF password is refused too.
  EXPECT_EQ(0x02, Command(Unlock()));
  EXPECT_EQ(0x00, Command(Unlock(0x5A)));
  EXPECT_TRUE(mcu_->BslUnlocked());
  // Entering the loader again locks it.
  mcu_->SetMode(kysim::ModuleMode::BootStrapLoader);
  EXPECT_FALSE(mcu_->BslUnlocked());
}

TEST_F(ModuleBootLoaderTest, EraseProgramVerifyAndStartTheApplication) {
  ASSERT_EQ(0, Command(Unlock()));
  // The profile record at 0x4100 is kept aside before the erase, so the end of the test can show
  // that the erase leaves it alone.
  const Bytes record = mcu_->Dump(0x4100, 8);
  ASSERT_EQ(0, Command({0x15}));
  // Command 0x15 leaves all 0x40000 flash bytes at 0xFF.
  EXPECT_EQ(Bytes(0x40000, 0xFF), mcu_->Flash(0, 0x40000));
  // Leaving the loader over an erased control image keeps the loader.
  mcu_->SetMode(kysim::ModuleMode::Application);
  EXPECT_EQ(kysim::ModuleMode::BootStrapLoader, mcu_->Mode());

  // The first four bytes at 0 come back as FirmwareVersion once the application runs. The 0xAA at
  // offset 4 is there for the bit-clearing check below.
  ASSERT_EQ(0, Command(Program(0x0, {30, 1, 2, 3, 0xAA})));
  Bytes header(125, 0x11);
  header[0] = 3;
  ASSERT_EQ(0, Command(Program(0x10000, header)));
  // Two bytes at 0x3FFFF would end at 0x40001, one past the 0x40000-byte flash, so the write is
  // refused with 0x05.
  EXPECT_EQ(0x05, Command(Program(0x3FFFF, {1, 2})));  // past the flash's end
  // Programming only clears bits.
  ASSERT_EQ(0, Command(Program(0x0, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F})));
  // 0xAA & 0x0F = 0x0A: writing 0x0F over 0xAA clears bits but sets none, and the 0xFF bytes leave
  // offsets 0 to 3 unchanged.
  EXPECT_EQ(0x0A, mcu_->Flash(4, 1)[0]);

  Bytes verify;
  verify.push_back(0x26);
  Le32(verify, 0x10000);
  Le32(verify, 125);
  // Command 0x26 asks for the CRC of 125 bytes from 0x10000. Its 12-byte reply has 0x32 at offset
  // 3 and the CRC little-endian at offsets 4 to 7, which must equal the CRC of the header written
  // there.
  ASSERT_EQ(0, Send(Packet(verify)));
  Bytes reply = Reply(12);
  ASSERT_EQ(12u, reply.size());
  EXPECT_EQ(0x32, reply[3]);
  EXPECT_EQ(Crc(header), static_cast<uint32_t>(reply[4] | reply[5] << 8 | reply[6] << 16 | reply[7] << 24));

  // With a control image programmed, the switch to the application now holds, and the header
  // written at 0x10000 reads back at 0x4000.
  mcu_->SetMode(kysim::ModuleMode::Application);
  EXPECT_EQ(kysim::ModuleMode::Application, mcu_->Mode());
  EXPECT_EQ((std::array<uint8_t, 4>{30, 1, 2, 3}), mcu_->FirmwareVersion());
  EXPECT_EQ(header, mcu_->Dump(0x4000, 125));
  EXPECT_EQ(record, mcu_->Dump(0x4100, 8));  // the profile record is not in the erased flash
}

TEST_F(ModuleBootLoaderTest, FaultKnobs) {
  ASSERT_EQ(0, Command(Unlock()));
  // The first packet after this call is still handled, and the second is acknowledged with 0x55
  // instead.
  mcu_->NackBslPacket(2, 0x55);
  EXPECT_EQ(0, Command({0x15}));
  EXPECT_EQ(0x55, Send(Packet({0x15})));

  mcu_->FailBslCommand(1, 0x07);
  // The next command answers status 0x07 and is not carried out, so offset 0 stays erased at 0xFF.
  EXPECT_EQ(0x07, Command(Program(0, {0x12})));
  EXPECT_EQ(0xFF, mcu_->Flash(0, 1)[0]);  // not run

  mcu_->CorruptFlashByte(1);
  // With byte 1 corrupted, the second of two 0x10 bytes reads back as 0x11.
  ASSERT_EQ(0, Command(Program(0, {0x10, 0x10})));
  EXPECT_EQ(Bytes({0x10, 0x11}), mcu_->Flash(0, 2));

  mcu_->SilenceBslAfter(1);
  // After one answered packet the loader stops responding, and Send reports the failed bus
  // transfer as -1.
  EXPECT_EQ(0, Command({0x15}));
  EXPECT_EQ(-1, Send(Packet({0x15})));
  mcu_->SetMode(kysim::ModuleMode::BootStrapLoader);  // entering again revives it
  // Entering the loader again ends the silence but also relocks it, so the erase is refused with
  // 0x01.
  EXPECT_EQ(0x01, Command({0x15}));
  EXPECT_FALSE(mcu_->BslPackets().empty());
}

}  // namespace
