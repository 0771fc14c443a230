/*
 * Exercises a Composer through add_composable_module, remove_composable_module and
 * sanitize_and_set_auto_bindings, then reads its public state to see what each call left behind.
 * Most tests go through add or must_add, which wrap a source string in a descriptor, and compare
 * module_sets through registered. The composer carries state from one call to the next: the
 * registered modules, the names recorded for span indexes and the automatic binding counter. Order
 * therefore matters within a test, since an import has to be registered before its importer, and a
 * failed call can still advance the counter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/log.hpp"
#include "shadeloom/compose/composer.hpp"

namespace registration_test {

using shadeloom::compose::ComposableModuleDefinition;
using shadeloom::compose::ComposableModuleDescriptor;
using shadeloom::compose::Composer;
using shadeloom::compose::ComposerError;
using shadeloom::compose::ComposerErrorInner;
using shadeloom::compose::ErrSource;
using shadeloom::compose::ImportDefinition;
using shadeloom::compose::MAX_MODULE_DEFINITIONS;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;
using Result = platform::base::Expected<const ComposableModuleDefinition*, ComposerError>;

// Passes the same file path each time, so tests can compare the path in an error or a definition
// with a constant. The result is returned unchecked, for tests that expect a refusal.
Result add(Composer& composer, std::string_view source, ShaderDefs defs = {},
           std::optional<std::string> name_override = std::nullopt,
           std::vector<ImportDefinition> additional = {}) {
  return composer.add_composable_module(ComposableModuleDescriptor{
      source, "shaders/test.wgsl", std::move(name_override), std::move(additional), std::move(defs)});
}

// Registers a module that must succeed.
const ComposableModuleDefinition& must_add(Composer& composer, std::string_view source,
                                           ShaderDefs defs = {}) {
  // Static, so that the reference returned after a failure stays valid. ADD_FAILURE does not stop
  // the test, so the caller goes on with this empty definition.
  static const ComposableModuleDefinition none;
  const Result added = add(composer, source, std::move(defs));
  if (!added) {
    ADD_FAILURE() << added.error().message() << "\n" << source;
    return none;
  }
  // The first star unwraps the Expected, the second follows the pointer inside it, so the
  // reference does not refer to the local result.
  return **added;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The names are sorted so that expectations do not depend on the iteration order of module_sets.
std::vector<std::string> registered(const Composer& composer) {
  std::vector<std::string> names;
  for (const auto& [name, definition] : composer.module_sets) names.push_back(name);
  return sorted(std::move(names));
}

// std::get throws if the error holds another kind of source, which fails the calling test.
const ErrSource::InSourceText& in_text(const ComposerError& error) {
  return std::get<ErrSource::InSourceText>(error.source.value);
}

// A \r\n pair counts as one line end and a lone \r as another, so "\r\r\n\n\r" splits into \r,
// \r\n, \n and \r and gives four line feeds. A final line feed is added only where the converted
// text lacks one: "x\n" stays as it is, while empty input becomes "\n". The lengths given for the
// NUL case keep the string from ending at the zero byte.
TEST(Registration, SanitisingMakesLineEndsUniformAndEndsWithOne) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\r\nb\rc\nd", "a\nb\nc\nd\n"},
      {"", "\n"},
      {"x\n", "x\n"},
      {"\r", "\n"},
      {"\r\r\n\n\r", "\n\n\n\n"},
      {"\n\r", "\n\n"},
      {std::string_view("a\0b", 3), std::string_view("a\0b\n", 4)},
  };
  Composer composer;
  for (const auto& [in, out] : cases) EXPECT_EQ(composer.sanitize_and_set_auto_bindings(in), out) << in;
  EXPECT_EQ(composer.auto_binding_counter, 0U);
}

// Each exact @binding(auto) takes the counter's value and advances it. The first source uses 0, 1
// and 2, and the explicit 7 neither changes nor uses up a number.
TEST(Registration, AutomaticBindingsCountOnAcrossSources) {
  Composer composer;
  EXPECT_EQ(
      composer.sanitize_and_set_auto_bindings(
          "@group(0) @binding(auto) var a: texture_2d<f32>;\r\n@binding(auto)@binding(auto)\n@binding(7)"),
      "@group(0) @binding(0) var a: texture_2d<f32>;\n@binding(1)@binding(2)\n@binding(7)\n");
  // Spaces, capitals or a missing parenthesis prevent a match, so this text uses no number and the
  // next source continues at 3.
  EXPECT_EQ(composer.sanitize_and_set_auto_bindings("@binding( auto ) @binding(AUTO) @binding(auto"),
            "@binding( auto ) @binding(AUTO) @binding(auto\n");
  EXPECT_EQ(composer.sanitize_and_set_auto_bindings("x@binding(auto)"), "x@binding(3)\n");
  // The counter wraps: the first marker gets 4294967295, the second gets 0, and 1 is left for the
  // next.
  composer.auto_binding_counter = UINT32_MAX;
  EXPECT_EQ(composer.sanitize_and_set_auto_bindings("@binding(auto)@binding(auto)"),
            "@binding(4294967295)@binding(0)\n");
  EXPECT_EQ(composer.auto_binding_counter, 1U);
  // A fresh composer starts over.
  Composer fresh = std::move(composer).with_capabilities(0);
  EXPECT_EQ(fresh.sanitize_and_set_auto_bindings("@binding(auto)"), "@binding(0)\n");
}

// The range is half open and counts bytes of the source as passed in. In the first case the
// directive line takes 22 bytes and "// " three more, so the marker starts at 25 and, being 17
// bytes long, ends at 42. Comments and identifiers are searched too. In the last case the two
// markers share an X, and the one that starts first is reported.
TEST(Registration, ReservedMarkersAreRefusedWithTheirExactRange) {
  struct Case {
    std::string_view source;
    std::size_t start;
  };
  const Case cases[] = {
      {"#define_import_path a\n// X_shadeloom_vrt_X in a comment\n", 25},
      {"#define_import_path a\nfn fX_shadeloom_mod_XMEX() {}\n", 26},
      // The leftmost occurrence of either marker.
      {"X_shadeloom_vrt_X X_shadeloom_mod_X", 0},
      {"@binding(auto) X_shadeloom_vrt_X_shadeloom_mod_X", 15},
  };
  for (const Case& c : cases) {
    Composer composer;
    const Result added = add(composer, c.source);
    ASSERT_FALSE(added.has_value()) << c.source;
    const auto* reserved = added.error().inner.get_if<ComposerErrorInner::ReservedMarkerInSource>();
    ASSERT_NE(reserved, nullptr) << added.error().message();
    EXPECT_EQ(reserved->start, c.start) << c.source;
    EXPECT_EQ(reserved->end, c.start + 17) << c.source;
    EXPECT_EQ(in_text(added.error()).source, c.source);
    EXPECT_EQ(in_text(added.error()).path, "shaders/test.wgsl");
    // Refused before any binding was numbered.
    EXPECT_EQ(composer.auto_binding_counter, 0U);
    EXPECT_TRUE(composer.module_sets.empty());
  }
}

// The same declared path registers twice under different names, because the override replaces the
// declared name instead of adding an alias.
TEST(Registration, TheNameOverrideBeatsTheImportPath) {
  Composer composer;
  const Result named = add(composer, "#define_import_path declared::path\nfn f() {}\n", {}, "chosen::name");
  ASSERT_TRUE(named.has_value()) << named.error().message();
  EXPECT_EQ((*named)->name, "chosen::name");
  EXPECT_EQ(registered(composer), std::vector<std::string>{"chosen::name"});
  EXPECT_EQ(must_add(composer, "#define_import_path declared::path\n").name, "declared::path");

  const Result nameless = add(composer, "fn f() {}");
  ASSERT_FALSE(nameless.has_value());
  EXPECT_NE(nameless.error().inner.get_if<ComposerErrorInner::ImportPathMissing>(), nullptr);
  EXPECT_EQ(in_text(nameless.error()).source, "fn f() {}");
  // The refused module leaves the two earlier ones in place.
  EXPECT_EQ(composer.module_sets.size(), 2U);
}

// The source mixes \r\n line ends, an enable directive, an automatic binding and an import used
// under a def that is not set, so one definition shows what each preparation step leaves.
TEST(Registration, KeepsThePreparedSourceAndTheImportsOfEveryBranch) {
  Composer composer;
  must_add(composer, "#define_import_path lib::a\nstruct S { x: u32 }\n");
  must_add(composer, "#define_import_path lib::extra\n");
  // Both libraries have to be registered by now: lib::a for the #import line and lib::extra for
  // the additional import.
  const Result added = add(composer,
                           "enable f16;\r\n#define_import_path user\r\n#import lib::a::S\r\n#ifdef NEVER\r\n"
                           "var<private> s: S;\r\n#endif\r\n@binding(auto) var<uniform> u: u32;",
                           {}, std::nullopt, {ImportDefinition{"lib::extra", {"x"}}});
  ASSERT_TRUE(added.has_value()) << added.error().message();
  const ComposableModuleDefinition& user = **added;
  // Directive lines emptied, and without the final line feed the directive pass drops.
  EXPECT_EQ(user.prepared_source,
            "\n#define_import_path user\n#import lib::a::S\n#ifdef NEVER\nvar<private> s: S;\n#endif\n"
            "@binding(0) var<uniform> u: u32;");
  EXPECT_EQ(user.file_path, "shaders/test.wgsl");
  // Import names are module names: lib::a::S is recorded as lib::a, without the item. Additional
  // imports join the same set.
  EXPECT_EQ(user.import_names, (platform::base::HashSet<std::string>{"lib::a", "lib::extra"}));
  EXPECT_EQ(user.additional_imports, (std::vector<ImportDefinition>{{"lib::extra", {"x"}}}));
  EXPECT_EQ(user.relevant_defs, std::vector<std::string>{"NEVER"});
  // Registration alone builds nothing.
  EXPECT_TRUE(user.builds.empty());
}

TEST(Registration, EveryImportMustBeRegisteredFirst) {
  // The import sits in a block whose def is never set, and still counts.
  constexpr std::string_view USER =
      "#define_import_path user\n#import lib::a::S\n#ifdef NEVER\nvar<private> s: S;\n#endif\n";
  Composer composer;
  const Result missing = add(composer, USER);
  ASSERT_FALSE(missing.has_value());
  // The reported position is where S is used, not the #import line: "S;" first occurs in the var
  // declaration.
  EXPECT_EQ(*missing.error().inner.get_if<ComposerErrorInner::RequiredImportMissing>(),
            (ComposerErrorInner::RequiredImportMissing{USER.find("S;"), "lib::a"}));
  EXPECT_EQ(missing.error().message(), "required import 'lib::a' not found");
  EXPECT_EQ(in_text(missing.error()).source, std::string(USER));
  EXPECT_TRUE(composer.module_sets.empty());

  must_add(composer, "#define_import_path lib::a\nstruct S { x: u32 }\n");
  EXPECT_TRUE(add(composer, USER).has_value());

  // An additional import has no place in the text, so its error carries position 0.
  const Result additional =
      add(composer, "#define_import_path other\n", {}, std::nullopt, {{"lib::gone", {}}});
  ASSERT_FALSE(additional.has_value());
  EXPECT_EQ(*additional.error().inner.get_if<ComposerErrorInner::RequiredImportMissing>(),
            (ComposerErrorInner::RequiredImportMissing{0, "lib::gone"}));
  EXPECT_EQ(registered(composer), (std::vector<std::string>{"lib::a", "user"}));
}

// Defs set by an imported module flow into the importer. Here A=2 and D come from fixes, replacing
// the importer's A=1, while E is the importer's own.
TEST(Registration, ImportsFixDefsAndPassOnTheirRelevantOnes) {
  Composer composer;
  must_add(composer, "#define_import_path fixes\n#if C == 3\nconst K = 1;\n#endif\n",
           {{"A", ShaderDefValue::UInt(2)}, {"D", ShaderDefValue::Bool(true)}});
  const ComposableModuleDefinition& user = must_add(
      composer,
      "#define_import_path user\n#import fixes::K\n#ifdef B\nconst L = K;\n#endif\n#ifdef A\n#endif\n",
      {{"A", ShaderDefValue::UInt(1)}, {"E", ShaderDefValue::Int(-1)}});
  // The import's value wins over the descriptor's, and fixed defs are not relevant.
  EXPECT_EQ(user.shader_defs, (ShaderDefs{{"A", ShaderDefValue::UInt(2)},
                                          {"D", ShaderDefValue::Bool(true)},
                                          {"E", ShaderDefValue::Int(-1)}}));
  // B is tested by the module itself and C by its import, where nothing fixes it. A is tested too,
  // but has a fixed value and drops out.
  EXPECT_EQ(sorted(user.relevant_defs), (std::vector<std::string>{"B", "C"}));

  // Setting C in the importer fixes it, so the C test inside fixes no longer adds a relevant def.
  const ComposableModuleDefinition& fixed_c =
      must_add(composer, "#define_import_path fixed_c\n#import fixes::K\n#ifdef B\nconst L = K;\n#endif\n",
               {{"C", ShaderDefValue::UInt(3)}});
  EXPECT_EQ(fixed_c.relevant_defs, std::vector<std::string>{"B"});
}

// Three modules over kelvra_pbr::pbr_types: one imports it, another imports that one.
Composer pbr_registry() {
  // The modules are added in dependency order, as each import must already be registered. The
  // fragment module reaches pbr_types only through functions.
  Composer composer;
  must_add(composer, "#define_import_path kelvra_pbr::pbr_types\nstruct Material { x: f32 }\n");
  must_add(composer,
           "#define_import_path kelvra_pbr::functions\n#import kelvra_pbr::pbr_types::Material\n"
           "fn shade(m: Material) -> f32 { return m.x; }\n");
  must_add(composer,
           "#define_import_path kelvra_pbr::fragment\n#import kelvra_pbr::functions::shade\n"
           "fn main() -> f32 { return shade(); }\n");
  must_add(composer, "#define_import_path unrelated\n");
  return composer;
}

// Replacing pbr_types drops functions, which imports it, and then fragment, which imports
// functions. Removal follows importers and not imports: taking out functions also drops fragment
// but keeps pbr_types.
TEST(Registration, ReplacingOrRemovingAModuleDropsItsTransitiveImporters) {
  Composer composer = pbr_registry();
  const auto& again =
      must_add(composer, "#define_import_path kelvra_pbr::pbr_types\nstruct Material { y: f32 }\n");
  EXPECT_EQ(registered(composer), (std::vector<std::string>{"kelvra_pbr::pbr_types", "unrelated"}));
  EXPECT_EQ(again.prepared_source, "#define_import_path kelvra_pbr::pbr_types\nstruct Material { y: f32 }");

  Composer removed = pbr_registry();
  removed.remove_composable_module("kelvra_pbr::functions");
  EXPECT_EQ(registered(removed), (std::vector<std::string>{"kelvra_pbr::pbr_types", "unrelated"}));
  const auto names_before = removed.module_names;
  // An unknown name, a mere prefix of module names and a module already removed all leave the
  // registry unchanged.
  for (const char* unknown : {"nothing", "kelvra_pbr", "kelvra_pbr::functions"})
    removed.remove_composable_module(unknown);
  EXPECT_EQ(registered(removed), (std::vector<std::string>{"kelvra_pbr::pbr_types", "unrelated"}));
  // Removal never forgets which module held an index.
  EXPECT_EQ(removed.module_names, names_before);
  EXPECT_EQ(removed.module_names.size(), 4U);
}

TEST(Registration, AReplacementMayNotImportWhatTheReplacementDrops) {
  Composer composer = pbr_registry();
  // The new pbr_types would import functions, which the replacement of pbr_types removes.
  const Result cyclic =
      add(composer,
          "#define_import_path kelvra_pbr::pbr_types\n#import kelvra_pbr::functions::shade\n"
          "fn again() -> f32 { return shade(); }\n");
  ASSERT_FALSE(cyclic.has_value());
  EXPECT_EQ(cyclic.error().inner.get_if<ComposerErrorInner::RequiredImportMissing>()->import_name,
            "kelvra_pbr::functions");
  const Result self = add(composer,
                          "#define_import_path unrelated\n#import kelvra_pbr::pbr_types::Material\n"
                          "#import unrelated::x\nconst y = x;\n");
  // A module may import the version it replaces: the import then names the module itself, which
  // composition refuses as a self-import.
  ASSERT_TRUE(self.has_value()) << self.error().message();
  EXPECT_TRUE((*self)->import_names.contains("unrelated"));
  // All four names remain, so the refused replacement dropped neither the old pbr_types nor its
  // importers.
  EXPECT_EQ(registered(composer), (std::vector<std::string>{"kelvra_pbr::fragment", "kelvra_pbr::functions",
                                                            "kelvra_pbr::pbr_types", "unrelated"}));
}

// Index 1 is freed with module one and goes to three. With 1 and 2 held, four gets 3, and the new
// two gets 4 because the old two still holds 2.
TEST(Registration, SpanIndexesAreTheSmallestThatNoLiveModuleHolds) {
  Composer composer;
  EXPECT_EQ(must_add(composer, "#define_import_path one\n").span_index, 1U);
  EXPECT_EQ(must_add(composer, "#define_import_path two\n").span_index, 2U);
  composer.remove_composable_module("one");
  EXPECT_EQ(must_add(composer, "#define_import_path three\n").span_index, 1U);
  EXPECT_EQ(composer.module_names.at(1), "three");
  EXPECT_EQ(composer.module_names.at(2), "two");
  EXPECT_EQ(must_add(composer, "#define_import_path four\n").span_index, 3U);
  // A replacement takes a new index, counted while the module it replaces still holds its own.
  EXPECT_EQ(must_add(composer, "#define_import_path two\n").span_index, 4U);
  // Index 2 is free now, but its recorded name stays until five takes the index over.
  EXPECT_EQ(composer.module_names.at(2), "two");
  EXPECT_EQ(must_add(composer, "#define_import_path five\n").span_index, 2U);
  EXPECT_EQ(composer.module_names.at(2), "five");
}

// Binding numbers are handed out before the later checks run and are not given back on failure, so
// the failures here use up 0 to 2.
TEST(Registration, FailedRegistrationsKeepTheirBindingNumbers) {
  Composer composer;
  const std::string_view source =
      "#define_import_path m\r\n@binding(auto) var<uniform> a: u32;\r\n@binding(auto) var<uniform> b: "
      "u32;\r\n"
      "#define A 1\r\n";
  const Result failed = add(composer, source);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(composer.auto_binding_counter, 2U);
  // The position is one in the prepared text, which the error carries.
  const auto* define = failed.error().inner.get_if<ComposerErrorInner::DefineOutsideTopLevel>();
  ASSERT_NE(define, nullptr) << failed.error().message();
  const std::string& quoted = in_text(failed.error()).source;
  // Each \r\n loses a byte and each auto shrinks to one digit, so the directive that starts at
  // byte 97 of the passed source is at 88 in the quoted text. Applying the position to the
  // original source would miss it.
  EXPECT_EQ(quoted.substr(define->position, 9), "#define A");
  EXPECT_TRUE(composer.module_sets.empty());

  // A missing import fails after the numbering too.
  EXPECT_FALSE(add(composer, "#define_import_path m\n#import gone::x\n@binding(auto) var<private> v = x;")
                   .has_value());
  EXPECT_EQ(composer.auto_binding_counter, 3U);
  // The first module that registers therefore starts at 3, not 0.
  EXPECT_EQ(must_add(composer, "#define_import_path m\n@binding(auto) var<uniform> c: u32;").prepared_source,
            "#define_import_path m\n@binding(3) var<uniform> c: u32;");
}

TEST(Registration, LogsEachAdditionWithItsDefs) {
  std::vector<std::string> messages;
  // The subscriber captures the local messages vector by reference, so the previous one must be
  // put back before this test returns. Records for other targets are ignored.
  const auto previous = platform::log::set_subscriber([&](const platform::log::Record& record) {
    if (record.target == "shadeloom::compose") messages.push_back(record.message);
  });
  // Lets records of any level and target through, so the result does not depend on the filter set
  // before.
  const auto previous_filter =
      platform::log::set_filter([](platform::log::Level, std::string_view) { return true; });
  Composer composer;
  must_add(composer, "#define_import_path m\n",
           {{"B", ShaderDefValue::Bool(true)}, {"A", ShaderDefValue::Int(-2)}});
  platform::log::set_filter(previous_filter);
  platform::log::set_subscriber(previous);
  // The defs are printed in name order, A before B, although they were passed the other way round,
  // and each value shows its kind.
  EXPECT_EQ(messages, std::vector<std::string>{
                          "adding module definition for m with defs: {A: Int(-2), B: Bool(true)}"});
}

// Fills the registry with one import chain, so the same setup reaches the module limit and gives
// the longest run of importers to remove.
TEST(Registration, TheRegistryStopsAtItsLimitAndLongChainsComeDownWithoutRecursion) {
  Composer composer;
  // m1 <- m2 <- ... <- m2047, each importing the one before.
  for (std::size_t k = 1; k <= MAX_MODULE_DEFINITIONS; ++k) {
    std::string source = "#define_import_path m" + std::to_string(k) + "\n";
    if (k > 1) source += "#import m" + std::to_string(k - 1) + "::f\nconst c = f;\n";
    const Result added = add(composer, source);
    ASSERT_TRUE(added.has_value()) << k << ": " << added.error().message();
    // With nothing removed yet, the smallest free index is always the next one, so module k gets
    // index k.
    ASSERT_EQ((*added)->span_index, k);
  }
  const std::uint32_t counter = composer.auto_binding_counter;
  const Result refused =
      add(composer, "#define_import_path one_too_many\n@binding(auto) var<uniform> u: u32;\n");
  ASSERT_FALSE(refused.has_value());
  // The limit is reported through the ImportSyntax alternative, so the message is what tells it
  // apart.
  const auto* limit = refused.error().inner.get_if<ComposerErrorInner::ImportSyntax>();
  ASSERT_NE(limit, nullptr) << refused.error().message();
  EXPECT_EQ(
      refused.error().message(),
      "cannot add module one_too_many: the composer holds 2047 modules, the most it can tell apart in span "
      "positions");
  EXPECT_EQ(composer.module_sets.size(), MAX_MODULE_DEFINITIONS);
  EXPECT_FALSE(composer.contains_module("one_too_many"));
  // The refused source had its binding numbered before the limit was checked.
  EXPECT_EQ(composer.auto_binding_counter, counter + 1);

  // Removing the middle of the chain removes everything above it.
  composer.remove_composable_module("m1000");
  // m1000 to m2047 go, which is 1048 modules, and m1 to m999 stay.
  EXPECT_EQ(composer.module_sets.size(), 999U);
  EXPECT_TRUE(composer.contains_module("m999"));
  // Indexes 1 to 999 are still held, so the smallest free one is 1000.
  EXPECT_EQ(must_add(composer, "#define_import_path again\n").span_index, 1000U);
  composer.remove_composable_module("m1");
  EXPECT_EQ(registered(composer), std::vector<std::string>{"again"});
}

// Each malformed or oversized source may be accepted or refused, but the outcome must be
// consistent: one registered module on success, or a non-empty message and an empty registry on
// failure.
TEST(Registration, HostileSourcesGiveClearErrors) {
  const std::string long_line(1 << 20, 'x');
  std::string deep = "#define_import_path deep\n";
  for (int i = 0; i < 10000; ++i) deep += "#ifdef A\n";
  std::string many_autos = "#define_import_path autos\n";
  for (int i = 0; i < 10000; ++i) many_autos += "@binding(auto)";
  // The explicit length of 24 keeps the zero byte and the text after it in the first string.
  const std::string cases[] = {
      std::string("#define_import_path a\0b\n", 24),
      "#define_import_path \xFF\xFE\n",
      "#import a::{b,\n c\n",
      "#import",
      "#define_import_path m\n#import a::{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{",
      "#define_import_path m\nenable , ;\n",
      "#define_import_path m\n#endif\n#else\n",
      "#define_import_path\n",
      "#define_import_path m\n" + long_line,
      "X_shadeloom_vrt",
      deep,
      many_autos,
      "\r\r\r\r",
  };
  for (const std::string& source : cases) {
    Composer composer;
    const Result added = add(composer, source);
    if (added.has_value()) {
      EXPECT_EQ(composer.module_sets.size(), 1U);
    } else {
      // Only the first 64 bytes are printed, since one of the sources is over a megabyte long.
      EXPECT_FALSE(added.error().message().empty()) << source.substr(0, 64);
      EXPECT_TRUE(composer.module_sets.empty());
    }
  }
  // This source is valid, so it must succeed: its 10000 markers get the numbers 0 to 9999.
  Composer composer;
  const Result autos = add(composer, many_autos);
  ASSERT_TRUE(autos.has_value()) << autos.error().message();
  EXPECT_EQ(composer.auto_binding_counter, 10000U);
  EXPECT_NE((*autos)->prepared_source.find("@binding(9999)"), std::string::npos);
}

}  // namespace registration_test
