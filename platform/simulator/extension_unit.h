// The vendor extension unit of a maker's camera: the USB controller firmware's
// answers to SET_CUR / GET_CUR requests by selector, the I2C tunnel to the bus
// behind the controller, and the record of every request it received.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/com.h"
#include "platform/export.h"

namespace kysim {

class I2cBus;

// The unit as the camera's descriptors announce it.
extern KYVERO_EXPORT const GUID kExtensionUnitGuid;  // {6FF33D97-7A1F-4C0D-B2D2-59FB178964C5}
constexpr uint32_t kExtensionUnitNode = 2;

// Answers of the driver stack when the camera refuses a request.
constexpr HRESULT kControlNotFound = static_cast<HRESULT>(0x80070490u);  // selector not implemented
constexpr HRESULT kRequestStalled = static_cast<HRESULT>(0x8007001Fu);   // the device stalled the request
constexpr HRESULT kWrongLength = static_cast<HRESULT>(0x80070057u);      // length differs from the control's

// One request as the camera received it.
struct ExtensionUnitRequest {
  bool set = false;  // SET_CUR, else GET_CUR
  uint32_t selector = 0;
  uint32_t length = 0;        // bytes sent (SET) or asked for (GET)
  std::vector<uint8_t> data;  // SET: the bytes received; GET: the bytes answered (empty on failure)
  HRESULT result = S_OK;
};

// Makes matching requests fail with a chosen result and no effect.
struct ExtensionUnitFault {
  std::optional<bool> set;           // direction; any when empty
  std::optional<uint32_t> selector;  // any when empty
  HRESULT result = kRequestStalled;
  int remaining = -1;  // requests still to fail; -1 for ever
};

class KYVERO_EXPORT ExtensionUnit {
 public:
  ExtensionUnit(I2cBus& bus, std::array<uint8_t, 4> firmwareVersion);

  HRESULT Set(uint32_t selector, const uint8_t* data, uint32_t length);
  // `returned`: how many bytes the reply carried.
  HRESULT Get(uint32_t selector, uint8_t* data, uint32_t length, uint32_t* returned = nullptr);

  // Firmware version (selector 1); it fixes the tunnel's buffer size.
  std::array<uint8_t, 4> FirmwareVersion() const;
  void SetFirmwareVersion(std::array<uint8_t, 4> version);
  // 256 bytes from version 24 or minor 12 on, else 512.
  uint32_t TunnelSize() const;

  // 7-bit address of the image processor that selector 5 reaches.
  void SetImageProcessorAddress(uint8_t address);
  uint8_t ImageProcessorAddress() const;

  void SetSensorUniqueId(std::array<uint8_t, 16> id);
  // Selector 8: frame count and a millisecond time stamp of the stream.
  void SetFrameInfo(uint32_t frameCount, uint32_t timestamp);
  void FrameDelivered(std::chrono::nanoseconds frameDuration);

  // The line to the sensor module's microcontroller that selector 12 drives
  // (1 boot-strap loader, 0 application); called under the unit's lock.
  void SetModuleMcuModeListener(std::function<void(uint8_t)> listener);

  // Called after the firmware accepted the request to restart as the boot
  // loader (selector 2 = 1), outside the unit's lock.
  void SetBootLoaderListener(std::function<void()> listener);

  // What the firmware was told to do.
  int UvcRestartCount() const;
  int BootLoaderRequestCount() const;
  uint8_t ModuleMcuMode() const;

  // The camera-held profile record (selector 7) lives in the sensor module:
  // PAXS modules at 0x48:0x4100, PAXI modules in the EEPROM right behind the
  // boot content the header names. Writes the record composed from the
  // module's current registers with flag byte 0, as a module leaves the
  // factory; fails when the record has no place.
  HRESULT StoreFactoryProfileRecord();
  // The 84 bytes as the module holds them, read over the bus; empty when
  // they cannot be reached.
  std::vector<uint8_t> ProfileRecord();
  // Puts any byte at the record's flag place (0xFF: an erased record), as
  // the host's flag command never would; no bus traffic. False without a place.
  bool LoadProfileFlagByte(uint8_t byte);

  std::vector<ExtensionUnitRequest> Requests() const;
  void ClearRequests();
  void AddFault(const ExtensionUnitFault& fault);
  // The next `count` GET requests of the selector succeed but answer only
  // `replyLength` bytes, leaving the rest of the caller's buffer as it was.
  void AddShortReply(uint32_t selector, uint32_t replyLength, int count = 1);
  // Drops the faults and the short replies.
  void ClearFaults();

  // Called for every request while it is in progress, outside the unit's lock.
  void SetRequestHook(std::function<void(const ExtensionUnitRequest&)> hook);
  // The most requests ever in progress at once.
  int MaxConcurrentRequests() const;

 private:
  HRESULT Handle(bool set, uint32_t selector, uint8_t* data, uint32_t length, uint32_t* returned);
  HRESULT HandleSet(uint32_t selector, const uint8_t* data, uint32_t length);
  HRESULT HandleGet(uint32_t selector, uint8_t* data, uint32_t length);
  HRESULT TunnelTransfer(const uint8_t* packet, uint32_t size);
  HRESULT RegisterCommand(const uint8_t* packet);
  bool TakeFault(bool set, uint32_t selector, HRESULT& result);
  std::optional<uint32_t> TakeShortReply(uint32_t selector);
  uint32_t TunnelSizeLocked() const;
  // Selector 7: 0 and 1 write the flag byte, 2 saves the current settings.
  HRESULT ProfileCommand(uint8_t value);
  // The record's place: the module's memory device, register and whether it
  // is the PAXS module (else the PAXI EEPROM, split over two devices).
  struct ProfilePlace {
    bool paxs = false;
    uint64_t offset = 0;
  };
  bool FindProfilePlace(ProfilePlace& place);
  bool ComposeProfileRecord(bool paxs, std::vector<uint8_t>& record);
  bool WriteProfileBytes(const ProfilePlace& place, const uint8_t* data, size_t length);
  bool ReadProfileBytes(const ProfilePlace& place, uint8_t* data, size_t length);

  I2cBus& bus_;
  mutable std::mutex mutex_;
  std::array<uint8_t, 4> firmwareVersion_;
  std::array<uint8_t, 16> sensorUniqueId_{};
  uint8_t ispAddress_ = 0x3D;
  std::vector<uint8_t> tunnelBuffer_;
  std::array<uint8_t, 5> registerReply_{};
  uint32_t frameCount_ = 0;
  uint32_t timestamp_ = 0;
  std::chrono::nanoseconds timestampRemainder_{0};
  std::function<void(uint8_t)> moduleMcuModeListener_;
  std::function<void()> bootLoaderListener_;
  int uvcRestarts_ = 0;
  int bootLoaderRequests_ = 0;
  uint8_t moduleMcuMode_ = 0;
  std::vector<ExtensionUnitRequest> requests_;
  std::vector<ExtensionUnitFault> faults_;
  struct ShortReply {
    uint32_t selector;
    uint32_t replyLength;
    int remaining;
  };
  std::vector<ShortReply> shortReplies_;
  std::function<void(const ExtensionUnitRequest&)> hook_;
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
};

}  // namespace kysim
