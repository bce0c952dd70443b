// The sensor module boot-strap loader's replies: any bytes parse or are refused.
#include <cstddef>
#include <cstdint>
#include <span>

#include "firmware/bsl_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (auto reply = BslReply::ParseMessage(bytes)) BslReply::Accepted(*reply);
  BslReply::ParseVerification(bytes);
  BslCrc32(bytes);
  return 0;
}
