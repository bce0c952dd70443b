// The boot-data header of a sensor module as the text lines the header reader
// shows; the first line names the header version.
#pragma once

#include <QByteArray>
#include <QStringList>

#include "kx_header.h"

QStringList headerV2Text(const KxHeaderV2& header);
QStringList headerV3Text(const KxHeaderV3& header);

// Two upper-case hex digits per byte.
QString hexBytes(const QByteArray& bytes);
// The colour and package characters of a V3 header.
QStringList sensorTypeTexts(const KxHeaderV3& header);
