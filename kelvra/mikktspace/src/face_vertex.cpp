#include "face_vertex.hpp"

#include <kelvra_mikktspace/mikktspace.hpp>

namespace kelvra_mikktspace {

FaceVertexData FaceVertexData::read(const TangentGeometry& geometry) {
  const std::size_t faces = geometry.face_count();
  FaceVertexData data;
  data.positions.reserve(faces * 3);
  data.normals.reserve(faces * 3);
  data.tex_coords.reserve(faces * 3);
  for (std::size_t face = 0; face < faces; ++face) {
    for (std::size_t vertex = 0; vertex < 3; ++vertex) {
      const auto p = geometry.face_vertex_position(face, vertex);
      const auto n = geometry.face_vertex_normal(face, vertex);
      const auto uv = geometry.face_vertex_tex_coord(face, vertex);
      data.positions.push_back(Float3{p[0], p[1], p[2]});
      data.normals.push_back(Float3{n[0], n[1], n[2]});
      data.tex_coords.push_back(Float2{uv[0], uv[1]});
    }
  }
  return data;
}

}  // namespace kelvra_mikktspace
