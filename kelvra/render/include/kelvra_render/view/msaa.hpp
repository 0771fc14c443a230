#pragma once

// Two per-camera settings that decide how a view's main colour textures are made:
//
// - `Msaa`: the multisample count of the view's main textures. Every camera carries one (a camera
//   without one gets `Sample4`); a count of 2 or more gives the view a multisampled main texture
//   that is resolved into the main textures, and the render stages build their pipelines with it.
// - `Hdr`: a marker asking for high-dynamic-range main textures; a camera without it renders with
//   standard dynamic range.
//
// Both are copied, every frame, onto the render twin of each main-world entity that holds one
// (`extract_component::ExtractComponentPlugin<Msaa>` and `<Hdr>`, with extraction not limited to
// visible entities; the view plugin installs both).
//
// Reflection: kelvra_render/view/msaa_reflect.hpp, which this header does not include.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include <kelvra_ecs/component/component_clone.hpp>

namespace kelvra_render::view {

// The multisample count of a view. The stored value is the sample count (1, 2, 4 or 8); the
// variant index (0 to 3) is its base-2 logarithm.
struct Msaa {
  enum Value : std::uint8_t { Off = 1, Sample2 = 2, Sample4 = 4, Sample8 = 8 };

  Value value = Sample4;

  constexpr Msaa() noexcept = default;
  // Implicit, so that `Msaa m = Msaa::Sample8;` reads as the variant.
  constexpr Msaa(Value v) noexcept : value(v) {}  // NOLINT(google-explicit-constructor)

  // The sample count: 1, 2, 4 or 8.
  [[nodiscard]] constexpr std::uint32_t samples() const noexcept { return value; }

  // The variant of a sample count of 1, 2, 4 or 8; any other count panics with "Unsupported MSAA
  // sample count: <count>".
  [[nodiscard]] static Msaa from_samples(std::uint32_t samples);

  // The variant index: 0 for `Off` up to 3 for `Sample8`.
  [[nodiscard]] constexpr std::uint32_t index() const noexcept {
    return value == Off ? 0U : value == Sample2 ? 1U : value == Sample4 ? 2U : 3U;
  }

  // The variant's name: "Off", "Sample2", "Sample4" or "Sample8". It is also the debug text.
  [[nodiscard]] std::string_view name() const noexcept;
  [[nodiscard]] std::string_view debug_text() const noexcept { return name(); }

  friend constexpr bool operator==(Msaa, Msaa) noexcept = default;

  template <class H>
  friend H AbslHashValue(H state, Msaa msaa) {
    return H::combine(std::move(state), static_cast<std::uint8_t>(msaa.value));
  }

  // Copied when its entity is cloned.
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Msaa>();
  }
};

// Asks for high-dynamic-range main textures.
struct Hdr {
  friend constexpr bool operator==(Hdr, Hdr) noexcept = default;

  [[nodiscard]] static constexpr std::string_view debug_text() noexcept { return "Hdr"; }

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Hdr>();
  }
};

}  // namespace kelvra_render::view

// Both settings reach the render world as copies of themselves. Written out here, rather than
// through `CopyExtractComponent`, so that this header stays free of the extraction machinery.
namespace kelvra_render::extract_component {

template <class C>
struct ExtractComponent;

template <>
struct ExtractComponent<view::Msaa> {
  using Data = const view::Msaa&;
  using Filter = std::tuple<>;
  using Out = view::Msaa;
  static std::optional<view::Msaa> extract_component(const view::Msaa& value) { return value; }
};

template <>
struct ExtractComponent<view::Hdr> {
  using Data = const view::Hdr&;
  using Filter = std::tuple<>;
  using Out = view::Hdr;
  static std::optional<view::Hdr> extract_component(const view::Hdr& value) { return value; }
};

}  // namespace kelvra_render::extract_component
