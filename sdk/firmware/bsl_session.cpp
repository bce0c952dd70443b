/*
 * Drives the boot-strap loader over a ModuleBus. Send writes a framed packet and reads the
 * one-byte acknowledgement, and ReadReply reads the reply at the same register. Command, Verify
 * and Program are built on these two. register_ carries the packet's first two bytes from Send to
 * the following ReadReply, so a reply is always read at the register of the last packet sent.
 */
#include "firmware/bsl_session.h"

#include <algorithm>

BslOutcome BslSession::Send(std::span<const uint8_t> core) {
  BslOutcome outcome;
  const std::vector<uint8_t> packet = BuildBslPacket(core);
  // The header byte and the low length byte form the register: a 3-byte core gives 0x8003.
  register_ = static_cast<uint16_t>(packet[0] << 8 | packet[1]);
  const size_t data = packet.size() - 2;
  // Everything after those two bytes is the write's data, and more than 255 bytes is refused
  // before any write; outcome is still NotSent on return.
  if (data > 0xFF || bus_.Write(address_, register_, static_cast<uint16_t>(data), packet.data() + 2) != 0) {
    return outcome;
  }
  uint8_t ack = 0xFF;
  if (bus_.Read(address_, register_, 1, &ack) != 0) return outcome;
  outcome.ack = ack;
  // The acknowledgement byte is kept even when it is a refusal, so callers can report what the
  // module sent.
  outcome.kind = ack == kBslAck ? BslOutcome::Kind::Ok : BslOutcome::Kind::Refused;
  return outcome;
}

bool BslSession::ReadReply(size_t size, BslOutcome& outcome) {
  outcome.reply.assign(size, 0);
  if (bus_.Read(address_, register_, static_cast<uint16_t>(size), outcome.reply.data()) == 0) return true;
  // Zeros that were never read must not pass for the module's answer.
  outcome.reply.clear();
  return false;
}

BslOutcome BslSession::Command(std::span<const uint8_t> core) {
  BslOutcome outcome = Send(core);
  // No reply is read after a refused or unsent packet.
  if (!outcome.ok()) return outcome;
  const bool read = ReadReply(kBslMessageReplySize, outcome);
  const auto reply = BslReply::ParseMessage(outcome.reply);
  // Only status 0 is success: a refused unlock or erase must not pass as done.
  if (!read || !reply || !BslReply::Accepted(*reply)) outcome.kind = BslOutcome::Kind::BadReply;
  return outcome;
}

BslOutcome BslSession::Verify(uint32_t address, std::span<const uint8_t> expected) {
  BslOutcome outcome = Send(BslVerificationCore(address, static_cast<uint32_t>(expected.size())));
  // Set before the send check, so even a failed outcome carries the CRC the range should have.
  outcome.expectedCrc = BslCrc32(expected);
  if (!outcome.ok()) return outcome;
  const bool read = ReadReply(kBslVerificationReplySize, outcome);
  const auto reply = BslReply::ParseVerification(outcome.reply);
  if (!read || !reply || reply->command != kBslVerificationReply) {
    outcome.kind = BslOutcome::Kind::BadReply;
  } else if (reply->crc != outcome.expectedCrc) {
    outcome.kind = BslOutcome::Kind::CrcDiffers;
  }
  return outcome;
}

BslOutcome BslSession::Program(uint32_t address, std::span<const uint8_t> data,
                               const std::function<void(uint64_t sent)>& beforeChunk) {
  BslOutcome outcome;
  outcome.kind = BslOutcome::Kind::Ok;
  // 300 bytes go as 128, 128 and 44, with beforeChunk hearing 0, 128 and 256.
  for (uint64_t done = 0; done < data.size(); done += kBslMaxProgramData) {
    if (beforeChunk) beforeChunk(done);
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kBslMaxProgramData, data.size() - done));
    outcome = Command(BslProgramCore(static_cast<uint32_t>(address + done), data.subspan(static_cast<size_t>(done), chunk)));
    // Set on failure too, so a failed outcome names the address just past the chunk that was
    // refused.
    outcome.address = static_cast<uint32_t>(address + done + chunk);
    if (!outcome.ok()) return outcome;
  }
  // Empty data returns Ok without sending any command.
  return outcome;
}
