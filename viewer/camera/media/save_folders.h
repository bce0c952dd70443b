// The folders photos and recordings go to. A fresh account often has no
// Pictures or Videos folder yet: the platform's default folder is made when it
// is needed; a folder the user chose is never made by the viewer.
#pragma once

#include <QString>

namespace save_folders {

// Makes `path` (with its parents) when it is the platform's writable pictures
// folder and does not exist; logs the creation. True when the folder exists afterwards.
bool prepareImageFolder(const QString& path);
// The same with the platform's writable movies folder.
bool prepareVideoFolder(const QString& path);

}  // namespace save_folders
