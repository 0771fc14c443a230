#pragma once

// Directional lights, module kelvra_light::directional_light, and the systems that give them their
// shadow cascades.
//
// - `DirectionalLight` (component): a light from infinitely far away along its own -z axis. Adding
//   it brings, where missing and in this order, `Cascades` (empty), `CascadesFrusta` (empty),
//   `CascadeShadowConfig` (its default), `CascadesVisibleEntities`, `Transform`, `Visibility` and
//   `VisibilityClass`, and files the entity under `ClusterVisibilityClass`.
// - `DirectionalLightShadowMap` (resource): the side of each shadow-map layer in texels, corrected
//   to a power of two by `validate_shadow_map_size`.
// - `DirectionalLightTexture` and `SunDisk` (components): an image projected through the light and
//   the disk drawn for it; each brings a default `DirectionalLight`. `SunDisk` is not reflected.
// - `clear_directional_light_cascades`, then `build_directional_light_cascades`, in
//   `SimulationLightSystems::UpdateDirectionalLightCascades`: one cascade list per active camera on
//   every shadow-casting light. `update_directional_light_frusta`, in
//   `SimulationLightSystems::UpdateLightFrusta`, turns those cascades into culling frusta.

#include "kelvra_light/cascade.hpp"
#include "kelvra_light/cluster/components.hpp"

#include <kelvra_asset/handle.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/primitives/cascades_frusta.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_reflect/debug.hpp>

#include <cstddef>
#include <string_view>
#include <tuple>

namespace kelvra_image::image {
struct Image;
}  // namespace kelvra_image::image

namespace kelvra_ecs {
class RequiredComponentsRegistrar;
}  // namespace kelvra_ecs

namespace kelvra_light::directional_light {

// The log target of the directional-light warnings.
inline constexpr std::string_view DIRECTIONAL_LIGHT_LOG_TARGET = "kelvra_light::directional_light";

struct DirectionalLight {
  kelvra_color::Color color{};
  // Strength of the light as illuminance.
  float illuminance = 10000.0F;
  // The light casts shadows; its cascades and their frusta are kept only while this is set.
  bool shadows_enabled = false;
  // The light's diffuse contribution also reaches meshes with baked lightmaps.
  bool affects_lightmapped_mesh_diffuse = true;
  float shadow_depth_bias = 0.02F;
  float shadow_normal_bias = 1.8F;

  friend bool operator==(const DirectionalLight&, const DirectionalLight&) = default;

  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  // Files the entity under `ClusterVisibilityClass` in its `VisibilityClass`, when it has one.
  static void on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<DirectionalLight>();
  }
};

// The side length in texels of the directional lights' cascade shadow maps and of the spot lights'
// shadow maps. Must be a power of two.
struct DirectionalLightShadowMap {
  std::size_t size = 2048;

  friend bool operator==(const DirectionalLightShadowMap&, const DirectionalLightShadowMap&) = default;

  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;
};

// An image projected through a directional light; `tiled` repeats it. Brings a default
// `DirectionalLight`. Has no default: the image must be given.
struct DirectionalLightTexture {
  kelvra_asset::Handle<kelvra_image::image::Image> image;
  bool tiled = false;

  friend bool operator==(const DirectionalLightTexture&, const DirectionalLightTexture&) = default;

  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<DirectionalLightTexture>();
  }
};

// The disk of the sun drawn for a directional light; a light without one is drawn with these
// defaults. Brings a default `DirectionalLight`.
struct SunDisk {
  // Angular size of the disk in radians.
  float angular_size = 0.00930842F;
  // Brightness factor of the disk.
  float intensity = 1.0F;

  friend bool operator==(const SunDisk&, const SunDisk&) = default;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<SunDisk>();
  }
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

// When the resource changed since the last run and its size is not a power of two, raises it to
// the next power of two (0 becomes 1) with a warning. Sizes past 2^63 become 2^63.
void validate_shadow_map_size(kelvra_ecs::ResMut<DirectionalLightShadowMap> shadow_map);

}  // namespace kelvra_light::directional_light

namespace kelvra_light {
using directional_light::build_directional_light_cascades;
using directional_light::cascade_frustum;
using directional_light::CascadeFrustaQuery;
using directional_light::CascadeLightsQuery;
using directional_light::CascadeViewsQuery;
using directional_light::clear_directional_light_cascades;
using directional_light::ClearCascadesQuery;
using directional_light::DirectionalLight;
using directional_light::DirectionalLightShadowMap;
using directional_light::DirectionalLightTexture;
using directional_light::SunDisk;
using directional_light::update_directional_light_frusta;
using directional_light::validate_shadow_map_size;
}  // namespace kelvra_light
