#pragma once

// `PointLight`, module kelvra_light::point_light: a light that shines from the entity's position in
// every direction, out to `range`. Adding it brings `Transform`, `Visibility` and `VisibilityClass`
// and files the entity under `ClusterVisibilityClass`.

#include <kelvra_color/color.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>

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

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static void on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<PointLight>();
  }
};

}  // namespace kelvra_light::point_light

namespace kelvra_light {
using point_light::PointLight;
}  // namespace kelvra_light
