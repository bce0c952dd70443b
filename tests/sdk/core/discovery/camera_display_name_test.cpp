// The names devices are listed under.
#include <gtest/gtest.h>

#include "core/discovery/kx_camera_manager.h"
#include "kx_enums.h"

namespace {

TEST(CameraDisplayNameTest, SeriesCamerasWithAPlainSerialGetItsTail) {
  struct Case {
    int productType;
    const char* serial;
    const char* expected;
  } cases[] = {
      {KX_CAMERA_PRODUCT_ZTI, "XYZA1B2C", "Cam-A1B2C"},
      {KX_CAMERA_PRODUCT_ZTI, "D3E4F", "Cam-D3E4F"},  // exactly five
      {KX_CAMERA_PRODUCT_ZTS, "ZTS0000123", "Cam-00123"},
      {KX_CAMERA_PRODUCT_ZTS, "abcdef12", "Cam-def12"},  // lower case is a letter too
      {KX_CAMERA_PRODUCT_ZTI, "AB12", "Cam"},            // four characters
      {KX_CAMERA_PRODUCT_ZTI, "", "Cam"},
      {KX_CAMERA_PRODUCT_ZTI, "5&1A2B3C&0&2", "Cam"},  // a system-made instance tail
      {KX_CAMERA_PRODUCT_ZTS, "AB 12345", "Cam"},
      {KX_CAMERA_PRODUCT_ZTS, "ABC12-", "Cam"},
      {KX_CAMERA_PRODUCT_ZTS, "ABCD\xC3\x89", "Cam"},  // non-ASCII letter
      {KX_CAMERA_PRODUCT_GENERIC, "ZTI0000001", "Cam"},
  };
  for (const auto& c : cases) {
    KxDeviceInfo device;
    device.productType = c.productType;
    device.friendlyName = "Other";  // the device name is what counts
    device.deviceName = "Cam";
    device.serialNumber = c.serial;
    EXPECT_EQ(CameraDisplayName(device), c.expected) << c.productType << " '" << c.serial << "'";
  }
}

}  // namespace
