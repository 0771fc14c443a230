#pragma once

#include "raw_tangent_space.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvra_mikktspace {

class TangentGeometry;

// One vertex of one face, as face * 4 + vertex. After welding a list entry may
// hold the value of an identical face vertex (its representative). 32 bits: the
// generation refuses face counts whose values would not fit.
struct FaceVertex {
  std::uint32_t value = 0;

  [[nodiscard]] static constexpr FaceVertex of(std::size_t face, std::size_t vertex) {
    return FaceVertex{static_cast<std::uint32_t>(face * 4 + vertex)};
  }
  [[nodiscard]] constexpr std::size_t face() const { return value / 4; }
  [[nodiscard]] constexpr std::size_t vertex() const { return value % 4; }
  // 3 * face + vertex: the index into per-face-vertex arrays.
  [[nodiscard]] constexpr std::size_t flat_position() const { return value - value / 4; }

  friend constexpr bool operator==(FaceVertex, FaceVertex) = default;
  friend constexpr auto operator<=>(FaceVertex, FaceVertex) = default;
};

struct Float2 {
  float s = 0.0f;
  float t = 0.0f;
};

// The geometry read once up front, indexed by flat position, so that the
// stages read plain arrays instead of calling through the interface.
struct FaceVertexData {
  std::vector<Float3> positions;
  std::vector<Float3> normals;
  std::vector<Float2> tex_coords;

  // Reads every face vertex of `geometry`, reusing the storage the arrays already have.
  void read(const TangentGeometry& geometry);

  [[nodiscard]] const Float3& position(FaceVertex v) const { return positions[v.flat_position()]; }
  [[nodiscard]] const Float3& normal(FaceVertex v) const { return normals[v.flat_position()]; }
  [[nodiscard]] const Float2& tex_coord(FaceVertex v) const { return tex_coords[v.flat_position()]; }
};

}  // namespace kelvra_mikktspace
