#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace kelvra_render::debug_text {

// `text` in its debug form: in double quotes, with quotes, backslashes and control characters
// escaped.
inline std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace kelvra_render::debug_text
