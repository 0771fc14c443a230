#include <kelvra_mikktspace/mikktspace.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace mikktspace_test {

using kelvra_mikktspace::generate_tangent_space_and_write;
using Vec3 = std::array<float, 3>;
using Vec2 = std::array<float, 2>;
using Tangent = std::array<float, 4>;

// Indexed triangles over shared vertex arrays; records every output call.
struct Geometry final : kelvra_mikktspace::TangentGeometry {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<Vec2> tex_coords;
  std::vector<std::array<std::size_t, 3>> faces;

  struct Call {
    std::size_t face;
    std::size_t vertex;
    Tangent tangent;
  };
  std::vector<Call> calls;

  std::size_t face_count() const override { return faces.size(); }
  Vec3 face_vertex_position(std::size_t f, std::size_t v) const override { return positions[faces[f][v]]; }
  Vec3 face_vertex_normal(std::size_t f, std::size_t v) const override { return normals[faces[f][v]]; }
  Vec2 face_vertex_tex_coord(std::size_t f, std::size_t v) const override { return tex_coords[faces[f][v]]; }
  void set_face_vertex_tangent(std::size_t f, std::size_t v, Tangent t) override {
    calls.push_back({f, v, t});
  }

  std::size_t add(Vec3 p, Vec2 uv, Vec3 n = {0.0f, 0.0f, 1.0f}) {
    positions.push_back(p);
    tex_coords.push_back(uv);
    normals.push_back(n);
    return positions.size() - 1;
  }
  // The output of face f, vertex v (calls come in face and vertex order).
  const Tangent& at(std::size_t f, std::size_t v) const { return calls.at(3 * f + v).tangent; }
  void run(float threshold = -1.0f) { generate_tangent_space_and_write(*this, threshold); }
};

void expect_tangent(const Tangent& actual, const Tangent& expected, float tolerance = 0.0f) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (tolerance == 0.0f) {
      EXPECT_EQ(actual[i], expected[i]) << "component " << i;
    } else {
      EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
    }
  }
}

// The tangent of a corner, by the same construction in double precision:
// direction of increasing s, projected on the plane of `n`.
std::array<double, 3> expected_dir(const std::array<double, 3>& v) {
  const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / l, v[1] / l, v[2] / l};
}

TEST(TangentSpace, OneTriangleAndItsMirror) {
  struct Case {
    const char* name;
    float s_sign;
    Tangent expected;
  };
  for (const Case& c :
       {Case{"plain", 1.0f, {1.0f, 0.0f, 0.0f, 1.0f}}, Case{"mirrored", -1.0f, {-1.0f, 0.0f, 0.0f, -1.0f}}}) {
    SCOPED_TRACE(c.name);
    Geometry g;
    g.add({0, 0, 0}, {0, 0});
    g.add({1, 0, 0}, {c.s_sign, 0});
    g.add({0, 1, 0}, {0, 1});
    g.faces = {{0, 1, 2}};
    g.run();
    ASSERT_EQ(g.calls.size(), 3u);
    for (std::size_t v = 0; v < 3; ++v) {
      EXPECT_EQ(g.calls[v].face, 0u);
      EXPECT_EQ(g.calls[v].vertex, v);
      expect_tangent(g.at(0, v), c.expected);
    }
  }
}

TEST(TangentSpace, ZeroFacesWriteNothing) {
  Geometry g;
  g.add({0, 0, 0}, {0, 0});
  g.run();
  EXPECT_TRUE(g.calls.empty());
}

TEST(TangentSpace, UnusableTextureMappingGetsTheFallback) {
  // Equal texture coordinates: the triangle starts no group of its own.
  Geometry g;
  g.add({0, 0, 0}, {0.5f, 0.5f});
  g.add({1, 0, 0}, {0.5f, 0.5f});
  g.add({0, 1, 0}, {0.5f, 0.5f});
  g.faces = {{0, 1, 2}};
  g.run();
  for (std::size_t v = 0; v < 3; ++v) expect_tangent(g.at(0, v), {1, 0, 0, -1});
}

TEST(TangentSpace, UnusableTriangleJoinsItsNeighboursGroup) {
  // The second triangle has zero texture area; across the shared edge it takes
  // the first triangle's group and orientation at the two shared vertices.
  Geometry g;
  const auto a = g.add({0, 0, 0}, {0, 0});
  const auto b = g.add({1, 0, 0}, {1, 0});
  const auto c = g.add({0, 1, 0}, {0, 1});
  const auto d = g.add({1, 1, 0}, {0.5f, 0.5f});  // on the line from b to c in texture space
  g.faces = {{a, b, c}, {b, d, c}};
  g.run();
  expect_tangent(g.at(1, 0), {1, 0, 0, 1});
  expect_tangent(g.at(1, 2), {1, 0, 0, 1});
  expect_tangent(g.at(1, 1), {1, 0, 0, -1});  // d lies on no usable triangle
}

TEST(TangentSpace, DegenerateTrianglesCopyTheFirstGoodFaceVertex) {
  Geometry g;
  const auto a = g.add({0, 0, 0}, {0, 0});
  const auto b = g.add({1, 0, 0}, {-1, 0});  // mirrored: (-1, 0, 0, -1)
  const auto c = g.add({0, 1, 0}, {0, 1});
  const auto lonely = g.add({5, 5, 5}, {0, 0});
  // Face 0 is degenerate (two equal positions) and comes before the good face.
  g.faces = {{a, a, lonely}, {a, b, c}, {b, c, b}};
  g.run();
  expect_tangent(g.at(0, 0), {-1, 0, 0, -1});
  expect_tangent(g.at(0, 1), {-1, 0, 0, -1});
  expect_tangent(g.at(0, 2), {1, 0, 0, -1});  // no good face vertex at `lonely`
  for (std::size_t v = 0; v < 3; ++v) expect_tangent(g.at(2, v), {-1, 0, 0, -1});
}

TEST(TangentSpace, SharedEdgeAveragesByCornerAngle) {
  // Two coplanar triangles with different texture gradients: at the shared
  // vertices the tangent is the corner-angle weighted mean of both.
  Geometry g;
  const auto a = g.add({0, 0, 0}, {0, 0});
  const auto b = g.add({1, 0, 0}, {1, 0});
  const auto c = g.add({0, 1, 0}, {0, 1});
  const auto d = g.add({2, 2, 0}, {1, 1.5f});
  g.faces = {{a, b, c}, {b, d, c}};
  g.run();
  // Triangle 1's tangent: direction of increasing s over b, d, c.
  const std::array<double, 3> d1{1, 2, 0};
  const std::array<double, 3> d2{-1, 1, 0};
  // Texture deltas from b: (0, 1.5) to d and (-1, 1) to c, so s grows along 1 * d1 - 1.5 * d2.
  const std::array<double, 3> s1 = expected_dir({d1[0] - 1.5 * d2[0], d1[1] - 1.5 * d2[1], 0});
  const auto corner = [](std::array<double, 3> e1, std::array<double, 3> e2) {
    const auto n1 = expected_dir(e1);
    const auto n2 = expected_dir(e2);
    return std::acos(n1[0] * n2[0] + n1[1] * n2[1]);
  };
  // At b: triangle 0's corner between b->c and b->a, triangle 1's between b->d and b->c.
  const double w0 = corner({-1, 1, 0}, {-1, 0, 0});
  const double w1 = corner(d1, d2);
  const auto mean = expected_dir({w0 + w1 * s1[0], w1 * s1[1], 0});
  expect_tangent(g.at(0, 1), {static_cast<float>(mean[0]), static_cast<float>(mean[1]), 0, 1}, 1e-6f);
  expect_tangent(g.at(1, 0), g.at(0, 1));
  // The unshared corners keep their own triangle's direction.
  expect_tangent(g.at(0, 0), {1, 0, 0, 1});
  expect_tangent(g.at(1, 1), {static_cast<float>(s1[0]), static_cast<float>(s1[1]), 0, 1}, 1e-6f);
}

TEST(TangentSpace, OppositeOrientationsNeverShareAGroup) {
  // The mapping is mirrored across the shared edge b-c.
  Geometry g;
  const auto a = g.add({0, 0, 0}, {0, 0});
  const auto b = g.add({1, 0, 0}, {1, 0});
  const auto c = g.add({0, 1, 0}, {0, 1});
  const auto d = g.add({1, 1, 0}, {0, 0});
  g.faces = {{a, b, c}, {b, d, c}};
  g.run();
  for (std::size_t v = 0; v < 3; ++v) {
    expect_tangent(g.at(0, v), {1, 0, 0, 1});
    expect_tangent(g.at(1, v), {0, -1, 0, -1});
  }
}

// Two triangles on the edge b-c, each with its own texture gradient; the
// second triangle's copy of b has the given normal, texture coordinate and
// position. Shared vertices average, split ones do not.
struct TwoTriangles {
  Geometry g;
  TwoTriangles(Vec3 nb2, Vec2 uvb2, Vec3 pb2) {
    const auto a = g.add({0, 0, 0}, {0, 0});
    const auto b = g.add({1, 0, 0}, {1, 0});
    const auto c = g.add({0, 1, 0}, {0, 1});
    const auto b2 = g.add(pb2, uvb2, nb2);
    const auto c2 = g.add({0, 1, 0}, {0, 1});
    const auto d = g.add({2, 2, 0}, {1, 1.5f});
    g.faces = {{a, b, c}, {b2, d, c2}};
    g.run();
  }
  bool shared_at_c() const { return g.at(0, 2) != Tangent{1, 0, 0, 1} && g.at(0, 2) == g.at(1, 2); }
  bool shared_at_b() const { return g.at(0, 1) == g.at(1, 0) && g.at(0, 1) != Tangent{1, 0, 0, 1}; }
};

TEST(TangentSpace, WeldingNeedsEqualPositionNormalAndTexCoord) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  {
    TwoTriangles same({0, 0, 1}, {1, 0}, {1, 0, 0});
    EXPECT_TRUE(same.shared_at_b());
    EXPECT_TRUE(same.shared_at_c());
  }
  {
    TwoTriangles signed_zero({-0.0f, 0, 1}, {1, -0.0f}, {1, -0.0f, 0});
    EXPECT_TRUE(signed_zero.shared_at_b()) << "-0 welds with +0";
  }
  struct Case {
    const char* name;
    Vec3 normal;
    Vec2 uv;
    Vec3 position;
  };
  for (const Case& c :
       {Case{"normal", {0, 0.1f, 1}, {1, 0}, {1, 0, 0}}, Case{"uv", {0, 0, 1}, {1, 0.001f}, {1, 0, 0}},
        Case{"nan normal", {nan, 0, 1}, {1, 0}, {1, 0, 0}}}) {
    SCOPED_TRACE(c.name);
    TwoTriangles differs(c.normal, c.uv, c.position);
    // The edge is broken at b, so the triangles are no neighbours: c keeps
    // each triangle's own tangent too.
    EXPECT_EQ(differs.g.at(0, 1), (Tangent{1, 0, 0, 1}));
    EXPECT_EQ(differs.g.at(0, 2), (Tangent{1, 0, 0, 1}));
  }
}

TEST(TangentSpace, CosineThresholdSplitsSubGroups) {
  // The two triangles fold onto each other along a-c, with tangents along +x
  // and along -x (exactly, or nearly), both orientation-preserving.
  struct Case {
    const char* name;
    Vec3 third;
    float threshold;
    bool shared;
  };
  for (const Case& c : {Case{"antiparallel", {1, 0, 0}, -1.0f, false},
                        Case{"nearly antiparallel", {1, 0.01f, 0}, -1.0f, true},
                        Case{"nearly antiparallel, strict threshold", {1, 0.01f, 0}, 0.5f, false}}) {
    SCOPED_TRACE(c.name);
    Geometry g;
    const auto a = g.add({0, 0, 0}, {0, 0});
    const auto b = g.add({1, 0, 0}, {1, 0});
    const auto top = g.add({0, 1, 0}, {0, 1});
    const auto e = g.add(c.third, {-1, 0});
    g.faces = {{a, b, top}, {a, top, e}};
    g.run(c.threshold);
    ASSERT_EQ(g.at(1, 2)[3], 1.0f);
    EXPECT_EQ(g.at(0, 0) == g.at(1, 0), c.shared);
    if (!c.shared) {
      expect_tangent(g.at(0, 0), {1, 0, 0, 1});
      EXPECT_LT(g.at(1, 0)[0], -0.99f);
    }
  }
}

TEST(TangentSpace, ThreeTrianglesOnOneEdgePairTheFirstTwo) {
  // Triangle 0 runs b->c, triangles 1 and 2 run c->b; only 0 and 1 become
  // neighbours, so triangle 2 keeps its own tangent at b and c.
  Geometry g;
  const auto a = g.add({0, 0, 0}, {0, 0});
  const auto b = g.add({1, 0, 0}, {1, 0});
  const auto c = g.add({0, 1, 0}, {0, 1});
  const auto d = g.add({2, 2, 0}, {1, 1.5f});
  const auto e = g.add({1, 1, 1}, {2, 2});
  g.faces = {{a, b, c}, {b, d, c}, {b, e, c}};
  g.run();
  EXPECT_EQ(g.at(0, 1), g.at(1, 0));
  EXPECT_NE(g.at(0, 1), (Tangent{1, 0, 0, 1}));
  Geometry alone;
  alone.positions = g.positions;
  alone.normals = g.normals;
  alone.tex_coords = g.tex_coords;
  alone.faces = {{b, e, c}};
  alone.run();
  for (std::size_t v = 0; v < 3; ++v) EXPECT_EQ(g.at(2, v), alone.at(0, v)) << v;
}

// A fan of `count` triangles around one vertex, all welded and consistently
// mapped: one group of every triangle around the centre.
Geometry fan(std::size_t count) {
  Geometry g;
  g.positions.reserve(count + 2);
  g.add({0, 0, 0}, {0, 0});
  const double step = 6.283185307179586 / static_cast<double>(count);
  for (std::size_t i = 0; i <= count; ++i) {
    const float x = static_cast<float>(std::cos(step * static_cast<double>(i)));
    const float y = static_cast<float>(std::sin(step * static_cast<double>(i)));
    g.add({x, y, 0}, {x, y});
  }
  g.faces.reserve(count);
  for (std::size_t i = 0; i < count; ++i) g.faces.push_back({0, i + 1, i + 2});
  return g;
}

TEST(TangentSpace, HugeFanNeedsNoDeepRecursion) {
  // Deep enough that a walk by recursion would overflow the call stack.
  constexpr std::size_t count = 150'000;
  Geometry g = fan(count);
  g.run();
  ASSERT_EQ(g.calls.size(), 3 * count);
  expect_tangent(g.at(0, 0), {1, 0, 0, 1}, 1e-5f);
  expect_tangent(g.at(count - 1, 0), g.at(0, 0));
}

// Forwards to `outer` and, at its first output call, runs a whole generation on `inner`.
struct NestingGeometry final : kelvra_mikktspace::TangentGeometry {
  Geometry& outer;
  Geometry& inner;
  NestingGeometry(Geometry& o, Geometry& i) : outer(o), inner(i) {}

  std::size_t face_count() const override { return outer.face_count(); }
  Vec3 face_vertex_position(std::size_t f, std::size_t v) const override {
    return outer.face_vertex_position(f, v);
  }
  Vec3 face_vertex_normal(std::size_t f, std::size_t v) const override {
    return outer.face_vertex_normal(f, v);
  }
  Vec2 face_vertex_tex_coord(std::size_t f, std::size_t v) const override {
    return outer.face_vertex_tex_coord(f, v);
  }
  void set_face_vertex_tangent(std::size_t f, std::size_t v, Tangent t) override {
    if (outer.calls.empty()) inner.run();
    outer.set_face_vertex_tangent(f, v, t);
  }
};

TEST(TangentSpace, CallFromInsideACallbackKeepsBothResults) {
  // Each thread keeps its working memory between calls; a call made from a geometry callback,
  // while that memory is still being read, must not share it.
  const auto tangents = [](const Geometry& g) {
    std::vector<Tangent> out;
    for (const Geometry::Call& call : g.calls) out.push_back(call.tangent);
    return out;
  };
  Geometry outer = fan(40);
  Geometry inner = fan(300);
  for (Vec3& n : inner.normals) n = {0.6f, 0.0f, 0.8f};
  Geometry outer_alone = outer;
  Geometry inner_alone = inner;
  outer_alone.run();
  inner_alone.run();

  NestingGeometry nesting(outer, inner);
  generate_tangent_space_and_write(nesting, -1.0f);
  EXPECT_EQ(tangents(outer), tangents(outer_alone));
  EXPECT_EQ(tangents(inner), tangents(inner_alone));
  // And the memory kept afterwards still serves a plain call.
  Geometry again = fan(40);
  again.run();
  EXPECT_EQ(tangents(again), tangents(outer_alone));
}

TEST(TangentSpace, ManyTrianglesOnOneEdgeFinish) {
  // Every triangle runs the same way along one edge: none pair, and finding
  // that out must not compare each edge with every later one.
  Geometry g;
  const auto a = g.add({0, 0, 0}, {0, 0});
  const auto b = g.add({1, 0, 0}, {1, 0});
  constexpr std::size_t count = 100'000;
  for (std::size_t i = 0; i < count; ++i) {
    const float k = static_cast<float>(i + 1);
    const auto c = g.add({0, k, 1}, {0, k});
    g.faces.push_back({a, b, c});
  }
  g.run();
  ASSERT_EQ(g.calls.size(), 3 * count);
}

TEST(TangentSpace, HostileValuesNeverBreakTheOutput) {
  // Random small meshes built from extreme floats and shared vertices: every face vertex still
  // gets exactly one tangent, in order, with a sign of +1 or -1.
  const float extremes[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.0f,
                            0.5f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            3.4e38f,
                            -3.4e38f,
                            1e-45f,
                            1e-20f,
                            1e20f};
  std::uint32_t state = 2463534242u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const auto value = [&] {
    const std::uint32_t r = next();
    return r % 3 == 0 ? extremes[(r >> 8) % std::size(extremes)] : static_cast<float>(r >> 8 & 7) - 3.0f;
  };
  for (int round = 0; round < 300; ++round) {
    Geometry g;
    const std::size_t vertices = 3 + next() % 12;
    for (std::size_t v = 0; v < vertices; ++v)
      g.add({value(), value(), value()}, {value(), value()}, {value(), value(), value()});
    const std::size_t faces = next() % 40;
    for (std::size_t f = 0; f < faces; ++f)
      g.faces.push_back({next() % vertices, next() % vertices, next() % vertices});
    g.run(round % 2 == 0 ? -1.0f : 0.0f);
    ASSERT_EQ(g.calls.size(), 3 * faces);
    for (std::size_t i = 0; i < g.calls.size(); ++i) {
      ASSERT_EQ(g.calls[i].face, i / 3);
      ASSERT_EQ(g.calls[i].vertex, i % 3);
      ASSERT_TRUE(g.calls[i].tangent[3] == 1.0f || g.calls[i].tangent[3] == -1.0f);
    }
  }
}

}  // namespace mikktspace_test
