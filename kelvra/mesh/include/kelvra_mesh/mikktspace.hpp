#pragma once

// Tangent generation for meshes, type path "kelvra_mesh::mikktspace": the checks a mesh must pass,
// the error they report, and the per-vertex tangents of a mesh (x, y, z and the bitangent sign w).
// `Mesh::generate_tangents` stores them as the mesh's tangent attribute.

#include <kelvra_mesh/mesh.hpp>

#include <platform/base/expected.hpp>
#include <platform/gpu/descriptors.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_mesh {

// Why a mesh cannot be given tangents. The variant's number is its position in `Kind`.
struct GenerateTangentsError {
  enum class Kind : std::uint8_t {
    UnsupportedTopology,
    MissingIndices,  // part of the type; never returned, meshes without indices are accepted
    MissingVertexAttribute,
    InvalidVertexAttributeFormat,
    // A face refers to a vertex past the end of one of the attributes tangents are made from.
    VertexIndexOutOfRange,
  };

  Kind kind = Kind::MissingIndices;
  platform::gpu::PrimitiveTopology topology = platform::gpu::PrimitiveTopology::TriangleList;  // topology
  std::string_view attribute_name;  // the attribute variants
  platform::gpu::VertexFormat expected_format = platform::gpu::VertexFormat::Float32;  // format
  std::size_t index = 0;             // out of range: the vertex index
  std::size_t attribute_length = 0;  // out of range: the attribute's length

  [[nodiscard]] static GenerateTangentsError unsupported_topology(platform::gpu::PrimitiveTopology topology);
  [[nodiscard]] static GenerateTangentsError missing_indices();
  [[nodiscard]] static GenerateTangentsError missing_vertex_attribute(std::string_view name);
  [[nodiscard]] static GenerateTangentsError invalid_vertex_attribute_format(
      std::string_view name, platform::gpu::VertexFormat expected);
  [[nodiscard]] static GenerateTangentsError vertex_index_out_of_range(std::string_view name,
                                                                       std::size_t index,
                                                                       std::size_t attribute_length);

  // The display text: "cannot generate tangents for TriangleStrip", "missing indices",
  // "missing vertex attributes 'Vertex_Uv'", "the 'Vertex_Uv' vertex attribute should have
  // Float32x2 format", "vertex index 7 is out of range for the 'Vertex_Normal' vertex attribute
  // of 4 values".
  [[nodiscard]] std::string to_string() const;
  // The variant name with its payload in parentheses: `MissingVertexAttribute("Vertex_Uv")`,
  // `InvalidVertexAttributeFormat("Vertex_Uv", Float32x2)`, `VertexIndexOutOfRange("Vertex_Normal", 7, 4)`.
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const GenerateTangentsError&, const GenerateTangentsError&) = default;
};

// The tangents of `mesh`, one (x, y, z, w) per position, without changing the mesh. The mesh must
// be a triangle list with `Float32x3` positions and normals and `Float32x2` first texture
// coordinates; with indices, faces are consecutive index triples, else consecutive vertex
// triples, and one or two left over are ignored. Vertices no face uses get (0, 0, 0, -0.0); a
// vertex several faces use gets the tangent of the last of them.
[[nodiscard]] platform::base::Expected<std::vector<std::array<float, 4>>, GenerateTangentsError>
generate_tangents_for_mesh(const Mesh& mesh);

}  // namespace kelvra_mesh
