// The cuboid mesh: six faces of four vertices each, in the order +Z, -Z, +X, -X, +Y, -Y.

#include "kelvra_mesh/primitives/dim3/cuboid.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvra_mesh {

namespace {

using f32 = float;

// One vertex of the box: the sign of each coordinate, the face normal and the texture coordinate.
struct CuboidCorner {
  std::array<f32, 3> sign;
  std::array<f32, 3> normal;
  std::array<f32, 2> uv;
};

// The texture coordinates of +Z, +X and -Y run (0, 0), (1, 0), (1, 1), (0, 1) around the face;
// those of -Z, -X and +Y run (1, 0), (0, 0), (0, 1), (1, 1).
// clang-format off
constexpr std::array<CuboidCorner, 24> CUBOID_CORNERS{{
    // +Z
    {{-1, -1, 1}, {0, 0, 1}, {0, 0}}, {{1, -1, 1}, {0, 0, 1}, {1, 0}},
    {{1, 1, 1}, {0, 0, 1}, {1, 1}}, {{-1, 1, 1}, {0, 0, 1}, {0, 1}},
    // -Z
    {{-1, 1, -1}, {0, 0, -1}, {1, 0}}, {{1, 1, -1}, {0, 0, -1}, {0, 0}},
    {{1, -1, -1}, {0, 0, -1}, {0, 1}}, {{-1, -1, -1}, {0, 0, -1}, {1, 1}},
    // +X
    {{1, -1, -1}, {1, 0, 0}, {0, 0}}, {{1, 1, -1}, {1, 0, 0}, {1, 0}},
    {{1, 1, 1}, {1, 0, 0}, {1, 1}}, {{1, -1, 1}, {1, 0, 0}, {0, 1}},
    // -X
    {{-1, -1, 1}, {-1, 0, 0}, {1, 0}}, {{-1, 1, 1}, {-1, 0, 0}, {0, 0}},
    {{-1, 1, -1}, {-1, 0, 0}, {0, 1}}, {{-1, -1, -1}, {-1, 0, 0}, {1, 1}},
    // +Y
    {{1, 1, -1}, {0, 1, 0}, {1, 0}}, {{-1, 1, -1}, {0, 1, 0}, {0, 0}},
    {{-1, 1, 1}, {0, 1, 0}, {0, 1}}, {{1, 1, 1}, {0, 1, 0}, {1, 1}},
    // -Y
    {{1, -1, 1}, {0, -1, 0}, {0, 0}}, {{-1, -1, 1}, {0, -1, 0}, {1, 0}},
    {{-1, -1, -1}, {0, -1, 0}, {1, 1}}, {{1, -1, -1}, {0, -1, 0}, {0, 1}},
}};
// clang-format on

// A signed half size: the sign picks the half size or its negation, never scales it, so a
// negative or non-finite half size comes through exactly as given.
f32 signed_half(f32 sign, f32 half) { return sign < 0 ? -half : half; }

}  // namespace

Mesh CuboidMeshBuilder::build() const {
  std::array<std::array<f32, 3>, 24> positions{};
  std::array<std::array<f32, 3>, 24> normals{};
  std::array<std::array<f32, 2>, 24> uvs{};
  for (std::size_t i = 0; i < CUBOID_CORNERS.size(); ++i) {
    const CuboidCorner& corner = CUBOID_CORNERS[i];
    positions[i] = {signed_half(corner.sign[0], half_size.x), signed_half(corner.sign[1], half_size.y),
                    signed_half(corner.sign[2], half_size.z)};
    normals[i] = corner.normal;
    uvs[i] = corner.uv;
  }
  // Two triangles per face sharing the diagonal from its first corner to its third.
  std::vector<std::uint32_t> indices;
  indices.reserve(36);
  for (std::uint32_t face = 0; face < 6; ++face) {
    const std::uint32_t first = 4 * face;
    indices.insert(indices.end(), {first, first + 1, first + 2, first + 2, first + 3, first});
  }

  Mesh mesh =
      Mesh(platform::gpu::PrimitiveTopology::TriangleList,
           kelvra_asset::RenderAssetUsages::MAIN_WORLD | kelvra_asset::RenderAssetUsages::RENDER_WORLD)
          .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, positions)
          .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, normals)
          .with_inserted_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  mesh.insert_indices(Indices::U32(std::move(indices)));
  return mesh;
}

Mesh mesh_from(const kelvra_math::primitives::dim3::Cuboid& cuboid) {
  return CuboidMeshBuilder{cuboid.half_size}.build();
}

}  // namespace kelvra_mesh
