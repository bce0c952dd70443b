// Sensor configuration files: any bytes read and decoded, for every series and
// for the series their stored name gives, make a JSON document that parses as
// UTF-8.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <rapidjson/document.h>

#include "firmware/sensor_binary_config.h"
#include "firmware/sensor_config_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const SensorBinaryConfig config = SensorBinaryConfig::Parse(std::span<const uint8_t>(data, size));
  ConfigMap products;
  products["ZTI"]["products"] = {"ZTI"};
  products["ZTS"]["products"] = {"ZTS"};
  products["PAXS"]["products"] = {"PAXS"};
  for (const std::string& series : {std::string("ZTI"), std::string("ZTS"), std::string(""),
                                    ProductOfDeviceName(config.DeviceName(), products)}) {
    const std::string json = SensorConfigDecoder(config).Decode(series);
    rapidjson::Document document;
    document.Parse<rapidjson::kParseValidateEncodingFlag>(json.c_str(), json.size());
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("UVCProfiles")) __builtin_trap();
  }
  return 0;
}
