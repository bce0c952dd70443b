/*
 * Turns the V2 and V3 sensor boot-data headers into labelled text lines, each list starting with
 * the bare version digit. Numbers are printed in decimal and checksums as upper-case hex of at
 * least four digits. Character fields are cut at their zero byte or at the array's end.
 */
#include "camera/firmware/header_text.h"

#include "camera/slot/camera_info.h"

namespace {

// The field width is a minimum: 0x1a gives "001A", and a value above 0xFFFF gives more than four
// digits.
QString hex4(uint32_t value) { return QString("%1").arg(value, 4, 16, QChar('0')).toUpper(); }

// Text fields end at their zero byte or at the end of the field, whichever comes first.
template <size_t N>
QString field(const char (&text)[N]) {
  // N is taken from the array's type, so headerText is never told to read past the field.
  return headerText(text, N);
}

}  // namespace

// For example, the bytes 0x0a 0xff give "0AFF".
QString hexBytes(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()).toUpper(); }

QStringList sensorTypeTexts(const KxHeaderV3& header) {
  // Each byte becomes one Latin-1 character; a zero byte still gives a one-character string, not
  // an empty one.
  return {QString(QChar::fromLatin1(header.SensorType[0])), QString(QChar::fromLatin1(header.SensorType[1]))};
}

QStringList headerV2Text(const KxHeaderV2& h) {
  return {"2",
          QString("Header Version: %1").arg(h.HeaderVersion),
          "Content Offset: " + QString::number(h.ContentOffset),
          "Product Name: " + field(h.ProductName),
          "Product Version: " + QString::number(h.ProductVersion),
          "Head Info: " + field(h.HeadInfo),
          "Lens Version: " + QString::number(h.LensVersion),
          "Content Version: " + QString::number(h.ContentVersion),
          "Content Checksum: " + hex4(h.ContentChecksum),
          "Content Len: " + QString::number(h.ContentLength),
          "Pll Bootdata Len: " + QString::number(h.PllBootdataLength)};
}

QStringList headerV3Text(const KxHeaderV3& h) {
  const QStringList type = sensorTypeTexts(h);
  // The whole fuse array is shown, zero bytes included.
  const QByteArray fuse(reinterpret_cast<const char*>(h.SensorFuseID), sizeof(h.SensorFuseID));
  // The lines follow the order of the header's fields, and the build date is split into six lines
  // in array order.
  return {"3",
          QString("Header Version: %1").arg(h.HeaderVersion),
          "Content Offset: " + QString::number(h.ContentOffset),
          "[Sensor Type] Color: " + type[0] + " Package: " + type[1],
          "Sensor FuseID: " + hexBytes(fuse),
          "Product Name: " + field(h.ProductName),
          "QL FW Version: " + QString::number(h.QLFWVersion[0]) + "." + QString::number(h.QLFWVersion[1]),
          "Fix Checksum: " + hex4(h.FixChecksum),
          "Lens ID: " + field(h.LensID),
          "Vendor FW Version: " + QString::number(h.VendorFWVersion),
          "Custom Number: " + QString::number(h.CustomNumber),
          "Build Year: " + QString::number(h.BuildDate[0]),
          "Build Month: " + QString::number(h.BuildDate[1]),
          "Build Day: " + QString::number(h.BuildDate[2]),
          "Build Hour: " + QString::number(h.BuildDate[3]),
          "Build Minute: " + QString::number(h.BuildDate[4]),
          "Build Second: " + QString::number(h.BuildDate[5]),
          "MIPI Datarate: " + QString::number(h.MIPIDataRate),
          "Content Len: " + QString::number(h.ContentLength),
          "Content Checksum: " + hex4(h.ContentChecksum),
          "Total Checksum: " + hex4(h.TotalChecksum)};
}
