/*
 * Builds apps with the 3D core pipeline plugin and inspects what it leaves behind in the main
 * world, the render world and the render graph. Some tests only add plugins and then read
 * components, resources or graph edges; the last one runs whole frames to follow a camera into the
 * render world. The graph tests turn node labels into interned ones and walk the outgoing edges,
 * either one step at a time or along whole paths. Apps are made with or without a render sub-app,
 * and the graph helpers need one that has it.
 */
#include "kelvra_core_pipeline/core_3d/plugin.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/core_3d/main_opaque_pass_3d_node.hpp"
#include "kelvra_core_pipeline/core_3d/main_transmissive_pass_3d_node.hpp"
#include "kelvra_core_pipeline/core_3d/main_transparent_pass_3d_node.hpp"
#include "kelvra_core_pipeline/core_3d/phase_items.hpp"
#include "kelvra_core_pipeline/core_3d/transmission_texture.hpp"
#include "kelvra_core_pipeline/deferred/phase_items.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/node.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/oit/plugin.hpp"
#include "kelvra_core_pipeline/prepass/phase_items.hpp"
#include "kelvra_core_pipeline/skybox/plugin.hpp"
#include "kelvra_core_pipeline/tonemapping/settings.hpp"
#include "kelvra_core_pipeline/upscaling/node.hpp"
#include "tonemapping_app_support.hpp"

namespace kelvra_core_pipeline::core_3d::core_3d_plugin_test {

namespace rg = kelvra_render::render_graph;
namespace rp = kelvra_render::render_phase;
using graph::Core3d;
using graph::Node3d;
using kelvra_camera::components::Camera3d;
using kelvra_ecs::Entity;
using kelvra_render::camera::CameraRenderGraph;
using kelvra_render::sync_world::RenderEntity;
using kelvra_render::sync_world::SyncToRenderWorld;
using tonemapping::DebandDither;
using tonemapping::Tonemapping;
namespace support = tonemapping::tonemapping_app_support;

// The result refers to the graph held in the render world's RenderGraph resource, so it is usable
// only while the app is alive.
const rg::RenderGraph& core_3d_graph(kelvra_app::App& app) {
  const rg::RenderGraph* graph = support::render_world(app).resource<rg::RenderGraph>().get_sub_graph(Core3d{});
  EXPECT_NE(graph, nullptr);
  return *graph;
}

// The labels `label` has node edges to.
std::vector<rg::InternedRenderLabel> successors(const rg::RenderGraph& graph, rg::InternedRenderLabel label) {
  // Gives one entry per edge, so an edge stored twice would appear twice; the shared edge test
  // counts on this. An unknown label is recorded as a failure and gives an empty list.
  std::vector<rg::InternedRenderLabel> next;
  const auto state = graph.get_node_state(label);
  EXPECT_TRUE(state.has_value()) << label->debug_text();
  if (!state) return next;
  for (const rg::Edge& edge : (*state)->edges.output_edges()) next.push_back(edge.get_input_node());
  return next;
}

// Whether a path of edges leads from `from` to `to`.
bool runs_before(const rg::RenderGraph& graph, rg::InternedRenderLabel from, rg::InternedRenderLabel to) {
  // The search begins with the successors of `from`, not with `from` itself, so a node runs before
  // itself only if it lies on a cycle.
  std::vector<rg::InternedRenderLabel> stack = successors(graph, from);
  // Visited nodes are not remembered, so a node reached by two routes is expanded twice and a
  // cycle would never end. The cap of 1000 steps stops that; reaching it counts as no path.
  for (std::size_t steps = 0; !stack.empty() && steps < 1000; ++steps) {
    const rg::InternedRenderLabel next = stack.back();
    stack.pop_back();
    if (next == to) return true;
    for (rg::InternedRenderLabel after : successors(graph, next)) stack.push_back(after);
  }
  return false;
}

rg::InternedRenderLabel node(Node3d::Variant variant) { return Node3d(variant).intern(); }

TEST(Core3dPlugin, ACameraWithOnlyCamera3dGetsTheRequiredComponents) {
  // The argument false asks for an app without a render sub-app, so what follows comes from the
  // main-app part of the plugin alone.
  kelvra_app::App app = support::tonemapping_test_app(false);
  app.add_plugins(Core3dPlugin{});
  EXPECT_EQ(Core3dPlugin{}.name(), "kelvra_core_pipeline::core_3d::Core3dPlugin");

  kelvra_ecs::World& world = app.world();
  // Only Camera3d is given. The other components read below must have been added by the spawn as
  // its required components, with their default values.
  const Entity plain = world.spawn(Camera3d{}).id();
  EXPECT_EQ(world.get<DebandDither>(plain)->value, DebandDither::Enabled);
  EXPECT_EQ(world.get<Tonemapping>(plain)->value, Tonemapping::TonyMcMapface);
  ASSERT_NE(world.get<CameraRenderGraph>(plain), nullptr);
  EXPECT_EQ(world.get<CameraRenderGraph>(plain)->field0, Core3d{}.intern());
  EXPECT_NE(world.get<SyncToRenderWorld>(plain), nullptr);
  EXPECT_NE(world.get<kelvra_camera::camera::Camera>(plain), nullptr);

  // Values given at the spawn win over the required defaults. Both differ from the defaults seen
  // above, so an overwrite would show.
  const Entity explicit_values =
      world.spawn(std::tuple{Camera3d{}, DebandDither(DebandDither::Disabled), Tonemapping(Tonemapping::AgX)}).id();
  EXPECT_EQ(world.get<DebandDither>(explicit_values)->value, DebandDither::Disabled);
  EXPECT_EQ(world.get<Tonemapping>(explicit_values)->value, Tonemapping::AgX);

  // Without a render sub-app the build stops after the main-app part.
  EXPECT_EQ(app.get_sub_app_mut(kelvra_render::RenderApp{}), nullptr);
  // The skybox plugin is registered exactly once, even in an app that has no render world.
  EXPECT_EQ(app.get_added_plugins<skybox::SkyboxPlugin>().size(), 1U);
}

TEST(Core3dPlugin, TheRenderWorldGetsThePhaseStoresAndTheFifteenNodeChain) {
  kelvra_app::App app = support::tonemapping_test_app(true);
  app.add_plugins(Core3dPlugin{});
  const kelvra_ecs::World& render = support::render_world(app);
  // A sample of the resources, not the full list: draw function tables and phase stores from the
  // main, prepass and deferred item types.
  EXPECT_TRUE(render.contains_resource<rp::DrawFunctions<Opaque3d>>());
  EXPECT_TRUE(render.contains_resource<rp::DrawFunctions<deferred::AlphaMask3dDeferred>>());
  EXPECT_TRUE(render.contains_resource<rp::ViewBinnedRenderPhases<prepass::Opaque3dPrepass>>());
  EXPECT_TRUE(render.contains_resource<rp::ViewBinnedRenderPhases<deferred::AlphaMask3dDeferred>>());
  EXPECT_TRUE(render.contains_resource<rp::ViewSortedRenderPhases<Transmissive3d>>());
  EXPECT_TRUE(render.contains_resource<rp::ViewSortedRenderPhases<Transparent3d>>());

  const rg::RenderGraph& graph = core_3d_graph(app);
  EXPECT_EQ(graph.nodes().size(), 15U);
  // The order of this array is the order in which the nodes must run. A node added to or moved in
  // the main chain has to be changed here and in the count above.
  const Node3d::Variant chain[] = {
      Node3d::EarlyPrepass,       Node3d::EarlyDeferredPrepass,   Node3d::LatePrepass,
      Node3d::LateDeferredPrepass, Node3d::CopyDeferredLightingId, Node3d::EndPrepasses,
      Node3d::StartMainPass,      Node3d::MainOpaquePass,         Node3d::MainTransmissivePass,
      Node3d::MainTransparentPass, Node3d::EndMainPass,           Node3d::StartMainPassPostProcessing,
      Node3d::Tonemapping,        Node3d::EndMainPassPostProcessing, Node3d::Upscaling};
  // Every node but the last must have one successor, and it must be the next in the array. With 15
  // nodes, 14 such edges and no edge out of Upscaling, the graph is one unbranched line.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    const std::vector<rg::InternedRenderLabel> next = successors(graph, node(chain[i]));
    // Stops the test when the count is wrong, because next[0] below needs an element.
    ASSERT_EQ(next.size(), 1U) << node(chain[i])->debug_text();
    EXPECT_EQ(next[0], node(chain[i + 1])) << node(chain[i])->debug_text();
  }
  EXPECT_TRUE(successors(graph, node(Node3d::Upscaling)).empty());
  // The graph reports each node's concrete type as a name, so the checks compare type names. The
  // label must be in the graph, as its state is used without a test.
  const auto type_of = [&](Node3d::Variant label) {
    return std::string((*graph.get_node_state(node(label)))->type_name);
  };
  EXPECT_EQ(type_of(Node3d::EndPrepasses), kelvra_ecs::full_type_name<rg::EmptyNode>());
  // These types are written as text and completed below with the runner's name, so renaming a node
  // or its namespace means editing the strings too. The first becomes a ViewNodeRunner of
  // kelvra_core_pipeline::prepass::node::EarlyPrepassNode.
  const std::tuple<Node3d::Variant, const char*> prepass_nodes[] = {
      {Node3d::EarlyPrepass, "prepass::node::EarlyPrepassNode"},
      {Node3d::LatePrepass, "prepass::node::LatePrepassNode"},
      {Node3d::EarlyDeferredPrepass, "deferred::node::EarlyDeferredGBufferPrepassNode"},
      {Node3d::LateDeferredPrepass, "deferred::node::LateDeferredGBufferPrepassNode"}};
  for (const auto& [label, node_type] : prepass_nodes) {
    EXPECT_EQ(type_of(label),
              std::string("kelvra_render::render_graph::ViewNodeRunner<kelvra_core_pipeline::") + node_type + ">");
  }
  EXPECT_EQ(type_of(Node3d::MainOpaquePass), kelvra_ecs::full_type_name<rg::ViewNodeRunner<MainOpaquePass3dNode>>());
  EXPECT_EQ(type_of(Node3d::MainTransmissivePass),
            kelvra_ecs::full_type_name<rg::ViewNodeRunner<MainTransmissivePass3dNode>>());
  EXPECT_EQ(type_of(Node3d::MainTransparentPass),
            kelvra_ecs::full_type_name<rg::ViewNodeRunner<MainTransparentPass3dNode>>());
  EXPECT_EQ(type_of(Node3d::Upscaling), kelvra_ecs::full_type_name<rg::ViewNodeRunner<upscaling::UpscalingNode>>());
  EXPECT_EQ(type_of(Node3d::CopyDeferredLightingId),
            "kelvra_render::render_graph::ViewNodeRunner<"
            "kelvra_core_pipeline::deferred::copy_lighting_id::CopyDeferredLightingIdNode>");
}

// The two plugins that add to the graph after it, as the core pipeline plugin adds them.
TEST(Core3dPlugin, TheLaterChainsSlotInAndTheSharedEdgeIsAddedOnce) {
  kelvra_app::App app = support::tonemapping_test_app(true);
  app.add_plugins(Core3dPlugin{});
  app.add_plugins(oit::OrderIndependentTransparencyPlugin{}, experimental::mip_generation::MipGenerationPlugin{});
  const rg::RenderGraph& graph = core_3d_graph(app);
  // The 15 nodes of the main chain plus three: the OIT resolve pass and the early and late depth
  // downsampling.
  EXPECT_EQ(graph.nodes().size(), 18U);

  const rg::InternedRenderLabel oit_resolve = oit::OitResolvePass{}.intern();
  // The pairs are tested as paths, not as direct edges, because some nodes now have several
  // successors. EarlyDeferredPrepass, for one, leads to LatePrepass both directly and through
  // EarlyDownsampleDepth.
  const std::tuple<rg::InternedRenderLabel, rg::InternedRenderLabel> before[] = {
      {node(Node3d::EarlyPrepass), node(Node3d::EarlyDeferredPrepass)},
      {node(Node3d::EarlyDeferredPrepass), node(Node3d::EarlyDownsampleDepth)},
      {node(Node3d::EarlyDownsampleDepth), node(Node3d::LatePrepass)},
      {node(Node3d::MainTransparentPass), oit_resolve},
      {oit_resolve, node(Node3d::EndMainPass)},
      {node(Node3d::StartMainPassPostProcessing), node(Node3d::LateDownsampleDepth)},
      {node(Node3d::LateDownsampleDepth), node(Node3d::EndMainPassPostProcessing)},
      {node(Node3d::EndMainPassPostProcessing), node(Node3d::Upscaling)},
  };
  for (const auto& [first, second] : before) {
    EXPECT_TRUE(runs_before(graph, first, second)) << first->debug_text() << " -> " << second->debug_text();
    // The reverse must fail too. If both directions held, the two nodes would lie on a cycle and
    // have no order.
    EXPECT_FALSE(runs_before(graph, second, first)) << second->debug_text() << " -> " << first->debug_text();
  }

  // The same node type is used in two places and told apart by its stored label, which must match
  // the label it is registered under.
  for (const Node3d::Variant place : {Node3d::EarlyDownsampleDepth, Node3d::LateDownsampleDepth}) {
    const auto state = graph.get_node_state(node(place));
    ASSERT_TRUE(state.has_value());
    // The node is stored behind a general interface. as_any gives null for another type, so the
    // check after it also proves the type.
    const auto* downsample = (*state)->node->as_any<experimental::mip_generation::DownsampleDepthNode>();
    ASSERT_NE(downsample, nullptr) << Node3d(place).debug_text();
    EXPECT_EQ(downsample->label(), Node3d(place).debug_text());
  }

  // EarlyDeferredPrepass -> LatePrepass was named by both chains.
  std::size_t to_late_prepass = 0;
  // A path check cannot see a doubled edge, so the direct edges are counted. Had each chain added
  // its own, the total would be 2.
  for (rg::InternedRenderLabel next : successors(graph, node(Node3d::EarlyDeferredPrepass)))
    to_late_prepass += next == node(Node3d::LatePrepass) ? 1 : 0;
  EXPECT_EQ(to_late_prepass, 1U);
}

TEST(Core3dPlugin, RemovingCamera3dReplacesTheRenderTwin) {
  kelvra_app::App app = support::tonemapping_test_app(true);
  app.add_plugins(Core3dPlugin{});
  // Made by the mesh preprocessing plugin in a full app.
  support::render_world(app).insert_resource(kelvra_render::batching::GpuPreprocessingSupport{});
  // Made by the core pipeline plugin in a full app; the sky prepass's start-up reads it.
  support::render_world(app).init_resource<FullscreenShader>();
  // The test drives the app by hand, so it completes the plugins' set-up itself. The two resources
  // above have to be in place before this.
  app.finish();
  app.cleanup();
  Camera3d settings;
  settings.screen_space_specular_transmission_steps = 3;
  const Entity camera = app.world().spawn(settings).id();
  app.update();
  // The twin is the render-world entity that stands for the camera. Its id is kept so that it can
  // be compared after the removal.
  const Entity twin = app.world().get<RenderEntity>(camera)->id();
  kelvra_ecs::World& render = support::render_world(app);
  ASSERT_NE(render.get<Camera3d>(twin), nullptr);
  EXPECT_EQ(render.get<Camera3d>(twin)->screen_space_specular_transmission_steps, 3U);

  // The twin itself is not touched here. The new value must reach it through the next update, on
  // the same render entity.
  app.world().get_mut<Camera3d>(camera)->screen_space_specular_transmission_steps = 5;
  app.update();
  EXPECT_EQ(render.get<Camera3d>(twin)->screen_space_specular_transmission_steps, 5U);

  // The camera entity stays and loses only Camera3d. The render side answers by dropping the whole
  // twin and making a new one, so whatever else was attached to the old twin goes with it.
  app.world().entity_mut(camera).remove<Camera3d>();
  app.update();
  const Entity new_twin = app.world().get<RenderEntity>(camera)->id();
  EXPECT_NE(new_twin, twin);
  EXPECT_FALSE(render.get_entity(twin).has_value());
  // The replacement starts without Camera3d, since the main entity no longer has one to copy.
  EXPECT_EQ(render.get<Camera3d>(new_twin), nullptr);
}

}  // namespace kelvra_core_pipeline::core_3d::core_3d_plugin_test
