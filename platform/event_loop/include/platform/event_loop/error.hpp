#pragma once

// The failures of the event loop and its windows, as values.

#include <cstdint>
#include <string>
#include <utility>

namespace platform::event_loop {

// A refused window or cursor operation.
struct Error {
  enum class Kind : std::uint8_t {
    NotSupported,  // the platform cannot do this at all
    Os,            // the platform tried and failed
  };
  Kind kind = Kind::Os;
  std::string message;

  static Error not_supported(std::string what) { return {Kind::NotSupported, std::move(what)}; }
  static Error os(std::string what) { return {Kind::Os, std::move(what)}; }
  // "the requested operation is not supported: <message>" or "os error: <message>".
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const Error&, const Error&) = default;
};

// Why no event loop could be made, or why it stopped.
struct EventLoopError {
  enum class Kind : std::uint8_t {
    AlreadyCreated,  // a loop was made earlier in this process
    NotMainThread,   // made on a thread other than the program's first one
    Os,              // the platform could not start its video or event subsystem
  };
  Kind kind = Kind::Os;
  std::string message;

  [[nodiscard]] std::string to_string() const { return message; }
  friend bool operator==(const EventLoopError&, const EventLoopError&) = default;
};

// No raw handle can be given for a window (for example on a platform driver without windows).
struct HandleError {
  std::string message;
  friend bool operator==(const HandleError&, const HandleError&) = default;
};

}  // namespace platform::event_loop
