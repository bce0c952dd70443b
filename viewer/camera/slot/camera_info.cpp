/*
 * Turns a camera's raw identity data into the texts a slot shows. It compares dotted version
 * strings field by field, maps USB speed codes to rate texts and splits a hardware id into its
 * vendor and product ids. It also fills a CameraInfo record from a V2 or V3 header. The functions
 * share no state; both header appliers read the product name through headerText and set
 * headerRead.
 */
#include "camera/slot/camera_info.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

constexpr uint16_t kErasedChecksum = 0xFFFF;

// Digits are folded without checking them (letters count too); the value
// saturates instead of overflowing on long fields.
int64_t foldField(std::string_view field) {
  int64_t value = 0;
  for (char c : field) {
    int64_t next = 0;
    // A character below '0' adds a negative digit, so the value can fall below zero: "1a" folds to
    // 1*10+49 = 59.
    if (__builtin_mul_overflow(value, int64_t{10}, &next) ||
        __builtin_add_overflow(next, int64_t{c - '0'}, &next)) {
      return value < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    value = next;
  }
  return value;
}

// The next field of text from pos; false when the text is used up.
bool nextField(std::string_view text, size_t& pos, std::string_view& field) {
  // After a field that ended at the text's end, pos is size+1. "1." gives "1", then an empty field
  // (folding to 0), then false.
  if (pos > text.size() || text.empty()) return false;
  const size_t dot = text.find('.', pos);
  const size_t end = dot == std::string_view::npos ? text.size() : dot;
  field = text.substr(pos, end - pos);
  pos = end + 1;
  return true;
}

}  // namespace

int compareVersion(const std::string& a, const std::string& b) {
  size_t posA = 0;
  size_t posB = 0;
  for (;;) {
    std::string_view fieldA;
    std::string_view fieldB;
    const bool hasA = nextField(a, posA, fieldA);
    const bool hasB = nextField(b, posB, fieldB);
    // Fields are compared until both texts run out: "1.2" against "1.2.0" meets 0 against 0 in the
    // third round and returns 0.
    if (!hasA && !hasB) return 0;
    const int64_t valueA = hasA ? foldField(fieldA) : 0;
    const int64_t valueB = hasB ? foldField(fieldB) : 0;
    if (valueA > valueB) return 1;
    if (valueA < valueB) return -1;
  }
}

QString usbSpeedText(int speed) {
  switch (speed) {
    case KX_USB_LOW_SPEED: return "1.5Mbit/s";
    case KX_USB_FULL_SPEED: return "12Mbit/s";
    case KX_USB_HIGH_SPEED: return "480Mbit/s";
    case KX_USB_SUPER_SPEED: return "5Gbit/s";
    case KX_USB_SUPER_SPEED_PLUS: return "10Gbit/s";
    // Any other code.
    default: return "0Gbit/s";
  }
}

QString headerText(const char* field, size_t size) {
  const void* zero = std::memchr(field, 0, size);
  // Without a zero byte, the whole field is taken.
  const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - field) : size;
  return QString::fromUtf8(field, static_cast<qsizetype>(length));
}

bool splitHardwareId(const std::string& hardwareId, QString& vendorId, QString& productId) {
  constexpr size_t kPrefix = 4;
  vendorId.clear();
  productId.clear();
  const size_t amp = hardwareId.find('&');
  if (amp == std::string::npos) return false;
  const std::string vendorPart = hardwareId.substr(0, amp);
  const std::string productPart = hardwareId.substr(amp + 1);
  // "VID_1234&PID_5678" gives "1234" and "5678"; any further "&" stays in the product part.
  if (vendorPart.size() < kPrefix || productPart.size() < kPrefix) return false;
  vendorId = QString::fromStdString(vendorPart.substr(kPrefix));
  productId = QString::fromStdString(productPart.substr(kPrefix));
  return true;
}

void applyHeaderV2(const KxHeaderV2& header, CameraInfo& info) {
  info.ispVersion = QString::number(header.HeaderVersion);
  info.productName = headerText(header.ProductName, sizeof(header.ProductName));
  info.headerRead = true;
}

bool applyHeaderV3(const KxHeaderV3& header, CameraInfo& info) {
  info.colorSpace = QString(QChar::fromLatin1(header.SensorType[0]));
  info.productName = headerText(header.ProductName, sizeof(header.ProductName));
  // An erased check sum leaves info.uid as it was.
  const bool uidRead = header.FixChecksum != kErasedChecksum;
  if (uidRead) {
    QString uid;
    // Each fuse byte becomes two upper-case hex digits.
    for (uint8_t byte : header.SensorFuseID) uid += QString("%1").arg(byte, 2, 16, QChar('0')).toUpper();
    info.uid = uid;
  }
  info.ispVersion = QString("%1.%2.%3.%4")
                        .arg(header.QLFWVersion[0], 2, 10, QChar('0'))
                        .arg(header.QLFWVersion[1], 2, 10, QChar('0'))
                        .arg(header.VendorFWVersion, 3, 10, QChar('0'))
                        .arg(header.CustomNumber, 2, 10, QChar('0'));
  info.headerRead = true;
  return uidRead;
}
