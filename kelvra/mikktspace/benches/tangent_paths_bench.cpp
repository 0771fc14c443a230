// Tangent generation on three meshes, through the common-case stages (the indexed search) and
// through the general stages alone (the pairwise search, which does the same work on groups of
// fewer than 32 members). Two are made of 120 small spheres (86,400 triangles): those of the first
// close each pole with one shared vertex, around which the tangents turn all the way round, so
// the common-case stages cannot take that mesh and the tangents come from the general ones; the
// second mesh's poles keep a vertex per segment, which the common-case stages take. The third, a
// grid of 80,000 triangles with a scattering of pushed texture coordinates, passes the common-case
// stages' look at the corner frames and makes them give up only in their groups, once every edge
// is paired; the general stages then take the groups over, so that the mesh costs no more than
// the general stages alone. Two more grids push a single vertex, in the last row but one, so that
// the stages give up only once nearly every group is made; in the second, one triangle in 41 has
// no texture area, so the groups are walked instead of joined. The last mesh is made of 1,250 flat
// discs, each a fan of 64 triangles around a hub vertex with a planar texture mapping, one rim
// vertex of the last disc pushed, so that the stages give up in their last groups: the
// neighbours of a hub, 128 edges with one endpoint, take the long way of the pairing.

#include "generate_tangent_space.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tangent_paths_bench {

using kelvra_mikktspace::SubGroupSearch;
using Vec3 = std::array<float, 3>;
using Vec2 = std::array<float, 2>;

struct Spheres final : kelvra_mikktspace::TangentGeometry {
  std::vector<Vec3> positions;
  std::vector<Vec2> tex_coords;
  std::vector<Vec3> centres;  // per vertex: the centre of its sphere
  std::vector<std::array<std::uint32_t, 3>> faces;
  std::vector<float> out;

  std::size_t face_count() const override { return faces.size(); }
  Vec3 face_vertex_position(std::size_t f, std::size_t v) const override { return positions[faces[f][v]]; }
  Vec3 face_vertex_normal(std::size_t f, std::size_t v) const override {
    const Vec3& p = positions[faces[f][v]];
    const Vec3& c = centres[faces[f][v]];
    return {(p[0] - c[0]) / RADIUS, (p[1] - c[1]) / RADIUS, (p[2] - c[2]) / RADIUS};
  }
  Vec2 face_vertex_tex_coord(std::size_t f, std::size_t v) const override { return tex_coords[faces[f][v]]; }
  void set_face_vertex_tangent(std::size_t f, std::size_t v, std::array<float, 4> t) override {
    for (std::size_t i = 0; i < 4; ++i) out[4 * (3 * f + v) + i] = t[i];
  }

  static constexpr float RADIUS = 0.5f;
};

constexpr std::uint32_t SEGMENTS = 24;
constexpr std::uint32_t RINGS = 16;
constexpr std::uint32_t SPHERES = 120;

// With `shared_poles` each pole is one vertex of texture coordinate (0.5, 0) or (0.5, 1);
// otherwise the first and last rings lie just off the poles with a vertex per segment.
Spheres spheres(bool shared_poles) {
  Spheres mesh;
  for (std::uint32_t s = 0; s < SPHERES; ++s) {
    const Vec3 centre{static_cast<float>(s % 12), static_cast<float>(s / 12), 0.0f};
    const auto add = [&](float u, float v) {
      const float theta = 6.2831853f * u;
      const float phi = 3.1415927f * v;
      mesh.positions.push_back({centre[0] + Spheres::RADIUS * std::sin(phi) * std::cos(theta),
                                centre[1] + Spheres::RADIUS * std::sin(phi) * std::sin(theta),
                                centre[2] + Spheres::RADIUS * std::cos(phi)});
      mesh.tex_coords.push_back({u, v});
      mesh.centres.push_back(centre);
      return static_cast<std::uint32_t>(mesh.positions.size() - 1);
    };
    // Rings 1 .. RINGS - 1 with a seam column; the poles apart.
    const std::uint32_t first = static_cast<std::uint32_t>(mesh.positions.size());
    const std::uint32_t columns = SEGMENTS + 1;
    for (std::uint32_t r = 1; r < RINGS; ++r) {
      for (std::uint32_t x = 0; x < columns; ++x) {
        add(static_cast<float>(x) / SEGMENTS, static_cast<float>(r) / RINGS);
      }
    }
    const auto at = [&](std::uint32_t r, std::uint32_t x) { return first + (r - 1) * columns + x; };
    for (std::uint32_t r = 1; r + 1 < RINGS; ++r) {
      for (std::uint32_t x = 0; x < SEGMENTS; ++x) {
        mesh.faces.push_back({at(r, x), at(r + 1, x), at(r, x + 1)});
        mesh.faces.push_back({at(r, x + 1), at(r + 1, x), at(r + 1, x + 1)});
      }
    }
    const std::uint32_t north = shared_poles ? add(0.5f, 0.0f) : 0;
    const std::uint32_t south = shared_poles ? add(0.5f, 1.0f) : 0;
    for (std::uint32_t x = 0; x < SEGMENTS; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / SEGMENTS;
      mesh.faces.push_back({shared_poles ? north : add(u, 0.01f), at(1, x), at(1, x + 1)});
      mesh.faces.push_back({at(RINGS - 1, x + 1), at(RINGS - 1, x), shared_poles ? south : add(u, 0.99f)});
    }
  }
  mesh.out.resize(12 * mesh.faces.size());
  return mesh;
}

Spheres& shared_pole_spheres() {
  static Spheres mesh = spheres(true);
  return mesh;
}
Spheres& open_pole_spheres() {
  static Spheres mesh = spheres(false);
  return mesh;
}

// A plain grid of GRID x GRID quads over texture coordinates that follow the positions, but for a
// scattering of vertices (one in PUSHED_EVERY) whose texture coordinate is pushed 0.65 of a cell
// along both axes: the triangles around such a vertex keep their orientation, but their tangents
// fan out by more than the common-case stages' groups allow. A vertex's triangles lie in two rows
// of the grid, far apart in triangle order, and so do the triangles of each vertex next to it.
struct Grid final : kelvra_mikktspace::TangentGeometry {
  std::vector<Vec3> positions;
  std::vector<Vec2> tex_coords;
  std::vector<std::array<std::uint32_t, 3>> faces;
  std::vector<float> out;

  std::size_t face_count() const override { return faces.size(); }
  Vec3 face_vertex_position(std::size_t f, std::size_t v) const override { return positions[faces[f][v]]; }
  Vec3 face_vertex_normal(std::size_t, std::size_t) const override { return {0.0f, 0.0f, 1.0f}; }
  Vec2 face_vertex_tex_coord(std::size_t f, std::size_t v) const override { return tex_coords[faces[f][v]]; }
  void set_face_vertex_tangent(std::size_t f, std::size_t v, std::array<float, 4> t) override {
    for (std::size_t i = 0; i < 4; ++i) out[4 * (3 * f + v) + i] = t[i];
  }
};

constexpr std::uint32_t GRID = 200;
constexpr std::uint32_t PUSHED_EVERY = 997;

Grid make_pushed_grid(bool late, bool collapsed) {
  Grid m;
  const std::uint32_t side = GRID + 1;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const float u = static_cast<float>(x) / GRID;
      const float v = static_cast<float>(y) / GRID;
      const bool pushed =
          late ? y == GRID - 1 && x == GRID / 2
               : (y * side + x) % PUSHED_EVERY == PUSHED_EVERY / 2 && x > 0 && y > 0 && x < GRID && y < GRID;
      const float push = pushed ? 0.65f / GRID : 0.0f;
      m.positions.push_back({u, v, 0.0f});
      m.tex_coords.push_back({u + push, v - push});
    }
  }
  for (std::uint32_t y = 0; y < GRID; ++y) {
    for (std::uint32_t x = 0; x < GRID; ++x) {
      const std::uint32_t i = y * side + x;
      m.faces.push_back({i, i + 1, i + side});
      m.faces.push_back({i + 1, i + side + 1, i + side});
    }
  }
  if (collapsed) {
    // The third corner of one triangle in 41 gets a vertex of its own with the first corner's
    // texture coordinate, and the second corner takes it too.
    for (std::size_t f = 5; f < m.faces.size(); f += 41) {
      m.positions.push_back(m.positions[m.faces[f][2]]);
      m.tex_coords.push_back(m.tex_coords[m.faces[f][0]]);
      m.faces[f][2] = static_cast<std::uint32_t>(m.positions.size() - 1);
      m.tex_coords[m.faces[f][1]] = m.tex_coords[m.faces[f][0]];
    }
  }
  m.out.resize(12 * m.faces.size());
  return m;
}

Grid& pushed_grid() {
  static Grid mesh = make_pushed_grid(false, false);
  return mesh;
}
Grid& late_pushed_grid() {
  static Grid mesh = make_pushed_grid(true, false);
  return mesh;
}
Grid& late_pushed_collapsed_grid() {
  static Grid mesh = make_pushed_grid(true, true);
  return mesh;
}

// HUB_SEGMENTS triangles around each hub; the texture coordinates follow the positions but for one
// rim vertex of the last disc, pushed a third of the disc's radius.
constexpr std::uint32_t HUB_SEGMENTS = 64;
constexpr std::uint32_t HUBS = 80000 / HUB_SEGMENTS;

Grid make_hubs() {
  Grid m;
  for (std::uint32_t d = 0; d < HUBS; ++d) {
    const float cx = static_cast<float>(d % 64) * 3.0f;
    const float cy = static_cast<float>(d / 64) * 3.0f;
    const auto hub = static_cast<std::uint32_t>(m.positions.size());
    m.positions.push_back({cx, cy, 0.0f});
    m.tex_coords.push_back({0.5f, 0.5f});
    for (std::uint32_t i = 0; i < HUB_SEGMENTS; ++i) {
      const float a = 6.2831853f * static_cast<float>(i) / HUB_SEGMENTS;
      const float push = d == HUBS - 1 && i == HUB_SEGMENTS / 2 ? 0.3f : 0.0f;
      m.positions.push_back({cx + std::cos(a), cy + std::sin(a), 0.0f});
      m.tex_coords.push_back({0.5f + 0.5f * std::cos(a) + push, 0.5f + 0.5f * std::sin(a) - push});
    }
    for (std::uint32_t i = 0; i < HUB_SEGMENTS; ++i)
      m.faces.push_back({hub, hub + 1 + i, hub + 1 + (i + 1) % HUB_SEGMENTS});
  }
  m.out.resize(12 * m.faces.size());
  return m;
}

Grid& late_pushed_hubs() {
  static Grid mesh = make_hubs();
  return mesh;
}

// Both searches give the same bits, or the figures compare different work.
template <class Mesh>
void check_same_tangents(Mesh& mesh) {
  kelvra_mikktspace::generate_tangent_space_and_write(mesh, -1.0f, SubGroupSearch::Pairwise);
  const std::vector<float> general = mesh.out;
  kelvra_mikktspace::generate_tangent_space_and_write(mesh, -1.0f, SubGroupSearch::Indexed);
  for (std::size_t i = 0; i < general.size(); ++i) {
    if (std::memcmp(&general[i], &mesh.out[i], sizeof(float)) != 0) std::abort();
  }
}

template <class Mesh>
void run(benchmark::State& state, Mesh& mesh, SubGroupSearch search) {
  check_same_tangents(mesh);
  for (auto _ : state) {
    kelvra_mikktspace::generate_tangent_space_and_write(mesh, -1.0f, search);
    benchmark::DoNotOptimize(mesh.out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mesh.faces.size()));
}

void BM_TangentsSharedPolesCommonStages(benchmark::State& state) {
  run(state, shared_pole_spheres(), SubGroupSearch::Indexed);
}
void BM_TangentsSharedPolesGeneralStages(benchmark::State& state) {
  run(state, shared_pole_spheres(), SubGroupSearch::Pairwise);
}
void BM_TangentsOpenPolesCommonStages(benchmark::State& state) {
  run(state, open_pole_spheres(), SubGroupSearch::Indexed);
}
void BM_TangentsOpenPolesGeneralStages(benchmark::State& state) {
  run(state, open_pole_spheres(), SubGroupSearch::Pairwise);
}
void BM_TangentsPushedCoordinatesCommonStages(benchmark::State& state) {
  run(state, pushed_grid(), SubGroupSearch::Indexed);
}
void BM_TangentsPushedCoordinatesGeneralStages(benchmark::State& state) {
  run(state, pushed_grid(), SubGroupSearch::Pairwise);
}
void BM_TangentsLatePushCommonStages(benchmark::State& state) {
  run(state, late_pushed_grid(), SubGroupSearch::Indexed);
}
void BM_TangentsLatePushGeneralStages(benchmark::State& state) {
  run(state, late_pushed_grid(), SubGroupSearch::Pairwise);
}
void BM_TangentsLatePushCollapsedCommonStages(benchmark::State& state) {
  run(state, late_pushed_collapsed_grid(), SubGroupSearch::Indexed);
}
void BM_TangentsLatePushCollapsedGeneralStages(benchmark::State& state) {
  run(state, late_pushed_collapsed_grid(), SubGroupSearch::Pairwise);
}
void BM_TangentsLatePushHubsCommonStages(benchmark::State& state) {
  run(state, late_pushed_hubs(), SubGroupSearch::Indexed);
}
void BM_TangentsLatePushHubsGeneralStages(benchmark::State& state) {
  run(state, late_pushed_hubs(), SubGroupSearch::Pairwise);
}
BENCHMARK(BM_TangentsSharedPolesCommonStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentsSharedPolesGeneralStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentsOpenPolesCommonStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentsOpenPolesGeneralStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentsPushedCoordinatesCommonStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentsPushedCoordinatesGeneralStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentsLatePushCommonStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentsLatePushGeneralStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentsLatePushCollapsedCommonStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentsLatePushCollapsedGeneralStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentsLatePushHubsCommonStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TangentsLatePushHubsGeneralStages)->Unit(benchmark::kMillisecond);

}  // namespace tangent_paths_bench
