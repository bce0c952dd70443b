// The camera-held profile of a PAXS module (ZTS cameras): the record at
// register 0x4100 of the module's header device.
#pragma once

#include <cstdint>
#include <memory>

#include "firmware/osp_profile.h"

class PAXSOSPProfile : public OSPProfile {
 public:
  static constexpr uint16_t kRecordRegister = 0x4100;

  PAXSOSPProfile(KxKyveroCamera& camera, FlagCommand sendFlag);

  int GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>& record) override;
  int GetOSPProfileFlag(int& flag) override;
};
