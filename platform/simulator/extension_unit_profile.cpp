// Selector 7 of the USB controller firmware: the camera-held profile record
// in the sensor module. The firmware composes the record from the module's
// current registers, little-endian, in the module family's own encodings
// (PAXS modules keep offset values, PAXI modules signed ones, so the
// registers are copied as they are).
#include <algorithm>
#include <array>

#include "simulator/extension_unit.h"
#include "simulator/i2c_bus.h"
#include "simulator/sensor_module_eeprom.h"
#include "simulator/sensor_module_mcu.h"

namespace kysim {

namespace {

constexpr size_t kRecordSize = 84;
constexpr size_t kChecksumAt = 78;
constexpr uint8_t kFlagSaved = 2;
constexpr uint32_t kEepromHalf = kModuleEepromSize / 2;
constexpr uint32_t kEepromPage = 128;
constexpr size_t kHeaderBytes = 125;

// Where a record field comes from: the register (the first of two for 32-bit
// fields, high half first) and the field's bits in it, per module family.
struct FieldSource {
  uint16_t reg;
  uint8_t msb;
  uint8_t bits;
};

struct RecordField {
  uint8_t offset;
  uint8_t size;    // bytes in the record
  FieldSource zti;  // image-processor registers
  FieldSource zts;  // the module's register window
};

constexpr RecordField kRecordFields[] = {
    {3, 2, {0x2000, 15, 16}, {0x3100, 15, 16}},   // width
    {5, 2, {0x2002, 15, 16}, {0x3102, 15, 16}},   // height
    {7, 1, {0x2012, 7, 8}, {0x3104, 7, 8}},       // pixel format
    {9, 2, {0x6132, 15, 10}, {0x3108, 15, 16}},   // throughput
    {11, 1, {0x2020, 15, 8}, {0x310A, 7, 8}},     // frame rate
    {12, 4, {0x2024, 15, 32}, {0x310C, 15, 32}},  // exposure minimum
    {16, 4, {0x2028, 15, 32}, {0x3110, 15, 32}},  // exposure maximum
    {22, 1, {0x5002, 3, 4}, {0x3116, 7, 8}},      // exposure mode code
    {23, 4, {0x500C, 15, 32}, {0x3118, 15, 32}},  // exposure time
    {27, 1, {0x5006, 15, 8}, {0x3124, 7, 8}},     // gain
    {28, 2, {0x501A, 15, 16}, {0x3130, 15, 16}},  // backlight compensation
    {30, 1, {0x5100, 3, 4}, {0x3136, 7, 8}},      // white-balance mode code
    {31, 2, {0x510A, 15, 16}, {0x3138, 15, 16}},  // white-balance temperature
    {33, 2, {0x7000, 15, 16}, {0x313E, 15, 16}},  // brightness
    {35, 2, {0x7002, 15, 16}, {0x3144, 15, 16}},  // contrast
    {37, 2, {0x7006, 15, 16}, {0x314A, 15, 16}},  // saturation
    {39, 2, {0x700A, 15, 16}, {0x3150, 15, 16}},  // gamma
    {41, 2, {0x700C, 15, 16}, {0x3156, 15, 16}},  // denoise
    {43, 2, {0x7010, 15, 16}, {0x315C, 15, 16}},  // sharpness
    {45, 1, {0x100C, 2, 3}, {0x3162, 7, 8}},      // flip
    {46, 1, {0x1016, 3, 4}, {0x3164, 7, 8}},      // special effect code
    {49, 2, {0x1010, 15, 16}, {0x3168, 15, 16}},  // zoom
    {51, 2, {0x118C, 15, 16}, {0x316E, 15, 16}},  // pan
    {53, 2, {0x118E, 15, 16}, {0x3170, 15, 16}},  // tilt
    {57, 2, {0x5440, 15, 16}, {0x317C, 15, 16}},  // flicker code, the whole word
    {59, 1, {0x1018, 7, 8}, {0x3180, 7, 8}},      // JPEG quality
};

void PutChecksum(std::vector<uint8_t>& record) {
  unsigned sum = 0;
  for (size_t i = 0; i < kChecksumAt; ++i) sum += record[i];
  record[kChecksumAt] = static_cast<uint8_t>(sum);
  record[kChecksumAt + 1] = static_cast<uint8_t>(sum >> 8);
}

}  // namespace

bool ExtensionUnit::FindProfilePlace(ProfilePlace& place) {
  if (std::dynamic_pointer_cast<SensorModuleMcu>(bus_.Device(kModuleMcuAddress))) {
    place = {true, kModuleProfileRegister};
    return true;
  }
  if (!bus_.Device(kModuleEepromAddress)) return false;
  std::array<uint8_t, kHeaderBytes> header{};
  if (!bus_.Read(kModuleEepromAddress, 0, 2, header.data(), header.size())) return false;
  const uint64_t contentOffset = header[1] | (header[2] << 8);
  const uint64_t contentLength = static_cast<uint64_t>(header[117]) | (static_cast<uint64_t>(header[118]) << 8) |
                                 (static_cast<uint64_t>(header[119]) << 16) |
                                 (static_cast<uint64_t>(header[120]) << 24);
  place = {false, contentOffset + contentLength};
  return place.offset + kRecordSize <= kModuleEepromSize;
}

bool ExtensionUnit::ComposeProfileRecord(bool paxs, std::vector<uint8_t>& record) {
  const uint8_t device = paxs ? kModuleMcuAddress : ispAddress_;
  record.assign(kRecordSize, 0);
  for (const RecordField& field : kRecordFields) {
    const FieldSource& source = paxs ? field.zts : field.zti;
    const int words = source.bits > 16 ? 2 : 1;
    uint8_t bytes[4] = {};
    if (!bus_.Read(device, source.reg, 2, bytes, static_cast<size_t>(words) * 2)) return false;
    uint32_t value = 0;
    if (words == 2) {
      value = (static_cast<uint32_t>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    } else {
      const uint32_t word = (bytes[0] << 8) | bytes[1];
      value = (word >> (source.msb + 1 - source.bits)) & ((1u << source.bits) - 1);
    }
    for (int i = 0; i < field.size; ++i) record[field.offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  return true;
}

// The PAXI record over the EEPROM's two devices, in parts that end at `limit`
// boundaries (the EEPROM takes a write inside one 128-byte page, a read
// inside one 64 KiB device).
template <typename Transfer>
bool EepromParts(uint64_t offset, size_t length, uint32_t limit, Transfer transfer) {
  for (size_t done = 0; done < length;) {
    const size_t part = std::min<size_t>(length - done, limit - offset % limit);
    const uint8_t device = offset < kEepromHalf ? kModuleEepromAddress : kModuleEepromUpperAddress;
    if (!transfer(device, static_cast<uint32_t>(offset % kEepromHalf), done, part)) return false;
    offset += part;
    done += part;
  }
  return true;
}

bool ExtensionUnit::WriteProfileBytes(const ProfilePlace& place, const uint8_t* data, size_t length) {
  if (place.paxs) return bus_.Write(kModuleMcuAddress, static_cast<uint32_t>(place.offset), 2, data, length);
  return EepromParts(place.offset, length, kEepromPage, [&](uint8_t device, uint32_t reg, size_t at, size_t part) {
    return bus_.Write(device, reg, 2, data + at, part);
  });
}

bool ExtensionUnit::ReadProfileBytes(const ProfilePlace& place, uint8_t* data, size_t length) {
  if (place.paxs) return bus_.Read(kModuleMcuAddress, static_cast<uint32_t>(place.offset), 2, data, length);
  return EepromParts(place.offset, length, kEepromHalf, [&](uint8_t device, uint32_t reg, size_t at, size_t part) {
    return bus_.Read(device, reg, 2, data + at, part);
  });
}

HRESULT ExtensionUnit::ProfileCommand(uint8_t value) {
  if (value > kFlagSaved) return kRequestStalled;
  ProfilePlace place;
  if (!FindProfilePlace(place)) return kRequestStalled;
  std::vector<uint8_t> record;
  if (value == kFlagSaved) {
    if (!ComposeProfileRecord(place.paxs, record)) return kRequestStalled;
  } else {
    record.assign(kRecordSize, 0);
    if (!ReadProfileBytes(place, record.data(), record.size())) return kRequestStalled;
  }
  // Byte 0 is the last flag written; the checksum follows it.
  record[0] = value;
  PutChecksum(record);
  return WriteProfileBytes(place, record.data(), record.size()) ? S_OK : kRequestStalled;
}

HRESULT ExtensionUnit::StoreFactoryProfileRecord() {
  std::lock_guard lock(mutex_);
  ProfilePlace place;
  std::vector<uint8_t> record;
  if (!FindProfilePlace(place) || !ComposeProfileRecord(place.paxs, record)) return kRequestStalled;
  PutChecksum(record);
  // Stored as the factory left it: no bus traffic for the host to see.
  auto store = [&](uint8_t device, uint32_t reg, size_t at, size_t part) {
    auto memory = bus_.Memory(device);
    if (!memory) return false;
    memory->Load(reg, std::vector<uint8_t>(record.begin() + static_cast<long>(at),
                                           record.begin() + static_cast<long>(at + part)));
    return true;
  };
  const bool stored = place.paxs ? store(kModuleMcuAddress, static_cast<uint32_t>(place.offset), 0, record.size())
                                 : EepromParts(place.offset, record.size(), kEepromHalf, store);
  return stored ? S_OK : kRequestStalled;
}

std::vector<uint8_t> ExtensionUnit::ProfileRecord() {
  std::lock_guard lock(mutex_);
  ProfilePlace place;
  std::vector<uint8_t> record(kRecordSize);
  if (!FindProfilePlace(place) || !ReadProfileBytes(place, record.data(), record.size())) return {};
  return record;
}

bool ExtensionUnit::LoadProfileFlagByte(uint8_t byte) {
  std::lock_guard lock(mutex_);
  ProfilePlace place;
  if (!FindProfilePlace(place)) return false;
  const uint8_t device = place.paxs ? kModuleMcuAddress
                                    : (place.offset < kEepromHalf ? kModuleEepromAddress : kModuleEepromUpperAddress);
  auto memory = bus_.Memory(device);
  if (!memory) return false;
  memory->Load(static_cast<uint32_t>(place.paxs ? place.offset : place.offset % kEepromHalf), {byte});
  return true;
}

}  // namespace kysim
