/*
 * Pins the texts and accessors of the composer's error types without a composer or a report. One
 * table pairs each alternative of the error variant with its exact message; smaller tests cover
 * the redirect messages, the list of wrapped causes and the offset of a source. Report headlines
 * are built on message() for many variants, so a change of wording here can change reports too.
 */
#include "shadeloom/compose/error.hpp"

#include <gtest/gtest.h>

namespace error_test {

using shadeloom::compose::ComposerErrorInner;
using shadeloom::compose::error_sources;
using shadeloom::compose::ErrSource;
using shadeloom::redirect::RedirectError;
using E = ComposerErrorInner;

TEST(ComposeError, EveryVariantDisplaysItsMessage) {
  platform::shader::valid::ValidationError invalid;
  // message() takes just the first entry; the second is there to show that it stays out of the
  // text.
  invalid.chain = {"Function [1] 'f' is invalid", "Expression [2] is invalid"};
  // The rows stand in the order of the alternatives in ComposerErrorInner::Variant, since the loop
  // below compares each row's position with value.index(). A new alternative needs its row at the
  // same position.
  const std::vector<std::pair<ComposerErrorInner, std::string>> cases = {
      {E::ImportSyntax{4, "missing close brace"}, "missing close brace"},
      {E::RequiredImportMissing{0, "a::b"}, "required import 'a::b' not found"},
      {E::WgslSourceInvalid{{"expected ';'", {}, {}}}, "expected ';'"},
      {E::WgslWriteBack{{"no text for it"}},
       "shadeloom bug, please file a report: failed to convert imported module IR back into WGSL for use "
       "with WGSL "
       "shaders: no text for it"},
      {E::HeaderInvalid{invalid},
       "shadeloom bug, please file a report: composer failed to build a valid header: Function [1] 'f' is "
       "invalid"},
      {E::FinalModuleInvalid{invalid}, "failed to build a valid final module: Function [1] 'f' is invalid"},
      {E::MissingEndif{0},
       "Not enough '# endif' lines. Each if statement should be followed by an endif statement."},
      {E::ExtraEndif{0}, "Too many '# endif' lines. Each endif should be preceded by an if statement."},
      {E::ElseWithoutIf{0}, "'#else' without preceding condition."},
      {E::UnknownDefOperator{0, "=>"}, "Unknown shader def operator: '=>'"},
      {E::UnknownDef{0, "FLA"}, "Unknown shader def: 'FLA'"},
      {E::DefComparisonInvalid{0, "X", "bool", "3"},
       "Invalid shader def comparison for 'X': expected bool, got 3"},
      {E::ConflictingDefValues{"N"}, "multiple inconsistent shader def values: 'N'"},
      {E::ImportPathMissing{}, "Attempted to add a module with no #define_import_path"},
      {E::ReservedMarkerInSource{3, 20},
       "source contains internal decoration string, results probably won't be what you expect. if you have a "
       "legitimate reason to do this please file a report"},
      {E::GlslVersionUnsupported{0}, "shadeloom only supports glsl 440 and 450"},
      {E::OverrideRedirect{RedirectError{RedirectError::FunctionMissing{"f"}}},
       "invalid override :can't find function f for redirection"},
      {E::OverrideTargetNotVirtual{0, "a::f"},
       "override is invalid as `a::f` is not virtual (this error can be disabled with feature "
       "'override_any')"},
      {E::IdentifierNeedsSubstitution{{}, "loop"},
       "Composable module identifiers must not require substitution according to platform::shader writeback "
       "rules: `loop`"},
      {E::DefineValueInvalid{0, "N", "0x10"}, "Invalid value for `#define`d shader def N: 0x10"},
      {E::DefineOutsideTopLevel{0},
       "#define statements are only allowed at the start of the top-level shaders"},
      {E::WgslDirectiveInvalid{2, "enable ;", "No extensions specified"},
       "Invalid WGSL directive 'enable ;' at line 2: No extensions specified"},
  };
  // Together with the index check, equal counts prove that each alternative has exactly one row;
  // an added alternative fails here until its message is listed.
  ASSERT_EQ(cases.size(), std::variant_size_v<ComposerErrorInner::Variant>);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].first.value.index(), i);
    EXPECT_EQ(cases[i].first.message(), cases[i].second);
  }
}

TEST(ComposeError, RedirectMessagesNameTheOverriddenFunctionFirst) {
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping
  // and would split the macro's arguments at the comma between the names. The two names appear in
  // the order of the fields.
  EXPECT_EQ((RedirectError{RedirectError::ArgumentTypesDiffer{"a", "b"}}.message()),
            "a cannot override b due to argument mismatch");
  EXPECT_EQ((RedirectError{RedirectError::ResultTypeDiffers{"a", "b"}}.message()),
            "a cannot override b due to return type mismatch");
  // The cycle text goes in as given, line breaks included.
  EXPECT_EQ((RedirectError{RedirectError::CircularDependency{"[\n    [0],\n]"}}.message()),
            "circular reference; can't find an order for : [\n    [0],\n]");
}

TEST(ComposeError, SourcesWalkTheWrappedCauses) {
  // An error that wraps nothing gives an empty list, not a list with its own message.
  EXPECT_TRUE(error_sources(E::UnknownDef{0, "A"}).empty());
  platform::shader::valid::ValidationError invalid;
  invalid.chain = {"outer", "root"};
  // The list holds the whole chain from the outside in, including the first entry, which message()
  // shows as well. A redirect error counts as a single cause.
  EXPECT_EQ(error_sources(E::FinalModuleInvalid{invalid}), (std::vector<std::string>{"outer", "root"}));
  EXPECT_EQ(error_sources(E::OverrideRedirect{RedirectError{RedirectError::FunctionMissing{"g"}}}),
            (std::vector<std::string>{"can't find function g for redirection"}));
}

TEST(ComposeError, SourceOffsetOfEitherPlace) {
  // Both alternatives take the offset as their third field, and offset() returns it unchanged, 17
  // and 3, whichever one is held.
  EXPECT_EQ((ErrSource{ErrSource::InModule{"a::b", {}, 17}}.offset()), 17U);
  EXPECT_EQ((ErrSource{ErrSource::InSourceText{"x.wgsl", "fn f() {}", 3}}.offset()), 3U);
}

}  // namespace error_test
