// The two main pass nodes of the core 2D graph, each run as a one-node graph runs it, on the null
// back end, with test draw functions that record one draw each.
#include "kelvra_core_pipeline/core_2d/main_pass_nodes.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/render_phase/tracked_render_pass.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>

#include "kelvra_core_pipeline/core_2d/graph.hpp"
#include "kelvra_core_pipeline/core_2d/phase_items.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::core_2d::core_2d_main_pass_test {

namespace gpu = platform::gpu;
namespace rg = kelvra_render::render_graph;
namespace rp = kelvra_render::render_phase;
namespace rr = kelvra_render::render_resource;
using kelvra_ecs::Entity;
using kelvra_render::RetainedViewEntity;
using kelvra_render::camera::ExtractedCamera;
using kelvra_render::view::ExtractedView;
using kelvra_render::view::ViewDepthTexture;
using Lines = std::vector<std::string>;

struct Label : rg::RenderLabelBase<Label> {
  static constexpr std::string_view NAME = "Core2dPass";
};

// Marks its draw by a 1 x 1 viewport at column `marker` (the null back end takes no draw without
// a pipeline), or fails without recording anything.
template <class P>
class TestDraw final : public rp::Draw<P> {
 public:
  TestDraw(std::uint32_t marker, bool fail) : marker_(marker), fail_(fail) {}
  void prepare(const kelvra_ecs::World& /*world*/) override {}
  platform::base::Expected<void, rp::DrawError> draw(const kelvra_ecs::World& /*world*/, rp::TrackedRenderPass& pass,
                                                     Entity /*view*/, const P& /*item*/) override {
    if (fail_) return platform::base::Unexpected<rp::DrawError>(rp::DrawError::render_command_failure("test"));
    pass.set_camera_viewport(marker_, 0, 1, 1, 0.0F, 1.0F);
    return {};
  }

 private:
  std::uint32_t marker_;
  bool fail_;
};

class PassWorld {
 public:
  PassWorld() {
    world.insert_resource(gpu_.device);
    // Binned phases ask the adapter whether indirect draws are counted on the GPU.
    world.insert_resource(kelvra_render::renderer::RenderAdapterInfo(gpu_.adapter.value().get_info()));
    world.init_resource<rp::DrawFunctions<Opaque2d>>();
    world.init_resource<rp::DrawFunctions<AlphaMask2d>>();
    world.init_resource<rp::DrawFunctions<Transparent2d>>();
    world.init_resource<rp::ViewBinnedRenderPhases<Opaque2d>>();
    world.init_resource<rp::ViewBinnedRenderPhases<AlphaMask2d>>();
    world.init_resource<rp::ViewSortedRenderPhases<Transparent2d>>();
    opaque_.emplace(MainOpaquePass2dNode{}, world);
    transparent_.emplace(MainTransparentPass2dNode{}, world);
  }

  // A view with its attachments and, unless told otherwise, its three empty phases.
  Entity view(std::optional<kelvra_camera::camera::Viewport> viewport = std::nullopt, bool phases = true) {
    const Entity main = world.spawn_empty().id();
    ExtractedView extracted;
    extracted.retained_view_entity = RetainedViewEntity{kelvra_render::sync_world::MainEntity{main}, kelvra_ecs::PLACEHOLDER, 0};
    if (phases) {
      world.resource_mut<rp::ViewBinnedRenderPhases<Opaque2d>>().prepare_for_new_frame(
          extracted.retained_view_entity, rp::InstanceBuildMode::CpuBuilt);
      world.resource_mut<rp::ViewBinnedRenderPhases<AlphaMask2d>>().prepare_for_new_frame(
          extracted.retained_view_entity, rp::InstanceBuildMode::CpuBuilt);
      world.resource_mut<rp::ViewSortedRenderPhases<Transparent2d>>().insert_or_clear(extracted.retained_view_entity);
    }
    gpu::TextureDescriptor descriptor;
    descriptor.label = "depth";
    descriptor.size = {8, 8, 1};
    descriptor.format = gpu::TextureFormat::Depth32Float;
    descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    rr::Texture texture = or_panic(gpu_.device.create_texture(descriptor));
    rr::TextureView texture_view(texture.value().create_view({}));
    const ExtractedCamera camera{.target_pixel_size = vecmath::UVec2{8, 8},
                                 .viewport = viewport,
                                 .render_graph = graph::Core2d{}.intern()};
    return world
        .spawn(std::tuple{camera, extracted,
                          render_test_support::view_target(gpu_.device, gpu::TextureFormat::Rgba8UnormSrgb, 8, 8),
                          ViewDepthTexture(kelvra_render::texture::CachedTexture{std::move(texture), std::move(texture_view)},
                                           0.0F)})
        .id();
  }

  template <class P>
  DrawFunctionId add_draw(std::uint32_t marker, bool fail = false) {
    return world.resource<rp::DrawFunctions<P>>().write()->template add_with<TestDraw<P>>(marker, fail);
  }

  template <class P>
  void add_non_mesh(Entity view, DrawFunctionId draw) {
    const RetainedViewEntity key = world.get<ExtractedView>(view)->retained_view_entity;
    typename P::BinKey bin{{CachedRenderPipelineId{}, draw, asset_.untyped(), std::nullopt}};
    const Entity drawn = world.spawn_empty().id();
    world.resource_mut<rp::ViewBinnedRenderPhases<P>>().get(key)->add(
        BatchSetKey2d{false}, bin, {drawn, kelvra_render::sync_world::MainEntity{drawn}}, 0,
        rp::BinnedRenderPhaseType::NonMesh);
  }

  rp::SortedRenderPhase<Transparent2d>& transparent(Entity view) {
    const RetainedViewEntity key = world.get<ExtractedView>(view)->retained_view_entity;
    return *world.resource_mut<rp::ViewSortedRenderPhases<Transparent2d>>().get(key);
  }

  // Runs the opaque node (when `opaque`) and then the transparent node (when `transparent`) for
  // `view` in one render context; answers the lines of the submitted buffers, one list each.
  std::vector<Lines> run(Entity view, bool opaque = true, bool transparent = true) {
    rg::RenderGraph graph;
    rg::NodeState state(Label{}.intern(), "pass", std::make_unique<rg::EmptyNode>());
    rg::OptionalSlotValues outputs;
    rg::RenderGraphContext context(graph, state, {}, outputs);
    context.set_view_entity(view);
    kelvra_render::renderer::RenderContext render(gpu_.device, std::nullopt);
    if (opaque) {
      opaque_->update(world);
      EXPECT_TRUE(opaque_->run(context, render, world).has_value());
    }
    if (transparent) {
      transparent_->update(world);
      EXPECT_TRUE(transparent_->run(context, render, world).has_value());
    }
    std::vector<Lines> buffers;
    for (const gpu::CommandBuffer& buffer : std::move(render).finish().command_buffers) buffers.push_back(buffer.describe());
    return buffers;
  }

  kelvra_ecs::World world;

 private:
  render_test_support::TestRenderDevice gpu_ = render_test_support::null_render_device();
  kelvra_asset::AssetId<kelvra_shader::Shader> asset_{platform::base::Uuid::from_u128(0x2D)};
  std::optional<rg::ViewNodeRunner<MainOpaquePass2dNode>> opaque_;
  std::optional<rg::ViewNodeRunner<MainTransparentPass2dNode>> transparent_;
};

const std::string OPAQUE_BEGIN =
    "begin_render_pass 'main_opaque_pass_2d' color[0] 'main_texture_a' load store depth_stencil (unlabelled) depth "
    "clear(0) store";
const std::string TRANSPARENT_BEGIN =
    "begin_render_pass 'main_transparent_pass_2d' color[0] 'main_texture_a' load store depth_stencil (unlabelled) "
    "depth load store";

// Nothing queued: both passes are still recorded, in graph order, each in its own buffer; the
// opaque pass takes the depth clear and the transparent pass loads.
TEST(MainPass2dNodes, EmptyPhasesStillRecordBothPasses) {
  PassWorld env;
  const Entity view = env.view();
  EXPECT_EQ(env.run(view), (std::vector<Lines>{{OPAQUE_BEGIN, "end_render_pass"}, {TRANSPARENT_BEGIN, "end_render_pass"}}));
}

// The opaque pass draws the opaque phase, then the alpha-mask phase; the transparent pass draws in
// sorted order (keys 3, -1, 3 queued: -1 first, then the two 3s in queue order); both set the
// camera's viewport first.
TEST(MainPass2dNodes, DrawThePhasesInOrderInsideTheViewport) {
  PassWorld env;
  const Entity view = env.view(kelvra_camera::camera::Viewport{{1, 2}, {5, 6}, {0.25F, 0.75F}});
  env.add_non_mesh<Opaque2d>(view, env.add_draw<Opaque2d>(4));
  env.add_non_mesh<AlphaMask2d>(view, env.add_draw<AlphaMask2d>(5));
  const float keys[] = {3.0F, -1.0F, 3.0F};
  for (std::uint32_t i = 0; i < 3; ++i) {
    Transparent2d item;
    item.sort_key_ = keys[i];
    item.draw_function_ = env.add_draw<Transparent2d>(i + 1);
    env.transparent(view).add(item);
  }
  env.transparent(view).sort();
  const std::vector<Lines> buffers = env.run(view);
  const std::string camera = "set_viewport 1 2 5 6 depth 0.25..0.75";
  const auto marker = [](int column) { return "set_viewport " + std::to_string(column) + " 0 1 1 depth 0..1"; };
  EXPECT_EQ(buffers, (std::vector<Lines>{{OPAQUE_BEGIN, camera, marker(4), marker(5), "end_render_pass"},
                                         {TRANSPARENT_BEGIN, camera, marker(2), marker(1), marker(3), "end_render_pass"}}));
}

// A failing draw is logged and the pass ends normally; the alpha-mask phase still draws after a
// failing opaque phase.
TEST(MainPass2dNodes, DrawErrorsAreLoggedAndThePassesGoOn) {
  PassWorld env;
  const Entity view = env.view();
  env.add_non_mesh<Opaque2d>(view, env.add_draw<Opaque2d>(3, true));
  env.add_non_mesh<AlphaMask2d>(view, env.add_draw<AlphaMask2d>(4));
  Transparent2d item;
  item.draw_function_ = env.add_draw<Transparent2d>(5, true);
  const std::string alpha_mask_drawn = "set_viewport 4 0 1 1 depth 0..1";
  env.transparent(view).add(item);
  const platform::log::CaptureLogs logs;
  EXPECT_EQ(env.run(view), (std::vector<Lines>{{OPAQUE_BEGIN, alpha_mask_drawn, "end_render_pass"},
                                               {TRANSPARENT_BEGIN, "end_render_pass"}}));
  const std::string error = rp::DrawError::render_command_failure("test").debug_text();
  // Each node logs under its own target.
  Lines messages;
  for (const auto& record : logs.records()) {
    EXPECT_EQ(record.level, platform::log::Level::Error);
    messages.push_back(std::string(record.target) + ": " + record.message);
  }
  // The two passes record in parallel tasks: their lines come in either order.
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (Lines{"kelvra_core_pipeline::core_2d::main_opaque_pass_2d_node: Error encountered while "
                             "rendering the 2d opaque phase " +
                                 error,
                             "kelvra_core_pipeline::core_2d::main_transparent_pass_2d_node: Error encountered "
                             "while rendering the transparent 2D phase " +
                                 error}));
}

// Without its phases a node records nothing. The opaque node has taken the attachments by then (the
// depth clear is used up), unless the phase resources themselves are missing; the transparent node
// takes nothing. A view without a depth texture is not run at all.
TEST(MainPass2dNodes, MissingPhasesRecordNothing) {
  PassWorld env;
  const auto next_depth_load = [&](Entity view) {
    return env.world.get<ViewDepthTexture>(view)->get_attachment(gpu::StoreOp::Store).depth_ops->load;
  };
  const Entity phaseless = env.view(std::nullopt, false);
  EXPECT_TRUE(env.run(phaseless, false, true).empty());
  EXPECT_TRUE(env.run(phaseless, true, false).empty());
  EXPECT_EQ(next_depth_load(phaseless), gpu::LoadOp<float>::load()) << "the opaque node took the clear";

  const Entity fresh = env.view(std::nullopt, false);
  EXPECT_TRUE(env.run(fresh, false, true).empty());
  EXPECT_EQ(next_depth_load(fresh), gpu::LoadOp<float>::clear(0.0F)) << "the transparent node took nothing";

  const Entity with_phases = env.view();
  env.world.remove_resource<rp::ViewBinnedRenderPhases<AlphaMask2d>>();
  env.world.remove_resource<rp::ViewSortedRenderPhases<Transparent2d>>();
  EXPECT_TRUE(env.run(with_phases).empty());
  EXPECT_EQ(next_depth_load(with_phases), gpu::LoadOp<float>::clear(0.0F));

  env.world.init_resource<rp::ViewBinnedRenderPhases<AlphaMask2d>>();
  env.world.init_resource<rp::ViewSortedRenderPhases<Transparent2d>>();
  const Entity depthless = env.view();
  env.world.entity_mut(depthless).remove<ViewDepthTexture>();
  EXPECT_TRUE(env.run(depthless).empty());
}

}  // namespace kelvra_core_pipeline::core_2d::core_2d_main_pass_test
