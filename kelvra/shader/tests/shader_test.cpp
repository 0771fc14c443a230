/*
 * Covers the shader value itself, from source text to what the composer receives. Constructors
 * scan text for its import path and the modules it refers to, and descriptors turn the result into
 * composer input, with modules found by the same names on both sides. The tests follow that path:
 * scanning, the mapping between imports and module names, construction and storage, definitions,
 * descriptors, and a full composition of three shaders. Two further tests stand apart, on how
 * device features map to validation capabilities and on the ways to refer to a shader.
 */
#include "kelvra_shader/shader.hpp"
#include "kelvra_shader/shader_compose.hpp"
#include "shader_print.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_shader::shader_test {

using shader::ModuleName;
using shader::PreprocessedImports;
using shader::UnsupportedShaderSource;
namespace compose = shadeloom::compose;
namespace gpu = platform::gpu;
using Caps = platform::shader::valid::Capabilities;

// 24 characters long; with quotes around it the module name is 26, which a test below counts.
constexpr std::string_view WATER_PATH = "shaders/did12-water.wgsl";

// A library declared by name, one imported by asset path, and a shader that uses both.
constexpr std::string_view MATHS = R"(#define_import_path kelvra_render::maths
const PI: f32 = 3.141592653589793;
const HALF_PI: f32 = 1.5707963267948966;
fn sqr(x: f32) -> f32 { return x * x; }
)";
// Declares no import path, so it can be imported only by the path of its file.
constexpr std::string_view WATER = R"(fn wave(t: f32) -> f32 { return sin(t); }
fn foam(t: f32) -> f32 { return cos(t); }
)";
// `HALF_PI` and `foam` are imported without being used. Both modules still count, since `PI` and
// `wave` refer to them, and each is listed once.
constexpr std::string_view OCEAN = R"(#import kelvra_render::maths::{PI, HALF_PI}
#import "shaders/did12-water.wgsl"::{wave, foam}
@fragment
fn main() -> @location(0) vec4<f32> {
    return vec4<f32>(wave(PI), 0.0, 0.0, 1.0);
}
)";

// `path` is the fallback name, and `import_path` and `imports` are the expected result. The order
// of `imports` matters.
struct PreprocessCase {
  const char* name;
  std::string_view source;
  std::string_view path;
  ShaderImport import_path;
  std::vector<ShaderImport> imports;
};

TEST(ShaderPreprocess, NamesTheImportPathAndTheModulesTheCodeRefersTo) {
  const std::string water(WATER_PATH);
  // Imports follow use, not directives: an import with no used item is left out, and a fully
  // qualified name counts without any directive. If a directive cannot be read, the result falls
  // back to the file path with no imports, even though `#define_import_path p` stands above it.
  const PreprocessCase cases[] = {
      {"declared import path wins over the path", MATHS, "elsewhere/maths.wgsl",
       ShaderImport::Custom("kelvra_render::maths"), {}},
      {"no declared import path gives the path", WATER, WATER_PATH, ShaderImport::AssetPath(water), {}},
      {"quoted asset path and a named module, in order of first reference (wave before PI)", OCEAN, "ocean.wgsl",
       ShaderImport::AssetPath("ocean.wgsl"),
       {ShaderImport::AssetPath(water), ShaderImport::Custom("kelvra_render::maths")}},
      {"declared import none of whose items is used", "#import kelvra_render::maths::{PI}\nfn f() {}\n",
       "a.wgsl", ShaderImport::AssetPath("a.wgsl"), {}},
      {"fully qualified use without a directive", "fn f() -> f32 { return kelvra_render::maths::PI; }\n", "a.wgsl",
       ShaderImport::AssetPath("a.wgsl"), {ShaderImport::Custom("kelvra_render::maths")}},
      {"unreadable import directive", "#define_import_path p\n#import a::{b\nfn f() { b(); }\n", "broken.wgsl",
       ShaderImport::AssetPath("broken.wgsl"), {}},
      {"empty source", "", "", ShaderImport::AssetPath(""), {}},
  };
  for (const PreprocessCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Returns a plain value with no error channel, so text that cannot be read has to show up as
    // the fallback result.
    const PreprocessedImports got = shader::preprocess(c.source, c.path);
    EXPECT_EQ(got.import_path, c.import_path) << got.import_path.debug_string();
    // Fatal on a mismatch, because the loop below indexes both lists by the expected size.
    ASSERT_EQ(got.imports.size(), c.imports.size());
    for (std::size_t i = 0; i < c.imports.size(); ++i) {
      EXPECT_EQ(got.imports[i], c.imports[i]) << got.imports[i].debug_string();
    }
  }
}

TEST(ShaderImport, ModuleNamesMapBothWays) {
  struct Case {
    std::string module_name;
    ShaderImport import;
  };
  // A quote as the first character decides for an asset path, which then runs to the next quote or
  // to the end: `"a"tail` gives `a`, and an unclosed quote is accepted. A quote further in decides
  // nothing, so `a"b"` stays a custom name as a whole.
  const Case cases[] = {
      {"\"shaders/a.wgsl\"", ShaderImport::AssetPath("shaders/a.wgsl")},
      {"\"never closed", ShaderImport::AssetPath("never closed")},
      {"\"\"", ShaderImport::AssetPath("")},
      {"\"a\"tail", ShaderImport::AssetPath("a")},
      {"\"", ShaderImport::AssetPath("")},
      {"a\"b\"", ShaderImport::Custom("a\"b\"")},
      {"kelvra_render::maths", ShaderImport::Custom("kelvra_render::maths")},
      {"", ShaderImport::Custom("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module_name);
    EXPECT_EQ(ShaderImport::from_module_name(c.module_name), c.import);
  }

  const ShaderImport water = ShaderImport::AssetPath(std::string(WATER_PATH));
  // An asset path needs quotes around it, so its module name is a new string that the result owns.
  const ModuleName quoted = water.module_name();
  EXPECT_EQ(quoted.view().size(), 26U);
  EXPECT_EQ(quoted.view(), "\"shaders/did12-water.wgsl\"");
  EXPECT_FALSE(quoted.is_borrowed());
  EXPECT_EQ(ShaderImport::from_module_name(std::string(quoted.view())), water);

  const ShaderImport maths = ShaderImport::Custom("kelvra_render::maths");
  const ModuleName name = maths.module_name();
  EXPECT_TRUE(name.is_borrowed());
  // A custom name is used as it stands. The result points into `maths`, so the import must outlive
  // the name taken from it.
  EXPECT_EQ(name.view().data(), maths.text().data());
}

TEST(ShaderImport, KindTakesPartInEqualityAndHash) {
  const ShaderImport path = ShaderImport::AssetPath("x");
  const ShaderImport custom = ShaderImport::Custom("x");
  EXPECT_NE(path, custom);
  // Without the kind in the hash, a path and a custom name of the same text would collide in every
  // table.
  EXPECT_NE(path.fixed_hash(), custom.fixed_hash());
  platform::base::HashMap<ShaderImport, int> table;
  table[path] = 1;
  table[custom] = 2;
  // Equal to the first key, so it replaces the value 1 with 3 and adds no entry: two keys remain.
  table[ShaderImport::AssetPath("x")] = 3;
  EXPECT_EQ(table.size(), 2U);
  EXPECT_EQ(table.at(path), 3);
}

TEST(ShaderConstructors, FillTheFieldsFromTheSource) {
  const Shader wgsl = Shader::from_wgsl(OCEAN, "ocean.wgsl");
  EXPECT_EQ(wgsl.path, "ocean.wgsl");
  EXPECT_EQ(wgsl.source.kind(), ShaderSource::Kind::Wgsl);
  EXPECT_EQ(wgsl.source.text(), OCEAN);
  EXPECT_EQ(wgsl.import_path, ShaderImport::AssetPath("ocean.wgsl"));
  EXPECT_EQ(wgsl.imports.size(), 2U);

  // The same directives are read from GLSL as from WGSL, so the declared name wins over
  // `maths.frag` here too.
  const Shader glsl = Shader::from_glsl(MATHS, ShaderStage::Fragment, "maths.frag");
  EXPECT_EQ(glsl.source.kind(), ShaderSource::Kind::Glsl);
  EXPECT_EQ(glsl.source.stage(), ShaderStage::Fragment);
  EXPECT_EQ(glsl.import_path, ShaderImport::Custom("kelvra_render::maths"));

  // SPIR-V bytes are never read for directives, even when they look like some.
  const std::string text(MATHS);
  // The text starts with `#define_import_path`, so a scan would give a custom import path. Getting
  // the file path instead shows that no scan took place.
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  const Shader spirv = Shader::from_spirv(bytes, "shaders/lit.spv");
  EXPECT_EQ(spirv.source.kind(), ShaderSource::Kind::SpirV);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), spirv.source.bytes().begin(), spirv.source.bytes().end()));
  EXPECT_EQ(spirv.import_path, ShaderImport::AssetPath("shaders/lit.spv"));
  EXPECT_TRUE(spirv.imports.empty());

  // These fields do not come from the source, so they start empty or disabled for each kind.
  // Whoever builds the shader fills them in afterwards.
  for (const Shader* shader : {&wgsl, &glsl, &spirv}) {
    EXPECT_TRUE(shader->additional_imports.empty());
    EXPECT_TRUE(shader->shader_defs.empty());
    EXPECT_TRUE(shader->file_dependencies.empty());
    EXPECT_EQ(shader->validation, ShaderValidation::Disabled);
  }
}

TEST(ShaderConstructors, StaticSourcesAreViewedAndOwnedOnesSharedByCopies) {
  static constexpr std::string_view EMBEDDED = "fn f() {}\n";
  static constexpr std::uint8_t WORDS[] = {0x03, 0x02, 0x23, 0x07};
  const Shader embedded = Shader::from_wgsl(kelvra_asset::CowText::from_static(EMBEDDED), "embedded://f.wgsl");
  EXPECT_TRUE(embedded.source.is_static());
  // Comparing addresses and not text shows that the static bytes are viewed in place.
  EXPECT_EQ(embedded.source.text().data(), EMBEDDED.data());
  const Shader embedded_spirv = Shader::from_spirv_static(WORDS, "embedded://f.spv");
  EXPECT_EQ(embedded_spirv.source.bytes().data(), WORDS);

  // Borrowed text is copied: the shader never points into a caller's buffer.
  std::string buffer(EMBEDDED);
  const Shader borrowed = Shader::from_wgsl(kelvra_asset::CowText::borrowed(buffer), "b.wgsl");
  // Overwrites the characters in place at the same length, so a shader that still viewed this
  // buffer would now read as a row of `#`.
  buffer.assign(buffer.size(), '#');
  EXPECT_EQ(borrowed.source.text(), EMBEDDED);

  const Shader loaded = Shader::from_wgsl(std::string(EMBEDDED), "f.wgsl");
  EXPECT_FALSE(loaded.source.is_static());
  const Shader copy = loaded;  // the render world's copy
  // The owned source is shared by the two copies, so copying a shader does not duplicate its text.
  EXPECT_TRUE(copy.source.shares_storage_with(loaded.source));
  EXPECT_EQ(copy, loaded);
}

TEST(ShaderDefinitions, LaterEntriesReplaceEarlierOnesOfTheSameName) {
  const std::vector<ShaderDefVal> defs = {ShaderDefVal::Bool("A", true), ShaderDefVal::Int("N", -3),
                                          ShaderDefVal::Bool("A", false), ShaderDefVal::UInt("M", 7)};
  // Both entries named `A` fall together and the later one wins, so four definitions give three
  // map entries and `A` is false.
  const compose::ShaderDefs map = shader::to_composer_defs(defs);
  EXPECT_EQ(map, (compose::ShaderDefs{{"A", compose::ShaderDefValue::Bool(false)},
                                      {"N", compose::ShaderDefValue::Int(-3)},
                                      {"M", compose::ShaderDefValue::UInt(7)}}));
  // A name alone stands for a Bool set to true.
  EXPECT_EQ(ShaderDefVal("SKINNED"), ShaderDefVal::Bool("SKINNED", true));
  // The printed form shows the list and not the map: both `A` entries appear, in their original
  // order.
  EXPECT_EQ(shader_cache::debug_string(std::span<const ShaderDefVal>(defs)),
            "[Bool(\"A\", true), Int(\"N\", -3), Bool(\"A\", false), UInt(\"M\", 7)]");
}

TEST(ShaderDescriptors, CarryTheSourceAndNameTheModuleByItsImportPath) {
  Shader maths = Shader::from_wgsl(MATHS, "maths.wgsl");
  // The name is repeated on purpose: the descriptor has to hold the single value 3.
  maths.shader_defs = {ShaderDefVal::UInt("N", 2), ShaderDefVal::UInt("N", 3)};
  maths.additional_imports = {{"kelvra_render::view", {"View"}}};
  const auto named = shader::composable_module_descriptor(maths);
  ASSERT_TRUE(named.has_value());
  // The source declares its own import path, so the composer can take the name from there and no
  // override is set.
  EXPECT_FALSE(named->name_override.has_value());
  EXPECT_EQ(named->source, MATHS);
  EXPECT_EQ(named->file_path, "maths.wgsl");
  EXPECT_EQ(named->additional_imports, maths.additional_imports);
  EXPECT_EQ(named->shader_defs, (compose::ShaderDefs{{"N", compose::ShaderDefValue::UInt(3)}}));

  const auto by_path = shader::composable_module_descriptor(Shader::from_wgsl(WATER, std::string(WATER_PATH)));
  ASSERT_TRUE(by_path.has_value());
  // Without a declared path the module is named by its quoted file path, the same form that
  // `module_name` gives. Without the quotes an importer would not find it.
  EXPECT_EQ(by_path->name_override, "\"shaders/did12-water.wgsl\"");

  // The final module takes neither the shader's definitions nor its additional imports.
  const auto final_module = shader::ir_module_descriptor(maths);
  ASSERT_TRUE(final_module.has_value());
  EXPECT_EQ(final_module->source, MATHS);
  EXPECT_EQ(final_module->file_path, "maths.wgsl");
  // The shader still holds definitions and additional imports at this point, so empty fields show
  // that they are left out and not merely absent.
  EXPECT_TRUE(final_module->shader_defs.empty());
  EXPECT_TRUE(final_module->additional_imports.empty());
}

TEST(ShaderDescriptors, RefuseEverySourceButWgsl) {
  static constexpr std::uint8_t WORDS[] = {0x03, 0x02, 0x23, 0x07};
  Shader wesl = Shader::from_wgsl(WATER, "w.wesl");
  // Replaces the source of a shader built as WGSL. Only the source kind changes, which shows that
  // the kind decides and not the way the shader was made.
  wesl.source = ShaderSource::Wesl(WATER);
  const struct {
    Shader shader;
    std::string_view text;
  } cases[] = {
      {Shader::from_glsl(WATER, ShaderStage::Vertex, "w.vert"),
       "GLSL is not supported in this configuration; use the feature `shader_format_glsl`"},
      {Shader::from_spirv(WORDS, "w.spv"), "spirv not yet implemented"},
      {wesl, "wesl not yet implemented"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto composable = shader::composable_module_descriptor(c.shader);
    ASSERT_FALSE(composable.has_value());
    EXPECT_EQ(composable.error().to_string(), c.text);
    // The error carries the refused kind as a value, so a caller need not read the message.
    EXPECT_EQ(composable.error().kind, c.shader.source.kind());
    // Both descriptor functions refuse the same sources with the same text.
    const auto final_module = shader::ir_module_descriptor(c.shader);
    ASSERT_FALSE(final_module.has_value());
    EXPECT_EQ(final_module.error().to_string(), c.text);
  }
}

TEST(ShaderDescriptors, ComposeWithTheRealComposer) {
  // The quoted path a source imports is the name the library is registered under.
  const Shader maths = Shader::from_wgsl(MATHS, "maths.wgsl");
  const Shader water = Shader::from_wgsl(WATER, std::string(WATER_PATH));
  const Shader ocean = Shader::from_wgsl(OCEAN, "ocean.wgsl");
  compose::Composer composer = compose::Composer::non_validating();
  // Libraries have to be registered before the shader that imports them is composed. These two
  // import nothing, so their order between themselves does not matter.
  for (const Shader* library : {&maths, &water}) {
    auto descriptor = shader::composable_module_descriptor(*library);
    ASSERT_TRUE(descriptor.has_value());
    // The descriptor is moved into the composer and must not be read after this call.
    auto added = composer.add_composable_module(std::move(*descriptor));
    ASSERT_TRUE(added.has_value()) << added.error().emit_to_string(composer);
  }
  for (const ShaderImport& import : ocean.imports) {
    // Links the two sides: the names that scanning found must be the names the libraries were
    // registered under, or composing would not find them.
    EXPECT_TRUE(composer.contains_module(import.module_name())) << import.debug_string();
  }
  auto descriptor = shader::ir_module_descriptor(ocean);
  ASSERT_TRUE(descriptor.has_value());
  auto composed = composer.make_ir_module(std::move(*descriptor));
  ASSERT_TRUE(composed.has_value()) << composed.error().emit_to_string(composer);
  // Only `ocean` has a `@fragment` function; the libraries add no entry points.
  EXPECT_EQ(composed->entry_points.size(), 1U);
}

TEST(ShaderCapabilities, FollowTheDeviceFeaturesAndDownlevelFlags) {
  using N = gpu::FeaturesNative;
  using W = gpu::FeaturesWebGpu;
  EXPECT_EQ(shader::get_capabilities({}, gpu::DownlevelFlags::NONE).bits, 0U);

  // Sets all 64 bits in both groups, including bits that may have no named feature, so stray bits
  // must not turn into capabilities.
  const gpu::Features everything{static_cast<N>(~std::uint64_t{0}), static_cast<W>(~std::uint64_t{0})};
  // Every capability is reached except `CULL_DISTANCE`, which stays off even with all features and
  // flags set.
  EXPECT_EQ(shader::get_capabilities(everything, gpu::DownlevelFlags::ALL).bits, Caps::ALL & ~Caps::CULL_DISTANCE);

  struct Case {
    const char* name;
    gpu::Features features;
    gpu::DownlevelFlags downlevel;
    std::uint32_t expected;
  };
  // One feature can give several capabilities: vertex subgroups alone also give `SUBGROUP`, and
  // all 64-bit atomics include min and max. The last row sets features and flags that map to
  // nothing and expects 0.
  const Case cases[] = {
      {"subgroups", N::SUBGROUP, gpu::DownlevelFlags::NONE, Caps::SUBGROUP},
      {"vertex subgroups alone", N::SUBGROUP_VERTEX, gpu::DownlevelFlags::NONE,
       Caps::SUBGROUP | Caps::SUBGROUP_VERTEX_STAGE},
      {"all 64-bit atomics", N::SHADER_INT64_ATOMIC_ALL_OPS, gpu::DownlevelFlags::NONE,
       Caps::SHADER_INT64_ATOMIC_ALL_OPS | Caps::SHADER_INT64_ATOMIC_MIN_MAX},
      {"non-uniform sampled textures", N::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING,
       gpu::DownlevelFlags::NONE,
       Caps::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING | Caps::SAMPLER_NON_UNIFORM_INDEXING},
      {"uniform buffer arrays", N::UNIFORM_BUFFER_BINDING_ARRAYS, gpu::DownlevelFlags::NONE,
       Caps::UNIFORM_BUFFER_ARRAY_NON_UNIFORM_INDEXING},
      {"standard features", gpu::Features{W::CLIP_DISTANCES | W::DUAL_SOURCE_BLENDING}, gpu::DownlevelFlags::NONE,
       Caps::CLIP_DISTANCE | Caps::DUAL_SOURCE_BLENDING},
      {"16-bit norm formats", N::TEXTURE_FORMAT_16BIT_NORM, gpu::DownlevelFlags::NONE,
       Caps::STORAGE_TEXTURE_16BIT_NORM_FORMATS},
      {"downlevel flags", {}, gpu::DownlevelFlags::MULTISAMPLED_SHADING | gpu::DownlevelFlags::CUBE_ARRAY_TEXTURES,
       Caps::MULTISAMPLED_SHADING | Caps::CUBE_ARRAY_TEXTURES},
      {"flags without a capability", gpu::Features{N::POLYGON_MODE_LINE, W::TEXTURE_COMPRESSION_BC},
       gpu::DownlevelFlags::COMPUTE_SHADERS | gpu::DownlevelFlags::BASE_VERTEX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the full bit set, so an extra capability fails as surely as a missing one.
    EXPECT_EQ(shader::get_capabilities(c.features, c.downlevel).bits, c.expected);
  }
}

TEST(ShaderRef, NamesAShaderByDefaultHandleOrPath) {
  static constexpr std::string_view WATER_TEXT = "shaders/did12-water.wgsl";
  const ShaderRef by_text = ShaderRef::from_static(WATER_TEXT);
  ASSERT_EQ(by_text.kind(), ShaderRef::Kind::Path);
  EXPECT_EQ(by_text.path()->path(), WATER_TEXT);
  EXPECT_EQ(by_text.path()->path().data(), WATER_TEXT.data());  // not copied

  const ShaderRef labelled = ShaderRef::from_static("embedded://lib.wgsl#main");
  // The source prefix and the label after `#` both survive parsing and printing.
  EXPECT_EQ(labelled.path()->to_string(), "embedded://lib.wgsl#main");

  EXPECT_EQ(ShaderRef().kind(), ShaderRef::Kind::Default);
  // A handle converts to a reference without a named constructor. Even a default handle gives the
  // kind `Handle`, not `Default`.
  const ShaderRef handle = kelvra_asset::Handle<Shader>();
  ASSERT_EQ(handle.kind(), ShaderRef::Kind::Handle);
  EXPECT_EQ(handle.handle()->id(), kelvra_asset::AssetId<Shader>());
  // Asking for the path of a reference of another kind gives null, so check the kind or the
  // pointer before use.
  EXPECT_EQ(handle.path(), nullptr);
}

}  // namespace kelvra_shader::shader_test
