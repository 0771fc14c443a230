#include "shadeloom/compose/comment_strip_iter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace comment_strip_iter_test {

namespace csi = shadeloom::compose::comment_strip_iter;

std::vector<std::string> strip(std::string_view text) {
  csi::LineIter lines(text);
  csi::CommentReplaceIter iter(lines);
  std::vector<std::string> out;
  while (auto line = iter.next()) out.emplace_back(*line);
  return out;
}

TEST(CommentStrip, LinesSplitAtLineFeedsWithoutTheCarriageReturnOrAnEmptyLastLine) {
  EXPECT_EQ(strip(""), std::vector<std::string>{});
  EXPECT_EQ(strip("\n"), std::vector<std::string>{""});
  EXPECT_EQ(strip("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(strip("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  // A carriage return that ends no line is text.
  EXPECT_EQ(strip("a\rb"), std::vector<std::string>{"a\rb"});
}

TEST(CommentStrip, BlanksCommentsByteForByte) {
  struct Case {
    std::string_view input;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"let x = 1; // note", {"let x = 1;        "}},
      // Nested block comments: the first closing marker only lowers the depth.
      {"a /* b /* c */ d */ e", {"a" + std::string(19, ' ') + "e"}},
      {"code /* open\nstill */ more", {"code        ", "         more"}},
      {"p = \"a//b\"; // c", {"p = \"a//b\";     "}},
      {"x */ y", {"x */ y"}},
      // An unclosed quote carries over: the next line's markers are quoted text until a quote.
      {"s = \"open\n// not a comment \" // comment", {"s = \"open", "// not a comment \"           "}},
      // A quote inside a comment is blanked and opens nothing.
      {"/* \" */ x // y", {"        x     "}},
      // Characters of several bytes inside a comment become one space per byte.
      {"a // \xC3\xA9\xE2\x82\xAC", {"a" + std::string(9, ' ')}},
      {"/* a\n/* b */\nc */ d", {"    ", "       ", "     d"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> got = strip(c.input);
    EXPECT_EQ(got, c.expected) << c.input;
    ASSERT_EQ(got.size(), c.expected.size());
  }
  EXPECT_EQ(strip("a /* b /* c */ d */ e")[0].size(), 21U);
}

TEST(CommentStrip, LinesWithoutMarkersAreNotCopied) {
  const std::string_view text = "fn f() {}\n// c\nlet y = 2;";
  csi::LineIter lines(text);
  csi::CommentReplaceIter iter(lines);
  EXPECT_EQ(iter.next()->data(), text.data());
  EXPECT_NE(iter.next()->data(), text.data() + 10);
  EXPECT_EQ(iter.next()->data(), text.data() + 15);
  EXPECT_FALSE(iter.next().has_value());
}

TEST(CommentStrip, AnUnclosedBlockCommentBlanksTheRestOfTheText) {
  const std::vector<std::string> got = strip("a /* b\nc // d \"\ne");
  EXPECT_EQ(got, (std::vector<std::string>{"a     ", std::string(8, ' '), " "}));
}

}  // namespace comment_strip_iter_test
