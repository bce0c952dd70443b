// Drives the first of the maker's cameras through the public header only:
// discover, open, list and set a format, stream, a UVC and an ISP control,
// the boot-data header, close; then cleans and upgrades the sensor module of
// a ZTI and a ZTS camera and reads the new versions back. Exits 0 when every step worked; otherwise
// names the step that failed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kyvero_sdk.h"

namespace {

int Fail(const char* step, int result) {
  std::fprintf(stderr, "FAILED: %s (result %d)\n", step, result);
  return 1;
}

// A version-3 boot-data header whose firmware version reads a.b.c.d.
std::vector<uint8_t> HeaderV3(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  std::vector<uint8_t> header(sizeof(KxHeaderV3), 0);
  header[0] = 3;
  header[101] = 0x34;  // a fix checksum that is not erased: the header's own fuse id counts
  header[102] = 0x12;
  header[103] = a;
  header[104] = b;
  header[105] = c;
  header[107] = d;
  return header;
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

void PutLe32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Cleans and upgrades the sensor module of every maker camera and reads the new versions back.
int UpgradeSensorModules(int count) {
  int upgraded = 0;
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(i);
    KX_CAMERA_PRODUCT_TYPE type{};
    if (!camera || KxGetDeviceProductType(camera, type) != 0) continue;
    if (type != KX_CAMERA_PRODUCT_ZTI && type != KX_CAMERA_PRODUCT_ZTS) continue;
    if (int r = KxOpen(camera); r != 0) return Fail("KxOpen before the sensor upgrade", r);
    std::string path;
    std::string expected;
    if (type == KX_CAMERA_PRODUCT_ZTI) {
      std::vector<uint8_t> image = HeaderV3(25, 2, 7, 1);
      image.resize(400, 0x5A);
      path = WriteFile("outside_paxi.bin", image);
      expected = "25.02.07.01";
    } else {
      std::vector<uint8_t> control = {26, 3, 0, 1};
      control.resize(64, 0x33);
      std::vector<uint8_t> bootdata = HeaderV3(25, 4, 0, 0);
      bootdata.resize(300, 0x44);
      std::vector<uint8_t> file = {1, 0, 0, 0};
      PutLe32(file, 0x0);
      PutLe32(file, static_cast<uint32_t>(control.size()));
      PutLe32(file, 0x10000);
      PutLe32(file, static_cast<uint32_t>(bootdata.size()));
      file.insert(file.end(), control.begin(), control.end());
      file.insert(file.end(), bootdata.begin(), bootdata.end());
      path = WriteFile("outside_paxs.bin", file);
      expected = "25.04.00.00";
    }
    if (int r = KxCleanSensorFW(camera); r != 0) return Fail("KxCleanSensorFW", r);
    int last = -1;
    if (int r = KxUpgradeSensorFW(camera, path, [&last](int percent) { last = percent; }); r != 0 || last != 100)
      return Fail("KxUpgradeSensorFW", r);
    std::string version;
    if (int r = KxGetSensorFirmwareVersion(camera, version); r != 0 || version != expected)
      return Fail(("KxGetSensorFirmwareVersion after the upgrade: " + version).c_str(), r);
    std::printf("sensor firmware upgraded: %s\n", version.c_str());
    if (type == KX_CAMERA_PRODUCT_ZTS) {
      if (int r = KxGetPAXSFirmwareVersion(camera, version); r != 0 || version != "26.03.00.01")
        return Fail(("KxGetPAXSFirmwareVersion after the upgrade: " + version).c_str(), r);
      std::printf("module firmware upgraded: %s\n", version.c_str());
    }
    KxClose(camera);
    ++upgraded;
  }
  return upgraded == 2 ? 0 : Fail("a ZTI and a ZTS camera upgraded", upgraded);
}

}  // namespace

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
  if (int r = UpgradeSensorModules(count); r != 0) return r;
  std::printf("done\n");
  return 0;
}
