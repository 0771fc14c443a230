/*
 * Writes an error as one line of text for debugging, with its kind by name and its message in
 * quotes.
 */
#include "platform/gltf/error.hpp"

#include <string_view>

namespace platform::gltf {

namespace {

std::string_view kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::Container:
      return "Container";
    case ErrorKind::Json:
      return "Json";
    case ErrorKind::Schema:
      return "Schema";
    case ErrorKind::Reference:
      return "Reference";
    case ErrorKind::Budget:
      return "Budget";
  }
  return "Schema";
}

}  // namespace

std::string Error::debug_string() const {
  std::string out = "Error { kind: ";
  out += kind_name(kind);
  out += ", message: \"";
  for (const char c : message) {
    // Keeps the closing quote unambiguous: a"b is written as a\"b. Other characters, line breaks
    // included, pass unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\" }";
  return out;
}

}  // namespace platform::gltf
