#include "weld_vertices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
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

TEST(WeldVertices, SplitOrderDecidesTheRepresentative) {
  // Cell 0 holds entries 0 (x = 0.5), 1 and 2 (both at the origin, identical). Splitting it at
  // x = 0.25 swaps entry 0 with entry 2, so entry 2 comes first in its piece and entry 1 takes
  // its value: the representative is the first in split order, not the first in list order.
  Fixture f(
      {at({0.5f, 0, 0}), at({0, 0, 0}), at({0, 0, 0}), at({2048, 0, 0}), at({1000, 0, 0}), at({1500, 0, 0})});
  EXPECT_EQ(f.weld(), (std::vector<std::size_t>{0, 2, 2, 3, 4, 5}));
}

// The weld written out step by step, recursion and pairwise comparisons included, as a check on
// the faster one.
struct ReferenceWeld {
  struct Entry {
    std::size_t list_index;
    Float3 p;
  };
  const FaceVertexData& data;
  std::vector<FaceVertex>& list;

  static float component(const Float3& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

  // Bounds starting from the first entry; a NaN coordinate is skipped, and a NaN bound gives way to
  // the first number.
  static void bounds(std::span<const Entry> run, Float3& low, Float3& high) {
    low = high = run[0].p;
    for (const Entry& e : run) {
      for (int axis = 0; axis < 3; ++axis) {
        float& lo = axis == 0 ? low.x : (axis == 1 ? low.y : low.z);
        float& hi = axis == 0 ? high.x : (axis == 1 ? high.y : high.z);
        const float c = component(e.p, axis);
        if (std::isnan(c)) continue;
        if (std::isnan(lo) || c < lo) lo = c;
        if (std::isnan(hi) || c > hi) hi = c;
      }
    }
  }
  static int axis_of(const Float3& low, const Float3& high) {
    const float dx = high.x - low.x;
    const float dy = high.y - low.y;
    const float dz = high.z - low.z;
    return dy > dx && dy > dz ? 1 : (dz > dx ? 2 : 0);
  }
  bool matches(const Entry& a, const Entry& b) const {
    const FaceVertex va = list[a.list_index];
    const FaceVertex vb = list[b.list_index];
    return a.p == b.p && data.normal(va) == data.normal(vb) && data.tex_coord(va).s == data.tex_coord(vb).s &&
           data.tex_coord(va).t == data.tex_coord(vb).t;
  }

  void merge(std::span<Entry> run) {
    if (run.size() < 2) return;
    Float3 low;
    Float3 high;
    bounds(run, low, high);
    const int axis = axis_of(low, high);
    const float minimum = component(low, axis);
    const float maximum = component(high, axis);
    const float sep = (maximum + minimum) * 0.5f;
    if (!std::isfinite(sep)) return;
    if (minimum < sep && sep < maximum) {
      std::size_t l = 0;
      std::size_t r = run.size();
      while (r - l >= 2) {
        std::size_t k = l;
        while (k < r && !(component(run[k].p, axis) >= sep)) ++k;
        if (k == r) {
          l = r;
          break;
        }
        std::size_t j = r - 1;
        while (j > k && !(component(run[j].p, axis) < sep)) --j;
        if (j == k) {
          l = k;
          break;
        }
        std::swap(run[k], run[j]);
        l = k + 1;
        r = j;
      }
      if (r - l == 1 && component(run[l].p, axis) < sep) ++l;
      merge(run.subspan(0, l));
      merge(run.subspan(l));
      return;
    }
    for (std::size_t e = 1; e < run.size(); ++e) {
      for (std::size_t earlier = 0; earlier < e; ++earlier) {
        if (matches(run[e], run[earlier])) {
          list[run[e].list_index] = list[run[earlier].list_index];
          break;
        }
      }
    }
  }

  void weld() {
    if (list.empty()) return;
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < list.size(); ++i) entries.push_back({i, data.position(list[i])});
    Float3 low;
    Float3 high;
    bounds(entries, low, high);
    const int axis = axis_of(low, high);
    const float minimum = component(low, axis);
    const float extent = component(high, axis) - minimum;
    std::vector<std::uint16_t> cells;
    for (const Entry& e : entries) {
      const float ratio = (component(e.p, axis) - minimum) / extent;
      const float cell = std::isnan(ratio) ? 0.0f : 2048.0f * std::clamp(ratio, 0.0f, 1.0f);
      cells.push_back(static_cast<std::uint16_t>(std::min(static_cast<int>(cell), 2047)));
    }
    std::vector<std::size_t> by_cell(entries.size());
    for (std::size_t i = 0; i < by_cell.size(); ++i) by_cell[i] = i;
    std::stable_sort(by_cell.begin(), by_cell.end(),
                     [&](std::size_t a, std::size_t b) { return cells[a] < cells[b]; });
    std::vector<Entry> sorted;
    for (std::size_t i : by_cell) sorted.push_back(entries[i]);
    for (std::size_t begin = 0; begin < sorted.size();) {
      std::size_t end = begin + 1;
      while (end < sorted.size() && cells[by_cell[end]] == cells[by_cell[begin]]) ++end;
      merge(std::span(sorted).subspan(begin, end - begin));
      begin = end;
    }
  }
};

TEST(WeldVertices, MatchesTheStepByStepWeld) {
  // Random face vertices drawn from a few distinct ones (so many are exact copies), with signed
  // zeros, NaN, infinities and values whose midpoint overflows.
  const float extremes[] = {0.0f,
                            -0.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            3e38f,
                            -3e38f,
                            1e-45f};
  std::uint32_t state = 88172645u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int round = 0; round < 400; ++round) {
    const bool hostile = round % 4 == 3;
    const auto value = [&](float spread) {
      const std::uint32_t r = next();
      if (hostile && r % 9 == 0) return extremes[(r >> 8) % std::size(extremes)];
      if (r % 5 == 0) return (r >> 8) % 2 == 0 ? 0.0f : -0.0f;
      return spread * static_cast<float>((r >> 8) % 64) / 8.0f;
    };
    const float spread = round % 3 == 0 ? 1.0f : 1000.0f;
    std::vector<Vertex> pool;
    const std::size_t distinct = 1 + next() % 40;
    for (std::size_t i = 0; i < distinct; ++i) {
      pool.push_back(
          Vertex{{value(spread), value(spread), value(spread)}, {value(1), value(1), 1}, {value(1), 0}});
    }
    std::vector<Vertex> vertices;
    const std::size_t count = 3 * (1 + next() % 100);
    for (std::size_t i = 0; i < count; ++i) {
      Vertex v = pool[next() % pool.size()];
      // Copies that differ only in the sign of a zero still weld.
      if (v.position.x == 0.0f && next() % 2 == 0) v.position.x = -v.position.x;
      vertices.push_back(v);
    }
    Fixture fast(vertices);
    Fixture reference(vertices);
    ReferenceWeld{reference.data, reference.list}.weld();
    kelvra_mikktspace::weld_vertices(fast.list, fast.data);
    ASSERT_EQ(fast.list, reference.list) << "round " << round;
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
