/*
 * Copies a geometry into flat arrays with one bulk call, and supplies the default bulk operations,
 * which fall back to the per-vertex virtual calls.
 */
#include "face_vertex.hpp"

#include <kelvra_mikktspace/mikktspace.hpp>

#include <array>

namespace kelvra_mikktspace {

// The vectors are filled through plain float pointers, so padding in either struct would shift
// every element after the first.
static_assert(sizeof(Float3) == 3 * sizeof(float) && sizeof(Float2) == 2 * sizeof(float));

void FaceVertexData::read(const TangentGeometry& geometry) {
  const std::size_t faces = geometry.face_count();
  const std::size_t corners = faces * 3;
  positions.resize(corners);
  normals.resize(corners);
  tex_coords.resize(corners);
  // Empty vectors have no first element whose address could be taken below.
  if (corners == 0) return;
  geometry.read_face_vertices(0, faces, &positions.data()->x, &normals.data()->x, &tex_coords.data()->s);
}

void TangentGeometry::read_face_vertices(std::size_t first_face, std::size_t faces, float* positions,
                                         float* normals, float* tex_coords) const {
  // Output is packed from the start of each buffer whatever `first_face` is: with `first_face` 5,
  // face 5 lands at index 0.
  for (std::size_t face = first_face; face < first_face + faces; ++face) {
    for (std::size_t vertex = 0; vertex < 3; ++vertex) {
      const std::array<float, 3> p = face_vertex_position(face, vertex);
      const std::array<float, 3> n = face_vertex_normal(face, vertex);
      const std::array<float, 2> uv = face_vertex_tex_coord(face, vertex);
      for (std::size_t k = 0; k < 3; ++k) positions[k] = p[k];
      for (std::size_t k = 0; k < 3; ++k) normals[k] = n[k];
      for (std::size_t k = 0; k < 2; ++k) tex_coords[k] = uv[k];
      positions += 3;
      normals += 3;
      tex_coords += 2;
    }
  }
}

void TangentGeometry::set_face_vertex_tangents(std::size_t first_face, std::size_t faces,
                                               const float* tangents) {
  for (std::size_t face = first_face; face < first_face + faces; ++face) {
    // The second face's vertex 2 takes floats 20 to 23.
    for (std::size_t vertex = 0; vertex < 3; ++vertex, tangents += 4)
      set_face_vertex_tangent(face, vertex, {tangents[0], tangents[1], tangents[2], tangents[3]});
  }
}

}  // namespace kelvra_mikktspace
