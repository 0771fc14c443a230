/*
 * Puts small hand-made meshes through the operations that rewrite vertex data: unindexing, flat
 * normals and rotation. The first two belong together, because compute_flat_normals refuses an
 * indexed mesh, and duplicate_vertices is what drops the indices and gives every triangle corner a
 * vertex of its own. Data that must be carried over is compared exactly, while rotated vectors are
 * compared within a tolerance. Refusals are checked by the text of the panic, and where it matters
 * the mesh is compared with a copy taken beforehand to show that it was not half changed.
 */
#include "kelvra_mesh/mesh.hpp"

#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kelvra_mesh::mesh_geometry_test {

using platform::gpu::PrimitiveTopology;
using platform::testing::panic_text;
using Float2 = std::array<float, 2>;
using Float3 = std::array<float, 3>;
using Float4 = std::array<float, 4>;

Mesh triangle_list() { return Mesh(PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages()); }

// The attribute must exist and hold three floats per vertex, since both lookups are dereferenced
// unchecked. The result is a copy, so it stays usable after the mesh changes.
std::vector<Float3> float3_list(const Mesh& mesh, const MeshVertexAttribute& attribute) {
  const auto values = mesh.attribute(attribute)->as_float3();
  return {values->begin(), values->end()};
}

// Compares component by component, and a failure names the component that is off.
void expect_near(const Float3& got, const Float3& want) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
}

// The corners run counter-clockwise seen from +Z. All four differ, here and in the UVs, so a
// vertex copied from the wrong index shows up.
const std::vector<Float3> QUAD_POSITIONS{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::vector<Float2> QUAD_UVS{{0, 1}, {1, 1}, {1, 0}, {0, 0}};

TEST(DuplicateVertices, UnindexesEveryAttributeInIndexOrder) {
  Mesh mesh = triangle_list()
                  .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, QUAD_POSITIONS)
                  .with_inserted_attribute(Mesh::ATTRIBUTE_UV_0, QUAD_UVS);
  const std::vector<std::array<std::uint8_t, 4>> joints{
      {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {0, 0, 0, 1}};
  // An attribute that is not built in, with 4-byte elements, shows that unindexing works on any
  // attribute and not just on the known float lists.
  mesh.insert_attribute(MeshVertexAttribute{"Custom", 42, platform::gpu::VertexFormat::Uint8x4},
                        VertexAttributeValues::Uint8x4(joints));
  // Two triangles that share corners 0 and 2, so four vertices become six.
  mesh.insert_indices(Indices::U16({0, 1, 2, 2, 3, 0}));
  mesh.duplicate_vertices();

  EXPECT_FALSE(mesh.indices().has_value());
  EXPECT_EQ(float3_list(mesh, Mesh::ATTRIBUTE_POSITION),
            (std::vector<Float3>{QUAD_POSITIONS[0], QUAD_POSITIONS[1], QUAD_POSITIONS[2], QUAD_POSITIONS[2],
                                 QUAD_POSITIONS[3], QUAD_POSITIONS[0]}));
  const auto uvs = *mesh.attribute(Mesh::ATTRIBUTE_UV_0)->as_float2();
  EXPECT_EQ(
      std::vector<Float2>(uvs.begin(), uvs.end()),
      (std::vector<Float2>{QUAD_UVS[0], QUAD_UVS[1], QUAD_UVS[2], QUAD_UVS[2], QUAD_UVS[3], QUAD_UVS[0]}));
  const auto custom = mesh.attribute(MeshVertexAttributeId(42))->get_bytes();
  // Six vertices of 4 bytes each.
  ASSERT_EQ(custom.size(), 24u);
  // Byte 12 is the start of new vertex 3, whose index was 2. Byte 16 is new vertex 4, whose index
  // was 3.
  EXPECT_EQ(std::memcmp(custom.data() + 12, joints[2].data(), 4), 0);
  EXPECT_EQ(std::memcmp(custom.data() + 16, joints[3].data(), 4), 0);
  EXPECT_EQ(mesh.count_vertices(), 6u);
}

TEST(DuplicateVertices, WithoutIndicesOrWithEmptyIndices) {
  Mesh plain = triangle_list().with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, QUAD_POSITIONS);
  const Mesh before = plain;
  plain.duplicate_vertices();
  EXPECT_EQ(plain, before);

  Mesh empty = Mesh(before);
  // An index list that is present but empty describes zero corners, so all vertices go. A mesh
  // with no index list at all keeps them.
  empty.insert_indices(Indices::U32({}));
  empty.duplicate_vertices();
  EXPECT_FALSE(empty.indices().has_value());
  EXPECT_EQ(empty.attribute(Mesh::ATTRIBUTE_POSITION)->len(), 0u);
  EXPECT_EQ(empty.count_vertices(), 0u);
}

// An index past the end of any attribute (file data) is refused before the mesh changes.
TEST(DuplicateVertices, IndexPastAnAttributePanicsAndLeavesMeshAlone) {
  // The positions have 4 values and the UVs 3, so index 3 fits the first list but not the second.
  Mesh mesh = triangle_list()
                  .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, QUAD_POSITIONS)
                  .with_inserted_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<Float2>{{0, 0}, {1, 1}, {2, 2}});
  mesh.insert_indices(Indices::U32({0, 1, 3, 0xFFFFFFFFu}));
  const Mesh before = mesh;
  // The message names the huge index although 3 is the first one past the UVs, and it names the
  // UVs although the index is past the positions too.
  EXPECT_EQ(panic_text([&] { mesh.duplicate_vertices(); }),
            "`duplicate_vertices` got index 4294967295 but Vertex_Uv has only 3 values");
  EXPECT_EQ(mesh, before);
}

TEST(ComputeFlatNormals, OneUnitNormalPerTriangle) {
  // Three triangles and one spare vertex. In the third, the edges (0, 0, 3) and (3, 0, 0) have the
  // cross product (0, 9, 0), which normalises to (0, 1, 0). The collinear one has a cross product
  // of zero and gets a zero normal rather than NaN.
  Mesh mesh = triangle_list().with_inserted_attribute(Mesh::ATTRIBUTE_POSITION,
                                                      std::vector<Float3>{{0, 0, 0},
                                                                          {1, 0, 0},
                                                                          {0, 1, 0},  // counter-clockwise
                                                                          {0, 0, 0},
                                                                          {1, 1, 1},
                                                                          {2, 2, 2},  // collinear
                                                                          {0, 0, 0},
                                                                          {0, 0, 3},
                                                                          {3, 0, 0},    // faces +Y
                                                                          {5, 5, 5}});  // left over
  // Old normals with a value no triangle here can produce, so any that survived would be seen.
  mesh.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Float3>(10, {9, 9, 9}));
  mesh.compute_flat_normals();
  EXPECT_EQ(float3_list(mesh, Mesh::ATTRIBUTE_NORMAL), (std::vector<Float3>{{0, 0, 1},
                                                                            {0, 0, 1},
                                                                            {0, 0, 1},
                                                                            {0, 0, 0},
                                                                            {0, 0, 0},
                                                                            {0, 0, 0},
                                                                            {0, 1, 0},
                                                                            {0, 1, 0},
                                                                            {0, 1, 0}}));
  // Capturing starts after the normals are computed, so the single record expected below comes
  // from count_vertices.
  const platform::log::CaptureLogs logs;
  // The tenth position completes no triangle and got no normal, so the lists differ in length and
  // the smaller count is answered.
  EXPECT_EQ(mesh.count_vertices(), 9u);
  ASSERT_EQ(logs.records().size(), 1u);
  EXPECT_EQ(logs.records()[0].message,
            "Vertex_Normal has a different vertex count (9) than other attributes (10) in this mesh, all "
            "attributes "
            "will be truncated to match the smallest.");
}

TEST(ComputeFlatNormals, NonFiniteAndTinyTrianglesGetZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The first two triangles bring infinity and NaN into the cross product. In the third, 1e-30 ×
  // 1e-30 is 1e-60, far below the smallest float, so the product underflows to zero and there is
  // no direction to normalise.
  Mesh mesh =
      triangle_list().with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Float3>{{0, 0, 0},
                                                                                            {inf, 0, 0},
                                                                                            {0, 1, 0},
                                                                                            {nan, 0, 0},
                                                                                            {1, 0, 0},
                                                                                            {0, 1, 0},
                                                                                            {0, 0, 0},
                                                                                            {1e-30f, 0, 0},
                                                                                            {0, 1e-30f, 0}});
  mesh.compute_flat_normals();
  EXPECT_EQ(float3_list(mesh, Mesh::ATTRIBUTE_NORMAL), std::vector<Float3>(9, {0, 0, 0}));
}

TEST(ComputeFlatNormals, RefusesWhatItCannotWorkOn) {
  Mesh indexed = triangle_list().with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, QUAD_POSITIONS);
  indexed.insert_indices(Indices::U16({0, 1, 2}));
  Mesh strip = Mesh(PrimitiveTopology::TriangleStrip, {})
                   .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, QUAD_POSITIONS);
  // Stored under the id of the positions but with four floats per vertex. Three vertices make a
  // full triangle, so the format is the one thing to object to.
  Mesh packed = triangle_list().with_inserted_attribute(
      MeshVertexAttribute{"Vertex_Position", 0, platform::gpu::VertexFormat::Float32x4},
      std::vector<Float4>(3, {0, 0, 0, 1}));
  EXPECT_EQ(panic_text([&] { indexed.compute_flat_normals(); }),
            "`compute_flat_normals` can't work on indexed geometry. Consider calling either "
            "`Mesh::compute_smooth_normals` or `Mesh::duplicate_vertices` followed by "
            "`Mesh::compute_flat_normals`.");
  EXPECT_EQ(panic_text([&] { strip.compute_flat_normals(); }),
            "`compute_flat_normals` can only work on `TriangleList`s");
  EXPECT_EQ(panic_text([&] { packed.compute_flat_normals(); }),
            "`Mesh::ATTRIBUTE_POSITION` vertex attributes should be of type `float3`");
  // The refusal comes before any normals are inserted.
  EXPECT_EQ(packed.attribute(Mesh::ATTRIBUTE_NORMAL), nullptr);
}

// Without positions the normal list is empty, so it still matches the (absent) positions.
TEST(ComputeFlatNormals, WithoutPositionsGivesNoNormals) {
  Mesh mesh = triangle_list().with_inserted_attribute(Mesh::ATTRIBUTE_UV_0, QUAD_UVS);
  mesh.compute_flat_normals();
  // The attribute is inserted even when it is empty, so its presence is checked apart from its
  // length.
  ASSERT_NE(mesh.attribute(Mesh::ATTRIBUTE_NORMAL), nullptr);
  EXPECT_EQ(mesh.attribute(Mesh::ATTRIBUTE_NORMAL)->len(), 0u);
}

// The lengths are deliberately not 1: a normal of length 2 and a tangent of length 3 show whether
// a result was renormalised, and the zero normal has no direction at all. The tangents carry both
// signs in their fourth component.
Mesh rotation_fixture() {
  return triangle_list()
      .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Float3>{{1, 0, 0}, {0, 2, 0}})
      .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Float3>{{2, 0, 0}, {0, 0, 0}})
      .with_inserted_attribute(Mesh::ATTRIBUTE_TANGENT, std::vector<Float4>{{1, 0, 0, -1}, {0, 3, 0, 1}});
}

TEST(RotateBy, QuarterTurnAboutY) {
  // A positive quarter turn about Y takes +X to -Z and leaves vectors along Y where they are.
  const Mesh mesh = rotation_fixture().rotated_by(vecmath::Quat::from_rotation_y(float(M_PI / 2)));
  const auto positions = float3_list(mesh, Mesh::ATTRIBUTE_POSITION);
  const auto normals = float3_list(mesh, Mesh::ATTRIBUTE_NORMAL);
  const auto tangents = *mesh.attribute(Mesh::ATTRIBUTE_TANGENT)->as_float4();
  expect_near(positions[0], {0, 0, -1});
  expect_near(positions[1], {0, 2, 0});  // positions keep their length
  // The normal (2, 0, 0) is turned and also brought to length 1, unlike the positions.
  expect_near(normals[0], {0, 0, -1});
  // Dividing by a length of zero would give NaN, so a zero normal has to come through as exact
  // zeros.
  EXPECT_EQ(normals[1], (Float3{0, 0, 0}));
  expect_near({tangents[0][0], tangents[0][1], tangents[0][2]}, {0, 0, -1});
  // The fourth component is a sign and not part of the direction, so it is neither turned nor
  // scaled.
  EXPECT_EQ(tangents[0][3], -1);
  // This tangent lies on the axis and does not turn, but its length still goes from 3 to 1.
  expect_near({tangents[1][0], tangents[1][1], tangents[1][2]}, {0, 1, 0});
  EXPECT_EQ(tangents[1][3], 1);
}

// 0.001 radians is near identity: positions turn, normals and tangents stay bit for bit.
TEST(RotateBy, NearIdentityLeavesNormalsAndTangents) {
  const Mesh before = rotation_fixture();
  const Mesh mesh = Mesh(before).rotated_by(vecmath::Quat::from_rotation_y(0.001f));
  // Two normals of 12 bytes each, so the comparison below is not between empty lists.
  EXPECT_EQ(mesh.attribute(Mesh::ATTRIBUTE_NORMAL)->get_bytes().size(), 24u);
  EXPECT_EQ(*mesh.attribute(Mesh::ATTRIBUTE_NORMAL), *before.attribute(Mesh::ATTRIBUTE_NORMAL));
  EXPECT_EQ(*mesh.attribute(Mesh::ATTRIBUTE_TANGENT), *before.attribute(Mesh::ATTRIBUTE_TANGENT));
  const auto positions = float3_list(mesh, Mesh::ATTRIBUTE_POSITION);
  EXPECT_NE(positions[0], (Float3{1, 0, 0}));
  // The z of (1, 0, 0) becomes -sin(0.001), which is about -0.001.
  EXPECT_NEAR(positions[0][2], -0.001f, 1e-6f);

  // Just above the threshold the normals are renormalised.
  const Mesh turned = Mesh(before).rotated_by(vecmath::Quat::from_rotation_y(0.0035f));
  // The x of this normal was 2. Turned and normalised it is cos(0.0035), about 0.999994, which is
  // within the tolerance of 1, whereas an untouched normal would still read 2.
  EXPECT_NEAR(float3_list(turned, Mesh::ATTRIBUTE_NORMAL)[0][0], 1.0f, 1e-5f);
}

TEST(RotateBy, PositionsOfAnotherFormatStayWhileNormalsTurn) {
  // Positions of two floats cannot be turned in space. They are passed over without a panic, and
  // the other attributes are still handled.
  Mesh mesh = triangle_list()
                  .with_inserted_attribute(
                      MeshVertexAttribute{"Vertex_Position", 0, platform::gpu::VertexFormat::Float32x2},
                      std::vector<Float2>{{1, 0}})
                  .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Float3>{{1, 0, 0}});
  const Mesh before = mesh;
  mesh.rotate_by(vecmath::Quat::from_rotation_y(float(M_PI / 2)));
  EXPECT_EQ(*mesh.attribute(Mesh::ATTRIBUTE_POSITION), *before.attribute(Mesh::ATTRIBUTE_POSITION));
  expect_near(float3_list(mesh, Mesh::ATTRIBUTE_NORMAL)[0], {0, 0, -1});
}

}  // namespace kelvra_mesh::mesh_geometry_test
