// The stand-in's plain files and folders, and what tests see of their flushes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "linux/handle_table.h"

namespace platform_linux {

// Opens a plain file or folder for CreateFile; null with `error` set when it cannot.
std::shared_ptr<HandleObject> OpenPlainFile(const OpenRequest& request, DWORD& error);

// What reaches the disk, called before each such call is carried out: "flush"
// with the file or folder, "move" with the new name, "link" with the link made,
// "delete" with the file.
struct FileCall {
  std::string call;
  std::string path;
  std::string from;  // a move's or a link's existing name
  DWORD flags = 0;
};
using FileCallObserver = std::function<void(const FileCall& call)>;
// Tests watch the calls of the whole process; an empty observer stops watching.
void SetFileCallObserver(FileCallObserver observer);

}  // namespace platform_linux
