#pragma once

// A pseudo-terminal for tests of output that behaves differently on a terminal: the terminal end
// is what the code under test writes to, the controller end gives back what it wrote.
//
//   auto terminal = platform::testing::PseudoTerminal::open();
//   if (!terminal) GTEST_SKIP() << "no pseudo-terminal";
//   std::fputs("text", terminal->terminal_file());
//   std::fflush(terminal->terminal_file());
//   EXPECT_EQ(terminal->read_written(), "text");

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace platform::testing {

class PseudoTerminal {
 public:
  // None when the system gives no pseudo-terminal.
  static std::optional<PseudoTerminal> open() {
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0) return std::nullopt;
    PseudoTerminal made(controller);
    if (::grantpt(controller) != 0 || ::unlockpt(controller) != 0) return std::nullopt;
    const char* name = ::ptsname(controller);
    if (name == nullptr) return std::nullopt;
    made.terminal_ = ::open(name, O_RDWR | O_NOCTTY);
    if (made.terminal_ < 0) return std::nullopt;
    made.file_ = ::fdopen(::dup(made.terminal_), "w");
    if (made.file_ == nullptr) return std::nullopt;
    // Reads answer what is there and never wait for more.
    ::fcntl(controller, F_SETFL, ::fcntl(controller, F_GETFL) | O_NONBLOCK);
    return made;
  }

  PseudoTerminal(PseudoTerminal&& other) noexcept
      : controller_(std::exchange(other.controller_, -1)),
        terminal_(std::exchange(other.terminal_, -1)),
        file_(std::exchange(other.file_, nullptr)) {}
  PseudoTerminal& operator=(PseudoTerminal&&) = delete;
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() {
    if (file_ != nullptr) std::fclose(file_);
    if (terminal_ >= 0) ::close(terminal_);
    if (controller_ >= 0) ::close(controller_);
  }

  // The terminal end, as a descriptor (for dup2 onto a standard stream) and as a stream.
  [[nodiscard]] int terminal_fd() const noexcept { return terminal_; }
  [[nodiscard]] std::FILE* terminal_file() const noexcept { return file_; }

  // What was written to the terminal end since the last call. The terminal turns each "\n" into
  // "\r\n".
  [[nodiscard]] std::string read_written() const {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(controller_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  explicit PseudoTerminal(int controller) : controller_(controller) {}

  int controller_ = -1;
  int terminal_ = -1;
  std::FILE* file_ = nullptr;
};

}  // namespace platform::testing
