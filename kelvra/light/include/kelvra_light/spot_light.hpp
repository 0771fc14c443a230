#pragma once

// Spot lights, module kelvra_light::spot_light.
//
// - `SpotLight` (component): a light that shines from the entity's position into a cone around the
//   entity's forward direction (its local -z axis), out to `range`. Adding it brings, where missing
//   and in this order, `Frustum`, `VisibleMeshEntities`, `Transform`, `Visibility` and
//   `VisibilityClass`, and files the entity under `ClusterVisibilityClass`.
// - `SpotLightTexture` (component): an image projected through the light; brings a default
//   `SpotLight`.
// - `spot_light_world_from_view` and `spot_light_clip_from_view`: the light's shadow view and
//   projection, shared with the renderer.
// - `update_spot_light_frusta`, in `SimulationLightSystems::UpdateLightFrusta`: the shadow frustum
//   of every shadow-casting light some view sees.

#include "kelvra_light/cluster/visible_objects.hpp"

#include <kelvra_asset/handle.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_reflect/debug.hpp>

#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/mat.hpp>

#include <tuple>

namespace kelvra_image::image {
struct Image;
}  // namespace kelvra_image::image

namespace kelvra_light::spot_light {

struct SpotLight {
  kelvra_color::Color color{};
  float intensity = 1000000.0F;
  float range = 20.0F;
  float radius = 0.0F;
  bool shadows_enabled = false;
  bool affects_lightmapped_mesh_diffuse = true;
  float shadow_depth_bias = 0.02F;
  float shadow_normal_bias = 1.8F;
  float shadow_map_near_z = 0.1F;
  // Half-angle of the cone in radians, from its axis.
  float outer_angle = 0.7853982F;
  // Half-angle in radians inside which the light is at full strength.
  float inner_angle = 0.0F;

  friend bool operator==(const SpotLight&, const SpotLight&) = default;

  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static void on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<SpotLight>();
  }
};

// An image projected through a spot light. Brings a default `SpotLight`. Has no default: the image
// must be given.
struct SpotLightTexture {
  kelvra_asset::Handle<kelvra_image::image::Image> image;

  friend bool operator==(const SpotLightTexture&, const SpotLightTexture&) = default;

  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<SpotLightTexture>();
  }
};

// The spot light's shadow view in the world: looking along the light's forward direction from its
// position, with a roll fixed by that direction alone (the transform's own up axis and scale do not
// count).
[[nodiscard]] vecmath::Affine3A spot_light_world_from_view(const kelvra_transform::GlobalTransform& transform) noexcept;

// The spot light's shadow projection: infinite reverse-z perspective of aspect 1 and field of view
// twice `angle`, near plane at `near_z`.
[[nodiscard]] vecmath::Mat4 spot_light_clip_from_view(float angle, float near_z) noexcept;

using SpotLightFrustaQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&, const SpotLight&,
                                 kelvra_ecs::Mut<kelvra_camera::primitives::Frustum>>>;
using ChangedSpotLightsQuery = kelvra_ecs::Query<
    kelvra_ecs::Entity,
    std::tuple<kelvra_ecs::With<SpotLight>,
               kelvra_ecs::Or<kelvra_ecs::Changed<kelvra_transform::GlobalTransform>, kelvra_ecs::Changed<SpotLight>>>>;

// Recomputes the shadow frustum of every shadow-casting light in the visible set, when the set
// changed since the last run or the light or its transform did: a light that enters the set
// without changing itself gets its frustum too.
void update_spot_light_frusta(kelvra_ecs::Res<cluster::GlobalVisibleClusterableObjects> global_lights,
                              SpotLightFrustaQuery lights, ChangedSpotLightsQuery changed_lights);

}  // namespace kelvra_light::spot_light

namespace kelvra_light {
using spot_light::spot_light_clip_from_view;
using spot_light::spot_light_world_from_view;
using spot_light::SpotLight;
using spot_light::SpotLightTexture;
using spot_light::update_spot_light_frusta;
}  // namespace kelvra_light
