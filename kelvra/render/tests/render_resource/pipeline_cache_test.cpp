/*
 * Drives the pipeline cache on a null device and checks when pipelines are made, retried, refused
 * or shared. Shaders are set under handles and descriptors are queued for an id; nothing reaches
 * the GPU until the queue is processed, which is when each queued pipeline is attempted and ends
 * as a pipeline or an error. Errors that may pass are retried on later calls without a log line,
 * while the others are logged once and stay. The tests watch this through the state of an id, the
 * device trace and the captured log. The last ones cover the specializers, which sit in front of
 * the cache and turn keys into queued ids.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <kelvra_asset/handle.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>
#include <platform/log/log.hpp>

#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/render_resource/pipeline_specializer.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/settings/render_resources.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace kelvra_render::render_resource::pipeline_cache_test {

namespace gpu = platform::gpu;
using kelvra_shader::Shader;
using kelvra_shader::ShaderDefVal;
using Lines = std::vector<std::string>;
using ShaderHandle = kelvra_asset::Handle<Shader>;

// Both stages are in one module, so a single handle serves the vertex and the fragment stage.
// Neither uses a binding, which is why derived layouts have no groups.
constexpr const char* TRIANGLE = R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(f32(i), 0.0, 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
)";

// Composes only when the cache's global definition reaches the shader.
constexpr const char* NEEDS_GLOBAL_DEF = R"(
#ifndef AVAILABLE_STORAGE_BUFFER_BINDINGS
this is not a shader
#endif
@compute @workgroup_size(1) fn main() {}
)";

// The let has no expression after the equals sign, so the shader already fails when its text is
// parsed.
constexpr const char* BROKEN = R"(
@compute @workgroup_size(1) fn main() { let x = ; }
)";

// Parses and composes, but the device rejects implicit derivatives in a compute stage.
constexpr const char* REJECTED = R"(
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
@group(0) @binding(2) var<storage, read_write> out: vec4<f32>;
@compute @workgroup_size(1) fn main() { out = textureSample(t, s, vec2<f32>(0.5)); }
)";

// The plain device is the one the cache works on, kept at hand for taking traces and for the error
// callback.
struct Env {
  gpu::Device device;
  renderer::RenderDevice render_device;
  PipelineCache cache;
};

Env make_env() {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  const gpu::Adapter adapter = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full);
  auto made = adapter.request_device({});
  if (!made) throw std::runtime_error(made.error().message);
  gpu::null::start_trace(made->first);
  renderer::RenderDevice device(made->first);
  return Env{made->first, device, PipelineCache(device, renderer::RenderAdapter(adapter), false)};
}

// A handle of its own for each shader the test names.
ShaderHandle handle(std::uint64_t n) { return ShaderHandle(platform::base::Uuid::from_u128(0x5EED0000 + n)); }

// Uses one shader and one set of definitions for both stages, with a single default colour target.
// Tests change just the field they are about.
RenderPipelineDescriptor render_descriptor(const ShaderHandle& shader, const char* label,
                                           std::vector<ShaderDefVal> defs = {}) {
  RenderPipelineDescriptor d;
  d.label = label;
  d.vertex.shader = shader;
  // The definitions are copied here and moved into the fragment stage below; the other way round
  // this stage would get a moved-from list.
  d.vertex.shader_defs = defs;
  FragmentState fragment;
  fragment.shader = shader;
  fragment.shader_defs = std::move(defs);
  fragment.targets.push_back(gpu::ColorTargetState{});
  d.fragment = std::move(fragment);
  return d;
}

ComputePipelineDescriptor compute_descriptor(const ShaderHandle& shader, const char* label) {
  ComputePipelineDescriptor d;
  d.label = label;
  d.shader = shader;
  return d;
}

// The trace lines that name pipelines and layouts.
Lines pipeline_lines(const gpu::Device& device) {
  Lines out;
  for (std::string& line : gpu::null::take_trace(device))
    if (line.find("pipeline") != std::string::npos) out.push_back(std::move(line));
  return out;
}

// Lower levels are left out, so a test that expects silence here says nothing about warnings.
std::vector<std::string> errors_in(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& record : logs.records())
    if (record.level == platform::log::Level::Error) out.push_back(record.message);
  return out;
}

TEST(PipelineCache, IdsComeAtOnceAndPipelinesAreMadeInsideProcessQueue) {
  Env env = make_env();
  env.cache.set_shader(handle(1).id(), Shader::from_wgsl(TRIANGLE, "triangle.wgsl"));
  const auto first = env.cache.queue_render_pipeline(render_descriptor(handle(1), "first"));
  const auto second = env.cache.queue_render_pipeline(render_descriptor(handle(1), "second"));
  // The triangle has no compute stage; this entry is only there to show that render and compute
  // pipelines draw their ids from one count.
  const auto compute = env.cache.queue_compute_pipeline(compute_descriptor(handle(1), "compute"));
  EXPECT_EQ(first.index, 0U);
  EXPECT_EQ(second.index, 1U);
  EXPECT_EQ(compute.index, 2U);
  EXPECT_EQ(env.cache.get_render_pipeline(first), nullptr);
  // Queueing alone makes no pipeline and no layout on the device.
  EXPECT_TRUE(pipeline_lines(env.device).empty());

  env.cache.process_queue();
  ASSERT_NE(env.cache.get_render_pipeline(first), nullptr);
  ASSERT_NE(env.cache.get_render_pipeline(second), nullptr);
  // No layout was asked for, so the GPU layer derives one for each pipeline (named after it).
  EXPECT_EQ(pipeline_lines(env.device),
            Lines({"create_pipeline_layout 'first' groups 0", "create_render_pipeline 'first'",
                   "create_pipeline_layout 'second' groups 0", "create_render_pipeline 'second'"}));
  // Index 0 is a valid id of the other kind, so the lookup must check the kind of the pipeline as
  // well as the index.
  EXPECT_EQ(env.cache.get_compute_pipeline(CachedComputePipelineId{first.index}), nullptr)
      << "a render pipeline is no compute pipeline";
  // Two descriptors that differ only in their label still give two pipelines; the cache does not
  // merge equal requests.
  EXPECT_NE(env.cache.get_render_pipeline(first)->id(), env.cache.get_render_pipeline(second)->id());
}

TEST(PipelineCache, APipelineWaitingForItsShaderIsRetriedEverySecondCallSilently) {
  Env env = make_env();
  const platform::log::CaptureLogs logs;
  // No shader has been set under this handle yet, so each attempt fails with an error that may
  // pass.
  const auto id = env.cache.queue_render_pipeline(render_descriptor(handle(2), "waiting"));
  std::vector<bool> queued;
  for (int call = 0; call < 4; ++call) {
    env.cache.process_queue();
    queued.push_back(env.cache.get_render_pipeline_state(id)->is_queued());
  }
  // Attempted (error), put back to queued, attempted, put back.
  EXPECT_EQ(queued, (std::vector<bool>{false, true, false, true}));
  EXPECT_TRUE(errors_in(logs).empty());

  env.cache.set_shader(handle(2).id(), Shader::from_wgsl(TRIANGLE, "triangle.wgsl"));
  // One call is enough here because the four calls before it ended with the pipeline back in the
  // queue.
  env.cache.process_queue();
  EXPECT_NE(env.cache.get_render_pipeline(id), nullptr);

  // Modifying the shader queues the pipeline again; removing it leaves it waiting silently.
  env.cache.set_shader(handle(2).id(), Shader::from_wgsl(TRIANGLE, "triangle.wgsl"));
  // The old pipeline is gone as soon as the shader is set again, before the queue is processed, so
  // nobody draws with outdated code in between.
  EXPECT_EQ(env.cache.get_render_pipeline(id), nullptr);
  env.cache.process_queue();
  EXPECT_NE(env.cache.get_render_pipeline(id), nullptr);
  env.cache.remove_shader(handle(2).id());
  // Three calls cover an attempt, the return to the queue and a further attempt, none of which may
  // log.
  for (int call = 0; call < 3; ++call) env.cache.process_queue();
  EXPECT_EQ(env.cache.get_render_pipeline(id), nullptr);
  EXPECT_TRUE(errors_in(logs).empty());
}

TEST(PipelineCache, AnImportNothingWillLoadFailsThePipelineOnceUntilAShaderProvidesIt) {
  // The two cases name the missing module in different ways, by a custom import path and by an
  // asset path, and the error text quotes only the latter.
  struct Case {
    const char* importing;  // a shader whose code uses `lift` of a module nobody provides
    kelvra_shader::ShaderImport missing;
    std::string error;
    Shader provider;
  };
  const Case cases[] = {
      {"#import game::lifts::lift\n"
       "@compute @workgroup_size(1) fn main() { let x = lift(1.0); }\n",
       kelvra_shader::ShaderImport::Custom("game::lifts"),
       "pipeline 1 failed: Shader \"shaders/user.wgsl\" imports game::lifts, which no loaded or loading shader "
       "provides",
       Shader::from_wgsl("#define_import_path game::lifts\nfn lift(x: f32) -> f32 { return x + 1.0; }\n",
                         "lifts.wgsl")},
      {"#import \"shaders/lifts.wgsl\"::lift\n"
       "@compute @workgroup_size(1) fn main() { let x = lift(1.0); }\n",
       kelvra_shader::ShaderImport::AssetPath("shaders/lifts.wgsl"),
       "pipeline 1 failed: Shader \"shaders/user.wgsl\" imports \"shaders/lifts.wgsl\", which no loaded or loading "
       "shader provides",
       Shader::from_wgsl("fn lift(x: f32) -> f32 { return x + 1.0; }\n", "shaders/lifts.wgsl")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A fresh cache for each case keeps the ids the same, so the expected text can say pipeline 1
    // both times.
    Env env = make_env();
    const platform::log::CaptureLogs logs;
    env.cache.set_shader(handle(20).id(), Shader::from_wgsl(TRIANGLE, "triangle.wgsl"));
    env.cache.set_shader(handle(21).id(), Shader::from_wgsl(c.importing, "shaders/user.wgsl"));
    // The order matters for the message: this one takes id 0 and the importing one id 1.
    const auto drawn = env.cache.queue_render_pipeline(render_descriptor(handle(20), "drawn"));
    const auto importing = env.cache.queue_compute_pipeline(compute_descriptor(handle(21), "importing"));

    // While shaders may still be loading, the import is waited for silently; the other pipeline is
    // made. After an odd number of calls the last attempt's error is the state.
    for (int call = 0; call < 5; ++call) env.cache.process_queue();
    EXPECT_NE(env.cache.get_render_pipeline(drawn), nullptr);
    EXPECT_TRUE(env.cache.waits_for_imports());
    EXPECT_TRUE(errors_in(logs).empty());

    // With no load under way the wait ends in an error that names the shader and the import.
    env.cache.set_shader_loads_in_flight(false);
    // Six calls, so that a repeated log line or a slip back into retrying would have time to show.
    for (int call = 0; call < 6; ++call) env.cache.process_queue();
    const CachedPipelineState* state = env.cache.get_compute_pipeline_state(importing);
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->error(), nullptr);
    const auto* missing = state->error()->get_if<PipelineCacheError::ShaderImportMissing>();
    ASSERT_NE(missing, nullptr) << state->error()->debug_string();
    EXPECT_EQ(missing->importer, handle(21).id());
    EXPECT_EQ(missing->import, c.missing);
    // Not being retryable is what stops the cycle of attempts, and with it any second log line.
    EXPECT_FALSE(state->error()->is_retryable());
    EXPECT_FALSE(env.cache.waits_for_imports());
    EXPECT_EQ(errors_in(logs), std::vector<std::string>{c.error}) << "logged once, not every call";
    EXPECT_NE(env.cache.get_render_pipeline(drawn), nullptr);

    // A shader that provides the import arrives later: the pipeline is made after all.
    env.cache.set_shader(handle(22).id(), c.provider);
    // Two calls leave room for one that merely puts the pipeline back into the queue before the
    // next attempts it.
    env.cache.process_queue();
    env.cache.process_queue();
    EXPECT_NE(env.cache.get_compute_pipeline(importing), nullptr);
    // The late success adds no error; the one counted is from the earlier failure.
    EXPECT_EQ(errors_in(logs).size(), 1U);
  }
}

// A report that no loads are under way says nothing about a pipeline attempted later, so its place
// in the order of calls decides whether it counts. The same report is given twice here, before and
// after the attempts.
TEST(PipelineCache, OnlyALoadReportMadeAfterTheAttemptEndsTheWaitForAnImport) {
  Env env = make_env();
  const platform::log::CaptureLogs logs;
  env.cache.set_shader(handle(21).id(), Shader::from_wgsl("#import game::lifts::lift\n"
                                                          "@compute @workgroup_size(1) fn main() { let x = lift(1.0); }\n",
                                                          "shaders/user.wgsl"));
  // A report from before the pipeline existed: the loads that bring its import may have started
  // since, so the pipeline goes on waiting however often the queue is processed within the frame.
  env.cache.set_shader_loads_in_flight(false);
  const auto importing = env.cache.queue_compute_pipeline(compute_descriptor(handle(21), "importing"));
  for (int call = 0; call < 5; ++call) env.cache.process_queue();
  EXPECT_TRUE(env.cache.waits_for_imports());
  EXPECT_TRUE(errors_in(logs).empty());

  env.cache.set_shader_loads_in_flight(false);
  // Two calls again, as one of them may only return the pipeline to the queue.
  env.cache.process_queue();
  env.cache.process_queue();
  const CachedPipelineState* state = env.cache.get_compute_pipeline_state(importing);
  ASSERT_NE(state, nullptr);
  ASSERT_NE(state->error(), nullptr);
  EXPECT_NE(state->error()->get_if<PipelineCacheError::ShaderImportMissing>(), nullptr) << state->error()->debug_string();
  EXPECT_EQ(errors_in(logs).size(), 1U);
}

// The comparison goes by shader id and in one direction: shaders the cache holds beyond the stored
// ones do not count against it.
TEST(PipelineCache, HoldsEveryStoredShaderOnlyOnceEachHasBeenSetWhateverElseItHolds) {
  Env env = make_env();
  kelvra_asset::Assets<Shader> stored;
  // With nothing stored there is nothing to lack, so a new cache already passes.
  EXPECT_TRUE(env.cache.holds_every_shader_of(stored));
  const Shader triangle = Shader::from_wgsl(TRIANGLE, "triangle.wgsl");
  // The cache still holds a shader the assets have dropped, and lacks one they have stored: as
  // many shaders on each side, but not the same.
  env.cache.set_shader(handle(1).id(), triangle);
  ASSERT_TRUE(stored.insert(handle(2).id(), triangle));
  // Each side holds one shader at this point, so a comparison of the counts would wrongly pass.
  EXPECT_FALSE(env.cache.holds_every_shader_of(stored));
  env.cache.set_shader(handle(2).id(), triangle);
  EXPECT_TRUE(env.cache.holds_every_shader_of(stored));
}

TEST(PipelineCache, EveryShaderGetsTheStorageBufferDefinition) {
  Env env = make_env();
  // The list holds a single definition, whose value is the device's own limit of storage buffers
  // per stage.
  ASSERT_EQ(env.cache.global_shader_defs().size(), 1U);
  EXPECT_EQ(env.cache.global_shader_defs()[0].name(), "AVAILABLE_STORAGE_BUFFER_BINDINGS");
  EXPECT_EQ(env.cache.global_shader_defs()[0].as_uint(), env.render_device.limits().max_storage_buffers_per_shader_stage);
  env.cache.set_shader(handle(3).id(), Shader::from_wgsl(NEEDS_GLOBAL_DEF, "global.wgsl"));
  const auto id = env.cache.queue_compute_pipeline(compute_descriptor(handle(3), "global"));
  // The descriptor brings no definitions itself, and without the global one the shader text keeps
  // a line that does not parse. A finished pipeline therefore proves that the definition arrived.
  env.cache.process_queue();
  EXPECT_NE(env.cache.get_compute_pipeline(id), nullptr);
}

TEST(PipelineCache, FailuresAreLoggedOnceWithTheContextWhenAskedFor) {
  struct Case {
    std::optional<const char*> verbose;
    bool context;
  };
  // Unset, empty, "0" and "false" switch the context off and the other values tried switch it on.
  // The match is exact, so "FALSE" in capitals counts as on.
  const Case cases[] = {{"1", true}, {"FALSE", true}, {"", false}, {"0", false}, {"false", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verbose ? *c.verbose : "(unset)");
    // The variable is set before the cache is made, so the case holds whether it is read at that
    // time or only when the error is logged.
    if (c.verbose) {
      setenv("VERBOSE_SHADER_ERROR", *c.verbose, 1);
    } else {
      unsetenv("VERBOSE_SHADER_ERROR");
    }
    Env env = make_env();
    env.cache.set_shader(handle(4).id(), Shader::from_wgsl(BROKEN, "broken.wgsl"));
    // One definition of each form, to show how they print: a true one by its name, a false one not
    // at all, and numbers with their value.
    const std::vector<ShaderDefVal> defs = {ShaderDefVal::Bool("A", true), ShaderDefVal::Bool("B", false),
                                            ShaderDefVal::Int("C", -3), ShaderDefVal::UInt("D", 7)};
    auto descriptor = compute_descriptor(handle(4), "broken");
    descriptor.entry_point = "main";
    descriptor.shader_defs = defs;
    (void)env.cache.queue_compute_pipeline(descriptor);
    const platform::log::CaptureLogs logs;
    // Four calls, although the first already fails for good, to show that the error is neither
    // retried nor logged again.
    for (int call = 0; call < 4; ++call) env.cache.process_queue();
    const auto errors = errors_in(logs);
    ASSERT_EQ(errors.size(), c.context ? 2U : 1U);
    if (c.context) {
      EXPECT_EQ(errors[0], ":main\nshader defs: A, C = -3, D = 7");
    }
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the parser's own wording open.
    EXPECT_EQ(errors.back().rfind("failed to process shader error:\n", 0), 0U) << errors.back();
  }
  // The environment belongs to the whole process, so the variable is cleared before later code can
  // see the last value set.
  unsetenv("VERBOSE_SHADER_ERROR");

  // A render pipeline's context names both stages.
  EXPECT_EQ(pipeline_error_context::format(handle(5), std::nullopt, {}), ":\nshader defs: ");

  Env env = make_env();
  env.cache.set_shader(handle(6).id(), Shader::from_wgsl(REJECTED, "rejected.wgsl"));
  const auto rejected = env.cache.queue_compute_pipeline(compute_descriptor(handle(6), "rejected"));
  const platform::log::CaptureLogs logs;
  for (int call = 0; call < 4; ++call) env.cache.process_queue();
  const auto errors = errors_in(logs);
  ASSERT_EQ(errors.size(), 1U);
  // This shader gets past parsing and fails when the device makes the module, which is why the
  // prefix differs from that of a parse error.
  EXPECT_EQ(errors[0].rfind("failed to create shader module: ", 0), 0U) << errors[0];
  EXPECT_EQ(env.cache.get_compute_pipeline(rejected), nullptr);
}

// A pipeline the device refuses (a target format the format table does not render, a sample count
// no format takes) is a failed pipeline, logged once with its label and the device's reason: no
// GPU error, no invalid pipeline handed out; the valid one beside it is made.
TEST(PipelineCache, APipelineTheDeviceRefusesFailsOnceWithItsReason) {
  Env env = make_env();
  int raised = 0;
  // The callback counts the error and also fails the test on the spot with the device's message,
  // so a stray error can be read in the test output.
  env.device.on_uncaptured_error([&](const gpu::Error& error) {
    ++raised;
    ADD_FAILURE() << error.message;
  });
  env.cache.set_shader(handle(7).id(), Shader::from_wgsl(TRIANGLE, "triangle.wgsl"));
  auto snorm = render_descriptor(handle(7), "snorm target");
  // Targets are optional entries, hence the arrow; the default target made by the helper is
  // present.
  snorm.fragment->targets[0]->format = gpu::TextureFormat::Rgba8Snorm;
  auto three = render_descriptor(handle(7), "three samples");
  three.multisample.count = 3;
  const auto refused = env.cache.queue_render_pipeline(snorm);
  const auto counted = env.cache.queue_render_pipeline(three);
  // Queued after the two that are refused, so it also shows that their failures do not stop the
  // rest of the queue.
  const auto made = env.cache.queue_render_pipeline(render_descriptor(handle(7), "plain"));
  const platform::log::CaptureLogs logs;
  for (int call = 0; call < 4; ++call) env.cache.process_queue();
  EXPECT_EQ(env.cache.get_render_pipeline(refused), nullptr);
  EXPECT_EQ(env.cache.get_render_pipeline(counted), nullptr);
  EXPECT_NE(env.cache.get_render_pipeline(made), nullptr);
  const auto* state = env.cache.get_render_pipeline_state(refused);
  ASSERT_NE(state, nullptr);
  ASSERT_NE(state->error(), nullptr);
  EXPECT_EQ(state->error()->kind(), PipelineCacheError::Kind::CreatePipeline);
  // The numbers 0 and 1 are the ids in the order of queueing, and the labels come from the
  // descriptors. Both errors appear once despite four calls.
  EXPECT_EQ(
      errors_in(logs),
      (std::vector<std::string>{
          "pipeline 0 failed: failed to create pipeline: 'snorm target': colour target 0 has the format "
          "Rgba8Snorm, which cannot be rendered to",
          "pipeline 1 failed: failed to create pipeline: 'three samples': its sample count 3 is not 1, 2, 4, "
          "8 or 16"}));
  EXPECT_EQ(raised, 0);
}

TEST(PipelineCache, LayoutsAreSharedByTheirBindGroupLayoutsAndRanges) {
  Env env = make_env();
  env.cache.set_shader(handle(7).id(), Shader::from_wgsl(TRIANGLE, "triangle.wgsl"));
  // An empty group layout is enough, because the triangle uses no bindings and only the identity
  // of the layout matters here.
  const BindGroupLayout group(env.device.create_bind_group_layout({"group", {}}));
  auto a = render_descriptor(handle(7), "a");
  a.layout = {group};
  auto b = render_descriptor(handle(7), "b");
  b.layout = {group};
  (void)env.cache.queue_render_pipeline(a);
  (void)env.cache.queue_render_pipeline(b);
  (void)gpu::null::take_trace(env.device);
  env.cache.process_queue();
  // One pipeline layout serves both pipelines. It has no label, unlike the derived layouts in the
  // first test, which are made for one pipeline and carry its name.
  EXPECT_EQ(pipeline_lines(env.device),
            Lines({"create_pipeline_layout (unlabelled) groups 1", "create_render_pipeline 'a'",
                   "create_render_pipeline 'b'"}));
}

// Specializes the triangle by sample count, counting its calls.
struct TriangleSpecializer {
  using Key = std::uint32_t;
  ShaderHandle shader;
  // Mutable because specialize is const; the count tells a fresh specialization from an answer out
  // of the map.
  mutable int calls = 0;
  RenderPipelineDescriptor specialize(const Key& samples) const {
    ++calls;
    auto d = render_descriptor(shader, "triangle");
    d.multisample.count = samples;
    return d;
  }
};

TEST(SpecializedPipelines, EachKeyIsSpecializedAndQueuedOnce) {
  Env env = make_env();
  SpecializedRenderPipelines<TriangleSpecializer> pipelines;
  const TriangleSpecializer specializer{handle(8)};
  // Key 4 runs the specializer once and the repeat returns the stored id; key 1 runs it a second
  // time. The queue is not processed, since the ids alone are compared.
  const auto four = pipelines.specialize(env.cache, specializer, 4);
  EXPECT_EQ(pipelines.specialize(env.cache, specializer, 4), four);
  const auto one = pipelines.specialize(env.cache, specializer, 1);
  EXPECT_NE(one, four);
  EXPECT_EQ(specializer.calls, 2);
}

// Specializes by key and mesh: the vertex stage reads the mesh's positions at location 0.
struct MeshSpecializer {
  using Key = std::uint32_t;
  ShaderHandle shader;
  mutable int calls = 0;
  // Can fail, unlike the plain form above: a mesh without the requested attribute has no layout to
  // offer, and the reason is passed on as the error.
  platform::base::Expected<RenderPipelineDescriptor, SpecializedMeshPipelineError> specialize(
      const Key& samples, const kelvra_mesh::MeshVertexBufferLayoutRef& layout) const {
    ++calls;
    // Asks for positions at shader location 0. The name goes along so that an error can say which
    // attribute is missing.
    const kelvra_mesh::VertexAttributeDescriptor position{0, kelvra_mesh::Mesh::ATTRIBUTE_POSITION.id,
                                                          kelvra_mesh::Mesh::ATTRIBUTE_POSITION.name};
    // The result holds just the attributes asked for, so two meshes that differ in some other
    // attribute can end up with equal layouts.
    auto vertex_layout = layout.get_layout(std::span(&position, 1));
    if (!vertex_layout) return platform::base::Unexpected(SpecializedMeshPipelineError{vertex_layout.error()});
    auto d = render_descriptor(shader, "mesh");
    d.multisample.count = samples;
    d.vertex.buffers.push_back(std::move(*vertex_layout));
    return d;
  }
};

// A mesh layout of positions and one more three-float attribute of the given id.
kelvra_mesh::MeshVertexBufferLayoutRef mesh_layout(kelvra_mesh::MeshVertexBufferLayouts& layouts,
                                                   std::uint64_t other, bool with_position = true) {
  kelvra_mesh::MeshVertexBufferLayout layout;
  // Two attributes of three floats take 12 bytes each, 24 together, with positions at 0 and the
  // other at 12.
  layout.layout.array_stride = 24;
  if (with_position) {
    layout.attribute_ids.push_back(kelvra_mesh::Mesh::ATTRIBUTE_POSITION.id);
    layout.layout.attributes.push_back({gpu::VertexFormat::Float32x3, 0, 0});
  }
  // The ids and the attributes are parallel lists, so each id must be pushed together with its
  // attribute. Without positions the other attribute still keeps offset 12.
  layout.attribute_ids.push_back(kelvra_mesh::MeshVertexAttributeId(other));
  layout.layout.attributes.push_back({gpu::VertexFormat::Float32x3, 12, 1});
  return layouts.insert(layout);
}

TEST(SpecializedPipelines, MeshesWithTheSameFinalLayoutShareAPipeline) {
  Env env = make_env();
  kelvra_mesh::MeshVertexBufferLayouts layouts;
  SpecializedMeshPipelines<MeshSpecializer> pipelines;
  const MeshSpecializer specializer{handle(9)};
  const auto a = mesh_layout(layouts, 100);
  const auto b = mesh_layout(layouts, 101);
  // Uses EXPECT because GoogleTest's ASSERT returns without a value and cannot be used in a
  // function that returns one. On failure the caller gets a default id.
  const auto id = [&](std::uint32_t key, const kelvra_mesh::MeshVertexBufferLayoutRef& layout) {
    const auto made = pipelines.specialize(env.cache, specializer, key, layout);
    EXPECT_TRUE(made.has_value());
    return made ? *made : CachedRenderPipelineId{};
  };
  const CachedRenderPipelineId first = id(4, a);
  // The same key and mesh layout are answered from the map, and the count of specializer calls
  // stays at 1.
  EXPECT_EQ(id(4, a), first);
  EXPECT_EQ(specializer.calls, 1);
  // Another mesh layout runs the specializer again, but its descriptor comes out equal to the
  // first, so the existing id is returned and the new descriptor is dropped.
  EXPECT_EQ(id(4, b), first) << "the same final layout, the same pipeline";
  EXPECT_EQ(specializer.calls, 2);
  // Key 1 changes the sample count, so this descriptor is really different and gets its own
  // pipeline.
  EXPECT_NE(id(1, b), first);
  env.cache.process_queue();
  // The specializer ran three times, for 4 with a, 4 with b and 1 with b, and two pipelines came
  // of it.
  EXPECT_EQ(env.cache.pipeline_count(), 2U) << "the dropped descriptor was never queued";

  // This mesh has only the other attribute, so the lookup of positions fails and no id is given.
  const auto missing = pipelines.specialize(env.cache, specializer, 4, mesh_layout(layouts, 102, false));
  ASSERT_FALSE(missing.has_value());
  const std::string text = missing.error().to_string();
  EXPECT_NE(text.find("Mesh is missing requested attribute: Vertex_Position"), std::string::npos) << text;
  // The error text also names the specializer type, which tells the reader whose request the mesh
  // did not meet.
  EXPECT_NE(text.find("MeshSpecializer"), std::string::npos) << text;
}

}  // namespace kelvra_render::render_resource::pipeline_cache_test
