#include "simulator/usb_topology.h"

namespace kysim {

void UsbTopology::Reset() {}

}  // namespace kysim
