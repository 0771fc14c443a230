/*
 * Exercises the shader cache against small WGSL sources and a null GPU device, so compositions and
 * device requests can be counted without real hardware. The fixture gives the cache a loader that
 * logs each call into a log the test also holds; tests set shaders, ask for modules on behalf of
 * pipeline ids, then inspect the log and the cache's own tables. Pipelines recorded by earlier
 * requests matter throughout, because setting, clearing or removing a shader is checked by the
 * pipelines it returns. The last test needs no cache and pins the error texts.
 */
#include "kelvra_shader/shader_cache.hpp"

#include <gtest/gtest.h>

#include <platform/base/concat.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/null.hpp>
#include <platform/shader/ir/module.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shader_print.hpp"

namespace kelvra_shader::shader_cache_test {

namespace gpu = platform::gpu;
using shader_cache::PipelineId;
using shader_cache::ShaderData;
using shader_cache::ShaderId;
using Kind = PipelineCacheError::Kind;

// ---- Corpus --------------------------------------------------------------------------------------

constexpr std::string_view MATHS = R"(#define_import_path kelvra_render::maths
fn sqr(x: f32) -> f32 { return x * x; }
)";
// The import line in OCEAN spells this same path, so the two must be changed together or the
// import never resolves.
constexpr std::string_view WAVES_PATH = "shaders/waves.wgsl";
constexpr std::string_view WAVES = R"(fn wave(t: f32) -> f32 { return sin(t); }
)";
// Imports one library by name and one by asset path.
constexpr std::string_view OCEAN = R"(#import kelvra_render::maths::sqr
#import "shaders/waves.wgsl"::wave
@fragment
fn main() -> @location(0) vec4<f32> {
    return vec4<f32>(sqr(wave(1.0)), 0.0, 0.0, 1.0);
}
)";
// The entry point's name tells which branch the definitions chose.
constexpr std::string_view TINTED = R"(#if COLOR == 2
@fragment
fn red() -> @location(0) vec4<f32> { return vec4<f32>(1.0, 0.0, 0.0, 1.0); }
#else
@fragment
fn blue() -> @location(0) vec4<f32> { return vec4<f32>(0.0, 0.0, 1.0, 1.0); }
#endif
)";
// Has no imports and no conditions, so it composes alone and serves as the shader that changes
// elsewhere must not touch.
constexpr std::string_view PLAIN = R"(@fragment
fn main() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
)";

// A library `lib::<name>` with the function `<name>_value`, which calls `<next>_value` of
// `lib::<next>` when `next` is given.
std::string library(std::string_view name, std::optional<std::string_view> next = std::nullopt) {
  // library("a", "b") declares lib::a, imports lib::b::b_value and defines a_value as b_value() +
  // 1.0. Real calls make each import used, and passing a library its own name gives a self-import.
  const std::string own(name);
  std::string source = "#define_import_path lib::" + own + "\n";
  if (next) {
    const std::string other(next.value());
    source += "#import lib::" + other + "::" + other + "_value\n";
    source += "fn " + own + "_value() -> f32 { return " + other + "_value() + 1.0; }\n";
  } else {
    source += "fn " + own + "_value() -> f32 { return 1.0; }\n";
  }
  return source;
}

// A top-level shader that calls `<name>_value` of `lib::<name>`.
std::string user_of(std::string_view name) {
  const std::string lib(name);
  return "#import lib::" + lib + "::" + lib + "_value\n@fragment\nfn main() -> @location(0) vec4<f32> { return vec4<f32>(" +
         lib + "_value()); }\n";
}

// ---- Fixture -------------------------------------------------------------------------------------

// What the module loader was asked.
struct LoaderCall {
  // Shared ownership keeps the composed module readable after the loader has returned, which lets
  // tests look at its entry points.
  std::shared_ptr<const platform::shader::ir::Module> module;
  ShaderValidation validation;
};

// Held by both the fixture and the loader closure, so a test can arm a failure or count calls
// after the cache has taken the loader.
struct LoaderLog {
  std::vector<LoaderCall> calls;
  // The next call fails with this description.
  std::optional<std::string> fail_next;
};

gpu::Device null_device() {
  // Initialised on the first call and copied out afterwards. If the initialiser throws, the static
  // stays uninitialised and the next call tries again.
  static const gpu::Device device = [] {
    gpu::InstanceDescriptor instance;
    instance.backends = gpu::Backends::NOOP;
    auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device({});
    if (!made) throw std::runtime_error(made.error().message);
    return made->first;
  }();
  return device;
}

// A loader that records its calls and makes modules on the null device.
ShaderModuleLoader recording_loader(std::shared_ptr<LoaderLog> log) {
  return [log = std::move(log)](const ShaderCacheSource& source, ShaderValidation validation)
             -> platform::base::Expected<gpu::ShaderModule, PipelineCacheError> {
    const auto* ir = std::get_if<ShaderCacheSource::IrModule>(&source.value);
    // The tests expect only composed IR here; anything else throws instead of being logged as an
    // ordinary call.
    if (ir == nullptr) throw std::logic_error("the cache handed SPIR-V to the loader");
    // Logged before the forced failure is considered, so rejected requests count as calls too.
    log->calls.push_back({ir->module, validation});
    if (log->fail_next) {
      std::string description = std::move(*log->fail_next);
      // The armed failure is cleared before returning, so it hits one call and a retry goes
      // through.
      log->fail_next.reset();
      return platform::base::Unexpected(PipelineCacheError(PipelineCacheError::CreateShaderModule{std::move(description)}));
    }
    gpu::ShaderModuleDescriptor descriptor;
    descriptor.source = gpu::ShaderSource::from_ir(ir->module);
    const gpu::Device device = null_device();
    // Only Enabled takes the first creation path; the alternative also passes runtime checks
    // switched off.
    return validation == ShaderValidation::Enabled
               ? device.create_shader_module(descriptor)
               : device.create_shader_module_trusted(descriptor, gpu::ShaderRuntimeChecks::unchecked());
  };
}

// The first AssetIndex field is the generation, kept at 0, so ids in these tests differ by index
// alone.
ShaderId id(std::uint32_t index) { return ShaderId(kelvra_asset::AssetIndex{0, index}); }

// Drops order and also duplicates. Tests that must prove a pipeline is returned once compare the
// vector itself instead.
std::set<PipelineId> as_set(const std::vector<PipelineId>& pipelines) { return {pipelines.begin(), pipelines.end()}; }

class ShaderCacheTest : public ::testing::Test {
 protected:
  // Discards the list of pipelines to rebuild; tests that check that list call cache.set_shader
  // directly.
  void set(std::uint32_t index, std::string_view source, std::string path) {
    cache.set_shader(id(index), Shader::from_wgsl(source, std::move(path)));
  }
  // The module of a stage that must compose.
  gpu::ShaderModule get_ok(PipelineId pipeline, std::uint32_t index, const std::vector<ShaderDefVal>& defs = {}) {
    // The pipeline id matters even when a module is already cached, because the request also
    // records the pipeline on the shader.
    auto module = cache.get(pipeline, id(index), defs);
    if (!module) {
      // ADD_FAILURE is used because gtest's ASSERT macros need a function returning void. The test
      // continues with a default-constructed module.
      ADD_FAILURE() << module.error().debug_string();
      if (const auto* e = module.error().get_if<PipelineCacheError::ProcessShaderError>()) {
        // A composer error is turned into readable text with the help of the composer, so the
        // cache's own one is passed in.
        ADD_FAILURE() << e->error->emit_to_string(cache.composer());
      }
      return {};
    }
    EXPECT_TRUE((*module)->is_valid());
    return **module;
  }
  Kind get_error(PipelineId pipeline, std::uint32_t index, const std::vector<ShaderDefVal>& defs = {}) {
    auto module = cache.get(pipeline, id(index), defs);
    EXPECT_FALSE(module.has_value());
    // ShaderNotLoaded is only a filler when a module came back unexpectedly. A test expecting that
    // very kind still fails then, through the check above.
    return module ? Kind::ShaderNotLoaded : module.error().kind();
  }
  std::set<PipelineId> pipelines_of(std::uint32_t index) const {
    const ShaderData* data = cache.data(id(index));
    // An unknown shader and a known shader without pipelines both give an empty set; use
    // cache.data to tell them apart.
    return data ? std::set<PipelineId>(data->pipelines.begin(), data->pipelines.end()) : std::set<PipelineId>{};
  }

  // Must stay declared before `cache`: members are initialised in declaration order, and the
  // cache's initialiser copies this pointer into the loader.
  std::shared_ptr<LoaderLog> loads = std::make_shared<LoaderLog>();
  ShaderCache cache{gpu::Features{}, gpu::DownlevelFlags::ALL, recording_loader(loads)};
};

// ---- Getting modules -----------------------------------------------------------------------------

TEST_F(ShaderCacheTest, AShaderNotSetIsNotLoadedAndRecordsNoPipeline) {
  const auto module = cache.get(7, id(1), {});
  ASSERT_FALSE(module.has_value());
  const auto* not_loaded = module.error().get_if<PipelineCacheError::ShaderNotLoaded>();
  ASSERT_NE(not_loaded, nullptr);
  EXPECT_EQ(not_loaded->id, id(1));
  EXPECT_TRUE(module.error().is_retryable());
  // Asking for an unknown id must not create an entry for it as a side effect, so there is nowhere
  // for pipeline 7 to be recorded.
  EXPECT_EQ(cache.data(id(1)), nullptr);
  EXPECT_TRUE(loads->calls.empty());
}

TEST_F(ShaderCacheTest, ComposesWithImportsAndKeepsOneModulePerDefinitionList) {
  set(1, MATHS, "maths.wgsl");
  set(2, WAVES, std::string(WAVES_PATH));
  Shader ocean = Shader::from_wgsl(OCEAN, "ocean.wgsl");
  // Set before the shader is handed over, so the check on the logged call proves that the shader's
  // own setting reaches the loader.
  ocean.validation = ShaderValidation::Enabled;
  cache.set_shader(id(3), std::move(ocean));

  const gpu::ShaderModule first = get_ok(10, 3);
  ASSERT_EQ(loads->calls.size(), 1U);
  EXPECT_EQ(loads->calls[0].validation, ShaderValidation::Enabled);
  EXPECT_TRUE(cache.composer().contains_module("kelvra_render::maths"));
  // An asset-path import is known to the composer under its path with the quotation marks
  // included, unlike the bare name of the library above.
  EXPECT_TRUE(cache.composer().contains_module("\"shaders/waves.wgsl\""));

  // Another pipeline with the same list shares the module.
  EXPECT_EQ(get_ok(11, 3), first);
  EXPECT_EQ(loads->calls.size(), 1U);
  EXPECT_EQ(pipelines_of(3), (std::set<PipelineId>{10, 11}));

  // The same definitions in another order are another list.
  const ShaderDefVal a = ShaderDefVal::Bool("A", true);
  const ShaderDefVal b = ShaderDefVal::UInt("B", 2);
  const gpu::ShaderModule ab = get_ok(12, 3, {a, b});
  const gpu::ShaderModule ba = get_ok(13, 3, {b, a});
  // Three lists have been asked for: the empty one, {A, B} and {B, A}. Each cost one loader call.
  EXPECT_EQ(loads->calls.size(), 3U);
  EXPECT_FALSE(ab == ba);
  // Repeating {A, B} for a new pipeline must find the earlier module, so the shader still holds 3
  // processed entries.
  EXPECT_EQ(get_ok(14, 3, {a, b}), ab);
  EXPECT_EQ(cache.data(id(3))->processed_shaders.size(), 3U);
}

TEST_F(ShaderCacheTest, AShadersOwnDefinitionsWinOverRequestedOnes) {
  struct Case {
    const char* name;
    std::vector<ShaderDefVal> requested;
    std::vector<ShaderDefVal> own;
    std::string_view entry;
  };
  // TINTED yields `red` only when COLOR is 2. With 2 requested and 1 set by the shader, the
  // shader's 1 wins and the entry is `blue`; with 2 and then 3 requested, 3 wins and the entry is
  // again `blue`.
  const Case cases[] = {
      {"requested alone", {ShaderDefVal::UInt("COLOR", 2)}, {}, "red"},
      {"own overrides requested", {ShaderDefVal::UInt("COLOR", 2)}, {ShaderDefVal::UInt("COLOR", 1)}, "blue"},
      {"own alone", {}, {ShaderDefVal::UInt("COLOR", 2)}, "red"},
      {"later requested entry wins", {ShaderDefVal::UInt("COLOR", 2), ShaderDefVal::UInt("COLOR", 3)}, {}, "blue"},
  };
  // Each case gets a fresh shader id and pipeline, so no case can be answered by a module cached
  // for an earlier one and the last logged call belongs to it.
  std::uint32_t index = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shader tinted = Shader::from_wgsl(TINTED, "tinted.wgsl");
    tinted.shader_defs = c.own;
    cache.set_shader(id(index), std::move(tinted));
    get_ok(index, index, c.requested);
    ASSERT_FALSE(loads->calls.empty());
    ASSERT_EQ(loads->calls.back().module->entry_points.size(), 1U);
    EXPECT_EQ(loads->calls.back().module->entry_points[0].name, c.entry);
    ++index;
  }
}

TEST_F(ShaderCacheTest, AnAssetPathImportWaitsForItsShader) {
  set(1, MATHS, "maths.wgsl");
  set(3, OCEAN, "ocean.wgsl");
  // The wait is recorded when the shader is set, before anything requests a module.
  EXPECT_EQ(cache.waiting_on_import().at(ShaderImport::AssetPath(std::string(WAVES_PATH))), std::vector<ShaderId>{id(3)});

  // Caught before anything is composed: the pipeline is not recorded.
  EXPECT_EQ(get_error(10, 3), Kind::ShaderImportNotYetAvailable);
  EXPECT_TRUE(pipelines_of(3).empty());
  EXPECT_TRUE(loads->calls.empty());

  set(2, WAVES, std::string(WAVES_PATH));
  // Setting the provider must update three tables together: the wait is dropped, the importer's
  // resolution points to id 2, and id 2 lists the importer as a dependent.
  EXPECT_FALSE(cache.waiting_on_import().contains(ShaderImport::AssetPath(std::string(WAVES_PATH))));
  EXPECT_EQ(cache.data(id(3))->resolved_imports.at(ShaderImport::AssetPath(std::string(WAVES_PATH))), id(2));
  EXPECT_TRUE(cache.data(id(2))->dependents.contains(id(3)));
  get_ok(10, 3);
}

TEST_F(ShaderCacheTest, ANamedImportNobodyProvidesFailsWhenRegistered) {
  set(2, WAVES, std::string(WAVES_PATH));
  set(3, OCEAN, "ocean.wgsl");
  // Only the maths library is missing now. A named import is noticed later than an asset path,
  // after the pipeline has been recorded.
  EXPECT_EQ(get_error(10, 3), Kind::ShaderImportNotYetAvailable);
  EXPECT_EQ(pipelines_of(3), std::set<PipelineId>{10});  // passed the asset-path check
  set(1, MATHS, "maths.wgsl");
  get_ok(10, 3);
}

TEST_F(ShaderCacheTest, AMissingImportNamesTheShaderThatImportsIt) {
  using Missing = PipelineCacheError::ShaderImportNotYetAvailable;
  // Copies the error payload out, since `module` is destroyed when the lambda returns. A success
  // and an error of another kind both give nullopt.
  const auto missing = [&](PipelineId pipeline, std::uint32_t index) -> std::optional<Missing> {
    auto module = cache.get(pipeline, id(index), {});
    if (module.has_value()) return std::nullopt;
    const auto* found = module.error().get_if<Missing>();
    return found != nullptr ? std::optional<Missing>(*found) : std::nullopt;
  };
  const auto expect_missing = [&](PipelineId pipeline, std::uint32_t index, std::uint32_t importer,
                                  const ShaderImport& import) {
    const std::optional<Missing> found = missing(pipeline, index);
    // ASSERT leaves only this lambda on failure, so the test goes on to its remaining cases.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->importer, id(importer));
    EXPECT_EQ(found->import, import);
  };

  // An asset-path import, caught at the first check.
  set(3, OCEAN, "ocean.wgsl");
  // The maths library is never set in this test, so both imports are missing here and the asset
  // path is the one reported.
  expect_missing(10, 3, 3, ShaderImport::AssetPath(std::string(WAVES_PATH)));
  // A named import of the shader itself.
  set(2, WAVES, std::string(WAVES_PATH));
  expect_missing(10, 3, 3, ShaderImport::Custom("kelvra_render::maths"));
  // Two imports down: the user imports lib::a, which imports lib::b that nobody provides.
  set(20, library("a", "b"), "a.wgsl");
  set(21, user_of("a"), "user.wgsl");
  // Shader 21 is requested, yet the importer named is 20, the one whose source holds the
  // unresolved import.
  expect_missing(11, 21, 20, ShaderImport::Custom("lib::b"));
}

TEST_F(ShaderCacheTest, AnImportTheShaderNoLongerHasDoesNotHoldItBack) {
  set(1, MATHS, "maths.wgsl");
  set(2, WAVES, std::string(WAVES_PATH));
  set(3, OCEAN, "ocean.wgsl");
  // Composes once with both imports, so the shader has a resolution for the waves that its next
  // version must shed.
  get_ok(10, 3);
  // The new version no longer imports the waves by path; their old resolution must not count.
  set(3,
      "#import kelvra_render::maths::sqr\n@fragment\nfn main() -> @location(0) vec4<f32> { return vec4<f32>(sqr(2.0)); }\n",
      "ocean.wgsl");
  get_ok(10, 3);
}

TEST_F(ShaderCacheTest, FailuresCacheNothing) {
  // A composer error, reported against the shader's path.
  set(1, "@fragment\nfn main( -> {}\n", "broken.wgsl");
  const auto broken = cache.get(10, id(1), {});
  ASSERT_FALSE(broken.has_value());
  const auto* process = broken.error().get_if<PipelineCacheError::ProcessShaderError>();
  ASSERT_NE(process, nullptr);
  EXPECT_NE(process->error->emit_to_string(cache.composer()).find("broken.wgsl"), std::string::npos);
  // The source itself is faulty, so asking again cannot help, in contrast to a shader that is not
  // loaded yet.
  EXPECT_FALSE(broken.error().is_retryable());
  EXPECT_TRUE(loads->calls.empty());

  // The device's rejection comes back unchanged, and the next request composes again.
  set(2, PLAIN, "plain.wgsl");
  loads->fail_next = "Shader validation error: nope";
  const auto rejected = cache.get(11, id(2), {});
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error().to_string(), "failed to create shader module: Shader validation error: nope");
  EXPECT_TRUE(cache.data(id(2))->processed_shaders.empty());
  // The pipeline is recorded although no module was kept, so a later change of the shader can
  // still report it.
  EXPECT_EQ(pipelines_of(2), std::set<PipelineId>{11});
  get_ok(11, 2);
  // One rejected call plus one successful retry; a cached rejection would leave the count at 1.
  EXPECT_EQ(loads->calls.size(), 2U);
}

TEST_F(ShaderCacheTest, SourcesOtherThanWgslFailForGoodWithoutReachingTheLoader) {
  static constexpr std::uint8_t WORDS[] = {0x03, 0x02, 0x23, 0x07};
  cache.set_shader(id(1), Shader::from_spirv_static(WORDS, "lit.spv"));
  cache.set_shader(id(2), Shader::from_glsl(PLAIN, ShaderStage::Fragment, "lit.frag"));
  Shader wesl = Shader::from_wgsl(PLAIN, "lit.wesl");
  // Only the source is replaced; the other fields stay as from_wgsl filled them.
  wesl.source = ShaderSource::Wesl(PLAIN);
  cache.set_shader(id(3), std::move(wesl));
  // A WGSL shader whose named import is provided by a GLSL source.
  cache.set_shader(id(4), Shader::from_glsl(library("glsl"), ShaderStage::Fragment, "lib.frag"));
  set(5, user_of("glsl"), "user.wgsl");

  // Index 4 is left out because it serves only as the library. Case 5 is WGSL itself but must
  // report the GLSL text, since the unsupported source is its import. The index doubles as the
  // pipeline id.
  const struct {
    std::uint32_t index;
    std::string_view text;
  } cases[] = {
      {1, "spirv not yet implemented"},
      {2, "GLSL is not supported in this configuration; use the feature `shader_format_glsl`"},
      {3, "wesl not yet implemented"},
      {5, "GLSL is not supported in this configuration; use the feature `shader_format_glsl`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const auto module = cache.get(c.index, id(c.index), {});
    ASSERT_FALSE(module.has_value());
    EXPECT_EQ(module.error().kind(), Kind::UnsupportedShaderSource);
    EXPECT_EQ(module.error().to_string(), c.text);
    EXPECT_FALSE(module.error().is_retryable());
    // Recorded, so that a new version of the shader rebuilds the pipeline.
    EXPECT_EQ(pipelines_of(c.index), std::set<PipelineId>{c.index});
  }
  EXPECT_TRUE(loads->calls.empty());
}

// ---- Changes -------------------------------------------------------------------------------------

TEST_F(ShaderCacheTest, SettingAnImportedShaderRebuildsEverythingOnIt) {
  set(1, MATHS, "maths.wgsl");
  set(2, WAVES, std::string(WAVES_PATH));
  set(3, OCEAN, "ocean.wgsl");
  set(4, PLAIN, "plain.wgsl");
  get_ok(10, 3);
  get_ok(11, 1);  // the library composed on its own too
  get_ok(12, 4);
  ASSERT_EQ(loads->calls.size(), 3U);

  // Pipeline 11 used the library directly and 10 reached it through the ocean shader. The source
  // is identical to the old one, so setting a shader invalidates its users even without a textual
  // change.
  EXPECT_EQ(as_set(cache.set_shader(id(1), Shader::from_wgsl(MATHS, "maths.wgsl"))),
            (std::set<PipelineId>{10, 11}));
  // The composer must forget the library as well, or the next composition would reuse the previous
  // registration.
  EXPECT_FALSE(cache.composer().contains_module("kelvra_render::maths"));
  EXPECT_TRUE(cache.data(id(1))->processed_shaders.empty());
  EXPECT_TRUE(cache.data(id(3))->processed_shaders.empty());
  EXPECT_EQ(cache.data(id(4))->processed_shaders.size(), 1U);  // untouched

  get_ok(10, 3);
  get_ok(11, 1);
  get_ok(12, 4);
  // Three calls before the change and two after it: pipelines 10 and 11 compose again, while 12 is
  // served from the cache.
  EXPECT_EQ(loads->calls.size(), 5U);
}

TEST_F(ShaderCacheTest, RemovingAShaderRebuildsItsUsersWhichWaitForIt) {
  set(1, MATHS, "maths.wgsl");
  set(2, WAVES, std::string(WAVES_PATH));
  set(3, OCEAN, "ocean.wgsl");
  get_ok(10, 3);
  get_ok(11, 2);

  // Removal reports the shader's own pipeline 11 together with 10, which depended on it through
  // its import.
  EXPECT_EQ(as_set(cache.remove(id(2))), (std::set<PipelineId>{10, 11}));
  EXPECT_FALSE(cache.import_path_shaders().contains(ShaderImport::AssetPath(std::string(WAVES_PATH))));
  // The two failures differ: pipeline 11 asked for the removed shader itself, while 10 asked for a
  // shader that still exists but lacks an import.
  EXPECT_EQ(get_error(11, 2), Kind::ShaderNotLoaded);
  EXPECT_EQ(get_error(10, 3), Kind::ShaderImportNotYetAvailable);

  // A new provider of the name, here under another id, serves the waiting importer.
  set(5, WAVES, std::string(WAVES_PATH));
  get_ok(10, 3);
  EXPECT_EQ(cache.data(id(3))->resolved_imports.at(ShaderImport::AssetPath(std::string(WAVES_PATH))), id(5));
  // Pipeline 11 is absent because it was recorded on the removed id 2; shader 5 is reached only
  // through its importer.
  EXPECT_EQ(as_set(cache.set_shader(id(5), Shader::from_wgsl(WAVES, std::string(WAVES_PATH)))),
            std::set<PipelineId>{10});
}

TEST_F(ShaderCacheTest, AChangedImportPathLeavesTheOldNameInPlace) {
  set(1, library("old"), "lib.wgsl");
  set(1, library("new"), "lib.wgsl");
  // Both names lead to id 1 after the second set: the new path is added and the old entry is not
  // withdrawn.
  EXPECT_EQ(cache.import_path_shaders().at(ShaderImport::Custom("lib::old")), id(1));
  EXPECT_EQ(cache.import_path_shaders().at(ShaderImport::Custom("lib::new")), id(1));
}

TEST_F(ShaderCacheTest, ANewProviderOfANameRebuildsItsImporters) {
  set(1, library("x"), "x1.wgsl");
  set(3, user_of("x"), "user.wgsl");
  get_ok(10, 3);

  // Another shader declares the same import path: the importer is composed again with it, and
  // later changes to the new provider reach the importer.
  EXPECT_EQ(as_set(cache.set_shader(id(2), Shader::from_wgsl(library("x"), "x2.wgsl"))), std::set<PipelineId>{10});
  // The latest shader to declare a path takes the name over, and the importer's resolution moves
  // with it.
  EXPECT_EQ(cache.import_path_shaders().at(ShaderImport::Custom("lib::x")), id(2));
  EXPECT_EQ(cache.data(id(3))->resolved_imports.at(ShaderImport::Custom("lib::x")), id(2));
  // The module registered from x1.wgsl is dropped at once; the replacement is added by the next
  // request.
  EXPECT_FALSE(cache.composer().contains_module("lib::x"));
  get_ok(10, 3);
  EXPECT_EQ(loads->calls.size(), 2U);
  // The stored file path shows which of the two sources was composed, since their text is
  // otherwise the same.
  EXPECT_EQ(cache.composer().module_sets.at(std::string("lib::x"))->file_path, "x2.wgsl");
  // Repeating the set proves that the importer is now linked to id 2 as a dependent, not just
  // rebuilt once.
  EXPECT_EQ(as_set(cache.set_shader(id(2), Shader::from_wgsl(library("x"), "x2.wgsl"))), std::set<PipelineId>{10});
}

// ---- Import cycles -------------------------------------------------------------------------------

TEST_F(ShaderCacheTest, ImportCyclesFailTheStageAndChangesStillReachEveryone) {
  // 1 imports itself; 2 and 3 import each other; 4 uses 5, which imports 6, which imports 5.
  set(1, library("self", "self"), "self.wgsl");
  set(2, library("a", "b"), "a.wgsl");
  set(3, library("b", "a"), "b.wgsl");
  set(4, user_of("c"), "user.wgsl");
  set(5, library("c", "d"), "c.wgsl");
  set(6, library("d", "c"), "d.wgsl");

  // The list starts with the first shader reached again on the walk from the requested one's
  // imports: asking for 2 goes to 3 and back to 2, giving {3, 2}. Asking for 4 gives {5, 6},
  // without 4, which leads into the cycle but is not part of it.
  const struct {
    std::uint32_t index;
    std::vector<ShaderId> cycle;
  } cases[] = {
      {1, {id(1)}},
      {2, {id(3), id(2)}},
      {4, {id(5), id(6)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const auto module = cache.get(c.index, id(c.index), {});
    ASSERT_FALSE(module.has_value());
    const auto* cycle = module.error().get_if<PipelineCacheError::ImportCycle>();
    ASSERT_NE(cycle, nullptr) << module.error().debug_string();
    EXPECT_EQ(cycle->shaders, c.cycle);
    EXPECT_FALSE(module.error().is_retryable());
  }
  EXPECT_TRUE(loads->calls.empty());
  // The text repeats the first shader at the end to show the loop closing, although the list holds
  // it once.
  EXPECT_EQ(cache.get(2, id(2), {}).error().to_string(),
            "Shader imports form a cycle: " + id(3).to_string() + " -> " + id(2).to_string() + " -> " +
                id(3).to_string());

  // The failed request still recorded pipeline 1. Comparing vectors shows it comes back once even
  // though the shader depends on itself.
  EXPECT_EQ(cache.set_shader(id(1), Shader::from_wgsl(library("self", "self"), "self.wgsl")),
            std::vector<PipelineId>{1});
  // The new version of 6 imports nothing. The change travels from 6 to 5 and on to 4, whose
  // pipeline is the one reported.
  EXPECT_EQ(as_set(cache.set_shader(id(6), Shader::from_wgsl(library("d"), "d.wgsl"))), std::set<PipelineId>{4});
  get_ok(4, 4);  // the cycle is broken
}

TEST_F(ShaderCacheTest, ALongImportChainIsWalkedWithoutRecursion) {
  // Shader i imports shader i + 1, and the last imports the first: a cycle through every one.
  constexpr std::uint32_t COUNT = 3000;
  // For i = 2999 the remainder is 0, so the last shader imports s0 and closes the ring. The length
  // is meant to be far more than a walk with one stack frame per shader should rely on.
  for (std::uint32_t i = 0; i < COUNT; ++i) {
    set(i,
        library(platform::base::concat("s", std::to_string(i)),
                platform::base::concat("s", std::to_string((i + 1) % COUNT))),
        "s.wgsl");
  }
  const auto module = cache.get(1, id(0), {});
  ASSERT_FALSE(module.has_value());
  const auto* cycle = module.error().get_if<PipelineCacheError::ImportCycle>();
  ASSERT_NE(cycle, nullptr) << module.error().debug_string();
  ASSERT_EQ(cycle->shaders.size(), COUNT);
  // Shader 0 was requested, so the list begins with its import, 1, and ends with 0 itself.
  EXPECT_EQ(cycle->shaders.front(), id(1));
  EXPECT_EQ(cycle->shaders.back(), id(0));

  // A change at the far end reaches the pipeline of the first shader, once.
  EXPECT_EQ(cache.clear(id(COUNT - 1)), std::vector<PipelineId>{1});
  // Shader 1500 is replaced by a library without an import, which opens the ring. Its importers
  // 1499 down to 0 are still linked, and pipeline 1 is still recorded after the clear.
  EXPECT_EQ(cache.set_shader(id(COUNT / 2), Shader::from_wgsl(library("s" + std::to_string(COUNT / 2)), "s.wgsl")),
            std::vector<PipelineId>{1});
}

TEST(PipelineCacheError, TextsNameTheCase) {
  // Generation 1 and index 3 differ, so the id text checked at the end would expose a swap of the
  // two.
  const ShaderId shader = ShaderId(kelvra_asset::AssetIndex{1, 3});
  const std::string id_text = shader.to_string();
  struct Case {
    PipelineCacheError error;
    std::string text;
    std::string debug;
  };
  // The readable form leaves messages as they are, while the debug form quotes and escapes them.
  // Paths are quoted and escaped in both forms, but a custom import name is bare in the readable
  // one. A cycle of one shader prints its id twice.
  const Case cases[] = {
      {PipelineCacheError::ShaderNotLoaded{shader}, "Shader " + id_text + " is not loaded",
       "ShaderNotLoaded(" + id_text + ")"},
      {PipelineCacheError::ShaderImportNotYetAvailable{}, "Shader import not yet available.",
       "ShaderImportNotYetAvailable"},
      {PipelineCacheError::CreateShaderModule{"bad \"x\""}, "failed to create shader module: bad \"x\"",
       "CreateShaderModule(\"bad \\\"x\\\"\")"},
      {PipelineCacheError::ImportCycle{{shader}}, "Shader imports form a cycle: " + id_text + " -> " + id_text,
       "ImportCycle([" + id_text + "])"},
      {shader::UnsupportedShaderSource{ShaderSource::Kind::SpirV}, "spirv not yet implemented",
       "UnsupportedShaderSource(SpirV)"},
      {PipelineCacheError::ShaderImportMissing{shader, "shaders/ocean.wgsl", ShaderImport::Custom("game::waves")},
       "Shader \"shaders/ocean.wgsl\" imports game::waves, which no loaded or loading shader provides",
       "ShaderImportMissing(" + id_text + ", \"shaders/ocean.wgsl\", Custom(\"game::waves\"))"},
      {PipelineCacheError::ShaderImportMissing{shader, "a\"b.wgsl", ShaderImport::AssetPath("shaders/waves.wgsl")},
       "Shader \"a\\\"b.wgsl\" imports \"shaders/waves.wgsl\", which no loaded or loading shader provides",
       "ShaderImportMissing(" + id_text + ", \"a\\\"b.wgsl\", AssetPath(\"shaders/waves.wgsl\"))"},
      {PipelineCacheError::CreatePipeline{"'sky': no \"x\""}, "failed to create pipeline: 'sky': no \"x\"",
       "CreatePipeline(\"'sky': no \\\"x\\\"\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.to_string(), c.text);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
  // The cases above build their expectations from id_text, so they would pass with any id format;
  // this line pins the format itself.
  EXPECT_EQ(id_text, "AssetId<kelvra_shader::shader::Shader>{ index: 3, generation: 1}");
}

}  // namespace kelvra_shader::shader_cache_test
