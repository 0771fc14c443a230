#pragma once

// The render world's copies of the main world's lights, module kelvra_pbr::render::light: written
// by light extraction every frame onto each light's render twin, already in the units the render
// side uses. Light preparation and the shadow views read them.

#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_camera/visibility/render_layers.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_light/cascade.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::light {

// A point light, or a spot light when `spot_light_angles` is present. No default: only extraction
// makes one.
struct ExtractedPointLight {
  kelvra_color::LinearRgba color;
  // Luminous intensity, lm/sr: the light's luminous power over 4 pi, for spot lights too.
  float intensity;
  float range;
  float radius;
  kelvra_transform::GlobalTransform transform;
  bool shadows_enabled;
  float shadow_depth_bias;
  // The light's normal bias in world units: times the shadow-map texel size at distance 1 and
  // sqrt(2).
  float shadow_normal_bias;
  float shadow_map_near_z;
  // (inner, outer) cone angles in radians; absent for a point light.
  std::optional<std::pair<float, float>> spot_light_angles;
  bool volumetric;
  bool soft_shadows_enabled;
  bool affects_lightmapped_mesh_diffuse;
};

// A directional light with its cascades per render-world camera view. No default: only extraction
// makes one.
struct ExtractedDirectionalLight {
  kelvra_color::LinearRgba color;
  float illuminance;
  kelvra_transform::GlobalTransform transform;
  bool volumetric;
  bool affects_lightmapped_mesh_diffuse;
  std::optional<float> soft_shadow_size;
  bool shadows_enabled;
  float shadow_depth_bias;
  // The light's normal bias times sqrt(2).
  float shadow_normal_bias;
  kelvra_light::CascadeShadowConfig cascade_shadow_config;
  // Per render-world camera view, the light's cascades and their frusta, in cascade order.
  kelvra_ecs::EntityHashMap<std::vector<kelvra_light::Cascade>> cascades;
  kelvra_ecs::EntityHashMap<std::vector<kelvra_camera::primitives::Frustum>> frusta;
  kelvra_camera::visibility::RenderLayers render_layers;
  bool occlusion_culling;
  float sun_disk_angular_size;
  float sun_disk_intensity;
};

}  // namespace kelvra_pbr::render::light
