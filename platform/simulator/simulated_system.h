// The process-wide simulated hardware behind the platform stand-in.
// Tests and programs drive it through this API; the stand-in answers the
// platform calls from it. It models devices, never SDK state.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/export.h"

namespace kysim {

class UsbTopology;

class KYVERO_EXPORT SimulatedSystem {
 public:
  static SimulatedSystem& Instance();

  // Back to an empty machine: no devices, no faults, no recorded output.
  void Reset();

  // USB tree and device-setup database.
  UsbTopology& Usb();

  // Debugger attached to the process, and what was written to its output.
  void SetDebuggerAttached(bool attached);
  bool DebuggerAttached() const;
  void AppendDebuggerOutput(const std::string& text);
  std::vector<std::string> DebuggerOutput() const;

  // Guards every piece of simulated state; platform calls take it briefly.
  std::recursive_mutex& Mutex() const { return mutex_; }

 private:
  SimulatedSystem();
  ~SimulatedSystem();

  mutable std::recursive_mutex mutex_;
  std::unique_ptr<UsbTopology> usb_;
  bool debuggerAttached_ = false;
  std::vector<std::string> debuggerOutput_;
};

}  // namespace kysim
