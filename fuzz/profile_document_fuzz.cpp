// Profile documents: any text is parsed and checked against the schema; what
// passes is read as activation reads it, with every value's type checked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/profile_document.h"
#include "firmware/profile_keys.h"

namespace {

void ReadControls(const rapidjson::Value& profiles, bool uvc) {
  if (!profiles.IsObject()) return;
  for (auto member = profiles.MemberBegin(); member != profiles.MemberEnd(); ++member) {
    const std::string key(member->name.GetString(), member->name.GetStringLength());
    const int id = uvc ? UvcProfileKeyToId(key) : IspProfileKeyToId(key);
    if (id < 0) __builtin_trap();
    ProfileInt(member->value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto document = ValidateProfileDocument(text);
  if (!document) return 0;
  // A valid document is an object with the three required objects.
  if (!document->IsObject()) __builtin_trap();
  const ProfileFormat format = ReadProfileFormat((*document)["CameraProfile"]);
  for (int f = 0; f <= 10; ++f) (void)(ImageFormatName(f) == format.pixelFormat);
  ReadControls((*document)["UVCProfiles"], true);
  ReadControls((*document)["ISPProfiles"], false);
  return 0;
}
