// The two per-vertex passes the render side and the glTF importer run over whole meshes, each
// against a plain loop doing the same work on bare arrays: `compute_flat_normals` against a
// cross-product loop, `write_packed_vertex_buffer_data` against one memcpy of as many bytes.

#include "kelvra_mesh/mesh.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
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

Mesh packed_mesh() {
  std::vector<Float2> uvs(VERTICES, Float2{0.5f, 0.25f});
  Mesh mesh = flat_mesh().with_inserted_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  mesh.compute_flat_normals();
  return mesh;
}

void BM_WritePackedVertexBufferData(benchmark::State& state) {
  const Mesh mesh = packed_mesh();
  std::vector<std::byte> target(mesh.get_vertex_buffer_size());
  for (auto _ : state) {
    mesh.write_packed_vertex_buffer_data(target);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * VERTICES));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * target.size()));
}

void BM_PlainMemcpy(benchmark::State& state) {
  const std::vector<std::byte> source(VERTICES * 32, std::byte{7});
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
BENCHMARK(BM_WritePackedVertexBufferData)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace kelvra_mesh::mesh_bench
