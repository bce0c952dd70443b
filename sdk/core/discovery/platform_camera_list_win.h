// The device lister over Media Foundation's video-capture device sources. It
// keeps the activation objects of its last enumeration, from which discovery
// hands each new camera its own.
#pragma once

#include <string>
#include <vector>

#include "core/config/config_file.h"
#include "core/discovery/platform_camera_list.h"
#include "platform/media_foundation.h"

class PlatformCameraListWin : public PlatformCameraList {
 public:
  explicit PlatformCameraListWin(ConfigMap configMap);
  ~PlatformCameraListWin() override;

  // Enumerates anew. A device whose friendly name or symbolic link cannot be
  // read is left out, so a record's index is its enumeration position, not
  // necessarily its position in the vector. Always 0.
  int GetDeviceList(std::vector<KxDeviceInfo>& devices) override;

  // The activation object at enumeration position `index` with one reference
  // added for the caller; null when there is none.
  IMFActivate* GetActivateObject(int index);

 private:
  void ReleaseEnumeration();

  IMFAttributes* attributes_ = nullptr;
  IMFActivate** activates_ = nullptr;
  UINT32 activateCount_ = 0;
  ConfigMap configMap_;
};

// The "vid_xxxx&pid_xxxx" part of a symbolic link: 17 characters from 4 after
// the first "usb", or from position 3 without one; shorter when the link ends.
std::string HardwareIdFromLink(const std::string& link);
// The VID (characters 4 to 7) or PID (13 to 16) of a hardware id as far as
// they are hexadecimal digits; 0 when the id is too short to hold the field.
uint16_t VidFromHardwareId(const std::string& hardwareId);
uint16_t PidFromHardwareId(const std::string& hardwareId);
