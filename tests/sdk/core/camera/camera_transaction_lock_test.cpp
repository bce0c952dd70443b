// The transaction lock belongs to the physical camera: every object of one
// device shares it, a twin camera of the same model has its own.
#include "core/camera/camera_transaction_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/camera/kx_zti_camera.h"
#include "core/camera/kx_zts_camera.h"
#include "simulated_camera_fixture.h"
#include "simulator/simulated_system.h"

namespace {

// Locks are looked up by device path without regard to letter case: the same path with every
// letter uppercased gives back the very same shared pointer, while one extra character gives a
// different lock. An empty path is never shared: each request for it gets a lock of its own, so
// two objects without a path never wait on each other.
TEST(CameraTransactionLockTest, OneLockPerDevicePathWhateverItsCase) {
  const std::string link = "\\\\?\\usb#vid_2b11&pid_3301&mi_00#7&1a2b3c&0&0000#{e5323777}\\global";
  std::string upper = link;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto lock = CameraTransactionLock(link);
  ASSERT_NE(nullptr, lock);
  EXPECT_EQ(lock, CameraTransactionLock(link));
  EXPECT_EQ(lock, CameraTransactionLock(upper));
  EXPECT_NE(lock, CameraTransactionLock(link + "x"));
  // Without a path there is nothing to share with.
  auto unnamed = CameraTransactionLock("");
  ASSERT_NE(nullptr, unnamed);
  EXPECT_NE(unnamed, CameraTransactionLock(""));
}

class CameraObjectLockTest : public ::testing::Test {
 protected:
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }
};

// The two device paths are first asserted to differ, so that the twin's separate mutex is shown to
// follow the device and not the model or the class. Objects made twice for one index share one
// mutex address, for the ZTI class and the ZTS class alike.
TEST_F(CameraObjectLockTest, ObjectsOfOneCameraShareItsLockAndATwinHasItsOwn) {
  auto& system = kysim::SimulatedSystem::Instance();
  system.PlugCamera(kysim::CameraKind::ZTI);
  system.PlugCamera(kysim::CameraKind::ZTI);  // the same model, another device
  system.PlugCamera(kysim::CameraKind::ZTS);
  auto first = kytest::MakeCamera<KxZTICamera>(0);
  auto again = kytest::MakeCamera<KxZTICamera>(0);
  auto twin = kytest::MakeCamera<KxZTICamera>(1);
  auto zts = kytest::MakeCamera<KxZTSCamera>(2);
  auto ztsAgain = kytest::MakeCamera<KxZTSCamera>(2);
  ASSERT_TRUE(first && again && twin && zts && ztsAgain);
  ASSERT_NE(first->GetDeviceInfo().devicePath, twin->GetDeviceInfo().devicePath);

  EXPECT_EQ(&first->TransactionMutex(), &again->TransactionMutex());
  EXPECT_NE(&first->TransactionMutex(), &twin->TransactionMutex());
  EXPECT_EQ(&zts->TransactionMutex(), &ztsAgain->TransactionMutex());
  EXPECT_NE(&zts->TransactionMutex(), &first->TransactionMutex());
  // The lock outlives any one object of its camera.
  std::recursive_mutex* shared = &first->TransactionMutex();
  // Dropping the first object leaves the lock alive: the remaining object and a new one for index
  // 0 still return the same address.
  first.reset();
  EXPECT_EQ(shared, &again->TransactionMutex());
  EXPECT_EQ(shared, &kytest::MakeCamera<KxZTICamera>(0)->TransactionMutex());
}

// Another object's transaction waits while one object holds the camera's lock.
TEST_F(CameraObjectLockTest, ARegisterReadOfAnotherObjectWaitsForTheHeldTransaction) {
  kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
  auto holder = kytest::MakeCamera<KxZTICamera>(0);
  auto other = kytest::MakeCamera<KxZTICamera>(0);
  ASSERT_EQ(0, holder->Open());
  ASSERT_EQ(0, other->Open());
  std::atomic<bool> read{false};
  std::thread reader;
  {
    // While the test thread holds the holder's mutex, the other object's register read must block.
    // The 20 ms sleep only shows that the reader did not finish in that time. Leaving the scope
    // releases the lock, and the join then sees the read done.
    std::lock_guard held(holder->TransactionMutex());
    reader = std::thread([&] {
      uint16_t value = 0;
      other->AP1302I2CRead(0x0000, value);
      read = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(read.load());
  }
  reader.join();
  EXPECT_TRUE(read.load());
}

}  // namespace
