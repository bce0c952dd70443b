// The JSON schema (draft 04) every profile document is checked against, and
// its schema document, built once and shared by every load.
#pragma once

#include <rapidjson/schema.h>

extern const char* const ProfileSchema;

// The schema document of ProfileSchema; null when the text does not parse, with
// the parse error code in parseError.
const rapidjson::SchemaDocument* ProfileSchemaDocument(int& parseError);
