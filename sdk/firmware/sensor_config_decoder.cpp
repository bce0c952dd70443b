/*
 * Turns a sensor configuration's stored registers into a pretty-printed JSON profile.
 * ProductOfDeviceName picks the series from the device name and the configuration file's products
 * lists. SensorConfigDecoder then walks every field of that series' sections in (section, name)
 * order, and DecodeFieldValue sends each field to the fixed-point, header or raw decoder. All of
 * these read words through Reg, where a missing record counts as 0. Every string value is
 * converted from Latin-1 and copied into the document's allocator, so the document owns it.
 * DecodeSensorConfig ties the steps together: read the input, check the output path, decode, then
 * write.
 */
#include "firmware/sensor_config_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "core/isp/isp_fixed_point.h"
#include "core/logging/sdk_logger.h"
#include "core/util/file_replacement.h"
#include "firmware/firmware_file_reader.h"
#include "platform/native_path.h"

namespace {

// These are the raw PixelFormat values that DecodeFieldValue names; any other raw value is written
// as "NONE".
constexpr uint8_t kPixelFormatUyvy = 80;
constexpr uint8_t kPixelFormatMjpg = 1;

// Addresses of the ZTI image processor's own controls; the module window of
// the other series stores brightness, contrast, denoise and sharpness with an
// offset, and backlight compensation in a form of its own.
constexpr uint16_t kZtiBrightness = 0x7000;
constexpr uint16_t kZtiContrast = 0x7002;
constexpr uint16_t kZtiDenoise = 0x700C;
constexpr uint16_t kZtiSharpness = 0x7010;
// Backlight compensation at this address is read in the ZTI's own signed form by
// DecodeFixedPointField; at any other address 15 comes off the value.
constexpr uint16_t kZtiBacklightCompensation = 0x501A;

// Linear comparison against a short literal list; a name matches only when it is equal in full.
bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// DecodeFieldValue sends these names to DecodeFixedPointField before any other rule, ISPHeader
// fields included. Gamma and Saturation have no stored offset, so they are always read as plain
// signed words.
bool IsFixedPoint(std::string_view name) {
  return IsOneOf(name, {"BacklightCompensation", "Brightness", "Contrast", "Denoise", "Gamma", "Saturation",
                        "Sharpness", "Zoom", "Pan", "Tilt"});
}

// The JSON value of a code field is the code's position in its list.
// Plain arrays: nothing to destroy at exit while another thread still decodes.
const std::span<const uint64_t>* CodeList(std::string_view name) {
  static constexpr uint64_t whiteBalance[] = {7, 15};
  static constexpr uint64_t exposure[] = {0, 12, 9};
  static constexpr uint64_t specialEffect[] = {0, 3, 6, 7, 15};
  static constexpr uint64_t flick[] = {0x0000, 0x3201, 0x3C01, 0x000E};
  static constexpr std::span<const uint64_t> lists[] = {whiteBalance, exposure, specialEffect, flick};
  if (name == "WhiteBalanceMode") return &lists[0];
  if (name == "ExposureMode") return &lists[1];
  if (name == "SpecialEffectMode") return &lists[2];
  if (name == "FlickMode") return &lists[3];
  // nullptr marks a field without a code list, and DecodeFieldValue then goes on to its other raw
  // rules.
  return nullptr;
}

// 1 + fraction: the offset a module-window register stores on top of the signed value.
uint16_t StoredOffset(std::string_view name) {
  if (name == "Brightness") return 0x1000;
  if (name == "Contrast") return 0x5000;
  if (name == "Denoise" || name == "Sharpness") return 0x2000;
  // 0 means no offset: the field is read as a plain signed word wherever it is stored.
  return 0;
}

// This is the ZTI address of a control that has a stored offset; a field found there takes no
// offset off. It returns 0 for other names, but it is only compared when StoredOffset is nonzero.
uint16_t OwnAddressOf(std::string_view name) {
  if (name == "Brightness") return kZtiBrightness;
  if (name == "Contrast") return kZtiContrast;
  if (name == "Denoise") return kZtiDenoise;
  if (name == "Sharpness") return kZtiSharpness;
  return 0;
}

// The order in which configuration sections are examined (the last match wins).
std::vector<std::string> ExaminationOrder(const ConfigMap& config) {
  // A set sorts the other section names, so their order never depends on the map's. ZTS and ZTI
  // are appended even when absent, and the caller skips any section it cannot find.
  std::set<std::string> others;
  for (const auto& entry : config)
    if (entry.first != "ZTI" && entry.first != "ZTS") others.insert(entry.first);
  std::vector<std::string> order(others.begin(), others.end());
  order.push_back("ZTS");
  order.push_back("ZTI");
  return order;
}

}  // namespace

// Each later matching section overwrites series, while inside one section the first matching value
// ends the search. A section without a products key is skipped.
std::string ProductOfDeviceName(const std::string& deviceName, const ConfigMap& config) {
  std::string series;
  for (const std::string& section : ExaminationOrder(config)) {
    auto found = config.find(section);
    if (found == config.end()) continue;
    auto products = found->second.find("products");
    if (products == found->second.end()) continue;
    for (const std::string& value : products->second) {
      if (value.empty() || deviceName.find(value) != std::string::npos) {
        series = section;
        break;
      }
    }
  }
  return series;
}

// The configuration file is found and parsed anew on each call; nothing is cached between device
// names.
std::string ProductOfDeviceName(const std::string& deviceName) {
  const std::string path = FindConfigFile(GetConfigFileCandidates());
  if (path.empty()) return "";
  ConfigMap config;
  ParseConfigFile(path, config);
  return ProductOfDeviceName(deviceName, config);
}

// Each byte from 0x80 up becomes two bytes, 110000xx then 10xxxxxx; for example 0xE9 gives 0xC3
// 0xA9. The result is at most twice the input, and the reserve covers the all-ASCII case exactly.
std::string Latin1ToUtf8(const std::string& text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else {
      utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return utf8;
}

// The document starts as an empty object, so members can be added at once.
SensorConfigDecoder::SensorConfigDecoder(SensorBinaryConfig config) : config_(std::move(config)) {
  document_.SetObject();
}

uint16_t SensorConfigDecoder::Reg(uint32_t address) const {
  // Past the 16-bit space there is no register: it counts as missing.
  return address > 0xFFFF ? 0 : config_.Register(static_cast<uint16_t>(address));
}

// The word count comes from RegisterFieldWordCount. Addresses step by two in 32-bit arithmetic, so
// a field near the top of the space reads zeros past 0xFFFF instead of wrapping to low addresses.
// For example, a three-word field at 0xFFFE reads reg(0xFFFE), then 0 and 0.
std::vector<uint16_t> SensorConfigDecoder::Words(const RegisterField& field) const {
  std::vector<uint16_t> words;
  const uint32_t count = RegisterFieldWordCount(field);
  for (uint32_t k = 0; k < count; ++k) words.push_back(Reg(field.address + 2 * k));
  return words;
}

// Even i takes the high byte and odd i the low byte of the word at address + 2*(i/2), so i=3 is
// the low byte of reg(address+2). The sum is formed in int before Reg sees it, so it does not wrap
// at 16 bits.
uint8_t SensorConfigDecoder::HeaderByte(uint16_t address, unsigned i) const {
  const uint16_t word = Reg(address + 2 * (i / 2));
  return static_cast<uint8_t>(i % 2 == 0 ? word >> 8 : word & 0xFF);
}

// The rapidjson constructor taking an allocator copies the converted text into the document, so
// the temporary utf8 string may go out of scope.
rapidjson::Value SensorConfigDecoder::Text(const std::string& text) {
  const std::string utf8 = Latin1ToUtf8(text);
  return rapidjson::Value(utf8.c_str(), static_cast<rapidjson::SizeType>(utf8.size()), document_.GetAllocator());
}

// The register field is extracted and truncated to 16 bits, and a field that cannot be extracted
// counts as 0. The name and the address then choose one of four readings of that word, and
// ScaleFloatingValue turns the result into the integer times 10.
int SensorConfigDecoder::DecodeFixedPointField(const SensorConfigField& f) const {
  const uint16_t b = static_cast<uint16_t>(ExtractRegisterField(f.field, Words(f.field)).value_or(0));
  const uint16_t address = f.field.address;
  const std::string_view name = f.name;
  double v = 0;
  if (name == "BacklightCompensation") {
    const double fraction = (b & 0xFF) / 256.0;
    if (address == kZtiBacklightCompensation) {
      const int high = (b >> 8) - ((b & 0xFF00) >= 0x1000 ? 256 : 0);
      v = high + fraction;
    } else {
      // In the other series the high byte is signed only above 128, and 15 comes off. For example,
      // b = 0x1080 gives 16 + 0.5 - 15 = 1.5.
      int high = b >> 8;
      if (high > 128) high -= 256;
      v = high + fraction - 15;
    }
  } else if (name == "Zoom" || name == "Pan" || name == "Tilt") {
    // Zoom, Pan and Tilt are unsigned whatever their address.
    v = DecodeUnsigned88(b);
  } else if (const uint16_t offset = StoredOffset(name); offset != 0 && address != OwnAddressOf(name)) {
    // The offset comes off modulo 65536 before the word reads as signed:
    // taking it off afterwards would turn every stored value from 0x8000 up negative.
    v = DecodeSigned412(static_cast<uint16_t>(b - offset));
  } else {
    v = DecodeSigned412(b);
  }
  return ScaleFloatingValue(v, 10);
}

// Header fields come in five shapes: byte strings, a 16-bit number built from two words, a build
// date, a 32-bit length, and single high bytes. Every path reads through Reg, so missing records
// give zeros.
rapidjson::Value SensorConfigDecoder::DecodeHeaderField(const SensorConfigField& f) {
  const uint16_t o = f.field.address;
  const std::string_view name = f.name;
  if (IsOneOf(name, {"SensorFuseID", "ProductName", "LensID", "QLFWVersion"})) {
    const std::vector<uint8_t> bytes = ExtractRegisterFieldBytes(f.field, Words(f.field)).value_or(std::vector<uint8_t>{});
    if (name == "QLFWVersion") {
      // A version with fewer than two bytes reads the missing parts as 0; a single byte 3 gives
      // "3.0".
      const unsigned first = bytes.size() > 0 ? bytes[0] : 0;
      const unsigned second = bytes.size() > 1 ? bytes[1] : 0;
      return Text(fmt::format("{}.{}", first, second));
    }
    if (name == "SensorFuseID") {
      std::string hex;
      // Each byte becomes two lowercase hex digits, in stored order.
      for (uint8_t byte : bytes) hex += fmt::format("{:02x}", byte);
      return Text(hex);
    }
    // Name-like strings stop at the first NUL; without one the whole field is kept.
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return Text(std::string(bytes.begin(), end));
  }
  if (IsOneOf(name, {"ContentOffset", "SensorType", "FixChecksum", "VendorFWVersion", "CustomNumber", "MIPIDataRate",
                     "ContentChecksum", "TotalChecksum"})) {
    // The high byte comes from the next word and the low byte from this one. For example,
    // reg(o)=0x12AB and reg(o+2)=0xCD34 give 0xCDAB.
    const unsigned u = (Reg(o + 2) & 0xFF00) | (Reg(o) & 0xFF);
    if (IsOneOf(name, {"FixChecksum", "ContentChecksum", "TotalChecksum"})) return Text(fmt::format("0x{:04x}", u));
    return rapidjson::Value(u);
  }
  if (name == "BuildDate") {
    std::array<unsigned, 6> parts{};
    // Byte 0 of the field is skipped. Bytes 1 to 6 fill the six parts, and each part is printed
    // with at least two digits.
    for (unsigned i = 0; i < parts.size(); ++i) parts[i] = HeaderByte(o, i + 1);
    return Text(fmt::format("{:02}-{:02}-{:02} {:02}:{:02}:{:02}", parts[0], parts[1], parts[2], parts[3], parts[4],
                            parts[5]));
  }
  if (name == "ContentLength") {
    uint32_t length = 0;
    // Bytes 4 down to 1 are shifted in, so byte 1 ends least significant. For example, bytes 1..4
    // = 0x10, 0x20, 0x00, 0x00 give 0x2010. The loop stops when i reaches 0, so byte 0 is never
    // read.
    for (unsigned i = 4; i >= 1; --i) length = (length << 8) | HeaderByte(o, i);
    return rapidjson::Value(length);
  }
  // Only the high byte of the first word counts. ProfileCheck prints it as two hex digits, and
  // every remaining header name yields it as a number.
  if (name == "ProfileCheck") return Text(fmt::format("0x{:02x}", Reg(o) >> 8));
  return rapidjson::Value(static_cast<unsigned>(Reg(o) >> 8));
}

rapidjson::Value SensorConfigDecoder::DecodeFieldValue(const SensorConfigField& f) {
  // Order matters: a fixed-point name is decoded as such even in ISPHeader, and header rules come
  // before code lists and PixelFormat.
  if (IsFixedPoint(f.name)) return rapidjson::Value(DecodeFixedPointField(f));
  if (f.section == "ISPHeader") return DecodeHeaderField(f);
  const uint64_t raw = ExtractRegisterField(f.field, Words(f.field)).value_or(0);
  if (const std::span<const uint64_t>* codes = CodeList(f.name)) {
    auto found = std::find(codes->begin(), codes->end(), raw);
    // The value is the position in the list, so ExposureMode raw 9 gives 2. A raw value missing
    // from the list is kept as its number.
    if (found != codes->end()) return rapidjson::Value(static_cast<int>(found - codes->begin()));
    return rapidjson::Value(raw);
  }
  if (f.name == "PixelFormat") {
    return Text(raw == kPixelFormatUyvy ? "UYVY" : raw == kPixelFormatMjpg ? "MJPG" : "NONE");
  }
  return rapidjson::Value(raw);
}

void SensorConfigDecoder::FinishSensorConfigJson() {
  auto& allocator = document_.GetAllocator();
  rapidjson::Value uvc(rapidjson::kObjectType);
  // Every UVCProfiles key is a string literal, so StringRef lets the document refer to it without
  // a copy; all values start at 0.
  for (const char* key : {"ExposureTime", "ExposureGain", "ExposureMode", "WhiteBalanceMode", "WhiteBalanceTemperature",
                          "Brightness", "Contrast", "Hue", "Gamma", "Saturation", "Sharpness", "Zoom", "Pan", "Tilt",
                          "BacklightCompensation"}) {
    uvc.AddMember(rapidjson::StringRef(key), 0, allocator);
  }
  document_.AddMember("UVCProfiles", uvc, allocator);
  document_.AddMember("ProfileName", "SensorConfig", allocator);
  document_.AddMember("ProductName", Text(config_.DeviceName()), allocator);
  document_.AddMember("GenerateDate", "", allocator);
  document_.AddMember("ControlMode", "ISP", allocator);
  document_.AddMember("ProfileVersion", "", allocator);
}

std::string SensorConfigDecoder::Decode(const std::string& series) {
  // SetObject empties the document before each decode, so a second call carries over nothing from
  // the first series.
  document_.SetObject();
  auto& allocator = document_.GetAllocator();
  const std::vector<SensorConfigSection> sections = SensorConfigSectionsOfSeries(series);
  const SensorConfigGrouping grouping = GroupFieldsByAddress(sections);

  // These are pointers into grouping, which lives until Decode returns. Sorting them by (section,
  // name) gives an order that does not depend on the grouping's own address order.
  std::vector<const SensorConfigField*> fields;
  for (const auto& entry : grouping)
    for (const SensorConfigField& f : entry.second) fields.push_back(&f);
  std::sort(fields.begin(), fields.end(), [](const SensorConfigField* a, const SensorConfigField* b) {
    return std::tie(a->section, a->name) < std::tie(b->section, b->name);
  });

  for (const SensorConfigField* f : fields) {
    rapidjson::Value name(f->name.c_str(), allocator);
    // The section object is created on its first field. This happens even when that field is
    // MIPIFreq and goes to the top level, so such a section can stay empty.
    if (!document_.HasMember(f->section.c_str())) {
      document_.AddMember(rapidjson::Value(f->section.c_str(), allocator), rapidjson::Value(rapidjson::kObjectType),
                          allocator);
    }
    rapidjson::Value value = DecodeFieldValue(*f);
    // MIPIFreq becomes a top-level member of the document rather than a member of its section.
    if (f->name == "MIPIFreq") {
      document_.AddMember(name, value, allocator);
    } else {
      document_[f->section.c_str()].AddMember(name, value, allocator);
    }
  }
  // The fixed members are added after the sections, so they come last in the printed text.
  FinishSensorConfigJson();

  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  document_.Accept(writer);
  // GetSize gives the length, so the whole text is copied.
  return std::string(buffer.GetString(), buffer.GetSize());
}

int DecodeSensorConfig(const std::string& configPath, const std::string& jsonPath) {
  // The lines carry the interface function's name: callers know only that one.
#define DECODER_ERROR(text) SdkLogger()->error("[{}][{}] " text, "KxDecodeSensorConfig", __LINE__)
  const std::filesystem::path input = platform::NativePath(configPath);
  const std::filesystem::path output = platform::NativePath(jsonPath);
  // The whole input is read and checked before the output is touched: a
  // folder, a device or a read error must not leave an empty document behind.
  std::vector<uint8_t> bytes;
  if (ReadFirmwareFile(configPath, kSensorConfigFileLimit, bytes) != FirmwareFileRead::Ok) {
    DECODER_ERROR("Fail to read the sensor binary config file. Please ensure the config path is correct.");
    return -1;
  }
  // Writing the document over its own input would lose the configuration.
  std::error_code error;
  // In the error_code form, a json path that does not exist yet is not equivalent; it only sets
  // error. So a new output file passes this check.
  if (std::filesystem::equivalent(input, output, error)) {
    DECODER_ERROR("Fail to write the json file. Please ensure the json file path is correct.");
    return -1;
  }
  // The series comes from the device name stored in the file itself, not from any connected
  // camera.
  SensorBinaryConfig config = SensorBinaryConfig::Parse(bytes);
  const std::string series = ProductOfDeviceName(config.DeviceName());
  const std::string json = SensorConfigDecoder(std::move(config)).Decode(series);
  // A text file for people: text mode, so that lines end as the system's do.
  // Written beside the path and put there only when whole: a full disk
  // leaves an earlier document as it was.
  FileReplacement out(jsonPath);
  if (!out.Open(std::ios::out)) {
    DECODER_ERROR("Fail to write the json file. Please ensure the json file path is correct.");
    return -1;
  }
  out.Stream().write(json.data(), static_cast<std::streamsize>(json.size()));
  if (!out.Commit()) {
    DECODER_ERROR("Fail to write json file.");
    return -1;
  }
  return 0;
#undef DECODER_ERROR
}
