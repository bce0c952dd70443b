// gcc 12 warns falsely on the standard map that nlohmann-json's objects use
// (out-of-bounds subscripts that cannot happen); set before any header so
// that it holds where the map's code is.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

#include "legacy/older_profile_document.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "firmware/osp_profile_uvc.h"

namespace {

using json = nlohmann::json;

// Pixel-format codes as the record stores them. Any other code is read back as "NONE", and any
// other format name is written as 0.
constexpr uint8_t kPixelCodeUyvy = 80;
constexpr uint8_t kPixelCodeMjpg = 1;

// Our refusals carry the library's form of text, with the value's path.
[[noreturn]] void WrongKind(const json& value, const char* expected) {
  // Builds the library's own type_error (id 302), so callers get the same what() text as for the
  // library's type mismatches. Passing &value gives the library the value's location.
  throw json::type_error::create(302, std::string("type must be ") + expected + ", but is " + value.type_name(),
                                 &value);
}

// out_of_range 406 names the dumped number and the target it misses, e.g. "number 300 does not fit
// u8".
[[noreturn]] void DoesNotFit(const json& value, const char* field) {
  throw json::out_of_range::create(406, "number " + value.dump() + " does not fit " + field, &value);
}

// at() throws out_of_range when the key is missing, so each required field reports its own
// absence. The kind check then refuses, for example, an array.
const json& Object(const json& parent, const char* key) {
  const json& value = parent.at(key);
  if (!value.is_object()) WrongKind(value, "object");
  return value;
}

// Same pattern as Object: get<> runs only after the kind is confirmed, so no library conversion is
// attempted on a wrong kind.
std::string Text(const json& parent, const char* key) {
  const json& value = parent.at(key);
  if (!value.is_string()) WrongKind(value, "string");
  return value.get<std::string>();
}

bool Bool(const json& parent, const char* key) {
  const json& value = parent.at(key);
  if (!value.is_boolean()) WrongKind(value, "boolean");
  return value.get<bool>();
}

double Number(const json& parent, const char* key) {
  const json& value = parent.at(key);
  // The library would take true and false as 1 and 0.
  if (!value.is_number()) WrongKind(value, "number");
  return value.get<double>();
}

// A whole number between the bounds (a fraction is cut toward zero first).
int64_t Whole(const json& parent, const char* key, int64_t minimum, int64_t maximum, const char* field) {
  // The three branches follow the library's number kinds, so large integers are compared without
  // passing through double.
  const json& value = parent.at(key);
  if (!value.is_number()) WrongKind(value, "number");
  // A non-negative integer parses as unsigned. Only the maximum is tested, because every caller's
  // minimum is 0 or below.
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(maximum)) DoesNotFit(value, field);
    return static_cast<int64_t>(number);
  }
  if (value.is_number_integer()) {
    const int64_t number = value.get<int64_t>();
    if (number < minimum || number > maximum) DoesNotFit(value, field);
    return number;
  }
  // Fractions are cut toward zero: 2.7 gives 2 and −2.7 gives −2. The negated test also refuses
  // NaN and keeps out-of-range doubles away from the int64 cast.
  const double number = std::trunc(value.get<double>());
  if (!(number >= static_cast<double>(minimum) && number <= static_cast<double>(maximum))) DoesNotFit(value, field);
  return static_cast<int64_t>(number);
}

// The bounds are int's own, so 3000000000 is refused with "does not fit int".
int Int(const json& parent, const char* key) {
  return static_cast<int>(
      Whole(parent, key, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), "int"));
}

// Returns codes 1–4 by exact name and 0 for anything else.
int ImageFormatOf(const std::string& text) {
  if (text == "YUY2") return 1;
  if (text == "UYVY") return 2;
  if (text == "NV12") return 3;
  if (text == "MJPG") return 4;
  return 0;
}

// Little-endian: 0x1234 is stored as 0x34 then 0x12. The offset at must leave room for both bytes.
void Put16(OSPProfileRecord& record, size_t at, uint16_t value) {
  record.Data()[at] = static_cast<uint8_t>(value);
  record.Data()[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Also little-endian, low byte first: 100000 (0x000186A0) becomes A0 86 01 00.
void Put32(OSPProfileRecord& record, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) record.Data()[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// value × 2^bits of a 32-bit float, cut toward zero, as a signed 16-bit word.
uint16_t Fixed(const json& parent, const char* key, int bits) {
  // The number is rounded to float first and then scaled, so the result matches 32-bit arithmetic.
  const float value = static_cast<float>(Number(parent, key));
  // 1.5 with 12 bits gives 6144 (0x1800); −0.5 with 8 bits gives −128, stored as 0xFF80.
  const double scaled = std::trunc(static_cast<double>(value) * (1 << bits));
  // Values outside the signed 16-bit range are refused: 8.0 in 4.12 is 32768 and does not fit. The
  // negated test also catches NaN.
  if (!(scaled >= -32768.0 && scaled <= 32767.0)) {
    DoesNotFit(parent.at(key), bits == 12 ? "a signed 4.12 register" : "a signed 8.8 register");
  }
  return static_cast<uint16_t>(static_cast<int16_t>(scaled));
}

// Inverse of Fixed: 0xFF80 with 8 bits is −128 / 256 = −0.5.
float SignedFixed(uint16_t word, int bits) { return static_cast<float>(static_cast<int16_t>(word)) / (1 << bits); }

}  // namespace

// Parses into a local and moves it into out only after every field succeeded. On failure out is
// untouched and error holds the exception's text.
bool ReadProfileSetting(std::string_view text, ProfileSetting& out, std::string& error) {
  try {
    const json document = json::parse(text);
    if (!document.is_object()) WrongKind(document, "object");
    ProfileSetting p;
    p.profileName = Text(document, "ProfileName");
    p.generateDate = Text(document, "GenerateDate");
    p.productName = Text(document, "ProductName");
    // SerialNumber and UID are optional. Every other key read here is required, and its absence
    // fails the whole read.
    if (document.contains("SerialNumber")) p.serialNumber = Text(document, "SerialNumber");
    if (document.contains("UID")) p.uid = Text(document, "UID");
    p.controlMode = Text(document, "ControlMode");
    const json& camera = Object(document, "CameraProfile");
    p.width = Int(camera, "Width");
    p.height = Int(camera, "Height");
    p.frameRate = Int(camera, "Framerate");
    p.pixelFormat = Text(camera, "PixelFormat");
    // imageFormat is derived from PixelFormat and is 0 when the name is unknown.
    p.imageFormat = ImageFormatOf(p.pixelFormat);
    const json& uvc = Object(document, "UVCProfiles");
    p.uvcExposure = Int(uvc, "Exposure");
    p.uvcGain = Int(uvc, "Gain");
    p.uvcExposureAuto = Bool(uvc, "Exp_Auto");
    p.uvcWhiteBalanceAuto = Bool(uvc, "WB_Auto");
    p.uvcTemperature = Int(uvc, "Temperature");
    p.uvcBrightness = Int(uvc, "Brightness");
    p.uvcBacklightCompensation = Int(uvc, "Backlight_Compensation");
    p.uvcContrast = Int(uvc, "Contrast");
    p.uvcSaturation = Int(uvc, "Saturation");
    p.uvcGamma = Int(uvc, "Gamma");
    p.uvcSharpness = Int(uvc, "Sharpness");
    p.uvcZoom = Int(uvc, "Zoom");
    p.uvcPan = Int(uvc, "Pan");
    p.uvcTilt = Int(uvc, "Tilt");
    const json& isp = Object(document, "ISPProfiles");
    p.ispExposureTime = Int(isp, "AE_EXP_TIME");
    p.ispGain = Int(isp, "AE_EXP_GAIN");
    p.ispExposureMode = Int(isp, "AE_EXP_MODE");
    // AWB_MODE is a boolean here; OlderProfileRecordFromJson writes it to the record as 15 or 7.
    p.ispWhiteBalanceAuto = Bool(isp, "AWB_MODE");
    p.ispTemperature = Int(isp, "AWB_TEMP");
    p.ispBrightness = Number(isp, "Brightness");
    p.ispBacklightCompensation = Number(isp, "Backlight_Compensation");
    p.ispContrast = Number(isp, "Contrast");
    p.ispSaturation = Number(isp, "Saturation");
    p.ispGamma = Number(isp, "Gamma");
    p.ispDenoise = Number(isp, "Denoise");
    p.ispSharpness = Number(isp, "Sharpness");
    p.ispFlipMode = Int(isp, "Flip_Mode");
    p.ispEffectMode = Int(isp, "Effect_Mode");
    p.ispZoomTarget = Number(isp, "ZoomTarget");
    p.ispZoomCenterX = Number(isp, "Zoom_CTX");
    p.ispZoomCenterY = Number(isp, "Zoom_CTY");
    p.ispFlickMode = Int(isp, "Flick_Mode");
    p.ispJpegQuality = Int(isp, "Jpeg_Qual");
    p.ispFixedFps = Bool(isp, "Fixed_FPS");
    out = std::move(p);
    return true;
  } catch (const std::exception& e) {
    // parse_error, type_error and out_of_range all derive from std::exception, so this one handler
    // covers malformed text, wrong kinds and numbers that don't fit.
    error = e.what();
    return false;
  }
}

// Builds the JSON profile document from a stored record. UVC entries come from the Uvc*
// conversions of the registers, and ISP entries from their fixed-point words.
std::string OlderProfileJson(const OSPProfileRecord& r, OSPProfileFamily family) {
  using R = OSPProfileRecord;
  // Only PAXS records carry the offsets; other families' words are read as plain signed fixed
  // point.
  const bool paxs = family == OSPProfileFamily::PAXS;
  // PAXS registers hold value + k in 4.12 (backlight + 15 in 8.8).
  const auto isp412 = [&](size_t at, int k) {
    // The subtraction wraps in 16 bits before the signed read: the PAXS Contrast word 0x9000
    // (value 4 + 5) minus 0x5000 gives 0x4000, i.e. 4.0.
    return SignedFixed(static_cast<uint16_t>(r.U16(at) - (paxs ? k * 4096 : 0)), 12);
  };
  const uint8_t pixel = r.U8(R::kPixelFormat);
  json document;
  document["ProfileName"] = "OTPProfile";
  document["ProductName"] = "";
  document["GenerateDate"] = "";
  document["ControlMode"] = "ISP";
  json& camera = document["CameraProfile"];
  camera["Width"] = r.U16(R::kWidth);
  camera["Height"] = r.U16(R::kHeight);
  camera["Framerate"] = r.U8(R::kFramerate);
  camera["PixelFormat"] = pixel == kPixelCodeUyvy ? "UYVY" : pixel == kPixelCodeMjpg ? "MJPG" : "NONE";
  json& uvc = document["UVCProfiles"];
  uvc["Exposure"] = r.U32(R::kExposureTime);
  uvc["Gain"] = r.U8(R::kExposureGain);
  // Exp_Auto is true only for mode code 12; WB_Auto and AWB_MODE are true only for 15.
  uvc["Exp_Auto"] = r.U8(R::kExposureMode) == 12;
  uvc["WB_Auto"] = r.U8(R::kWhiteBalanceMode) == 15;
  uvc["Temperature"] = r.U16(R::kWhiteBalanceTemperature);
  uvc["Brightness"] = UvcBrightness(r.U16(R::kBrightness));
  uvc["Backlight_Compensation"] = UvcBacklight(r.U16(R::kBacklightCompensation));
  uvc["Contrast"] = UvcContrast(r.U16(R::kContrast));
  // Takes the second byte of the saturation word, which in the little-endian layout Put16 writes
  // is the high byte.
  uvc["Saturation"] = r.U8(R::kSaturation + 1);
  uvc["Gamma"] = UvcGamma(r.U16(R::kGamma));
  uvc["Sharpness"] = UvcSharpness(r.U16(R::kSharpness));
  uvc["Zoom"] = UvcZoom(r.U16(R::kZoom));
  uvc["Pan"] = UvcPanTilt(r.U16(R::kPan));
  uvc["Tilt"] = UvcPanTilt(r.U16(R::kTilt));
  json& isp = document["ISPProfiles"];
  isp["AE_EXP_TIME"] = r.U32(R::kExposureTime);
  isp["AE_EXP_GAIN"] = r.U8(R::kExposureGain);
  isp["AE_EXP_MODE"] = r.U8(R::kExposureMode);
  isp["AWB_MODE"] = r.U8(R::kWhiteBalanceMode) == 15;
  isp["AWB_TEMP"] = r.U16(R::kWhiteBalanceTemperature);
  isp["Brightness"] = isp412(R::kBrightness, 1);
  isp["Contrast"] = isp412(R::kContrast, 5);
  isp["Saturation"] = isp412(R::kSaturation, 0);
  isp["Gamma"] = isp412(R::kGamma, 0);
  isp["Denoise"] = isp412(R::kDenoise, 2);
  isp["Sharpness"] = isp412(R::kSharpness, 2);
  isp["Backlight_Compensation"] =
      SignedFixed(static_cast<uint16_t>(r.U16(R::kBacklightCompensation) - (paxs ? 15 * 256 : 0)), 8);
  // Only the low 2 bits carry the flip mode and the low 4 bits the effect, matching the PAXI read
  // masks.
  isp["Flip_Mode"] = r.U8(R::kFlipMode) & 3;
  isp["Effect_Mode"] = r.U8(R::kSpecialEffect) & 0x0F;
  isp["ZoomTarget"] = SignedFixed(r.U16(R::kZoom), 8);
  isp["Zoom_CTX"] = SignedFixed(r.U16(R::kPan), 8);
  isp["Zoom_CTY"] = SignedFixed(r.U16(R::kTilt), 8);
  isp["Flick_Mode"] = r.U16(R::kFlickMode);
  isp["Jpeg_Qual"] = r.U8(R::kJpegQuality);
  isp["Fixed_FPS"] = r.U8(R::kFixedFramerate) == 1;
  // Serialised with two-space indentation.
  return document.dump(2);
}

// Builds a record from the document's CameraProfile and ISPProfiles only; UVCProfiles and the
// header strings are not read. Fixed-point fields are stored as given, with no family offsets, and
// out is assigned only after every field fit.
bool OlderProfileRecordFromJson(std::string_view text, uint8_t flag, OSPProfileRecord& out, std::string& error) {
  using R = OSPProfileRecord;
  try {
    const json document = json::parse(text);
    if (!document.is_object()) WrongKind(document, "object");
    OSPProfileRecord r;
    // The flag goes in the check byte and the length field holds kOlderSize. Both sit in the local
    // r, so a later failure discards the whole record.
    r.Data()[R::kProfileCheck] = flag;
    Put16(r, R::kLength, R::kOlderSize);
    const json& camera = Object(document, "CameraProfile");
    Put16(r, R::kWidth, static_cast<uint16_t>(Whole(camera, "Width", 0, 0xFFFF, "u16")));
    Put16(r, R::kHeight, static_cast<uint16_t>(Whole(camera, "Height", 0, 0xFFFF, "u16")));
    const std::string pixel = Text(camera, "PixelFormat");
    r.Data()[R::kPixelFormat] = pixel == "UYVY" ? kPixelCodeUyvy : pixel == "MJPG" ? kPixelCodeMjpg : 0;
    r.Data()[R::kFramerate] = static_cast<uint8_t>(Whole(camera, "Framerate", 0, 0xFF, "u8"));
    const json& isp = Object(document, "ISPProfiles");
    Put32(r, R::kExposureTime, static_cast<uint32_t>(Whole(isp, "AE_EXP_TIME", 0, 0xFFFFFFFF, "u32")));
    r.Data()[R::kExposureGain] = static_cast<uint8_t>(Whole(isp, "AE_EXP_GAIN", 0, 0xFF, "u8"));
    r.Data()[R::kExposureMode] = static_cast<uint8_t>(Whole(isp, "AE_EXP_MODE", 0, 0xFF, "u8"));
    // AWB_MODE true becomes mode 15 and false becomes 7; OlderProfileJson reads true back only for
    // 15.
    r.Data()[R::kWhiteBalanceMode] = Bool(isp, "AWB_MODE") ? 15 : 7;
    Put16(r, R::kWhiteBalanceTemperature, static_cast<uint16_t>(Whole(isp, "AWB_TEMP", 0, 0xFFFF, "u16")));
    Put16(r, R::kBacklightCompensation, Fixed(isp, "Backlight_Compensation", 8));
    Put16(r, R::kBrightness, Fixed(isp, "Brightness", 12));
    Put16(r, R::kContrast, Fixed(isp, "Contrast", 12));
    Put16(r, R::kSaturation, Fixed(isp, "Saturation", 12));
    Put16(r, R::kGamma, Fixed(isp, "Gamma", 12));
    Put16(r, R::kDenoise, Fixed(isp, "Denoise", 12));
    Put16(r, R::kSharpness, Fixed(isp, "Sharpness", 12));
    r.Data()[R::kFlipMode] = static_cast<uint8_t>(Whole(isp, "Flip_Mode", 0, 0xFF, "u8"));
    r.Data()[R::kSpecialEffect] = static_cast<uint8_t>(Whole(isp, "Effect_Mode", 0, 0xFF, "u8"));
    Put16(r, R::kZoom, Fixed(isp, "ZoomTarget", 8));
    Put16(r, R::kPan, Fixed(isp, "Zoom_CTX", 8));
    Put16(r, R::kTilt, Fixed(isp, "Zoom_CTY", 8));
    Put16(r, R::kFlickMode, static_cast<uint16_t>(Whole(isp, "Flick_Mode", 0, 0xFFFF, "u16")));
    r.Data()[R::kJpegQuality] = static_cast<uint8_t>(Whole(isp, "Jpeg_Qual", 0, 0xFF, "u8"));
    // Fixed_FPS is stored as 1 or 0 and read back as true only for 1.
    r.Data()[R::kFixedFramerate] = Bool(isp, "Fixed_FPS") ? 1 : 0;
    out = r;
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}
