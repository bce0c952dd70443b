// The shared library in a whole host process: calls from an exit handler and
// from a thread that outlives main, and forked children. Each case runs the
// probe program (library_probe/) in a process of its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

struct ProbeRun {
  bool ended = false;  // false: killed at the bound
  int exitCode = -1;   // -1 when it did not exit normally
  std::string out;
  std::string err;
};

class LibraryLifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("config/KxConfig.conf", "[ZTI]\nproducts = ZTI\n[ZTS]\nproducts = ZTS\n");
    // The older logger writes its file into logs/ of the current folder.
    dir.Write("logs/kycfg.ini", "[KyLog]\nLogPath=" + (dir / "logs").string() + "/\n");
  }

  // Runs the probe in the test folder; a probe that has not ended within the
  // bound is killed. Sanitizer options come with the environment.
  ProbeRun Run(const std::vector<std::string>& args) {
    const std::string outPath = (dir / "probe.out").string();
    const std::string errPath = (dir / "probe.err").string();
    std::vector<std::string> argv{KYVERO_SDK_LIBRARY_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const std::string folder = dir.Str();
    const std::string config = (dir / "config").string();
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      setenv("KYVERO_SIMULATED_CAMERAS", "generic,zti,zts", 1);
      setenv("KYVEROSDK_CONFIG_PATH", config.c_str(), 1);
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
      execv(raw[0], raw.data());
      _exit(127);
    }
    ProbeRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child) {
        run.ended = true;
        break;
      }
      if (done < 0 || std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (run.ended && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.out = kytest::ReadFile(outPath);
    run.err = kytest::ReadFile(errPath);
    return run;
  }

  // How often each "<prefix><n>" of the older logger's error lines occurs in its file.
  std::map<std::string, int> LoggedTags() {
    std::map<std::string, int> tags;
    std::istringstream lines(kytest::ReadFile(dir / "logs/kylog.txt"));
    const std::regex line(R"(.*\[error\] .*Open Bootdata File Fail! binfile path=missing/([a-z-]+[0-9]+)\.bin\r?)");
    for (std::string text; std::getline(lines, text);) {
      std::smatch m;
      if (std::regex_match(text, m, line)) ++tags[m[1].str()];
    }
    return tags;
  }

  kytest::TempDir dir;
};

// The end of a probe's output, where its own lines and any failure are.
std::string Tail(const ProbeRun& run) {
  auto tail = [](const std::string& text) { return text.size() > 2000 ? text.substr(text.size() - 2000) : text; };
  return "stdout ...\n" + tail(run.out) + "\nstderr ...\n" + tail(run.err);
}

int Number(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return -1;
  return std::stoi(m[1].str());
}

// After main returns, the library's tables, camera list and loggers stay
// usable for every call still made: from an exit handler registered before
// the host loaded the library (so it runs after the library's own exit work),
// and from a host thread that runs on until such a handler stops it. Under
// AddressSanitizer a read of freed memory fails the run.
TEST_F(LibraryLifetimeTest, CallsAfterMainReturnedFindTheLibraryWhole) {
  {
    SCOPED_TRACE("late-reads");
    const ProbeRun run = Run({"late-reads"});
    ASSERT_TRUE(run.ended) << Tail(run);
    EXPECT_EQ(run.exitCode, 0) << Tail(run);
    const int inMain = Number(run.out, R"(probe: reads in main (\d+))");
    EXPECT_GT(inMain, 20) << Tail(run);
    EXPECT_EQ(Number(run.out, R"(probe: late reads (\d+))"), inMain) << Tail(run);
  }
  {
    SCOPED_TRACE("reader-thread");
    const ProbeRun run = Run({"reader-thread"});
    ASSERT_TRUE(run.ended) << Tail(run);
    EXPECT_EQ(run.exitCode, 0) << Tail(run);
    EXPECT_GE(Number(run.out, R"(probe: reader went on for (\d+) rounds after main)"), 5) << Tail(run);
  }
}

// A forked child's exit never waits for a thread that only its parent has:
// with the library idle, with a camera open and logging, with it streaming,
// and when the child stops and releases the cameras it inherited.
TEST_F(LibraryLifetimeTest, ForkedChildEndsAtExit) {
  for (const std::string state : {"idle", "open", "stream", "stream-release"}) {
    SCOPED_TRACE(state);
    const ProbeRun run = Run({"fork-exit", state});
    ASSERT_TRUE(run.ended) << Tail(run);
    EXPECT_EQ(run.exitCode, 0) << Tail(run);
    EXPECT_NE(run.out.find("probe: child of a " + state + " parent ended"), std::string::npos) << Tail(run);
  }
}

// Every older-interface call of a forked child completes and is logged, far
// beyond the older logger's queue; the parent's lines are written once each,
// none of them again by the child.
TEST_F(LibraryLifetimeTest, ForkedChildsOlderInterfaceCallsAreAllLogged) {
  constexpr int kChildCalls = 10000;
  const ProbeRun run = Run({"fork-calls", std::to_string(kChildCalls)});
  ASSERT_TRUE(run.ended) << Tail(run);
  ASSERT_EQ(run.exitCode, 0) << Tail(run);
  const std::map<std::string, int> tags = LoggedTags();
  std::map<std::string, int> expected;
  for (int i = 0; i < kChildCalls; ++i) expected["child-" + std::to_string(i)] = 1;
  for (int i = 0; i < 100; ++i) {
    expected["parent-before-" + std::to_string(i)] = 1;
    expected["parent-after-" + std::to_string(i)] = 1;
  }
  EXPECT_EQ(tags.size(), expected.size());
  int wrong = 0;
  for (const auto& [tag, count] : expected) {
    const auto found = tags.find(tag);
    const int seen = found == tags.end() ? 0 : found->second;
    if (seen != count && ++wrong <= 5) ADD_FAILURE() << tag << " logged " << seen << " times";
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
