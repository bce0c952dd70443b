/*
 * Names a camera's sensor by its product id, as zero-padded hex: 0x1A gives "001a".
 */
#include "core/camera/sensor_id_text.h"

#include <fmt/format.h>

#include "core/camera/kx_camera.h"

std::string GetSensorIDText(const KxCamera& camera) { return fmt::format("{:04x}", camera.GetDeviceInfo().pid); }
