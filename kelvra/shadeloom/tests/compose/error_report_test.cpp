/*
 * Builds errors by hand and checks the text that emit_to_string makes of them. Each error pairs a
 * variant with a place, either a literal text or a module registered in the composer; for a
 * module, the composer supplies the path and a source preprocessed again with the error's defs.
 * The tests follow positions from there to line and column, then to the quoted lines, marks and
 * notes. with_module fills the composer's tables directly, and its index 2 must match the index
 * bits that the span test puts into its spans.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/utf8.hpp"
#include "platform/log/log.hpp"
#include "platform/testing/panic_text.hpp"
#include "shadeloom/compose/composer.hpp"
#include "shadeloom/compose/error.hpp"

namespace error_report_test {

using shadeloom::compose::ComposableModuleDefinition;
using shadeloom::compose::Composer;
using shadeloom::compose::ComposerError;
using shadeloom::compose::ComposerErrorInner;
using shadeloom::compose::ErrSource;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;
using shadeloom::compose::SPAN_SHIFT;
using shadeloom::redirect::RedirectError;
using E = ComposerErrorInner;
using Span = platform::shader::ir::Span;

// "a::b" encoded as the module marker writes it.
constexpr const char* DECORATED_F = "fX_shadeloom_mod_XME5DUYQX";

constexpr const char* MODULE_SOURCE =
    "#define_import_path a::b\n"
    "#ifdef HALF\n"
    "fn f() -> f32 { return 0.5; }\n"
    "#else\n"
    "fn f() -> f32 { return 1.0; }\n"
    "#endif\n"
    "#if N > 1\n"
    "fn g() {}\n"
    "#endif\n";

// A composer holding a::b (span index 2, file shaders/b.wgsl) as registration would leave it.
Composer with_module() {
  Composer composer;
  auto definition = std::make_unique<ComposableModuleDefinition>();
  definition->name = "a::b";
  definition->file_path = "shaders/b.wgsl";
  definition->prepared_source = MODULE_SOURCE;
  definition->span_index = 2;
  // The two tables chain: index 2 gives the name, and the name gives the definition, so index and
  // name must agree in both. The definition is filled in before it is moved, because the local
  // pointer is empty afterwards.
  composer.module_names.emplace(2, "a::b");
  composer.module_sets.emplace("a::b", std::move(definition));
  return composer;
}

// Selects the 0.5 body of f and, since 2 > 1, keeps g.
const ShaderDefs HALF = {{"HALF", ShaderDefValue::Bool(true)}, {"N", ShaderDefValue::UInt(2)}};

ErrSource in_text(std::string source, std::size_t offset = 0) {
  return ErrSource::InSourceText{"top.wgsl", std::move(source), offset};
}

// The composer is passed along because an InModule source holds just a name, defs and an offset;
// its path and text are looked up when the report is made.
std::string report(const Composer& composer, ComposerErrorInner inner, ErrSource source) {
  return ComposerError{std::move(inner), std::move(source)}.emit_to_string(composer);
}

TEST(ComposeReport, SourcesGiveTheirPathAndText) {
  const Composer composer = with_module();
  // The offset of 3 cuts nothing off: path and text come back whole.
  const ErrSource text = in_text("fn main() {}", 3);
  EXPECT_EQ(text.path(composer), "top.wgsl");
  EXPECT_EQ(text.source(composer), "fn main() {}");

  // A module's text is its source preprocessed again with the error's defs: same lines, same bytes.
  const ErrSource module = ErrSource::InModule{"a::b", HALF, 0};
  EXPECT_EQ(module.path(composer), "shaders/b.wgsl");
  const std::string quoted = module.source(composer);
  // Equal size shows that dropped lines are blanked rather than cut out, so a byte offset in the
  // preprocessed text also fits the file as written.
  EXPECT_EQ(quoted.size(), std::string(MODULE_SOURCE).size());
  EXPECT_NE(quoted.find("fn f() -> f32 { return 0.5; }\n"), std::string::npos);
  EXPECT_EQ(quoted.find("1.0"), std::string::npos);
  EXPECT_NE(quoted.find("fn g() {}"), std::string::npos);

  // N compared with a number while it is a bool: the text no longer preprocesses and is quoted empty.
  const ErrSource broken = ErrSource::InModule{"a::b", {{"N", ShaderDefValue::Bool(true)}}, 0};
  EXPECT_EQ(broken.source(composer), "");
  // Position 5 lies past the end of the empty text and is pulled back to 1:1, so a report still
  // comes out.
  const std::string out = report(composer, E::UnknownDef{5, "X"}, broken);
  EXPECT_NE(out.find("  in shaders/b.wgsl at 1:1\n 1 |\n   | ^\n"), std::string::npos) << out;
}

TEST(ComposeReport, AnUnregisteredModuleIsAnInternalError) {
  const Composer composer = with_module();
  const ErrSource gone = ErrSource::InModule{"a::c", {}, 0};
  const std::string expected = "error report for module 'a::c', which is not registered";
  // There is no fallback for a missing module: path, source and the full report each panic with
  // the same text, which names it.
  EXPECT_EQ(platform::testing::panic_text([&] { (void)gone.path(composer); }), expected);
  EXPECT_EQ(platform::testing::panic_text([&] { (void)gone.source(composer); }), expected);
  EXPECT_EQ(platform::testing::panic_text([&] { (void)report(composer, E::ExtraEndif{0}, gone); }), expected);
}

TEST(ComposeReport, SomeVariantsAreOneLineWithNamesUndecorated) {
  const Composer composer = with_module();
  const std::string decorated = DECORATED_F;
  struct Case {
    ComposerErrorInner inner;
    std::string line;
  };
  // These variants carry no position, so the report is path and message on one line, without the
  // "error: " prefix, a quoted line or a final newline. ImportPathMissing and WgslWriteBack get a
  // wording of their own here, different from what message() returns.
  const std::vector<Case> cases = {
      {E::ConflictingDefValues{"N"}, "shaders/b.wgsl: multiple inconsistent shader def values: 'N'"},
      {E::ConflictingDefValues{decorated},
       "shaders/b.wgsl: multiple inconsistent shader def values: 'a::b::f'"},
      {E::ImportPathMissing{},
       "shaders/b.wgsl: no #define_import_path declaration found in composable module"},
      {E::WgslWriteBack{{"no name for " + decorated}},
       "shaders/b.wgsl: wgsl back error: no name for a::b::f"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report(composer, c.inner, ErrSource::InModule{"a::b", HALF, 0}), c.line);
  EXPECT_EQ(report(composer, E::ConflictingDefValues{"A"}, in_text("x")),
            "top.wgsl: multiple inconsistent shader def values: 'A'");
}

TEST(ComposeReport, OverrideRedirectMarksTheStartOfTheFile) {
  const Composer composer = with_module();
  const RedirectError redirect{RedirectError::ResultTypeDiffers{DECORATED_F, "h"}};
  // The error has no position of its own, and the source offset of 7 does not move the label off
  // 1:1. The cause is already in the headline, with its name undecorated, so the note is a fixed
  // text.
  EXPECT_EQ(report(composer, E::OverrideRedirect{redirect}, in_text("fn a() {}\nfn h() {}\n", 7)),
            "error: invalid override :a::b::f cannot override h due to return type mismatch\n"
            "  in top.wgsl at 1:1\n"
            " 1 | fn a() {}\n"
            "   | ^\n"
            "  note: override error\n");
}

TEST(ComposeReport, ValidationSpansDropTheModuleIndexAndTheHeader) {
  const Composer composer = with_module();
  const std::size_t header = 40;
  const std::string text = ErrSource{ErrSource::InModule{"a::b", HALF, 0}}.source(composer);
  const auto at = static_cast<std::uint32_t>(text.find("0.5"));
  const std::uint32_t module_bits = std::uint32_t{2} << SPAN_SHIFT;
  const std::uint32_t start = module_bits + static_cast<std::uint32_t>(header) + at;
  platform::shader::valid::ValidationError error;
  // The second span has low bits 10..12, inside the 40 header bytes. Taking the header off would
  // go below zero, so it becomes 0..0, as the default span does, and both labels land on 1:1.
  error.spans = {{Span{start, start + 3}, "not an i32"},
                 {Span{module_bits + 10, module_bits + 12}, "before the source"},
                 {Span{}, "unknown"}};
  // The first entry ends the headline; the others become the notes, in this order.
  error.chain = {"Function [0] 'fX_shadeloom_mod_XME5DUYQX' is invalid", "Returned value is invalid",
                 "The type is wrong"};

  // Created before the report so that the mapping messages end up in its records.
  const platform::log::CaptureLogs logs;
  const std::string out =
      report(composer, E::FinalModuleInvalid{error}, ErrSource::InModule{"a::b", HALF, header});
  EXPECT_EQ(out,
            "error: failed to build a valid final module: Function [0] 'a::b::f' is invalid\n"
            "  in shaders/b.wgsl at 3:24\n"
            " 1 |\n"
            "   | ^ before the source\n"
            "   | ^ unknown\n"
            "  ...\n"
            " 3 | fn f() -> f32 { return 0.5; }\n"
            "   |                        ^^^ not an i32\n"
            "  note: Returned value is invalid\n"
            "  note: The type is wrong\n");

  std::vector<std::string> messages;
  for (const platform::log::Record& record : logs.records())
    if (record.target == "shadeloom::compose::error") messages.push_back(record.message);
  // The original spans are logged with their index bits still in, and in the order given, not in
  // line order.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "source:\n~" + text + "~",
                          "source offset: 40",
                          fmt::format("mapping span {}..{} -> {}..{}", start, start + 3, at, at + 3),
                          fmt::format("mapping span {}..{} -> 0..0", module_bits + 10, module_bits + 12),
                          "mapping span 0..0 -> 0..0",
                      }));
}

TEST(ComposeReport, EachVariantLabelsItsPlace) {
  const Composer composer = with_module();
  // Line 2 starts at byte 5; byte 8 is its fourth character.
  const std::string text = "abcd\nefgh\nenable x;\nijkl\n";
  // Starts 108 and 100 become 8 and 0 once the offset of 100 is taken off. The first span listed
  // gives the location, 2:4, even though the second lies on an earlier line.
  platform::shader::ParseError parse{"expected ';'", {{Span{108, 109}, "here"}, {Span{100, 102}, ""}}, {}};
  platform::shader::valid::ValidationError header;
  header.spans = {
      {Span{(std::uint32_t{3} << SPAN_SHIFT) + 102, (std::uint32_t{3} << SPAN_SHIFT) + 104}, "x"}};
  header.chain = {"bad header"};
  struct Case {
    ComposerErrorInner inner;
    std::size_t offset;
    std::string location;  // line and column of the first label
    std::string marks;     // the mark lines under the first label's line
    std::vector<std::string> notes;
  };
  // Offset 100 tells two kinds of position apart. ImportSyntax and ReservedMarkerInSource hold
  // positions in the text itself, so 8 stays 8; spans such as that of IdentifierNeedsSubstitution
  // include the offset, so 106..108 becomes 6..8, that is 2:2 with two marks. Line index 40 is
  // past the end and falls on the empty fifth line after the last newline.
  const std::vector<Case> cases = {
      {E::ImportSyntax{8, "missing }"}, 100, "2:4", "   |    ^\n", {"invalid import spec: 'missing }'"}},
      {E::RequiredImportMissing{8, "c::d"}, 0, "2:4", "   |    ^\n", {"missing import 'c::d'"}},
      {E::WgslSourceInvalid{parse}, 100, "2:4", "   |    ^ here\n", {"expected ';'"}},
      {E::HeaderInvalid{header}, 100, "1:3", "   |   ^^ x\n", {}},
      {E::MissingEndif{8}, 0, "2:4", "   |    ^\n", {}},
      {E::ExtraEndif{8}, 0, "2:4", "   |    ^\n", {}},
      {E::ElseWithoutIf{8}, 0, "2:4", "   |    ^\n", {}},
      {E::UnknownDefOperator{8, "=>"}, 0, "2:4", "   |    ^\n", {}},
      {E::UnknownDef{8, "Q"}, 0, "2:4", "   |    ^\n", {}},
      {E::DefComparisonInvalid{8, "Q", "bool", "3"}, 0, "2:4", "   |    ^\n", {}},
      {E::ReservedMarkerInSource{5, 8}, 100, "2:1", "   | ^^^\n", {}},
      {E::GlslVersionUnsupported{8}, 0, "2:4", "   |    ^\n", {}},
      {E::OverrideTargetNotVirtual{8, "f"}, 0, "2:4", "   |    ^\n", {}},
      {E::IdentifierNeedsSubstitution{Span{106, 108}, "loop"},
       100,
       "2:2",
       "   |  ^^ Composable module identifiers must not require substitution according to platform::shader "
       "writeback rules: `loop`\n",
       {}},
      {E::DefineValueInvalid{8, "N", "x"}, 0, "2:4", "   |    ^\n", {}},
      {E::DefineOutsideTopLevel{8}, 0, "2:4", "   |    ^\n", {}},
      // The directive scan counts lines from 0: the label is at the start of that line.
      {E::WgslDirectiveInvalid{2, "enable x;", "unknown"}, 0, "3:1", "   | ^\n", {}},
      {E::WgslDirectiveInvalid{40, "enable x;", "unknown"}, 0, "5:1", "   | ^\n", {}},
  };
  for (const Case& c : cases) {
    const std::string out = report(composer, c.inner, in_text(text, c.offset));
    const std::string what = c.inner.message();
    // Searching backwards from position 0 can match at the start alone, so this is a starts-with
    // test.
    EXPECT_EQ(out.rfind("error: " + what + "\n", 0), 0U) << out;
    const std::string location = "  in top.wgsl at " + c.location + "\n";
    ASSERT_NE(out.find(location), std::string::npos) << what << "\n" << out;
    // The marks follow the quoted line the location names.
    const std::string quoted = "\n " + c.location.substr(0, c.location.find(':')) + " |";
    // Fatal, because a missing line would leave npos as the starting point of the next search.
    ASSERT_NE(out.find(quoted), std::string::npos) << what << "\n" << out;
    // quoted begins with a newline itself; + 1 steps past it, so the search finds the end of the
    // quoted line and the marks start one byte later.
    const std::size_t line_end = out.find('\n', out.find(quoted) + 1);
    EXPECT_EQ(out.substr(line_end + 1, c.marks.size()), c.marks) << what << "\n" << out;
    std::vector<std::string> notes;
    // Collects all notes, so an unexpected one fails the case just as a missing one does. 8 is the
    // length of the "  note: " prefix.
    for (std::size_t i = out.find("  note: "); i != std::string::npos; i = out.find("  note: ", i + 1))
      notes.push_back(out.substr(i + 8, out.find('\n', i) - i - 8));
    EXPECT_EQ(notes, c.notes) << what << "\n" << out;
  }
}

TEST(ComposeReport, NoReportCarriesControlCodes) {
  // Colour codes and broken UTF-8 in the path, the source and every text field: every variant, with
  // positions far past the end of the text, gives a report without them.
  Composer composer = with_module();
  const std::string esc = "\x1B[1;31m";
  composer.module_sets.find("a::b")->second->file_path = "b" + esc + ".wgsl";
  // The bytes FF and C0 never occur in valid UTF-8. The decorated name sits between a colour code
  // and these bytes, so cleaning and undecorating both have to work on the same string.
  const std::string hostile = esc + DECORATED_F + "\xFF\xC0" + esc;
  platform::shader::valid::ValidationError invalid;
  // The end is below the start, where a plain subtraction would wrap around to a huge length.
  invalid.spans = {{Span{0xFFFFFFFFU, 0xFFFFFFF0U}, hostile}};
  invalid.chain = {hostile, hostile};
  const std::vector<ComposerErrorInner> errors = {
      E::ImportSyntax{1U << 30, hostile},
      E::RequiredImportMissing{99, hostile},
      E::WgslSourceInvalid{{hostile, {{Span{5, 1}, hostile}}, {hostile}}},
      E::WgslWriteBack{{hostile}},
      E::HeaderInvalid{invalid},
      E::FinalModuleInvalid{invalid},
      E::MissingEndif{~std::size_t{0}},
      E::ConflictingDefValues{hostile},
      E::ImportPathMissing{},
      E::ReservedMarkerInSource{~std::size_t{0}, 0},
      E::OverrideRedirect{RedirectError{RedirectError::FunctionMissing{hostile}}},
      E::IdentifierNeedsSubstitution{Span{3, 0xFFFFFFFFU}, hostile},
      E::WgslDirectiveInvalid{~std::size_t{0}, hostile, hostile},
  };
  // Offset 1000 is larger than the starts of spans such as 5..1, so positions below the offset are
  // covered as well as those past the end. The first source quotes hostile text, with a tab on its
  // second line; the second brings in the module's changed path.
  for (const ErrSource& source : {ErrSource{in_text(hostile + "\n\t" + hostile, 1000)},
                                  ErrSource{ErrSource::InModule{"a::b", HALF, 1000}}}) {
    const std::string path = source.path(composer);
    for (const ComposerErrorInner& inner : errors) {
      const std::string out = report(composer, inner, source);
      EXPECT_EQ(out.find('\x1B'), std::string::npos) << out;
      EXPECT_TRUE(platform::base::is_utf8(out)) << out;
      EXPECT_EQ(out.find("X_shadeloom_mod_X"), std::string::npos) << out;
    }
  }
}

}  // namespace error_report_test
