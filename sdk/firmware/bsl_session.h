// The exchange with the sensor module's boot-strap loader over the module
// bus: a packet goes out as one write whose first two bytes serve as the
// register, its acknowledgement is a 1-byte read there and its reply a
// following read. Outcomes carry what the module answered, so that each
// caller words its own lines.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "firmware/bsl_packet.h"
#include "firmware/module_bus.h"

struct BslOutcome {
  enum class Kind {
    Ok,
    NotSent,   // the write or the acknowledgement read failed
    Refused,   // a non-zero acknowledgement
    BadReply,  // the reply could not be read, or its status or kind is wrong
    CrcDiffers
  };
  Kind kind = Kind::NotSent;
  uint8_t ack = 0xFF;          // as read: not one the module sent when NotSent
  std::vector<uint8_t> reply;  // as read; empty when no reply came
  uint32_t expectedCrc = 0;    // verification: the file's
  uint32_t address = 0;        // program: the flash address just past the chunk

  bool ok() const { return kind == Kind::Ok; }
};

class BslSession {
 public:
  BslSession(ModuleBus& bus, uint8_t address) : bus_(bus), address_(address) {}

  // A message command: accepted only with acknowledgement 0 and reply status 0.
  BslOutcome Command(std::span<const uint8_t> core);
  // One verification request of a flash range against the bytes it should hold.
  BslOutcome Verify(uint32_t address, std::span<const uint8_t> expected);
  // The bytes into flash in packets of up to 128; beforeChunk (may be empty)
  // hears the bytes sent so far before each packet. Ends at the first refusal.
  BslOutcome Program(uint32_t address, std::span<const uint8_t> data,
                     const std::function<void(uint64_t sent)>& beforeChunk);

 private:
  BslOutcome Send(std::span<const uint8_t> core);
  bool ReadReply(size_t size, BslOutcome& outcome);

  ModuleBus& bus_;
  uint8_t address_;
  uint16_t register_ = 0;
};
