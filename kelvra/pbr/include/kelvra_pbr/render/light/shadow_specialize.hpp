#pragma once

// Shadow pipeline specialization, module kelvra_pbr::render::light.
//
// Shadow maps are drawn with the depth-only prepass pipeline, specialized per shadow view and
// shadow-casting mesh. Two render-world systems keep one pipeline per (shadow view, caster) without
// specializing every caster every frame:
//
// - `check_views_lights_need_specialization` (`RenderSystems::PrepareAssets`): every shadow view
//   with a phase gets its light's share of the key in `LightKeyCache`; a new or different key is
//   stored with this run's tick in `LightSpecializationTicks`. It runs before light preparation, so
//   a shadow view made in a frame gets its key, and its casters their pipelines, in the next one.
// - `specialize_shadows` (`RenderSystems::ManageViews`, after `prepare_lights`): per listed shadow
//   view with a phase and a key, every visible caster whose view tick or own specialization tick is
//   newer than its cached pipeline is specialized again, and (run tick, pipeline) is stored in
//   `SpecializedShadowMaterialPipelineCache`. A mesh whose material casts no shadows loses its
//   entry; one with `NotShadowCaster` keeps an older entry, which queueing skips by the instance's
//   shadow-caster flag. Views no camera view listed lose their map at the end of the run.
//
// Failed specializations are logged at error level under "kelvra_pbr::render::light", one line per
// mesh per run, and store nothing. A light whose visible-mesh list is missing stops the program.

#include "kelvra_pbr/components.hpp"
#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/material/draw.hpp"
#include "kelvra_pbr/material/render_specialization_tracking.hpp"
#include "kelvra_pbr/prepass/pipeline.hpp"
#include "kelvra_pbr/prepass/specializer.hpp"
#include "kelvra_pbr/render/light/extracted.hpp"
#include "kelvra_pbr/render/light/shadow_phase.hpp"
#include "kelvra_pbr/render/light/shadow_views.hpp"
#include "kelvra_pbr/render/light/specialized_shadow_cache.hpp"
#include "kelvra_pbr/render/mesh_instances.hpp"
#include "kelvra_pbr/render/mesh_pipeline_key.hpp"

#include <kelvra_ecs/change_detection/tick.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_render/alpha.hpp>
#include <kelvra_render/mesh/render_mesh.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/view/retained_view_entity.hpp>
#include <kelvra_render/view/view.hpp>

#include <platform/base/hash.hpp>

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::light {

// Render-world resource: per retained shadow view id, the light's share of its casters' keys.
// Entries are inserted or overwritten, never removed.
struct LightKeyCache {
  platform::base::HashMap<kelvra_render::RetainedViewEntity, mesh::MeshPipelineKey> keys;
};

// Render-world resource: per retained shadow view id, the run tick of the check that first stored
// its light key or last changed it. Written together with `LightKeyCache`, never removed.
struct LightSpecializationTicks {
  platform::base::HashMap<kelvra_render::RetainedViewEntity, kelvra_ecs::Tick> ticks;
};

using ShadowPhases = kelvra_render::render_phase::ViewBinnedRenderPhases<Shadow>;

// The light's share of a shadow view's keys: depth prepass, plus unclipped orthographic depth for a
// directional cascade (1032); depth prepass alone for a point-light face or a spot light (8).
[[nodiscard]] mesh::MeshPipelineKey shadow_light_key(const LightEntity& light) noexcept;

// Whether a material of `alpha_mode` may discard fragments in a shadow pass: every mode but
// `Opaque` and `Multiply`.
[[nodiscard]] bool shadow_may_discard(const kelvra_render::AlphaMode& alpha_mode) noexcept;

// A caster's full key: the view's light key, the render mesh's key bits, the lightmap bit for a
// lightmapped mesh and the discard bit of a discarding alpha mode.
[[nodiscard]] mesh::MeshPipelineKey shadow_mesh_key(mesh::MeshPipelineKey light_key,
                                                    std::uint64_t render_mesh_key_bits, bool lightmapped,
                                                    const kelvra_render::AlphaMode& alpha_mode) noexcept;

// The camera views (render entity and shadow views) and the shadow views of the frame.
using ShadowCameraViewsQuery = kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const ViewLightEntities&>,
                                                 kelvra_ecs::With<kelvra_render::view::ExtractedView>>;
using ShadowViewLightsQuery =
    kelvra_ecs::Query<const ViewLightEntities&, kelvra_ecs::With<kelvra_render::view::ExtractedView>>;
using ShadowViewsQuery =
    kelvra_ecs::Query<std::tuple<const LightEntity&, const kelvra_render::view::ExtractedView&>>;

// The lights' visible-mesh lists; spot lights are point-light records too.
using PointLightVisibleMeshesQuery =
    kelvra_ecs::Query<const components::RenderCubemapVisibleEntities&, kelvra_ecs::With<ExtractedPointLight>>;
using DirectionalLightVisibleMeshesQuery = kelvra_ecs::Query<const components::RenderCascadesVisibleEntities&,
                                                             kelvra_ecs::With<ExtractedDirectionalLight>>;
using SpotLightVisibleMeshesQuery =
    kelvra_ecs::Query<const components::RenderVisibleMeshEntities&, kelvra_ecs::With<ExtractedPointLight>>;

using ShadowVisibleMeshes = std::vector<std::pair<kelvra_ecs::Entity, kelvra_render::MainEntity>>;

// The meshes the shadow view of `light` sees for the camera view `camera_view`: a directional
// light's list of that view and cascade, a point light's list of the face, a spot light's list. A
// missing light component, camera-view entry or cascade, or a face past 5, stops the program with
// the message naming it ("Failed to get directional light visible entities" alone, with a query
// error, or with " for view" or " for cascade"; "Failed to get point light visible entities", also
// for a face past 5; "Failed to get spot light visible entities"). Shared by the specialization
// and the queueing of casters.
[[nodiscard]] const ShadowVisibleMeshes& shadow_view_visible_meshes(
    const LightEntity& light, kelvra_ecs::Entity camera_view, PointLightVisibleMeshesQuery& point_lights,
    DirectionalLightVisibleMeshesQuery& directional_lights, SpotLightVisibleMeshesQuery& spot_lights);

void check_views_lights_need_specialization(
    ShadowViewLightsQuery view_lights, ShadowViewsQuery view_light_entities,
    kelvra_ecs::Res<ShadowPhases> shadow_render_phases, kelvra_ecs::ResMut<LightKeyCache> light_key_cache,
    kelvra_ecs::ResMut<LightSpecializationTicks> light_specialization_ticks,
    kelvra_ecs::SystemChangeTick ticks);

// An entity with a material instance but no specialization ticks yet (its material arrived after
// that frame's check ran) is specialized as if its tick were this run's.
void specialize_shadows(
    kelvra_ecs::Res<prepass::PrepassPipeline> prepass_pipeline,
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>> render_meshes,
    kelvra_ecs::Res<mesh::RenderMeshInstances> render_mesh_instances,
    kelvra_ecs::Res<material::PreparedMaterials> render_materials,
    kelvra_ecs::Res<material::RenderMaterialInstances> render_material_instances,
    kelvra_ecs::Res<ShadowPhases> shadow_render_phases,
    kelvra_ecs::ResMut<prepass::PrepassMeshPipelines> pipelines,
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::Res<lightmap::RenderLightmaps> render_lightmaps, ShadowCameraViewsQuery view_lights,
    ShadowViewsQuery view_light_entities, PointLightVisibleMeshesQuery point_light_entities,
    DirectionalLightVisibleMeshesQuery directional_light_entities,
    SpotLightVisibleMeshesQuery spot_light_entities, kelvra_ecs::Res<LightKeyCache> light_key_cache,
    kelvra_ecs::ResMut<SpecializedShadowMaterialPipelineCache> specialized_material_pipeline_cache,
    kelvra_ecs::Res<LightSpecializationTicks> light_specialization_ticks,
    kelvra_ecs::Res<material::EntitySpecializationTicks> entity_specialization_ticks,
    kelvra_ecs::SystemChangeTick ticks);

}  // namespace kelvra_pbr::render::light
