#pragma once

// The CPU side of the preprocessing tests, in double precision: the 4x4 form of an input's
// transform, the inverse transpose of its linear part, the frustum test against the first five
// planes, and the screen box, pyramid level and nearest depth of the occlusion test.

#include "preprocess_gpu_support.hpp"

#include "../render/cpu_reference_support.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvra_pbr::render::gpu_preprocess::reference {

using cpu_reference::D4;
using cpu_reference::M4;
using M3 = std::array<std::array<double, 3>, 3>;  // [column][row]

// The transform of three stored rows as a column-major 4x4 matrix.
inline M4 square(const std::array<std::array<float, 4>, 3>& rows) {
  M4 m{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 3; ++r) m[c][r] = rows[r][c];
  }
  m[3][3] = 1.0;
  return m;
}

// The transpose of the inverse of the linear part of `w`.
inline M3 normal_matrix(const M4& w) {
  M3 l{};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) l[c][r] = w[c][r];
  const double det = l[0][0] * (l[1][1] * l[2][2] - l[2][1] * l[1][2]) -
                     l[1][0] * (l[0][1] * l[2][2] - l[2][1] * l[0][2]) +
                     l[2][0] * (l[0][1] * l[1][2] - l[1][1] * l[0][2]);
  // The inverse's (row i, column j) is the cofactor (j, i) over the determinant; its transpose is
  // the cofactor matrix itself over the determinant.
  M3 n{};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      const int c1 = (c + 1) % 3, c2 = (c + 2) % 3, r1 = (r + 1) % 3, r2 = (r + 2) % 3;
      n[c][r] = (l[c1][r1] * l[c2][r2] - l[c1][r2] * l[c2][r1]) / det;
    }
  }
  return n;
}

// Whether the box of `culling` under `w` reaches into every one of the first five planes.
inline bool frustum_visible(const M4& w, const preprocess_testing::MeshCullingData& culling,
                            const std::array<std::array<double, 4>, 6>& planes, double* margin = nullptr) {
  const D4 center =
      cpu_reference::times(w, D4{culling.aabb_center[0], culling.aabb_center[1], culling.aabb_center[2], 1});
  double least = std::numeric_limits<double>::infinity();
  for (int p = 0; p < 5; ++p) {
    const auto& plane = planes[p];
    double radius = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
      const double along = plane[0] * w[axis][0] + plane[1] * w[axis][1] + plane[2] * w[axis][2];
      radius += std::fabs(along) * culling.aabb_half_extents[axis];
    }
    least = std::min(least,
                     plane[0] * center[0] + plane[1] * center[1] + plane[2] * center[2] + plane[3] + radius);
  }
  if (margin != nullptr) *margin = least;
  return least > 0.0;
}

// The occlusion test's view of a box: its screen box in texture coordinates, the pyramid level it
// reads and the depth of its nearest point.
struct ScreenBox {
  std::array<double, 4> uv{};
  int level = 0;
  double near_depth = 0.0;
};

inline ScreenBox screen_box(const M4& w, const preprocess_testing::MeshCullingData& culling,
                            const M4& view_from_world, const M4& clip_from_view, std::uint32_t pyramid_size) {
  const double inf = std::numeric_limits<double>::infinity();
  ScreenBox out{{inf, inf, -inf, -inf}};
  const M4 clip_from_world = cpu_reference::times(clip_from_view, view_from_world);
  double max_z = -inf;
  for (int k = 0; k < 8; ++k) {
    D4 local{};
    for (int axis = 0; axis < 3; ++axis) {
      const double sign = (k & (1 << axis)) != 0 ? 1.0 : -1.0;
      local[axis] = culling.aabb_center[axis] + sign * culling.aabb_half_extents[axis];
    }
    local[3] = 1.0;
    const D4 world = cpu_reference::times(w, local);
    const D4 view = cpu_reference::times(view_from_world, world);
    const D4 clip = cpu_reference::times(clip_from_world, world);
    const double u = clip[0] / clip[3] * 0.5 + 0.5;
    const double v = clip[1] / clip[3] * -0.5 + 0.5;
    out.uv = {std::min(out.uv[0], u), std::min(out.uv[1], v), std::max(out.uv[2], u), std::max(out.uv[3], v)};
    max_z = std::max(max_z, view[2]);
  }
  // The near plane: the view depth of device depth 1, for either kind of projection.
  const double near_z =
      (clip_from_view[3][3] - clip_from_view[3][2]) / (clip_from_view[2][2] - clip_from_view[2][3]);
  max_z = std::min(near_z, max_z);
  const double pixels = std::max(out.uv[2] - out.uv[0], out.uv[3] - out.uv[1]) * pyramid_size;
  out.level = std::max(0, static_cast<int>(std::ceil(std::log2(pixels))));
  const D4 near_clip = cpu_reference::times(clip_from_view, D4{0, 0, max_z, 1});
  out.near_depth = near_clip[2] / near_clip[3];
  return out;
}

}  // namespace kelvra_pbr::render::gpu_preprocess::reference
