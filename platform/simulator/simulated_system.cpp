#include "simulator/simulated_system.h"

#include "simulator/usb_topology.h"

namespace kysim {

SimulatedSystem& SimulatedSystem::Instance() {
  // Never destroyed: platform calls may still arrive from other threads at exit.
  static SimulatedSystem* instance = new SimulatedSystem();
  return *instance;
}

SimulatedSystem::SimulatedSystem() : usb_(std::make_unique<UsbTopology>()) {}
SimulatedSystem::~SimulatedSystem() = default;

void SimulatedSystem::Reset() {
  std::lock_guard lock(mutex_);
  usb_->Reset();
  debuggerAttached_ = false;
  debuggerOutput_.clear();
}

UsbTopology& SimulatedSystem::Usb() { return *usb_; }

void SimulatedSystem::SetDebuggerAttached(bool attached) {
  std::lock_guard lock(mutex_);
  debuggerAttached_ = attached;
}

bool SimulatedSystem::DebuggerAttached() const {
  std::lock_guard lock(mutex_);
  return debuggerAttached_;
}

void SimulatedSystem::AppendDebuggerOutput(const std::string& text) {
  std::lock_guard lock(mutex_);
  debuggerOutput_.push_back(text);
}

std::vector<std::string> SimulatedSystem::DebuggerOutput() const {
  std::lock_guard lock(mutex_);
  return debuggerOutput_;
}

}  // namespace kysim
