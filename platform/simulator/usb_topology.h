// Simulated USB tree (host controllers, root and external hubs, ports, the
// devices on them with their link speeds) and device-setup database (device
// nodes with instance ids, container ids and device interfaces).
// Tests build the machine through the upper half of this API; the platform
// stand-in answers host-controller, hub and SetupAPI calls through the lower half.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"

namespace kysim {

// Link speeds as the extended connection query reports them.
enum UsbSpeed : uint8_t { kUsbLowSpeed = 0, kUsbFullSpeed = 1, kUsbHighSpeed = 2, kUsbSuperSpeed = 3 };

// Flags of the version-2 connection query.
constexpr uint32_t kOperatingAtSuperSpeed = 0x1;
constexpr uint32_t kSuperSpeedCapable = 0x2;
constexpr uint32_t kOperatingAtSuperSpeedPlus = 0x4;
constexpr uint32_t kSuperSpeedPlusCapable = 0x8;

// USB protocol bits of a port.
constexpr uint32_t kUsb110 = 0x1;
constexpr uint32_t kUsb200 = 0x2;
constexpr uint32_t kUsb300 = 0x4;

// Device-interface classes.
inline constexpr const char* kUsbDeviceInterface = "{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
inline constexpr const char* kUsbHubInterface = "{F18A0E88-C30C-11D0-8815-00A0C906BED8}";
inline constexpr const char* kVideoCameraInterface = "{E5323777-F976-4F5B-9B55-B94699C46E44}";

using HubId = int;

// One node of the device-setup database.
struct SetupDevice {
  std::string instanceId;               // "USB\VID_0C45&PID_6366\SN01234567"
  std::string containerId;              // "{...}"; empty: the node has no base container id
  std::vector<std::string> interfaces;  // device-interface classes it exposes, "{...}"
  std::string setupClass;               // "{...}" or empty
  bool present = true;
};

// A composite USB camera: the USB device and its video interface (interface 0).
struct UsbCamera {
  uint16_t vid = 0x0C45;
  uint16_t pid = 0x6366;
  std::string serial;  // empty: no USB serial number, the system makes up the instance tail
  HubId hub = -1;      // -1: the first free root-hub port; a controller is added when none is free
  int port = 0;
  uint8_t speed = kUsbHighSpeed;
  uint32_t v2Flags = 0;
};

enum class ControllerFault { Open, DriverKeyName, RootHubName };
enum class HubFault { Open, NodeInformation };
enum class PortFault { ConnectionInformation, ConnectionInformationV2, ConnectionName };
enum class SetupCall { GetClassDevs, EnumDeviceInfo, GetDeviceInstanceId, GetDeviceProperty };

class KYVERO_EXPORT UsbTopology {
 public:
  static constexpr int kMaxHostControllers = 10;
  static constexpr uint32_t kGenFailure = 31;  // ERROR_GEN_FAILURE

  // Back to a machine without controllers, devices, setup nodes or faults.
  void Reset();

  // ---- The USB tree. Misuse (unknown hub, taken port, an eleventh controller) throws std::logic_error.

  // Host controller "\\.\HCD<n>" with the lowest free n and its root hub (also a setup node
  // "USB\ROOT_HUB30\..."); returns the root hub.
  HubId AddHostController(int rootPorts = 4);
  HubId RootHub(int controller) const;
  // An external hub on a port, with its own setup node; returns the new hub.
  HubId AddHub(HubId parent, int port, int ports = 4, uint16_t vid = 0x05E3, uint16_t pid = 0x0610);
  // A device on a port. `speed` is what the extended connection query reports,
  // `v2Flags` what the version-2 query reports. The tree only: setup nodes are added apart.
  void AttachDevice(HubId hub, int port, uint16_t vid, uint16_t pid, uint8_t speed = kUsbHighSpeed,
                    uint32_t v2Flags = 0);
  // Empties a port; a hub on it goes with everything behind it.
  void Detach(HubId hub, int port);
  // Protocols a port supports (default USB 1.1, 2.0 and 3.0).
  void SetPortProtocols(HubId hub, int port, uint32_t protocols);
  // The name a hub is opened by (after "\\.\").
  std::string HubName(HubId hub) const;

  // ---- The device-setup database, in enumeration order.
  void AddSetupDevice(SetupDevice device);
  bool RemoveSetupDevice(const std::string& instanceId);

  // Plugs a composite camera: the device on the tree, a parent node
  // "USB\VID_xxxx&PID_xxxx\<serial or system-made tail>" exposing the USB device
  // interface and a video interface node "USB\VID_xxxx&PID_xxxx&MI_00\6&...&0&0000"
  // with the same container id. Returns the video interface's symbolic link
  // "\\?\usb#vid_xxxx&pid_xxxx&mi_00#<tail in lower case>#{e5323777-...}\global".
  std::string PlugUsbCamera(const UsbCamera& camera);
  bool UnplugUsbCamera(const std::string& link);

  // ---- Faults; each stays until cleared or Reset().
  void SetControllerFault(int controller, ControllerFault fault, bool on = true);
  void SetHubFault(HubId hub, HubFault fault, bool on = true);
  void SetPortFault(HubId hub, int port, PortFault fault, bool on = true);
  // The call fails from its (succeedFirst + 1)-th use on, with the given last error.
  void FailSetupCall(SetupCall call, int succeedFirst = 0, uint32_t error = kGenFailure);
  void ClearSetupCallFault(SetupCall call);

  // ---- Answers for the platform stand-in.
  struct ControllerState {
    std::string driverKey;
    std::string rootHubName;
    bool openFails = false;
    bool driverKeyFails = false;
    bool rootHubNameFails = false;
  };
  struct HubState {
    std::string name;
    int ports = 0;
    bool busPowered = false;
    bool openFails = false;
    bool nodeInformationFails = false;
  };
  struct PortState {
    bool connected = false;
    bool isHub = false;
    std::string childHubName;
    uint16_t vid = 0;
    uint16_t pid = 0;
    uint16_t bcdUsb = 0;
    uint8_t speed = 0;
    uint32_t v2Flags = 0;
    uint16_t address = 0;
    uint32_t protocols = 0;
    std::string driverKey;  // of the device on the port, as its setup node has it; empty for none
    bool connectionInformationFails = false;
    bool connectionInformationV2Fails = false;
    bool connectionNameFails = false;
  };
  struct SetupNode {
    uint32_t devInst = 0;
    SetupDevice device;
  };
  std::optional<ControllerState> Controller(int controller) const;
  std::optional<HubId> FindHub(const std::string& name) const;  // names compare case-insensitively
  std::optional<HubState> Hub(HubId hub) const;
  std::optional<PortState> Port(HubId hub, int port) const;  // nullopt outside 1..ports or for a gone hub
  std::vector<SetupNode> SetupNodes() const;
  std::optional<SetupDevice> SetupNodeByDevInst(uint32_t devInst) const;
  // The node's driver key (its SPDRP_DRIVER), which the hub port of its device reports too; empty for none.
  std::string DriverKeyByDevInst(uint32_t devInst) const;
  // Counts one use of the call; true with the error when it must fail.
  bool TakeSetupCallFault(SetupCall call, uint32_t& error);

 private:
  struct PortRecord {
    bool connected = false;
    HubId child = -1;
    uint16_t vid = 0;
    uint16_t pid = 0;
    uint16_t bcdUsb = 0;
    uint8_t speed = 0;
    uint32_t v2Flags = 0;
    uint16_t address = 0;
    uint32_t protocols = kUsb110 | kUsb200 | kUsb300;
    std::string driverKey;
    bool connectionInformationFails = false;
    bool connectionInformationV2Fails = false;
    bool connectionNameFails = false;
  };
  struct HubRecord {
    bool alive = true;
    std::string name;
    std::string instanceId;
    int controller = 0;
    bool busPowered = false;
    bool openFails = false;
    bool nodeInformationFails = false;
    std::vector<PortRecord> ports;
  };
  struct ControllerRecord {
    std::string driverKey;
    HubId rootHub = -1;
    bool openFails = false;
    bool driverKeyFails = false;
    bool rootHubNameFails = false;
  };
  struct CameraRecord {
    HubId hub;
    int port;
    std::vector<std::string> instanceIds;
  };
  struct CallFault {
    bool armed = false;
    int succeedFirst = 0;
    uint32_t error = kGenFailure;
  };

  HubRecord& LiveHub(HubId hub);
  const HubRecord& LiveHub(HubId hub) const;
  PortRecord& FreePort(HubId hub, int port);
  void DetachLocked(HubId hub, int port);
  void RemoveSetupDeviceLocked(const std::string& instanceId);
  uint32_t NextUnique();

  mutable std::recursive_mutex mutex_;
  std::array<std::optional<ControllerRecord>, kMaxHostControllers> controllers_;
  std::vector<HubRecord> hubs_;
  std::vector<SetupNode> setup_;
  std::map<std::string, CameraRecord> cameras_;
  std::array<CallFault, 4> setupFaults_;
  uint32_t nextDevInst_ = 1;
  uint32_t nextUnique_ = 0;
  uint16_t nextAddress_ = 1;
  // Instance id (lower case) -> driver key, for the USB device node of a plugged camera.
  std::map<std::string, std::string> driverKeys_;
  uint32_t nextDriverKey_ = 0;
};

}  // namespace kysim
