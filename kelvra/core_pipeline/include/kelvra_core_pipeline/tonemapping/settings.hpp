#pragma once

// The two camera settings of the tonemapping pass:
//
// - `Tonemapping`: the view's tonemapping method, or `None`. Index 0 to 7 in the order below; the
//   default is `TonyMcMapface`.
// - `DebandDither`: the pass's debanding dither, `Disabled` (0, the default) or `Enabled` (1).
//
// Both are one-byte table components, copied every frame onto the render twin of every main-world
// camera that holds one (`ExtractComponentPlugin` of each, added by the tonemapping plugin); their sync
// plugins make them require `SyncToRenderWorld`.
//
// Reflection: kelvra_core_pipeline/tonemapping/settings_reflect.hpp, which this header does not include.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/query/query_filter.hpp>

namespace kelvra_camera::camera {
struct Camera;
}

namespace kelvra_core_pipeline::tonemapping {

struct Tonemapping {
  enum Value : std::uint8_t {
    None = 0,
    Reinhard = 1,
    ReinhardLuminance = 2,
    AcesFitted = 3,
    AgX = 4,
    SomewhatBoringDisplayTransform = 5,
    TonyMcMapface = 6,
    BlenderFilmic = 7,
  };
  static constexpr std::uint8_t VARIANT_COUNT = 8;
  // By variant index: the debug text and the reflected names.
  static constexpr std::array<std::string_view, VARIANT_COUNT> VARIANT_NAMES = {
      "None", "Reinhard", "ReinhardLuminance", "AcesFitted", "AgX", "SomewhatBoringDisplayTransform",
      "TonyMcMapface", "BlenderFilmic"};

  Value value = TonyMcMapface;

  constexpr Tonemapping() noexcept = default;
  // Implicit, so that `Tonemapping t = Tonemapping::AgX;` reads as the variant.
  constexpr Tonemapping(Value v) noexcept : value(v) {}  // NOLINT(google-explicit-constructor)
  // By variant index; `index` must be below VARIANT_COUNT.
  constexpr explicit Tonemapping(std::size_t index) noexcept : value(static_cast<Value>(index)) {}
  constexpr explicit operator std::size_t() const noexcept { return value; }

  [[nodiscard]] constexpr std::uint8_t index() const noexcept { return value; }
  // The variant's name ("None" ... "BlenderFilmic"); also the debug text. A byte outside the variants
  // only comes from memory written around the type: it reads as the default.
  [[nodiscard]] constexpr std::string_view name() const noexcept {
    return index() < VARIANT_COUNT ? VARIANT_NAMES[index()] : VARIANT_NAMES[TonyMcMapface];
  }
  [[nodiscard]] std::string_view debug_text() const noexcept { return name(); }

  friend constexpr bool operator==(Tonemapping, Tonemapping) noexcept = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Tonemapping>();
  }
};

struct DebandDither {
  enum Value : std::uint8_t { Disabled = 0, Enabled = 1 };
  static constexpr std::uint8_t VARIANT_COUNT = 2;
  static constexpr std::array<std::string_view, VARIANT_COUNT> VARIANT_NAMES = {"Disabled", "Enabled"};

  Value value = Disabled;

  constexpr DebandDither() noexcept = default;
  constexpr DebandDither(Value v) noexcept : value(v) {}  // NOLINT(google-explicit-constructor)
  // By variant index; `index` must be below VARIANT_COUNT.
  constexpr explicit DebandDither(std::size_t index) noexcept : value(static_cast<Value>(index)) {}
  constexpr explicit operator std::size_t() const noexcept { return value; }

  [[nodiscard]] constexpr std::uint8_t index() const noexcept { return value; }
  // "Disabled" or "Enabled"; also the debug text. A byte outside the variants reads as the default.
  [[nodiscard]] constexpr std::string_view name() const noexcept {
    return index() < VARIANT_COUNT ? VARIANT_NAMES[index()] : VARIANT_NAMES[Disabled];
  }
  [[nodiscard]] std::string_view debug_text() const noexcept { return name(); }

  friend constexpr bool operator==(DebandDither, DebandDither) noexcept = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<DebandDither>();
  }
};

}  // namespace kelvra_core_pipeline::tonemapping

// Both settings reach the render world as copies of themselves, from cameras only. Written out here,
// rather than through `CopyExtractComponent`, so that this header stays free of the extraction
// machinery.
namespace kelvra_render::extract_component {

template <class C>
struct ExtractComponent;

template <>
struct ExtractComponent<kelvra_core_pipeline::tonemapping::Tonemapping> {
  using Data = const kelvra_core_pipeline::tonemapping::Tonemapping&;
  using Filter = kelvra_ecs::With<kelvra_camera::camera::Camera>;
  using Out = kelvra_core_pipeline::tonemapping::Tonemapping;
  static std::optional<Out> extract_component(const Out& value) { return value; }
};

template <>
struct ExtractComponent<kelvra_core_pipeline::tonemapping::DebandDither> {
  using Data = const kelvra_core_pipeline::tonemapping::DebandDither&;
  using Filter = kelvra_ecs::With<kelvra_camera::camera::Camera>;
  using Out = kelvra_core_pipeline::tonemapping::DebandDither;
  static std::optional<Out> extract_component(const Out& value) { return value; }
};

}  // namespace kelvra_render::extract_component
