// One press of the photo button, shared by the photos every slot takes for it:
// a folder that takes none of them is said once, not once per tile.
#pragma once

#include <atomic>

class PhotoPress {
 public:
  // True for the first photo of the press that is not saved: that one says so.
  bool claimAlert() { return !alerted_.exchange(true); }

 private:
  std::atomic<bool> alerted_{false};
};
