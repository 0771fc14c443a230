#include "face_vertex.hpp"

#include <kelvra_mikktspace/mikktspace.hpp>

namespace kelvra_mikktspace {

void FaceVertexData::read(const TangentGeometry& geometry) {
  const std::size_t corners = geometry.face_count() * 3;
  positions.resize(corners);
  normals.resize(corners);
  tex_coords.resize(corners);
  for (std::size_t flat = 0; flat < corners; ++flat) {
    const std::size_t face = flat / 3;
    const std::size_t vertex = flat % 3;
    const auto p = geometry.face_vertex_position(face, vertex);
    const auto n = geometry.face_vertex_normal(face, vertex);
    const auto uv = geometry.face_vertex_tex_coord(face, vertex);
    positions[flat] = Float3{p[0], p[1], p[2]};
    normals[flat] = Float3{n[0], n[1], n[2]};
    tex_coords[flat] = Float2{uv[0], uv[1]};
  }
}

}  // namespace kelvra_mikktspace
