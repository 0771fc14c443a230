#pragma once

#include <exception>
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

// Aborts the current operation with `message` by throwing a `Panic`.
[[noreturn]] void panic(std::string message);

}  // namespace platform::base
