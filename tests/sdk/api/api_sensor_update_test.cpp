// A sensor update whose progress function waits until another thread has
// taken each percentage (a program's UI thread, reached by a blocking
// message), while that thread reads a control of the same camera between
// messages: on the updating handle, on a second handle, or through an object
// of the older interface. Neither may wait for the other for good: the update
// ends, written and sealed as without the reads, and every read ends on its
// own, answered or refused at once with one line saying why.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api_test_support.h"
#include "core/logging/ky_logger.h"
#include "core/logging/sdk_logger.h"
#include "core/util/sdk_sleep.h"
#include "firmware/boot_data_header.h"
#include "kyvero_cam_functions.h"
#include "kyvero_sdk.h"
#include "sdk/core/shared_camera_race.h"
#include "simulator/boot_data_header_bytes.h"
#include "simulator/sensor_module_eeprom.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using kysim::CameraKind;
using Clock = std::chrono::steady_clock;

// Generous: they tell a hang from a finish, not fast from slow.
constexpr auto kUpdateBound = std::chrono::seconds(60);
constexpr auto kReadBound = std::chrono::seconds(20);

// The UI thread's message queue of one: Send blocks until the message is taken.
class BlockingMessage {
 public:
  void Send(int percent) {
    std::unique_lock lock(mutex_);
    pending_ = percent;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !pending_ || released_; });
  }
  // Whether a message waits to be taken, or comes within `wait`.
  bool Pending(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return pending_.has_value(); });
  }
  void Take() {
    std::lock_guard lock(mutex_);
    pending_.reset();
    changed_.notify_all();
  }
  // Lets every sender go: a hung run ends instead of hanging the suite.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<int> pending_;
  bool released_ = false;
};

enum class Reader { SameHandle, SecondHandle, OlderObject };

class ApiSensorUpdateTest : public kytest::DiscoveryTest {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    previousSleep_ = SetSdkSleepFunction([](std::chrono::milliseconds) {});
    KyLogger::Create();
  }
  void TearDown() override {
    KyLogger::Destroy();
    SetSdkSleepFunction(previousSleep_);
    DiscoveryTest::TearDown();
  }

  // A PAXS firmware file of the module's layout: control image at 0, boot data at 0x10000.
  std::string PaxsFile() {
    std::vector<uint8_t> control(300, 0x31);
    const std::array<uint8_t, 4> version{24, 7, 1, 0};
    std::copy(version.begin(), version.end(), control.begin());
    kysim::HeaderV3Fields fields;
    fields.contentLength = 0x200;
    std::vector<uint8_t> boot = kysim::HeaderV3Bytes(fields);
    boot.resize(fields.contentOffset + fields.contentLength, 0x52);
    std::vector<uint8_t> file(20, 0);
    const auto put = [&](size_t at, uint32_t value) {
      for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    file[0] = 24;
    file[1] = 7;
    file[2] = 1;
    put(4, 0);
    put(8, static_cast<uint32_t>(control.size()));
    put(12, 0x10000);
    put(16, static_cast<uint32_t>(boot.size()));
    file.insert(file.end(), control.begin(), control.end());
    file.insert(file.end(), boot.begin(), boot.end());
    return dir_.Write("paxs.bin", std::string(file.begin(), file.end())).string();
  }

  kytest::TempDir dir_;
  SdkSleepFunction previousSleep_;
};

TEST_F(ApiSensorUpdateTest, AProgressFunctionWaitingForAThreadThatReadsTheCameraNeverHangsTheUpdate) {
  struct Row {
    const char* name;
    Reader reader;
  };
  const Row rows[] = {
      {"the same handle", Reader::SameHandle},
      {"a second handle", Reader::SecondHandle},
      {"an object of the older interface", Reader::OlderObject},
  };
  for (const CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(kind == CameraKind::ZTI ? "ZTI, " : "ZTS, ") + row.name);
      KxCameraManagerWin::ResetInstanceForTesting();
      kysim::SimulatedSystem::Instance().Reset();
      auto device = Plug(kind);
      const std::string path =
          kind == CameraKind::ZTI ? dir_.Write("v3.bin", kytest::UnsealedSensorImage()).string() : PaxsFile();

      std::shared_ptr<KxCamera> updater = KxInitialCameraDevice(0);
      ASSERT_NE(nullptr, updater);
      ASSERT_EQ(0, KxOpen(updater));
      std::shared_ptr<KxCamera> second;
      std::unique_ptr<KyveroCam, int (*)(KyveroCam*)> older(nullptr, KcReleaseKyveroCamDevice);
      std::function<int()> read;
      switch (row.reader) {
        case Reader::SameHandle:
          read = [updater] {
            int value = 0, flag = 0;
            return KxGetISPImageProcessing(updater, KX_ISP_GAMMA, value, flag);
          };
          break;
        case Reader::SecondHandle:
          second = KxInitialCameraDevice(0);
          ASSERT_NE(nullptr, second);
          ASSERT_EQ(0, KxOpen(second));
          read = [second] {
            int value = 0, flag = 0;
            return KxGetISPImageProcessing(second, KX_ISP_GAMMA, value, flag);
          };
          break;
        case Reader::OlderObject:
          older.reset(KcCreateKyveroCamDevice());
          ASSERT_EQ(0, KcOpen(older.get(), 0));
          read = [camera = older.get()] {
            double value = 0;
            return KcGetGamma(camera, &value);
          };
          break;
      }
      ASSERT_EQ(0, read()) << "the control reads before the update";
      ASSERT_EQ(0, KxCleanSensorFW(updater));

      kytest::LogCapture capture({SdkLogger(), KyLogger::Instance()->Logger()});
      BlockingMessage message;
      std::atomic<bool> updateDone{false};
      std::atomic<int> refused{0};
      std::atomic<int> readsWhileWaiting{0};
      std::atomic<bool> readTooLong{false};
      std::atomic<bool> badAnswer{false};
      std::vector<int> progress;

      // From the update's first report on, the UI thread reads the control
      // between messages and while a message waits for it, then takes it.
      std::thread ui([&] {
        while (!updateDone && !message.Pending(std::chrono::milliseconds(2))) {
        }
        while (!updateDone) {
          const bool waiting = message.Pending(std::chrono::milliseconds(2));
          const auto start = Clock::now();
          const int result = read();
          if (Clock::now() - start > kReadBound) readTooLong = true;
          if (result == -1) ++refused;
          if (result != 0 && result != -1) badAnswer = true;
          if (waiting) {
            ++readsWhileWaiting;
            message.Take();
          }
        }
      });
      auto update = std::async(std::launch::async, [&] {
        const int result = KxUpgradeSensorFW(updater, path, [&](int percent) {
          progress.push_back(percent);
          message.Send(percent);
        });
        updateDone = true;
        return result;
      });
      const bool ended = update.wait_for(kUpdateBound) == std::future_status::ready;
      EXPECT_TRUE(ended) << "the update hung after " << progress.size() << " reports";
      message.Release();
      const int result = update.get();
      updateDone = true;
      ui.join();

      EXPECT_EQ(0, result);
      ASSERT_FALSE(progress.empty());
      EXPECT_FALSE(readTooLong) << "a read waited for the update";
      EXPECT_FALSE(badAnswer);
      EXPECT_GT(readsWhileWaiting.load(), 0) << "no read met the update's progress wait";

      // The module took the whole file and is the camera's own again.
      if (kind == CameraKind::ZTI) {
        auto stored = ParseKxHeaderV3(device->ModuleEeprom()->Dump(0, kKxHeaderV3Size));
        ASSERT_TRUE(stored);
        const std::array<uint8_t, 16> own = device->Config().sensorUniqueId;
        EXPECT_TRUE(std::equal(own.begin(), own.end(), stored->SensorFuseID)) << SensorFuseIdText(*stored);
        const uint16_t fix = stored->FixChecksum;
        EXPECT_EQ(ComputeFixChecksum(*stored), fix);
      } else {
        std::string version;
        EXPECT_EQ(0, KxGetPAXSFirmwareVersion(updater, version));
        EXPECT_EQ("24.07.01.00", version);
      }
      EXPECT_EQ(0, read()) << "the control reads after the update";

      // Each refused call said so, once.
      int lines = 0;
      KyLogger::Destroy();  // the older logger's worker writes what is queued
      for (const std::string& line : capture.Lines()) {
        if (line.find("a sensor update is running on this camera") != std::string::npos) ++lines;
      }
      KyLogger::Create();
      EXPECT_EQ(refused.load(), lines);
    }
  }
}

// Each call on the camera made during the update, from the progress
// function itself or from a thread it waits for, answers -1 at once with one
// line, and the update ends as without it; after the update the camera
// answers again.
TEST_F(ApiSensorUpdateTest, CallsDuringAnUpdateAreRefusedAtOnceWithOneLine) {
  struct Objects {
    std::shared_ptr<KxCamera> updater;
    std::shared_ptr<KxCamera> second;  // opened
    std::shared_ptr<KxCamera> unopened;
    KyveroCam* older;  // opened
  };
  struct Call {
    const char* name;
    std::function<int(Objects&)> call;
  };
  const Call calls[] = {
      {"KxGetISPImageProcessing on the updating handle",
       [](Objects& o) {
         int value = 0, flag = 0;
         return KxGetISPImageProcessing(o.updater, KX_ISP_GAMMA, value, flag);
       }},
      {"KxGetSensorUniqueID on a second handle",
       [](Objects& o) {
         std::string id;
         return KxGetSensorUniqueID(o.second, id);
       }},
      {"KxOpen of another handle", [](Objects& o) { return KxOpen(o.unopened); }},
      {"KxOpen of the updating handle", [](Objects& o) { return KxOpen(o.updater); }},
      {"KxClose of the updating handle", [](Objects& o) { return KxClose(o.updater); }},
      {"KxResetUVC on a second handle", [](Objects& o) { return KxResetUVC(o.second); }},
      {"KxCleanSensorFW on a second handle", [](Objects& o) { return KxCleanSensorFW(o.second); }},
      {"KcGetGamma", [](Objects& o) {
         double value = 0;
         return KcGetGamma(o.older, &value);
       }},
      {"KcResetUVC", [](Objects& o) { return KcResetUVC(o.older); }},
      {"KcOpen", [](Objects& o) { return KcOpen(o.older, 0); }},
  };
  for (const CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
    for (const bool fromProgress : {true, false}) {
      for (const Call& call : calls) {
        SCOPED_TRACE(std::string(kind == CameraKind::ZTI ? "ZTI, " : "ZTS, ") +
                     (fromProgress ? "from the progress function, " : "from a thread it waits for, ") + call.name);
        KxCameraManagerWin::ResetInstanceForTesting();
        kysim::SimulatedSystem::Instance().Reset();
        Plug(kind);
        const std::string path =
            kind == CameraKind::ZTI ? dir_.Write("v3.bin", kytest::UnsealedSensorImage()).string() : PaxsFile();
        Objects objects{KxInitialCameraDevice(0), KxInitialCameraDevice(0), KxInitialCameraDevice(0), nullptr};
        std::unique_ptr<KyveroCam, int (*)(KyveroCam*)> older(KcCreateKyveroCamDevice(), KcReleaseKyveroCamDevice);
        objects.older = older.get();
        ASSERT_TRUE(objects.updater && objects.second && objects.unopened && objects.older);
        ASSERT_EQ(0, KxOpen(objects.updater));
        ASSERT_EQ(0, KxOpen(objects.second));
        ASSERT_EQ(0, KcOpen(objects.older, 0));
        ASSERT_EQ(0, KxCleanSensorFW(objects.updater));

        kytest::LogCapture capture({SdkLogger(), KyLogger::Instance()->Logger()});
        std::optional<int> answer;
        bool waited = false;
        const auto onProgress = [&](int) {
          if (answer) return;
          if (fromProgress) {
            answer = call.call(objects);
            return;
          }
          // Waits for the other thread's call, as for a UI thread's answer.
          auto task = std::async(std::launch::async, [&] { return call.call(objects); });
          waited = task.wait_for(kReadBound) != std::future_status::ready;
          answer = task.get();
        };
        auto update =
            std::async(std::launch::async, [&] { return KxUpgradeSensorFW(objects.updater, path, onProgress); });
        ASSERT_EQ(std::future_status::ready, update.wait_for(kUpdateBound)) << "the update hung";
        EXPECT_EQ(0, update.get());
        EXPECT_FALSE(waited) << "the call waited for the update";
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(-1, *answer);

        KyLogger::Destroy();  // the older logger's worker writes what is queued
        int lines = 0;
        for (const std::string& line : capture.Lines()) {
          if (line.find("a sensor update is running on this camera") != std::string::npos) ++lines;
        }
        KyLogger::Create();
        EXPECT_EQ(1, lines);

        // The camera is everyone's again.
        int value = 0, flag = 0;
        EXPECT_EQ(0, KxGetISPImageProcessing(objects.second, KX_ISP_GAMMA, value, flag));
        double gamma = 0;
        EXPECT_EQ(0, KcGetGamma(objects.older, &gamma));
        EXPECT_EQ(0, KxOpen(objects.unopened));
      }
    }
  }
}

}  // namespace
