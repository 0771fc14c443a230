#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text from outside the program (paths, names read from files, a server's words, the environment)
// made safe to write to a terminal or show in one line: every control character is written as an
// escape, so that no such text can move the cursor, clear the screen, end a line or cut it at a
// NUL byte. Printable text, non-ASCII letters included, stays as it is.
//
//   NUL, tab, line feed, carriage return   \0 \t \n \r
//   any other C0 control, DEL, U+0080-U+009F   \u{1b}, \u{7f}, \u{9b} (hexadecimal, lower case)
//   a byte that is not part of well-formed UTF-8   \x9B (two upper-case hexadecimal digits)
namespace platform::base {

enum class Escape : std::uint8_t {
  // Every control character: the text stays on one line.
  Controls,
  // Every control character but the line feed and the tab: a text's own lines are kept.
  KeepLines,
  // As `Controls`, and the double quote and the backslash too: the inside of a quoted debug form.
  Quoted,
};

// Whether `append_escaped` would change `text`.
[[nodiscard]] bool needs_escape(std::string_view text, Escape escape = Escape::Controls) noexcept;

void append_escaped(std::string& out, std::string_view text, Escape escape = Escape::Controls);

[[nodiscard]] std::string escaped(std::string_view text, Escape escape = Escape::Controls);

}  // namespace platform::base
