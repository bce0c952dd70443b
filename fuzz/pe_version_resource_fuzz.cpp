// A program file's version resource and the value tree in it: any bytes give
// a resource inside the image or none, and every value found lies inside the tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "linux/pe_version_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view image(reinterpret_cast<const char*>(data), size);
  auto resource = platform_linux::ReadPeVersionResource(image);
  // The input itself also goes in as a tree, so the tree walk is reached without a valid image.
  for (std::string_view tree : {resource ? std::string_view(*resource) : std::string_view(), image}) {
    if (resource && tree.data() == resource->data() && tree.size() > size) std::abort();
    for (std::u16string_view path : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904b0\\ProductVersion",
                                     u"\\\\a\\\\", u"\\StringFileInfo"}) {
      auto value = platform_linux::FindVersionValue(tree, path);
      if (value && (value->offset > tree.size() || value->length > tree.size() - value->offset)) std::abort();
    }
  }
  return 0;
}
