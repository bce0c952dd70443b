/*
 * Parses the camera list into kinds and builds one default config per entry, numbering repeated
 * maker cameras so that each stays distinct. Names are trimmed and lowercased; unknown ones,
 * including "none", are dropped; a null value stands for one camera of each kind.
 */
#include "simulator/default_cameras.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>

namespace kysim {

namespace {

std::string Normalised(std::string name) {
  // isspace and tolower get the byte as unsigned char, so bytes above 127 never become a negative
  // argument.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  name.erase(name.begin(), std::find_if_not(name.begin(), name.end(), blank));
  name.erase(std::find_if_not(name.rbegin(), name.rend(), blank).base(), name.end());
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

std::vector<CameraKind> Kinds(const char* value) {
  if (value == nullptr) return {CameraKind::ZTI, CameraKind::ZTS, CameraKind::Generic};
  std::vector<CameraKind> kinds;
  std::istringstream list(value);
  std::string name;
  // An empty string yields no token at all, so it gives an empty list.
  while (std::getline(list, name, ',')) {
    name = Normalised(name);
    if (name == "zti") {
      kinds.push_back(CameraKind::ZTI);
    } else if (name == "zts") {
      kinds.push_back(CameraKind::ZTS);
    } else if (name == "generic") {
      kinds.push_back(CameraKind::Generic);
    }
  }
  return kinds;
}

}  // namespace

std::vector<CameraConfig> DefaultCameraConfigs(const char* value) {
  std::vector<CameraConfig> configs;
  std::map<CameraKind, int> plugged;
  for (CameraKind kind : Kinds(value)) {
    CameraConfig config = CameraConfig::Default(kind);
    // The counter is kept per kind: the second ZTI gets number 2 while the first ZTS still gets 1.
    NumberCamera(config, ++plugged[kind]);
    configs.push_back(std::move(config));
  }
  return configs;
}

void NumberCamera(CameraConfig& config, int number) {
  if (number <= 1 || config.kind == CameraKind::Generic) return;
  // Two devices with one serial number would be one device to the system.
  if (config.serialNumber.size() >= 3) {
    // Example: number 2 gives "002" and 1234 gives "234", replacing the serial's last three
    // characters; a serial shorter than three characters is left alone.
    std::string digits = std::to_string(number % 1000);
    digits.insert(0, 3 - digits.size(), '0');
    config.serialNumber.replace(config.serialNumber.size() - 3, 3, digits);
  }
  // Two sensors with one fuse id would be one sensor to the profiles kept per UID.
  auto& id = config.sensorUniqueId;
  // The number goes big-endian into the last two bytes: 258 becomes 0x01, 0x02.
  id[id.size() - 2] = static_cast<uint8_t>((number >> 8) & 0xFF);
  id[id.size() - 1] = static_cast<uint8_t>(number & 0xFF);
}

}  // namespace kysim
