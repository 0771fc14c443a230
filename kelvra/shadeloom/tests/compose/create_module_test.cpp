/*
 * Drives create_composable_module, which rewrites virtual and override declarations, puts
 * directives and imported declarations in front of the source, parses the result and yields a full
 * module plus a header of stubs. Helpers build a source either as an imported module, whose names
 * gain the module's decoration, or as a top-level shader, whose names stay as written. A module
 * must be registered with a build for the def set in use before another source can import it or
 * override its functions. The tests compare owned names, override tables and both modules, and
 * relate error positions to the source offset that the error carries.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/panic.hpp"
#include "platform/log/log.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/shader/wgsl/parser.hpp"
#include "shadeloom/compose/composer.hpp"
#include "shadeloom/compose/decoration.hpp"
#include "shadeloom/compose/wgsl_directives.hpp"

namespace create_module_test {

namespace ir = platform::shader::ir;
using shadeloom::compose::ComposableModule;
using shadeloom::compose::ComposableModuleDefinition;
using shadeloom::compose::Composer;
using shadeloom::compose::ComposerError;
using shadeloom::compose::ComposerErrorInner;
using shadeloom::compose::decoration_for;
using shadeloom::compose::ErrSource;
using shadeloom::compose::ImportDefinition;
using shadeloom::compose::ImportDefWithOffset;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;
using shadeloom::compose::wgsl_directives::WgslDirectives;

using Result = platform::base::Expected<ComposableModule, ComposerError>;

// Builds `source` as the imported module `name`, with both flags set as for an imported build.
Result build_imported(const Composer& composer, const std::string& name, std::string_view source,
                      const ShaderDefs& defs = {}) {
  // The definition is local and is never stored in the composer, so later builds cannot import
  // this one. It supplies the name that the parse log and the errors carry; the decoration is
  // passed separately.
  ComposableModuleDefinition definition;
  definition.name = name;
  return composer.create_composable_module(definition, decoration_for(name), defs, true, true, source, {},
                                           nullptr);
}

// Builds `source` as a top-level shader: no decoration, both flags clear.
Result build_top_level(const Composer& composer, std::string_view source,
                       const WgslDirectives* directives = nullptr, const ShaderDefs& defs = {}) {
  // The empty decoration leaves names as written, so tests can compare plain ones such as shade.
  // The name top only labels the build.
  ComposableModuleDefinition definition;
  definition.name = "top";
  return composer.create_composable_module(definition, "", defs, false, false, source, {}, directives);
}

// Registers `name` with one build for the empty def set whose virtual functions are `virtuals`.
void register_built(Composer& composer, const std::string& name, std::vector<std::string> virtuals) {
  // Only the decoration and the virtual names are filled in, which is enough for checks of
  // override targets. Both IR modules stay empty, so this build has no declarations to lend to an
  // importer; add_built makes one that does.
  auto definition = std::make_unique<ComposableModuleDefinition>();
  definition->name = name;
  // Indices start at 1 and follow the number of registered modules, so they stay distinct as long
  // as each name is registered once.
  definition->span_index = static_cast<std::uint32_t>(composer.module_sets.size() + 1);
  ComposableModule build;
  build.decoration = decoration_for(name);
  for (std::string& function : virtuals) build.virtual_functions.insert(std::move(function));
  definition->insert_module({}, std::move(build));
  composer.module_sets.emplace(name, std::move(definition));
}

// Builds `source` as the imported module `name` with `imports` and registers the build for `defs`.
const ComposableModule& add_built(Composer& composer, const std::string& name, std::string_view source,
                                  std::vector<ImportDefWithOffset> imports = {},
                                  std::vector<ImportDefinition> additional = {},
                                  const ShaderDefs& defs = {}) {
  // The definition lives on the heap, so the reference to the stored build survives the move of
  // its pointer into the composer. Pass a name that is not registered yet, because the reference
  // is good only if the map takes the definition.
  auto definition = std::make_unique<ComposableModuleDefinition>();
  definition->name = name;
  // This has to be set before the build, because the builder reads the additional imports from the
  // definition.
  definition->additional_imports = std::move(additional);
  definition->span_index = static_cast<std::uint32_t>(composer.module_sets.size() + 1);
  auto built = composer.create_composable_module(*definition, decoration_for(name), defs, true, true, source,
                                                 std::move(imports), nullptr);
  // A panic is used here and not a recorded test failure, because without a build there is nothing
  // to return a reference to.
  if (!built) platform::base::panic(name + ": " + built.error().message());
  ComposableModule& stored = definition->insert_module(defs, std::move(*built));
  composer.module_sets.emplace(name, std::move(definition));
  return stored;
}

// `name` as module `path` names it in a source after imports were substituted.
std::string in(std::string_view name, std::string_view path) {
  // For Light in a::b this gives LightX_shadeloom_mod_XME5DUYQX.
  return std::string(name) + decoration_for(path);
}

// The text handed to the WGSL front end, as the trace log shows it.
std::string parsed_text(const platform::log::CaptureLogs& logs, std::string_view module_name) {
  // A message reads as this lead, the parsed text and then the header length. The first record
  // with the lead is used, so a capture should span one build of the module.
  const std::string lead = "parsing " + std::string(module_name) + ": ";
  for (const platform::log::Record& record : logs.records()) {
    if (!record.message.starts_with(lead)) continue;
    // Searching from the end keeps a source whole even if it contains this phrase itself. If the
    // phrase is absent, the count computed below stays huge and substr returns the rest of the
    // message.
    const auto tail = record.message.rfind(", header len ");
    return record.message.substr(lead.size(), tail - lead.size());
  }
  ADD_FAILURE() << "no parse was logged";
  return {};
}

// Looks at plain functions only; entry points sit in a separate list and are not found here. The
// pointer reaches into the module, so it is good only while the build lives, and it is null when
// no name matches.
const ir::Function* function_named(const ir::Module& module, std::string_view name) {
  for (const auto& entry : module.functions) {
    if (entry.value.name == name) return &entry.value;
  }
  return nullptr;
}

// On an unexpected success this records a failure and returns a static error of a kind no test
// here asks for, so the caller's get_if gives null and its assertion ends the test. Otherwise the
// reference points into the result, which must outlive it.
const ComposerErrorInner& error_of(const Result& result) {
  static const ComposerErrorInner none = ComposerErrorInner::ImportPathMissing{};
  if (result) {
    ADD_FAILURE() << "the build succeeded";
    return none;
  }
  return result.error().inner;
}

// Needs a failed build, so callers look at the error first. For a parse error the value is the
// length of the text in front of the module's own source.
std::size_t source_offset(const Result& result) { return result.error().source.offset(); }

TEST(CreateModule, VirtualDeclarationsKeepTheirLengthAndAreRecorded) {
  const Composer composer;
  const std::string source =
      "fn helper() -> f32 { return 1.0; }  // the line comment ends before the next declaration\n"
      "\n"
      "\n"
      "virtual fn f() -> f32 { return helper(); }\n"
      "virtual  fn\tg (x: f32) -> f32 { return x; }\n"
      "virtual\u3000fn h() {}\n";
  // The capture has to exist before the build starts, since parsed_text reads the message logged
  // during it.
  const platform::log::CaptureLogs logs;
  const auto built = build_imported(composer, "a::b", source);
  ASSERT_TRUE(built) << built.error().message();

  // The keyword and the blanks before it become spaces, byte for byte; line breaks stay, so the
  // line comment still ends where it did.
  const std::string expected =
      "fn helper() -> f32 { return 1.0; }  // the line comment ends before the next declaration\n\n\n" +
      std::string(8, ' ') + "fn f() -> f32 { return helper(); }\n" + std::string(9, ' ') +
      "fn g (x: f32) -> f32 { return x; }\n" +
      // An ideographic space is three bytes, and becomes three spaces.
      std::string(7 + 3, ' ') + "fn h() {}\n";
  // The tab between fn and g comes back as a single space, so that separator is normalised too,
  // again without a change in length.
  const std::string text = parsed_text(logs, "a::b");
  EXPECT_EQ(text.substr(built->header_length), expected);
  // With equal lengths, a position behind the header needs only header_length subtracted to point
  // into the source.
  EXPECT_EQ(text.size() - built->header_length, source.size());

  // Virtual names are recorded plain while owned names carry the decoration, so a virtual name
  // must be decorated before it can be found among the owned ones.
  EXPECT_EQ(built->virtual_functions, (platform::base::HashSet<std::string>{"f", "g", "h"}));
  const std::string d = decoration_for("a::b");
  EXPECT_EQ(built->owned_functions,
            (platform::base::HashSet<std::string>{"helper" + d, "f" + d, "g" + d, "h" + d}));
}

TEST(CreateModule, OverrideOfAVirtualFunctionIsRenamedAndEntersTheTable) {
  Composer composer;
  register_built(composer, "a::b", {"f"});
  // ME5DUYQ is the encoded path of a::b, so this overrides the f registered above.
  const std::string source = "override fn fX_shadeloom_mod_XME5DUYQX() -> f32 { return 2.0; }\n";
  const platform::log::CaptureLogs logs;
  const auto built = build_imported(composer, "c", source);
  ASSERT_TRUE(built) << built.error().message();

  // The keyword and its blank, nine bytes, become spaces, and vrt replaces mod, which is just as
  // long, so later positions do not move.
  EXPECT_EQ(parsed_text(logs, "c").substr(built->header_length),
            "         fn fX_shadeloom_vrt_XME5DUYQX() -> f32 { return 2.0; }\n");
  // The new function also gets the decoration of c, so overriders of one function in different
  // modules have different names. The table key stays the mod spelling, the name under which a
  // source refers to f of a::b.
  const std::string d = decoration_for("c");
  ASSERT_EQ(built->override_table.size(), 1U);
  const auto* overriders = built->override_table.get("fX_shadeloom_mod_XME5DUYQX");
  ASSERT_NE(overriders, nullptr);
  EXPECT_EQ(*overriders, std::vector<std::string>{"fX_shadeloom_vrt_XME5DUYQX" + d});
  EXPECT_TRUE(built->owned_functions.contains("fX_shadeloom_vrt_XME5DUYQX" + d));
  EXPECT_NE(function_named(built->module_ir, "fX_shadeloom_vrt_XME5DUYQX" + d), nullptr);
}

TEST(CreateModule, TheLastInvalidOverrideIsReportedWithoutParsing) {
  Composer composer;
  register_built(composer, "a::b", {"f"});
  // "a::c" is not registered; `g` of a::b is not virtual. The trailing junk never parses.
  const std::string missing = "override fn f" + decoration_for("a::c") + "() {}\n";
  const std::string not_virtual = "override fn gX_shadeloom_mod_XME5DUYQX() {}\n";
  const std::string junk = "this is not wgsl {";

  {
    // Both overrides are invalid and the second is the one reported. The block below swaps them
    // and gets the other kind of error, so the order decides and not the kind.
    const auto built = build_imported(composer, "c", missing + not_virtual + junk);
    const auto* error = error_of(built).get_if<ComposerErrorInner::OverrideTargetNotVirtual>();
    ASSERT_NE(error, nullptr) << error_of(built).message();
    EXPECT_EQ(error->function, "g");
    // The 12 skips "override fn " (8 + 1 + 2 + 1 bytes), so the position is that of the name g.
    EXPECT_EQ(error->position, missing.size() + 12);
    EXPECT_EQ(source_offset(built), 0U);
  }
  {
    const auto built = build_imported(composer, "c", not_virtual + missing + junk);
    const auto* error = error_of(built).get_if<ComposerErrorInner::RequiredImportMissing>();
    ASSERT_NE(error, nullptr) << error_of(built).message();
    EXPECT_EQ(error->import_name, "a::c");
    // For a missing module the position is that of the encoded path: 12 for the keywords, 1 for f
    // and 17 for the marker X_shadeloom_mod_X.
    EXPECT_EQ(error->position, not_virtual.size() + 12 + 1 + 17);
    const auto* in_module = std::get_if<ErrSource::InModule>(&built.error().source.value);
    ASSERT_NE(in_module, nullptr);
    EXPECT_EQ(in_module->name, "c");
  }
}

TEST(CreateModule, OverridesOfUnknownOrUnbuiltModulesNeedTheirImport) {
  Composer composer;
  // Registered, but with no build for the def set in use.
  auto unbuilt = std::make_unique<ComposableModuleDefinition>();
  unbuilt->name = "a::b";
  composer.module_sets.emplace("a::b", std::move(unbuilt));
  struct Case {
    std::string encoded;
    std::string import_name;
  };
  // Lower case and a stray trailing bit are not base32 the encoder writes; they stay as written.
  for (const Case& c : {Case{"ME5DUYQ", "a::b"}, Case{"abc1", "abc1"}, Case{"ME5DUYR", "ME5DUYR"}}) {
    const std::string source = "override fn fX_shadeloom_mod_X" + c.encoded + "X() {}\n";
    const auto built = build_top_level(composer, source);
    const auto* error = error_of(built).get_if<ComposerErrorInner::RequiredImportMissing>();
    ASSERT_NE(error, nullptr) << c.encoded;
    // Four path bytes make 32 bits and seven base32 characters hold 35, so the last three bits
    // must be zero. The final Q of ME5DUYQ meets that, while R sets the lowest bit, so that path
    // is reported undecoded.
    EXPECT_EQ(error->import_name, c.import_name);
    // Again 12 + 1 + 17, the start of the encoded path, whether or not the path could be decoded.
    EXPECT_EQ(error->position, 30U) << c.encoded;
  }
}

TEST(CreateModule, ParseErrorsCountFromTheFullTextAfterTheDirectives) {
  const Composer composer;
  WgslDirectives directives;
  // The source uses the half literal 1.0h, which WGSL allows only behind this directive.
  directives.enables.push_back({{"f16"}, 0});
  const std::string source = "fn f() -> f16 { return 1.0h; }\nfn g( {}\n";
  const auto built = build_top_level(composer, source, &directives);
  const auto* error = error_of(built).get_if<ComposerErrorInner::WgslSourceInvalid>();
  ASSERT_NE(error, nullptr);
  const std::size_t prefix = directives.to_wgsl_string().size();
  ASSERT_GT(prefix, 0U);
  EXPECT_EQ(source_offset(built), prefix);
  ASSERT_FALSE(error->error.labels.empty());
  const std::size_t start = error->error.labels.front().span.start;
  // Labels count from the start of the parsed text, so the length of the directives is added to
  // the place of the bad line. Any start from there to the end of the text is accepted, which
  // leaves the parser free in where it notices the error.
  EXPECT_GE(start, prefix + source.find("fn g("));
  EXPECT_LE(start, prefix + source.size());

  // The same source without the bad line parses behind the directives.
  const auto good = build_top_level(composer, source.substr(0, source.find("fn g(")), &directives);
  ASSERT_TRUE(good) << good.error().message();
  // There are no imports, so the directives alone make up the text before the source.
  EXPECT_EQ(good->header_length, prefix);
}

TEST(CreateModule, TopLevelShaderKeepsItsNamesAndEntryPoints) {
  const Composer composer;
  const std::string source =
      "struct Light { color: vec3<f32>, power: f32 }\n"
      "const SCALE: f32 = 2.0;\n"
      "@group(0) @binding(0) var<uniform> light: Light;\n"
      "fn shade() -> vec3<f32> { return light.color * light.power * SCALE; }\n"
      "@fragment fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {\n"
      "  return vec4<f32>(shade(), uv.x);\n"
      "}\n";
  const auto built = build_top_level(composer, source);
  ASSERT_TRUE(built) << built.error().message();
  EXPECT_EQ(built->header_length, 0U);
  // Only the named struct counts as owned; the scalar and vector types in the same module are left
  // out.
  EXPECT_EQ(built->owned_types, (platform::base::HashSet<std::string>{"Light"}));
  EXPECT_EQ(built->owned_constants, (platform::base::HashSet<std::string>{"SCALE"}));
  EXPECT_EQ(built->owned_globals, (platform::base::HashSet<std::string>{"light"}));
  // fs_main is missing from this set because a top-level entry point is kept only in the entry
  // point list.
  EXPECT_EQ(built->owned_functions, (platform::base::HashSet<std::string>{"shade"}));
  ASSERT_EQ(built->module_ir.entry_points.size(), 1U);
  EXPECT_EQ(built->module_ir.entry_points[0].function.name, "fs_main");
  EXPECT_TRUE(built->header_ir.entry_points.empty());

  // The header holds the owned items with functions reduced to stubs.
  const ir::Function* stub = function_named(built->header_ir, "shade");
  ASSERT_NE(stub, nullptr);
  EXPECT_TRUE(stub->body.empty());
  EXPECT_TRUE(stub->expressions.size() == 0 && stub->local_variables.size() == 0);
  EXPECT_TRUE(platform::shader::valid::validate(built->module_ir));
}

TEST(CreateModule, ImportedEntryPointBecomesAnOwnedBindingFreeFunction) {
  const Composer composer;
  const std::string source =
      "struct Out { @location(0) color: vec4<f32> }\n"
      "@fragment fn fs_main(@location(0) uv: vec2<f32>, @builtin(position) at: vec4<f32>) -> Out {\n"
      "  return Out(vec4<f32>(uv, at.z, 1.0));\n"
      "}\n";
  const auto built = build_imported(composer, "kelvra_pbr::fragment", source);
  ASSERT_TRUE(built) << built.error().message();
  const std::string name = "fs_main" + decoration_for("kelvra_pbr::fragment");
  // Other modules can call an imported entry point like any function, so it is listed as owned
  // under its decorated name.
  EXPECT_TRUE(built->owned_functions.contains(name));

  // The stub in the header has no bindings on arguments or result.
  const ir::Function* stub = function_named(built->header_ir, name);
  ASSERT_NE(stub, nullptr);
  ASSERT_EQ(stub->arguments.size(), 2U);
  // WGSL allows @location and @builtin on arguments of entry points only, so the plain function
  // has to lose them.
  for (const auto& argument : stub->arguments) EXPECT_FALSE(argument.binding);
  ASSERT_TRUE(stub->result);
  EXPECT_FALSE(stub->result->binding);
  EXPECT_TRUE(stub->body.empty());

  // The module IR holds a binding-free copy with a body, and the entry point under the new name.
  const ir::Function* copy = function_named(built->module_ir, name);
  ASSERT_NE(copy, nullptr);
  for (const auto& argument : copy->arguments) EXPECT_FALSE(argument.binding);
  EXPECT_FALSE(copy->body.empty());
  ASSERT_EQ(built->module_ir.entry_points.size(), 1U);
  EXPECT_EQ(built->module_ir.entry_points[0].function.name, name);
  // The entry point itself keeps its bindings, which shows that they were removed from a copy.
  EXPECT_TRUE(built->module_ir.entry_points[0].function.arguments[0].binding);
}

TEST(CreateModule, ImportedBuildDecoratesEveryOwnedItemInBothModules) {
  const Composer composer;
  const std::string source =
      "struct Light { color: vec3<f32>, power: f32 }\n"
      "const SCALE: f32 = 2.0;\n"
      "override GAIN: f32 = 1.0;\n"
      "var<private> light: Light;\n"
      "fn shade() -> vec3<f32> { return light.color * light.power * SCALE * GAIN; }\n";
  const auto built = build_imported(composer, "a::b", source);
  ASSERT_TRUE(built) << built.error().message();
  const std::string d = decoration_for("a::b");
  EXPECT_EQ(built->owned_types, (platform::base::HashSet<std::string>{"Light" + d}));
  EXPECT_EQ(built->owned_constants, (platform::base::HashSet<std::string>{"SCALE" + d}));
  EXPECT_EQ(built->owned_globals, (platform::base::HashSet<std::string>{"light" + d}));
  EXPECT_EQ(built->owned_functions, (platform::base::HashSet<std::string>{"shade" + d}));
  // Both modules must use the same names, because importers see the declarations of the header
  // while the bodies are in the full module.
  for (const ir::Module* module : {&built->module_ir, &built->header_ir}) {
    bool light = false;
    for (const auto& entry : module->types) light = light || entry.value.name == "Light" + d;
    EXPECT_TRUE(light);
    ASSERT_EQ(module->constants.size(), 1U);
    EXPECT_EQ((*module->constants.begin()).value.name, "SCALE" + d);
    // GAIN is decorated like the rest, although it is in none of the four owned sets compared
    // above.
    ASSERT_EQ(module->overrides.size(), 1U);
    EXPECT_EQ((*module->overrides.begin()).value.name, "GAIN" + d);
    ASSERT_EQ(module->global_variables.size(), 1U);
    EXPECT_EQ((*module->global_variables.begin()).value.name, "light" + d);
    EXPECT_NE(function_named(*module, "shade" + d), nullptr);
  }
  EXPECT_FALSE(function_named(built->module_ir, "shade" + d)->body.empty());
  EXPECT_TRUE(function_named(built->header_ir, "shade" + d)->body.empty());
  EXPECT_TRUE(platform::shader::valid::validate(built->module_ir));
}

TEST(CreateModule, NamesTheWriterWouldChangeFailTheIdentifierCheck) {
  struct Case {
    std::string source;
    std::string identifier;  // a decorated name but for types and members
    std::string item;        // text the reported span starts at
  };
  const std::string d = decoration_for("a::b");
  // The writer spells non-ASCII identifiers with underscores, so the header would not declare them.
  const Case cases[] = {
      {"struct S { café: f32, b: f32 }\nfn f(s: S) -> f32 { return s.b; }\n", "café", "struct S"},
      {"struct Läufer { a: f32 }\nfn f(s: Läufer) -> f32 { return s.a; }\n", "Läufer", "struct Läufer"},
      {"const größe: f32 = 1.0;\n", "größe" + d, "const größe"},
      {"var<private> über: f32;\n", "über" + d, "var<private> über"},
      {"fn ñ() -> f32 { return 1.0; }\n", "ñ" + d, "fn ñ"},
  };
  const Composer composer;
  for (const Case& c : cases) {
    const auto built = build_imported(composer, "a::b", c.source);
    const auto* error = error_of(built).get_if<ComposerErrorInner::IdentifierNeedsSubstitution>();
    ASSERT_NE(error, nullptr) << c.source;
    EXPECT_EQ(error->identifier, c.identifier);
    ASSERT_TRUE(error->span.is_defined()) << c.source;
    // The span counts from the start of the parsed text, so the source offset comes off before
    // indexing. For the member café the span starts at the struct that holds it, not at the
    // member.
    EXPECT_EQ(c.source.substr(error->span.start - source_offset(built), c.item.size()), c.item) << c.source;
  }
  // No check without validation, nor for a top-level shader.
  const Composer quiet = Composer::non_validating();
  for (const Case& c : cases) {
    EXPECT_TRUE(build_imported(quiet, "a::b", c.source)) << c.source;
    EXPECT_TRUE(build_top_level(composer, c.source)) << c.source;
  }
  // A module with predeclared types skips the check.
  EXPECT_TRUE(build_imported(composer, "a::b",
                             "struct S { café: f32 }\nfn f(s: S) -> f32 { return modf(s.café).fract; }\n"));
}

TEST(CreateModule, PredeclaredTypesAreNeverOwned) {
  const Composer composer;
  const auto built =
      build_imported(composer, "a::b", "fn split(x: f32) -> f32 { let r = modf(x); return r.fract; }\n");
  ASSERT_TRUE(built) << built.error().message();
  // modf returns a predeclared struct type, which the module contains but does not own. The check
  // after this one proves that such a type was present, so the empty set is not empty for lack of
  // candidates.
  EXPECT_TRUE(built->owned_types.empty());
  EXPECT_FALSE(built->module_ir.special_types.predeclared_types.empty());
}

// a::b declares a light and a virtual shade; c imports both and overrides shade; d imports c and
// overrides shade again.
struct ImportFixture {
  Composer composer;
  std::string lib = "a::b";
  std::string lib_source =
      "struct Light { color: vec3<f32>, power: f32 }\n"
      "fn light_power(l: Light) -> f32 { return l.power; }\n"
      "virtual fn shade() -> f32 { return 1.0; }\n";
  // The sources spell foreign names with their decoration, the form they have once imports are
  // substituted, so they hold no import lines.
  std::string mid_source = "fn twice(l: " + in("Light", "a::b") + ") -> f32 { return " +
                           in("light_power", "a::b") + "(l) * 2.0; }\n" + "override fn " +
                           in("shade", "a::b") + "() -> f32 { return 2.0; }\n";
  std::string top_source = "fn main_light(l: " + in("Light", "a::b") + ") -> f32 { return " +
                           in("twice", "c") + "(l); }\n" + "override fn " + in("shade", "a::b") +
                           "() -> f32 { return 3.0; }\n";

  ImportFixture() {
    // a::b comes first because the build of c looks up its build and would fail without one. shade
    // is not in the item list for c: an override finds its target through the decorated name
    // alone.
    add_built(composer, lib, lib_source);
    add_built(composer, "c", mid_source, {{{"a::b", {"Light", "light_power"}}, 12}});
  }
};

TEST(CreateModule, ImportedItemsComeFromTheHeaderAndStayForeign) {
  ImportFixture fixture;
  const ComposableModule& mid = *fixture.composer.module_sets.find("c")->second->get_module({});
  // The declarations borrowed from a::b were written in front of the source, so the header cannot
  // be empty.
  EXPECT_GT(mid.header_length, 0U);
  ASSERT_EQ(mid.imports.size(), 1U);
  EXPECT_EQ(mid.imports[0], (ImportDefinition{"a::b", {"Light", "light_power"}}));
  // c uses Light in a signature but declares no type of its own, and use alone does not make it an
  // owner.
  EXPECT_TRUE(mid.owned_types.empty());
  // 17 is the length of X_shadeloom_mod_X, so ME5DUYQX remains and vrt becomes
  // shadeX_shadeloom_vrt_XME5DUYQX.
  const std::string vrt = "shadeX_shadeloom_vrt_X" + decoration_for("a::b").substr(17);
  EXPECT_EQ(mid.owned_functions,
            (platform::base::HashSet<std::string>{in("twice", "c"), vrt + decoration_for("c")}));
  // The borrowed declaration keeps its name and reaches the module IR as a stub; the header holds
  // only what the module owns.
  const ir::Function* borrowed = function_named(mid.module_ir, in("light_power", "a::b"));
  ASSERT_NE(borrowed, nullptr);
  EXPECT_TRUE(borrowed->body.empty());
  EXPECT_EQ(function_named(mid.header_ir, in("light_power", "a::b")), nullptr);
  EXPECT_NE(function_named(mid.header_ir, in("twice", "c")), nullptr);
  // Light must not turn up as a type of c, or code that uses both modules would meet two different
  // types for one declaration.
  for (const auto& entry : mid.header_ir.types) EXPECT_NE(entry.value.name, in("Light", "c"));
}

TEST(CreateModule, OverrideTablesListInheritedOverridesFirst) {
  ImportFixture fixture;
  // The top-level shader imports c, whose build imports a::b; it overrides a::b's shade as well.
  ComposableModuleDefinition top;
  top.name = "top";
  // The list passed with the source names only c, yet the source uses Light of a::b, so this
  // import has to supply its declaration.
  top.additional_imports = {{"a::b", {"Light"}}};
  const auto built = fixture.composer.create_composable_module(top, "", {}, false, false, fixture.top_source,
                                                               {{{"c", {"twice"}}, 40}}, nullptr);
  ASSERT_TRUE(built) << built.error().message();
  const std::string vrt = "shadeX_shadeloom_vrt_X" + decoration_for("a::b").substr(17);
  // Both overrides aim at the same function, so they share one key and the table does not grow
  // with the number of overriders.
  ASSERT_EQ(built->override_table.size(), 1U);
  const auto* overriders = built->override_table.get(in("shade", "a::b"));
  ASSERT_NE(overriders, nullptr);
  // The overrider from c precedes the one written in this shader, which ends without a further
  // decoration because the build was given an empty one. The comparison is between lists, so a
  // swap would fail.
  EXPECT_EQ(*overriders, (std::vector<std::string>{vrt + decoration_for("c"), vrt}));
  // The source's imports, then the definition's additional ones.
  EXPECT_EQ(built->imports, (std::vector<ImportDefinition>{{"c", {"twice"}}, {"a::b", {"Light"}}}));
  EXPECT_TRUE(built->owned_functions.contains("main_light"));
}

TEST(CreateModule, ImportsWithoutABuildAndParseErrorsAfterTheHeader) {
  ImportFixture fixture;
  ComposableModuleDefinition top;
  top.name = "top";
  // Not registered, and registered without a build for these defs: the import's own offset is kept.
  auto unbuilt = std::make_unique<ComposableModuleDefinition>();
  unbuilt->name = "e";
  fixture.composer.module_sets.emplace("e", std::move(unbuilt));
  // The source never uses x, so it is the import list alone that makes these builds fail.
  for (const char* path : {"nowhere", "e"}) {
    const auto built = fixture.composer.create_composable_module(top, "", {}, false, false, "fn f() {}\n",
                                                                 {{{path, {"x"}}, 7}}, nullptr);
    const auto* error = error_of(built).get_if<ComposerErrorInner::RequiredImportMissing>();
    ASSERT_NE(error, nullptr) << path;
    EXPECT_EQ(error->import_name, path);
    EXPECT_EQ(error->position, 7U);
  }

  // A parse error behind a header is reported in full-text positions with the header's length as
  // the source offset, so it maps back into the module's own text.
  const std::string source = "fn f(l: " + in("Light", "a::b") + ") -> f32 { return l.power }\n";
  // The return statement lacks its semicolon, so parsing fails at or after l.power, behind the
  // text borrowed from a::b.
  const auto built = fixture.composer.create_composable_module(top, "", {}, false, false, source,
                                                               {{{"a::b", {"Light"}}, 8}}, nullptr);
  const auto* error = error_of(built).get_if<ComposerErrorInner::WgslSourceInvalid>();
  ASSERT_NE(error, nullptr);
  const std::size_t offset = source_offset(built);
  EXPECT_GT(offset, 0U);
  ASSERT_FALSE(error->error.labels.empty());
  const std::size_t at = error->error.labels.front().span.start;
  // This has to stop the test on failure, because the unsigned subtraction below would wrap around
  // if the label lay before the module's own text.
  ASSERT_GE(at, offset);
  EXPECT_GE(at - offset, source.find("l.power"));
  EXPECT_LE(at - offset, source.size());
}

TEST(CreateModule, HostileSourcesGiveErrorsNotCrashes) {
  Composer composer;
  register_built(composer, "a::b", {"f"});
  // The inputs break off declarations at various points, put one inside another, or hold a zero
  // byte, malformed UTF-8 or 4000 open parentheses. The length 10 is given because a plain literal
  // would end at the zero byte.
  const std::string cases[] = {
      "",
      "virtual",
      "virtual fn",
      "virtual fn (",
      "\n\n\nvirtual\n\nfn\n\nf\n\n(",
      "override fn X_shadeloom_mod_XX(",
      "override fn fX_shadeloom_mod_XME5DUYQX(",
      "override fn fX_shadeloom_mod_XME5DUYQX(override fn fX_shadeloom_mod_XME5DUYQX(",
      "virtual fn f(virtual fn f(",
      std::string("fn f() {\0}", 10),
      "\xff\xfe virtual fn \xc3( {}",
      "fn f() { " + std::string(4000, '(') + " }",
  };
  for (const std::string& source : cases) {
    for (const bool imported : {true, false}) {
      // Either outcome is accepted: the build has to return, and a failure has to carry a message.
      // Both modes run because they differ in decoration and flags.
      const auto built = imported ? build_imported(composer, "m", source) : build_top_level(composer, source);
      if (!built) {
        // Only the first 40 characters are printed, so the input with thousands of parentheses
        // does not flood the output.
        EXPECT_FALSE(built.error().message().empty()) << source.substr(0, 40);
      }
    }
  }
}

}  // namespace create_module_test
