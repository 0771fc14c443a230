#pragma once

// Queueing of shadow casters, module kelvra_pbr::render::light.
//
// `queue_shadows` (`RenderSystems::QueueMeshes`, after `specialize_shadows` has filled this frame's
// `SpecializedShadowMaterialPipelineCache`) files every caster a shadow view sees into that view's
// shadow phase, for every shadow view each camera view lists:
//
// - A mesh is filed only with an entry in the view's pipeline cache, mesh queue data, the
//   shadow-caster flag, render layers that meet the camera view's (no component on either side
//   means layer 0 alone), a material instance, a prepared material and a draw function under
//   `ShadowsDrawFunction`. A mesh missing any of these is skipped without a word; the phase's
//   sweep takes it out if it was binned before.
// - A mesh the phase still holds under the tick of its cache entry is confirmed and not looked at
//   further: steady frames cost a cache lookup, a queue-data lookup, a layer test and a tick
//   comparison per visible mesh. A mesh specialized again (a newer tick) is filed again.
// - Filed under the cache entry's pipeline, the material's shadow draw function and bind group and
//   the mesh's slabs (vertex slab 0 without one, no index slab without indices), binned by mesh
//   asset, multi-drawable when it may be batched and the device culls on the GPU, batchable when it
//   may be batched otherwise, unbatchable when its instance forbids batching.
// - The visible-mesh components of a listed shadow view's light exist by construction; a missing
//   one stops the program (`shadow_view_visible_meshes`).

#include "kelvra_pbr/components.hpp"
#include "kelvra_pbr/material/draw.hpp"
#include "kelvra_pbr/render/light/extracted.hpp"
#include "kelvra_pbr/render/light/shadow_phase.hpp"
#include "kelvra_pbr/render/light/shadow_specialize.hpp"
#include "kelvra_pbr/render/light/shadow_views.hpp"
#include "kelvra_pbr/render/light/specialized_shadow_cache.hpp"
#include "kelvra_pbr/render/mesh_instances.hpp"

#include <kelvra_camera/visibility/render_layers.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/mesh/allocator.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/view/view.hpp>

#include <tuple>

namespace kelvra_pbr::render::light {

// The camera views with their shadow views and render layers.
using ShadowQueueCameraViewsQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const ViewLightEntities&,
                                 kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>>,
                      kelvra_ecs::With<kelvra_render::view::ExtractedView>>;

void queue_shadows(
    kelvra_ecs::Res<mesh::RenderMeshInstances> render_mesh_instances,
    kelvra_ecs::Res<material::PreparedMaterials> render_materials,
    kelvra_ecs::Res<material::RenderMaterialInstances> render_material_instances,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<Shadow>> shadow_render_phases,
    kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport> gpu_preprocessing_support,
    kelvra_ecs::Res<kelvra_render::mesh::allocator::MeshAllocator> mesh_allocator,
    ShadowQueueCameraViewsQuery view_lights, ShadowViewsQuery view_light_entities,
    PointLightVisibleMeshesQuery point_light_entities,
    DirectionalLightVisibleMeshesQuery directional_light_entities,
    SpotLightVisibleMeshesQuery spot_light_entities,
    kelvra_ecs::Res<SpecializedShadowMaterialPipelineCache> specialized_material_pipeline_cache);

}  // namespace kelvra_pbr::render::light
