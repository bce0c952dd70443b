// Boot-data header records of the sensor modules and the readers that take a
// header from a file. The records are exchanged byte for byte with the module
// memory and with callers, so their packed layout is part of the interface.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <string>

#include "kyvero_sdk_export.h"

// Multi-byte fields are little-endian in the module; the records are filled
// byte for byte, so they only read right on a little-endian host.
static_assert(std::endian::native == std::endian::little, "boot-data headers need a little-endian host");

#pragma pack(push, 1)

// Older header layout, version 2.
struct KxHeaderV2 {
  uint8_t HeaderVersion;  // 2
  uint16_t ContentOffset;
  char ProductName[64];  // zero-padded text
  uint8_t ProductVersion;
  char HeadInfo[64];  // zero-padded text
  uint8_t LensVersion;
  uint8_t ContentVersion;
  uint32_t ContentChecksum;
  uint32_t ContentLength;
  uint16_t PllBootdataLength;
};

// Current header layout, version 3.
struct KxHeaderV3 {
  uint8_t HeaderVersion;  // 3
  uint16_t ContentOffset;  // of the ISP boot content within the boot data
  char SensorType[2];  // colour code, package code
  uint8_t SensorFuseID[16];
  char ProductName[64];  // zero-padded text
  char LensID[16];  // zero-padded text
  uint16_t FixChecksum;  // bytes 0 to 100, modulo 65535; 0xFFFF on erased memory
  uint8_t QLFWVersion[2];  // major, minor
  uint16_t VendorFWVersion;
  uint16_t CustomNumber;
  uint8_t BuildDate[6];  // year, month, day, hour, minute, second
  uint16_t MIPIDataRate;
  uint32_t ContentLength;
  uint16_t ContentChecksum;
  uint16_t TotalChecksum;  // bytes 0 to 122, modulo 65535
};

#pragma pack(pop)

static_assert(sizeof(KxHeaderV2) == 144, "KxHeaderV2 is 144 bytes");
static_assert(sizeof(KxHeaderV3) == 125, "KxHeaderV3 is 125 bytes");

// 0 when the file begins with a version-2 header, -1 otherwise. Once the file
// could be opened the pointer holds a new record; its content counts only on 0.
KYVEROSDK_API int KxGetBootdataHeaderV2FromFile(std::string path, std::unique_ptr<KxHeaderV2>& header);

// 0 when a version-3 header is at the start of the file or at the start of the
// boot-data image of a PAXS firmware file, -1 otherwise; the pointer as above.
KYVEROSDK_API int KxGetBootdataHeaderV3FromFile(std::string path, std::unique_ptr<KxHeaderV3>& header);
