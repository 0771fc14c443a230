#pragma once

#include <fmt/core.h>

#include <string_view>

// Outside text in a record's arguments: a path, a name read from a file, a server's words. Written
// with every control character escaped, the line feed and the tab too (platform/base/escape.hpp),
// so that such a text can neither end the record's line, and so pass for a record of its own, nor
// hide in it. Every record's message also has its other control characters escaped on the way
// (`write`), whatever its arguments; only line feeds and tabs need this wrapper.
//
//   platform::log::error(TARGET, "Failed to load {}", platform::log::escaped(path.to_string()));
//
// The wrapper holds a view: make it inside the call.
namespace platform::log {

struct Escaped {
  std::string_view text;
};

[[nodiscard]] inline Escaped escaped(std::string_view text) noexcept { return Escaped{text}; }

}  // namespace platform::log

// Takes a text's width and alignment ("{:>12}"), applied to the escaped form.
template <>
struct fmt::formatter<platform::log::Escaped> : fmt::formatter<fmt::string_view> {
  fmt::format_context::iterator format(const platform::log::Escaped& value,
                                       fmt::format_context& context) const;
};
