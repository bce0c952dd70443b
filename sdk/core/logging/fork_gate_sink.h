// All sinks of one logger behind one lock, so that a fork can wait until no
// thread is inside any of them: the child then inherits no sink lock held by
// a thread it does not have.
#pragma once

#include <spdlog/sinks/dist_sink.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class ForkGateSink final : public spdlog::sinks::dist_sink<std::mutex> {
 public:
  explicit ForkGateSink(std::vector<spdlog::sink_ptr> sinks) : dist_sink(std::move(sinks)) {}

  // Before a fork: waits for the write in progress and writes out what the
  // sinks still buffer, which the child would otherwise write a second time.
  void HoldForFork() {
    mutex_.lock();
    flush_();
  }
  // After the fork, in the parent and in the child (the forking thread owns it in both).
  void ReleaseAfterFork() { mutex_.unlock(); }
};
