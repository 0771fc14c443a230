#include "shadeloom/compose/tokenizer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tokenizer_test {

using shadeloom::compose::tokenizer::Token;
using shadeloom::compose::tokenizer::Tokenizer;

// One token as "I:text@pos", "P:text@pos" or "W:text@pos", so a case reads as one line.
std::vector<std::string> describe(std::string_view input, bool keep_whitespace) {
  std::vector<std::string> out;
  for (const Token& token : Tokenizer(input, keep_whitespace)) {
    const char tag = token.kind == Token::Kind::Identifier    ? 'I'
                     : token.kind == Token::Kind::Punctuation ? 'P'
                                                              : 'W';
    out.push_back(std::string(1, tag) + ":" + std::string(token.text) + "@" + std::to_string(token.position));
  }
  return out;
}

struct Case {
  std::string_view input;
  bool keep_whitespace;
  std::vector<std::string> tokens;
};

TEST(Tokenizer, SplitsIdentifiersPunctuationAndWhiteSpace) {
  const std::vector<Case> cases = {
      {"a::b::c", false, {"I:a::b::c@0"}},
      {"a::{b}", false, {"I:a::@0", "P:{@3", "I:b@4", "P:}@5"}},
      {"a:b a ::b", false, {"I:a@0", "P::@1", "I:b@2", "I:a@4", "P::@6", "P::@7", "I:b@8"}},
      {"a:::b", false, {"I:a::@0", "P::@3", "I:b@4"}},
      {"1u + _x", false, {"P:1@0", "I:u@1", "P:+@3", "P:_@5", "I:x@6"}},
      {"x_1 = y.z;", true, {"I:x_1@0", "W: @3", "P:=@4", "W: @5", "I:y@6", "P:.@7", "I:z@8", "P:;@9"}},
      {"a \t\n b", true, {"I:a@0", "W: \t\n @1", "I:b@5"}},
      {"a \t\n b", false, {"I:a@0", "I:b@5"}},
      // Quoted module names are identifiers, white space and punctuation inside included, and an
      // item path may follow the closing quote.
      {"\"my mod.wgsl\"::f(x)", false, {"I:\"my mod.wgsl\"::f@0", "P:(@16", "I:x@17", "P:)@18"}},
      {"a \"q\" b", true, {"I:a@0", "W: @1", "I:\"q\"@2", "W: @5", "I:b@6"}},
      {"x\"q r\"y", false, {"I:x\"q r\"y@0"}},
      // An unclosed quote runs to the end of the text.
      {"f(\"open ( , }", false, {"I:f@0", "P:(@1", "I:\"open ( , }@2"}},
      {"", true, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.input, c.keep_whitespace), c.tokens) << c.input;
}

TEST(Tokenizer, UsesUnicodePropertiesAndBytePositions) {
  // XID_Start letters open identifiers, XID_Continue marks extend them, and positions count bytes.
  EXPECT_EQ(describe("größe+ñ", false), (std::vector<std::string>{"I:größe@0", "P:+@7", "I:ñ@8"}));
  // U+0301 (combining acute) continues but cannot start an identifier.
  EXPECT_EQ(describe("e\u0301 \u0301", false), (std::vector<std::string>{"I:e\u0301@0", "P:\u0301@4"}));
  // U+3000 and U+00A0 are white space; U+200B (zero width space) is not.
  EXPECT_EQ(describe("a\u3000\u00a0b\u200bc", true),
            (std::vector<std::string>{"I:a@0", "W:\u3000\u00a0@1", "I:b@6", "P:\u200b@7", "I:c@10"}));

  const Tokenizer tokens("\u00b1", false);
  ASSERT_EQ(tokens.size(), 1U);
  EXPECT_EQ(tokens.begin()->character, U'\u00b1');
}

TEST(Tokenizer, ConsumesFromTheFront) {
  Tokenizer tokens("# import", false);
  ASSERT_NE(tokens.peek(), nullptr);
  EXPECT_TRUE(tokens.peek()->is_punctuation(U'#'));
  EXPECT_EQ(tokens.next(), Token::Punctuation(U'#', "#", 0));
  EXPECT_TRUE(tokens.peek()->is_identifier("import"));
  EXPECT_EQ(tokens.next(), Token::Identifier("import", 2));
  EXPECT_TRUE(tokens.empty());
  EXPECT_EQ(tokens.peek(), nullptr);
  EXPECT_EQ(tokens.next(), std::nullopt);
}

TEST(Tokenizer, MalformedBytesAreSingleCharacterTokens) {
  // A stray continuation byte, a truncated sequence, an overlong form and a lone lead byte at the end.
  const std::string input = "a\x80z\xe2\x82 \xc0\xaf\xf0";
  EXPECT_EQ(describe(input, true),
            (std::vector<std::string>{"I:a@0", "P:\x80@1", "I:z@2", "P:\xe2@3", "P:\x82@4", "W: @5",
                                      "P:\xc0@6", "P:\xaf@7", "P:\xf0@8"}));
  for (const Token& token : Tokenizer(input, false)) {
    if (token.kind == Token::Kind::Punctuation) {
      EXPECT_EQ(token.character, U'\uFFFD');
    }
  }
}

TEST(Tokenizer, KeepingWhiteSpaceCoversEveryByteOnce) {
  // Any bytes at all: with white space kept, the tokens tile the input in order.
  std::uint32_t state = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string input;
    const int length = round % 64;
    for (int i = 0; i < length; ++i) {
      state = state * 1664525U + 1013904223U;
      constexpr std::string_view alphabet = "ab_:\"{} \t\n.,;#\xc3\xa9\x80\xff";
      input += alphabet[(state >> 24) % alphabet.size()];
    }
    std::string joined;
    std::size_t expected_position = 0;
    for (const Token& token : Tokenizer(input, true)) {
      EXPECT_EQ(token.position, expected_position);
      EXPECT_FALSE(token.text.empty());
      joined += token.text;
      expected_position += token.text.size();
    }
    EXPECT_EQ(joined, input);
  }
}

}  // namespace tokenizer_test
