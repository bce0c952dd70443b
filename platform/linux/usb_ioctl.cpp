// Stand-in for the USB host-controller and hub I/O controls over the simulated USB tree.
// "\\.\HCDn" opens host controller n; "\\.\" followed by a hub name opens that hub.
#include "platform/usb_ioctl.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "linux/handle_table.h"
#include "simulator/simulated_system.h"
#include "simulator/usb_topology.h"

namespace {

// This error code answers any I/O control code that a node object does not handle.
constexpr DWORD ERROR_INVALID_FUNCTION = 1;

// Each request looks its node up again here, so a controller, hub or port removed from the
// simulated tree after opening is seen at the next call.
kysim::UsbTopology& Usb() { return kysim::SimulatedSystem::Instance().Usb(); }

// Setting the error and returning FALSE together lets callers write a failure as a single return
// statement.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A fixed-size answer into the caller's buffer, which has been checked to hold it.
template <typename T>
BOOL Answer(const T& answer, LPVOID out, LPDWORD returned) {
  // The whole structure is copied, so every caller checks outSize against sizeof(T) first.
  std::memcpy(out, &answer, sizeof(answer));
  *returned = sizeof(answer);
  return TRUE;
}

// The two-step name queries: a buffer that holds the fixed part gets the
// needed length; one that holds the whole name gets the name as well.
BOOL AnswerName(const std::string& name, size_t nameOffset, size_t lengthOffset, LPVOID out, DWORD outSize,
                size_t headerSize, LPDWORD returned) {
  // Take a nameOffset of 4 and the name "ROOT": actual is 4 + (4 + 1) * 2 = 14. A buffer that
  // holds the header but is under 14 bytes gets ActualLength 14, an empty name and returned =
  // headerSize, still with TRUE. The caller then allocates 14 bytes and asks again.
  if (out == nullptr || outSize < headerSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const ULONG actual = static_cast<ULONG>(nameOffset + (name.size() + 1) * sizeof(WCHAR));
  auto* bytes = static_cast<BYTE*>(out);
  // ActualLength is written before the size test, so both the short and the full answer carry it.
  std::memcpy(bytes + lengthOffset, &actual, sizeof(actual));
  auto* text = reinterpret_cast<WCHAR*>(bytes + nameOffset);
  if (outSize < actual) {
    text[0] = 0;
    *returned = static_cast<DWORD>(headerSize);
    return TRUE;
  }
  // Each byte is widened as it stands, with no UTF-8 decoding, so a byte above 0x7F becomes the
  // code point of the same value.
  for (size_t i = 0; i < name.size(); ++i) text[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
  text[name.size()] = 0;
  *returned = actual;
  return TRUE;
}

// Only the index is kept, so a controller that disappears after opening gives
// ERROR_DEVICE_NOT_CONNECTED rather than stale data.
class HostControllerObject final : public platform_linux::HandleObject {
 public:
  explicit HostControllerObject(int index) : index_(index) {}

  BOOL DeviceIoControl(DWORD code, LPVOID, DWORD, LPVOID out, DWORD outSize, LPDWORD returned) override {
    auto controller = Usb().Controller(index_);
    if (!controller) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    switch (code) {
      case IOCTL_GET_HCD_DRIVERKEY_NAME:
        // The failure flags in the topology let the simulated tree force an I/O control code to
        // fail.
        if (controller->driverKeyFails) return Fail(ERROR_GEN_FAILURE);
        return AnswerName(controller->driverKey, offsetof(USB_HCD_DRIVERKEY_NAME, DriverKeyName),
                          offsetof(USB_HCD_DRIVERKEY_NAME, ActualLength), out, outSize,
                          sizeof(USB_HCD_DRIVERKEY_NAME), returned);
      case IOCTL_USB_GET_ROOT_HUB_NAME:
        if (controller->rootHubNameFails) return Fail(ERROR_GEN_FAILURE);
        return AnswerName(controller->rootHubName, offsetof(USB_ROOT_HUB_NAME, RootHubName),
                          offsetof(USB_ROOT_HUB_NAME, ActualLength), out, outSize, sizeof(USB_ROOT_HUB_NAME),
                          returned);
      default:
        return Fail(ERROR_INVALID_FUNCTION);
    }
  }

 private:
  int index_;
};

class HubObject final : public platform_linux::HandleObject {
 public:
  explicit HubObject(kysim::HubId hub) : hub_(hub) {}

  BOOL DeviceIoControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) override {
    auto hub = Usb().Hub(hub_);
    if (!hub) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    switch (code) {
      case IOCTL_USB_GET_NODE_INFORMATION:
        return NodeInformation(*hub, out, outSize, returned);
      case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
        return ConnectionInformation(in, inSize, out, outSize, returned);
      case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2:
        return ConnectionInformationV2(in, inSize, out, outSize, returned);
      case IOCTL_USB_GET_NODE_CONNECTION_NAME:
        return ConnectionName(in, inSize, out, outSize, returned);
      case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
        return ConnectionDriverKey(in, inSize, out, outSize, returned);
      default:
        return Fail(ERROR_INVALID_FUNCTION);
    }
  }

 private:
  static BOOL NodeInformation(const kysim::UsbTopology::HubState& hub, LPVOID out, DWORD outSize, LPDWORD returned) {
    // The buffer is checked before the hub's failure flag, so a short buffer reports
    // ERROR_INSUFFICIENT_BUFFER even on a hub set to fail.
    if (out == nullptr || outSize < sizeof(USB_NODE_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (hub.nodeInformationFails) return Fail(ERROR_GEN_FAILURE);
    USB_NODE_INFORMATION info{};
    info.NodeType = UsbHub;
    USB_HUB_DESCRIPTOR& descriptor = info.u.HubInformation.HubDescriptor;
    // Seven fixed bytes come first, then two port bitmaps of (ports + 8) / 8 bytes each, with one
    // bit per port plus bit 0. Four ports give 7 + 1 * 2 = 9, and eight ports give 7 + 2 * 2 = 11.
    descriptor.bDescriptorLength = static_cast<UCHAR>(7 + (hub.ports + 8) / 8 * 2);
    descriptor.bDescriptorType = USB_20_HUB_DESCRIPTOR_TYPE;
    descriptor.bNumberOfPorts = static_cast<UCHAR>(hub.ports);
    descriptor.wHubCharacteristics = 0x0009;  // individual power switching and over-current protection
    descriptor.bPowerOnToPowerGood = 50;
    descriptor.bHubControlCurrent = 100;
    info.u.HubInformation.HubIsBusPowered = hub.busPowered ? 1 : 0;
    return Answer(info, out, returned);
  }

  // The port a request names; the input is read before the output is written,
  // as callers often pass one buffer for both.
  bool RequestedPort(LPVOID in, DWORD inSize, size_t minimum, ULONG& port,
                     std::optional<kysim::UsbTopology::PortState>& state) const {
    if (in == nullptr || inSize < minimum) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    // memcpy reads the leading ULONG without assuming the caller's buffer is aligned.
    std::memcpy(&port, in, sizeof(port));
    // Port returns nothing for a port the hub lacks, which is reported the same way as a short
    // input.
    state = Usb().Port(hub_, static_cast<int>(port));
    if (!state) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    return true;
  }

  BOOL ConnectionInformation(LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) const {
    ULONG port = 0;
    std::optional<kysim::UsbTopology::PortState> state;
    if (!RequestedPort(in, inSize, sizeof(ULONG), port, state)) return FALSE;
    // The input is validated first, then the output size, then the simulated failure, and the
    // error reported follows that order.
    if (out == nullptr || outSize < sizeof(USB_NODE_CONNECTION_INFORMATION_EX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (state->connectionInformationFails) return Fail(ERROR_GEN_FAILURE);
    USB_NODE_CONNECTION_INFORMATION_EX info{};
    info.ConnectionIndex = port;
    // An empty port still succeeds, with NoDeviceConnected and an all-zero descriptor.
    info.ConnectionStatus = state->connected ? DeviceConnected : NoDeviceConnected;
    if (state->connected) {
      USB_DEVICE_DESCRIPTOR& d = info.DeviceDescriptor;
      d.bLength = sizeof(USB_DEVICE_DESCRIPTOR);
      d.bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
      d.bcdUSB = state->bcdUsb;
      // A hub reports the hub class 0x09, and any other device reports class 0xEF with subclass
      // 0x02 and protocol 0x01.
      d.bDeviceClass = state->isHub ? 0x09 : 0xEF;
      d.bDeviceSubClass = state->isHub ? 0x00 : 0x02;
      d.bDeviceProtocol = state->isHub ? 0x02 : 0x01;
      // From USB 3.0 this field is a power of two, so 9 means 512 bytes, while earlier versions
      // give the size directly as 64. A bcdUsb of 0x0310 gets 9, and 0x0200 gets 64.
      d.bMaxPacketSize0 = state->bcdUsb >= 0x0300 ? 9 : 64;
      d.idVendor = state->vid;
      d.idProduct = state->pid;
      d.bcdDevice = 0x0100;
      d.bNumConfigurations = 1;
      info.CurrentConfigurationValue = 1;
      info.Speed = state->speed;
      info.DeviceIsHub = state->isHub ? 1 : 0;
      info.DeviceAddress = state->address;
    }
    return Answer(info, out, returned);
  }

  BOOL ConnectionInformationV2(LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) const {
    ULONG port = 0;
    std::optional<kysim::UsbTopology::PortState> state;
    // The whole V2 structure is required as input because the caller's Length and protocol bits
    // are read from it.
    if (!RequestedPort(in, inSize, sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2), port, state)) return FALSE;
    USB_NODE_CONNECTION_INFORMATION_EX_V2 request;
    std::memcpy(&request, in, sizeof(request));
    if (request.Length < sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2)) return Fail(ERROR_INVALID_PARAMETER);
    if (out == nullptr || outSize < sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2))
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (state->connectionInformationV2Fails) return Fail(ERROR_GEN_FAILURE);
    USB_NODE_CONNECTION_INFORMATION_EX_V2 answer{};
    answer.ConnectionIndex = port;
    answer.Length = sizeof(answer);
    // The protocols both the caller and the port speak.
    answer.SupportedUsbProtocols.ul = request.SupportedUsbProtocols.ul & state->protocols;
    // Flags are reported only for a connected port, and an empty port gets zero.
    answer.Flags.ul = state->connected ? state->v2Flags : 0;
    return Answer(answer, out, returned);
  }

  BOOL ConnectionName(LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) const {
    ULONG port = 0;
    std::optional<kysim::UsbTopology::PortState> state;
    if (!RequestedPort(in, inSize, sizeof(ULONG), port, state)) return FALSE;
    // Unlike the other port queries, the failure flag is tested before the output size here.
    if (state->connectionNameFails) return Fail(ERROR_GEN_FAILURE);
    if (out == nullptr || outSize < sizeof(USB_NODE_CONNECTION_NAME)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // The port goes into the first ULONG of the output, so even the short, length-only answer
    // names the port it describes.
    std::memcpy(out, &port, sizeof(port));
    return AnswerName(state->childHubName, offsetof(USB_NODE_CONNECTION_NAME, NodeName),
                      offsetof(USB_NODE_CONNECTION_NAME, ActualLength), out, outSize, sizeof(USB_NODE_CONNECTION_NAME),
                      returned);
  }

  // A port without a device, or with one the setup database does not know, has no driver key.
  BOOL ConnectionDriverKey(LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) const {
    ULONG port = 0;
    std::optional<kysim::UsbTopology::PortState> state;
    if (!RequestedPort(in, inSize, sizeof(ULONG), port, state)) return FALSE;
    // Both conditions are tested before the buffer size, so an empty port fails even when given no
    // output buffer.
    if (!state->connected || state->driverKey.empty()) return Fail(ERROR_GEN_FAILURE);
    if (out == nullptr || outSize < sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, &port, sizeof(port));
    return AnswerName(state->driverKey, offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName),
                      offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, ActualLength), out, outSize,
                      sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME), returned);
  }

  kysim::HubId hub_;
};

// A name that is not a USB node returns null with error untouched. ERROR_ACCESS_DENIED is set only
// for a node whose openFails flag is set.
std::shared_ptr<platform_linux::HandleObject> OpenUsbNode(const platform_linux::OpenRequest& request, DWORD& error) {
  constexpr std::string_view prefix = "\\\\.\\";
  // The prefix is the four characters backslash, backslash, dot, backslash.
  if (request.name.compare(0, prefix.size(), prefix) != 0) return nullptr;
  const std::string name = request.name.substr(prefix.size());

  // "HCD" is matched in any case with exactly one digit. "\\.\hcd0" opens controller 0, while
  // "\\.\HCD10" has five characters and falls through to the hub lookup.
  if (name.size() == 4 && (name[0] == 'H' || name[0] == 'h') && (name[1] == 'C' || name[1] == 'c') &&
      (name[2] == 'D' || name[2] == 'd') && std::isdigit(static_cast<unsigned char>(name[3]))) {
    auto controller = Usb().Controller(name[3] - '0');
    if (!controller) return nullptr;
    if (controller->openFails) {
      error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    return std::make_shared<HostControllerObject>(name[3] - '0');
  }

  // Any other name is looked up as a hub name, and FindHub's id is then checked through Hub, which
  // can still return nothing.
  auto hub = Usb().FindHub(name);
  auto state = hub ? Usb().Hub(*hub) : std::nullopt;
  if (!state) return nullptr;
  if (state->openFails) {
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  return std::make_shared<HubObject>(*hub);
}

// The comma operator registers the opener during static initialisation, and the stored true is
// never read.
[[maybe_unused]] const bool registered = (platform_linux::RegisterHandleOpener(OpenUsbNode), true);

}  // namespace
