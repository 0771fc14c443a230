// The core 2D plugin and its systems: the required components of `Camera2d`, its copy to the
// render world, the per-view phases, the per-target depth textures and the `Core2d` graph.
#include "kelvra_core_pipeline/core_2d/plugin.hpp"
#include "kelvra_core_pipeline/core_2d/systems.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/node.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/descriptors.hpp>

#include "kelvra_core_pipeline/core_2d/graph.hpp"
#include "kelvra_core_pipeline/core_2d/main_pass_nodes.hpp"
#include "kelvra_core_pipeline/tonemapping/node.hpp"
#include "kelvra_core_pipeline/tonemapping/settings.hpp"
#include "kelvra_core_pipeline/upscaling/node.hpp"
#include "../texture_keys.hpp"

// `Camera2d` reaches the render world as itself, from cameras only.
template <>
struct kelvra_render::extract_component::ExtractComponent<kelvra_camera::components::Camera2d>
    : CopyExtractComponent<kelvra_camera::components::Camera2d> {
  using Filter = kelvra_ecs::With<kelvra_camera::camera::Camera>;
};

namespace kelvra_core_pipeline::core_2d {

namespace core_2d_detail {

namespace rp = kelvra_render::render_phase;

// Stops the program with the error's text when a registration failed, so that a refused required
// component cannot go unnoticed at start-up.
template <class E>
void require_or_panic(E&& registered) {
  if (!registered) {
    platform::base::panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", registered.error()));
  }
}

}  // namespace core_2d_detail

// Keeps the three phase maps in step with the active 2D cameras: after a run, a view has an entry
// in each map exactly when its camera is active. `prepare_core_2d_depth_textures` relies on this
// to tell which views are 2D.
void extract_core_2d_camera_phases(
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewSortedRenderPhases<Transparent2d>> transparent_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque2d>> opaque_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<AlphaMask2d>> alpha_mask_phases,
    kelvra_render::Extract<ExtractCamera2dPhasesQuery> cameras,
    kelvra_ecs::Local<platform::base::HashSet<kelvra_render::RetainedViewEntity>> live_views) {
  // The set is a `Local` and outlives the run. Without the clearing, a camera switched off since
  // the last frame would still count as live and keep its phases.
  live_views->clear();
  for (auto [entity, camera] : cameras->iter()) {
    if (!camera.is_active) continue;
    // Built from the main-world entity, with a placeholder for the second entity and subview 0. It
    // has to equal the `retained_view_entity` of the extracted view, by which the depth system
    // looks the phases up.
    const kelvra_render::RetainedViewEntity view{kelvra_render::sync_world::MainEntity{entity},
                                                 kelvra_ecs::PLACEHOLDER, 0};
    transparent_phases->insert_or_clear(view);
    opaque_phases->prepare_for_new_frame(view, core_2d_detail::rp::InstanceBuildMode::CpuBuilt);
    alpha_mask_phases->prepare_for_new_frame(view, core_2d_detail::rp::InstanceBuildMode::CpuBuilt);
    live_views->insert(view);
  }
  // Drops the entries of cameras that were despawned or switched off. If A and B had phases last
  // frame and only A is active now, the set holds A and all three maps lose B; with no active
  // camera they end up empty.
  transparent_phases->retain_views(*live_views);
  opaque_phases->retain_views(*live_views);
  alpha_mask_phases->retain_views(*live_views);
}

// Gives each 2D view a depth texture, shared between views with the same target and sample count.
// Two cameras on one window at 4 samples share one texture; a third on that window at 1 sample
// gets its own.
void prepare_core_2d_depth_textures(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::texture::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transparent2d>> transparent_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque2d>> opaque_phases,
    Core2dDepthTextureViews views) {
  namespace gpu = platform::gpu;
  namespace tk = texture_keys;
  // The depth textures of one run, by (target, sample count).
  platform::base::HashMap<tk::TargetKey, std::optional<kelvra_render::texture::CachedTexture>> textures;
  for (auto [entity, camera, view, msaa] : views.iter()) {
    // Leaves out views that are not active 2D cameras. The alpha-mask phases need no test, since
    // the extraction adds and drops their entries together with these two.
    if (opaque_phases->get(view.retained_view_entity) == nullptr ||
        transparent_phases->get(view.retained_view_entity) == nullptr)
      continue;
    // Without a known target size no texture can be described, so the view goes without one.
    if (!camera.target_pixel_size) continue;
    const std::uint32_t samples = msaa.samples();
    // The sample count is part of the key because all attachments of a render pass must have the
    // same count. The size is not: the first view with a key decides it.
    tk::TargetKey key{camera.target, samples};
    auto found = textures.find(key);
    if (found == textures.end()) {
      auto made = texture_cache->get(*render_device, tk::texture_descriptor("view_depth_texture",
                                                                            *camera.target_pixel_size, samples,
                                                                            gpu::TextureFormat::Depth32Float,
                                                                            gpu::TextureUsages::RENDER_ATTACHMENT));
      if (!made) [[unlikely]] {
        kelvra_render::texture::warn_refused(
            "kelvra_core_pipeline::core_2d",
            fmt::format("the depth of camera {}", view.retained_view_entity.main_entity.entity), made.error());
      }
      // A refusal is stored too, as an empty optional. Later views with the same key then find it
      // and neither ask again nor repeat the warning in this run. `key` is moved from here and
      // must not be read afterwards.
      found = textures.try_emplace(std::move(key), made ? std::optional(std::move(*made)) : std::nullopt).first;
    }
    if (!found->second) [[unlikely]] continue;
    // The map keeps its texture for later views with the same key. The component appears on the
    // view when the commands are applied.
    commands.entity(entity).insert(kelvra_render::view::ViewDepthTexture(*found->second, 0.0F));
  }
}

// Sets up the main world first, then, if there is a render sub-app, its resources, systems and
// graph. Within the graph the order matters: the sub-graph, then its nodes, then the edges that
// name them.
void Core2dPlugin::build(kelvra_app::App& app) {
  using kelvra_camera::components::Camera2d;
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_render::camera::CameraRenderGraph;
  using tonemapping::DebandDither;
  using tonemapping::Tonemapping;
  namespace rp = kelvra_render::render_phase;
  namespace rg = kelvra_render::render_graph;
  using graph::Core2d;
  using graph::Node2d;

  kelvra_ecs::World& world = app.world();
  // A required component is filled in only when the entity lacks it, so a camera spawned with its
  // own `DebandDither`, graph or `Tonemapping` keeps that value.
  core_2d_detail::require_or_panic(
      world.try_register_required_components_with<Camera2d, DebandDither>([] { return DebandDither{}; }));
  core_2d_detail::require_or_panic(world.try_register_required_components_with<Camera2d, CameraRenderGraph>(
      [] { return CameraRenderGraph(Core2d{}); }));
  // Spelled out because a default-constructed `Tonemapping` is `TonyMcMapface`. With `None`, the
  // tonemapping node skips a 2D camera unless the application chooses a method.
  core_2d_detail::require_or_panic(world.try_register_required_components_with<Camera2d, Tonemapping>(
      [] { return Tonemapping(Tonemapping::None); }));

  app.add_plugins(kelvra_render::extract_component::ExtractComponentPlugin<Camera2d>(false));

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // Without a render sub-app the main-world registrations above still hold, and nothing further is
  // needed.
  if (render_app == nullptr) return;

  kelvra_ecs::World& render_world = render_app->world();
  render_world.init_resource<rp::DrawFunctions<Opaque2d>>();
  render_world.init_resource<rp::DrawFunctions<AlphaMask2d>>();
  render_world.init_resource<rp::DrawFunctions<Transparent2d>>();
  // The extraction and depth systems added below take these maps as parameters, so the maps must
  // exist before either runs.
  render_world.init_resource<rp::ViewSortedRenderPhases<Transparent2d>>();
  render_world.init_resource<rp::ViewBinnedRenderPhases<Opaque2d>>();
  render_world.init_resource<rp::ViewBinnedRenderPhases<AlphaMask2d>>();

  // Belongs in the extract schedule because it reads the cameras from the main world while writing
  // to render-world resources.
  render_app->add_systems(kelvra_render::ExtractSchedule{}, into_system<&extract_core_2d_camera_phases>());
  // One group, unordered between the two.
  render_app->add_systems(kelvra_render::Render{},
                          into_configs(into_system<&rp::sort_phase_system<Transparent2d>>())
                              .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::PhaseSort)));
  render_app->add_systems(kelvra_render::Render{},
                          into_configs(into_system<&prepare_core_2d_depth_textures>())
                              .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::PrepareResources)));

  using Ext = rg::RenderGraphExt;
  Ext::add_render_sub_graph(*render_app, Core2d{});
  // The empty nodes do no work; they are fixed points in the graph against which other passes can
  // be ordered.
  Ext::add_render_graph_node<rg::EmptyNode>(*render_app, Core2d{}, Node2d(Node2d::StartMainPass));
  Ext::add_render_graph_node<rg::ViewNodeRunner<MainOpaquePass2dNode>>(*render_app, Core2d{},
                                                                        Node2d(Node2d::MainOpaquePass));
  Ext::add_render_graph_node<rg::ViewNodeRunner<MainTransparentPass2dNode>>(*render_app, Core2d{},
                                                                             Node2d(Node2d::MainTransparentPass));
  Ext::add_render_graph_node<rg::EmptyNode>(*render_app, Core2d{}, Node2d(Node2d::EndMainPass));
  Ext::add_render_graph_node<rg::EmptyNode>(*render_app, Core2d{}, Node2d(Node2d::StartMainPassPostProcessing));
  // Does its work only for views with a method other than `None`; it then leaves its result in the
  // view's new current main texture.
  Ext::add_render_graph_node<rg::ViewNodeRunner<tonemapping::TonemappingNode>>(*render_app, Core2d{},
                                                                                Node2d(Node2d::Tonemapping));
  Ext::add_render_graph_node<rg::EmptyNode>(*render_app, Core2d{}, Node2d(Node2d::EndMainPassPostProcessing));
  Ext::add_render_graph_node<rg::ViewNodeRunner<upscaling::UpscalingNode>>(*render_app, Core2d{},
                                                                            Node2d(Node2d::Upscaling));
  // Chains the eight labels in the order given, which makes seven edges; adding nodes alone sets
  // no order. Upscaling has to come after tonemapping because it reads whichever main texture is
  // current: run earlier, it would copy the image before tonemapping to the output.
  Ext::add_render_graph_edges(*render_app, Core2d{}, Node2d(Node2d::StartMainPass), Node2d(Node2d::MainOpaquePass),
                              Node2d(Node2d::MainTransparentPass), Node2d(Node2d::EndMainPass),
                              Node2d(Node2d::StartMainPassPostProcessing), Node2d(Node2d::Tonemapping),
                              Node2d(Node2d::EndMainPassPostProcessing), Node2d(Node2d::Upscaling));
}

}  // namespace kelvra_core_pipeline::core_2d
