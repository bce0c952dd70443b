// The progress reports of a firmware download: whole percentages on the
// caller's thread; an empty function means the caller wants none.
#pragma once

#include <functional>
#include <utility>

class FirmwareProgress {
 public:
  explicit FirmwareProgress(std::function<void(int)> function) : function_(std::move(function)) {}

  void operator()(int percent) const {
    if (function_) function_(percent);
  }

 private:
  std::function<void(int)> function_;
};
