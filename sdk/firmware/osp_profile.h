// The camera-held profile of a maker camera's sensor module: its record read
// from the module, its flag, and its export as a profile document. The
// camera is told through one extension-unit command to enable, disable or
// save the profile; the SDK never writes the record itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "firmware/osp_profile_json.h"
#include "firmware/osp_profile_record.h"

class KxKyveroCamera;

class OSPProfile {
 public:
  // Sends the one-byte flag command (extension-unit selector 7, SET) to the camera.
  using FlagCommand = std::function<int(uint8_t flag)>;

  virtual ~OSPProfile();
  // On success the pointer holds a new record; unchanged on failure.
  virtual int GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>& record) = 0;
  virtual int GetOSPProfileConfig(std::string& json);
  virtual int GetOSPProfileFlag(int& flag) = 0;

  // 0 disable, 1 enable, 2 save the camera's current settings into the record.
  int SetOSPProfileFlag(int flag);
  // Only the three flags mean something to the module; nothing else goes out as a byte.
  static bool IsFlagValue(int flag) { return flag >= 0 && flag <= 2; }

 protected:
  OSPProfile(KxKyveroCamera& camera, OSPProfileFamily family, FlagCommand sendFlag);

  // First step of every operation: the module's header must be version 3 or
  // higher; logs under the calling operation's name and line.
  int CheckHeaderVersion(std::string_view function, int line);

  KxKyveroCamera& camera_;

 private:
  // Whether the camera lists a YUY2 format; looked at once, on MIPI cameras only.
  bool ListsYuy2();

  OSPProfileFamily family_;
  FlagCommand sendFlag_;
  std::mutex formatMutex_;
  bool formatListExamined_ = false;
  bool listsYuy2_ = false;
};
