#pragma once

// Shadow settings of meshes and cameras, module kelvra_light.
//
// - `NotShadowCaster`: a mesh with it is left out of every light's shadow casters.
// - `NotShadowReceiver`: a mesh with it receives no shadows.
// - `TransmittedShadowReceiver`: a mesh with it receives transmitted shadows.
// - `ShadowFilteringMethod` (on a camera): how its shadow maps are filtered; `Gaussian` by default.

#include <kelvra_ecs/component/component_clone.hpp>

#include <cstdint>

namespace kelvra_light {

struct NotShadowCaster {
  friend constexpr bool operator==(NotShadowCaster, NotShadowCaster) = default;
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<NotShadowCaster>();
  }
};

struct NotShadowReceiver {
  friend constexpr bool operator==(NotShadowReceiver, NotShadowReceiver) = default;
};

struct TransmittedShadowReceiver {
  friend constexpr bool operator==(TransmittedShadowReceiver, TransmittedShadowReceiver) = default;
};

struct ShadowFilteringMethod {
  enum Variant : std::uint8_t {
    Hardware2x2 = 0,
    Gaussian = 1,
    Temporal = 2,
  };
  Variant value = Gaussian;

  friend constexpr bool operator==(ShadowFilteringMethod, ShadowFilteringMethod) = default;
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<ShadowFilteringMethod>();
  }
};

}  // namespace kelvra_light
