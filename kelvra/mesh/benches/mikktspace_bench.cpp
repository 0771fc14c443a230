// Tangent generation per vertex on two meshes, a 256 x 256 vertex grid with a wavy surface and a
// 100,000-triangle sphere, each against a plain loop that adds every triangle's texture-space
// tangent to its three vertices and orthonormalises once per vertex.

#include "kelvra_mesh/mesh.hpp"
#include "kelvra_mesh/mikktspace.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kelvra_mesh::mikktspace_bench {

using Float2 = std::array<float, 2>;
using Float3 = std::array<float, 3>;
using Float4 = std::array<float, 4>;

// Geometry shared by both measured paths: the grid and sphere builders fill it, mesh_of copies it
// into a Mesh, and run_plain reads it directly. The three vertex lists run in parallel, one entry
// per vertex, and each index must be below their common length.
struct Shape {
  std::vector<Float3> positions;
  std::vector<Float3> normals;
  std::vector<Float2> uvs;
  std::vector<std::uint32_t> indices;
};

// A grid of `columns` x `rows` vertices, two triangles per cell.
void add_cells(Shape& shape, std::uint32_t columns, std::uint32_t rows) {
  // Writing the bound as y + 1 < rows keeps a zero count from wrapping, as rows - 1 would in
  // unsigned arithmetic.
  for (std::uint32_t y = 0; y + 1 < rows; ++y) {
    for (std::uint32_t x = 0; x + 1 < columns; ++x) {
      const std::uint32_t i = y * columns + x;
      // Both triangles wind the same way, so their signed UV areas agree. With 256 columns the
      // first cell gives 0, 1, 256 and 1, 257, 256.
      shape.indices.insert(shape.indices.end(), {i, i + 1, i + columns, i + 1, i + columns + 1, i + columns});
    }
  }
}

Shape wavy_grid() {
  constexpr std::uint32_t side = 256;
  Shape shape;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const float u = static_cast<float>(x) / (side - 1);
      const float v = static_cast<float>(y) / (side - 1);
      const float h = 0.05f * std::sin(12.0f * u) * std::cos(9.0f * v);
      shape.positions.push_back({u, v, h});
      // Partial derivatives of h: 0.05 × 12 = 0.6 along u and 0.05 × 9 = 0.45 along v, so these
      // factors must change together with the height formula.
      const float dx = 0.6f * std::cos(12.0f * u) * std::cos(9.0f * v);
      const float dy = -0.45f * std::sin(12.0f * u) * std::sin(9.0f * v);
      const float l = std::sqrt(dx * dx + dy * dy + 1.0f);
      shape.normals.push_back({-dx / l, -dy / l, 1.0f / l});
      shape.uvs.push_back({u, v});
    }
  }
  add_cells(shape, side, side);
  return shape;
}

// 201 x 251 vertices: 200 x 250 cells, 100,000 triangles; the seam column repeats the first.
Shape sphere() {
  constexpr std::uint32_t columns = 201;
  constexpr std::uint32_t rows = 251;
  Shape shape;
  for (std::uint32_t y = 0; y < rows; ++y) {
    for (std::uint32_t x = 0; x < columns; ++x) {
      const float u = static_cast<float>(x) / (columns - 1);
      const float v = static_cast<float>(y) / (rows - 1);
      const float theta = 6.2831853f * u;
      // Stops short of both poles (phi runs from 0.02π to 0.98π), where a whole row would collapse
      // to one point and leave triangles without area.
      const float phi = 3.1415927f * (0.02f + 0.96f * v);
      const Float3 n{std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)};
      shape.positions.push_back(n);
      shape.normals.push_back(n);
      // The last column has u = 1 where the first has 0, so UVs stay continuous across the closing
      // cells.
      shape.uvs.push_back({u, v});
    }
  }
  add_cells(shape, columns, rows);
  return shape;
}

Mesh mesh_of(const Shape& shape) {
  Mesh mesh = Mesh(platform::gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages())
                  .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, shape.positions)
                  .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, shape.normals)
                  .with_inserted_attribute(Mesh::ATTRIBUTE_UV_0, shape.uvs);
  mesh.insert_indices(Indices::U32(shape.indices));
  return mesh;
}

void run_generate(benchmark::State& state, const Shape& shape) {
  // Built before the loop, so copying the shape into a mesh is not timed.
  Mesh mesh = mesh_of(shape);
  for (auto _ : state) {
    auto tangents = generate_tangents_for_mesh(mesh);
    benchmark::DoNotOptimize(tangents->data());
  }
  // Items are vertices, not triangles, in both runners, which makes their rates comparable.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * shape.positions.size()));
}

void run_plain(benchmark::State& state, const Shape& shape) {
  for (auto _ : state) {
    // Fresh zeroed sums for each iteration; their allocation is part of the measured time.
    std::vector<Float3> tan(shape.positions.size(), Float3{0, 0, 0});
    std::vector<Float3> bitan(shape.positions.size(), Float3{0, 0, 0});
    for (std::size_t t = 0; t + 2 < shape.indices.size(); t += 3) {
      const std::uint32_t i0 = shape.indices[t], i1 = shape.indices[t + 1], i2 = shape.indices[t + 2];
      const Float3& p0 = shape.positions[i0];
      const Float3& p1 = shape.positions[i1];
      const Float3& p2 = shape.positions[i2];
      const float a = shape.uvs[i1][0] - shape.uvs[i0][0], b = shape.uvs[i1][1] - shape.uvs[i0][1];
      const float c = shape.uvs[i2][0] - shape.uvs[i0][0], d = shape.uvs[i2][1] - shape.uvs[i0][1];
      // Determinant of the two UV edges, twice the signed UV area. A grid cell has a = d = 1/255
      // and b = c = 0, giving about 1.5e-5, far above the cutoff below.
      const float area = a * d - b * c;
      // Triangles with collapsed UVs have no tangent direction, and dividing by their area would
      // spread infinities or NaNs to shared vertices.
      if (std::fabs(area) < 1e-20f) continue;
      const float r = 1.0f / area;
      Float3 s{}, u{};
      for (int k = 0; k < 3; ++k) {
        const float e1 = p1[k] - p0[k], e2 = p2[k] - p0[k];
        // Solves e1 = a·s + b·u and e2 = c·s + d·u, so s is the position change per unit of U and
        // u the change per unit of V.
        s[k] = (d * e1 - b * e2) * r;
        u[k] = (a * e2 - c * e1) * r;
      }
      for (std::uint32_t i : {i0, i1, i2}) {
        for (int k = 0; k < 3; ++k) {
          // Sums are not normalised per triangle, so longer tangents weigh more.
          tan[i][k] += s[k];
          bitan[i][k] += u[k];
        }
      }
    }
    std::vector<Float4> out(shape.positions.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      const Float3& n = shape.normals[i];
      const Float3& t = tan[i];
      const float nt = n[0] * t[0] + n[1] * t[1] + n[2] * t[2];
      // Gram-Schmidt step: removes the part of the tangent along the normal, which relies on n
      // having unit length.
      Float3 o{t[0] - n[0] * nt, t[1] - n[1] * nt, t[2] - n[2] * nt};
      const float l = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
      // A zero sum, or one parallel to the normal, stays zero instead of becoming NaN.
      if (l > 0.0f) o = {o[0] / l, o[1] / l, o[2] / l};
      const Float3 cr{n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
      // Handedness: -1 when the summed bitangent opposes n × t, otherwise +1, also on a tie. The
      // grid yields +1; the sphere yields -1, because V runs from +z down to -z.
      const float w = cr[0] * bitan[i][0] + cr[1] * bitan[i][1] + cr[2] * bitan[i][2] < 0.0f ? -1.0f : 1.0f;
      out[i] = {o[0], o[1], o[2], w};
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * shape.positions.size()));
}

const Shape& grid_shape() {
  // Built on first use and kept, so repeated calls of a benchmark function, and both runners,
  // share one shape; it is ready before the timed loop starts.
  static const Shape shape = wavy_grid();
  return shape;
}
const Shape& sphere_shape() {
  static const Shape shape = sphere();
  return shape;
}

void BM_GenerateTangentsGrid256(benchmark::State& state) { run_generate(state, grid_shape()); }
void BM_PlainTangentsGrid256(benchmark::State& state) { run_plain(state, grid_shape()); }
void BM_GenerateTangentsSphere100k(benchmark::State& state) { run_generate(state, sphere_shape()); }
void BM_PlainTangentsSphere100k(benchmark::State& state) { run_plain(state, sphere_shape()); }

BENCHMARK(BM_GenerateTangentsGrid256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTangentsGrid256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateTangentsSphere100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTangentsSphere100k)->Unit(benchmark::kMillisecond);

}  // namespace kelvra_mesh::mikktspace_bench
