#include "platform/base/escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace escape_test {

using platform::base::Escape;
using platform::base::escaped;
using platform::base::needs_escape;

TEST(BaseEscape, ControlCharactersAreWrittenAsEscapesAndPrintableTextStays) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string controls;    // Escape::Controls
    std::string keep_lines;  // Escape::KeepLines
    std::string quoted;      // Escape::Quoted
  } cases[] = {
      {"models/tree_01.gltf#Mesh0", "models/tree_01.gltf#Mesh0", "models/tree_01.gltf#Mesh0",
       "models/tree_01.gltf#Mesh0"},
      {"r\u00f6ck \xE2\x80\xA6 \xF0\x9F\x98\x80", "r\u00f6ck \xE2\x80\xA6 \xF0\x9F\x98\x80",
       "r\u00f6ck \xE2\x80\xA6 \xF0\x9F\x98\x80", "r\u00f6ck \xE2\x80\xA6 \xF0\x9F\x98\x80"},
      {"a\x1B[2J.bin", "a\\u{1b}[2J.bin", "a\\u{1b}[2J.bin", "a\\u{1b}[2J.bin"},
      {"one\ntwo", "one\\ntwo", "one\ntwo", "one\\ntwo"},
      {"a\tb\rc", "a\\tb\\rc", "a\tb\\rc", "a\\tb\\rc"},
      {"file.bin\0.png"s, "file.bin\\0.png", "file.bin\\0.png", "file.bin\\0.png"},
      {"\x01\x1F\x7F", "\\u{1}\\u{1f}\\u{7f}", "\\u{1}\\u{1f}\\u{7f}", "\\u{1}\\u{1f}\\u{7f}"},
      // C1 controls (U+0080, U+009B) and the first character past them (U+00A0).
      {"\xC2\x80\xC2\x9B\xC2\xA0", "\\u{80}\\u{9b}\xC2\xA0", "\\u{80}\\u{9b}\xC2\xA0",
       "\\u{80}\\u{9b}\xC2\xA0"},
      // Bytes outside well-formed UTF-8: a stray 9B, a sequence cut short, an overlong slash.
      {"a\x9B b\xE2\x80", "a\\x9B b\\xE2\\x80", "a\\x9B b\\xE2\\x80", "a\\x9B b\\xE2\\x80"},
      {"\xC0\xAF", "\\xC0\\xAF", "\\xC0\\xAF", "\\xC0\\xAF"},
      {"say \"hi\" \\o/", "say \"hi\" \\o/", "say \"hi\" \\o/", "say \\\"hi\\\" \\\\o/"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.controls);
    EXPECT_EQ(escaped(c.text), c.controls);
    EXPECT_EQ(escaped(c.text, Escape::KeepLines), c.keep_lines);
    EXPECT_EQ(escaped(c.text, Escape::Quoted), c.quoted);
    EXPECT_EQ(needs_escape(c.text), c.controls != c.text);
    EXPECT_EQ(needs_escape(c.text, Escape::KeepLines), c.keep_lines != c.text);
    EXPECT_EQ(needs_escape(c.text, Escape::Quoted), c.quoted != c.text);
    // What comes out is printable on one line: escaping it again changes nothing.
    EXPECT_FALSE(needs_escape(c.controls));
  }
}

// The scan reads eight bytes at a time: a control character is found at every place in the text,
// each side of a word's edge, and a printable byte at each place is left alone.
TEST(BaseEscape, ControlCharactersAreFoundAtEveryPlaceOfALongerText) {
  const struct {
    std::string raw;
    std::string shown;
  } controls[] = {{"\x1B", "\\u{1b}"}, {"\n", "\\n"}, {"\x7F", "\\u{7f}"},
                  {"\xC2\x9B", "\\u{9b}"}, {"\x80", "\\x80"}, {"~", "~"}, {" ", " "}};
  for (const auto& control : controls) {
    for (std::size_t place = 0; place <= 20; ++place) {
      SCOPED_TRACE(control.shown + " at " + std::to_string(place));
      const std::string before(place, 'a');
      const std::string after(20 - place, 'b');
      const std::string text = before + control.raw + after;
      EXPECT_EQ(escaped(text), before + control.shown + after);
      EXPECT_EQ(needs_escape(text), control.raw != control.shown);
    }
  }
}

}  // namespace escape_test
