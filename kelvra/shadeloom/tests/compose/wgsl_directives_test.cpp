/*
 * Runs short WGSL sources through the directive extractor and checks both halves of a successful
 * result: the text that remains, and the enable, requires and diagnostic records taken from its
 * head. Failures are checked through the error's message or reason. The last step back to text,
 * to_wgsl_string, is tested on extracted records and on records built by hand.
 */
#include "shadeloom/compose/wgsl_directives.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shadeloom/compose/error.hpp"
#include "shadeloom/compose/preprocess.hpp"

namespace wgsl_directives_test {

namespace wd = shadeloom::compose::wgsl_directives;
using shadeloom::compose::ComposerErrorInner;

auto extract(std::string_view source) {
  return wd::extract_wgsl_directives(shadeloom::compose::preprocess::PREPROCESSOR(), source);
}

TEST(WgslDirectives, TakesTheHeadDirectivesOutAndKeepsTheLineNumbers) {
  const auto result =
      extract("// header\n\nenable f16;\ndiagnostic(off, derivative_uniformity);\nfn main() {}\n");
  ASSERT_TRUE(result.has_value()) << result.error().message();
  // Each directive leaves an empty line, so fn main stays at index 4. The newline that ended the
  // source is not kept.
  EXPECT_EQ(result->first, "// header\n\n\n\nfn main() {}");
  const wd::WgslDirectives& d = result->second;
  EXPECT_EQ(d.enables, (std::vector<wd::EnableDirective>{{{"f16"}, 2}}));
  EXPECT_EQ(d.diagnostics, (std::vector<wd::DiagnosticDirective>{{"off", "derivative_uniformity", 3}}));
  EXPECT_TRUE(d.requires_.empty());
}

TEST(WgslDirectives, ReadsListsAndSeveritiesTrimmed) {
  const auto result = extract(
      "  enable  f16 , clip_distances ,;\nrequires readonly_and_readwrite_storage_textures;\n"
      "diagnostic( warn ,  my.rule );\r\n");
  ASSERT_TRUE(result.has_value()) << result.error().message();
  // Three emptied lines joined by two newlines; the carriage return goes with its directive.
  EXPECT_EQ(result->first, "\n\n");
  // The empty entry after the last comma is dropped, not recorded or refused.
  EXPECT_EQ(result->second.enables[0].extensions, (std::vector<std::string>{"f16", "clip_distances"}));
  EXPECT_EQ(result->second.requires_[0].line_index, 1U);
  EXPECT_EQ(result->second.diagnostics[0], (wd::DiagnosticDirective{"warn", "my.rule", 2}));
  // A repeated extension is recorded as often as it is written; the text form names it once.
  const auto twice = extract("enable f16, f16;");
  EXPECT_EQ(twice->second.enables[0].extensions, (std::vector<std::string>{"f16", "f16"}));
  EXPECT_EQ(twice->second.to_wgsl_string(), "enable f16;\n\n");
}

TEST(WgslDirectives, ScanningStopsAtTheFirstOtherLine) {
  struct Case {
    std::string_view source;
    std::size_t enables;
  };
  // A block comment ends the scan, though the line comment and blank line in the first test do
  // not.
  const Case cases[] = {
      {"enable a;\nfn f() {}\nenable b;", 1},
      {"#define_import_path x::y\nenable b;", 0},
      {"#import x::y\nenable b;", 0},
      {"/* c */\nenable b;", 0},
      // A malformed directive stays in the text and does not end the scan.
      {"enable a\nenable b;", 1},
  };
  for (const Case& c : cases) {
    const auto result = extract(c.source);
    ASSERT_TRUE(result.has_value()) << c.source;
    EXPECT_EQ(result->second.enables.size(), c.enables) << c.source;
  }
  const auto kept = extract("enable a\nenable b;\nfn f() {}\nenable c;");
  EXPECT_EQ(kept->first, "enable a\n\nfn f() {}\nenable c;");
}

TEST(WgslDirectives, RejectsEmptyListsAndUnknownSeverities) {
  const auto empty = extract("// x\nenable , ;\n");
  ASSERT_FALSE(empty.has_value());
  // Unlike a missing semicolon, a list with no names fails the whole extraction. The reported line
  // is zero-based too.
  EXPECT_EQ(empty.error().message(),
            "Invalid WGSL directive 'enable , ;' at line 1: No extensions specified");
  const auto empty_requires = extract("requires ,;");
  ASSERT_FALSE(empty_requires.has_value());
  EXPECT_EQ(empty_requires.error().get_if<ComposerErrorInner::WgslDirectiveInvalid>()->reason,
            "No extensions specified");
  const auto fatal = extract("diagnostic(fatal, x);");
  ASSERT_FALSE(fatal.has_value());
  EXPECT_EQ(
      fatal.error().message(),
      "Invalid WGSL directive 'diagnostic(fatal, x);' at line 0: Invalid severity 'fatal'. Must be one of: "
      "off, info, warn, error");
}

TEST(WgslDirectives, WritesOneSortedLinePerKindThenTheDiagnostics) {
  EXPECT_EQ(wd::WgslDirectives{}.to_wgsl_string(), "");
  wd::WgslDirectives d;
  d.enables = {{{"f16", "f16"}, 0}, {{"clip_distances"}, 1}};
  EXPECT_EQ(d.to_wgsl_string(), "enable clip_distances, f16;\n\n");
  d.requires_ = {{{"b", "a"}, 2}};
  d.diagnostics = {{"off", "r1", 3}, {"error", "r0", 4}};
  // Names are merged across records, sorted and deduplicated, but diagnostics keep their insertion
  // order: r1 stays before r0.
  EXPECT_EQ(d.to_wgsl_string(),
            "enable clip_distances, f16;\nrequires a, b;\ndiagnostic(off, r1);\ndiagnostic(error, r0);\n\n");
}

TEST(WgslDirectives, HostileHeadsFailCleanly) {
  // Unclosed parentheses, stray semicolons, bytes that are no UTF-8 and a long run of directives.
  for (std::string_view source : {"diagnostic(off", "diagnostic(,);", "enable \xFF\xFE;", "requires;", ";;;",
                                  "enable\t\x85;", "\xC2"}) {
    // Either outcome passes here; a success must just not return more text than it was given.
    const auto result = extract(source);
    if (result.has_value()) {
      EXPECT_LE(result->first.size(), source.size());
    }
  }
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "enable a" + std::to_string(i % 7) + ";\n";
  const auto result = extract(many);
  ASSERT_TRUE(result.has_value());
  // All 10000 records are kept, while the text form shrinks to the seven names that i % 7
  // produces.
  EXPECT_EQ(result->second.enables.size(), 10000U);
  EXPECT_EQ(result->second.to_wgsl_string(), "enable a0, a1, a2, a3, a4, a5, a6;\n\n");
}

}  // namespace wgsl_directives_test
