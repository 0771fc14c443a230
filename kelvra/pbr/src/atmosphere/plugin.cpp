// The atmosphere plugin: the embedded shaders, the extraction of the atmosphere's components and,
// on a GPU that can run its passes, the render side: resources, systems and the three nodes of
// `Core3d`.

#include "kelvra_pbr/atmosphere/plugin.hpp"

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/environment.hpp"
#include "kelvra_pbr/atmosphere/node.hpp"
#include "kelvra_pbr/atmosphere/resources.hpp"
#include "kelvra_pbr/atmosphere/shaders.hpp"
#include "kelvra_pbr/atmosphere/transforms.hpp"
#include "kelvra_pbr/render/left_out.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/gpu/format.hpp>
#include <platform/gpu/types.hpp>
#include <platform/log/log.hpp>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvra_pbr::atmosphere {

namespace plugin_detail {

// Main-world resource: the strong handles of the four shader libraries, held for the whole run so
// that every shader importing them can be composed.
struct AtmosphereShaderLibraries {
  // Dropping these handles could let the libraries be unloaded while entry shaders still import
  // them.
  std::vector<kelvra_asset::Handle<kelvra_shader::Shader>> handles;
};

}  // namespace plugin_detail

// The usages of a GPU texture are fixed when it is created, so the bit has to be on the camera
// before its depth texture is made; the plugin puts this system in ManageViews. Without the bit
// the depth view could not be bound at 13 in the sky bind group.
void configure_camera_depth_usages(
    kelvra_ecs::Query<
        kelvra_ecs::Mut<kelvra_camera::components::Camera3d>,
        std::tuple<kelvra_ecs::Changed<kelvra_camera::components::Camera3d>, kelvra_ecs::With<Atmosphere>>>
        cameras) {
  // The sky pass loads the depth of each pixel; the other usage bits stay as they are.
  constexpr auto TEXTURE_BINDING = static_cast<std::uint32_t>(platform::gpu::TextureUsages::TEXTURE_BINDING);
  // Setting the bit with OR gives the same result however often it runs, and a camera whose
  // component is written anew passes the `Changed` filter and gets it again.
  for (kelvra_ecs::Mut<kelvra_camera::components::Camera3d> camera : cameras.iter())
    camera->depth_texture_usages.field0 |= TEXTURE_BINDING;
}

// Checks the main-world values and acts on the matching render-world entity, so the user's
// components stay as they are and the atmosphere returns once its values are finite again.
void leave_out_non_finite_atmosphere(kelvra_ecs::Commands commands,
                                     kelvra_render::Extract<AtmosphereGuardQuery> atmospheres,
                                     kelvra_ecs::Local<kelvra_ecs::EntityHashSet> named) {
  using kelvra_render::extract_component::DynamicUniformIndex;
  atmospheres->for_each([&](kelvra_ecs::Entity camera, const kelvra_render::sync_world::RenderEntity& twin,
                            const Atmosphere& atmosphere, const AtmosphereSettings* settings) {
    const bool bad = !is_finite(atmosphere, settings);
    // Asked for good values as well as bad ones, with `named` kept from run to run, so the helper
    // can tell a camera it has already dealt with from a new one.
    if (!kelvra_pbr::render::left_out_for_bad_value(bad, camera, *named, LOG_TARGET, "Atmosphere of camera")) return;
    // The render-world entity may not exist, in which case there is nothing to take away.
    if (auto found = commands.get_entity(twin.id())) {
      // Takes off the extracted components and also what later systems derived from them in
      // earlier frames. Left behind, an old bind group or pipeline id would let the view go on
      // matching the queries of the nodes and draw with outdated data. A new per-view atmosphere
      // component belongs in this list too.
      found->remove<std::tuple<Atmosphere, GpuAtmosphereSettings, DynamicUniformIndex<Atmosphere>,
                               DynamicUniformIndex<GpuAtmosphereSettings>, AtmosphereTextures, AtmosphereBindGroups,
                               RenderSkyPipelineId, AtmosphereTransformsOffset>>();
    }
  });
}

// Gives the first lack found, or nullopt when the passes can run. It depends on its two arguments
// alone, so it can be tried without a GPU, and the returned views point at string literals that
// outlive any caller.
std::optional<std::string_view> atmosphere_unsupported_reason(
    const platform::gpu::DownlevelCapabilities& downlevel,
    const platform::gpu::TextureFormatFeatures& rgba16float) {
  if (!platform::gpu::contains(downlevel.flags, platform::gpu::DownlevelFlags::COMPUTE_SHADERS))
    return "AtmospherePlugin not loaded. GPU lacks support for compute shaders.";
  // The four tables and the probes' maps are written as Rgba16Float storage textures, so sampling
  // support for the format is not enough.
  if (!platform::gpu::contains(rgba16float.allowed_usages, platform::gpu::TextureUsages::STORAGE_BINDING)) {
    return "AtmospherePlugin not loaded. GPU lacks support: TextureFormat::Rgba16Float does not support "
           "TextureUsages::STORAGE_BINDING.";
  }
  return std::nullopt;
}

// Sets up what does not need to know the GPU: shader sources, extraction and the main-world probe
// system. The parts that depend on the adapter wait for finish(), so on a GPU without support the
// components are still extracted but no pass uses them.
void AtmospherePlugin::build(kelvra_app::App& app) {
  using kelvra_render::extract_component::ExtractComponentPlugin;
  using kelvra_render::extract_component::UniformComponentPlugin;

  // The libraries, loaded for the whole run, in the order types, functions, morvane functions,
  // bindings.
  plugin_detail::AtmosphereShaderLibraries libraries;
  for (const std::string_view file :
       {TYPES_SHADER_FILE, FUNCTIONS_SHADER_FILE, MORVANE_FUNCTIONS_SHADER_FILE, BINDINGS_SHADER_FILE}) {
    // Embedding comes with loading here, because no pipeline asks for a library by itself; it is
    // reached through the imports of other shaders.
    libraries.handles.push_back(
        kelvra_render::embed_and_load_shader(app, SHADER_NAMESPACE, file, atmosphere_shader_source(file)));
  }
  app.world().insert_resource(std::move(libraries));
  // The entry shaders, loaded by the pipelines that use them.
  for (const std::string_view file :
       {TRANSMITTANCE_LUT_SHADER_FILE, MULTISCATTERING_LUT_SHADER_FILE, SKY_VIEW_LUT_SHADER_FILE,
        AERIAL_VIEW_LUT_SHADER_FILE, RENDER_SKY_SHADER_FILE, ENVIRONMENT_SHADER_FILE}) {
    // Embedded without loading: the handle is made later from the same namespace and file name,
    // when the pipeline description is built.
    kelvra_render::embed_shader(app, SHADER_NAMESPACE, file, atmosphere_shader_source(file));
  }

  // Every matching entity is extracted, visible or not.
  app.add_plugins(ExtractComponentPlugin<Atmosphere>());
  app.add_plugins(ExtractComponentPlugin<GpuAtmosphereSettings>());
  app.add_plugins(ExtractComponentPlugin<environment::AtmosphereEnvironmentMap>());
  // These two provide the shared uniform buffers and each view's DynamicUniformIndex, which the
  // nodes pass as offsets 0 and 1.
  app.add_plugins(UniformComponentPlugin<Atmosphere>());
  app.add_plugins(UniformComponentPlugin<GpuAtmosphereSettings>());
  // An app without rendering has no render sub-app, and the rest of the plugin still builds.
  if (kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{})) {
    render_app->add_systems(kelvra_render::ExtractSchedule{}, kelvra_ecs::into_system<&leave_out_non_finite_atmosphere>());
  }

  app.add_systems(kelvra_app::Update{},
                  kelvra_ecs::into_system<&environment::prepare_atmosphere_probe_components>());
}

// Runs after build() and reads the RenderAdapter, which has to be in the render world by then.
// Everything that touches the device is set up here, and either all of it or none: the early
// returns come before the first resource is made.
void AtmospherePlugin::finish(kelvra_app::App& app) {
  using kelvra_core_pipeline::core_3d::graph::Core3d;
  using kelvra_core_pipeline::core_3d::graph::Node3d;
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_render::RenderSystems;
  namespace rg = kelvra_render::render_graph;

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  kelvra_ecs::World& render_world = render_app->world();

  const auto& adapter = render_world.resource<kelvra_render::renderer::RenderAdapter>();
  if (const auto reason = atmosphere_unsupported_reason(
          adapter.value().get_downlevel_capabilities(),
          adapter.value().get_texture_format_features(platform::gpu::TextureFormat::Rgba16Float))) {
    platform::log::warn(LOG_TARGET, "{}", *reason);
    // The app goes on without an atmosphere; no pipeline, system or node below is added.
    return;
  }

  // Each made only where it is missing; the table pipelines read the layouts.
  render_world.init_resource<AtmosphereBindGroupLayouts>();
  render_world.init_resource<RenderSkyBindGroupLayouts>();
  render_world.init_resource<AtmosphereSamplers>();
  // AtmosphereLutPipelines::from_world fetches AtmosphereBindGroupLayouts from the world, so this
  // line cannot move above the one that makes them.
  render_world.init_resource<AtmosphereLutPipelines>();
  render_world.init_resource<AtmosphereTransforms>();
  // Holds the sky pipelines already made, one for each pair of sample count and blending mode,
  // with RenderSkyBindGroupLayouts as the specialiser that describes a new one.
  render_world
      .init_resource<kelvra_render::render_resource::SpecializedRenderPipelines<RenderSkyBindGroupLayouts>>();

  // The chain is required: the first system inserts the layout resource that the second takes as a
  // parameter.
  render_app->add_systems(
      kelvra_render::RenderStartup{},
      kelvra_ecs::group(into_configs(into_system<&environment::init_atmosphere_probe_layout>()),
                        into_configs(into_system<&environment::init_atmosphere_probe_pipeline>()))
          .chain());

  const auto in = [](RenderSystems::Variant set) { return RenderSystems(set); };
  // The sets give the main order: tables and transforms are prepared in PrepareResources, and the
  // bind groups that refer to them in PrepareBindGroups. Within PrepareResources the probe system
  // needs its explicit `after`, or it could compare against the tables of the previous frame.
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::group(
          into_configs(into_system<&configure_camera_depth_usages>()).in_set(in(RenderSystems::ManageViews)),
          into_configs(into_system<&queue_render_sky_pipelines>()).in_set(in(RenderSystems::Queue)),
          into_configs(into_system<&prepare_atmosphere_textures>())
              .in_set(in(RenderSystems::PrepareResources)),
          into_configs(into_system<&environment::prepare_probe_textures>())
              .in_set(in(RenderSystems::PrepareResources))
              .after(kelvra_ecs::system_type_set<&prepare_atmosphere_textures>()),
          into_configs(into_system<&environment::prepare_atmosphere_probe_bind_groups>())
              .in_set(in(RenderSystems::PrepareBindGroups)),
          into_configs(into_system<&prepare_atmosphere_transforms>())
              .in_set(in(RenderSystems::PrepareResources)),
          into_configs(into_system<&prepare_atmosphere_bind_groups>())
              .in_set(in(RenderSystems::PrepareBindGroups))));

  rg::RenderGraphExt::add_render_graph_node<rg::ViewNodeRunner<AtmosphereLutsNode>>(
      *render_app, Core3d{}, AtmosphereNode(AtmosphereNode::RenderLuts));
  // The tables have to be complete before the main pass starts, since the sky drawn within it
  // samples them.
  rg::RenderGraphExt::add_render_graph_edges(*render_app, Core3d{}, Node3d(Node3d::EndPrepasses),
                                             AtmosphereNode(AtmosphereNode::RenderLuts),
                                             Node3d(Node3d::StartMainPass));
  rg::RenderGraphExt::add_render_graph_node<rg::ViewNodeRunner<RenderSkyNode>>(
      *render_app, Core3d{}, AtmosphereNode(AtmosphereNode::RenderSky));
  // Added directly and not through ViewNodeRunner, as its work belongs to probes and not to the
  // view being drawn.
  rg::RenderGraphExt::add_render_graph_node<environment::EnvironmentNode>(
      *render_app, Core3d{}, AtmosphereNode(AtmosphereNode::Environment));
  // The sky goes after the opaque pass because it reads the depth and blends over the colours that
  // pass left, and before the transparent pass so that transparent surfaces are drawn on top of
  // it.
  rg::RenderGraphExt::add_render_graph_edges(*render_app, Core3d{}, Node3d(Node3d::MainOpaquePass),
                                             AtmosphereNode(AtmosphereNode::RenderSky),
                                             Node3d(Node3d::MainTransparentPass));
}

}  // namespace kelvra_pbr::atmosphere
