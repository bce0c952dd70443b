// Drives the first of the maker's cameras through the public header only:
// discover, open, list and set a format, stream, a UVC and an ISP control,
// the boot-data header, close; then profiles on every maker camera: load and
// activate a document, save and export the camera-held profile, load that;
// then refuses a throughput wider than the ZTI camera's field; then cleans and upgrades the sensor module of a ZTI and a ZTS camera and
// reads the new versions back; then every camera through the older KyveroCam
// class: list, open, set a format, stream, close; then exports and decodes the
// sensor configurations; then the older exported Kc functions: all 104 by
// name, and a ZTI and a ZTS camera driven through them (open, apply a
// document, read controls back, restore the defaults, release); last writes
// the USB controller's firmware to RAM of a ZTI camera switched to program
// mode. Exits 0 when every step worked; otherwise names the step that failed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "kyvero_cam.h"
#include "kyvero_cam_functions.h"
#include "kyvero_sdk.h"

namespace {

// Prints the failing step and its result to stderr and returns 1, which each caller passes on as
// the program's exit code.
int Fail(const char* step, int result) {
  std::fprintf(stderr, "FAILED: %s (result %d)\n", step, result);
  return 1;
}

// Gives the profile document's pixel format name. Any format other than YUY2, NV12 and MJPG is
// written as UYVY.
const char* FormatName(KX_IMAGE_FORMAT format) {
  switch (format) {
    case KX_IMAGE_FORMAT_YUY2: return "YUY2";
    case KX_IMAGE_FORMAT_NV12: return "NV12";
    case KX_IMAGE_FORMAT_MJPG: return "MJPG";
    default: return "UYVY";
  }
}

// CameraProfile copies the given format's width, height, frame rate and pixel format. The UVC
// block is fixed, and the ISP block is built from the key list.
std::string ProfileDocument(const KxFormat& format) {
  std::string isp;
  for (const char* key : {"ExposureGain", "ExposureMode", "ExposureTime", "ExposureMinTime", "ExposureMaxTime",
                          "WhiteBalanceMode", "WhiteBalanceTemperature", "BacklightCompensation", "Brightness",
                          "JpegQual", "Contrast", "Denoise", "SpecialEffectMode", "FlipMode", "FlickMode", "Gamma",
                          "Saturation", "Sharpness", "Zoom", "Pan", "Tilt"}) {
    const std::string k = key;
    // Every ISP key gets 0 except a few chosen values. Contrast 25 is the value Profiles checks,
    // both on the camera and in the export.
    const int value = k == "Contrast" ? 25 : k == "ExposureGain" ? 2 : k == "WhiteBalanceTemperature" ? 5000
                    : k == "ExposureTime" || k == "ExposureMinTime" || k == "ExposureMaxTime" ? 20000
                    : k == "Saturation" ? 10 : k == "Gamma" ? 22 : k == "Zoom" ? 10 : 0;
    // Joins "key":value pairs with commas and no spaces, so the ISP block begins
    // "ExposureGain":2,"ExposureMode":0.
    isp += (isp.empty() ? "\"" : ",\"") + k + "\":" + std::to_string(value);
  }
  return std::string(R"({"ProfileName":"outside","ProductName":"","ProfileVersion":"2","ControlMode":"ISP",)") +
         R"("GenerateDate":"","CameraProfile":{"Width":)" + std::to_string(format.width) +
         R"(,"Height":)" + std::to_string(format.height) + R"(,"Framerate":)" + std::to_string(format.framerate) +
         R"(,"PixelFormat":")" + FormatName(format.format) + R"("},)" +
         R"("UVCProfiles":{"WhiteBalanceMode":1,"WhiteBalanceTemperature":4600,"Brightness":0,"Contrast":32,)" +
         R"("ExposureMode":1,"ExposureTime":-6,"ExposureGain":0,"Gamma":100,"Saturation":64,"Sharpness":3,)" +
         R"("Pan":0,"Tilt":0,"Zoom":100,"BacklightCompensation":1},"ISPProfiles":{)" + isp + "}}";
}

// Load and activate a document, then save the camera's settings as its held
// profile and load the export.
int Profiles(const std::shared_ptr<KxCamera>& camera) {
  std::vector<KxFormat> formats;
  if (int r = KxGetFormatList(camera, formats); r != 0 || formats.empty()) return Fail("KxGetFormatList", r);
  // The document uses the last listed format.
  const KxFormat wanted = formats.back();
  // The document is loaded, then activated for streaming, then for image processing; afterwards
  // contrast 25 must be on the camera.
  if (int r = KxLoadProfileConfig(camera, ProfileDocument(wanted)); r != 0) return Fail("KxLoadProfileConfig", r);
  if (int r = KxActivateProfileStreaming(camera); r != 0) return Fail("KxActivateProfileStreaming", r);
  if (int r = KxActivateProfileImageProcessing(camera); r != 0) return Fail("KxActivateProfileImageProcessing", r);
  int contrast = 0, flag = 0;
  if (int r = KxGetISPImageProcessing(camera, KX_ISP_CONTRAST, contrast, flag); r != 0 || contrast != 25)
    return Fail("the profile's contrast on the camera", contrast);

  // Saves the current settings as the camera-held profile, then reads the flag back to confirm the
  // save.
  if (int r = KxSetOSPProfileFlag(camera, KX_OSP_PROFILE_SAVE); r != 0) return Fail("KxSetOSPProfileFlag", r);
  KX_OSP_PROFILE_FLAG held = KX_OSP_PROFILE_DISABLE;
  if (int r = KxGetOSPProfileFlag(camera, held); r != 0 || held != KX_OSP_PROFILE_SAVE)
    return Fail("KxGetOSPProfileFlag", r);
  std::string exported;
  if (int r = KxGetOSPProfileConfig(camera, exported); r != 0) return Fail("KxGetOSPProfileConfig", r);
  // The export must show the saved contrast in compact form, exactly "Contrast":25, and must then
  // load as a document itself.
  if (exported.find("\"Contrast\":25") == std::string::npos) return Fail("the saved contrast in the export", -1);
  if (int r = KxLoadProfileConfig(camera, exported); r != 0) return Fail("KxLoadProfileConfig of the export", r);
  std::printf("held profile: %s\n", exported.c_str());
  return 0;
}

// The first ZTI camera among the discovered ones; empty when there is none.
std::shared_ptr<KxCamera> FirstZti(int count) {
  // Builds a handle for each index and returns the first whose product type reads ZTI, without
  // opening it.
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(i);
    KX_CAMERA_PRODUCT_TYPE type{};
    if (camera && KxGetDeviceProductType(camera, type) == 0 && type == KX_CAMERA_PRODUCT_ZTI) return camera;
  }
  return nullptr;
}

// The ZTI camera's throughput is a ten-bit field: a value that does not fit
// is refused with the register as it was, not cut to another value and
// reported as set.
int RefuseAThroughPutWiderThanItsField(int count) {
  std::shared_ptr<KxCamera> zti = FirstZti(count);
  if (!zti) return Fail("a ZTI camera for the throughput", -1);
  if (int r = KxOpen(zti); r != 0) return Fail("KxOpen for the throughput", r);
  // The register the throughput setter writes. It is read directly, so a refusal can be shown to
  // leave it as it was.
  constexpr uint16_t kThroughPutRegister = 0x6132;
  struct Case {
    uint16_t value;
    bool fits;
  };
  // The order matters. 700 sets a value, and the three refusals must keep 700. Then 1023 fills the
  // field, and the last 1024 must keep 1023.
  const Case cases[] = {{700, true}, {1024, false}, {1100, false}, {0xFFFF, false}, {1023, true}, {1024, false}};
  // The last accepted value, which KxGetThroughPut must report after every case, accepted or
  // refused.
  uint16_t set = 0;
  for (const Case& c : cases) {
    const std::string name = "KxSetThroughPut(" + std::to_string(c.value) + ")";
    uint16_t before = 0;
    uint16_t after = 0;
    if (int r = KxAP1302I2CRead(zti, kThroughPutRegister, before); r != 0) return Fail("KxAP1302I2CRead", r);
    const int result = KxSetThroughPut(zti, c.value);
    if (result != (c.fits ? 0 : -1)) return Fail(name.c_str(), result);
    if (int r = KxAP1302I2CRead(zti, kThroughPutRegister, after); r != 0) return Fail("KxAP1302I2CRead", r);
    if (c.fits) set = c.value;
    // Only refusals compare the raw register; an accepted value is checked through the getter
    // below.
    if (!c.fits && after != before) return Fail((name + " changed the register").c_str(), after);
    uint16_t value = 0;
    if (int r = KxGetThroughPut(zti, value); r != 0 || value != set)
      return Fail(("KxGetThroughPut after " + name).c_str(), value);
  }
  // After the case list, set is 1023.
  std::printf("throughput refused past 1023, kept at %u\n", set);
  if (int r = KxClose(zti); r != 0) return Fail("KxClose after the throughput", r);
  return 0;
}

// A version-3 boot-data header whose firmware version reads a.b.c.d.
std::vector<uint8_t> HeaderV3(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  std::vector<uint8_t> header(sizeof(KxHeaderV3), 0);
  header[0] = 3;
  header[1] = static_cast<uint8_t>(sizeof(KxHeaderV3));  // no content: it would begin right behind the header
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
  // The temporary stream is closed, and the file flushed, at the end of this statement, before the
  // path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

void PutLe32(std::vector<uint8_t>& bytes, uint32_t value) {
  // Appends the value least significant byte first, so 0x10000 becomes 00 00 01 00.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Cleans and upgrades the sensor module of every maker camera and reads the new versions back.
int UpgradeSensorModules(int count) {
  int upgraded = 0;
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(i);
    KX_CAMERA_PRODUCT_TYPE type{};
    // Cameras with no handle, an unreadable product type, or a type other than ZTI and ZTS are
    // skipped.
    if (!camera || KxGetDeviceProductType(camera, type) != 0) continue;
    if (type != KX_CAMERA_PRODUCT_ZTI && type != KX_CAMERA_PRODUCT_ZTS) continue;
    if (int r = KxOpen(camera); r != 0) return Fail("KxOpen before the sensor upgrade", r);
    std::string path;
    std::string expected;
    if (type == KX_CAMERA_PRODUCT_ZTI) {
      // For ZTI, a single boot-data image: a header padded to 400 bytes with 0x5A. Its header
      // version becomes the sensor version.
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
    // Cleans the sensor firmware before the upgrade.
    if (int r = KxCleanSensorFW(camera); r != 0) return Fail("KxCleanSensorFW", r);
    int last = -1;
    // The call must succeed and the progress callback must have reported 100 last.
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
  // Exactly two cameras must have been upgraded.
  return upgraded == 2 ? 0 : Fail("a ZTI and a ZTS camera upgraded", upgraded);
}

// Exports the sensor configuration of every maker camera and decodes it.
int ExportAndDecodeSensorConfigs(int count) {
  int decoded = 0;
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(i);
    // KxIsKyveroCamera returns 0 for maker cameras; other cameras are skipped.
    if (!camera || KxIsKyveroCamera(camera) != 0) continue;
    if (int r = KxOpen(camera); r != 0) return Fail("KxOpen before the export", r);
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string binary = (folder / ("outside_sensor_" + std::to_string(i) + ".bin")).string();
    const std::string json = (folder / ("outside_sensor_" + std::to_string(i) + ".json")).string();
    if (int r = KxExportSensorConfig(camera, binary); r != 0) return Fail("KxExportSensorConfig", r);
    // The export needs the camera open. It is closed before decoding, which works from the
    // exported file alone.
    KxClose(camera);
    if (int r = KxDecodeSensorConfig(binary, json); r != 0) return Fail("KxDecodeSensorConfig", r);
    std::ifstream in(json);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The decoded text must hold an ISPProfiles block, written with a space after the colon, and a
    // SensorConfig key.
    if (text.find("\"ISPProfiles\": {") == std::string::npos || text.find("\"SensorConfig\"") == std::string::npos)
      return Fail("the decoded sensor configuration", -1);
    ++decoded;
  }
  std::printf("sensor configurations decoded: %d\n", decoded);
  // Exactly two configurations must have been decoded.
  return decoded == 2 ? 0 : Fail("a ZTI and a ZTS configuration decoded", decoded);
}

// Switches the ZTI camera's USB controller to its boot loader, writes the
// camera firmware image to its RAM and finds the camera back with that firmware.
int WriteUSBFirmwareToRam(int count) {
  const char* image = std::getenv("KYVERO_FX3_CAMERA_IMAGE");
  // The path of the camera firmware image must come from this environment variable.
  if (image == nullptr) return Fail("KYVERO_FX3_CAMERA_IMAGE names the camera firmware image", -1);
  std::shared_ptr<KxCamera> zti = FirstZti(count);
  if (!zti) return Fail("a ZTI camera", -1);
  if (int r = KxOpen(zti); r != 0) return Fail("KxOpen before program mode", r);
  if (int r = KxGotoFX3ProgramMode(zti); r != 0) return Fail("KxGotoFX3ProgramMode", r);
  // After the switch, the handle is closed and dropped before the download, since the camera
  // leaves and comes back.
  KxClose(zti);
  zti.reset();

  int last = -1;
  // The image is downloaded to RAM, and the progress callback must end at 100.
  if (int r = KxUpgradeFX3FW(KX_FX3_FW_TARGET_RAM, image, [&last](int percent) { last = percent; }); r != 0 || last != 100)
    return Fail("KxUpgradeFX3FW to RAM", r);
  std::vector<std::string> names;
  // Discovers again, because the list has changed and the old indices from count no longer apply.
  const int found = KxDiscoverCameraDevices(names);
  for (int i = 0; i < found; ++i) {
    std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(i);
    KX_CAMERA_PRODUCT_TYPE type{};
    if (!camera || KxGetDeviceProductType(camera, type) != 0 || type != KX_CAMERA_PRODUCT_ZTI) continue;
    if (int r = KxOpen(camera); r != 0) return Fail("KxOpen after the download", r);
    std::string version;
    // The version carried by the written image.
    if (int r = KxGetUSBFirmwareVersion(camera, version); r != 0 || version != "25.01.02.03")
      return Fail(("KxGetUSBFirmwareVersion after the download: " + version).c_str(), r);
    std::printf("USB controller firmware written to RAM: %s\n", version.c_str());
    KxClose(camera);
    // Stops at the first ZTI camera that comes back with that version.
    return 0;
  }
  return Fail("the ZTI camera back after the download", found);
}

}  // namespace

// The older interface's exported functions under their plain names.
int FindKcFunctions() {
  // Looks up the names in the running program's global symbols, and the first name not found fails
  // the step.
  static const char* const kNames[] = {
    "KcCheckHeaderVer", "KcCheckOSPProfile", "KcClearISPBootdata", "KcClose", "KcCreateKyveroCamDevice",
    "KcDownloadBootdata", "KcDumpBootdata", "KcGenI2CRead", "KcGenI2CWrite", "KcGetAutoExposureMode",
    "KcGetAutoWhiteBalanceMode", "KcGetBacklightCompensation", "KcGetBootdataHeader",
    "KcGetBootdataHeaderFromFile", "KcGetBootdataHeaderV3", "KcGetBootdataHeaderV3FromFile",
    "KcGetBrightness", "KcGetCaptureFormatList", "KcGetContrast", "KcGetCurrentExposureGain",
    "KcGetCurrentExposureTime", "KcGetDenoise", "KcGetDeviceHardwareID", "KcGetDeviceSpeed",
    "KcGetDigitalZoomTarget", "KcGetDigitalZoomType", "KcGetDigitalZoom_CT_X", "KcGetDigitalZoom_CT_Y",
    "KcGetEffectMode", "KcGetExposureGain", "KcGetExposureMaximum", "KcGetExposureMinimum",
    "KcGetExposureTime", "KcGetFlickMode", "KcGetFlipMode", "KcGetGamma", "KcGetISPTestPattern",
    "KcGetJpegQual", "KcGetKyveroCamDeviceName", "KcGetKyveroSDKVersion", "KcGetMaxFPS", "KcGetOSPProfile",
    "KcGetOSPProfileConfig", "KcGetPAXSBootdataHeaderV3FromFile", "KcGetPAXSFirmwareVersion",
    "KcGetPropertyRange", "KcGetPropertyValue", "KcGetRawImageCapture", "KcGetSaturation", "KcGetSensorReg",
    "KcGetSensorUID", "KcGetSharpening", "KcGetTemperature", "KcGetThroughPut", "KcGetUSBFirmwareVersion",
    "KcGetUniqueSensorID", "KcGetVideoDeviceList", "KcGetVideoDeviceListWithLocation", "KcGotoProgramMode",
    "KcGotoSaveOSPProfile", "KcLoadProfileSetting", "KcLoadProfileSettingFromPath", "KcOpen",
    "KcReadTimeStamp", "KcRecoverDefaultSetting", "KcReleaseKyveroCamDevice", "KcResetUVC",
    "KcSetAutoExposureMode", "KcSetAutoWhiteBalanceMode", "KcSetBacklightCompensation", "KcSetBrightness",
    "KcSetCaptureFormat", "KcSetContrast", "KcSetDenoise", "KcSetDigitalZoomTarget", "KcSetDigitalZoomType",
    "KcSetDigitalZoom_CT_X", "KcSetDigitalZoom_CT_Y", "KcSetEffectMode", "KcSetExposureGain",
    "KcSetExposureMaximum", "KcSetExposureMinimum", "KcSetExposureTime", "KcSetFlickMode", "KcSetFlipMode",
    "KcSetGamma", "KcSetISPTestPattern", "KcSetJpegQual", "KcSetLogLevel", "KcSetMaxFPS", "KcSetOSPProfile",
    "KcSetOSPProfileConfig", "KcSetProfileControlConfig", "KcSetProfileStreamingConfig", "KcSetPropertyValue",
    "KcSetSaturation", "KcSetSensorReg", "KcSetSensorTestPattern", "KcSetSharpening", "KcSetTemperature",
    "KcSetThroughPut", "KcStartFWDownload", "KcUVC_AP1302_I2C_Read", "KcUVC_AP1302_I2C_Write"};
  int found = 0;
  for (const char* name : kNames) {
    // RTLD_DEFAULT searches the program and its loaded libraries, so every Kc function must be
    // exported by something the program links.
    if (dlsym(RTLD_DEFAULT, name) == nullptr) return Fail(name, -1);
    ++found;
  }
  std::printf("Kc functions found: %d\n", found);
  // A missing name returns earlier, so here found equals the length of the list; the check holds
  // the list at 104 names.
  return found == 104 ? 0 : Fail("104 Kc functions", found);
}

// Maps the older interface's pixel format codes 1 to 4 to the older document's names; any other
// code gives an empty name.
const char* PixelFormatText(int format) {
  switch (format) {
    case 1: return "YUY2";
    case 2: return "UYVY";
    case 3: return "NV12";
    case 4: return "MJPG";
    default: return "";
  }
}

// A ZTI and a ZTS camera through the Kc functions: open, apply a document,
// read controls back, restore the defaults, release.
int DriveKcFunctions() {
  // A device used only to list the cameras. It is released before each camera gets its own device.
  KyveroCam* lister = KcCreateKyveroCamDevice();
  std::vector<std::wstring> names;
  if (int r = KcGetVideoDeviceList(lister, names); r != 0) return Fail("KcGetVideoDeviceList", r);
  KcReleaseKyveroCamDevice(lister);
  int driven = 0;
  for (int index = 0; index < static_cast<int>(names.size()); ++index) {
    KyveroCam* camera = KcCreateKyveroCamDevice();
    if (int r = KcOpen(camera, index); r != 0) return Fail("KcOpen", r);
    char version[16] = {};
    // Success of the PAXS version query marks a ZTS camera. Otherwise header version 3 must mark a
    // ZTI, and any other camera is released and skipped.
    const bool zts = KcGetPAXSFirmwareVersion(camera, version) == 0;
    if (!zts && KcCheckHeaderVer(camera) != 3) {
      KcReleaseKyveroCamDevice(camera);
      continue;  // not a maker camera
    }
    std::vector<KyFormat> formats;
    if (int r = KcGetCaptureFormatList(camera, formats); r != 0 || formats.empty())
      return Fail("KcGetCaptureFormatList", r);
    // The document uses the last listed format.
    const KyFormat& f = formats.back();
    // The document uses the older key names. ISP Brightness 0.5 and AWB_TEMP 4500 are the values
    // read back below.
    const std::string document =
        std::string(R"({"ProfileName":"outside","GenerateDate":"","ProductName":"","ControlMode":"ISP",)") +
        R"("CameraProfile":{"Width":)" + std::to_string(f.width) + R"(,"Height":)" + std::to_string(f.height) +
        R"(,"Framerate":)" + std::to_string(f.framerate) + R"(,"PixelFormat":")" + PixelFormatText(f.format) +
        R"("},"UVCProfiles":{"Exposure":-6,"Gain":0,"Exp_Auto":true,"WB_Auto":true,"Temperature":4600,)" +
        R"("Brightness":0,"Backlight_Compensation":1,"Contrast":32,"Saturation":64,"Gamma":100,"Sharpness":3,)" +
        R"("Zoom":100,"Pan":0,"Tilt":0},"ISPProfiles":{"AE_EXP_TIME":20000,"AE_EXP_GAIN":2,"AE_EXP_MODE":0,)" +
        R"("AWB_MODE":false,"AWB_TEMP":4500,"Brightness":0.5,"Backlight_Compensation":1.0,"Contrast":0.25,)" +
        R"("Saturation":1.0,"Gamma":2.2,"Denoise":0.0,"Sharpness":0.0,"Flip_Mode":0,"Effect_Mode":0,)" +
        R"("ZoomTarget":1.0,"Zoom_CTX":0.5,"Zoom_CTY":0.5,"Flick_Mode":0,"Jpeg_Qual":90,"Fixed_FPS":false}})";
    // Loads the document, then applies its streaming settings, then its controls.
    if (int r = KcLoadProfileSetting(camera, document.c_str()); r != 0) return Fail("KcLoadProfileSetting", r);
    if (int r = KcSetProfileStreamingConfig(camera); r != 0) return Fail("KcSetProfileStreamingConfig", r);
    if (int r = KcSetProfileControlConfig(camera); r != 0) return Fail("KcSetProfileControlConfig", r);
    double brightness = 0;
    uint16_t kelvin = 0;
    if (int r = KcGetBrightness(camera, &brightness); r != 0 || brightness != 0.5) return Fail("KcGetBrightness", r);
    if (int r = KcGetTemperature(camera, &kelvin); r != 0 || kelvin != 4500) return Fail("KcGetTemperature", r);
    // Restoring the defaults must bring ISP brightness back to 0.0.
    if (int r = KcRecoverDefaultSetting(camera); r != 0) return Fail("KcRecoverDefaultSetting", r);
    if (int r = KcGetBrightness(camera, &brightness); r != 0 || brightness != 0.0)
      return Fail("KcGetBrightness after the defaults", r);
    if (!zts) {
      // 1100 does not fit the ZTI's ten-bit field: refused, the value kept.
      uint16_t before = 0;
      uint16_t after = 0;
      if (int r = KcGetThroughPut(camera, &before); r != 0) return Fail("KcGetThroughPut", r);
      // On a ZTI, 1100 must be refused with exactly -1, and the getter must then give the value
      // read before.
      if (int r = KcSetThroughPut(camera, 1100); r != -1) return Fail("KcSetThroughPut(1100) on the ZTI camera", r);
      if (int r = KcGetThroughPut(camera, &after); r != 0 || after != before)
        return Fail("the ZTI camera's throughput after a refused value", after);
    }
    std::printf("Kc functions drove the %s camera %d\n", zts ? "ZTS" : "ZTI", index);
    if (int r = KcReleaseKyveroCamDevice(camera); r != 0) return Fail("KcReleaseKyveroCamDevice", r);
    ++driven;
  }
  char sdk[16] = {};
  KcGetKyveroSDKVersion(sdk);
  std::printf("older SDK version: %s\n", sdk);
  // At least two cameras must have been driven through the Kc functions.
  return driven >= 2 ? 0 : Fail("a ZTI and a ZTS camera through the Kc functions", driven);
}

// Every listed camera through KyveroCam.
int DriveOlderInterface() {
  // One KyveroCam object opens and closes each listed camera in turn.
  KyveroCam camera;
  std::vector<std::wstring> names;
  if (int r = camera.GetVideoDeviceList(names); r != 0 || names.empty()) return Fail("KyveroCam::GetVideoDeviceList", r);
  std::vector<DeviceListData> devices;
  // The location list must have one entry per name, since devices[index] supplies the serial
  // number printed below.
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
    // The last 640x480 entry with format code 1 (YUY2 in PixelFormatText) wins; without one, the
    // first listed format is used.
    KyFormat chosen = formats.front();
    for (const KyFormat& f : formats) {
      if (f.format == 1 && f.width == 640 && f.height == 480) chosen = f;
    }
    if (int r = camera.SetCaptureFormat(chosen); r != 0) return Fail("KyveroCam::SetCaptureFormat", r);
    // The whole frame: width x height x 3 covers every format.
    std::vector<uint8_t> frame(static_cast<size_t>(chosen.width) * chosen.height * 3);
    // Three frames, each with 3000 as the wait, and each must report a positive size.
    for (int i = 0; i < 3; ++i) {
      int size = 0;
      if (int r = camera.GetRawImageCapture(frame.data(), &size, 3000); r != 0 || size <= 0)
        return Fail("KyveroCam::GetRawImageCapture", r);
    }
    std::printf("KyveroCam %d: %ls (%s), %ux%u format %d streamed\n", index, name.c_str(),
                devices[index].serialNumber.c_str(), chosen.width, chosen.height, static_cast<int>(chosen.format));
    // Each camera is closed before the next index is opened on the same object.
    if (int r = camera.Close(); r != 0) return Fail("KyveroCam::Close", r);
  }
  return 0;
}

int main() {
  HelloKyveroSDK();

  std::vector<std::string> names;
  const int count = KxDiscoverCameraDevices(names);
  // Needs at least one camera, and a name list that agrees with the returned count.
  if (count <= 0 || static_cast<int>(names.size()) != count) return Fail("KxDiscoverCameraDevices", count);
  for (const std::string& name : names) std::printf("camera: %s\n", name.c_str());

  std::shared_ptr<KxCamera> camera;
  // Takes the first maker camera; the loop stops as soon as one is found.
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
  // Prefers 640x480 YUY2, and otherwise uses the first listed format.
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
  // Five frames must each succeed with a positive size; streaming is stopped before the control
  // checks.
  for (int i = 0; i < 5; ++i) {
    int size = 0;
    KX_CAPTURE_RESULT r = KxGetImage(camera, frame.data(), &size, 3000);
    if (r != KX_CAPTURE_SUCCESS || size <= 0) return Fail("KxGetImage", r);
    std::printf("frame %d: %d bytes\n", i, size);
  }
  if (int r = KxStopStreaming(camera); r != 0) return Fail("KxStopStreaming", r);

  long minimum = 0, maximum = 0, step = 0, defaultValue = 0;
  // Sets UVC brightness to its reported maximum with flag 0, and requires the same value back.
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
  // One step above the default while that stays within the maximum, else the minimum. For example,
  // default 0, step 1 and maximum 10 give 1, and a default already at the maximum gives the
  // minimum.
  const int contrast = ispDefault + ispStep <= ispMaximum ? ispDefault + ispStep : ispMinimum;
  if (int r = KxSetISPImageProcessing(camera, KX_ISP_CONTRAST, contrast); r != 0)
    return Fail("KxSetISPImageProcessing", r);
  int ispValue = 0, ispFlag = 0;
  if (int r = KxGetISPImageProcessing(camera, KX_ISP_CONTRAST, ispValue, ispFlag); r != 0 || ispValue != contrast)
    return Fail("KxGetISPImageProcessing gives the value set", r);
  std::printf("ISP contrast: %d\n", ispValue);

  // Each header version has its own struct and call: 3 and 2 are read, and any other value fails.
  const int headerVersion = KxGetHeaderVersion(camera);
  if (headerVersion == 3) {
    auto header = std::make_unique<KxHeaderV3>();
    if (int r = KxGetBootdataHeaderV3(camera, header); r != 0) return Fail("KxGetBootdataHeaderV3", r);
    // Prints at most 64 characters of ProductName.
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
  // After closing, the handle must be held here alone; the check fails if the SDK keeps another
  // reference to it.
  if (camera.use_count() != 1) return Fail("the handle is the caller's alone", static_cast<int>(camera.use_count()));

  int profiled = 0;
  // Each maker camera gets a fresh handle, opened and closed around Profiles.
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<KxCamera> maker = KxInitialCameraDevice(i);
    if (!maker || KxIsKyveroCamera(maker) != 0) continue;
    if (int r = KxOpen(maker); r != 0) return Fail("KxOpen for profiles", r);
    if (Profiles(maker) != 0) return 1;
    KxClose(maker);
    ++profiled;
  }
  std::printf("profiles on %d cameras\n", profiled);
  // At least two cameras must take the profile steps.
  if (profiled < 2) return Fail("profiles on both maker series", profiled);
  if (int r = RefuseAThroughPutWiderThanItsField(count); r != 0) return r;

  if (int r = UpgradeSensorModules(count); r != 0) return r;
  // The remaining steps run in order, and the first to fail ends the program with its result.
  if (int r = DriveOlderInterface(); r != 0) return r;
  if (int r = ExportAndDecodeSensorConfigs(count); r != 0) return r;
  if (int r = FindKcFunctions(); r != 0) return r;
  if (int r = DriveKcFunctions(); r != 0) return r;
  // Last: the camera leaves and comes back, so the list changes.
  if (int r = WriteUSBFirmwareToRam(count); r != 0) return r;
  std::printf("done\n");
  return 0;
}
