#pragma once

// The camera component that switches order-independent transparency (OIT) on, module
// `kelvra_core_pipeline::oit`.
//
// A camera with `OrderIndependentTransparencySettings` stores every transparent fragment in a
// per-pixel list (at most `layer_count` of them, those with alpha below `alpha_threshold` left out)
// and has the lists resolved by depth after the transparent pass. The value is copied every frame
// onto the camera's render twin (`ExtractComponentPlugin`, added by the OIT plugin), whose sync
// plugin makes the settings require `SyncToRenderWorld`.
//
// Stored in a sparse set, so adding or removing the settings moves no other component of the camera.
// The add hook warns about a layer count above 32; it runs in every world that registers the type,
// so a render twin's first copy warns again. Nothing else checks or clamps the values here: the
// render side treats a camera whose layer count is 0 or below as one without OIT.
//
// Reflection: kelvra_core_pipeline/oit/settings_reflect.hpp, which this header does not include.

#include <cstdint>
#include <optional>
#include <tuple>

#include <kelvra_ecs/component/component_descriptor.hpp>
#include <kelvra_ecs/component/lifecycle.hpp>

namespace kelvra_core_pipeline::oit {

// Field order is the order of the per-view uniform the shaders read (`layers_count`,
// `alpha_threshold`): keep the two the same.
struct OrderIndependentTransparencySettings {
  // The most fragments kept per pixel; the layer buffer is sized from it.
  std::int32_t layer_count = 8;
  // Fragments whose alpha is below this are not stored.
  float alpha_threshold = 0.0F;

  static constexpr kelvra_ecs::StorageType STORAGE_TYPE = kelvra_ecs::StorageType::SparseSet;
  // Logs "OrderIndependentTransparencySettings layer_count set to N might be too high." for N > 32.
  static void on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);

  friend constexpr bool operator==(const OrderIndependentTransparencySettings&,
                                   const OrderIndependentTransparencySettings&) noexcept = default;
};

// The largest layer count that does not warn.
inline constexpr std::int32_t OIT_LAYER_COUNT_WARNING_LIMIT = 32;

// Whether the render side gives the camera OIT: a layer count of 0 or below can neither size the
// layer buffer nor declare the resolve's per-pixel array, so such a camera has none.
[[nodiscard]] inline constexpr bool has_oit_layers(const OrderIndependentTransparencySettings& settings) noexcept {
  return settings.layer_count > 0;
}

}  // namespace kelvra_core_pipeline::oit

// Copied as itself onto the render twin of every entity that holds it, cameras or not.
namespace kelvra_render::extract_component {

template <class C>
struct ExtractComponent;

template <>
struct ExtractComponent<kelvra_core_pipeline::oit::OrderIndependentTransparencySettings> {
  using Data = const kelvra_core_pipeline::oit::OrderIndependentTransparencySettings&;
  using Filter = std::tuple<>;
  using Out = kelvra_core_pipeline::oit::OrderIndependentTransparencySettings;
  static std::optional<Out> extract_component(const Out& value) { return value; }
};

}  // namespace kelvra_render::extract_component
