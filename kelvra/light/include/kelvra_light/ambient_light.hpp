#pragma once

// `AmbientLight`, module kelvra_light::ambient_light: the uniform, direction-less light every lit
// surface receives. As a resource it lights every view; as a component on a camera it lights that
// camera's view instead. Adding the component to an entity without a `Camera` brings a default one.

#include <kelvra_color/color.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>
#include <kelvra_reflect/debug.hpp>

namespace kelvra_light::ambient_light {

struct AmbientLight {
  kelvra_color::Color color{};
  // Scale of the light; the shaders receive the linear colour, alpha included, times this.
  float brightness = 80.0F;
  // Meshes drawn with a lightmap also receive the ambient light.
  bool affects_lightmapped_meshes = true;

  friend bool operator==(const AmbientLight&, const AmbientLight&) = default;

  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<AmbientLight>();
  }
};

}  // namespace kelvra_light::ambient_light

namespace kelvra_light {
using ambient_light::AmbientLight;
}  // namespace kelvra_light
