// The one wait that tests record and skip: installing, restoring the real
// sleep, a recorder that swaps itself out, and instances that stay apart.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/injectable_sleep.h"

namespace {

using std::chrono::milliseconds;

// Install returns the function it replaces, which is empty while the real sleep is in place. The
// returned recorder still works on its own, so its 3 ms lands in first, not in second.
TEST(InjectableSleepTest, InstalledFunctionGetsEveryWaitAndInstallReturnsThePrevious) {
  InjectableSleep sleep;
  std::vector<milliseconds> first, second;
  EXPECT_FALSE(sleep.Install([&](milliseconds d) { first.push_back(d); }));
  sleep(milliseconds(1500));
  sleep(milliseconds(0));
  InjectableSleep::Function previous = sleep.Install([&](milliseconds d) { second.push_back(d); });
  sleep(milliseconds(7));
  ASSERT_TRUE(previous);
  previous(milliseconds(3));
  EXPECT_EQ((std::vector<milliseconds>{milliseconds(1500), milliseconds(0), milliseconds(3)}), first);
  EXPECT_EQ((std::vector<milliseconds>{milliseconds(7)}), second);
}

TEST(InjectableSleepTest, EmptyFunctionRestoresTheRealSleep) {
  InjectableSleep sleep;
  int recorded = 0;
  sleep.Install([&](milliseconds) { ++recorded; });
  // Installing an empty function returns the recorder it removes, and the next wait then really
  // takes at least 20 ms by the steady clock.
  EXPECT_TRUE(sleep.Install({}));
  const auto start = std::chrono::steady_clock::now();
  sleep(milliseconds(20));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(20));
  EXPECT_EQ(0, recorded);
}

TEST(InjectableSleepTest, FunctionMayInstallAnotherWhileItRuns) {
  // A recorder that ends itself after its first wait: runs outside the lock.
  InjectableSleep sleep;
  std::vector<milliseconds> waits;
  sleep.Install([&](milliseconds d) {
    waits.push_back(d);
    sleep.Install([&](milliseconds later) { waits.push_back(later * 10); });
  });
  // The first wait, 2 ms, reaches the first recorder, which installs the second. The next wait, 4
  // ms, is recorded by the second as 40 ms.
  sleep(milliseconds(2));
  sleep(milliseconds(4));
  EXPECT_EQ((std::vector<milliseconds>{milliseconds(2), milliseconds(40)}), waits);
}

// Each instance holds its own function: two waits go to one, one wait to the other.
TEST(InjectableSleepTest, InstancesAreIndependent) {
  InjectableSleep module, other;
  int moduleWaits = 0, otherWaits = 0;
  module.Install([&](milliseconds) { ++moduleWaits; });
  other.Install([&](milliseconds) { ++otherWaits; });
  module(milliseconds(5));
  module(milliseconds(5));
  other(milliseconds(5));
  EXPECT_EQ(2, moduleWaits);
  EXPECT_EQ(1, otherWaits);
}

}  // namespace
