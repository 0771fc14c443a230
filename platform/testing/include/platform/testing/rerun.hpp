#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace platform::testing {

// How a program run by `rerun_with` ended: its exit code (128 + the signal when a signal ended it;
// -1 when it could not be started) and what it printed.
struct Rerun {
  int status = -1;
  std::string output;
};

// Runs `program` with `arguments` after its name and `environment` (NAME=value entries) as a new
// process, and answers how it ended and what it printed on standard output (and on standard error
// too with `with_errors`). With `file_limit` its files may grow to that many bytes at most, with
// SIGXFSZ at its default action, as a shell with `ulimit -f` starts it.
inline Rerun run_child_program(const std::string& program, const std::vector<std::string>& arguments,
                               std::vector<std::string> environment, bool with_errors,
                               std::optional<rlim_t> file_limit = std::nullopt) {
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string name = program;
  std::vector<std::string> words = arguments;
  std::vector<char*> argv{name.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {-1, "pipe failed"};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return {-1, "fork failed"};
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    if (with_errors) dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    if (file_limit) {
      const rlimit limit{*file_limit, *file_limit};
      std::signal(SIGXFSZ, SIG_DFL);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  Rerun run;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  return run;
}

// This process's environment, as NAME=value entries.
inline std::vector<std::string> this_environment() {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

// Runs this test program again, as a new process with an address-space layout of its own, with
// `variable` set to "1" on top of this environment and `arguments` after the program's name, and
// answers how it ended and what it printed on standard output (and on standard error too with
// `with_errors`). The program ends as any program does, through its static destructors.
inline Rerun rerun_with(std::string_view variable, const std::vector<std::string>& arguments = {},
                        bool with_errors = false) {
  // The new run is given the tests it must run; a shard of a sharded run would leave them out.
  std::vector<std::string> entries;
  for (std::string& entry : this_environment()) {
    if (entry.starts_with("GTEST_TOTAL_SHARDS=") || entry.starts_with("GTEST_SHARD_INDEX=")) continue;
    entries.push_back(std::move(entry));
  }
  entries.push_back(std::string(variable) + "=1");
  return run_child_program("/proc/self/exe", arguments, std::move(entries), with_errors);
}

// Runs this test program again with `variable` set and no arguments, and answers what it printed on
// standard output ("child failed: " and that when it did not end with 0). The program looks for the
// variable before any test runs (a namespace-scope initialiser), prints what it was asked for and
// ends with `_exit(0)`.
inline std::string rerun_this_program(std::string_view variable) {
  Rerun run = rerun_with(variable);
  if (run.status != 0) return "child failed: " + run.output;
  return run.output;
}

}  // namespace platform::testing
