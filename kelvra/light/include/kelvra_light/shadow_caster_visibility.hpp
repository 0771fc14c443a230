#pragma once

// Which meshes cast shadows into which shadow view, module kelvra_light, in
// `SimulationLightSystems::CheckLightVisibility`.
//
// - `check_dir_light_mesh_visibility`: for every directional light, one list of casters per
//   cascade of every camera view of its `CascadesFrusta`, in `CascadesVisibleEntities`. The
//   casters it finds are made visible by one command queued at the end of the run.
// - `check_point_light_mesh_visibility`: for every point or spot light some view's
//   `VisibleClusterableObjects` names, the casters of each cube face (`CubemapVisibleEntities`) or
//   of its cone (`VisibleMeshEntities`); it makes them visible itself.
//
// A caster is an entity with `Mesh3d` and `InheritedVisibility`, without `NotShadowCaster` and
// not a directional light. Each light's pass runs its candidate tests in parallel batches on the
// compute pool; every batch appends to its own thread's lists, merged in thread order afterwards,
// so list order is not fixed across runs.

#include "kelvra_light/cluster/components.hpp"
#include "kelvra_light/directional_light.hpp"
#include "kelvra_light/point_light.hpp"
#include "kelvra_light/shadow_settings.hpp"
#include "kelvra_light/spot_light.hpp"

#include <kelvra_camera/primitives/aabb.hpp>
#include <kelvra_camera/primitives/cascades_frusta.hpp>
#include <kelvra_camera/primitives/cubemap.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_camera/visibility/range.hpp>
#include <kelvra_camera/visibility/render_layers.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_tasks/parallel.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <array>
#include <optional>
#include <tuple>
#include <vector>

namespace kelvra_light {

using ShadowCasterFilter =
    std::tuple<kelvra_ecs::Without<NotShadowCaster>, kelvra_ecs::Without<DirectionalLight>,
               kelvra_ecs::With<kelvra_mesh::Mesh3d>>;

// The casters as the directional pass reads them.
using DirectionalCasterQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_camera::visibility::InheritedVisibility&,
               kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>,
               kelvra_ecs::Option<const kelvra_camera::primitives::Aabb&>,
               kelvra_ecs::Option<const kelvra_transform::GlobalTransform&>,
               kelvra_ecs::Has<kelvra_camera::visibility::VisibilityRange>,
               kelvra_ecs::Has<kelvra_camera::visibility::NoFrustumCulling>>,
    ShadowCasterFilter>;

// The casters as the point and spot passes read them: their visibility is written.
using LocalCasterQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_camera::visibility::InheritedVisibility&,
               kelvra_ecs::Mut<kelvra_camera::visibility::ViewVisibility>,
               kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>,
               kelvra_ecs::Option<const kelvra_camera::primitives::Aabb&>,
               kelvra_ecs::Option<const kelvra_transform::GlobalTransform&>,
               kelvra_ecs::Has<kelvra_camera::visibility::VisibilityRange>,
               kelvra_ecs::Has<kelvra_camera::visibility::NoFrustumCulling>>,
    ShadowCasterFilter>;

using DirectionalCasterLightsQuery = kelvra_ecs::Query<
    std::tuple<const DirectionalLight&, const kelvra_camera::primitives::CascadesFrusta&,
               kelvra_ecs::Mut<kelvra_camera::visibility::CascadesVisibleEntities>,
               kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>,
               const kelvra_camera::visibility::ViewVisibility&>,
    kelvra_ecs::Without<SpotLight>>;

using PointCasterLightsQuery = kelvra_ecs::Query<
    std::tuple<const PointLight&, const kelvra_transform::GlobalTransform&, const kelvra_camera::primitives::CubemapFrusta&,
               kelvra_ecs::Mut<kelvra_camera::visibility::CubemapVisibleEntities>,
               kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>>>;

using SpotCasterLightsQuery = kelvra_ecs::Query<
    std::tuple<const SpotLight&, const kelvra_transform::GlobalTransform&, const kelvra_camera::primitives::Frustum&,
               kelvra_ecs::Mut<kelvra_camera::visibility::VisibleMeshEntities>,
               kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>>>;

using ViewClusterableObjectsQuery = kelvra_ecs::Query<const cluster::VisibleClusterableObjects&>;

// The per-thread lists of the directional pass: the casters found per cascade, and those to make
// visible at the end of the run.
using CascadeCasterLists = kelvra_tasks::Parallel<std::vector<std::vector<kelvra_ecs::Entity>>>;
using DeferredVisibleLists = kelvra_tasks::Parallel<std::vector<kelvra_ecs::Entity>>;

// The per-thread lists of the point and spot passes, and the lights handled in the current run.
struct LocalCasterState {
  kelvra_tasks::Parallel<std::array<std::vector<kelvra_ecs::Entity>, 6>> face_lists;
  kelvra_tasks::Parallel<std::vector<kelvra_ecs::Entity>> spot_lists;
  kelvra_ecs::EntityHashSet handled_lights;
};

// Gives back the storage of a list much larger than its content: an empty list releases all of
// it; a list whose capacity is at least three times its length keeps about twice its length.
void trim_caster_list(std::vector<kelvra_ecs::Entity>& list);

void check_dir_light_mesh_visibility(
    kelvra_ecs::Commands commands, DirectionalCasterLightsQuery lights, DirectionalCasterQuery casters,
    std::optional<kelvra_ecs::Res<kelvra_camera::visibility::VisibleEntityRanges>> ranges,
    kelvra_ecs::Local<DeferredVisibleLists> deferred, kelvra_ecs::Local<CascadeCasterLists> cascade_lists);

// The directional pass with its batches on `pool`.
void check_dir_light_mesh_visibility_in(const kelvra_tasks::TaskPool& pool, kelvra_ecs::Commands& commands,
                                        DirectionalCasterLightsQuery& lights, DirectionalCasterQuery& casters,
                                        const kelvra_camera::visibility::VisibleEntityRanges* ranges,
                                        DeferredVisibleLists& deferred, CascadeCasterLists& cascade_lists);

void check_point_light_mesh_visibility(
    ViewClusterableObjectsQuery views, PointCasterLightsQuery point_lights, SpotCasterLightsQuery spot_lights,
    LocalCasterQuery casters, std::optional<kelvra_ecs::Res<kelvra_camera::visibility::VisibleEntityRanges>> ranges,
    kelvra_ecs::ResMut<kelvra_camera::visibility::PreviousVisibleEntities> previous,
    kelvra_ecs::Local<LocalCasterState> state);

// The point and spot passes with their batches on `pool`. True when a merge took place, which
// takes entities out of `previous`.
bool check_point_light_mesh_visibility_in(const kelvra_tasks::TaskPool& pool, ViewClusterableObjectsQuery& views,
                                          PointCasterLightsQuery& point_lights, SpotCasterLightsQuery& spot_lights,
                                          LocalCasterQuery& casters,
                                          const kelvra_camera::visibility::VisibleEntityRanges* ranges,
                                          kelvra_camera::visibility::PreviousVisibleEntities& previous,
                                          LocalCasterState& state);

}  // namespace kelvra_light
