// A host program of the shared library, for what only a whole process shows:
// its exit and its forks. It loads the library (through library_probe_host)
// after registering its own exit handlers, as a plug-in host or a language
// runtime does. One mode per run:
//   late-reads     an exit handler reads every ISP control, lists the cameras
//                  and reads a control through the older interface after main
//                  returned and the library's own exit work is done
//   reader-thread  main returns while a thread of the host reads controls and
//                  lists the cameras; an exit handler (a host stopping its
//                  workers) lets it go on for a while after the library's own
//                  exit work, then joins it
//   fork-exit idle|open|stream|stream-release
//                  forks with the library loaded and unused, with a camera
//                  open and logging, or streaming; the child calls exit(0),
//                  after stopping and releasing the cameras it inherited
//                  (stream-release)
//   fork-calls N   the child makes N older-interface calls that each log one
//                  error ("child-<i>" in the line), the parent some of its own
// Prints what it did on stdout ("probe: ..."); exits 0 when every step
// answered as expected, 1 naming the step that did not.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Host {
  int (*openZtiCamera)();
  int (*readEverything)();
  int (*logOneError)(const char*);
  int (*startStreaming)();
  int (*grabFrame)();
  int (*stopStreaming)();
  int (*releaseCameras)();
};
Host host{};

bool forkedChild = false;

std::atomic<int> rounds{0};
std::atomic<bool> stopReader{false};
std::thread* reader = nullptr;

[[noreturn]] void Fail(const std::string& step) {
  std::fprintf(stderr, "FAILED: %s\n", step.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void Check(int result, const char* step) {
  if (result < 0) Fail(step);
}

template <typename F>
void Bind(F& function, void* module, const char* name) {
  function = reinterpret_cast<F>(dlsym(module, name));
  if (function == nullptr) Fail(std::string("dlsym ") + name);
}

void LoadLibrary() {
  void* module = dlopen(KYVERO_SDK_LIBRARY_PROBE_HOST, RTLD_NOW);
  if (module == nullptr) Fail(std::string("dlopen: ") + dlerror());
  Bind(host.openZtiCamera, module, "ProbeOpenZtiCamera");
  Bind(host.readEverything, module, "ProbeReadEverything");
  Bind(host.logOneError, module, "ProbeLogOneError");
  Bind(host.startStreaming, module, "ProbeStartStreaming");
  Bind(host.grabFrame, module, "ProbeGrabFrame");
  Bind(host.stopStreaming, module, "ProbeStopStreaming");
  Bind(host.releaseCameras, module, "ProbeReleaseCameras");
}

void LateReads() {
  const int read = host.readEverything();
  Check(read, "late reads");
  std::printf("probe: late reads %d\n", read);
  std::fflush(stdout);
}

// A host stopping its worker threads at exit, as a thread pool does.
void StopReader() {
  const int atExit = rounds.load();
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (rounds.load() < atExit + 5 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stopReader = true;
  reader->join();
  std::printf("probe: reader went on for %d rounds after main\n", rounds.load() - atExit);
  std::fflush(stdout);
}

// Waits for the child up to a bound; kills it when it has not ended.
void WaitBounded(pid_t child, const char* what) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) Fail(std::string("waitpid for ") + what);
    if (Clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      Fail(std::string(what) + ": the child did not end");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(std::string(what) + ": the child failed");
}

void LogErrors(const std::string& prefix, int count) {
  for (int i = 0; i < count; ++i) Check(host.logOneError((prefix + std::to_string(i)).c_str()), "logged call");
}

int ForkExit(const std::string& state) {
  LoadLibrary();
  const bool streaming = state == "stream" || state == "stream-release";
  if (state == "open" || streaming) {
    Check(host.openZtiCamera(), "open");
    Check(host.readEverything(), "reads");
    LogErrors("parent-", 50);
  }
  if (streaming) {
    Check(host.startStreaming(), "start streaming");
    Check(host.grabFrame(), "frame");
  }
  // The library's threads are busy or idle, as they happen to be.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    forkedChild = true;
    if (state == "stream-release") Check(host.releaseCameras(), "releasing in the child");
    std::exit(0);
  }
  WaitBounded(child, "fork-exit");
  if (streaming) {
    Check(host.grabFrame(), "frame after the fork");
    Check(host.stopStreaming(), "stop streaming");
  }
  std::printf("probe: child of a %s parent ended\n", state.c_str());
  return 0;
}

int ForkCalls(int calls) {
  LoadLibrary();
  LogErrors("parent-before-", 100);
  const pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    forkedChild = true;
    LogErrors("child-", calls);
    std::exit(0);
  }
  LogErrors("parent-after-", 100);
  WaitBounded(child, "fork-calls");
  std::printf("probe: child made %d calls\n", calls);
  return 0;
}

}  // namespace

// Under LeakSanitizer: a forked child has none of its parent's other threads,
// so what only their stacks hold would be reported as leaked at its exit.
extern "C" int __lsan_is_turned_off() { return forkedChild ? 1 : 0; }

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "late-reads") {
    std::atexit(LateReads);
    LoadLibrary();
    Check(host.openZtiCamera(), "open");
    const int read = host.readEverything();
    Check(read, "reads in main");
    std::printf("probe: reads in main %d\n", read);
    return 0;
  }
  if (what == "reader-thread") {
    std::atexit(StopReader);
    LoadLibrary();
    Check(host.openZtiCamera(), "open");
    reader = new std::thread([] {
      while (!stopReader) {
        Check(host.readEverything(), "reads on the host's thread");
        ++rounds;
      }
    });
    while (rounds.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  }
  if (what == "fork-exit" && argc > 2) return ForkExit(argv[2]);
  if (what == "fork-calls" && argc > 2) return ForkCalls(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: %s late-reads | reader-thread | fork-exit idle|open|stream|stream-release | fork-calls N\n", argv[0]);
  return 2;
}
