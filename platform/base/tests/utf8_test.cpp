#include "platform/base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace utf8_test {

using platform::base::is_utf8;
using platform::base::read_utf8_sequence;

TEST(BaseUtf8, WellFormedTextAndTheLongestBadPrefix) {
  const struct {
    std::string text;
    bool valid;
    std::size_t first_taken;  // bytes of the first sequence that are well formed
  } cases[] = {
      {"plain", true, 1},
      {"\xC3\xA9", true, 2},           // é
      {"\xE2\x80\xA6", true, 3},       // …
      {"\xF0\x9F\x98\x80", true, 4},   // an emoji
      {"\xF4\x8F\xBF\xBF", true, 4},   // U+10FFFF
      {"\xC0\xAF", false, 1},          // overlong
      {"\xE0\x80\xAF", false, 1},      // overlong, three bytes
      {"\xED\xA0\x80", false, 1},      // a surrogate
      {"\xF4\x90\x80\x80", false, 1},  // above U+10FFFF
      {"\x80", false, 1},              // a stray continuation byte
      {"\xE2\x80", false, 2},          // cut short
      {"\xF0\x9F\x98x", false, 3},     // broken at the fourth byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_utf8(c.text), c.valid) << c.text;
    EXPECT_EQ(read_utf8_sequence(c.text, 0).taken, c.first_taken) << c.text;
  }
  EXPECT_TRUE(is_utf8(""));
}

}  // namespace utf8_test
