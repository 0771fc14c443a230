// The plane mesh: a grid in the local XZ plane, turned by the shortest arc from +Y onto the plane's
// normal. Every coordinate step is written out in single precision, one rounding per operation in
// a fixed order, so the same builder gives the same bits on every machine.

#include "kelvra_mesh/primitives/dim3/plane.hpp"

#include <platform/base/panic.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra_mesh {

namespace {

using f32 = float;
using u32 = std::uint32_t;

// A quaternion as its four components, vector part first.
struct PlaneRotation {
  f32 x;
  f32 y;
  f32 z;
  f32 w;
};

// The unit rotation taking +Y onto `n` by the shortest arc. Near +Y it is the identity; near -Y
// the half turn about Z (whose scalar part is the single-precision cosine of a quarter turn, not
// zero); otherwise the normalised (Y × n, 1 + Y·n).
PlaneRotation rotation_from_y(f32 nx, f32 ny, f32 nz) {
  constexpr f32 NEAR_ONE = 1.0F - 0x1p-22F;
  const f32 c = 0.0F * nx + 1.0F * ny + 0.0F * nz;
  if (c > NEAR_ONE) return {0.0F, 0.0F, 0.0F, 1.0F};
  if (c < -NEAR_ONE) return {-0.0F, 0.0F, -1.0F, -4.371139e-8F};
  const f32 a = nz;
  const f32 b = 0.0F;
  const f32 d = -nx;
  const f32 w = 1.0F + c;
  const f32 length = std::sqrt((a * a + b * b) + (d * d + w * w));
  const f32 inverse = 1.0F / length;
  return {a * inverse, b * inverse, d * inverse, w * inverse};
}

// `p` = (px, 0, pz) turned by `q`: (b × p)·2w + (p·(w² − b·b) + b·2(b·p)), b the vector part.
std::array<f32, 3> rotate(const PlaneRotation& q, f32 px, f32 pz) {
  constexpr f32 PY = 0.0F;
  const f32 bb = q.z * q.z + (q.x * q.x + q.y * q.y);
  const f32 bp = q.z * pz + (q.y * PY + q.x * px);
  const f32 two_w = q.w + q.w;
  const f32 scale = q.w * q.w - bb;
  const f32 two_bp = bp + bp;
  const f32 cx = q.y * pz - q.z * PY;
  const f32 cy = q.z * px - q.x * pz;
  const f32 cz = q.x * PY - q.y * px;
  return {cx * two_w + (px * scale + q.x * two_bp), cy * two_w + (PY * scale + q.y * two_bp),
          cz * two_w + (pz * scale + q.z * two_bp)};
}

// Appends the bytes of one element to a value list being filled in place.
template <std::size_t N>
void append(std::vector<std::byte>& out, const std::array<f32, N>& element) {
  const auto* bytes = reinterpret_cast<const std::byte*>(element.data());
  out.insert(out.end(), bytes, bytes + sizeof(element));
}

// The grid cannot be named by 32-bit indices once S² passes 2³² − 1.
[[noreturn]] void too_many_vertices(u32 subdivisions) {
  platform::base::panic("PlaneMeshBuilder with " + std::to_string(subdivisions) +
                        " subdivisions has more vertices than 32-bit indices can address (at most " +
                        "65533 subdivisions)");
}

}  // namespace

Mesh PlaneMeshBuilder::build() const {
  // Checked before anything is reserved or counted: 65535 vertices a side is the widest grid whose
  // S² fits 32 bits, so no count below can wrap.
  constexpr u32 MAX_SUBDIVISIONS = 65533;
  if (subdivisions > MAX_SUBDIVISIONS) too_many_vertices(subdivisions);
  const u32 s = subdivisions + 2;
  const u32 q = subdivisions + 1;
  const u32 vertex_count = s * s;
  const std::size_t index_count = std::size_t{6} * q * q;

  // The lists are filled as the bytes the mesh keeps, each reserved once at its final length, and
  // handed over without a copy.
  std::vector<std::byte> positions;
  std::vector<std::byte> normals;
  std::vector<std::byte> uvs;
  std::vector<u32> indices;
  positions.reserve(std::size_t{vertex_count} * sizeof(std::array<f32, 3>));
  normals.reserve(std::size_t{vertex_count} * sizeof(std::array<f32, 3>));
  uvs.reserve(std::size_t{vertex_count} * sizeof(std::array<f32, 2>));
  indices.reserve(index_count);

  const vecmath::Vec3 n = plane.normal.as_vec();
  const PlaneRotation rotation = rotation_from_y(n.x, n.y, n.z);
  const f32 grid = static_cast<f32>(q);
  const f32 size_x = plane.half_size.x + plane.half_size.x;
  const f32 size_z = plane.half_size.y + plane.half_size.y;
  for (u32 j = 0; j < s; ++j) {
    const f32 v = static_cast<f32>(j) / grid;
    for (u32 k = 0; k < s; ++k) {
      const f32 u = static_cast<f32>(k) / grid;
      append(positions, rotate(rotation, size_x * (u + -0.5F), size_z * (v + -0.5F)));
      append(normals, std::array<f32, 3>{n.x, n.y, n.z});
      append(uvs, std::array<f32, 2>{u, v});
    }
  }
  for (u32 r = 0; r < q; ++r) {
    for (u32 c = 0; c < q; ++c) {
      const u32 base = r * s + c;
      indices.insert(indices.end(), {base + s + 1, base + 1, base + s, base, base + s, base + 1});
    }
  }

  Mesh mesh(platform::gpu::PrimitiveTopology::TriangleList,
            kelvra_asset::RenderAssetUsages::MAIN_WORLD | kelvra_asset::RenderAssetUsages::RENDER_WORLD);
  mesh.insert_indices(Indices::U32(std::move(indices)));
  using Kind = VertexAttributeValues::Kind;
  return std::move(mesh)
      .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION,
                               VertexAttributeValues::from_bytes(Kind::Float32x3, std::move(positions)))
      .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL,
                               VertexAttributeValues::from_bytes(Kind::Float32x3, std::move(normals)))
      .with_inserted_attribute(Mesh::ATTRIBUTE_UV_0,
                               VertexAttributeValues::from_bytes(Kind::Float32x2, std::move(uvs)));
}

}  // namespace kelvra_mesh
