#pragma once

// What a camera's main colour texture is cleared with, module kelvra_camera::clear_color.
//
// - `ClearColor`: the world-wide resource holding the default clear colour, sRGB (43, 44, 47)/255
//   with alpha 1 unless the application inserts its own.
// - `ClearColorConfig`: a camera's choice: the resource's colour (`Default`), a colour of its own
//   (`Custom`), or no clearing at all (`None`).
//
// Both keep the colour in the space it was given; the render side converts it to linear RGB when
// it prepares the camera's view target. Debug texts ("ClearColor(Srgba(...))", "Custom(...)") and
// the reflection are in kelvra_camera/clear_color/reflect.hpp, which this header does not include.

#include <kelvra_color/color.hpp>

#include <optional>
#include <variant>

namespace kelvra_camera::clear_color {

// The clear colour of a world without one of its own: sRGB (43, 44, 47)/255, alpha 1.
inline constexpr kelvra_color::Srgba DEFAULT_CLEAR_COLOR{43.0F / 255.0F, 44.0F / 255.0F, 47.0F / 255.0F,
                                                         1.0F};

struct ClearColor {
  kelvra_color::Color field0{DEFAULT_CLEAR_COLOR};

  friend constexpr bool operator==(const ClearColor&, const ClearColor&) = default;
};

namespace clear_color_config {
struct Default {
  friend constexpr bool operator==(const Default&, const Default&) = default;
};
struct Custom {
  kelvra_color::Color field0;
  friend constexpr bool operator==(const Custom&, const Custom&) = default;
};
struct None {
  friend constexpr bool operator==(const None&, const None&) = default;
};
}  // namespace clear_color_config

struct ClearColorConfig
    : std::variant<clear_color_config::Default, clear_color_config::Custom, clear_color_config::None> {
  using Default = clear_color_config::Default;
  using Custom = clear_color_config::Custom;
  using None = clear_color_config::None;
  using variant::variant;

  friend constexpr bool operator==(const ClearColorConfig& a, const ClearColorConfig& b) noexcept {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }

  // The colour the camera's texture is cleared with, given the world's `ClearColor`; none for
  // `None`.
  [[nodiscard]] constexpr std::optional<kelvra_color::Color> resolve(const ClearColor& world) const noexcept {
    if (const auto* custom = std::get_if<Custom>(this)) return custom->field0;
    if (std::holds_alternative<Default>(*this)) return world.field0;
    return std::nullopt;
  }
};

}  // namespace kelvra_camera::clear_color
