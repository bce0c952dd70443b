// The series of a device name from the configuration's `products` lists.
#include "core/discovery/product_type.h"

#include <gtest/gtest.h>

#include "kx_enums.h"

namespace {

// The cases show a case-sensitive substring test of each products item against the name. When both
// series match, ZTI wins over ZTS, and sections with any other key give generic.
TEST(ProductTypeTest, NameMatchesProductsOfItsSeries) {
  // "ZT" under ZTS is a substring of "ZTI-100 Camera" too, which is why that case exercises the
  // order between series.
  const ConfigMap kMap = {
      {"ZTI", {{"products", {"ZTI-100", "KY Cam"}}}},
      {"ZTS", {{"products", {"ZT"}}}},
      {"Other", {{"products", {"USB"}}}},
  };
  struct Case {
    const char* name;
    int expected;
  } cases[] = {
      {"ZT-100 Camera", KX_CAMERA_PRODUCT_ZTS},
      {"My KY Cam 2", KX_CAMERA_PRODUCT_ZTI},
      // Matches both lists: the ZTI list is visited first.
      {"ZTI-100 Camera", KX_CAMERA_PRODUCT_ZTI},
      {"zt-100 camera", KX_CAMERA_PRODUCT_GENERIC},
      {"ky cam", KX_CAMERA_PRODUCT_GENERIC},
      // Sections other than the two series are passed over.
      {"USB Camera", KX_CAMERA_PRODUCT_GENERIC},
      {"", KX_CAMERA_PRODUCT_GENERIC},
  };
  for (const auto& c : cases) EXPECT_EQ(GetProductType(c.name, kMap), c.expected) << c.name;
}

TEST(ProductTypeTest, ValueCaseMatters) {
  // The second call differs only in the case of the products item, and that difference alone makes
  // the result generic.
  EXPECT_EQ(GetProductType("ZT-100 Camera", {{"ZTS", {{"products", {"ZT"}}}}}), KX_CAMERA_PRODUCT_ZTS);
  EXPECT_EQ(GetProductType("ZT-100 Camera", {{"ZTS", {{"products", {"zt"}}}}}), KX_CAMERA_PRODUCT_GENERIC);
}

TEST(ProductTypeTest, EmptyProductsItemMatchesEveryName) {
  // Every string contains the empty string, so the empty item in the middle matches any name, the
  // empty name included.
  const ConfigMap kZts = {{"ZTS", {{"products", {"1234", "", "ABCD"}}}}};
  for (const char* name : {"USB Camera", "Integrated Webcam", ""})
    EXPECT_EQ(GetProductType(name, kZts), KX_CAMERA_PRODUCT_ZTS) << name;

  // The section visited first takes every name, even one the other lists.
  const ConfigMap kBoth = {{"ZTI", {{"products", {""}}}}, {"ZTS", {{"products", {"ZTS Camera"}}}}};
  // ZTI's empty item catches "ZTS Camera" before the ZTS list's exact entry is tried.
  EXPECT_EQ(GetProductType("ZTS Camera", kBoth), KX_CAMERA_PRODUCT_ZTI);
  const ConfigMap kZtsEmpty = {{"ZTI", {{"products", {"ZTI Camera"}}}}, {"ZTS", {{"products", {""}}}}};
  EXPECT_EQ(GetProductType("ZTI Camera", kZtsEmpty), KX_CAMERA_PRODUCT_ZTI);
  // ZTS's empty item only catches names that ZTI's list did not already take.
  EXPECT_EQ(GetProductType("USB Camera", kZtsEmpty), KX_CAMERA_PRODUCT_ZTS);
}

TEST(ProductTypeTest, WithoutProductsEveryNameIsGeneric) {
  // In turn these are: no sections, a section without keys, the key "product" instead of
  // "products", an empty products list, and a section with an empty name. Each gives no products
  // for either series, so every name is generic.
  const ConfigMap kMaps[] = {
      {},
      {{"ZTI", {}}},
      {{"ZTI", {{"product", {"ZTI"}}}}},
      {{"ZTI", {{"products", {}}}}},
      {{"", {{"products", {""}}}}},
  };
  for (const auto& map : kMaps) EXPECT_EQ(GetProductType("ZTI Camera", map), KX_CAMERA_PRODUCT_GENERIC);
}

}  // namespace
