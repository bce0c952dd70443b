/*
 * Gives each test a new folder under the system temporary folder, named by process id and a random
 * number, and deletes it with its contents on destruction. ScopedCurrentDir and ScopedEnv likewise
 * restore the working folder and an environment variable when they end, ignoring errors.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

namespace kytest {

namespace {

#if defined(_WIN32)
// The C runtime's environment; an empty value removes the variable.
void SetVariable(const std::string& name, const char* value) { _putenv_s(name.c_str(), value ? value : ""); }
#else
void SetVariable(const std::string& name, const char* value) {
  // The third argument 1 lets setenv overwrite an existing value; a null value removes the
  // variable instead.
  if (value)
    setenv(name.c_str(), value, 1);
  else
    unsetenv(name.c_str());
}
#endif

}  // namespace

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  // create_directory returns false when the name already exists, so the loop draws a new number
  // until a name is free; a filesystem error throws instead.
  for (;;) {
    auto candidate = base / ("kyvero-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      break;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(const std::string& name, const std::string& content) const {
  auto target = path_ / name;
  // Throws if a parent folder cannot be made.
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  out << content;
  return target;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ScopedCurrentDir::ScopedCurrentDir(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
  // The old value is copied into previous_ before SetVariable runs, because the pointer getenv
  // returned may not survive the change.
  if (const char* old = std::getenv(name.c_str())) {
    hadValue_ = true;
    previous_ = old;
  }
  SetVariable(name, value);
}

ScopedEnv::~ScopedEnv() {
  // A variable that did not exist before is removed again rather than left set to an empty value.
  SetVariable(name_, hadValue_ ? previous_.c_str() : nullptr);
}

}  // namespace kytest
