// A profile document as text: parsed and checked against ProfileSchema, and
// the typed reads that activation makes of it. Nothing here touches a camera.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <rapidjson/document.h>

// The parsed document when the text satisfies the schema; else null after the
// validation (or schema) error lines. A text that is not JSON reaches the
// validator as a null document and fails there.
std::shared_ptr<const rapidjson::Document> ValidateProfileDocument(const std::string& text);

// A control or format value: the number when the JSON value is an int.
// "Hue" is not in the schema and "integer" admits numbers beyond int, so
// every read checks.
std::optional<int> ProfileInt(const rapidjson::Value& value);

// The capture format a "CameraProfile" object asks for. A missing width or
// height counts as 0; one that is not an int is empty and matches nothing.
struct ProfileFormat {
  std::optional<int> width;
  std::optional<int> height;
  std::string pixelFormat;  // empty when missing or not a string: matches no format name
};
ProfileFormat ReadProfileFormat(const rapidjson::Value& cameraProfile);
