/*
 * Turns profile text into a checked RapidJSON document and offers the typed reads that activation
 * needs. ValidateProfileDocument parses the text and runs it through the shared schema document.
 * On a failure it logs the schema pointer, the keyword and the document pointer, plus a one-line
 * JSON report built by ErrorReport. ProfileInt and ReadProfileFormat check each value's type
 * before reading it.
 */
#include "firmware/profile_document.h"

#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/logging/sdk_logger.h"
#include "firmware/profile_schema.h"

namespace {

// Writes the pointer in URI-fragment form, e.g. "#/CameraProfile/Width".
std::string UriFragment(const rapidjson::Pointer& pointer) {
  rapidjson::StringBuffer buffer;
  pointer.StringifyUriFragment(buffer);
  return buffer.GetString();
}

// The validator of this RapidJSON has no error object of its own; the report
// is made from what it does give: {"<keyword>":{"instanceRef":..,"schemaRef":..}}.
std::string ErrorReport(const std::string& keyword, const std::string& instanceRef, const std::string& schemaRef) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key(keyword.c_str(), static_cast<rapidjson::SizeType>(keyword.size()));
  writer.StartObject();
  writer.Key("instanceRef");
  writer.String(instanceRef.c_str(), static_cast<rapidjson::SizeType>(instanceRef.size()));
  writer.Key("schemaRef");
  writer.String(schemaRef.c_str(), static_cast<rapidjson::SizeType>(schemaRef.size()));
  writer.EndObject();
  writer.EndObject();
  return buffer.GetString();
}

}  // namespace

std::shared_ptr<const rapidjson::Document> ValidateProfileDocument(const std::string& text) {
  int schemaError = 0;
  const rapidjson::SchemaDocument* schema = ProfileSchemaDocument(schemaError);
  if (schema == nullptr) {
    SdkLogger()->error("Schema parsing failed: {}", schemaError);
    return nullptr;
  }

  auto document = std::make_shared<rapidjson::Document>();
  // A failed parse leaves the new document null; the validator refuses it.
  document->Parse(text.c_str(), text.size());

  rapidjson::SchemaValidator validator(*schema);
  // Accept is false once the validator refuses a value; either that or IsValid being false falls
  // through to the report below.
  if (document->Accept(validator) && validator.IsValid()) return document;

  const std::string schemaRef = UriFragment(validator.GetInvalidSchemaPointer());
  // The keyword may be null, in which case it is shown as an empty string.
  const std::string keyword = validator.GetInvalidSchemaKeyword() ? validator.GetInvalidSchemaKeyword() : "";
  const std::string instanceRef = UriFragment(validator.GetInvalidDocumentPointer());
  auto logger = SdkLogger();
  logger->error("Validation of schema failed, here is why: ");
  logger->error("Invalid schema: {}", schemaRef);
  logger->error("Invalid keyword: {}", keyword);
  logger->error("Invalid document: {}", instanceRef);
  logger->error("Error at: {}", ErrorReport(keyword, instanceRef, schemaRef));
  return nullptr;
}

std::optional<int> ProfileInt(const rapidjson::Value& value) {
  // IsInt is false for doubles and for integers outside int range, such as 3000000000, so these
  // give nullopt rather than a cut value.
  if (!value.IsInt()) return std::nullopt;
  return value.GetInt();
}

ProfileFormat ReadProfileFormat(const rapidjson::Value& cameraProfile) {
  ProfileFormat format{0, 0, {}};
  // A CameraProfile that is not an object gives 0, 0 and an empty pixel format, which no format
  // name equals.
  if (!cameraProfile.IsObject()) return format;
  auto member = cameraProfile.FindMember("Width");
  if (member != cameraProfile.MemberEnd()) format.width = ProfileInt(member->value);
  member = cameraProfile.FindMember("Height");
  if (member != cameraProfile.MemberEnd()) format.height = ProfileInt(member->value);
  member = cameraProfile.FindMember("PixelFormat");
  if (member != cameraProfile.MemberEnd() && member->value.IsString()) {
    format.pixelFormat.assign(member->value.GetString(), member->value.GetStringLength());
  }
  return format;
}
