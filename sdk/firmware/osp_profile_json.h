// The camera-held profile record as a profile document: compact JSON text
// with both control sets in the units of the interface's controls. The two
// module families share the layout but not the ISP register encodings.
#pragma once

#include <string>

#include "firmware/osp_profile_record.h"

// PAXS modules store ISP values with an offset, PAXI modules signed.
enum class OSPProfileFamily { PAXS, PAXI };

// listsYuy2: the camera's format list has a YUY2 format (pixel-format code 80
// then reads "YUY2" instead of "UYVY").
std::string OSPProfileJson(const OSPProfileRecord& record, OSPProfileFamily family, bool listsYuy2);
