// Keys of a profile document's control objects and the names of its pixel
// formats, mapped to the interface's ids and formats.
#pragma once

#include <string>
#include <string_view>

#include "kx_format.h"

// "ISPProfiles" key to KX_ISP_IMAGE_PROPERTIES id; kIspProfileKeyNotFound when unknown.
constexpr int kIspProfileKeyNotFound = 25;
int IspProfileKeyToId(std::string_view key);

// "UVCProfiles" key to KX_UVC_IMAGE_PROPERTIES id; kUvcProfileKeyNotFound when
// unknown. The two automatic flags ("WhiteBalanceMode", "ExposureMode") are
// not controls of their own and are not found.
constexpr int kUvcProfileKeyNotFound = 17;
int UvcProfileKeyToId(std::string_view key);

// "YUY2", "UYVY", "NV12", "MJPG", "BGRA", "BGRx", "BGR", "RGB16", "RGB"; any
// other value, none included, gives "UYVY".
std::string ImageFormatName(int format);
