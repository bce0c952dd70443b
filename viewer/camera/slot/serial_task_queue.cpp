#include "camera/slot/serial_task_queue.h"

#include <QThreadPool>

namespace {

// Commands block: a close waits for its capture thread, which waits for its last
// decode on the global pool. Sharing that pool (two threads on a two-core machine)
// let two waiting commands starve the decode they wait for. Never deleted, so no
// exit-time wait on a command still running.
QThreadPool& commandPool() {
  static QThreadPool* pool = [] {
    auto* created = new QThreadPool;
    created->setMaxThreadCount(64);
    return created;
  }();
  return *pool;
}

}  // namespace

SerialTaskQueue::~SerialTaskQueue() { dropAndWait(); }

void SerialTaskQueue::dropAndWait() {
  std::unique_lock lock(mutex_);
  std::erase_if(tasks_, [](const Task& task) { return !task.keep; });
  idle_.wait(lock, [this] { return !running_; });
}

void SerialTaskQueue::post(std::function<void()> task, bool keep) {
  std::lock_guard lock(mutex_);
  tasks_.push_back({std::move(task), keep});
  if (running_) return;
  running_ = true;
  commandPool().start([this] { drain(); });
}

void SerialTaskQueue::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_ && tasks_.empty(); });
}

void SerialTaskQueue::drain() {
  std::unique_lock lock(mutex_);
  while (!tasks_.empty()) {
    std::function<void()> task = std::move(tasks_.front().run);
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
  running_ = false;
  idle_.notify_all();
}
