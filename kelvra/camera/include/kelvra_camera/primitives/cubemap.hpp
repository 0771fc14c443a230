#pragma once

// The cube faces of an omnidirectional view, module kelvra_camera::primitives: the fixed face
// order every six-entry per-face array follows, `CubemapFrusta` (a point light's six face frusta),
// `CubemapLayout` (how six faces are packed into one flat image) and the packed lookup of a
// direction. Reflection lives in reflect.hpp.

#include <kelvra_camera/primitives/frustum.hpp>

#include <kelvra_ecs/component/component_clone.hpp>

#include <platform/vecmath/vec.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvra_camera::primitives {

// The orientation of one face's view: it looks along `direction` with `up` as its up direction.
struct CubeMapFace {
  vecmath::Vec3 direction{};
  vecmath::Vec3 up{};
};

// The face order: +X, -X, +Y, -Y, -Z, +Z. Each view covers 90 degrees both ways from the light's
// position and ignores the light's rotation.
inline constexpr std::array<CubeMapFace, 6> CUBE_FACE_ORIENTATIONS{{
    {{1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}},
    {{-1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}},
    {{0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}},
    {{0.0F, -1.0F, 0.0F}, {0.0F, 0.0F, -1.0F}},
    {{0.0F, 0.0F, -1.0F}, {0.0F, 1.0F, 0.0F}},
    {{0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F}},
}};

// The world-space frusta of the six face views, entry i for face i of CUBE_FACE_ORIENTATIONS. The
// default is six zero frusta, until the light's owner first computes them.
struct CubemapFrusta {
  std::array<Frustum, 6> frusta{};

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<CubemapFrusta>();
  }

  friend bool operator==(const CubemapFrusta&, const CubemapFrusta&) = default;
};

// How the faces sit in one image of (columns x rows) cells; the variant index is the number the
// shading code knows the layout by.
//   CrossVertical 3 x 4:      +Y above +Z, -X left of it, +X right, -Y below, -Z at the bottom.
//   CrossHorizontal 4 x 3:    the same cross with -Z at the far right of the middle row.
//   SequenceVertical 1 x 6:   face i in row i.
//   SequenceHorizontal 6 x 1: face i in column i.
enum class CubemapLayout : std::uint8_t {
  CrossVertical = 0,
  CrossHorizontal = 1,
  SequenceVertical = 2,
  SequenceHorizontal = 3,
};

// The face a direction from the cube's centre meets, as an index of CUBE_FACE_ORIENTATIONS. Ties go
// to X, then Y; the zero direction gives +X.
[[nodiscard]] std::size_t cube_face_index(vecmath::Vec3 direction) noexcept;
// Where the direction meets its face, each coordinate 0 to 1 with v growing downward. The zero
// direction meets no face and gives NaN.
[[nodiscard]] vecmath::Vec2 cube_face_coordinates(vecmath::Vec3 direction) noexcept;
// The (column, row) of face `face` in the layout; row 0 is the top of the image. A face index
// above 5 is taken as +X.
[[nodiscard]] vecmath::UVec2 cubemap_cell(CubemapLayout layout, std::size_t face) noexcept;
// The size of one cell as a fraction of the image.
[[nodiscard]] vecmath::Vec2 cubemap_cell_size(CubemapLayout layout) noexcept;
// The texture coordinate, 0 to 1 over the whole image, that the direction samples.
[[nodiscard]] vecmath::Vec2 cubemap_image_coordinates(CubemapLayout layout, vecmath::Vec3 direction) noexcept;

}  // namespace kelvra_camera::primitives

namespace kelvra_camera {
using primitives::CUBE_FACE_ORIENTATIONS;
using primitives::CubeMapFace;
using primitives::CubemapFrusta;
using primitives::CubemapLayout;
}  // namespace kelvra_camera
