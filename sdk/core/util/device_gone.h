// The platform results that say a device has left the system: once one of
// them is answered, nothing sent to that device's source will reach it.
#pragma once

#include "platform/media_foundation.h"

inline bool IsDeviceGone(HRESULT hr) {
  return hr == MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED || hr == HRESULT_FROM_WIN32(ERROR_DEVICE_REMOVED) ||
         hr == HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
}
