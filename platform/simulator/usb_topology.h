// Simulated USB tree (host controllers, hubs, ports, link speeds) and
// device-setup database (instance ids, container ids).
#pragma once

#include "platform/export.h"

namespace kysim {

class KYVERO_EXPORT UsbTopology {
 public:
  void Reset();
};

}  // namespace kysim
