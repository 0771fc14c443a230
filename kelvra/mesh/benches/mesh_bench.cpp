// The two per-vertex passes the render side and the glTF importer run over whole meshes, each
// against a plain loop doing the same work on bare arrays: `compute_flat_normals` against a
// cross-product loop, `write_packed_vertex_buffer_data` against one memcpy of as many bytes.

#include "kelvra_mesh/mesh.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelvra_mesh::mesh_bench {

using Float2 = std::array<float, 2>;
using Float3 = std::array<float, 3>;

constexpr std::size_t VERTICES = 99999;  // whole triangles

std::vector<Float3> positions() {
  std::vector<Float3> out(VERTICES);
  std::uint32_t noise = 12345;
  for (Float3& p : out) {
    for (float& c : p) {
      noise = noise * 1103515245U + 12345U;
      c = static_cast<float>((noise >> 8) & 0xFFFF) / 4096.0f;
    }
  }
  return out;
}

Mesh flat_mesh() {
  return Mesh(platform::gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages())
      .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, positions());
}

void BM_ComputeFlatNormals(benchmark::State& state) {
  Mesh mesh = flat_mesh();
  for (auto _ : state) {
    mesh.compute_flat_normals();
    benchmark::DoNotOptimize(mesh.attribute(Mesh::ATTRIBUTE_NORMAL)->get_bytes().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * VERTICES));
}

void BM_PlainFlatNormals(benchmark::State& state) {
  const std::vector<Float3> in = positions();
  for (auto _ : state) {
    std::vector<Float3> out(in.size() / 3 * 3);
    for (std::size_t t = 0; t < in.size() / 3; ++t) {
      const Float3& p0 = in[3 * t];
      const Float3& p1 = in[3 * t + 1];
      const Float3& p2 = in[3 * t + 2];
      const float ax = p1[0] - p0[0], ay = p1[1] - p0[1], az = p1[2] - p0[2];
      const float bx = p2[0] - p0[0], by = p2[1] - p0[1], bz = p2[2] - p0[2];
      const float cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
      const float recip = 1.0f / std::sqrt(cx * cx + cy * cy + cz * cz);
      const Float3 n = std::isfinite(recip) && recip > 0.0f ? Float3{cx * recip, cy * recip, cz * recip}
                                                            : Float3{0.0f, 0.0f, 0.0f};
      out[3 * t] = out[3 * t + 1] = out[3 * t + 2] = n;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * VERTICES));
}

// A mesh of the given packed stride: position, normal and UV_0 (32 bytes), with fewer or more of
// the attributes glTF meshes carry. 24: no UV_0; 40: UV_1; 48: tangents; 64: tangents and colours;
// 56: joint weights and indices; 72: both; 44: UV_1 and an 8-bit tint, a layout the packing has no
// dedicated kernel for.
Mesh packed_mesh(std::int64_t stride) {
  using Float4 = std::array<float, 4>;
  Mesh mesh = flat_mesh();
  mesh.compute_flat_normals();
  if (stride == 24) return mesh;
  mesh.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<Float2>(VERTICES, Float2{0.5f, 0.25f}));
  if (stride == 48 || stride == 64 || stride == 72)
    mesh.insert_attribute(Mesh::ATTRIBUTE_TANGENT, std::vector<Float4>(VERTICES, Float4{1, 0, 0, 1}));
  if (stride == 64)
    mesh.insert_attribute(Mesh::ATTRIBUTE_COLOR, std::vector<Float4>(VERTICES, Float4{1, 1, 1, 1}));
  if (stride == 56 || stride == 72) {
    mesh.insert_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT,
                          std::vector<Float4>(VERTICES, Float4{0.5f, 0.25f, 0.25f, 0}));
    const std::vector<std::array<std::uint16_t, 4>> joints(VERTICES, {1, 2, 3, 0});
    mesh.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX, VertexAttributeValues::Uint16x4(joints));
  }
  if (stride == 40 || stride == 44)
    mesh.insert_attribute(Mesh::ATTRIBUTE_UV_1, std::vector<Float2>(VERTICES, Float2{0.75f, 0.5f}));
  if (stride == 44) {
    const MeshVertexAttribute tint{"Vertex_Tint", 100, platform::gpu::VertexFormat::Unorm8x4};
    const std::vector<std::array<std::uint8_t, 4>> tints(VERTICES, {255, 128, 64, 255});
    mesh.insert_attribute(tint, VertexAttributeValues::Unorm8x4(tints));
  }
  return mesh;
}

// Argument: the packed stride (see `packed_mesh`).
void BM_WritePackedVertexBufferData(benchmark::State& state) {
  const Mesh mesh = packed_mesh(state.range(0));
  std::vector<std::byte> target(mesh.get_vertex_buffer_size());
  if (mesh.get_vertex_size() != static_cast<std::uint64_t>(state.range(0)))
    state.SkipWithError("wrong stride");
  for (auto _ : state) {
    mesh.write_packed_vertex_buffer_data(target);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * VERTICES));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * target.size()));
}

// Argument: bytes per vertex.
void BM_PlainMemcpy(benchmark::State& state) {
  const std::vector<std::byte> source(VERTICES * static_cast<std::size_t>(state.range(0)), std::byte{7});
  std::vector<std::byte> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * VERTICES));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * target.size()));
}

BENCHMARK(BM_ComputeFlatNormals)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFlatNormals)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WritePackedVertexBufferData)->DenseRange(24, 72, 8)->Arg(44)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainMemcpy)->DenseRange(24, 72, 8)->Arg(44)->Unit(benchmark::kMicrosecond);

}  // namespace kelvra_mesh::mesh_bench
