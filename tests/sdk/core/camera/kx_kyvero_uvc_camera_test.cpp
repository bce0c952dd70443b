// The maker's cameras over their extension unit: firmware version and tunnel
// buffer size, generic I2C transfers, boot-data headers, UVC reset, the
// boot-strap switch and the firmware gate of the camera-held profile.
#include "core/camera/kx_kyvero_uvc_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/kx_zti_camera.h"
#include "core/camera/kx_zts_camera.h"
#include "core/logging/sdk_logger.h"
#include "firmware/boot_data_header.h"
#include "simulated_camera_fixture.h"
#include "simulator/boot_data_header_bytes.h"
#include "simulator/extension_unit.h"
#include "simulator/sensor_module_eeprom.h"
#include "simulator/sensor_module_mcu.h"
#include "support/log_capture.h"

namespace {

using kysim::CameraKind;
using Version = std::array<uint8_t, 4>;

// The extension-unit selector that carries generic I2C packets; the tests compare both SET and GET
// requests against it.
constexpr uint8_t kTunnel = 6;

class KxKyveroUVCCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  // Reset on both ends, so devices plugged here never reach the next test.
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }

  std::shared_ptr<kysim::CameraDevice> Plug(CameraKind kind, Version firmware = {24, 7, 3, 0}) {
    kysim::CameraConfig config = kysim::CameraConfig::Default(kind);
    config.firmwareVersion = firmware;
    return Plug(config);
  }
  std::shared_ptr<kysim::CameraDevice> Plug(const kysim::CameraConfig& config) {
    device_ = kysim::SimulatedSystem::Instance().PlugCamera(config);
    device_->Stream().SetPacing(false);
    return device_;
  }

  // A camera over the last plugged device, opened, with the unit's record cleared.
  template <typename Camera = KxZTICamera>
  std::shared_ptr<Camera> Opened() {
    // This targets the most recently plugged device, so Opened follows the latest Plug even when a
    // test plugs several cameras.
    auto camera = kytest::MakeCamera<Camera>(static_cast<int>(kysim::SimulatedSystem::Instance().Cameras().size()) - 1);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a helper that
    // returns a value.
    EXPECT_EQ(0, camera->Open());
    // Clears the traffic from open itself, such as the version read, so Requests shows only what
    // the test triggers.
    device_->Extension()->ClearRequests();
    return camera;
  }

  std::vector<kysim::ExtensionUnitRequest> Requests() const { return device_->Extension()->Requests(); }

  // The first bytes of the data of request i.
  std::vector<uint8_t> PacketHead(size_t i, size_t count = 6) const {
    auto requests = Requests();
    // Returns empty when the request is missing or too short, so the comparison fails instead of
    // reading past the end.
    if (i >= requests.size() || requests[i].data.size() < count) return {};
    return std::vector<uint8_t>(requests[i].data.begin(), requests[i].data.begin() + count);
  }

  std::shared_ptr<kysim::CameraDevice> device_;
};

struct FirmwareCase {
  Version bytes;
  const char* text;
  uint8_t smallBuffer;
};

// Small (256-byte) buffers are chosen when the first byte is 24 or more, or the second is 12 or
// more. Fields print as two zero-padded digits, and wider numbers such as 100 print in full.
TEST_F(KxKyveroUVCCameraTest, FirmwareVersionPicksTheTunnelBufferSize) {
  const FirmwareCase cases[] = {
      {{24, 7, 3, 0}, "24.07.03.00", 1},
      {{23, 11, 0, 0}, "23.11.00.00", 0},
      {{22, 12, 0, 0}, "22.12.00.00", 1},  // minor above 11
      {{23, 12, 5, 9}, "23.12.05.09", 1},
      {{1, 0, 0, 0}, "01.00.00.00", 0},
      {{100, 2, 30, 255}, "100.02.30.255", 1},
  };
  for (const FirmwareCase& c : cases) {
    SCOPED_TRACE(c.text);
    kysim::SimulatedSystem::Instance().Reset();
    Plug(CameraKind::ZTI, c.bytes);
    auto camera = kytest::MakeCamera<KxZTICamera>(0);
    // Before the first open the mode is 0, meaning 512-byte buffers.
    EXPECT_EQ(0, camera->GetSmallBufferMode()) << "512-byte buffers before the first open";
    ASSERT_EQ(0, camera->Open());
    EXPECT_EQ(c.smallBuffer, camera->GetSmallBufferMode());
    std::string version;
    ASSERT_EQ(0, camera->GetUSBFirmwareVersion(version));
    EXPECT_EQ(c.text, version);

    // The tunnel now speaks the buffer size the firmware expects.
    device_->Extension()->ClearRequests();
    uint8_t byte = 0;
    ASSERT_EQ(0, camera->GetHeaderVersion(&byte));
    ASSERT_FALSE(Requests().empty());
    // The first tunnel request's length shows the buffer size in use, 256 or 512.
    EXPECT_EQ(c.smallBuffer ? 256u : 512u, Requests().front().length);
  }
}

TEST_F(KxKyveroUVCCameraTest, AFailedVersionReadKeepsTextAndBufferMode) {
  Plug(CameraKind::ZTI);
  auto camera = Opened();
  kytest::LogCapture capture({SdkLogger()});

  // With a first byte of 0 the version read fails; the text stays as it was and the mode stays 1,
  // as chosen at open.
  device_->Extension()->SetFirmwareVersion({0, 1, 2, 3});  // byte 0 of 0: no version
  std::string version = "unchanged";
  EXPECT_EQ(-1, camera->GetUSBFirmwareVersion(version));
  EXPECT_EQ("unchanged", version);
  EXPECT_EQ(1, camera->GetSmallBufferMode());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "UVC: Get Firmware Version Fail"));

  device_->Extension()->SetFirmwareVersion({23, 1, 0, 0});
  // A single stalled GET on selector 1. Even though 23.1 would select 512-byte buffers, the failed
  // read leaves the mode at 1.
  device_->Extension()->AddFault({false, 1u, kysim::kRequestStalled, 1});
  EXPECT_EQ(-1, camera->GetUSBFirmwareVersion(version));
  EXPECT_EQ(1, camera->GetSmallBufferMode());
}

struct LimitCase {
  Version firmware;
  uint8_t width;
  uint16_t length;
  bool sent;
};

// The read limit is buffer size minus 4 minus address width. For 256 bytes that is 250 with a
// two-byte address and 251 with one; for 512 bytes it is 506 and 507. Any width other than 1 or 2
// is refused.
TEST_F(KxKyveroUVCCameraTest, GenericI2CReadRefusesWhatTheBufferCannotCarry) {
  const Version small = {24, 7, 3, 0};
  const Version large = {23, 11, 0, 0};
  const LimitCase cases[] = {
      {small, 2, 250, true},  {small, 2, 251, false}, {small, 1, 251, true},  {small, 1, 252, false},
      {large, 2, 251, true},  {large, 2, 506, true},  {large, 2, 507, false}, {large, 1, 507, true},
      {large, 1, 508, false}, {small, 0, 1, false},   {small, 3, 1, false},   {large, 0, 1, false},
      {large, 3, 1, false},   {large, 4, 1, false},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "firmware " << int(c.firmware[0]) << ", w " << int(c.width) << ", n "
                                    << c.length);
    kysim::SimulatedSystem::Instance().Reset();
    Plug(CameraKind::ZTI, c.firmware);
    auto camera = Opened();
    std::vector<uint8_t> buffer(600, 0xEE);
    EXPECT_EQ(c.sent ? 0 : -1, camera->GenericI2CRead(0x54, c.width, 0x0000, c.length, buffer.data()));
    // A read that is sent uses exactly two requests, a SET and then a GET; a refused read sends
    // none.
    EXPECT_EQ(c.sent ? 2u : 0u, Requests().size());
    // Nothing beyond the asked length is written.
    EXPECT_EQ(0xEE, buffer[c.length]);
  }
  Plug(CameraKind::ZTI);
  auto camera = Opened();
  // A null buffer is refused before anything is sent.
  EXPECT_EQ(-1, camera->GenericI2CRead(0x54, 2, 0, 1, nullptr));
  EXPECT_TRUE(Requests().empty());
}

TEST_F(KxKyveroUVCCameraTest, GenericI2CWriteRefusesWhatTheBufferCannotCarry) {
  const Version small = {24, 7, 3, 0};
  const Version large = {23, 11, 0, 0};
  // Writes follow the same limit for small buffers. The length is a uint8_t, so 255 is the
  // largest, and it always fits a 512-byte buffer.
  const LimitCase cases[] = {
      {small, 2, 250, true}, {small, 2, 251, false}, {small, 1, 251, true}, {small, 1, 252, false},
      {large, 2, 255, true}, {large, 1, 255, true},  {small, 0, 1, false},  {large, 3, 1, false},
  };
  const std::vector<uint8_t> data(255, 0x5A);
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "firmware " << int(c.firmware[0]) << ", w " << int(c.width) << ", n "
                                    << c.length);
    kysim::SimulatedSystem::Instance().Reset();
    Plug(CameraKind::ZTI, c.firmware);
    auto camera = Opened();
    EXPECT_EQ(c.sent ? 0 : -1,
              camera->GenericI2CWrite(0x54, c.width, 0x0010, static_cast<uint8_t>(c.length), data.data()));
    // A write is one SET and sends no GET.
    EXPECT_EQ(c.sent ? 1u : 0u, Requests().size());
  }
  Plug(CameraKind::ZTI);
  auto camera = Opened();
  EXPECT_EQ(-1, camera->GenericI2CWrite(0x54, 2, 0, 1, nullptr));
  EXPECT_TRUE(Requests().empty());
}

TEST_F(KxKyveroUVCCameraTest, GenericI2CWriteSendsTheTunnelPacket) {
  Plug(CameraKind::ZTS);
  auto camera = Opened<KxZTSCamera>();
  const uint8_t data[] = {0x12, 0x34};
  ASSERT_EQ(0, camera->GenericI2CWrite(0x48, 2, 0x3116, 2, data));

  auto requests = Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_TRUE(requests[0].set);
  EXPECT_EQ(kTunnel, requests[0].selector);
  std::vector<uint8_t> expected(256, 0);
  // The write packet is the address byte (0x48 shifted left, giving 0x90), width, register high
  // and low, a zero byte, the length, then the data. It is padded with zeros to the 256-byte
  // buffer.
  const uint8_t head[] = {0x90, 0x02, 0x31, 0x16, 0x00, 0x02, 0x12, 0x34};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(expected, requests[0].data);
  // The two data bytes land in the module's register as the word 0x1234, high byte first.
  EXPECT_EQ(0x1234, device_->ModuleMcu()->Word(0x3116));
}

TEST_F(KxKyveroUVCCameraTest, GenericI2CReadSendsTheTunnelPacketAndTakesTheReplyData) {
  Plug(CameraKind::ZTI);
  device_->ModuleEeprom()->Load(0x0102, {0xC1, 0xC2, 0xC3, 0xC4});
  auto camera = Opened();
  uint8_t buffer[3] = {};
  ASSERT_EQ(0, camera->GenericI2CRead(0x54, 2, 0x0102, 3, buffer));
  EXPECT_EQ((std::vector<uint8_t>{0xC1, 0xC2, 0xC3}), std::vector<uint8_t>(buffer, buffer + 3));

  auto requests = Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_TRUE(requests[0].set);
  EXPECT_FALSE(requests[1].set);
  EXPECT_EQ(kTunnel, requests[1].selector);
  EXPECT_EQ(256u, requests[1].length);
  std::vector<uint8_t> expected(256, 0);
  // 0xA9 is 0x54 shifted left with the read bit set. Then come width 2, register 0x0102 high byte
  // first, and a two-byte count of 3.
  const uint8_t head[] = {0xA9, 0x02, 0x01, 0x02, 0x00, 0x03};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(expected, requests[0].data);

  // A one-byte register address carries the register's one byte; a register
  // that does not fit it is refused, not cut to its low byte.
  device_->Extension()->ClearRequests();
  ASSERT_EQ(0, camera->GenericI2CRead(0x54, 1, 0x34, 1, buffer));
  // With a one-byte address the register takes byte 2 and the count moves up to bytes 3 and 4,
  // followed by zero padding.
  EXPECT_EQ((std::vector<uint8_t>{0xA9, 0x01, 0x34, 0x00, 0x01, 0x00}), PacketHead(0));
  device_->Extension()->ClearRequests();
  // 0x1234 does not fit one byte, so the read is refused with nothing sent.
  EXPECT_EQ(-1, camera->GenericI2CRead(0x54, 1, 0x1234, 1, buffer));
  EXPECT_TRUE(Requests().empty());
}

TEST_F(KxKyveroUVCCameraTest, FailedTransfersAreLogged) {
  Plug(CameraKind::ZTI);
  auto camera = Opened();
  kytest::LogCapture capture({SdkLogger()});
  uint8_t byte = 0;
  EXPECT_EQ(-1, camera->GenericI2CRead(0x20, 2, 0, 1, &byte));  // nothing answers at 0x20
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "UVC: Generic I2C Read Fail"));
  EXPECT_EQ(-1, camera->GenericI2CWrite(0x20, 2, 0, 1, &byte));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "UVC: Generic I2C Write Fail"));
}

// A reply with fewer bytes than asked for would hand back the request's own
// bytes (or zeros) as data: every GET checks the count it got.
TEST_F(KxKyveroUVCCameraTest, AShortReplyIsAFailureNamingSelectorAndLengths) {
  Plug(CameraKind::ZTI);
  device_->ModuleEeprom()->Load(0x0102, {0xC1, 0xC2, 0xC3, 0xC4});
  device_->Isp()->SetWord(0x7000, 0x1234);
  auto camera = Opened();
  struct Case {
    uint32_t selector;
    uint32_t replyLength;
    const char* line;
    std::function<int()> read;
  };
  std::array<uint8_t, 4> bytes{};
  std::string version = "unchanged";
  uint16_t word = 0;
  // Each case names the selector and both lengths: the tunnel's 256-byte GET, the 4-byte version
  // read on selector 1, and the 5-byte register read on selector 5.
  const Case cases[] = {
      {kTunnel, 10, "selector: 6, requested: 256, returned: 10",
       [&] { return camera->GenericI2CRead(0x54, 2, 0x0102, 4, bytes.data()); }},
      {1, 3, "selector: 1, requested: 4, returned: 3", [&] { return camera->GetUSBFirmwareVersion(version); }},
      {5, 0, "selector: 5, requested: 5, returned: 0", [&] { return camera->AP1302I2CRead(0x7000, word); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    kytest::LogCapture capture({SdkLogger()});
    // Only the next reply on that selector is cut short; the read right after gets a whole reply
    // and succeeds.
    device_->Extension()->AddShortReply(c.selector, c.replyLength);
    EXPECT_EQ(-1, c.read());
    EXPECT_TRUE(capture.Contains(spdlog::level::err, c.line));
    // Whole replies read as before.
    EXPECT_EQ(0, c.read());
  }
  // These values come from the successful retries, so the short replies left nothing lasting
  // behind.
  EXPECT_EQ((std::array<uint8_t, 4>{0xC1, 0xC2, 0xC3, 0xC4}), bytes);
  EXPECT_EQ("24.07.03.00", version);
  EXPECT_EQ(0x1234, word);
}

TEST_F(KxKyveroUVCCameraTest, TwoThreadsReadingOverTheTunnelNeverInterleaveSetAndGet) {
  Plug(CameraKind::ZTI);
  device_->ModuleEeprom()->Load(0x1000, std::vector<uint8_t>(32, 0xA1));
  device_->ModuleEeprom()->Load(0x2000, std::vector<uint8_t>(32, 0xB2));
  auto camera = Opened();
  // Linger inside each tunnel SET so that an unguarded reader would slip in before the GET.
  device_->Extension()->SetRequestHook([](const kysim::ExtensionUnitRequest& request) {
    if (request.set && request.selector == kTunnel) std::this_thread::sleep_for(std::chrono::microseconds(100));
  });

  // Atomic, because both reader threads increment it.
  std::atomic<int> wrong{0};
  auto reader = [&](uint16_t reg, uint8_t expected) {
    for (int i = 0; i < 500; ++i) {
      std::array<uint8_t, 32> buffer{};
      if (camera->GenericI2CRead(0x54, 2, reg, 32, buffer.data()) != 0 ||
          std::any_of(buffer.begin(), buffer.end(), [&](uint8_t b) { return b != expected; })) {
        ++wrong;
      }
    }
  };
  std::thread first(reader, 0x1000, 0xA1);
  std::thread second(reader, 0x2000, 0xB2);
  first.join();
  second.join();
  // The hook is removed before the record is inspected, so no later request sleeps.
  device_->Extension()->SetRequestHook(nullptr);

  EXPECT_EQ(0, wrong.load());
  auto requests = Requests();
  // Two threads of 500 reads, each a SET plus a GET, give 2000 requests in strictly alternating
  // pairs.
  ASSERT_EQ(2000u, requests.size());
  for (size_t i = 0; i < requests.size(); i += 2) {
    ASSERT_TRUE(requests[i].set) << i;
    ASSERT_FALSE(requests[i + 1].set) << i;
    // The GET hands back the packet its own SET named: the register's high
    // byte (0x10 or 0x20) tells the two readers apart.
    ASSERT_EQ(requests[i].data[2], requests[i + 1].data[2]) << i;
  }
}

// Every call on a camera that is not open returns -1 without sending a request, both before the
// first open and after Close.
TEST_F(KxKyveroUVCCameraTest, AMakerCameraThatIsNotOpenSendsNothing) {
  Plug(CameraKind::ZTS);
  auto camera = kytest::MakeCamera<KxZTSCamera>(0);
  uint8_t byte = 0;
  std::string version;
  // The header is allocated, so the -1 comes from the camera not being open, not from an empty
  // pointer.
  auto header = std::make_unique<KxHeaderV3>();
  EXPECT_EQ(-1, camera->GenericI2CRead(0x48, 2, 0x4000, 1, &byte));
  EXPECT_EQ(-1, camera->GenericI2CWrite(0x48, 2, 0x3116, 1, &byte));
  EXPECT_EQ(-1, camera->GetUSBFirmwareVersion(version));
  EXPECT_EQ(-1, camera->GetHeaderVersion(&byte));
  EXPECT_EQ(-1, camera->GetBootdataHeaderV3(header));
  EXPECT_EQ(-1, camera->ResetUVC());
  EXPECT_EQ(-1, camera->SetBSLMode(1));
  int value = 0, flag = 0;
  EXPECT_EQ(-1, camera->GetUVCImageProcessing(0, value, flag));
  EXPECT_TRUE(Requests().empty());

  ASSERT_EQ(0, camera->Open());
  ASSERT_EQ(0, camera->Close());
  device_->Extension()->ClearRequests();
  EXPECT_EQ(-1, camera->GetHeaderVersion(&byte));
  EXPECT_TRUE(Requests().empty());
}

TEST_F(KxKyveroUVCCameraTest, OpenFailsWithoutReadingWhenTheDeviceIsHeld) {
  Plug(CameraKind::ZTI);
  // Activation fails with access denied, so open fails before sending any request and the buffer
  // mode stays 0.
  device_->Stream().FailActivation(E_ACCESSDENIED);
  auto camera = kytest::MakeCamera<KxZTICamera>(0);
  EXPECT_EQ(-1, camera->Open());
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(0, camera->GetSmallBufferMode());
}

TEST_F(KxKyveroUVCCameraTest, HeadersAreReadFromTheModuleOfEachSeries) {
  kysim::HeaderV3Fields v3;
  v3.productName = "ZTI-AR0821 Module";
  v3.lensId = "LENS-6MM";
  kysim::CameraConfig zti = kysim::CameraConfig::Default(CameraKind::ZTI);
  zti.bootDataHeader = kysim::HeaderV3Bytes(v3);
  Plug(zti);
  auto ztiCamera = Opened<KxZTICamera>();

  uint8_t version = 0;
  ASSERT_EQ(0, ztiCamera->GetHeaderVersion(&version));
  EXPECT_EQ(3, version);
  ASSERT_EQ(2u, Requests().size());
  // ZTI reads the one version byte at register 0x0000 of the device at 0x54, which gives a first
  // byte of 0xA9.
  EXPECT_EQ((std::vector<uint8_t>{0xA9, 0x02, 0x00, 0x00, 0x00, 0x01}), PacketHead(0));
  auto header3 = std::make_unique<KxHeaderV3>();
  ASSERT_EQ(0, ztiCamera->GetBootdataHeaderV3(header3));
  const auto bytes3 = HeaderBytes(*header3);
  EXPECT_EQ(*zti.bootDataHeader, std::vector<uint8_t>(bytes3.begin(), bytes3.end()));
  EXPECT_EQ("ZTI-AR0821 Module", HeaderText(header3->ProductName));
  EXPECT_EQ("LENS-6MM", HeaderText(header3->LensID));

  kysim::HeaderV2Fields v2;
  v2.productName = "ZTS Module";
  v2.headInfo = "HEAD-2";
  kysim::CameraConfig zts = kysim::CameraConfig::Default(CameraKind::ZTS);
  zts.bootDataHeader = kysim::HeaderV2Bytes(v2);
  Plug(zts);
  auto ztsCamera = Opened<KxZTSCamera>();
  ASSERT_EQ(0, ztsCamera->GetHeaderVersion(&version));
  EXPECT_EQ(2, version);
  // ZTS reads its version at register 0x4000 of the device at 0x48; 0x48 shifted left with the
  // read bit set gives 0x91.
  EXPECT_EQ((std::vector<uint8_t>{0x91, 0x02, 0x40, 0x00, 0x00, 0x01}), PacketHead(0));
  auto header2 = std::make_unique<KxHeaderV2>();
  ASSERT_EQ(0, ztsCamera->GetBootdataHeaderV2(header2));
  const auto bytes2 = HeaderBytes(*header2);
  EXPECT_EQ(*zts.bootDataHeader, std::vector<uint8_t>(bytes2.begin(), bytes2.end()));
  EXPECT_EQ("ZTS Module", HeaderText(header2->ProductName));
  EXPECT_EQ("HEAD-2", HeaderText(header2->HeadInfo));

  std::unique_ptr<KxHeaderV3> none;
  // Asking the ZTS camera for a V3 header through an empty pointer fails.
  EXPECT_EQ(-1, ztsCamera->GetBootdataHeaderV3(none));
}

TEST_F(KxKyveroUVCCameraTest, AnErasedModuleReadsAsAllOnesAndItsTextsStayInTheirFields) {
  kysim::CameraConfig config = kysim::CameraConfig::Default(CameraKind::ZTI);
  // An empty header makes the module read as erased, so every byte is 0xFF.
  config.bootDataHeader = std::vector<uint8_t>{};
  Plug(config);
  auto camera = Opened();
  uint8_t version = 0;
  ASSERT_EQ(0, camera->GetHeaderVersion(&version));
  EXPECT_EQ(0xFF, version);
  auto header = std::make_unique<KxHeaderV3>();
  ASSERT_EQ(0, camera->GetBootdataHeaderV3(header));
  // Texts that fill their whole field, 64 and 16 bytes of 0xFF, are cut at the field's end rather
  // than running into the next field.
  EXPECT_EQ(std::string(64, '\xFF'), HeaderText(header->ProductName));
  EXPECT_EQ(std::string(16, '\xFF'), HeaderText(header->LensID));
}

TEST_F(KxKyveroUVCCameraTest, ResetUVCRestartsTheUVCFunction) {
  Plug(CameraKind::ZTI);
  auto camera = Opened();
  ASSERT_EQ(0, camera->ResetUVC());
  EXPECT_EQ(1, device_->Extension()->UvcRestartCount());
  // The reset is a single SET of the byte 1 on selector 3.
  ASSERT_EQ(1u, Requests().size());
  EXPECT_EQ(3u, Requests()[0].selector);
  EXPECT_EQ(std::vector<uint8_t>{1}, Requests()[0].data);

  kytest::LogCapture capture({SdkLogger()});
  // A stalled SET on selector 3 makes the reset fail and log its failure.
  device_->Extension()->AddFault({true, 3u, kysim::kRequestStalled, 1});
  EXPECT_EQ(-1, camera->ResetUVC());
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "UVC: Reset UVC Fail"));
}

TEST_F(KxKyveroUVCCameraTest, BootStrapModeSwitchesTheZTSModuleAndNothingOnZTI) {
  Plug(CameraKind::ZTS);
  auto zts = Opened<KxZTSCamera>();
  uint8_t version = 0;
  ASSERT_EQ(0, zts->SetBSLMode(1));
  EXPECT_EQ(kysim::ModuleMode::BootStrapLoader, device_->ModuleMcu()->Mode());
  ASSERT_EQ(0, zts->SetBSLMode(0));
  EXPECT_EQ(kysim::ModuleMode::Application, device_->ModuleMcu()->Mode());
  // After switching back to the application, header reads work again.
  EXPECT_EQ(0, zts->GetHeaderVersion(&version));
  // A stalled SET on selector 12 makes the mode switch fail.
  device_->Extension()->AddFault({true, 12u, kysim::kRequestStalled, 1});
  EXPECT_EQ(-1, zts->SetBSLMode(1));

  Plug(CameraKind::ZTI);
  auto zti = Opened<KxZTICamera>();
  // ZTI has neither the boot-strap switch nor this firmware version read; both fail without
  // sending a request.
  EXPECT_EQ(-1, zti->SetBSLMode(1));
  std::string text;
  EXPECT_EQ(-1, zti->GetPAXSFirmwareVersion(text));
  EXPECT_TRUE(Requests().empty());
}

TEST_F(KxKyveroUVCCameraTest, CameraHeldProfileNeedsUSBFirmwareOfTheGateOrNewer) {
  struct GateCase {
    Version firmware;
    bool refused;
  };
  const GateCase cases[] = {{{24, 7, 2, 0}, true}, {{24, 7, 3, 0}, false}, {{25, 1, 0, 0}, false}};
  for (const GateCase& c : cases) {
    kysim::SimulatedSystem::Instance().Reset();
    Plug(CameraKind::ZTI, c.firmware);
    auto camera = Opened();
    kytest::LogCapture capture({SdkLogger()});
    KX_OSP_PROFILE_FLAG flag = KX_OSP_PROFILE_ENABLE;
    EXPECT_EQ(c.refused ? -1 : 0, camera->GetOSPProfileFlag(flag));
    EXPECT_EQ(c.refused,
              capture.Contains(spdlog::level::err, "[KxZTICamera::GetOSPProfileFlag][") &&
                  capture.Contains("] OSP profile only support USB firmware version higher than 24.07.03.00."))
        << int(c.firmware[2]);
    // Never reaches the profile record.
    for (const auto& request : Requests()) EXPECT_NE(7u, request.selector);
  }

  kytest::LogCapture capture({SdkLogger()});
  Plug(CameraKind::ZTI);
  auto camera = Opened();
  // The version read's GET stalls, so the set fails before it touches the profile.
  device_->Extension()->AddFault({false, 1u, kysim::kRequestStalled, 1});
  EXPECT_EQ(-1, camera->SetOSPProfileFlag(KX_OSP_PROFILE_SAVE));
  EXPECT_TRUE(capture.Contains("[KxZTICamera::SetOSPProfileFlag]["));
  EXPECT_TRUE(capture.Contains("] Get USB firmware version failed."));
  // The camera-held record keeps its factory flag because the set never reached it.
  EXPECT_EQ(KX_OSP_PROFILE_DISABLE, device_->Extension()->ProfileRecord().at(0));  // the factory flag
}

// A camera whose flip read answers, to see what open keeps.
class FlipAnsweringCamera : public KxKyveroUVCCamera {
 public:
  explicit FlipAnsweringCamera(const KxDeviceInfo& info) : KxKyveroUVCCamera(info, 0x0000, 0x3D, 0x54) {}
  // The mode is filled with 2 even when the scripted result is a failure.
  int GetFlip(int& mode, int& flag) override {
    mode = 2;
    flag = 0;
    return flipResult;
  }
  int flipResult = 0;
};

TEST_F(KxKyveroUVCCameraTest, OpenKeepsTheFlipModeAsTheFlipDefault) {
  Plug(CameraKind::ZTI);
  auto camera = kytest::MakeCamera<FlipAnsweringCamera>(0);
  // Before open the flip default is 0.
  EXPECT_EQ(0, camera->GetFlipDefault());
  ASSERT_EQ(0, camera->Open());
  // Open stored the flip mode it read, and the range query now reports it as the default.
  EXPECT_EQ(2, camera->GetFlipDefault());
  int minimum = 0, maximum = 0, step = 0, defaultValue = 0;
  ASSERT_EQ(0, camera->GetISPImageProcessingRange(KX_ISP_FLIP_MODE, minimum, maximum, step, defaultValue));
  EXPECT_EQ(2, defaultValue);

  auto failing = kytest::MakeCamera<FlipAnsweringCamera>(0);
  failing->flipResult = -1;
  // Open still succeeds when the flip read fails, but the 2 that was filled is not kept, so the
  // default stays 0.
  ASSERT_EQ(0, failing->Open());
  EXPECT_EQ(0, failing->GetFlipDefault());
}

}  // namespace
