// What both series' ISP engines do alike: the refusal of a value outside a
// control's range, 32-bit values held in two 16-bit registers, the
// self-clearing reset bits and the 2-byte registers behind the I2C tunnel.
#pragma once

#include <cstdint>
#include <string_view>

class IspRegisterBus;

// "[function][line] ... {min} ~ {max}" at level error; a floating control's
// ends print as decimals, an integer control's as whole numbers.
void LogIspRangeRefusal(const char* message, bool floating, double minimum, double maximum,
                        std::string_view function, int line);

// One 2-byte big-endian register of the image processor through the camera's
// I2C tunnel (16-bit register address); 0 or -1.
int ReadTunnelWord(IspRegisterBus& bus, uint16_t reg, uint16_t& word);
int WriteTunnelWord(IspRegisterBus& bus, uint16_t reg, uint16_t word);
// 8 bytes at reg through the tunnel, in seconds.
int ReadTunnelTimestamp(IspRegisterBus& bus, uint16_t reg, float& seconds);

// A 32-bit value as two registers: high 16 bits at reg, low 16 bits at
// reg + 2. The caller holds whatever keeps the two accesses together. A
// failed half is a failed access, and a failed read leaves value alone.
template <typename ReadWord>
int ReadRegisterPair(ReadWord&& readWord, uint16_t reg, uint32_t& value) {
  uint16_t high = 0;
  uint16_t low = 0;
  if (readWord(reg, high) != 0 || readWord(static_cast<uint16_t>(reg + 2), low) != 0) return -1;
  value = (static_cast<uint32_t>(high) << 16) | low;
  return 0;
}

template <typename WriteWord>
int WriteRegisterPair(WriteWord&& writeWord, uint16_t reg, uint32_t value) {
  if (writeWord(reg, static_cast<uint16_t>(value >> 16)) != 0) return -1;
  return writeWord(static_cast<uint16_t>(reg + 2), static_cast<uint16_t>(value & 0xFFFF)) == 0 ? 0 : -1;
}

// Where the processor's state and reset registers lie and how its state word
// tells standby.
struct IspResetRegisters {
  uint16_t state;
  bool (*isStandby)(uint16_t stateWord);
  uint16_t reset;
};

// standbyMessage ("[function][line] ...") at level error.
void LogIspStandbyRefusal(const char* standbyMessage, std::string_view function, int line);

// Sets a self-clearing bit of the reset register by read, modify and write,
// unless the processor is in standby, which logs standbyMessage and gives -1.
// The caller holds the camera's transaction mutex.
template <typename ReadWord, typename WriteWord>
int SetIspResetBit(ReadWord&& readWord, WriteWord&& writeWord, const IspResetRegisters& registers, uint16_t bit,
                   const char* standbyMessage, std::string_view function, int line) {
  uint16_t state = 0;
  if (readWord(registers.state, state) != 0) return -1;
  if (registers.isStandby(state)) {
    LogIspStandbyRefusal(standbyMessage, function, line);
    return -1;
  }
  uint16_t reset = 0;
  if (readWord(registers.reset, reset) != 0) return -1;
  return writeWord(registers.reset, static_cast<uint16_t>(reset | bit)) == 0 ? 0 : -1;
}
