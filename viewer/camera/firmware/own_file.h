// Files of an update's own: each update downloads or copies its firmware into
// a new, uniquely named file, so that what is checked is what is written and
// no other update (of this viewer or another on the account) reaches it.
#pragma once

#include <QString>
#include <QtGlobal>

// A new empty file in folder named stem-XXXXXX.suffix, the folder made when
// missing; "" when none can be made.
QString reserveOwnFile(const QString& folder, const QString& stem, const QString& suffix);

// A copy of path in a new own file as above; "" (with why in *error) when path
// cannot be read, holds more than maxBytes, or the copy cannot be written.
QString copyToOwnFile(const QString& path, const QString& folder, const QString& stem, const QString& suffix,
                      qint64 maxBytes, QString* error);
