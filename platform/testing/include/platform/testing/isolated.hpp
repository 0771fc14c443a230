#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace platform::testing {

// What a child run by run_isolated ended with.
struct ChildRun {
  int exit_code = -1;
  std::string stderr_text;
};

// Runs `body` in a forked child whose standard error goes into a pipe, so that
// process-wide state (installed loggers, hooks, once-only slots) starts fresh
// for each case. Expectations inside the child print as usual; the child
// exits with 1 when any of them failed and with 2 when `body` threw.
template <class Body>
ChildRun run_isolated(Body&& body) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    close(pipe_ends[0]);
    dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[1]);
    int code = 0;
    try {
      body();
    } catch (const std::exception& e) {
      std::fprintf(stdout, "child threw: %s\n", e.what());
      code = 2;
    }
    if (::testing::Test::HasFailure()) code = 1;
    std::fflush(nullptr);
    _exit(code);
  }
  close(pipe_ends[1]);
  ChildRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.stderr_text.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace platform::testing
