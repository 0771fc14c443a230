// Pins the exact bits of the core's output on a few deterministic meshes. Every order, seed and
// tie-break of the stages shows in the results, so any change to the code that alters one bit of
// these hashes changes behaviour, however small the difference looks.

#include <kelvra_mikktspace/mikktspace.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace output_bits_test {

using Vec3 = std::array<float, 3>;
using Vec2 = std::array<float, 2>;

// Indexed triangles; hashes every output call (face, vertex and the four floats' bits, any NaN
// counted as one value) in call order.
struct Geometry final : kelvra_mikktspace::TangentGeometry {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<Vec2> tex_coords;
  std::vector<std::array<std::uint32_t, 3>> faces;
  std::uint64_t hash = 14695981039346656037ull;
  std::size_t calls = 0;

  std::size_t face_count() const override { return faces.size(); }
  Vec3 face_vertex_position(std::size_t f, std::size_t v) const override { return positions[faces[f][v]]; }
  Vec3 face_vertex_normal(std::size_t f, std::size_t v) const override { return normals[faces[f][v]]; }
  Vec2 face_vertex_tex_coord(std::size_t f, std::size_t v) const override { return tex_coords[faces[f][v]]; }
  void set_face_vertex_tangent(std::size_t f, std::size_t v, std::array<float, 4> t) override {
    ++calls;
    mix(static_cast<std::uint32_t>(f));
    mix(static_cast<std::uint32_t>(v));
    for (float x : t) mix(std::isnan(x) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(x));
  }
  void mix(std::uint32_t word) {
    for (int i = 0; i < 4; ++i) {
      hash ^= (word >> (8 * i)) & 0xffu;
      hash *= 1099511628211ull;
    }
  }

  std::uint32_t add(Vec3 p, Vec3 n, Vec2 uv) {
    positions.push_back(p);
    normals.push_back(n);
    tex_coords.push_back(uv);
    return static_cast<std::uint32_t>(positions.size() - 1);
  }
};

Vec3 unit(Vec3 v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / l, v[1] / l, v[2] / l};
}

// Small fixed generator: the same sequence on every platform.
struct Random {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
  // One of `steps` evenly spaced values in [lo, hi].
  float pick(float lo, float hi, std::uint32_t steps) {
    return lo + (hi - lo) * static_cast<float>(next() % (steps + 1)) / static_cast<float>(steps);
  }
};

void add_cells(Geometry& g, std::uint32_t columns, std::uint32_t rows) {
  for (std::uint32_t y = 0; y + 1 < rows; ++y) {
    for (std::uint32_t x = 0; x + 1 < columns; ++x) {
      const std::uint32_t i = y * columns + x;
      g.faces.push_back({i, i + 1, i + columns});
      g.faces.push_back({i + 1, i + columns + 1, i + columns});
    }
  }
}

// A bumpy height field with a smooth texture mapping.
Geometry grid() {
  constexpr std::uint32_t side = 40;
  Geometry g;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const float u = static_cast<float>(x) / (side - 1);
      const float v = static_cast<float>(y) / (side - 1);
      const float h = 0.3f * u * (1.0f - u) * (v - 0.5f);
      const float dx = 0.3f * (1.0f - 2.0f * u) * (v - 0.5f);
      const float dy = 0.3f * u * (1.0f - u);
      g.add({u, v, h}, unit({-dx, -dy, 1.0f}), {u, v});
    }
  }
  add_cells(g, side, side);
  return g;
}

// A latitude-longitude sphere with poles (whose triangles are degenerate) and a texture seam
// whose column repeats the first with another s.
Geometry sphere() {
  constexpr std::uint32_t columns = 17;
  constexpr std::uint32_t rows = 11;
  Geometry g;
  for (std::uint32_t y = 0; y < rows; ++y) {
    for (std::uint32_t x = 0; x < columns; ++x) {
      const float u = static_cast<float>(x) / (columns - 1);
      const float v = static_cast<float>(y) / (rows - 1);
      const float theta = 6.2831853f * static_cast<float>(x % (columns - 1)) / (columns - 1);
      const float phi = 3.1415927f * v;
      const float ring = y == 0 || y + 1 == rows ? 0.0f : std::sin(phi);
      const Vec3 p{ring * std::cos(theta), ring * std::sin(theta), std::cos(phi)};
      g.add(p, p, {u, v});
    }
  }
  add_cells(g, columns, rows);
  return g;
}

// The same quads written out corner by corner, so that every shared corner is a separate but
// identical face vertex the core must weld; one corner differs only by its normal, one only by
// the sign of a zero, one only by its texture coordinate.
Geometry welded_duplicates() {
  constexpr std::uint32_t side = 9;
  Geometry g;
  const auto corner = [&](std::uint32_t x, std::uint32_t y) {
    const float u = static_cast<float>(x) / (side - 1);
    const float v = static_cast<float>(y) / (side - 1);
    Vec3 n = unit({0.2f * u, -0.1f * v, 1.0f});
    Vec2 uv{u * 2.0f, v};
    Vec3 p{u, v, 0.1f * u * v};
    if (x == 3 && y == 3) n = unit({0.0f, 0.3f, 1.0f});
    if (x == 0) p[0] = -0.0f;
    if (x == 5 && y == 2) uv[1] += 0.01f;
    return g.add(p, n, uv);
  };
  for (std::uint32_t y = 0; y + 1 < side; ++y) {
    for (std::uint32_t x = 0; x + 1 < side; ++x) {
      g.faces.push_back({corner(x, y), corner(x + 1, y), corner(x, y + 1)});
      g.faces.push_back({corner(x + 1, y), corner(x + 1, y + 1), corner(x, y + 1)});
    }
  }
  return g;
}

// A strip with mirrored texture halves, triangles with two equal positions, a triangle with equal
// texture coordinates and a zero-area one.
Geometry degenerate_and_mirrored() {
  constexpr std::uint32_t columns = 12;
  Geometry g;
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < columns; ++x) {
      const float px = static_cast<float>(x);
      const float s = x < columns / 2 ? px : static_cast<float>(columns) - px;  // mirrored right half
      g.add({px, static_cast<float>(y), 0.05f * px * static_cast<float>(y)}, unit({0.05f, -0.1f, 1.0f}),
            {s / columns, static_cast<float>(y) * 0.5f});
    }
  }
  add_cells(g, columns, 3);
  g.faces.push_back({0, 0, 1});
  g.faces.push_back({2, 14, 2});
  g.faces.push_back({5, 6, 5});
  const std::uint32_t a = g.add({0, 0, 0}, {0, 0, 1}, {0.25f, 0.25f});
  const std::uint32_t b = g.add({1, 0, 0}, {0, 0, 1}, {0.25f, 0.25f});
  const std::uint32_t c = g.add({0, 1, 0}, {0, 0, 1}, {0.25f, 0.25f});
  g.faces.push_back({a, b, c});
  g.faces.push_back({b, a, 1});
  g.faces.push_back({a, b, c});
  return g;
}

// Triangles over a coarse random lattice, so that edges are shared by several triangles in both
// directions, vertices are welded, directions clash and some triangles repeat or degenerate.
Geometry random_mesh(std::uint64_t seed) {
  Random r{seed};
  Geometry g;
  for (int i = 0; i < 300; ++i) {
    const Vec3 p{r.pick(-1, 1, 4), r.pick(-1, 1, 4), r.pick(0, 1, 2)};
    const Vec3 n = unit({r.pick(-1, 1, 3), r.pick(-1, 1, 3), 1.0f});
    g.add(p, n, {r.pick(0, 1, 3), r.pick(0, 1, 3)});
  }
  for (int f = 0; f < 700; ++f) g.faces.push_back({r.next() % 300, r.next() % 300, r.next() % 300});
  return g;
}

// Mostly a grid, with NaN, infinite and huge coordinates and zero normals scattered in.
Geometry hostile_values() {
  Geometry g = grid();
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  g.positions[17][2] = nan;
  g.positions[300][0] = inf;
  g.positions[301][1] = -3e38f;
  g.normals[500] = {0, 0, 0};
  g.normals[501] = {nan, 0, 1};
  g.tex_coords[800] = {inf, 0.5f};
  g.tex_coords[801] = {nan, nan};
  return g;
}

std::uint64_t run(Geometry g, float threshold) {
  kelvra_mikktspace::generate_tangent_space_and_write(g, threshold);
  EXPECT_EQ(g.calls, 3 * g.faces.size());
  return g.hash;
}

TEST(OutputBits, MatchThePinnedHashes) {
  struct Case {
    const char* name;
    Geometry (*make)();
    float threshold;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"grid", grid, -1.0f, 0xb07176f1a7b63e4cull},
      {"grid, threshold 0.9999999", grid, 0.9999999f, 0xee31b0aabbbf8f9bull},
      {"sphere", sphere, -1.0f, 0xf9e1414c44698cb9ull},
      {"sphere, threshold 0.99", sphere, 0.99f, 0xabf70cac106aca27ull},
      {"welded duplicates", welded_duplicates, -1.0f, 0x1ac3ce15fdb664bull},
      {"degenerate and mirrored", degenerate_and_mirrored, -1.0f, 0x4a3d237260c5c471ull},
      {"random", [] { return random_mesh(7); }, -1.0f, 0x6a03cce8b0852579ull},
      {"random, threshold 0", [] { return random_mesh(7); }, 0.0f, 0x7adb66719f2218a8ull},
      {"random, other seed", [] { return random_mesh(12345); }, -1.0f, 0x72542979268683c9ull},
      {"hostile values", hostile_values, -1.0f, 0xfefd9874bf26926eull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t hash = run(c.make(), c.threshold);
    EXPECT_EQ(hash, c.expected) << std::hex << "0x" << hash;
  }
}

}  // namespace output_bits_test
