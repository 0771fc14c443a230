/*
 * Turns a direction into a point in a single image that holds the six faces of a cube. The
 * component with the largest magnitude picks the face, the other two are divided by it to give a 0
 * to 1 position inside that face, and the layout then says which grid cell the face occupies. The
 * final step adds cell and position and scales by the cell size, so the cell tables and cell sizes
 * of a layout must describe the same grid.
 */
#include "kelvra_camera/primitives/cubemap.hpp"

#include <array>
#include <cmath>

namespace kelvra_camera::primitives {

namespace {

using vecmath::UVec2;
using vecmath::Vec2;
using vecmath::Vec3;

// The face indices, in CUBE_FACE_ORIENTATIONS order.
constexpr std::size_t POS_X = 0;
constexpr std::size_t NEG_X = 1;
constexpr std::size_t POS_Y = 2;
constexpr std::size_t NEG_Y = 3;
constexpr std::size_t NEG_Z = 4;
constexpr std::size_t POS_Z = 5;

// The cells of the two crosses, by face index.
constexpr std::array<UVec2, 6> CROSS_VERTICAL_CELLS{{{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 3}, {1, 1}}};
constexpr std::array<UVec2, 6> CROSS_HORIZONTAL_CELLS{{{2, 1}, {0, 1}, {1, 0}, {1, 2}, {3, 1}, {1, 1}}};

// Maps a ratio from [-1, 1] to [0, 1]. Callers pass the magnitude of the dominant component as
// divisor, which is what keeps the ratio in that range.
float to_unit(float numerator, float divisor) noexcept { return numerator / divisor * 0.5F + 0.5F; }

}  // namespace

std::size_t cube_face_index(Vec3 d) noexcept {
  const float ax = std::fabs(d.x);
  const float ay = std::fabs(d.y);
  const float az = std::fabs(d.z);
  const float m = std::fmax(ax, std::fmax(ay, az));
  // Ties go to x, then y, so (1, 1, 0) lands on POS_X. A zero vector also ends up here as POS_X,
  // and its face coordinates are then 0/0, which is NaN.
  if (ax == m) {
    return d.x < 0.0F ? NEG_X : POS_X;
  }
  if (ay == m) {
    return d.y < 0.0F ? NEG_Y : POS_Y;
  }
  return d.z < 0.0F ? NEG_Z : POS_Z;
}

Vec2 cube_face_coordinates(Vec3 d) noexcept {
  switch (cube_face_index(d)) {
    case POS_X:
      return {to_unit(d.z, d.x), to_unit(-d.y, d.x)};
    case NEG_X:
      return {to_unit(-d.z, -d.x), to_unit(-d.y, -d.x)};
    case POS_Y:
      return {to_unit(d.x, d.y), to_unit(-d.z, d.y)};
    case NEG_Y:
      return {to_unit(d.x, -d.y), to_unit(d.z, -d.y)};
    case POS_Z:
      return {to_unit(d.x, d.z), to_unit(d.y, d.z)};
    default:
      return {to_unit(d.x, -d.z), to_unit(-d.y, -d.z)};
  }
}

UVec2 cubemap_cell(CubemapLayout layout, std::size_t face) noexcept {
  // An index past the last face falls back to POS_X, which keeps the table lookups below in
  // bounds.
  const std::size_t i = face < 6 ? face : POS_X;
  const auto index = static_cast<std::uint32_t>(i);
  switch (layout) {
    case CubemapLayout::CrossVertical:
      return CROSS_VERTICAL_CELLS[i];
    case CubemapLayout::CrossHorizontal:
      return CROSS_HORIZONTAL_CELLS[i];
    case CubemapLayout::SequenceVertical:
      return {0, index};
    case CubemapLayout::SequenceHorizontal:
      break;
  }
  return {index, 0};
}

Vec2 cubemap_cell_size(CubemapLayout layout) noexcept {
  switch (layout) {
    case CubemapLayout::CrossVertical:
      return {1.0F / 3.0F, 1.0F / 4.0F};
    case CubemapLayout::CrossHorizontal:
      return {1.0F / 4.0F, 1.0F / 3.0F};
    case CubemapLayout::SequenceVertical:
      return {1.0F, 1.0F / 6.0F};
    case CubemapLayout::SequenceHorizontal:
      break;
  }
  return {1.0F / 6.0F, 1.0F};
}

Vec2 cubemap_image_coordinates(CubemapLayout layout, Vec3 direction) noexcept {
  const UVec2 cell = cubemap_cell(layout, cube_face_index(direction));
  const Vec2 uv = cube_face_coordinates(direction);
  const Vec2 size = cubemap_cell_size(layout);
  // For direction (2, 1, 0) in CrossHorizontal the face is POS_X, uv is (0.5, 0.25) and the cell
  // is (2, 1), giving (2.5 / 4, 1.25 / 3), about (0.625, 0.417).
  return {(static_cast<float>(cell.x) + uv.x) * size.x, (static_cast<float>(cell.y) + uv.y) * size.y};
}

}  // namespace kelvra_camera::primitives
