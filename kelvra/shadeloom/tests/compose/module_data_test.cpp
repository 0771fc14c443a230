/*
 * Covers the step that copies finished module builds into a DerivedModule, and the writing of an
 * IR module as text. `build_of` makes builds by hand from short WGSL templates and
 * `register_build` puts them into a Composer, so copying is tested without the composing pass. The
 * copied items are then read back through `names` or `qualified`, which shorten the decorations so
 * that expected lists stay readable. Order matters in these lists: imports are copied before the
 * module that needs them. Spans are checked as well, since their high bits hold the index of the
 * module a function came from.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shader/ir/module.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/shader/wgsl/parser.hpp"
#include "platform/shader/wgsl/writer.hpp"
#include "platform/testing/panic_text.hpp"
#include "shadeloom/compose/composer.hpp"
#include "shadeloom/derive/derived_module.hpp"

// GCC 12 at -O3 reads `"text" + <temporary string>`, the form of most of this file's strings, as an
// overlapping copy (-Wrestrict); the file is exempt up to its end.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace module_data_test {

namespace ir = platform::shader::ir;
using shadeloom::compose::ComposableModule;
using shadeloom::compose::ComposableModuleDefinition;
using shadeloom::compose::Composer;
using shadeloom::compose::ComposerErrorInner;
using shadeloom::compose::decoration_for;
using shadeloom::compose::ImportDefinition;
using shadeloom::compose::SPAN_SHIFT;
using shadeloom::derive::DerivedModule;
using Strings = std::vector<std::string>;

// `text` with every `mark` replaced by `with`.
std::string fill(std::string_view text, std::string_view with, char mark = '$') {
  // Inserted text is not searched again, so filling "f$" with "X" gives "fX" even if the inserted
  // text were to contain the mark.
  std::string out;
  for (const char c : text) {
    if (c == mark) {
      out += with;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

ir::Module parse(const std::string& source) {
  auto module = platform::shader::wgsl::parse_str(source);
  if (!module) {
    ADD_FAILURE() << module.error().message << "\n" << source;
    // An empty module comes back so that the test can go on; the failure is already recorded,
    // together with the source that did not parse.
    return {};
  }
  return std::move(*module);
}

// A build of module `path` from WGSL in which `$` stands for the module's decoration: names ending in
// it are owned, others (another module's decoration) are foreign. The header is the module written
// with stub bodies and parsed again.
ComposableModule build_of(std::string_view path, std::string_view source,
                          std::vector<ImportDefinition> imports = {}) {
  ComposableModule build;
  // The decoration must be set first, since both the template and the ownership test below use it.
  build.decoration = decoration_for(path);
  build.module_ir = parse(fill(source, build.decoration));
  build.imports = std::move(imports);
  // The header is derived from the module itself, so its functions have the same names and order
  // as those in `module_ir`. Their bodies are stubs.
  auto header =
      platform::shader::wgsl::write_module(build.module_ir, {.explicit_types = true, .header_stubs = true});
  if (!header) {
    ADD_FAILURE() << header.error().message;
  } else {
    build.header_ir = parse(*header);
  }
  // Ownership is decided by the end of the name. An item without a name is not owned, which also
  // makes it valid to dereference the name in the loops below.
  const auto owned = [&](const std::optional<std::string>& name) {
    return name.has_value() && name->ends_with(build.decoration);
  };
  for (const auto entry : build.module_ir.types)
    if (owned(entry.value.name)) build.owned_types.insert(*entry.value.name);
  for (const auto entry : build.module_ir.constants)
    if (owned(entry.value.name)) build.owned_constants.insert(*entry.value.name);
  for (const auto entry : build.module_ir.global_variables)
    if (owned(entry.value.name)) build.owned_globals.insert(*entry.value.name);
  for (const auto entry : build.module_ir.functions)
    if (owned(entry.value.name)) build.owned_functions.insert(*entry.value.name);
  return build;
}

// Registers `build` under `path` with the given span index, with no relevant defs.
void register_build(Composer& composer, const std::string& path, ComposableModule build,
                    std::uint32_t span_index) {
  auto definition = std::make_unique<ComposableModuleDefinition>();
  definition->name = path;
  definition->span_index = span_index;
  // The build is stored under empty defs. Lookups find it as long as the definition lists no
  // relevant def that the caller sets.
  definition->insert_module({}, std::move(build));
  // Spans carry only the index, so this entry is what leads from a copied function back to its
  // module's name.
  composer.module_names.emplace(span_index, path);
  // Registering the same path again replaces the earlier definition together with its builds.
  composer.module_sets.insert_or_assign(path, std::move(definition));
}

// Names in arena order, with the decoration of `path` shortened to `$` and any other to `@`.
template <class Arena>
Strings names(const Arena& arena, std::string_view path) {
  // For path a::b, `helper` with the decoration of a::b becomes "helper$", and `Unused` with that
  // of another module becomes "Unused@". Undecorated names stay as they are.
  const std::string own = decoration_for(path);
  Strings out;
  for (const auto entry : arena) {
    // Unnamed items are left out, so the result can be shorter than the arena and its positions
    // need not equal handle indices.
    if (!entry.value.name.has_value()) continue;
    std::string name = *entry.value.name;
    // The module's own decoration is tested first, because the marker searched for in the second
    // branch is not specific to one module.
    if (name.ends_with(own)) {
      name.replace(name.size() - own.size(), own.size(), "$");
    } else if (const auto at = name.find(shadeloom::compose::MODULE_MARKER); at != std::string::npos) {
      name = name.substr(0, at) + "@";
    }
    out.push_back(name);
  }
  return out;
}

// The uses inside this text decide the expected lists: f needs helper and G, helper needs C, G
// needs T and T needs S. In the same way g needs D and H, while h needs nothing.
constexpr std::string_view ITEMS = R"(
struct Unused@ { x: u32 }
struct S$ { v: f32 }
struct T$ { s: S$ }
const C$: f32 = 2.0;
const D$: u32 = 7u;
var<private> G$: T$;
var<private> H$: u32;
fn helper$() -> f32 { return C$; }
fn f$() -> f32 { return helper$() + G$.s.v; }
fn g$() -> u32 { return D$ + H$; }
fn h$() -> u32 { return 1u; }
)";

// ITEMS of module a::b, in which h overrides a function of another module. `Unused@` is foreign: it
// carries the decoration of another module.
ComposableModule items_build() {
  // The two marks are filled in separate steps: `@` here with the foreign decoration, then `$`
  // inside `build_of` with the module's own.
  ComposableModule build = build_of("a::b", fill(ITEMS, decoration_for("other"), '@'));
  // Maps the overridden function to the functions that override it. Because h is listed here, it
  // is copied even when an item filter does not name it.
  build.override_table.insert("base" + decoration_for("other"), Strings{"h" + build.decoration});
  return build;
}

TEST(ModuleData, CopiesOwnedItemsInArenaOrderThroughTheFilter) {
  const ComposableModule build = items_build();
  struct Case {
    const char* what;
    bool header;
    // No value means no filter at all, whereas an empty list is a filter that lets no item through
    // by name.
    std::optional<Strings> items;
    Strings types, constants, globals, functions;
  };
  const std::vector<Case> cases = {
      {"every owned item, no foreign one",
       false,
       std::nullopt,
       {"S$", "T$"},
       {"C$", "D$"},
       {"G$", "H$"},
       {"helper$", "f$", "g$", "h$"}},
      {"every owned item of the header",
       true,
       std::nullopt,
       {"S$", "T$"},
       {"C$", "D$"},
       {"G$", "H$"},
       {"helper$", "f$", "g$", "h$"}},
      // f brings what it uses through the derivation; h goes along as an overriding function.
      {"one function", false, Strings{"f"}, {"S$", "T$"}, {"C$"}, {"G$"}, {"helper$", "f$", "h$"}},
      // A stub uses nothing.
      {"one function of the header", true, Strings{"f"}, {}, {}, {}, {"f$", "h$"}},
      {"a type and a constant", false, Strings{"S", "D"}, {"S$"}, {"D$"}, {}, {"h$"}},
      {"no item", false, Strings{}, {}, {}, {}, {"h$"}},
      {"no item of the header", true, Strings{}, {}, {}, {}, {"h$"}},
      {"plain names only", false, Strings{"S$", "Unused"}, {}, {}, {}, {"h$"}},
  };
  // Filter entries are plain names without decoration. In the last case "S$" is taken literally,
  // since no template is filled here, and "Unused" belongs to another module, so neither selects
  // anything. Only the overriding h remains.
  for (const Case& c : cases) {
    DerivedModule derived;
    // An absent list is passed as a null pointer, which selects every owned item.
    Composer::add_composable_data(derived, build, c.items ? &*c.items : nullptr, 0, c.header);
    // Copying must not leave the derived module attached to the build it just read from.
    EXPECT_FALSE(derived.has_source());
    const ir::Module module = std::move(derived).into_module();
    EXPECT_EQ(names(module.types, "a::b"), c.types) << c.what;
    EXPECT_EQ(names(module.constants, "a::b"), c.constants) << c.what;
    EXPECT_EQ(names(module.global_variables, "a::b"), c.globals) << c.what;
    EXPECT_EQ(names(module.functions, "a::b"), c.functions) << c.what;
  }
}

TEST(ModuleData, HeaderStubsTakeTheSpansOfTheModuleIrFunctions) {
  const ComposableModule build = items_build();
  // Puts the module index 3 into the bits above the position, in the form that spans of a composed
  // module use.
  const std::uint64_t offset = std::uint64_t{3} << SPAN_SHIFT;
  for (const bool header : {false, true}) {
    DerivedModule derived;
    Composer::add_composable_data(derived, build, nullptr, offset, header);
    const ir::Module module = std::move(derived).into_module();
    ASSERT_EQ(module.functions.size(), build.module_ir.functions.size());
    for (const auto entry : module.functions) {
      // The same index can be used in both arenas because every function of this build is owned
      // and none is filtered out: helper is 0, f is 1, g is 2 and h is 3.
      const auto source = ir::Handle<ir::Function>::from_index(entry.handle.index());
      // Without this check the comparison could hold for two undefined spans and prove nothing.
      ASSERT_TRUE(build.module_ir.functions.get_span(source).is_defined());
      EXPECT_EQ(module.functions.get_span(entry.handle),
                build.module_ir.functions.get_span(source).shifted(offset))
          << *entry.value.name;
    }
  }
}

TEST(ModuleData, AFunctionPastTheModuleSpanTableGetsNoSpan) {
  // The header is replaced by one with two functions while the module has one, so `extra` has
  // index 1 in the header and no counterpart in `module_ir`.
  ComposableModule build = build_of("a::b", "fn f$() -> u32 { return 1u; }");
  build.header_ir =
      parse(fill("fn f$() -> u32 { return 1u; }\nfn extra$() -> u32 { return 2u; }", build.decoration));
  // `build_of` collected the owned names before the header was replaced. Without this entry
  // `extra` would be treated as foreign and not copied.
  build.owned_functions.insert("extra" + build.decoration);
  DerivedModule derived;
  Composer::add_composable_data(derived, build, nullptr, std::uint64_t{1} << SPAN_SHIFT, true);
  const ir::Module module = std::move(derived).into_module();
  ASSERT_EQ(names(module.functions, "a::b"), (Strings{"f$", "extra$"}));
  EXPECT_TRUE(module.functions.get_span(ir::Handle<ir::Function>::from_index(0)).is_defined());
  // The function is still copied. It merely gets an undefined span instead of one read past the
  // end of the module's table.
  EXPECT_FALSE(module.functions.get_span(ir::Handle<ir::Function>::from_index(1)).is_defined());
}

TEST(ModuleData, CopyingAModuleTwiceAddsNoSecondFunction) {
  const ComposableModule build = items_build();
  DerivedModule derived;
  Composer::add_composable_data(derived, build, nullptr, 0, false);
  // The second copy uses another span offset, so items must be recognised as already present by
  // something other than their position.
  Composer::add_composable_data(derived, build, nullptr, std::uint64_t{2} << SPAN_SHIFT, false);
  const ir::Module module = std::move(derived).into_module();
  EXPECT_EQ(names(module.functions, "a::b"), (Strings{"helper$", "f$", "g$", "h$"}));
  EXPECT_EQ(names(module.types, "a::b"), (Strings{"S$", "T$"}));
}

// A registry: base::m owns a and b; left imports m for a, right imports m for b; top imports both.
Composer diamond_registry() {
  // Both sides of the diamond want a different function of base::m, and nobody wants c. This shows
  // whether a second visit to a module adds what the first one left out.
  Composer composer;
  register_build(composer, "base::m", build_of("base::m", R"(
fn a$() -> f32 { return 1.0; }
fn b$() -> f32 { return 2.0; }
fn c$() -> f32 { return 3.0; }
)"),
                 1);
  // Lets the template of `left` declare a function that carries the decoration of base::m, which
  // `build_of` then does not count as owned by `left`.
  const std::string m = decoration_for("base::m");
  // left calls the stub of a that its header declares; the copy resolves it to a of base::m.
  register_build(
      composer, "left",
      build_of("left", fill("fn a@() -> f32 { return 0.0; }\nfn l$() -> f32 { return a@(); }", m, '@'),
               {ImportDefinition{"base::m", {"a"}}}),
      2);
  register_build(composer, "right",
                 build_of("right", "fn r$() -> f32 { return 2.0; }", {ImportDefinition{"base::m", {"b"}}}),
                 3);
  register_build(composer, "top",
                 build_of("top", "fn t$() -> f32 { return 0.0; }",
                          {ImportDefinition{"left", {"l"}}, ImportDefinition{"right", {"r"}}}),
                 4);
  return composer;
}

// Function names with the decoration's encoded path part kept short: "a@base::m".
Strings qualified(const ir::Module& module) {
  Strings out;
  for (const auto entry : module.functions) {
    const std::string& name = *entry.value.name;
    std::string shown = name;
    for (const char* path : {"base::m", "left", "right", "top"}) {
      const std::string decoration = decoration_for(path);
      // The test and the cut both use the unchanged `name`, so a match for one path cannot affect
      // the test for the next. A name that matches no path is shown in full.
      if (name.ends_with(decoration)) shown = name.substr(0, name.size() - decoration.size()) + "@" + path;
    }
    out.push_back(shown);
  }
  return out;
}

TEST(ModuleData, ImportsReachTheTargetFirstAndAModuleOfTwoPathsKeepsBothItems) {
  const Composer composer = diamond_registry();
  DerivedModule derived;
  composer.add_import(derived, ImportDefinition{"top", {"t"}}, {}, false, {});
  const ir::Module module = std::move(derived).into_module();
  // Traced from top: left comes first and pulls in a before its own l, then right pulls in b
  // before r, and t comes last. The c of base::m is absent because no import lists it.
  EXPECT_EQ(qualified(module), (Strings{"a@base::m", "l@left", "b@base::m", "r@right", "t@top"}));
  // Each function's span carries the index of the module it came from.
  const Strings modules = {"base::m", "left", "base::m", "right", "top"};
  for (const auto entry : module.functions) {
    // Shifting the position bits away leaves the module index that was set at registration, for
    // example 1 for both functions of base::m.
    const std::uint32_t index = module.functions.get_span(entry.handle).start >> SPAN_SHIFT;
    EXPECT_EQ(composer.module_names.at(index), modules[entry.handle.index()]) << *entry.value.name;
  }
}

TEST(ModuleData, SkippedModulesAndTheirImportsStayOut) {
  const Composer composer = diamond_registry();
  // Skipping the requested module itself leaves the target empty, since its imports are reached
  // only through it.
  const platform::base::HashSet<std::string> skip_top = {"top"};
  const platform::base::HashSet<std::string> skip_left = {"left"};
  DerivedModule none;
  composer.add_import(none, ImportDefinition{"top", {"t"}}, {}, false, skip_top);
  EXPECT_TRUE(std::move(none).into_module().functions.empty());
  DerivedModule some;
  composer.add_import(some, ImportDefinition{"top", {"t"}}, {}, false, skip_left);
  // With left skipped, l is gone and so is a, which only left asked for. base::m itself is not
  // skipped, so b still arrives through right.
  EXPECT_EQ(qualified(std::move(some).into_module()), (Strings{"b@base::m", "r@right", "t@top"}));
}

TEST(ModuleData, AnImportWithoutRegistrationOrBuildStops) {
  Composer composer = diamond_registry();
  DerivedModule derived;
  EXPECT_EQ(platform::testing::panic_text([&] {
              composer.add_import(derived, ImportDefinition{"nowhere", {}}, {}, false, {});
            }),
            "import of nowhere that is not registered");
  // The existing build was stored under empty defs. Once A counts as relevant, a lookup with A set
  // forms another key and finds no build. `left` has no relevant def, so its own build is found
  // and the stop occurs one level deeper.
  composer.module_sets.at("base::m")->relevant_defs = {"A"};
  DerivedModule other;
  EXPECT_EQ(platform::testing::panic_text([&] {
              composer.add_import(other, ImportDefinition{"left", {}},
                                  {{"A", shadeloom::compose::ShaderDefValue::UInt(1)}}, false, {});
            }),
            "import of base::m that has no build");
}

TEST(ModuleData, ImportChainAsLongAsTheRegistryAllows) {
  Composer composer;
  const std::size_t depth = shadeloom::compose::MAX_MODULE_DEFINITIONS;
  for (std::size_t k = 1; k <= depth; ++k) {
    std::vector<ImportDefinition> imports;
    // The first module has no import and ends the chain; each later one imports f from the module
    // just before it.
    if (k > 1) imports.push_back({"m" + std::to_string(k - 1), {"f"}});
    register_build(composer, "m" + std::to_string(k),
                   build_of("m" + std::to_string(k), "fn f$() -> u32 { return " + std::to_string(k) + "u; }",
                            std::move(imports)),
                   static_cast<std::uint32_t>(k));
  }
  DerivedModule derived;
  // Copies headers here, with a chain of the greatest allowed length, so the walk has to cope with
  // that depth.
  composer.add_import(derived, ImportDefinition{"m" + std::to_string(depth), {"f"}}, {}, true, {});
  const ir::Module module = std::move(derived).into_module();
  ASSERT_EQ(module.functions.size(), depth);
  for (const auto entry : module.functions) {
    // The deepest import is copied first, so index 0 holds the f of m1 and index i that of m(i +
    // 1).
    EXPECT_EQ(*entry.value.name, "f" + decoration_for("m" + std::to_string(entry.handle.index() + 1)));
    // Stops at the first mismatch, since one shifted entry would make each later one fail as well.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(ModuleData, ALatticeOfDiamondsIsWalkedInLinearTime) {
  // Level k imports two modules that both import level k - 1: 2^40 import paths in all.
  Composer composer;
  // The number of paths to l0 doubles with every level: 2 at level 1, 4 at level 2, 8 at level 3.
  // A walk that followed each path anew would not finish in reasonable time.
  constexpr int LEVELS = 40;
  std::uint32_t index = 1;
  register_build(composer, "l0", build_of("l0", "fn f$() -> u32 { return 0u; }"), index++);
  for (int k = 1; k <= LEVELS; ++k) {
    const std::string below = "l" + std::to_string(k - 1);
    for (const char* side : {"a", "b"}) {
      const std::string path = side + std::to_string(k);
      register_build(composer, path, build_of(path, "fn f$() -> u32 { return 1u; }", {{below, {"f"}}}),
                     index++);
    }
    const std::string path = "l" + std::to_string(k);
    register_build(composer, path,
                   build_of(path, "fn f$() -> u32 { return 2u; }",
                            {{"a" + std::to_string(k), {"f"}}, {"b" + std::to_string(k), {"f"}}}),
                   index++);
  }
  DerivedModule derived;
  composer.add_import(derived, ImportDefinition{"l" + std::to_string(LEVELS), {"f"}}, {}, false, {});
  const ir::Module module = std::move(derived).into_module();
  // Each level adds three modules with one function each, and l0 adds one more: 3 * 40 + 1 = 121.
  EXPECT_EQ(module.functions.size(), std::size_t{3 * LEVELS + 1});
  EXPECT_EQ(*module.functions[ir::Handle<ir::Function>::from_index(0)].name, "f" + decoration_for("l0"));
  EXPECT_EQ(*module.functions[ir::Handle<ir::Function>::from_index(1)].name, "f" + decoration_for("a1"));
  EXPECT_EQ(*module.functions[ir::Handle<ir::Function>::from_index(2)].name, "f" + decoration_for("b1"));
}

TEST(ModuleData, IrToStringValidatesWithTheComposerCapabilities) {
  Composer composer;
  const ir::Module good =
      parse("struct S { v: f32 }\nconst C: f32 = 1.5;\nfn f(s: S) -> f32 { return s.v * C; }");
  const auto text = composer.ir_to_string(good);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_NE(text->find("const C: f32 = 1.5"), std::string::npos) << *text;
  // The text must also be valid WGSL on its own, so it is parsed again.
  EXPECT_TRUE(platform::shader::wgsl::parse_str(*text).has_value()) << *text;

  // A function whose result type disagrees with what it returns.
  ir::Module bad = parse("fn f() -> i32 { return 1i; }");
  // Only the declared result type is changed to a float; the body still returns an i32. The parser
  // would not accept such a source, so the mismatch is made in the IR.
  bad.functions[ir::Handle<ir::Function>::from_index(0)].result->ty =
      bad.types.insert(ir::Type{std::nullopt, ir::type::Scalar{ir::Scalar{ir::ScalarKind::Float, 4}}}, {});
  const auto invalid = composer.ir_to_string(bad);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_NE(invalid.error().get_if<ComposerErrorInner::HeaderInvalid>(), nullptr)
      << invalid.error().message();

  // f64 needs a capability the default set lacks.
  const ir::Module wide = parse("fn f(x: f64) -> f64 { return x; }");
  const auto refused = composer.ir_to_string(wide);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().get_if<ComposerErrorInner::HeaderInvalid>(), nullptr);
  // The same module passes once the composer's capabilities are widened, so the refusal came from
  // them and not from the module's structure.
  composer.capabilities = platform::shader::valid::Capabilities::ALL;
  EXPECT_TRUE(composer.ir_to_string(wide).has_value());
}

}  // namespace module_data_test

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
