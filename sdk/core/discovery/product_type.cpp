#include "core/discovery/product_type.h"

#include <utility>

#include "kx_enums.h"

namespace {

// The series sections in the order they are visited: a name that matches both
// lists is ZTI, whatever order the hash map would give.
constexpr std::pair<const char*, int> kSeriesTable[] = {{"ZTI", KX_CAMERA_PRODUCT_ZTI},
                                                        {"ZTS", KX_CAMERA_PRODUCT_ZTS}};

}  // namespace

int GetProductType(const std::string& deviceName, const ConfigMap& configMap) {
  for (const auto& [section, type] : kSeriesTable) {
    auto found = configMap.find(section);
    if (found == configMap.end()) continue;
    auto products = found->second.find("products");
    if (products == found->second.end()) continue;
    for (const auto& value : products->second)
      if (value.empty() || deviceName.find(value) != std::string::npos) return type;
  }
  return KX_CAMERA_PRODUCT_GENERIC;
}
