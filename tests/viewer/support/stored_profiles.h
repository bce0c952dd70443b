// Stored camera profiles as the viewer writes them, built from what an SDK
// handle on the camera reads, and the small SDK reads the tests compare with.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <iterator>
#include <memory>
#include <string>

#include "kyvero_sdk.h"

namespace kytest {

// Stored "PixelFormat" names, indexed by KX_IMAGE_FORMAT.
inline const QStringList kFormatNames{"NONE", "YUY2", "UYVY", "NV12", "MJPG"};

// The stored ISP keys and, at the same position, the control each one holds.
inline const char* const kIspKeys[] = {"WhiteBalanceMode", "WhiteBalanceTemperature", "ExposureMode", "ExposureTime",
                                       "ExposureMinTime",  "ExposureMaxTime",         "ExposureGain", "Gamma",
                                       "Saturation",       "Contrast",                "Sharpness",    "BacklightCompensation",
                                       "Brightness",       "JpegQual",                "Denoise",      "SpecialEffectMode",
                                       "Zoom",             "Pan",                     "Tilt",         "FlipMode",
                                       "FlickMode"};
inline const int kIspControls[] = {3, 4, 5, 6, 7, 8, 9, 10, 2, 1, 11, 12, 0, 20, 14, 13, 18, 16, 17, 15, 19};
inline constexpr int kBrightness = 0;

// A handle of our own on the camera at the discovery index, or null when it does not open.
inline std::shared_ptr<KxCamera> OpenSdkCamera(int index) {
  std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(index);
  if (camera && KxOpen(camera) < 0) camera.reset();
  return camera;
}

inline QString SdkName(const std::shared_ptr<KxCamera>& camera) {
  std::string name;
  KxGetDeviceName(camera, name);
  return QString::fromStdString(name);
}

inline QString SdkPath(const std::shared_ptr<KxCamera>& camera) {
  std::string path;
  KxGetDevicePath(camera, path);
  return QString::fromStdString(path);
}

inline int IspValue(const std::shared_ptr<KxCamera>& camera, int control) {
  int value = 0, flag = 0;
  KxGetISPImageProcessing(camera, static_cast<KX_ISP_IMAGE_PROPERTIES>(control), value, flag);
  return value;
}

inline QJsonObject CameraProfile(const KxFormat& format) {
  return QJsonObject{{"Width", format.width},
                     {"Height", format.height},
                     {"Framerate", format.framerate},
                     {"PixelFormat", kFormatNames.value(format.format)}};
}

// A valid stored profile of the open camera: its present ISP values, the given
// brightness and format.
inline QJsonObject StoredProfile(const std::shared_ptr<KxCamera>& camera, const QString& productName,
                                 const QString& profileName, const KxFormat& format, int brightness) {
  QJsonObject isp;
  for (size_t i = 0; i < std::size(kIspKeys); ++i) isp.insert(kIspKeys[i], IspValue(camera, kIspControls[i]));
  isp.insert("Brightness", brightness);
  QJsonObject uvc;
  for (const char* key : {"WhiteBalanceMode", "WhiteBalanceTemperature", "Brightness", "Contrast", "ExposureMode",
                          "ExposureTime", "ExposureGain", "Gamma", "Saturation", "Sharpness", "Pan", "Tilt", "Zoom",
                          "BacklightCompensation"})
    uvc.insert(key, 0);
  return QJsonObject{{"ProfileName", profileName}, {"ProductName", productName},
                     {"ProfileVersion", "2"},      {"ControlMode", "ISP"},
                     {"GenerateDate", "2026-12-01T10:00:00"}, {"UID", ""},
                     {"CameraProfile", CameraProfile(format)}, {"ISPProfiles", isp},
                     {"UVCProfiles", uvc}};
}

}  // namespace kytest
