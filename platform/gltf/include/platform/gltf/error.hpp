#pragma once

#include "platform/json/error.hpp"

#include <cstdint>
#include <optional>
#include <string>

// The one failure of the glTF parser. `message` is the whole text to show, such as
// "GLB header: bad magic" or "node 3: child 9 out of range (4 nodes)"; a caller that wraps it
// adds its own prefix. A fault in the JSON text itself keeps the JSON reader's error as well.
namespace platform::gltf {

enum class ErrorKind : std::uint8_t {
  Container,  // the binary container's header or chunks
  Json,       // the JSON text is not well-formed (or nests too deep)
  Schema,     // a member is missing or of the wrong kind
  Reference,  // an index names no object, or a node has two parents
  Budget,     // the records would take more than the load's byte budget holds
};

struct Error {
  ErrorKind kind = ErrorKind::Schema;
  std::string message;
  std::optional<json::Error> json;  // kind Json only

  // The text to show: `message`.
  [[nodiscard]] const std::string& to_string() const noexcept { return message; }
  // "Error { kind: Reference, message: \"...\" }", the message quoted as written.
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace platform::gltf
