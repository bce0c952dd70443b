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
  // Drops the droppable tasks still queued and waits for the rest.
  ~SerialTaskQueue();
  SerialTaskQueue(const SerialTaskQueue&) = delete;
  SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;

  // A kept task is never dropped: it changes what the user keeps (the
  // profile file), so it runs even when the slot goes.
  void post(std::function<void()> task, bool keep = false);
  // Drops the queued tasks that are not kept and waits for the running one
  // and the kept ones.
  void dropAndWait();
  // Waits until no task is queued or running (tests, shutdown).
  void waitIdle();

 private:
  void drain();

  std::mutex mutex_;
  std::condition_variable idle_;
  struct Task {
    std::function<void()> run;
    bool keep;
  };
  std::deque<Task> tasks_;
  bool running_ = false;
};
