// The rectangle mesh: four corners counter-clockwise seen from +Z, starting at (+x, +y), with the
// texture coordinate v growing towards -y.

#include "kelvra_mesh/primitives/dim2/rectangle.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace kelvra_mesh {

Mesh RectangleMeshBuilder::build() const {
  using f32 = float;
  const f32 hx = half_size.x;
  const f32 hy = half_size.y;
  const std::array<std::array<f32, 3>, 4> positions{
      {{hx, hy, 0.0F}, {-hx, hy, 0.0F}, {-hx, -hy, 0.0F}, {hx, -hy, 0.0F}}};
  const std::array<std::array<f32, 3>, 4> normals{
      {{0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F}}};
  const std::array<std::array<f32, 2>, 4> uvs{{{1.0F, 0.0F}, {0.0F, 0.0F}, {0.0F, 1.0F}, {1.0F, 1.0F}}};
  // Two triangles sharing the diagonal from vertex 0 to vertex 2.
  std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 3};

  Mesh mesh(platform::gpu::PrimitiveTopology::TriangleList,
            kelvra_asset::RenderAssetUsages::MAIN_WORLD | kelvra_asset::RenderAssetUsages::RENDER_WORLD);
  mesh.insert_indices(Indices::U32(std::move(indices)));
  return std::move(mesh)
      .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, positions)
      .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, normals)
      .with_inserted_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
}

}  // namespace kelvra_mesh
