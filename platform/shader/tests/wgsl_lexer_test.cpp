/*
 * Feeds source text to the WGSL tokenizer and compares what comes back: token kinds with their
 * texts, or an error with its byte span and message. The table tests for accepted input turn both
 * sides into lists of owned strings with two small helpers and compare those whole. Another helper
 * checks that spans are ordered and agree with the source, and it runs on the prefixes of a sample
 * shader that lex. Generated inputs of great depth or length follow, and the last test calls the
 * identifier character predicates directly. The tests share no state and may run in any order.
 */
#include "platform/shader/wgsl/lexer.hpp"
#include "platform/shader/wgsl/identifier_chars.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace wgsl_lexer_test {

using namespace platform::shader;
using wgsl::TokenKind;
using K = TokenKind;

using Expected = std::vector<std::pair<TokenKind, std::string_view>>;

// Copies the tokens into strings that depend on neither the token vector nor the source. If lexing
// fails, it records the failure and returns an empty list.
std::vector<std::pair<TokenKind, std::string>> kinds_and_texts(std::string_view source) {
  auto tokens = wgsl::tokenize(source);
  std::vector<std::pair<TokenKind, std::string>> out;
  if (!tokens) {
    // ADD_FAILURE is used because the fatal assertions return without a value, which does not
    // compile in a function that returns one. The failure stays recorded even where the expected
    // list is empty too and the comparison passes.
    ADD_FAILURE() << "lexing `" << source << "` failed: " << tokens.error().message;
    return out;
  }
  for (const wgsl::Token& t : *tokens) out.emplace_back(t.kind, std::string(t.text));
  return out;
}

// Gives the expected tokens the same type as the result of kinds_and_texts, so that EXPECT_EQ can
// compare the two lists directly.
std::vector<std::pair<TokenKind, std::string>> owned(const Expected& expected) {
  std::vector<std::pair<TokenKind, std::string>> out;
  for (const auto& [kind, text] : expected) out.emplace_back(kind, std::string(text));
  return out;
}

// Every token's span lies in the source, in order, and its text is the source under the span.
void expect_well_formed_spans(std::string_view source, const std::vector<wgsl::Token>& tokens) {
  // Starting from 0 lets the first token begin at the first byte. The assertions below leave only
  // this helper when they fail, not the test that called it.
  std::uint32_t last_end = 0;
  for (const wgsl::Token& t : tokens) {
    // Equality is allowed because tokens may touch, as the two halves of a split `>>` do.
    ASSERT_LE(last_end, t.span.start);
    // Strict, so an empty token is refused; one of those could make a parser's loop stand still.
    ASSERT_LT(t.span.start, t.span.end);
    // Checked before the text is cut out below, since substr would quietly shorten a span that
    // ends too late.
    ASSERT_LE(t.span.end, source.size());
    ASSERT_EQ(t.text, source.substr(t.span.start, t.span.end - t.span.start));
    last_end = t.span.end;
  }
}

TEST(WgslLexer, TokenStreams) {
  struct Case {
    std::string_view source;
    Expected tokens;
  };
  // The kind is compared along with the text because one character can have several kinds. `<` is
  // TemplateArgsStart in `vec4<f32>` but Less in `a < b || c > d`, which a comparison of texts
  // alone would not notice.
  const Case cases[] = {
      {"@group(0) @binding(1) var<uniform> u: Camera;",
       {{K::At, "@"},
        {K::Identifier, "group"},
        {K::ParenLeft, "("},
        {K::IntLiteral, "0"},
        {K::ParenRight, ")"},
        {K::At, "@"},
        {K::Identifier, "binding"},
        {K::ParenLeft, "("},
        {K::IntLiteral, "1"},
        {K::ParenRight, ")"},
        {K::Var, "var"},
        {K::TemplateArgsStart, "<"},
        {K::Identifier, "uniform"},
        {K::TemplateArgsEnd, ">"},
        {K::Identifier, "u"},
        {K::Colon, ":"},
        {K::Identifier, "Camera"},
        {K::Semicolon, ";"}}},
      {"array<vec4<f32>, 4>",
       {{K::Identifier, "array"},
        {K::TemplateArgsStart, "<"},
        {K::Identifier, "vec4"},
        {K::TemplateArgsStart, "<"},
        {K::Identifier, "f32"},
        {K::TemplateArgsEnd, ">"},
        {K::Comma, ","},
        {K::IntLiteral, "4"},
        {K::TemplateArgsEnd, ">"}}},
      // `>>` closing two lists at once is split.
      {"array<vec4<f32>>",
       {{K::Identifier, "array"},
        {K::TemplateArgsStart, "<"},
        {K::Identifier, "vec4"},
        {K::TemplateArgsStart, "<"},
        {K::Identifier, "f32"},
        {K::TemplateArgsEnd, ">"},
        {K::TemplateArgsEnd, ">"}}},
      // A name, `<`, and a `>` at the same depth make a template list even where a comparison was
      // meant; the parser reports it.
      {"a<b>c",
       {{K::Identifier, "a"},
        {K::TemplateArgsStart, "<"},
        {K::Identifier, "b"},
        {K::TemplateArgsEnd, ">"},
        {K::Identifier, "c"}}},
      {"vec2<f32>(x) > y",
       {{K::Identifier, "vec2"},
        {K::TemplateArgsStart, "<"},
        {K::Identifier, "f32"},
        {K::TemplateArgsEnd, ">"},
        {K::ParenLeft, "("},
        {K::Identifier, "x"},
        {K::ParenRight, ")"},
        {K::Greater, ">"},
        {K::Identifier, "y"}}},
      // `||` abandons the candidate, as do brackets closing around it and assignments.
      {"a < b || c > d",
       {{K::Identifier, "a"},
        {K::Less, "<"},
        {K::Identifier, "b"},
        {K::BarBar, "||"},
        {K::Identifier, "c"},
        {K::Greater, ">"},
        {K::Identifier, "d"}}},
      {"f(a < b) > c",
       {{K::Identifier, "f"},
        {K::ParenLeft, "("},
        {K::Identifier, "a"},
        {K::Less, "<"},
        {K::Identifier, "b"},
        {K::ParenRight, ")"},
        {K::Greater, ">"},
        {K::Identifier, "c"}}},
      {"x = a < b; y = c > d",
       {{K::Identifier, "x"},
        {K::Equal, "="},
        {K::Identifier, "a"},
        {K::Less, "<"},
        {K::Identifier, "b"},
        {K::Semicolon, ";"},
        {K::Identifier, "y"},
        {K::Equal, "="},
        {K::Identifier, "c"},
        {K::Greater, ">"},
        {K::Identifier, "d"}}},
      // The remainder of a split token is lexed again with what follows: `>` `==`, not `>` `=` `=`.
      {"a<b>==c",
       {{K::Identifier, "a"},
        {K::TemplateArgsStart, "<"},
        {K::Identifier, "b"},
        {K::TemplateArgsEnd, ">"},
        {K::EqualEqual, "=="},
        {K::Identifier, "c"}}},
      {"a<b>=c",
       {{K::Identifier, "a"},
        {K::TemplateArgsStart, "<"},
        {K::Identifier, "b"},
        {K::TemplateArgsEnd, ">"},
        {K::Equal, "="},
        {K::Identifier, "c"}}},
      {"x >>= 2; y <<= z >> 1 >= w << 3 <= v",
       {{K::Identifier, "x"},
        {K::ShiftRightEqual, ">>="},
        {K::IntLiteral, "2"},
        {K::Semicolon, ";"},
        {K::Identifier, "y"},
        {K::ShiftLeftEqual, "<<="},
        {K::Identifier, "z"},
        {K::ShiftRight, ">>"},
        {K::IntLiteral, "1"},
        {K::GreaterEqual, ">="},
        {K::Identifier, "w"},
        {K::ShiftLeft, "<<"},
        {K::IntLiteral, "3"},
        {K::LessEqual, "<="},
        {K::Identifier, "v"}}},
      {"fn f() -> vec4<f32> { i++; j--; _ = k; }",
       {{K::Fn, "fn"},
        {K::Identifier, "f"},
        {K::ParenLeft, "("},
        {K::ParenRight, ")"},
        {K::Arrow, "->"},
        {K::Identifier, "vec4"},
        {K::TemplateArgsStart, "<"},
        {K::Identifier, "f32"},
        {K::TemplateArgsEnd, ">"},
        {K::BraceLeft, "{"},
        {K::Identifier, "i"},
        {K::PlusPlus, "++"},
        {K::Semicolon, ";"},
        {K::Identifier, "j"},
        {K::MinusMinus, "--"},
        {K::Semicolon, ";"},
        {K::Underscore, "_"},
        {K::Equal, "="},
        {K::Identifier, "k"},
        {K::Semicolon, ";"},
        {K::BraceRight, "}"}}},
      {"+= -= *= /= %= &= |= ^= != && & | ^ ~ ! . [ ] %",
       {{K::PlusEqual, "+="},
        {K::MinusEqual, "-="},
        {K::StarEqual, "*="},
        {K::SlashEqual, "/="},
        {K::PercentEqual, "%="},
        {K::AmpEqual, "&="},
        {K::BarEqual, "|="},
        {K::CaretEqual, "^="},
        {K::BangEqual, "!="},
        {K::AmpAmp, "&&"},
        {K::Amp, "&"},
        {K::Bar, "|"},
        {K::Caret, "^"},
        {K::Tilde, "~"},
        {K::Bang, "!"},
        {K::Period, "."},
        {K::BracketLeft, "["},
        {K::BracketRight, "]"},
        {K::Percent, "%"}}},
      // Block comments nest; line comments end at any line break; the blankspace set is wider than
      // ASCII.
      {"a /* x /* y */ z */ b // c\rd//e\u2028f\u200e\u0085g /**/h",
       {{K::Identifier, "a"},
        {K::Identifier, "b"},
        {K::Identifier, "d"},
        {K::Identifier, "f"},
        {K::Identifier, "g"},
        {K::Identifier, "h"}}},
      {"const_assert true; let _x = false; override \u0394\u00b7\u03b1 = while_;",
       {{K::ConstAssert, "const_assert"},
        {K::BoolLiteral, "true"},
        {K::Semicolon, ";"},
        {K::Let, "let"},
        {K::Identifier, "_x"},
        {K::Equal, "="},
        {K::BoolLiteral, "false"},
        {K::Semicolon, ";"},
        {K::Override, "override"},
        {K::Identifier, "\u0394\u00b7\u03b1"},
        {K::Equal, "="},
        {K::Identifier, "while_"},
        {K::Semicolon, ";"}}},
      {"", {}},
      {" \t\n// only a comment", {}},
  };
  // Non-fatal, so every row is tried in one run, and the source is printed to tell which row
  // failed.
  for (const Case& c : cases) {
    EXPECT_EQ(kinds_and_texts(c.source), owned(c.tokens)) << c.source;
  }
}

// Each text must come back as exactly one token that covers all of it. Splitting `1.f` into `1.`
// and `f` would fail, even though both parts are tokens by themselves.
TEST(WgslLexer, Literals) {
  struct Case {
    std::string_view text;
    TokenKind kind;
  };
  // A suffix selects a concrete type, and without one the literal keeps the general integer or
  // float kind. In `0x1F` the last letter is a hexadecimal digit, so the token is an IntLiteral,
  // while `2f` is an F32Literal. In `0x1p4` the exponent makes a float without any point.
  const Case cases[] = {
      {"0", K::IntLiteral},         {"123", K::IntLiteral},      {"0i", K::I32Literal},
      {"7u", K::U32Literal},        {"0x1F", K::IntLiteral},     {"0X1fu", K::U32Literal},
      {"0xABCi", K::I32Literal},    {"1.", K::FloatLiteral},     {".5", K::FloatLiteral},
      {"012.5", K::FloatLiteral},   {"1.5e-3", K::FloatLiteral}, {"1e4", K::FloatLiteral},
      {"1E+4f", K::F32Literal},     {"2f", K::F32Literal},       {"0h", K::F16Literal},
      {"1.5h", K::F16Literal},      {"1.f", K::F32Literal},      {"0x1p4", K::FloatLiteral},
      {"0x1.8p-2f", K::F32Literal}, {"0x.8", K::FloatLiteral},   {"0xA.", K::FloatLiteral},
      {"0x1P+3h", K::F16Literal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kinds_and_texts(c.text), owned({{c.kind, c.text}})) << c.text;
  }
}

TEST(WgslLexer, Errors) {
  struct Case {
    std::string_view source;
    ir::Span span;
    std::string_view message;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"x /* abc", {2, 4}, "unterminated block comment"},
      {"/* /* */", {0, 2}, "unterminated block comment"},
      {"let $x", {4, 5}, "invalid character '$'"},
      {"a ? b", {2, 3}, "invalid character '?'"},
      {"a\0b"sv, {1, 2}, "invalid character U+0000"},
      {"a\u00a0b", {1, 3}, "invalid character U+00A0"},
      {"\u00b7a", {0, 2}, "invalid character U+00B7"},  // may continue a name, not start one
      {"012", {0, 3}, "invalid numeric literal"},
      {"01u", {0, 3}, "invalid numeric literal"},
      {"12abc", {0, 5}, "invalid numeric literal"},
      {"0x;", {0, 2}, "invalid numeric literal"},
      {"1e+", {0, 2}, "invalid numeric literal"},
      {"1.5u", {0, 4}, "invalid numeric literal"},
      {"0x1.8h", {0, 6}, "invalid numeric literal"},  // a hexadecimal float's suffix needs an exponent
      {"0xFFU", {0, 5}, "invalid numeric literal"},
      {"1\u0394", {0, 3}, "invalid numeric literal"},
      {"var self", {4, 8}, "reserved word `self` cannot be used as a name"},
      {"fn NULL()", {3, 7}, "reserved word `NULL` cannot be used as a name"},
      {"a + __x", {4, 7}, "identifiers must not start with two underscores"},
      {"__", {0, 2}, "identifiers must not start with two underscores"},
      {"a \xff b", {2, 3}, "invalid UTF-8"},
      {"// \xc3", {3, 4}, "invalid UTF-8"},
      {"/* \xed\xa0\x80 */", {3, 4}, "invalid UTF-8"},  // an encoded surrogate
      {"a\xe2\x82", {1, 3}, "invalid UTF-8"},           // cut off inside a sequence
      {"\xc0\x80", {0, 1}, "invalid UTF-8"},            // an overlong NUL
  };
  for (const Case& c : cases) {
    const auto tokens = wgsl::tokenize(c.source);
    // Fatal, because the lines below read an error that exists only if lexing failed.
    ASSERT_FALSE(tokens) << c.source;
    EXPECT_EQ(tokens.error().span, c.span) << c.source;
    EXPECT_EQ(tokens.error().message, c.message) << c.source;
  }
}

// Every prefix of a shader lexes or fails with an error inside the prefix, never past it.
TEST(WgslLexer, TruncatedInput) {
  // The text mixes nested comments, nested template lists, `>>=` and several numeral forms, so
  // that cuts fall inside each of them. A cut after `0.5e` leaves an exponent without digits, and
  // one after `array<vec2<u32` leaves two lists open.
  const std::string_view shader =
      "struct V { @location(0) p: vec4<f32>, };\n"
      "@group(0) @binding(0) var<storage, read_write> data: array<vec2<u32>>;\n"
      "/* nested /* comment */ */ @vertex fn main(@builtin(vertex_index) i: u32) -> V {\n"
      "  var v: V; v.p = vec4<f32>(f32(i) * 0.5e1f, 0x1.8p1, -1.0h, 1.); data[i] >>= 1u;\n"
      "  return v; // done\n}\n";
  // Both ends are included: n = 0 gives the empty source, and the last n gives the whole shader.
  for (std::size_t n = 0; n <= shader.size(); ++n) {
    // The prefix is a view into the full text, so the byte after it is the next one of the shader
    // and not a terminator. A lexer that looked too far would see real characters, and the checks
    // on spans below are there to show it.
    const std::string_view prefix = shader.substr(0, n);
    const auto tokens = wgsl::tokenize(prefix);
    if (tokens) {
      expect_well_formed_spans(prefix, *tokens);
    } else {
      EXPECT_LE(tokens.error().span.end, n);
      EXPECT_FALSE(tokens.error().message.empty());
    }
  }
  // The loop is content with an error at every length, so the complete shader has to be shown to
  // lex separately.
  EXPECT_TRUE(wgsl::tokenize(shader));
}

TEST(WgslLexer, HostileInput) {
  // Large enough that one level of recursion for each open bracket or comment would need 200,000
  // frames, and that searching the rest of the input anew for each `<` would take billions of
  // steps.
  constexpr std::size_t N = 200'000;
  {
    // Many unclosed template candidates, then as many closers.
    std::string deep;
    for (std::size_t i = 0; i < N; ++i) deep += "a<";
    deep += "b";
    // The closers stand in one unbroken run, so each `>>` in it has to be split, as every `>` ends
    // a list of its own.
    deep.append(N, '>');
    const auto tokens = wgsl::tokenize(deep);
    ASSERT_TRUE(tokens);
    // N names and N openers, one `b`, and N closers: 3 * 200,000 + 1 = 600,001 tokens.
    ASSERT_EQ(tokens->size(), 3 * N + 1);
    EXPECT_EQ(tokens->back().kind, K::TemplateArgsEnd);
    // Token 1 is the outermost `<`, which is matched only by the very last `>`. Its kind is
    // therefore settled after everything between them has been seen.
    EXPECT_EQ((*tokens)[1].kind, K::TemplateArgsStart);
  }
  {
    std::string deep;
    // No parenthesis is closed and no `>` appears, so none of the 200,000 candidates becomes a
    // list and the first `<` must end up as a plain Less.
    for (std::size_t i = 0; i < N; ++i) deep += "a<(";
    const auto tokens = wgsl::tokenize(deep);
    ASSERT_TRUE(tokens);
    EXPECT_EQ((*tokens)[1].kind, K::Less);
  }
  {
    std::string comments;
    for (std::size_t i = 0; i < N; ++i) comments += "/*";
    const auto tokens = wgsl::tokenize(comments);
    ASSERT_FALSE(tokens);
    // All the comments are open at the end of the input, and the error names the outermost opener,
    // not the last one.
    EXPECT_EQ(tokens.error().span, (ir::Span{0, 2}));
  }
  {
    std::string huge = "a /*";
    huge.append(8u << 20, 'x');
    huge += std::string_view("\0\u2028*/ b", 8);
    const auto tokens = wgsl::tokenize(huge);
    ASSERT_TRUE(tokens);
    ASSERT_EQ(tokens->size(), 2u);
    // `b` is the last byte, so the offset must still be right after more than 8 million bytes of
    // comment.
    EXPECT_EQ(tokens->back().span.start, huge.size() - 1);
  }
  {
    std::string nuls(1000, '\0');
    const auto tokens = wgsl::tokenize(nuls);
    ASSERT_FALSE(tokens);
    // Lexing stops at the first bad character, so the span covers one NUL and not the run of 1000.
    EXPECT_EQ(tokens.error().span, (ir::Span{0, 1}));
  }
}

// ASCII takes a shortcut past the tables; it must answer as they do, and the characters just past
// ASCII must still reach them.
TEST(WgslIdentifierChars, AsciiAndTheFirstCharactersPastIt) {
  // Covers all 128 ASCII values, control characters included, so the shortcut has no untested
  // input.
  for (char32_t c = 0; c < 0x80; ++c) {
    const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    EXPECT_EQ(wgsl::is_xid_start(c), letter) << static_cast<unsigned>(c);
    // The underscore continues a name but does not start one by this predicate. Names such as `_x`
    // are still identifiers in the token tests, so the lexer has to allow a leading underscore by
    // itself.
    EXPECT_EQ(wgsl::is_xid_continue(c), letter || (c >= U'0' && c <= U'9') || c == U'_')
        << static_cast<unsigned>(c);
  }
  // The rows cover three of the possible answers: neither, both, and continue only. U+00B7 and
  // U+0300 are of the last sort, which agrees with the error table, where a name may not begin
  // with U+00B7. 0x10FFFF is the highest code point there is and tests the far end of the lookup.
  const std::tuple<char32_t, bool, bool> beyond[] = {
      {0x80, false, false}, {0xAA, true, true},  {0xB5, true, true},    {0xB7, false, true},
      {0xD7, false, false}, {0x300, false, true}, {0x4E00, true, true}, {0x10FFFF, false, false},
  };
  for (const auto& [c, start, cont] : beyond) {
    // The cast makes a failure print the code point as a number, since char32_t has no usable
    // stream output as a character.
    EXPECT_EQ(wgsl::is_xid_start(c), start) << static_cast<unsigned>(c);
    EXPECT_EQ(wgsl::is_xid_continue(c), cont) << static_cast<unsigned>(c);
  }
}

}  // namespace wgsl_lexer_test
