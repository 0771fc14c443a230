/*
 * Pins down the exact geometry that the plane, cuboid and rectangle builders produce. Each test
 * builds a mesh and passes it through `read`, which checks the properties the meshes share and
 * copies the vertex lists and indices into a `Built`; the expectations then work on those copies.
 * The winding helper adds a geometric check on top of the literal index lists. Vertex order is
 * part of what is tested, because positions, normals, UVs and indices are matched by position in
 * their lists. Most comparisons of floats are exact, so reordered arithmetic in a builder can fail
 * them through rounding alone.
 */
#include "kelvra_mesh/primitives/dim2/rectangle.hpp"
#include "kelvra_mesh/primitives/dim3/cuboid.hpp"
#include "kelvra_mesh/primitives/dim3/plane.hpp"
#include "kelvra_mesh/primitives/mesh_builder.hpp"

#include <gtest/gtest.h>

#include <platform/testing/panic_text.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvra_mesh::builders_test {

using kelvra_math::direction::Dir3;
using kelvra_math::primitives::dim3::Cuboid;
using kelvra_math::primitives::dim3::Plane3d;
using vecmath::Vec2;
using vecmath::Vec3;
using F3 = std::array<float, 3>;
using F2 = std::array<float, 2>;

// Checked at compile time: a builder that stops meeting the concept breaks the build of these
// tests instead of failing one of them.
static_assert(MeshBuilder<PlaneMeshBuilder>);
static_assert(MeshBuilder<CuboidMeshBuilder>);
static_assert(MeshBuilder<RectangleMeshBuilder>);

// The three lists and the indices of a built mesh, after checking what every builder's mesh has in
// common: a triangle list kept in both worlds with exactly positions, normals and UV_0, and 32-bit
// indices.
struct Built {
  // Owned copies, since callers pass a temporary mesh to `read` that is gone once the statement
  // ends.
  std::vector<F3> positions;
  std::vector<F3> normals;
  std::vector<F2> uvs;
  std::vector<std::uint32_t> indices;
};

// Uses `EXPECT` throughout because GoogleTest's fatal assertions need a function returning void.
// After a failed check it goes on with empty lists where data could not be read.
Built read(const Mesh& mesh) {
  Built out;
  EXPECT_EQ(mesh.primitive_topology(), platform::gpu::PrimitiveTopology::TriangleList);
  EXPECT_EQ(mesh.asset_usage,
            kelvra_asset::RenderAssetUsages::MAIN_WORLD | kelvra_asset::RenderAssetUsages::RENDER_WORLD);
  EXPECT_TRUE(mesh.enable_raytracing);
  EXPECT_FALSE(mesh.morph_targets());
  EXPECT_FALSE(mesh.morph_target_names());
  std::vector<std::uint64_t> ids;
  for (const MeshAttributeData& entry : mesh.attributes()) ids.push_back(entry.attribute.id.value);
  // Compares the whole id list, so an extra attribute, a missing one or a changed order fails.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{0, 1, 2}));
  // `span_of` picks the format to read and the element type is derived from what it returns, so
  // one lambda serves both the three-float and the two-float attributes.
  const auto copy = [](const VertexAttributeValues* values, auto span_of) {
    using Element = typename std::remove_cvref_t<decltype(*span_of(*values))>::value_type;
    const auto elements = span_of(*values);
    EXPECT_TRUE(elements) << "an attribute of another format";
    return elements ? std::vector<Element>(elements->begin(), elements->end()) : std::vector<Element>{};
  };
  out.positions = copy(mesh.attribute(Mesh::ATTRIBUTE_POSITION), [](const auto& v) { return v.as_float3(); });
  out.normals = copy(mesh.attribute(Mesh::ATTRIBUTE_NORMAL), [](const auto& v) { return v.as_float3(); });
  out.uvs = copy(mesh.attribute(Mesh::ATTRIBUTE_UV_0), [](const auto& v) { return v.as_float2(); });
  EXPECT_TRUE(mesh.indices());
  if (mesh.indices()) {
    // Empty when the indices are stored as 16-bit, in which case `out.indices` stays empty.
    const auto wide = mesh.indices()->as_u32();
    EXPECT_TRUE(wide) << "16-bit indices";
    if (wide) out.indices.assign(wide->begin(), wide->end());
  }
  // One index selects from the three lists at once, so they must be equally long.
  EXPECT_EQ(out.positions.size(), out.normals.size());
  EXPECT_EQ(out.positions.size(), out.uvs.size());
  return out;
}

F3 sub(const F3& a, const F3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// Right-handed: X cross Y gives +Z. The order of the operands decides the sign that the winding
// check depends on.
F3 cross(const F3& a, const F3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const F3& a, const F3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Every triangle winds counter-clockwise seen from the side its first corner's normal points to.
void expect_front_faces_along_normals(const Built& built) {
  // Must be fatal, because the loop reads three indices per step and would run past the end of an
  // incomplete triangle.
  ASSERT_EQ(built.indices.size() % 3, 0U);
  for (std::size_t i = 0; i < built.indices.size(); i += 3) {
    const F3& a = built.positions[built.indices[i]];
    // The cross product of the two edges leaving the first corner points to the side from which
    // the triangle is counter-clockwise. For the default rectangle's 0, 1, 2 the edges are (-1, 0,
    // 0) and (-1, -1, 0), giving (0, 0, 1), which has a dot product of 1 with the +Z normal.
    const F3 face =
        cross(sub(built.positions[built.indices[i + 1]], a), sub(built.positions[built.indices[i + 2]], a));
    // Strictly greater than zero, so triangles without area fail as well. That is why the tests
    // with zero sizes leave this helper out.
    EXPECT_GT(dot(face, built.normals[built.indices[i]]), 0.0F) << "triangle " << i / 3;
  }
}

// `new_unchecked` takes the normal as given, which lets the tests use directions that are not
// quite unit length.
PlaneMeshBuilder plane_builder(Vec3 normal, Vec2 half_size, std::uint32_t subdivisions) {
  PlaneMeshBuilder builder;
  builder.plane = Plane3d{Dir3::new_unchecked(normal), half_size};
  builder.subdivisions = subdivisions;
  return builder;
}

// ---- Plane ----

TEST(PlaneMeshBuilder, DefaultIsOneQuadFacingUp) {
  const PlaneMeshBuilder builder;
  const Built built = read(builder.build());
  EXPECT_EQ(built.positions,
            (std::vector<F3>{{-0.5F, 0, -0.5F}, {0.5F, 0, -0.5F}, {-0.5F, 0, 0.5F}, {0.5F, 0, 0.5F}}));
  EXPECT_EQ(built.normals, std::vector<F3>(4, {0, 1, 0}));
  EXPECT_EQ(built.uvs, (std::vector<F2>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  // Vertices are numbered along x first, then z. The quad splits along the diagonal from 1 to 2,
  // and both triangles wind towards +Y.
  EXPECT_EQ(built.indices, (std::vector<std::uint32_t>{3, 1, 2, 0, 2, 1}));
  expect_front_faces_along_normals(built);
}

TEST(PlaneMeshBuilder, SubdividedGridRowByRow) {
  // One subdivision adds one line of vertices between the edges, so a side has subdivisions + 2 =
  // 3 vertices and the grid 9.
  const Built one = read(plane_builder({0, 1, 0}, {1.0F, 2.0F}, 1).build());
  ASSERT_EQ(one.positions.size(), 9U);
  for (std::size_t j = 0; j < 3; ++j) {
    for (std::size_t k = 0; k < 3; ++k) {
      // The grid spans the full size: x runs -1, 0, 1 for a half size of 1, and z runs -2, 0, 2
      // for a half size of 2.
      const float x = -1.0F + static_cast<float>(k);
      const float z = -2.0F + 2.0F * static_cast<float>(j);
      EXPECT_EQ(one.positions[j * 3 + k], (F3{x, 0, z})) << j << "," << k;
      EXPECT_EQ(one.uvs[j * 3 + k], (F2{0.5F * static_cast<float>(k), 0.5F * static_cast<float>(j)}));
    }
  }
  // A cell whose first vertex is v, in rows of w vertices, gives v+w+1, v+1, v+w, then v, v+w,
  // v+1. With w = 3, cell v = 0 gives 4, 1, 3, 0, 3, 1 and cell v = 3 in the next row gives 7, 4,
  // 6, 3, 6, 4.
  EXPECT_EQ(one.indices, (std::vector<std::uint32_t>{4, 1, 3, 0, 3, 1, 5, 2, 4, 1, 4, 2,
                                                     7, 4, 6, 3, 6, 4, 8, 5, 7, 4, 7, 5}));
  expect_front_faces_along_normals(one);

  // Nine subdivisions make 11 vertices a side, 121 in total, and 10 × 10 cells of 6 indices, 600
  // in total.
  const Built nine = read(plane_builder({0, 1, 0}, {0.5F, 0.5F}, 9).build());
  EXPECT_EQ(nine.positions.size(), 121U);
  EXPECT_EQ(nine.indices.size(), 600U);
  // The last row and column reach exactly 1.
  EXPECT_EQ(nine.uvs.back(), (F2{1.0F, 1.0F}));
  // Index 10 is the end of the first row of 11, so u is 1 while v is still 0.
  EXPECT_EQ(nine.uvs[10], (F2{1.0F, 0.0F}));
  for (std::uint32_t index : nine.indices) EXPECT_LT(index, 121U);
  expect_front_faces_along_normals(nine);
}

TEST(PlaneMeshBuilder, NormalsTurnTheGridByTheShortestArc) {
  const Built up = read(PlaneMeshBuilder{}.build());

  // Straight down: the half turn about Z leaves a residue of 8.742278e-8·x in y.
  const Built down = read(plane_builder({0, -1, 0}, {0.5F, 0.5F}, 0).build());
  for (std::size_t i = 0; i < 4; ++i) {
    const F3& local = up.positions[i];
    EXPECT_EQ(down.positions[i], (F3{-local[0], 8.742278e-8F * local[0], local[2]})) << i;
  }
  // Vertex 1 has local x = 0.5, and half of 8.742278e-8 is 4.371139e-8.
  EXPECT_EQ(down.positions[1][1], 4.371139e-8F);
  EXPECT_EQ(down.normals, std::vector<F3>(4, {0, -1, 0}));
  EXPECT_EQ(down.uvs, up.uvs);
  EXPECT_EQ(down.indices, up.indices);

  // +X: local X goes to -Y, local Z stays; the normalised rotation rounds 0.5 to 0.49999997.
  const Built east = read(plane_builder({1, 0, 0}, {0.5F, 0.5F}, 0).build());
  // Vertex 1 is locally (0.5, 0, -0.5) and vertex 2 (-0.5, 0, 0.5), so their y values come out
  // with opposite signs while z keeps its own.
  EXPECT_EQ(east.positions[1][1], -0.49999997F);
  EXPECT_EQ(east.positions[1][2], -0.49999997F);
  EXPECT_EQ(east.positions[2][1], 0.49999997F);
  EXPECT_EQ(east.positions[2][2], 0.49999997F);
  // The coordinate along the normal is compared loosely because the rotation may leave a small
  // residue where zero is meant.
  EXPECT_NEAR(east.positions[1][0], 0.0F, 1e-7F);
  expect_front_faces_along_normals(east);

  // +Z: local X stays, local Z goes to -Y.
  const Built north = read(plane_builder({0, 0, 1}, {0.5F, 0.5F}, 0).build());
  EXPECT_EQ(north.positions[1][0], 0.49999997F);
  EXPECT_EQ(north.positions[2][1], -0.49999997F);
  EXPECT_NEAR(north.positions[2][2], 0.0F, 1e-7F);
  expect_front_faces_along_normals(north);

  // Within 2⁻²² of +Y counts as +Y for the positions; the normal stays as stored.
  const Vec3 nearly_up{0.0004F, 0.9999999F, 0.0F};
  // 0.9999999 lies about 1.2e-7 below 1, inside the limit of about 2.4e-7, so the grid is expected
  // unrotated, equal to the default one.
  const Built near = read(plane_builder(nearly_up, {0.5F, 0.5F}, 0).build());
  EXPECT_EQ(near.positions, up.positions);
  EXPECT_EQ(near.normals, std::vector<F3>(4, {nearly_up.x, nearly_up.y, nearly_up.z}));

  // A tilted, not quite unit normal still gives front faces along it.
  expect_front_faces_along_normals(read(plane_builder({0.3F, -0.5F, 0.8F}, {2.0F, 1.0F}, 3).build()));
}

TEST(PlaneMeshBuilder, DegenerateSizesKeepEveryVertexAndTriangle) {
  // Two subdivisions give 4 × 4 = 16 vertices and 3 × 3 × 6 = 54 indices. Vertices that coincide
  // are neither merged nor dropped.
  const Built flat = read(plane_builder({0, 1, 0}, {0.0F, 0.0F}, 2).build());
  EXPECT_EQ(flat.positions, std::vector<F3>(16, {0, 0, 0}));
  EXPECT_EQ(flat.indices.size(), 54U);
}

TEST(PlaneMeshBuilder, BuildingLeavesTheBuilderAndRepeats) {
  // Uses values away from the defaults, so that a builder reset by `build` would show up in the
  // checks below.
  const PlaneMeshBuilder builder = plane_builder({0.6F, 0.8F, 0.0F}, {1.5F, 0.25F}, 4);
  const Built first = read(builder.build());
  const Built second = read(builder.build());
  EXPECT_EQ(builder.subdivisions, 4U);
  EXPECT_EQ(builder.plane.half_size, Vec2(1.5F, 0.25F));
  EXPECT_EQ(builder.plane.normal.as_vec(), Vec3(0.6F, 0.8F, 0.0F));
  EXPECT_TRUE(builder.build() == builder.build());
  EXPECT_EQ(first.positions, second.positions);
}

// The largest grid that fits has 65533 subdivisions: 65535² = 4294836225 vertices, below 2³² =
// 4294967296. The maximum `u32` is tried too, because adding 2 to it in 32 bits would wrap to 1
// and look like a tiny grid.
TEST(PlaneMeshBuilder, RefusesGridsBeyondThirtyTwoBitIndices) {
  // 65534 subdivisions make 65536² = 2³² vertices: one more than 32-bit indices can name.
  for (std::uint32_t subdivisions : {65534U, 100000U, std::numeric_limits<std::uint32_t>::max()}) {
    const PlaneMeshBuilder builder = plane_builder({0, 1, 0}, {0.5F, 0.5F}, subdivisions);
    EXPECT_EQ(platform::testing::panic_text([&] { (void)builder.build(); }),
              "PlaneMeshBuilder with " + std::to_string(subdivisions) +
                  " subdivisions has more vertices than 32-bit indices can address (at most 65533 "
                  "subdivisions)");
  }
}

// ---- Cuboid ----

// Signs of each corner's position, per face +Z, -Z, +X, -X, +Y, -Y.
const std::vector<F3> CUBOID_SIGNS = {
    {-1, -1, 1}, {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}, {-1, 1, -1}, {1, 1, -1},  {1, -1, -1},  {-1, -1, -1},
    {1, -1, -1}, {1, 1, -1},  {1, 1, 1},  {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1},  {-1, 1, -1},  {-1, -1, -1},
    {1, 1, -1},  {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1},  {1, -1, 1},  {-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}};

// A corner belongs to three faces with different normals, so it is stored once per face: 6 × 4 =
// 24 vertices, with face f owning indices 4f to 4f + 3.
TEST(CuboidMeshBuilder, TwentyFourVerticesFlatShaded) {
  const Built built = read(CuboidMeshBuilder{Vec3(1.0F, 2.0F, 3.0F)}.build());
  ASSERT_EQ(built.positions.size(), 24U);
  for (std::size_t i = 0; i < 24; ++i) {
    const F3& s = CUBOID_SIGNS[i];
    EXPECT_EQ(built.positions[i], (F3{s[0] * 1.0F, s[1] * 2.0F, s[2] * 3.0F})) << i;
  }
  // Written out by hand as a check on the sign table itself: entry 9 has signs (1, 1, -1), which
  // times (1, 2, 3) is (1, 2, -3).
  EXPECT_EQ(built.positions[0], (F3{-1, -2, 3}));
  EXPECT_EQ(built.positions[9], (F3{1, 2, -3}));
  EXPECT_EQ(built.positions[20], (F3{1, -2, 3}));
  const std::vector<F3> face_normals = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  const std::vector<F2> forward = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<F2> backward = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
  for (std::size_t face = 0; face < 6; ++face) {
    // The corner order of +Z, +X and -Y starts at u = 0, that of the other three faces at u = 1,
    // so the expected UVs follow one of two patterns.
    const bool runs_forward = face == 0 || face == 2 || face == 5;
    for (std::size_t corner = 0; corner < 4; ++corner) {
      EXPECT_EQ(built.normals[4 * face + corner], face_normals[face]) << face;
      EXPECT_EQ(built.uvs[4 * face + corner], (runs_forward ? forward : backward)[corner]) << face;
    }
  }
  // Each face contributes the pattern 0, 1, 2, 2, 3, 0 shifted by four times its face number.
  EXPECT_EQ(built.indices, (std::vector<std::uint32_t>{0,  1,  2,  2,  3,  0,  4,  5,  6,  6,  7,  4,
                                                       8,  9,  10, 10, 11, 8,  12, 13, 14, 14, 15, 12,
                                                       16, 17, 18, 18, 19, 16, 20, 21, 22, 22, 23, 20}));
  expect_front_faces_along_normals(built);
}

TEST(CuboidMeshBuilder, SizesAreUsedUnchanged) {
  const Built unit = read(CuboidMeshBuilder{}.build());
  EXPECT_EQ(unit.positions[0], (F3{-0.5F, -0.5F, 0.5F}));
  EXPECT_EQ(unit.positions[22], (F3{-0.5F, -0.5F, -0.5F}));
  const Built sized = read(CuboidMeshBuilder{Vec3(1.0F, 2.0F, 3.0F)}.build());
  // The size goes into the positions alone; normals, UVs and indices are the same for both
  // cuboids.
  EXPECT_EQ(unit.normals, sized.normals);
  EXPECT_EQ(unit.uvs, sized.uvs);
  EXPECT_EQ(unit.indices, sized.indices);

  const Built point = read(CuboidMeshBuilder{Vec3(0.0F, 0.0F, 0.0F)}.build());
  EXPECT_EQ(point.positions, std::vector<F3>(24, {0, 0, 0}));
  EXPECT_EQ(point.indices.size(), 36U);

  // A negative size turns the faces inside out; the normals stay.
  const Built inside_out = read(CuboidMeshBuilder{Vec3(-1.0F, 1.0F, 1.0F)}.build());
  // Entry 1 has signs (1, -1, 1), and the size of -1 moves its x to -1. The winding helper is not
  // called here, since mirrored triangles wind against their normals.
  EXPECT_EQ(inside_out.positions[1], (F3{-1, -1, 1}));
  EXPECT_EQ(inside_out.normals[1], (F3{0, 0, 1}));
}

TEST(CuboidMeshBuilder, MathCuboidBuildsThroughTheBuilder) {
  const CuboidMeshBuilder builder{Vec3(1.0F, 2.0F, 3.0F)};
  EXPECT_TRUE(mesh_from(Cuboid{Vec3(1.0F, 2.0F, 3.0F)}) == builder.build());
  // The counterpart to the line above: it shows that comparing meshes does tell different sizes
  // apart.
  EXPECT_FALSE(mesh_from(Cuboid{}) == builder.build());
  EXPECT_TRUE(builder.build() == builder.build());
}

// ---- Rectangle ----

TEST(RectangleMeshBuilder, FourVerticesFacingZ) {
  const Built unit = read(RectangleMeshBuilder{}.build());
  // The corners run counter-clockwise seen from +Z, beginning at the top right. In the UVs below v
  // grows downwards, so the top corners have v = 0.
  EXPECT_EQ(unit.positions,
            (std::vector<F3>{{0.5F, 0.5F, 0}, {-0.5F, 0.5F, 0}, {-0.5F, -0.5F, 0}, {0.5F, -0.5F, 0}}));
  EXPECT_EQ(unit.normals, std::vector<F3>(4, {0, 0, 1}));
  EXPECT_EQ(unit.uvs, (std::vector<F2>{{1, 0}, {0, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(unit.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
  expect_front_faces_along_normals(unit);

  const Built wide = read(RectangleMeshBuilder{Vec2(2.0F, 1.0F)}.build());
  EXPECT_EQ(wide.positions[0], (F3{2, 1, 0}));
  EXPECT_EQ(wide.positions[2], (F3{-2, -1, 0}));
  EXPECT_EQ(wide.uvs, unit.uvs);
  EXPECT_EQ(wide.indices, unit.indices);

  const Built point = read(RectangleMeshBuilder{Vec2(0.0F, 0.0F)}.build());
  EXPECT_EQ(point.positions, std::vector<F3>(4, {0, 0, 0}));
  // Even with no area, the rectangle keeps its four vertices and both triangles.
  EXPECT_EQ(point.indices, unit.indices);
}

}  // namespace kelvra_mesh::builders_test
