// The standard UVC control values that a camera-held profile record's ISP
// register words stand for, as the camera computes them.
#pragma once

#include <cstdint>

int UvcBacklight(uint16_t raw);
int UvcBrightness(uint16_t raw);
int UvcContrast(uint16_t raw);
int UvcGamma(uint16_t raw);
int UvcSharpness(uint16_t raw);
int UvcZoom(uint16_t raw);
// Arc seconds from the centre, in single precision.
int UvcPanTilt(uint16_t raw);
