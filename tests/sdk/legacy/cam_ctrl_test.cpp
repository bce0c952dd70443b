// The older camera-control classes: transport packets, tunnel limits, the
// header-version probe, the sensor unique id and the boot-strap loader switch.
#include "legacy/cam_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "legacy/paxi_cam_ctrl.h"
#include "legacy/paxs_cam_ctrl.h"
#include "legacy_fixture.h"
#include "simulator/boot_data_header_bytes.h"
#include "simulator/image_processor.h"
#include "simulator/image_sensor.h"
#include "simulator/sensor_module_eeprom.h"
#include "simulator/sensor_module_mcu.h"

namespace {

using kysim::CameraKind;

// Selector of the PAXI register packet: the read test expects a SET and then a GET on it, each
// five bytes long.
constexpr uint32_t kRegisterSelector = 5;
// Selector of the tunnel packets that carry generic I2C traffic. The tests below also use it to
// fault module reads or to count them.
constexpr uint32_t kTunnelSelector = 6;
// Selector that SetBSLMode sends its one-byte mode on.
constexpr uint32_t kBslSelector = 12;

// Fixture for the control classes. LegacyTest supplies Plug, Requests, MakeControl, the recorded
// sleeps_ and the log checks used below.
class CamCtrlTest : public kytest::LegacyTest {
 protected:
  // A control object over the device plugged last, as KyveroCam::Open makes it.
  template <typename Ctrl>
  std::unique_ptr<Ctrl> Control(uint8_t smallBuffer = 1) {
    // Cameras() lists plugged devices in order, so the last index is the device plugged most
    // recently. Every test calls Plug before Control.
    const int index = static_cast<int>(kysim::SimulatedSystem::Instance().Cameras().size()) - 1;
    // smallBuffer fixes the tunnel packet size for the control's life: 1 gives 256-byte packets
    // and 0 gives 512-byte ones, as the tunnel-limit test checks.
    return MakeControl<Ctrl>(index, smallBuffer);
  }
};

TEST_F(CamCtrlTest, PaxiRegisterReadSendsTheSelectorFivePacketAndTakesBytesThreeAndFour) {
  auto device = Plug(CameraKind::ZTI);
  // Seeds register 0x5002 so the read has a known answer to return.
  device->Isp()->SetWord(0x5002, 0x029C);
  auto control = Control<PaxiCamCtrl>();
  // Making the control may already send requests. Clearing them here leaves only the read's own
  // traffic to count.
  device->Extension()->ClearRequests();

  uint16_t value = 0;
  ASSERT_EQ(0, control->UVC_AP1302_I2C_Read(0x5002, &value));
  EXPECT_EQ(0x029C, value);
  const auto requests = Requests(*device);
  ASSERT_EQ(2u, requests.size());
  EXPECT_TRUE(requests[0].set);
  EXPECT_EQ(kRegisterSelector, requests[0].selector);
  // The SET carries register 0x5002 high byte first in bytes 1 and 2, with bytes 3 and 4 left
  // zero.
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x50, 0x02, 0x00, 0x00}), requests[0].data);
  EXPECT_FALSE(requests[1].set);
  EXPECT_EQ(kRegisterSelector, requests[1].selector);
  // The GET asks for the same five bytes, and the 0x029C answer is taken from it.
  EXPECT_EQ(5u, requests[1].length);
}

TEST_F(CamCtrlTest, PaxsRegisterReadSendsAWidthFourTunnelPacketAndTakesBytesEightAndNine) {
  auto device = Plug(CameraKind::ZTS);
  device->Isp()->SetWord(0x3116, 0x000C);
  auto control = Control<PaxsCamCtrl>();
  device->Extension()->ClearRequests();

  uint16_t value = 0;
  ASSERT_EQ(0, control->UVC_AP1302_I2C_Read(0x3116, &value));
  EXPECT_EQ(0x000C, value);
  const auto requests = Requests(*device);
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(kTunnelSelector, requests[0].selector);
  // A tunnel packet is sent at the full 256-byte buffer size whatever its payload, so only its
  // first eight bytes are compared.
  EXPECT_EQ(256u, requests[0].length);
  // Register 0x3116 sits high byte first in bytes 4 and 5 of the packet.
  EXPECT_EQ((std::vector<uint8_t>{0x91, 0x04, 0xF0, 0x00, 0x31, 0x16, 0x00, 0x02}),
            std::vector<uint8_t>(requests[0].data.begin(), requests[0].data.begin() + 8));
  EXPECT_FALSE(requests[1].set);
  EXPECT_EQ(256u, requests[1].length);
}

TEST_F(CamCtrlTest, TunnelRefusesPacketsThatDoNotFitBeforeAnyRequest) {
  struct Case {
    bool write;
    uint8_t width;
    uint16_t length;
    uint8_t smallBuffer;
    bool sent;
  };
  // Each row gives direction, width, data length, buffer flag and whether a packet goes out. With
  // width 2 a read or write of 250 bytes fits a 256-byte packet and 506 fits a 512-byte one, so 6
  // bytes of each packet go beside the data; one byte more is refused. Widths 0 and 3 are refused.
  // Width 4 is accepted for a 2-byte write but refused for a read.
  const Case cases[] = {
      {false, 2, 250, 1, true},  {false, 2, 251, 1, false}, {false, 2, 506, 0, true}, {false, 2, 507, 0, false},
      {false, 0, 1, 1, false},   {false, 3, 1, 1, false},   {false, 4, 2, 1, false},  {true, 4, 2, 1, true},
      {true, 2, 250, 1, true},   {true, 2, 251, 1, false},  {true, 3, 1, 1, false},
  };
  auto device = Plug(CameraKind::ZTS);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.write ? "write" : "read") << " width " << int(c.width) << " length "
                                    << c.length << " small " << int(c.smallBuffer));
    // A new control is made per case, because the buffer size is fixed when the control is made.
    auto control = Control<PaxsCamCtrl>(c.smallBuffer);
    device->Extension()->ClearRequests();
    std::vector<uint8_t> data(c.length);
    const int result = c.write ? control->GenI2CWrite(0x48, c.width, 0x4000, c.length, data.data())
                               : control->GenI2CRead(0x48, c.width, 0x4000, c.length, data.data());
    const auto requests = Requests(*device);
    if (c.sent) {
      ASSERT_FALSE(requests.empty());
      // When a packet is sent, the first request is a full packet of the chosen buffer size.
      EXPECT_EQ(c.smallBuffer ? 256u : 512u, requests[0].length);
    } else {
      // A refused packet fails with -1 before anything reaches the device, so no request is
      // recorded.
      EXPECT_EQ(-1, result);
      EXPECT_TRUE(requests.empty());
    }
  }
}

TEST_F(CamCtrlTest, ARefusedGetIsAFailureAndAClosedControlSendsNothing) {
  auto device = Plug(CameraKind::ZTI);
  auto control = Control<PaxiCamCtrl>();
  std::array<uint8_t, 8> bytes{};
  // Six bytes asked of an eight-byte control: the unit refuses the length.
  EXPECT_NE(S_OK, control->ExtensionUnitGet(8, bytes.data(), 6));

  // Dropping the media source closes the control. After it, both the raw Get and the register read
  // fail without reaching the device.
  control->SetMediaSource(nullptr);
  device->Extension()->ClearRequests();
  EXPECT_EQ(E_FAIL, control->ExtensionUnitGet(8, bytes.data(), 8));
  uint16_t value = 0;
  EXPECT_EQ(-1, control->UVC_AP1302_I2C_Read(0x5002, &value));
  EXPECT_TRUE(Requests(*device).empty());
}

TEST_F(CamCtrlTest, CheckHeaderVerReadsUntilVersionTwoOrThreeOrElevenReads) {
  {
    kysim::CameraConfig config = kysim::CameraConfig::Default(CameraKind::ZTI);
    config.bootDataHeader = std::vector<uint8_t>{};  // erased: reads 0xFF
    auto device = Plug(config);
    auto control = Control<PaxiCamCtrl>();
    device->Extension()->ClearRequests();
    // An erased header keeps answering 0xFF, which is neither 2 nor 3, so the probe stops only
    // after its eleventh read and returns 255.
    EXPECT_EQ(255, control->CheckHeaderVer());
    EXPECT_EQ(22u, Requests(*device).size());  // eleven reads of SET and GET
  }
  kysim::SimulatedSystem::Instance().Reset();
  {
    auto device = Plug(CameraKind::ZTS);
    auto control = Control<PaxsCamCtrl>();
    int reads = 0;
    // The version byte reads 1, 1, then 3.
    device->Extension()->SetRequestHook([&](const kysim::ExtensionUnitRequest& request) {
      // Each tunnel SET starts a read, so the hook counts reads there. It then reloads the MCU
      // byte at 0x4000 before the matching GET fetches it: reads 1 and 2 see 1, and read 3 sees 3.
      if (request.set && request.selector == kTunnelSelector) {
        ++reads;
        device->ModuleMcu()->Load(0x4000, {static_cast<uint8_t>(reads < 3 ? 1 : 3)});
      }
    });
    EXPECT_EQ(3, control->CheckHeaderVer());
    // Three reads show that the probe stops as soon as version 3 appears rather than using all
    // eleven.
    EXPECT_EQ(3, reads);
    // The hook captures device and reads by reference, so it is removed before they go out of
    // scope.
    device->Extension()->SetRequestHook(nullptr);
  }
}

TEST_F(CamCtrlTest, CheckHeaderVerFailsWhenTheAddressCannotBeSet) {
  auto device = Plug(CameraKind::ZTI);
  auto control = Control<PaxiCamCtrl>();
  // Every tunnel SET is refused, so the first address write fails and CheckHeaderVer returns -1 at
  // once. The log line shows the failure came through GenI2CRead.
  device->Extension()->AddFault({.set = true, .selector = kTunnelSelector});
  EXPECT_EQ(-1, control->CheckHeaderVer());
  EXPECT_TRUE(LoggedLine("[CamCtrl::GenI2CRead]"));
}

TEST_F(CamCtrlTest, PaxiUniqueIdComesFromTheVersionThreeHeader) {
  auto device = Plug(CameraKind::ZTI);
  auto control = Control<PaxiCamCtrl>();
  char text[64] = {};
  ASSERT_EQ(0, control->GetUniqueSensorID(text));
  // The default ZTI module carries a version-3 header holding the id, so the id is read straight
  // from there.
  EXPECT_STREQ("21570A315C109E4207D36618B42F8001", text);
  // With the id in the header, no settle waits are recorded.
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(CamCtrlTest, PaxiUniqueIdComesFromTheSensorWhenTheHeaderHasNone) {
  struct Case {
    const char* name;
    bool fixChecksumErased;  // else no version-3 header at all
    uint8_t sensorId;
    uint16_t chipId;
    bool standby;
  };
  // Three cases where the header gives no id: a version-3 header whose fixChecksum reads 0xFFFF, a
  // version-2 header, and a sensor starting in standby. In each, the id is expected from the
  // sensor at sensorI2cId.
  const Case cases[] = {
      {"fix checksum 0xFFFF, chip 0x2557 at 0x6C", true, 0x6C, 0x2557, false},
      {"version 2 header, another chip at 0x20", false, 0x20, 0x1234, false},
      {"sensor in standby", true, 0x6C, 0x2557, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case plugs its own device, so the system and the recorded sleeps are cleared first.
    kysim::SimulatedSystem::Instance().Reset();
    sleeps_.clear();
    kysim::CameraConfig config = kysim::CameraConfig::Default(CameraKind::ZTI);
    config.sensorI2cId = c.sensorId;
    config.sensorChipId = c.chipId;
    if (c.fixChecksumErased) {
      auto fields = kysim::HeaderV3Fields{};
      fields.fixChecksum = 0xFFFF;
      config.bootDataHeader = kysim::HeaderV3Bytes(fields);
    } else {
      config.bootDataHeader = kysim::HeaderV2Bytes(kysim::HeaderV2Fields{});
    }
    auto device = Plug(config);
    // Standby is set before the control is made, yet the same fuse id is still expected, so the
    // call must read the sensor from standby too.
    if (c.standby) device->Isp()->SetStandby(true);
    auto control = Control<PaxiCamCtrl>();
    char text[64] = {};
    ASSERT_EQ(0, control->GetUniqueSensorID(text));
    // The fuse register at base + 14 comes first.
    const auto fuse = kysim::ImageSensor::FuseWordsFor(config.sensorUniqueId);
    std::string expected;
    char word[5];
    // The eight fuse words print from index 7 down to 0, each as four upper-case hex digits,
    // giving the 32-character id.
    for (int k = 7; k >= 0; --k) {
      std::snprintf(word, sizeof word, "%04X", fuse[k]);
      expected += word;
    }
    EXPECT_EQ(expected, text);
    // Only the 500 ms waits are counted and shorter ones are ignored. Exactly two such waits are
    // expected in every case, standby or not.
    const std::vector<long long> settle{500, 500};
    std::vector<long long> longWaits;
    for (long long ms : sleeps_) {
      if (ms == 500) longWaits.push_back(ms);
    }
    EXPECT_EQ(settle, longWaits);
  }
}

TEST_F(CamCtrlTest, PaxiUniqueIdWithoutASensorFails) {
  kysim::CameraConfig config = kysim::CameraConfig::Default(CameraKind::ZTI);
  // An erased header together with a sensor id of 0 leaves neither source for the id.
  config.bootDataHeader = std::vector<uint8_t>{};
  config.sensorI2cId = 0;
  Plug(config);
  auto control = Control<PaxiCamCtrl>();
  char text[64] = "untouched";
  EXPECT_EQ(-1, control->GetUniqueSensorID(text));
  // Nothing is written to the text on failure.
  EXPECT_STREQ("untouched", text);
  EXPECT_TRUE(LoggedLine("Check Sensor SID Fail!"));
}

TEST_F(CamCtrlTest, PaxiHeaderReadFailureGivesMinusOneNotZeros) {
  auto device = Plug(CameraKind::ZTI);
  auto control = Control<PaxiCamCtrl>();
  std::array<uint8_t, 125> header{};
  // Every tunnel GET is refused, so the header bytes never arrive. Both header readers must then
  // report -1 rather than hand back the zero-filled buffer.
  device->Extension()->AddFault({.set = false, .selector = kTunnelSelector});
  EXPECT_EQ(-1, control->GetBootdataHeaderV3(header.data()));
  EXPECT_EQ(-1, control->GetBootdataHeader(header.data()));
  // A null buffer is refused with -1 as well.
  EXPECT_EQ(-1, control->GetBootdataHeaderV3(nullptr));
}

TEST_F(CamCtrlTest, PaxsUniqueIdComesFromTheHeaderOnly) {
  {
    Plug(CameraKind::ZTS);
    auto control = Control<PaxsCamCtrl>();
    char text[64] = {};
    ASSERT_EQ(0, control->GetUniqueSensorID(text));
    // On PAXS the id comes only from the version-3 header.
    EXPECT_STREQ("21570B44197A03E56D9211C85B36F002", text);
  }
  kysim::SimulatedSystem::Instance().Reset();
  {
    kysim::CameraConfig config = kysim::CameraConfig::Default(CameraKind::ZTS);
    config.bootDataHeader = kysim::HeaderV2Bytes(kysim::HeaderV2Fields{});
    Plug(config);
    auto control = Control<PaxsCamCtrl>();
    char text[64] = "untouched";
    // A version-2 header holds no id: the call still answers 0 and leaves the text alone.
    EXPECT_EQ(0, control->GetUniqueSensorID(text));
    EXPECT_STREQ("untouched", text);
  }
  kysim::SimulatedSystem::Instance().Reset();
  {
    kysim::CameraConfig config = kysim::CameraConfig::Default(CameraKind::ZTS);
    auto fields = kysim::HeaderV3Fields{};
    fields.fixChecksum = 0xFFFF;
    // Unlike PAXI, which falls back to the sensor in this case, PAXS treats a version-3 header
    // with fixChecksum 0xFFFF as a failure.
    config.bootDataHeader = kysim::HeaderV3Bytes(fields);
    Plug(config);
    auto control = Control<PaxsCamCtrl>();
    char text[64] = "untouched";
    EXPECT_EQ(-1, control->GetUniqueSensorID(text));
  }
}

TEST_F(CamCtrlTest, SensorRegisterReadGivesUpAfterNineteenBusyPolls) {
  // With 18 busy answers the read still succeeds; with 19 it returns -1.
  for (int busy : {18, 19}) {
    SCOPED_TRACE(busy);
    kysim::SimulatedSystem::Instance().Reset();
    auto device = Plug(CameraKind::ZTI);
    auto control = Control<PaxiCamCtrl>();
    device->Isp()->SetAdvancedI2cBusy(busy);
    uint16_t value = 0;
    EXPECT_EQ(busy < 19 ? 0 : -1, control->AdvReadSensorRegister(0x6C, 0x3000, &value));
    if (busy < 19) {
      // Once the engine is free, the sensor answers 0x2557 at register 0x3000.
      EXPECT_EQ(0x2557, value);
    }
  }
  // The log is shared across both iterations, so this line comes from the 19-poll case.
  EXPECT_TRUE(LoggedLine("I2C BUS 1 Check Fail!"));
}

TEST_F(CamCtrlTest, SensorRegisterWriteRunsTheEngineSequence) {
  auto device = Plug(CameraKind::ZTI);
  auto control = Control<PaxiCamCtrl>();
  device->Isp()->ClearWrites();
  ASSERT_EQ(0, control->AdvWriteSensorRegister(0x6C, 0x304A, 0x0210));
  std::vector<std::pair<uint32_t, uint16_t>> writes;
  for (const auto& write : device->Isp()->Writes()) {
    // Only two-byte writes form the engine sequence. Each one is joined high byte first into a
    // single word for comparison.
    if (write.data.size() == 2) writes.emplace_back(write.reg, static_cast<uint16_t>((write.data[0] << 8) | write.data[1]));
  }
  // Seven writes in a fixed order. The value 0x0210 goes to 0x60A2 and the register 0x304A to
  // 0x60A6, the low byte of the 0x60A4 word is the sensor id 0x6C, and 0x60AC is written last.
  const std::vector<std::pair<uint32_t, uint16_t>> expected{{0x60A8, 0}, {0x60AA, 2}, {0x60A0, 0}, {0x60A2, 0x0210},
                                                            {0x60A4, 0xF36C}, {0x60A6, 0x304A}, {0x60AC, 0x0301}};
  EXPECT_EQ(expected, writes);
}

// Any refused step ends the access with -1: no later register of the sequence
// is written, and a read leaves the caller's value as it was.
TEST_F(CamCtrlTest, SensorRegisterAccessFailsAtTheFirstRefusedStep) {
  // The engine registers in the order that both reads and writes program them.
  const uint32_t sequence[] = {0x60A8, 0x60AA, 0x60A0, 0x60A2, 0x60A4, 0x60A6, 0x60AC};
  for (const bool read : {true, false}) {
    for (const uint32_t refused : sequence) {
      SCOPED_TRACE(testing::Message() << (read ? "read" : "write") << " refused at 0x" << std::hex << refused);
      kysim::SimulatedSystem::Instance().Reset();
      auto device = Plug(CameraKind::ZTI);
      auto control = Control<PaxiCamCtrl>();
      device->Isp()->ClearWrites();
      // Refuses writes to this one register only, so the steps before it still land.
      device->Isp()->FailWrites(refused);
      // 0xBEEF marks the value so a failed read can be shown to leave it untouched.
      uint16_t value = 0xBEEF;
      const int result = read ? control->AdvReadSensorRegister(0x6C, 0x3000, &value)
                              : control->AdvWriteSensorRegister(0x6C, 0x304A, 0x0210);
      EXPECT_EQ(-1, result);
      EXPECT_EQ(0xBEEF, value);
      std::vector<uint32_t> written;
      for (const auto& write : device->Isp()->Writes()) written.push_back(write.reg);
      const auto at = std::find(std::begin(sequence), std::end(sequence), refused);
      // The recorded writes must be exactly the part of the sequence before the refused register,
      // which shows the access stops at the first failure.
      EXPECT_EQ(std::vector<uint32_t>(std::begin(sequence), at), written) << "the steps before the refused one";
    }
  }
  kysim::SimulatedSystem::Instance().Reset();
  auto device = Plug(CameraKind::ZTI);
  auto control = Control<PaxiCamCtrl>();
  // A refused read of 0x60A4 also fails the access. Clearing the fault then lets the same control
  // read 0x2557, so a failed access does not block the next one.
  device->Isp()->FailReads(0x60A4);
  uint16_t value = 0xBEEF;
  EXPECT_EQ(-1, control->AdvReadSensorRegister(0x6C, 0x3000, &value));
  EXPECT_EQ(0xBEEF, value);
  device->Isp()->ClearReadFaults();
  EXPECT_EQ(0, control->AdvReadSensorRegister(0x6C, 0x3000, &value));
  EXPECT_EQ(0x2557, value);
}

TEST_F(CamCtrlTest, BootStrapLoaderModeSendsSelectorTwelveAndWaits) {
  auto device = Plug(CameraKind::ZTS);
  auto control = Control<PaxsCamCtrl>();
  device->Extension()->ClearRequests();
  EXPECT_EQ(0, control->SetBSLMode(1));
  EXPECT_EQ(0, control->SetBSLMode(0));
  // Mode 2 is not supported: it sends nothing and logs a line, yet still answers 0.
  EXPECT_EQ(0, control->SetBSLMode(2));
  const auto requests = Requests(*device);
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(kBslSelector, requests[0].selector);
  EXPECT_EQ(std::vector<uint8_t>{1}, requests[0].data);
  EXPECT_EQ(std::vector<uint8_t>{0}, requests[1].data);
  // Each of the three calls waits 10 ms, the unsupported one included.
  EXPECT_EQ((std::vector<long long>{10, 10, 10}), sleeps_);
  EXPECT_TRUE(LoggedLine("Do not support this mode: 2"));
}

// Three ids are accepted. 0x4336, one above the accepted 0x4335, is rejected, and so is 0.
TEST(PaxsProductIds, SelectTheFamily) {
  EXPECT_TRUE(IsPaxsProductId(0x4335));
  EXPECT_TRUE(IsPaxsProductId(0x3144));
  EXPECT_TRUE(IsPaxsProductId(0x5335));
  EXPECT_FALSE(IsPaxsProductId(0x4336));
  EXPECT_FALSE(IsPaxsProductId(0));
}

}  // namespace
