// UVCCameraControlWin over a simulated camera's media source: what reaches the
// camera for each request, what comes back, and how failures surface.
#include "core/control/uvc_camera_control_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "core/logging/sdk_logger.h"
#include "linux/simulated_media_source.h"
#include "platform/dshow_controls.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"
#include "support/log_capture.h"

namespace {

using kysim::CameraKind;
using kysim::UvcUnit;

// Only the two names are filled in, both "Cam".
KxDeviceInfo DeviceInfo() {
  KxDeviceInfo info;
  info.friendlyName = info.deviceName = "Cam";
  return info;
}

// Resetting the simulated system before and after each test keeps cameras plugged by one test out
// of the next.
class UVCCameraControlTest : public ::testing::Test {
 protected:
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }

  // Plugs a camera and hands its media source to the control, which keeps its own reference.
  std::shared_ptr<kysim::CameraDevice> Attach(CameraKind kind) {
    auto camera = kysim::SimulatedSystem::Instance().PlugCamera(kind);
    IMFMediaSource* source = nullptr;
    EXPECT_EQ(S_OK, kysim::CreateSimulatedMediaSource(camera, &source));
    control_.SetVideoSource(source);
    // CreateSimulatedMediaSource hands back a reference owned here. Releasing it after
    // SetVideoSource leaves the control's reference as the only one.
    source->Release();
    return camera;
  }

  static ExtensionUnitCommand Command(uint8_t selector, uint8_t request, uint8_t* data, uint16_t length) {
    // Every command built here targets EXTENSION_UNIT_NODE. The data pointer is borrowed, so the
    // caller's buffer must outlive the call.
    ExtensionUnitCommand command;
    command.unit = EXTENSION_UNIT_NODE;
    command.selector = selector;
    command.request = request;
    command.length = length;
    command.data = data;
    return command;
  }

  // Each test gets a fresh control with no video source until Attach or SetVideoSource supplies
  // one.
  UVCCameraControlWin control_{DeviceInfo()};
};

TEST_F(UVCCameraControlTest, WithoutVideoSourceEveryRequestLogsAndFails) {
  kytest::LogCapture capture({SdkLogger()});
  long a = 0, b = 0, c = 0, d = 0, e = 0;
  struct Case {
    const char* function;
    HRESULT result;
  };
  // The calls run while the array is built, so all six have failed before any result is checked.
  // Each must log an error tagged "[" plus its own qualified name plus "][".
  const Case cases[] = {
      {"UVCCameraControlWin::GetProcAmpProperty", control_.GetProcAmpProperty(0, &a, &b)},
      {"UVCCameraControlWin::GetCameraControlProperty", control_.GetCameraControlProperty(0, &a, &b)},
      {"UVCCameraControlWin::SetCameraControlProperty", control_.SetCameraControlProperty(0, 1, 2)},
      {"UVCCameraControlWin::SetProcAmpProperty", control_.SetProcAmpProperty(0, 1, 2)},
      {"UVCCameraControlWin::GetCameraControlRange", control_.GetCameraControlRange(0, &a, &b, &c, &d, &e)},
      {"UVCCameraControlWin::GetProcAmpRange", control_.GetProcAmpRange(0, &a, &b, &c, &d, &e)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(E_FAIL, c.result) << c.function;
    EXPECT_TRUE(capture.Contains(spdlog::level::err, std::string("[") + c.function + "][")) << c.function;
  }
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "] VideoSource is NULL"));

  uint8_t version[4] = {};
  capture.Clear();
  // GetExtensionUnit logs under the SetGetExtensionUnit tag, and its failure comes back as -1
  // rather than E_FAIL.
  EXPECT_EQ(-1, control_.GetExtensionUnit(Command(XU_FIRMWARE_VERSION, UVC_GET_CUR, version, 4)));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "[UVCCameraControlWin::SetGetExtensionUnit]["));
  EXPECT_TRUE(capture.Contains("VideoSource is NULL"));
  // The raw SetGetExtensionUnit call returns E_FAIL without a source. Only its result is checked,
  // not what happens to returned.
  ULONG returned = 7;
  EXPECT_EQ(E_FAIL, control_.SetGetExtensionUnit(EXTENSION_UNIT_PROPERTY_SET, 2, 1, EXTENSION_UNIT_GET_FLAGS, version,
                                                 4, &returned));
}

TEST_F(UVCCameraControlTest, WrongRequestCodeSendsNothing) {
  auto camera = Attach(CameraKind::ZTI);
  uint8_t data[4] = {1, 0, 0, 0};
  struct Case {
    bool set;
    uint8_t request;
  };
  // A set must carry UVC_SET_CUR and a get UVC_GET_CUR. A mismatched or zero request code is
  // refused with -1 before anything reaches the camera.
  for (Case c : {Case{true, UVC_GET_CUR}, Case{false, UVC_SET_CUR}, Case{true, 0x00}, Case{false, 0x00}}) {
    auto command = Command(c.set ? XU_RESET_UVC : XU_FIRMWARE_VERSION, c.request, data, c.set ? 1 : 4);
    EXPECT_EQ(-1, c.set ? control_.SetExtensionUnit(command) : control_.GetExtensionUnit(command));
  }
  EXPECT_TRUE(camera->Extension()->Requests().empty());
  // A reset that slipped through would count as a UVC restart, so a count of zero confirms the set
  // cases were stopped too.
  EXPECT_EQ(0, camera->Extension()->UvcRestartCount());
}

TEST_F(UVCCameraControlTest, FirmwareVersionArrivesInFourBytes) {
  auto camera = Attach(CameraKind::ZTI);
  std::array<uint8_t, 4> version{};
  ASSERT_EQ(0, control_.GetExtensionUnit(Command(XU_FIRMWARE_VERSION, UVC_GET_CUR, version.data(), 4)));
  // One four-byte get on selector 1 returns the simulated ZTI firmware's version, {24, 7, 3, 0}.
  EXPECT_EQ((std::array<uint8_t, 4>{24, 7, 3, 0}), version);

  auto requests = camera->Extension()->Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_FALSE(requests[0].set);
  EXPECT_EQ(1u, requests[0].selector);
  EXPECT_EQ(4u, requests[0].length);
}

TEST_F(UVCCameraControlTest, RegisterReadIsASetOfFiveBytesThenAGet) {
  auto camera = Attach(CameraKind::ZTI);
  // On the ZTI simulation, ISP register requests read and write 16-bit words in the memory at I2C
  // address 0x3D.
  camera->I2c().Memory(0x3D)->SetWord(0x5002, 0xBEEF);

  // Byte 0 is the operation and bytes 1-2 hold the register address big-endian (0x5002). A read is
  // a set naming the register, followed by a get that returns the value.
  uint8_t packet[5] = {XU_ISP_REGISTER_READ, 0x50, 0x02, 0x00, 0x00};
  ASSERT_EQ(0, control_.SetExtensionUnit(Command(XU_ISP_REGISTER, UVC_SET_CUR, packet, XU_ISP_REGISTER_LENGTH)));
  ASSERT_EQ(0, control_.GetExtensionUnit(Command(XU_ISP_REGISTER, UVC_GET_CUR, packet, XU_ISP_REGISTER_LENGTH)));
  // The value comes back big-endian at XU_ISP_REGISTER_VALUE_OFFSET: 0xBE * 256 + 0xEF = 0xBEEF.
  EXPECT_EQ(0xBEEF, packet[XU_ISP_REGISTER_VALUE_OFFSET] * 256 + packet[XU_ISP_REGISTER_VALUE_OFFSET + 1]);

  auto requests = camera->Extension()->Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_TRUE(requests[0].set);
  // XU_ISP_REGISTER_READ goes out as 0x01 in byte 0, and the get travels on selector 5.
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x50, 0x02, 0x00, 0x00}), requests[0].data);
  EXPECT_FALSE(requests[1].set);
  EXPECT_EQ(5u, requests[1].selector);

  // A write needs only the set: address 0x5006 with value bytes 0x12 0x34 in positions 3-4, stored
  // as the word 0x1234.
  uint8_t write[5] = {XU_ISP_REGISTER_WRITE, 0x50, 0x06, 0x12, 0x34};
  ASSERT_EQ(0, control_.SetExtensionUnit(Command(XU_ISP_REGISTER, UVC_SET_CUR, write, 5)));
  EXPECT_EQ(0x1234, camera->I2c().Memory(0x3D)->Word(0x5006));
}

TEST_F(UVCCameraControlTest, TunnelReadSendsThePacketAndFindsTheDataAfterTheHeader) {
  auto camera = Attach(CameraKind::ZTS);
  camera->I2c().Memory(0x48)->SetWord(0x3100, 0x0A0B);

  std::vector<uint8_t> buffer(I2C_TUNNEL_SMALL_BUFFER, 0);
  // This header reads two data bytes from register 0x3100 of device 0x48. The whole 256-byte
  // buffer is sent, then a get refills it with the data right after the 6-byte header.
  WriteI2CTunnelHeader(buffer.data(), 0x48, true, 2, 0x3100, 2);
  ASSERT_EQ(0, control_.SetExtensionUnit(Command(XU_I2C_TUNNEL, UVC_SET_CUR, buffer.data(), 256)));
  ASSERT_EQ(0, control_.GetExtensionUnit(Command(XU_I2C_TUNNEL, UVC_GET_CUR, buffer.data(), 256)));
  EXPECT_EQ(0x0A, buffer[6]);
  EXPECT_EQ(0x0B, buffer[7]);

  auto sent = camera->Extension()->Requests().at(0).data;
  ASSERT_EQ(256u, sent.size());
  EXPECT_EQ((std::vector<uint8_t>{0x91, 0x02, 0x31, 0x00, 0x00, 0x02}),
            std::vector<uint8_t>(sent.begin(), sent.begin() + 6));
  // Everything after the header was sent as zero, so a read carries no data of its own.
  EXPECT_TRUE(std::all_of(sent.begin() + 6, sent.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(UVCCameraControlTest, TunnelWriteCarriesTheDataAfterTheHeader) {
  auto camera = Attach(CameraKind::ZTS);
  std::vector<uint8_t> buffer(I2C_TUNNEL_SMALL_BUFFER, 0);
  WriteI2CTunnelHeader(buffer.data(), 0x48, false, 2, 0x3116, 2);
  // Data starts at I2CTunnelDataOffset(2), which is 6. The ninth byte checked below is zero,
  // showing that only the two data bytes were filled.
  buffer[I2CTunnelDataOffset(2)] = 0x12;
  buffer[I2CTunnelDataOffset(2) + 1] = 0x34;
  ASSERT_EQ(0, control_.SetExtensionUnit(Command(XU_I2C_TUNNEL, UVC_SET_CUR, buffer.data(), 256)));

  auto sent = camera->Extension()->Requests().at(0).data;
  EXPECT_EQ((std::vector<uint8_t>{0x90, 0x02, 0x31, 0x16, 0x00, 0x02, 0x12, 0x34, 0x00}),
            std::vector<uint8_t>(sent.begin(), sent.begin() + 9));
  EXPECT_EQ(0x1234, camera->I2c().Memory(0x48)->Word(0x3116));
}

TEST_F(UVCCameraControlTest, CameraRefusalsSurfaceAsMinusOne) {
  auto camera = Attach(CameraKind::ZTI);
  std::vector<uint8_t> buffer(I2C_TUNNEL_LARGE_BUFFER, 0);
  WriteI2CTunnelHeader(buffer.data(), 0x54, true, 2, 0, 1);
  // The camera runs 256-byte buffers: a 512-byte request is refused.
  EXPECT_EQ(-1, control_.SetExtensionUnit(Command(XU_I2C_TUNNEL, UVC_SET_CUR, buffer.data(), 512)));
  // A selector the firmware lacks also surfaces as -1.
  EXPECT_EQ(-1, control_.GetExtensionUnit(Command(9, UVC_GET_CUR, buffer.data(), 4)));  // a selector the firmware lacks

  // The fault stalls one XU_RESET_UVC set, so the first attempt fails and the identical second
  // attempt succeeds.
  camera->Extension()->AddFault({true, XU_RESET_UVC, kysim::kRequestStalled, 1});
  uint8_t one = 1;
  EXPECT_EQ(-1, control_.SetExtensionUnit(Command(XU_RESET_UVC, UVC_SET_CUR, &one, 1)));
  EXPECT_EQ(0, control_.SetExtensionUnit(Command(XU_RESET_UVC, UVC_SET_CUR, &one, 1)));

  // A generic camera has no extension unit at all.
  UVCCameraControlWin generic{DeviceInfo()};
  IMFMediaSource* source = nullptr;
  ASSERT_EQ(S_OK, kysim::CreateSimulatedMediaSource(kysim::SimulatedSystem::Instance().PlugCamera(CameraKind::Generic),
                                                    &source));
  generic.SetVideoSource(source);
  source->Release();
  // The generic camera gets its source the same way, yet the reset still returns -1.
  EXPECT_EQ(-1, generic.SetExtensionUnit(Command(XU_RESET_UVC, UVC_SET_CUR, &one, 1)));
}

TEST_F(UVCCameraControlTest, NullDataWithALengthIsRefusedBeforeSending) {
  auto camera = Attach(CameraKind::ZTI);
  // Null data with a non-zero length returns -1, and the empty request list shows the check
  // happens before anything is sent.
  EXPECT_EQ(-1, control_.GetExtensionUnit(Command(XU_FIRMWARE_VERSION, UVC_GET_CUR, nullptr, 4)));
  EXPECT_TRUE(camera->Extension()->Requests().empty());
}

TEST_F(UVCCameraControlTest, StandardControlsPassArgumentsAndResultsUnchanged) {
  auto camera = Attach(CameraKind::Generic);
  EXPECT_EQ(S_OK, control_.SetProcAmpProperty(VideoProcAmp_Brightness, 10, VideoProcAmp_Flags_Manual));
  // Brightness lands as processing-unit control 0 in the simulation, with the value unchanged.
  EXPECT_EQ(10, camera->Control(UvcUnit::ProcessingUnit, 0).value);
  long value = 0, flags = 0;
  EXPECT_EQ(S_OK, control_.GetProcAmpProperty(VideoProcAmp_Brightness, &value, &flags));
  EXPECT_EQ(10, value);
  EXPECT_EQ(VideoProcAmp_Flags_Manual, flags);

  EXPECT_EQ(S_OK, control_.SetCameraControlProperty(CameraControl_Exposure, 0, CameraControl_Flags_Auto));
  EXPECT_EQ(S_OK, control_.GetCameraControlProperty(CameraControl_Exposure, &value, &flags));
  EXPECT_EQ(CameraControl_Flags_Auto, flags);

  long minimum, maximum, step, def, caps;
  // Range queries return the simulated control's own maximum and capabilities; only those two
  // fields are compared.
  EXPECT_EQ(S_OK, control_.GetCameraControlRange(CameraControl_Focus, &minimum, &maximum, &step, &def, &caps));
  auto focus = camera->Control(UvcUnit::CameraTerminal, CameraControl_Focus);
  EXPECT_EQ(focus.maximum, maximum);
  EXPECT_EQ(focus.capabilities, caps);
  EXPECT_EQ(S_OK, control_.GetProcAmpRange(VideoProcAmp_Gain, &minimum, &maximum, &step, &def, &caps));
  EXPECT_EQ(camera->Control(UvcUnit::ProcessingUnit, VideoProcAmp_Gain).maximum, maximum);

  // The camera's results pass through as they are. An unsupported control, an injected fault code
  // and an out-of-range value each return the simulator's own HRESULT rather than a generic
  // failure.
  EXPECT_EQ(kysim::kPropertyUnsupported, control_.GetCameraControlProperty(CameraControl_Roll, &value, &flags));
  const HRESULT fault = static_cast<HRESULT>(0x8007001Fu);
  camera->FailControl(UvcUnit::ProcessingUnit, VideoProcAmp_Gain, fault);
  EXPECT_EQ(fault, control_.SetProcAmpProperty(VideoProcAmp_Gain, 1, VideoProcAmp_Flags_Manual));
  EXPECT_EQ(kysim::kInvalidControlValue, control_.SetProcAmpProperty(VideoProcAmp_Brightness, 1000, 2));

  kysim::SimulatedSystem::Instance().UnplugCamera(camera);
  // Once the camera is unplugged, the same source yields kDeviceRemoved.
  EXPECT_EQ(kysim::kDeviceRemoved, control_.GetProcAmpProperty(VideoProcAmp_Brightness, &value, &flags));
}

TEST_F(UVCCameraControlTest, HoldsOneReferenceToTheCurrentSourceOnly) {
  auto camera = kysim::SimulatedSystem::Instance().PlugCamera(CameraKind::ZTI);
  IMFMediaSource* first = nullptr;
  IMFMediaSource* second = nullptr;
  ASSERT_EQ(S_OK, kysim::CreateSimulatedMediaSource(camera, &first));
  ASSERT_EQ(S_OK, kysim::CreateSimulatedMediaSource(camera, &second));
  // AddRef followed by Release returns the current count without changing it, and the caller's own
  // reference counts as one.
  auto references = [](IMFMediaSource* source) {
    source->AddRef();
    return source->Release();
  };
  {
    UVCCameraControlWin control{DeviceInfo()};
    control.SetVideoSource(first);
    EXPECT_EQ(2u, references(first));
    // Setting the same source again adds no second reference, so the count stays 2.
    control.SetVideoSource(first);
    EXPECT_EQ(2u, references(first));
    // Switching sources releases the old one (back to 1) and takes a reference on the new one.
    control.SetVideoSource(second);
    EXPECT_EQ(1u, references(first));
    EXPECT_EQ(2u, references(second));
  }
  // Destroying the control drops its reference on the current source.
  EXPECT_EQ(1u, references(second));
  first->Release();
  second->Release();
}

TEST_F(UVCCameraControlTest, RequestsFromTwoThreadsNeverOverlapAndArriveWhole) {
  auto camera = Attach(CameraKind::ZTI);
  // Widen each request's time inside the camera so that an overlap would show.
  camera->Extension()->SetRequestHook([](const kysim::ExtensionUnitRequest&) {
    for (int i = 0; i < 200; ++i) std::this_thread::yield();
  });
  constexpr int kPerThread = 200;
  auto worker = [&](uint8_t tag) {
    for (int i = 0; i < kPerThread; ++i) {
      // Bytes 1 and 3 carry the thread's tag and bytes 2 and 4 its loop index. A request mixing
      // two threads' bytes, or one arriving out of order, would fail the match below.
      uint8_t packet[5] = {XU_ISP_REGISTER_WRITE, tag, static_cast<uint8_t>(i), tag, static_cast<uint8_t>(i)};
      EXPECT_EQ(0, control_.SetExtensionUnit(Command(XU_ISP_REGISTER, UVC_SET_CUR, packet, 5)));
    }
  };
  std::thread a(worker, 0x10);
  std::thread b(worker, 0x20);
  a.join();
  b.join();

  // A peak of one concurrent request shows the control serializes extension-unit calls across
  // threads.
  EXPECT_EQ(1, camera->Extension()->MaxConcurrentRequests());
  auto requests = camera->Extension()->Requests();
  ASSERT_EQ(2u * kPerThread, requests.size());
  // next holds each thread's expected index. Each request must be the exact next packet of its
  // thread, with XU_ISP_REGISTER_WRITE sent as 0x00.
  int next[2] = {0, 0};
  for (const auto& r : requests) {
    ASSERT_EQ(5u, r.data.size());
    int thread = r.data[1] == 0x10 ? 0 : 1;
    EXPECT_EQ((std::vector<uint8_t>{0x00, r.data[1], static_cast<uint8_t>(next[thread]), r.data[1],
                                    static_cast<uint8_t>(next[thread])}),
              r.data);
    ++next[thread];
  }
  EXPECT_EQ(kPerThread, next[0]);
  EXPECT_EQ(kPerThread, next[1]);
}

}  // namespace
