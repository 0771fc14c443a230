/*
 * Computes a tangent per vertex for a triangle list from its positions, normals and first texture
 * coordinates. `generate_tangents_for_mesh` checks the topology and attribute formats, wraps the
 * data in a geometry adapter and has it check the indices. It then runs the tangent space core,
 * which reads corners and writes tangents through that adapter. Failures come back as a
 * GenerateTangentsError, and the mesh receives its tangent attribute only after the whole
 * computation has succeeded.
 */
#include "kelvra_mesh/mikktspace.hpp"

#include <kelvra_mikktspace/mikktspace.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

namespace kelvra_mesh {

using platform::gpu::PrimitiveTopology;
using platform::gpu::VertexFormat;

namespace {

std::string_view primitive_topology_name(PrimitiveTopology topology) {
  switch (topology) {
    case PrimitiveTopology::PointList:
      return "PointList";
    case PrimitiveTopology::LineList:
      return "LineList";
    case PrimitiveTopology::LineStrip:
      return "LineStrip";
    case PrimitiveTopology::TriangleList:
      return "TriangleList";
    case PrimitiveTopology::TriangleStrip:
      return "TriangleStrip";
  }
  return "TriangleList";
}

}  // namespace

// Each factory sets just the fields its kind uses, and the two text methods below read those same
// fields. A new kind therefore needs a factory and a case in both methods.
GenerateTangentsError GenerateTangentsError::unsupported_topology(PrimitiveTopology topology) {
  GenerateTangentsError error;
  error.kind = Kind::UnsupportedTopology;
  error.topology = topology;
  return error;
}

GenerateTangentsError GenerateTangentsError::missing_indices() {
  GenerateTangentsError error;
  error.kind = Kind::MissingIndices;
  return error;
}

GenerateTangentsError GenerateTangentsError::missing_vertex_attribute(std::string_view name) {
  GenerateTangentsError error;
  error.kind = Kind::MissingVertexAttribute;
  error.attribute_name = name;
  return error;
}

GenerateTangentsError GenerateTangentsError::invalid_vertex_attribute_format(std::string_view name,
                                                                             VertexFormat expected) {
  GenerateTangentsError error;
  error.kind = Kind::InvalidVertexAttributeFormat;
  error.attribute_name = name;
  error.expected_format = expected;
  return error;
}

// Valid indices run from 0 to `attribute_length` - 1, so an index equal to the length is already
// an error.
GenerateTangentsError GenerateTangentsError::vertex_index_out_of_range(std::string_view name,
                                                                       std::size_t index,
                                                                       std::size_t attribute_length) {
  GenerateTangentsError error;
  error.kind = Kind::VertexIndexOutOfRange;
  error.attribute_name = name;
  error.index = index;
  error.attribute_length = attribute_length;
  return error;
}

// Gives a sentence, while `debug_string` spells out the kind with its fields. A missing Vertex_Uv
// reads "missing vertex attributes 'Vertex_Uv'" here and MissingVertexAttribute("Vertex_Uv")
// there.
std::string GenerateTangentsError::to_string() const {
  switch (kind) {
    case Kind::UnsupportedTopology:
      return fmt::format("cannot generate tangents for {}", primitive_topology_name(topology));
    case Kind::MissingIndices:
      return "missing indices";
    case Kind::MissingVertexAttribute:
      return fmt::format("missing vertex attributes '{}'", attribute_name);
    case Kind::InvalidVertexAttributeFormat:
      return fmt::format("the '{}' vertex attribute should have {} format", attribute_name,
                         vertex_format_name(expected_format));
    case Kind::VertexIndexOutOfRange:
      return fmt::format("vertex index {} is out of range for the '{}' vertex attribute of {} values", index,
                         attribute_name, attribute_length);
  }
  return {};
}

std::string GenerateTangentsError::debug_string() const {
  switch (kind) {
    case Kind::UnsupportedTopology:
      return fmt::format("UnsupportedTopology({})", primitive_topology_name(topology));
    case Kind::MissingIndices:
      return "MissingIndices";
    case Kind::MissingVertexAttribute:
      return fmt::format("MissingVertexAttribute(\"{}\")", attribute_name);
    case Kind::InvalidVertexAttributeFormat:
      return fmt::format("InvalidVertexAttributeFormat(\"{}\", {})", attribute_name,
                         vertex_format_name(expected_format));
    case Kind::VertexIndexOutOfRange:
      return fmt::format("VertexIndexOutOfRange(\"{}\", {}, {})", attribute_name, index, attribute_length);
  }
  return {};
}

// Presents a mesh's positions, normals, first texture coordinates and optional indices to the
// tangent space core as triangles, and collects what it writes per vertex. Every vertex index a
// face reaches has been checked against the three lists before the core runs.
class MikktspaceGeometryHelper final : public kelvra_mikktspace::TangentGeometry {
 public:
  // Keeps a reference and views and copies no vertex data, so the attribute values, the indices
  // and `tangents` must outlive the helper and keep their size while it is in use. `tangents`
  // needs one entry per position, because it is written by vertex index.
  MikktspaceGeometryHelper(std::vector<std::array<float, 4>>& tangents,
                           std::span<const std::array<float, 3>> positions,
                           std::span<const std::array<float, 3>> normals,
                           std::span<const std::array<float, 2>> tex_coords,
                           const std::optional<Indices>& indices)
      : tangents_(tangents), positions_(positions), normals_(normals), tex_coords_(tex_coords) {
    if (indices) {
      // Set for an empty index list too, which then yields no faces instead of being taken for a
      // mesh without indices.
      has_indices_ = true;
      wide_ = indices->kind() == Indices::Kind::U32;
      if (auto u16 = indices->as_u16()) u16_ = *u16;
      if (auto u32 = indices->as_u32()) u32_ = *u32;
    }
  }

  // With indices each index is a corner; without them each position is one.
  [[nodiscard]] std::size_t corner_count() const {
    return has_indices_ ? (wide_ ? u32_.size() : u16_.size()) : positions_.size();
  }

  // Rounds down, so one or two leftover corners belong to no face: 8 corners give 2 faces, and
  // corners 6 and 7 are left out.
  [[nodiscard]] std::size_t face_count() const override { return corner_count() / 3; }

  // The vertex index of flat position 3 × face + vertex.
  [[nodiscard]] std::size_t vertex_index(std::size_t flat) const {
    // Face 1, vertex 2 is flat position 3 × 1 + 2 = 5. Without indices that is vertex 5; with the
    // indices 0, 1, 2, 2, 1, 3 it is vertex 3.
    if (!has_indices_) return flat;
    return wide_ ? std::size_t{u32_[flat]} : std::size_t{u16_[flat]};
  }

  // Calls `visit` with the vertex index of each of the `count` flat positions from `first`, in order.
  template <class Visit>
  void for_each_vertex_index(std::size_t first, std::size_t count, Visit&& visit) const {
    // The index width is settled once, outside the loops. `first + count` must not exceed the
    // corner count, as `subspan` requires a range inside the list.
    if (!has_indices_) {
      for (std::size_t flat = first; flat < first + count; ++flat) visit(flat);
    } else if (wide_) {
      for (const std::uint32_t index : u32_.subspan(first, count)) visit(std::size_t{index});
    } else {
      for (const std::uint16_t index : u16_.subspan(first, count)) visit(std::size_t{index});
    }
  }

  [[nodiscard]] std::array<float, 3> face_vertex_position(std::size_t face,
                                                          std::size_t vertex) const override {
    return positions_[vertex_index(3 * face + vertex)];
  }
  [[nodiscard]] std::array<float, 3> face_vertex_normal(std::size_t face, std::size_t vertex) const override {
    return normals_[vertex_index(3 * face + vertex)];
  }
  [[nodiscard]] std::array<float, 2> face_vertex_tex_coord(std::size_t face,
                                                           std::size_t vertex) const override {
    return tex_coords_[vertex_index(3 * face + vertex)];
  }
  void set_face_vertex_tangent(std::size_t face, std::size_t vertex, std::array<float, 4> tangent) override {
    // Corners that share a vertex write to the same entry, so the last one written stands.
    tangents_[vertex_index(3 * face + vertex)] = tangent;
  }

  // The same answers as the operations above, copied in one loop per index width.
  void read_face_vertices(std::size_t first_face, std::size_t faces, float* positions, float* normals,
                          float* tex_coords) const override {
    // The output pointers advance by 3, 3 and 2 floats per corner, so the caller's buffers need
    // room for 9, 9 and 6 floats per face. Two faces starting at face 1 cover the flat positions 3
    // to 8.
    for_each_vertex_index(3 * first_face, 3 * faces, [&](std::size_t index) {
      const std::array<float, 3>& p = positions_[index];
      const std::array<float, 3>& n = normals_[index];
      const std::array<float, 2>& uv = tex_coords_[index];
      positions[0] = p[0];
      positions[1] = p[1];
      positions[2] = p[2];
      normals[0] = n[0];
      normals[1] = n[1];
      normals[2] = n[2];
      tex_coords[0] = uv[0];
      tex_coords[1] = uv[1];
      positions += 3;
      normals += 3;
      tex_coords += 2;
    });
  }
  void set_face_vertex_tangents(std::size_t first_face, std::size_t faces, const float* tangents) override {
    // Takes four floats per corner, 12 per face, in the same corner order as the bulk read. Where
    // corners share a vertex, the later one overwrites the earlier, as with single writes in that
    // order.
    for_each_vertex_index(3 * first_face, 3 * faces, [&](std::size_t index) {
      tangents_[index] = {tangents[0], tangents[1], tangents[2], tangents[3]};
      tangents += 4;
    });
  }

  // The first face vertex, in face order, whose index is past the end of the positions, normals
  // or texture coordinates (checked in that order).
  [[nodiscard]] std::optional<GenerateTangentsError> first_out_of_range() const {
    // Leftover corners after the last whole face are not tested, because no face reaches them.
    const std::size_t corners = face_count() * 3;
    // An index below the shortest length is valid for all three lists, so a good corner costs one
    // comparison and the lists are told apart only on failure.
    const std::size_t shortest = std::min({positions_.size(), normals_.size(), tex_coords_.size()});
    for (std::size_t flat = 0; flat < corners; ++flat) {
      const std::size_t index = vertex_index(flat);
      if (index < shortest) continue;
      if (index >= positions_.size()) {
        return GenerateTangentsError::vertex_index_out_of_range(Mesh::ATTRIBUTE_POSITION.name, index,
                                                                positions_.size());
      }
      if (index >= normals_.size()) {
        return GenerateTangentsError::vertex_index_out_of_range(Mesh::ATTRIBUTE_NORMAL.name, index,
                                                                normals_.size());
      }
      // The index is not below the shortest length and fits the other two lists, so the texture
      // coordinates must be the short one. Index 5 with 8 positions, 6 normals and 4 texture
      // coordinates ends here and reports a length of 4.
      return GenerateTangentsError::vertex_index_out_of_range(Mesh::ATTRIBUTE_UV_0.name, index,
                                                              tex_coords_.size());
    }
    return std::nullopt;
  }

 private:
  // Belongs to the caller, who reads the results from it after the core has run.
  std::vector<std::array<float, 4>>& tangents_;
  std::span<const std::array<float, 3>> positions_;
  std::span<const std::array<float, 3>> normals_;
  std::span<const std::array<float, 2>> tex_coords_;
  bool has_indices_ = false;
  bool wide_ = false;  // U32 indices
  // At most one of these two views is filled, the one that `wide_` selects. Both stay empty for a
  // mesh without indices.
  std::span<const std::uint16_t> u16_;
  std::span<const std::uint32_t> u32_;
};

platform::base::Expected<std::vector<std::array<float, 4>>, GenerateTangentsError> generate_tangents_for_mesh(
    const Mesh& mesh) {
  using Unexpected = platform::base::Unexpected<GenerateTangentsError>;
  // The adapter takes each group of three corners as a triangle of its own, which does not hold
  // for strips, lines or points.
  if (mesh.primitive_topology() != PrimitiveTopology::TriangleList) {
    return Unexpected(GenerateTangentsError::unsupported_topology(mesh.primitive_topology()));
  }
  // Positions, normals and texture coordinates are tested in this order, first for presence and
  // then for format, and the first problem found is the one returned.
  const VertexAttributeValues* positions = mesh.attribute(Mesh::ATTRIBUTE_POSITION);
  if (positions == nullptr)
    return Unexpected(GenerateTangentsError::missing_vertex_attribute("Vertex_Position"));
  const auto position_values = positions->as_float3();
  if (!position_values) {
    return Unexpected(
        GenerateTangentsError::invalid_vertex_attribute_format("Vertex_Position", VertexFormat::Float32x3));
  }
  const VertexAttributeValues* normals = mesh.attribute(Mesh::ATTRIBUTE_NORMAL);
  if (normals == nullptr) return Unexpected(GenerateTangentsError::missing_vertex_attribute("Vertex_Normal"));
  const auto normal_values = normals->as_float3();
  if (!normal_values) {
    return Unexpected(
        GenerateTangentsError::invalid_vertex_attribute_format("Vertex_Normal", VertexFormat::Float32x3));
  }
  const VertexAttributeValues* tex_coords = mesh.attribute(Mesh::ATTRIBUTE_UV_0);
  if (tex_coords == nullptr) return Unexpected(GenerateTangentsError::missing_vertex_attribute("Vertex_Uv"));
  const auto tex_coord_values = tex_coords->as_float2();
  if (!tex_coord_values) {
    return Unexpected(
        GenerateTangentsError::invalid_vertex_attribute_format("Vertex_Uv", VertexFormat::Float32x2));
  }

  // Sized by the positions and filled with zeros, so a vertex that no face uses ends with a zero
  // tangent.
  std::vector<std::array<float, 4>> tangents(position_values->size(),
                                             std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f});
  MikktspaceGeometryHelper helper(tangents, *position_values, *normal_values, *tex_coord_values,
                                  mesh.indices());
  // Has to come before the core runs, since the adapter's reads and writes index the lists without
  // a check. It matters without indices too: 6 positions and 6 texture coordinates with only 3
  // normals fail at vertex 3.
  if (auto error = helper.first_out_of_range()) return Unexpected(std::move(*error));
  kelvra_mikktspace::generate_tangent_space_and_write(helper, -1.0f);
  // The core's sign is the opposite of the engine's bitangent convention.
  for (std::array<float, 4>& tangent : tangents) tangent[3] = -tangent[3];
  return tangents;
}

platform::base::Expected<void, GenerateTangentsError> Mesh::generate_tangents() {
  // Computed in full before the mesh is changed, so after a failure any earlier tangent attribute
  // is still in place.
  auto tangents = generate_tangents_for_mesh(*this);
  if (!tangents) return platform::base::Unexpected(std::move(tangents).error());
  // Copies the result into the mesh and replaces tangents that are already there.
  insert_attribute(ATTRIBUTE_TANGENT, std::span<const std::array<float, 4>>(*tangents));
  return {};
}

// On failure the error is returned before the mesh is moved from, so the object this was called on
// still holds its data.
platform::base::Expected<Mesh, GenerateTangentsError> Mesh::with_generated_tangents() && {
  auto generated = generate_tangents();
  if (!generated) return platform::base::Unexpected(std::move(generated).error());
  return std::move(*this);
}

}  // namespace kelvra_mesh
