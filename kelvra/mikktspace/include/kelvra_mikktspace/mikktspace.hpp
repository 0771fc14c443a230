#pragma once

#include <array>
#include <cstddef>

namespace kelvra_mikktspace {

// The geometry the tangent space core reads and writes. Every face is a
// triangle: `vertex` is 0, 1 or 2. Reads must give the same answer every time
// they are asked during one call.
class TangentGeometry {
 public:
  virtual ~TangentGeometry() = default;

  [[nodiscard]] virtual std::size_t face_count() const = 0;
  [[nodiscard]] virtual std::array<float, 3> face_vertex_position(std::size_t face,
                                                                  std::size_t vertex) const = 0;
  [[nodiscard]] virtual std::array<float, 3> face_vertex_normal(std::size_t face,
                                                                std::size_t vertex) const = 0;
  // The texture coordinate (s, t).
  [[nodiscard]] virtual std::array<float, 2> face_vertex_tex_coord(std::size_t face,
                                                                   std::size_t vertex) const = 0;
  // Receives the tangent (x, y, z) and the orientation sign (+1 or -1).
  virtual void set_face_vertex_tangent(std::size_t face, std::size_t vertex,
                                       std::array<float, 4> tangent) = 0;

  // The vertices of `faces` faces from `first_face` at once, face by face and within a face in
  // vertex order: three floats of position, three of normal and two of texture coordinate each.
  // The default asks the three operations above vertex by vertex; a geometry that can copy its
  // arrays faster may override it, giving the same answers.
  virtual void read_face_vertices(std::size_t first_face, std::size_t faces, float* positions, float* normals,
                                  float* tex_coords) const;
  // The tangents of `faces` faces from `first_face` at once, four floats per face vertex in the
  // same order. The default hands them to set_face_vertex_tangent one by one in that order; an
  // override must leave the same result.
  virtual void set_face_vertex_tangents(std::size_t first_face, std::size_t faces, const float* tangents);
};

// Computes a tangent and an orientation sign for every vertex of every face of
// `geometry` and hands them to `set_face_vertex_tangent`, once per face vertex,
// after all computation, in face order and vertex order 0, 1, 2 (through
// `set_face_vertex_tangents`, a run of faces at a time). Two triangles
// at one vertex share a tangent space only when both projected cosines of
// their directions exceed `cosine_threshold`.
void generate_tangent_space_and_write(TangentGeometry& geometry, float cosine_threshold);

}  // namespace kelvra_mikktspace
