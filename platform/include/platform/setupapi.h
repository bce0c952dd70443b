// SetupAPI device lists: present devices by enumerator or device interface,
// their instance ids and registry properties (the base container id, the
// driver key); adding
// a driver package (INF and catalog) to the driver store.
// On Windows the real SDK; elsewhere a stand-in with the same names and values.
#pragma once

#include "platform/com.h"
#include "platform/windows_base.h"

#if defined(_WIN32)
#include <setupapi.h>
#include <devpkey.h>
#include <usbiodef.h>
// Older mingw-w64 headers stop the registry property ordinals before this one.
#ifndef SPDRP_BASE_CONTAINERID
#define SPDRP_BASE_CONTAINERID (0x00000024)
#endif
#else

using HDEVINFO = PVOID;

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;
static_assert(sizeof(SP_DEVINFO_DATA) == 32, "SP_DEVINFO_DATA as on 64-bit Windows");

// SetupDiGetClassDevs flags.
constexpr DWORD DIGCF_DEFAULT = 0x00000001;
constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD DIGCF_ALLCLASSES = 0x00000004;
constexpr DWORD DIGCF_PROFILE = 0x00000008;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010;

// SetupDiGetDeviceRegistryProperty ordinals (the subset in use).
constexpr DWORD SPDRP_DEVICEDESC = 0x00000000;
constexpr DWORD SPDRP_HARDWAREID = 0x00000001;
constexpr DWORD SPDRP_DRIVER = 0x00000009;
constexpr DWORD SPDRP_FRIENDLYNAME = 0x0000000C;
constexpr DWORD SPDRP_BASE_CONTAINERID = 0x00000024;

// Unified device properties.
using DEVPROPTYPE = ULONG;
using DEVPROPID = ULONG;
using DEVPROPGUID = GUID;
struct DEVPROPKEY {
  DEVPROPGUID fmtid;
  DEVPROPID pid;
};
constexpr DEVPROPTYPE DEVPROP_TYPE_EMPTY = 0x00000000;
constexpr DEVPROPTYPE DEVPROP_TYPE_GUID = 0x0000000D;
constexpr DEVPROPTYPE DEVPROP_TYPE_STRING = 0x00000012;

extern const DEVPROPKEY DEVPKEY_Device_BaseContainerId;
// {A5DCBF10-6530-11D2-901F-00C04FB951ED}
extern const GUID GUID_DEVINTERFACE_USB_DEVICE;
// {F18A0E88-C30C-11D0-8815-00A0C906BED8}
extern const GUID GUID_DEVINTERFACE_USB_HUB;

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND parent, DWORD flags);
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData);
BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, LPSTR deviceInstanceId,
                                 DWORD deviceInstanceIdSize, LPDWORD requiredSize);
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, LPWSTR deviceInstanceId,
                                 DWORD deviceInstanceIdSize, LPDWORD requiredSize);
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       LPDWORD propertyRegDataType, LPBYTE propertyBuffer, DWORD propertyBufferSize,
                                       LPDWORD requiredSize);
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       LPDWORD propertyRegDataType, LPBYTE propertyBuffer, DWORD propertyBufferSize,
                                       LPDWORD requiredSize);
BOOL SetupDiGetDevicePropertyW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, const DEVPROPKEY* propertyKey,
                               DEVPROPTYPE* propertyType, LPBYTE propertyBuffer, DWORD propertyBufferSize,
                               LPDWORD requiredSize, DWORD flags);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet);

// Driver packages. The stand-in's driver store is the folder named by
// KYVERO_DRIVER_STORE: each package is a copy of its INF named oem<N>.inf
// (N from 0) beside a copy of its catalog named oem<N>.cat. The same package
// again answers its existing name. Copy styles are not served.
constexpr DWORD SPOST_NONE = 0;
constexpr DWORD SPOST_PATH = 1;
constexpr DWORD ERROR_WRONG_INF_STYLE = 0xE0000100;
constexpr DWORD ERROR_NO_ASSOCIATED_CLASS = 0xE0000200;
constexpr DWORD ERROR_NO_CATALOG_FOR_OEM_INF = 0xE000022F;
BOOL SetupCopyOEMInfW(PCWSTR sourceInfFileName, PCWSTR oemSourceMediaLocation, DWORD oemSourceMediaType,
                      DWORD copyStyle, PWSTR destinationInfFileName, DWORD destinationInfFileNameSize,
                      PDWORD requiredSize, PWSTR* destinationInfFileNameComponent);

#endif  // _WIN32
