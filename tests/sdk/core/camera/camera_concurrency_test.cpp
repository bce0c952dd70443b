// A maker camera used from three threads at once, as the viewer does: frames
// on the capture thread, tunnel transfers and UVC controls on another, and
// stop, format and start on a third. Nothing may hang, fail or mix up data.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/camera/kx_zti_camera.h"
#include "simulated_camera_fixture.h"
#include "simulator/camera_device.h"
#include "simulator/camera_stream.h"
#include "simulator/sensor_module_eeprom.h"
#include "simulator/simulated_system.h"

namespace {

class CameraConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }
};

TEST_F(CameraConcurrencyTest, FramesTransfersAndRestartsFromThreeThreads) {
  auto device = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
  device->Stream().SetPacing(false);
  device->ModuleEeprom()->Load(0x1000, std::vector<uint8_t>(32, 0xA1));
  auto camera = kytest::MakeCamera<KxZTICamera>(0);
  ASSERT_EQ(0, camera->Open());
  std::vector<KxFormat> formats;
  ASSERT_EQ(0, camera->GetFormatList(formats));
  auto yuy2 = std::find_if(formats.begin(), formats.end(),
                           [](const KxFormat& f) { return f.format == KX_IMAGE_FORMAT_YUY2; });
  ASSERT_NE(formats.end(), yuy2);
  const KxFormat format = *yuy2;
  ASSERT_EQ(0, camera->SetFormat(format));
  ASSERT_EQ(0, camera->StartStreaming());

  std::atomic<bool> done{false};
  std::atomic<int> badFrames{0};
  std::thread capture([&] {
    std::vector<uint8_t> buffer(static_cast<size_t>(format.width) * format.height * 3);
    while (!done) {
      int size = 0;
      int result = camera->GetImage(buffer.data(), &size, 5);
      if (result == 0) {
        if (size != static_cast<int>(format.width) * format.height * 2) ++badFrames;
      } else if (result != -1) {
        ++badFrames;
      }
    }
  });
  std::atomic<int> badTransfers{0};
  std::thread transfers([&] {
    while (!done) {
      std::array<uint8_t, 32> bytes{};
      if (camera->GenericI2CRead(0x54, 2, 0x1000, 32, bytes.data()) != 0 ||
          std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0xA1; })) {
        ++badTransfers;
      }
      int value = 0, flag = 0;
      if (camera->GetUVCImageProcessing(0, value, flag) != 0) ++badTransfers;
    }
  });

  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(0, camera->StopStreaming()) << i;
    EXPECT_EQ(0, camera->SetFormat(format)) << i;
    EXPECT_EQ(0, camera->StartStreaming()) << i;
  }
  done = true;
  capture.join();
  transfers.join();

  EXPECT_EQ(0, badFrames.load());
  EXPECT_EQ(0, badTransfers.load());
  // However the threads met, the stream still delivers after the last start.
  std::vector<uint8_t> buffer(static_cast<size_t>(format.width) * format.height * 3);
  int size = 0;
  EXPECT_EQ(0, camera->GetImage(buffer.data(), &size, 10000));
}

// The viewer's capture thread streams and reads ISP values while its user
// interface opens and closes the same camera. Every call must come back, with
// one of its own codes, and a tunnel read that succeeds must carry the data.
TEST_F(CameraConcurrencyTest, OpenAndCloseWhileAnotherThreadStreamsAndReadsControls) {
  auto device = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
  device->Stream().SetPacing(false);
  device->ModuleEeprom()->Load(0x1000, std::vector<uint8_t>(16, 0x5C));
  auto camera = kytest::MakeCamera<KxZTICamera>(0);
  ASSERT_EQ(0, camera->Open());
  std::vector<KxFormat> formats;
  ASSERT_EQ(0, camera->GetFormatList(formats));
  // The smallest picture: the frames are not what this test is about.
  auto yuy2 = std::find_if(formats.begin(), formats.end(), [](const KxFormat& f) {
    return f.format == KX_IMAGE_FORMAT_YUY2 && f.width == 640 && f.height == 480;
  });
  ASSERT_NE(formats.end(), yuy2);
  const KxFormat format = *yuy2;

  const std::set<int> captureCodes = {KX_CAPTURE_SUCCESS, KX_CAPTURE_FAILED, KX_CAPTURE_START_FAILED,
                                      KX_CAPTURE_DEVICE_INVALID, KX_CAPTURE_BUFFER_CORRUPTED};
  const std::set<int> statusCodes = {0, -1};
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};
  std::atomic<int> frames{0};
  std::atomic<int> calls{0};
  auto expectCode = [&](const std::set<int>& codes, int result) {
    if (codes.count(result) == 0) ++unexpected;
    ++calls;
  };
  std::thread capture([&] {
    std::vector<uint8_t> buffer(static_cast<size_t>(format.width) * format.height * 3);
    // A start waits for its first frame, so it comes every few rounds only;
    // the frame waits between them meet the opens and closes all the more.
    for (int round = 0; !done; ++round) {
      if (round % 8 == 0) {
        expectCode(statusCodes, camera->SetFormat(format));
        expectCode(statusCodes, camera->StartStreaming());
      }
      int size = 0;
      const int result = camera->GetImage(buffer.data(), &size, 5);
      expectCode(captureCodes, result);
      if (result == KX_CAPTURE_SUCCESS) ++frames;
      int value = 0, flag = 0;
      expectCode(statusCodes, camera->GetISPImageProcessing(KX_ISP_BRIGHTNESS, value, flag));
      expectCode(statusCodes, camera->GetISPImageProcessing(KX_ISP_EXPOSURE_TIME, value, flag));
      std::array<uint8_t, 16> bytes{};
      const int read = camera->GenericI2CRead(0x54, 2, 0x1000, 16, bytes.data());
      expectCode(statusCodes, read);
      if (read == 0 && std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0x5C; })) ++unexpected;
      if (round % 8 == 7) expectCode(statusCodes, camera->StopStreaming());
    }
  });

  // Each open and close waits for a call of the other thread, so that they
  // meet it at every stage of its rounds rather than racing past them.
  int failedOpens = 0;
  for (int i = 0; i < 300; ++i) {
    for (int seen = calls; calls == seen;) std::this_thread::yield();
    EXPECT_EQ(0, camera->Close()) << i;
    for (int seen = calls; calls == seen;) std::this_thread::yield();
    if (camera->Open() != 0) ++failedOpens;
  }
  // With the camera left open the stream delivers again.
  while (frames == 0) std::this_thread::yield();
  done = true;
  capture.join();

  EXPECT_EQ(0, failedOpens);
  EXPECT_EQ(0, unexpected.load());
  // The last open is a working camera. Stopped first: a start right after a
  // timed-out frame wait can leave the next read unrequested (streamer matter).
  ASSERT_TRUE(camera->IsOpened());
  ASSERT_EQ(0, camera->StopStreaming());
  ASSERT_EQ(0, camera->SetFormat(format));
  ASSERT_EQ(0, camera->StartStreaming());
  std::vector<uint8_t> buffer(static_cast<size_t>(format.width) * format.height * 3);
  int size = 0;
  EXPECT_EQ(0, camera->GetImage(buffer.data(), &size, 10000));
  EXPECT_EQ(static_cast<int>(format.width) * format.height * 2, size);
}

}  // namespace
