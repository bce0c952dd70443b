// The one way the viewer ends a QSaveFile. This Qt's commit() misses an error
// of its final buffer flush (a disk filling at the last bytes) and would put a
// cut file in place: flush and check first, and cancel on any error.
#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Flushes, checks and commits; on any error the file is cancelled, the
// target stays as it was, error (when given) gets the first error's text
// and the result is false.
bool commitSaveFile(QSaveFile& file, QString* error = nullptr);

// Writes bytes into an open save file, then commitSaveFile.
bool writeAndCommitSaveFile(QSaveFile& file, const QByteArray& bytes, QString* error = nullptr);
