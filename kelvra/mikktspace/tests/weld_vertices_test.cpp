#include "weld_vertices.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace weld_vertices_test {

using kelvra_mikktspace::FaceVertex;
using kelvra_mikktspace::FaceVertexData;
using kelvra_mikktspace::Float2;
using kelvra_mikktspace::Float3;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct Vertex {
  Float3 position;
  Float3 normal;
  Float2 uv;
};

Vertex at(Float3 position, Float3 normal = {0, 0, 1}, Float2 uv = {0, 0}) {
  return Vertex{position, normal, uv};
}

// Face vertices in face order (three per face) and their initial list.
struct Fixture {
  FaceVertexData data;
  std::vector<FaceVertex> list;

  explicit Fixture(const std::vector<Vertex>& vertices) {
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      data.positions.push_back(vertices[i].position);
      data.normals.push_back(vertices[i].normal);
      data.tex_coords.push_back(vertices[i].uv);
      list.push_back(FaceVertex::of(i / 3, i % 3));
    }
  }
  // Welds, then answers the flat position each entry now refers to.
  std::vector<std::size_t> weld() {
    kelvra_mikktspace::weld_vertices(list, data);
    std::vector<std::size_t> flat;
    for (FaceVertex v : list) flat.push_back(v.flat_position());
    return flat;
  }
};

TEST(WeldVertices, ExactMatchesTakeTheFirstEntry) {
  struct Case {
    const char* name;
    Vertex copy;
    bool welds;
  };
  const Vertex base{{1, 2, 3}, {0, 0, 1}, {0.25f, 0.5f}};
  const Case cases[] = {
      {"identical", base, true},
      {"signed zeros", {{1, 2, 3}, {-0.0f, -0.0f, 1}, {0.25f, 0.5f}}, true},
      {"other normal", {{1, 2, 3}, {0, 0.5f, 1}, {0.25f, 0.5f}}, false},
      {"other texture coordinate", {{1, 2, 3}, {0, 0, 1}, {0.25f, 0.75f}}, false},
      {"other position", {{1, 2, 3.5f}, {0, 0, 1}, {0.25f, 0.5f}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entry 0 and entry 4 are the pair; the rest are elsewhere.
    Fixture f({base, at({9, 0, 0}), at({-9, 5, 1}), at({0, 9, 0}), c.copy, base});
    const std::vector<std::size_t> flat = f.weld();
    EXPECT_EQ(flat[4], c.welds ? 0u : 4u);
    EXPECT_EQ(flat[5], 0u) << "a third copy welds to the first";
    EXPECT_EQ(flat[1], 1u);
    EXPECT_EQ(flat[2], 2u);
  }
}

TEST(WeldVertices, NaNAndInfinityWeldNothing) {
  {
    // NaN matches nothing, not even an entry with the same bits.
    const Vertex odd = at({1, nan, 0});
    Fixture f({odd, odd, at({0, 0, 0}), at({0, 0, 0}), at({2, 2, 2}), at({0, 0, nan})});
    EXPECT_EQ(f.weld(), (std::vector<std::size_t>{0, 1, 2, 2, 4, 5}));
  }
  {
    // One infinite coordinate makes the split point infinite for its run.
    Fixture f({at({0, 0, 0}), at({0, 0, 0}), at({inf, 0, 0})});
    EXPECT_EQ(f.weld(), (std::vector<std::size_t>{0, 1, 2}));
  }
  {
    // A NaN normal keeps its own entry while equal ones beside it weld.
    const Vertex plain{{0, 0, 0}, {0, 0, 1}, {0, 0}};
    const Vertex nan_normal{{0, 0, 0}, {nan, 0, 1}, {0, 0}};
    Fixture f({plain, nan_normal, plain, nan_normal, plain, plain});
    EXPECT_EQ(f.weld(), (std::vector<std::size_t>{0, 1, 0, 3, 0, 0}));
  }
}

TEST(WeldVertices, SplitsSpreadPointsAndStillWeldCopies) {
  // Points over a wide range are split many times; each copy still welds with
  // its twin, whatever piece they land in (the one first in the piece wins).
  std::vector<Vertex> vertices;
  for (int i = 0; i < 300; ++i) {
    const float x = static_cast<float>(i * i) * 0.01f;
    vertices.push_back(at({x, static_cast<float>(i % 7), -x}));
  }
  for (int i = 0; i < 300; ++i) vertices.push_back(vertices[static_cast<std::size_t>(299 - i)]);
  Fixture f(vertices);
  const std::vector<std::size_t> flat = f.weld();
  for (std::size_t i = 0; i < 300; ++i) {
    const std::size_t twin = 300 + (299 - i);
    EXPECT_EQ(flat[i], flat[twin]) << i;
    EXPECT_TRUE(flat[i] == i || flat[i] == twin) << i;
  }
}

TEST(WeldVertices, MillionAtOnePositionIsNotQuadratic) {
  // Every normal appears twice, so each odd entry welds to the even one just
  // before it; comparing every pair would take hours.
  constexpr std::size_t count = 1'000'002;
  Fixture f(std::vector<Vertex>(count, at({0, 0, 0})));
  for (std::size_t i = 0; i < count; ++i) f.data.normals[i] = {static_cast<float>(i / 2), 1, 0};
  const std::vector<std::size_t> flat = f.weld();
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < count; ++i) wrong += flat[i] != (i & ~std::size_t{1});
  EXPECT_EQ(wrong, 0u);
}

}  // namespace weld_vertices_test
