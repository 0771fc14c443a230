/*
 * Tests how filter directives are read and how a target then finds its level. Most cases go
 * through parsed() and expect_levels(), which compares both query methods with one expected level
 * per target. The rest cover error texts, lossy parsing, very large input and reading from an
 * environment variable, the last of which changes the process environment and cleans up after
 * itself.
 */
#include "platform/log/env_filter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace platform::log {
namespace env_filter_test {

using Expect = std::pair<std::string_view, LevelFilter>;

// gtest evaluates the streamed text only when the check fails, so error() is not called on a good
// result.
EnvFilter parsed(std::string_view text) {
  auto filter = EnvFilter::parse(text);
  EXPECT_TRUE(filter.has_value()) << text << ": " << filter.error().text;
  // After a failed parse the test goes on with a default filter instead of dereferencing a result
  // that holds none.
  return filter ? std::move(*filter) : EnvFilter();
}

// Checks level_for and enabled (which answers some levels without a lookup)
// against the expected filter of each target.
void expect_levels(const EnvFilter& filter, const std::vector<Expect>& expected, std::string_view context) {
  constexpr Level LEVELS[] = {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace};
  for (const auto& [target, level] : expected) {
    EXPECT_EQ(filter.level_for(target), level) << context << " / target \"" << target << '"';
    // Each target is asked about all five levels, so a shortcut in enabled() that disagrees with
    // level_for shows up whichever level it answers.
    for (const Level l : LEVELS) {
      EXPECT_EQ(filter.enabled(l, target), allows(level, l))
          << context << " / target \"" << target << "\" level " << level_name(l);
    }
  }
}

TEST(LogEnvFilter, ReadsDirectives) {
  struct Case {
    std::string_view text;
    std::vector<Expect> expected;
  };
  // A directive also covers the targets nested below its own: "a=off,info" turns off a and a::b,
  // while b falls back to the bare info. Blanks around commas and '=' are ignored and empty pieces
  // skipped, so " info , a = warn ,, \t" holds just two directives.
  const std::vector<Case> cases = {
      {"info", {{"kelvra_ecs", LevelFilter::Info}, {"", LevelFilter::Info}}},
      {"WaRn", {{"x", LevelFilter::Warn}}},
      {"OFF", {{"x", LevelFilter::Off}}},
      {"debug,kelvra_ecs=trace",
       {{"kelvra_ecs", LevelFilter::Trace},
        {"kelvra_ecs::world", LevelFilter::Trace},
        {"kelvra_app", LevelFilter::Debug}}},
      // Without a bare level, unmatched targets have nothing enabled.
      {"kelvra_ecs=debug", {{"kelvra_ecs", LevelFilter::Debug}, {"kelvra_app", LevelFilter::Off}}},
      {" info , a = warn ,, \t", {{"a", LevelFilter::Warn}, {"b", LevelFilter::Info}}},
      {"", {{"x", LevelFilter::Off}}},
      {",,,", {{"x", LevelFilter::Off}}},
      // The later directive for the same target, or the later bare level, wins.
      {"a=info,a=error,trace,warn", {{"a", LevelFilter::Error}, {"b", LevelFilter::Warn}}},
      {"a=off,info", {{"a", LevelFilter::Off}, {"a::b", LevelFilter::Off}, {"b", LevelFilter::Info}}},
      {"ostrel-client::net_2=trace",
       {{"ostrel-client::net_2::ws", LevelFilter::Trace}, {"x", LevelFilter::Off}}},
  };
  for (const Case& c : cases) expect_levels(parsed(c.text), c.expected, c.text);
}

TEST(LogEnvFilter, LongestMatchingTargetWins) {
  const std::string directives =
      "warn,platform=error,platform::gpu=info,platform::gpu::vulkan=trace,kelvra_ecs::schedule=debug";
  // platform::gpux is no child of platform::gpu, so it falls back to platform and gets error. In
  // platform:::gpu a full "::" follows platform, which therefore matches; platform:gpu has a
  // single colon and gets the bare warn.
  const std::vector<Expect> expected = {
      {"platform", LevelFilter::Error},
      {"platform::gpu", LevelFilter::Info},
      {"platform::gpu::device", LevelFilter::Info},
      {"platform::gpu::vulkan::queue", LevelFilter::Trace},
      // Only whole "::" segments match.
      {"platform::gpux", LevelFilter::Error},
      {"platformx", LevelFilter::Warn},
      {"platform:gpu", LevelFilter::Warn},
      {"kelvra_ecs", LevelFilter::Warn},
      {"kelvra_ecs::schedule::schedule", LevelFilter::Debug},
      {"kelvra_ecs::schedulex", LevelFilter::Warn},
      {"", LevelFilter::Warn},
      // Malformed targets from code still resolve the same way on both paths.
      {"platform:::gpu", LevelFilter::Error},
      {"platform::", LevelFilter::Error},
      {"::platform", LevelFilter::Warn},
  };
  expect_levels(parsed(directives), expected, "few directives");
  // Enough unrelated directives to switch the lookup from a scan to hashing.
  std::string padded = directives;
  // Brings the 5 directives to 45. No expected target starts with zz_filler, so the same
  // expectations must hold for both ways of looking up.
  for (int i = 0; i < 40; ++i) padded += ",zz_filler" + std::to_string(i) + "=off";
  expect_levels(parsed(padded), expected, "many directives");
}

TEST(LogEnvFilter, RejectsMalformedDirectivesWithTheirText) {
  // The message quotes just the failing directive, trimmed at its ends but not inside: "a = " is
  // shown as "a =". A piece without '=' is read as a level, which is why a lone kelvra_ecs is
  // reported as an unknown level and not as a target. Non-ASCII text is quoted byte by byte, even
  // when it is valid UTF-8.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"=info", R"(invalid filter directive "=info": the target before '=' is empty)"},
      {"a=", R"(invalid filter directive "a=": the level after '=' is empty)"},
      {"a = ", R"(invalid filter directive "a =": the level after '=' is empty)"},
      {"a=b=c", R"(invalid filter directive "a=b=c": more than one '=')"},
      {"a=loud",
       R"(invalid filter directive "a=loud": unknown level "loud" (expected trace, debug, info, warn, error or off))"},
      {"info,warning",
       R"(invalid filter directive "warning": unknown level "warning" (expected trace, debug, info, warn, error or off))"},
      {"kelvra_ecs",
       R"(invalid filter directive "kelvra_ecs": unknown level "kelvra_ecs" (expected trace, debug, info, warn, error or off))"},
      {"a b=warn", R"(invalid filter directive "a b=warn": invalid target "a b")"},
      {"a::=info", R"(invalid filter directive "a::=info": invalid target "a::")"},
      {"::a=info", R"(invalid filter directive "::a=info": invalid target "::a")"},
      {"a:b=info", R"(invalid filter directive "a:b=info": invalid target "a:b")"},
      // Control codes and quotes are escaped, never passed to a terminal.
      {"a=\x1b[31m\"",
       R"(invalid filter directive "a=\x1b[31m\"": unknown level "\x1b[31m\"" (expected trace, debug, info, warn, error or off))"},
      {"caf\xc3\xa9=info", R"(invalid filter directive "caf\xc3\xa9=info": invalid target "caf\xc3\xa9")"},
  };
  for (const auto& [text, message] : cases) {
    const auto filter = EnvFilter::parse(text);
    // Must be an ASSERT, since the next line reads error(), which a successful result does not
    // have.
    ASSERT_FALSE(filter.has_value()) << text;
    EXPECT_EQ(filter.error().text, message);
  }
}

TEST(LogEnvFilter, LossyParsingSkipsBadDirectives) {
  // Only info and b=debug survive. The broken a=loud and c= leave no trace, so a and c get the
  // bare info.
  expect_levels(EnvFilter::parse_lossy("=warn,info,a=loud,b=debug,c=,d=e=f"),
                {{"a", LevelFilter::Info}, {"b", LevelFilter::Debug}, {"c", LevelFilter::Info}}, "lossy");
  // With every directive dropped the filter is the same as an empty one: everything is off.
  expect_levels(EnvFilter::parse_lossy("loud"), {{"a", LevelFilter::Off}}, "nothing readable");
}

// No time is measured here; parsing or lookup that grew quadratically would show as a test that
// takes far too long.
TEST(LogEnvFilter, HugeInputStaysLinearAndQuotesLittle) {
  std::string repeated;
  for (int i = 0; i < 150'000; ++i) repeated += "a=info,";
  // The 150,000 copies act as one directive for a, and b has neither a directive nor a bare level
  // to use.
  expect_levels(parsed(repeated), {{"a::b", LevelFilter::Info}, {"b", LevelFilter::Off}}, "repeated");

  std::string distinct = "error";
  for (int i = 0; i < 100'000; ++i) distinct += ",t" + std::to_string(i) + "=debug";
  // The targets run from t0 to t99999. t100000 begins with the text of t10000 but is not nested
  // below it, so it gets the bare error.
  expect_levels(
      parsed(distinct),
      {{"t99999::x", LevelFilter::Debug}, {"t5", LevelFilter::Debug}, {"t100000", LevelFilter::Error}},
      "distinct");

  expect_levels(parsed(std::string(1 << 20, ',')), {{"a", LevelFilter::Off}}, "commas");

  // A mebibyte without '=' is one huge unknown level.
  const auto bad = EnvFilter::parse(std::string(1 << 20, 'x'));
  ASSERT_FALSE(bad.has_value());
  EXPECT_LT(bad.error().text.size(), 300u) << "the error quotes only the start of the directive";
  // The dots stand inside the closing quote and mark where the directive was cut.
  EXPECT_NE(bad.error().text.find("xxx...\""), std::string::npos) << bad.error().text;
}

TEST(LogEnvFilter, ReadsTheEnvironment) {
  constexpr const char* NAME = "KESTRY_LOG_ENV_FILTER_TEST";
  using Kind = FromEnvError::Kind;
  struct Case {
    const char* value;  // null: unset
    // Empty when the value must parse.
    std::optional<Kind> error;
  };
  // Blank values and lone separators count as absent here, whereas parse("") gives a valid filter
  // with everything off. The encoding is judged before the directives: "a=\xc0\x80" has no valid
  // level either, yet NotUnicode is expected, not Parse.
  const Case cases[] = {
      {nullptr, Kind::Absent},
      {"", Kind::Absent},
      {" , \t", Kind::Absent},
      {"\xff", Kind::NotUnicode},
      {"a=\xc0\x80", Kind::NotUnicode},          // overlong
      {"a=\xed\xa0\x80", Kind::NotUnicode},      // surrogate
      {"a=\xf4\x90\x80\x80", Kind::NotUnicode},  // above the last code point
      {"a=\xe2\x82", Kind::NotUnicode},          // truncated
      {"a=\xe2\x82\xac", Kind::Parse},           // valid UTF-8, not a level
      {"a=loud", Kind::Parse},
      {"debug,a=off", std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.value != nullptr) {
      // The final 1 lets setenv replace the value left by the previous case.
      setenv(NAME, c.value, 1);
    } else {
      unsetenv(NAME);
    }
    const auto filter = EnvFilter::from_env(NAME);
    const std::string context = c.value != nullptr ? c.value : "(unset)";
    // The levels checked below belong to "debug,a=off", the one case that parses; another such
    // case would need expectations of its own.
    if (!c.error) {
      ASSERT_TRUE(filter.has_value()) << context << ": " << filter.error().text;
      expect_levels(*filter, {{"a", LevelFilter::Off}, {"b", LevelFilter::Debug}}, context);
      continue;
    }
    ASSERT_FALSE(filter.has_value()) << context;
    EXPECT_EQ(filter.error().kind, *c.error) << context;
  }
  setenv(NAME, "a=loud", 1);
  // A parse failure must carry the same text whether the directives came from the environment or
  // from a string.
  EXPECT_EQ(EnvFilter::from_env(NAME).error().text, EnvFilter::parse("a=loud").error().text);
  unsetenv(NAME);
}

}  // namespace env_filter_test
}  // namespace platform::log
