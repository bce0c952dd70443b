// One discovered camera device. Copied by value into every camera object,
// which keeps it for its whole life.
#pragma once

#include <cstdint>
#include <string>

struct KxDeviceInfo {
  int index = 0;          // position in the Media Foundation enumeration
  int interfaceType = 0;  // KX_CAMERA_INTERFACE_TYPE: 0 UVC
  int productType = 0;    // KX_CAMERA_PRODUCT_TYPE: 1 generic, 2 ZTS, 3 ZTI
  std::string friendlyName;
  std::string devicePath;  // the symbolic link
  std::string deviceName;  // the friendly name again; the name the exported interface reports
  std::string hardwareId;  // "vid_xxxx&pid_xxxx" out of the symbolic link
  std::string serialNumber;
  uint16_t vid = 0;
  uint16_t pid = 0;
};
