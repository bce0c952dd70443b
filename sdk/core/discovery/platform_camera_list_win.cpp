/*
 * Enumerates Media Foundation video-capture sources into device records. For each source it reads
 * the friendly name and symbolic link, takes the vid/pid text out of the link, looks up the series
 * in the configuration and asks USBView for the serial number. The activation array of the last
 * enumeration stays owned here until the next GetDeviceList or destruction. GetActivateObject adds
 * a reference to an entry for its caller, so enumeration positions only hold until the next
 * GetDeviceList.
 */
#include "core/discovery/platform_camera_list_win.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "core/discovery/product_type.h"
#include "core/discovery/usb_view.h"

namespace {

constexpr size_t kHardwareIdLength = 17;

std::string WideToUtf8(const WCHAR* wide) {
  // The first call returns the size including the terminating zero. A size of 1 means an empty
  // string and 0 a failed conversion; both give empty text.
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  // Drops the terminator that the conversion wrote, so size() is the text length.
  text.resize(static_cast<size_t>(size) - 1);
  return text;
}

// Leading hexadecimal digits of the four characters at `offset`.
uint16_t HexField(const std::string& hardwareId, size_t offset) {
  constexpr size_t kFieldLength = 4;
  // For example, "vid_046d&pid_0825" at offset 4 reads "046d" as 0x046D. A non-hex character stops
  // the read, so "04g1" gives 4.
  if (hardwareId.size() < offset + kFieldLength) return 0;
  uint16_t value = 0;
  for (size_t i = offset; i < offset + kFieldLength; ++i) {
    unsigned char c = static_cast<unsigned char>(hardwareId[i]);
    if (!std::isxdigit(c)) break;
    value = static_cast<uint16_t>(value * 16 + (std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10));
  }
  return value;
}

// A string attribute of the activation object; false when it cannot be read.
bool ReadString(IMFActivate* activate, REFGUID key, std::string& text) {
  WCHAR* wide = nullptr;
  UINT32 length = 0;
  if (FAILED(activate->GetAllocatedString(key, &wide, &length)) || wide == nullptr) return false;
  text = WideToUtf8(wide);
  // The string comes from the COM task allocator, so it is freed only after it has been copied.
  CoTaskMemFree(wide);
  return true;
}

}  // namespace

std::string HardwareIdFromLink(const std::string& link) {
  size_t usb = link.find("usb");
  size_t start = usb == std::string::npos ? 3 : usb + 4;
  // A link too short for the start gives an empty id, and the vid and pid then read as 0.
  if (start >= link.size()) return {};
  return link.substr(start, kHardwareIdLength);
}

uint16_t VidFromHardwareId(const std::string& hardwareId) { return HexField(hardwareId, 4); }
uint16_t PidFromHardwareId(const std::string& hardwareId) { return HexField(hardwareId, 13); }

PlatformCameraListWin::PlatformCameraListWin(ConfigMap configMap) : configMap_(std::move(configMap)) {}

PlatformCameraListWin::~PlatformCameraListWin() { ReleaseEnumeration(); }

// Activation objects already handed out by GetActivateObject carry their own added reference, so
// they outlive this release of the array.
void PlatformCameraListWin::ReleaseEnumeration() {
  if (attributes_ != nullptr) {
    attributes_->Release();
    attributes_ = nullptr;
  }
  for (UINT32 i = 0; i < activateCount_; ++i)
    if (activates_[i] != nullptr) activates_[i]->Release();
  CoTaskMemFree(activates_);
  activates_ = nullptr;
  activateCount_ = 0;
}

int PlatformCameraListWin::GetDeviceList(std::vector<KxDeviceInfo>& devices) {
  devices.clear();
  // Dropping the old array first makes any enumeration position from an earlier call invalid for
  // GetActivateObject.
  ReleaseEnumeration();

  // Neither is undone: cameras made from this enumeration keep using both.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  MFStartup(MF_VERSION, MFSTARTUP_FULL);

  if (FAILED(MFCreateAttributes(&attributes_, 1))) {
    // Reset so that ReleaseEnumeration never releases an undefined pointer.
    attributes_ = nullptr;
    return 0;
  }
  if (FAILED(attributes_->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID)))
    return 0;
  if (FAILED(MFEnumDeviceSources(attributes_, &activates_, &activateCount_))) {
    activates_ = nullptr;
    activateCount_ = 0;
    return 0;
  }

  for (UINT32 position = 0; position < activateCount_; ++position) {
    IMFActivate* activate = activates_[position];
    std::string friendlyName;
    std::string devicePath;
    if (activate == nullptr || !ReadString(activate, MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, friendlyName) ||
        !ReadString(activate, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, devicePath))
      continue;

    KxDeviceInfo device;
    device.index = static_cast<int>(position);
    device.interfaceType = 0;
    // The series is decided by the friendly name, checked against the configured products lists.
    device.productType = GetProductType(friendlyName, configMap_);
    device.friendlyName = friendlyName;
    device.deviceName = friendlyName;
    device.devicePath = devicePath;
    device.hardwareId = HardwareIdFromLink(devicePath);
    device.vid = VidFromHardwareId(device.hardwareId);
    device.pid = PidFromHardwareId(device.hardwareId);

    USBView usbView;
    usbView.GetUSBDeviceSerialNumber(device.vid, device.pid, device.devicePath);
    // strnlen bounds the copy, so a serial buffer without a terminating zero still yields at most
    // its full size.
    device.serialNumber.assign(usbView.serial, strnlen(usbView.serial, sizeof(usbView.serial)));

    devices.push_back(std::move(device));
  }
  return 0;
}

IMFActivate* PlatformCameraListWin::GetActivateObject(int index) {
  if (index < 0 || static_cast<UINT32>(index) >= activateCount_ || activates_ == nullptr) return nullptr;
  IMFActivate* activate = activates_[index];
  // The caller owns the added reference and must release it; the array keeps its own reference
  // until the next enumeration.
  if (activate != nullptr) activate->AddRef();
  return activate;
}
