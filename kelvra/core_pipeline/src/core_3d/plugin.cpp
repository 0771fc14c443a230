// The core 3D plugin: the required components of `Camera3d`, its extraction, the 3D phase stores and
// the `Core3d` graph.

#include "kelvra_core_pipeline/core_3d/plugin.hpp"

#include <optional>

#include <fmt/format.h>

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/view/view_target_systems.hpp>
#include <platform/base/panic.hpp>

#include "kelvra_core_pipeline/core_3d/camera_phases.hpp"
#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/core_3d/main_opaque_pass_3d_node.hpp"
#include "kelvra_core_pipeline/core_3d/main_transmissive_pass_3d_node.hpp"
#include "kelvra_core_pipeline/core_3d/main_transparent_pass_3d_node.hpp"
#include "kelvra_core_pipeline/core_3d/phase_items.hpp"
// The transmissive pass node's runner needs the complete view component.
#include "kelvra_core_pipeline/core_3d/transmission_texture.hpp"
#include "kelvra_core_pipeline/core_3d/view_textures.hpp"
#include "kelvra_core_pipeline/deferred/copy_lighting_id.hpp"
#include "kelvra_core_pipeline/deferred/copy_lighting_id_node.hpp"
#include "kelvra_core_pipeline/deferred/node.hpp"
// The lighting-id copy node's runner needs its complete view components.
#include <kelvra_render/view/view_target.hpp>
#include "kelvra_core_pipeline/deferred/phase_items.hpp"
#include "kelvra_core_pipeline/prepass/node.hpp"
#include "kelvra_core_pipeline/prepass/phase_items.hpp"
#include "kelvra_core_pipeline/prepass/prepare_textures.hpp"
#include "kelvra_core_pipeline/prepass/previous_view.hpp"
#include "kelvra_core_pipeline/prepass/view_prepass_textures.hpp"
#include "kelvra_core_pipeline/skybox/plugin.hpp"
#include "kelvra_core_pipeline/skybox/prepass.hpp"
#include "kelvra_core_pipeline/tonemapping/node.hpp"
#include "kelvra_core_pipeline/tonemapping/settings.hpp"
#include "kelvra_core_pipeline/upscaling/node.hpp"

// `Camera3d` reaches the render world as itself, from cameras only.
template <>
struct kelvra_render::extract_component::ExtractComponent<kelvra_camera::components::Camera3d>
    : CopyExtractComponent<kelvra_camera::components::Camera3d> {
  using Filter = kelvra_ecs::With<kelvra_camera::camera::Camera>;
};

namespace kelvra_core_pipeline::core_3d {

namespace plugin {

// Turns a failed registration into a panic that carries the error's text. It accepts any result
// that tests as a bool and has a formattable `error()`.
template <class E>
void require_or_panic(E&& registered) {
  if (!registered) {
    platform::base::panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", registered.error()));
  }
}

}  // namespace plugin

// Wires up 3D rendering in two halves. The main-world half sets the required components, the
// extraction and the MSAA check. The render half fills the render sub-app with resources first,
// then systems, then the graph, where the sub-graph is added before its nodes and the nodes before
// the edges that name them.
void Core3dPlugin::build(kelvra_app::App& app) {
  using deferred::AlphaMask3dDeferred;
  using deferred::Opaque3dDeferred;
  using graph::Core3d;
  using graph::Node3d;
  using kelvra_camera::components::Camera3d;
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_render::camera::CameraRenderGraph;
  using prepass::AlphaMask3dPrepass;
  using prepass::Opaque3dPrepass;
  using tonemapping::DebandDither;
  using tonemapping::Tonemapping;
  namespace rp = kelvra_render::render_phase;
  namespace rg = kelvra_render::render_graph;
  using RenderSystems = kelvra_render::RenderSystems;

  kelvra_ecs::World& world = app.world();
  // A refused registration stops the build here, since a camera lacking one of these three
  // components would not be set up for the graph below.
  plugin::require_or_panic(world.try_register_required_components_with<Camera3d, DebandDither>(
      [] { return DebandDither(DebandDither::Enabled); }));
  // This is what ties a `Camera3d` to the sub-graph added further down: both sides use the
  // `Core3d` label, so a change to one has to be made to the other.
  plugin::require_or_panic(world.try_register_required_components_with<Camera3d, CameraRenderGraph>(
      [] { return CameraRenderGraph(Core3d{}); }));
  plugin::require_or_panic(
      world.try_register_required_components_with<Camera3d, Tonemapping>([] { return Tonemapping{}; }));

  // The `ExtractComponent` specialisation for `Camera3d` has to be declared before this line
  // instantiates the plugin, or the program would be ill-formed.
  app.add_plugins(skybox::SkyboxPlugin{},
                  kelvra_render::extract_component::ExtractComponentPlugin<Camera3d>(false));
  // Added before the render sub-app is looked up, so the check is scheduled in the main world even
  // when nothing renders.
  app.add_systems(kelvra_app::PostUpdate{}, check_msaa_system());

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // An app without a render sub-app keeps the main-world setup above and skips the rest.
  if (render_app == nullptr) return;

  kelvra_ecs::World& render_world = render_app->world();
  // One draw function registry for each of the eight item types: four for the main passes, two for
  // the prepass and two for the deferred prepass.
  render_world.init_resource<rp::DrawFunctions<Opaque3d>>();
  render_world.init_resource<rp::DrawFunctions<AlphaMask3d>>();
  render_world.init_resource<rp::DrawFunctions<Transmissive3d>>();
  render_world.init_resource<rp::DrawFunctions<Transparent3d>>();
  render_world.init_resource<rp::DrawFunctions<Opaque3dPrepass>>();
  render_world.init_resource<rp::DrawFunctions<AlphaMask3dPrepass>>();
  render_world.init_resource<rp::DrawFunctions<Opaque3dDeferred>>();
  render_world.init_resource<rp::DrawFunctions<AlphaMask3dDeferred>>();
  // Opaque and alpha-masked items are binned in the main pass, the prepass and the deferred
  // prepass alike, so these six stores never go through `sort_phase_system`.
  render_world.init_resource<rp::ViewBinnedRenderPhases<Opaque3d>>();
  render_world.init_resource<rp::ViewBinnedRenderPhases<AlphaMask3d>>();
  render_world.init_resource<rp::ViewBinnedRenderPhases<Opaque3dPrepass>>();
  render_world.init_resource<rp::ViewBinnedRenderPhases<AlphaMask3dPrepass>>();
  render_world.init_resource<rp::ViewBinnedRenderPhases<Opaque3dDeferred>>();
  render_world.init_resource<rp::ViewBinnedRenderPhases<AlphaMask3dDeferred>>();
  // The transmissive and transparent nodes look these stores up by type and return quietly when
  // one is absent, so losing a line here would silence a pass without an error. The depth and
  // transmission preparations also take both as resources, next to the two binned main stores.
  render_world.init_resource<rp::ViewSortedRenderPhases<Transmissive3d>>();
  render_world.init_resource<rp::ViewSortedRenderPhases<Transparent3d>>();

  render_app->add_systems(kelvra_render::ExtractSchedule{}, extract_core_3d_camera_phases_system());
  render_app->add_systems(kelvra_render::ExtractSchedule{}, extract_camera_prepass_phase_system());

  // One group, no chain: ordered only by their sets and the one explicit ordering.
  const RenderSystems phase_sort(RenderSystems::PhaseSort);
  const RenderSystems prepare_resources(RenderSystems::PrepareResources);
  // Position in the group orders nothing, which is why the occlusion culling setup names
  // `prepare_view_targets` explicitly. The depth and transmission preparations both take the
  // texture cache mutably, so they cannot overlap, but either may come first. Neither may rely on
  // the other's result.
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::group(
          into_configs(into_system<&rp::sort_phase_system<Transmissive3d>>()).in_set(phase_sort),
          into_configs(into_system<&rp::sort_phase_system<Transparent3d>>()).in_set(phase_sort),
          configure_occlusion_culling_view_targets_system()
              .in_set(RenderSystems(RenderSystems::ManageViews))
              .after(kelvra_ecs::system_type_set<&kelvra_render::view::prepare_view_targets>()),
          prepare_core_3d_depth_textures_system().in_set(prepare_resources),
          prepare_core_3d_transmission_textures_system().in_set(prepare_resources),
          into_configs(into_system<&prepass::prepare_prepass_textures>()).in_set(prepare_resources)));

  using Ext = rg::RenderGraphExt;
  // Nodes and edges below are all filed under this sub-graph's label, so it is added ahead of
  // them.
  Ext::add_render_sub_graph(*render_app, Core3d{});
  // `ViewNodeRunner` adapts a node whose `run` takes one view's components, as the `Item view`
  // parameter of the transmissive and transparent nodes shows. The order of these calls does not
  // decide the order of execution; the edges at the end do.
  Ext::add_render_graph_node<rg::ViewNodeRunner<prepass::node::EarlyPrepassNode>>(*render_app, Core3d{},
                                                                                  Node3d(Node3d::EarlyPrepass));
  Ext::add_render_graph_node<rg::ViewNodeRunner<prepass::node::LatePrepassNode>>(*render_app, Core3d{},
                                                                                 Node3d(Node3d::LatePrepass));
  Ext::add_render_graph_node<rg::ViewNodeRunner<deferred::node::EarlyDeferredGBufferPrepassNode>>(
      *render_app, Core3d{}, Node3d(Node3d::EarlyDeferredPrepass));
  Ext::add_render_graph_node<rg::ViewNodeRunner<deferred::node::LateDeferredGBufferPrepassNode>>(
      *render_app, Core3d{}, Node3d(Node3d::LateDeferredPrepass));
  Ext::add_render_graph_node<rg::ViewNodeRunner<deferred::copy_lighting_id::CopyDeferredLightingIdNode>>(
      *render_app, Core3d{}, Node3d(Node3d::CopyDeferredLightingId));
  // `EndPrepasses` and `StartMainPass` do no work themselves. They are fixed points that other
  // nodes can be ordered against without naming the passes on either side.
  Ext::add_render_graph_node<rg::EmptyNode>(*render_app, Core3d{}, Node3d(Node3d::EndPrepasses));
  Ext::add_render_graph_node<rg::EmptyNode>(*render_app, Core3d{}, Node3d(Node3d::StartMainPass));
  Ext::add_render_graph_node<rg::ViewNodeRunner<MainOpaquePass3dNode>>(*render_app, Core3d{},
                                                                        Node3d(Node3d::MainOpaquePass));
  Ext::add_render_graph_node<rg::ViewNodeRunner<MainTransmissivePass3dNode>>(*render_app, Core3d{},
                                                                              Node3d(Node3d::MainTransmissivePass));
  Ext::add_render_graph_node<rg::ViewNodeRunner<MainTransparentPass3dNode>>(*render_app, Core3d{},
                                                                             Node3d(Node3d::MainTransparentPass));
  // Empty markers again: this one closes the main passes, and the next opens the post-processing
  // stretch, with tonemapping between it and its end marker.
  Ext::add_render_graph_node<rg::EmptyNode>(*render_app, Core3d{}, Node3d(Node3d::EndMainPass));
  Ext::add_render_graph_node<rg::EmptyNode>(*render_app, Core3d{}, Node3d(Node3d::StartMainPassPostProcessing));
  Ext::add_render_graph_node<rg::ViewNodeRunner<tonemapping::TonemappingNode>>(*render_app, Core3d{},
                                                                                Node3d(Node3d::Tonemapping));
  Ext::add_render_graph_node<rg::EmptyNode>(*render_app, Core3d{}, Node3d(Node3d::EndMainPassPostProcessing));
  Ext::add_render_graph_node<rg::ViewNodeRunner<upscaling::UpscalingNode>>(*render_app, Core3d{},
                                                                            Node3d(Node3d::Upscaling));

  // Lists all fifteen nodes in running order, each one before the next. The early deferred prepass
  // falls between the early and the late prepass, unlike in the registrations above. The opaque
  // pass has to precede the transmissive one, which copies the main texture and would otherwise
  // miss the opaque scene. Transparent items come after both, so they blend over the result but
  // are absent from the transmission copies. A new node placed in this chain needs its
  // registration above as well.
  Ext::add_render_graph_edges(
      *render_app, Core3d{}, Node3d(Node3d::EarlyPrepass), Node3d(Node3d::EarlyDeferredPrepass),
      Node3d(Node3d::LatePrepass), Node3d(Node3d::LateDeferredPrepass), Node3d(Node3d::CopyDeferredLightingId),
      Node3d(Node3d::EndPrepasses), Node3d(Node3d::StartMainPass), Node3d(Node3d::MainOpaquePass),
      Node3d(Node3d::MainTransmissivePass), Node3d(Node3d::MainTransparentPass), Node3d(Node3d::EndMainPass),
      Node3d(Node3d::StartMainPassPostProcessing), Node3d(Node3d::Tonemapping),
      Node3d(Node3d::EndMainPassPostProcessing), Node3d(Node3d::Upscaling));
}

}  // namespace kelvra_core_pipeline::core_3d
