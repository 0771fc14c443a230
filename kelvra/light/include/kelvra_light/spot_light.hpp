#pragma once

// `SpotLight`, module kelvra_light::spot_light: a light that shines from the entity's position into
// a cone around the entity's forward direction (its local -z axis), out to `range`. Adding it brings
// `Transform`, `Visibility` and `VisibilityClass` and files the entity under
// `ClusterVisibilityClass`.

#include <kelvra_color/color.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>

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

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static void on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<SpotLight>();
  }
};

}  // namespace kelvra_light::spot_light

namespace kelvra_light {
using spot_light::SpotLight;
}  // namespace kelvra_light
