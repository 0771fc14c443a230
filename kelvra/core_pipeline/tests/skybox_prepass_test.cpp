/*
 * Checks the step that writes motion vectors for the sky: that its shader validates, that its
 * pipelines and bind groups reach the right views, and that the prepass nodes draw it after the
 * meshes. SkyPrepassWorld is the fixture for the system and node tests. With it a test creates
 * views, writes the uniform buffers, prepares pipelines and bind groups, and runs a prepass node;
 * leaving out a step shows what the draw depends on. On the null device recorded commands are
 * compared as text, while the last test needs a Vulkan driver and compares texels with values
 * computed on the CPU.
 */
#include "kelvra_core_pipeline/skybox/prepass.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/quat.hpp>

#include "gpu_draw_support.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/prepass/node.hpp"
#include "kelvra_core_pipeline/prepass/phase_items.hpp"
#include "kelvra_core_pipeline/prepass/previous_view.hpp"
#include "kelvra_core_pipeline/prepass/view_prepass_textures.hpp"
#include "kelvra_core_pipeline/skybox/skybox.hpp"
#include "pass_node_support.hpp"
#include "pbr_stand_in_shaders.hpp"
#include "render_test_support.hpp"
#include "shader_test_support.hpp"

namespace kelvra_core_pipeline::skybox::prepass::skybox_prepass_test {

namespace gpu = platform::gpu;
namespace rp = kelvra_render::render_phase;
namespace rr = kelvra_render::render_resource;
using kelvra_core_pipeline::prepass::AlphaMask3dPrepass;
using kelvra_core_pipeline::prepass::DeferredPrepass;
using kelvra_core_pipeline::prepass::MotionVectorPrepass;
using kelvra_core_pipeline::prepass::NormalPrepass;
using kelvra_core_pipeline::prepass::Opaque3dPrepass;
using kelvra_core_pipeline::prepass::OpaqueNoLightmap3dBatchSetKey;
using kelvra_core_pipeline::prepass::OpaqueNoLightmap3dBinKey;
using kelvra_core_pipeline::prepass::PreviousViewData;
using kelvra_core_pipeline::prepass::PreviousViewUniformOffset;
using kelvra_core_pipeline::prepass::PreviousViewUniforms;
using kelvra_core_pipeline::prepass::ViewPrepassTextures;
using kelvra_core_pipeline::prepass::node::EarlyPrepassNode;
using kelvra_core_pipeline::prepass::node::LatePrepassNode;
using kelvra_ecs::Entity;
using kelvra_render::view::Msaa;
using kelvra_render::view::ViewUniform;
using pass_node_support::Lines;
using ShaderHandle = kelvra_asset::Handle<kelvra_shader::Shader>;

constexpr std::uint32_t SIZE = 16;

// Builds the UUID from n alone, so the same number gives an equal handle at each call and tests
// can compare handles without storing them. For example, n = 200 gives 0x5C7B00C8.
ShaderHandle shader_handle(std::uint64_t n) { return ShaderHandle(platform::base::Uuid::from_u128(0x5C7B0000 + n)); }
// Past the handles `set_tonemapping_pass_shaders` takes for the shared libraries.
constexpr std::uint64_t SKY_PREPASS_SHADER = 200;
constexpr std::uint64_t PBR_STAND_INS = 201;
constexpr std::uint64_t MESH_SHADER = 203;

// A mesh stand-in: the left half of the target at depth 0.5, with its own motion vector.
constexpr const char* MESH_SHADER_SOURCE = R"(
@vertex
fn vertex(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
    var corners = array<vec2<f32>, 6>(vec2<f32>(-1.0, -1.0), vec2<f32>(0.0, -1.0), vec2<f32>(0.0, 1.0),
                                      vec2<f32>(-1.0, -1.0), vec2<f32>(0.0, 1.0), vec2<f32>(-1.0, 1.0));
    return vec4<f32>(corners[index], 0.5, 1.0);
}

struct MeshOutput {
    @location(1) motion_vector: vec4<f32>,
}

@fragment
fn fragment() -> MeshOutput {
    return MeshOutput(vec4<f32>(0.25, -0.125, 0.0, 1.0));
}
)";
// Must equal the constants in the shader text above. Both are exactly representable as 16-bit
// floats, so the readback can be compared with EXPECT_EQ rather than with a tolerance.
constexpr float MESH_MOTION_X = 0.25F;
constexpr float MESH_MOTION_Y = -0.125F;

struct Graph : kelvra_ecs::RenderSubGraphBase<Graph> {
  static constexpr std::string_view NAME = "SkyPrepassGraph";
};

// Draws each opaque prepass item with the mesh stand-in's pipeline.
class MeshDraw final : public rp::Draw<Opaque3dPrepass> {
 public:
  // Takes a shared slot rather than an id, because the draw function is registered before the
  // pipeline is queued. The fixture fills the slot afterwards, and draw() reads it when the pass
  // runs.
  explicit MeshDraw(std::shared_ptr<std::optional<rr::CachedRenderPipelineId>> pipeline)
      : pipeline_(std::move(pipeline)) {}
  void prepare(const kelvra_ecs::World&) override {}
  platform::base::Expected<void, rp::DrawError> draw(const kelvra_ecs::World& world, rp::TrackedRenderPass& pass,
                                                     Entity, const Opaque3dPrepass&) override {
    // The slot has to be filled by now: value() throws on an empty optional. An id whose pipeline
    // isn't compiled yet gives null instead, which is reported as a draw error before anything is
    // recorded.
    const rr::RenderPipeline* made = world.resource<rr::PipelineCache>().get_render_pipeline(pipeline_->value());
    if (made == nullptr) return platform::base::Unexpected<rp::DrawError>(rp::DrawError::render_command_failure("mesh"));
    pass.set_render_pipeline(*made);
    pass.draw(0, 6, 0, 1);
    return {};
  }

 private:
  std::shared_ptr<std::optional<rr::CachedRenderPipelineId>> pipeline_;
};

// Which components a view gets.
struct ViewSetup {
  // The defaults describe a view that qualifies for the sky draw, so a test can change a single
  // flag and see the effect of that flag alone.
  bool skybox = true;
  bool motion_vectors = true;
  bool normal = false;
  bool msaa = true;
  bool previous_offset = true;
  bool deferred = false;
};

// A render world with the sky prepass pipeline, its two systems, the view and previous-view
// uniforms, the prepass phases (a marking draw on the null device, the mesh stand-in on a real
// one), and the module's shader with every library it imports in the pipeline cache.
class SkyPrepassWorld {
 public:
  // Fills the pipeline cache with shaders while it still belongs to gpu_, then moves it into the
  // world as the last resource; code that runs later must reach the cache through the world.
  explicit SkyPrepassWorld(render_test_support::TestRenderDevice gpu = render_test_support::null_render_device(),
                           bool mesh_draw = false)
      : gpu_(std::move(gpu)) {
    render_test_support::set_tonemapping_pass_shaders(gpu_.cache, &shader_handle);
    gpu_.cache.set_shader(shader_handle(SKY_PREPASS_SHADER).id(),
                          kelvra_shader::Shader::from_wgsl(skybox_prepass_shader_source(), "skybox_prepass.wgsl"));
    pbr_stand_in_shaders::set_pbr_stand_in_shaders(gpu_.cache, &shader_handle, PBR_STAND_INS);
    gpu_.cache.set_shader(shader_handle(MESH_SHADER).id(), kelvra_shader::Shader::from_wgsl(MESH_SHADER_SOURCE, "mesh.wgsl"));
    world.insert_resource(gpu_.device);
    world.insert_resource(gpu_.queue);
    world.insert_resource(kelvra_render::renderer::RenderAdapterInfo(gpu::AdapterInfo{}));
    world.insert_resource(kelvra_render::view::ViewUniforms::from_world(world));
    world.insert_resource(PreviousViewUniforms{});
    world.insert_resource(
        SkyboxPrepassPipeline::create(gpu_.device, FullscreenShader{shader_handle(1)}, shader_handle(SKY_PREPASS_SHADER)));
    world.init_resource<rr::SpecializedRenderPipelines<SkyboxPrepassPipeline>>();
    // With mesh_draw the opaque phase runs a real pipeline, so the item leaves depth and motion
    // vectors behind; otherwise the marking draw leaves a line for the tests to find.
    if (mesh_draw) {
      rp::DrawFunctions<Opaque3dPrepass> functions;
      (void)functions.write()->add_with<MeshDraw>(mesh_pipeline_);
      world.insert_resource(std::move(functions));
      *mesh_pipeline_ = gpu_.cache.queue_render_pipeline(mesh_pipeline_descriptor());
    } else {
      pass_node_support::add_marking_draw<Opaque3dPrepass>(world, log_, &pass_node_support::binned_marker<Opaque3dPrepass>);
    }
    pass_node_support::add_marking_draw<AlphaMask3dPrepass>(world, log_,
                                                           &pass_node_support::binned_marker<AlphaMask3dPrepass>);
    world.init_resource<rp::ViewBinnedRenderPhases<Opaque3dPrepass>>();
    world.init_resource<rp::ViewBinnedRenderPhases<AlphaMask3dPrepass>>();
    world.insert_resource(std::move(gpu_.cache));
    pipelines_.add_systems(kelvra_ecs::into_system<&prepare_skybox_prepass_pipelines>());
    bind_groups_.add_systems(kelvra_ecs::into_system<&prepare_skybox_prepass_bind_groups>());
  }

  // Spawns a view and opens both of its prepass phases. The offsets are byte positions in the
  // buffers filled by write_uniforms(), so a non-zero offset needs enough records: with records
  // 256 bytes apart, 256 selects the second.
  Entity view(ViewSetup setup = {}, std::uint32_t uniform_offset = 0, std::uint32_t previous_offset = 0) {
    kelvra_render::camera::ExtractedCamera camera{.render_graph = Graph{}.intern()};
    camera.target_pixel_size = vecmath::UVec2{SIZE, SIZE};
    kelvra_render::view::ExtractedView extracted;
    // A fresh index for each view keeps their retained keys distinct; with equal keys two views
    // would share one phase.
    extracted.retained_view_entity.main_entity = kelvra_render::sync_world::MainEntity{Entity::from_index(next_++)};
    ViewPrepassTextures textures;
    if (setup.motion_vectors) {
      textures.motion_vectors = attachment("motion_vectors", kelvra_core_pipeline::prepass::MOTION_VECTOR_PREPASS_FORMAT);
    }
    if (setup.normal) textures.normal = attachment("normal", kelvra_core_pipeline::prepass::NORMAL_PREPASS_FORMAT);
    textures.size = {SIZE, SIZE, 1};
    // Clears to 0.0, the far end under reverse z, so that the mesh at 0.5 passes GreaterEqual and
    // the untouched pixels still admit the sky.
    kelvra_render::view::ViewDepthTexture depth(texture("depth", gpu::TextureFormat::Depth32Float), 0.0F);
    // extracted is copied here, not moved, because its retained_view_entity is needed again for
    // the phases below.
    const Entity made = world
                            .spawn(std::tuple{std::move(camera), extracted, std::move(depth), std::move(textures),
                                              kelvra_render::view::ViewUniformOffset{uniform_offset}})
                            .id();
    auto entity = world.entity_mut(made);
    if (setup.skybox) entity.insert(Skybox{});
    if (setup.motion_vectors) entity.insert(MotionVectorPrepass{});
    if (setup.normal) entity.insert(NormalPrepass{});
    if (setup.msaa) entity.insert(Msaa{Msaa::Off});
    if (setup.previous_offset) entity.insert(PreviousViewUniformOffset{previous_offset});
    if (setup.deferred) entity.insert(DeferredPrepass{});
    // add_opaque() looks the phase up by this key and uses the result unchecked, so the phase has
    // to be opened here first.
    world.resource_mut<rp::ViewBinnedRenderPhases<Opaque3dPrepass>>().prepare_for_new_frame(
        extracted.retained_view_entity, rp::InstanceBuildMode::CpuBuilt);
    world.resource_mut<rp::ViewBinnedRenderPhases<AlphaMask3dPrepass>>().prepare_for_new_frame(
        extracted.retained_view_entity, rp::InstanceBuildMode::CpuBuilt);
    return made;
  }

  // An opaque item marked `index` in the view's opaque prepass phase.
  void add_opaque(Entity view, std::uint32_t index) {
    const auto& retained = world.get<kelvra_render::view::ExtractedView>(view)->retained_view_entity;
    auto* phase = world.resource_mut<rp::ViewBinnedRenderPhases<Opaque3dPrepass>>().get(retained);
    const Entity item = Entity::from_index(index);
    // The index goes into the bin key as well as the item, so items with different indices land in
    // separate bins.
    const OpaqueNoLightmap3dBinKey bin{kelvra_asset::AssetId<MeshDraw>(kelvra_asset::AssetIndex{0, index}).untyped()};
    phase->add(OpaqueNoLightmap3dBatchSetKey{}, bin, {item, kelvra_render::sync_world::MainEntity{item}}, 0,
               rp::BinnedRenderPhaseType::NonMesh);
  }

  // Writes `views` view uniforms and, when given, `previous` previous-view records.
  void write_uniforms(const std::vector<ViewUniform>& views, const std::vector<PreviousViewData>& previous) {
    const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
    const auto& queue = world.resource<kelvra_render::renderer::RenderQueue>();
    // An empty list skips the writer altogether, leaving that buffer as it was, or absent if
    // nothing was written before. The bind group test uses this to supply the two buffers one at a
    // time.
    if (!views.empty()) {
      auto writer = world.resource_mut<kelvra_render::view::ViewUniforms>().uniforms.get_writer(views.size(), device, queue);
      for (const ViewUniform& uniform : views) (void)writer->write(uniform);
    }
    if (!previous.empty()) {
      auto writer = world.resource_mut<PreviousViewUniforms>().uniforms.get_writer(previous.size(), device, queue);
      for (const PreviousViewData& data : previous) (void)writer->write(data);
    }
  }

  // Queues the views' pipelines and, when `compile`, makes them; an invalid pipeline fails the test.
  void prepare_pipelines(bool compile = true) {
    // The system queues descriptors and leaves ids on the views; compiling happens in
    // process_queue(). With compile set to false a view therefore has an id whose pipeline isn't
    // ready.
    pipelines_.run(world);
    if (!compile) return;
    // Opened just before process_queue() so that a validation error raised while pipelines are
    // created is reported by pop() as a test failure.
    pass_node_support::ValidationScope scope(world.resource<kelvra_render::renderer::RenderDevice>().gpu_device());
    world.resource_mut<rr::PipelineCache>().process_queue();
    if (const std::optional<gpu::Error> error = scope.pop()) ADD_FAILURE() << error->message;
  }
  void prepare_bind_groups() { bind_groups_.run(world); }

  template <class Node>
  Lines run(Entity view) {
    return pass_node_support::run_pass_node<Node>(world, view, world.resource<kelvra_render::renderer::RenderQueue>());
  }

  // Runs the early prepass for `view` on the device and submits what it recorded.
  void run_and_submit(Entity view) {
    kelvra_render::render_graph::ViewNodeRunner<EarlyPrepassNode> runner(EarlyPrepassNode{}, world);
    // Unlike run(), which returns text, this hands the recorded command buffers to the queue, so
    // the texture contents can be read back afterwards.
    auto finished = render_test_support::run_view_node(runner, world, view);
    world.resource<kelvra_render::renderer::RenderQueue>().value().submit(std::move(finished.command_buffers));
  }

  [[nodiscard]] std::optional<rr::CachedRenderPipelineId> pipeline_of(Entity view) {
    const auto* id = world.get<RenderSkyboxPrepassPipeline>(view);
    if (id == nullptr) return std::nullopt;
    return id->id;
  }

  // For failure messages: "not made" covers both an id without a state and a pipeline that is
  // still waiting without an error.
  std::string pipeline_error(rr::CachedRenderPipelineId id) {
    const auto* state = world.resource<rr::PipelineCache>().get_render_pipeline_state(id);
    return state != nullptr && state->error() ? state->error()->to_string() : std::string("not made");
  }

  kelvra_ecs::World world;
  // Shared with MeshDraw and filled by the constructor when mesh_draw is set; on the other path
  // the optional stays empty and mustn't be dereferenced.
  std::shared_ptr<std::optional<rr::CachedRenderPipelineId>> mesh_pipeline_ =
      std::make_shared<std::optional<rr::CachedRenderPipelineId>>();

 private:
  static rr::RenderPipelineDescriptor mesh_pipeline_descriptor() {
    rr::RenderPipelineDescriptor descriptor;
    descriptor.label = "mesh stand-in";
    descriptor.vertex.shader = shader_handle(MESH_SHADER);
    descriptor.vertex.entry_point = "vertex";
    gpu::DepthStencilState depth;
    depth.format = gpu::TextureFormat::Depth32Float;
    depth.depth_write_enabled = true;
    // Reverse z: 0.5 is compared with the cleared 0.0 and passes. The depth write above then makes
    // the sky, at depth 0, fail the same comparison on the left half.
    depth.depth_compare = gpu::CompareFunction::GreaterEqual;
    descriptor.depth_stencil = depth;
    rr::FragmentState fragment;
    fragment.shader = shader_handle(MESH_SHADER);
    fragment.entry_point = "fragment";
    // The position in this list is the shader's @location, so the motion vector target sits at
    // index 1. The other slots are empty because the view drawn with this pipeline has no normal
    // or deferred targets.
    fragment.targets = {std::nullopt,
                        gpu::ColorTargetState{gpu::TextureFormat::Rg16Float, std::nullopt, gpu::ColorWrites::ALL},
                        std::nullopt, std::nullopt};
    descriptor.fragment = std::move(fragment);
    return descriptor;
  }

  kelvra_render::texture::CachedTexture texture(const char* label, gpu::TextureFormat format) {
    return render_test_support::texture(gpu_.device, label, format, SIZE, SIZE);
  }

  kelvra_render::texture::ColorAttachment attachment(const char* label, gpu::TextureFormat format) {
    // Cleared to a value the sky never writes, so that unwritten pixels show.
    return kelvra_render::texture::ColorAttachment(texture(label, format), std::nullopt,
                                                  kelvra_color::LinearRgba{0.5F, 0.5F, 0.0F, 1.0F});
  }

  render_test_support::TestRenderDevice gpu_;
  std::shared_ptr<pass_node_support::DrawLog> log_ = std::make_shared<pass_node_support::DrawLog>();
  kelvra_ecs::Schedule pipelines_{kelvra_render::Render{}};
  kelvra_ecs::Schedule bind_groups_{kelvra_render::Render{}};
  std::uint32_t next_ = 1;
};

TEST(SkyboxPrepassShader, ComposesAndValidates) {
  auto composer = shader_test_support::shader_composer(
      {pbr_stand_in_shaders::LIBRARIES[0], pbr_stand_in_shaders::LIBRARIES[1]});
  const auto module = shader_test_support::compose(composer, skybox_prepass_shader_source(), "skybox_prepass.wgsl");
  ASSERT_TRUE(module.has_value());
  shader_test_support::expect_valid(*module, "skybox_prepass.wgsl");
}

TEST(SkyboxPrepassPipeline, StartupLoadsTheShaderWhereThePluginEmbedsIt) {
  kelvra_app::App app = render_test_support::render_app();
  render_test_support::embed_pass_shaders(app);
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  // The startup system takes the vertex shader from this resource, so it must be in the world
  // before the schedule runs.
  render.insert_resource(FullscreenShader{shader_handle(1)});
  kelvra_ecs::Schedule startup{kelvra_render::RenderStartup{}};
  startup.add_systems(kelvra_ecs::into_system<&init_skybox_prepass_pipeline>());
  startup.run(render);
  const auto* pipeline = render.get_resource<SkyboxPrepassPipeline>();
  ASSERT_NE(pipeline, nullptr);
  EXPECT_EQ(pipeline->fullscreen_shader.shader, shader_handle(1));
  // Loading the embedded path a second time gives the same asset id, so equality shows that the
  // system asked for this very path, which is derived from the module, the file name and the
  // plugin's source file.
  const ShaderHandle embedded = render.resource<kelvra_asset::AssetServer>().load<kelvra_shader::Shader>(
      kelvra_asset::io::embedded::embedded_asset_path("kelvra_core_pipeline::skybox", "skybox_prepass.wgsl",
                                                      "kelvra/core_pipeline/src/skybox/plugin.cpp"));
  EXPECT_EQ(pipeline->fragment_shader.id(), embedded.id());
}

TEST(SkyboxPrepassPipeline, TheKeyPicksTheSamplesAndTheNormalSlot) {
  const auto device = render_test_support::null_render_device();
  const SkyboxPrepassPipeline pipeline =
      SkyboxPrepassPipeline::create(device.device, FullscreenShader{shader_handle(1)}, shader_handle(2));
  // The shader writes no normal: the slot keeps the pass's format and writes nothing.
  const gpu::ColorTargetState normal{gpu::TextureFormat::Rgb10a2Unorm, std::nullopt, gpu::ColorWrites::NONE};
  const gpu::ColorTargetState motion{gpu::TextureFormat::Rg16Float, std::nullopt, gpu::ColorWrites::ALL};
  struct Case {
    SkyboxPrepassPipelineKey key;
    std::optional<gpu::ColorTargetState> slot0;
  };
  // The sample count goes through to the multisample state unchanged, while the normal flag
  // decides slot 0: {4, false} gives 4 samples and an empty slot.
  for (const Case& c : {Case{{1, true}, normal}, Case{{4, false}, std::nullopt}, Case{{8, true}, normal}}) {
    SCOPED_TRACE(testing::Message() << "samples " << c.key.samples << " normal " << c.key.normal_prepass);
    const rr::RenderPipelineDescriptor descriptor = pipeline.specialize(c.key);
    EXPECT_EQ(descriptor.label, "skybox_prepass_pipeline");
    ASSERT_EQ(descriptor.layout.size(), 1U);
    EXPECT_EQ(descriptor.layout[0].id, pipeline.bind_group_layout.id);
    EXPECT_TRUE(descriptor.push_constant_ranges.empty());
    EXPECT_EQ(descriptor.vertex.shader, shader_handle(1));
    EXPECT_EQ(descriptor.vertex.entry_point, "fullscreen_vertex_shader");
    EXPECT_EQ(descriptor.primitive, gpu::PrimitiveState{});
    gpu::DepthStencilState depth;
    depth.format = gpu::TextureFormat::Depth32Float;
    // The sky is tested against depth but must not write it, so that the depth left by the meshes
    // survives.
    depth.depth_write_enabled = false;
    depth.depth_compare = gpu::CompareFunction::GreaterEqual;
    EXPECT_EQ(descriptor.depth_stencil, depth);
    EXPECT_EQ(descriptor.multisample, (gpu::MultisampleState{c.key.samples, ~0ULL, false}));
    EXPECT_FALSE(descriptor.zero_initialize_workgroup_memory);
    ASSERT_TRUE(descriptor.fragment.has_value());
    EXPECT_EQ(descriptor.fragment->shader, shader_handle(2));
    EXPECT_TRUE(descriptor.fragment->shader_defs.empty());
    // With no entry point named, the module's fragment entry is picked, which works as long as the
    // module has exactly one.
    EXPECT_FALSE(descriptor.fragment->entry_point.has_value());
    EXPECT_EQ(descriptor.fragment->targets,
              (std::vector<std::optional<gpu::ColorTargetState>>{c.slot0, motion, std::nullopt, std::nullopt}));
  }
}

TEST(PrepareSkyboxPrepass, OnlyViewsWithASkyAndMotionVectorsGetAPipelineAndABindGroup) {
  SkyPrepassWorld env;
  const Entity sky = env.view();
  const Entity same_key = env.view();
  const Entity with_normals = env.view({.normal = true});
  const Entity no_motion = env.view({.motion_vectors = false});
  const Entity no_sky = env.view({.skybox = false});
  const Entity no_msaa = env.view({.msaa = false});
  env.write_uniforms({kelvra_render::view::view_uniform({}, {})}, {PreviousViewData{}});
  env.prepare_pipelines();
  env.prepare_bind_groups();

  for (const Entity view : {sky, same_key, with_normals}) {
    ASSERT_TRUE(env.pipeline_of(view).has_value());
    EXPECT_NE(env.world.resource<rr::PipelineCache>().get_render_pipeline(*env.pipeline_of(view)), nullptr)
        << env.pipeline_error(*env.pipeline_of(view));
    EXPECT_NE(env.world.get<SkyboxPrepassBindGroup>(view), nullptr);
  }
  EXPECT_EQ(*env.pipeline_of(sky), *env.pipeline_of(same_key)) << "equal keys share one pipeline";
  EXPECT_NE(*env.pipeline_of(sky), *env.pipeline_of(with_normals));
  for (const Entity view : {no_motion, no_sky}) {
    EXPECT_FALSE(env.pipeline_of(view).has_value());
    EXPECT_EQ(env.world.get<SkyboxPrepassBindGroup>(view), nullptr);
  }
  // A view without `Msaa` is not keyed, but its bind group is made all the same.
  EXPECT_FALSE(env.pipeline_of(no_msaa).has_value());
  EXPECT_NE(env.world.get<SkyboxPrepassBindGroup>(no_msaa), nullptr);

  // The next frame keeps the ids and makes a new bind group.
  const auto first_group = env.world.get<SkyboxPrepassBindGroup>(sky)->bind_group.id();
  const auto first_pipeline = *env.pipeline_of(sky);
  // Running both steps again stands for a second frame: the same key leads to the same pipeline
  // id, while the bind group is created anew.
  env.prepare_pipelines();
  env.prepare_bind_groups();
  EXPECT_EQ(*env.pipeline_of(sky), first_pipeline);
  EXPECT_NE(env.world.get<SkyboxPrepassBindGroup>(sky)->bind_group.id(), first_group);
}

TEST(PrepareSkyboxPrepassBindGroups, WaitForBothUniformBuffers) {
  SkyPrepassWorld env;
  const Entity view = env.view();
  env.prepare_bind_groups();
  EXPECT_EQ(env.world.get<SkyboxPrepassBindGroup>(view), nullptr);
  env.write_uniforms({kelvra_render::view::view_uniform({}, {})}, {});
  env.prepare_bind_groups();
  EXPECT_EQ(env.world.get<SkyboxPrepassBindGroup>(view), nullptr) << "no previous-view buffer yet";
  env.write_uniforms({}, {PreviousViewData{}});
  env.prepare_bind_groups();
  EXPECT_NE(env.world.get<SkyboxPrepassBindGroup>(view), nullptr);
}

// The sky's lines after the phases, with the view offset then the previous-view offset.
const Lines SKY_LINES{
    "set_pipeline 'skybox_prepass_pipeline'",
    "set_bind_group 0 'skybox_prepass_bind_group' offsets [256, 0]",
    "draw vertices 0..3 instances 0..1",
};

// The lines from the last marked item, or the pass's beginning, to the end of the pass.
Lines after_phases(const Lines& lines) {
  Lines kept;
  for (const std::string& line : lines) {
    // Each marked item and each pass start throws away what was kept so far, leaving what comes
    // after the last of them. For begin, viewport, A, B, end the result is A, B.
    if (line.starts_with("set_viewport") || line.starts_with("begin_render_pass")) {
      kept.clear();
      continue;
    }
    if (line == "end_render_pass") break;
    kept.push_back(line);
  }
  return kept;
}

TEST(PrepassNodeSky, DrawsAfterThePhasesInEachPrepassOfTheView) {
  SkyPrepassWorld env;
  // The two offsets differ so that swapping them would show: the view uses the second of two view
  // records and the first previous-view record.
  const Entity view = env.view({}, 256, 0);
  // With this component the late prepass records a pass too, so both nodes can be checked on one
  // view.
  env.world.entity_mut(view).insert(kelvra_render::experimental::occlusion_culling::OcclusionCulling{});
  env.add_opaque(view, 1);
  const kelvra_render::view::ViewUniform uniform = kelvra_render::view::view_uniform({}, {});
  env.write_uniforms({uniform, uniform}, {PreviousViewData{}});
  env.prepare_pipelines();
  env.prepare_bind_groups();
  const Lines early = env.run<EarlyPrepassNode>(view);
  EXPECT_EQ(pass_node_support::count_starting(early, pass_node_support::marker(1)), 1U);
  EXPECT_EQ(after_phases(early), SKY_LINES);
  EXPECT_EQ(after_phases(env.run<LatePrepassNode>(view)), SKY_LINES);
}

TEST(PrepassNodeSky, NeedsAllThreeTermsAndAReadyPipeline) {
  struct Case {
    const char* name;
    ViewSetup setup;
    bool pipelines;
    bool compile;
    bool bind_groups;
  };
  // Each case removes one term. The third keeps the pipeline id but leaves it uncompiled, which
  // differs from the second, where no id exists at all.
  const std::vector<Case> cases{
      {"no previous-view offset", {.previous_offset = false}, true, true, true},
      {"no pipeline id", {}, false, false, true},
      {"pipeline not ready", {}, true, false, true},
      {"no bind group", {}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SkyPrepassWorld env;
    const Entity view = env.view(c.setup);
    env.write_uniforms({kelvra_render::view::view_uniform({}, {})}, {PreviousViewData{}});
    if (c.pipelines) env.prepare_pipelines(c.compile);
    if (c.bind_groups) env.prepare_bind_groups();
    const Lines lines = env.run<EarlyPrepassNode>(view);
    // The pass itself must still be recorded; otherwise the zero counts below would hold for an
    // empty list and prove nothing.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(pass_node_support::count_starting(lines, "set_pipeline"), 0U);
    EXPECT_EQ(pass_node_support::count_starting(lines, "draw"), 0U);
  }
}

TEST(PrepassNodeSky, ADeferredViewGetsBothComponentsButNoSkyMotionVectors) {
  SkyPrepassWorld env;
  const Entity view = env.view({.deferred = true});
  env.write_uniforms({kelvra_render::view::view_uniform({}, {})}, {PreviousViewData{}});
  env.prepare_pipelines();
  env.prepare_bind_groups();
  EXPECT_TRUE(env.pipeline_of(view).has_value());
  EXPECT_NE(env.world.get<SkyboxPrepassBindGroup>(view), nullptr);
  // Not just the sky is missing: for a deferred view the early prepass node records no commands at
  // all, even though the pipeline and bind group are ready.
  EXPECT_TRUE(env.run<EarlyPrepassNode>(view).empty());
}

// ---- On the software rasteriser ----------------------------------------------------------------

// A camera at `position` turned `yaw` radians about y, with an infinite reverse-z perspective.
kelvra_render::view::ExtractedView camera_view(vecmath::Vec3 position, float yaw) {
  kelvra_render::view::ExtractedView view;
  // With an infinite far plane in reverse z, depth 0 lies at infinity. Unprojecting such a point
  // gives w = 0, a direction, which is why moving the camera has no effect on the sky.
  view.clip_from_view = vecmath::Mat4::perspective_infinite_reverse_rh(1.0F, 1.0F, 0.1F);
  kelvra_transform::Transform transform = kelvra_transform::Transform::from_translation(position);
  transform.rotation = vecmath::Quat::from_rotation_y(yaw);
  view.world_from_view = kelvra_transform::GlobalTransform::from(transform);
  view.viewport = {0, 0, SIZE, SIZE};
  return view;
}

PreviousViewData previous_of(const ViewUniform& uniform) {
  // Filled by position with five matrices, so the order must match the fields of PreviousViewData;
  // a swap would still compile.
  return PreviousViewData{uniform.view_from_world, uniform.clip_from_world, uniform.clip_from_view,
                          uniform.world_from_clip, uniform.view_from_clip};
}

// What the sky writes at the centre of pixel (x, y), computed on the CPU.
vecmath::Vec2 expected_motion(const ViewUniform& current, const PreviousViewData& previous, std::uint32_t x,
                              std::uint32_t y) {
  // Half a pixel is added to sample at the centre: x = 8 gives u = 8.5 / 16 = 0.53125 and clip x =
  // 0.0625; y = 0 gives v = 0.03125 and clip y = 0.9375, as v runs downwards.
  const float u = (static_cast<float>(x) + 0.5F) / SIZE;
  const float v = (static_cast<float>(y) + 0.5F) / SIZE;
  const vecmath::Vec2 clip{u * 2.0F - 1.0F, 1.0F - v * 2.0F};
  const vecmath::Vec4 world = current.world_from_clip * vecmath::Vec4{clip.x, clip.y, 0.0F, 1.0F};
  const vecmath::Vec4 previous_clip = previous.clip_from_world * world;
  // The factor 0.5 turns a clip range of 2 into a UV range of 1, and the minus sign follows v
  // pointing down. With an unchanged camera previous_clip equals clip and the result is zero.
  return {(clip.x - previous_clip.x) * 0.5F, (clip.y - previous_clip.y) * -0.5F};
}

TEST(PrepassNodeSky, WritesTheSkysMotionWhereNoMeshWasDrawnOnTheSoftwareDriver) {
  struct Case {
    const char* name;
    kelvra_render::view::ExtractedView previous;
    bool moves;
  };
  const kelvra_render::view::ExtractedView current = camera_view({1.0F, 2.0F, 3.0F}, 0.3F);
  // The second case changes the position but not the yaw, and must read as still. The third
  // differs by 0.05 radians, which moves the picture centre by about 1.83 * 0.05 = 0.09 in clip
  // space, so by about 0.046 in the output.
  const std::vector<Case> cases{
      {"static camera", current, false},
      {"pure translation", camera_view({-4.0F, 0.5F, 9.0F}, 0.3F), false},
      {"rotation", camera_view({1.0F, 2.0F, 3.0F}, 0.25F), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new device for each case, since the fixture takes it over by move. The skip ends the whole
    // test, not just the case.
    auto gpu = render_test_support::vulkan_render_device();
    if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
    SkyPrepassWorld env(std::move(*gpu), true);
    const Entity view = env.view();
    env.add_opaque(view, 1);
    const ViewUniform uniform = kelvra_render::view::view_uniform(current, {});
    const PreviousViewData previous = previous_of(kelvra_render::view::view_uniform(c.previous, {}));
    env.write_uniforms({uniform}, {previous});
    env.prepare_pipelines();
    env.prepare_bind_groups();
    // These checks are fatal because a pipeline that isn't ready would leave the mesh or the sky
    // undrawn, and the texel comparison would then fail without naming the cause.
    ASSERT_NE(env.world.resource<rr::PipelineCache>().get_render_pipeline(**env.mesh_pipeline_), nullptr)
        << env.pipeline_error(**env.mesh_pipeline_);
    ASSERT_NE(env.world.resource<rr::PipelineCache>().get_render_pipeline(*env.pipeline_of(view)), nullptr)
        << env.pipeline_error(*env.pipeline_of(view));
    env.run_and_submit(view);

    const auto& device = env.world.resource<kelvra_render::renderer::RenderDevice>().gpu_device();
    const auto& queue = env.world.resource<kelvra_render::renderer::RenderQueue>().value();
    const auto& textures = *env.world.get<ViewPrepassTextures>(view);
    const auto bytes = gpu_draw_support::read_texels(device, queue, textures.motion_vectors->texture.texture.value(), 4);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_EQ(bytes->size(), std::size_t{SIZE} * SIZE * 4);
    float largest = 0.0F;
    for (std::uint32_t y = 0; y < SIZE; ++y) {
      for (std::uint32_t x = 0; x < SIZE; ++x) {
        std::uint16_t halves[2];
        // Rows are tightly packed at four bytes per texel, so pixel (8, 1) begins at byte (1 * 16
        // + 8) * 4 = 96.
        std::memcpy(halves, bytes->data() + (std::size_t{y} * SIZE + x) * 4, 4);
        const float mx = gpu_draw_support::half_to_float(halves[0]);
        const float my = gpu_draw_support::half_to_float(halves[1]);
        SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
        // The mesh spans clip x from -1 to 0, which is pixels 0 to 7.
        if (x < SIZE / 2) {
          // Covered by the mesh stand-in: its own vector stays.
          EXPECT_EQ(mx, MESH_MOTION_X);
          EXPECT_EQ(my, MESH_MOTION_Y);
          continue;
        }
        // The still cases expect a plain zero rather than the computed vector, so an error shared
        // by the shader and expected_motion() can't pass unnoticed there.
        const vecmath::Vec2 expected = c.moves ? expected_motion(uniform, previous, x, y) : vecmath::Vec2{0.0F, 0.0F};
        EXPECT_NEAR(mx, expected.x, 1e-3);
        EXPECT_NEAR(my, expected.y, 1e-3);
        largest = std::fmax(largest, std::fabs(mx));
      }
    }
    if (c.moves) {
      // Guards against a run in which both the shader and the CPU formula give zero.
      EXPECT_GT(largest, 0.01F) << "a turn moves the sky";
    }
  }
}

}  // namespace kelvra_core_pipeline::skybox::prepass::skybox_prepass_test
