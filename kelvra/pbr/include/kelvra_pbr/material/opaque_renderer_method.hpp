#pragma once

// How opaque surfaces of a material are drawn, module kelvra_pbr::material.
//
// - `OpaqueRendererMethod`: one byte, `Forward` (0, the default: shaded in the main opaque pass),
//   `Deferred` (1: written to the G-buffer and lit by the deferred lighting pass) or `Auto` (2: the
//   application's default, `DefaultOpaqueRendererMethod`).
// - `DefaultOpaqueRendererMethod`: resource holding that default, `Forward` unless changed. It lives
//   in the main world and is copied into the render world whenever it changes
//   (`ExtractResourcePlugin`); material preparation reads the render copy to resolve `Auto`.
//
// Reflection: kelvra_pbr/material/opaque_renderer_method_reflect.hpp.

#include <kelvra_render/extract_resource.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvra_pbr::material {

struct OpaqueRendererMethod {
  enum Variant : std::uint8_t {
    Forward = 0,
    Deferred = 1,
    Auto = 2,
  };
  static constexpr std::size_t VARIANT_COUNT = 3;
  static constexpr std::array<std::string_view, VARIANT_COUNT> VARIANT_NAMES = {"Forward", "Deferred", "Auto"};

  Variant value = Forward;

  constexpr OpaqueRendererMethod() noexcept = default;
  constexpr OpaqueRendererMethod(Variant v) noexcept : value(v) {}  // NOLINT(google-explicit-constructor)
  // By variant index; `index` must be below VARIANT_COUNT.
  constexpr explicit OpaqueRendererMethod(std::size_t index) noexcept : value(static_cast<Variant>(index)) {}
  constexpr explicit operator std::size_t() const noexcept { return value; }

  [[nodiscard]] constexpr std::string_view variant_name() const noexcept { return VARIANT_NAMES[value]; }

  friend constexpr bool operator==(OpaqueRendererMethod, OpaqueRendererMethod) = default;
};

struct DefaultOpaqueRendererMethod {
  OpaqueRendererMethod field0;

  friend constexpr bool operator==(DefaultOpaqueRendererMethod, DefaultOpaqueRendererMethod) = default;
};

// `Forward` and `Deferred` as they are; `Auto` becomes the default's method. Never `Auto`: a default
// that is itself `Auto` (possible through reflection) counts as `Forward`.
[[nodiscard]] constexpr OpaqueRendererMethod resolve_opaque_renderer_method(
    OpaqueRendererMethod method, DefaultOpaqueRendererMethod fallback) noexcept {
  if (method != OpaqueRendererMethod::Auto) return method;
  return fallback.field0 == OpaqueRendererMethod::Auto ? OpaqueRendererMethod(OpaqueRendererMethod::Forward)
                                                       : fallback.field0;
}

}  // namespace kelvra_pbr::material

template <>
struct kelvra_render::extract_resource::ExtractResource<kelvra_pbr::material::DefaultOpaqueRendererMethod>
    : kelvra_render::extract_resource::CopyExtractResource<kelvra_pbr::material::DefaultOpaqueRendererMethod> {};
