/*
 * Maps profile keys to control ids through two fixed tables searched in order, and maps camera
 * format codes to the names that CameraProfile's PixelFormat is compared with.
 */
#include "firmware/profile_keys.h"

#include <array>
#include <utility>

namespace {

// Every ISPProfiles key of the schema is here, the two mode flags included, so the ISP set writes
// them as plain controls.
constexpr std::array<std::pair<std::string_view, int>, 21> kIspKeys{{
    {"Brightness", 0},         {"Contrast", 1},           {"Saturation", 2},
    {"WhiteBalanceMode", 3},   {"WhiteBalanceTemperature", 4},
    {"ExposureMode", 5},       {"ExposureTime", 6},       {"ExposureMinTime", 7},
    {"ExposureMaxTime", 8},    {"ExposureGain", 9},       {"Gamma", 10},
    {"Sharpness", 11},         {"BacklightCompensation", 12},
    {"SpecialEffectMode", 13}, {"Denoise", 14},           {"FlipMode", 15},
    {"Pan", 16},               {"Tilt", 17},              {"Zoom", 18},
    {"FlickMode", 19},         {"JpegQual", 20},
}};

// Ids 6 and 12 have no key here and the mode flags are absent; "Hue" maps to 2 even though the
// schema does not list it.
constexpr std::array<std::pair<std::string_view, int>, 13> kUvcKeys{{
    {"Brightness", 0}, {"Contrast", 1},  {"Hue", 2},
    {"Saturation", 3}, {"Sharpness", 4}, {"Gamma", 5},
    {"WhiteBalanceTemperature", 7},      {"BacklightCompensation", 8},
    {"ExposureGain", 9}, {"Pan", 10},    {"Tilt", 11},
    {"Zoom", 13},      {"ExposureTime", 14},
}};

template <typename Table>
int Find(const Table& table, std::string_view key, int notFound) {
  // The comparison is exact and case-sensitive, so "brightness" is not found.
  for (const auto& [name, id] : table) {
    if (name == key) return id;
  }
  return notFound;
}

}  // namespace

int IspProfileKeyToId(std::string_view key) { return Find(kIspKeys, key, kIspProfileKeyNotFound); }

int UvcProfileKeyToId(std::string_view key) { return Find(kUvcKeys, key, kUvcProfileKeyNotFound); }

std::string ImageFormatName(int format) {
  switch (format) {
    case KX_IMAGE_FORMAT_YUY2: return "YUY2";
    case KX_IMAGE_FORMAT_UYVY: return "UYVY";
    case KX_IMAGE_FORMAT_NV12: return "NV12";
    case KX_IMAGE_FORMAT_MJPG: return "MJPG";
    case KX_IMAGE_FORMAT_BGRA: return "BGRA";
    case KX_IMAGE_FORMAT_BGRX: return "BGRx";
    case KX_IMAGE_FORMAT_BGR: return "BGR";
    case KX_IMAGE_FORMAT_RGB16: return "RGB16";
    case KX_IMAGE_FORMAT_RGB: return "RGB";
    // An unlisted code compares as "UYVY", so a profile asking for UYVY can match such a format
    // too.
    default: return "UYVY";
  }
}
