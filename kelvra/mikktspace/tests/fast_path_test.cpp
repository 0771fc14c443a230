// The common-case stages against the general ones: the general stages run for the pairwise
// sub-group search, the common-case ones for the indexed search whenever they apply, and both
// must give the same bits on meshes with everything that could tell them apart.

#include "generate_tangent_space.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace fast_path_test {

using kelvra_mikktspace::SubGroupSearch;
using Vec3 = std::array<float, 3>;
using Vec2 = std::array<float, 2>;

struct Mesh final : kelvra_mikktspace::TangentGeometry {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<Vec2> tex_coords;
  std::vector<std::array<std::uint32_t, 3>> faces;
  std::vector<std::uint32_t> out;  // the four floats' bits of each output call, NaN as one value

  std::size_t face_count() const override { return faces.size(); }
  Vec3 face_vertex_position(std::size_t f, std::size_t v) const override { return positions[faces[f][v]]; }
  Vec3 face_vertex_normal(std::size_t f, std::size_t v) const override { return normals[faces[f][v]]; }
  Vec2 face_vertex_tex_coord(std::size_t f, std::size_t v) const override { return tex_coords[faces[f][v]]; }
  void set_face_vertex_tangent(std::size_t f, std::size_t v, std::array<float, 4> t) override {
    out.push_back(static_cast<std::uint32_t>(3 * f + v));
    for (float x : t) out.push_back(std::isnan(x) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(x));
  }
  std::uint32_t add(Vec3 p, Vec3 n, Vec2 uv) {
    positions.push_back(p);
    normals.push_back(n);
    tex_coords.push_back(uv);
    return static_cast<std::uint32_t>(positions.size() - 1);
  }
  // The same faces with every corner a vertex of its own, so that all sharing comes from welding.
  Mesh corners() const {
    Mesh m;
    for (const auto& f : faces) {
      std::array<std::uint32_t, 3> g{};
      for (std::size_t v = 0; v < 3; ++v) g[v] = m.add(positions[f[v]], normals[f[v]], tex_coords[f[v]]);
      m.faces.push_back(g);
    }
    return m;
  }
};

struct Random {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
  float pick(float lo, float hi, std::uint32_t steps) {
    return lo + (hi - lo) * static_cast<float>(next() % (steps + 1)) / static_cast<float>(steps);
  }
};

Vec3 unit(Vec3 v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / l, v[1] / l, v[2] / l};
}

// Triangles over a coarse lattice: shared, repeated and non-manifold edges in both directions,
// degenerate triangles, clashing directions.
Mesh lattice(Random& r) {
  Mesh m;
  const std::uint32_t vertices = 3 + r.next() % 200;
  const std::uint32_t steps = 1 + r.next() % 6;
  for (std::uint32_t i = 0; i < vertices; ++i)
    m.add({r.pick(-1, 1, steps), r.pick(-1, 1, steps), r.pick(0, 1, 2)},
          unit({r.pick(-1, 1, 3), r.pick(-1, 1, 3), 1.0f}), {r.pick(0, 1, 3), r.pick(0, 1, 3)});
  const std::uint32_t faces = 1 + r.next() % 400;
  for (std::uint32_t f = 0; f < faces; ++f)
    m.faces.push_back({r.next() % vertices, r.next() % vertices, r.next() % vertices});
  return m;
}

// A bumpy grid with signed zeros in normals and a few repeated and degenerate faces, and on some
// grids mirrored seams or collapsed texture coordinates.
Mesh grid(Random& r) {
  Mesh m;
  const std::uint32_t side = 3 + r.next() % 14;
  const std::uint32_t kind = r.next() % 3;  // plain, mirrored seams, collapsed coordinates
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const float u = static_cast<float>(x) / static_cast<float>(side - 1);
      const float v = static_cast<float>(y) / static_cast<float>(side - 1);
      Vec3 n = unit({0.3f * (u - 0.5f), -0.2f * v, 1.0f});
      if (r.next() % 5 == 0) n = {r.next() % 2 ? 0.0f : -0.0f, 0.0f, 1.0f};
      Vec2 uv{u, v};
      if (kind == 1 && r.next() % 11 == 0) uv[0] = 1.0f - u;
      if (kind == 2 && r.next() % 13 == 0) uv = {0.5f, 0.5f};
      m.add({u, v, 0.1f * u * v * static_cast<float>(r.next() % 3)}, n, uv);
    }
  }
  for (std::uint32_t y = 0; y + 1 < side; ++y) {
    for (std::uint32_t x = 0; x + 1 < side; ++x) {
      const std::uint32_t i = y * side + x;
      m.faces.push_back({i, i + 1, i + side});
      m.faces.push_back({i + 1, i + side + 1, i + side});
      if (r.next() % 17 == 0) m.faces.push_back({i, i + 1, i + side});
      if (r.next() % 19 == 0) m.faces.push_back({i, i, i + side + 1});
    }
  }
  return m;
}

// Scatters hostile values: NaN, infinities, huge and tiny numbers, zero normals.
void spoil(Mesh& m, Random& r) {
  const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          3e38f,
                          -3e38f,
                          1e-39f,
                          0.0f,
                          -0.0f};
  for (int k = 0; k < 6; ++k) {
    const std::size_t i = r.next() % m.positions.size();
    const float v = values[r.next() % std::size(values)];
    switch (r.next() % 4) {
      case 0:
        m.positions[i][r.next() % 3] = v;
        break;
      case 1:
        m.normals[i][r.next() % 3] = v;
        break;
      case 2:
        m.tex_coords[i][r.next() % 2] = v;
        break;
      default:
        m.normals[i] = {0.0f, 0.0f, 0.0f};
        break;
    }
  }
}

std::vector<std::uint32_t> run(Mesh m, SubGroupSearch search) {
  kelvra_mikktspace::generate_tangent_space_and_write(m, -1.0f, search);
  return m.out;
}

TEST(FastPath, MatchesTheGeneralStages) {
  Random r{20240611};
  for (int round = 0; round < 240; ++round) {
    Mesh m = round % 2 == 0 ? lattice(r) : grid(r);
    if (round % 3 == 2) spoil(m, r);
    if (round % 4 == 1) m = m.corners();
    ASSERT_EQ(run(m, SubGroupSearch::Indexed), run(m, SubGroupSearch::Pairwise)) << "round " << round;
  }
}

}  // namespace fast_path_test

namespace fast_path_test {

// A sphere closed at each pole by one shared vertex, around which the tangents turn all the way
// round, so that the common-case stages give up on it; with poles of a vertex per segment they
// take it. Either way the bits are the general stages' own, on a mesh above the size from which
// the stages free their lists and below it.
Mesh sphere(std::uint32_t segments, std::uint32_t rings, bool shared_poles) {
  Mesh m;
  const auto add = [&](float u, float v) {
    const float theta = 6.2831853f * u;
    const float phi = 3.1415927f * v;
    const Vec3 n{std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)};
    return m.add(n, n, {u, v});
  };
  const std::uint32_t columns = segments + 1;
  for (std::uint32_t ring = 1; ring < rings; ++ring) {
    for (std::uint32_t x = 0; x < columns; ++x) {
      add(static_cast<float>(x) / static_cast<float>(segments),
          static_cast<float>(ring) / static_cast<float>(rings));
    }
  }
  const auto at = [&](std::uint32_t ring, std::uint32_t x) { return (ring - 1) * columns + x; };
  for (std::uint32_t ring = 1; ring + 1 < rings; ++ring) {
    for (std::uint32_t x = 0; x < segments; ++x) {
      m.faces.push_back({at(ring, x), at(ring + 1, x), at(ring, x + 1)});
      m.faces.push_back({at(ring, x + 1), at(ring + 1, x), at(ring + 1, x + 1)});
    }
  }
  const std::uint32_t north = shared_poles ? add(0.5f, 0.0f) : 0;
  const std::uint32_t south = shared_poles ? add(0.5f, 1.0f) : 0;
  for (std::uint32_t x = 0; x < segments; ++x) {
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(segments);
    m.faces.push_back({shared_poles ? north : add(u, 0.01f), at(1, x), at(1, x + 1)});
    m.faces.push_back({at(rings - 1, x + 1), at(rings - 1, x), shared_poles ? south : add(u, 0.99f)});
  }
  return m;
}

TEST(FastPath, MeshesItGivesUpOnGetTheGeneralStagesBits) {
  for (const bool shared_poles : {true, false}) {
    for (const std::uint32_t segments : {12U, 96U}) {
      SCOPED_TRACE(::testing::Message() << (shared_poles ? "shared" : "open") << " poles, " << segments);
      const Mesh m = sphere(segments, segments / 2, shared_poles);
      const std::vector<std::uint32_t> general = run(m, SubGroupSearch::Pairwise);
      EXPECT_EQ(run(m, SubGroupSearch::Indexed), general);
      // Again on the kept working memory of the call before.
      EXPECT_EQ(run(m, SubGroupSearch::Indexed), general);
    }
  }
}

}  // namespace fast_path_test

namespace fast_path_test {

// A grid whose texture coordinates follow the positions, but for a scattering of vertices
// pushed 0.65 of a cell along both axes: the triangles around one keep their orientation while
// their tangents fan out further than the common-case groups allow, and they lie in two rows of
// the grid, far apart in triangle order, so the stages find out only in their groups; the general
// stages then take those groups over. With `collapsed`, some triangles have no texture area, and
// the groups are walked instead of joined.
Mesh pushed_grid(std::uint32_t side, std::uint32_t every, bool collapsed) {
  Mesh m;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const float u = static_cast<float>(x) / static_cast<float>(side - 1);
      const float v = static_cast<float>(y) / static_cast<float>(side - 1);
      const float push = (y * side + x) % every == every / 2 ? 0.65f / static_cast<float>(side - 1) : 0.0f;
      // A gentle bump, so that the tangents of a group differ a little wherever it is.
      const float z = 0.05f * std::sin(3.0f * u) * std::cos(2.0f * v);
      const Vec3 n = unit({-0.15f * std::cos(3.0f * u) * std::cos(2.0f * v),
                           0.1f * std::sin(3.0f * u) * std::sin(2.0f * v), 1.0f});
      m.add({u, v, z}, n, {u + push, v - push});
    }
  }
  for (std::uint32_t y = 0; y + 1 < side; ++y) {
    for (std::uint32_t x = 0; x + 1 < side; ++x) {
      const std::uint32_t i = y * side + x;
      m.faces.push_back({i, i + 1, i + side});
      m.faces.push_back({i + 1, i + side + 1, i + side});
    }
  }
  if (collapsed) {
    for (std::size_t f = 5; f < m.faces.size(); f += 41) {
      const std::uint32_t corner =
          m.add(m.positions[m.faces[f][2]], m.normals[m.faces[f][2]], m.tex_coords[m.faces[f][0]]);
      m.faces[f][2] = corner;
      m.tex_coords[m.faces[f][1]] = m.tex_coords[m.faces[f][0]];
    }
  }
  return m;
}

// Whether the first group to fail comes early (a vertex in 37 pushed) or last (one pushed vertex,
// in the last row but one), the groups made up to it and after it are the general stages' own.
TEST(FastPath, AGiveUpInTheGroupsGetsTheGeneralStagesBits) {
  for (const bool collapsed : {false, true}) {
    for (const std::uint32_t side : {12U, 64U}) {
      for (const bool late : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << side << " x " << side << (collapsed ? ", collapsed" : "") << (late ? ", late" : ""));
        const Mesh m = pushed_grid(side, late ? 2 * (side * side - side - side / 2) : 37, collapsed);
        const std::vector<std::uint32_t> general = run(m, SubGroupSearch::Pairwise);
        EXPECT_EQ(run(m, SubGroupSearch::Indexed), general);
        EXPECT_EQ(run(m, SubGroupSearch::Indexed), general);
      }
    }
  }
}

}  // namespace fast_path_test
