// What a viewer slot knows of its open camera, and the rules that turn the
// camera's raw identity data into the texts the pages show.
#pragma once

#include <QString>

#include <cstddef>
#include <string>

#include "kx_enums.h"
#include "kx_header.h"

struct CameraInfo {
  QString name{""};
  QString listName{""};
  QString location{""};
  int deviceIdx = -1;
  int pendingProfileIdx = -1;
  QString uid{""};
  QString productId{""};
  QString productName{""};
  QString colorSpace{""};
  QString ispVersion;  // null until read
  QString uvcVersion;
  QString paxsVersion;
  bool uvcMode = true;
  bool isKyveroCam = false;
  bool isMipi = false;
  bool isPAXS = false;
  int ospFlagResult = 0;
  int ospFlag = 0;
  bool headerRead = false;
  int usbSpeed = KX_USB_UNKNOWN_SPEED;
};

// Dotted versions compared field by field; a missing field counts 0.
// 1 when a is greater, -1 when smaller, 0 when equal.
int compareVersion(const std::string& a, const std::string& b);

QString usbSpeedText(int speed);

// A zero-padded text field of a header, never read past its size (an erased
// module has no zero byte in it).
QString headerText(const char* field, size_t size);

// Splits "VID_xxxx&PID_xxxx" into its two ids, dropping the 4-character
// prefix of each part. False, with both ids empty, when there is no "&" or a
// part is shorter than its prefix.
bool splitHardwareId(const std::string& hardwareId, QString& vendorId, QString& productId);

// Fill the header fields of the record: version text, product name (V2);
// colour, product name, UID, composed version (V3). Both set headerRead.
void applyHeaderV2(const KxHeaderV2& header, CameraInfo& info);
// False when the UID could not be read (erased check sum); the rest is filled anyway.
bool applyHeaderV3(const KxHeaderV3& header, CameraInfo& info);
