// The simulated camera: standard controls, native media types, the maker's
// extension unit with the I2C tunnel, and the stand-in media source over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "linux/simulated_media_source.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"
#include "simulator/usb_topology.h"

namespace {

using kysim::CameraDevice;
using kysim::CameraKind;
using kysim::ExtensionUnit;
using kysim::UvcUnit;

// The simulated system is shared, so it is reset before and after each test; cameras plugged in
// one test never appear in another.
class CameraDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }

  // Uses the kind's default configuration, with only the firmware version changed.
  std::shared_ptr<CameraDevice> Plug(CameraKind kind, std::array<uint8_t, 4> version = {24, 7, 3, 0}) {
    auto config = kysim::CameraConfig::Default(kind);
    config.firmwareVersion = version;
    return kysim::SimulatedSystem::Instance().PlugCamera(config);
  }
};

// ---- Standard controls

TEST_F(CameraDeviceTest, ManualValueInsideTheRangeIsKeptAndOutsideIsRefused) {
  auto camera = Plug(CameraKind::Generic);
  long minimum, maximum, step, def, caps;
  ASSERT_EQ(S_OK, camera->GetControlRange(UvcUnit::ProcessingUnit, 0, &minimum, &maximum, &step, &def, &caps));
  EXPECT_LT(minimum, maximum);

  // The maximum itself is accepted, while one past either end is refused.
  EXPECT_EQ(S_OK, camera->SetControl(UvcUnit::ProcessingUnit, 0, maximum, kysim::kControlManual));
  EXPECT_EQ(kysim::kInvalidControlValue,
            camera->SetControl(UvcUnit::ProcessingUnit, 0, maximum + 1, kysim::kControlManual));
  EXPECT_EQ(kysim::kInvalidControlValue,
            camera->SetControl(UvcUnit::ProcessingUnit, 0, minimum - 1, kysim::kControlManual));
  long value = 0, flags = 0;
  ASSERT_EQ(S_OK, camera->GetControl(UvcUnit::ProcessingUnit, 0, &value, &flags));
  // The refused sets left the stored value and the manual flag as they were.
  EXPECT_EQ(maximum, value);
  EXPECT_EQ(kysim::kControlManual, flags);
}

TEST_F(CameraDeviceTest, AutoModeOnlyWhereTheControlOffersIt) {
  auto camera = Plug(CameraKind::Generic);
  // Exposure offers auto and manual; brightness manual only.
  EXPECT_EQ(S_OK, camera->SetControl(UvcUnit::CameraTerminal, 4, -5, kysim::kControlManual));
  // Switching exposure to auto keeps the stored manual value of -5; only the flags change.
  EXPECT_EQ(S_OK, camera->SetControl(UvcUnit::CameraTerminal, 4, 0, kysim::kControlAuto));
  long value = 0, flags = 0;
  ASSERT_EQ(S_OK, camera->GetControl(UvcUnit::CameraTerminal, 4, &value, &flags));
  EXPECT_EQ(kysim::kControlAuto, flags);
  EXPECT_EQ(-5, value);

  EXPECT_EQ(kysim::kInvalidControlValue, camera->SetControl(UvcUnit::ProcessingUnit, 0, 0, kysim::kControlAuto));
  // Flags 0 select neither mode and are refused as well.
  EXPECT_EQ(kysim::kInvalidControlValue, camera->SetControl(UvcUnit::ProcessingUnit, 0, 0, 0));
}

TEST_F(CameraDeviceTest, UnsupportedAndUnknownControlsFailEveryRequest) {
  auto camera = Plug(CameraKind::Generic);
  struct Case {
    UvcUnit unit;
    long id;
  };
  // Each of these unit and id pairs fails the get, set and range request alike with
  // kPropertyUnsupported.
  for (Case c :
       {Case{UvcUnit::ProcessingUnit, 6}, Case{UvcUnit::CameraTerminal, 2}, Case{UvcUnit::CameraTerminal, 5},
        Case{UvcUnit::ProcessingUnit, 10}, Case{UvcUnit::CameraTerminal, 7}, Case{UvcUnit::ProcessingUnit, -1}}) {
    long a, b, s, d, caps;
    EXPECT_EQ(kysim::kPropertyUnsupported, camera->GetControl(c.unit, c.id, &a, &b)) << c.id;
    EXPECT_EQ(kysim::kPropertyUnsupported, camera->SetControl(c.unit, c.id, 0, kysim::kControlManual)) << c.id;
    EXPECT_EQ(kysim::kPropertyUnsupported, camera->GetControlRange(c.unit, c.id, &a, &b, &s, &d, &caps)) << c.id;
  }
}

TEST_F(CameraDeviceTest, ControlFaultAnswersItsResultUntilCleared) {
  auto camera = Plug(CameraKind::Generic);
  const HRESULT fault = static_cast<HRESULT>(0x80070015u);
  // Installs a fault: every request to this control answers the given result until the fault is
  // replaced.
  camera->FailControl(UvcUnit::ProcessingUnit, 9, fault);
  long value, flags;
  EXPECT_EQ(fault, camera->GetControl(UvcUnit::ProcessingUnit, 9, &value, &flags));
  EXPECT_EQ(fault, camera->SetControl(UvcUnit::ProcessingUnit, 9, 1, kysim::kControlManual));
  // The failed set stored nothing; the value is still 0.
  EXPECT_EQ(0, camera->Control(UvcUnit::ProcessingUnit, 9).value);
  // Setting the fault to S_OK clears it.
  camera->FailControl(UvcUnit::ProcessingUnit, 9, S_OK);
  EXPECT_EQ(S_OK, camera->GetControl(UvcUnit::ProcessingUnit, 9, &value, &flags));
}

// ---- Media types

TEST_F(CameraDeviceTest, DefaultMediaTypesCoverTheFourSubtypesAndANtscRate) {
  auto camera = Plug(CameraKind::ZTI);
  auto types = camera->MediaTypes();
  for (uint32_t fourcc : {kysim::Fourcc('M', 'J', 'P', 'G'), kysim::Fourcc('Y', 'U', 'Y', '2'),
                          kysim::Fourcc('U', 'Y', 'V', 'Y'), kysim::Fourcc('N', 'V', '1', '2')}) {
    GUID subtype = kysim::VideoSubtypeFromFourcc(fourcc);
    EXPECT_TRUE(std::any_of(types.begin(), types.end(), [&](const auto& t) { return t.subtype == subtype; }));
  }
  EXPECT_TRUE(std::any_of(types.begin(), types.end(), [](const auto& t) {
    // 30000/1001 is the NTSC frame rate of about 29.97 frames per second.
    return t.frameRateNumerator == 30000 && t.frameRateDenominator == 1001;
  }));
  // YUY2 is {32595559-0000-0010-8000-00AA00389B71}.
  EXPECT_EQ(0x32595559u, kysim::VideoSubtypeFromFourcc(kysim::Fourcc('Y', 'U', 'Y', '2')).Data1);

  kysim::NativeMediaType odd;
  odd.subtype = kysim::VideoSubtypeFromFourcc(20);  // RGB24
  odd.width = 320;
  odd.height = 240;
  // `types` is a copy taken before this call, so the camera's list grows by exactly one compared
  // with it.
  camera->AddMediaType(odd);
  EXPECT_EQ(types.size() + 1, camera->MediaTypes().size());
}

// ---- Extension unit

TEST_F(CameraDeviceTest, GenericCameraHasNoExtensionUnitAndMakerCamerasHaveTheirBus) {
  EXPECT_FALSE(Plug(CameraKind::Generic)->HasExtensionUnit());
  auto zti = Plug(CameraKind::ZTI);
  ASSERT_TRUE(zti->HasExtensionUnit());
  // On ZTI the image processor is reached directly at 0x3D, and the module EEPROM's two halves sit
  // at 0x54 and 0x55.
  EXPECT_EQ(zti->Isp(), zti->I2c().Memory(0x3D));
  EXPECT_EQ(zti->ModuleEeprom()->Lower(), zti->I2c().Memory(0x54));
  EXPECT_EQ(zti->ModuleEeprom()->Upper(), zti->I2c().Memory(0x55));
  EXPECT_EQ(3, zti->I2c().Memory(0x54)->Byte(0));  // the module's boot-data header
  EXPECT_EQ(0xFF, zti->I2c().Memory(0x55)->Byte(0));  // erased
  EXPECT_EQ(nullptr, zti->ModuleMcu());
  auto zts = Plug(CameraKind::ZTS);
  // ZTS has a microcontroller at 0x48 instead of the EEPROM.
  EXPECT_EQ(zts->ModuleMcu(), zts->I2c().Memory(0x48));
  EXPECT_EQ(nullptr, zts->I2c().Device(0x3D));  // the processor sits behind the module
  EXPECT_NE(nullptr, zts->Isp());
  EXPECT_EQ(nullptr, zts->ModuleEeprom());
}

TEST_F(CameraDeviceTest, FirmwareVersionIsReadOnlyAndFixesTheTunnelSize) {
  struct Case {
    std::array<uint8_t, 4> version;
    uint32_t tunnel;
  };
  for (Case c :
       {Case{{24, 7, 3, 0}, 256}, Case{{23, 11, 9, 9}, 512}, Case{{23, 12, 0, 0}, 256}, Case{{1, 0, 0, 0}, 512}}) {
    auto camera = Plug(CameraKind::ZTI, c.version);
    ExtensionUnit* xu = camera->Extension();
    std::array<uint8_t, 4> read{};
    ASSERT_EQ(S_OK, xu->Get(1, read.data(), 4));
    EXPECT_EQ(c.version, read);
    EXPECT_EQ(c.tunnel, xu->TunnelSize());
    // Selector 1 can't be written, and it can only be read with exactly 4 bytes.
    EXPECT_EQ(kysim::kRequestStalled, xu->Set(1, read.data(), 4));
    EXPECT_EQ(kysim::kWrongLength, xu->Get(1, read.data(), 3));
  }
}

class TunnelTest : public CameraDeviceTest {
 protected:
  void SetUp() override {
    CameraDeviceTest::SetUp();
    camera_ = Plug(CameraKind::ZTS);
    xu_ = camera_->Extension();
    // The microcontroller's memory at 0x48, where narrow and two-byte transfers land.
    memory_ = camera_->I2c().Memory(0x48);
  }

  // Builds a tunnel buffer: the first byte, then a header of register width, register address and
  // big-endian byte count, then the data, padded with zeros to 256 bytes.
  std::vector<uint8_t> Packet(uint8_t first, std::vector<uint8_t> header, std::vector<uint8_t> data = {}) {
    std::vector<uint8_t> packet(256, 0);
    packet[0] = first;
    std::copy(header.begin(), header.end(), packet.begin() + 1);
    std::copy(data.begin(), data.end(), packet.begin() + 1 + static_cast<long>(header.size()));
    return packet;
  }

  std::shared_ptr<CameraDevice> camera_;
  ExtensionUnit* xu_ = nullptr;
  std::shared_ptr<kysim::I2cMemory> memory_;
};

TEST_F(TunnelTest, WriteStoresBigEndianBytesAndReadEchoesTheHeader) {
  // 0x90 and 0x91 are the 8-bit write and read forms of address 0x48; the header gives width 2,
  // register 0x3116 and count 2.
  auto write = Packet(0x90, {0x02, 0x31, 0x16, 0x00, 0x02}, {0x12, 0x34});
  ASSERT_EQ(S_OK, xu_->Set(6, write.data(), 256));
  EXPECT_EQ(0x1234, memory_->Word(0x3116));
  EXPECT_EQ(0x12, memory_->Byte(0x3116));

  memory_->SetWord(0x3100, 0xABCD);
  auto read = Packet(0x91, {0x02, 0x31, 0x00, 0x00, 0x02});
  ASSERT_EQ(S_OK, xu_->Set(6, read.data(), 256));
  std::vector<uint8_t> reply(256, 0xEE);
  ASSERT_EQ(S_OK, xu_->Get(6, reply.data(), 256));
  // The reply repeats the first 6 bytes of the request, followed by the data in big-endian order.
  EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 6),
            std::vector<uint8_t>(reply.begin(), reply.begin() + 6));
  EXPECT_EQ(0xAB, reply[6]);
  EXPECT_EQ(0xCD, reply[7]);
  // The reply buffer was filled with 0xEE, so this zero shows that the Get wrote past the 2
  // requested bytes.
  EXPECT_EQ(0x00, reply[8]);
}

TEST_F(TunnelTest, RegisterWidthsOneAndFourAddressTheirDevice) {
  // A 4-byte register address, 0xF0003184, lands on word 0x3184 of the image processor and not in
  // the module's own memory.
  auto wide = Packet(0x90, {0x04, 0xF0, 0x00, 0x31, 0x84, 0x00, 0x02}, {0x01, 0x02});
  ASSERT_EQ(S_OK, xu_->Set(6, wide.data(), 256));
  EXPECT_EQ(0x0102, camera_->Isp()->Word(0x3184));  // through the module's window
  EXPECT_EQ(0x0000, memory_->Word(0x3184));

  // A 1-byte register 0x7F, with a count of 1.
  auto narrow = Packet(0x90, {0x01, 0x7F, 0x00, 0x01}, {0x5A});
  ASSERT_EQ(S_OK, xu_->Set(6, narrow.data(), 256));
  EXPECT_EQ(0x5A, memory_->Byte(0x7F));
}

TEST_F(TunnelTest, RefusedTransfersChangeNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
    uint32_t length;
    HRESULT result;
  };
  std::vector<Case> cases = {
      {"wrong buffer size", Packet(0x90, {0x02, 0x00, 0x10, 0x00, 0x01}, {0x77}), 512, kysim::kWrongLength},
      {"absent device", Packet(0xA0, {0x02, 0x00, 0x10, 0x00, 0x01}, {0x77}), 256, kysim::kRequestStalled},
      {"width 3", Packet(0x90, {0x03, 0x00, 0x00, 0x10, 0x00, 0x01}, {0x77}), 256, kysim::kRequestStalled},
      {"data past the buffer", Packet(0x90, {0x02, 0x00, 0x10, 0x00, 0xFB}), 256, kysim::kRequestStalled},
  };
  for (auto& c : cases) {
    // The buffer is resized to the length sent, so the first case sends 512 bytes.
    c.packet.resize(c.length, 0);
    EXPECT_EQ(c.result, xu_->Set(6, c.packet.data(), c.length)) << c.what;
    // Byte 0x0010 stays 0 after each refusal, so no refused transfer wrote anything.
    EXPECT_EQ(0x00, memory_->Byte(0x0010)) << c.what;
  }
  // The largest transfer that fits: w + n = 252.
  auto full = Packet(0x90, {0x02, 0x00, 0x10, 0x00, 0xFA}, std::vector<uint8_t>(250, 0x77));
  EXPECT_EQ(S_OK, xu_->Set(6, full.data(), 256));
  EXPECT_EQ(0x77, memory_->Byte(0x0010 + 249));
}

TEST_F(CameraDeviceTest, RegisterSelectorReachesTheImageProcessor) {
  auto camera = Plug(CameraKind::ZTI);
  ExtensionUnit* xu = camera->Extension();
  auto isp = camera->I2c().Memory(0x3D);

  // Selector 5 takes 5 bytes: an operation (0 writes, 1 reads), a big-endian register and a
  // big-endian value.
  uint8_t write[5] = {0x00, 0x50, 0x02, 0x12, 0x34};
  ASSERT_EQ(S_OK, xu->Set(5, write, 5));
  EXPECT_EQ(0x1234, isp->Word(0x5002));

  isp->SetWord(0x6126, 0xBEEF);
  uint8_t read[5] = {0x01, 0x61, 0x26, 0x00, 0x00};
  ASSERT_EQ(S_OK, xu->Set(5, read, 5));
  uint8_t reply[5] = {};
  // After the read request, the Get returns the register's word in the last two bytes.
  ASSERT_EQ(S_OK, xu->Get(5, reply, 5));
  EXPECT_EQ(0xBE, reply[3]);
  EXPECT_EQ(0xEF, reply[4]);

  uint8_t badOp[5] = {0x02, 0x50, 0x02, 0x00, 0x00};
  // An operation of 2 stalls, and a 4-byte buffer is the wrong length.
  EXPECT_EQ(kysim::kRequestStalled, xu->Set(5, badOp, 5));
  EXPECT_EQ(kysim::kWrongLength, xu->Set(5, write, 4));
}

TEST_F(CameraDeviceTest, CommandSelectorsChangeTheFirmwareState) {
  auto camera = Plug(CameraKind::ZTS);
  ExtensionUnit* xu = camera->Extension();
  uint8_t one = 1, zero = 0, two = 2, three = 3;

  // Selector 3 counts UVC restarts, and selector 2 counts boot-loader requests.
  EXPECT_EQ(S_OK, xu->Set(3, &one, 1));
  EXPECT_EQ(1, xu->UvcRestartCount());
  EXPECT_EQ(S_OK, xu->Set(2, &one, 1));
  EXPECT_EQ(1, xu->BootLoaderRequestCount());

  // Selector 7 takes profile 1 or 2; a refused 3 leaves 2 in place.
  EXPECT_EQ(S_OK, xu->Set(7, &one, 1));
  EXPECT_EQ(1, xu->ProfileRecord().at(0));
  EXPECT_EQ(S_OK, xu->Set(7, &two, 1));
  EXPECT_EQ(2, xu->ProfileRecord().at(0));
  EXPECT_EQ(kysim::kRequestStalled, xu->Set(7, &three, 1));
  EXPECT_EQ(2, xu->ProfileRecord().at(0));

  // Selector 12 sets the microcontroller mode to 0 or 1 only.
  EXPECT_EQ(S_OK, xu->Set(12, &one, 1));
  EXPECT_EQ(1, xu->ModuleMcuMode());
  EXPECT_EQ(S_OK, xu->Set(12, &zero, 1));
  EXPECT_EQ(0, xu->ModuleMcuMode());
  EXPECT_EQ(kysim::kRequestStalled, xu->Set(12, &two, 1));

  xu->SetFrameInfo(0x01020304, 0xA0B0C0D0);
  uint8_t info[8] = {};
  // Selector 8 returns the two frame values as big-endian 32-bit words.
  ASSERT_EQ(S_OK, xu->Get(8, info, 8));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0}), std::vector<uint8_t>(info, info + 8));
}

TEST_F(CameraDeviceTest, UnimplementedSelectorsFailBothWays) {
  auto camera = Plug(CameraKind::ZTI);
  ExtensionUnit* xu = camera->Extension();
  std::vector<uint8_t> buffer(16, 0);
  // Selectors 0, 9, 10, 11, 13 and 255 answer kControlNotFound in both directions.
  for (uint32_t selector : {0u, 9u, 10u, 11u, 13u, 255u}) {
    EXPECT_EQ(kysim::kControlNotFound, xu->Set(selector, buffer.data(), 1)) << selector;
    EXPECT_EQ(kysim::kControlNotFound, xu->Get(selector, buffer.data(), 1)) << selector;
  }
}

TEST_F(CameraDeviceTest, EveryRequestIsRecordedWithWhatWasSentAndAnswered) {
  auto camera = Plug(CameraKind::ZTI);
  ExtensionUnit* xu = camera->Extension();
  uint8_t restart = 1;
  uint8_t version[4] = {};
  xu->Set(3, &restart, 1);
  xu->Get(1, version, 4);
  xu->Get(9, version, 4);

  // Each request is recorded in order. For a set, the data is what was sent; for a get, it is what
  // was answered; a failed get records no data.
  auto requests = xu->Requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_TRUE(requests[0].set);
  EXPECT_EQ(3u, requests[0].selector);
  EXPECT_EQ(std::vector<uint8_t>{1}, requests[0].data);
  EXPECT_FALSE(requests[1].set);
  EXPECT_EQ(4u, requests[1].length);
  EXPECT_EQ((std::vector<uint8_t>{24, 7, 3, 0}), requests[1].data);
  EXPECT_EQ(kysim::kControlNotFound, requests[2].result);
  EXPECT_TRUE(requests[2].data.empty());
}

TEST_F(CameraDeviceTest, FaultsFailMatchingRequestsForTheirCount) {
  auto camera = Plug(CameraKind::ZTI);
  ExtensionUnit* xu = camera->Extension();
  const HRESULT fault = static_cast<HRESULT>(0x80070079u);
  // The fields are direction (false is GET), selector, result and count.
  xu->AddFault({false, 1u, fault, 1});  // the next firmware-version GET only
  uint8_t restart = 1;
  uint8_t version[4] = {};
  // The SET to selector 3 doesn't match the GET-only fault and passes.
  EXPECT_EQ(S_OK, xu->Set(3, &restart, 1));
  EXPECT_EQ(fault, xu->Get(1, version, 4));
  EXPECT_EQ(S_OK, xu->Get(1, version, 4));

  // nullopt direction and selector match every request, until ClearFaults removes the fault.
  xu->AddFault({std::nullopt, std::nullopt, kysim::kRequestStalled, -1});
  EXPECT_EQ(kysim::kRequestStalled, xu->Set(3, &restart, 1));
  EXPECT_EQ(1, xu->UvcRestartCount());  // a failed request has no effect
  xu->ClearFaults();
  EXPECT_EQ(S_OK, xu->Get(1, version, 4));
}

// ---- Simulated system and media source

TEST_F(CameraDeviceTest, CamerasAreListedInPlugOrderUntilUnpluggedOrReset) {
  auto& system = kysim::SimulatedSystem::Instance();
  auto first = Plug(CameraKind::ZTI);
  auto second = Plug(CameraKind::Generic);
  EXPECT_EQ((std::vector<std::shared_ptr<CameraDevice>>{first, second}), system.Cameras());
  EXPECT_NE(first->SymbolicLink(), second->SymbolicLink());
  // The symbolic link carries the vendor and product ids, and the setup node's instance id ends
  // with the serial number.
  EXPECT_NE(std::string::npos, first->SymbolicLink().find("usb#vid_2e5a&pid_0301"));
  // The camera sits on the USB tree with its serial number in the setup database.
  auto onUsb = [&] {
    auto nodes = system.Usb().SetupNodes();
    return std::any_of(nodes.begin(), nodes.end(),
                       [](const auto& n) { return n.device.instanceId == "USB\\VID_2E5A&PID_0301\\ZTI0000001"; });
  };
  EXPECT_TRUE(onUsb());

  EXPECT_TRUE(system.UnplugCamera(first));
  EXPECT_FALSE(onUsb());
  // A second unplug of the same camera returns false.
  EXPECT_FALSE(system.UnplugCamera(first));
  EXPECT_FALSE(first->Connected());
  EXPECT_EQ(std::vector<std::shared_ptr<CameraDevice>>{second}, system.Cameras());

  // Reset disconnects every camera still plugged in and empties the list.
  system.Reset();
  EXPECT_TRUE(system.Cameras().empty());
  EXPECT_FALSE(second->Connected());
}

class MediaSourceTest : public CameraDeviceTest {
 protected:
  // Returns null when creation fails; EXPECT records the failure, and callers that need the source
  // ASSERT on it.
  IMFMediaSource* Open(const std::shared_ptr<CameraDevice>& camera) {
    IMFMediaSource* source = nullptr;
    EXPECT_EQ(S_OK, kysim::CreateSimulatedMediaSource(camera, &source));
    return source;
  }

  // Builds a node request from the property set, id, flags and node id, and sends it through
  // KsProperty with the caller's buffer.
  static HRESULT NodeRequest(IKsControl* control, const GUID& set, ULONG id, ULONG flags, ULONG node, void* data,
                             ULONG length, ULONG* returned) {
    KSP_NODE request = {};
    request.Property.Set = set;
    request.Property.Id = id;
    request.Property.Flags = flags;
    request.NodeId = node;
    return control->KsProperty(reinterpret_cast<PKSPROPERTY>(&request), sizeof(request), data, length, returned);
  }
};

TEST_F(MediaSourceTest, AnswersItsInterfacesWithCountedReferences) {
  IMFMediaSource* source = Open(Plug(CameraKind::ZTI));
  ASSERT_NE(nullptr, source);
  const IID* iids[] = {&IID_IUnknown,         &IID_IMFMediaSource,  &IID_IAMVideoProcAmp,
                       &IID_IAMCameraControl, &IID_IKsTopologyInfo, &IID_IKsControl};
  std::vector<IUnknown*> held;
  for (const IID* iid : iids) {
    IUnknown* object = nullptr;
    ASSERT_EQ(S_OK, source->QueryInterface(*iid, reinterpret_cast<void**>(&object)));
    held.push_back(object);
  }
  // One reference from creation, six from the queries and one from this AddRef make 8.
  EXPECT_EQ(8u, source->AddRef());  // 1 + 6 queries + this one
  EXPECT_EQ(7u, source->Release());
  for (IUnknown* object : held) object->Release();

  // The out pointer is preset to a non-null value, so the check shows that the failed query writes
  // null.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, source->QueryInterface(kysim::kExtensionUnitGuid, &none));
  EXPECT_EQ(nullptr, none);
  // After the six held interfaces are released, this last Release brings the count to 0.
  EXPECT_EQ(0u, source->Release());
}

TEST_F(MediaSourceTest, ProcAmpAndCameraControlReachTheirOwnUnit) {
  auto camera = Plug(CameraKind::Generic);
  IMFMediaSource* source = Open(camera);
  IAMVideoProcAmp* amp = nullptr;
  IAMCameraControl* cam = nullptr;
  ASSERT_EQ(S_OK, source->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&amp)));
  ASSERT_EQ(S_OK, source->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void**>(&cam)));

  EXPECT_EQ(S_OK, amp->Set(VideoProcAmp_Gain, 7, VideoProcAmp_Flags_Manual));
  EXPECT_EQ(S_OK, cam->Set(CameraControl_Zoom, 200, CameraControl_Flags_Manual));
  // Each value lands in its own unit's table: gain on the processing unit, zoom on the camera
  // terminal.
  EXPECT_EQ(7, camera->Control(UvcUnit::ProcessingUnit, VideoProcAmp_Gain).value);
  EXPECT_EQ(200, camera->Control(UvcUnit::CameraTerminal, CameraControl_Zoom).value);
  // Id 6 is colour enable on one unit and focus on the other.
  long value, flags;
  EXPECT_EQ(kysim::kPropertyUnsupported, amp->Get(6, &value, &flags));
  EXPECT_EQ(S_OK, cam->Get(6, &value, &flags));

  amp->Release();
  cam->Release();
  source->Release();
}

TEST_F(MediaSourceTest, TopologyEndsInTheExtensionUnitOnMakerCameras) {
  struct Case {
    CameraKind kind;
    DWORD nodes;
  };
  // ZTI adds the extension unit as a third node, with node type dev-specific at index 2; Generic
  // has two nodes.
  for (Case c : {Case{CameraKind::ZTI, 3}, Case{CameraKind::Generic, 2}}) {
    IMFMediaSource* source = Open(Plug(c.kind));
    IKsTopologyInfo* topology = nullptr;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_IKsTopologyInfo, reinterpret_cast<void**>(&topology)));
    DWORD count = 0;
    ASSERT_EQ(S_OK, topology->get_NumNodes(&count));
    EXPECT_EQ(c.nodes, count);
    GUID type{};
    EXPECT_EQ(S_OK, topology->get_NodeType(1, &type));
    EXPECT_EQ(KSNODETYPE_VIDEO_PROCESSING, type);
    if (c.nodes == 3) {
      EXPECT_EQ(S_OK, topology->get_NodeType(2, &type));
      EXPECT_EQ(KSNODETYPE_DEV_SPECIFIC, type);
    }
    IUnknown* node = nullptr;
    // An index equal to the node count is out of range: E_INVALIDARG, and the out pointer is set
    // to null.
    EXPECT_EQ(E_INVALIDARG, topology->CreateNodeInstance(c.nodes, IID_IUnknown, reinterpret_cast<void**>(&node)));
    EXPECT_EQ(nullptr, node);
    topology->Release();
    source->Release();
  }
}

TEST_F(MediaSourceTest, OnlyNodeRequestsOfTheUnitsSetReachTheCamera) {
  auto camera = Plug(CameraKind::ZTI);
  IMFMediaSource* source = Open(camera);
  IKsControl* control = nullptr;
  ASSERT_EQ(S_OK, source->QueryInterface(IID_IKsControl, reinterpret_cast<void**>(&control)));
  const GUID& xu = kysim::kExtensionUnitGuid;
  // Node requests need the topology flag together with GET.
  const ULONG get = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;
  uint8_t version[4] = {};
  ULONG returned = 99;

  // The extension unit is node 2; selector 1 returns the 4 firmware-version bytes, starting with
  // 24.
  EXPECT_EQ(S_OK, NodeRequest(control, xu, 1, get, 2, version, 4, &returned));
  EXPECT_EQ(4u, returned);
  EXPECT_EQ(24, version[0]);

  EXPECT_TRUE(FAILED(NodeRequest(control, KSNODETYPE_DEV_SPECIFIC, 1, get, 2, version, 4, &returned)));
  EXPECT_TRUE(FAILED(NodeRequest(control, xu, 1, get, 1, version, 4, &returned)));
  EXPECT_TRUE(FAILED(NodeRequest(control, xu, 1, KSPROPERTY_TYPE_GET, 2, version, 4, &returned)));
  EXPECT_TRUE(FAILED(NodeRequest(control, xu, 1, get, 2, nullptr, 4, &returned)));
  // A wrong set, a wrong node, a missing topology flag and a null buffer each fail, and the failed
  // request leaves `returned` at 0.
  EXPECT_EQ(0u, returned);
  // Only the first, valid request reached the extension unit.
  EXPECT_EQ(1u, camera->Extension()->Requests().size());

  control->Release();
  source->Release();
}

TEST_F(MediaSourceTest, RemovedCameraAndShutDownSourceAnswerFailures) {
  auto& system = kysim::SimulatedSystem::Instance();
  auto camera = Plug(CameraKind::ZTI);
  IMFMediaSource* source = Open(camera);
  IAMVideoProcAmp* amp = nullptr;
  ASSERT_EQ(S_OK, source->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&amp)));
  long value, flags;
  EXPECT_EQ(S_OK, amp->Get(0, &value, &flags));
  system.UnplugCamera(camera);
  // After the unplug, interfaces already held answer kDeviceRemoved, and no new source can be
  // created for that camera.
  EXPECT_EQ(kysim::kDeviceRemoved, amp->Get(0, &value, &flags));
  IMFMediaSource* again = nullptr;
  EXPECT_TRUE(FAILED(kysim::CreateSimulatedMediaSource(camera, &again)));
  amp->Release();
  source->Release();

  IMFMediaSource* other = Open(Plug(CameraKind::Generic));
  ASSERT_EQ(S_OK, other->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&amp)));
  // After Shutdown, requests through interfaces taken earlier fail.
  other->Shutdown();
  EXPECT_TRUE(FAILED(amp->Get(0, &value, &flags)));
  amp->Release();
  other->Release();
}

}  // namespace
