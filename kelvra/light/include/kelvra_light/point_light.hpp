#pragma once

// Point lights, module kelvra_light::point_light.
//
// - `PointLight` (component): a light that shines from the entity's position in every direction,
//   out to `range`. Adding it brings, where missing and in this order, `CubemapFrusta`,
//   `CubemapVisibleEntities`, `Transform`, `Visibility` and `VisibilityClass`, and files the entity
//   under `ClusterVisibilityClass`.
// - `PointLightShadowMap` (resource): the side of each shadow cube face in texels.
// - `PointLightTexture` (component): an image of six faces projected through the light; brings a
//   default `PointLight`.
// - `update_point_light_frusta`, in `SimulationLightSystems::UpdateLightFrusta`: the six cube-face
//   frusta of every shadow-casting light some view sees.

#include "kelvra_light/cluster/visible_objects.hpp"

#include <kelvra_asset/handle.hpp>
#include <kelvra_camera/primitives/cubemap.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/quat.hpp>
#include <kelvra_reflect/debug.hpp>

#include <array>
#include <cstddef>
#include <tuple>

namespace kelvra_image::image {
struct Image;
}  // namespace kelvra_image::image

namespace kelvra_light::point_light {

struct PointLight {
  kelvra_color::Color color{};
  float intensity = 1000000.0F;
  // Beyond this distance the light has no effect; also the far limit of its shadow frusta.
  float range = 20.0F;
  // Radius of the emitting sphere.
  float radius = 0.0F;
  bool shadows_enabled = false;
  bool affects_lightmapped_mesh_diffuse = true;
  float shadow_depth_bias = 0.08F;
  float shadow_normal_bias = 0.6F;
  // Near-plane distance of the shadow projections.
  float shadow_map_near_z = 0.1F;

  friend bool operator==(const PointLight&, const PointLight&) = default;

  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static void on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<PointLight>();
  }
};

// The side length in texels of each point-light shadow cube face. Any size is taken as given.
struct PointLightShadowMap {
  std::size_t size = 1024;

  friend bool operator==(const PointLightShadowMap&, const PointLightShadowMap&) = default;

  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;
};

// An image projected through a point light, its six faces packed by `cubemap_layout`. Brings a
// default `PointLight`. Has no default: the image must be given.
struct PointLightTexture {
  kelvra_asset::Handle<kelvra_image::image::Image> image;
  kelvra_camera::primitives::CubemapLayout cubemap_layout = kelvra_camera::primitives::CubemapLayout::CrossVertical;

  friend bool operator==(const PointLightTexture&, const PointLightTexture&) = default;

  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<PointLightTexture>();
  }
};

using PointLightFrustaQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&, const PointLight&,
                                 kelvra_ecs::Mut<kelvra_camera::primitives::CubemapFrusta>>>;
using ChangedPointLightsQuery = kelvra_ecs::Query<
    kelvra_ecs::Entity,
    std::tuple<kelvra_ecs::With<PointLight>,
               kelvra_ecs::Or<kelvra_ecs::Changed<kelvra_transform::GlobalTransform>, kelvra_ecs::Changed<PointLight>>>>;

// Recomputes the six cube-face frusta of every shadow-casting light in the visible set, when the
// set changed since the last run or the light or its transform did. The faces follow the cube-face
// table from the light's position (its rotation and scale do not count); each face's far plane
// lies `range` along the light's own back direction.
void update_point_light_frusta(kelvra_ecs::Res<cluster::GlobalVisibleClusterableObjects> global_lights,
                               PointLightFrustaQuery lights, ChangedPointLightsQuery changed_lights);

// The rotations of the six cube-face views, in face order: each turns local -z onto the face's
// direction with local +y toward its up direction.
[[nodiscard]] std::array<vecmath::Quat, 6> cube_face_rotations() noexcept;

// The projection of a point or spot light's shadow views: infinite reverse-z perspective of aspect 1
// with focal factor `f` (1 / tan of half the field of view) and the near plane at `near`.
[[nodiscard]] vecmath::Mat4 shadow_clip_from_view(float f, float near) noexcept;

// The far plane of a point or spot light's shadow views: the points less than `range` ahead of the
// light along its forward (-back) direction.
[[nodiscard]] kelvra_camera::primitives::HalfSpace light_far_plane(const kelvra_transform::GlobalTransform& transform,
                                                                   float range) noexcept;

}  // namespace kelvra_light::point_light

namespace kelvra_light {
using point_light::PointLight;
using point_light::PointLightShadowMap;
using point_light::PointLightTexture;
using point_light::update_point_light_frusta;
}  // namespace kelvra_light
