// Several objects of one camera at work from several threads, as the
// handles of one program (or of both interfaces) are: two threads reading
// back controls of their own, and an operation run while another object
// keeps reading.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "simulator/boot_data_header_bytes.h"

namespace kytest {

// Enough rounds that two threads meet inside each other's transactions.
constexpr int kRaceRounds = 1000;

// Two threads, each writing values of its own to one control and reading
// every one back. A read-back that differs from what the same write gives
// alone came from the other thread's transaction.
struct RacedControl {
  std::string name;
  std::function<int(int)> set;
  std::function<int(int&)> get;
  std::vector<int> values;  // disjoint from the other control's read-backs
};

struct RaceOutcome {
  int failedCalls = 0;
  int wrongReads = 0;
  std::string firstWrong;  // which control read what, for the failure message
};

inline RaceOutcome RaceReadBacks(const RacedControl& first, const RacedControl& second, int rounds) {
  RaceOutcome outcome;
  std::map<std::string, std::map<int, int>> alone;  // per control: value written -> value read
  for (const RacedControl* control : {&first, &second}) {
    for (int value : control->values) {
      int read = 0;
      if (control->set(value) != 0 || control->get(read) != 0) ++outcome.failedCalls;
      alone[control->name][value] = read;
    }
  }
  if (outcome.failedCalls != 0) return outcome;

  std::atomic<int> failed{0};
  std::atomic<int> wrong{0};
  std::atomic<int> done[2] = {0, 0};
  std::string firstWrong[2];
  std::atomic<bool> go{false};
  const auto& expected = alone;
  // Each thread goes on until both have done their rounds, so that they
  // overlap however the scheduler starts them.
  const auto run = [&](const RacedControl& control, int self) {
    while (!go) std::this_thread::yield();
    std::string& note = firstWrong[self];
    for (int round = 0; done[self] < rounds || done[1 - self] < rounds; ++round) {
      const int value = control.values[static_cast<size_t>(round) % control.values.size()];
      int read = 0;
      if (control.set(value) != 0 || control.get(read) != 0) {
        ++failed;
      } else if (read != expected.at(control.name).at(value)) {
        ++wrong;
        if (note.empty()) note = control.name + " wrote " + std::to_string(value) + ", read " + std::to_string(read);
      }
      ++done[self];
    }
  };
  std::thread a([&] { run(first, 0); });
  std::thread b([&] { run(second, 1); });
  go = true;
  a.join();
  b.join();
  outcome.failedCalls = failed;
  outcome.wrongReads = wrong;
  outcome.firstWrong = firstWrong[0].empty() ? firstWrong[1] : firstWrong[0];
  return outcome;
}

// Runs the operation while another thread keeps reading, begun before it.
inline int WhileAnotherReads(const std::function<void()>& read, const std::function<int()>& operation) {
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    for (; !done; ++reads) read();
  });
  while (reads == 0) std::this_thread::yield();
  const int result = operation();
  done = true;
  reader.join();
  return result;
}

// A ZTI boot-data image whose version-3 header is unsealed, so that the
// download reads the id from the sensor itself.
inline std::string UnsealedSensorImage() {
  kysim::HeaderV3Fields fields;
  fields.fixChecksum = 0xFFFF;
  fields.contentLength = 0x200;
  std::vector<uint8_t> image = kysim::HeaderV3Bytes(fields);
  image.resize(fields.contentOffset + fields.contentLength, 0x5A);
  return std::string(image.begin(), image.end());
}

}  // namespace kytest
