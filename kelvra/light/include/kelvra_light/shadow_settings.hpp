#pragma once

// Shadow settings of meshes and cameras, module kelvra_light.
//
// - `NotShadowCaster`: a mesh with it is left out of every light's shadow casters.
// - `NotShadowReceiver`: a mesh with it receives no shadows, neither ordinary ones nor those on its
//   diffuse-transmission lobe.
// - `TransmittedShadowReceiver`: a mesh with it also receives shadows on its diffuse-transmission
//   lobe (only while it receives ordinary shadows).
// - `ShadowFilteringMethod` (on a camera): how its shadow maps are filtered; one byte, the variant
//   index: `Hardware2x2` (0), `Gaussian` (1, the default, also used for views without the
//   component) or `Temporal` (2).
//
// The three markers occupy no storage; consumers only test their presence. Reflection:
// kelvra_light/reflect/shadow_settings.hpp.

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_reflect/debug.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvra_light {

struct NotShadowCaster {
  friend constexpr bool operator==(NotShadowCaster, NotShadowCaster) = default;
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<NotShadowCaster>();
  }
  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;
};

struct NotShadowReceiver {
  friend constexpr bool operator==(NotShadowReceiver, NotShadowReceiver) = default;
  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;
};

struct TransmittedShadowReceiver {
  friend constexpr bool operator==(TransmittedShadowReceiver, TransmittedShadowReceiver) = default;
  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;
};

struct ShadowFilteringMethod {
  enum Variant : std::uint8_t {
    Hardware2x2 = 0,
    Gaussian = 1,
    Temporal = 2,
  };
  static constexpr std::size_t VARIANT_COUNT = 3;
  static constexpr std::array<std::string_view, VARIANT_COUNT> VARIANT_NAMES = {"Hardware2x2", "Gaussian",
                                                                                "Temporal"};

  Variant value = Gaussian;

  constexpr ShadowFilteringMethod() noexcept = default;
  constexpr ShadowFilteringMethod(Variant v) noexcept : value(v) {}  // NOLINT(google-explicit-constructor)
  // By variant index; `index` must be below VARIANT_COUNT.
  constexpr explicit ShadowFilteringMethod(std::size_t index) noexcept : value(static_cast<Variant>(index)) {}
  constexpr explicit operator std::size_t() const noexcept { return value; }

  [[nodiscard]] constexpr std::string_view variant_name() const noexcept { return VARIANT_NAMES[value]; }

  friend constexpr bool operator==(ShadowFilteringMethod, ShadowFilteringMethod) = default;
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<ShadowFilteringMethod>();
  }
};

static_assert(sizeof(ShadowFilteringMethod) == 1);

}  // namespace kelvra_light
