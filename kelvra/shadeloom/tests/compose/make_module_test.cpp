/*
 * Exercises how a Composer turns WGSL text with import and def directives into a single IR module.
 * Most tests register library modules through `add`, compose a top-level source through `compose`,
 * then inspect the returned module or error together with the registry. Builds are kept inside the
 * definitions in `module_sets`, so calls on the same Composer build on one another and
 * `build_count` can tell reuse from rebuilding. The tests of deep chains and of unregistered
 * definitions fill the registry directly and call `ensure_imports` or `ensure_import` themselves.
 * An error is examined in two halves: its inner kind, and whether its source is the top-level text
 * or a named module.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <platform/base/concat.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compose/describe_error.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/valid/validator.hpp"
#include "shadeloom/compose/composer.hpp"
#include "shadeloom/compose/decoration.hpp"
#include "shadeloom/compose/error.hpp"
#include "shadeloom/redirect/redirector.hpp"

namespace make_module_test {

namespace ir = platform::shader::ir;
using shadeloom::compose::ComposableModuleDescriptor;
using shadeloom::compose::Composer;
using shadeloom::compose::ComposerError;
using shadeloom::compose::ComposerErrorInner;
using shadeloom::compose::decoration_for;
using shadeloom::compose::EnsureImportsError;
using shadeloom::compose::ErrSource;
using shadeloom::compose::ImportDefinition;
using shadeloom::compose::IrModuleDescriptor;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;

using shadeloom::compose::testing::describe;

// The function is left open, so whoever uses this appends a body and the closing brace. Its length
// also enters an expected error position, which is therefore computed from it and not written as a
// number.
constexpr const char* FRAGMENT = "@fragment\nfn fs_main() -> @location(0) vec4<f32> {\n";

// Registers `source` (which declares its own path) and fails the test when that fails.
void add(Composer& composer, const std::string& source, ShaderDefs defs = {},
         std::vector<ImportDefinition> additional = {}) {
  ComposableModuleDescriptor descriptor;
  descriptor.source = source;
  // Library modules share a path that differs from the "top.wgsl" of `compose`, so an error that
  // names "top.wgsl" can be told apart from one that points at a library.
  descriptor.file_path = "lib.wgsl";
  descriptor.shader_defs = std::move(defs);
  descriptor.additional_imports = std::move(additional);
  const auto added = composer.add_composable_module(std::move(descriptor));
  // A fatal assertion returns from this helper only. The calling test carries on after a failed
  // registration, so the first failure printed is the one to look at.
  ASSERT_TRUE(added.has_value()) << describe(added.error());
}

// Hands the error back instead of failing the test, because many callers expect one. Callers that
// need the module must check for a value before dereferencing the result.
platform::base::Expected<ir::Module, ComposerError> compose(Composer& composer, const std::string& source,
                                                            ShaderDefs defs = {},
                                                            std::vector<ImportDefinition> additional = {}) {
  return composer.make_ir_module(
      IrModuleDescriptor{source, "top.wgsl", std::move(defs), std::move(additional)});
}

// Sums the builds of every registered definition. A definition that is registered but was not
// built adds 0, and one built under two different def keys adds 2.
std::size_t build_count(const Composer& composer) {
  std::size_t count = 0;
  for (const auto& [name, definition] : composer.module_sets) count += definition->builds.size();
  return count;
}

// A function without a name yields an empty string, so the list keeps one entry per function, in
// arena order.
std::vector<std::string> function_names(const ir::Module& module) {
  std::vector<std::string> names;
  for (const auto entry : module.functions) names.push_back(entry.value.name.value_or(""));
  return names;
}

// Counting tells three outcomes apart: 0 for a function that was dropped, 1 for a single copy and
// 2 or more for duplicates.
std::size_t count_of(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// A library item appears in the composed module under its plain name followed by its module's
// decoration, so a lookup of plain "a" would not find `a` of lib.
std::string decorated(const std::string& item, const std::string& path) {
  return item + decoration_for(path);
}

// The result refers into `error`, so the error has to outlive it. On a mismatch the test is marked
// as failed, but a default-constructed V comes back, so the caller can still read its fields
// without a null check. V must therefore be default constructible.
template <class V>
const V& inner_as(const ComposerError& error) {
  const V* value = error.inner.get_if<V>();
  if (value == nullptr) ADD_FAILURE() << "unexpected error: " << error.message();
  static const V none{};
  return value != nullptr ? *value : none;
}

TEST(Make, ShaderWithoutImportsComposesIntoItsOwnModule) {
  Composer composer;
  const std::string source =
      std::string(FRAGMENT) + "  return vec4<f32>(1.0);\n}\nfn helper() -> f32 { return 2.0; }\n";
  const auto module = compose(composer, source);
  ASSERT_TRUE(module.has_value()) << describe(module.error());
  ASSERT_EQ(module->entry_points.size(), 1U);
  EXPECT_EQ(module->entry_points[0].name, "fs_main");
  EXPECT_EQ(module->entry_points[0].stage, ir::ShaderStage::Fragment);
  EXPECT_EQ(count_of(function_names(*module), "helper"), 1U);
  // Composing reads the registry but does not enter the top-level shader into it.
  EXPECT_TRUE(composer.module_sets.empty());
  // A module marker in the top-level text is no reason to reject it.
  EXPECT_TRUE(compose(composer, source + "// X_shadeloom_mod_X\n").has_value());
  // An import used only inside a block whose def is not set is neither looked up nor built.
  EXPECT_TRUE(
      compose(composer,
              "#ifdef NEVER\n#import nowhere\nfn g() -> f32 { return nowhere::f(); }\n#endif\n" + source)
          .has_value());
}

// The descriptor sets A to 1 and the source defines it as 2. The same condition stands inside a
// function body and around a whole function; `two` survives only if the value 2 from the source
// decides.
TEST(Make, ATopLevelDefineReplacesTheDescriptorsValue) {
  Composer composer;
  const std::string source =
      "#define A 2\n" + std::string(FRAGMENT) +
      "#if A == 2\n  return vec4<f32>(2.0);\n#else\n  return vec4<f32>(1.0);\n#endif\n}\n"
      "#if A == 2\nfn two() {}\n#endif\n";
  const auto module = compose(composer, source, {{"A", ShaderDefValue::UInt(1)}});
  ASSERT_TRUE(module.has_value()) << describe(module.error());
  EXPECT_EQ(count_of(function_names(*module), "two"), 1U);
}

TEST(Make, FixedDefValuesOfImportsMustAgree) {
  struct Case {
    const char* what;
    ShaderDefValue first;
    ShaderDefValue second;
    std::optional<ShaderDefValue> given;
    // True when composing must fail with ConflictingDefValues.
    bool conflict;
  };
  const Case cases[] = {
      {"two modules, 1 and 2", ShaderDefValue::UInt(1), ShaderDefValue::UInt(2), std::nullopt, true},
      {"two modules, equal", ShaderDefValue::UInt(1), ShaderDefValue::UInt(1), std::nullopt, false},
      {"Int 1 given, UInt 1 fixed", ShaderDefValue::UInt(1), ShaderDefValue::UInt(1), ShaderDefValue::Int(1),
       true},
      {"equal value given", ShaderDefValue::UInt(1), ShaderDefValue::UInt(1), ShaderDefValue::UInt(1), false},
  };
  // A fresh composer per case keeps the modules and builds of one case from affecting the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Composer composer;
    // The value passed at registration is fixed for the module. Both modules test no def at all,
    // so a conflict comes from the fixed values alone and not from any use of A.
    add(composer, "#define_import_path m1\nfn f() -> f32 { return 1.0; }\n", {{"A", c.first}});
    add(composer, "#define_import_path m2\nfn g() -> f32 { return 2.0; }\n", {{"A", c.second}});
    ShaderDefs defs;
    // With no given value the map stays empty, and only the two modules' values can disagree.
    // Values are compared with their type: Int 1 and UInt 1 conflict although the numbers are
    // equal.
    if (c.given) defs.emplace("A", *c.given);
    const auto module = compose(
        composer,
        "#import m1\n#import m2\n" + std::string(FRAGMENT) + "  return vec4<f32>(m1::f() + m2::g());\n}\n",
        defs);
    if (!c.conflict) {
      EXPECT_TRUE(module.has_value()) << describe(module.error());
      continue;
    }
    ASSERT_FALSE(module.has_value());
    EXPECT_EQ(inner_as<ComposerErrorInner::ConflictingDefValues>(module.error()).name, "A");
    // The conflict is reported against the top-level text, which brings the modules together, and
    // not against m1 or m2.
    const auto* text = std::get_if<ErrSource::InSourceText>(&module.error().source.value);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->path, "top.wgsl");
    EXPECT_EQ(build_count(composer), 0U) << "nothing is built before the defs agree";
  }
}

// `left` and `right` both import `base`, and only `base` tests a def. The build count after each
// composition shows which defs are part of a build's key.
TEST(Make, ImportedModulesAreBuiltOncePerKey) {
  Composer composer;
  add(composer,
      "#define_import_path base\nfn one() -> f32 {\n#ifdef BIG\n  return 9.0;\n#else\n  return "
      "1.0;\n#endif\n}\n");
  // The importers name no def themselves. They depend on BIG only through `base`, which is what
  // the last composition of this test relies on.
  add(composer, "#define_import_path left\n#import base\nfn l() -> f32 { return base::one(); }\n");
  add(composer, "#define_import_path right\n#import base\nfn r() -> f32 { return base::one() + 1.0; }\n");
  const std::string top = "#import left\n#import right\n" + std::string(FRAGMENT) +
                          "  return vec4<f32>(left::l() + right::r());\n}\n";
  ASSERT_TRUE(compose(composer, top).has_value());
  EXPECT_EQ(build_count(composer), 3U) << "the diamond's base is built once";
  ASSERT_TRUE(compose(composer, top).has_value());
  EXPECT_EQ(build_count(composer), 3U);
  ASSERT_TRUE(compose(composer, top, {{"UNRELATED", ShaderDefValue::Bool(true)}}).has_value());
  EXPECT_EQ(build_count(composer), 3U) << "a def no module tests reuses every build";
  // Setting BIG gives base, left and right a second build each. The three earlier builds stay,
  // hence 3 + 3 = 6.
  ASSERT_TRUE(compose(composer, top, {{"BIG", ShaderDefValue::Bool(true)}}).has_value());
  EXPECT_EQ(build_count(composer), 6U) << "a def the base tests makes new builds of it and its importers";
}

TEST(Make, MissingAndSelfImportsAreReportedAsRequiredImports) {
  Composer composer;
  const auto missing = compose(
      composer, "#import nowhere\n" + std::string(FRAGMENT) + "  return vec4<f32>(nowhere::f());\n}\n");
  ASSERT_FALSE(missing.has_value());
  const auto& first = inner_as<ComposerErrorInner::RequiredImportMissing>(missing.error());
  EXPECT_EQ(first.import_name, "nowhere");
  // "#import nowhere" with its line break takes 16 characters, then comes the fragment opening,
  // then "  return vec4<f32>(" with 19. The sum is the offset of `nowhere::f`, so the error points
  // at the use and not at the import line.
  EXPECT_EQ(first.position, 16 + std::string(FRAGMENT).size() + 19) << "the position of its first use";

  // An additional import comes from the descriptor and has no place in the text, so its position
  // is 0.
  const auto additional = compose(composer, std::string(FRAGMENT) + "  return vec4<f32>(1.0);\n}\n", {},
                                  {ImportDefinition{"extra", {}}});
  ASSERT_FALSE(additional.has_value());
  EXPECT_EQ(inner_as<ComposerErrorInner::RequiredImportMissing>(additional.error()).position, 0U);

  // Replacing a module by one that imports its own path.
  add(composer, "#define_import_path loop\nfn f() -> f32 { return 1.0; }\n");
  // Registration accepts the self-import; the failure shows up only when the module is to be
  // built. A module cannot be found as its own import during its build, so the cycle ends as a
  // missing import instead of endless recursion.
  add(composer, "#define_import_path loop\n#import loop\nfn g() -> f32 { return loop::f(); }\n");
  const auto self =
      compose(composer, "#import loop\n" + std::string(FRAGMENT) + "  return vec4<f32>(loop::f());\n}\n");
  ASSERT_FALSE(self.has_value());
  const auto& looped = inner_as<ComposerErrorInner::RequiredImportMissing>(self.error());
  EXPECT_EQ(looped.import_name, "loop");
  // The import was found missing while `loop` was being built, so there is no place in the
  // top-level text to give.
  EXPECT_EQ(looped.position, 0U);
  EXPECT_TRUE(composer.contains_module("loop")) << "the module is back in the registry";
  EXPECT_EQ(build_count(composer), 0U);
}

// The module `broken` has a syntax error after a valid import, so its dependency is built before
// its own text is parsed.
TEST(Make, AnImportThatDoesNotParseStaysRegisteredWithoutABuild) {
  Composer composer;
  add(composer, "#define_import_path good\nfn g() -> f32 { return 1.0; }\n");
  add(composer, "#define_import_path broken\n#import good\nfn f() -> f32 { return good::g() +; }\n");
  const std::string top =
      "#import broken\n" + std::string(FRAGMENT) + "  return vec4<f32>(broken::f());\n}\n";
  // The second attempt shows that a failed build leaves nothing behind: it ends in the same error,
  // and the module is still registered with no builds.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto module = compose(composer, top);
    ASSERT_FALSE(module.has_value());
    EXPECT_NE(module.error().inner.get_if<ComposerErrorInner::WgslSourceInvalid>(), nullptr)
        << module.error().message();
    const auto* in_module = std::get_if<ErrSource::InModule>(&module.error().source.value);
    ASSERT_NE(in_module, nullptr);
    EXPECT_EQ(in_module->name, "broken");
    ASSERT_TRUE(composer.contains_module("broken"));
    EXPECT_TRUE(composer.module_sets.find("broken")->second->builds.empty());
    EXPECT_GT(in_module->offset, 0U) << "positions count from the start of the header";
  }
  // Still one after two attempts, so the second attempt reused the build of the first.
  EXPECT_EQ(composer.module_sets.find("good")->second->builds.size(), 1U)
      << "builds made before the failure stay";
}

TEST(Make, AModuleImportedForTwoFunctionsAlongTwoPathsKeepsBothOnce) {
  Composer composer;
  add(composer,
      "#define_import_path lib\nfn a() -> f32 { return 1.0; }\nfn b() -> f32 { return 2.0; }\n"
      "fn unused() -> f32 { return 3.0; }\n");
  // `mid` asks lib for `a` alone, while the top-level source uses `b`. Were the first copy of lib
  // taken as complete, `b` would be lost; were lib copied whole, `unused` would appear.
  add(composer, "#define_import_path mid\n#import lib\nfn m() -> f32 { return lib::a(); }\n");
  const auto module = compose(composer, "#import mid\n#import lib\n" + std::string(FRAGMENT) +
                                            "  return vec4<f32>(mid::m() + lib::b());\n}\n");
  ASSERT_TRUE(module.has_value()) << describe(module.error());
  const auto names = function_names(*module);
  EXPECT_EQ(count_of(names, decorated("a", "lib")), 1U);
  EXPECT_EQ(count_of(names, decorated("b", "lib")), 1U);
  EXPECT_EQ(count_of(names, decorated("m", "mid")), 1U);
  EXPECT_EQ(count_of(names, decorated("unused", "lib")), 0U);
}

// The one function `block` calls, if it calls exactly one.
std::optional<ir::Handle<ir::Function>> only_callee(const ir::Block& block) {
  const auto callees = shadeloom::redirect::Redirector::gather_requirements(block);
  if (callees.size() != 1) return std::nullopt;
  return *callees.begin();
}

// Two modules override the same virtual function and each body calls `lib::b` again. That inner
// call must lead to the previous override, or to the original for the first one, and not back to
// the function itself.
TEST(Make, OverridesChainFromTheLastToTheVirtualFunction) {
  Composer composer;
  add(composer, "#define_import_path lib\nvirtual fn b() -> f32 { return 1.0; }\n");
  add(composer,
      "#define_import_path r1\n#import lib\noverride fn lib::b() -> f32 { return lib::b() + 10.0; }\n");
  // An override module is pulled in as an additional import: no item of it is used by name.
  add(composer,
      "#define_import_path r2\n#import lib\noverride fn lib::b() -> f32 { return lib::b() * 100.0; }\n", {},
      {ImportDefinition{"r1", {}}});
  // The top-level source names only r2, and r2 brings in r1. This import order places r1 before
  // r2, so r2 is the outermost override: the result is (1.0 + 10.0) * 100.0 = 1100.0, where the
  // reverse order would give 1.0 * 100.0 + 10.0 = 110.0.
  const auto module =
      compose(composer, "#import lib\n" + std::string(FRAGMENT) + "  return vec4<f32>(lib::b());\n}\n", {},
              {ImportDefinition{"r2", {}}});
  ASSERT_TRUE(module.has_value()) << describe(module.error());
  ASSERT_EQ(module->entry_points.size(), 1U);
  // Entry point -> R2 -> R1 -> B.
  std::vector<std::string> chain;
  auto callee = only_callee(module->entry_points[0].function.body);
  // The limit of 5 ends the walk if the overrides should call each other in a circle. A correct
  // chain has 3 links, so the limit lies above it and the size check below catches any longer one.
  while (callee && chain.size() < 5) {
    const ir::Function& function = module->functions[*callee];
    chain.push_back(function.name.value_or(""));
    callee = only_callee(function.body);
  }
  ASSERT_EQ(chain.size(), 3U);
  EXPECT_EQ(chain[2], decorated("b", "lib"));
  // Overriding functions are matched by their module's decoration inside the name, not by a full
  // name, because their names hold more than the plain item.
  EXPECT_NE(chain[0].find(decoration_for("r2")), std::string::npos) << chain[0];
  EXPECT_NE(chain[1].find(decoration_for("r1")), std::string::npos) << chain[1];
  // Following calls proves only the order. Validation also covers the rest of the module after its
  // calls were redirected.
  const auto valid = platform::shader::valid::validate(*module);
  EXPECT_TRUE(valid.has_value());
}

// The parameter type is i32 in the override and f32 in the virtual function. Calls to the one
// cannot be pointed at the other, so composing has to fail instead of giving an ill-typed module.
TEST(Make, AnOverrideWithAnotherSignatureFailsToRedirect) {
  Composer composer;
  add(composer, "#define_import_path lib\nvirtual fn b(x: f32) -> f32 { return x; }\n");
  const std::string top = "#import lib\noverride fn lib::b(x: i32) -> f32 { return f32(x); }\n" +
                          std::string(FRAGMENT) + "  return vec4<f32>(lib::b(1.0));\n}\n";
  const auto module = compose(composer, top);
  ASSERT_FALSE(module.has_value());
  EXPECT_NE(module.error().inner.get_if<ComposerErrorInner::OverrideRedirect>(), nullptr)
      << describe(module.error());
  const auto* text = std::get_if<ErrSource::InSourceText>(&module.error().source.value);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->path, "top.wgsl");
  EXPECT_GT(text->offset, 0U) << "positions count from the start of the header";
}

// The same faulty function is composed three ways: from a registered module, from a module whose
// index has no name, and from the top-level text. The kind of error stays the same while its
// source changes.
TEST(Make, AValidationErrorBelongsToTheModuleOfItsLastSpan) {
  // A derivative under a condition read from writable storage breaks uniformity inside `d` itself.
  const std::string non_uniform =
      "@group(0) @binding(0) var<storage, read_write> data: array<f32>;\n"
      "fn d(x: f32) -> f32 {\n  if data[0] > 0.5 {\n    return dpdx(x);\n  }\n  return 0.0;\n}\n";
  Composer composer;
  add(composer, "#define_import_path lib\n" + non_uniform);
  const auto imported =
      compose(composer,
              "#import lib\n@fragment\nfn fs_main(@location(0) v: f32) -> @location(0) vec4<f32> {\n"
              "  return vec4<f32>(lib::d(v));\n}\n");
  ASSERT_FALSE(imported.has_value());
  EXPECT_NE(imported.error().inner.get_if<ComposerErrorInner::FinalModuleInvalid>(), nullptr)
      << imported.error().message();
  const auto* in_module = std::get_if<ErrSource::InModule>(&imported.error().source.value);
  ASSERT_NE(in_module, nullptr);
  EXPECT_EQ(in_module->name, "lib");
  // The offset is the length of the header placed before the module's own text, so positions in
  // the error can be related to that text. The build is looked up with empty defs, the key it was
  // made under.
  EXPECT_EQ(in_module->offset, composer.module_sets.find("lib")->second->get_module({})->header_length);

  // With no module known for the span's index, the error is still reported, in the top-level text.
  Composer orphaned;
  add(orphaned, "#define_import_path lib\n" + non_uniform);
  // Only the table from span index to name is emptied. The definition stays in `module_sets`, so
  // the import still resolves and the failure occurs at validation as before.
  orphaned.module_names.clear();
  const auto unnamed =
      compose(orphaned, "#import lib\n" + std::string(FRAGMENT) + "  return vec4<f32>(lib::d(1.0));\n}\n");
  ASSERT_FALSE(unnamed.has_value());
  EXPECT_NE(unnamed.error().inner.get_if<ComposerErrorInner::FinalModuleInvalid>(), nullptr);
  EXPECT_NE(std::get_if<ErrSource::InSourceText>(&unnamed.error().source.value), nullptr);

  const std::string top = non_uniform +
                          "@fragment\nfn fs_main(@location(0) v: f32) -> @location(0) vec4<f32> {\n"
                          "  return vec4<f32>(d(v));\n}\n";
  const auto local = compose(composer, top);
  ASSERT_FALSE(local.has_value());
  EXPECT_NE(local.error().inner.get_if<ComposerErrorInner::FinalModuleInvalid>(), nullptr);
  const auto* in_text = std::get_if<ErrSource::InSourceText>(&local.error().source.value);
  ASSERT_NE(in_text, nullptr);
  EXPECT_EQ(in_text->path, "top.wgsl");
  EXPECT_EQ(in_text->source, top) << "the second-pass text, which equals a source without directives";

  // A non-validating composer hands the same module back.
  Composer quiet = Composer::non_validating();
  EXPECT_TRUE(compose(quiet, top).has_value());
}

// The def is fixed by an imported module, so it is unknown while the top-level text is first
// scanned. That scan takes the #else branch and sees no use of `extra`; once `fixer` has switched
// the def on, the text does use it, but it was not prepared.
TEST(Make, AnImportOnlyTheFixedDefsSwitchOnIsReportedMissing) {
  Composer composer;
  add(composer, "#define_import_path extra\nfn e() -> f32 { return 1.0; }\n");
  add(composer, "#define_import_path fixer\nfn f() -> f32 { return 1.0; }\n",
      {{"WANT_EXTRA", ShaderDefValue::Bool(true)}});
  const std::string top = "#import fixer\n#import extra\n" + std::string(FRAGMENT) +
                          "#ifdef WANT_EXTRA\n  return vec4<f32>(fixer::f() + extra::e());\n#else\n"
                          "  return vec4<f32>(fixer::f());\n#endif\n}\n";
  const auto module = compose(composer, top);
  ASSERT_FALSE(module.has_value());
  const auto& missing = inner_as<ComposerErrorInner::RequiredImportMissing>(module.error());
  EXPECT_EQ(missing.import_name, "extra");
  // The position must land on the name itself in the source as it was written, directives
  // included.
  EXPECT_EQ(top.substr(missing.position, 5), "extra");
  // Given up front, the def makes the first pass see the import, and the shader composes.
  EXPECT_TRUE(compose(composer, top, {{"WANT_EXTRA", ShaderDefValue::Bool(true)}}).has_value());
  // So does naming the module as an additional import, which checks and builds it up front.
  EXPECT_TRUE(compose(composer, top, {}, {ImportDefinition{"extra", {}}}).has_value());
}

// A chain m0 <- m1 <- ... of definitions put straight into the registry, each importing the one below.
Composer chain_registry(std::size_t depth, bool with_bottom) {
  Composer composer = Composer::non_validating();
  for (std::size_t i = with_bottom ? 0 : 1; i < depth; ++i) {
    auto definition = std::make_unique<shadeloom::compose::ComposableModuleDefinition>();
    definition->name = platform::base::concat("m", std::to_string(i));
    definition->prepared_source = "fn f() -> f32 { return 1.0; }\n";
    if (i > 0)
      definition->additional_imports.push_back(
          ImportDefinition{platform::base::concat("m", std::to_string(i - 1)), {}});
    // Indices start at 1 for m0, so each definition has its own and none gets 0.
    definition->span_index = static_cast<std::uint32_t>(i + 1);
    // This has to come before the definition is moved into `module_sets`, since the pointer is
    // empty after that.
    composer.module_names.emplace(definition->span_index, definition->name);
    composer.module_sets.emplace(definition->name, std::move(definition));
  }
  return composer;
}

TEST(Make, TheBuildingPassWalksAChainAsLongAsTheRegistryAllows) {
  // Building a chain copies every module's imports into its header, which is quadratic in the
  // depth; a few hundred links build, and the full length is walked down to a missing bottom.
  const std::size_t built_depth = 300;
  const ImportDefinition built_top{"m" + std::to_string(built_depth - 1), {}};
  Composer composer = chain_registry(built_depth, true);
  // The span views the one local import without copying it, so `built_top` must live through the
  // call. Asking for the top link alone has to build all 300.
  const auto built = composer.ensure_imports(std::span<const ImportDefinition>(&built_top, 1), {});
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(build_count(composer), built_depth);
  EXPECT_EQ(composer.module_sets.size(), built_depth) << "every definition is back in the registry";

  // A missing module at the bottom fails the whole chain, and every definition goes back unbuilt.
  const std::size_t depth = shadeloom::compose::MAX_MODULE_DEFINITIONS;
  const ImportDefinition top{"m" + std::to_string(depth - 1), {}};
  Composer broken = chain_registry(depth, false);
  // The walk reaches the bottom before any module can be built, because each one waits for the
  // import below it. That is why no builds exist afterwards.
  const auto failed = broken.ensure_imports(std::span<const ImportDefinition>(&top, 1), {});
  ASSERT_FALSE(failed.has_value());
  const auto* missing = std::get_if<EnsureImportsError::ImportMissing>(&failed.error().value);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->path, "m0");
  // The chain was registered without m0, so depth - 1 is the full number that went in.
  EXPECT_EQ(broken.module_sets.size(), depth - 1);
  EXPECT_EQ(build_count(broken), 0U);
}

// The definition is passed by reference and is not in `module_sets`. Its build is returned to the
// caller, while the chain m2, m1, m0 is built inside the registry.
TEST(Make, EnsureImportBuildsADefinitionOutsideTheRegistry) {
  Composer composer = chain_registry(3, true);
  shadeloom::compose::ComposableModuleDefinition outside;
  outside.name = "outside";
  outside.prepared_source = "#import m2\nfn g() -> f32 { return m2::f(); }\n";
  const auto build = composer.ensure_import(outside, {});
  ASSERT_TRUE(build.has_value());
  EXPECT_EQ(build->decoration, decoration_for("outside"));
  EXPECT_EQ(build_count(composer), 3U) << "what it imports is built and kept";
  EXPECT_FALSE(composer.contains_module("outside"));

  // The same object gets a text whose #ifdef is not closed. This fails in preprocessing, before a
  // header exists, hence the offset of 0 below.
  outside.prepared_source = "#ifdef A\nfn g() {}\n";
  const auto unclosed = composer.ensure_import(outside, {});
  ASSERT_FALSE(unclosed.has_value());
  const auto* failed = std::get_if<EnsureImportsError::Failed>(&unclosed.error().value);
  ASSERT_NE(failed, nullptr);
  EXPECT_NE(failed->error.inner.get_if<ComposerErrorInner::MissingEndif>(), nullptr);
  const auto* in_module = std::get_if<ErrSource::InModule>(&failed->error.source.value);
  ASSERT_NE(in_module, nullptr);
  EXPECT_EQ(in_module->name, "outside");
  EXPECT_EQ(in_module->offset, 0U);
}

TEST(Make, MalformedTruncatedAndHostileTopLevelSourcesFailCleanly) {
  Composer composer;
  add(composer,
      "#define_import_path lib\nvirtual fn a() -> f32 { return 1.0; }\nfn b() -> f32 { return 2.0; }\n");
  const std::string good =
      "#import lib::{a, b}\n#ifdef TWO\n#define K 2\n#endif\n"
      "override fn lib::a() -> f32 { return lib::a() * 2.0; }\n" +
      std::string(FRAGMENT) + "  return vec4<f32>(a() + b());\n}\n";
  // Makes sure that the complete source composes, so that the prefixes cut from it below start
  // from a valid text.
  ASSERT_TRUE(compose(composer, good).has_value());
  std::vector<std::string> sources = {
      "",
      "#import",
      "#import lib::{",
      "#import lib::{a,\n",
      "#ifdef A\n",
      "#endif\n",
      "#else\n",
      "#if K == banana\n#endif\n",
      "#define_import_path\n",
      "\xff\xfe\x00#import lib\n",
      "#import lib\nfn f() { lib::missing(); }\n",
      "#import nowhere::x\nfn f() { x(); }\n",
      "override fn lib::b() -> f32 { return 0.0; }\n",
      "override fn nowhere::b() -> f32 { return 0.0; }\n",
      "override fn fX_shadeloom_mod_X0189X() {}\n",
      "fn f() -> f32 { return " + std::string(5000, '(') + "1.0" + std::string(5000, ')') + "; }\n",
      std::string(20000, '{'),
  };
  // Adds the prefixes of length 1, 6, 11 and so on, which end inside directives, names and bodies
  // alike. The full text is left out because it was composed above.
  for (std::size_t cut = 1; cut < good.size(); cut += 5) sources.push_back(good.substr(0, cut));
  for (const auto& source : sources) {
    // TWO is set here, unlike in the call above, so the #define inside the #ifdef block is
    // processed too.
    const auto module = compose(composer, source, {{"TWO", ShaderDefValue::Bool(true)}});
    // Some of these sources may well compose, for instance an empty one. What is required is that
    // each call returns and that a failure carries a message.
    if (!module) {
      EXPECT_FALSE(module.error().message().empty()) << source;
    }
  }
  EXPECT_EQ(composer.module_sets.size(), 1U) << "composition never changes the registry";
}

TEST(Make, EnsureImportsErrorsBecomeComposerErrors) {
  // The offset of 3 differs from the position of 0 that a missing import gets, so the checks can
  // tell the two numbers apart.
  const ErrSource source = ErrSource::InSourceText{"top.wgsl", "text", 3};
  const ComposerError missing =
      EnsureImportsError{EnsureImportsError::ImportMissing{"a::b"}}.into_composer_error(source);
  const auto& required = inner_as<ComposerErrorInner::RequiredImportMissing>(missing);
  EXPECT_EQ(required.import_name, "a::b");
  EXPECT_EQ(required.position, 0U);
  EXPECT_EQ(missing.source.offset(), 3U);

  // This error already has a source of its own. The conversion must keep it, because the position
  // 5 refers to the module's text and not to the source given as argument.
  const ComposerError inner{ComposerErrorInner::ExtraEndif{5}, ErrSource::InModule{"m", {}, 7}};
  const ComposerError failed =
      EnsureImportsError{EnsureImportsError::Failed{inner}}.into_composer_error(source);
  EXPECT_EQ(inner_as<ComposerErrorInner::ExtraEndif>(failed).position, 5U);
  ASSERT_NE(std::get_if<ErrSource::InModule>(&failed.source.value), nullptr) << "the given source is dropped";

  Composer composer;
  const ImportDefinition unknown{"unknown", {}};
  const auto result = composer.ensure_imports(std::span<const ImportDefinition>(&unknown, 1), {});
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(std::get_if<EnsureImportsError::ImportMissing>(&result.error().value), nullptr);
}

}  // namespace make_module_test
