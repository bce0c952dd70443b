// Exported register and I2C access of the maker's cameras.
#include <memory>
#include <string>

#include "api/kx_api_checks.h"
#include "core/logging/sdk_logger.h"
#include "kyvero_sdk.h"

namespace {

// The tunnel carries a write's length in one byte.
constexpr uint16_t kMaxI2CWriteLength = 255;

}  // namespace

// The 16-bit value at reg comes back through value.
int KxAP1302I2CRead(std::shared_ptr<KxCamera> camera, uint16_t reg, uint16_t& value) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera,
                                [&](KxKyveroCamera& maker) { return maker.AP1302I2CRead(reg, value); });
}

int KxAP1302I2CWrite(std::shared_ptr<KxCamera> camera, uint16_t reg, uint16_t value) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera,
                                [&](KxKyveroCamera& maker) { return maker.AP1302I2CWrite(reg, value); });
}

// sensorId and reg go to the camera together, and the value comes back through the reference.
int KxAP1302SensorRegisterRead(std::shared_ptr<KxCamera> camera, uint16_t sensorId, uint16_t reg, uint16_t& value) {
  return kxapi::WithMakerCamera(
      KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.AP1302SensorRegisterRead(sensorId, reg, value); });
}

int KxAP1302SensorRegisterWrite(std::shared_ptr<KxCamera> camera, uint16_t sensorId, uint16_t reg, uint16_t value) {
  return kxapi::WithMakerCamera(
      KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.AP1302SensorRegisterWrite(sensorId, reg, value); });
}

int KxGetSensorUniqueID(std::shared_ptr<KxCamera> camera, std::string& id) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.GetSensorUniqueID(id); });
}

// data must have room for length bytes. registerWidth is the width of reg, for example 2 for the
// 16-bit register addresses that CameraIspBus uses.
int KxGenericI2CRead(std::shared_ptr<KxCamera> camera, uint8_t address, uint8_t registerWidth, uint16_t reg,
                     uint16_t length, uint8_t* data) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) {
    return maker.GenericI2CRead(address, registerWidth, reg, length, data);
  });
}

int KxGenericI2CWrite(std::shared_ptr<KxCamera> camera, uint8_t address, uint8_t registerWidth, uint16_t reg,
                      uint16_t length, uint8_t* data) {
  // The name is kept in function so that the lambda can put it in its log message.
  const std::string_view function = KX_FUNCTION_NAME;
  return kxapi::WithMakerCamera(function, camera, [&](KxKyveroCamera& maker) {
    // Cut to its low byte, a longer length would write only part of the data and still report success.
    if (length > kMaxI2CWriteLength) {
      SdkLogger()->error("{}: Invalid Length: {}", function, length);
      return -1;
    }
    // The cast keeps every value here because length is at most 255; for example, 300 would have
    // become 44, and it is refused above.
    return maker.GenericI2CWrite(address, registerWidth, reg, static_cast<uint8_t>(length), data);
  });
}
