/*
 * Turns the configuration map's ZTS/bsl_password entry into the 32-byte unlock password. When the
 * section or key is absent it falls back to the all-0xFF default, and it refuses a malformed
 * value. LoadBslPassword only supplies the map.
 */
#include "firmware/bsl_password.h"

#include <charconv>
#include <string>

#include "core/logging/sdk_logger.h"

namespace {
constexpr const char* kSection = "ZTS";
constexpr const char* kKey = "bsl_password";
}  // namespace

BslPassword DefaultBslPassword() {
  BslPassword password;
  password.fill(0xFF);
  return password;
}

std::optional<BslPassword> BslPasswordFromConfig(const ConfigMap& config) {
  const auto section = config.find(kSection);
  if (section == config.end()) return DefaultBslPassword();
  const auto key = section->second.find(kKey);
  if (key == section->second.end()) return DefaultBslPassword();

  // One item of exactly 64 digits; the value itself never reaches a log line.
  BslPassword password{};
  // A key with several items, or one item of any length other than 64, fails without any parsing.
  bool valid = key->second.size() == 1 && key->second.front().size() == 2 * password.size();
  for (std::size_t i = 0; valid && i < password.size(); ++i) {
    const char* first = key->second.front().data() + 2 * i;
    // Each pair of digits is one byte, first pair first: "0aFF" gives 0x0A, 0xFF. Base 16 accepts
    // either case.
    auto [end, error] = std::from_chars(first, first + 2, password[i], 16);
    // end must pass both digits, so a pair such as "a-" stops after one digit and is refused.
    valid = error == std::errc() && end == first + 2;
  }
  if (!valid) {
    KX_ERROR("Config key {} in section {} must be 64 hexadecimal digits", kKey, kSection);
    return std::nullopt;
  }
  return password;
}

std::optional<BslPassword> LoadBslPassword() {
  ConfigMap config;
  const std::string path = FindConfigFile(GetConfigFileCandidates());
  // When no file is found the map stays empty, so the default password is returned.
  if (!path.empty()) ParseConfigFile(path, config);
  return BslPasswordFromConfig(config);
}
