// USB facts Media Foundation does not give: the link speed of a device (a walk
// of the USB tree) and the USB serial number behind a video interface (the
// device-setup database).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/windows_base.h"

// One short-lived object per query; the caller fills VID and PID.
class USBView {
 public:
  USBView() = default;
  virtual ~USBView() = default;

  // Walks every host controller "\\.\HCD0".."\\.\HCD9" and fills speed and
  // speedText for the device with VID and PID; with a driver key only the
  // port whose device has that key counts, else the device visited last wins.
  // True only after all ten controller names were walked.
  virtual bool EnumerateHostControllers();
  // One hub of the walk, opened by its name; label names it in the debug log.
  virtual void EnumerateHub(const std::string& hubName, const std::string& label);
  // Ports 1..portCount of an open hub; closes the hub afterwards.
  virtual void EnumerateHubPorts(HANDLE hub, ULONG portCount);

  // Serial number of the USB device behind the video interface `link`, into
  // serial, and its driver key into driverKey. 0 when the lookup ran to its
  // end (found or not), -1 when a setup-database call failed.
  virtual int GetUSBDeviceSerialNumber(uint16_t vid, uint16_t pid, const std::string& link);
  // The same lookup in wide characters for the older interface; it takes the
  // link's instance part (between its second and third '#') already in upper case.
  virtual int GetUSBDeviceSerialNumberW(uint16_t vid, uint16_t pid, const std::wstring& linkPart);
  // The driver key of the USB device behind the video interface `link`, by
  // the same lookup, so that the walk finds that device's port: two cameras
  // of one VID and PID differ in it. False when the setup database names none.
  bool SelectDeviceByLink(uint16_t vid, uint16_t pid, const std::string& link);

  // Narrow text in the system's ANSI code page; null when the conversion fails.
  static std::unique_ptr<char[]> WideToAnsi(const WCHAR* wide);

  uint16_t VID = 0;
  uint16_t PID = 0;
  // "LowSpeed", "FullSpeed", "HighSpeed", "SuperSpeed" or "NA"; empty until a device matched.
  std::string speedText;
  // 0 low, 1 full, 2 high, 3 super speed; -1 until a device matched.
  int speed = -1;
  // At most 32 characters and a terminating zero.
  char serial[64] = {};
  // The one device the walk looks for (its SPDRP_DRIVER); empty: any with VID and PID.
  std::string driverKey;
};
