// Stand-in for the SetupAPI device lists over the simulated device-setup database.
#include "platform/setupapi.h"

#include "linux/setupapi_lists.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "simulator/simulated_system.h"
#include "simulator/usb_topology.h"

const GUID GUID_DEVINTERFACE_USB_DEVICE = {0xA5DCBF10, 0x6530, 0x11D2,
                                           {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
const GUID GUID_DEVINTERFACE_USB_HUB = {0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
// SetupDiGetDevicePropertyW matches this key on both its format GUID and its property id.
const DEVPROPKEY DEVPKEY_Device_BaseContainerId = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 38};

namespace {

constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;

// A device information set: the devices that matched when it was made.
struct DeviceInfoSet {
  // These are the device instance numbers captured when the set was built; later topology changes
  // leave the list as it is, but a lookup by number may then find nothing.
  std::vector<uint32_t> devInsts;
};

// Never destroyed: lists may be destroyed from static destructors of other modules.
struct OpenSets {
  // Every lookup, insert and erase of a set pointer takes this mutex, so handles may be used from
  // several threads.
  std::mutex mutex;
  // A handle is valid only while its pointer is in this set, so stale or foreign handles are found
  // by lookup and never dereferenced.
  std::set<DeviceInfoSet*> sets;
};
OpenSets& Open() {
  static auto* open = new OpenSets();
  return *open;
}

kysim::UsbTopology& Usb() { return kysim::SimulatedSystem::Instance().Usb(); }

// When the simulated topology hands out a fault for this call, the fault is consumed, its code
// becomes the last error, and the caller returns failure at once.
bool Failing(kysim::SetupCall call) {
  uint32_t error = 0;
  if (!Usb().TakeSetupCallFault(call, error)) return false;
  SetLastError(error);
  return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  // The lengths are compared first, so std::equal never reads past the end of b; the comparison
  // ignores ASCII case only.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The registry's form of a GUID: StringFromGUID2's text, which is all ASCII.
std::string GuidText(const GUID& guid) {
  WCHAR wide[39];
  int length = StringFromGUID2(guid, wide, 39);
  // The 39 characters hold the 38-character braced form plus its terminator; the returned length
  // counts the terminator, hence length - 1, and each wide character is narrowed by truncation.
  return std::string(wide, wide + (length > 0 ? length - 1 : 0));
}

std::optional<GUID> ParseGuid(const std::string& text) {
  unsigned int d1, d2, d3, b[8];
  // Only the exact 38-character braced form with all 11 fields converted is accepted; the %2x
  // widths keep each Data4 byte below 256.
  if (text.size() != 38 ||
      std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                  &b[4], &b[5], &b[6], &b[7]) != 11)
    return std::nullopt;
  GUID guid{d1, static_cast<uint16_t>(d2), static_cast<uint16_t>(d3), {}};
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(b[i]);
  return guid;
}

std::string Narrow(LPCWSTR wide) {
  std::string out;
  // The high bits of each wide character are dropped, so only ASCII survives unchanged; a null
  // pointer gives an empty string.
  for (; wide != nullptr && *wide; ++wide) out.push_back(static_cast<char>(*wide));
  return out;
}

DeviceInfoSet* FindSet(HDEVINFO handle) {
  // The handle is only compared against the open sets, and it is dereferenced by callers only
  // after membership is confirmed.
  auto* set = static_cast<DeviceInfoSet*>(handle);
  std::lock_guard lock(Open().mutex);
  return Open().sets.count(set) ? set : nullptr;
}

// The set and element a call names, or null with the last error set.
std::optional<kysim::SetupDevice> Element(HDEVINFO handle, PSP_DEVINFO_DATA data) {
  DeviceInfoSet* set = FindSet(handle);
  if (set == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  // cbSize must equal the structure size exactly; any other value is treated as a bad buffer.
  if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return std::nullopt;
  }
  // The element must belong to this set, so a DevInst taken from another set is refused even when
  // the device exists.
  if (std::find(set->devInsts.begin(), set->devInsts.end(), data->DevInst) == set->devInsts.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  // The device may have left the topology since the set was built; the lookup is then empty and
  // ERROR_NO_SUCH_DEVINST is set.
  auto device = Usb().SetupNodeByDevInst(data->DevInst);
  if (!device) SetLastError(ERROR_NO_SUCH_DEVINST);
  return device;
}

HDEVINFO GetClassDevs(const GUID* classGuid, const char* enumerator, DWORD flags) {
  // An injected fault is reported before any argument is checked.
  if (Failing(kysim::SetupCall::GetClassDevs)) return INVALID_HANDLE_VALUE;
  const bool interfaces = (flags & DIGCF_DEVICEINTERFACE) != 0;
  const bool allClasses = (flags & DIGCF_ALLCLASSES) != 0;
  if (classGuid == nullptr && !allClasses) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // GUIDs are compared as text, case-insensitively, so node strings in upper- or lower-case hex
  // both match.
  const std::string wantedClass = classGuid ? GuidText(*classGuid) : std::string();
  auto* set = new DeviceInfoSet();
  for (const auto& node : Usb().SetupNodes()) {
    const kysim::SetupDevice& device = node.device;
    if ((flags & DIGCF_PRESENT) && !device.present) continue;
    if (interfaces) {
      // The enumerator, when given, names one device instance.
      if (enumerator != nullptr && !EqualNoCase(enumerator, device.instanceId)) continue;
      // In interface mode with ALLCLASSES, any device exposing at least one interface is kept;
      // otherwise one of its interface strings must equal the wanted GUID.
      if (allClasses ? device.interfaces.empty()
                     : std::none_of(device.interfaces.begin(), device.interfaces.end(),
                                    [&](const std::string& i) { return EqualNoCase(i, wantedClass); }))
        continue;
    } else {
      // In device mode the enumerator is compared with the instance ID up to its first backslash,
      // so "usb" matches an ID that starts with "USB\"; an ID without a backslash is compared
      // whole.
      if (enumerator != nullptr && !EqualNoCase(enumerator, device.instanceId.substr(0, device.instanceId.find('\\'))))
        continue;
      if (!allClasses && !EqualNoCase(device.setupClass, wantedClass)) continue;
    }
    set->devInsts.push_back(node.devInst);
  }
  // The set is published only once it is fully built, so other threads never see it half filled.
  std::lock_guard lock(Open().mutex);
  Open().sets.insert(set);
  return set;
}

template <typename Char>
BOOL CopyText(const std::basic_string<Char>& text, Char* buffer, DWORD bufferCount, LPDWORD requiredCount) {
  // The count is in characters, terminator included, e.g. "USB\X" needs 6; it is reported even on
  // failure so the caller can size a second call.
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (requiredCount != nullptr) *requiredCount = needed;
  if (buffer == nullptr || bufferCount < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.c_str(), needed * sizeof(Char));
  return TRUE;
}

template <typename Char>
BOOL RegistryProperty(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD property, LPDWORD type, LPBYTE buffer,
                      DWORD bufferSize, LPDWORD requiredSize) {
  auto device = Element(handle, data);
  if (!device) return FALSE;
  // The fault check comes after element validation, so an injected fault only hits well-formed
  // calls.
  if (Failing(kysim::SetupCall::GetDeviceProperty)) return FALSE;
  std::string value;
  if (property == SPDRP_BASE_CONTAINERID) value = device->containerId;
  if (property == SPDRP_DRIVER) value = Usb().DriverKeyByDevInst(data->DevInst);
  // Only SPDRP_BASE_CONTAINERID and SPDRP_DRIVER give values; any other property, or an empty
  // value, fails with ERROR_INVALID_DATA.
  if (value.empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const std::basic_string<Char> text(value.begin(), value.end());
  // Unlike CopyText, this size is in bytes, e.g. a 10-character value needs 11 bytes in the A form
  // and 11 * sizeof(wchar_t) in the W form.
  const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(Char));
  if (requiredSize != nullptr) *requiredSize = needed;
  // The type and required size are written before the buffer check, so a sizing call with a null
  // buffer still learns both.
  if (type != nullptr) *type = REG_SZ;
  if (buffer == nullptr || bufferSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.c_str(), needed);
  return TRUE;
}

}  // namespace

namespace platform_linux {
size_t OpenDeviceInfoSetCount() {
  std::lock_guard lock(Open().mutex);
  return Open().sets.size();
}
}  // namespace platform_linux

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND, DWORD flags) {
  return GetClassDevs(classGuid, enumerator, flags);
}

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND, DWORD flags) {
  const std::string narrow = Narrow(enumerator);
  // A null enumerator must stay null rather than become an empty string, which would be compared
  // like any other enumerator.
  return GetClassDevs(classGuid, enumerator ? narrow.c_str() : nullptr, flags);
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD memberIndex, PSP_DEVINFO_DATA data) {
  DeviceInfoSet* set = FindSet(handle);
  if (set == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // The fault check comes after handle and buffer validation but before the index check, so an
  // injected failure can end an enumeration loop at any member.
  if (Failing(kysim::SetupCall::EnumDeviceInfo)) return FALSE;
  if (memberIndex >= set->devInsts.size()) {
    // Running past the end yields ERROR_NO_MORE_ITEMS, which ends the usual enumeration loop.
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  const uint32_t devInst = set->devInsts[memberIndex];
  auto device = Usb().SetupNodeByDevInst(devInst);
  // ClassGuid stays GUID_NULL when the device has gone or its setup class is not a braced GUID.
  data->ClassGuid = GUID_NULL;
  if (device) {
    if (auto guid = ParseGuid(device->setupClass)) data->ClassGuid = *guid;
  }
  data->DevInst = devInst;
  // Reserved records the owning set, but Element checks membership by DevInst instead of reading
  // this field.
  data->Reserved = reinterpret_cast<ULONG_PTR>(set);
  return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO handle, PSP_DEVINFO_DATA data, LPSTR id, DWORD idSize,
                                 LPDWORD requiredSize) {
  auto device = Element(handle, data);
  if (!device) return FALSE;
  if (Failing(kysim::SetupCall::GetDeviceInstanceId)) return FALSE;
  return CopyText(device->instanceId, id, idSize, requiredSize);
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO handle, PSP_DEVINFO_DATA data, LPWSTR id, DWORD idSize,
                                 LPDWORD requiredSize) {
  auto device = Element(handle, data);
  if (!device) return FALSE;
  if (Failing(kysim::SetupCall::GetDeviceInstanceId)) return FALSE;
  // Each char of the ID becomes one wchar_t.
  const std::wstring wide(device->instanceId.begin(), device->instanceId.end());
  return CopyText(wide, id, idSize, requiredSize);
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD property, LPDWORD type,
                                       LPBYTE buffer, DWORD bufferSize, LPDWORD requiredSize) {
  return RegistryProperty<char>(handle, data, property, type, buffer, bufferSize, requiredSize);
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD property, LPDWORD type,
                                       LPBYTE buffer, DWORD bufferSize, LPDWORD requiredSize) {
  return RegistryProperty<wchar_t>(handle, data, property, type, buffer, bufferSize, requiredSize);
}

BOOL SetupDiGetDevicePropertyW(HDEVINFO handle, PSP_DEVINFO_DATA data, const DEVPROPKEY* key, DEVPROPTYPE* type,
                               LPBYTE buffer, DWORD bufferSize, LPDWORD requiredSize, DWORD flags) {
  auto device = Element(handle, data);
  if (!device) return FALSE;
  // A null key or type pointer is reported as a buffer error, not as an invalid parameter.
  if (key == nullptr || type == nullptr) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (flags != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  if (Failing(kysim::SetupCall::GetDeviceProperty)) return FALSE;
  // Only the base container ID is known, and its string must parse as a braced GUID; any other
  // key, or an unparsable container, gives ERROR_NOT_FOUND.
  const bool baseContainer = IsEqualGUID(key->fmtid, DEVPKEY_Device_BaseContainerId.fmtid) &&
                             key->pid == DEVPKEY_Device_BaseContainerId.pid;
  auto guid = baseContainer ? ParseGuid(device->containerId) : std::nullopt;
  if (!guid) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  *type = DEVPROP_TYPE_GUID;
  if (requiredSize != nullptr) *requiredSize = sizeof(GUID);
  if (buffer == nullptr || bufferSize < sizeof(GUID)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The GUID is copied in its in-memory layout.
  std::memcpy(buffer, &*guid, sizeof(GUID));
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  auto* set = static_cast<DeviceInfoSet*>(handle);
  {
    std::lock_guard lock(Open().mutex);
    // The pointer is erased under the lock before it is deleted, so destroying the same handle
    // twice, or a handle never issued, fails with ERROR_INVALID_HANDLE without touching memory.
    if (Open().sets.erase(set) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  delete set;
  return TRUE;
}
