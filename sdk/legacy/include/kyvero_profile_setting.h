// KyveroSDK, older camera interface: the profile document as KyveroCam holds
// it after LoadProfileSetting (a flat JSON object with "CameraProfile",
// "UVCProfiles" and "ISPProfiles").
#pragma once

#include <string>

struct ProfileSetting {
  std::string profileName;
  std::string generateDate;
  std::string productName;
  std::string serialNumber;  // optional in the document
  std::string uid;           // optional in the document
  std::string controlMode;   // "ISP" or "UVC"
  int width = 0;
  int height = 0;
  int frameRate = 0;
  std::string pixelFormat;
  int imageFormat = 0;  // from the text: "YUY2" 1, "UYVY" 2, "NV12" 3, "MJPG" 4, else 0
  int uvcExposure = 0;
  int uvcGain = 0;
  bool uvcExposureAuto = false;
  bool uvcWhiteBalanceAuto = false;
  int uvcTemperature = 0;
  int uvcBrightness = 0;
  int uvcBacklightCompensation = 0;
  int uvcContrast = 0;
  int uvcSaturation = 0;
  int uvcGamma = 0;
  int uvcSharpness = 0;
  int uvcZoom = 0;
  int uvcPan = 0;
  int uvcTilt = 0;
  int ispExposureTime = 0;
  int ispGain = 0;
  int ispExposureMode = 0;
  bool ispWhiteBalanceAuto = false;
  int ispTemperature = 0;
  double ispBrightness = 0;
  double ispBacklightCompensation = 0;
  double ispContrast = 0;
  double ispSaturation = 0;
  double ispGamma = 0;
  double ispDenoise = 0;
  double ispSharpness = 0;
  int ispFlipMode = 0;
  int ispEffectMode = 0;
  double ispZoomTarget = 0;
  double ispZoomCenterX = 0;
  double ispZoomCenterY = 0;
  int ispFlickMode = 0;
  int ispJpegQuality = 0;
  bool ispFixedFps = false;  // loaded, applied nowhere
};
