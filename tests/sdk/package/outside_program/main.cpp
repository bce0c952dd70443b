// Drives the first of the maker's cameras through the public header only:
// discover, open, list and set a format, stream, a UVC and an ISP control,
// the boot-data header, close; then every camera through the older KyveroCam
// class: list, open, set a format, stream, close. Exits 0 when every step
// worked; otherwise names the step that failed.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kyvero_cam.h"
#include "kyvero_sdk.h"

namespace {

int Fail(const char* step, int result) {
  std::fprintf(stderr, "FAILED: %s (result %d)\n", step, result);
  return 1;
}

}  // namespace

// Every listed camera through KyveroCam.
int DriveOlderInterface() {
  KyveroCam camera;
  std::vector<std::wstring> names;
  if (int r = camera.GetVideoDeviceList(names); r != 0 || names.empty()) return Fail("KyveroCam::GetVideoDeviceList", r);
  std::vector<DeviceListData> devices;
  if (int r = camera.GetVideoDeviceListWithLocation(devices); r != 0 || devices.size() != names.size())
    return Fail("KyveroCam::GetVideoDeviceListWithLocation", r);
  for (int index = 0; index < static_cast<int>(names.size()); ++index) {
    if (int r = camera.Open(index); r != 0) return Fail("KyveroCam::Open", r);
    // Name: its length + 2 wide characters.
    std::wstring name(names[index].size() + 2, L'\0');
    if (int r = camera.GetKyveroCamDeviceName(name.data()); r != 0) return Fail("KyveroCam::GetKyveroCamDeviceName", r);
    std::vector<KyFormat> formats;
    if (int r = camera.GetCaptureFormatList(formats); r != 0 || formats.empty())
      return Fail("KyveroCam::GetCaptureFormatList", r);
    KyFormat chosen = formats.front();
    for (const KyFormat& f : formats) {
      if (f.format == 1 && f.width == 640 && f.height == 480) chosen = f;
    }
    if (int r = camera.SetCaptureFormat(chosen); r != 0) return Fail("KyveroCam::SetCaptureFormat", r);
    // The whole frame: width x height x 3 covers every format.
    std::vector<uint8_t> frame(static_cast<size_t>(chosen.width) * chosen.height * 3);
    for (int i = 0; i < 3; ++i) {
      int size = 0;
      if (int r = camera.GetRawImageCapture(frame.data(), &size, 3000); r != 0 || size <= 0)
        return Fail("KyveroCam::GetRawImageCapture", r);
    }
    std::printf("KyveroCam %d: %ls (%s), %ux%u format %d streamed\n", index, name.c_str(),
                devices[index].serialNumber.c_str(), chosen.width, chosen.height, static_cast<int>(chosen.format));
    if (int r = camera.Close(); r != 0) return Fail("KyveroCam::Close", r);
  }
  return 0;
}

int main() {
  HelloKyveroSDK();

  std::vector<std::string> names;
  const int count = KxDiscoverCameraDevices(names);
  if (count <= 0 || static_cast<int>(names.size()) != count) return Fail("KxDiscoverCameraDevices", count);
  for (const std::string& name : names) std::printf("camera: %s\n", name.c_str());

  std::shared_ptr<KxCamera> camera;
  for (int i = 0; i < count && !camera; ++i) {
    std::shared_ptr<KxCamera> candidate = KxInitialCameraDevice(i);
    if (candidate && KxIsKyveroCamera(candidate) == 0) camera = candidate;
  }
  if (!camera) return Fail("a maker camera among the cameras", -1);
  std::string name;
  KxGetDeviceName(camera, name);
  std::printf("opening: %s\n", name.c_str());
  if (int r = KxOpen(camera); r != 0) return Fail("KxOpen", r);

  std::vector<KxFormat> formats;
  if (int r = KxGetFormatList(camera, formats); r != 0 || formats.empty()) return Fail("KxGetFormatList", r);
  KxFormat chosen = formats.front();
  for (const KxFormat& f : formats) {
    if (f.format == KX_IMAGE_FORMAT_YUY2 && f.width == 640 && f.height == 480) chosen = f;
  }
  std::printf("formats: %zu, chosen %ux%u@%u format %d\n", formats.size(), chosen.width, chosen.height,
              chosen.framerate, static_cast<int>(chosen.format));
  if (int r = KxSetFormat(camera, chosen); r != 0) return Fail("KxSetFormat", r);

  if (int r = KxStartStreaming(camera); r != 0) return Fail("KxStartStreaming", r);
  // Room for a whole frame of any format the camera lists.
  std::vector<uint8_t> frame(static_cast<size_t>(chosen.width) * chosen.height * 4);
  for (int i = 0; i < 5; ++i) {
    int size = 0;
    KX_CAPTURE_RESULT r = KxGetImage(camera, frame.data(), &size, 3000);
    if (r != KX_CAPTURE_SUCCESS || size <= 0) return Fail("KxGetImage", r);
    std::printf("frame %d: %d bytes\n", i, size);
  }
  if (int r = KxStopStreaming(camera); r != 0) return Fail("KxStopStreaming", r);

  long minimum = 0, maximum = 0, step = 0, defaultValue = 0;
  if (int r = KxGetUVCImageProcessingRange(camera, KX_UVC_BRIGHTNESS, minimum, maximum, step, defaultValue); r != 0)
    return Fail("KxGetUVCImageProcessingRange", r);
  if (int r = KxSetUVCImageProcessing(camera, KX_UVC_BRIGHTNESS, maximum, 0); r != 0)
    return Fail("KxSetUVCImageProcessing", r);
  long brightness = 0;
  int flag = 0;
  if (int r = KxGetUVCImageProcessing(camera, KX_UVC_BRIGHTNESS, brightness, flag); r != 0 || brightness != maximum)
    return Fail("KxGetUVCImageProcessing gives the value set", r);
  std::printf("UVC brightness: %ld\n", brightness);

  int ispMinimum = 0, ispMaximum = 0, ispStep = 0, ispDefault = 0;
  if (int r = KxGetISPImageProcessingRange(camera, KX_ISP_CONTRAST, ispMinimum, ispMaximum, ispStep, ispDefault);
      r != 0)
    return Fail("KxGetISPImageProcessingRange", r);
  const int contrast = ispDefault + ispStep <= ispMaximum ? ispDefault + ispStep : ispMinimum;
  if (int r = KxSetISPImageProcessing(camera, KX_ISP_CONTRAST, contrast); r != 0)
    return Fail("KxSetISPImageProcessing", r);
  int ispValue = 0, ispFlag = 0;
  if (int r = KxGetISPImageProcessing(camera, KX_ISP_CONTRAST, ispValue, ispFlag); r != 0 || ispValue != contrast)
    return Fail("KxGetISPImageProcessing gives the value set", r);
  std::printf("ISP contrast: %d\n", ispValue);

  const int headerVersion = KxGetHeaderVersion(camera);
  if (headerVersion == 3) {
    auto header = std::make_unique<KxHeaderV3>();
    if (int r = KxGetBootdataHeaderV3(camera, header); r != 0) return Fail("KxGetBootdataHeaderV3", r);
    std::printf("header: version %d, product %.64s\n", header->HeaderVersion, header->ProductName);
  } else if (headerVersion == 2) {
    auto header = std::make_unique<KxHeaderV2>();
    if (int r = KxGetBootdataHeaderV2(camera, header); r != 0) return Fail("KxGetBootdataHeaderV2", r);
    std::printf("header: version %d, product %.64s\n", header->HeaderVersion, header->ProductName);
  } else {
    return Fail("KxGetHeaderVersion", headerVersion);
  }
  std::string sensorFirmware;
  if (int r = KxGetSensorFirmwareVersion(camera, sensorFirmware); r != 0) return Fail("KxGetSensorFirmwareVersion", r);
  std::printf("sensor firmware: %s\n", sensorFirmware.c_str());

  if (int r = KxClose(camera); r != 0) return Fail("KxClose", r);
  if (camera.use_count() != 1) return Fail("the handle is the caller's alone", static_cast<int>(camera.use_count()));
  if (int r = DriveOlderInterface(); r != 0) return r;
  std::printf("done\n");
  return 0;
}
