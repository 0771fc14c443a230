/*
 * Tests the reading of `#import` directives and the rewriting of the names they declare.
 * parse_imports fills a DeclaredImports map from a directive; substitute_identifiers then looks
 * names up in that map, writes them as decorated item names and notes in a UsedImports what was
 * used and where. Both add to a map the caller hands in, so calls that share one build on each
 * other. Messages, byte positions and order are compared exactly, and long or random input is held
 * to size bounds.
 */
#include "shadeloom/compose/parse_imports.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <platform/base/concat.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/log/log.hpp"

namespace parse_imports_test {

using shadeloom::compose::ImportDefinition;
using shadeloom::compose::ImportDefWithOffset;
using shadeloom::compose::parse_imports::AMBIGUOUS_IMPORT_MESSAGE;
using shadeloom::compose::parse_imports::DeclaredImports;
using shadeloom::compose::parse_imports::ImportError;
using shadeloom::compose::parse_imports::parse_imports;
using shadeloom::compose::parse_imports::substitute_identifiers;
using shadeloom::compose::parse_imports::substituted_line_bound;
using shadeloom::compose::parse_imports::UsedImports;

using Declarations = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Turns the map into a vector of pairs, so that EXPECT_EQ compares the order of the names too,
// which is the order of declaration.
Declarations entries(const DeclaredImports& declared) { return {declared.begin(), declared.end()}; }

// Parses the directives one after another into the same map, so a name declared twice collects
// both paths, as AmbiguousNames needs. error() is read just when the check fails, because gtest
// evaluates the streamed message only then.
DeclaredImports declare(const std::vector<std::string>& directives) {
  DeclaredImports declared;
  for (const std::string& directive : directives) {
    const auto result = parse_imports(directive, declared);
    EXPECT_TRUE(result.has_value()) << directive << ": " << result.error().message;
  }
  return declared;
}

// Rewrites a line with the last argument false, under which a name with several paths is an error.
// On failure the test is marked failed and an empty string returned, as the result then holds no
// value to read. The offset is the line's start in its source and is added to the recorded
// positions.
std::string substitute(std::string_view line, const DeclaredImports& declared, UsedImports& used,
                       std::size_t offset = 0) {
  auto result = substitute_identifiers(line, offset, declared, used, false);
  EXPECT_TRUE(result.has_value()) << line;
  return result.has_value() ? *result : std::string{};
}

// Base32 of the paths used below, worked out by hand.
constexpr std::string_view DECORATED_A_B = "X_shadeloom_mod_XME5DUYQX";  // a::b
// A decoration is `X_shadeloom_mod_X`, the module path in unpadded base32, and a closing `X`. The
// 4 bytes of `a::m` are 32 bits and take 7 characters of 5 bits, `ME5DU3I`.
constexpr std::string_view DECORATED_A_M = "X_shadeloom_mod_XME5DU3IX";  // a::m
constexpr std::string_view DECORATED_A = "X_shadeloom_mod_XMEX";         // a
constexpr std::string_view DECORATED_C = "X_shadeloom_mod_XMMX";         // c
constexpr std::string_view DECORATED_Q = "X_shadeloom_mod_XOEX";         // q

struct DeclareCase {
  std::string_view directive;
  Declarations declared;
};

// The declared name is the last part of a path or its `as` alias, while the stored path keeps the
// real item name: `a::{c as d}` gives d the path a::c. Nested braces add up their prefixes, so
// `a::{b::{c, d}, e}` yields a::b::c, a::b::d and a::e.
TEST(Imports, DirectivesDeclareTheirNames) {
  const std::vector<DeclareCase> cases = {
      {"#import a::b\n", {{"b", {"a::b"}}}},
      {"#import a::b;\n", {{"b", {"a::b"}}}},
      {"#import a::b, c::d\n", {{"b", {"a::b"}}, {"d", {"c::d"}}}},
      {"#import a::b as x\n", {{"x", {"a::b"}}}},
      {"#import a\n", {{"a", {"a"}}}},
      {"#import a::{b, c as d, e::f}\n", {{"b", {"a::b"}}, {"d", {"a::c"}}, {"f", {"a::e::f"}}}},
      {"#import a::{b::{c, d}, e}\n", {{"c", {"a::b::c"}}, {"d", {"a::b::d"}}, {"e", {"a::e"}}}},
      {"#import a::{b,}\n", {{"b", {"a::b"}}}},
      // Spread over lines: line ends only separate tokens.
      {"#import a::{b,\nc}\n", {{"b", {"a::b"}}, {"c", {"a::c"}}}},
      {"#import a::{\n  b,\n  c::{d as e},\n}\n", {{"b", {"a::b"}}, {"e", {"a::c::d"}}}},
      {"#import \"shaders/m.wgsl\"::{f, g}\n",
       {{"f", {"\"shaders/m.wgsl\"::f"}}, {"g", {"\"shaders/m.wgsl\"::g"}}}},
      {"#import \"shaders/m.wgsl\" as m\n", {{"m", {"\"shaders/m.wgsl\""}}}},
  };
  for (const DeclareCase& c : cases) {
    DeclaredImports declared;
    const auto result = parse_imports(c.directive, declared);
    ASSERT_TRUE(result.has_value()) << c.directive << ": " << result.error().message;
    EXPECT_EQ(entries(declared), c.declared) << c.directive;
  }
}

// Without a comma after it, a name becomes the prefix of the names that follow. So b and c on two
// lines inside `a::{}` give a::b::c, whereas a comma after b gives a::b and a::c.
TEST(Imports, ItemListFormIsReadAndWarnedAbout) {
  const std::vector<DeclareCase> cases = {
      {"#import a::b c\n", {{"c", {"a::b::c"}}}},
      {"#import a::b c d\n", {{"c", {"a::b::c"}}, {"d", {"a::b::d"}}}},
      // Items in braces separated only by a line end fall into this form; the one prefix it leaves
      // open is allowed.
      {"#import a::{b\nc}\n", {{"c", {"a::b::c"}}}},
      {"#import a::{b\nc d}\n", {{"c", {"a::b::c"}}, {"d", {"a::b::d"}}}},
      {"#import a::b c as x d\n", {{"x", {"a::b::c"}}, {"d", {"a::b::d"}}}},
      // Two lists, each closed by an extra brace, still warn once.
      {"#import a::{b c}}, d::{e f}}\n", {{"c", {"a::b::c"}}, {"f", {"d::e::f"}}}},
  };
  for (const DeclareCase& c : cases) {
    const platform::log::CaptureLogs logs;
    DeclaredImports declared;
    const auto result = parse_imports(c.directive, declared);
    ASSERT_TRUE(result.has_value()) << c.directive << ": " << result.error().message;
    EXPECT_EQ(entries(declared), c.declared) << c.directive;
    const auto records = logs.records();
    // Has to end the test on a wrong count, since front() on an empty list is undefined.
    ASSERT_EQ(records.size(), 1U) << c.directive;
    EXPECT_EQ(records.front().level, platform::log::Level::Warn);
    EXPECT_NE(records.front().message.find("deprecated"), std::string::npos);
    EXPECT_TRUE(records.front().message.ends_with("\n| " + std::string(c.directive)))
        << records.front().message;
  }
}

struct ErrorCase {
  std::string_view directive;
  std::string_view message;
  std::size_t position;
};

// Positions are byte offsets into the directive. A wrong token is reported where it stands: the c
// of `#import a::b; c` is at 8 + 4 + 2 = 14. A missing brace is reported at the length of the
// text, and a missing alias at the `as` before it.
TEST(Imports, MalformedDirectivesFailAtTheirPosition) {
  const std::vector<ErrorCase> cases = {
      {"", "expected #import", 0},
      {"  \n", "expected #import", 3},
      {"import a\n", "expected `#import`", 0},
      {"#", "expected `#import`", 1},
      {"#include a\n", "expected `#import`", 1},
      {"#import a::b; c\n", "unexpected token after ';'", 14},
      {"#import a::b;;\n", "unexpected token after ';'", 13},
      {"#import a::b as\n", "expected identifier after `as`", 13},
      {"#import a::b as ;\n", "expected identifier after `as`", 13},
      {"#import a::{b\n", "missing close brace", 14},
      {"#import a::{b::{c}\n", "missing close brace", 19},
      {"#import a::{b c::{d}\n", "missing close brace", 21},
      {"#import a::b}\n", "close brace without open", 12},
      {"#import a{b}\n", "open brace must follow `::`", 9},
      {"#import {b}\n", "open brace must follow `::`", 8},
      {"#import a::b + c\n", "unexpected token", 13},
      {"#import a::b # c\n", "unexpected token", 13},
  };
  for (const ErrorCase& c : cases) {
    DeclaredImports declared;
    const auto result = parse_imports(c.directive, declared);
    ASSERT_FALSE(result.has_value()) << c.directive;
    EXPECT_EQ(result.error(), (ImportError{c.message, c.position})) << c.directive;
  }
}

// Declarations are not rolled back on an error. The brace at 16 closes the group, so b and c are
// in the map by the time the second brace, at 17, is refused.
TEST(Imports, AnErrorKeepsWhatWasDeclaredBeforeIt) {
  DeclaredImports declared = declare({"#import x::y\n"});
  const auto result = parse_imports("#import a::{b, c}}\n", declared);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (ImportError{"close brace without open", 17}));
  EXPECT_EQ(entries(declared), (Declarations{{"y", {"x::y"}}, {"b", {"a::b"}}, {"c", {"a::c"}}}));
}

TEST(Imports, HostileDirectivesStayBounded) {
  using shadeloom::compose::parse_imports::MAX_IMPORT_PATH_BYTES;
  {
    // Braces opened to the end of a long text: one pass, no recursion, one error at the end.
    std::string text = "#import ";
    for (int i = 0; i < 50000; ++i) text += "a::{";
    text += "\n";
    DeclaredImports declared;
    EXPECT_EQ(parse_imports(text, declared).error(), (ImportError{"missing close brace", text.size()}));
  }
  {
    // A full path of exactly the limit is accepted; one byte more is refused at its first identifier.
    const std::string prefix(MAX_IMPORT_PATH_BYTES - 3, 'p');
    // `::b` adds 3 bytes to the prefix and fills the limit exactly, while `::cd` adds 4. The error
    // points at cd, behind the 8 bytes of `#import `, the prefix and the 6 bytes of `::{b, `.
    DeclaredImports declared;
    EXPECT_TRUE(parse_imports("#import " + prefix + "::b\n", declared).has_value());
    EXPECT_EQ(parse_imports("#import " + prefix + "::{b, cd}\n", declared).error(),
              (ImportError{"import path too long", 8 + prefix.size() + 6}));
  }
  {
    // Many short items under one long prefix would multiply it: refused, not materialised.
    std::string text = "#import " + std::string(900, 'p') + "::{";
    // Each path would be 900 + 3 = 903 bytes, so 20000 of them come to some 18 MB from a text of
    // about 41 KB.
    for (int i = 0; i < 20000; ++i) text += "x,";
    text += "}\n";
    DeclaredImports declared;
    const auto result = parse_imports(text, declared);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "import declares too many paths");
    // What was stored before the refusal stays in the map, so the bound is checked on that
    // remainder.
    std::size_t stored = 0;
    for (const auto& [name, paths] : declared) {
      for (const std::string& path : paths) stored += path.size();
    }
    EXPECT_LE(stored, text.size() * shadeloom::compose::parse_imports::MAX_DECLARED_BYTES_PER_DIRECTIVE_BYTE);
  }
}

TEST(Imports, ArbitraryFragmentsNeverCrashAndFailInsideTheText) {
  // Directives stitched from import-like fragments and stray bytes: every failure points into the
  // text (or at its end), and whatever was declared can be substituted.
  constexpr std::string_view fragments[] = {
      "#", "import", " ",  "\n", "a", "b::", "::",       ":",    "{", "}",
      ",", ";",      "as", "\"", "_", "1",   "\xc3\xa9", "\xff", "@", "."};
  // A linear congruential generator with a fixed seed, so a failing round fails again on the next
  // run. Unsigned arithmetic wraps at 32 bits by definition, and the index comes from the high
  // bits because the low bits of such a generator repeat in short cycles.
  std::uint32_t state = 99;
  for (int round = 0; round < 2000; ++round) {
    std::string text = round % 3 == 0 ? "" : "#import ";
    const int length = round % 24;
    for (int i = 0; i < length; ++i) {
      state = state * 1664525U + 1013904223U;
      text += fragments[(state >> 16) % std::size(fragments)];
    }
    DeclaredImports declared;
    const auto result = parse_imports(text, declared);
    if (!result.has_value()) {
      EXPECT_LE(result.error().position, text.size()) << text;
      EXPECT_FALSE(result.error().message.empty());
    }
    UsedImports used;
    // With the last argument true, a name with several paths is written in all its forms instead
    // of failing, so this call must succeed whatever map the parse left behind, even after an
    // error.
    const auto line = substitute_identifiers(text, 7, declared, used, true);
    ASSERT_TRUE(line.has_value());
    // The bound depends on the largest number of paths held by one name, and starts at 1 for an
    // empty map, since undeclared qualified names are decorated as well.
    std::size_t paths_per_name = 1;
    for (const auto& [name, paths] : declared) paths_per_name = std::max(paths_per_name, paths.size());
    EXPECT_LE(line->size(), substituted_line_bound(text.size(), paths_per_name));
  }
}

// The item comes first in the output and its module second: `m::x` becomes x plus the decoration
// of a::m, the module m stands for. An alias gives way to the real item name, so h is written as
// g. A leading underscore and a stray byte are copied through, and the name after them is still
// replaced.
TEST(Imports, IdentifiersBecomeDecoratedItemNames) {
  const DeclaredImports declared =
      declare({"#import a::b::light\n", "#import a::m\n", "#import a::{f, g as h}\n"});
  const std::string light = "light" + std::string(DECORATED_A_B);
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"light", light},
      {"let x = light + other;", "let x = " + light + " + other;"},
      {"m::x(1u)", "x" + std::string(DECORATED_A_M) + "(1u)"},
      {"h(f)", "g" + std::string(DECORATED_A) + "(f" + std::string(DECORATED_A) + ")"},
      // Undeclared: a plain name stays, a qualified one names its module directly.
      {"unknown", "unknown"},
      {"q::r", "r" + std::string(DECORATED_Q)},
      // No substitution after a full stop (a member) or an at sign (an attribute); after a space,
      // white space resets that.
      {"v.light @light v. light", "v.light @light v. " + light},
      {"_light", "_" + light},
      {"light\u3000light", light + "\u3000" + light},
      {"light\x80light", light + "\x80" + light},
  };
  for (const auto& [line, expected] : cases) {
    UsedImports used;
    EXPECT_EQ(substitute(line, declared, used), expected) << line;
  }
}

// Modules stand in the order of their first use, and a module's item list grows by one per use, so
// b is listed three times over the two lines. The offset stays that of the first use: b at 4 in
// the line starting at 100 gives 104, which the uses from 200 on do not change.
TEST(Imports, UsedItemsAreRecordedInOrderOfUse) {
  const DeclaredImports declared = declare({"#import a::{b, m}\n", "#import c::d\n"});
  UsedImports used;
  EXPECT_EQ(substitute("  d(b, m::x)", declared, used, 100),
            "  dX_shadeloom_mod_XMMX(bX_shadeloom_mod_XMEX, x" + std::string(DECORATED_A_M) + ")");
  EXPECT_EQ(substitute("b + b", declared, used, 200), "bX_shadeloom_mod_XMEX + bX_shadeloom_mod_XMEX");
  const std::vector<std::pair<std::string, ImportDefWithOffset>> expected = {
      {"c", {ImportDefinition{"c", {"d"}}, 102}},
      {"a", {ImportDefinition{"a", {"b", "b", "b"}}, 104}},
      {"a::m", {ImportDefinition{"a::m", {"x"}}, 107}},
  };
  EXPECT_EQ((std::vector<std::pair<std::string, ImportDefWithOffset>>(used.begin(), used.end())), expected);
}

TEST(Imports, QuotedModuleNames) {
  const DeclaredImports declared = declare({"#import \"m.wgsl\"::f\n", "#import \"n.wgsl\" as n\n"});
  UsedImports used;
  // The quotes are part of the module path and of its decoration; a local name that stands for a
  // quoted module keeps its own text.
  EXPECT_EQ(substitute("f(n)", declared, used), "fX_shadeloom_mod_XEJWS453HONWCEX(n)");
  EXPECT_EQ(substitute("\"m.wgsl\"::g", declared, used), "gX_shadeloom_mod_XEJWS453HONWCEX");
  // The declared f and the directly written g share a module path and so one entry. n adds none,
  // as it names a module and no item of it is used.
  ASSERT_EQ(used.size(), 1U);
  EXPECT_EQ(used.begin()->second.definition, (ImportDefinition{"\"m.wgsl\"", {"f", "g"}}));
}

// b has the paths a::b and c::b. With the last argument false its use is an error at 40 + 8 = 48.
// With true, both decorated forms are written back to back in order of declaration, and both
// modules are recorded at 40 + 4 = 44.
TEST(Imports, AmbiguousNames) {
  const DeclaredImports declared = declare({"#import a::b\n", "#import c::b\n"});
  {
    UsedImports used;
    const auto result = substitute_identifiers("x = y + b;", 40, declared, used, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (ImportError{AMBIGUOUS_IMPORT_MESSAGE, 48}));
  }
  {
    UsedImports used;
    const auto result = substitute_identifiers("x = b;", 40, declared, used, true);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, "x = bX_shadeloom_mod_XMEXb" + std::string(DECORATED_C) + ";");
    ASSERT_EQ(used.size(), 2U);
    EXPECT_EQ(used.at_index(0).second, (ImportDefWithOffset{ImportDefinition{"a", {"b"}}, 44}));
    EXPECT_EQ(used.at_index(1).second, (ImportDefWithOffset{ImportDefinition{"c", {"b"}}, 44}));
  }
}

TEST(Imports, ManyDeclarationsOfOneNameStayWithinTheLineBound) {
  using shadeloom::compose::parse_imports::MAX_IMPORT_PATH_BYTES;
  // k directives of one name, each with the longest path allowed, and a line of nothing but uses.
  constexpr std::size_t k = 16;
  std::vector<std::string> directives;
  for (std::size_t i = 0; i < k; ++i) {
    std::string module = platform::base::concat("m", std::to_string(i));
    // Pads by what the number leaves free, so that m9 and m10 end up equally long and `::b` brings
    // each path exactly to the limit.
    module += std::string(MAX_IMPORT_PATH_BYTES - module.size() - 3, 'p');
    directives.push_back("#import " + module + "::b\n");
  }
  const DeclaredImports declared = declare(directives);
  std::string line;
  for (int i = 0; i < 100; ++i) line += "b ";

  UsedImports used;
  const auto ambiguous = substitute_identifiers(line, 0, declared, used, false);
  EXPECT_EQ(ambiguous.error(), (ImportError{AMBIGUOUS_IMPORT_MESSAGE, 0}));

  // The failed call was given the same map, so it is emptied to keep the counts below to one pass
  // over the line.
  used.clear();
  const auto result = substitute_identifiers(line, 0, declared, used, true);
  ASSERT_TRUE(result.has_value());
  // The upper bound allows for k forms at each use. The lower bound below holds because base32
  // writes 8 characters for 5 bytes, which with the fixed parts outweighs the 3 bytes by which a
  // module is shorter than the limit.
  EXPECT_LE(result->size(), substituted_line_bound(line.size(), k));
  // Each use writes every declared form.
  EXPECT_GT(result->size(), 100 * k * MAX_IMPORT_PATH_BYTES);
  ASSERT_EQ(used.size(), k);
  for (const auto& [module, import] : used) EXPECT_EQ(import.definition.items.size(), 100U);
}

}  // namespace parse_imports_test
