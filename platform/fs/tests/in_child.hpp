#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>

namespace platform_fs_test {

// `run` in a child after `prepare`; what it wrote, or none when it did not end within the watchdog's
// 30 s (it is then killed).
inline std::optional<std::string> in_child(const std::function<void()>& prepare,
                                           const std::function<std::string()>& run) {
  int ends[2];
  if (::pipe(ends) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    prepare();
    const std::string text = run();
    const ssize_t wrote = ::write(ends[1], text.data(), text.size());
    ::_exit(wrote == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(ends[1]);
  std::string text;
  bool ended = false;
  for (;;) {
    pollfd wait{ends[0], POLLIN, 0};
    if (::poll(&wait, 1, 30'000) <= 0) break;  // the watchdog
    char chunk[512];
    const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
    if (got <= 0) {
      ended = got == 0;
      break;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  if (!ended) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace platform_fs_test
