// One V2 and one V3 boot-data header with every field set, shared by the
// SDK's header tests and the viewer's header texts. Only the exported header
// records: the SDK's tests check that the V3 sample's checksums are its own.
#pragma once

#include <cstdint>
#include <cstring>

#include "kx_header.h"

namespace kytest {

inline KxHeaderV2 SampleHeaderV2() {
  KxHeaderV2 h{};
  h.HeaderVersion = 2;
  h.ContentOffset = 0x0100;
  std::strcpy(h.ProductName, "ZTI-V2-CAM");
  h.ProductVersion = 1;
  std::strcpy(h.HeadInfo, "HEAD-A");
  h.LensVersion = 12;
  h.ContentVersion = 3;
  h.ContentChecksum = 0xCAFEBABE;
  h.ContentLength = 0x0001F000;
  h.PllBootdataLength = 0x0204;
  return h;
}

inline KxHeaderV3 SampleHeaderV3() {
  KxHeaderV3 h{};
  h.HeaderVersion = 3;
  h.ContentOffset = 0x0080;
  h.SensorType[0] = 'M';
  h.SensorType[1] = 'P';
  for (int i = 0; i < 16; ++i) h.SensorFuseID[i] = static_cast<uint8_t>(0xA0 + i);
  std::strcpy(h.ProductName, "ZTS-V3-CAM");
  std::strcpy(h.LensID, "LENS-7");
  h.QLFWVersion[0] = 24;
  h.QLFWVersion[1] = 7;
  h.VendorFWVersion = 3;
  h.CustomNumber = 5;
  const uint8_t date[6] = {24, 6, 30, 23, 59, 58};
  std::memcpy(h.BuildDate, date, sizeof(date));
  h.MIPIDataRate = 800;
  h.ContentLength = 0x0000F000;
  h.ContentChecksum = 0x1234;
  // Byte sums of the bytes before each field.
  h.FixChecksum = 0x0FE3;
  h.TotalChecksum = 0x131D;
  return h;
}

}  // namespace kytest
