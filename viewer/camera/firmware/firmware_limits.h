// The largest firmware files the SDK's checks accept, by kind: a download or
// a chosen file past them cannot be written and is not read further.
#pragma once

#include <QtGlobal>

// A ZTI module's boot data fills at most its 128 KiB EEPROM.
inline constexpr qint64 kMaxZtiSensorFileBytes = 0x20000;
// A ZTS module's firmware file (control image and boot data).
inline constexpr qint64 kMaxZtsSensorFileBytes = qint64{16} << 20;
// A USB-controller (FX3) image.
inline constexpr qint64 kMaxBridgeImageBytes = qint64{16} << 20;
