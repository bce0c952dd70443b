// USB host-controller and hub I/O controls and their structures, sent with
// DeviceIoControl to "\\.\HCDn" and to hub names.
// On Windows the real SDK; elsewhere a stand-in with the same names, values and layout.
#pragma once

#include "platform/windows_base.h"

#if defined(_WIN32)
#include <winioctl.h>
#include <usbioctl.h>
#include <usbiodef.h>
#include <usbspec.h>
#else

#include <cstddef>

using BOOLEAN = BYTE;

// Packs the device type into bits 16 and up, the access into bits 14 and 15, the function into
// bits 2 to 13 and the method into bits 0 and 1. For FILE_DEVICE_USB (0x22), function 265,
// buffered, any access: 0x22 << 16 is 0x220000 and 265 << 2 is 0x424, giving 0x220424.
#define CTL_CODE(DeviceType, Function, Method, Access) \
  (((DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))

constexpr DWORD FILE_DEVICE_UNKNOWN = 0x00000022;
constexpr DWORD FILE_DEVICE_USB = FILE_DEVICE_UNKNOWN;
constexpr DWORD METHOD_BUFFERED = 0;
constexpr DWORD FILE_ANY_ACCESS = 0;

// Function codes.
constexpr DWORD USB_GET_NODE_INFORMATION = 258;
constexpr DWORD USB_GET_NODE_CONNECTION_INFORMATION = 259;
constexpr DWORD USB_GET_NODE_CONNECTION_NAME = 261;
constexpr DWORD USB_GET_NODE_CONNECTION_DRIVERKEY_NAME = 264;
constexpr DWORD USB_GET_NODE_CONNECTION_INFORMATION_EX = 274;
constexpr DWORD USB_GET_NODE_CONNECTION_INFORMATION_EX_V2 = 279;
constexpr DWORD HCD_GET_ROOT_HUB_NAME = 258;
constexpr DWORD HCD_GET_DRIVERKEY_NAME = 265;

// The root hub name (to a controller) and node information (to a hub) share one code.
constexpr DWORD IOCTL_GET_HCD_DRIVERKEY_NAME =
    CTL_CODE(FILE_DEVICE_USB, HCD_GET_DRIVERKEY_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Comes out as 0x220408 (258 << 2 is 0x408), the same number as IOCTL_USB_GET_NODE_INFORMATION, so
// the check below covers it through that code.
constexpr DWORD IOCTL_USB_GET_ROOT_HUB_NAME =
    CTL_CODE(FILE_DEVICE_USB, HCD_GET_ROOT_HUB_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD IOCTL_USB_GET_NODE_INFORMATION =
    CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_INFORMATION, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX =
    CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_INFORMATION_EX, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2 =
    CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_NAME =
    CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME =
    CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Fixes each packed code to its value in the real headers, so a wrong function number or a change
// to CTL_CODE stops the build. For example, 274 << 2 is 0x448, so the EX code is 0x220448.
static_assert(IOCTL_GET_HCD_DRIVERKEY_NAME == 0x220424 && IOCTL_USB_GET_NODE_INFORMATION == 0x220408 &&
              IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX == 0x220448 &&
              IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2 == 0x22045C &&
              IOCTL_USB_GET_NODE_CONNECTION_NAME == 0x220414 &&
              IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME == 0x220420);

// Numbered from 0. The Speed byte of USB_NODE_CONNECTION_INFORMATION_EX holds one of these values,
// not the enum itself.
typedef enum _USB_DEVICE_SPEED { UsbLowSpeed = 0, UsbFullSpeed, UsbHighSpeed, UsbSuperSpeed } USB_DEVICE_SPEED;

// NoDeviceConnected is 0 and the rest count up by one. Inside the packed structure this enum still
// takes four bytes, which the size check of 35 below depends on.
enum USB_CONNECTION_STATUS {
  NoDeviceConnected,
  DeviceConnected,
  DeviceFailedEnumeration,
  DeviceGeneralFailure,
  DeviceCausedOvercurrent,
  DeviceNotEnoughPower,
  DeviceNotEnoughBandwidth,
  DeviceHubNestedTooDeeply,
  DeviceInLegacyHub,
  DeviceEnumerating,
  DeviceReset
};

// UsbHub is 0 and UsbMIParent is 1. USB_NODE_INFORMATION.NodeType picks which member of its union
// holds the answer.
enum USB_HUB_NODE { UsbHub, UsbMIParent };

constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 0x01;
constexpr UCHAR USB_20_HUB_DESCRIPTOR_TYPE = 0x29;
constexpr UCHAR USB_30_HUB_DESCRIPTOR_TYPE = 0x2A;

// The real headers pack these structures to one byte.
#pragma pack(push, 1)

struct USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  // Binary-coded decimal, so USB 2.0 reads 0x0200. Packing to one byte puts it at offset 2 with no
  // padding, which keeps the structure at 18 bytes.
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  UCHAR iManufacturer;
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
};
using PUSB_DEVICE_DESCRIPTOR = USB_DEVICE_DESCRIPTOR*;

struct USB_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bEndpointAddress;
  UCHAR bmAttributes;
  USHORT wMaxPacketSize;
  UCHAR bInterval;
};

struct USB_PIPE_INFO {
  USB_ENDPOINT_DESCRIPTOR EndpointDescriptor;
  ULONG ScheduleOffset;
};

// DriverKeyName is declared with one element, but the name runs on past it, so the buffer handed
// to DeviceIoControl has to be larger than sizeof.
struct USB_HCD_DRIVERKEY_NAME {
  ULONG ActualLength;
  WCHAR DriverKeyName[1];
};
using PUSB_HCD_DRIVERKEY_NAME = USB_HCD_DRIVERKEY_NAME*;

struct USB_ROOT_HUB_NAME {
  ULONG ActualLength;
  WCHAR RootHubName[1];
};
using PUSB_ROOT_HUB_NAME = USB_ROOT_HUB_NAME*;

// ConnectionIndex names the port. The name follows in NodeName past its one declared element, as
// with the driver key name below.
struct USB_NODE_CONNECTION_NAME {
  ULONG ConnectionIndex;
  ULONG ActualLength;
  WCHAR NodeName[1];
};
using PUSB_NODE_CONNECTION_NAME = USB_NODE_CONNECTION_NAME*;

// The driver key of the device on a port: the same text as its device node's SPDRP_DRIVER.
struct USB_NODE_CONNECTION_DRIVERKEY_NAME {
  ULONG ConnectionIndex;
  ULONG ActualLength;
  WCHAR DriverKeyName[1];
};
using PUSB_NODE_CONNECTION_DRIVERKEY_NAME = USB_NODE_CONNECTION_DRIVERKEY_NAME*;

// Seven fixed bytes plus the 64-byte mask make the 71 bytes checked below.
struct USB_HUB_DESCRIPTOR {
  UCHAR bDescriptorLength;
  UCHAR bDescriptorType;
  UCHAR bNumberOfPorts;
  USHORT wHubCharacteristics;
  UCHAR bPowerOnToPowerGood;
  UCHAR bHubControlCurrent;
  UCHAR bRemoveAndPowerMask[64];
};

struct USB_HUB_INFORMATION {
  USB_HUB_DESCRIPTOR HubDescriptor;
  BOOLEAN HubIsBusPowered;
};

struct USB_MI_PARENT_INFORMATION {
  ULONG NumberOfInterfaces;
};

// NodeType takes four bytes, so the union starts at offset 4. Sized by its larger member,
// USB_HUB_INFORMATION (72), it ends the structure at 76.
struct USB_NODE_INFORMATION {
  USB_HUB_NODE NodeType;
  union {
    USB_HUB_INFORMATION HubInformation;
    USB_MI_PARENT_INFORMATION MiParentInformation;
  } u;
};
using PUSB_NODE_INFORMATION = USB_NODE_INFORMATION*;

// Offsets with no padding: ConnectionIndex 0, DeviceDescriptor 4 to 21, CurrentConfigurationValue
// 22, Speed 23, DeviceIsHub 24, DeviceAddress 25, NumberOfOpenPipes 27 and ConnectionStatus 31,
// ending at 35.
struct USB_NODE_CONNECTION_INFORMATION_EX {
  ULONG ConnectionIndex;
  USB_DEVICE_DESCRIPTOR DeviceDescriptor;
  UCHAR CurrentConfigurationValue;
  UCHAR Speed;
  BOOLEAN DeviceIsHub;
  USHORT DeviceAddress;
  ULONG NumberOfOpenPipes;
  USB_CONNECTION_STATUS ConnectionStatus;
  // Has zero elements, so sizeof counts none. NumberOfOpenPipes entries of 11 bytes each follow
  // the structure in a buffer made large enough for them.
  USB_PIPE_INFO PipeList[0];
};
using PUSB_NODE_CONNECTION_INFORMATION_EX = USB_NODE_CONNECTION_INFORMATION_EX*;

// Usb110, Usb200 and Usb300 are one-bit flags sharing ul's 32 bits, so ul can clear or test them
// all at once.
union USB_PROTOCOLS {
  ULONG ul;
  struct {
    ULONG Usb110 : 1;
    ULONG Usb200 : 1;
    ULONG Usb300 : 1;
    ULONG ReservedMBZ : 29;
  };
};

union USB_NODE_CONNECTION_INFORMATION_EX_V2_FLAGS {
  ULONG ul;
  struct {
    ULONG DeviceIsOperatingAtSuperSpeedOrHigher : 1;
    ULONG DeviceIsSuperSpeedCapableOrHigher : 1;
    ULONG DeviceIsOperatingAtSuperSpeedPlusOrHigher : 1;
    ULONG DeviceIsSuperSpeedPlusCapableOrHigher : 1;
    ULONG ReservedMBZ : 28;
  };
};

// Four four-byte members with no tail, giving the 16 bytes checked below.
struct USB_NODE_CONNECTION_INFORMATION_EX_V2 {
  ULONG ConnectionIndex;
  ULONG Length;
  USB_PROTOCOLS SupportedUsbProtocols;
  USB_NODE_CONNECTION_INFORMATION_EX_V2_FLAGS Flags;
};
using PUSB_NODE_CONNECTION_INFORMATION_EX_V2 = USB_NODE_CONNECTION_INFORMATION_EX_V2*;

#pragma pack(pop)

// Sizes as on Windows, except where a structure holds WCHAR (two bytes there, four here).
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_PIPE_INFO) == 11);
static_assert(sizeof(USB_HUB_DESCRIPTOR) == 71);
static_assert(sizeof(USB_HUB_INFORMATION) == 72);
static_assert(sizeof(USB_NODE_INFORMATION) == 76 && offsetof(USB_NODE_INFORMATION, u) == 4);
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION_EX) == 35);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, Speed) == 23);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, DeviceAddress) == 25);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, ConnectionStatus) == 31);
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2) == 16);
// With pack 1, the name's one declared element follows ActualLength directly: 4 + 4 = 8 bytes
// here, where WCHAR is four bytes.
static_assert(sizeof(USB_HCD_DRIVERKEY_NAME) == sizeof(ULONG) + sizeof(WCHAR));
static_assert(sizeof(USB_NODE_CONNECTION_NAME) == 2 * sizeof(ULONG) + sizeof(WCHAR));

#endif  // _WIN32
