/*
 * Starts a program with posix_spawn in a given folder, collects its standard output through a
 * pipe, and then reports its exit status. The child's environment is this process's environment
 * without every variable named in `environment`, plus the variables given a value there. Standard
 * input and error are inherited. The output is read to end of file before the wait, so a program
 * that writes more than the pipe holds can't block.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "program_run.h"

// POSIX declares environ for the process environment without a header, so the program must declare
// it.
extern char** environ;

namespace kytest {

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::optional<std::string>>& environment,
                      const std::filesystem::path& folder) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string variable = *entry;
    // Drops any inherited variable whose name appears in `environment`, whether it is being set or
    // removed; a nullopt value therefore removes it.
    if (environment.count(variable.substr(0, variable.find('='))) == 0) variables.push_back(variable);
  }
  for (const auto& [name, value] : environment)
    if (value) variables.push_back(name + "=" + *value);
  // envp points into the strings of `variables`, which must not change until the spawn call is
  // over.
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // argv[0] is the program's path, followed by the caller's arguments.
  std::vector<std::string> args{program.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : args) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The _np call is a non-portable extension that changes the child's folder before it runs the
  // program.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  // In the child, both pipe ends are closed after the dup2, so the only write end it keeps is its
  // standard output.
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end at once. Otherwise read would never return 0, and the loop
  // below would block after the child exits.
  close(pipeEnds[1]);
  if (error != 0) {
    close(pipeEnds[0]);
    throw std::runtime_error(std::string("cannot start ") + program.string() + ": " + std::strerror(error));
  }

  ProgramRun run;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(pipeEnds[0], buffer, sizeof(buffer));
    if (n > 0) {
      run.output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // For example, a program killed by signal 11 reports 139.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace kytest
