// A Windows program that loads KyveroSDK.dll at run time, as a plug-in host
// does: ten times LoadLibrary, the greeting through GetProcAddress by its
// decorated name, FreeLibrary. Each round must come back, and the process
// must end at once afterwards.
//
//   kyvero_windows_reload_program <folder of KyveroSDK.dll>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// void HelloKyveroSDK() as g++ names it.
constexpr const char* kHelloSymbol = "_Z14HelloKyveroSDKv";
constexpr int kRounds = 10;

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  const std::string dll = folder + "\\KyveroSDK.dll";
  for (int round = 1; round <= kRounds; ++round) {
    HMODULE module = LoadLibraryA(dll.c_str());
    if (module == nullptr) {
      std::printf("FAILED: round %d: LoadLibrary(%s): error %lu\n", round, dll.c_str(), GetLastError());
      return 1;
    }
    using Hello = void (*)();
    auto hello = reinterpret_cast<Hello>(reinterpret_cast<void*>(GetProcAddress(module, kHelloSymbol)));
    if (hello == nullptr) {
      std::printf("FAILED: round %d: no %s\n", round, kHelloSymbol);
      return 1;
    }
    hello();
    if (!FreeLibrary(module)) {
      std::printf("FAILED: round %d: FreeLibrary: error %lu\n", round, GetLastError());
      return 1;
    }
    std::printf("ok: round %d loaded, greeted and freed\n", round);
    std::fflush(stdout);
  }
  std::printf("reload program: %d rounds done\n", kRounds);
  return 0;
}
