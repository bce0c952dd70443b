// The parts of the boot-loader kit that do not depend on how the device is
// reached: the boot-loader probe and the splitting of long transfers.
#include <algorithm>

#include "platform/cyusb.h"

namespace {
constexpr LONG kMaxPiece = 0xFFFF;
}

bool CCyUSBDevice::IsBootLoaderRunning() {
  CCyControlEndPoint probe(this);
  probe.Direction = DIR_FROM_DEVICE;
  probe.ReqCode = 0xA0;
  UCHAR byte = 0;
  LONG length = 1;
  return probe.XferData(&byte, length) && length == 1;
}

bool CCyControlEndPoint::XferData(UCHAR* buf, LONG& len) {
  if (len < 0 || (len > 0 && buf == nullptr)) return false;
  if (len == 0) return device_->Transfer(*this, buf, 0);
  LONG done = 0;
  while (done < len) {
    const LONG piece = std::min(kMaxPiece, len - done);
    if (!device_->Transfer(*this, buf + done, piece)) {
      len = done;
      return false;
    }
    done += piece;
  }
  len = done;
  return true;
}
