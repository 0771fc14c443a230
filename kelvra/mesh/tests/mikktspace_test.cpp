/*
 * Checks that tangents are generated for triangle meshes with positions, normals and texture
 * coordinates, and that unusable input is refused with an exact error and an unchanged mesh. Small
 * meshes start from a shared triangle or an empty mesh, and a test swaps in the attribute or
 * indices it needs. They then go through generate_tangents_for_mesh, which returns the tangents,
 * or through the members that store them in the mesh. The last test drives the core algorithm
 * directly through a simple geometry adapter, negates each w, and expects the mesh path to give
 * equal numbers for both index widths and for no indices.
 */
#include "kelvra_mesh/mikktspace.hpp"

#include <kelvra_mikktspace/mikktspace.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_mesh::mikktspace_test {

using platform::gpu::PrimitiveTopology;
using platform::gpu::VertexFormat;
using Float2 = std::array<float, 2>;
using Float3 = std::array<float, 3>;
using Float4 = std::array<float, 4>;
using Kind = GenerateTangentsError::Kind;

// The mesh has neither attributes nor indices, so a test decides exactly which input is present. A
// topology other than the default serves the refusal cases.
Mesh empty_mesh(PrimitiveTopology topology = PrimitiveTopology::TriangleList) {
  return Mesh(topology, kelvra_asset::RenderAssetUsages());
}

// Positions (0,0,0), (1,0,0), (0,1,0), normals +z, texture coordinates (s_sign * x, y).
Mesh one_triangle(float s_sign = 1.0f) {
  // Inserting an attribute that is already there replaces it, even with a list of another length,
  // so tests call with_inserted_attribute on this result to spoil or change a single input. No
  // indices are set.
  return empty_mesh()
      .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Float3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
      .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Float3>(3, Float3{0, 0, 1}))
      .with_inserted_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<Float2>{{0, 0}, {s_sign, 0}, {0, 1}});
}

// Copies the stored tangents out. A missing attribute and one of another format both give an empty
// list, so comparing with a non-empty expectation fails cleanly instead of reading through null.
std::vector<Float4> tangents_of(const Mesh& mesh) {
  const VertexAttributeValues* values = mesh.attribute(Mesh::ATTRIBUTE_TANGENT);
  if (values == nullptr || !values->as_float4()) return {};
  return {values->as_float4()->begin(), values->as_float4()->end()};
}

// Each case still has several things missing or wrong, and the error names the first one checked.
// A strip without attributes reports its topology, not its positions. Positions of the wrong
// format are reported although normals are absent too, so the format of the positions is checked
// before the normals are looked for.
TEST(GenerateTangents, ErrorsComeInCheckOrder) {
  // Three zero vectors and three zero pairs. The values play no part, because these cases fail on
  // topology, presence or format.
  const VertexAttributeValues triples = VertexAttributeValues::Float32x3(std::vector<Float3>(3));
  const VertexAttributeValues pairs = VertexAttributeValues::Float32x2(std::vector<Float2>(3));
  struct Case {
    const char* name;
    Mesh mesh;
    GenerateTangentsError error;
    std::string display;
    std::string debug;
  };
  // The wrong-format cases declare an attribute with the usual name but another format. It is
  // therefore found by the lookup and fails on its format, and the error carries the format that
  // was expected, not the one present.
  const Case cases[] = {
      {"strip without attributes", empty_mesh(PrimitiveTopology::TriangleStrip),
       GenerateTangentsError::unsupported_topology(PrimitiveTopology::TriangleStrip),
       "cannot generate tangents for TriangleStrip", "UnsupportedTopology(TriangleStrip)"},
      {"no positions", empty_mesh(), GenerateTangentsError::missing_vertex_attribute("Vertex_Position"),
       "missing vertex attributes 'Vertex_Position'", "MissingVertexAttribute(\"Vertex_Position\")"},
      {"positions as pairs",
       empty_mesh().with_inserted_attribute(
           MeshVertexAttribute("Vertex_Position", 0, VertexFormat::Float32x2), pairs),
       GenerateTangentsError::invalid_vertex_attribute_format("Vertex_Position", VertexFormat::Float32x3),
       "the 'Vertex_Position' vertex attribute should have Float32x3 format",
       "InvalidVertexAttributeFormat(\"Vertex_Position\", Float32x3)"},
      {"positions only", empty_mesh().with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, triples),
       GenerateTangentsError::missing_vertex_attribute("Vertex_Normal"),
       "missing vertex attributes 'Vertex_Normal'", "MissingVertexAttribute(\"Vertex_Normal\")"},
      {"no texture coordinates",
       empty_mesh()
           .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, triples)
           .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, triples),
       GenerateTangentsError::missing_vertex_attribute("Vertex_Uv"), "missing vertex attributes 'Vertex_Uv'",
       "MissingVertexAttribute(\"Vertex_Uv\")"},
      {"texture coordinates as triples",
       empty_mesh()
           .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, triples)
           .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, triples)
           .with_inserted_attribute(MeshVertexAttribute("Vertex_Uv", 2, VertexFormat::Float32x3), triples),
       GenerateTangentsError::invalid_vertex_attribute_format("Vertex_Uv", VertexFormat::Float32x2),
       "the 'Vertex_Uv' vertex attribute should have Float32x2 format",
       "InvalidVertexAttributeFormat(\"Vertex_Uv\", Float32x2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The free function takes the mesh as const and hands back the error. The member that stores
    // its result is tried separately below, on a copy.
    const auto result = generate_tangents_for_mesh(c.mesh);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(result.error().to_string(), c.display);
    EXPECT_EQ(result.error().debug_string(), c.debug);
    // The mesh is left exactly as it was.
    Mesh copy = c.mesh;
    ASSERT_FALSE(copy.generate_tangents().has_value());
    EXPECT_TRUE(copy == c.mesh);
  }
  // None of the cases above produces this error, so it is built directly to pin its number and
  // both texts. The last expectation shows that a mesh without indices is accepted.
  const GenerateTangentsError missing = GenerateTangentsError::missing_indices();
  EXPECT_EQ(static_cast<int>(missing.kind), 1);
  EXPECT_EQ(missing.to_string(), "missing indices");
  EXPECT_EQ(missing.debug_string(), "MissingIndices");
  EXPECT_TRUE(generate_tangents_for_mesh(one_triangle()).has_value()) << "no indices needed";
}

// An index must be below the length of each attribute it reads, not just below the number of
// positions. The error gives the attribute, the index and the number of values.
TEST(GenerateTangents, IndicesPastAnAttributeAreAnError) {
  struct Case {
    const char* name;
    Indices indices;
    // How many normals replace the triangle's three. With 3 they match the positions; with 2 the
    // normals become the short list.
    std::size_t normals;
    std::string display;
    std::string debug;
  };
  // In the first case the face 0, 1, 2 is valid and the second face ends in 7, past the 3
  // positions. In the second case index 2 fits the 3 positions but not the 2 normals, so the
  // normals are named.
  const Case cases[] = {
      {"past the positions", Indices::U32({0, 1, 2, 2, 1, 7}), 3,
       "vertex index 7 is out of range for the 'Vertex_Position' vertex attribute of 3 values",
       "VertexIndexOutOfRange(\"Vertex_Position\", 7, 3)"},
      {"past the normals", Indices::U16({0, 1, 2}), 2,
       "vertex index 2 is out of range for the 'Vertex_Normal' vertex attribute of 2 values",
       "VertexIndexOutOfRange(\"Vertex_Normal\", 2, 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh = one_triangle().with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL,
                                                       std::vector<Float3>(c.normals, Float3{0, 0, 1}));
    mesh.insert_indices(c.indices);
    // Taken after the indices are set, so the comparison at the end shows that a failing call
    // leaves attributes and indices alone, even when an earlier face was valid.
    const Mesh before = mesh;
    const auto result = mesh.generate_tangents();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::VertexIndexOutOfRange);
    EXPECT_EQ(result.error().to_string(), c.display);
    EXPECT_EQ(result.error().debug_string(), c.debug);
    EXPECT_TRUE(mesh == before);
  }
  // Without indices, the texture coordinates may be the short list; a left-over index past the
  // last whole face is never read.
  Mesh short_uvs = one_triangle().with_inserted_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<Float2>(2));
  // Without indices the vertex number acts as the index: vertex 2 has a position and a normal, but
  // the two texture coordinates end at 1.
  EXPECT_EQ(generate_tangents_for_mesh(short_uvs).error().debug_string(),
            "VertexIndexOutOfRange(\"Vertex_Uv\", 2, 2)");
  Mesh left_over = one_triangle();
  // Four indices make 4 / 3 = 1 face, so the 9 in the fourth place does no harm although there are
  // just three vertices.
  left_over.insert_indices(Indices::U16({0, 1, 2, 9}));
  EXPECT_TRUE(generate_tangents_for_mesh(left_over).has_value());
}

// The first three numbers point the way the first texture coordinate grows, and w holds the
// handedness. Plain mapping grows along +x and gives w = -1; mirroring turns both round, to -x and
// w = 1.
TEST(GenerateTangents, OneTriangle) {
  struct Case {
    const char* name;
    Mesh mesh;
    Float4 expected;
  };
  Mesh indexed = one_triangle();
  indexed.insert_indices(Indices::U32({0, 1, 2}));
  // Listing 0, 1, 2 as indices must change nothing against the plain case. Three equal texture
  // coordinates give no direction to follow, and the expected result is then +x with w = 1, the
  // opposite w of the plain case.
  const Case cases[] = {
      {"plain", one_triangle(), {1, 0, 0, -1}},
      {"indexed", indexed, {1, 0, 0, -1}},
      {"mirrored", one_triangle(-1.0f), {-1, 0, 0, 1}},
      {"equal texture coordinates",
       one_triangle().with_inserted_attribute(Mesh::ATTRIBUTE_UV_0,
                                              std::vector<Float2>(3, Float2{0.5f, 0.5f})),
       {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const and generate_tangents writes into the mesh, so each case works on a copy.
    Mesh mesh = c.mesh;
    ASSERT_TRUE(mesh.generate_tangents().has_value());
    EXPECT_EQ(tangents_of(mesh), std::vector<Float4>(3, c.expected));
    EXPECT_EQ(mesh.attribute(Mesh::ATTRIBUTE_TANGENT)->format(), VertexFormat::Float32x4);
  }
}

TEST(GenerateTangents, VerticesNoFaceReachesKeepZero) {
  // Zero and negative zero compare equal, so the first check alone cannot tell them apart. The
  // sign bit shows that w was negated for this vertex as well, which turns its 0 into -0.
  const auto expect_untouched = [](const Float4& t) {
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(t, (Float4{0, 0, 0, 0}));
    EXPECT_TRUE(std::signbit(t[3]));
  };
  // A fourth vertex after the only whole face.
  Mesh extra =
      one_triangle()
          .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION,
                                   std::vector<Float3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}})
          .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Float3>(4, Float3{0, 0, 1}))
          .with_inserted_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<Float2>{{0, 0}, {1, 0}, {0, 1}, {}});
  // Four vertices without indices make one face, and vertex 3 belongs to none. The result still
  // has an entry for it, so it stays in step with the positions.
  auto tangents = generate_tangents_for_mesh(extra);
  ASSERT_TRUE(tangents.has_value());
  ASSERT_EQ(tangents->size(), 4u);
  EXPECT_EQ((*tangents)[0], (Float4{1, 0, 0, -1}));
  expect_untouched((*tangents)[3]);
  // Fewer than three indices: no face at all.
  Mesh two_indices = one_triangle();
  // Two indices give 2 / 3 = 0 faces. That is a success, not an error, and yields one untouched
  // entry for each of the three vertices.
  two_indices.insert_indices(Indices::U16({0, 1}));
  tangents = generate_tangents_for_mesh(two_indices);
  ASSERT_TRUE(tangents.has_value());
  ASSERT_EQ(tangents->size(), 3u);
  for (const Float4& t : *tangents) expect_untouched(t);
}

TEST(GenerateTangents, LastFaceWinsASharedVertex) {
  // Vertex 0 is a corner of a plainly mapped face and then of a mirrored one; no edge is shared,
  // so each face writes its own tangent there and the later one stays.
  Mesh mesh = empty_mesh()
                  .with_inserted_attribute(
                      Mesh::ATTRIBUTE_POSITION,
                      std::vector<Float3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}})
                  .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Float3>(5, Float3{0, 0, 1}))
                  .with_inserted_attribute(Mesh::ATTRIBUTE_UV_0,
                                           std::vector<Float2>{{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, -1}});
  // In the second face the first texture coordinate is -x and the second is y, the same mapping as
  // the mirrored triangle, hence (-1, 0, 0, 1) at vertex 3. Vertex 0 must match it rather than
  // vertex 1, so the order of these two faces matters.
  mesh.insert_indices(Indices::U16({0, 1, 2, 0, 3, 4}));
  const auto tangents = generate_tangents_for_mesh(mesh);
  ASSERT_TRUE(tangents.has_value());
  EXPECT_EQ((*tangents)[1], (Float4{1, 0, 0, -1}));
  EXPECT_EQ((*tangents)[3], (Float4{-1, 0, 0, 1}));
  EXPECT_EQ((*tangents)[0], (*tangents)[3]);
}

TEST(GenerateTangents, ReplacesTangentsAndBuilds) {
  // Seven old tangents on a three-vertex mesh: the old list is neither read nor kept, and the new
  // length follows the positions.
  Mesh mesh = one_triangle().with_inserted_attribute(Mesh::ATTRIBUTE_TANGENT,
                                                     std::vector<Float4>(7, Float4{9, 9, 9, 9}));
  ASSERT_TRUE(mesh.generate_tangents().has_value());
  EXPECT_EQ(tangents_of(mesh), std::vector<Float4>(3, Float4{1, 0, 0, -1}));

  // The building form returns the finished mesh or the error, so its result has to be tested
  // before the mesh is used.
  auto built = one_triangle(-1.0f).with_generated_tangents();
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(tangents_of(*built), std::vector<Float4>(3, Float4{-1, 0, 0, 1}));
  auto failed = empty_mesh(PrimitiveTopology::LineList).with_generated_tangents();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "cannot generate tangents for LineList");
}

// The mesh's arrays seen one face vertex at a time, through the core's per-vertex operations only.
struct PerVertexGeometry final : kelvra_mikktspace::TangentGeometry {
  // These four members are references, so the caller's vectors must outlive this object and must
  // not be temporaries.
  const std::vector<Float3>& positions;
  const std::vector<Float3>& normals;
  const std::vector<Float2>& tex_coords;
  const std::vector<std::uint32_t>& indices;
  // One entry for each position, starting at zero, so a vertex that no face names keeps zeros.
  std::vector<Float4> tangents;

  PerVertexGeometry(const std::vector<Float3>& p, const std::vector<Float3>& n, const std::vector<Float2>& uv,
                    const std::vector<std::uint32_t>& i)
      : positions(p), normals(n), tex_coords(uv), indices(i), tangents(p.size(), Float4{0, 0, 0, 0}) {}
  // Whole division drops one or two left-over indices: 389 indices give 129 faces.
  std::size_t face_count() const override { return indices.size() / 3; }
  // Corner v of face f sits at place 3 * f + v in the index list, so corner 1 of face 2 uses
  // indices[7]. The other accessors find their vertex the same way and check no bounds.
  Float3 face_vertex_position(std::size_t f, std::size_t v) const override {
    return positions[indices[3 * f + v]];
  }
  Float3 face_vertex_normal(std::size_t f, std::size_t v) const override {
    return normals[indices[3 * f + v]];
  }
  Float2 face_vertex_tex_coord(std::size_t f, std::size_t v) const override {
    return tex_coords[indices[3 * f + v]];
  }
  // Stores by vertex and not by corner, so when faces share a vertex a later write replaces an
  // earlier one. The mesh results are expected to show the same effect.
  void set_face_vertex_tangent(std::size_t f, std::size_t v, Float4 t) override {
    tangents[indices[3 * f + v]] = t;
  }
};

TEST(GenerateTangents, EveryIndexWidthGivesTheCoreResult) {
  // A bumpy grid whose faces share vertices, a mirrored column (so faces disagree at shared
  // vertices and the last one written stays), a degenerate face, an unused vertex at the end and
  // two indices left over.
  constexpr std::uint32_t side = 9;
  std::vector<Float3> positions;
  std::vector<Float3> normals;
  std::vector<Float2> uvs;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      // The divisor is 8, so the coordinates step by 0.125 and reach exactly 1 at the last column
      // or row.
      const float u = static_cast<float>(x) / (side - 1);
      const float v = static_cast<float>(y) / (side - 1);
      positions.push_back({u, v, 0.2f * u * v});
      // The normals lean against the slope and are not scaled to unit length.
      normals.push_back({-0.1f * v, -0.1f * u, 1.0f});
      // Only column 4 is negated. Between columns 3 and 4 the coordinate runs from 0.375 to -0.5,
      // backwards, and between 4 and 5 it runs from -0.5 to 0.625, forwards again.
      uvs.push_back({x == 4 ? -u : u, v});
    }
  }
  // This becomes vertex 81. The grid uses 0 to 80 and no index names 81.
  positions.push_back({7, 7, 7});
  normals.push_back({0, 0, 1});
  uvs.push_back({0, 0});
  std::vector<std::uint32_t> indices;
  for (std::uint32_t y = 0; y + 1 < side; ++y) {
    for (std::uint32_t x = 0; x + 1 < side; ++x) {
      // Each cell is split along the diagonal from i + 1 to i + side; cell 0 gives the faces 0, 1,
      // 9 and 1, 10, 9. The 64 cells make 128 faces.
      const std::uint32_t i = y * side + x;
      indices.insert(indices.end(), {i, i + 1, i + side, i + 1, i + side + 1, i + side});
    }
  }
  // 3, 3, 12 repeats a vertex and so has no area; 5 and 6 are too few for another face.
  indices.insert(indices.end(), {3, 3, 12, 5, 6});

  PerVertexGeometry reference(positions, normals, uvs, indices);
  kelvra_mikktspace::generate_tangent_space_and_write(reference, -1.0f);
  // The mesh result has the opposite sign in w from the core, so the reference is flipped before
  // comparing.
  for (Float4& t : reference.tangents) t[3] = -t[3];

  // Entry k of the new mesh is vertex order[k] of the grid. An order of 0, 1, 2 and so on keeps
  // the indices valid, while an order made of the face corners spreads them into separate vertices
  // that need no indices.
  const auto mesh_with = [&](std::optional<Indices> mesh_indices, const std::vector<std::uint32_t>& order) {
    std::vector<Float3> p;
    std::vector<Float3> n;
    std::vector<Float2> uv;
    for (const std::uint32_t i : order) {
      p.push_back(positions[i]);
      n.push_back(normals[i]);
      uv.push_back(uvs[i]);
    }
    Mesh mesh = empty_mesh()
                    .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, p)
                    .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, n)
                    .with_inserted_attribute(Mesh::ATTRIBUTE_UV_0, uv);
    if (mesh_indices) mesh.insert_indices(std::move(*mesh_indices));
    return mesh;
  };
  std::vector<std::uint32_t> all(positions.size());
  for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  // Narrowing to 16 bits loses nothing, as the largest index is 80.
  std::vector<std::uint16_t> narrow(indices.begin(), indices.end());
  for (const auto& [name, mesh] : {std::pair{"U16", mesh_with(Indices::U16(narrow), all)},
                                   std::pair{"U32", mesh_with(Indices::U32(indices), all)}}) {
    SCOPED_TRACE(name);
    const auto tangents = generate_tangents_for_mesh(mesh);
    ASSERT_TRUE(tangents.has_value());
    // Floats are compared for equality, not closeness, so both paths must reach the same numbers.
    EXPECT_EQ(*tangents, reference.tangents);
  }
  // Without indices the faces are the listed vertices in turn, and each vertex is its own.
  std::vector<std::uint32_t> listed(indices.begin(), indices.end() - 2);
  // The last two indices are left out of the list, which leaves 387 vertices for 129 faces. The
  // adapter still wants indices, so each corner simply names itself.
  std::vector<std::uint32_t> identity(listed.size());
  for (std::uint32_t i = 0; i < identity.size(); ++i) identity[i] = i;
  const Mesh unindexed = mesh_with(std::nullopt, listed);
  const auto tangents = generate_tangents_for_mesh(unindexed);
  ASSERT_TRUE(tangents.has_value());
  // The arrays are built again here because the adapter refers to them and mesh_with keeps its own
  // lists local.
  std::vector<Float3> p;
  std::vector<Float3> n;
  std::vector<Float2> uv;
  for (const std::uint32_t i : listed) {
    p.push_back(positions[i]);
    n.push_back(normals[i]);
    uv.push_back(uvs[i]);
  }
  PerVertexGeometry soup(p, n, uv, identity);
  kelvra_mikktspace::generate_tangent_space_and_write(soup, -1.0f);
  for (Float4& t : soup.tangents) t[3] = -t[3];
  EXPECT_EQ(*tangents, soup.tangents);
}

}  // namespace kelvra_mesh::mikktspace_test
