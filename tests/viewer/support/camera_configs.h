// Simulated maker cameras with a chosen firmware version in their boot-data
// header (the viewer's ISP version text; 23.12 and later hold a profile).
#pragma once

#include <cstdint>

#include "simulator/boot_data_header_bytes.h"
#include "simulator/camera_device.h"

namespace kytest {

inline kysim::CameraConfig WithHeaderVersion(kysim::CameraKind kind, uint8_t major, uint8_t minor,
                                             uint16_t vendor = 1) {
  kysim::CameraConfig config = kysim::CameraConfig::Default(kind);
  kysim::HeaderV3Fields fields;
  fields.sensorFuseId = config.sensorUniqueId;
  fields.productName = "Module";
  fields.lensId = "L0001";
  fields.contentOffset = 0x0080;
  fields.contentLength = 0x7F80;
  fields.firmwareVersion = {major, minor};
  fields.vendorFirmwareVersion = vendor;
  config.bootDataHeader = kysim::HeaderV3Bytes(fields);
  return config;
}

}  // namespace kytest
