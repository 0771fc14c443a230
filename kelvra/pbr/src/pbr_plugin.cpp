/*
 * Assembles the PBR renderer inside an app: it embeds the shader library, adds the sub-plugins in
 * a fixed order, stores the fallback material and wires lights, clusters and shadow passes into
 * the render app. The list from sub_plugins is consumed by position in build, so the two must
 * change together. The main-world part comes first and is done even when there is no render app;
 * the rest of build needs one and is skipped otherwise. Later, finish reads the render world and
 * hands the cluster settings back to the main world.
 */
#include "kelvra_pbr/pbr_plugin.hpp"

#include "kelvra_pbr/cluster/systems.hpp"
#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/light_probe/light_probe.hpp"
#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/material/instances.hpp"
#include "kelvra_pbr/material/opaque_renderer_method.hpp"
#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/material_bind_groups/systems.hpp"
#include "kelvra_pbr/pbr_material/bind_group.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/reflect/standard_material.hpp"
#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/render/light/extract.hpp"
#include "kelvra_pbr/render/light/light_view_entities.hpp"
#include "kelvra_pbr/render/light/prepare.hpp"
#include "kelvra_pbr/render/light/shadow_pass_node.hpp"
#include "kelvra_pbr/render/mesh.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"
#include "kelvra_pbr/shader_ref.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_color/srgba.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/ambient_light.hpp>
#include <kelvra_light/cluster/config.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_light/shadow_settings.hpp>
#include <kelvra_light/simulation_light_systems.hpp>
#include <kelvra_light/spot_light.hpp>
#include <kelvra_render/camera/camera_sorting.hpp>
#include <kelvra_render/extract_resource.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_component.hpp>
#include <platform/base/panic.hpp>

#include <memory>
#include <utility>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_pbr {

namespace {

namespace render = kelvra_pbr::render;
using pbr_material::StandardMaterial;

// The 1x1 magenta texture that stands in for blue noise: kept by the render world only.
kelvra_image::Image blue_noise_placeholder() {
  namespace gpu = platform::gpu;
  kelvra_image::Image image;
  // The byte count has to match the descriptor below: 1 x 1 texel of a format with four one-byte
  // channels gives 4 bytes. A larger extent needs more data here.
  image.data = std::vector<std::uint8_t>{255, 0, 255, 255};
  image.texture_descriptor.size = gpu::Extent3d{1, 1, 1};
  image.texture_descriptor.dimension = gpu::TextureDimension::D2;
  image.texture_descriptor.mip_level_count = 1;
  image.texture_descriptor.sample_count = 1;
  image.texture_descriptor.format = gpu::TextureFormat::Rgba8Unorm;
  // Sampled only; the upload of its texel needs it to be a copy destination too.
  image.texture_descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  image.asset_usage = kelvra_asset::RenderAssetUsages::RENDER_WORLD;
  return image;
}

// Builds a P in place from the forwarded arguments and appends it boxed, so the order of the calls
// becomes the order of the plugins.
template <class P, class... Args>
void push(std::vector<kelvra_app::BoxedPlugin>& out, Args&&... args) {
  out.push_back(std::make_unique<P>(std::forward<Args>(args)...));
}

}  // namespace

// Built on the first call and shared afterwards; the initialisation of a function-local static is
// thread-safe. The wrapper keeps the vector from being destroyed at exit, so the returned
// reference stays valid until the program ends. The shader library is embedded under the relative
// paths given here, whatever the source functions are called.
const std::vector<PbrShaderFile>& pbr_shader_files() {
  static const platform::base::NeverDestroyed<std::vector<PbrShaderFile>> files(std::vector<PbrShaderFile>{
      {"render/pbr_types.wgsl", render::pbr_types_shader_source()},
      {"render/pbr_bindings.wgsl", render::pbr_bindings_shader_source()},
      {"render/utils.wgsl", render::utils_shader_source()},
      {"render/clustered_forward.wgsl", render::clustered_forward_shader_source()},
      {"render/pbr_lighting.wgsl", render::pbr_lighting_shader_source()},
      {"render/pbr_transmission.wgsl", render::pbr_transmission_shader_source()},
      {"render/shadows.wgsl", render::shadows_shader_source()},
      {"deferred/pbr_deferred_types.wgsl", render::pbr_deferred_types_shader_source()},
      {"deferred/pbr_deferred_functions.wgsl", render::pbr_deferred_functions_shader_source()},
      {"render/shadow_sampling.wgsl", render::shadow_sampling_shader_source()},
      {"render/pbr_functions.wgsl", render::pbr_functions_shader_source()},
      {"render/rgb9e5.wgsl", render::rgb9e5_shader_source()},
      {"render/pbr_ambient.wgsl", render::pbr_ambient_shader_source()},
      {"render/pbr_fragment.wgsl", render::pbr_fragment_shader_source()},
      {"render/pbr.wgsl", render::pbr_shader_source()},
      {"render/pbr_prepass_functions.wgsl", render::pbr_prepass_functions_shader_source()},
      {"render/pbr_prepass.wgsl", render::pbr_prepass_shader_source()},
      {"render/parallax_mapping.wgsl", render::parallax_mapping_shader_source()},
      {"render/view_transformations.wgsl", render::view_transformations_shader_source()},
      {"meshlet/dummy_visibility_buffer_resolve.wgsl",
       render::meshlet_visibility_buffer_resolve_shader_source()},
      {"render/fog.wgsl", render::fog_shader_source()},
  });
  return files.get();
}

// Points into the asset source named embedded. The path is taken as given, with no crate prefix
// added, so the caller passes the full path within that source.
kelvra_shader::ShaderRef shader_ref(std::string path) {
  return kelvra_shader::ShaderRef(kelvra_asset::AssetPath(
      kelvra_asset::AssetSourceId::Name(kelvra_asset::CowText::from_static("embedded")),
      kelvra_asset::CowText::shared(path)));
}

// Position in this list carries meaning: build adds the first 19 entries, orders the cluster sets,
// then adds whatever is left. A new unconditional plugin belongs above the deferred check, and
// ALWAYS_ADDED in build has to grow with it. With 20 unconditional entries and a count still at
// 19, the last one would be added after the set ordering.
std::vector<kelvra_app::BoxedPlugin> PbrPlugin::sub_plugins() const {
  using kelvra_render::sync_component::SyncComponentPlugin;
  std::vector<kelvra_app::BoxedPlugin> out;
  // The mesh render plugin and GPU preprocessing always get the same setting: the preprocessing
  // nodes read the GPU path's instance buffers.
  push<render::mesh::MeshRenderPlugin>(out, gpu_mesh_building, debug_bits.bits);
  push<material::MaterialsPlugin>(out, debug_bits);
  push<material::MaterialPlugin<StandardMaterial>>(out, standard_prepass, true, debug_bits);
  push<ssao::ScreenSpaceAmbientOcclusionPlugin>(out);
  push<render::fog::FogPlugin>(out);
  // The resource extracted here is created by build before it adds these plugins.
  push<kelvra_render::extract_resource::ExtractResourcePlugin<material::DefaultOpaqueRendererMethod>>(out);
  push<SyncComponentPlugin<kelvra_light::ShadowFilteringMethod>>(out);
  push<lightmap::LightmapPlugin>(out);
  push<light_probe::LightProbePlugin>(out);
  push<render::gpu_preprocess::GpuMeshPreprocessPlugin>(out, gpu_mesh_building);
  push<volumetric_fog::VolumetricFogPlugin>(out);
  push<ssr::ScreenSpaceReflectionsPlugin>(out);
  push<decal::clustered::ClusteredDecalPlugin>(out);
  push<decal::forward::ForwardDecalPlugin>(out);
  push<SyncComponentPlugin<kelvra_light::DirectionalLight>>(out);
  push<SyncComponentPlugin<kelvra_light::PointLight>>(out);
  push<SyncComponentPlugin<kelvra_light::SpotLight>>(out);
  push<SyncComponentPlugin<kelvra_light::AmbientLight>>(out);
  push<atmosphere::AtmospherePlugin>(out);
  // Has to stay last: with the pass on, the list has 20 entries and this one sits at index 19, the
  // only one left for the second loop in build.
  if (deferred_lighting_pass) push<deferred::DeferredPbrLightingPlugin>(out);
  return out;
}

void PbrPlugin::build(kelvra_app::App& app) {
  // The shader library, kept loaded so that every module stays importable.
  PbrShaderLibraryHandles kept;
  for (const PbrShaderFile& file : pbr_shader_files()) {
    kept.handles.push_back(
        kelvra_render::embed_and_load_shader(app, "kelvra_pbr", file.relative_path, file.source));
  }
  app.world().insert_resource(std::move(kept));

  kelvra_asset::register_asset_reflect<StandardMaterial>(app);
  app.world().init_resource<material::DefaultOpaqueRendererMethod>();

  // The renderer's plugins, the forward decals, the light syncs and the atmosphere; then the
  // cluster sets are ordered; then the deferred lighting pass, when it is switched on.
  std::vector<kelvra_app::BoxedPlugin> plugins = sub_plugins();
  // Counts the unconditional pushes in sub_plugins, which must return at least this many entries,
  // since the loop below indexes without a bounds check.
  constexpr std::size_t ALWAYS_ADDED = 19;
  std::size_t next = 0;
  for (; next < ALWAYS_ADDED; ++next) app.add_plugins(std::move(plugins[next]));
  using kelvra_light::SimulationLightSystems;
  // The chain makes AddClusters finish before AssignLightsToClusters within one PostUpdate run;
  // unordered, lights could be assigned while a view's clusters are not there yet.
  app.configure_sets(kelvra_app::PostUpdate{},
                     kelvra_ecs::group(SimulationLightSystems(SimulationLightSystems::AddClusters),
                                       SimulationLightSystems(SimulationLightSystems::AssignLightsToClusters))
                         .chain());
  // The index carries on from 19: without the deferred pass the list ends there and nothing is
  // added, with it the one entry at index 19 is.
  for (; next < plugins.size(); ++next) app.add_plugins(std::move(plugins[next]));

  // The fallback material, magenta-pink so that a missing material stands out.
  StandardMaterial fallback;
  fallback.base_color = kelvra_color::Srgba{1.0F, 0.0F, 0.5F, 1.0F};
  // Stored under the id of a default-constructed handle, so a standard material handle that was
  // never set leads to this material.
  const auto inserted = app.world().resource_mut<kelvra_asset::Assets<StandardMaterial>>().insert(
      kelvra_asset::Handle<StandardMaterial>().id(), std::move(fallback));
  // Going on after a failed insert would leave default handles without a material, so start-up
  // stops here.
  if (!inserted) platform::base::panic("the fallback standard material could not be stored");

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // Three cases: without a render app the placeholder is added and dropped again, with a render
  // app that lacks Bluenoise it is handed over, and with one that already has it nothing is
  // created, so a texture supplied earlier wins.
  if (render_app == nullptr || !render_app->world().is_resource_added<Bluenoise>()) {
    auto noise =
        app.world().resource_mut<kelvra_asset::Assets<kelvra_image::Image>>().add(blue_noise_placeholder());
    // Without a render world the handle is released and the image goes again.
    if (render_app != nullptr) render_app->world().insert_resource(Bluenoise{std::move(noise)});
  }
  // From here on only the render app is touched; an app without one keeps the main-world set-up
  // made above.
  if (render_app == nullptr) return;

  render_app->init_resource<render::light::LightMeta>();
  render::light::add_light_view_entity_observers(render_app->world());
  // Grouped without a chain: nothing here orders the three systems against each other, so none of
  // them may rely on another's result.
  render_app->add_systems(
      kelvra_render::RenderStartup{},
      kelvra_ecs::group(kelvra_ecs::into_system<&render::light::init_shadow_samplers>(),
                        kelvra_ecs::into_system<&cluster::init_global_clusterable_object_meta>(),
                        kelvra_ecs::into_system<&material_bind_groups::init_fallback_bindless_resources>()));
  // The light, ambient-light and shadow-filtering extraction beside the clusters' and the material
  // instances' late sweep, which ends the material extraction.
  render_app->add_systems(
      kelvra_render::ExtractSchedule{},
      kelvra_ecs::group(kelvra_ecs::into_system<&render::light::extract_lights>(),
                        kelvra_ecs::into_system<&render::light::extract_ambient_light_resource>(),
                        kelvra_ecs::into_system<&render::light::extract_ambient_light>(),
                        kelvra_ecs::into_system<&render::light::extract_shadow_filtering_method>(),
                        kelvra_ecs::into_system<&cluster::extract_clusters>(),
                        kelvra_ecs::into_system<&material::late_sweep_material_instances>()));
  // The ordering after sort_cameras lets prepare_lights work on cameras that are already sorted.
  // The clusters have no explicit ordering here beyond their render set.
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::group(
          kelvra_ecs::into_configs(kelvra_ecs::into_system<&render::light::prepare_lights>())
              .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::ManageViews))
              .after(kelvra_ecs::system_type_set<&kelvra_render::camera::sort_cameras>()),
          kelvra_ecs::into_configs(kelvra_ecs::into_system<&cluster::prepare_clusters>())
              .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::PrepareResources))));
  render_app->world().init_resource<material::RenderMaterialBindings>();

  // The shadow passes, ahead of the main passes of every camera: the core 3D graph must be there.
  {
    using graph::NodePbr;
    using kelvra_core_pipeline::core_3d::graph::Core3d;
    using kelvra_core_pipeline::core_3d::graph::Node3d;
    kelvra_ecs::World& render_world = render_app->world();
    // Both nodes are built before the graph is borrowed, because their constructors take the whole
    // render world while core_3d is a reference into one of its resources.
    auto early = std::make_unique<render::light::EarlyShadowPassNode>(render_world);
    auto late = std::make_unique<render::light::LateShadowPassNode>(render_world);
    kelvra_render::render_graph::RenderGraph& core_3d =
        render_world.resource_mut<kelvra_render::render_graph::RenderGraph>().sub_graph_mut(Core3d{});
    core_3d.add_node_boxed(NodePbr(NodePbr::EarlyShadowPass).intern(),
                           kelvra_ecs::full_type_name<render::light::EarlyShadowPassNode>(),
                           std::move(early));
    core_3d.add_node_boxed(NodePbr(NodePbr::LateShadowPass).intern(),
                           kelvra_ecs::full_type_name<render::light::LateShadowPassNode>(), std::move(late));
    // Gives the order early shadows, late shadows, then the start of the main pass. Both nodes are
    // in the graph before the edges name them. Without the last edge a main pass could sample
    // shadow maps that are not drawn yet.
    core_3d.add_node_edges(NodePbr(NodePbr::EarlyShadowPass), NodePbr(NodePbr::LateShadowPass),
                           Node3d(Node3d::StartMainPass));
  }
}

// Data flows the other way here: the settings are computed from the render world and inserted into
// the main world. Without a render app nothing is inserted, so readers of the settings must allow
// for their absence.
void PbrPlugin::finish(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  app.world().insert_resource(cluster::make_global_cluster_settings(render_app->world()));
}

}  // namespace kelvra_pbr
