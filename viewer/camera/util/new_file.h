// Files the viewer names by the local time (photos, recordings). Local time
// repeats (the autumn hour, a clock set back), and several slots save in the
// same millisecond: such a file is only ever created, never replaced.
#pragma once

#include <QFile>
#include <QString>

// Creates folder/stem.extension where no file of that name is, else the first
// free folder/stem-N.extension (N from 1), and leaves it open for writing.
// False when the folder takes no file; the file's name is then the last tried
// and systemError (when given) the system's error number of that refusal.
bool createNewFile(QFile& file, const QString& folder, const QString& stem, const QString& extension,
                   int* systemError = nullptr);
