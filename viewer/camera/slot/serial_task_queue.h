// Runs one slot's slow commands one after another, in arrival order, on a
// pool of their own, so that opening, closing and format switching never
// overlap each other.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class SerialTaskQueue {
 public:
  SerialTaskQueue() = default;
  // Drops the tasks still queued and waits for the running one.
  ~SerialTaskQueue();
  SerialTaskQueue(const SerialTaskQueue&) = delete;
  SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;

  void post(std::function<void()> task);
  // Drops the queued tasks and waits for the running one.
  void dropAndWait();
  // Waits until no task is queued or running (tests, shutdown).
  void waitIdle();

 private:
  void drain();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
};
