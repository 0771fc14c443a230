#pragma once

#include <platform/base/escape.hpp>

#include <string>
#include <string_view>

// Pieces of the debug texts of errors and source ids.
namespace kelvra_asset::error_text {

// A text in its debug form: in double quotes, with quotes, backslashes and control characters
// escaped.
inline void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  platform::base::append_escaped(out, text, platform::base::Escape::Quoted);
  out += '"';
}

}  // namespace kelvra_asset::error_text
