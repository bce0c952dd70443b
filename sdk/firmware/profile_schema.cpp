/*
 * Holds the profile schema text and builds its RapidJSON schema document once, on the first call
 * of ProfileSchemaDocument. Every later call returns the same pointer and error code, including
 * after a failed build.
 */
#include "firmware/profile_schema.h"

#include <memory>

#include <rapidjson/document.h>
#include <rapidjson/error/error.h>

// The top level needs 8 members, with SerialNumber and UID optional. CameraProfile needs four
// members, with Throughput optional. ISPProfiles needs all 21 of its keys and UVCProfiles all 14,
// so a valid document holds every key the key tables look for, apart from UVC "Hue". No object
// sets additionalProperties, so extra keys pass unchecked.
const char* const ProfileSchema = R"({
  "$schema": "http://json-schema.org/draft-04/schema#",
  "type": "object",
  "properties": {
    "ProfileName": {"type": "string"},
    "ProductName": {"type": "string"},
    "ProfileVersion": {"type": "string"},
    "ControlMode": {"type": "string"},
    "GenerateDate": {"type": "string"},
    "SerialNumber": {"type": "string"},
    "UID": {"type": "string"},
    "CameraProfile": {
      "type": "object",
      "properties": {
        "Framerate": {"type": "integer"},
        "Height": {"type": "integer"},
        "PixelFormat": {"type": "string"},
        "Width": {"type": "integer"},
        "Throughput": {"type": "integer"}
      },
      "required": ["Framerate", "Height", "PixelFormat", "Width"]
    },
    "ISPProfiles": {
      "type": "object",
      "properties": {
        "ExposureGain": {"type": "integer"},
        "ExposureMode": {"type": "integer"},
        "ExposureTime": {"type": "integer"},
        "ExposureMinTime": {"type": "integer"},
        "ExposureMaxTime": {"type": "integer"},
        "WhiteBalanceMode": {"type": "integer"},
        "WhiteBalanceTemperature": {"type": "integer"},
        "BacklightCompensation": {"type": "integer"},
        "Brightness": {"type": "integer"},
        "JpegQual": {"type": "integer"},
        "Contrast": {"type": "integer"},
        "Denoise": {"type": "integer"},
        "SpecialEffectMode": {"type": "integer"},
        "FlipMode": {"type": "integer"},
        "FlickMode": {"type": "integer"},
        "Gamma": {"type": "integer"},
        "Saturation": {"type": "integer"},
        "Sharpness": {"type": "integer"},
        "Zoom": {"type": "integer"},
        "Pan": {"type": "integer"},
        "Tilt": {"type": "integer"}
      },
      "required": ["ExposureGain", "ExposureMode", "ExposureTime", "ExposureMinTime", "ExposureMaxTime",
                   "WhiteBalanceMode", "WhiteBalanceTemperature", "BacklightCompensation", "Brightness",
                   "JpegQual", "Contrast", "Denoise", "SpecialEffectMode", "FlipMode", "FlickMode", "Gamma",
                   "Saturation", "Sharpness", "Zoom", "Pan", "Tilt"]
    },
    "UVCProfiles": {
      "type": "object",
      "properties": {
        "WhiteBalanceMode": {"type": "integer"},
        "WhiteBalanceTemperature": {"type": "integer"},
        "Brightness": {"type": "integer"},
        "Contrast": {"type": "integer"},
        "ExposureMode": {"type": "integer"},
        "ExposureTime": {"type": "integer"},
        "ExposureGain": {"type": "integer"},
        "Gamma": {"type": "integer"},
        "Saturation": {"type": "integer"},
        "Sharpness": {"type": "integer"},
        "Pan": {"type": "integer"},
        "Tilt": {"type": "integer"},
        "Zoom": {"type": "integer"},
        "BacklightCompensation": {"type": "integer"}
      },
      "required": ["WhiteBalanceMode", "WhiteBalanceTemperature", "Brightness", "Contrast", "ExposureMode",
                   "ExposureTime", "ExposureGain", "Gamma", "Saturation", "Sharpness", "Pan", "Tilt", "Zoom",
                   "BacklightCompensation"]
    }
  },
  "required": ["CameraProfile", "ControlMode", "GenerateDate", "ISPProfiles", "ProductName", "ProfileName",
               "UVCProfiles", "ProfileVersion"]
})";

namespace {

// document stays null when the schema text does not parse; parseError then holds the RapidJSON
// code, and otherwise holds kParseErrorNone.
struct BuiltSchema {
  std::unique_ptr<rapidjson::SchemaDocument> document;
  int parseError = rapidjson::kParseErrorNone;
};

// Called only from the static initializer in ProfileSchemaDocument, so it runs at most once.
BuiltSchema BuildSchema() {
  BuiltSchema built;
  rapidjson::Document schemaJson;
  schemaJson.Parse(ProfileSchema);
  // A parse failure returns before any SchemaDocument is made.
  if (schemaJson.HasParseError()) {
    built.parseError = schemaJson.GetParseError();
    return built;
  }
  built.document = std::make_unique<rapidjson::SchemaDocument>(schemaJson);
  return built;
}

}  // namespace

const rapidjson::SchemaDocument* ProfileSchemaDocument(int& parseError) {
  // Built once on first use (thread-safe static); the schema document is
  // read-only afterwards, so validators on many threads may share it.
  static const BuiltSchema built = BuildSchema();
  // parseError is written on every call, so a caller sees kParseErrorNone (0) whenever the pointer
  // is not null.
  parseError = built.parseError;
  return built.document.get();
}
