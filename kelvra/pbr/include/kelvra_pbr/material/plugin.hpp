#pragma once

// The material plugins, module kelvra_pbr::material.
//
// - `MaterialsPlugin`: added once; installs what every material type shares in the render world.
// - `MaterialPlugin<M>`: added once per material type M; registers M as an asset and
//   `MeshMaterial3d<M>` for reflection, creates M's main-world specialization list and adds the two `PostUpdate` systems that fill it and mark
//   the meshes of changed materials (material/specialization_tracking.hpp) and, in the render
//   world, the markers that say whether M takes part in the prepass (`PrepassEnabled<M>`) and in
//   shadow passes (`ShadowsEnabled<M>`).
//
// Both are unique (a second one of the same name panics), do all their work in `build`, create
// resources only where they are missing (an existing value is kept), and without a render sub-app
// do only their main-app steps, silently.
//
// Built so far: the steps above; first, the prepass pipeline plugin and the prepass plugin (given
// the debug bits); the shared `EntitySpecializationTicks`,
// `SpecializedMaterialPipelineCache`, the material mesh pipelines, `RenderMaterialInstances` and
// `MaterialBindGroupAllocators`; the material draw command in the four main 3D phases; the
// render-startup creation of `MaterialPipeline`; `specialize_material_meshes` and
// `queue_material_meshes`; the per-frame chain that builds the allocators' bind groups and then
// writes their buffers; `DrawFunctions<Shadow>` with the prepass command list; the shadow
// specialization caches (`LightKeyCache`, `LightSpecializationTicks`,
// `SpecializedShadowMaterialPipelineCache`) with `check_views_lights_need_specialization` in
// `PrepareAssets`, `specialize_shadows` in `ManageViews` after `prepare_lights`, and `queue_shadows`
// (render/light/shadow_queue.hpp) in `QueueMeshes`. Per type: the erased render asset of
// `MeshMaterial3d<M>`, the lightmap check in `PostUpdate` (material/lightmap_tracking.hpp), with
// shadows on the shadow-caster check after it (render/light/shadow_tracking.hpp), the
// render-startup creation of M's allocator and M's four extraction systems
// (material/extraction_systems.hpp).

#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/material/extraction_systems.hpp"
#include "kelvra_pbr/material/lightmap_tracking.hpp"
#include "kelvra_pbr/material/prepare.hpp"
#include "kelvra_pbr/material/properties.hpp"
#include "kelvra_pbr/material/specialization_tracking.hpp"
#include "kelvra_pbr/material_bind_groups/systems.hpp"
#include "kelvra_pbr/prepass/prepass_enabled.hpp"
#include "kelvra_pbr/reflect/mesh_material.hpp"
#include "kelvra_pbr/render/light/shadow_tracking.hpp"
#include "kelvra_pbr/render_debug_bits.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_events.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_mesh/mesh_plugin.hpp>
#include <kelvra_render/render_app.hpp>

namespace kelvra_pbr::material {

// Render-world marker: shadows are drawn for material type M.
template <class M>
struct ShadowsEnabled {};

struct MaterialsPlugin : kelvra_app::PluginBase<MaterialsPlugin> {
  RenderDebugBits debug_bits;

  MaterialsPlugin() = default;
  explicit MaterialsPlugin(RenderDebugBits bits) : debug_bits(bits) {}

  void build(kelvra_app::App& app) override;
};

template <class M>
struct MaterialPlugin : kelvra_app::PluginBase<MaterialPlugin<M>> {
  bool prepass_enabled = true;
  bool shadows_enabled = true;
  RenderDebugBits debug_bits;

  MaterialPlugin() = default;
  MaterialPlugin(bool prepass, bool shadows, RenderDebugBits bits = {})
      : prepass_enabled(prepass), shadows_enabled(shadows), debug_bits(bits) {}

  void build(kelvra_app::App& app) override {
    static_assert(kelvra_render::render_resource::AsBindGroup<M>, "a material type describes its bind group");
    kelvra_asset::init_asset<M>(app);
    mesh_material::register_mesh_material_reflection<M>(
        *app.world().template resource<kelvra_ecs::reflect::AppTypeRegistry>().write());
    app.world().template init_resource<EntitiesNeedingSpecialization<M>>();
    app.add_plugins(kelvra_render::erased_render_asset::ErasedRenderAssetPlugin<mesh_material::MeshMaterial3d<M>>{});
    // Material changes reach the mesh pipelines: the mesh is marked changed and the entity listed
    // for specialization, both after the mesh assets' own marking. The marking only stamps
    // `Mesh3d` ticks, so it is declared ambiguous with everything; the check must see this frame's
    // asset events.
    using kelvra_ecs::into_configs;
    using kelvra_ecs::into_system;
    const auto after_mesh_marking =
        kelvra_ecs::system_type_set<&kelvra_mesh::mark_3d_meshes_as_changed_if_their_assets_changed>();
    app.add_systems(
        kelvra_app::PostUpdate{},
        kelvra_ecs::group(into_configs(into_system<&mark_meshes_as_changed_if_their_materials_changed<M>>())
                              .ambiguous_with_all(),
                          into_configs(into_system<&check_entities_needing_specialization<M>>())
                              .after(kelvra_asset::AssetEventSystems{}))
            .after(after_mesh_marking));
    // The pipeline key follows the lightmap too: its changes list the entity after the check.
    add_lightmap_specialization_check<M>(app);
    // So does whether the mesh casts shadows, for a material that draws them.
    if (shadows_enabled) {
      app.add_systems(kelvra_app::PostUpdate{},
                      into_configs(into_system<&render::light::check_light_entities_needing_specialization<M>>())
                          .after(kelvra_ecs::system_type_set<&check_entities_needing_specialization<M>>()));
    }

    kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
    if (render_app == nullptr) return;
    kelvra_ecs::World& render_world = render_app->world();
    if (prepass_enabled) render_world.template init_resource<prepass::PrepassEnabled<M>>();
    if (shadows_enabled) render_world.template init_resource<ShadowsEnabled<M>>();
    render_app->add_systems(kelvra_render::RenderStartup{},
                            kelvra_ecs::into_system<&material_bind_groups::add_material_bind_group_allocator<M>>());
    add_material_extraction_systems<M>(*render_app);
  }
};

}  // namespace kelvra_pbr::material
