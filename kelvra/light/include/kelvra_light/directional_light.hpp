#pragma once

// Directional lights and the systems that give them their shadow cascades.
//
// - `DirectionalLight` (component): a light from infinitely far away along its own -z axis. Every
//   directional light carries a `CascadeShadowConfig` (its default) and a `Cascades` (empty).
// - `DirectionalLightShadowMap` (resource): the side of each shadow-map layer in texels.
// - `clear_directional_light_cascades`, then `build_directional_light_cascades`, in
//   `SimulationLightSystems::UpdateDirectionalLightCascades`: one cascade list per active camera on
//   every shadow-casting light. `update_directional_light_frusta`, in
//   `SimulationLightSystems::UpdateLightFrusta`, turns those cascades into culling frusta.

#include "kelvra_light/cascade.hpp"
#include "kelvra_light/cluster/components.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/primitives/cascades_frusta.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <cstdint>
#include <tuple>

namespace kelvra_ecs {
class RequiredComponentsRegistrar;
}  // namespace kelvra_ecs

namespace kelvra_light {

// Only what the cascades read of a directional light: whether it casts shadows.
struct DirectionalLight {
  bool shadows_enabled = false;

  friend bool operator==(const DirectionalLight&, const DirectionalLight&) = default;

  // `CascadeShadowConfig` (its default), then `Cascades` (empty).
  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  // Files the entity under `ClusterVisibilityClass` in its `VisibilityClass`, when it has one.
  static void on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<DirectionalLight>();
  }
};

// The side length in texels of each directional-light shadow-map layer.
struct DirectionalLightShadowMap {
  std::uint64_t size = 2048;

  friend bool operator==(const DirectionalLightShadowMap&, const DirectionalLightShadowMap&) = default;
};

using ClearCascadesQuery =
    kelvra_ecs::Query<std::tuple<const DirectionalLight&, kelvra_ecs::Mut<cascade::Cascades>>>;
using CascadeViewsQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&,
                                 const kelvra_camera::projection::Projection&, const kelvra_camera::camera::Camera&>>;
using CascadeLightsQuery =
    kelvra_ecs::Query<std::tuple<const kelvra_transform::GlobalTransform&, const DirectionalLight&,
                                 const cascade::CascadeShadowConfig&, kelvra_ecs::Mut<cascade::Cascades>>>;
using CascadeFrustaQuery =
    kelvra_ecs::Query<std::tuple<const cascade::Cascades&, const DirectionalLight&,
                                 const kelvra_camera::visibility::ViewVisibility&,
                                 kelvra_ecs::Mut<kelvra_camera::primitives::CascadesFrusta>>,
                      kelvra_ecs::Without<kelvra_camera::camera::Camera>>;

// Empties the cascade map of every shadow-casting light, keeping its storage, and marks it changed.
// A light without shadows keeps its map untouched.
void clear_directional_light_cascades(ClearCascadesQuery lights);

// For every shadow-casting light and every active camera, stores the camera's cascades under the
// camera's entity: one per bound of the light's configuration, nearest first. Only the light's
// rotation counts, not its position or a positive scale. Without an active camera the maps stay as
// the clear left them.
void build_directional_light_cascades(kelvra_ecs::Res<DirectionalLightShadowMap> shadow_map, CascadeViewsQuery views,
                                      CascadeLightsQuery lights);

// The culling frustum of one cascade: left, right, bottom, top and the face nearest the light from
// its clip_from_world, and as the far half-space the depth row (the third), normalised, so that a
// point is inside when its depth is at least 0.
[[nodiscard]] kelvra_camera::primitives::Frustum cascade_frustum(const cascade::Cascade& cascade) noexcept;

// Replaces the `CascadesFrusta` of every shadow-casting, visible light with one frustum list per
// camera of its `Cascades`.
void update_directional_light_frusta(CascadeFrustaQuery lights);

}  // namespace kelvra_light
