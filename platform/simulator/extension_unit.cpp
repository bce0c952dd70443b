/*
 * Emulates the vendor extension unit's firmware. Set and Get both go through Handle, which records
 * every request, applies injected faults and short replies, and dispatches by selector to
 * HandleSet or HandleGet. Register commands and I2C tunnel packets go out on the shared I2cBus. A
 * GET returns what the last SET left in the reply or tunnel buffer, so a read takes a SET followed
 * by a GET. One mutex guards the state; the hook and the boot-loader listener are copied under it
 * and called outside it.
 */
#include "simulator/extension_unit.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "simulator/i2c_bus.h"

namespace kysim {

const GUID kExtensionUnitGuid = {0x6FF33D97, 0x7A1F, 0x4C0D, {0xB2, 0xD2, 0x59, 0xFB, 0x17, 0x89, 0x64, 0xC5}};

namespace {

// Selectors the firmware implements, with the fixed length of each control.
constexpr uint32_t kSelFirmwareVersion = 1;
constexpr uint32_t kSelBootLoader = 2;
constexpr uint32_t kSelRestartUvc = 3;
constexpr uint32_t kSelSensorUniqueId = 4;
constexpr uint32_t kSelRegister = 5;
constexpr uint32_t kSelI2cTunnel = 6;
constexpr uint32_t kSelProfileFlag = 7;
constexpr uint32_t kSelFrameInfo = 8;
constexpr uint32_t kSelModuleMcuMode = 12;

uint32_t BigEndian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

void PutBigEndian32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

}  // namespace

ExtensionUnit::ExtensionUnit(I2cBus& bus, std::array<uint8_t, 4> firmwareVersion)
    : bus_(bus), firmwareVersion_(firmwareVersion) {}

HRESULT ExtensionUnit::Set(uint32_t selector, const uint8_t* data, uint32_t length) {
  // The SET path never writes into the caller's buffer.
  HRESULT result = Handle(true, selector, const_cast<uint8_t*>(data), length, nullptr);
  // Only a successful one-byte SET of 1 on the boot-loader selector fires the listener. It is
  // copied under the lock and called after the lock is released.
  if (SUCCEEDED(result) && selector == kSelBootLoader && data != nullptr && length == 1 && data[0] == 1) {
    std::function<void()> listener;
    {
      std::lock_guard lock(mutex_);
      listener = bootLoaderListener_;
    }
    if (listener) listener();
  }
  return result;
}

void ExtensionUnit::SetBootLoaderListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  bootLoaderListener_ = std::move(listener);
}

HRESULT ExtensionUnit::Get(uint32_t selector, uint8_t* data, uint32_t length, uint32_t* returned) {
  return Handle(false, selector, data, length, returned);
}

HRESULT ExtensionUnit::Handle(bool set, uint32_t selector, uint8_t* data, uint32_t length, uint32_t* returned) {
  // returned is zeroed first, so every failure path reports no bytes.
  if (returned != nullptr) *returned = 0;
  // The in-flight count and this compare-exchange loop record the most requests inside Handle at
  // once; the loop retries only while this count still exceeds the recorded peak.
  int now = ++inFlight_;
  int seen = maxInFlight_.load();
  while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
  }

  ExtensionUnitRequest request;
  request.set = set;
  request.selector = selector;
  request.length = length;
  // A SET keeps its payload here; a GET's data is filled in below, once answered.
  if (set && data != nullptr) request.data.assign(data, data + length);

  std::function<void(const ExtensionUnitRequest&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  // The hook runs outside the lock and before the request is handled, so it sees no result yet and
  // other requests can proceed meanwhile.
  if (hook) hook(request);

  {
    std::lock_guard lock(mutex_);
    HRESULT result;
    std::optional<uint32_t> replyLength;
    // Null data with a nonzero length fails before faults or handlers are consulted.
    if (data == nullptr && length > 0) {
      result = kWrongLength;
    } else if (!TakeFault(set, selector, result)) {
      if (!set) replyLength = TakeShortReply(selector);
      if (set) {
        result = HandleSet(selector, data, length);
      } else if (replyLength) {
        // The firmware answers, but with fewer bytes than asked for.
        std::vector<uint8_t> reply(length);
        // The handler fills a full-length scratch buffer and only the first replyLength bytes
        // reach the caller. Example: an 8-byte frame-info GET with a short reply of 4 returns just
        // the frame count.
        result = HandleGet(selector, reply.data(), length);
        if (SUCCEEDED(result)) std::copy_n(reply.begin(), std::min(*replyLength, length), data);
      } else {
        result = HandleGet(selector, data, length);
      }
    }
    // returned and the recorded data use the shortened length; a failed GET records no data.
    const uint32_t answered = replyLength ? std::min(*replyLength, length) : length;
    request.result = result;
    if (!set && SUCCEEDED(result)) {
      request.data.assign(data, data + answered);
      if (returned != nullptr) *returned = answered;
    }
    requests_.push_back(std::move(request));
    --inFlight_;
    return result;
  }
}

std::optional<uint32_t> ExtensionUnit::TakeShortReply(uint32_t selector) {
  for (auto it = shortReplies_.begin(); it != shortReplies_.end(); ++it) {
    if (it->selector != selector) continue;
    const uint32_t replyLength = it->replyLength;
    // The first matching entry is used, and it is removed once its count runs out.
    if (--it->remaining <= 0) shortReplies_.erase(it);
    return replyLength;
  }
  return std::nullopt;
}

bool ExtensionUnit::TakeFault(bool set, uint32_t selector, HRESULT& result) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // An unset set or selector field matches any request, and the first matching fault in
    // insertion order wins.
    if (it->set && *it->set != set) continue;
    if (it->selector && *it->selector != selector) continue;
    result = it->result;
    // A fault whose remaining count is above zero expires after that many hits; zero or less keeps
    // it until ClearFaults.
    if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
    return true;
  }
  return false;
}

HRESULT ExtensionUnit::HandleSet(uint32_t selector, const uint8_t* data, uint32_t length) {
  switch (selector) {
    case kSelBootLoader:
    case kSelRestartUvc:
    case kSelProfileFlag:
    case kSelModuleMcuMode:
      // This first switch checks each selector's fixed length and answers the multi-byte and
      // read-only ones; only one-byte commands reach the second switch.
      if (length != 1) return kWrongLength;
      break;
    case kSelRegister:
      if (length != 5) return kWrongLength;
      return RegisterCommand(data);
    case kSelI2cTunnel:
      // The tunnel accepts only packets of exactly the tunnel size for the current firmware
      // version.
      if (length != TunnelSizeLocked()) return kWrongLength;
      return TunnelTransfer(data, length);
    case kSelFirmwareVersion:
    case kSelSensorUniqueId:
    case kSelFrameInfo: return kRequestStalled;  // read-only controls
    default: return kControlNotFound;
  }

  uint8_t value = data[0];
  switch (selector) {
    case kSelBootLoader: ++bootLoaderRequests_; return S_OK;
    case kSelRestartUvc: ++uvcRestarts_; return S_OK;
    case kSelProfileFlag: return ProfileCommand(value);
    default:  // module microcontroller mode
      // The mode takes only 0 or 1; the listener runs while the unit's lock is held.
      if (value > 1) return kRequestStalled;
      moduleMcuMode_ = value;
      if (moduleMcuModeListener_) moduleMcuModeListener_(value);
      return S_OK;
  }
}

HRESULT ExtensionUnit::HandleGet(uint32_t selector, uint8_t* data, uint32_t length) {
  switch (selector) {
    case kSelFirmwareVersion:
      if (length != firmwareVersion_.size()) return kWrongLength;
      std::copy(firmwareVersion_.begin(), firmwareVersion_.end(), data);
      return S_OK;
    case kSelSensorUniqueId:
      if (length != sensorUniqueId_.size()) return kWrongLength;
      std::copy(sensorUniqueId_.begin(), sensorUniqueId_.end(), data);
      return S_OK;
    case kSelRegister:
      if (length != registerReply_.size()) return kWrongLength;
      std::copy(registerReply_.begin(), registerReply_.end(), data);
      return S_OK;
    case kSelI2cTunnel: {
      uint32_t size = TunnelSizeLocked();
      if (length != size) return kWrongLength;
      // Before any transfer the buffer is empty and the resize makes the GET return zeros; after
      // one it echoes the last packet with any read data in it.
      tunnelBuffer_.resize(size, 0);
      std::memcpy(data, tunnelBuffer_.data(), size);
      return S_OK;
    }
    case kSelFrameInfo:
      if (length != 8) return kWrongLength;
      // Eight bytes: the frame count, then the timestamp, each big-endian.
      PutBigEndian32(data, frameCount_);
      PutBigEndian32(data + 4, timestamp_);
      return S_OK;
    case kSelBootLoader:
    case kSelRestartUvc:
    case kSelProfileFlag:
    case kSelModuleMcuMode: return kRequestStalled;  // commands, nothing to read back
    default: return kControlNotFound;
  }
}

// Packet: [address << 1 | read, width w, register (w bytes), length n (2 bytes), data].
// The reply echoes the packet with read data at 4 + w.
HRESULT ExtensionUnit::TunnelTransfer(const uint8_t* packet, uint32_t size) {
  // The packet is kept before it is checked, so even a stalled transfer leaves it for the next
  // GET.
  tunnelBuffer_.assign(packet, packet + size);
  uint8_t address = packet[0] >> 1;
  bool read = (packet[0] & 1) != 0;
  int width = packet[1];
  if (width != 1 && width != 2 && width != 4) return kRequestStalled;
  uint32_t reg = BigEndian(packet + 2, width);
  // Example: the packet [0x21, 2, 0x30, 0x1A, 0x00, 0x04, ...] reads 4 bytes from device 0x10 at
  // register 0x301A, with the data at offset 6.
  uint32_t count = BigEndian(packet + 2 + width, 2);
  uint32_t dataOffset = 4 + static_cast<uint32_t>(width);
  // The data must fit inside the packet; a read's bytes land in tunnelBuffer_ at dataOffset.
  if (dataOffset + count > size) return kRequestStalled;

  // A device that does not acknowledge stalls the request.
  bool ok = read ? bus_.Read(address, reg, width, tunnelBuffer_.data() + dataOffset, count)
                 : bus_.Write(address, reg, width, packet + dataOffset, count);
  return ok ? S_OK : kRequestStalled;
}

// Image-processor register: [0x00, reg hi, reg lo, value hi, value lo] writes,
// [0x01, reg hi, reg lo, -, -] reads into the reply that GET returns.
HRESULT ExtensionUnit::RegisterCommand(const uint8_t* packet) {
  uint8_t op = packet[0];
  if (op > 1) return kRequestStalled;
  uint32_t reg = BigEndian(packet + 1, 2);
  // The reply echoes the command, so a read's GET returns the op and the register, with the value
  // in bytes 3 and 4.
  std::copy(packet, packet + 5, registerReply_.begin());
  if (op == 0) return bus_.Write(ispAddress_, reg, 2, packet + 3, 2) ? S_OK : kRequestStalled;
  return bus_.Read(ispAddress_, reg, 2, registerReply_.data() + 3, 2) ? S_OK : kRequestStalled;
}

std::array<uint8_t, 4> ExtensionUnit::FirmwareVersion() const {
  std::lock_guard lock(mutex_);
  return firmwareVersion_;
}

void ExtensionUnit::SetFirmwareVersion(std::array<uint8_t, 4> version) {
  std::lock_guard lock(mutex_);
  firmwareVersion_ = version;
}

uint32_t ExtensionUnit::TunnelSize() const {
  std::lock_guard lock(mutex_);
  return TunnelSizeLocked();
}

uint32_t ExtensionUnit::TunnelSizeLocked() const {
  // Example: version 24.7 gives 256, 23.11 gives 512, 23.12 gives 256.
  return firmwareVersion_[0] > 23 || firmwareVersion_[1] > 11 ? 256 : 512;
}

void ExtensionUnit::SetImageProcessorAddress(uint8_t address) {
  std::lock_guard lock(mutex_);
  // An I2C device address has seven bits, so the top bit is dropped.
  ispAddress_ = address & 0x7F;
}

uint8_t ExtensionUnit::ImageProcessorAddress() const {
  std::lock_guard lock(mutex_);
  return ispAddress_;
}

void ExtensionUnit::SetSensorUniqueId(std::array<uint8_t, 16> id) {
  std::lock_guard lock(mutex_);
  sensorUniqueId_ = id;
}

void ExtensionUnit::SetFrameInfo(uint32_t frameCount, uint32_t timestamp) {
  std::lock_guard lock(mutex_);
  frameCount_ = frameCount;
  timestamp_ = timestamp;
  // Clearing the carried remainder makes the next frame count from a whole millisecond.
  timestampRemainder_ = std::chrono::nanoseconds(0);
}

void ExtensionUnit::FrameDelivered(std::chrono::nanoseconds frameDuration) {
  std::lock_guard lock(mutex_);
  ++frameCount_;
  // Whole milliseconds, carrying the rest so that the clock does not drift.
  timestampRemainder_ += frameDuration;
  // Example: at 33,333,333 ns per frame the timestamp grows by 33, 33, 33, then 34 ms; the carried
  // fraction supplies the extra millisecond.
  auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(timestampRemainder_);
  timestamp_ += static_cast<uint32_t>(whole.count());
  timestampRemainder_ -= whole;
}

void ExtensionUnit::SetModuleMcuModeListener(std::function<void(uint8_t)> listener) {
  std::lock_guard lock(mutex_);
  moduleMcuModeListener_ = std::move(listener);
}

int ExtensionUnit::UvcRestartCount() const {
  std::lock_guard lock(mutex_);
  return uvcRestarts_;
}

int ExtensionUnit::BootLoaderRequestCount() const {
  std::lock_guard lock(mutex_);
  return bootLoaderRequests_;
}

uint8_t ExtensionUnit::ModuleMcuMode() const {
  std::lock_guard lock(mutex_);
  return moduleMcuMode_;
}

std::vector<ExtensionUnitRequest> ExtensionUnit::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ExtensionUnit::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void ExtensionUnit::AddFault(const ExtensionUnitFault& fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

void ExtensionUnit::AddShortReply(uint32_t selector, uint32_t replyLength, int count) {
  std::lock_guard lock(mutex_);
  // A count of zero or less registers nothing.
  if (count > 0) shortReplies_.push_back({selector, replyLength, count});
}

void ExtensionUnit::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  shortReplies_.clear();
}

void ExtensionUnit::SetRequestHook(std::function<void(const ExtensionUnitRequest&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

// Reads the atomic peak without taking the lock.
int ExtensionUnit::MaxConcurrentRequests() const { return maxInFlight_.load(); }

}  // namespace kysim
