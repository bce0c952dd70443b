// A fixed wait that tests can record and skip. Each module routes its waits
// through an instance of its own (the SDK's stays inside the SDK), which
// really sleeps until a function is installed.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class InjectableSleep {
 public:
  using Function = std::function<void(std::chrono::milliseconds)>;

  // Waits through the installed function, or really sleeps when none is installed.
  // The function is called outside the lock: it may install another.
  void operator()(std::chrono::milliseconds duration) const {
    Function sleep;
    {
      std::lock_guard lock(mutex_);
      sleep = installed_;
    }
    if (sleep)
      sleep(duration);
    else
      std::this_thread::sleep_for(duration);
  }

  // Installs the function every later wait goes through; an empty function
  // restores the real sleep. Returns the previous function.
  Function Install(Function sleep) {
    std::lock_guard lock(mutex_);
    return std::exchange(installed_, std::move(sleep));
  }

 private:
  mutable std::mutex mutex_;
  Function installed_;
};
