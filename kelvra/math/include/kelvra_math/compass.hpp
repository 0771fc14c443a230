#pragma once

// Compass directions as plain one-byte values: `CompassOctant` (one of eight) and
// `CompassQuadrant` (one of four). The stored value is the variant's index. No conversion between
// the two, nor to directions, angles or vectors, is defined here. Reflection and the text form:
// kelvra_math/reflect/compass.hpp.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvra_math {

enum class CompassOctant : std::uint8_t {
  North = 0,
  NorthEast = 1,
  East = 2,
  SouthEast = 3,
  South = 4,
  SouthWest = 5,
  West = 6,
  NorthWest = 7,
};

enum class CompassQuadrant : std::uint8_t {
  North = 0,
  East = 1,
  South = 2,
  West = 3,
};

inline constexpr std::string_view COMPASS_OCTANT_NAMES[] = {"North", "NorthEast", "East", "SouthEast",
                                                            "South", "SouthWest", "West", "NorthWest"};
inline constexpr std::string_view COMPASS_QUADRANT_NAMES[] = {"North", "East", "South", "West"};

// The variant's name: "NorthEast". This is also the debug text.
constexpr std::string_view variant_name(CompassOctant value) noexcept {
  return COMPASS_OCTANT_NAMES[static_cast<std::uint8_t>(value) & 7u];
}
constexpr std::string_view variant_name(CompassQuadrant value) noexcept {
  return COMPASS_QUADRANT_NAMES[static_cast<std::uint8_t>(value) & 3u];
}

// The variant of this exact (case-sensitive) name, or none.
constexpr std::optional<CompassOctant> compass_octant_named(std::string_view name) noexcept {
  for (std::uint8_t i = 0; i < 8; ++i) {
    if (COMPASS_OCTANT_NAMES[i] == name) return static_cast<CompassOctant>(i);
  }
  return std::nullopt;
}
constexpr std::optional<CompassQuadrant> compass_quadrant_named(std::string_view name) noexcept {
  for (std::uint8_t i = 0; i < 4; ++i) {
    if (COMPASS_QUADRANT_NAMES[i] == name) return static_cast<CompassQuadrant>(i);
  }
  return std::nullopt;
}

}  // namespace kelvra_math
