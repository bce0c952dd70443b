/*
 * Checks that MapUVCPropertyId turns each SDK property id into the matching platform ProcAmp or
 * CameraControl property, and that ids outside the table give 0.
 */
#include "core/control/uvc_property_map.h"

#include <gtest/gtest.h>

#include "kx_uvc_properties.h"
#include "platform/dshow_controls.h"

namespace {

TEST(UvcPropertyMapTest, MapsEveryIdToItsPlatformProperty) {
  struct Case {
    int id;
    long platform;
  };
  const Case cases[] = {
      {KX_UVC_BRIGHTNESS, VideoProcAmp_Brightness},
      {KX_UVC_CONTRAST, VideoProcAmp_Contrast},
      {KX_UVC_HUE, VideoProcAmp_Hue},
      {KX_UVC_SATURATION, VideoProcAmp_Saturation},
      {KX_UVC_SHARPNESS, VideoProcAmp_Sharpness},
      {KX_UVC_GAMMA, VideoProcAmp_Gamma},
      {KX_UVC_COLORENABLE, VideoProcAmp_ColorEnable},
      {KX_UVC_WHITEBALANCE, VideoProcAmp_WhiteBalance},
      {KX_UVC_BACKLIGHT_COMPENSATION, VideoProcAmp_BacklightCompensation},
      {KX_UVC_GAIN, VideoProcAmp_Gain},
      {KX_UVC_PAN, CameraControl_Pan},
      {KX_UVC_TILT, CameraControl_Tilt},
      {KX_UVC_ROLL, CameraControl_Roll},
      {KX_UVC_ZOOM, CameraControl_Zoom},
      {KX_UVC_EXPOSURE, CameraControl_Exposure},
      {KX_UVC_IRIS, CameraControl_Iris},
      {KX_UVC_FOCUS, CameraControl_Focus},
      {KX_UVC_PROP_MAX, 0},
      {-1, 0},
      {100, 0},
  };
  // KX_UVC_PROP_MAX, -1 and 100 give 0, as does id 10 below, so a result of 0 alone does not mark
  // an unknown id.
  for (const Case& c : cases) EXPECT_EQ(c.platform, MapUVCPropertyId(c.id)) << c.id;
  // The numbers the rest of the system relies on.
  EXPECT_EQ(9, MapUVCPropertyId(9));
  EXPECT_EQ(0, MapUVCPropertyId(10));
  EXPECT_EQ(4, MapUVCPropertyId(14));
  EXPECT_EQ(6, MapUVCPropertyId(16));
}

}  // namespace
