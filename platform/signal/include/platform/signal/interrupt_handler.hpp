#pragma once

#include "platform/base/expected.hpp"

#include <functional>
#include <string>

// The terminal-interrupt facility: turns the interrupt signal (Ctrl+C) into a
// callback that runs on a thread of its own, where ordinary code is safe.
namespace platform::signal {

class InterruptHandlerError {
 public:
  enum class Kind {
    // The process already has an interrupt handler, from this facility or
    // installed by other code.
    AlreadyInstalled,
    // The operating system does not know the interrupt signal.
    NoSuchSignal,
    // The operating system refused: the handler, its pipe or its thread.
    System,
  };

  constexpr explicit InterruptHandlerError(Kind kind, int os_error = 0) noexcept
      : kind_(kind), os_error_(os_error) {}

  [[nodiscard]] constexpr Kind kind() const noexcept { return kind_; }
  // The errno behind a NoSuchSignal or System error; 0 when there is none.
  [[nodiscard]] constexpr int os_error() const noexcept { return os_error_; }
  // "Ctrl-C error: " followed by the kind's description.
  [[nodiscard]] std::string to_string() const;

  friend constexpr bool operator==(const InterruptHandlerError&, const InterruptHandlerError&) = default;

 private:
  Kind kind_;
  int os_error_;
};

// Installs the process's interrupt-signal handler and starts the thread that
// runs `callback` once for every interrupt received, one call at a time (an
// exception escaping `callback` ends the process, as on any thread). Both
// live until the process ends. Fails with AlreadyInstalled when the signal's
// disposition is anything but the default or ignore (this facility's handler
// included); in that case nothing changes.
[[nodiscard]] base::Expected<void, InterruptHandlerError> set_interrupt_handler(std::function<void()> callback);

}  // namespace platform::signal
