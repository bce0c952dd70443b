/*
 * Turns a profile record into compact JSON text with a fixed order of keys: constant header
 * strings, a CameraProfile object, a UVCProfiles object and an ISPProfiles object. Every field
 * comes through the record's bounds-checked readers, so a field past the record's end reads 0. The
 * ISP members the two families share are read once into a CommonIsp and written in two groups
 * placed around the family's fixed-point members, so PAXS and PAXI put their keys in different
 * orders. The Uvc* functions at the end turn raw register words into UVC control units.
 */
#include "firmware/osp_profile_json.h"

#include "core/isp/isp_fixed_point.h"
#include "firmware/osp_profile_uvc.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

using Record = OSPProfileRecord;
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Codes of the byte at kPixelFormat; any other code is written as "NONE".
constexpr uint8_t kPixelFormatYuv422 = 80;
constexpr uint8_t kPixelFormatMjpg = 1;

// A 16-bit register value read as two's complement over 2^fraction (fixed
// point 8.8: 8, 4.12: 12), the offset taken off modulo 65536 first; then
// times 10 as the control reads give it, rounded to hundredths before the
// cut, so that 2.2, held as 2.19995..., is saved and comes back as 22.
int FixedTimesTen(uint16_t raw, int fractionBits, uint16_t offset = 0) {
  // The cast back to uint16_t makes the subtraction wrap before the sign is read. For example, raw
  // 0x0F00 with offset 0x1000 gives 0xFF00, which is -256, or -0.0625 at 12 fraction bits.
  const auto value = static_cast<int16_t>(static_cast<uint16_t>(raw - offset));
  return ScaleFloatingValue(static_cast<double>(value) / (1 << fractionBits), 10);
}

// Index of value in codes, or 0 when it is absent, so an unknown code reads the same as the first
// code. For example, ExposureMode 9 in {0, 12, 9} gives 2, and 5 gives 0.
int PositionIn(unsigned value, std::initializer_list<unsigned> codes) {
  int position = 0;
  for (unsigned code : codes) {
    if (code == value) return position;
    ++position;
  }
  return 0;
}

// Each helper writes a key and then its value, so the writer must already be inside an object.
void Int(JsonWriter& writer, const char* key, int value) {
  writer.Key(key);
  writer.Int(value);
}

void Uint(JsonWriter& writer, const char* key, unsigned value) {
  writer.Key(key);
  writer.Uint(value);
}

void Text(JsonWriter& writer, const char* key, const char* value) {
  writer.Key(key);
  writer.String(value);
}

void WriteCameraProfile(JsonWriter& w, const Record& r, bool listsYuy2) {
  const uint8_t code = r.U8(Record::kPixelFormat);
  // Code 1 gives MJPG, code 80 gives YUY2 or UYVY depending on listsYuy2, and anything else gives
  // NONE.
  const char* format = code == kPixelFormatMjpg ? "MJPG" : code == kPixelFormatYuv422 ? (listsYuy2 ? "YUY2" : "UYVY")
                                                                                      : "NONE";
  w.Key("CameraProfile");
  w.StartObject();
  Uint(w, "Width", r.U16(Record::kWidth));
  Uint(w, "Height", r.U16(Record::kHeight));
  Uint(w, "Framerate", r.U8(Record::kFramerate));
  Text(w, "PixelFormat", format);
  Uint(w, "Throughput", r.U16(Record::kThroughput));
  w.EndObject();
}

void WriteUvcProfiles(JsonWriter& w, const Record& r) {
  w.Key("UVCProfiles");
  w.StartObject();
  Uint(w, "ExposureTime", r.U32(Record::kExposureTime));
  Uint(w, "ExposureGain", r.U8(Record::kExposureGain));
  // Only code 12 (and 15 on the next line) gives 1 here. The ISP section maps the same bytes
  // through PositionIn, so exposure code 9 writes 0 here but 2 there.
  Int(w, "ExposureMode", r.U8(Record::kExposureMode) == 12 ? 1 : 0);
  Int(w, "WhiteBalanceMode", r.U8(Record::kWhiteBalanceMode) == 15 ? 1 : 0);
  Uint(w, "WhiteBalanceTemperature", r.U16(Record::kWhiteBalanceTemperature));
  Int(w, "BacklightCompensation", UvcBacklight(r.U16(Record::kBacklightCompensation)));
  Int(w, "Brightness", UvcBrightness(r.U16(Record::kBrightness)));
  Int(w, "Contrast", UvcContrast(r.U16(Record::kContrast)));
  // The high byte of the little-endian 16-bit saturation field, that is, its integer part in
  // s4.12.
  Uint(w, "Saturation", r.U8(Record::kSaturation + 1));
  Int(w, "Gamma", UvcGamma(r.U16(Record::kGamma)));
  Int(w, "Sharpness", UvcSharpness(r.U16(Record::kSharpness)));
  Int(w, "Zoom", UvcZoom(r.U16(Record::kZoom)));
  Int(w, "Pan", UvcPanTilt(r.U16(Record::kPan)));
  Int(w, "Tilt", UvcPanTilt(r.U16(Record::kTilt)));
  w.EndObject();
}

// The ISP members both families write alike.
struct CommonIsp {
  unsigned exposureTime, exposureMinTime, exposureMaxTime, exposureGain;
  int exposureMode, whiteBalanceMode;
  unsigned whiteBalanceTemperature;
  int flipMode, specialEffectMode, zoom, pan, tilt, flickMode;
  unsigned jpegQual;
};

// Flip keeps the low two bits and the special effect the low nibble before lookup. Zoom, pan and
// tilt are s8.8 times ten: zoom 0x0180 is 1.5, written as 15. Flick compares the whole 16-bit word
// with four codes.
CommonIsp ReadCommonIsp(const Record& r) {
  return CommonIsp{
      r.U32(Record::kExposureTime),
      r.U32(Record::kExposureMinTime),
      r.U32(Record::kExposureMaxTime),
      r.U8(Record::kExposureGain),
      PositionIn(r.U8(Record::kExposureMode), {0, 12, 9}),
      PositionIn(r.U8(Record::kWhiteBalanceMode), {7, 15}),
      r.U16(Record::kWhiteBalanceTemperature),
      r.U8(Record::kFlipMode) & 3,
      PositionIn(r.U8(Record::kSpecialEffect) & 0xF, {0, 3, 6, 7, 15}),
      FixedTimesTen(r.U16(Record::kZoom), 8),
      FixedTimesTen(r.U16(Record::kPan), 8),
      FixedTimesTen(r.U16(Record::kTilt), 8),
      PositionIn(r.U16(Record::kFlickMode), {0x0000, 0x3201, 0x3C01, 0x000E}),
      r.U8(Record::kJpegQuality),
  };
}

void WriteExposureAndWhiteBalance(JsonWriter& w, const CommonIsp& c) {
  Uint(w, "ExposureTime", c.exposureTime);
  Uint(w, "ExposureMinTime", c.exposureMinTime);
  Uint(w, "ExposureMaxTime", c.exposureMaxTime);
  Uint(w, "ExposureGain", c.exposureGain);
  Int(w, "ExposureMode", c.exposureMode);
  Int(w, "WhiteBalanceMode", c.whiteBalanceMode);
  Uint(w, "WhiteBalanceTemperature", c.whiteBalanceTemperature);
}

void WriteModesAndView(JsonWriter& w, const CommonIsp& c) {
  Int(w, "FlipMode", c.flipMode);
  Int(w, "SpecialEffectMode", c.specialEffectMode);
  Int(w, "Zoom", c.zoom);
  Int(w, "Pan", c.pan);
  Int(w, "Tilt", c.tilt);
  Int(w, "FlickMode", c.flickMode);
  Uint(w, "JpegQual", c.jpegQual);
}

// A fixed-point ISP member: s8.8 or s4.12 of the field less the family's offset.
struct FixedMember {
  const char* key;
  size_t at;
  int fractionBits;
  uint16_t offset;
};

template <size_t N>
void WriteFixed(JsonWriter& w, const Record& r, const FixedMember (&members)[N]) {
  for (const FixedMember& m : members) Int(w, m.key, FixedTimesTen(r.U16(m.at), m.fractionBits, m.offset));
}

constexpr FixedMember kPaxsColour[] = {
    {"Saturation", Record::kSaturation, 12, 0}, {"Gamma", Record::kGamma, 12, 0}};
// Taking the offset first makes the PAXS neutral words read 0. For example, brightness 0x1000 and
// contrast 0x5000 both give 0.
constexpr FixedMember kPaxsWithOffset[] = {
    {"BacklightCompensation", Record::kBacklightCompensation, 8, 0x0F00},
    {"Brightness", Record::kBrightness, 12, 0x1000},
    {"Contrast", Record::kContrast, 12, 0x5000},
    {"Denoise", Record::kDenoise, 12, 0x2000},
    {"Sharpness", Record::kSharpness, 12, 0x2000}};
constexpr FixedMember kPaxiSigned[] = {
    {"BacklightCompensation", Record::kBacklightCompensation, 8, 0},
    {"Brightness", Record::kBrightness, 12, 0},
    {"Contrast", Record::kContrast, 12, 0},
    {"Saturation", Record::kSaturation, 12, 0},
    {"Gamma", Record::kGamma, 12, 0},
    {"Denoise", Record::kDenoise, 12, 0},
    {"Sharpness", Record::kSharpness, 12, 0}};

// The caller must have opened the ISPProfiles object. PAXS writes Saturation and Gamma before the
// modes and the offset members after them; PAXI writes all seven fixed members before the modes.
void WriteIsp(JsonWriter& w, const Record& r, OSPProfileFamily family) {
  const CommonIsp common = ReadCommonIsp(r);
  WriteExposureAndWhiteBalance(w, common);
  if (family == OSPProfileFamily::PAXS) {
    WriteFixed(w, r, kPaxsColour);
    WriteModesAndView(w, common);
    WriteFixed(w, r, kPaxsWithOffset);
  } else {
    WriteFixed(w, r, kPaxiSigned);
    WriteModesAndView(w, common);
  }
}

}  // namespace

// v is raw >> 4, from 0 to 4095. Up to 240 it maps to v + 240, above that to v - 3856. For
// example, 0x0F00 gives v 240 and 480; 0xFF00 gives v 4080 and 224.
int UvcBacklight(uint16_t raw) {
  const int v = raw >> 4;
  return v <= 240 ? v + 240 : v - 3856;
}

// The high byte up to 16 maps to v + 16, above that to v - 240. For example, 0x1000 gives 32 and
// 0xF000 gives 0.
int UvcBrightness(uint16_t raw) {
  const int v = raw >> 8;
  return v <= 16 ? v + 16 : v - 240;
}

// The top nibble up to 5 maps to v + 5, above that to v - 11. For example, 0x5000 gives 10 and
// 0xB000 gives 0.
int UvcContrast(uint16_t raw) {
  const int v = raw >> 12;
  return v <= 5 ? v + 5 : v - 11;
}

// The integer nibble times 1000 plus the 12-bit fraction in thousandths, less 399, over 100 in
// integer division. For example, 0x1000 gives 601 / 100 = 6, and 0x2333 gives (2000 + 199 - 399) /
// 100 = 18.
int UvcGamma(uint16_t g) { return (1000 * (g >> 12) + (((g & 0xFFF) * 1000) >> 12) - 399) / 100; }

// The high byte up to 32 maps to v + 32, above that to v - 224. For example, 0x2000 gives 64.
int UvcSharpness(uint16_t raw) {
  const int v = raw >> 8;
  return v <= 32 ? v + 32 : v - 224;
}

// The fraction byte in hundredths, truncated, plus the integer byte times 100. For example, 0x0180
// gives 50 + 100 = 150.
int UvcZoom(uint16_t z) { return (((z & 0xFF) * 100) >> 8) + (z >> 8) * 100; }

// Arc seconds from the centre, computed in single precision as the firmware does.
int UvcPanTilt(uint16_t p) {
  // The whole 16-bit word scales at 360/256 degrees per unit, so 0x80 is the centre, 0 is -180
  // degrees (-648000), and words above 0xFF run past 180 degrees.
  const float degrees = static_cast<float>(p) * 360.0f / 256.0f - 180.0f;
  // The cast truncates toward zero after adding 0.5, so 0x81 gives 5062.5 + 0.5 = 5063, while 0x7F
  // gives -5062.5 + 0.5 = -5062.
  return static_cast<int>(degrees * 3600.0f + 0.5f);
}

// ProductName and GenerateDate are always written empty. The returned string is built from the
// buffer's text, which the local buffer owns until return.
std::string OSPProfileJson(const OSPProfileRecord& record, OSPProfileFamily family, bool listsYuy2) {
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  Text(w, "ProfileName", "OSPProfile");
  Text(w, "ProductName", "");
  Text(w, "GenerateDate", "");
  Text(w, "ControlMode", "ISP");
  Text(w, "ProfileVersion", "2");
  WriteCameraProfile(w, record, listsYuy2);
  WriteUvcProfiles(w, record);
  w.Key("ISPProfiles");
  w.StartObject();
  WriteIsp(w, record, family);
  w.EndObject();
  w.EndObject();
  return buffer.GetString();
}
