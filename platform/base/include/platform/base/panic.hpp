#pragma once

#include <exception>
#include <functional>
#include <string>

namespace platform::base {

// The one exception type for broken invariants and programming errors. It
// carries the exact message of the failure; code that must repair state
// catches it, repairs, and rethrows.
class Panic : public std::exception {
 public:
  explicit Panic(std::string message) noexcept : message_(std::move(message)) {}

  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// The process's abort hook: receives the report of every panic, with its
// message, on the panicking thread, before the panic unwinds.
using PanicHook = std::function<void(const std::string& message)>;

// Removes the installed hook and answers it (empty when none is installed,
// which is the state at process start). Thread-safe.
[[nodiscard]] PanicHook take_panic_hook();
// Installs `hook` in place of the current one; an empty function uninstalls.
// Thread-safe; a panic already reporting keeps the hook it started with.
void set_panic_hook(PanicHook hook);

// Aborts the current operation with `message`: reports it to the installed
// hook, if any, then throws a `Panic`. A panic raised while the hook runs on
// the same thread is not reported again, and whatever the hook throws is
// dropped: the `Panic` thrown is always the one for `message`.
[[noreturn]] void panic(std::string message);

}  // namespace platform::base
