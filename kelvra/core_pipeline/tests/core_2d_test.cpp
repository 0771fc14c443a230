// The core 2D plugin, its phase items and its systems, in a small app with the render sub-app on
// the null device and in a bare render world.
#include "kelvra_core_pipeline/core_2d/plugin.hpp"
#include "kelvra_core_pipeline/core_2d/systems.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera2d.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/type_name.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/descriptors.hpp>

#include "kelvra_core_pipeline/core_2d/graph.hpp"
#include "kelvra_core_pipeline/core_2d/main_pass_nodes.hpp"
#include "kelvra_core_pipeline/tonemapping/node.hpp"
#include "kelvra_core_pipeline/upscaling/node.hpp"
#include "kelvra_core_pipeline/tonemapping/settings.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::core_2d::core_2d_test {

namespace gpu = platform::gpu;
namespace rg = kelvra_render::render_graph;
namespace rp = kelvra_render::render_phase;
using graph::Core2d;
using graph::Node2d;
using kelvra_camera::camera::Camera;
using kelvra_camera::camera::NormalizedRenderTarget;
using kelvra_camera::components::Camera2d;
using kelvra_ecs::Entity;
using kelvra_render::RetainedViewEntity;
using kelvra_render::camera::CameraRenderGraph;
using kelvra_render::camera::ExtractedCamera;
using kelvra_render::sync_world::MainEntity;
using kelvra_render::view::ExtractedView;
using kelvra_render::view::Msaa;
using kelvra_render::view::ViewDepthTexture;
using tonemapping::DebandDither;
using tonemapping::Tonemapping;

// Builds the key under which a camera's phases are stored: its main-world entity, a placeholder
// entity and index 0. Tests look phases up with it and `DepthTextureWorld::view` inserts with it,
// so all three parts must match what the extraction writes; with another index, `get` would return
// null for a live camera.
RetainedViewEntity retained(Entity main) { return RetainedViewEntity{MainEntity{main}, kelvra_ecs::PLACEHOLDER, 0}; }

// The reference points into the app, so it is good only while that app lives; the tests take it
// after the app is in its own local variable.
kelvra_ecs::World& render_world(kelvra_app::App& app) {
  return app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
}

// The 2D app: the render sub-app on the null device with the plugin, finished.
kelvra_app::App core_2d_app() {
  // The order matters: the render sub-app has to exist before the plugin is added and before
  // `render_world` can reach it.
  kelvra_app::App app = render_test_support::render_app();
  app.add_plugins(Core2dPlugin{});
  // The depth texture system reads this cache, so it must be in the render world before the first
  // update.
  render_world(app).init_resource<kelvra_render::texture::TextureCache>();
  // The tests call `update` directly and not through a runner, so the finishing steps of the
  // plugins are run here, `finish` before `cleanup`.
  app.finish();
  app.cleanup();
  return app;
}

// Keys 3, -1, 3 belong to draw functions 0, 1, 2. Ascending order puts 1 first; the two items with
// key 3 tie and must stay in the order they were added, which gives 1, 0, 2. A sort that is not
// stable could give 1, 2, 0.
TEST(Core2dItems, TransparentItemsSortAscendingAndStably) {
  std::vector<Transparent2d> items(3);
  const float keys[] = {3.0F, -1.0F, 3.0F};
  for (std::size_t i = 0; i < 3; ++i) {
    items[i].sort_key_ = keys[i];
    // The draw function doubles as the item's starting index, so the order of the two equal keys
    // can be seen after the sort.
    items[i].draw_function_ = static_cast<DrawFunctionId>(i);
  }
  Transparent2d::sort(items);
  EXPECT_EQ(items[0].draw_function(), 1U);
  EXPECT_EQ(items[1].draw_function(), 0U);
  EXPECT_EQ(items[2].draw_function(), 2U);
}

// Four copies of one key each get a single field changed. A comparison or hash that left a field
// out would treat that one copy as equal to the base, and the failure would point at the field.
TEST(Core2dItems, BinKeysCompareAndHashEveryField) {
  // Ids come from fixed UUIDs, so `asset(1)` and `asset(2)` differ and are the same on each run.
  const auto asset = [](std::uint64_t n) {
    return kelvra_asset::Handle<kelvra_shader::Shader>(platform::base::Uuid::from_u128(0x2D00 + n)).id().untyped();
  };
  const Opaque2dBinKey base{{CachedRenderPipelineId{}, 0, asset(1), std::nullopt}};
  std::vector<Opaque2dBinKey> changed(4, base);
  changed[0].pipeline = CachedRenderPipelineId{3};
  changed[1].draw_function = 1;
  // The base has no bind group, so whichever id comes next makes this copy differ.
  changed[2].material_group_id = BindGroupId::next();
  changed[3].asset_id = asset(2);
  for (const Opaque2dBinKey& key : changed) {
    EXPECT_NE(key, base);
    // Unequal keys may share a hash in general. Here a shared hash would mean that the changed
    // field does not enter it.
    EXPECT_NE(key.fixed_hash(), base.fixed_hash());
  }
  // `changed[2]` equals the base in its other fields, so the bind group alone decides: an empty
  // `std::optional` is less than one with a value.
  EXPECT_LT(base, changed[2]) << "an absent bind group orders first";
  // Equal keys must hash equally, or a lookup by hash would miss an existing bin.
  EXPECT_EQ(Opaque2dBinKey(base).fixed_hash(), base.fixed_hash());
  EXPECT_NE(BatchSetKey2d{true}.fixed_hash(), BatchSetKey2d{false}.fixed_hash());
  EXPECT_TRUE(BatchSetKey2d{true}.indexed());

  // The item reads pipeline and draw function from its bin key.
  const Opaque2d item(BatchSetKey2d{true}, changed[1], {kelvra_ecs::PLACEHOLDER, MainEntity{}}, {2, 5},
                      ExtraIndex::none());
  // `changed[1]` has draw function 1 and the base's default pipeline; the 1 differs from the
  // base's 0, so it can only have come from the key given to the item.
  EXPECT_EQ(item.draw_function(), 1U);
  EXPECT_EQ(item.cached_pipeline(), CachedRenderPipelineId{});
  // The extra parentheses keep the macro from splitting the braced range at its comma.
  EXPECT_EQ(item.batch_range(), (platform::base::Range<std::uint32_t>{2, 5}));
}

// A bare `Camera2d` brings the 2D settings and graph; values given at spawn are kept.
TEST(Core2dPlugin, Camera2dRequiresItsSettingsGraphAndSync) {
  kelvra_app::App app = core_2d_app();
  EXPECT_EQ(Core2dPlugin{}.name(), "kelvra_core_pipeline::core_2d::Core2dPlugin");
  kelvra_ecs::World& world = app.world();
  // No update runs in this test: the required components must be there as soon as the spawn
  // returns.
  const Entity bare = world.spawn(Camera2d{}).id();
  EXPECT_EQ(*world.get<Tonemapping>(bare), Tonemapping::None);
  EXPECT_EQ(*world.get<DebandDither>(bare), DebandDither::Disabled);
  EXPECT_TRUE(world.get<CameraRenderGraph>(bare)->label() == Core2d{}.intern());
  EXPECT_NE(world.get<kelvra_render::sync_world::SyncToRenderWorld>(bare), nullptr);
  EXPECT_NE(world.get<Camera>(bare), nullptr);

  // Both values differ from the `None` and `Disabled` that the bare camera received, so a
  // requirement that overwrote given components would show here.
  const Entity given =
      world.spawn(std::tuple{Camera2d{}, Tonemapping(Tonemapping::AgX), DebandDither(DebandDither::Enabled)}).id();
  EXPECT_EQ(*world.get<Tonemapping>(given), Tonemapping::AgX);
  EXPECT_EQ(*world.get<DebandDither>(given), DebandDither::Enabled);
}

// The six resources and the eight-node graph in one chain; the upscaling label holds a stand-in.
TEST(Core2dPlugin, BuildsTheResourcesAndTheCore2dGraph) {
  kelvra_app::App app = core_2d_app();
  kelvra_ecs::World& render = render_world(app);
  EXPECT_TRUE(render.contains_resource<rp::DrawFunctions<Opaque2d>>());
  EXPECT_TRUE(render.contains_resource<rp::DrawFunctions<AlphaMask2d>>());
  EXPECT_TRUE(render.contains_resource<rp::DrawFunctions<Transparent2d>>());
  EXPECT_TRUE(render.contains_resource<rp::ViewSortedRenderPhases<Transparent2d>>());
  EXPECT_TRUE(render.contains_resource<rp::ViewBinnedRenderPhases<Opaque2d>>());
  EXPECT_TRUE(render.contains_resource<rp::ViewBinnedRenderPhases<AlphaMask2d>>());

  const rg::RenderGraph* core_2d = render.resource<rg::RenderGraph>().get_sub_graph(Core2d{});
  // Stops the test on a missing graph, because the checks below dereference the pointer.
  ASSERT_NE(core_2d, nullptr);
  // The order of this array is part of the check: each entry is expected to have an edge to the
  // one after it.
  const Node2d::Variant chain[] = {Node2d::StartMainPass,
                                   Node2d::MainOpaquePass,
                                   Node2d::MainTransparentPass,
                                   Node2d::EndMainPass,
                                   Node2d::StartMainPassPostProcessing,
                                   Node2d::Tonemapping,
                                   Node2d::EndMainPassPostProcessing,
                                   Node2d::Upscaling};
  // Together with the edge count this rules out extras: eight nodes, seven edges, and each of the
  // seven neighbouring pairs connected leaves no room for another edge.
  EXPECT_EQ(core_2d->nodes().size(), std::size(chain));
  // The names in `NodeEdge` are seen from the edge: it leaves the output of `from` and enters the
  // input of `to`. Swapping them would look for the chain backwards.
  const auto edge = [](Node2d::Variant from, Node2d::Variant to) {
    return rg::Edge(rg::NodeEdge{.input_node = Node2d(to).intern(), .output_node = Node2d(from).intern()});
  };
  std::size_t edges = 0;
  // An edge is counted at the node it leaves, so it is counted once although it also arrives
  // somewhere.
  for (const auto& [label, state] : core_2d->nodes()) edges += state.edges.output_edges().size();
  EXPECT_EQ(edges, std::size(chain) - 1);
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(core_2d->has_edge(edge(chain[i], chain[i + 1])));
  }
  // `value()` fails for a label that is not in the graph, so a missing node cannot pass as a node
  // of another type.
  const auto type_of = [&](Node2d::Variant label) {
    return std::string(core_2d->get_node_state(Node2d(label)).value()->type_name);
  };
  EXPECT_EQ(type_of(Node2d::MainOpaquePass), kelvra_ecs::full_type_name<rg::ViewNodeRunner<MainOpaquePass2dNode>>());
  EXPECT_EQ(type_of(Node2d::MainTransparentPass),
            kelvra_ecs::full_type_name<rg::ViewNodeRunner<MainTransparentPass2dNode>>());
  EXPECT_EQ(type_of(Node2d::Tonemapping),
            kelvra_ecs::full_type_name<rg::ViewNodeRunner<tonemapping::TonemappingNode>>());
  EXPECT_EQ(type_of(Node2d::Upscaling), kelvra_ecs::full_type_name<rg::ViewNodeRunner<upscaling::UpscalingNode>>());
  // These four nodes do no work of their own; they are fixed points in the order that other nodes
  // can be placed against.
  for (const Node2d::Variant empty : {Node2d::StartMainPass, Node2d::EndMainPass, Node2d::StartMainPassPostProcessing,
                                      Node2d::EndMainPassPostProcessing})
    EXPECT_EQ(type_of(empty), kelvra_ecs::full_type_name<rg::EmptyNode>());
}

// Frames of the app: active cameras get their three phases and their `Camera2d` copy; a
// deactivated camera's phases go in the same frame, and come back new and empty.
TEST(Core2dPlugin, PhasesFollowTheActiveCameras) {
  kelvra_app::App app = core_2d_app();
  kelvra_ecs::World& render = render_world(app);
  const Entity first = app.world().spawn(Camera2d{}).id();
  const Entity second = app.world().spawn(Camera2d{}).id();
  Camera inactive;
  inactive.is_active = false;
  // Has `Camera2d` but is inactive, while the next one is active but has no `Camera2d`; each lacks
  // one of the two conditions for phases.
  const Entity off = app.world().spawn(std::tuple{Camera2d{}, inactive}).id();
  const Entity not_2d = app.world().spawn(Camera{}).id();
  app.update();

  // These references are read again after later updates, so they rely on the stores staying in the
  // render world and being changed in place.
  const auto& transparent = render.resource<rp::ViewSortedRenderPhases<Transparent2d>>();
  const auto& opaque = render.resource<rp::ViewBinnedRenderPhases<Opaque2d>>();
  const auto& alpha_mask = render.resource<rp::ViewBinnedRenderPhases<AlphaMask2d>>();
  // A camera must have its three phases together or none of them. With a transparent phase but no
  // opaque one the result would be false, which a caller may expect, so the two comparisons report
  // the mismatch themselves.
  const auto has_phases = [&](Entity camera) {
    const bool t = transparent.get(retained(camera)) != nullptr;
    const bool o = opaque.get(retained(camera)) != nullptr;
    const bool a = alpha_mask.get(retained(camera)) != nullptr;
    EXPECT_EQ(t, o);
    EXPECT_EQ(o, a);
    return t && o && a;
  };
  EXPECT_TRUE(has_phases(first));
  EXPECT_TRUE(has_phases(second));
  EXPECT_FALSE(has_phases(off));
  EXPECT_FALSE(has_phases(not_2d));
  EXPECT_EQ(opaque.get(retained(first))->build_mode, rp::InstanceBuildMode::CpuBuilt);
  // The link to the render entity is set during an update, so this may be called only after the
  // first one; before that it would dereference null.
  const auto twin = [&](Entity main) { return app.world().get<kelvra_render::sync_world::RenderEntity>(main)->id(); };
  EXPECT_NE(render.get<Camera2d>(twin(first)), nullptr);
  EXPECT_NE(render.get<Camera2d>(twin(off)), nullptr) << "the copy does not look at activity";

  // An item left in the transparent phase is cleared by the next frame's extraction.
  render.resource_mut<rp::ViewSortedRenderPhases<Transparent2d>>().get(retained(first))->add(Transparent2d{});
  // One update now covers both cases: `first` stays active and keeps an emptied phase, `second` is
  // turned off and must lose its phases.
  app.world().get_mut<Camera>(second)->is_active = false;
  app.update();
  EXPECT_TRUE(has_phases(first));
  EXPECT_TRUE(transparent.get(retained(first))->items.empty());
  EXPECT_FALSE(has_phases(second));
  // The phases of `second` were absent for one frame, so those found after this update were made
  // anew and hold nothing.
  app.world().get_mut<Camera>(second)->is_active = true;
  app.update();
  EXPECT_TRUE(has_phases(second));
  EXPECT_TRUE(transparent.get(retained(second))->items.empty());
  EXPECT_TRUE(opaque.get(retained(second))->is_empty());
}

// A render world with what the depth texture system reads, and views spawned into it.
class DepthTextureWorld {
 public:
  // Inserts the device, the cache and the two phase stores before the system can run. The alpha
  // mask store is left out: the views here get their textures without it.
  DepthTextureWorld() {
    // Only the device is moved into the world; anything else the helper returned is destroyed when
    // the constructor ends.
    render_test_support::TestRenderDevice gpu = render_test_support::null_render_device();
    world.insert_resource(std::move(gpu.device));
    world.init_resource<kelvra_render::texture::TextureCache>();
    world.init_resource<rp::ViewSortedRenderPhases<Transparent2d>>();
    world.init_resource<rp::ViewBinnedRenderPhases<Opaque2d>>();
    schedule_.add_systems(kelvra_ecs::into_system<&prepare_core_2d_depth_textures>());
  }

  // A 2D view drawing to `target` (absent: none) of `size` with `msaa`; with phases unless told.
  Entity view(std::optional<NormalizedRenderTarget> target, std::optional<vecmath::UVec2> size, Msaa msaa,
              bool phases = true) {
    const ExtractedCamera camera{.target = std::move(target), .target_pixel_size = size, .render_graph = Core2d{}.intern()};
    // An empty entity in the same world plays the main-world camera; it serves to give each view a
    // key of its own.
    const Entity main = world.spawn_empty().id();
    ExtractedView view;
    view.retained_view_entity = retained(main);
    if (phases) {
      // Both stores get the same key, which the view also carries. Without phases the view keeps
      // its key, but a lookup in either store finds nothing.
      world.resource_mut<rp::ViewSortedRenderPhases<Transparent2d>>().insert_or_clear(view.retained_view_entity);
      world.resource_mut<rp::ViewBinnedRenderPhases<Opaque2d>>().prepare_for_new_frame(
          view.retained_view_entity, rp::InstanceBuildMode::CpuBuilt);
    }
    // Returns the view entity and not `main`, since the depth texture is put on the view.
    return world.spawn(std::tuple{Camera2d{}, camera, view, msaa}).id();
  }

  void run() { schedule_.run(world); }

  // Null if the system gave the view no texture. The pointer leads into the world, so it should be
  // fetched again after a change there.
  [[nodiscard]] const ViewDepthTexture* depth(Entity view) { return world.get<ViewDepthTexture>(view); }

  kelvra_ecs::World world;

 private:
  kelvra_ecs::Schedule schedule_{kelvra_render::Render{}};
};

// Serves as the identity of a target. Its height is not the texture's: `target(64)` is 64 by 64,
// while the views using it get a 64 by 48 texture from their own pixel size.
NormalizedRenderTarget target(std::uint32_t width) { return NormalizedRenderTarget::None{width, width}; }

TEST(Core2dDepthTextures, OneTexturePerTargetAndSampleCount) {
  DepthTextureWorld env;
  // `a` and `b` agree in target and samples. `single` differs from them in samples, `other` in
  // target and size, and `untargeted` has no target but does have a size.
  const Entity a = env.view(target(64), vecmath::UVec2{64, 48}, Msaa::Sample4);
  const Entity b = env.view(target(64), vecmath::UVec2{64, 48}, Msaa::Sample4);
  const Entity single = env.view(target(64), vecmath::UVec2{64, 48}, Msaa::Off);
  const Entity other = env.view(target(32), vecmath::UVec2{32, 32}, Msaa::Sample4);
  const Entity untargeted = env.view(std::nullopt, vecmath::UVec2{8, 8}, Msaa::Sample4);
  const Entity unsized = env.view(target(16), std::nullopt, Msaa::Sample4);
  const Entity phaseless = env.view(target(64), vecmath::UVec2{64, 48}, Msaa::Sample4, false);
  env.run();

  // A view without a size or without phases is passed over, even though `phaseless` otherwise
  // equals `a`, which has a texture to share.
  for (const Entity skipped : {unsized, phaseless}) EXPECT_EQ(env.depth(skipped), nullptr);
  for (const Entity view : {a, b, single, other, untargeted}) ASSERT_NE(env.depth(view), nullptr);
  const auto id = [&](Entity view) { return env.depth(view)->texture.id(); };
  // Same target and same sample count give the same texture; a difference in either gives another
  // one, and having no target counts as a target of its own.
  EXPECT_EQ(id(a), id(b));
  EXPECT_NE(id(a), id(single));
  EXPECT_NE(id(a), id(other));
  EXPECT_NE(id(a), id(untargeted));
  EXPECT_NE(id(other), id(untargeted));

  // Describes the texture that `a` and `b` share. The cache is asked by descriptor, so label,
  // size, format and usage have to agree with what the system requested.
  gpu::TextureDescriptor expected;
  expected.label = "view_depth_texture";
  expected.size = {64, 48, 1};
  expected.sample_count = 4;
  expected.format = gpu::TextureFormat::Depth32Float;
  expected.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
  const auto& cache = env.world.resource<kelvra_render::texture::TextureCache>();
  // Two views use this descriptor but one texture exists for it, so the second view reused the
  // first one's instead of asking the cache again.
  EXPECT_EQ(cache.textures(expected).size(), 1U);
  expected.sample_count = 1;
  // With one sample the descriptor is that of `single`.
  EXPECT_EQ(cache.textures(expected).size(), 1U);

  // Each view's first use clears to 0.0; its later uses load.
  for (const Entity view : {a, b}) {
    // Asking for the attachment changes state: the first call clears and later ones load. `b` is
    // expected to clear although `a` has already used the shared texture, so the state belongs to
    // the view.
    const gpu::RenderPassDepthStencilAttachment first = env.depth(view)->get_attachment(gpu::StoreOp::Store);
    ASSERT_TRUE(first.depth_ops.has_value());
    EXPECT_EQ(first.depth_ops->load, gpu::LoadOp<float>::clear(0.0F));
    EXPECT_EQ(env.depth(view)->get_attachment(gpu::StoreOp::Store).depth_ops->load, gpu::LoadOp<float>::load());
  }
}

}  // namespace kelvra_core_pipeline::core_2d::core_2d_test
