// The boot-loader USB kit: the USB controller in its boot-loader and
// flash-programmer states, reached by vendor control transfers. The kit's own
// header and library do not exist for this compiler, so these classes are
// ours on every build: over WinUSB and SetupAPI on Windows, over the
// simulated controller elsewhere. Only the members the downloads use.
#pragma once

#include "platform/com.h"
#include "platform/windows_base.h"

// The device interface the controller's boot states are bound to.
extern const GUID CYUSBDRV_GUID;

enum CTL_XFER_TGT_TYPE { TGT_DEVICE, TGT_INTFC, TGT_ENDPT, TGT_OTHER };
enum CTL_XFER_REQ_TYPE { REQ_STD, REQ_CLASS, REQ_VENDOR };
enum CTL_XFER_DIR_TYPE { DIR_TO_DEVICE, DIR_FROM_DEVICE };

// Why the last Open failed.
enum CY_OPEN_RESULT { CY_OPEN_OK, CY_OPEN_NO_DEVICES, CY_OPEN_CREATE_FILE_FAILED, CY_OPEN_CREATE_HANDLE_FAILED };

class CCyUSBDevice;
struct CyDeviceState;

class CCyControlEndPoint {
 public:
  explicit CCyControlEndPoint(CCyUSBDevice* device) : device_(device) {}

  CTL_XFER_TGT_TYPE Target = TGT_DEVICE;
  CTL_XFER_REQ_TYPE ReqType = REQ_VENDOR;
  CTL_XFER_DIR_TYPE Direction = DIR_TO_DEVICE;
  UCHAR ReqCode = 0;
  WORD Value = 0;
  WORD Index = 0;
  USHORT MaxPktSize = 512;

  // One control transfer with the fields above; len bytes out or in, split
  // into pieces of at most 0xFFFF bytes. len becomes the bytes moved.
  bool XferData(UCHAR* buf, LONG& len);

 private:
  CCyUSBDevice* device_;
};

class CCyUSBDevice {
 public:
  explicit CCyUSBDevice(HANDLE hnd = nullptr, GUID guid = CYUSBDRV_GUID, BOOL bOpen = TRUE);
  ~CCyUSBDevice();
  CCyUSBDevice(const CCyUSBDevice&) = delete;
  CCyUSBDevice& operator=(const CCyUSBDevice&) = delete;

  // Devices bound to the interface now.
  UCHAR DeviceCount();
  // Opens device n of the list and fills the identity fields; on failure
  // LastOpenResult (and, for CreateFile, LastOpenError) tell why.
  bool Open(UCHAR dev);
  void Close();
  bool IsOpen() const;
  // The boot loader answers a one-byte RAM read.
  bool IsBootLoaderRunning();

  USHORT VendorID = 0;
  USHORT ProductID = 0;
  char FriendlyName[256] = {};
  CCyControlEndPoint* ControlEndPt = nullptr;
  CY_OPEN_RESULT LastOpenResult = CY_OPEN_OK;
  DWORD LastOpenError = 0;

 private:
  friend class CCyControlEndPoint;
  bool Transfer(const CCyControlEndPoint& endpoint, UCHAR* buf, LONG length);

  CyDeviceState* state_ = nullptr;
};
