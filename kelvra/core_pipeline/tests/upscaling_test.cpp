#include "kelvra_core_pipeline/upscaling/node.hpp"
#include "kelvra_core_pipeline/upscaling/pipeline.hpp"
#include "kelvra_core_pipeline/upscaling/plugin.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/descriptors.hpp>

#include "kelvra_core_pipeline/blit.hpp"
#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "gpu_draw_support.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::upscaling::upscaling_test {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using blit::BlitPipeline;
using blit::BlitPipelineKey;
using kelvra_camera::camera::CameraOutputMode;
using kelvra_camera::camera::Viewport;
using kelvra_camera::clear_color::ClearColor;
using kelvra_camera::clear_color::ClearColorConfig;
using kelvra_color::LinearRgba;
using kelvra_ecs::Entity;
using kelvra_render::camera::ExtractedCamera;
using kelvra_render::texture::OutputColorAttachment;
using Lines = std::vector<std::string>;
using ShaderHandle = kelvra_asset::Handle<kelvra_shader::Shader>;

// What the core 3D and 2D plugins add under their `Upscaling` labels.
static_assert(kelvra_render::render_graph::NodeFromWorld<kelvra_render::render_graph::ViewNodeRunner<UpscalingNode>>);

ShaderHandle shader_handle(std::uint64_t n) { return ShaderHandle(platform::base::Uuid::from_u128(0x5CA1E000 + n)); }

constexpr gpu::TextureFormat FORMAT = gpu::TextureFormat::Rgba8Unorm;
constexpr std::uint32_t SIZE = 4;

// A camera writing with `blend` and `clear`, within `viewport` when given.
ExtractedCamera camera(std::optional<gpu::BlendState> blend = std::nullopt,
                       ClearColorConfig clear = ClearColorConfig::Default{},
                       std::optional<Viewport> viewport = std::nullopt) {
  ExtractedCamera made{.render_graph = core_3d::graph::Core3d{}.intern()};
  made.output_mode = CameraOutputMode::Write{blend, clear};
  made.viewport = viewport;
  return made;
}

ExtractedCamera skipping_camera() {
  ExtractedCamera made{.render_graph = core_3d::graph::Core3d{}.intern()};
  made.output_mode = CameraOutputMode::Skip{};
  return made;
}

// A render world with what the system and the node read: the blit pipeline on the real shaders,
// its pipeline cache, the global clear colour (linear blue) and one upscaling node, shared by all
// views as a graph's node is.
class UpscalingWorld {
 public:
  explicit UpscalingWorld(render_test_support::TestRenderDevice gpu = render_test_support::null_render_device())
      : gpu_(std::move(gpu)) {
    gpu_.cache.set_shader(shader_handle(1).id(), kelvra_shader::Shader::from_wgsl(
                                                     fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl"));
    gpu_.cache.set_shader(shader_handle(2).id(), kelvra_shader::Shader::from_wgsl(blit::blit_shader_source(), "blit.wgsl"));
    gpu_.cache.set_shader(shader_handle(3).id(), kelvra_shader::Shader::from_wgsl("fn broken(", "broken.wgsl"));
    world.insert_resource(gpu_.device);
    world.insert_resource(gpu_.queue);
    world.insert_resource(BlitPipeline::create(gpu_.device, FullscreenShader{shader_handle(1)}, shader_handle(2)));
    world.insert_resource(std::move(gpu_.cache));
    world.init_resource<rr::SpecializedRenderPipelines<BlitPipeline>>();
    world.insert_resource(ClearColor{kelvra_color::Color(LinearRgba{0.0F, 0.0F, 1.0F, 1.0F})});
    prepare_.add_systems(kelvra_ecs::into_system<&prepare_view_upscaling_pipelines>());
    runner_.emplace(UpscalingNode{}, world);
  }

  // A new output texture this frame: the texture and its attachment, first use armed.
  std::pair<gpu::Texture, OutputColorAttachment> output() {
    gpu::TextureDescriptor descriptor;
    descriptor.label = "output";
    descriptor.size = {SIZE, SIZE, 1};
    descriptor.format = FORMAT;
    descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::COPY_SRC;
    rr::Texture texture = or_panic(device().create_texture(descriptor));
    gpu::TextureViewDescriptor view;
    view.label = "output";
    rr::TextureView texture_view(texture.value().create_view(view));
    gpu::Texture raw = texture.value();
    return {std::move(raw), OutputColorAttachment(std::move(texture_view), FORMAT)};
  }

  // A view drawing to `output`, with `camera` when given.
  Entity view(const OutputColorAttachment& output, std::optional<ExtractedCamera> with = std::nullopt) {
    auto target = render_test_support::view_target(device(), FORMAT, SIZE, SIZE, output);
    if (with) return world.spawn(std::tuple{std::move(target), std::move(*with)}).id();
    return world.spawn(std::move(target)).id();
  }

  // The cameras in render order.
  void sort(std::initializer_list<Entity> order) {
    kelvra_render::camera::SortedCameras sorted;
    for (const Entity entity : order) sorted.field0.push_back({.entity = entity});
    world.insert_resource(std::move(sorted));
  }

  void prepare() { prepare_.run(world); }

  [[nodiscard]] rr::CachedRenderPipelineId pipeline_of(Entity view) {
    return world.get<ViewUpscalingPipeline>(view)->field0;
  }
  // The id the blit cache holds for `blend` at the output format (a key never asked for gets a new id).
  [[nodiscard]] rr::CachedRenderPipelineId id_for(std::optional<gpu::BlendState> blend) {
    return world.resource_mut<rr::SpecializedRenderPipelines<BlitPipeline>>().specialize(
        world.resource<rr::PipelineCache>(), world.resource<BlitPipeline>(), BlitPipelineKey{FORMAT, blend, 1});
  }

  // A pipeline whose fragment shader does not compile, made (and failed) now.
  rr::CachedRenderPipelineId failed_pipeline() {
    rr::RenderPipelineDescriptor descriptor = world.resource<BlitPipeline>().specialize({FORMAT, std::nullopt, 1});
    descriptor.fragment->shader = shader_handle(3);
    auto& cache = world.resource_mut<rr::PipelineCache>();
    const rr::CachedRenderPipelineId id = cache.queue_render_pipeline(std::move(descriptor));
    cache.process_queue();
    return id;
  }

  // Runs the node for `view`; answers the lines of what it recorded.
  Lines run(Entity view) {
    return render_test_support::command_lines(render_test_support::run_view_node(*runner_, world, view).command_buffers);
  }
  // Runs the node for `view` and submits what it recorded.
  void run_and_submit(Entity view) {
    world.resource<kelvra_render::renderer::RenderQueue>().value().submit(
        render_test_support::run_view_node(*runner_, world, view).command_buffers);
  }

  [[nodiscard]] const UpscalingNode& node() const { return runner_->node(); }
  [[nodiscard]] const kelvra_render::renderer::RenderDevice& device() const {
    return world.resource<kelvra_render::renderer::RenderDevice>();
  }

  kelvra_ecs::World world;

 private:
  render_test_support::TestRenderDevice gpu_;
  kelvra_ecs::Schedule prepare_{kelvra_render::Render{}};
  std::optional<kelvra_render::render_graph::ViewNodeRunner<UpscalingNode>> runner_;
};

// The lines of one upscaling pass with `load` ("load" or "clear(...)") and an optional scissor line.
Lines pass(const std::string& load, std::optional<std::string> scissor = std::nullopt) {
  Lines lines{"begin_render_pass 'upscaling' color[0] 'output' " + load + " store"};
  if (scissor) lines.push_back(*scissor);
  lines.insert(lines.end(), {"set_pipeline 'blit pipeline'", "set_bind_group 0 (unlabelled)",
                             "draw vertices 0..3 instances 0..1", "end_render_pass"});
  return lines;
}

const std::optional<gpu::BlendState> ALPHA = gpu::BlendState::alpha_blending();
const std::optional<gpu::BlendState> NONE = std::nullopt;

TEST(PrepareViewUpscalingPipelines, BlendsTheLaterWritersOfAnOutputInRenderOrder) {
  UpscalingWorld env;
  const auto [shared_texture, shared] = env.output();
  const auto [own_texture, own] = env.output();
  // Spawned in one order, rendered in the other: the blending follows the render order.
  const Entity late = env.view(shared, camera());
  const Entity early = env.view(shared, camera());
  const Entity explicit_first = env.view(own, camera(gpu::BlendState::premultiplied_alpha_blending()));
  const Entity explicit_later = env.view(own, camera(gpu::BlendState::premultiplied_alpha_blending()));
  env.sort({early, late, explicit_first, explicit_later});
  env.prepare();
  EXPECT_EQ(env.pipeline_of(early), env.id_for(NONE));
  EXPECT_EQ(env.pipeline_of(late), env.id_for(ALPHA));
  EXPECT_EQ(env.pipeline_of(explicit_first), env.id_for(gpu::BlendState::premultiplied_alpha_blending()));
  EXPECT_EQ(env.pipeline_of(explicit_later), env.pipeline_of(explicit_first));
  // Made within the run: ready for this frame's node.
  for (const Entity view : {early, late, explicit_first})
    EXPECT_NE(env.world.resource<rr::PipelineCache>().get_render_pipeline(env.pipeline_of(view)), nullptr);
  // Three distinct keys, three pipelines; the next frame asks for none more.
  env.prepare();
  EXPECT_EQ(env.world.resource<rr::PipelineCache>().pipeline_count(), 3U);
}

TEST(PrepareViewUpscalingPipelines, SkipIsNoUserAndAViewWithoutCameraIsOne) {
  struct Case {
    const char* name;
    bool first_skips;         // else the first view has no camera
    std::optional<gpu::BlendState> second;
  };
  for (const Case& c : {Case{"skip then camera", true, NONE}, Case{"bare view then camera", false, ALPHA}}) {
    UpscalingWorld env;
    const auto [texture, output] = env.output();
    const Entity first = c.first_skips ? env.view(output, skipping_camera()) : env.view(output);
    const Entity second = env.view(output, camera());
    // A bare view is no sorted camera; without sorted cameras the views go in query order.
    if (c.first_skips) env.sort({first, second});
    env.prepare();
    EXPECT_EQ(env.pipeline_of(first), env.id_for(NONE)) << c.name;
    EXPECT_EQ(env.pipeline_of(second), env.id_for(c.second)) << c.name;
  }
}

TEST(PrepareViewUpscalingPipelines, WithoutSortedCamerasVisitsInQueryOrderAndKeepsAFailedPipeline) {
  UpscalingWorld env;
  const auto [texture, output] = env.output();
  const Entity first = env.view(output, camera());
  const Entity second = env.view(output, camera());
  env.prepare();
  EXPECT_EQ(env.pipeline_of(first), env.id_for(NONE));
  EXPECT_EQ(env.pipeline_of(second), env.id_for(ALPHA));

  // A blit whose shader does not compile: the views still get their ids, of failed pipelines.
  auto& blit = env.world.resource_mut<BlitPipeline>();
  blit.fragment_shader = shader_handle(3);
  env.world.insert_resource(rr::SpecializedRenderPipelines<BlitPipeline>{});
  env.prepare();
  const rr::CachedPipelineState* state =
      env.world.resource<rr::PipelineCache>().get_render_pipeline_state(env.pipeline_of(first));
  ASSERT_NE(state, nullptr);
  EXPECT_NE(state->error(), nullptr);
  EXPECT_TRUE(env.run(first).empty());
}

TEST(UpscalingNode, OneCameraClearsAndOverwritesLaterOnesBlendAndLoad) {
  UpscalingWorld env;
  const auto [texture, output] = env.output();
  const Entity first = env.view(output, camera());
  const Entity second = env.view(output, camera(std::nullopt, ClearColorConfig::Custom{kelvra_color::Color(
                                                                  LinearRgba{0.5F, 0.25F, 0.0F, 1.0F})}));
  env.sort({first, second});
  env.prepare();
  EXPECT_EQ(env.run(first), pass("clear(0, 0, 1, 1)"));
  EXPECT_EQ(env.run(second), pass("load"));
  EXPECT_NE(env.pipeline_of(first), env.pipeline_of(second));

  // Next frame, a new output: the custom colour of a first camera; a bare view takes the global one.
  const auto [next_texture, next] = env.output();
  const Entity custom = env.view(next, camera(std::nullopt, ClearColorConfig::Custom{kelvra_color::Color(
                                                                LinearRgba{0.5F, 0.25F, 0.0F, 1.0F})}));
  const auto [bare_texture, bare_output] = env.output();
  const Entity bare = env.view(bare_output);
  env.sort({custom});
  env.prepare();
  EXPECT_EQ(env.run(custom), pass("clear(0.5, 0.25, 0, 1)"));
  EXPECT_EQ(env.run(bare), pass("clear(0, 0, 1, 1)"));
}

TEST(UpscalingNode, NoClearColourLoadsAndUsesUpTheFirstClear) {
  UpscalingWorld env;
  const auto [texture, output] = env.output();
  const Entity first = env.view(output, camera(std::nullopt, ClearColorConfig::None{}));
  const Entity second = env.view(output, camera());
  env.sort({first, second});
  env.prepare();
  EXPECT_EQ(env.run(first), pass("load"));
  EXPECT_EQ(env.run(second), pass("load"));
}

TEST(UpscalingNode, SkipAndAFailedPipelineRecordNothingAndLeaveTheClear) {
  UpscalingWorld env;
  const auto [texture, output] = env.output();
  const Entity skipping = env.view(output, skipping_camera());
  const Entity failing = env.view(output, camera());
  const Entity last = env.view(output, camera());
  env.sort({skipping, failing, last});
  env.prepare();
  env.world.entity_mut(failing).insert(ViewUpscalingPipeline{env.failed_pipeline()});
  EXPECT_TRUE(env.run(skipping).empty());
  EXPECT_FALSE(env.node().cached_bind_group_id().has_value()) << "a skipping camera stops before the bind group";
  EXPECT_TRUE(env.run(failing).empty());
  EXPECT_TRUE(env.node().cached_bind_group_id().has_value()) << "the bind group is made before the pipeline is looked up";
  // The third view blends (it was second to count), but the clear is still there for it.
  EXPECT_EQ(env.pipeline_of(last), env.id_for(ALPHA));
  EXPECT_EQ(env.run(last), pass("clear(0, 0, 1, 1)"));

  // A view the system has not seen yet is skipped by the runner.
  const Entity unprepared = env.view(output, camera());
  EXPECT_TRUE(env.run(unprepared).empty());
}

TEST(UpscalingNode, AViewportSetsTheScissorAndTheBindGroupFollowsTheSource) {
  UpscalingWorld env;
  const auto [texture, output] = env.output();
  const Entity view = env.view(output, camera(std::nullopt, ClearColorConfig::None{}, Viewport{{1, 0}, {2, 4}}));
  env.sort({view});
  env.prepare();
  EXPECT_EQ(env.run(view), pass("load", "set_scissor_rect 1 0 2 4"));
  const auto group = env.node().cached_bind_group_id();
  (void)env.run(view);
  EXPECT_EQ(env.node().cached_bind_group_id(), group);
  // The other main texture current: a new group, kept while it stays current.
  *env.world.get<kelvra_render::view::ViewTarget>(view)->main_texture_index = 1;
  (void)env.run(view);
  const auto flipped = env.node().cached_bind_group_id();
  EXPECT_NE(flipped, group);
  (void)env.run(view);
  EXPECT_EQ(env.node().cached_bind_group_id(), flipped);
}

// Fills the view's current main texture with one colour.
void fill_main_texture(UpscalingWorld& env, Entity view, gpu::Color colour) {
  const auto& device = env.device().gpu_device();
  const auto& target = *env.world.get<kelvra_render::view::ViewTarget>(view);
  gpu::RenderPassDescriptor clear;
  clear.color_attachments.push_back(gpu::RenderPassColorAttachment{
      target.main_texture_view().value(), std::nullopt, {gpu::LoadOp<gpu::Color>::clear(colour), gpu::StoreOp::Store}});
  const gpu::CommandEncoder encoder = device.create_command_encoder();
  encoder.begin_render_pass(clear).end();
  env.world.resource<kelvra_render::renderer::RenderQueue>().value().submit(encoder.finish());
}

// On the software driver: two cameras on one output, the second half transparent and within the left
// half: the right half holds the first camera's picture, the left half the second blended over it.
TEST(UpscalingNode, TheSecondCameraCompositesOverTheFirstOnTheSoftwareDriver) {
  auto gpu = render_test_support::vulkan_render_device();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  UpscalingWorld env(std::move(*gpu));
  const auto [texture, output] = env.output();
  const Entity first = env.view(output, camera());
  const Entity second = env.view(output, camera(std::nullopt, ClearColorConfig::Default{}, Viewport{{0, 0}, {2, SIZE}}));
  env.sort({first, second});
  env.prepare();
  ASSERT_NE(env.world.resource<rr::PipelineCache>().get_render_pipeline(env.pipeline_of(second)), nullptr);
  fill_main_texture(env, first, {1.0, 0.0, 0.0, 1.0});
  fill_main_texture(env, second, {0.0, 0.0, 1.0, 0.5});
  env.run_and_submit(first);
  env.run_and_submit(second);

  const auto texels = gpu_draw_support::read_texels(env.device().gpu_device(),
                                                    env.world.resource<kelvra_render::renderer::RenderQueue>().value(),
                                                    texture, 4);
  ASSERT_TRUE(texels.has_value());
  ASSERT_EQ(texels->size(), SIZE * SIZE * 4U);
  for (std::uint32_t y = 0; y < SIZE; ++y) {
    for (std::uint32_t x = 0; x < SIZE; ++x) {
      const std::uint8_t* texel = texels->data() + (y * SIZE + x) * 4;
      const std::array<int, 4> expected = x < 2 ? std::array<int, 4>{128, 0, 128, 255} : std::array<int, 4>{255, 0, 0, 255};
      for (std::size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(texel[c], expected[c], 1) << "texel " << x << "," << y << " channel " << c;
    }
  }
}

TEST(UpscalingPlugin, AddsThePreparationToTheRenderAppOnly) {
  EXPECT_EQ(UpscalingPlugin{}.name(), "kelvra_core_pipeline::upscaling::UpscalingPlugin");
  const auto render_systems = [](kelvra_app::App& app) {
    const kelvra_app::SubApp* render = app.get_sub_app(kelvra_render::RenderApp{});
    const kelvra_ecs::Schedule* schedule =
        render->world().resource<kelvra_ecs::Schedules>().get(kelvra_render::Render{}.intern());
    return schedule == nullptr ? 0 : schedule->graph().systems.size();
  };
  kelvra_app::App app = render_test_support::render_app();
  const std::size_t before = render_systems(app);
  app.add_plugins(UpscalingPlugin{});
  EXPECT_EQ(render_systems(app), before + 1);

  kelvra_app::App bare = render_test_support::asset_app();
  const std::size_t schedules = bare.world().resource<kelvra_ecs::Schedules>().size();
  bare.add_plugins(UpscalingPlugin{});
  EXPECT_EQ(bare.world().resource<kelvra_ecs::Schedules>().size(), schedules);
}

}  // namespace kelvra_core_pipeline::upscaling::upscaling_test
