/*
 * Builds the named register-field tables (firmware info, streaming, ISP and boot-data header, the
 * last three per camera variant) and unpacks field values from the 16-bit words read at a field's
 * address. Each table is made by its Make function into a function-local static that is never
 * freed, and the initializer at the end builds them all at load. A caller finds a field by name,
 * asks RegisterFieldWordCount how many words to read, then takes the value as a number with
 * ExtractRegisterField or as bytes with ExtractRegisterFieldBytes.
 */
#include "core/isp/register_map.h"

#include <algorithm>

namespace {

// One table serves both series, since FirmwareInfoRegisterMap takes no variant.
RegisterFieldMap MakeFirmwareInfoMap() {
  return {
      {"Year", {0x3000, 15, 8}},
      {"Month", {0x3000, 7, 8}},
      {"Revision", {0x3002, 15, 8}},
      {"Build", {0x3002, 7, 8}},
      {"Boot_State", {0x3004, 7, 8}},
      {"Check_State", {0x3006, 15, 8}},
      {"Check_Setup", {0x3006, 7, 8}},
      {"Sensor_Chip_ID", {0x3008, 15, 16}},
      {"Sensor_Custom_ID", {0x300A, 15, 16}},
  };
}

RegisterFieldMap MakeStreamingMap(RegisterMapVariant variant) {
  // Throughput here is bits 15 down to 6 of 0x6132, the same ten bits kZtiThroughPut reads with
  // shift 6 and mask 0x03FF.
  if (variant == RegisterMapVariant::ZTI) {
    return {
        {"Framerate", {0x2020, 15, 8}},
        {"Height", {0x2002, 15, 16}},
        {"PixelFormat", {0x2012, 7, 8}},
        {"Width", {0x2000, 15, 16}},
        {"Throughput", {0x6132, 15, 10}},
    };
  }
  return {
      {"Framerate", {0x310A, 7, 8}},
      {"Height", {0x3102, 15, 16}},
      {"PixelFormat", {0x3104, 7, 8}},
      {"Width", {0x3100, 15, 16}},
      {"Throughput", {0x3108, 15, 16}},
  };
}

RegisterFieldMap MakeIspMap(RegisterMapVariant variant) {
  if (variant == RegisterMapVariant::ZTI) {
    // ExposureMode and WhiteBalanceMode are the low nibble, matching the 0x000F mask of their code
    // tables; the 32-bit exposure times span two words, as the Pair32 rows read them.
    return {
        {"ExposureGain", {0x5006, 15, 8}},
        {"ExposureMode", {0x5002, 3, 4}},
        {"ExposureTime", {0x500C, 15, 32}},
        {"ExposureMinTime", {0x2024, 15, 32}},
        {"ExposureMaxTime", {0x2028, 15, 32}},
        {"WhiteBalanceMode", {0x5100, 3, 4}},
        {"WhiteBalanceTemperature", {0x510A, 15, 16}},
        {"BacklightCompensation", {0x501A, 15, 16}},
        {"Brightness", {0x7000, 15, 16}},
        {"JpegQual", {0x1018, 7, 8}},
        {"Contrast", {0x7002, 15, 16}},
        {"Denoise", {0x700C, 15, 16}},
        {"SpecialEffectMode", {0x1016, 3, 4}},
        {"FlipMode", {0x100C, 2, 3}},
        {"FlickMode", {0x5440, 15, 16}},
        {"Gamma", {0x700A, 15, 16}},
        {"Saturation", {0x7006, 15, 16}},
        {"Sharpness", {0x7010, 15, 16}},
        {"Zoom", {0x1010, 15, 16}},
        {"Pan", {0x118C, 15, 16}},
        {"Tilt", {0x118E, 15, 16}},
        {"MIPIFreq", {0x6034, 15, 16}},
    };
  }
  // Most single-byte fields in this table sit in the low byte of their register (msb 7).
  return {
      {"ExposureGain", {0x3124, 7, 8}},
      {"ExposureMode", {0x3116, 7, 8}},
      {"ExposureTime", {0x3118, 15, 32}},
      {"ExposureMinTime", {0x310C, 15, 32}},
      {"ExposureMaxTime", {0x3110, 15, 32}},
      {"WhiteBalanceMode", {0x3136, 7, 8}},
      {"WhiteBalanceTemperature", {0x3138, 15, 16}},
      {"BacklightCompensation", {0x3130, 15, 16}},
      {"Brightness", {0x313E, 15, 16}},
      {"JpegQual", {0x3180, 7, 8}},
      {"Contrast", {0x3144, 15, 16}},
      {"Denoise", {0x3156, 15, 16}},
      {"SpecialEffectMode", {0x3164, 7, 8}},
      {"FlipMode", {0x3162, 7, 8}},
      {"FlickMode", {0x317C, 15, 16}},  // the whole register, as the control writes its code
      {"Gamma", {0x3150, 15, 16}},
      {"Saturation", {0x314A, 15, 16}},
      {"Sharpness", {0x315C, 15, 16}},
      {"Zoom", {0x3168, 15, 16}},
      {"Pan", {0x316E, 15, 16}},
      {"Tilt", {0x3170, 15, 16}},
      {"MIPIFreq", {0x317E, 15, 16}},
  };
}

// Header fields by byte offset; most start at an odd byte, hence msb 7.
RegisterFieldMap MakeBootdataHeaderMap(RegisterMapVariant variant) {
  // HeaderVersion is byte 0 and ContentOffset bytes 1 and 2, so both start in word 0; SensorFuseID
  // covers bytes 5 to 20 and touches nine words.
  RegisterFieldMap map{
      {"HeaderVersion", {0, 15, 8}},
      {"ContentOffset", {0, 7, 16}},
      {"SensorType", {2, 7, 16}},
      {"SensorFuseID", {4, 7, 128}},
      {"ProductName", {20, 7, 512}},
      {"LensID", {84, 7, 128}},
      {"FixChecksum", {100, 7, 16}},
      {"QLFWVersion", {102, 7, 16}},
      {"VendorFWVersion", {104, 7, 16}},
      {"CustomNumber", {106, 7, 16}},
      {"BuildDate", {108, 7, 32}},
      {"MIPIDataRate", {114, 7, 16}},
      {"ContentLength", {116, 7, 32}},
      {"ContentChecksum", {120, 7, 16}},
      {"TotalChecksum", {122, 7, 16}},
      {"ProfileCheck", {124, 7, 8}},
  };
  if (variant == RegisterMapVariant::ZTS) {
    // The module window shows the header at 0x4000; its profile flag is the
    // first byte of the camera-held profile record at 0x4100.
    for (auto& [name, field] : map) field.address = static_cast<uint16_t>(field.address + 0x4000);
    // Assigned after the loop so the 0x4000 shift does not move it.
    map["ProfileCheck"] = {0x4100, 15, 8};
  }
  return map;
}

// Any variant other than ZTI selects the ZTS table.
const RegisterFieldMap& Select(const RegisterFieldMap& zti, const RegisterFieldMap& zts,
                               RegisterMapVariant variant) {
  return variant == RegisterMapVariant::ZTI ? zti : zts;
}

// Every function below rejects a field that fails this, answering 0 or empty.
bool IsValid(const RegisterField& field) { return field.bits > 0 && field.msb <= 15; }

}  // namespace

// The maps are never destroyed: calls on other threads, or from a host's exit
// handler, may still read them while the process ends.
const RegisterFieldMap& FirmwareInfoRegisterMap() {
  // A function-local static is initialized exactly once, even when the first calls come from
  // several threads at once.
  static const RegisterFieldMap& map = *new RegisterFieldMap(MakeFirmwareInfoMap());
  return map;
}

const RegisterFieldMap& StreamingRegisterMap(RegisterMapVariant variant) {
  // The first call for either variant builds both tables.
  static const RegisterFieldMap& zti = *new RegisterFieldMap(MakeStreamingMap(RegisterMapVariant::ZTI));
  static const RegisterFieldMap& zts = *new RegisterFieldMap(MakeStreamingMap(RegisterMapVariant::ZTS));
  return Select(zti, zts, variant);
}

const RegisterFieldMap& IspRegisterMap(RegisterMapVariant variant) {
  static const RegisterFieldMap& zti = *new RegisterFieldMap(MakeIspMap(RegisterMapVariant::ZTI));
  static const RegisterFieldMap& zts = *new RegisterFieldMap(MakeIspMap(RegisterMapVariant::ZTS));
  return Select(zti, zts, variant);
}

const RegisterFieldMap& BootdataHeaderFieldMap(RegisterMapVariant variant) {
  static const RegisterFieldMap& zti = *new RegisterFieldMap(MakeBootdataHeaderMap(RegisterMapVariant::ZTI));
  static const RegisterFieldMap& zts = *new RegisterFieldMap(MakeBootdataHeaderMap(RegisterMapVariant::ZTS));
  return Select(zti, zts, variant);
}

const RegisterField* FindRegisterField(const RegisterFieldMap& map, const std::string& name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

// Example: msb 7 with 16 bits leaves 8 bits after the first word, so 1 + (8 + 15) / 16 = 2 words;
// msb 15 with 32 bits also gives 2.
uint32_t RegisterFieldWordCount(const RegisterField& field) {
  if (!IsValid(field)) return 0;
  const uint32_t inFirstWord = field.msb + 1u;
  if (field.bits <= inFirstWord) return 1;
  // Round up: a field that ends inside a word still needs that word.
  return 1 + (field.bits - inFirstWord + 15) / 16;
}

std::optional<uint64_t> ExtractRegisterField(const RegisterField& field, std::span<const uint16_t> words) {
  // The 64-bit limit is the width of the result; the word check keeps every words[k] below in
  // bounds.
  if (!IsValid(field) || field.bits > 64 || words.size() < RegisterFieldWordCount(field)) return std::nullopt;
  uint64_t value = 0;
  uint32_t remaining = field.bits;
  uint32_t available = field.msb + 1u;  // field bits left in the current word, from its top
  // Example: ContentOffset {0, 7, 16} over words 0x01AB, 0xCD02 takes 0xAB from the first word's
  // low byte, then 0xCD from the second word's top 8 bits, giving 0xABCD.
  for (std::size_t k = 0; remaining > 0; ++k) {
    const uint32_t take = std::min(available, remaining);
    // take is at most 16, so the mask shift never reaches 32.
    const uint32_t chunk = (static_cast<uint32_t>(words[k]) >> (available - take)) & ((1u << take) - 1u);
    value = (value << take) | chunk;
    remaining -= take;
    available = 16;
  }
  return value;
}

std::optional<std::vector<uint8_t>> ExtractRegisterFieldBytes(const RegisterField& field,
                                                              std::span<const uint16_t> words) {
  // No 64-bit limit here, so wide text fields such as the 512-bit ProductName come out as 64
  // bytes.
  const bool byteAligned = (field.msb == 15 || field.msb == 7) && field.bits % 8 == 0;
  if (!IsValid(field) || !byteAligned || words.size() < RegisterFieldWordCount(field)) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(field.bits / 8);
  // msb 7 starts at the low byte of the first word: ContentOffset over 0x01AB, 0xCD02 gives 0xAB,
  // 0xCD.
  std::size_t position = field.msb == 15 ? 0 : 1;  // byte index from the first word's high byte
  for (uint32_t i = 0; i < field.bits / 8; ++i, ++position) {
    const uint16_t word = words[position / 2];
    bytes.push_back(static_cast<uint8_t>(position % 2 == 0 ? word >> 8 : word & 0xFF));
  }
  return bytes;
}

namespace {
// Build every map while the library loads, before any exported function runs.
[[maybe_unused]] const bool registerMapsBuilt =
    (FirmwareInfoRegisterMap(), StreamingRegisterMap(RegisterMapVariant::ZTI),
     StreamingRegisterMap(RegisterMapVariant::ZTS), IspRegisterMap(RegisterMapVariant::ZTI),
     IspRegisterMap(RegisterMapVariant::ZTS), BootdataHeaderFieldMap(RegisterMapVariant::ZTI),
     BootdataHeaderFieldMap(RegisterMapVariant::ZTS), true);
}  // namespace
