/*
 * Builds and queries a simulated USB tree and a device-setup database, all guarded by one
 * recursive mutex. Every public method takes mutex_, and public methods call one another while
 * holding it, for example PlugUsbCamera calling AddHostController, AttachDevice and
 * AddSetupDevice. The Locked helpers, LiveHub, FreePort and NextUnique expect the caller to hold
 * the lock already. Hubs live in a vector indexed by HubId and are only marked dead on detach, so
 * an id is never reused before Reset. Instance ids, container ids and links are built from the
 * NextUnique counter, so one test script yields the same names after each Reset.
 */
#include "simulator/usb_topology.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace kysim {
namespace {

// The computer container below is the container id given to every root hub's setup node.
constexpr const char* kUsbClass = "{36FC9E60-C465-11CF-8056-444553540000}";
constexpr const char* kCameraClass = "{CA3E7AB9-B4C3-4AE6-8251-579EF933890F}";
constexpr const char* kHubInterfaceSuffix = "#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
constexpr const char* kComputerContainer = "{00000000-0000-0000-ffff-ffffffffffff}";

// Converts through unsigned char because std::tolower is undefined for negative char values. Every
// case-insensitive comparison of names, instance ids and links in this file goes through this
// helper.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
  // Output longer than 255 characters is cut off, but snprintf still ends it with a terminator.
  // Callers pass only C strings and integers.
  char buffer[256];
  std::snprintf(buffer, sizeof(buffer), format, args...);
  return buffer;
}

// A device interface path names the instance id with '#' for '\'.
std::string HubNameFor(const std::string& instanceId) {
  // For example, "USB\ROOT_HUB30\4&841C45FC&0&0" becomes "USB#ROOT_HUB30#4&841C45FC&0&0" followed
  // by the hub interface suffix.
  std::string name = instanceId;
  std::replace(name.begin(), name.end(), '\\', '#');
  return name + kHubInterfaceSuffix;
}

}  // namespace

// The multiplication wraps modulo 2^32. The first call after Reset gives 0x1A2B3C4D ^ 0x9E3779B1 =
// 0x841C45FC.
uint32_t UsbTopology::NextUnique() {
  // Deterministic after Reset(), yet unlike neighbouring numbers, as the system's are.
  return 0x1A2B3C4Du ^ (++nextUnique_ * 0x9E3779B1u);
}

// Restarting the counters makes devInst handles, addresses, driver keys and made-up ids repeat
// from the same values in each test.
void UsbTopology::Reset() {
  std::lock_guard lock(mutex_);
  controllers_ = {};
  hubs_.clear();
  setup_.clear();
  cameras_.clear();
  setupFaults_ = {};
  nextDevInst_ = 1;
  nextUnique_ = 0;
  nextAddress_ = 1;
  driverKeys_.clear();
  nextDriverKey_ = 0;
}

// Detached hubs keep their slot with alive false, so a stale HubId throws here rather than
// reaching a reused record.
UsbTopology::HubRecord& UsbTopology::LiveHub(HubId hub) {
  if (hub < 0 || static_cast<size_t>(hub) >= hubs_.size() || !hubs_[hub].alive)
    throw std::logic_error("no such hub: " + std::to_string(hub));
  return hubs_[hub];
}

const UsbTopology::HubRecord& UsbTopology::LiveHub(HubId hub) const {
  // The non-const overload changes nothing, so casting away const is only a way to share the
  // checks.
  return const_cast<UsbTopology*>(this)->LiveHub(hub);
}

// Ports are numbered from 1. This only checks that the port exists and is free; the caller marks
// it connected.
UsbTopology::PortRecord& UsbTopology::FreePort(HubId hub, int port) {
  HubRecord& record = LiveHub(hub);
  if (port < 1 || static_cast<size_t>(port) > record.ports.size())
    throw std::logic_error("hub " + std::to_string(hub) + " has no port " + std::to_string(port));
  PortRecord& slot = record.ports[port - 1];
  if (slot.connected) throw std::logic_error("port " + std::to_string(port) + " is taken");
  return slot;
}

HubId UsbTopology::AddHostController(int rootPorts) {
  std::lock_guard lock(mutex_);
  if (rootPorts < 1 || rootPorts > 255) throw std::logic_error("a hub has 1 to 255 ports");
  // Controllers are never removed before Reset, so the lowest free slot is the next one in order.
  auto free = std::find_if(controllers_.begin(), controllers_.end(), [](const auto& c) { return !c.has_value(); });
  if (free == controllers_.end()) throw std::logic_error("at most ten host controllers");
  const int index = static_cast<int>(free - controllers_.begin());

  HubRecord hub;
  // The first controller after Reset gets "USB\ROOT_HUB30\4&841C45FC&0&0".
  hub.instanceId = Format("USB\\ROOT_HUB30\\4&%08X&0&0", NextUnique());
  hub.name = HubNameFor(hub.instanceId);
  hub.controller = index;
  hub.ports.resize(static_cast<size_t>(rootPorts));
  hubs_.push_back(std::move(hub));
  const HubId id = static_cast<HubId>(hubs_.size() - 1);

  ControllerRecord controller;
  // Controller keys use the class GUID in lower case with a four-digit slot number, so slot 0
  // gives "...\0000".
  controller.driverKey = Format("%s\\%04d", "{36fc9e60-c465-11cf-8056-444553540000}", index);
  controller.rootHub = id;
  *free = controller;

  // The root hub node exposes only the hub interface. Adding it re-enters the recursive mutex.
  AddSetupDevice({hubs_[id].instanceId, kComputerContainer, {kUsbHubInterface}, kUsbClass, true});
  return id;
}

HubId UsbTopology::RootHub(int controller) const {
  std::lock_guard lock(mutex_);
  if (controller < 0 || controller >= kMaxHostControllers || !controllers_[controller])
    throw std::logic_error("no such host controller");
  return controllers_[controller]->rootHub;
}

HubId UsbTopology::AddHub(HubId parent, int port, int ports, uint16_t vid, uint16_t pid) {
  std::lock_guard lock(mutex_);
  // The port count is checked before FreePort, so a bad count leaves the parent port untouched.
  if (ports < 1 || ports > 255) throw std::logic_error("a hub has 1 to 255 ports");
  FreePort(parent, port);

  HubRecord hub;
  hub.instanceId = Format("USB\\VID_%04X&PID_%04X\\5&%08X&0&%d", vid, pid, NextUnique(), port);
  hub.name = HubNameFor(hub.instanceId);
  // A hub belongs to the same host controller as the hub it is plugged into.
  hub.controller = hubs_[parent].controller;
  hub.busPowered = true;
  hub.ports.resize(static_cast<size_t>(ports));
  hubs_.push_back(std::move(hub));
  const HubId id = static_cast<HubId>(hubs_.size() - 1);

  // The port is looked up again instead of keeping FreePort's reference, because push_back on
  // hubs_ may reallocate and would leave that reference dangling.
  PortRecord& slot = hubs_[parent].ports[port - 1];
  slot.connected = true;
  slot.child = id;
  slot.vid = vid;
  slot.pid = pid;
  // External hubs always report USB 2.1 at high speed, whatever their parent port supports.
  slot.bcdUsb = 0x0210;
  slot.speed = kUsbHighSpeed;
  slot.v2Flags = 0;
  // Addresses come from one counter shared by every device and hub on every controller.
  slot.address = nextAddress_++;

  const std::string container = Format("{%08x-%04x-%04x-%04x-%012x}", NextUnique(), 0x1000 + id, 0x4000 + port,
                                       0x8000 + id, NextUnique());
  AddSetupDevice({hubs_[id].instanceId, container, {kUsbDeviceInterface, kUsbHubInterface}, kUsbClass, true});
  return id;
}

void UsbTopology::AttachDevice(HubId hub, int port, uint16_t vid, uint16_t pid, uint8_t speed, uint32_t v2Flags) {
  std::lock_guard lock(mutex_);
  PortRecord& slot = FreePort(hub, port);
  slot.connected = true;
  // A child of -1 marks the port as a device rather than a hub.
  slot.child = -1;
  slot.vid = vid;
  slot.pid = pid;
  // A superspeed-capable device reports bcdUSB 3.2; any other reports 2.0.
  slot.bcdUsb = (v2Flags & kSuperSpeedCapable) ? 0x0320 : 0x0200;
  slot.speed = speed;
  slot.v2Flags = v2Flags;
  slot.address = nextAddress_++;
}

void UsbTopology::DetachLocked(HubId hub, int port) {
  HubRecord& record = LiveHub(hub);
  if (port < 1 || static_cast<size_t>(port) > record.ports.size()) throw std::logic_error("no such port");
  PortRecord& slot = record.ports[port - 1];
  // A hub's ports are emptied depth first before the hub is marked dead and its setup node
  // removed. The loop keeps its reference to the child because recursion never adds hubs. Only hub
  // nodes go here: a camera's nodes and link record are removed by UnplugUsbCamera.
  if (slot.child >= 0) {
    HubRecord& child = hubs_[slot.child];
    for (size_t p = 0; p < child.ports.size(); ++p)
      if (child.ports[p].connected) DetachLocked(slot.child, static_cast<int>(p + 1));
    child.alive = false;
    RemoveSetupDeviceLocked(child.instanceId);
  }
  // Protocols describe the port rather than the device, so they survive the reset. The port's
  // driver key is cleared with the rest.
  const uint32_t protocols = slot.protocols;
  slot = PortRecord{};
  slot.protocols = protocols;
}

void UsbTopology::Detach(HubId hub, int port) {
  std::lock_guard lock(mutex_);
  DetachLocked(hub, port);
}

void UsbTopology::SetPortProtocols(HubId hub, int port, uint32_t protocols) {
  std::lock_guard lock(mutex_);
  HubRecord& record = LiveHub(hub);
  if (port < 1 || static_cast<size_t>(port) > record.ports.size()) throw std::logic_error("no such port");
  record.ports[port - 1].protocols = protocols;
}

std::string UsbTopology::HubName(HubId hub) const {
  std::lock_guard lock(mutex_);
  return LiveHub(hub).name;
}

void UsbTopology::AddSetupDevice(SetupDevice device) {
  std::lock_guard lock(mutex_);
  // devInst handles grow from 1 and are never reused before Reset. Order of addition is
  // enumeration order.
  setup_.push_back({nextDevInst_++, std::move(device)});
}

void UsbTopology::RemoveSetupDeviceLocked(const std::string& instanceId) {
  // Only the first node matching case-insensitively is removed.
  auto it = std::find_if(setup_.begin(), setup_.end(),
                         [&](const SetupNode& n) { return Lower(n.device.instanceId) == Lower(instanceId); });
  if (it != setup_.end()) setup_.erase(it);
}

bool UsbTopology::RemoveSetupDevice(const std::string& instanceId) {
  std::lock_guard lock(mutex_);
  const size_t before = setup_.size();
  RemoveSetupDeviceLocked(instanceId);
  return setup_.size() != before;
}

std::string UsbTopology::PlugUsbCamera(const UsbCamera& camera) {
  std::lock_guard lock(mutex_);
  HubId hub = camera.hub;
  int port = camera.port;
  if (hub < 0) {
    for (const auto& controller : controllers_) {
      // Once a port is found, the `hub >= 0` test skips the remaining controllers, because the
      // break only leaves the inner loop. Controllers are scanned in slot order.
      if (!controller || hub >= 0) continue;
      const HubRecord& root = hubs_[controller->rootHub];
      for (size_t p = 0; p < root.ports.size(); ++p) {
        if (!root.ports[p].connected) {
          hub = controller->rootHub;
          port = static_cast<int>(p + 1);
          break;
        }
      }
    }
    if (hub < 0) {
      // With no free root port, a new controller with four ports is added and the camera takes
      // port 1.
      hub = AddHostController();
      port = 1;
    }
  }
  // A given hub with port 0, a taken port or an unknown port throws here, before any setup node is
  // added.
  AttachDevice(hub, port, camera.vid, camera.pid, camera.speed, camera.v2Flags);

  const std::string parentTail =
      camera.serial.empty() ? Format("5&%06X&0&%d", NextUnique() & 0xFFFFFFu, port) : camera.serial;
  const std::string parentId = Format("USB\\VID_%04X&PID_%04X\\", camera.vid, camera.pid) + parentTail;
  const std::string interfaceTail = Format("6&%08X&0&0000", NextUnique());
  const std::string interfaceId = Format("USB\\VID_%04X&PID_%04X&MI_00\\", camera.vid, camera.pid) + interfaceTail;
  const std::string container =
      Format("{%08x-%04x-%04x-%04x-%012x}", NextUnique(), 0x2000 + port, 0x4000 + hub, 0x9000, NextUnique());

  AddSetupDevice({parentId, container, {kUsbDeviceInterface}, kUsbClass, true});
  AddSetupDevice({interfaceId, container, {kVideoCameraInterface}, kCameraClass, true});
  // The USB class's key of the device, one per device: its port and its node name the same one.
  // Numbered past the host controllers' keys, which share the class.
  const std::string driverKey = Format("%s\\%04u", kUsbClass, 100 + nextDriverKey_++);
  // The driver key is stored both on the port and under the parent node's lower-case instance id,
  // so the hub query and the setup query report the same key. Keys run from 0100 upward.
  LiveHub(hub).ports[static_cast<size_t>(port - 1)].driverKey = driverKey;
  driverKeys_[Lower(parentId)] = driverKey;

  const std::string link = Format("\\\\?\\usb#vid_%04x&pid_%04x&mi_00#", camera.vid, camera.pid) +
                           Lower(interfaceTail) + "#" + Lower(kVideoCameraInterface) + "\\global";
  // Keyed in lower case so that unplugging matches the link in any case.
  cameras_[Lower(link)] = CameraRecord{hub, port, {parentId, interfaceId}};
  return link;
}

bool UsbTopology::UnplugUsbCamera(const std::string& link) {
  std::lock_guard lock(mutex_);
  auto it = cameras_.find(Lower(link));
  if (it == cameras_.end()) return false;
  const CameraRecord& camera = it->second;
  // The port may already be empty, or its hub dead, after a Detach further up the tree. In that
  // case only the setup nodes and the driver key are removed.
  if (static_cast<size_t>(camera.hub) < hubs_.size() && hubs_[camera.hub].alive &&
      hubs_[camera.hub].ports[camera.port - 1].connected)
    DetachLocked(camera.hub, camera.port);
  for (const auto& id : camera.instanceIds) {
    RemoveSetupDeviceLocked(id);
    driverKeys_.erase(Lower(id));
  }
  cameras_.erase(it);
  return true;
}

void UsbTopology::SetControllerFault(int controller, ControllerFault fault, bool on) {
  std::lock_guard lock(mutex_);
  if (controller < 0 || controller >= kMaxHostControllers || !controllers_[controller])
    throw std::logic_error("no such host controller");
  ControllerRecord& record = *controllers_[controller];
  switch (fault) {
    case ControllerFault::Open: record.openFails = on; break;
    case ControllerFault::DriverKeyName: record.driverKeyFails = on; break;
    case ControllerFault::RootHubName: record.rootHubNameFails = on; break;
  }
}

void UsbTopology::SetHubFault(HubId hub, HubFault fault, bool on) {
  std::lock_guard lock(mutex_);
  HubRecord& record = LiveHub(hub);
  switch (fault) {
    case HubFault::Open: record.openFails = on; break;
    case HubFault::NodeInformation: record.nodeInformationFails = on; break;
  }
}

void UsbTopology::SetPortFault(HubId hub, int port, PortFault fault, bool on) {
  std::lock_guard lock(mutex_);
  HubRecord& record = LiveHub(hub);
  if (port < 1 || static_cast<size_t>(port) > record.ports.size()) throw std::logic_error("no such port");
  PortRecord& slot = record.ports[port - 1];
  switch (fault) {
    case PortFault::ConnectionInformation: slot.connectionInformationFails = on; break;
    case PortFault::ConnectionInformationV2: slot.connectionInformationV2Fails = on; break;
    case PortFault::ConnectionName: slot.connectionNameFails = on; break;
  }
}

void UsbTopology::FailSetupCall(SetupCall call, int succeedFirst, uint32_t error) {
  std::lock_guard lock(mutex_);
  // With succeedFirst 2, the first two uses pass, and the third and every later use fail until
  // cleared.
  setupFaults_[static_cast<size_t>(call)] = CallFault{true, succeedFirst, error};
}

void UsbTopology::ClearSetupCallFault(SetupCall call) {
  std::lock_guard lock(mutex_);
  setupFaults_[static_cast<size_t>(call)] = CallFault{};
}

std::optional<UsbTopology::ControllerState> UsbTopology::Controller(int controller) const {
  std::lock_guard lock(mutex_);
  if (controller < 0 || controller >= kMaxHostControllers || !controllers_[controller]) return std::nullopt;
  const ControllerRecord& record = *controllers_[controller];
  // Returns a snapshot copy, so later changes to the tree do not show in it.
  return ControllerState{record.driverKey, hubs_[record.rootHub].name, record.openFails, record.driverKeyFails,
                         record.rootHubNameFails};
}

std::optional<HubId> UsbTopology::FindHub(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const std::string wanted = Lower(name);
  for (size_t i = 0; i < hubs_.size(); ++i)
    if (hubs_[i].alive && Lower(hubs_[i].name) == wanted) return static_cast<HubId>(i);
  return std::nullopt;
}

std::optional<UsbTopology::HubState> UsbTopology::Hub(HubId hub) const {
  std::lock_guard lock(mutex_);
  if (hub < 0 || static_cast<size_t>(hub) >= hubs_.size() || !hubs_[hub].alive) return std::nullopt;
  const HubRecord& record = hubs_[hub];
  return HubState{record.name, static_cast<int>(record.ports.size()), record.busPowered, record.openFails,
                  record.nodeInformationFails};
}

std::optional<UsbTopology::PortState> UsbTopology::Port(HubId hub, int port) const {
  std::lock_guard lock(mutex_);
  if (hub < 0 || static_cast<size_t>(hub) >= hubs_.size() || !hubs_[hub].alive) return std::nullopt;
  const HubRecord& record = hubs_[hub];
  if (port < 1 || static_cast<size_t>(port) > record.ports.size()) return std::nullopt;
  const PortRecord& slot = record.ports[port - 1];
  PortState state;
  state.connected = slot.connected;
  state.isHub = slot.child >= 0;
  // The child hub name is filled in only when a hub sits on the port.
  if (state.isHub) state.childHubName = hubs_[slot.child].name;
  state.vid = slot.vid;
  state.pid = slot.pid;
  state.bcdUsb = slot.bcdUsb;
  state.speed = slot.speed;
  state.v2Flags = slot.v2Flags;
  state.address = slot.address;
  state.protocols = slot.protocols;
  state.driverKey = slot.driverKey;
  state.connectionInformationFails = slot.connectionInformationFails;
  state.connectionInformationV2Fails = slot.connectionInformationV2Fails;
  state.connectionNameFails = slot.connectionNameFails;
  return state;
}

std::vector<UsbTopology::SetupNode> UsbTopology::SetupNodes() const {
  std::lock_guard lock(mutex_);
  return setup_;
}

std::optional<SetupDevice> UsbTopology::SetupNodeByDevInst(uint32_t devInst) const {
  std::lock_guard lock(mutex_);
  for (const auto& node : setup_)
    if (node.devInst == devInst) return node.device;
  return std::nullopt;
}

std::string UsbTopology::DriverKeyByDevInst(uint32_t devInst) const {
  std::lock_guard lock(mutex_);
  for (const auto& node : setup_) {
    if (node.devInst != devInst) continue;
    // Only a camera's parent node has a driver key. Its video interface node, hub nodes and nodes
    // added directly all give an empty string.
    auto key = driverKeys_.find(Lower(node.device.instanceId));
    return key == driverKeys_.end() ? std::string() : key->second;
  }
  return {};
}

bool UsbTopology::TakeSetupCallFault(SetupCall call, uint32_t& error) {
  std::lock_guard lock(mutex_);
  CallFault& fault = setupFaults_[static_cast<size_t>(call)];
  // `error` is left untouched when the call passes.
  if (!fault.armed) return false;
  if (fault.succeedFirst > 0) {
    --fault.succeedFirst;
    return false;
  }
  // Once the count reaches zero, the fault fires on every later use until it is cleared.
  error = fault.error;
  return true;
}

}  // namespace kysim
