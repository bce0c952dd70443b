// Stands in for a started program: appends who started it (KYVERO_STARTED_AS:
// "caller" or "desktop user"), its working folder and arguments, tab-separated,
// as one line to the file named by KYVERO_RECORDER_LOG.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  const char* log = std::getenv("KYVERO_RECORDER_LOG");
  if (log == nullptr) return 2;
  char folder[4096] = {};
  if (getcwd(folder, sizeof(folder)) == nullptr) return 3;
  const char* startedAs = std::getenv("KYVERO_STARTED_AS");
  std::ofstream out(log, std::ios::app);
  out << (startedAs != nullptr ? startedAs : "") << '\t' << folder;
  for (int i = 1; i < argc; ++i) out << '\t' << argv[i];
  out << '\n';
  return out ? 0 : 4;
}
