#pragma once

#include <optional>
#include <string>

namespace platform::process {

// How a child ended.
struct ExitStatus {
  // The platform's description: "exit status: 0" after a normal exit; "signal: 9 (SIGKILL)" when a
  // signal ended it, with " (core dumped)" appended when a core was written. A signal without a
  // known name gives just "signal: N".
  std::string description;
  std::optional<int> code;    // exit code after a normal exit
  std::optional<int> signal;  // the signal that ended it

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// The status for a raw wait status as waitpid reports it for a child that has ended.
[[nodiscard]] ExitStatus exit_status_from_wait(int wait_status);

// The conventional name of a signal ("SIGKILL"), or nothing when the signal has none we know.
[[nodiscard]] std::optional<std::string> signal_name(int signal);

}  // namespace platform::process
