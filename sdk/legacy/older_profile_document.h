// The older interface's profile document: reading it into a ProfileSetting,
// the camera-held profile record as such a document, and the record's fields
// from one. Pure functions over text and bytes, so that they can be fuzzed.
#pragma once

#include <string>
#include <string_view>

#include "firmware/osp_profile_json.h"
#include "firmware/osp_profile_record.h"
#include "kyvero_profile_setting.h"

// Every key except "SerialNumber" and "UID" must be there with its kind, and
// an integer must fit int. On failure `out` is untouched and `error` holds the
// JSON library's text (naming the key's path) or ours in its style.
bool ReadProfileSetting(std::string_view text, ProfileSetting& out, std::string& error);

// The record (its first 80 bytes) as a document, keys in the JSON library's
// sorted order, indent 2.
std::string OlderProfileJson(const OSPProfileRecord& record, OSPProfileFamily family);

// The record's fields that a document carries: flag, length, format, the ISP
// values, zero elsewhere (the caller fills the ISP's own and the checksum).
// False with `error` for a parse error, a missing or mistyped key, or a value
// that does not fit its field.
bool OlderProfileRecordFromJson(std::string_view text, uint8_t flag, OSPProfileRecord& record, std::string& error);
